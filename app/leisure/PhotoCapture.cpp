// The crop editor laid over the window (the order form's photos and the order detail's rejected ones), and the order
// form's two photos: the head photo behind its requirements page, the identity card photo straight to the picker;
// each picked picture is cropped to the shape of the photo's view and scaled so that neither side exceeds 640.
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/image.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {
constexpr pf::Seconds kPickerDelay{0.6};
// The screen mode of 640 x 960 pixels: 320 x 480 points at two pixels a point.
bool isScreenOf640By960(pf::ui::Size screen) { return screen.width == 320 && screen.height == 480; }
}  // namespace

void CardSetOrderViewController::avatarUploadButtonPressed() {
    if (!isAvatarIntroOK_) {
        // The requirements first, once per form.
        push<AvatarIntroViewController>(this, {}, [](CardSetOrderViewController& form, bool accepted) {
            form.setIsAvatarIntroOK(accepted);
            // On a screen of 640 x 960 pixels the page only closes: the applicant taps the head photo again.
            if (!isScreenOf640By960(pf::ui::Application::shared().screenSize())) form.avatarUploadButtonPressed();
        });
        return;
    }
    delayed_.add(pf::RunLoop::main().after(kPickerDelay, pf::weakly(this, [](CardSetOrderViewController& self) {
        self.currentImageViewType_ = 1;
        ImagePicker::showImagePicker(pf::retained(&self), false);
    })));
}

void CardSetOrderViewController::icUploadButtonPressed() {
    currentImageViewType_ = 2;
    ImagePicker::showImagePicker(pf::retained(this), false);
}

// ---- the crop editor

PhotoCropper::~PhotoCropper() { cancel(); }

void PhotoCropper::open(const pf::gfx::Image& image, pf::ui::Size viewSize, double limit, Done done) {
    if (!image || editor_) return;
    auto window = pf::ui::Application::shared().keyWindow();
    if (!window) return;
    auto editor = std::make_shared<pf::services::CropEditorController>();
    editor->view()->setBackgroundColor(pf::ui::Color::black());
    // The toolbar below stands in for the editor's own bar; the picture moves and scales under the crop area,
    // which has the photo view's shape.
    editor->setShowsToolbar(false);
    editor->minimumScale = 0.2;
    editor->maximumScale = 10;
    editor->checkBounds = true;
    editor->rotationEnabled = true;
    editor->sourceImage = image;
    editor->previewImage = image;
    editor->didFinish = [limit, done = std::move(done)](pf::services::CropEditorController&, const pf::gfx::Image& edited,
                                                        bool cancelled) {
        if (cancelled || !edited) return;
        const PhotoSize size = scaledPhotoSize(edited.size().width, edited.size().height, limit);
        auto resized = pf::gfx::resize(edited, static_cast<int>(size.width * edited.scale() + 0.5),
                                       static_cast<int>(size.height * edited.scale() + 0.5), edited.scale());
        if (!resized) {
            pf::log("leisure photo: not resized: " + resized.error().message);
            return;
        }
        if (done) done(resized.value());
    };

    // The toolbar's buttons reach this cropper only while it lives: it takes them off the window when it goes.
    toolBar_ = std::make_shared<pf::ui::View>();
    toolBar_->setAccessibilityIdentifier("cropToolBar");
    toolBar_->setBackgroundColor(pf::ui::Color::black());
    auto item = [this](const std::string& outlet, const std::string& title, pf::ui::Color colour,
                       std::function<void()> action) {
        auto button = std::make_shared<pf::ui::Button>();
        button->setAccessibilityIdentifier(outlet);
        button->setTitle(title);
        button->setTitleColor(colour);
        button->setFont(pf::ui::Font::system(14));
        if (action)
            button->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
        else
            button->setUserInteractionEnabled(false);
        toolBar_->addSubview(button);
    };
    item("cropCancelButton", " 取消", pf::ui::Color::white(), [this] { cancel(); });
    item("cropHint", "缩放和旋转图片进行裁剪", pf::ui::Color::lightGray(), {});
    item("cropDoneButton", "确定 ", pf::ui::Color::white(), [this] { this->crop(); });

    // The editor over the window down to the toolbar at its foot, laid out for the window's room each time it changes
    // (turned while open, as if opened turned): the crop area of the photo's shape sized for that room.
    auto cover = std::make_shared<LayoutView>();
    cover->addSubview(editor->view());
    cover->addSubview(toolBar_);
    cover->setLayout([viewSize, editor = std::weak_ptr(editor), bar = std::weak_ptr(toolBar_)](pf::ui::View& cover) {
        auto shown = editor.lock();
        auto toolbar = bar.lock();
        if (!shown || !toolbar) return;
        const pf::ui::Size room = cover.bounds().size;
        const PhotoSize crop = cropSizeFor({viewSize.width, viewSize.height}, {room.width, room.height});
        shown->cropSize = {crop.width, crop.height};
        shown->view()->setFrame({0, 0, room.width, room.height - 44});
        toolbar->setFrame({0, room.height - 44, room.width, 44});
        const auto& items = toolbar->subviews();
        items[0]->setFrame({0, 0, 60, 44});
        items[1]->setFrame({60, 0, room.width - 120, 44});
        items[2]->setFrame({room.width - 60, 0, 60, 44});
    });
    window->addOverlay(cover, pf::ui::OverlayLevel::Content);
    cover_ = cover;
    editor->reset(false);
    editor_ = editor;
}

