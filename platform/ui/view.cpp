/*
 * Keeps the tree of views, its geometry and its layout, with windows and the application object on
 * top. Adding and moving subviews goes through insertSubview and detach, which keep the parent's
 * list and the child's raw back link in step. A size change made by setFrame or setBounds marks
 * the view for layout, may carry its subviews along and then calls boundsDidChange, through which
 * a window sizes its root screen. Turning the device starts that chain from the application.
 * Setters also bump one process-wide counter, often before they know whether anything will change.
 */
#include "platform/ui/view.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/screen_changes.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

namespace {
// Relaxed access keeps the count exact but orders no other memory: seeing a new count does not
// mean seeing another thread's writes.
std::atomic<std::uint64_t> changes{0};
}

void screenChanged() { changes.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t screenChanges() { return changes.load(std::memory_order_relaxed); }
// The count is unsigned, so taking back more than was counted wraps round to a huge number.
void screenChangesTakenBack(std::uint64_t n) { changes.fetch_sub(n, std::memory_order_relaxed); }

// ---- Layer

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    // The key argument replaces whatever key the animation carried. A running animation with that
    // key is dropped, while the history keeps both.
    animation.key = key;
    removeAnimation(key);
    history_.push_back(animation);
    animations_.push_back(std::move(animation));
}

void Layer::removeAnimation(const std::string& key) {
    std::erase_if(animations_, [&](const LayerAnimation& a) { return a.key == key; });
}

void Layer::removeAllAnimations() { animations_.clear(); }

void Layer::addSublayer(std::shared_ptr<ShapeLayer> shape) {
    screenChanged();
    if (shape && !holds(shape)) sublayers.push_back(std::move(shape));
}

void Layer::removeSublayer(const std::shared_ptr<ShapeLayer>& shape) { screenChanged(); std::erase(sublayers, shape); }

bool Layer::holds(const std::shared_ptr<ShapeLayer>& shape) const {
    return std::find(sublayers.begin(), sublayers.end(), shape) != sublayers.end();
}

// The pointer leads into animations_, so it holds only until an animation is next added or
// removed.
const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    for (const auto& a : animations_)
        if (a.key == key) return &a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : animations_) keys.push_back(a.key);
    return keys;
}

// ---- View

View::View(Rect frame) : frame_(frame), bounds_({0, 0}, frame.size) {}

// Subviews and recognisers can outlive this view through other owners, and their links back are
// raw pointers, so they are cleared here.
View::~View() {
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : gestures_) g->view_ = nullptr;
}

void View::runAfter(std::chrono::duration<double> delay, std::function<void()> fn, std::string label) {
    if (!delayed_) delayed_ = std::make_unique<pf::ScheduledTasks>();
    delayed_->add(RunLoop::main().after(delay, std::move(fn), std::move(label)));
}

void View::setFrame(Rect frame) {
    screenChanged();
    pf::checkMainThread("View::setFrame");
    const Size old = frame_.size;
    const bool resized = frame.size != old;
    frame_ = frame;
    // A mere move ends here, with no layout. On a resize the bounds keep their origin, the scroll
    // offset, and boundsDidChange comes last so that overrides see the subviews already carried.
    if (resized) {
        bounds_.size = frame.size;
        needsLayout_ = true;
        if (resizesSubviews_) resizeSubviews(*this, old);
        boundsDidChange();
    }
}

void View::setBounds(Rect bounds) {
    screenChanged();
    const bool changed = bounds != bounds_;
    const Size old = bounds_.size;
    // Read before the frame's size changes, because the view grows about its centre: a frame at
    // (10, 10) of 100 x 50 given bounds 200 wide keeps centre (60, 35) and moves to (-40, 10).
    const Point c = center();
    bounds_ = bounds;
    frame_.size = bounds.size;
    frame_.origin = {c.x - bounds.size.width / 2, c.y - bounds.size.height / 2};
    if (changed) {
        needsLayout_ = true;
        // A change of origin alone is a scroll: it asks for layout and reports the change, but
        // carries no subviews.
        if (resizesSubviews_ && old != bounds.size) resizeSubviews(*this, old);
        boundsDidChange();
    }
}

