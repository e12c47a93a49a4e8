// Taking or choosing a picture (camera or album, optional crop), delivered as "kImagePickedNotification", and
// the small image computations of the card designer and the web container. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/graphics/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// Posted with no sender and the user information {"image": the picked pf::gfx::Image (as an object value)}.
inline constexpr const char* kImagePickedNotification = "kImagePickedNotification";

// Operations every screen can run on itself; the screen is the first argument.
namespace ImagePicker {

inline constexpr double kDeliveryDelay = 0.55;
inline constexpr double kCameraPresentDelay = 0.1;

// Starts a pick: an action sheet ("拍摄", "从相册选择", "取消") when both sources exist, else the one that
// exists, else nothing. The flag says whether the picture goes through the crop editor.
void showImagePicker(const pf::ui::ViewControllerPtr& screen, bool allowEditing);
// 1 camera, 0 album; after the permission test (a denied source shows its alert instead).
void displayImagePickerWithSourceType(const pf::ui::ViewControllerPtr& screen, long sourceType);
// The camera's permission test: true when it is allowed or not yet asked, else false after the alert that says
// where to allow it.
bool mayUseCamera();
// Crops (when editing is allowed) or posts the notification 0.55 s later. Nothing for a null image.
void postNotificationWithImage(const pf::ui::ViewControllerPtr& screen, const pf::gfx::Image& image);
// Opens the crop editor with the image; its result is posted 0.55 s after the user is done.
void cropImage(const pf::ui::ViewControllerPtr& screen, const pf::gfx::Image& image);

// The picture carried by a "kImagePickedNotification".
pf::gfx::Image imageFromNotification(const pf::Dict& userInfo);

}  // namespace ImagePicker

// Pictures from an address, through the shared image loader (memory and disk cache), shown at the main screen's
// scale. The view is held weakly while loading; a failed load leaves it as it was.
namespace RetinaImage {

void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::Button>& button, const std::string& url,
                                 pf::ui::ControlState forState = pf::ui::ControlState::Normal);
// Shows a grey activity indicator on the view while loading.
void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url);

// A picture as the view layer's image (size in points from its scale; the pixels ride along).
pf::ui::Image uiImage(const pf::gfx::Image& image, const std::string& name = {});

}  // namespace RetinaImage


// The image's pixels redrawn as they show under orientation code 1...7 (down, left, right, up mirrored, down
// mirrored, left mirrored, right mirrored), at scale 1. Other codes are an error.
pf::Result<pf::gfx::Image> cardImageWithImage(const pf::gfx::Image& image, long andRotate);

// The image as shown, turned about its centre by `degrees` (clockwise on the screen) and drawn in a picture of its
// own size and scale: the corners that leave it are cut. An error for no image.
pf::Result<pf::gfx::Image> imageRotatedByDegrees(const pf::gfx::Image& image, double degrees);

// Pixels as alpha, red, green, blue bytes with premultiplied alpha, rows of width x 4 bytes.
struct ARGBBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
};
// The image's stored pixels in that layout; none (with a message on the error output) for no image.
std::optional<ARGBBitmap> createARGBBitmapContextFromImage(const pf::gfx::Image& image);
// The stored pixel nearest to the point (x from the left, y from the top), its premultiplied bytes / 255;
// none outside the image.
std::optional<pf::ui::Color> getPixelColorAtLocation(pf::ui::Point point, const pf::gfx::Image& inImage);

// The picture blurred by `radius` points (a box blur run three times, close to a Gaussian) with `tint` laid over
// it at the tint's alpha: the background behind an avatar. An error for no picture or a picture not valid.
pf::Result<pf::gfx::Image> blurredImage(const pf::gfx::Image& image, double radius, const pf::ui::Color& tint);
// An image of `size` points filled with the colour.
pf::Result<pf::gfx::Image> imageWithColor(const pf::ui::Color& color, pf::ui::Size size);
// Transparent colours count as dark; otherwise (r*299 + g*587 + b*114) / 1000 < 0.5.
bool isDarkColor(const pf::ui::Color& color);
// The image drawn into one pixel: the average of its premultiplied pixels, alpha applied once more to the
// colour when some alpha is left.
pf::ui::Color averageColorForImage(const pf::gfx::Image& image);

}  // namespace Townpass
