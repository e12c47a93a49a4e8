/*
 * Overlays put themselves on a window with addOverlay, keep a visible_ flag and take themselves
 * off again when dismissed. Alerts and toasts are also listed weakly in registries held by the
 * current Environment, while the progress HUD is one object kept there. Alerts, action sheets and
 * the string picker sheet carry buttons whose taps lead to a userXxx method, which closes the
 * overlay and then runs the caller's callback. Layout is worked out from the current bounds, so it
 * is run again on showing and on a change of size. The string picker sheet joins the wheel picker
 * and the toolbar in one panel.
 */
#include "platform/ui/overlays.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"

namespace pf::ui {

namespace {

// The window an overlay goes on: the given view's window, else the key window.
std::shared_ptr<Window> hostWindow(const ViewPtr& origin) {
    // A view that is not in a window also falls through to the key window, so the result is null
    // only when there is no key window either.
    if (origin)
        if (auto w = origin->window()) return w;
    return Window::keyWindow();
}

// Gathers the showing overlays and prunes the registry in the same pass: entries that have expired
// or are no longer visible are erased. Dismissing an overlay therefore does not touch its
// registry; its entry goes at the next query. The order of showing is kept.
template <class T>
std::vector<std::shared_ptr<T>> alive(std::vector<std::weak_ptr<T>>& list, bool (T::*visible)() const) {
    std::vector<std::shared_ptr<T>> out;
    std::erase_if(list, [&](const std::weak_ptr<T>& w) {
        auto s = w.lock();
        if (!s || !((*s).*visible)()) return true;
        out.push_back(s);
        return false;
    });
    return out;
}

// Weak entries: being listed does not keep an alert or a toast alive.
struct AlertRegistry {
    std::vector<std::weak_ptr<AlertView>> list;
};
struct ToastRegistry {
    std::vector<std::weak_ptr<Toast>> list;
};
// Returned by reference, because show appends to the list and alive erases from it in place.
std::vector<std::weak_ptr<AlertView>>& alertRegistry() { return Environment::current().get<AlertRegistry>().list; }
std::vector<std::weak_ptr<Toast>>& toastRegistry() { return Environment::current().get<ToastRegistry>().list; }

// What an alert leaves free above and below its box at the least.
constexpr double kScreenMargin = 20;
// The lines of an alert's message laid out at the most (a text of any length would cost its length squared).
constexpr int kMostMessageLines = 200;

std::shared_ptr<Label> makeLabel(const std::string& text, Font font, int lines = 0) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(std::move(font));
    l->setNumberOfLines(lines);
    l->setTextAlignment(TextAlignment::Center);
    return l;
}

// The area an alert's message scrolls in; null without a message.
std::shared_ptr<ScrollView> messageArea(const AlertView& alert) {
    // Looks exactly two levels down, alert to box to scroll view. A custom content view that is
    // itself a ScrollView would match too, so setFrame first checks messageLabel_, which is null
    // while content is set.
    for (const auto& box : alert.subviews())
        for (const auto& v : box->subviews())
            if (auto area = std::dynamic_pointer_cast<ScrollView>(v)) return area;
    return nullptr;
}

}  // namespace

// ---- AlertView

AlertView::AlertView(std::string title, std::string message) : title_(std::move(title)), message_(std::move(message)) {
    setBackgroundColor(Color::white(0, 0.4));
    // The box must exist before rebuild, which returns early without it.
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(Color::white());
    box_->layer().cornerRadius = 7;
    addSubview(box_);
    rebuild();
}

AlertView::Hooks& AlertView::hooks() { return Environment::current().get<Hooks>(); }

void AlertView::setTitle(std::string t) {
    screenChanged();
    title_ = std::move(t);
    rebuild();
}

void AlertView::setMessage(std::string m) {
    screenChanged();
    message_ = std::move(m);
    rebuild();
}

void AlertView::setContentView(ViewPtr v) {
    screenChanged();
    // Done before content_ is overwritten, so the old view leaves the box. Passing the same view
    // again works, since rebuild puts it back.
    if (content_) content_->removeFromSuperview();
    content_ = std::move(v);
    rebuild();
}

