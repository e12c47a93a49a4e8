#include "platform/services/media_capture.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/foundation/log.h"
#include "platform/services/camera_capture.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/render.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace pf::services {

namespace {

// The defaults describe a usable source: it is there, and mayOpen accepts NotDetermined.
struct Source {
    bool available = true;
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;
};

// The library's own photos and the stream's groups are kept apart, so photoForURL does not find a
// stream photo.
struct MediaState {
    Source camera, library;
    std::vector<PhotoLibrary::Photo> photos;
    std::vector<PhotoLibrary::Group> stream;
};

// Looked up on each call and not cached, so what is read or changed belongs to the Environment
// current at that moment.
MediaState& state() { return Environment::current().get<MediaState>(); }

// An owning pointer to the controller, held in a local while callbacks run, because a callback may
// drop the last other owner. It is null when no shared_ptr owns the controller, and then it keeps
// nothing alive.
template <class Controller>
std::shared_ptr<Controller> selfOf(Controller& c) {
    return std::static_pointer_cast<Controller>(c.weak_from_this().lock());
}

// The screen's 取消 at the top left, as a handset's picker draws it: a tap is the user's cancel.
template <class Controller>
void addCancelControl(Controller& controller) {
    // The controller must have its view by now, so each loadView here calls this after setting
    // one.
    auto cancel = std::make_shared<ui::Button>(ui::Rect{8, 20, 60, 44});
    cancel->setTitle("取消");
    cancel->addAction(weakly(&controller, [](Controller& self, ui::Control&) { self.userCancel(); }));
    controller.view()->addSubview(cancel);
}

}  // namespace

// CameraCapture::start reads these settings before it opens a session; the pickers below do not
// consult them.
bool Camera::isAvailable() { return state().camera.available; }
AuthorizationStatus Camera::authorizationStatus() { return state().camera.status; }
void Camera::configure(bool available, AuthorizationStatus status) { state().camera = {available, status}; }

bool PhotoLibrary::isAvailable() { return state().library.available; }
AuthorizationStatus PhotoLibrary::authorizationStatus() { return state().library.status; }
void PhotoLibrary::configure(bool available, AuthorizationStatus status) { state().library = {available, status}; }

// Duplicates are not looked for: of two photos with the same address, photoForURL returns the one
// added first.
void PhotoLibrary::addPhoto(Photo photo) { state().photos.push_back(std::move(photo)); }

std::optional<gfx::Image> PhotoLibrary::photoForURL(const std::string& url) {
    for (const auto& p : state().photos)
        if (p.url == url) return p.fullScreen;
    return std::nullopt;
}

void PhotoLibrary::addStreamPhoto(const std::string& group, Photo photo) {
    auto& groups = state().stream;
    // A group comes into being with its first photo, so groups stay in the order in which they
    // were first named, and later photos of that name join the same group.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == group; });
    // insert may move the vector's storage, so the iterator it returns replaces the old one.
    if (it == groups.end()) it = groups.insert(groups.end(), Group{group, {}});
    it->photos.push_back(std::move(photo));
}

std::vector<PhotoLibrary::Group> PhotoLibrary::photoStreamGroups() { return state().stream; }

// ---- Camera picker

Result<void> ImagePickerController::userPick(const gfx::Image& image, std::optional<gfx::Rect> editedRect) {
    // The errors here and from the crop return before any callback, so the picker stays up and can
    // be used again. After a good pick the picker does not dismiss itself; that is left to
    // didFinishPicking.
    if (!image) return makeError("no picture taken");
    // Both pictures start as the whole image, so edited is filled in even without a crop. A
    // rectangle given while allowsEditing is off is ignored.
    MediaInfo info{image, image};
    if (allowsEditing && editedRect) {
        auto edited = gfx::crop(image, *editedRect);
        if (!edited) return edited.error();
        info.edited = edited.value();
    }
    auto keep = selfOf(*this);
    if (didFinishPicking) didFinishPicking(*this, info);
    return {};
}

