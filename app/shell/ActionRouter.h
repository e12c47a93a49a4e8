// Action links: (action code, identifier, authorisation flag) -> the screen that opens, pushed on the navigation
// stack of the screen the user sees. What each code opens is in the route table the features fill (Routes.h);
// the router looks codes up there and knows no feature.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kUpgradeOfferText = "此功能仅在新版本中支持，是否升级到新版本？";

// The storyboard name of a type 0...15; none outside that range.
std::optional<std::string> storyBoardWithType(long type);
// A new screen of a storyboard type by identifier; null when either is unknown.
pf::ui::ViewControllerPtr viewControllerWithStoryboardType(long type, const std::string& identifier);

// Whether a feature registered the action code (upper case).
bool isKnownActionCode(const std::string& upperCaseCode);

// The screen for an action link, or null. A true flag without a signed-in user gives the sign-in screen; a code
// no feature registered shows the upgrade offer; otherwise what the code's registration opens (which may show an
// alert instead).
pf::ui::ViewControllerPtr viewControllerWithAction(const std::string& action, const std::string& ID,
                                                   const std::string& authFlag);
// Pushes the screen of an action link on the current screen's navigation stack (animated). An empty code does
// nothing.
void handleAction(const std::string& action, const std::string& withID, const std::string& authFlag);

}  // namespace Townpass::shell
