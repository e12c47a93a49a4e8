#include "app/shell/HomePageLinks.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Common/ImageHelpers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/weak.h"
#include "platform/net/image_loader.h"

namespace Townpass::shell {

namespace HomeLinks {

namespace {

MessageRequester& requesterSlot() {
    struct Slot {
        MessageRequester value;
    };
    return pf::env().get<Slot>().value;
}

}  // namespace

void setImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url,
                           std::function<void(bool)> completion) {
    auto show = pf::weakly(view, [url](pf::ui::ImageView& v, const pf::gfx::Image& image) {
        v.setImage(RetinaImage::uiImage(image, url));
    });
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(),
                                        [show, completion](const pf::Result<pf::gfx::Image>& r) {
                                            if (r) show(r.value());
                                            if (completion) completion(r.ok());
                                        });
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

}  // namespace Townpass::shell
