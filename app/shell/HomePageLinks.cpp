#include "app/shell/HomePageLinks.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Common/ImageHelpers.h"
#include "platform/foundation/bundle.h"
#include "platform/net/image_loader.h"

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
    std::weak_ptr<pf::ui::ImageView> weak = view;
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(),
                                        [weak, url, completion](const pf::Result<pf::gfx::Image>& r) {
                                            if (auto v = weak.lock(); v && r) v->setImage(RetinaImage::uiImage(r.value(), url));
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
