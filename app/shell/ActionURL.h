// Action URLs: an action link carried in a URL ("quarn://ACTION=CARD&ID=12"), from other applications and from
// pages inside the web container, plus the two page commands "H5_BACK" and "H5_PAY".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Townpass::shell {

inline constexpr const char* kPayConfirmText = "是否支付该订单？";

// Where an action URL comes from. Only the operator's own pages may start a payment without asking the user.
enum class ActionURLOrigin { OtherApplication, OperatorPage };

struct ActionURL {
    std::string action;                   // upper case, never empty
    std::string ID;                       // "" when absent
    std::string authFlag = "0";           // "1" or "0"
    std::optional<std::string> orderNo;   // "ORDRNO"
    std::optional<std::string> payModel;  // "PAYMODEL"
};


// Reads the pairs of an action URL (upper-cased, scheme prefixes removed); none when it carries no action.
std::optional<ActionURL> parseActionURL(std::string_view text);

// Acts on an action URL; true when it was one. False while the launch advertisement is on screen: the same URL
// is then tried again 0.5 s later. "H5_PAY" from another application asks the user before paying.
bool handleActionUrlString(const std::string& url, ActionURLOrigin origin = ActionURLOrigin::OtherApplication);

}  // namespace Townpass::shell