namespace {

bool near(double a, double b) { return std::abs(a - b) < 0.5; }

// The start and length along one axis of a part of a side that was `old` long and is now `d` longer. `across`: the
// axis is the width, where a part kept within the side margins (20 points or less at both ends: a field or a label
// across a row) grows too.
std::pair<double, double> follow(double start, double length, double old, double d, bool across) {
    // With a side going from 320 to 480 (d = 160), across: a field at 10 of length 300 grows to
    // 460, a button at 260 of length 50 moves to 420, and a centred one at 110 of length 100 moves
    // to 190.
    const double end = start + length;
    const bool toFarEdge = end <= old + 0.5 && old - end <= 20;
    const bool withinMargins = across && toFarEdge && start > -0.5 && start <= 20;
    // Growth is tried first because a view spanning the whole side is also centred and would
    // otherwise only shift. A shrink that would leave no length falls through to the later rules.
    if ((near(end, old) || withinMargins) && start < old / 2 && length + d > 0) return {start, length + d};
    if (toFarEdge && start >= old / 2) return {start + d, length};
    if (near(start + length / 2, old / 2) && start > -0.5) return {start + d / 2, length};
    return {start, length};
}

}  // namespace

void View::resizeAlong(View& view, Size old, bool down) {
    const Size now = view.bounds().size;
    const double dx = now.width - old.width, dy = down ? now.height - old.height : 0;
    // Changes under half a point are ignored, in line with the tolerance of near().
    if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) return;
    // Content as wide as the scroll view was takes the new width; content 960 wide in a view of
    // 320 keeps its own.
    if (auto* scroll = dynamic_cast<ScrollView*>(&view); scroll && near(scroll->contentSize().width, old.width))
        scroll->setContentSize({now.width, scroll->contentSize().height});
    for (const auto& s : view.subviews()) {
        const Rect f = s->frame();
        // Along one axis that changed, while it still lies where it was last carried to: where it lay when its
        // container last had the new length; otherwise by the rule read from where it lay when the container's length
        // was nearest the new one (a container resized in steps, 568 to 320 to 256 points and then to 504, carries
        // it from where it lay at 568, as one resize from 568 to 504 does). Moved since, it is carried from where it
        // lies now.
        const auto along = [&](int axis, double start, double length, double from, double to) -> std::pair<double, double> {
            if (std::abs(to - from) < 0.5) return {start, length};
            auto& carried = s->carried_[axis];
            // Anything that moved or resized the subview by half a point or more since the last
            // carry makes the old record worthless, so it starts again from the present place.
            const bool stayed = carried && near(carried->placedStart, start) && near(carried->placedLength, length);
            if (!stayed) carried = Carried{{{start, length, from}}};
            auto& at = carried->at;
            const auto lengthOf = [&](double within) {
                return std::find_if(at.begin(), at.end(), [&](const Carried::At& a) { return near(a.within, within); });
            };
            // The place last computed for a length is stored only now, when the container leaves
            // that length. At six entries the second is dropped, so the first, the place before
            // any carrying, survives.
            if (lengthOf(from) == at.end()) {
                // (A few lengths are enough: upright and turned, with and without bars.)
                if (at.size() >= 6) at.erase(at.begin() + 1);
                at.push_back({start, length, from});
            }
            std::pair<double, double> placed;
            // A row at 280 of length 30 stays put when its container goes from 568 to 320. Read
            // afresh on the way back, it would end 10 points from the foot and move to 528; the
            // record returns it to 280.
            if (auto same = lengthOf(to); same != at.end()) {
                placed = {same->start, same->length};
            } else {
                // The list holds at least the length being left, so there is a nearest entry; on a
                // tie the earlier one wins.
                const auto nearest = std::min_element(at.begin(), at.end(), [&](const Carried::At& a, const Carried::At& b) {
                    return std::abs(a.within - to) < std::abs(b.within - to);
                });
                placed = follow(nearest->start, nearest->length, nearest->within, to - nearest->within, axis == 0);
            }
            // The next carry compares the frame with these two values, so a setFrame override that
            // settles elsewhere counts as a move.
            carried->placedStart = placed.first;
            carried->placedLength = placed.second;
            return placed;
        };
        auto [x, width] = along(0, f.x(), f.width(), old.width, now.width);
        // Without `down`, both lengths passed are equal, so the vertical axis comes back untouched
        // and its record is not changed.
        auto [y, height] = along(1, f.y(), f.height(), down ? old.height : now.height, now.height);
        if (Rect{x, y, width, height} == f) continue;
        s->setFrame({x, y, width, height});
        // A subview that resizes its own subviews has done so inside setFrame, and a second pass
        // would move them twice. The size is read back because an override may have kept the old
        // one.
        if (s->resizesSubviews() || f.size == s->frame().size) continue;
        // Plain containers carry their own parts along; a plain scroll view only across (its content's height is
        // its own).
        const View& sub = *s;
        const auto& type = typeid(sub);
        if (type == typeid(View) || type == typeid(ImageView)) resizeAlong(*s, f.size, true);
        else if (type == typeid(ScrollView)) resizeAlong(*s, f.size, false);
    }
}

