#include "app/Classes/Common/ImageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/net/image_loader.h"
#include "platform/services/media_capture.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"

namespace Townpass {

namespace ImagePicker {

namespace svc = pf::services;

namespace {

// The picker's steps still to come, held for the environment (main thread only).
pf::ScheduledTasks& waitingSteps() {
    struct Waiting {
        pf::ScheduledTasks value;
    };
    return pf::env().get<Waiting>().value;
}

// The picked image is delivered whatever happens to the screen that asked for it.
void postPicked(const pf::gfx::Image& image) {
    waitingSteps().add(pf::RunLoop::main().after(
        pf::Seconds(kDeliveryDelay),
        [image] {
            pf::NotificationCenter::defaultCenter().post(kImagePickedNotification, nullptr,
                                                         pf::Dict{{"image", pf::Value::object(image)}});
        },
        "picked image"));
}

std::string withDisplayName(const char* format) {
    return pf::text::replaceAll(format, "%@", pf::Bundle::main().displayName);
}

void presentCamera(const pf::ui::ViewControllerPtr& screen) {
    auto picker = std::make_shared<svc::ImagePickerController>();
    picker->sourceType = svc::ImagePickerController::SourceType::Camera;
    picker->allowsEditing = Townpass::sharedState().allowImageEditing;
    picker->modalTransitionStyle = svc::ImagePickerController::TransitionStyle::CoverVertical;
    std::weak_ptr<pf::ui::ViewController> weakScreen = screen;
    picker->didFinishPicking = [weakScreen](svc::ImagePickerController& p, const auto& info) {
        const pf::gfx::Image image = Townpass::sharedState().allowImageEditing ? info.edited : info.original;
        p.dismissViewController(false, [weakScreen, image] { postNotificationWithImage(weakScreen.lock(), image); });
    };
    picker->didCancel = [](svc::ImagePickerController& p) { p.dismissViewController(true); };
    // The camera opens on the screen only while it is there.
    waitingSteps().add(pf::RunLoop::main().after(
        pf::Seconds(kCameraPresentDelay),
        pf::weakly(screen,
                   [picker](pf::ui::ViewController& shown) {
                       if (auto presented = shown.presentViewController(picker, true); !presented)
                           pf::log("camera picker: " + presented.error().message);
                   }),
        "camera"));
}

// The sent photo from the library, else from the shared photo stream (each group's photos newest first).
std::optional<pf::gfx::Image> findPhoto(const std::string& url) {
    if (auto found = svc::PhotoLibrary::photoForURL(url)) return found;
    for (const auto& group : svc::PhotoLibrary::photoStreamGroups())
        for (auto it = group.photos.rbegin(); it != group.photos.rend(); ++it)
            if (it->url == url) return it->fullScreen;
    return std::nullopt;
}

void presentAlbum(const pf::ui::ViewControllerPtr& screen) {
    auto picker = std::make_shared<svc::AlbumPickerController>();
    picker->maximumNumberOfSelection = 1;
    std::weak_ptr<pf::ui::ViewController> weakScreen = screen;
    picker->didSendPhotos = [weakScreen](svc::AlbumPickerController& p, const std::vector<std::string>& urls, bool) {
        if (urls.empty()) return;
        auto photo = findPhoto(urls.front());
        if (!photo) return;  // found nowhere: the picker stays open
        p.dismissViewController(true);
        postNotificationWithImage(weakScreen.lock(), *photo);
    };
    picker->didCancel = [](svc::AlbumPickerController& p) { p.dismissViewController(true); };
    if (auto presented = screen->presentViewController(picker, true); !presented)
        pf::log("album picker: " + presented.error().message);
}

}  // namespace

void showImagePicker(const pf::ui::ViewControllerPtr& screen, bool allowEditing) {
    Townpass::sharedState().allowImageEditing = allowEditing;
    if (!screen) return;
    const bool camera = svc::Camera::isAvailable(), album = svc::PhotoLibrary::isAvailable();
    if (camera && album) {
        auto sheet = std::make_shared<pf::ui::ActionSheet>(std::nullopt, "取消", std::nullopt,
                                                           std::vector<std::string>{"拍摄", "从相册选择"},
                                                           [screen](pf::ui::ActionSheet& s, long index) {
                                                               if (index == s.cancelButtonIndex()) return;
                                                               displayImagePickerWithSourceType(screen, index == 0 ? 1 : 0);
                                                           });
        sheet->showInView(screen->view());
    } else if (camera) {
        displayImagePickerWithSourceType(screen, 1);
    } else if (album) {
        displayImagePickerWithSourceType(screen, 0);
    }
}

void displayImagePickerWithSourceType(const pf::ui::ViewControllerPtr& screen, long sourceType) {
    if (!screen) return;
    if (sourceType == 1) {
        if (mayUseCamera()) presentCamera(screen);
    } else if (sourceType == 0) {
        if (svc::mayOpen(svc::PhotoLibrary::authorizationStatus()))
            presentAlbum(screen);
        else
            Townpass::loadMessage(withDisplayName(
                "哎呀，您没有打开照片权限，我就没法给您选择照片啦。请到 设置-隐私-照片 并允许 %@ 使用照片"));
    }
}

bool mayUseCamera() {
    if (svc::mayOpen(svc::Camera::authorizationStatus())) return true;
    Townpass::loadMessage(
        withDisplayName("哎呀，您没有打开相机权限，我就没法给您拍照啦。请到 设置-隐私-相机 并允许 %@ 使用相机"));
    return false;
}

void postNotificationWithImage(const pf::ui::ViewControllerPtr& screen, const pf::gfx::Image& image) {
    if (!image) return;
    if (Townpass::sharedState().allowImageEditing)
        cropImage(screen, image);
    else
        postPicked(image);
}

void cropImage(const pf::ui::ViewControllerPtr& screen, const pf::gfx::Image& image) {
    if (!screen || !image) return;
    const auto screenSize = pf::ui::Application::shared().screenSize();
    const double w = screenSize.width, h = screenSize.height;
    auto editor = std::make_shared<pf::services::CropEditorController>();
    editor->view()->setFrame({0, 0, w, h - 44});
    editor->view()->setBackgroundColor(pf::ui::Color::black());
    const double side = std::min(w - 20, h - 194);
    editor->cropSize = {side, side};
    editor->minimumScale = 0.2;
    editor->maximumScale = 10;
    editor->checkBounds = true;
    editor->rotationEnabled = true;
    editor->sourceImage = image;
    editor->previewImage = image;
    editor->reset(false);
    editor->view()->setUserInteractionEnabled(true);
    editor->didFinish = [](pf::services::CropEditorController&, const pf::gfx::Image& edited, bool cancelled) {
        if (!cancelled) postPicked(edited);
    };
    if (auto presented = screen->presentViewController(editor, true); !presented)
        pf::log("crop editor: " + presented.error().message);
}

pf::gfx::Image imageFromNotification(const pf::Dict& userInfo) {
    const pf::Value* v = userInfo.find("image");
    const auto* image = v ? v->objectAs<pf::gfx::Image>() : nullptr;
    return image ? *image : pf::gfx::Image();
}

}  // namespace ImagePicker

namespace RetinaImage {

namespace {

// The loaded picture again, at the main screen's scale and shown as stored.
pf::ui::Image screenImage(const pf::gfx::Image& image, const std::string& url) {
    return uiImage(image.withScale(pf::Device::scale()).withOrientation(pf::gfx::Orientation::Up), url);
}

}  // namespace

pf::ui::Image uiImage(const pf::gfx::Image& image, const std::string& name) {
    return pf::ui::imageWithPixels(image, name);
}

void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::Button>& button, const std::string& url,
                                 pf::ui::ControlState forState) {
    if (!button) return;
    pf::net::ImageLoader::shared().load(
        url, pf::Device::scale(),
        pf::weakly(button, [url, forState](pf::ui::Button& b, const pf::Result<pf::gfx::Image>& loaded) {
            if (!loaded) return;
            b.setImage(screenImage(loaded.value(), url), forState);
            b.setNeedsLayout();
        }));
}

void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url) {
    if (!view) return;
    auto spinner = std::make_shared<pf::ui::ActivityIndicatorView>(pf::ui::ActivityIndicatorView::Style::Gray);
    const auto bounds = view->bounds();
    spinner->setFrame({bounds.width() / 2 - 10, bounds.height() / 2 - 10, 20, 20});
    view->addSubview(spinner);
    spinner->startAnimating();
    auto show = pf::weakly(view, [url](pf::ui::ImageView& v, const pf::gfx::Image& image) {
        v.setImage(screenImage(image, url));
        v.setNeedsLayout();
    });
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(),
                                        [show, spinner](const pf::Result<pf::gfx::Image>& loaded) {
                                            spinner->stopAnimating();
                                            spinner->removeFromSuperview();
                                            if (loaded) show(loaded.value());
                                        });
}

}  // namespace RetinaImage