long AlertView::addButton(std::string title, std::function<void()> handler) {
    screenChanged();
    // The size before the push is the new button's index: the third button added gets 2. buttons_
    // and handlers_ grow together, an empty handler included, so one index serves both.
    const long index = static_cast<long>(buttons_.size());
    auto b = std::make_shared<Button>();
    b->setTitle(std::move(title));
    // The alert owns the button and the button owns this action, so a strong pointer here would be
    // a cycle that keeps the alert alive for good.
    std::weak_ptr<View> weak = weak_from_this();
    b->addAction([weak, index](Control&) {
        if (auto a = std::static_pointer_cast<AlertView>(weak.lock())) a->userTapButton(index);
    });
    buttons_.push_back(b);
    handlers_.push_back(std::move(handler));
    rebuild();
    return index;
}

std::string AlertView::buttonTitleAtIndex(long i) const {
    return i >= 0 && i < numberOfButtons() ? buttons_[static_cast<std::size_t>(i)]->currentTitle() : std::string();
}

// Lays the box out from nothing: empties it, adds either the content view or the title and
// message, then the buttons, with y running down as the height used so far. The final y is the
// height of the box. Anything that changes text, content or buttons ends here.
void AlertView::rebuild() {
    screenChanged();
    if (!box_) return;
    // Walks a copy, because each removal changes the box's own list of subviews.
    for (auto& s : std::vector<ViewPtr>(box_->subviews())) s->removeFromSuperview();
    titleLabel_.reset();
    messageLabel_.reset();
    const double width = 270;
    double y = 16;
    if (content_) {
        // Custom content keeps its own size at the top of the box, and the title and message are
        // not shown while it is set.
        content_->setFrame({0, 0, content_->frame().width(), content_->frame().height()});
        box_->addSubview(content_);
        y = content_->frame().height();
    } else {
        // The box, buttons and all, stays on the screen: the title takes at most the lines of half the room the
        // buttons leave, and the message the rest; a message longer than that scrolls in its area.
        const double screen = bounds().height() > 0 ? bounds().height() : Application::shared().screenSize().height;
        // Two buttons share one row; any other number takes a row of 44 each, as placed below.
        const double buttons = buttons_.size() == 2 ? 44 : 44.0 * static_cast<double>(buttons_.size());
        // The last 16 is the gap under the message. On a screen 480 high with two buttons: 480 -
        // 40 - 16 - 44 - 16 = 364 for title and message.
        double room = screen - 2 * kScreenMargin - y - buttons - 16;
        const auto lineHeight = [](const Font& font) { return Label::textMeasurer()("国", font, 0, 1).height; };
        if (!title_.empty()) {
            const Font font = Font::boldSystem(17);
            const double line = lineHeight(font);
            titleLabel_ = makeLabel(title_, font, line > 0 ? std::max(1, static_cast<int>(std::floor(room / 2 / line))) : 1);
            titleLabel_->setFrame({16, y, width - 32, titleLabel_->sizeThatFits({width - 32, 0}).height});
            box_->addSubview(titleLabel_);
            y = titleLabel_->frame().maxY() + 8;
            // A title 20 high leaves 364 - 28 = 336 for the message. Filling that gives a box of
            // 440, which is the screen less both margins.
            room -= titleLabel_->frame().height() + 8;
        }
        if (!message_.empty()) {
            const Font font = Font::system(13);
            // Laid out whole up to a bound, at least a line of it in sight.
            messageLabel_ = makeLabel(message_, font, kMostMessageLines);
            auto area = std::make_shared<ScrollView>();
            const double height = messageLabel_->sizeThatFits({width - 32, 0}).height;
            messageLabel_->setFrame({16, 0, width - 32, height});
            // The area is as high as the text when it fits, else as the room. A room below one
            // line, even a negative one, still shows one line.
            const double shown = std::min(height, std::max(room, lineHeight(font)));
            area->setFrame({0, y, width, shown});
            area->setContentSize({width, height});
            // setFrame reads this flag later to tell whether a scroll position can be restored.
            area->setScrollEnabled(height > shown);
            area->addSubview(messageLabel_);
            box_->addSubview(area);
            y = area->frame().maxY() + 16;
        }
    }
    // Wide content widens the box, but it never gets narrower than 270.
    const double boxWidth = content_ ? std::max(width, content_->frame().width()) : width;
    if (buttons_.size() == 2) {
        buttons_[0]->setFrame({0, y, boxWidth / 2, 44});
        buttons_[1]->setFrame({boxWidth / 2, y, boxWidth / 2, 44});
        for (auto& b : buttons_) box_->addSubview(b);
        y += 44;
    } else {
        for (auto& b : buttons_) {
            b->setFrame({0, y, boxWidth, 44});
            box_->addSubview(b);
            y += 44;
        }
    }
    const Rect b = bounds();
    // Centres the box in the alert's bounds. Before the alert has a size this gives a negative
    // origin; setFrame centres it again once there is one.
    box_->setFrame({(b.width() - boxWidth) / 2, (b.height() - y) / 2, boxWidth, y});
}

