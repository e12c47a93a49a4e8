#include "app/Classes/Tools/HWNetReloader.h"

#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/weak.h"

namespace Townpass {

HWNetReloader::HWNetReloader(pf::ui::Rect frame, std::function<void()> reloadBlock)
    : View(frame), buttonClickBlock(std::move(reloadBlock)) {
    setup();
}

void HWNetReloader::setup() {
    setBackgroundColor(pf::ui::Color::white(0.961));
    nowifiImgView();
    lb();
    bt();
}

std::shared_ptr<pf::ui::ImageView> HWNetReloader::nowifiImgView() {
    if (!image_) {
        image_ = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(kNoRecordIcon));
        image_->setContentMode(1);  // aspect fit
    }
    if (!image_->superview()) addSubview(image_);
    return image_;
}

std::shared_ptr<pf::ui::Label> HWNetReloader::lb() {
    if (!label_) {
        label_ = std::make_shared<pf::ui::Label>();
        label_->setText(kReloaderDefaultText);
        label_->setFont(pf::ui::Font::boldSystem(14));
        label_->setTextAlignment(pf::ui::TextAlignment::Center);
        label_->setTextColor(pf::ui::Color::white(0.627));
    }
    if (!label_->superview()) addSubview(label_);
    return label_;
}

std::shared_ptr<pf::ui::Button> HWNetReloader::bt() {
    if (!button_) {
        button_ = std::make_shared<pf::ui::Button>();
        button_->setTitle(std::string(kReloaderDefaultButton));
        button_->setTitleColor(Townpass::themeColor());
        button_->setFont(pf::ui::Font::system(14));
        // The button belongs to this view, so `this` outlives its action.
        button_->addAction([this](pf::ui::Control&) { buttonClicked(); });
    }
    if (!button_->superview()) addSubview(button_);
    return button_;
}

void HWNetReloader::setImage(const std::string& image, const std::string& text, const std::string& buttonTitle,
                             std::function<void()> block) {
    nowifiImgView()->setImage(pf::ui::makeImage(image));
    lb()->setText(text);
    bt()->setTitle(buttonTitle);
    // A placeholder that offers nothing to do shows no button: an untitled one would take a tap and show nothing.
    bt()->setHidden(buttonTitle.empty());
    buttonClickBlock = std::move(block);
}

void HWNetReloader::layoutSubviews() {
    const double w = bounds().width();
    nowifiImgView()->setFrame({(w - 78) / 2, 0, 78, 78});
    lb()->setFrame({(w - 300) / 2, 102, 300, 14});
    bt()->setFrame({(w - 200) / 2, 126, 200, 18});
}

void HWNetReloader::buttonClicked() {
    // The callback may take the placeholder off its table: keep it alive while it runs.
    auto keep = pf::retained(this);
    auto block = buttonClickBlock;
    if (block) block();
}

void HWNetReloader::showInView(const pf::ui::ViewPtr& view) {
    if (view) view->addSubview(pf::retained(this));
}

void HWNetReloader::dismiss() { removeFromSuperview(); }

}  // namespace Townpass