namespace {

// A box blur of half-width `r`, edges repeated: each byte becomes the rounded mean of the 2r + 1 bytes of its channel
// around it along the rows (`alongRows`) or the columns. The means come from a table of every sum, and the columns
// are taken all at once, a row at a time (a column at a time read one byte per cache line).
class BoxBlur {
public:
    explicit BoxBlur(int r) : r_(r) {
        const int window = 2 * r + 1;
        means_.resize(static_cast<std::size_t>(255 * window + 1));
        for (std::size_t sum = 0; sum < means_.size(); ++sum)
            means_[sum] = static_cast<std::uint8_t>((static_cast<int>(sum) + r) / window);
    }

    void alongRows(pf::gfx::Bitmap& b) {
        const int length = b.width;
        line_.resize(static_cast<std::size_t>(length) * 4);
        for (int y = 0; y < b.height; ++y) {
            std::uint8_t* row = b.row(y);
            std::copy(row, row + line_.size(), line_.begin());
            for (int c = 0; c < 4; ++c) {
                const auto at = [&](int i) { return line_[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)]; };
                int sum = 0;
                for (int k = -r_; k <= r_; ++k) sum += at(std::clamp(k, 0, length - 1));
                for (int i = 0; i < length; ++i) {
                    row[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = means_[static_cast<std::size_t>(sum)];
                    sum += at(std::min(i + r_ + 1, length - 1)) - at(std::max(i - r_, 0));
                }
            }
        }
    }