void resizeSubviews(View& view, Size old) { View::resizeAlong(view, old, true); }

// Only the origin moves, so there is no layout, no boundsDidChange and no call to a setFrame
// override.
void View::setCenter(Point c) { screenChanged(); frame_.origin = {c.x - frame_.size.width / 2, c.y - frame_.size.height / 2}; }

Rect View::convertToWindow(Rect r) const {
    Point o = r.origin;
    const View* v = this;
    // Each step takes off the view's scroll offset and adds its place in its parent. A view at y
    // 150 in a scroll view at y 64, scrolled by 100, comes out at 150 - 100 + 64 = 114. Transforms
    // are not applied.
    while (v) {
        o.x -= v->bounds_.origin.x;
        o.y -= v->bounds_.origin.y;
        const View* parent = v->superview_;
        if (!parent) break;
        o.x += v->frame_.origin.x;
        o.y += v->frame_.origin.y;
        v = parent;
    }
    // The outermost view's own scroll offset does not move it within itself.
    if (v) {
        o.x += v->bounds_.origin.x;
        o.y += v->bounds_.origin.y;
    }
    return {o, r.size};
}

void View::addSubview(const ViewPtr& v) {
    screenChanged();
    pf::checkMainThread("View::addSubview");
    if (!v || v.get() == this) return;
    // The view leaves its old place before the index is worked out, so adding a present subview
    // again brings it to the front of its level.
    if (v->superview_ == this) {
        detach(v.get());
    } else {
        v->removeFromSuperview();
    }
    insertSubview(v, indexForNewSubview(*v));
}

void View::insertSubview(const ViewPtr& v, std::size_t index) {
    screenChanged();
    pf::checkMainThread("View::insertSubview");
    // Taking in one's own ancestor would close the tree into a loop, and walks up the superviews
    // would not end.
    if (!v || v.get() == this || isDescendantOf(v.get())) return;
    if (v->superview_ == this) {
        detach(v.get());
    } else {
        if (v->superview_) v->removeFromSuperview();
        // Carried along in another container, it is carried from where it lies in this one.
        for (auto& axis : v->carried_) axis.reset();
    }
    // The index counts in the list without `v`: in A, B, C, inserting A at 2 gives B, C, A. An
    // index past the end appends.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), v);
    v->superview_ = this;
    needsLayout_ = true;
    didAddSubview(v);
}

