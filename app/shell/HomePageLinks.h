// Small pieces the home page, the second operator's page and the launch advertisement share: a picture from the
// image loader on an image view with a completion, and the source of the unread message count.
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

// The in-app messages: the stored list and the unread count, fetched anew. Until the message store installs its
// request, the count is 0.
using MessageCallback = std::function<void(const pf::Array& messages, long unreadCount)>;
using MessageRequester = std::function<void(MessageCallback)>;
void setMessageRequester(MessageRequester requester);
void requestMessage(MessageCallback callback);

}  // namespace HomeLinks

}  // namespace Townpass::shell
