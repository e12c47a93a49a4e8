/*
 * Passes short messages through whole and cuts longer ones to 500 units, the last being "…".
 */
#include "app/Classes/Common/ShownMessage.h"

#include "platform/foundation/text.h"

namespace Townpass {

std::string shownMessage(std::string_view message) {
    // UTF-8 never takes fewer bytes than UTF-16 units, so a small byte size settles it without
    // counting.
    if (message.size() <= kMaxShownMessageLength || pf::text::utf16Length(message) <= kMaxShownMessageLength)
        return std::string(message);
    return pf::text::utf16Prefix(message, kMaxShownMessageLength - 1) + "…";
}

}  // namespace Townpass
