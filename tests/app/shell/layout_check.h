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

#include "platform/foundation/result.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace layout_check {

// The longest data the check fills the screens with where the sandbox's own sample is shorter: a card's name as long
// as the add-card form takes (nine characters), and a person's name of the length a receiver's may run to.
inline constexpr const char* kLongestCardName = "乐途通充值卡100";
inline constexpr const char* kLongPersonName = "阿卜杜热合曼·买买提";
// A true name as long as the rename takes (twenty characters).
inline constexpr const char* kLongestTrueName = "欧阳诸葛司马端木上官长孙慕容皇甫令狐宇文";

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

// The choices a person makes on the screen on show, each control that takes one: a segmented control, a switch, a
// wheel, a field, a stepper's ＋, a pager (a page control, a scroll view that pages across), and a member of a set of
// choices of which one is chosen (a tab, a face: a button or a grid's cell beside a chosen one of its kind). Each is
// named as a person knows it, with `#N` for the Nth of one name, in the order the views show.
struct Choice {
    pf::ui::ViewPtr view;
    std::string name;
};
std::vector<Choice> choiceControls(pf::ui::Window& window);
// The choice moved away from where the screen opened it through the touch driver, as a finger moves it: another
// segment, the switch the other way, the wheels' next rows, the field filled with the longest text it takes (see
// fillLongest), the ＋ tapped, the pager's next page, the other member of the set chosen.
pf::Result<void> moveChoice(pf::ui::Window& window, const Choice& choice);
// Every choice of the screen on show moved once, each found again by its name (a move may make the others anew),
// `letRun` after each: the names of those moved.
std::vector<std::string> moveEveryChoice(pf::ui::Window& window, const std::function<void()>& letRun);
// The field filled with the longest text a person can type in it: a character typed at a time (a wide one, else a
// letter, else a digit) until the field takes no more (its own limit) or holds `most` of them.
void fillLongest(const std::shared_ptr<pf::ui::TextField>& field, std::size_t most = 40);
// The state of each choice a person made, by the control's name: a segment, a switch, a wheel's rows, a field's
// text, a page, which of a set is chosen.
std::map<std::string, std::string> choiceValues(pf::ui::Window& window);
// What a person sees changed of the choices between two states of one screen: a choice whose value changed, one that
// shows no more, one that shows now only.
std::vector<std::string> changedChoices(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& now);

// An overlay over the screen: the views on show now that were not in `behind` (the views shown before it opened),
// outermost only. `overlayFaults` tells the places inside an overlay where a tap reaches a control or a row of the
// screen behind it instead (a gap between a sheet's bar and its wheel through which a row shows).
std::vector<pf::ui::ViewPtr> overlayViews(pf::ui::Window& window, const std::set<const pf::ui::View*>& behind);
std::vector<std::string> overlayFaults(pf::ui::Window& window, const std::set<const pf::ui::View*>& behind);
// Where the views of the overlays lie (as `placements` tells them): compared with movedViews between the overlay
// turned while open and the same one opened in that orientation.
std::vector<Placement> overlayPlacements(pf::ui::Window& window, const std::set<const pf::ui::View*>& behind);

// The texts of the screen on show cut where they need not be: a line cut where its row, or the view it lies on, has
// the room beside it for the whole, or the room for a second line that would hold the rest (its own height and the
// room below it); and any text cut inside a figure (a price, a prize's value: "乐途通充值卡10…"
// of "乐途通充值卡100元"), which reads as another figure.
std::vector<std::string> longTextFaults(pf::ui::Window& window);

// How a screen's owner lets the turn checks run: `letRun` lets what a move, a tap or a turn set off run; `restore`
// makes the screen afresh and shows it as opened, upright (false when it cannot); `mark` and `sent` tell what a tap
// sent since (the requests a server received: "" when none); `open` opens the screen afresh with the handset as it
// is turned now and `close` takes it off (false when it cannot).
struct TurnWalk {
    std::function<void()> letRun;
    std::function<bool()> restore;
    std::function<void()> mark;
    std::function<std::string()> sent;
};

// The handset turned to `orientation`, what that set off let run and the window laid out.
void turnTo(pf::ui::Window& window, pf::ui::DeviceOrientation orientation, const std::function<void()>& letRun);

// The screen on show, every choice moved (moveEveryChoice), turned to landscape and back: a choice that changed, a
// view that moved, showed or went (movedViews); and what the screen's sending control (its lowest titled button)
// then sends (each request once) and shows, told apart from what it sends and shows with the same choices made and
// no turn (the screen made afresh by `restore`).
std::vector<std::string> choiceTurnFaults(pf::ui::Window& window, const TurnWalk& walk);

// An overlay opened upright by `open` (false when nothing opened) and then turned, and opened turned and then turned
// upright: each laid out as the same overlay opened in that orientation (movedViews between them), and in each state
// nothing of the screen behind it taking a tap inside it (overlayFaults). `close` closes it. The screen shows upright
// when it is called and when it returns.
std::vector<std::string> overlayTurnFaults(pf::ui::Window& window, const std::function<bool()>& open,
                                           const std::function<void()>& close, const std::function<void()>& letRun);

// The screen opened by `open` with the handset turned, then turned upright: laid out as opened upright (the same
// screen opened so first), each view where it lies then (movedViews). `open` shows the screen afresh, `close` takes
// it off. The handset is upright when it is called and when it returns.
std::vector<std::string> openedTurnedFaults(pf::ui::Window& window, const std::function<bool()>& open,
                                            const std::function<void()>& close, const std::function<void()>& letRun);

// Texts of many lines a person types: the text views on show that take typing, each filled with the longest text a
// person types there (a wide character at a time until it takes no more, or `most` of them); and the texts of the
// screen then, upright and turned: a text view's text that runs past its foot where nothing scrolls it into sight,
// and longTextFaults; the handset upright again after.
std::vector<std::shared_ptr<pf::ui::TextView>> typedTextViews(pf::ui::Window& window);
inline constexpr std::size_t kLongestLines = 100;
void fillLongest(const std::shared_ptr<pf::ui::TextView>& view, std::size_t most = kLongestLines);
std::vector<std::string> filledTextViewFaults(pf::ui::Window& window, const std::function<void()>& letRun);

// Views that share a row of the screen upright, edge to edge across their holder as wide as the screen (a filter row's
// boxes), each named by its text. `sharedRowFaults`, turned: each such row still on show whose views no longer share
// their holder's width edge to edge (they kept their upright widths, with gaps between them or room at the end).
struct SharedRow {
    std::vector<std::weak_ptr<pf::ui::View>> views;
    std::string names;
};
std::vector<SharedRow> sharedRows(pf::ui::Window& window);
std::vector<std::string> sharedRowFaults(pf::ui::Window& window, const std::vector<SharedRow>& upright);

// A view laid over the whole window by itself (a full-screen picture) with what it shows under the status bar while
// the bar shows: the bar's clock and signs drawn over it. "" when there is none.
std::string statusBarOverFullScreen(pf::ui::Window& window);

}  // namespace layout_check