void AlertView::setFrame(Rect frame) {
    screenChanged();
    // Taken before the base class applies the frame, so that a change of height can be seen
    // afterwards.
    const double height = bounds().height();
    View::setFrame(frame);
    if (!box_) return;
    // Turned, the message takes the room of the new height, scrolled as far as it was where it still can be;
    // otherwise the box stays in the middle.
    if (messageLabel_ && bounds().height() != height) {
        // Read before rebuild, which replaces the scroll view with a new one at its start.
        const double offset = messageArea(*this) ? messageArea(*this)->contentOffset().y : 0;
        rebuild();
        // With a text 600 high in an area of 200, an old offset of 500 becomes 400. Scrolling
        // being enabled means the text is higher than the area, so the upper limit is above zero,
        // as std::clamp requires.
        if (auto area = messageArea(*this); area && area->isScrollEnabled())
            area->setContentOffset({0, std::clamp(offset, 0.0, area->contentSize().height - area->bounds().height())});
        return;
    }
    const Rect b = bounds(), box = box_->frame();
    box_->setFrame({(b.width() - box.width()) / 2, (b.height() - box.height()) / 2, box.width(), box.height()});
}

bool AlertView::show() {
    screenChanged();
    pf::checkMainThread("AlertView::show");
    // The showing itself is the function handed to the hook, so the hook decides the result that
    // is returned.
    return hooks().show.call(*this, [](AlertView& a) {
        // Showing an alert that is already up succeeds without listing or adding it a second time.
        if (a.visible_) return true;
        auto self = std::static_pointer_cast<AlertView>(a.weak_from_this().lock());
        a.visible_ = true;
        alertRegistry().push_back(self);
        if (auto w = Window::keyWindow()) {
            w->addOverlay(self, OverlayLevel::Alert);
            // Laid out again now that the alert is on a window, because the room for the title and
            // message depends on the bounds.
            a.rebuild();
        }
        return true;
    });
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    screenChanged();
    // Removal from the window or a delegate call may drop the last other reference; this one keeps
    // the alert alive until the method returns.
    auto keep = weak_from_this().lock();
    hooks().dismiss.call(*this, index, animated, [](AlertView& a, long i, bool) {
        if (!a.visible_) return;
        if (auto d = a.delegate()) d->willDismissWithButtonIndex(a, i);
        if (!a.visible_) return;  // the delegate closed it already
        // Cleared before the closing call, so the delegate finds the alert no longer visible in
        // didDismissWithButtonIndex. The delegate is fetched anew for each call, as it is held
        // weakly and may have gone in between.
        a.visible_ = false;
        a.removeFromSuperview();
        if (auto d = a.delegate()) d->didDismissWithButtonIndex(a, i);
    });
}

void AlertView::userTapButton(long index) {
    if (index < 0 || index >= numberOfButtons()) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    // The handler is copied out first: it may add a button to this alert, which can move the
    // contents of handlers_ while it runs. The index checked at the top still holds, since buttons
    // are never taken away.
    if (auto h = handlers_[static_cast<std::size_t>(index)]) h();
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return alive(alertRegistry(), &AlertView::isVisible);
}

// ---- ActionSheet

