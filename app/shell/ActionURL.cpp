/*
 * Parses an action URL into its fields and acts on it: the two page commands are handled here, and
 * other codes go on to the action router. While the advertisement shows, nothing is parsed and the
 * whole call is put off.
 */
#include "app/shell/ActionURL.h"

#include "app/Classes/Common/Alerts.h"
#include "app/payment/OrderPayment.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"

namespace Townpass::shell {

namespace {

constexpr const char* kSchemePrefixes[] = {"file://", "quarndev://", "quarn://", "zazidivo://"};

void payOrder(const ActionURL& url, ActionURLOrigin origin) {
    if (origin == ActionURLOrigin::OperatorPage) {
        payment::payWithOrderNumber(url.orderNo, url.payModel);
        return;
    }
    // The order values are copied into the button's handler, because the parsed URL is gone by the
    // time the user answers.
    loadMessage(kPayConfirmText, "取消", {}, "支付",
                [orderNo = url.orderNo, payModel = url.payModel] { payment::payWithOrderNumber(orderNo, payModel); });
}

}  // namespace

std::optional<ActionURL> parseActionURL(std::string_view text) {
    std::string s = pf::text::toLowerAscii(text);
    for (const char* prefix : kSchemePrefixes) {
        if (pf::text::startsWith(s, prefix)) s = pf::text::replaceAll(s, prefix, "");
    }
    s = pf::text::toUpperAscii(s);
    if (s.empty()) return std::nullopt;

    ActionURL url;
    url.authFlag.clear();
    bool hasAuthFlag = false;
    for (const auto& piece : pf::text::split(s, "&")) {
        auto pair = pf::text::split(piece, "=");
        // A piece that does not split into exactly two parts is skipped, as "ID=1=2" is. When a
        // key repeats, the last value wins.
        if (pair.size() != 2) continue;
        const std::string& key = pair[0];
        std::string& value = pair[1];
        if (key == "ACTION") url.action = std::move(value);
        else if (key == "ID") url.ID = std::move(value);
        else if (key == "AUTHFLAG") url.authFlag = std::move(value), hasAuthFlag = true;
        else if (key == "ORDRNO") url.orderNo = std::move(value);
        else if (key == "PAYMODEL") url.payModel = std::move(value);
    }
    if (url.action.empty()) return std::nullopt;
    const bool authorised = hasAuthFlag && pf::text::boolValue(url.authFlag);
    url.authFlag.assign(1, authorised ? '1' : '0');
    return url;
}

bool handleActionUrlString(const std::string& url, ActionURLOrigin origin) {
    auto& delegate = AppDelegate::sharedAppdelegate();
    if (delegate.isAdShowing) {
        // The retry goes through this same check with the same origin, so it is put off again for
        // as long as the advertisement shows.
        delegate.linksAfterAd.add(pf::RunLoop::main().after(
            pf::Seconds(0.5), [url, origin] { handleActionUrlString(url, origin); }, "action link after the advertisement"));
        return false;
    }
    auto parsed = parseActionURL(url);
    if (!parsed) return false;
    if (parsed->action == "H5_BACK") {
        auto current = delegate.currentScreen();
        if (auto nav = current ? current->navigationController() : nullptr) {
            nav->setNavigationBarHidden(false, false);
            nav->popViewController(true);
        }
        // Counts as handled even when there was no navigation stack to pop.
        return true;
    }
    if (parsed->action == "H5_PAY") {
        payOrder(*parsed, origin);
        return true;
    }
    handleAction(parsed->action, parsed->ID, parsed->authFlag);
    return true;
}

}  // namespace Townpass::shell
