#include "platform/services/media_capture.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/ui/controls.h"

#include <algorithm>
#include <mutex>

namespace pf::services {

namespace {

struct Source {
    bool available = true;
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;
};

struct MediaState {
    Source camera, library;
    std::vector<PhotoLibrary::Photo> photos;
    std::vector<PhotoLibrary::Group> stream;
};

MediaState& state() { return Environment::current().get<MediaState>(); }

template <class Controller>
std::shared_ptr<Controller> selfOf(Controller& c) {
    return std::static_pointer_cast<Controller>(c.weak_from_this().lock());
}

// The screen's 取消 at the top left, as a handset's picker draws it: a tap is the user's cancel.
template <class Controller>
void addCancelControl(Controller& controller) {
    auto cancel = std::make_shared<ui::Button>(ui::Rect{8, 20, 60, 44});
    cancel->setTitle("取消");
    cancel->addAction(weakly(&controller, [](Controller& self, ui::Control&) { self.userCancel(); }));
    controller.view()->addSubview(cancel);
}

}  // namespace

bool Camera::isAvailable() { return state().camera.available; }
AuthorizationStatus Camera::authorizationStatus() { return state().camera.status; }
void Camera::configure(bool available, AuthorizationStatus status) { state().camera = {available, status}; }

bool PhotoLibrary::isAvailable() { return state().library.available; }
AuthorizationStatus PhotoLibrary::authorizationStatus() { return state().library.status; }
void PhotoLibrary::configure(bool available, AuthorizationStatus status) { state().library = {available, status}; }

void PhotoLibrary::addPhoto(Photo photo) { state().photos.push_back(std::move(photo)); }

std::optional<gfx::Image> PhotoLibrary::photoForURL(const std::string& url) {
    for (const auto& p : state().photos)
        if (p.url == url) return p.fullScreen;
    return std::nullopt;
}

void PhotoLibrary::addStreamPhoto(const std::string& group, Photo photo) {
    auto& groups = state().stream;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == group; });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{group, {}});
    it->photos.push_back(std::move(photo));
}

std::vector<PhotoLibrary::Group> PhotoLibrary::photoStreamGroups() { return state().stream; }

// ---- Camera picker

Result<void> ImagePickerController::userPick(const gfx::Image& image, std::optional<gfx::Rect> editedRect) {
    if (!image) return makeError("no picture taken");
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

void ImagePickerController::loadView() {
    ViewController::loadView();
    addCancelControl(*this);
}

// ---- Album picker

void AlbumPickerController::userSend(std::vector<std::string> urls, bool fullImage) {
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

void CropEditorController::reset(bool) { isReset_ = true; }

Result<void> CropEditorController::userCrop(gfx::Rect r) {
    if (!sourceImage) return makeError("nothing to crop");
    if (checkBounds) {
        const double w = sourceImage.pixelWidth(), h = sourceImage.pixelHeight();
        r.size.width = std::min(r.width(), w);
        r.size.height = std::min(r.height(), h);
        r.origin.x = std::clamp(r.x(), 0.0, w - r.width());
        r.origin.y = std::clamp(r.y(), 0.0, h - r.height());
    }
    auto edited = gfx::crop(sourceImage, r);
    if (!edited) return edited.error();
    auto keep = selfOf(*this);
    dismissViewController(true);
    if (didFinish) didFinish(*this, edited.value(), false);
    return {};
}

void CropEditorController::userCancel() {
    auto keep = selfOf(*this);
    dismissViewController(true);
    if (didFinish) didFinish(*this, gfx::Image(), true);
}

void CropEditorController::loadView() {
    ViewController::loadView();
    addCancelControl(*this);
}

}  // namespace pf::services
