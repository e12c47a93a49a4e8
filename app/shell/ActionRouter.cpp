/*
 * Turns an action link into a screen and pushes it. A numeric type indexes a fixed list of
 * storyboard names, and name plus identifier are looked up in the route table; action codes go to
 * the same table's actions.
 */
#include "app/shell/ActionRouter.h"

#include <array>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ServerConfig.h"
#include "platform/foundation/text.h"

namespace Townpass::shell {
namespace {

// The position is the type number, so the order must stay: 13 has to remain "SignIn" for the
// sign-in screen below.
constexpr std::array<const char*, 16> kStoryboards = {
    "HomePage", "Townpass",    "Shop",    "SmartWatch",   "Award",     "CustomCard", "LeisureCard",       "Merchant",
    "Hospital", "ServiceCenter", "GreenTravel", "Message", "OrderList", "SignIn",     "VEXLO_Differences", "Activity"};

}  // namespace

std::optional<std::string> storyBoardWithType(long type) {
    if (type < 0 || type >= static_cast<long>(kStoryboards.size())) return std::nullopt;
    return std::string(kStoryboards[static_cast<std::size_t>(type)]);
}

pf::ui::ViewControllerPtr viewControllerWithStoryboardType(long type, const std::string& identifier) {
    auto storyboard = storyBoardWithType(type);
    if (!storyboard) return nullptr;
    return routes().make({*storyboard, identifier});
}

bool isKnownActionCode(const std::string& upperCaseCode) { return routes().findAction(upperCaseCode) != nullptr; }

pf::ui::ViewControllerPtr viewControllerWithAction(const std::string& action, const std::string& ID,
                                                   const std::string& authFlag) {
    // Sign-in is checked before the code is looked up, so a signed-out user with a true flag gets
    // the sign-in screen even for an unregistered code.
    if (pf::text::boolValue(authFlag) && !isLoginAlready()) {
        return viewControllerWithStoryboardType(13, "LoginViewController");
    }
    const auto* open = routes().findAction(pf::text::toUpperAscii(action));
    if (!open) {
        loadMessage(kUpgradeOfferText, [] { updateApp(); });
        return nullptr;
    }
    return (*open)(ID);
}

void handleAction(const std::string& action, const std::string& withID, const std::string& authFlag) {
    if (action.empty()) return;
    auto current = AppDelegate::sharedAppdelegate().currentScreen();
    auto nav = current ? current->navigationController() : nullptr;
    // Built even when there is no navigation stack to push on, so an upgrade offer still appears
    // then.
    auto vc = viewControllerWithAction(action, withID, authFlag);
    if (vc && nav) nav->pushViewController(vc, true);
}

}  // namespace Townpass::shell
