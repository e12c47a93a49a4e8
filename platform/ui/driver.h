// The touch driver: acts on a window as a user's finger would and describes
// what the screen shows. It refuses (with an error result, never a crash) a
// view that is absent, hidden (itself or an ancestor), disabled, with user
// interaction off, or covered by something in front of it (an alert, a HUD that
// blocks touches, any view on top).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

namespace pf::ui {

class Slider;

// The name a person knows a field or text view by, which `Driver::type` takes and the text dump prints: its
// placeholder, else its accessibility label, else the caption beside it (the nearest label before it on its row,
// else just above it; not for a text view that cannot be edited), else its accessibility identifier.
std::string fieldName(const View& field);
// UTF-8 characters of a text, one string each (a stray byte is a character of its own): the keys the driver types.
std::vector<std::string> characters(const std::string& s);

class Driver {
public:
    explicit Driver(std::shared_ptr<Window> window);
    // The application's key window at the time of each call.
    Driver();

    std::shared_ptr<Window> window() const;

    // The front-most visible view showing `query` as its text, title, field name (see fieldName),
    // accessibility identifier or label, segment title or bar item title.
    Result<ViewPtr> find(const std::string& query) const;

    // The places a tap on `query` could land, in reading order: each view showing it that answers a tap and that a
    // finger reaches (see checkReachable), one per control, gesture's view or cell that takes the tap.
    std::vector<ViewPtr> tappable(const std::string& query) const;

    // A tap on what shows `query` (titles match with the spaces between their letters ignored: "添加" taps
    // "添 加"). When it shows in more than one place a finger could reach, the tap is refused with the list
    // of them; "QUERY #N" takes the Nth (in reading order). A tap: a control's touch-up-inside actions (a switch toggles, a segment selects, a field
    // takes focus), else a tap gesture of the view or an ancestor, else a table or collection
    // cell's selection.
    Result<void> tap(const std::string& query);
    // A tap lands in the middle of the part of the view that shows; a gesture it runs finds it there
    // (locationInView).
    Result<void> tapView(const ViewPtr& view);
    // A tap at a point of the view showing `query` (its own points, from its top left): a chart's point, a place
    // on a slider's track. Refused for a point outside the view.
    Result<void> tapAt(const std::string& query, Point at);
    Result<void> tapViewAt(const ViewPtr& view, Point at);
    // Two taps in quick succession: the first as `tap` does, then the double-tap gestures of the view or an
    // ancestor (a tap gesture wanting two taps, which a single tap never runs).
    Result<void> doubleTap(const std::string& query);
    Result<void> doubleTapView(const ViewPtr& view);
    // A finger put down at `from` and moved in a straight line to `to` (window points): the drag gesture of the
    // front-most view that takes touches at `from`, or of its nearest ancestor with one, gets the whole drag in
    // steps of at most 10 points. Where no drag gesture takes it, the nearest map or scrolling view under the
    // finger follows it (within its content's edges). Refused when nothing there takes a drag.
    Result<void> drag(Point from, Point to);
    // A finger put on the thumb of the slider showing `query` (its accessibility label or identifier) and moved
    // along its track to where `value` lies, as `drag` moves it. Refused for what is not a slider or not reached.
    Result<void> slide(const std::string& query, double value);
    Result<void> slideView(const std::shared_ptr<Slider>& slider, double value);
    // Types into a field or text view (found by its name, see fieldName, or its text), one
    // character at a time, as a keyboard does; `replace` first clears what is there.
    Result<void> type(const std::string& query, const std::string& text, bool replace = false);
    // The return key on the field that has focus.
    Result<void> pressReturn();
    // The return key of the keyboard of the field named `query` (see fieldName), which takes focus first as a tap
    // gives it: what the key is (search, done, next, ...) is returned.
    Result<ReturnKeyType> pressReturn(const std::string& query);
    Result<void> selectRow(const IndexPath& ip);
    // The table row showing `cellText` (through the control that covers the row where one does), or the row of
    // that title on the front-most picker's wheel.
    Result<void> selectRow(const std::string& cellText);
    // Swipes on the view: its swipe recognisers (or an ancestor's), a scroll view that pages across turning a
    // page; on a table, down pulls its refresh header, up loads its footer, left on a cell shows the row's actions.
    Result<void> swipe(const std::string& query, SwipeDirection direction);
    Result<void> swipeView(const ViewPtr& view, SwipeDirection direction);
    // A finger's stroke across a scrolling view (a scroll view, table, collection or text view whose scrolling is
    // on): the one that shows `query` or holds what shows it, the front-most one on screen when `query` is empty;
    // "map" names the front-most map. The content moves to bring into view what lies in `direction` (Down: what
    // is below), by four fifths of the view's size (a page for one that pages), and stops at its edge, where a
    // handset's bounce springs back to, or where the view makes a scroll come to rest (a calendar at a month's
    // header, ScrollView::targetContentOffset); its scroll callback runs. A map pans by half its size, its region-change
    // callback runs. Refused when the content is at that edge already.
    enum class Scroll { Up, Down, Left, Right };
    Result<void> scroll(const std::string& query, Scroll direction);
    // Scrolls until what shows `query` lies in view: each scrolling view that holds it moves just enough; a row
    // not made yet (below the fold of a long list) is looked for page by page through the front-most scrolling
    // view, from its top.
    Result<void> scrollTo(const std::string& query);
    // Two fingers apart or together: on the front-most view a finger reaches that has a pinch gesture, at its
    // middle, to 1.5 times (or 1 / 1.5 of) their first distance; else on the front-most map, one zoom level in or
    // out, and the map's region-change callback runs.
    static constexpr double kPinchApart = 1.5;
    Result<void> pinch(bool apart);
    // Two fingers turned by `degrees` (clockwise positive) on the front-most view a finger reaches that has a
    // rotation gesture, about its middle.
    Result<void> rotate(double degrees);
    // A swipe on whatever takes one in that direction at the front of the screen (a carousel, a pager, a banner):
    // the front-most view with such a swipe recogniser, or a scroll view that pages across.
    Result<void> swipeFront(SwipeDirection direction);