ActionSheet::ActionSheet(std::optional<std::string> title, std::optional<std::string> cancelTitle,
                         std::optional<std::string> destructiveTitle, std::vector<std::string> otherTitles,
                         Handler handler)
    : title_(std::move(title)), handler_(std::move(handler)) {
    setBackgroundColor(Color::white(0, 0.4));
    // The order of pushing fixes the indexes. A destructive title, two others and a cancel title
    // give 0, 1 and 2, and 3; a missing destructive or cancel title leaves its index at -1, which
    // matches no button.
    if (destructiveTitle) {
        destructiveIndex_ = 0;
        titles_.push_back(*destructiveTitle);
    }
    for (auto& t : otherTitles) titles_.push_back(std::move(t));
    if (cancelTitle) {
        cancelIndex_ = static_cast<long>(titles_.size());
        titles_.push_back(*cancelTitle);
    }
    // The panel's ground shows as the lines between the options and the gap above cancel.
    panel_ = std::make_shared<View>();
    panel_->setBackgroundColor(Color::rgb(0.86, 0.86, 0.88));
    addSubview(panel_);
    if (title_) {
        titleLabel_ = makeLabel(*title_, Font::system(13));
        titleLabel_->setTextColor(Color::gray());
        titleLabel_->setBackgroundColor(Color::rgb(0.97, 0.97, 0.97));
        panel_->addSubview(titleLabel_);
    }
    options_ = std::make_shared<ScrollView>();
    panel_->addSubview(options_);
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        auto b = std::make_shared<Button>();
        b->setTitle(titles_[i]);
        b->setBackgroundColor(Color::white());
        b->setTitleColor(static_cast<long>(i) == destructiveIndex_ ? Color::rgb(0.93, 0.2, 0.2) : Color::rgb(0.0, 0.48, 1.0));
        const long index = static_cast<long>(i);
        // The button lives inside this sheet, so the sheet is alive whenever its button is tapped.
        b->addAction([this, index](Control& c) {
            // A button that has been moved out of the sheet no longer acts for it.
            if (c.isDescendantOf(this)) userTapButton(index);
        });
        buttons_.push_back(b);
        // Cancel goes on the panel itself, outside the scroll view, so it stays in sight however
        // far the options scroll. buttons_ still holds it at the same index as its title.
        if (index == cancelIndex_) panel_->addSubview(b);
        else options_->addSubview(b);
    }
}

std::string ActionSheet::buttonTitleAtIndex(long i) const {
    return i >= 0 && i < numberOfButtons() ? titles_[static_cast<std::size_t>(i)] : std::string();
}

void ActionSheet::boundsDidChange() {
    // The panel is null until the constructor has made it.
    if (panel_) layoutPanel();
}

// Works upwards from the foot of the sheet: title and cancel have fixed heights, the options take
// what they need of the room between, and the panel is the sum of the three.
void ActionSheet::layoutPanel() {
    screenChanged();
    const Rect b = bounds();
    const double line = 0.5;
    const double titleHeight = title_ ? kRowHeight : 0;
    const double cancelHeight = cancelIndex_ >= 0 ? kCancelGap + kRowHeight : 0;
    const std::size_t options = titles_.size() - (cancelIndex_ >= 0 ? 1 : 0);
    // What the options may take: the screen below the status bar, less the title and cancel.
    const double room = std::max(0.0, b.height() - kTopRoom - titleHeight - cancelHeight);
    double row = kRowHeight;
    // Take a sheet 480 high with title and cancel, so room is 480 - 20 - 44 - 50 = 366. Ten
    // options at 44.5 need 445, so each row becomes 366 / 10 - 0.5 = 36.1 and they just fit.
    // Twelve would need rows of 30, so they stop at 36, come to 438 and scroll.
    if (options > 0 && static_cast<double>(options) * (kRowHeight + line) > room)
        row = std::max(kMinRowHeight, room / static_cast<double>(options) - line);
    const double content = static_cast<double>(options) * (row + line);
    const double shown = std::min(content, room);
    const double height = titleHeight + shown + cancelHeight;
    panel_->setFrame({0, b.height() - height, b.width(), height});
    // Half a point short, so that the panel's ground shows as a line under the title.
    if (titleLabel_) titleLabel_->setFrame({0, 0, b.width(), titleHeight - line});
    options_->setFrame({0, titleHeight, b.width(), shown});
    options_->setContentSize({b.width(), content});
    double y = 0;
    for (long i = 0; i < numberOfButtons(); ++i) {
        const auto& button = buttons_[static_cast<std::size_t>(i)];
        if (i == cancelIndex_) {
            // Placed from the panel's bottom edge, which leaves kCancelGap above it; y is not
            // advanced, as cancel is no part of the scrolled list.
            button->setFrame({0, height - kRowHeight, b.width(), kRowHeight});
            continue;
        }
        button->setFrame({0, y, b.width(), row});
        y += row + line;
    }
}

bool ActionSheet::showInView(const ViewPtr& view) {
    screenChanged();
    if (visible_) return true;
    auto w = hostWindow(view);
    // Without a window nothing has changed yet, so showing can be tried again later.
    if (!w) return false;
    visible_ = true;
    w->addOverlay(weak_from_this().lock(), OverlayLevel::Alert);
    // A sheet shown a second time starts at its first option again.
    options_->setContentOffset({0, 0});
    layoutPanel();
    return true;
}