void ImagePickerController::userCancel() {
    auto keep = selfOf(*this);
    if (didCancel) didCancel(*this);
}

// The camera's page: what the back camera sees, filling the page above the bar at its foot, on which the shutter
// (a white disc a person knows as 拍照) takes the picture; laid out again when the page changes size (turned).
class CameraPageView : public ui::View {
public:
    static constexpr double kBarHeight = 96, kShutterSide = 66;
    explicit CameraPageView(ui::Rect frame) : View(frame) {}
    void boundsDidChange() override { layout(); }
    // Places the picture and the shutter from the page's current size. Either may be null: they
    // are made after the page, and only for the camera source.
    void layout() {
        const ui::Rect b = bounds();
        // The bar takes at most a third of the page: 96 points on a page 480 high, but 80 on one
        // 240 high, where the 66 point shutter then starts 7 points below the bar's top.
        const double bar = std::min(kBarHeight, b.height() / 3);
        if (preview) preview->setFrame({0, 0, b.width(), b.height() - bar});
        if (shutter)
            shutter->setFrame({b.midX() - kShutterSide / 2, b.height() - bar + (bar - kShutterSide) / 2, kShutterSide,
                               kShutterSide});
    }
    std::shared_ptr<ui::ImageView> preview;
    std::shared_ptr<ui::Button> shutter;
};

void ImagePickerController::loadView() {
    auto page = std::make_shared<CameraPageView>(ui::Rect{{0, 0}, ui::Application::shared().screenSize()});
    page->setBackgroundColor(ui::Color::black());
    setView(page);
    // Any other source type gets a black page with only the cancel control.
    if (sourceType == SourceType::Camera) {
        page->preview = std::make_shared<ui::ImageView>();
        page->preview->setContentMode(2);
        page->preview->setClipsToBounds(true);
        // The scene is read once, when the page loads. The shutter reads it afresh at the tap, so
        // a scene set in between is what gets taken, though the page still shows the earlier one.
        page->preview->setImage(ui::imageWithPixels(CameraCapture::scene(CameraCapture::Position::Back), "camera"));
        page->addSubview(page->preview);
        page->shutter = std::make_shared<ui::Button>();
        page->shutter->setAccessibilityLabel("拍照");
        page->shutter->setBackgroundColor(ui::Color::white());
        page->shutter->layer().cornerRadius = CameraPageView::kShutterSide / 2;
        page->shutter->layer().borderWidth = 4;
        page->shutter->layer().borderColor = ui::Color::white(0.6);
        // No edited rectangle is passed, so a tap yields the whole picture as edited even where
        // editing is allowed.
        page->shutter->addAction(weakly(this, [](ImagePickerController& self, ui::Control&) {
            if (auto taken = self.userPick(CameraCapture::scene(CameraCapture::Position::Back)); !taken)
                pf::log("camera: " + taken.error().message);
        }));
        page->addSubview(page->shutter);
        // The page had its size before these views existed, so they need this call to get their
        // first frames.
        page->layout();
    }
    addCancelControl(*this);
}

// ---- Album picker

void AlbumPickerController::userSend(std::vector<std::string> urls, bool fullImage) {
    // Zero or a negative maximum means no limit; testing for that first also keeps a negative
    // number out of the unsigned cast. With a maximum of 3, five addresses are cut to the first
    // three. An empty list is still passed on.
    if (maximumNumberOfSelection > 0 && urls.size() > static_cast<std::size_t>(maximumNumberOfSelection))
        urls.resize(static_cast<std::size_t>(maximumNumberOfSelection));
    auto keep = selfOf(*this);
    if (didSendPhotos) didSendPhotos(*this, urls, fullImage);
}

void AlbumPickerController::userCancel() {
    auto keep = selfOf(*this);
    if (didCancel) didCancel(*this);
}

void AlbumPickerController::loadView() {
    ViewController::loadView();
    addCancelControl(*this);
}

// ---- Crop editor