    // The custom back item of the top screen, else the back button of the top navigation stack. The left item of a
    // stack's first screen counts only when it says it leaves (返回, 取消, 完成, 关闭, a done or cancel item).
    Result<void> back();
    Result<void> selectTab(long index);
    Result<void> selectTab(const std::string& title);
    // A button of the front-most alert (its own buttons, or those of its content view), action sheet or picker
    // sheet.
    Result<void> tapAlertButton(const std::string& title);

    // A text dump of what the screen shows, one line per element.
    std::string describe() const;
    // Whether describe() holds `text`, found by drawing only the part of the screen where the lines that could
    // hold it show their texts (nothing when no line could, or one whose words are the window's alone does).
    bool describes(const std::string& text) const;

    // What takes a tap by a finger at `at` (window points): the front-most view there that takes touches, or the
    // nearest of it and its ancestors that answers a tap (a control, a row or a grid's cell, a view with a tap
    // gesture); null where nothing takes a touch (`touched` null) or nothing answers it.
    struct Touch {
        ViewPtr touched;
        ViewPtr receiver;
    };
    Touch touchAt(Point at) const;

    // Whether a tap on the view would reach it; the error tells why not.
    Result<void> checkReachable(const ViewPtr& view) const;

private:
    // The field or text view named `query` that a finger reaches.
    Result<ViewPtr> textInput(const std::string& query) const;
    // Where a finger going for the view lands (in the window), or why it cannot.
    Result<Point> landingPoint(const ViewPtr& view) const;
    // A tap on the view by a finger at `at` (window points).
    Result<void> tapInWindow(const ViewPtr& view, Point at);
    std::shared_ptr<Window> window_;
};

}  // namespace pf::ui
