// What a person sees wrong on the screen on show, as the layout check of every screen finds it (and its own
// fixtures show it finding each kind): texts drawn on each other or under a picture, plate, badge or bar in front
// of them, texts across their row's edge or separator or under the status bar, titles cut where their control could
// show them whole, pictures drawn out of their shape, controls off the screen, under a bar or the status bar,
// drawing nothing, with a border that does not show, or without a name a person reads; scrolling views reaching
// below the screen, resting past the end of their content or holding what they cannot scroll to; turned, bars and
// rows that stay narrow and controls that cannot be reached on the low screen or that something covers; and, turned
// and back, views that are not where they were; and controls whose tap changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace layout_check {

// The longest data the check fills the screens with where the sandbox's own sample is shorter: a card's name as long
// as the add-card form takes (nine characters), and a person's name of the length a receiver's may run to.
inline constexpr const char* kLongestCardName = "乐途通充值卡100";
inline constexpr const char* kLongPersonName = "阿卜杜热合曼·买买提";

// The views of the window that show now, back to front (a page that covers the screen hides what lies behind it).
std::vector<pf::ui::ViewPtr> shownViews(pf::ui::Window& window);

// The faults of the window as it shows now, one line a fault. Views in `drawnBefore` were drawn and checked as they
// are in an earlier state of the same screen: what only drawing them tells (a control that draws nothing, a border
// that does not show, a text under a drawn mark between two of them) is not asked again.
std::vector<std::string> faults(pf::ui::Window& window, const std::set<const pf::ui::View*>& drawnBefore = {});

// How far each row the window shows keeps its content from its right edge, by the row's holder and place.
struct Reach {
    std::string row;
    double margin = 0;
};
std::map<std::string, Reach> rowReaches(pf::ui::Window& window);

// The faults of the window once turned to landscape, where it was `before` in portrait: a bar narrower than the
// screen; a row whose content reached its right side and stays short of it now; what a person cannot reach on the
// low screen; and a control that a tap at its middle does not reach, for a bar, a panel, a marker or another
// control in front of it there.
std::vector<std::string> turnedFaults(pf::ui::Window& window, const std::map<std::string, Reach>& before);

// Where a view on show lies as a person sees it: what it is (its class and the text it shows), its frame in the
// window and, for a scrolling view, where it is scrolled to.
struct Placement {
    const pf::ui::View* view;
    std::string name;
    pf::ui::Rect frame;
    pf::ui::Point offset;
};
std::vector<Placement> placements(pf::ui::Window& window);
// What a person sees changed between two states of a screen that look alike (before a turn and once turned back):
// a view at another place or scrolled elsewhere, one that showed and shows no more, one that shows now only. A view
// made again (a list's row) counts as the same where it is the same kind, with the same text, at the same place; one
// taken off or made that puts no pixel on the screen (a stopped indicator) is not seen come or go.
std::vector<std::string> movedViews(const std::vector<Placement>& before, const std::vector<Placement>& now);

// The controls a person can tap on the window as it shows now, each reached by a finger at its middle: buttons
// (bar and tab items among them), switches, segmented controls and the other controls but fields and sliders, a
// list's rows that take a selection (they highlight, or show an arrow), a grid's cells, and the views that take a
// tap by a gesture (not a background holding controls, where a tap closes the keyboard). The platform's own back
// button is left out. Each is named as a person knows it (its title, label or text), with `#N` for the Nth of
// one name, in the order the views show.
struct Tappable {
    pf::ui::ViewPtr view;
    std::string name;
};
std::vector<Tappable> tapTargets(pf::ui::Window& window);

// How the tap walk of a screen is run by its owner. `mark` notes what a tap may change beyond the screens and their
// views (a request a server received, a stored setting or file, a line of the log), and `changed` says which of
// them differ since ("" when none does). `letRun` lets what a tap set off run for a moment; the walk looks after it
// and, where nothing changed, after another (a note may show for a moment only, an answer may come later). `back`
// closes what a tap opened and shows the screen again (false when it cannot), and `restore` makes the screen afresh
// and shows it as opened (false when it cannot: the rest is not tapped). `presentAfresh`, where given, makes the
// screen afresh and presents it in a stack of its own, as a screen is shown that closes itself (false when it
// cannot): a control whose tap changed nothing on the screen as opened is tapped there once more before it is told.
struct TapWalk {
    std::function<void()> mark;
    std::function<std::string()> changed;
    std::function<void()> letRun;
    std::function<bool()> back;
    std::function<bool()> restore;
    std::function<bool()> presentAfresh;
    // Whether the control, told as `"NAME" (a CLASS)`, may change nothing when tapped: it is not tapped.
    std::function<bool(const std::string& control)> mayStaySilent;
};

// Each control of the screen on show (tapTargets) tapped once at its middle through the touch driver, as a finger
// taps it, the screen as opened before each: one line for each whose tap changes nothing, neither the screens on
// show (a stack pushed or popped, a screen presented, another tab), what shows over them (an alert, a pop-up, a
// sheet, a toast, the loading indicator), the views on show (their place, text or state) or the picture they draw,
// nor what the walk's `changed` tells. A row left selected by the tap is not a change by itself.
std::vector<std::string> deadControls(pf::ui::Window& window, const TapWalk& walk);

}  // namespace layout_check