void View::insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling) {
    screenChanged();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(v);
    if (v == sibling) return;
    if (v && v->superview_ == this) detach(v.get());
    // Detaching shifts the list and invalidates the iterator. To put A below C in A, B, C, C is
    // found again at 1 in B, C, which gives B, A, C; the old index 2 would put A above C.
    it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(v, static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling) {
    screenChanged();
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(v);
    if (v == sibling) return;
    if (v && v->superview_ == this) detach(v.get());
    it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // One past the sibling's fresh position: A above B in A, B, C gives B, A, C.
    insertSubview(v, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::detach(View* v) {
    screenChanged();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](const ViewPtr& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;  // alive until detached
    // The hook runs while the view is still in the list and linked to this parent.
    willRemoveSubview(keep);
    subviews_.erase(it);
    v->superview_ = nullptr;
}

void View::removeFromSuperview() {
    screenChanged();
    pf::checkMainThread("View::removeFromSuperview");
    // Kept in a local because detach clears superview_, and the parent still has to be marked for
    // layout.
    View* parent = superview_;
    if (!parent) return;
    parent->detach(this);
    parent->needsLayout_ = true;
}

void View::bringSubviewToFront(const ViewPtr& v) {
    screenChanged();
    if (!v || v->superview_ != this) return;
    detach(v.get());
    // In a window the front means the top of the view's own overlay level, so content stays under
    // alerts and toasts.
    insertSubview(v, indexForNewSubview(*v));
}

void View::sendSubviewToBack(const ViewPtr& v) {
    screenChanged();
    if (!v || v->superview_ != this) return;
    detach(v.get());
    insertSubview(v, 0);
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

ViewPtr View::viewWithTag(long tag) {
    // Tags start at 0, so a search for 0 stops at the first view nobody has tagged, often this
    // one.
    if (tag_ == tag) return weak_from_this().lock();
    for (const auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    if (!dynamic_cast<const Window*>(v)) return nullptr;
    return std::static_pointer_cast<Window>(std::const_pointer_cast<View>(v->weak_from_this().lock()));
}

bool View::isEffectivelyHidden() const {
    for (const View* v = this; v; v = v->superview_) {
        // Each alpha is judged alone, not multiplied: 0.05 inside 0.05 still counts as showing.
        if (v->hidden_ || v->alpha_ < 0.01) return true;
        if (!v->superview_) return !dynamic_cast<const Window*>(v);
    }
    return true;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    screenChanged();
    if (!g) return;
    // A recogniser serves one view at a time; adding it again to the same view moves it to the end
    // of the list.
    if (auto old = g->view()) old->removeGestureRecognizer(g);
    gestures_.push_back(g);
    g->view_ = this;
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    screenChanged();
    if (std::erase(gestures_, g) > 0) g->view_ = nullptr;
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the layout runs, so a request made during layoutSubviews stays pending
        // for the next call.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto subs = subviews_;  // layout may change the list
    // Subviews are visited even when this view needed nothing, since setNeedsLayout on a child
    // does not mark its parents.
    for (const auto& s : subs) s->layoutIfNeeded();
}

void View::sizeToFit() {
    screenChanged();
    const Size s = sizeThatFits(frame_.size);
    setFrame({frame_.origin, s});
}

// ---- Window

Window::Window(Rect frame) : View(frame.isEmpty() ? Rect{{0, 0}, Application::shared().screenSize()} : frame) {}

Window::~Window() = default;

std::size_t Window::indexForNewSubview(const View& v) const {
    const auto& subs = subviews();
    // Walks down past views of a higher level and stops at an equal one, so the newest of a level
    // lies on top: for levels 0, 0, 10, 30 a new 10 goes in at index 3.
    std::size_t i = subs.size();
    while (i > 0 && subs[i - 1]->overlayLevel_ > v.overlayLevel_) --i;
    return i;
}

void Window::addOverlay(const ViewPtr& v, OverlayLevel level) {
    screenChanged();
    if (!v) return;
    // The level must be set before addSubview, which reads it to choose the position.
    v->overlayLevel_ = static_cast<int>(level);
    v->setFrame(bounds());
    addSubview(v);
}

std::vector<ViewPtr> Window::subviewsWithTag(long tag) const {
    std::vector<ViewPtr> out;
    for (const auto& s : subviews())
        if (s->tag() == tag) out.push_back(s);
    return out;
}

void Window::boundsDidChange() {
    if (root_ && root_->isViewLoaded()) root_->view()->setFrame(bounds());
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    screenChanged();
    if (vc == root_) return;
    auto old = root_;
    // The old screen is told it will disappear while its view is still in the window. Both
    // transitions end only after the views are swapped. On a window not yet shown none are sent;
    // makeKeyAndVisible does that later.
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    root_ = vc;
    if (vc) {
        auto v = vc->view();
        v->setFrame(bounds());
        // Above what the window already holds (a view the application put there first stays behind its screens),
        // below the overlays.
        addSubview(v);
        if (visible_) vc->beginAppearanceTransition(true, false);
    }
    if (old && visible_) old->endAppearanceTransition();
    if (vc && visible_) vc->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    screenChanged();
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    Application::shared().addWindow(self);
    Application::shared().makeKey(self);
    setHidden(false);
    // A repeated call only makes the window key and unhides it. Hiding does not clear visible_, so
    // showing the window again sends no second appearance.
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return Application::shared().keyWindow(); }

// ---- Application

Application& Application::shared() { return Environment::current().get<Application>(); }

void Application::makeKey(const std::shared_ptr<Window>& w) {
    screenChanged();
    // windows_ owns the window while key_ is a weak link. A null window is not added but does
    // clear the key window.
    addWindow(w);
    key_ = w;
}

void Application::addWindow(const std::shared_ptr<Window>& w) {
    screenChanged();
    if (!w || std::find(windows_.begin(), windows_.end(), w) != windows_.end()) return;
    windows_.push_back(w);
}

void Application::removeWindow(const Window* w) {
    screenChanged();
    // Compares raw pointers, so no shared_ptr is needed to ask. key_ is left alone and empties
    // when the window's last owner lets go.
    std::erase_if(windows_, [&](const std::shared_ptr<Window>& x) { return x.get() == w; });
}

void Application::setDeviceOrientation(DeviceOrientation orientation) {
    screenChanged();
    if (orientation == orientation_) return;
    const Rect before{{0, 0}, screen_};
    // Only a change between upright and sideways swaps the sides, 320 x 568 becoming 568 x 320;
    // from one landscape to the other the size stays.
    if (isLandscape(orientation) != isLandscape(orientation_)) screen_ = {screen_.height, screen_.width};
    orientation_ = orientation;
    const Rect after{{0, 0}, screen_};
    // A snapshot: laying a window out may add or remove windows.
    const auto windows = windows_;
    for (const auto& w : windows) {
        // A window that did not fill the old screen exactly keeps its frame.
        if (w->frame() != before) continue;
        w->setFrame(after);
        // What the application put on the window beside its screens (a strip behind the status bar) turns too.
        resizeSubviews(*w, before.size);
        w->layoutIfNeeded();
    }
    // Posted after the windows are laid out, so observers read the new sizes.
    pf::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

bool Application::canOpenURL(const std::string& url) const {
    if (url.empty()) return false;
    // An entry may be a whole URL or a scheme: with "tel" listed, "tel:123" passes by the part
    // before its first colon, while ":123" has no scheme and fails.
    if (openable_.count(url)) return true;
    const auto colon = url.find(':');
    return colon != std::string::npos && colon > 0 && openable_.count(url.substr(0, colon));
}

bool Application::openURL(const std::string& url) {
    const bool ok = canOpenURL(url);
    if (ok) opened_.push_back(url);
    return ok;
}

}  // namespace pf::ui