// Closes without calling the handler; only a tap on a button reports an index.
void ActionSheet::dismiss() {
    screenChanged();
    if (!visible_) return;
    visible_ = false;
    removeFromSuperview();
}

void ActionSheet::userTapButton(long index) {
    if (index < 0 || index >= numberOfButtons()) return;
    auto keep = weak_from_this().lock();
    // Closed before the handler runs, so a handler that shows this sheet again is not stopped by
    // the visible_ check. The reference above keeps the sheet, and handler_ with it, alive through
    // the call.
    dismiss();
    if (handler_) handler_(*this, index);
}

// ---- Toast

Toast::Toast(std::string text) : text_(std::move(text)) {
    setUserInteractionEnabled(false);
    auto l = makeLabel(text_, Font::system(14));
    l->setTextColor(Color::white());
    // The label must stay the first subview: layoutSubviews fetches it from there and casts it
    // without a check.
    addSubview(l);
}

std::shared_ptr<Toast> Toast::show(const std::string& text, long durationMs, const ViewPtr& inView) {
    screenChanged();
    auto t = std::make_shared<Toast>(text);
    auto w = hostWindow(inView);
    // Set even when there is no window, so the toast is listed as showing and still runs out on
    // the clock.
    t->visible_ = true;
    toastRegistry().push_back(t);
    if (w) {
        w->addOverlay(t, OverlayLevel::Toast);
        t->layoutSubviews();
    }
    // The pending task does not keep the toast alive; if the toast has gone by then, the task does
    // nothing.
    std::weak_ptr<Toast> weak = t;
    // Milliseconds become seconds, 1500 giving 1.5, and a negative duration counts as zero.
    t->task_ = RunLoop::main().postAfter(
        static_cast<double>(std::max<long>(0, durationMs)) / 1000.0,
        [weak] {
            if (auto s = weak.lock()) s->dismiss();
        },
        nullptr, "toast");
    return t;
}

// At three quarters of the height of the bounds the toast has now; a text longer than the room below moves up, and
// takes at most the lines there is room for (its plate and margins included), whatever its line breaks. Shown upright
// and turned (or the other way), it stays where it would have shown in the window's new room.
void Toast::layoutSubviews() {
    auto label = std::static_pointer_cast<Label>(subviews().front());
    const Rect b = bounds();
    const double line = Label::textMeasurer()("国", label->font(), 0, 1).height;
    // For bounds 480 high: 480 - 40 - 16 = 424, which is 24 lines of 17.
    const double room = b.height() - 2 * kScreenMargin - 16;
    label->setNumberOfLines(line > 0 ? std::max(1, static_cast<int>(std::floor(room / line))) : 1);
    const Size s = label->sizeThatFits({b.width() - 40, 0});
    // In bounds 480 high, a text 17 high sits at 360, the three quarters mark. One 200 high would
    // run off the foot there, so it moves up to 480 - 28 - 200 = 252. It never starts above 28.
    const double y = std::max(kScreenMargin + 8, std::min(b.height() * 0.75, b.height() - kScreenMargin - 8 - s.height));
    label->setFrame({(b.width() - s.width) / 2, y, s.width, s.height});
}

void Toast::dismiss() {
    screenChanged();
    if (!visible_) return;
    visible_ = false;
    // Closing early also withdraws the timed task. The visible_ check above makes a second
    // dismissal do nothing.
    RunLoop::main().cancel(task_);
    removeFromSuperview();
}

std::vector<std::shared_ptr<Toast>> Toast::visibleToasts() { return alive(toastRegistry(), &Toast::isVisible); }

// ---- ProgressHUD

namespace {
// A strong reference, unlike the alert and toast registries: the HUD lives on between showings,
// with its full-screen setting.
struct HudSlot {
    std::shared_ptr<ProgressHUD> hud;
};
std::shared_ptr<ProgressHUD>& hudSlot() { return Environment::current().get<HudSlot>().hud; }
}  // namespace

std::shared_ptr<ProgressHUD> ProgressHUD::shared() {
    // Made at the first request and then reused for the same environment.
    if (!hudSlot()) hudSlot() = std::make_shared<ProgressHUD>();
    return hudSlot();
}