// The editor's view: a change of its size lays the page out again.
class CropEditorView : public ui::View {
public:
    // The reference back is weak because the controller owns this view through root_; a strong one
    // would keep both alive for ever.
    CropEditorView(ui::Rect frame, CropEditorController& editor) : View(frame), editor_(selfOf(editor)) {}
    void boundsDidChange() override {
        if (auto editor = editor_.lock()) editor->layout();
    }

private:
    std::weak_ptr<CropEditorController> editor_;
};

// Builds the views once and places them, but leaves the picture view without an image: that comes
// from reset.
void CropEditorController::loadView() {
    auto root = std::make_shared<CropEditorView>(ui::Rect{{0, 0}, ui::Application::shared().screenSize()}, *this);
    root->setBackgroundColor(ui::Color::black());
    setView(root);
    root_ = root;
    // The page: the picture, the dimmed parts outside the frame, the frame; the fingers act on the page.
    page_ = std::make_shared<ui::View>();
    page_->setClipsToBounds(true);
    page_->setAccessibilityIdentifier("cropPage");
    picture_ = std::make_shared<ui::ImageView>();
    picture_->setAccessibilityIdentifier("cropPicture");
    page_->addSubview(picture_);
    for (int i = 0; i < 4; ++i) {
        auto shade = std::make_shared<ui::View>();
        shade->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.5));
        // The shades and the frame lie over the picture, so they let touches through to the page,
        // which holds the gesture recognisers.
        shade->setUserInteractionEnabled(false);
        page_->addSubview(shade);
        shades_.push_back(shade);
    }
    frame_ = std::make_shared<ui::View>();
    frame_->setAccessibilityIdentifier("cropFrame");
    frame_->layer().borderWidth = 1;
    frame_->layer().borderColor = ui::Color::white();
    frame_->setUserInteractionEnabled(false);
    page_->addSubview(frame_);
    page_->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>(
        weakly(this, [](CropEditorController& self, ui::GestureRecognizer& g) {
            auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
            // The pan's translation counts from where the drag began, so the target is the
            // starting origin plus the translation, and only the difference from the present
            // origin is passed on. Begun at 0, with 30 translated and the origin at 20, the move
            // is 10. A picture held at its limit therefore moves back only once the target is
            // within range again.
            if (pan.state() == ui::GestureState::Began) self.gestureOrigin_ = self.origin_;
            const ui::Point moved{self.gestureOrigin_.x + pan.translation().x - self.origin_.x,
                                  self.gestureOrigin_.y + pan.translation().y - self.origin_.y};
            self.userMove(moved);
        })));
    page_->addGestureRecognizer(std::make_shared<ui::PinchGestureRecognizer>(
        weakly(this, [](CropEditorController& self, ui::GestureRecognizer& g) {
            auto& pinch = static_cast<ui::PinchGestureRecognizer&>(g);
            // The scale is likewise counted from the start of the pinch: begun at zoom 1, with a
            // scale of 1.5 and the zoom now 1.2, the factor passed on is 1.25.
            if (pinch.state() == ui::GestureState::Began) self.gestureZoom_ = self.zoom_;
            const ui::Point at = pinch.locationInView();
            self.userScale(self.gestureZoom_ * pinch.scale() / self.zoom_, at);
        })));
    page_->addGestureRecognizer(std::make_shared<ui::RotationGestureRecognizer>(
        weakly(this, [](CropEditorController& self, ui::GestureRecognizer& g) {
            // Turning acts once, when the fingers lift; until then the picture does not follow
            // them.
            if (g.state() == ui::GestureState::Ended)
                self.userRotate(static_cast<ui::RotationGestureRecognizer&>(g).rotation());
        })));
    root->addSubview(page_);
    // The bar: 取消 at the left, 确定 at the right.
    toolbar_ = std::make_shared<ui::View>();
    toolbar_->setBackgroundColor(ui::Color::black());
    toolbar_->setAccessibilityIdentifier("cropToolbar");
    auto item = [this](const char* title, void (*act)(CropEditorController&)) {
        auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, 64, kToolbarHeight});
        button->setTitle(std::string(title));
        button->setTitleColor(ui::Color::white());
        button->addAction(weakly(this, [act](CropEditorController& self, ui::Control&) { act(self); }));
        toolbar_->addSubview(button);
    };
    // layout finds the two buttons by their position in the toolbar, so 取消 has to be added first.
    item("取消", [](CropEditorController& self) { self.userCancel(); });
    item("确定", [](CropEditorController& self) {
        if (auto done = self.userDone(); !done) pf::log("crop editor: " + done.error().message);
    });
    root->addSubview(toolbar_);
    layout();
}

