// The preview: the card turned to fill the screen lengthwise, the upload files written each time it shows, and the
// named drafts saved from it.
#include <algorithm>
#include <numbers>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardGeometry.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/ui/zooming_scroll_view.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Color;
using pf::ui::Rect;

constexpr const char* kSavedText = "保存成功";

// The preview's view, laid out from its bounds each time they change. Held upright (taller than wide) the card is
// turned a quarter to fill the screen lengthwise and so are the buttons, read with the handset on its side; held on
// its side the card and the buttons stand as they are. Either way the card keeps its proportions and the buttons
// stay on screen. The card lies in a scroll view that a pinch zooms, from its laid-out size up to kMaxZoom times.
class PreviewView : public pf::ui::View {
public:
    static constexpr double kMaxZoom = 4;
    using View::View;
    std::shared_ptr<pf::ui::ZoomingScrollView> scroll;
    std::shared_ptr<pf::ui::ImageView> card;
    std::shared_ptr<pf::ui::Button> buttons[3];
    pf::ui::Image upright, turned;

    void setFrame(Rect frame) override {
        View::setFrame(frame);
        layoutSubviews();
    }
    void layoutSubviews() override {
        if (!scroll) return;
        const double W = bounds().width(), H = bounds().height();
        if (laidOut_ == pf::ui::Size{W, H}) return;
        laidOut_ = {W, H};
        const bool sideways = W > H;
        const double across = sideways ? double(kCardWidth) : double(kCardHeight);  // the card's shape on screen
        const double along = sideways ? double(kCardHeight) : double(kCardWidth);
        const double top = 20, room = W - 20, tall = std::max(0.0, H - top - 60);  // 20 points from the top
        const double w = std::min(room, tall * across / along), h = w * along / across;
        scroll->setZoomScale(1);
        scroll->setFrame(bounds());
        scroll->setContentSize({W, H});
        scroll->setContentOffset({0, 0});
        card->setFrame({(W - w) / 2, top, w, h});
        card->setImage(sideways ? upright : turned);
        for (int i = 0; i < 3; ++i) {
            buttons[i]->setTransform(sideways ? pf::ui::Transform{} : pf::ui::Transform::rotate(std::numbers::pi / 2));
            buttons[i]->setFrame({W / 2 - 110 + 80 * i, H - 52, 60, 36});
        }
    }

private:
    pf::ui::Size laidOut_;
};

}  // namespace

void CardPreviewViewController::loadView() {
    auto root = std::make_shared<PreviewView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    setView(root);
    root->upright = RetinaImage::uiImage(input_.image);
    if (input_.turned)
        root->turned = RetinaImage::uiImage(input_.turned);
    else if (auto turned = cardImageWithImage(input_.image, 3))
        root->turned = RetinaImage::uiImage(*turned);
    root->scroll = std::make_shared<pf::ui::ZoomingScrollView>();
    root->scroll->setAccessibilityIdentifier("scrollView");
    root->scroll->setBackgroundColor(input_.bgColor);
    root->scroll->setMaximumZoomScale(PreviewView::kMaxZoom);
    root->addSubview(root->scroll);
    root->card = std::make_shared<pf::ui::ImageView>();
    root->card->setAccessibilityIdentifier("imageView");
    root->card->setAccessibilityLabel("卡面预览");
    root->card->setContentMode(0);
    root->card->setBackgroundColor(Color::white());
    root->card->layer().cornerRadius = 4;
    root->card->layer().masksToBounds = true;
    root->scroll->addSubview(root->card);
    root->scroll->setViewForZooming([card = std::weak_ptr<pf::ui::View>(root->card)] { return card.lock(); });

    const char* titles[] = {"取消", "保存", "下单"};
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<pf::ui::Button>(Rect{0, 0, 60, 36});
        b->setTitle(titles[i]);
        b->setTitleColor(Color::white());
        b->setBackgroundColor(themeColor(), pf::ui::ControlState::Normal);
        b->layer().cornerRadius = 4;
        root->addSubview(b);
        root->buttons[i] = b;
        if (i == 0) b->addAction(pf::weakBind(this, &CardPreviewViewController::closePressed));
        else if (i == 1) b->addAction(pf::weakBind(this, &CardPreviewViewController::savePressed));
        else b->addAction(pf::weakBind(this, &CardPreviewViewController::orderPressed));
    }
    root->layoutSubviews();
}

void CardPreviewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(true);
        barHiddenOn_ = nav;
    }
    pf::ui::Application::shared().setStatusBarHidden(true);
}

pf::Result<void> writeUploadFiles(const pf::gfx::Image& image, pf::Bytes* png) {
    for (const char* name : {kPreviewDraft, kPreviewPicture, kPreviewSmallPicture})
        if (pf::fs::exists(documentPath(name))) (void)pf::fs::removeItem(documentPath(name));
    auto copied = replaceWithCopy(documentPath(kDraftFile), documentPath(kPreviewDraft));
    if (auto encoded = pf::gfx::encodePng(image)) {
        (void)pf::fs::writeFileAtomic(documentPath(kPreviewPicture), *encoded);
        if (png) *png = std::move(*encoded);
    }
    if (auto small = pf::gfx::resize(image, kPhotoPixelWidth, kPhotoPixelHeight))
        if (auto png = pf::gfx::encodePng(*small)) (void)pf::fs::writeFileAtomic(documentPath(kPreviewSmallPicture), *png);
    return copied;
}

void CardPreviewViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The stack the bar was hidden on: a screen being popped has left it already.
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false);
    barHiddenOn_.reset();
    pf::ui::Application::shared().setStatusBarHidden(false);
}

void CardPreviewViewController::closePressed() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

// The design to the order form, with the template it was made from.
void CardPreviewViewController::orderPressed() {
    push<OrderViewController>(pf::retained(this), {.isFromMall = false, .refDict = input_.reference, .mallPostType = "1"});
}

void CardPreviewViewController::savePressed() {
    auto field = loadTextAlert("请输入名称", "取消", {}, "确定",
                               pf::weakly(this, [](CardPreviewViewController& self, const std::string& name) {
                                   self.saveCardWithName(name);
                               }));
    if (field) field->setPlaceholder("作品名称");
}

void CardPreviewViewController::saveCardWithName(const std::string& name) {
    // A typed name is one file name inside the draft folder and not the automatic copy's, or it is refused with a
    // message.
    if (auto checked = checkedDraftName(name); !checked) return loadMessage(checked.error().message);
    showLoadingView(std::string("正在保存当前作品到草稿..."), false);
    // The card as the upload files hold it, encoded while the preview opened.
    auto png = input_.png.empty() ? pf::gfx::encodePng(input_.image) : pf::Result<pf::Bytes>(input_.png);
    if (!png) {
        hideLoadingView();
        return loadMessage(png.error().message);
    }
    auto saved = saveNamedDraft(name, *png);
    hideLoadingView();
    if (!saved) return loadMessage(fileErrorText(saved.error()));
    if (*saved == NamedSave::Clash) {
        currentName_ = name;
        later_ = pf::RunLoop::main().after(pf::Seconds(0.51), pf::weakBind(this, &CardPreviewViewController::showRenameAlert));
        return;
    }
    currentName_.reset();
    showToastWithMessage(pf::retained(this), kSavedText);
}

void CardPreviewViewController::showRenameAlert() {
    loadTextAlert(
        "文件名已存在，请选择操作", "覆盖",
        pf::weakly(this, [](CardPreviewViewController& self, const std::string&) {
            if (!self.currentName_) return;
            const std::string name = *self.currentName_;
            (void)deleteNamedDraft(name + ".png");
            self.saveCardWithName(name);
        }),
        "重命名",
        pf::weakly(this, [](CardPreviewViewController& self, const std::string&) {
            self.later_ = pf::RunLoop::main().after(pf::Seconds(0.51), pf::weakBind(&self, &CardPreviewViewController::savePressed));
        }));
}

}  // namespace Townpass::diy_card