void PhotoCropper::crop() {
    auto editor = std::exchange(editor_, nullptr);
    close();
    // What the crop area covers where the user left the picture.
    if (editor)
        if (auto done = editor->userDone(); !done) pf::log("leisure photo: not cropped: " + done.error().message);
}

void PhotoCropper::cancel() {
    editor_.reset();
    close();
}

void PhotoCropper::close() {
    if (auto cover = std::exchange(cover_, nullptr)) cover->removeFromSuperview();
    toolBar_.reset();
}

// ---- the order form's photos

void CardSetOrderViewController::imagePicked(const pf::gfx::Image& image) {
    if (!avatarImgView_) return;
    const auto target = currentImageViewType_ == 2 ? icImgView_ : avatarImgView_;
    cropper_.open(image, target->frame().size, kPhotoLimit,
                  pf::weakly(this, [](CardSetOrderViewController& self, const pf::gfx::Image& photo) {
                      if (self.currentImageViewType_ == 2) {
                          self.icImage_ = photo;
                          self.icImgView_->setImage(RetinaImage::uiImage(self.icImage_));
                          self.isICImgReady_ = true;
                      } else {
                          self.avatarImage_ = photo;
                          self.avatarImgView_->setImage(RetinaImage::uiImage(self.avatarImage_));
                          self.isAvatarReady_ = true;
                      }
                  }));
}

void CardSetOrderViewController::cropDonePressed() { cropper_.crop(); }

void CardSetOrderViewController::cropCancelPressed() { cropper_.cancel(); }

// ---- the head photo's requirements

void AvatarIntroViewController::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("头像照片要求");
    // The page scrolls down to its upload button where the room is lower than it (turned).
    auto scrolling = ScrollingPage::install(*this);
    Column column(scrolling);
    for (const char* line : {"1. 近期免冠正面头像，五官清晰可见", "2. 白色或浅色背景，光线均匀",
                             "3. 不戴帽子、墨镜，头部居中", "4. 照片将印制在卡面上，请慎重选择"}) {
        auto label = column.label("requirement", line);
        label->setFont(pf::ui::Font::system(14));
    }
    agreeButton_ = column.add(std::make_shared<pf::ui::CheckBox>(), "agreeButton");
    agreeButton_->setTitle("我已阅读并同意以上要求");
    agreeButton_->setTitleColor(pf::ui::Color::darkGray());
    agreeButton_->addAction(pf::weakly(this, [](AvatarIntroViewController& self, pf::ui::Control&) {
        self.agreePressed();
    }));
    uploadButton_ = column.button("uploadButton", "上传照片", pf::weakBind(this, &AvatarIntroViewController::uploadPressed));
    uploadButton_->setEnabled(false);
    uploadButton_->setBackgroundColor(pf::ui::Color::lightGray());
    scrolling->endAt(column.bottom());
}

void AvatarIntroViewController::agreePressed() {
    agreed_ = !agreed_;
    agreeButton_->setSelected(agreed_);
    uploadButton_->setEnabled(agreed_);
    uploadButton_->setBackgroundColor(agreed_ ? themeColor() : pf::ui::Color::lightGray());
}

void AvatarIntroViewController::uploadPressed() {
    if (!agreed_) return;
    if (auto nav = navigationController()) nav->popViewController(false);
    handBack(true);
}

}  // namespace Townpass::leisure
