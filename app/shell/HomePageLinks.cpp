/*
 * Fetches a picture through the shared image loader, puts it on an image view and tells the caller
 * whether one came.
 */
#include "app/shell/HomePageLinks.h"

#include "app/Classes/Common/ImageHelpers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/weak.h"
#include "platform/net/image_loader.h"

namespace Townpass::shell {

namespace HomeLinks {

void setImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url,
                           std::function<void(bool)> completion) {
    // The address is captured by value, since the picture may arrive after the caller's string is
    // gone.
    auto show = pf::weakly(view, [url](pf::ui::ImageView& v, const pf::gfx::Image& image) {
        v.setImage(RetinaImage::uiImage(image, url));
    });
    pf::net::ImageLoader::shared().load(url, pf::Device::scale(),
                                        [show, completion](const pf::Result<pf::gfx::Image>& r) {
                                            // The picture is set before the completion runs; a
                                            // failed load leaves the view's image as it was.
                                            if (r) show(r.value());
                                            if (completion) completion(r.ok());
                                        });
}

}  // namespace HomeLinks

}  // namespace Townpass::shell
