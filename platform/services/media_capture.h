// Camera and photo library stand-ins: availability and permission of each source, the camera picker, the
// album picker, the photo library's lookups and the crop editor. What the user would do on a handset (take a
// picture, send photos, crop, cancel) is done by the test or the simulator through the `user...` calls; each of
// the three screens also draws the 取消 control a handset's has, whose tap is userCancel, so a person who only
// taps what shows can always leave it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"

namespace pf::services {

// The platform's permission states: 0 not determined, 3 authorised, anything else denied.
enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Whether a source may be opened: not yet asked, or allowed.
inline bool mayOpen(AuthorizationStatus s) {
    return s == AuthorizationStatus::NotDetermined || s == AuthorizationStatus::Authorized;
}

class Camera {
public:
    static bool isAvailable();
    static AuthorizationStatus authorizationStatus();  // for video
    static void configure(bool available, AuthorizationStatus status);
};

class PhotoLibrary {
public:
    static bool isAvailable();
    static AuthorizationStatus authorizationStatus();
    static void configure(bool available, AuthorizationStatus status);

    struct Photo {
        std::string url;
        gfx::Image fullScreen;  // the full-screen representation
    };
    struct Group {
        std::string name;
        std::vector<Photo> photos;
    };
    // The library's own photos, looked up by address.
    static void addPhoto(Photo photo);
    static std::optional<gfx::Image> photoForURL(const std::string& url);
    // Photos of the shared photo stream are not found by address; they are listed by group.
    static void addStreamPhoto(const std::string& group, Photo photo);
    static std::vector<Group> photoStreamGroups();

    // Back to the start: both sources available and not determined, no photos.
};

// The camera picker.
class ImagePickerController : public ui::ViewController {
public:
    enum class SourceType { PhotoLibrary = 0, Camera = 1 };
    enum class TransitionStyle { CoverVertical, CrossDissolve };
    struct MediaInfo {
        gfx::Image original;
        gfx::Image edited;  // with editing allowed
    };

    SourceType sourceType = SourceType::Camera;
    bool allowsEditing = false;
    TransitionStyle modalTransitionStyle = TransitionStyle::CoverVertical;
    std::function<void(ImagePickerController&, const MediaInfo&)> didFinishPicking;
    std::function<void(ImagePickerController&)> didCancel;

    // The user takes `image`; with editing allowed, `editedRect` (pixels; the whole image when none) is what
    // the user kept. Errors for a null image or a crop outside it.
    Result<void> userPick(const gfx::Image& image, std::optional<gfx::Rect> editedRect = std::nullopt);
    void userCancel();

    void loadView() override;
};

// The multi-photo album picker.
class AlbumPickerController : public ui::ViewController {
public:

    long maximumNumberOfSelection = 1;
    std::function<void(AlbumPickerController&, const std::vector<std::string>& urls, bool fullImage)> didSendPhotos;
    std::function<void(AlbumPickerController&)> didCancel;

    // The user sends photos (at most maximumNumberOfSelection of them are passed on).
    void userSend(std::vector<std::string> urls, bool fullImage = false);
    void userCancel();

    void loadView() override;
};

// The image crop editor. It dismisses itself when the user is done or cancels.
class CropEditorController : public ui::ViewController {
public:

    gfx::Image sourceImage;
    gfx::Image previewImage;
    gfx::Size cropSize;
    double minimumScale = 1;
    double maximumScale = 1;
    bool checkBounds = false;      // keep the crop box inside the image
    bool rotationEnabled = false;
    std::function<void(CropEditorController&, const gfx::Image& edited, bool cancelled)> didFinish;

    // Back to the whole image, unzoomed.
    void reset(bool animated);
    bool isReset() const { return isReset_; }

    // The user's crop of the source, in pixels; with checkBounds it is moved (and cut) inside the image.
    Result<void> userCrop(gfx::Rect pixelRect);
    void userCancel();

    void loadView() override;

private:
    bool isReset_ = false;
};

}  // namespace pf::services