void CropEditorController::setShowsToolbar(bool shows) {
    // Before the view is loaded this only stores the flag, which the layout at the end of loadView
    // then applies.
    showsToolbar_ = shows;
    layout();
}

// An empty rectangle until the view is loaded.
ui::Rect CropEditorController::pageFrame() const {
    const ui::Rect b = root_ ? root_->bounds() : ui::Rect{};
    const double bar = showsToolbar_ ? kToolbarHeight : 0;
    return {0, 0, b.width(), std::max(0.0, b.height() - bar)};
}

ui::Rect CropEditorController::cropFrame() const {
    const ui::Rect page = pageFrame();
    // The frame keeps its shape and frameMargin points of the page around it.
    const double margin = std::max(0.0, frameMargin);
    double w = cropSize.width, h = cropSize.height;
    if (w > 0 && h > 0) {
        // The 1.0 means the frame is only ever made smaller. On a page 320 wide with a margin of
        // 10, a 400 by 400 crop size gets a fit of 300 / 400 and becomes 300 by 300, if the height
        // allows. A page narrower than its margins gives a negative fit, taken as 0 below.
        const double fit = std::min({1.0, (page.width() - 2 * margin) / w, (page.height() - 2 * margin) / h});
        w *= std::max(0.0, fit);
        h *= std::max(0.0, fit);
    }
    return {(page.width() - w) / 2, (page.height() - h) / 2, w, h};
}

ui::Rect CropEditorController::pictureFrame() const {
    const gfx::Size size = sourceImage ? sourceImage.size() : gfx::Size{};
    // fill_ makes the picture just cover the frame and zoom_ is the user's scaling on top, so
    // minimumScale and maximumScale do not depend on the picture's size.
    return {origin_, ui::Size{size.width * fill_ * zoom_, size.height * fill_ * zoom_}};
}

void CropEditorController::layout() {
    if (!page_) return;
    const ui::Rect page = pageFrame();
    // When the page changes size (turned) the frame keeps its middle, and the picture keeps what the frame covers:
    // it moves with the frame's middle and grows or shrinks with the frame.
    const ui::Rect crop = cropFrame();
    // A frame without width, before or now, gives a ratio of 1, which avoids dividing by zero or
    // shrinking the picture to nothing.
    const double ratio = lastCrop_.width() > 0 && crop.width() > 0 ? crop.width() / lastCrop_.width() : 1;
    fill_ *= ratio;
    // For example, a frame 300 wide about x = 160 becomes 150 wide about x = 240: the ratio is
    // 0.5, and an origin at -65 goes to 240 - 225 * 0.5 = 127.5.
    origin_ = {crop.midX() + (origin_.x - lastCrop_.midX()) * ratio, crop.midY() + (origin_.y - lastCrop_.midY()) * ratio};
    lastCrop_ = crop;
    page_->setFrame(page);
    toolbar_->setHidden(!showsToolbar_);
    toolbar_->setFrame({0, page.height(), page.width(), kToolbarHeight});
    const auto& items = toolbar_->subviews();
    if (items.size() == 2) {
        items[0]->setFrame({8, 0, 64, kToolbarHeight});
        items[1]->setFrame({page.width() - 72, 0, 64, kToolbarHeight});
    }
    place();
}

