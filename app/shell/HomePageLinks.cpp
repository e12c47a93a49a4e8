#include "app/shell/HomePageLinks.h"

#include <array>

#include "app/Classes/Common/AppSettings.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "platform/net/image_loader.h"

namespace HomeLinks {

namespace {

bool hasImageExtension(const std::string& path) {
    static const std::array<const char*, 12> kExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "tif",
                                                            "tiff", "ico", "webp", "heic", "svg", "cur"};
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = pf::text::toLowerAscii(path.substr(dot + 1));
    for (const char* e : kExtensions)
        if (ext == e) return true;
    return false;
}

MessageRequester& requesterSlot() {
    static MessageRequester r;
    return r;
}

}  // namespace

std::string checkURLStringForString(const std::string& path) {
    if (path.empty()) return {};
    const std::string p = pf::text::replaceAll(path, "/usercontent\\", "/usercontent/");
    auto settings = AppSettings::shared();
    if (p.size() > 3 && hasImageExtension(p)) return settings->imageServerBase + p;
    return settings->operatorBase + p;
}

pf::ui::Image uiImage(const pf::gfx::Image& image, const std::string& name) {
    if (image.isNull()) return nullptr;
    auto data = std::make_shared<pf::ui::ImageData>();
    data->name = name;
    const auto& b = image.bitmap();
    data->scale = b.scale > 0 ? b.scale : 1;
    data->size = {b.width / data->scale, b.height / data->scale};
    data->pixels = image;
    return data;
}

void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::Button>& button, const std::string& url) {
    if (!button || url.empty()) return;
    std::weak_ptr<pf::ui::Button> weak = button;
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(), [weak, url](const pf::Result<pf::gfx::Image>& r) {
        auto b = weak.lock();
        if (b && r) b->setImage(uiImage(r.value(), url));
    });
}

void setImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url,
                           std::function<void(bool)> completion) {
    std::weak_ptr<pf::ui::ImageView> weak = view;
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(),
                                        [weak, url, completion](const pf::Result<pf::gfx::Image>& r) {
                                            if (auto v = weak.lock(); v && r) v->setImage(uiImage(r.value(), url));
                                            if (completion) completion(r.ok());
                                        });
}

void addGrayBorderToView(pf::ui::View& view) {
    view.layer().borderWidth = 0.25;
    view.layer().borderColor = pf::ui::Color::white(0.892, 1);
}

void setMessageRequester(MessageRequester requester) { requesterSlot() = std::move(requester); }

void requestMessage(MessageCallback callback) {
    if (!callback) return;
    if (auto& r = requesterSlot()) {
        r(std::move(callback));
        return;
    }
    callback(pf::Array{}, 0);
}

}  // namespace HomeLinks
