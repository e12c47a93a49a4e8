// The tab bar that the bottom menu of the home definition describes, its tab gate, and the selection history
// that the web container's back button reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kHomeTabTitle = "首页";
inline constexpr const char* kTabPlaceholderImage = "home";

// The application's tab bar controller: it keeps the indexes of the tabs selected, in order.
class TownpassTabBarController : public pf::ui::TabBarController {
    friend std::vector<long>* selectionHistory(pf::ui::TabBarController& tabBarController);
    std::vector<long> selectionHistory_;
};

// The selection history of a tab bar controller (none for other controllers).
std::vector<long>* selectionHistory(pf::ui::TabBarController& tabBarController);

// The tab gate and the selection bookkeeping, acting for the application delegate: an environment service
// (`pf::env().getShared<TabBarGate>()`, the tab bar controller's delegate).
class TabBarGate : public pf::ui::TabBarControllerDelegate {
public:
    bool shouldSelectViewController(pf::ui::TabBarController& tabBarController,
                                    const pf::ui::ViewControllerPtr& viewController) override;
    void didSelectViewController(pf::ui::TabBarController& tabBarController,
                                 const pf::ui::ViewControllerPtr& viewController) override;
    // The tab's top screen needs a signed-in user (ScreenBehaviour::needsSignedInUserAtTab).
    static bool needSignInForTabBarSelectedViewController(const pf::ui::ViewControllerPtr& viewController);
};


// Builds the tab bar from the items of a bottom menu and makes it the window's root screen. Kind 1 tabs show
// their HTML text from a file of their own in Documents, kind 2 the screen of their action link, kind 3 their web
// address; other kinds and links without a screen make no tab.
std::shared_ptr<TownpassTabBarController> updateTabBarWithDataArray(const JSON& dataArray);
std::shared_ptr<TownpassTabBarController> updateTabBarWithDataArray(const pf::Array& dataArray);

// The file a kind-1 tab's text is written to (one per tab position).
std::string tabHTMLFilePath(std::size_t itemIndex);
// The cache file of a tab icon address (Library, named by the address's MD5).
std::string tabIconCachePath(const std::string& iconURL);

}  // namespace Townpass::shell
