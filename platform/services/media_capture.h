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

// The image crop editor: the picture on a black page under the crop frame (cropSize points, made smaller to leave
// frameMargin points around it where the page is smaller, as on a turned screen; in the middle of the page above the
// editor's bar), the picture outside the frame dimmed. A drag moves the picture, a pinch scales it about the
// fingers' middle: from minimumScale to maximumScale times the size at which it just covers the frame (with
// checkBounds no smaller than that, and never moved so far that the frame leaves it). With rotationEnabled, two
// fingers turning the picture turn it by the nearest whole quarter turns (none under 45 degrees), and what is cropped
// is the turned picture. The bar at the foot has 取消 and 确定; 确定 crops what the frame covers. The editor
// dismisses itself when the user is done or cancels.
class CropEditorController : public ui::ViewController {
public:
    static constexpr double kToolbarHeight = 44;

    gfx::Image sourceImage;
    gfx::Image previewImage;  // what the page shows; the source when none
    gfx::Size cropSize;
    double minimumScale = 1;
    double maximumScale = 1;
    bool checkBounds = false;      // keep the crop box inside the image
    bool rotationEnabled = false;
    // The page kept around the frame where the page is not larger than the frame and this on each side; 0 for an
    // editor as large as its crop frame (the frame is then the whole page).
    double frameMargin = 10;
    std::function<void(CropEditorController&, const gfx::Image& edited, bool cancelled)> didFinish;

    // Back to the start: the whole picture at the size that just covers the crop frame, in its middle.
    void reset(bool animated);
    bool isReset() const { return isReset_; }
    // The editor's own bar (取消, 确定); a caller that puts its own toolbar below the editor hides it, and the
    // page then takes the editor's whole view.
    void setShowsToolbar(bool shows);

    // Where the picture and the crop frame lie in the editor's view (points).
    ui::Rect pictureFrame() const;
    ui::Rect cropFrame() const;
    // What the crop frame covers, in the source's pixels (cut to the picture).
    gfx::Rect cropRect() const;

    // The user's finger moves the picture by `by` points; two fingers scale it by `factor` about `about` (a point
    // of the editor's view, whose top left the page shares).
    void userMove(ui::Point by);
    void userScale(double factor, ui::Point about);
    // Two fingers turned the picture by `radians` (clockwise positive): with rotation enabled, the source and the
    // preview turn by the nearest whole quarter turns and the picture covers the frame again from its middle.
    void userRotate(double radians);
    // Quarter turns clockwise the picture has been turned by (0 to 3).
    int quarterTurns() const { return quarterTurns_; }
    // 确定: the crop of what the frame covers.
    Result<void> userDone();
    // The user's crop of the source, in pixels; with checkBounds it is moved (and cut) inside the image.
    Result<void> userCrop(gfx::Rect pixelRect);
    void userCancel();

    void loadView() override;

private:
    friend class CropEditorView;
    void layout();
    void place();
    ui::Rect pageFrame() const;

    bool isReset_ = false;
    bool showsToolbar_ = true;
    int quarterTurns_ = 0;
    double fill_ = 1;           // points of the picture per point of the source's size, at zoom 1
    double zoom_ = 1;
    ui::Point origin_;          // the picture's top left in the page
    ui::Point gestureOrigin_;   // where a drag or pinch found them
    double gestureZoom_ = 1;
    ui::Rect lastCrop_;
    std::shared_ptr<ui::View> root_, page_, picture_, frame_, toolbar_;
    std::vector<std::shared_ptr<ui::View>> shades_;
};

}  // namespace pf::services
