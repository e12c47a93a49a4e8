// The preview: the card turned to fill the screen lengthwise, the upload files written each time it shows, and the
// named drafts saved from it.
#include <numbers>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardGeometry.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Color;
using pf::ui::Rect;

constexpr const char* kSavedText = "保存成功";

}  // namespace

void CardPreviewViewController::loadView() {
    auto root = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, 320, 568});
    root->setBackgroundColor(input.bgColor);
    root->setAccessibilityIdentifier("scrollView");
    setView(root);
    const double W = 320, H = 568;
    const double h = H - 80, w = h * 650 / 1024;
    const Rect frame = w > W - 20 ? Rect{10, 20, W - 20, (W - 20) * 1024 / 650} : Rect{(W - w) / 2, 20, w, h};
    auto imageView = std::make_shared<pf::ui::ImageView>(frame);
    imageView->setAccessibilityIdentifier("imageView");
    imageView->setAccessibilityLabel("卡面预览");
    imageView->setContentMode(0);
    imageView->setBackgroundColor(Color::white());
    imageView->layer().cornerRadius = 4;
    imageView->layer().masksToBounds = true;
    if (auto turned = cardImageWithImage(input.image, 3)) imageView->setImage(RetinaImage::uiImage(*turned));
    root->addSubview(imageView);

    // The controls turned a quarter turn, as the card is: read with the handset held on its side.
    const char* titles[] = {"取消", "保存"};
    for (int i = 0; i < 2; ++i) {
        auto b = std::make_shared<pf::ui::Button>(Rect{100.0 + 80 * i, H - 52, 60, 36});
        b->setTitle(titles[i]);
        b->setTitleColor(Color::white());
        b->setBackgroundColor(themeColor(), pf::ui::ControlState::Normal);
        b->layer().cornerRadius = 4;
        b->setTransform(pf::ui::Transform::rotate(std::numbers::pi / 2));
        root->addSubview(b);
        if (i == 0) b->addAction(pf::weakly(this, [](CardPreviewViewController& self, auto&&...) {
            if (auto nav = self.navigationController()) nav->popViewController(true);
        }));
        else b->addAction(pf::weakBind(this, &CardPreviewViewController::savePressed));
    }
}

void CardPreviewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(true);
        barHiddenOn_ = nav;
    }
    for (const char* name : {kPreviewDraft, kPreviewPicture, kPreviewSmallPicture})
        if (pf::fs::exists(documentPath(name))) (void)pf::fs::removeItem(documentPath(name));
    auto copied = replaceWithCopy(documentPath(kDraftFile), documentPath(kPreviewDraft));
    if (auto png = pf::gfx::encodePng(input.image)) (void)pf::fs::writeFileAtomic(documentPath(kPreviewPicture), *png);
    if (auto small = pf::gfx::resize(input.image, kPhotoPixelWidth, kPhotoPixelHeight))
        if (auto png = pf::gfx::encodePng(*small)) (void)pf::fs::writeFileAtomic(documentPath(kPreviewSmallPicture), *png);
    if (!copied) loadMessage(copied.error().message);
}

void CardPreviewViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The stack the bar was hidden on: a screen being popped has left it already.
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false);
    barHiddenOn_.reset();
}

void CardPreviewViewController::savePressed() {
    auto field = loadTextAlert("请输入名称", "取消", {}, "确定",
                               pf::weakly(this, [](CardPreviewViewController& self, const std::string& name) {
                                   self.saveCardWithName(name);
                               }));
    if (field) field->setPlaceholder("作品名称");
}

void CardPreviewViewController::saveCardWithName(const std::string& name) {
    // A typed name is one file name inside the draft folder, or it is refused with a message.
    if (auto checked = checkedComponent(name); !checked) return loadMessage(checked.error().message);
    showLoadingView(std::string("正在保存当前作品到草稿..."), false);
    auto png = pf::gfx::encodePng(input.image);
    if (!png) {
        hideLoadingView();
        return loadMessage(png.error().message);
    }
    auto saved = saveNamedDraft(name, *png);
    hideLoadingView();
    if (!saved) return loadMessage(saved.error().message);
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
