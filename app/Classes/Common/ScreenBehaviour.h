// What the shared screen behaviour asks of a screen. A screen whose behaviour differs from the default derives
// from ScreenBehaviour beside its view controller base and overrides only what differs; the shared code (the
// empty-table placeholder, the tab bar's gate, the title loading dots) asks the screen through
// `screenBehaviour(screen)` and takes the default for a screen without it. Nothing is looked up by class name.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/view_controller.h"

namespace Townpass {

// What an empty table of a screen shows in place of the default placeholder (the reload text and button): the
// no-record picture with the text and, when titled, a button running `action`.
struct EmptyTableContent {
    std::string text;
    std::optional<std::string> buttonTitle;  // none: no button
    std::function<void()> action;
};

class ScreenBehaviour {
public:
    virtual ~ScreenBehaviour() = default;

    // The empty-table placeholder's content; none: the default placeholder.
    virtual std::optional<EmptyTableContent> emptyTableContent() { return std::nullopt; }
    // Whether the placeholder is made anew at each check of a table that stays empty (its content follows the
    // screen's state); otherwise the placeholder made first stays.
    virtual bool remakesEmptyTableContent() const { return false; }
    // No placeholder at all for the screen's tables (the screen shows its own empty state).
    virtual bool skipsEmptyTableCheck() const { return false; }
    // The screen's table has no rows because they failed to load (not because there are none): the default
    // placeholder (its reload text and button) shows, whatever emptyTableContent says and even for a screen that
    // skips the check.
    virtual bool tableFailedToLoad() const { return false; }
    // The screen's table is still waiting for its first rows (its refresh indicator runs meanwhile): the placeholder
    // waits, and a placeholder already shown goes, until the wait is over.
    virtual bool stillLoadingTable() const { return false; }

    // Selecting a tab whose top screen this is needs a signed-in user.
    virtual bool needsSignedInUserAtTab() const { return false; }
    // The tab is never selected: selecting it opens the band module on the current tab.
    virtual bool opensBandModuleFromTab() const { return false; }

    // The title loading dots neither start nor stop for this screen.
    virtual bool skipsTitleLoading() const { return false; }

    // While this screen is current, a successful Alipay payment is confirmed by the screen itself (it hears
    // "ConfirmPaySuccessNotification") instead of the success alert: the watch top-up channel screen.
    virtual bool confirmsAlipaySuccessItself() const { return false; }

    // A finger dragged across the screen takes it away: its only way back (the in-app browser).
    virtual bool leavesByDrag() const { return false; }
};

// The screen's behaviour, or null for a screen without it (the defaults apply).
inline ScreenBehaviour* screenBehaviour(pf::ui::ViewController& screen) {
    return dynamic_cast<ScreenBehaviour*>(&screen);
}
inline const ScreenBehaviour* screenBehaviour(const pf::ui::ViewController& screen) {
    return dynamic_cast<const ScreenBehaviour*>(&screen);
}

// Helpers for the content of empty tables.
// The top-up offer setting ("kPreChargeEnableKey": a true text or a non-zero number).
bool preChargeEnabled();
// Pushes a page in the web container (the top-up page, the hospital's agreement and rules) through the opener the
// web container installs (nothing without one).
void openActionPage(const std::string& url);
// Opens a web page through the opener the shell installs (nothing without one).
void openWebPage(const std::string& url);

}  // namespace Townpass