    void alongColumns(pf::gfx::Bitmap& b) {
        const std::size_t stride = b.stride();
        const int length = b.height;
        source_.assign(b.pixels.begin(), b.pixels.end());
        const auto sourceRow = [&](int y) { return source_.data() + stride * static_cast<std::size_t>(y); };
        sums_.assign(stride, 0);
        for (int k = -r_; k <= r_; ++k) {
            const std::uint8_t* in = sourceRow(std::clamp(k, 0, length - 1));
            for (std::size_t j = 0; j < stride; ++j) sums_[j] += in[j];
        }
        for (int y = 0; y < length; ++y) {
            std::uint8_t* out = b.row(y);
            const std::uint8_t* entering = sourceRow(std::min(y + r_ + 1, length - 1));
            const std::uint8_t* leaving = sourceRow(std::max(y - r_, 0));
            for (std::size_t j = 0; j < stride; ++j) {
                out[j] = means_[static_cast<std::size_t>(sums_[j])];
                sums_[j] += entering[j] - leaving[j];
            }
        }
    }

private:
    int r_;
    std::vector<std::uint8_t> means_, line_, source_;
    std::vector<int> sums_;
};

}  // namespace

pf::Result<pf::gfx::Image> blurredImage(const pf::gfx::Image& image, double radius, const pf::ui::Color& tint) {
    if (!image || !image.bitmap().isValid()) return pf::makeError("no picture to blur");
    pf::gfx::Bitmap b = image.bitmap();
    const int r = std::max(0, static_cast<int>(std::lround(radius * b.scale)));
    // A picture of one colour blurs to itself (every mean is of equal bytes): a header with no picture in it.
    const bool oneColour =
        b.pixels.size() <= 4 || std::memcmp(b.pixels.data(), b.pixels.data() + 4, b.pixels.size() - 4) == 0;
    if (r > 0 && b.width > 0 && b.height > 0 && !oneColour) {
        BoxBlur blur(r);
        for (int pass = 0; pass < 3; ++pass) {
            blur.alongRows(b);
            blur.alongColumns(b);
        }
    }
    // The tint over every pixel (premultiplied: the tint's share, scaled by the pixel's own alpha); a clear tint
    // leaves the pixels as they are.
    const double a = std::clamp(tint.a, 0.0, 1.0);
    if (a > 0) {
        for (std::size_t i = 0; i + 3 < b.pixels.size(); i += 4) {
            const double alpha = b.pixels[i + 3] / 255.0;
            const double channels[3] = {tint.r, tint.g, tint.b};
            for (int c = 0; c < 3; ++c)
                b.pixels[i + c] = static_cast<std::uint8_t>(
                    std::lround(b.pixels[i + c] * (1 - a) + std::clamp(channels[c], 0.0, 1.0) * 255 * a * alpha));
        }
    }
    return pf::gfx::Image(std::move(b));
}