// Puts the present origin and zoom on screen without changing them; whatever alters either must
// end here.
void CropEditorController::place() {
    if (!page_) return;
    const ui::Rect crop = cropFrame(), page = pageFrame(), shown = pictureFrame();
    picture_->setFrame(shown);
    frame_->setFrame(crop);
    // Dimmed above, below, left and right of the frame.
    const ui::Rect shades[4] = {{0, 0, page.width(), crop.y()},
                                {0, crop.maxY(), page.width(), std::max(0.0, page.height() - crop.maxY())},
                                {0, crop.y(), crop.x(), crop.height()},
                                {crop.maxX(), crop.y(), std::max(0.0, page.width() - crop.maxX()), crop.height()}};
    // shades_ holds the four views made in loadView, matched to these rectangles by index.
    for (std::size_t i = 0; i < shades_.size(); ++i) shades_[i]->setFrame(shades[i]);
}

void CropEditorController::userRotate(double radians) {
    if (!rotationEnabled || !std::isfinite(radians)) return;
    // Rounds to the nearest quarter: 100 degrees gives 1, 40 gives 0, and exactly 45 gives 1, as
    // lround rounds halves away from zero.
    const int turns = static_cast<int>(std::lround(radians / (std::numbers::pi / 2)));
    // In C++ the remainder of a negative number is negative, so 4 is added: a quarter turn
    // anticlockwise, -1, becomes 3.
    const int quarter = ((turns % 4) + 4) % 4;
    if (quarter == 0) return;
    static constexpr gfx::Orientation kTurned[] = {gfx::Orientation::Up, gfx::Orientation::Right,
                                                   gfx::Orientation::Down, gfx::Orientation::Left};
    const auto turned = [&](const gfx::Image& image) -> gfx::Image {
        // A null image, or one that fails either step, is returned as it was.
        if (!image) return image;
        auto upright = gfx::normalized(image);
        if (!upright) return image;
        auto done = gfx::normalized(upright.value().withOrientation(kTurned[quarter]));
        return done ? done.value() : image;
    };
    sourceImage = turned(sourceImage);
    previewImage = turned(previewImage);
    quarterTurns_ = (quarterTurns_ + quarter) % 4;
    // Turning swaps the picture's sides on odd quarters, so it is fitted afresh, and the user's
    // move and zoom are lost. reset marks the editor as reset, hence the flag is cleared after it.
    reset(false);
    isReset_ = false;
}

// Loads the view first if need be, since picture_ is made in loadView and the layout run there
// changes origin_ and fill_, which are then set anew here.
void CropEditorController::reset(bool) {
    isReset_ = true;
    (void)view();
    const gfx::Image& shown = previewImage ? previewImage : sourceImage;
    std::static_pointer_cast<ui::ImageView>(picture_)->setImage(shown ? ui::imageWithPixels(shown, "crop picture")
                                                                       : ui::Image());
    // The size comes from the source even when the preview is shown, so a preview of another
    // resolution still lines up with the crop.
    const gfx::Size size = sourceImage ? sourceImage.size() : gfx::Size{};
    const ui::Rect crop = cropFrame();
    // The larger ratio covers the frame both ways. A 600 by 400 picture under a 300 by 300 frame
    // gives 0.5 and 0.75; with 0.75 it shows as 450 by 300, and the origin lies 75 points left of
    // the frame.
    fill_ = size.width > 0 && size.height > 0 ? std::max(crop.width() / size.width, crop.height() / size.height) : 1;
    zoom_ = 1;
    lastCrop_ = crop;
    origin_ = {crop.x() + (crop.width() - size.width * fill_) / 2, crop.y() + (crop.height() - size.height * fill_) / 2};
    place();
}

void CropEditorController::userMove(ui::Point by) {
    origin_.x += by.x;
    origin_.y += by.y;
    if (checkBounds) {
        // The frame stays on the picture.
        const ui::Rect crop = cropFrame(), shown = pictureFrame();
        // The picture's left edge may not pass the frame's left, nor its right edge the frame's
        // right: with a frame from 10 to 310 and a picture 400 wide, the origin stays within -90
        // to 10. The min keeps the lower limit from exceeding the upper, which std::clamp
        // requires, when the picture is narrower than the frame.
        origin_.x = std::clamp(origin_.x, std::min(crop.x(), crop.maxX() - shown.width()), crop.x());
        origin_.y = std::clamp(origin_.y, std::min(crop.y(), crop.maxY() - shown.height()), crop.y());
    }
    isReset_ = false;
    place();
}

