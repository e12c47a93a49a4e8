// Small pieces the home page, the tab bar and the second operator's page share: full addresses of server paths,
// pictures from the image loader on views and buttons, the grey cell border, and the message count source.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "platform/graphics/image.h"
#include "platform/ui/controls.h"

namespace HomeLinks {

// The full address of a path the server sends: pictures on the image server, everything else on the
// operator's server; "" stays "".
std::string checkURLStringForString(const std::string& path);

// A loaded picture as the view layer's image (its pixels ride along for the renderer).
pf::ui::Image uiImage(const pf::gfx::Image& image, const std::string& name);
// Loads the picture through the shared image loader at the screen's scale and sets it on the button for the
// normal state; nothing for an empty address or a failed load. The button is held weakly.
void setRetinaImageWithUrlString(const std::shared_ptr<pf::ui::Button>& button, const std::string& url);
// The same for an image view.
void setImageWithUrlString(const std::shared_ptr<pf::ui::ImageView>& view, const std::string& url,
                           std::function<void(bool loaded)> completion = {});

// The thin grey border of the home grid's cells.
void addGrayBorderToView(pf::ui::View& view);

// The in-app messages: the stored list and the unread count, fetched anew. Until the message store installs its
// request, the count is 0.
using MessageCallback = std::function<void(const pf::Array& messages, long unreadCount)>;
using MessageRequester = std::function<void(MessageCallback)>;
void setMessageRequester(MessageRequester requester);
void requestMessage(MessageCallback callback);

}  // namespace HomeLinks