// The status label is made once, as the first subview, where show and layoutSubviews look for it.
ProgressHUD::ProgressHUD() { addSubview(makeLabel({}, Font::system(14))); }

void ProgressHUD::showProgress(double progress, std::string status, bool userInteractionAllowed) {
    screenChanged();
    show(std::move(status), userInteractionAllowed);
    // Must follow show, which clears progress_. Not-a-number is tested apart because std::clamp
    // would hand it back unchanged; 1.4 becomes 1.
    progress_ = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
}

void ProgressHUD::show(std::string status, bool userInteractionAllowed) {
    screenChanged();
    progress_.reset();
    status_ = std::move(status);
    allowInteraction_ = userInteractionAllowed;
    visible_ = true;
    // Blocking touches: the HUD takes every touch on the window.
    setUserInteractionEnabled(!userInteractionAllowed);
    std::static_pointer_cast<Label>(subviews().front())->setText(status_);
    // Without a key window the HUD still counts as visible, with its status and settings updated.
    if (auto w = Window::keyWindow()) w->addOverlay(weak_from_this().lock(), OverlayLevel::HUD);
    // The new text may have another size while the bounds stay the same, so the label is placed
    // again here.
    layoutSubviews();
}

// The status text, at most 200 points wide, centred across and from the middle down, in the bounds the indicator
// has now: shown upright and turned (or the other way), it stays in the middle of the window's new room.
void ProgressHUD::layoutSubviews() {
    auto label = std::static_pointer_cast<Label>(subviews().front());
    const Size s = label->sizeThatFits({200, 0});
    label->setFrame({(bounds().width() - s.width) / 2, bounds().height() / 2, s.width, s.height});
}

void ProgressHUD::setFullScreen(bool fullScreen) {
    screenChanged();
    fullScreen_ = fullScreen;
    setNeedsDisplay();
}

void ProgressHUD::dismiss() {
    screenChanged();
    // The last status and progress stay readable after closing, until the next show replaces them.
    visible_ = false;
    removeFromSuperview();
}

// ---- PickerView

long PickerView::numberOfComponents() const {
    auto ds = dataSource();
    // The data source takes a non-const picker, hence the cast. A negative count is read as none,
    // and so is a missing data source.
    return ds ? std::max<long>(0, ds->numberOfComponents(const_cast<PickerView&>(*this))) : 0;
}

long PickerView::numberOfRows(long component) const {
    auto ds = dataSource();
    if (!ds || component < 0 || component >= numberOfComponents()) return 0;
    return std::max<long>(0, ds->numberOfRows(const_cast<PickerView&>(*this), component));
}

std::string PickerView::titleForRow(long row, long component) const {
    auto d = delegate();
    if (!d || row < 0 || row >= numberOfRows(component)) return {};
    return d->titleForRow(const_cast<PickerView&>(*this), row, component);
}

long PickerView::selectedRow(long component) const {
    const long rows = numberOfRows(component);
    // A component out of range has no rows either, so it also gives -1.
    if (rows == 0) return -1;
    const long sel = component >= 0 && component < static_cast<long>(selected_.size())
                         ? selected_[static_cast<std::size_t>(component)]
                         : 0;
    // Clamped on reading too, because the data source may have shrunk since: a stored 7 reads as 2
    // once only three rows are left. A component nobody has selected in reads as row 0.
    return std::clamp<long>(sel, 0, rows - 1);
}

void PickerView::selectRow(long row, long component, bool) {
    screenChanged();
    if (component < 0 || component >= numberOfComponents()) return;
    // The list grows only as far as needed: selecting first in component 2 makes three entries,
    // the other two at row 0.
    if (selected_.size() <= static_cast<std::size_t>(component)) selected_.resize(static_cast<std::size_t>(component) + 1, 0);
    const long rows = numberOfRows(component);
    // An empty component stores 0 without clamping, since the upper limit would be -1, below the
    // lower one.
    selected_[static_cast<std::size_t>(component)] = rows == 0 ? 0 : std::clamp<long>(row, 0, rows - 1);
}

Result<void> PickerView::userSelectRow(long row, long component) {
    if (component < 0 || component >= numberOfComponents()) return makeError("no component " + std::to_string(component));
    if (row < 0 || row >= numberOfRows(component)) return makeError("no row " + std::to_string(row));
    // Stored before the delegate is told, so selectedRow already gives the new row inside
    // didSelectRow. The range was checked above, so nothing is clamped here.
    selectRow(row, component);
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->didSelectRow(*this, row, component);
    return {};
}