void CropEditorController::userScale(double factor, ui::Point about) {
    // Written this way round so that NaN is turned away along with zero and negative factors.
    if (!(factor > 0)) return;
    const double lowest = checkBounds ? std::max(1.0, minimumScale) : minimumScale;
    // The upper limit is raised to the lower one if maximumScale is below it, so the clamp's range
    // stays valid.
    const double zoom = std::clamp(zoom_ * factor, lowest, std::max(lowest, maximumScale));
    // The point under the fingers stays under them.
    const double ratio = zoom / zoom_;
    // With the fingers at 100, the origin at 40 and a ratio of 2, the origin moves to -20: the
    // point 60 into the picture is now 120 into it, still at 100.
    origin_ = {about.x - (about.x - origin_.x) * ratio, about.y - (about.y - origin_.y) * ratio};
    zoom_ = zoom;
    // A move by nothing applies the bounds at the new size, clears isReset_ and places the views.
    userMove({0, 0});
}

gfx::Rect CropEditorController::cropRect() const {
    const ui::Rect crop = cropFrame(), shown = pictureFrame();
    if (!sourceImage || !(shown.width() > 0) || !(shown.height() > 0)) return {};
    // Source pixels for each point shown, which takes in both the fit and the zoom. A picture 1200
    // pixels wide shown 450 wide, with the frame starting 75 points in and 300 wide, gives pixels
    // 200 to 1000.
    const double sx = sourceImage.pixelWidth() / shown.width(), sy = sourceImage.pixelHeight() / shown.height();
    const double left = std::max(0.0, (crop.x() - shown.x()) * sx), top = std::max(0.0, (crop.y() - shown.y()) * sy);
    const double right = std::min<double>(sourceImage.pixelWidth(), (crop.maxX() - shown.x()) * sx);
    const double bottom = std::min<double>(sourceImage.pixelHeight(), (crop.maxY() - shown.y()) * sy);
    const auto whole = [](double v) { return std::round(v); };
    // The edges are rounded and the size is taken from them; rounding the size separately could
    // put the far edge a pixel outside the picture.
    return {whole(left), whole(top), std::max(0.0, whole(right) - whole(left)), std::max(0.0, whole(bottom) - whole(top))};
}

Result<void> CropEditorController::userDone() {
    const gfx::Rect r = cropRect();
    if (!(r.width() > 0) || !(r.height() > 0)) return makeError("the frame holds none of the picture");
    return userCrop(r);
}

Result<void> CropEditorController::userCrop(gfx::Rect r) {
    if (!sourceImage) return makeError("nothing to crop");
    if (checkBounds) {
        const double w = sourceImage.pixelWidth(), h = sourceImage.pixelHeight();
        // The size is cut before the origin is clamped, so that w - width is not negative. In an
        // image 1000 wide, a rectangle at 900 of width 300 keeps its width and moves to 700.
        r.size.width = std::min(r.width(), w);
        r.size.height = std::min(r.height(), h);
        r.origin.x = std::clamp(r.x(), 0.0, w - r.width());
        r.origin.y = std::clamp(r.y(), 0.0, h - r.height());
    }
    auto edited = gfx::crop(sourceImage, r);
    // A failed crop returns here, with the editor still up and didFinish not called.
    if (!edited) return edited.error();
    auto keep = selfOf(*this);
    dismissViewController(true);
    if (didFinish) didFinish(*this, edited.value(), false);
    return {};
}

void CropEditorController::userCancel() {
    // The editor is dismissed before didFinish is told, as in userCrop, so the controller must
    // outlive both calls.
    auto keep = selfOf(*this);
    dismissViewController(true);
    if (didFinish) didFinish(*this, gfx::Image(), true);
}

}  // namespace pf::services
