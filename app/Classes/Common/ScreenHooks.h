// The behaviour every screen, table, alert, pull-to-refresh control and text field of the application shares,
// installed on the view layer's hook points once at start-up, so that it reaches ready-made views too:
// - screens: the empty back item, the tab bar shown only at a stack's root, an empty table footer, page
//   analytics, and on leaving: the title loading dots stopped and the pull flag cleared;
// - tables: the empty-table placeholder, decided 1.0 s after every reload (and not while the title dots run), with
//   the content the table's screen answers (ScreenBehaviour.h);
// - alerts: one alert view on screen at a time;
// - pull-to-refresh: the application-wide pull flag;
// - text fields: borderless fields draw and edit their text 8 points inside their edges.
// Also the current screen: the walk from the window's root screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

class HWNetReloader;


inline constexpr double kEmptyCheckDelay = 1.0;
inline constexpr double kTextFieldInset = 8;

// Installs every hook and the loading presenter (progress HUD and title dots) in the current environment, once.
void installScreenHooks();

// The top screen below `screen`: the selected screen of a tab bar, the last screen of a navigation stack, what
// a screen presents. A presented screen whose view has left the window is dismissed without animation and its
// presenter returned.
pf::ui::ViewControllerPtr topViewController(const pf::ui::ViewControllerPtr& screen);
// The screen the user sees: the walk from the key window's root; a side-menu container is walked again from
// its content screen.
pf::ui::ViewControllerPtr currentScreen();
// The innermost side-menu container holding the screen, or null.
std::shared_ptr<pf::ui::SideMenuController> sideMenuContaining(const pf::ui::ViewControllerPtr& screen);

// Alerts now on screen, as the one-alert rule keeps them.
std::vector<std::shared_ptr<pf::ui::AlertView>>& alertsArray();
// Runs `then` on the main queue once no alert is on screen: at once (queued) when none is, else after the one on
// screen has closed and its button's handler has run. What waits runs in the order it came, each holding back the
// rest while an alert it showed is up. Any thread.
void afterAlerts(std::function<void()> then);

// The usage-analytics page records (the analytics service installs them).
struct PageAnalytics {
    std::function<void(const std::string& page)> beginLogPageView;
    std::function<void(const std::string& page)> endLogPageView;
};
void installPageAnalytics(PageAnalytics analytics);

// The table's current placeholder (none when it has rows or has not been checked yet).
std::shared_ptr<HWNetReloader> placeHolderView(const pf::ui::TableView& table);
// The delayed emptiness check (normally run 1.0 s after a reload).
void checkAndHandleEmpty(pf::ui::TableView& table);

// What the action page of the top-up button opens (the web container installs it); openActionPage
// (ScreenBehaviour.h) goes through it.
void setActionPageOpener(std::function<void(const std::string& url)> opener);
// What opens a plain web page (the shell's in-app browser); openWebPage (ScreenBehaviour.h) goes through it.
void setWebPageOpener(std::function<void(const std::string& url)> opener);

}  // namespace Townpass