void PickerView::reloadComponent(long component) {
    screenChanged();
    // Selecting the stored row again clamps it to the new number of rows. A component without an
    // entry needs nothing, as it reads as row 0.
    if (component >= 0 && component < static_cast<long>(selected_.size())) selectRow(selected_[static_cast<std::size_t>(component)], component);
}

void PickerView::reloadAllComponents() {
    screenChanged();
    for (long c = 0; c < static_cast<long>(selected_.size()); ++c) reloadComponent(c);
}

// ---- Toolbar

Toolbar::Toolbar(Rect frame) : View(frame.isEmpty() ? Rect{frame.origin, {320, 44}} : frame) {}

void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool) {
    screenChanged();
    // Walks a copy, because each removal changes the toolbar's own list.
    for (auto& s : std::vector<ViewPtr>(subviews())) s->removeFromSuperview();
    buttons_.clear();
    // Null items are dropped first, as the loops here and in placeItems use each item without a
    // check.
    std::erase(items, nullptr);
    items_ = std::move(items);
    for (const auto& item : items_) {
        // Spaces get no view, so the subviews are the remaining items in order. placeItems relies
        // on this to match views to items by counting.
        if (item->systemItem == SystemItem::FlexibleSpace || item->systemItem == SystemItem::FixedSpace) continue;
        ViewPtr v = item->customView;
        if (!v) {
            auto b = BarButtonItem::makeButton(item);
            buttons_.push_back(b);
            v = b;
        }
        addSubview(v);
    }
    placeItems();
}

void Toolbar::boundsDidChange() { placeItems(); }

// Places the items in two passes: first from left to right at their own widths, then moved right
// by the share of the flexible spaces before them. The first pass sets each x afresh, so repeated
// calls do not add up the shifts.
void Toolbar::placeItems() {
    screenChanged();
    double x = 8;
    std::size_t viewIndex = 0;
    for (const auto& item : items_) {
        if (item->systemItem == SystemItem::FlexibleSpace || item->systemItem == SystemItem::FixedSpace) {
            x += item->width;
            continue;
        }
        if (viewIndex >= subviews().size()) return;
        const auto& v = subviews()[viewIndex++];
        // The width is the view's present one, at least 44, so a custom view must have its size
        // before it is handed in.
        v->setFrame({x, 0, std::max(44.0, v->frame().width()), bounds().height()});
        x += v->frame().width() + 8;
    }
    // Flexible spaces share what is left; items after the first flexible space move right.
    const double slack = bounds().width() - x;
    std::size_t flex = 0;
    for (const auto& item : items_) flex += item->systemItem == SystemItem::FlexibleSpace;
    // Without a flexible space, or with the items already filling the bar, the first pass stands.
    if (flex == 0 || slack <= 0) return;
    double shift = 0;
    viewIndex = 0;
    for (const auto& item : items_) {
        if (item->systemItem == SystemItem::FlexibleSpace) {
            // Views 60, 100 and 50 wide in a bar of 320, with flexible spaces of no width of their
            // own between them, end at x = 242 and leave 78. Each space adds 39, so the second
            // view moves by 39 and the third by 78, ending at 312, 8 short of the edge.
            shift += slack / static_cast<double>(flex);
            continue;
        }
        if (item->systemItem == SystemItem::FixedSpace) continue;
        if (viewIndex >= subviews().size()) return;
        auto& v = subviews()[viewIndex++];
        v->setFrame({v->frame().x() + shift, v->frame().y(), v->frame().width(), v->frame().height()});
    }
}

// ---- StringPickerSheet

struct StringPickerSheet::Source : PickerViewDataSource, PickerViewDelegate {
    // Points at the sheet's own rows_ and does not own them; the sheet owns this source in turn.
    std::vector<std::string>* rows = nullptr;
    long numberOfComponents(PickerView&) override { return 1; }
    long numberOfRows(PickerView&, long) override { return static_cast<long>(rows->size()); }
    // Not checked here: PickerView::titleForRow rejects a row out of range before asking.
    std::string titleForRow(PickerView&, long row, long) override { return (*rows)[static_cast<std::size_t>(row)]; }
};

