// Action links: (action code, identifier, authorisation flag) -> the screen that opens, pushed on the navigation
// stack of the screen the user sees; and the storyboard table that every feature's screens are created from.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kUpgradeOfferText = "此功能仅在新版本中支持，是否升级到新版本？";
inline constexpr const char* kNoCardText = "亲，您还没有添加卡片哦，请到我的卡片页面添加卡片！";


// The storyboard name of a type 0...15; none outside that range.
std::optional<std::string> storyBoardWithType(long type);
// A new screen of a storyboard type by identifier; null when either is unknown.
pf::ui::ViewControllerPtr viewControllerWithStoryboardType(long type, const std::string& identifier);

// The 29 action codes the router knows (upper case).
bool isKnownActionCode(const std::string& upperCaseCode);

// The screen for an action link, or null. A true flag without a signed-in user gives the sign-in screen; an
// unknown code shows the upgrade offer; QUERYBALANCE and TRADERECORD without a card show the no-card alert.
pf::ui::ViewControllerPtr viewControllerWithAction(const std::string& action, const std::string& ID,
                                                   const std::string& authFlag);
// Pushes the screen of an action link on the current screen's navigation stack (animated). An empty code does
// nothing.
void handleAction(const std::string& action, const std::string& withID, const std::string& authFlag);

// Registers every feature's screens under their storyboard names. Once at start-up (tests: after a UI reset).
void registerStoryboards();

}  // namespace Townpass::shell
