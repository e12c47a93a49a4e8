// Small pieces the home page, the second operator's page and the launch advertisement share: a picture from the
// image loader on an image view with a completion.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/controls.h"

namespace Townpass::shell {

namespace HomeLinks {

// Loads the picture through the shared image loader at the screen's scale and shows it on the view (held weakly);
// `completion` runs once the request has finished, with or without a picture.
void setImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url,
                           std::function<void(bool loaded)> completion = {});

}  // namespace HomeLinks

}  // namespace Townpass::shell