StringPickerSheet::StringPickerSheet(std::string title, std::vector<std::string> rows, long initialIndex, Done done,
                                     Cancel cancel)
    : title_(std::move(title)), rows_(std::move(rows)), initial_(initialIndex), done_(std::move(done)),
      cancel_(std::move(cancel)) {
    setBackgroundColor(Color::white(0, 0.4));
    source_ = std::make_shared<Source>();
    source_->rows = &rows_;
    picker_ = std::make_shared<PickerView>(Rect{0, 44, 320, 216});
    // The picker holds its data source and delegate weakly, so source_ is what keeps them alive.
    // It must be set before the selectRow below, which ignores the call while there are no
    // components. An initial index of 9 among three rows becomes 2.
    picker_->setDataSource(source_);
    picker_->setDelegate(source_);
    picker_->selectRow(initial_, 0);
    toolbar_ = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
}

std::shared_ptr<StringPickerSheet> StringPickerSheet::show(std::string title, std::vector<std::string> rows,
                                                           long initialIndex, Done done, Cancel cancel,
                                                           const ViewPtr& origin) {
    screenChanged();
    auto sheet = std::make_shared<StringPickerSheet>(std::move(title), std::move(rows), initialIndex, std::move(done),
                                                     std::move(cancel));
    // The sheet is returned even when no window was found; isVisible then tells that it is not
    // showing.
    sheet->showInWindow(origin);
    return sheet;
}

bool StringPickerSheet::showInWindow(const ViewPtr& origin) {
    screenChanged();
    if (visible_) return true;
    auto w = hostWindow(origin);
    if (!w) return false;
    visible_ = true;
    w->addOverlay(weak_from_this().lock(), OverlayLevel::Alert);
    panel_ = std::make_shared<View>();
    panel_->setBackgroundColor(Color::white());
    addSubview(panel_);
    // The bar's buttons are made here and not in the constructor, where no weak pointer to the
    // sheet can be had yet. It also lets doneTitle and cancelTitle be changed before showInWindow.
    std::weak_ptr<StringPickerSheet> weak = std::static_pointer_cast<StringPickerSheet>(weak_from_this().lock());
    auto titleLabel = makeLabel(title_, Font::boldSystem(16), 1);
    // Gives the label its width, which the toolbar takes from the frame when it places the item.
    titleLabel->sizeToFit();
    toolbar_->setItems({
        BarButtonItem::withTitle(cancelTitle, [weak](BarButtonItem&) {
            if (auto s = weak.lock()) s->userCancel();
        }),
        BarButtonItem::withSystemItem(SystemItem::FlexibleSpace),
        BarButtonItem::withCustomView(titleLabel),
        BarButtonItem::withSystemItem(SystemItem::FlexibleSpace),
        BarButtonItem::withTitle(doneTitle, [weak](BarButtonItem&) {
            if (auto s = weak.lock()) s->userDone();
        }),
    });
    panel_->addSubview(toolbar_);
    panel_->addSubview(picker_);
    // Called directly, because a change of bounds while the sheet was being added came before the
    // panel was filled.
    layoutPanel();
    return true;
}

void StringPickerSheet::boundsDidChange() { layoutPanel(); }

void StringPickerSheet::layoutPanel() {
    screenChanged();
    // A sheet can be resized before it is first shown, when there is no panel yet.
    if (!panel_) return;
    const Rect b = bounds();
    // 260 is the bar's 44 and the wheel's 216.
    panel_->setFrame({0, b.height() - 260, b.width(), 260});
    toolbar_->setFrame({0, 0, b.width(), 44});
    picker_->setFrame({0, 44, b.width(), 216});
}

void StringPickerSheet::userDone() {
    // Leaving the window may drop the last other reference, while the picker, the rows and the
    // callback are still needed below.
    auto keep = weak_from_this().lock();
    visible_ = false;
    removeFromSuperview();
    // With no rows there is nothing to choose: that ends as a cancel.
    if (rows_.empty()) {
        if (cancel_) cancel_();
        return;
    }
    // The sheet's own source counts rows_, which is not empty here, so the index is within it and
    // not -1.
    const long index = picker_->selectedRow(0);
    if (done_) done_(index, rows_[static_cast<std::size_t>(index)]);
}

void StringPickerSheet::userCancel() {
    auto keep = weak_from_this().lock();
    visible_ = false;
    removeFromSuperview();
    // Called after the sheet has closed, as in userDone, so the callback finds it no longer
    // visible.
    if (cancel_) cancel_();
}

}  // namespace pf::ui