pf::Result<pf::gfx::Image> cardImageWithImage(const pf::gfx::Image& image, long andRotate) {
    if (andRotate < 1 || andRotate > 7) return pf::makeError("orientation code out of range");
    if (!image) return pf::makeError("no image");
    auto shown = pf::gfx::normalized(image.withOrientation(static_cast<pf::gfx::Orientation>(andRotate)));
    if (!shown) return shown.error();
    return shown.value().withScale(1);
}

pf::Result<pf::gfx::Image> imageRotatedByDegrees(const pf::gfx::Image& image, double degrees) {
    if (!image) return pf::makeError("no image");
    const pf::gfx::Size size = image.size();
    auto canvas = pf::gfx::Canvas::create(size, image.scale());
    if (!canvas) return canvas.error();
    canvas->translate(size.width / 2, size.height / 2);
    canvas->rotate(degrees * std::numbers::pi / 180);
    canvas->drawImage(image, {-size.width / 2, -size.height / 2, size.width, size.height});
    return std::move(*canvas).takeImage();
}

std::optional<ARGBBitmap> createARGBBitmapContextFromImage(const pf::gfx::Image& image) {
    if (!image || !image.bitmap().isValid()) {
        pf::log("Context not created!");
        return std::nullopt;
    }
    const pf::gfx::Bitmap& b = image.bitmap();
    ARGBBitmap out{b.width, b.height, std::vector<std::uint8_t>(b.pixels.size())};
    for (std::size_t i = 0; i + 3 < b.pixels.size(); i += 4) {
        out.data[i] = b.pixels[i + 3];
        out.data[i + 1] = b.pixels[i];
        out.data[i + 2] = b.pixels[i + 1];
        out.data[i + 3] = b.pixels[i + 2];
    }
    return out;
}

std::optional<pf::ui::Color> getPixelColorAtLocation(pf::ui::Point point, const pf::gfx::Image& inImage) {
    auto context = createARGBBitmapContextFromImage(inImage);
    if (!context) return std::nullopt;
    const double x = std::round(point.x), y = std::round(point.y);
    if (!(x >= 0 && y >= 0 && x < context->width && y < context->height)) return std::nullopt;
    const std::size_t at = 4 * (static_cast<std::size_t>(context->width) * static_cast<std::size_t>(y) +
                                static_cast<std::size_t>(x));
    const auto* p = context->data.data() + at;
    return pf::ui::Color::rgb(p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, p[0] / 255.0);
}

pf::Result<pf::gfx::Image> imageWithColor(const pf::ui::Color& color, pf::ui::Size size) {
    return pf::gfx::solidImage({size.width, size.height}, {color.r, color.g, color.b, color.a});
}

bool isDarkColor(const pf::ui::Color& color) {
    bool dark = color.a < 0.0001 || (color.r * 299 + color.g * 587 + color.b * 114) / 1000 < 0.5;
    pf::log(dark ? "Color is dark" : "Color is light");
    return dark;
}

pf::ui::Color averageColorForImage(const pf::gfx::Image& image) {
    if (!image || !image.bitmap().isValid() || image.bitmap().pixels.empty()) return pf::ui::Color::clear();
    const auto& px = image.bitmap().pixels;
    double sum[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
        for (int c = 0; c < 4; ++c) sum[c] += px[i + c];
    const double n = static_cast<double>(px.size() / 4);
    std::uint8_t byte[4];
    for (int c = 0; c < 4; ++c) byte[c] = static_cast<std::uint8_t>(std::lround(sum[c] / n));
    if (byte[3] > 0) {
        const double alpha = byte[3] / 255.0;
        return pf::ui::Color::rgb(byte[0] * alpha / 255, byte[1] * alpha / 255, byte[2] * alpha / 255, alpha);
    }
    return pf::ui::Color::rgb(byte[0] / 255.0, byte[1] / 255.0, byte[2] / 255.0, 0);
}

}  // namespace Townpass
