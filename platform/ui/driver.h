// The touch driver: acts on a window as a user's finger would and describes
// what the screen shows. It refuses (with an error result, never a crash) a
// view that is absent, hidden (itself or an ancestor), disabled, with user
// interaction off, or covered by something in front of it (an alert, a HUD that
// blocks touches, any view on top).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/result.h"
#include "platform/ui/gestures.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

namespace pf::ui {

// The name a person knows a field or text view by, which `Driver::type` takes and the text dump prints: its
// placeholder, else its accessibility label, else the caption beside it (the nearest label before it on its row,
// else just above it; not for a text view that cannot be edited), else its accessibility identifier.
std::string fieldName(const View& field);

class Driver {
public:
    explicit Driver(std::shared_ptr<Window> window);
    // The application's key window at the time of each call.
    Driver();

    std::shared_ptr<Window> window() const;

    // The front-most visible view showing `query` as its text, title, field name (see fieldName),
    // accessibility identifier or label, segment title or bar item title.
    Result<ViewPtr> find(const std::string& query) const;

    // A tap: a control's touch-up-inside actions (a switch toggles, a segment selects, a field
    // takes focus), else a tap gesture of the view or an ancestor, else a table or collection
    // cell's selection.
    Result<void> tap(const std::string& query);
    Result<void> tapView(const ViewPtr& view);
    // Two taps in quick succession: the first as `tap` does, then the double-tap gestures of the view or an
    // ancestor (a tap gesture wanting two taps, which a single tap never runs).
    Result<void> doubleTap(const std::string& query);
    Result<void> doubleTapView(const ViewPtr& view);
    // A finger put down at `from` and moved in a straight line to `to` (window points): the drag gesture of the
    // front-most view that takes touches at `from`, or of its nearest ancestor with one, gets the whole drag in
    // steps of at most 10 points. Refused when nothing there takes a drag.
    Result<void> drag(Point from, Point to);
    // Types into a field or text view (found by its name, see fieldName, or its text), one
    // character at a time, as a keyboard does; `replace` first clears what is there.
    Result<void> type(const std::string& query, const std::string& text, bool replace = false);
    // The return key on the field that has focus.
    Result<void> pressReturn();
    Result<void> selectRow(const IndexPath& ip);
    // The table row showing `cellText`, or the row of that title on the front-most picker's wheel.
    Result<void> selectRow(const std::string& cellText);
    // Swipes on the view: its swipe recognisers (or an ancestor's); on a table, down pulls its
    // refresh header, up loads its footer, left on a cell shows the row's actions.
    Result<void> swipe(const std::string& query, SwipeDirection direction);
    Result<void> swipeView(const ViewPtr& view, SwipeDirection direction);
    // The custom back item of the top screen, else the back button of the top navigation stack.
    Result<void> back();
    Result<void> selectTab(long index);
    Result<void> selectTab(const std::string& title);
    // A button of the front-most alert (its own buttons, or those of its content view), action sheet or picker
    // sheet.
    Result<void> tapAlertButton(const std::string& title);

    // A text dump of what the screen shows, one line per element.
    std::string describe() const;

    // Whether a tap on the view would reach it; the error tells why not.
    Result<void> checkReachable(const ViewPtr& view) const;

private:
    std::shared_ptr<Window> window_;
};

}  // namespace pf::ui
