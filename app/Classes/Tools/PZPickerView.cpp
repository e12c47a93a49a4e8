/*
 * Puts a one-column choice on a sheet that slides in and out at the foot of its superview. The
 * factories build the sheet, its toolbar and its wheel; showWithAnimations then stores the rows
 * and callbacks, preselects a row and slides the sheet up. The wheel asks for titles and reports
 * turns through Wheel, and didSelectRow keeps the row in selectedIndex, which doneFunction later
 * hands back. Cancel and Done both end in hide(). The flag shown_ ties these together: it decides
 * where setFrame puts the sheet and lets hide() act once per showing.
 */
#include "app/Classes/Tools/PZPickerView.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"

namespace Townpass {

using pf::ui::Color;
using pf::ui::Rect;

namespace {
constexpr double kStatusBarHeight = 20;
constexpr double kToolbarHeight = 44;
}  // namespace

// The sheet is its wheel's data source and delegate.
struct PZPickerView::Wheel : pf::ui::PickerViewDataSource, pf::ui::PickerViewDelegate {
    // A plain pointer because the sheet owns its Wheel: a shared one would make a cycle that keeps
    // both alive.
    PZPickerView* sheet = nullptr;
    long numberOfComponents(pf::ui::PickerView&) override { return 1; }
    long numberOfRows(pf::ui::PickerView&, long) override { return static_cast<long>(sheet->objects.size()); }
    std::string titleForRow(pf::ui::PickerView&, long row, long) override {
        return sheet->attributedTitleForRow(row).text;
    }
    void didSelectRow(pf::ui::PickerView&, long row, long) override { sheet->didSelectRow(row); }
};

PZPickerView::PZPickerView(Rect frame) : View(frame), wheel_(std::make_shared<Wheel>()), madeHeight_(frame.height()) {
    wheel_->sheet = this;
}

// On a superview the frame passed in is ignored and worked out afresh from the superview's bounds
// and shown_. In bounds 600 high starting at 0, a sheet made 260 high sits at y 340 when shown and
// 600 when hidden; in bounds 200 high it is cut to 200. madeHeight_ itself stays, so the full
// height returns with the room.
void PZPickerView::setFrame(Rect frame) {
    if (auto holder = superview()) {
        const Rect room = holder->bounds();
        const double height = std::min(madeHeight_, room.height());
        frame = {room.x(), shown_ ? room.maxY() - height : room.maxY(), room.width(), height};
    }
    View::setFrame(frame);
    if (toolbar) toolbar->setFrame({0, 0, frame.width(), toolbar->frame().height()});
    if (pickerView) {
        const double top = toolbar ? toolbar->frame().maxY() : 0;
        // The toolbar keeps its height and the wheel gets the rest; a sheet 30 high under a 44
        // high toolbar gives the wheel 0, not -14.
        pickerView->setFrame({0, top, frame.width(), std::max(0.0, frame.height() - top)});
    }
}

PZPickerView::~PZPickerView() = default;

pf::ui::Size PZPickerView::applicationFrameSize() {
    const auto& app = pf::ui::Application::shared();
    const auto screen = app.screenSize();
    return {screen.width, screen.height - (app.isStatusBarHidden() ? 0 : kStatusBarHeight)};
}

// The minimum of 260 wins below a height of about 605: 548 gives 235.6 and so 260, while 800 gives
// 344.
double PZPickerView::sheetHeight(double applicationFrameHeight) {
    const float proportional = 0.43f * static_cast<float>(applicationFrameHeight);
    return std::max(proportional, 260.0f);
}

std::shared_ptr<PZPickerView> PZPickerView::initWithStyle(long style) {
    const auto app = applicationFrameSize();
    auto sheet = std::make_shared<PZPickerView>(Rect{0, app.height, app.width, sheetHeight(app.height)});
    sheet->layout();
    // White first, then the style: the dark look keeps its grey wheel (the light one is white either way).
    sheet->setBackgroundColor(Color::white(1, 1));
    sheet->setStyle(style);
    return sheet;
}

std::shared_ptr<PZPickerView> PZPickerView::initWithFrame(Rect frame) {
    auto sheet = std::make_shared<PZPickerView>(frame);
    sheet->layout();
    return sheet;
}

// Meant to run once per sheet, as the factories do: a second call would add another toolbar and
// wheel over the first. The toolbar comes first because the wheel's frame starts at its lower
// edge.
void PZPickerView::layout() {
    toolbar = std::make_shared<pf::ui::Toolbar>(Rect{0, 0, frame().width(), kToolbarHeight});
    addSubview(toolbar);
    cancelButton = pf::ui::BarButtonItem::withSystemItem(
        pf::ui::SystemItem::Cancel,
        pf::weakBind(this, &PZPickerView::cancelButtonPressed));
    doneButton = pf::ui::BarButtonItem::withSystemItem(
        pf::ui::SystemItem::Done,
        pf::weakBind(this, &PZPickerView::doneButtonPressed));
    toolbar->setItems({cancelButton, pf::ui::BarButtonItem::withSystemItem(pf::ui::SystemItem::FlexibleSpace), doneButton});
    const Rect bar = toolbar->frame();
    pickerView = std::make_shared<pf::ui::PickerView>(
        Rect{bar.x(), bar.y() + bar.height(), frame().width(), frame().height() - (bar.y() + bar.height())});
    pickerView->setDelegate(wheel_);
    pickerView->setDataSource(wheel_);
    addSubview(pickerView);
}

void PZPickerView::setStyle(long style) {
    if (style == 0) {
        setToolBarStyle(0);
        if (pickerView) pickerView->setBackgroundColor(Color::white(1, 1));
        // A sheet not yet in a window, as in initWithStyle, finds no tint here, so both button
        // tints are set to none.
        const auto win = window();
        const auto tint = win ? win->tintColor() : std::nullopt;
        setCancelTintColor(tint);
        setDoneTintColor(tint);
        textColor = Color::black();
    } else if (style == 1) {
        setToolBarStyle(1);
        if (pickerView) pickerView->setBackgroundColor(Color::white(0.36, 1));
        setCancelTintColor(Color::white(1, 1));
        setDoneTintColor(Color::white(1, 1));
        textColor = Color::white(1, 1);
    }
}

void PZPickerView::setToolBarStyle(long barStyle) {
    if (toolbar) toolbar->barStyle = static_cast<int>(barStyle);
    toolBarStyle_ = barStyle;
}

void PZPickerView::setBackgroundColor(std::optional<Color> color) {
    if (pickerView) pickerView->setBackgroundColor(color);
    View::setBackgroundColor(color);
}

void PZPickerView::setCancelTintColor(std::optional<Color> color) {
    if (cancelButton) cancelButton->tintColor = color;
    cancelTintColor_ = color;
}

void PZPickerView::setDoneTintColor(std::optional<Color> color) {
    if (doneButton) doneButton->tintColor = color;
    doneTintColor_ = color;
}

void PZPickerView::showWithAnimations(Animations animations, Completion completion, pf::Array newObjects,
                                      Converter converter, Selection selection, Cancel cancel, Done done, long index,
                                      bool animated) {
    objects = std::move(newObjects);
    if (pickerView) pickerView->reloadComponent(0);
    converterBlock = std::move(converter);
    selectionBlock = std::move(selection);
    cancelBlock = std::move(cancel);
    doneBlock = std::move(done);
    if (pickerView) {
        pickerView->selectRow(index, 0, animated);
        // The preselected row is reported like a turn of the wheel.
        const long row = pickerView->selectedRow(0);
        if (row >= 0) didSelectRow(row);
    }
    // Must be set before the animation, since setFrame reads it to choose the raised place.
    shown_ = true;
    // It slides up from its superview's foot, as wide as it (setFrame): a screen's view starts below the bar, so
    // the application frame's height would leave the sheet's foot (44 points of it, and the rows under the chosen
    // one) below the screen.
    auto self = pf::retained(this);  // the sheet stays until its animation has finished
    // The first block holds animations by reference, so it relies on being run before this method
    // returns; completion is needed later and is moved into its block.
    pf::ui::animate(
        duration(), 0, pf::ui::AnimationNone,
        [this, &animations] {
            Rect f = frame();
            // This shift counts only for a sheet without a superview; otherwise setFrame works out
            // the place itself.
            f.origin.y -= f.height();
            setFrame(f);
            if (animations) animations(frame());
        },
        [self, completion = std::move(completion)](bool finished) {
            if (completion) completion(finished);
        });
}

void PZPickerView::hide() {
    // Without this check a second call would move a sheet without a superview down twice.
    if (!shown_) return;
    shown_ = false;
    auto self = pf::retained(this);
    pf::ui::animate(
        duration(), 0, pf::ui::AnimationNone,
        [this] {
            Rect f = frame();
            f.origin.y += f.height();
            setFrame(f);
        },
        [self](bool finished) {
            // A slide that did not finish leaves the sheet on its superview with its rows and
            // callbacks. After a full one they go only now, so the wheel keeps its titles while it
            // moves.
            if (!finished) return;
            self->removeFromSuperview();
            self->objects.clear();
            self->selectionBlock = nullptr;
            self->converterBlock = nullptr;
        });
}

void PZPickerView::cancelButtonPressed() {
    // The callback is taken out before it runs, so a second tap during the slide, or a press from
    // inside the callback, finds none.
    if (auto cancel = std::exchange(cancelBlock, nullptr)) cancel();
    hide();
}

void PZPickerView::doneButtonPressed() {
    // A further tap does not restart the wait: taps at 0 and 0.2 s still give one run at 0.3 s.
    if (done_.isPending()) return;
    done_ = pf::RunLoop::main().after(pf::Seconds(kDoneDelay), pf::weakBind(this, &PZPickerView::doneFunction), "picker done");
}

void PZPickerView::doneFunction() {
    if (auto done = std::exchange(doneBlock, nullptr))
        if (selectedIndex >= 0 && selectedIndex < static_cast<long>(objects.size())) done(selectedIndex, objects[selectedIndex]);
    hide();
}

// No converter, a row out of range and an empty converted text all end in kNoDataText.
PZPickerView::RowTitle PZPickerView::attributedTitleForRow(long row) const {
    std::string text;
    if (converterBlock && row >= 0 && row < static_cast<long>(objects.size())) text = converterBlock(objects[row]);
    if (text.empty()) text = kNoDataText;
    return {text, textColor};
}

void PZPickerView::didSelectRow(long row) {
    if (selectionBlock && row >= 0 && row < static_cast<long>(objects.size())) selectionBlock(row, objects[row]);
    // Set after the callback, which therefore still sees the previous row in selectedIndex.
    selectedIndex = row;
}

}  // namespace Townpass
