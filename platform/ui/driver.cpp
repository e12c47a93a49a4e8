#include "platform/ui/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <map>
#include <sstream>

#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/utf8.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/map_view.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "platform/ui/slider.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace pf::ui {

namespace {

// How far above a field its caption may end.
constexpr double kCaptionGap = 30;

void collect(const ViewPtr& v, std::vector<ViewPtr>& out) {
    out.push_back(v);
    for (const auto& s : v->subviews()) collect(s, out);
}

// The buttons that show inside a view, back to front, added to `buttons`.
void addButtons(const ViewPtr& v, std::vector<std::shared_ptr<Button>>& buttons) {
    std::vector<ViewPtr> inside;
    collect(v, inside);
    for (const auto& view : inside)
        if (auto b = std::dynamic_pointer_cast<Button>(view); b && !b->isEffectivelyHidden()) buttons.push_back(b);
}

// Every view of the window, back to front.
std::vector<ViewPtr> preorder(const std::shared_ptr<Window>& w) {
    std::vector<ViewPtr> out;
    if (w) collect(w, out);
    return out;
}

// The first text a view holds (a label's), for a control that shows its name on labels of its own.
std::string firstTextWithin(const View& v) {
    for (const auto& s : v.subviews()) {
        if (s->isHidden() || s->alpha() < 0.01) continue;
        if (auto l = std::dynamic_pointer_cast<Label>(s); l && !l->text().empty()) return l->text();
        if (auto text = firstTextWithin(*s); !text.empty()) return text;
    }
    return {};
}

// What a view means to a person: its text or title, else its accessibility label; a button without either is named
// by the first text it holds (a tile or a row's cover that carries its own labels).
std::string meaningOf(const ViewPtr& v) {
    if (auto b = std::dynamic_pointer_cast<Button>(v); b && !b->currentTitle().empty()) return b->currentTitle();
    if (!v->accessibilityLabel().empty()) return v->accessibilityLabel();
    if (std::dynamic_pointer_cast<Button>(v)) return firstTextWithin(*v);
    return {};
}

std::string describeView(const ViewPtr& v) {
    std::string d = v->className();
    if (auto b = std::dynamic_pointer_cast<Button>(v)) return d + " \"" + meaningOf(b) + "\"";
    if (auto l = std::dynamic_pointer_cast<Label>(v)) return d + " \"" + l->text() + "\"";
    if (!v->accessibilityIdentifier().empty()) return d + " \"" + v->accessibilityIdentifier() + "\"";
    return d;
}

// The caption a person reads for a field that has no placeholder: the nearest label before it on its row, else the
// nearest one just above it, among the views beside it (a form's caption, an alert's title over its field).
std::shared_ptr<Label> captionOf(const View& field) {
    auto parent = field.superview();
    if (!parent) return nullptr;
    const Rect f = field.frameInWindow();
    std::shared_ptr<Label> left, above;
    double leftEdge = -1e9, aboveEdge = -1e9;
    for (const auto& s : parent->subviews()) {
        auto l = std::dynamic_pointer_cast<Label>(s);
        if (!l || l->text().empty() || l->isHidden() || l->alpha() < 0.01) continue;
        const Rect r = l->frameInWindow();
        const bool sameRow = r.midY() >= f.y() && r.midY() <= f.maxY();
        if (sameRow && r.maxX() <= f.x() + 1 && r.maxX() > leftEdge) {
            left = l;
            leftEdge = r.maxX();
        }
        const bool overlapsAcross = r.x() < f.maxX() && f.x() < r.maxX();
        if (overlapsAcross && r.maxY() <= f.y() + 1 && f.y() - r.maxY() <= kCaptionGap && r.maxY() > aboveEdge) {
            above = l;
            aboveEdge = r.maxY();
        }
    }
    return left ? left : above;
}

// A title as a person reads it: the spaces drawn between its letters (添 加, 确 认) are spacing, not words.
std::string withoutSpacing(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ' || s[i] == '\t') continue;
        if (s.compare(i, 3, "\u3000") == 0) {  // the ideographic space
            i += 2;
            continue;
        }
        if (s.compare(i, 2, "\u00a0") == 0) {  // the no-break space
            i += 1;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Whether a title shows the query, its letter spacing aside.
bool titleShows(const std::string& title, const std::string& q) {
    if (title == q) return true;
    if (title.empty() || q.empty()) return false;
    const std::string bare = withoutSpacing(q);
    return !bare.empty() && withoutSpacing(title) == bare;
}

// What a view shows that a query can name.
bool shows(const ViewPtr& v, const std::string& q) {
    if (!v->accessibilityIdentifier().empty() && v->accessibilityIdentifier() == q) return true;
    if (!v->accessibilityLabel().empty() && v->accessibilityLabel() == q) return true;
    if (auto b = std::dynamic_pointer_cast<Button>(v)) return titleShows(b->currentTitle(), q);
    if (auto l = std::dynamic_pointer_cast<Label>(v)) return titleShows(l->text(), q);
    if (auto f = std::dynamic_pointer_cast<TextField>(v)) return fieldName(*f) == q || (!f->isSecureTextEntry() && f->text() == q);
    if (auto t = std::dynamic_pointer_cast<TextView>(v)) return fieldName(*t) == q || t->text() == q;
    if (auto s = std::dynamic_pointer_cast<SegmentedControl>(v))
        return std::find(s->items().begin(), s->items().end(), q) != s->items().end();
    return false;
}

// A tap gesture that one tap runs.
bool isSingleTap(const std::shared_ptr<GestureRecognizer>& g) {
    auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(g);
    return tap && tap->isEnabled() && tap->numberOfTapsRequired <= 1;
}

// What a tap on the view reaches that acts on it: a control, a tap gesture's view, a table or collection cell, the
// view itself or its nearest ancestor of these; null when nothing acts on it.
ViewPtr tapReceiver(const ViewPtr& view) {
    for (ViewPtr r = view; r; r = r->superview()) {
        if (std::dynamic_pointer_cast<Control>(r) || std::dynamic_pointer_cast<TableViewCell>(r) ||
            std::dynamic_pointer_cast<CollectionViewCell>(r))
            return r;
        for (const auto& g : r->gestureRecognizers())
            if (isSingleTap(g)) return r;
    }
    return nullptr;
}

bool respondsToTap(const ViewPtr& view) { return tapReceiver(view) != nullptr; }

// The front-most view that takes a touch at a window point: shown, with user interaction on along its ancestors
// and inside every ancestor that clips.
ViewPtr viewAt(const std::shared_ptr<Window>& w, Point at) {
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const ViewPtr& v = *it;
        if (v->isEffectivelyHidden() || !v->isUserInteractionEnabled() || !v->frameInWindow().contains(at)) continue;
        bool blocked = false;
        for (auto p = v->superview(); p && !blocked; p = p->superview())
            blocked = !p->isUserInteractionEnabled() || (p->clipsToBounds() && !p->frameInWindow().contains(at));
        if (!blocked) return v;
    }
    return nullptr;
}

// Whether a bar item's title or kind says that it leaves the screen.
bool isWayBack(const BarButtonItem& item, const std::string& title) {
    if (item.systemItem == SystemItem::Done || item.systemItem == SystemItem::Cancel) return true;
    for (const char* back : {"返回", "取消", "完成", "关闭"})
        if (withoutSpacing(title) == back) return true;
    return false;
}


// Moves a scroll view's content by `delta` within its limits (a bounce past an edge springs back to it); whether
// it moved. A finger's stroke (`byFinger`) comes to rest where the view says (ScrollView::targetContentOffset).
bool moveContent(ScrollView& s, Point delta, bool byFinger = false) {
    if (!s.isScrollEnabled()) return false;
    const Rect limits = s.offsetLimits();
    const Point from = s.contentOffset();
    auto within = [&limits](Point p) {
        return Point{std::clamp(p.x, limits.x(), limits.maxX()), std::clamp(p.y, limits.y(), limits.maxY())};
    };
    Point to = within({from.x + delta.x, from.y + delta.y});
    if (byFinger) to = within(s.targetContentOffset(to, delta));
    if (std::abs(to.x - from.x) < 0.5 && std::abs(to.y - from.y) < 0.5) return false;
    s.setContentOffset(to);
    return true;
}

// Whether a scroll view's content can move along an axis at all.
bool scrollsAcross(const ScrollView& s) { return s.isScrollEnabled() && s.offsetLimits().width() >= 0.5; }
bool scrollsAlong(const ScrollView& s) { return s.isScrollEnabled() && s.offsetLimits().height() >= 0.5; }

// Pans a map by `delta` view points, as a finger dragging it: the ground under the finger follows it.
void panMap(MapView& map, Point delta) {
    const Rect b = map.bounds();
    map.setCenterCoordinate(map.convertPointToCoordinate({b.width() / 2 - delta.x, b.height() / 2 - delta.y}));
}

Error refusal(const std::string& why, const ViewPtr& v) { return makeError(why + ": " + describeView(v)); }

}  // namespace

std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > s.size()) n = 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string fieldName(const View& field) {
    if (auto f = dynamic_cast<const TextField*>(&field); f && !f->placeholder().empty()) return f->placeholder();
    if (!field.accessibilityLabel().empty()) return field.accessibilityLabel();
    // A text view that only shows a text (a message's body) has no caption to be typed into by.
    auto textView = dynamic_cast<const TextView*>(&field);
    if (!textView || textView->isEditable())
        if (auto caption = captionOf(field)) return caption->text();
    return field.accessibilityIdentifier();
}

Driver::Driver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

Driver::Driver() = default;

namespace {

// The changes counted that changed nothing the screen shows: the bars laid out again as they were.
struct UnseenChanges {
    std::uint64_t count = 0;
};

// What a view and its subviews show, as far as laying them out sets it: the kind, place and look of each view, the
// texts, fonts and colours of labels, buttons and fields, the pictures (by identity) of buttons and image views, the
// states of controls, and how often a view that draws itself asked to be drawn again.
void appendShown(std::string& out, const View& v) {
    const auto number = [&out](double d) { out.append(reinterpret_cast<const char*>(&d), sizeof d); };
    const auto colour = [&](const std::optional<Color>& c) {
        out += c ? 'c' : '-';
        if (c)
            for (double d : {c->r, c->g, c->b, c->a}) number(d);
    };
    const auto rect = [&](const Rect& r) {
        for (double d : {r.x(), r.y(), r.width(), r.height()}) number(d);
    };
    const auto pointer = [&](const void* p) { out.append(reinterpret_cast<const char*>(&p), sizeof p); };
    const auto label = [&](const Label& l) {
        out += l.text() + '\0' + l.font().name + '\0';
        number(l.font().size);
        out += l.font().bold ? 'b' : 'r';
        colour(l.textColor());
        out += static_cast<char>(l.textAlignment());
        out += static_cast<char>(l.lineBreakMode());
        number(l.numberOfLines());
    };
    out += v.className() + '\0';
    rect(v.frame());
    rect(v.bounds());
    number(v.alpha());
    out += v.isHidden() ? 'h' : 's';
    out += v.clipsToBounds() ? 'k' : '-';
    colour(v.backgroundColor());
    colour(v.tintColor());
    pointer(v.backgroundPatternImage().get());
    const Layer& layer = v.layer();
    for (double d : {layer.cornerRadius, layer.borderWidth, layer.shadow.opacity}) number(d);
    if (auto* l = dynamic_cast<const Label*>(&v)) label(*l);
    if (auto* b = dynamic_cast<const Button*>(&v)) {
        out += b->currentTitle() + '\0';
        colour(b->currentTitleColor());
        pointer(b->currentImage().get());
        pointer(b->backgroundImageForState(b->state()).get());
        pointer(b->backgroundImageForState(ControlState::Normal).get());
        colour(b->backgroundColorForState(b->state()));
        for (const EdgeInsets& e : {b->contentEdgeInsets(), b->titleEdgeInsets(), b->imageEdgeInsets()})
            for (double d : {e.top, e.left, e.bottom, e.right}) number(d);
        label(*b->titleLabel());
    }
    if (auto* i = dynamic_cast<const ImageView*>(&v)) {
        pointer(i->image().get());
        pointer(i->highlightedImage().get());
        number(i->contentMode());
    }
    if (auto* c = dynamic_cast<const Control*>(&v)) {
        out += c->isEnabled() ? 'e' : 'd';
        out += c->isSelected() ? 's' : '-';
        out += c->isHighlighted() ? 'h' : '-';
    }
    if (auto* f = dynamic_cast<const TextField*>(&v)) {
        out += f->text() + '\0' + f->placeholder() + '\0' + f->markedText() + '\0';
        out += f->isSecureTextEntry() ? 's' : '-';
        out += f->isFirstResponder() ? 'f' : '-';
        out += static_cast<char>(f->borderStyle());
        out += static_cast<char>(f->textAlignment());
        number(f->font().size);
        colour(f->textColor());
    }
    if (auto* t = dynamic_cast<const TextView*>(&v)) {
        out += t->text() + '\0' + t->markedText() + '\0';
        out += t->isFirstResponder() ? 'f' : '-';
        number(t->font().size);
        colour(t->textColor());
    }
    if (auto* scroll = dynamic_cast<const ScrollView*>(&v)) {
        number(scroll->contentSize().width);
        number(scroll->contentSize().height);
    }
    if (auto* sw = dynamic_cast<const Switch*>(&v)) out += sw->isOn() ? '1' : '0';
    if (auto* seg = dynamic_cast<const SegmentedControl*>(&v)) {
        for (const auto& item : seg->items()) out += item + '\0';
        number(seg->selectedSegmentIndex());
    }
    if (auto* slider = dynamic_cast<const Slider*>(&v)) number(slider->value());
    if (auto* page = dynamic_cast<const PageControl*>(&v)) {
        number(page->numberOfPages());
        number(page->currentPage());
    }
    if (auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&v)) out += spinner->isAnimating() ? 'a' : '-';
    number(v.displayRequests());
    out += '{';
    for (const auto& s : v.subviews()) appendShown(out, *s);
    out += '}';
}

}  // namespace

std::shared_ptr<Window> Driver::window() const {
    auto w = window_ ? window_ : Window::keyWindow();
    if (!w) return w;
    // Bars show what their controllers say now (titles and items may have changed since, some of them in fields
    // that count no change): they are laid out again, and when the window then shows what it showed before, that
    // counts no change to what the screen shows (see describe).
    std::string was, now;
    appendShown(was, *w);
    const std::uint64_t changes = screenChanges();
    for (const auto& v : preorder(w))
        if (std::dynamic_pointer_cast<NavigationBar>(v) || std::dynamic_pointer_cast<TabBar>(v)) v->setNeedsLayout();
    w->layoutIfNeeded();
    appendShown(now, *w);
    if (now == was) pf::env().get<UnseenChanges>().count += screenChanges() - changes;
    return w;
}

Result<ViewPtr> Driver::find(const std::string& query) const {
    auto w = window();
    if (!w) return makeError("no window");
    auto all = preorder(w);
    bool sawHidden = false;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!shows(*it, query)) continue;
        if ((*it)->isEffectivelyHidden()) {
            sawHidden = true;
            continue;
        }
        return *it;
    }
    return makeError(sawHidden ? "\"" + query + "\" is hidden" : "nothing shows \"" + query + "\"");
}

Result<void> Driver::checkReachable(const ViewPtr& view) const {
    auto at = landingPoint(view);
    if (!at) return at.error();
    return {};
}

Driver::Touch Driver::touchAt(Point at) const {
    auto w = window_ ? window_ : Window::keyWindow();
    if (!w) return {};
    ViewPtr touched = viewAt(w, at);
    return {touched, touched ? tapReceiver(touched) : nullptr};
}

Result<Point> Driver::landingPoint(const ViewPtr& view) const {
    if (!view) return makeError("no such view");
    // No layout pass here: it would rebuild bar buttons under the caller's feet.
    auto w = window_ ? window_ : Window::keyWindow();
    if (!w || view->window() != w) return refusal("not on this screen", view);
    if (view->isEffectivelyHidden()) return refusal("hidden", view);
    if (auto c = std::dynamic_pointer_cast<Control>(view); c && !c->isEnabled()) return refusal("disabled", view);
    const bool receivesItself = std::dynamic_pointer_cast<Control>(view) || !view->gestureRecognizers().empty();
    if (receivesItself && !view->isUserInteractionEnabled()) return refusal("user interaction is off", view);
    for (auto p = view->superview(); p; p = p->superview())
        if (!p->isUserInteractionEnabled()) return refusal("user interaction is off in " + describeView(p), view);

    // The finger lands in the middle of the part of the view that shows: what its clipping ancestors (scroll
    // views among them) leave of it. A view scrolled out of its scroll view's bounds takes no touch.
    Rect r = view->frameInWindow();
    for (auto p = view->superview(); p; p = p->superview()) {
        if (!p->clipsToBounds()) continue;
        const Rect shown = r.intersection(p->frameInWindow());
        if (shown.isEmpty() && !r.isEmpty()) return refusal("outside the visible part of " + describeView(p), view);
        if (!r.isEmpty()) r = shown;
    }
    // Nor does a view off the screen (a day of a calendar scrolled out to the left of it).
    if (!r.isEmpty()) {
        const Rect screen = r.intersection(w->frameInWindow());
        if (screen.isEmpty()) return refusal("off the screen", view);
        r = screen;
    }
    const Point at = r.isEmpty() ? r.origin : r.center();
    // Anything in front of the view that takes touches where the finger lands covers it (a navigation bar over
    // the content under it, an alert, a HUD that blocks touches).

    auto all = preorder(w);
    auto self = std::find(all.begin(), all.end(), view);
    for (auto it = self + 1; it != all.end(); ++it) {
        const ViewPtr& other = *it;
        if (other->isDescendantOf(view.get())) continue;
        if (other->isEffectivelyHidden() || !other->isUserInteractionEnabled()) continue;
        bool blocked = false;
        for (auto p = other->superview(); p && !blocked; p = p->superview())
            blocked = !p->isUserInteractionEnabled() || (p->clipsToBounds() && !p->frameInWindow().contains(at));
        if (blocked) continue;  // no touches there, or cut off where the finger lands by an ancestor that clips
        const Rect o = other->frameInWindow();
        if (!o.isEmpty() && o.contains(at)) return refusal("covered by " + describeView(other), view);
    }
    return at;
}

std::vector<ViewPtr> Driver::tappable(const std::string& query) const {
    auto w = window();
    std::vector<ViewPtr> out, receivers;
    for (const auto& v : preorder(w)) {
        if (!shows(v, query) || v->isEffectivelyHidden()) continue;
        auto receiver = tapReceiver(v);
        if (!receiver || !checkReachable(v)) continue;
        // A text inside the control it titles (a label on a button, in a cell) is one place to tap.
        if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) continue;
        receivers.push_back(receiver);
        out.push_back(v);
    }
    // In reading order: row by row from the top, left to right along a row.
    std::stable_sort(out.begin(), out.end(), [](const ViewPtr& a, const ViewPtr& b) {
        const Rect ra = a->frameInWindow(), rb = b->frameInWindow();
        if (std::abs(ra.midY() - rb.midY()) >= 1) return ra.midY() < rb.midY();
        return ra.x() < rb.x();
    });
    return out;
}

Result<void> Driver::tap(const std::string& query) {
    // "TEXT #N": the Nth of the places showing TEXT, in reading order (unless something shows all of it).
    std::string text = query;
    std::optional<std::size_t> which;
    if (const auto hash = query.rfind(" #"); hash != std::string::npos && hash + 2 < query.size() &&
                                             query.find_first_not_of("0123456789", hash + 2) == std::string::npos &&
                                             !find(query)) {
        text = pf::text::trim(query.substr(0, hash));
        which = static_cast<std::size_t>(std::strtoul(query.c_str() + hash + 2, nullptr, 10));
        if (*which == 0 || query.size() - hash > 6) return makeError("places are counted from #1");
    }
    auto found = find(text);
    if (!found) return found.error();
    auto v = found.value();
    // A finger goes for what answers a tap and shows where it can land: a text shown twice (a screen's title on
    // the bar in front, and its button) is tapped where it is a control, a gesture's view or a cell's. Two such
    // places are one too many: which one is said with #N.
    const auto places = tappable(text);
    if (which) {
        if (*which > places.size())
            return makeError("\"" + text + "\" shows in " + std::to_string(places.size()) + " place" +
                             (places.size() == 1 ? "" : "s") + " to tap, not #" + std::to_string(*which));
        v = places[*which - 1];
    } else if (places.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Rect r = places[i]->frameInWindow();
            list += "\n  #" + std::to_string(i + 1) + " " + describeView(tapReceiver(places[i])) + " at " +
                    pf::text::formatNumber(std::round(r.x())) + "," + pf::text::formatNumber(std::round(r.y()));
        }
        return makeError("\"" + text + "\" shows in " + std::to_string(places.size()) +
                         " places; say which with \"" + text + " #N\":" + list);
    } else if (places.size() == 1) {
        v = places.front();
    } else if (!respondsToTap(v)) {
        auto all = preorder(window());
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (*it == v || !shows(*it, text) || (*it)->isEffectivelyHidden() || !respondsToTap(*it)) continue;
            v = *it;
            break;
        }
    }
    if (auto seg = std::dynamic_pointer_cast<SegmentedControl>(v); seg && v->accessibilityIdentifier() != text) {
        if (auto ok = checkReachable(v); !ok) return ok;
        const auto& items = seg->items();
        seg->userSelect(static_cast<std::size_t>(std::find(items.begin(), items.end(), text) - items.begin()));
        return {};
    }
    return tapView(v);
}

Result<void> Driver::tapView(const ViewPtr& view) {
    auto at = landingPoint(view);
    if (!at) return at.error();
    return tapInWindow(view, *at);
}

Result<void> Driver::tapAt(const std::string& query, Point at) {
    auto found = find(query);
    if (!found) return found.error();
    const Rect b = found.value()->bounds();
    if (at.x < b.x() || at.y < b.y() || at.x > b.maxX() || at.y > b.maxY())
        return refusal("the point lies outside", found.value());
    return tapViewAt(found.value(), at);
}

Result<void> Driver::tapViewAt(const ViewPtr& view, Point at) {
    if (auto ok = checkReachable(view); !ok) return ok;
    return tapInWindow(view, view->convertToWindow({at.x, at.y, 0, 0}).origin);
}

Result<void> Driver::tapInWindow(const ViewPtr& view, Point at) {
    std::shared_ptr<GestureRecognizer> recognised;
    for (ViewPtr r = view; r; r = r->superview()) {
        if (auto c = std::dynamic_pointer_cast<Control>(r); c && !recognised) {
            c->simulateTap();
            return {};
        }
        for (const auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(r->gestureRecognizers())) {
            if (!isSingleTap(g)) continue;
            if (recognised && !recognised->canRecognizeWith(*g)) continue;
            // Where the finger landed, in the recogniser's view (a popup tells its content from its mask by it).
            const Rect in = r->frameInWindow();
            g->setLocation({at.x - in.x() + r->bounds().x(), at.y - in.y() + r->bounds().y()});
            if (g->recognize()) {
                if (!recognised) recognised = g;
            }
        }
        if (recognised) {
            // The first recogniser took the touch; only simultaneous ones further up may join.
            continue;
        }
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(r)) {
            auto table = enclosing<TableView>(cell->superview());
            auto ip = table ? table->indexPathForCell(*cell) : std::nullopt;
            if (!ip) return refusal("the cell is not in a table", cell);
            return table->userSelectRow(*ip);
        }
        if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(r)) {
            auto cv = enclosing<CollectionView>(cell->superview());
            auto ip = cv ? cv->indexPathForCell(*cell) : std::nullopt;
            if (!ip) return refusal("the cell is not in a collection", cell);
            return cv->userSelectItem(*ip);
        }
    }
    if (recognised) return {};
    return refusal("nothing responds to a tap on", view);
}

Result<void> Driver::doubleTap(const std::string& query) {
    auto found = find(query);
    if (!found) return found.error();
    return doubleTapView(found.value());
}

Result<void> Driver::doubleTapView(const ViewPtr& view) {
    if (auto ok = checkReachable(view); !ok) return ok;
    std::shared_ptr<GestureRecognizer> doubled;
    for (ViewPtr r = view; r && !doubled; r = r->superview())
        for (const auto& g : r->gestureRecognizers()) {
            auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(g);
            if (tap && tap->isEnabled() && tap->numberOfTapsRequired == 2) {
                doubled = g;
                break;
            }
        }
    if (!doubled) return refusal("nothing responds to a double tap on", view);
    // The first tap lands as a tap does; a view that answers no single tap lets it pass.
    if (respondsToTap(view))
        if (auto first = tapView(view); !first) return first;
    doubled->recognize();
    return {};
}

Result<void> Driver::drag(Point from, Point to) {
    auto w = window();
    if (!w) return makeError("no window");
    const ViewPtr hit = viewAt(w, from);
    if (!hit) return makeError("nothing takes a touch at " + pf::text::formatNumber(from.x) + " " + pf::text::formatNumber(from.y));
    std::shared_ptr<PanGestureRecognizer> pan;
    for (ViewPtr r = hit; r && !pan; r = r->superview())
        for (const auto& g : r->gestureRecognizers())
            if (auto p = std::dynamic_pointer_cast<PanGestureRecognizer>(g); p && p->isEnabled()) {
                pan = p;
                break;
            }
    if (!pan) {
        // No drag gesture: the map or the scrolling view under the finger follows it.
        const Point delta{to.x - from.x, to.y - from.y};
        for (ViewPtr r = hit; r; r = r->superview()) {
            if (auto map = std::dynamic_pointer_cast<MapView>(r)) {
                panMap(*map, delta);
                return {};
            }
            auto scroll = std::dynamic_pointer_cast<ScrollView>(r);
            if (!scroll || !scroll->isScrollEnabled()) continue;
            const bool across = std::abs(delta.x) > std::abs(delta.y);
            if (across ? !scrollsAcross(*scroll) : !scrollsAlong(*scroll)) continue;
            if (!moveContent(*scroll, {-delta.x, -delta.y}, true))
                return refusal("at the edge of its content", scroll);
            return {};
        }
    }
    if (!pan) return refusal("nothing takes a drag at that point of", hit);
    auto target = pan->view();
    if (!target) return refusal("nothing takes a drag at that point of", hit);
    // Window points into the recogniser's view's coordinates.
    const Rect shown = target->frameInWindow();
    const Rect bounds = target->bounds();
    auto local = [&](double x, double y) { return Point{x - shown.x() + bounds.x(), y - shown.y() + bounds.y()}; };
    const double dx = to.x - from.x, dy = to.y - from.y;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(dx, dy) / 10)));
    std::vector<Point> points;
    for (int i = 0; i <= steps; ++i) points.push_back(local(from.x + dx * i / steps, from.y + dy * i / steps));
    if (!pan->simulateDrag(points)) return refusal("the drag was refused by", target);
    return {};
}

Result<void> Driver::slide(const std::string& query, double value) {
    auto found = find(query);
    if (!found) return found.error();
    auto slider = std::dynamic_pointer_cast<Slider>(found.value());
    if (!slider) return refusal("not a slider", found.value());
    return slideView(slider, value);
}

Result<void> Driver::slideView(const std::shared_ptr<Slider>& slider, double value) {
    if (auto ok = checkReachable(slider); !ok) return ok;
    const Point from = slider->convertToWindow({slider->thumbCenter(), {0, 0}}).origin;
    const Point to = slider->convertToWindow({slider->thumbCenterFor(value), {0, 0}}).origin;
    return drag(from, to);
}

Result<ViewPtr> Driver::textInput(const std::string& query) const {
    auto w = window();
    if (!w) return makeError("no window");
    // A field is named by its placeholder, text or identifier, whatever it holds now.
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!std::dynamic_pointer_cast<TextField>(*it) && !std::dynamic_pointer_cast<TextView>(*it)) continue;
        if (shows(*it, query) && !(*it)->isEffectivelyHidden()) {
            if (auto ok = checkReachable(*it); !ok) return ok.error();
            return *it;
        }
    }
    auto found = find(query);
    if (!found) return found.error();
    return refusal("not a text field", found.value());
}

Result<void> Driver::type(const std::string& query, const std::string& text, bool replace) {
    auto input = textInput(query);
    if (!input) return input.error();
    const ViewPtr target = input.value();
    if (auto f = std::dynamic_pointer_cast<TextField>(target)) {
        if (!f->becomeFirstResponder()) return refusal("the field does not take focus", f);
        if (replace && !f->text().empty()) f->userReplace({0, f->textLength()}, "");
        for (const auto& ch : characters(text)) f->userReplace({f->textLength(), 0}, ch);
        return {};
    }
    auto tv = std::static_pointer_cast<TextView>(target);
    if (!tv->becomeFirstResponder()) return refusal("the text view does not take focus", tv);
    if (replace && !tv->text().empty()) tv->userReplace({0, tv->textLength()}, "");
    for (const auto& ch : characters(text)) tv->userReplace({tv->textLength(), 0}, ch);
    return {};
}

Result<void> Driver::pressReturn() {
    auto w = window();
    auto f = w ? std::dynamic_pointer_cast<TextField>(w->firstResponder()) : nullptr;
    if (!f) return makeError("no field has focus");
    f->userReturn();
    return {};
}

Result<ReturnKeyType> Driver::pressReturn(const std::string& query) {
    auto input = textInput(query);
    if (!input) return input.error();
    auto f = std::dynamic_pointer_cast<TextField>(input.value());
    if (!f) return refusal("a text view's keyboard has no return key that ends it", input.value());
    if (!f->isFirstResponder() && !f->becomeFirstResponder()) return refusal("the field does not take focus", f);
    const ReturnKeyType key = f->returnKeyType();
    f->userReturn();
    return key;
}

Result<void> Driver::selectRow(const IndexPath& ip) {
    auto w = window();
    if (!w) return makeError("no window");
    auto all = preorder(w);
    std::shared_ptr<TableView> table;
    for (auto it = all.rbegin(); it != all.rend() && !table; ++it)
        if (auto t = std::dynamic_pointer_cast<TableView>(*it); t && !t->isEffectivelyHidden()) table = t;
    if (!table) return makeError("no table on screen");
    if (!table->cellForRow(ip)) table->scrollToRow(ip);
    if (auto cell = table->cellForRow(ip)) {
        if (auto ok = checkReachable(cell); !ok) return ok;
    } else if (auto ok = checkReachable(table); !ok) {
        return ok;
    }
    return table->userSelectRow(ip);
}

Result<void> Driver::selectRow(const std::string& cellText) {
    // A row of the front-most picker on screen whose wheel shows that text, as a turn of the wheel.
    auto all = preorder(window());
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        auto picker = std::dynamic_pointer_cast<PickerView>(*it);
        if (!picker || picker->isEffectivelyHidden()) continue;
        for (long c = 0; c < picker->numberOfComponents(); ++c)
            for (long r = 0; r < picker->numberOfRows(c); ++r)
                if (picker->titleForRow(r, c) == cellText) return picker->userSelectRow(r, c);
        break;
    }
    auto found = find(cellText);
    if (!found) return found.error();
    auto cell = enclosing<TableViewCell>(found.value());
    if (!cell) return refusal("not in a table row", found.value());
    if (auto ok = checkReachable(found.value()); !ok) {
        // A row that a control of its own covers (a whole-row button without a title) is chosen through it, where
        // the finger lands on the text.
        const Point at = found.value()->frameInWindow().center();
        std::vector<ViewPtr> inside;
        collect(cell, inside);
        for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
            auto control = std::dynamic_pointer_cast<Control>(*it);
            if (!control || !control->frameInWindow().contains(at) || !checkReachable(control)) continue;
            return tapView(control);
        }
        return ok;
    }
    auto table = enclosing<TableView>(cell->superview());
    auto ip = table ? table->indexPathForCell(*cell) : std::nullopt;
    if (!ip) return refusal("the cell is not in a table", cell);
    return table->userSelectRow(*ip);
}

Result<void> Driver::swipe(const std::string& query, SwipeDirection direction) {
    auto found = find(query);
    if (!found) return found.error();
    return swipeView(found.value(), direction);
}

Result<void> Driver::swipeView(const ViewPtr& view, SwipeDirection direction) {
    if (auto ok = checkReachable(view); !ok) return ok;
    for (ViewPtr r = view; r; r = r->superview()) {
        for (const auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(r->gestureRecognizers())) {
            auto s = std::dynamic_pointer_cast<SwipeGestureRecognizer>(g);
            if (s && s->isEnabled() && (s->direction & direction) && s->recognize()) return {};
        }
        // A scroll view that pages across turns one page.
        if (auto pages = std::dynamic_pointer_cast<ScrollView>(r);
            pages && pages->isPagingEnabled() && (direction == SwipeLeft || direction == SwipeRight) &&
            scrollsAcross(*pages)) {
            const double page = pages->bounds().width();
            if (page > 0 && moveContent(*pages, {direction == SwipeLeft ? page : -page, 0})) return {};
            return refusal("no page that way in", pages);
        }
        auto table = std::dynamic_pointer_cast<TableView>(r);
        if (!table) continue;
        if (direction == SwipeDown) {
            if (auto h = table->refreshHeader(); h && !h->isHidden()) {
                h->simulatePull();
                return {};
            }
        } else if (direction == SwipeUp) {
            if (auto f = table->refreshFooter(); f && !f->isHidden() && f->state() != RefreshState::NoMoreData) {
                f->simulatePull();
                return {};
            }
        } else if (direction == SwipeLeft) {
            if (auto cell = enclosing<TableViewCell>(view))
                if (auto ip = table->indexPathForCell(*cell)) return table->revealRowActions(*ip);
        } else if (direction == SwipeRight && table->rowWithRevealedActions()) {
            table->hideRowActions();
            return {};
        }
    }
    return refusal("nothing responds to a swipe on", view);
}

Result<void> Driver::swipeFront(SwipeDirection direction) {
    auto w = window();
    if (!w) return makeError("no window");
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const ViewPtr& v = *it;
        bool takes = false;
        for (const auto& g : v->gestureRecognizers())
            if (auto s = std::dynamic_pointer_cast<SwipeGestureRecognizer>(g); s && s->isEnabled() && (s->direction & direction))
                takes = true;
        if (auto pages = std::dynamic_pointer_cast<ScrollView>(v);
            pages && pages->isPagingEnabled() && (direction == SwipeLeft || direction == SwipeRight) && scrollsAcross(*pages))
            takes = true;
        if (!takes || v->isEffectivelyHidden() || !checkReachable(v)) continue;
        return swipeView(v, direction);
    }
    return makeError("nothing on screen takes that swipe");
}

namespace {

// The scrolling views that hold `v`, innermost first.
std::vector<std::shared_ptr<ScrollView>> scrollersOf(const ViewPtr& v) {
    std::vector<std::shared_ptr<ScrollView>> out;
    for (auto p = v->superview(); p; p = p->superview())
        if (auto s = std::dynamic_pointer_cast<ScrollView>(p); s && s->isScrollEnabled()) out.push_back(s);
    return out;
}

// The front-most scrolling view a finger reaches that can move along (or across) — or, when `map`, the front-most
// map.
ViewPtr frontScroller(const Driver& driver, const std::shared_ptr<Window>& w, bool along, bool map) {
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isEffectivelyHidden()) continue;
        if (map) {
            if (std::dynamic_pointer_cast<MapView>(*it) && driver.checkReachable(*it)) return *it;
            continue;
        }
        auto s = std::dynamic_pointer_cast<ScrollView>(*it);
        if (!s || !(along ? scrollsAlong(*s) : scrollsAcross(*s))) continue;
        if (driver.checkReachable(s)) return s;
    }
    return nullptr;
}

}  // namespace

Result<void> Driver::scroll(const std::string& query, Scroll direction) {
    auto w = window();
    if (!w) return makeError("no window");
    const bool along = direction == Scroll::Up || direction == Scroll::Down;
    ViewPtr target;
    if (query.empty() || query == "map") {
        target = frontScroller(*this, w, along, query == "map");
        if (!target) return makeError(query == "map" ? "no map on screen" : "nothing on screen scrolls that way");
    } else {
        auto found = find(query);
        if (!found) return found.error();
        for (ViewPtr r = found.value(); r && !target; r = r->superview()) {
            if (std::dynamic_pointer_cast<MapView>(r)) target = r;
            if (auto s = std::dynamic_pointer_cast<ScrollView>(r); s && (along ? scrollsAlong(*s) : scrollsAcross(*s)))
                target = r;
        }
        if (!target) return refusal("nothing that scrolls that way holds", found.value());
    }
    if (auto ok = checkReachable(target); !ok) return ok;
    const double sign = direction == Scroll::Down || direction == Scroll::Right ? 1 : -1;
    if (auto map = std::dynamic_pointer_cast<MapView>(target)) {
        const Rect b = map->bounds();
        // Bringing in what lies below: the finger strokes upwards.
        panMap(*map, along ? Point{0, -sign * b.height() / 2} : Point{-sign * b.width() / 2, 0});
        return {};
    }
    auto s = std::static_pointer_cast<ScrollView>(target);
    const Size size = s->bounds().size;
    const double extent = along ? size.height : size.width;
    const double step = s->isPagingEnabled() ? extent : extent * 0.8;
    if (!moveContent(*s, along ? Point{0, sign * step} : Point{sign * step, 0}, true))
        return refusal("at the edge of its content", s);
    return {};
}

Result<void> Driver::scrollTo(const std::string& query) {
    auto w = window();
    if (!w) return makeError("no window");
    // Shown already, where a finger reaches it: nothing to do.
    auto showing = [&]() -> ViewPtr {
        auto all = preorder(w);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (shows(*it, query) && !(*it)->isEffectivelyHidden()) return *it;
        return nullptr;
    };
    ViewPtr v = showing();
    if (!v) {
        // A row not made yet: page through the front-most list from its top until it comes.
        auto front = std::dynamic_pointer_cast<ScrollView>(frontScroller(*this, w, true, false));
        if (!front) return makeError("nothing shows \"" + query + "\" and nothing on screen scrolls");
        const Rect limits = front->offsetLimits();
        front->setContentOffset({front->contentOffset().x, limits.y()});
        w->layoutIfNeeded();
        for (int page = 0; page < 500 && !(v = showing()); ++page) {
            if (!moveContent(*front, {0, front->bounds().height() * 0.8})) break;
            w->layoutIfNeeded();
        }
        if (!v) return makeError("nothing shows \"" + query + "\", to the end of " + describeView(front));
    }
    // Each scrolling view that holds it, innermost first, moves just enough to show it.
    for (const auto& s : scrollersOf(v)) {
        const Rect r = v->frameInWindow(), shown = s->frameInWindow();
        Point delta{0, 0};
        if (r.y() < shown.y()) delta.y = r.y() - shown.y();
        else if (r.maxY() > shown.maxY()) delta.y = std::min(r.maxY() - shown.maxY(), r.y() - shown.y());
        if (r.x() < shown.x()) delta.x = r.x() - shown.x();
        else if (r.maxX() > shown.maxX()) delta.x = std::min(r.maxX() - shown.maxX(), r.x() - shown.x());
        if (delta.x != 0 || delta.y != 0) moveContent(*s, delta);
        w->layoutIfNeeded();
    }
    return {};
}

namespace {

// The front-most view a finger reaches that has an enabled recogniser of kind G, with it; none when none does.
template <class G>
std::pair<ViewPtr, std::shared_ptr<G>> frontGesture(const Driver& driver, const std::shared_ptr<Window>& w) {
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::shared_ptr<G> found;
        for (const auto& g : (*it)->gestureRecognizers())
            if (auto typed = std::dynamic_pointer_cast<G>(g); typed && typed->isEnabled()) found = typed;
        if (found && !(*it)->isEffectivelyHidden() && driver.checkReachable(*it)) return {*it, found};
    }
    return {};
}

}  // namespace

Result<void> Driver::pinch(bool apart) {
    auto w = window();
    if (!w) return makeError("no window");
    // A pinch gesture of the front-most view a finger reaches, at its middle, else the front-most map.
    if (auto [v, pinch] = frontGesture<PinchGestureRecognizer>(*this, w); pinch) {
        if (!pinch->simulatePinch(apart ? kPinchApart : 1 / kPinchApart, v->bounds().center()))
            return refusal("the pinch was refused by", v);
        return {};
    }
    auto map = std::dynamic_pointer_cast<MapView>(frontScroller(*this, w, true, true));
    if (!map) return makeError("nothing on screen takes a pinch");
    map->setZoomLevel(map->zoomLevel() + (apart ? 1 : -1));
    return {};
}

Result<void> Driver::rotate(double degrees) {
    auto w = window();
    if (!w) return makeError("no window");
    // The rotation gesture of the front-most view a finger reaches, about its middle.
    auto [v, rotation] = frontGesture<RotationGestureRecognizer>(*this, w);
    if (!rotation) return makeError("nothing on screen takes a rotation");
    if (!rotation->simulateRotation(degrees * std::numbers::pi / 180, v->bounds().center()))
        return refusal("the rotation was refused by", v);
    return {};
}

Result<void> Driver::back() {
    auto w = window();
    if (!w) return makeError("no window");
    // The back item a person sees: that of the innermost navigation stack on screen whose bar shows one (a
    // stack inside another screen's content may have none of its own while the outer bar has).
    auto chain = visibleViewControllerChain(*w);
    std::optional<Error> why;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(*it);
        if (!nav) continue;
        auto top = nav->topViewController();
        if (!top) {
            if (!why) why = makeError("no navigation stack on screen");
            continue;
        }
        if (nav->isNavigationBarHidden()) {
            if (!why) why = makeError("the navigation bar is hidden");
            continue;
        }
        auto bar = nav->navigationBar();
        bar->layoutIfNeeded();
        if (auto left = top->navigationItem().leftBarButtonItem()) {
            // The left item of a stack's first screen is a way back only when it says so (返回, 取消, 完成): the
            // home page's person icon opens a screen, it does not leave one.
            const bool pushed = nav->viewControllers().size() > 1 || nav->presentingViewController();
            const std::string title = left->customView ? meaningOf(left->customView) : left->displayTitle();
            if (!pushed && !isWayBack(*left, title)) {
                if (!why) why = makeError("no back item on this screen (its left item \"" + title + "\" is not one)");
                continue;
            }
            if (left->customView) return tapView(left->customView);
            for (const auto& b : bar->itemButtons())
                if (b->currentTitle() == left->displayTitle()) return tapView(b);
            return makeError("the back item is not on the bar");
        }
        if (bar->backButton()) return tapView(bar->backButton());
        if (!why) why = makeError("no back button");
    }
    return why ? *why : makeError("no navigation stack on screen");
}

Result<void> Driver::selectTab(long index) {
    auto w = window();
    if (!w) return makeError("no window");
    std::shared_ptr<TabBarController> tabs;
    for (auto& vc : visibleViewControllerChain(*w))
        if (auto t = std::dynamic_pointer_cast<TabBarController>(vc)) tabs = t;
    if (!tabs) return makeError("no tab bar on screen");
    auto bar = tabs->tabBar();
    bar->layoutIfNeeded();
    if (index < 0 || index >= static_cast<long>(bar->itemButtons().size()))
        return makeError("no tab " + std::to_string(index));
    return tapView(bar->itemButtons()[static_cast<std::size_t>(index)]);
}

Result<void> Driver::selectTab(const std::string& title) {
    auto w = window();
    if (!w) return makeError("no window");
    for (auto& vc : visibleViewControllerChain(*w)) {
        auto t = std::dynamic_pointer_cast<TabBarController>(vc);
        if (!t) continue;
        const auto& tabs = t->viewControllers();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i]->tabBarItem().title == title) return selectTab(static_cast<long>(i));
    }
    return makeError("no tab \"" + title + "\"");
}

Result<void> Driver::tapAlertButton(const std::string& title) {
    auto w = window();
    auto all = preorder(w);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::vector<std::shared_ptr<Button>> buttons;
        if (auto a = std::dynamic_pointer_cast<AlertView>(*it)) {
            buttons = a->buttons();
            // An alert made of its own content (a field and the content's buttons) is answered there.
            if (auto content = a->contentView()) addButtons(content, buttons);
        } else if (auto s = std::dynamic_pointer_cast<ActionSheet>(*it)) {
            buttons = s->buttons();
        } else if (std::dynamic_pointer_cast<StringPickerSheet>(*it)) {
            addButtons(*it, buttons);  // on its toolbar
        } else {
            continue;
        }
        if ((*it)->isEffectivelyHidden()) continue;
        for (const auto& b : buttons)
            if (meaningOf(b) == title) return tapView(b);
        return makeError("the alert has no button \"" + title + "\"");
    }
    // An alert shown while there was no window.
    auto alerts = AlertView::visibleAlerts();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
        if ((*it)->window()) continue;
        for (long i = 0; i < (*it)->numberOfButtons(); ++i) {
            if ((*it)->buttonTitleAtIndex(i) == title) {
                (*it)->userTapButton(i);
                return {};
            }
        }
    }
    return makeError("no alert on screen");
}

// ---- describe

namespace {

std::string dots(const std::string& s) {
    std::string out;
    for (std::size_t i = 0, n = pf::text::utf16Length(s); i < n; ++i) out += "\u2022";
    return out;
}

std::string buttonList(const std::vector<std::shared_ptr<Button>>& buttons) {
    std::string out;
    for (const auto& b : buttons) out += " [" + meaningOf(b) + "]";
    return out;
}

// "TITLE / MESSAGE", or whichever of the two there is.
std::string joined(const std::string& title, const std::string& message) {
    if (title.empty() || message.empty()) return title + message;
    return title + " / " + message;
}

// The texts of the labels a control carries on top of it (a badge's count), in brackets.
// The labels a button carries beside its name (a badge, a tile's price); the one that names it is not repeated.
std::string badges(const ViewPtr& v, const std::string& name = {}) {
    std::string out;
    for (const auto& s : v->subviews()) {
        auto l = std::dynamic_pointer_cast<Label>(s);
        if (l && !l->text().empty() && l->text() != name && !l->isEffectivelyHidden() && l->alpha() >= 0.01)
            out += " (" + l->text() + ")";
    }
    return out;
}

std::string flags(const std::shared_ptr<Control>& c) {
    std::string out;
    if (!c->isEnabled()) out += " (disabled)";
    if (c->isSelected()) out += " (selected)";
    return out;
}

// The marks that stand for the texts the picture tells, while a description takes their places down (see
// Describer::marking): a noncharacter, the text's number, another.
constexpr std::string_view kMarkBegin = "\uFDD0", kMarkEnd = "\uFDD1";

class Describer {
public:
    std::ostringstream out;
    // What the picture of the screen shows of each view's texts; empty when the window is not on the screen.
    std::map<const View*, std::vector<ScreenText>> drawn;
    bool pictured = false;
    // Instead of each text the picture would tell, a mark with its number in `marked` (see Driver::describes).
    struct Marked {
        const View* view;  // the view that draws it, or (`within`) holds the one that does
        std::string text;
        bool within = false;
        bool pinned = false;  // its line may differ by more than the text itself: it is read whatever the needle
    };
    bool marking = false;
    std::vector<Marked> marked;

    // The picture's account of the text of `v` (of a view within it, `within`), if it drew it.
    const ScreenText* told(const View& v, const std::string& text, bool within) const {
        if (!within) {
            if (auto it = drawn.find(&v); it != drawn.end())
                for (const ScreenText& t : it->second)
                    if (t.text == text) return &t;
            return nullptr;
        }
        for (const auto& [view, texts] : drawn)
            if (view == &v || view->isDescendantOf(&v))
                for (const ScreenText& t : texts)
                    if (t.text == text) return &t;
        return nullptr;
    }
    // The text as the picture shows it: cut where the picture cuts it, and marked when no one can see it.
    std::string shown(const View& v, const std::string& text, bool within = false) {
        if (text.empty()) return text;
        if (marking) {
            marked.push_back({&v, text, within});
            return std::string(kMarkBegin) + std::to_string(marked.size() - 1) + std::string(kMarkEnd);
        }
        if (!pictured) return text;
        if (const ScreenText* t = told(v, text, within)) return t->drawn.shown + (t->seen() ? "" : " (unseen)");
        return text + " (unseen)";
    }
    // The same for a text drawn by a view within `holder` (an alert's title, a bar's title).
    std::string shownWithin(const View& holder, const std::string& text) { return shown(holder, text, true); }

    void line(int depth, const std::string& text) { out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << '\n'; }

    void walk(const ViewPtr& v, int depth) {
        if (v->isHidden() || v->alpha() < 0.01) return;
        if (auto bar = std::dynamic_pointer_cast<NavigationBar>(v)) return navBar(bar, depth);
        if (auto bar = std::dynamic_pointer_cast<TabBar>(v)) return tabBar(bar, depth);
        if (auto a = std::dynamic_pointer_cast<AlertView>(v)) {
            const std::string text = joined(shownWithin(*a, a->title()), shownWithin(*a, a->message()));
            line(depth, "alert:" + (text.empty() ? std::string() : " " + text) + buttonList(a->buttons()));
            if (auto c = a->contentView()) walk(c, depth + 1);
            return;
        }
        if (auto s = std::dynamic_pointer_cast<ActionSheet>(v)) {
            const std::string title = s->title().value_or("");
            return line(depth, "sheet:" + (title.empty() ? std::string() : " " + title) + buttonList(s->buttons()));
        }
        if (auto s = std::dynamic_pointer_cast<StringPickerSheet>(v)) {
            const long i = s->picker()->selectedRow(0);
            return line(depth, "picker sheet: " + s->title() + " = " + (i >= 0 ? s->rows()[static_cast<std::size_t>(i)] : "") +
                                   " [" + s->cancelTitle + "] [" + s->doneTitle + "]");
        }
        if (auto t = std::dynamic_pointer_cast<Toast>(v)) return line(depth, "toast: " + t->text());
        if (auto b = std::dynamic_pointer_cast<BadgeView>(v)) {
            if (!b->value().empty()) line(depth, "badge: " + b->value());
            return;
        }
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(v))
            return line(depth, "hud: " + h->status() + (h->allowsUserInteraction() ? "" : " (blocking)"));
        if (auto p = std::dynamic_pointer_cast<PickerView>(v)) {
            std::string text = "picker:";
            for (long c = 0; c < p->numberOfComponents(); ++c) text += " [" + p->titleForRow(p->selectedRow(c), c) + "]";
            return line(depth, text);
        }
        if (auto t = std::dynamic_pointer_cast<TableView>(v)) return table(t, depth);
        if (auto r = std::dynamic_pointer_cast<RefreshControl>(v)) {
            if (r->state() != RefreshState::Idle || std::dynamic_pointer_cast<RefreshFooter>(r)) {
                const std::string title = r->currentTitle();
                if (!title.empty()) line(depth, std::string(std::dynamic_pointer_cast<RefreshFooter>(r) ? "footer: " : "header: ") + title);
            }
            return;
        }
        if (auto l = std::dynamic_pointer_cast<Label>(v)) {
            if (!l->text().empty()) line(depth, "label: " + shown(*l, l->text()));
            return;
        }
        if (auto c = std::dynamic_pointer_cast<CheckBox>(v)) {
            line(depth, std::string("checkbox: ") + (c->isSelected() ? "[x] " : "[ ] ") + meaningOf(c) +
                            (c->isEnabled() ? "" : " (disabled)"));
            return;
        }
        if (auto b = std::dynamic_pointer_cast<Button>(v)) {
            // A picture-only button by what it means (its accessibility label), else by its identifier, else by
            // its picture's name.
            std::string title = meaningOf(b);
            const std::string name = title;
            if (!b->currentTitle().empty()) title = shown(*b, title);
            // A label repeating the name is left out only while the name shows whole.
            if (marking && !b->currentTitle().empty() && badges(b) != badges(b, name)) marked.back().pinned = true;
            if (title.empty()) title = b->accessibilityIdentifier();
            if (title.empty() && b->currentImage()) title = "<" + b->currentImage()->name + ">";
            line(depth, "button: " + title + badges(b, marking ? name : title) + flags(b));
            return;
        }
        if (auto f = std::dynamic_pointer_cast<TextField>(v)) {
            // Named as `type` takes it; what it holds after the colon (its placeholder shows while it is empty).
            const std::string name = fieldName(*f);
            const std::string shown = f->isSecureTextEntry() ? dots(f->text()) : f->text();
            line(depth, "field" + (name.empty() ? std::string() : " " + name) + ":" +
                            (shown.empty() ? std::string() : " " + shown) + flags(f) +
                            (f->isFirstResponder() ? " (editing)" : ""));
            return;
        }
        if (auto t = std::dynamic_pointer_cast<TextView>(v)) {
            const std::string name = fieldName(*t);
            return line(depth, "text" + (name.empty() ? std::string() : " " + name) + ":" +
                                   (t->text().empty() ? std::string() : " " + t->text()) +
                                   (t->isFirstResponder() ? " (editing)" : ""));
        }
        if (auto s = std::dynamic_pointer_cast<Slider>(v))  // the value as a person reads it off the track: to 0.01
            return line(depth, "slider" + (s->accessibilityLabel().empty() ? std::string() : " " + s->accessibilityLabel()) +
                                   ": " + pf::text::formatNumber(std::round(s->value() * 100) / 100 + 0.0) + flags(s));
        if (auto s = std::dynamic_pointer_cast<Switch>(v))
            return line(depth, "switch" + (s->accessibilityLabel().empty() ? std::string() : " " + s->accessibilityLabel()) +
                                   ": " + (s->isOn() ? "on" : "off") + flags(s));
        if (auto s = std::dynamic_pointer_cast<SegmentedControl>(v)) {
            std::string text = "segments:";
            for (std::size_t i = 0; i < s->items().size(); ++i)
                text += static_cast<long>(i) == s->selectedSegmentIndex() ? " [" + s->items()[i] + "]" : " " + s->items()[i];
            return line(depth, text + flags(s));
        }
        if (auto p = std::dynamic_pointer_cast<PageControl>(v)) {
            if (p->numberOfPages() > 1 || !p->hidesForSinglePage())
                line(depth, "page: " + std::to_string(p->currentPage() + 1) + "/" + std::to_string(p->numberOfPages()));
            return;
        }
        if (auto a = std::dynamic_pointer_cast<ActivityIndicatorView>(v)) {
            if (a->isAnimating()) line(depth, "spinner");
            return;
        }
        if (auto web = std::dynamic_pointer_cast<WebView>(v)) {
            // The address, then the page's text as laid out (headings, paragraphs, links, pictures' alt texts).
            line(depth, "web: " + web->requestURL());
            for (const auto& s : web->subviews()) walk(s, depth + 1);
            return;
        }
        if (auto map = std::dynamic_pointer_cast<MapView>(v)) {
            std::ostringstream m;
            m << "map: " << map->centerCoordinate().latitude << "," << map->centerCoordinate().longitude << " ("
              << map->annotations().size() << " marks)";
            line(depth, m.str());
            // The chosen pin's bubble, which a person reads over the map.
            for (const auto& s : map->subviews())
                if (!std::dynamic_pointer_cast<AnnotationView>(s)) walk(s, depth + 1);
            return;
        }
        if (auto image = std::dynamic_pointer_cast<ImageView>(v); image && answersTap(*image)) {
            // A picture that takes a tap is a button to a person: by what it means, else by its picture.
            std::string title = image->accessibilityLabel();
            if (title.empty() && image->image()) title = "<" + image->image()->name + ">";
            line(depth, "button: " + title);
            return;
        }
        const auto start = out.tellp();
        for (const auto& s : v->subviews()) walk(s, depth);
        // A selected item of a collection (the chosen one of a row of options) says so on its first line.
        if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(v); cell && cell->isSelected()) {
            std::string text = out.str();
            const auto end = text.find('\n', static_cast<std::size_t>(start));
            if (end != std::string::npos) {
                text.insert(end, " (selected)");
                out.str(text);
                out.seekp(0, std::ios::end);
            }
        }
    }

    static bool answersTap(const View& v) {
        if (!v.isUserInteractionEnabled()) return false;
        for (const auto& g : v.gestureRecognizers())
            if (std::dynamic_pointer_cast<TapGestureRecognizer>(g) && g->isEnabled()) return true;
        return false;
    }

    void navBar(const std::shared_ptr<NavigationBar>& bar, int depth) {
        std::string text = "nav: " + shownWithin(*bar, bar->titleText());
        if (auto b = bar->backButton()) text += " | back: " + b->currentTitle();
        std::string items;
        for (const auto& b : bar->itemButtons()) items += " [" + b->currentTitle() + "]" + flags(b);
        if (!items.empty()) text += " |" + items;
        line(depth, text);
        const auto& itemButtons = bar->itemButtons();
        for (const auto& s : bar->subviews()) {
            // The back button and the item buttons are on the line above, and so is the title.
            if (s == bar->backButton() || std::dynamic_pointer_cast<Label>(s)) continue;
            if (std::find(itemButtons.begin(), itemButtons.end(), s) != itemButtons.end()) continue;
            walk(s, depth + 1);  // custom item and title views
        }
    }

    void tabBar(const std::shared_ptr<TabBar>& bar, int depth) {
        std::string text = "tabs:";
        for (const auto& b : bar->itemButtons()) {
            std::string item = b->currentTitle();
            if (auto badge = bar->badgeFor(*b)) item += "(" + *badge + ")";
            text += b->isSelected() ? " [" + item + "]" : " " + item;
        }
        line(depth, text);
    }

    void table(const std::shared_ptr<TableView>& t, int depth) {
        line(depth, "table:");
        if (auto h = t->refreshHeader()) walk(h, depth + 1);
        if (auto h = t->tableHeaderView()) walk(h, depth + 1);
        long lastSection = -1;
        for (const auto& ip : t->indexPathsForVisibleRows()) {
            if (ip.section != lastSection) {
                lastSection = ip.section;
                if (auto h = t->headerViewForSection(ip.section)) walk(h, depth + 1);
            }
            auto cell = t->cellForRow(ip);
            if (!cell || cell->isHidden()) continue;
            std::string text = "row " + std::to_string(ip.section) + "." + std::to_string(ip.row) + ":";
            if (!cell->textLabel()->text().empty()) text += " " + cell->textLabel()->text();
            if (cell->detailTextLabel()->superview() && !cell->detailTextLabel()->text().empty())
                text += " | " + cell->detailTextLabel()->text();
            if (cell->accessoryType() == CellAccessory::DisclosureIndicator) text += " >";
            if (cell->accessoryType() == CellAccessory::Checkmark) text += " \u2713";
            if (cell->isSelected()) text += " (selected)";
            line(depth + 1, text);
            for (const auto& s : cell->contentView()->subviews()) {
                if (s == cell->textLabel() || s == cell->detailTextLabel() || s == cell->imageView()) continue;
                walk(s, depth + 2);
            }
            for (const auto& s : cell->subviews())
                if (s != cell->contentView()) walk(s, depth + 2);
        }
        if (auto f = t->tableFooterView()) walk(f, depth + 1);
        if (auto f = t->refreshFooter()) walk(f, depth + 1);
        // What else shows on the table: its background, and what a screen put over its rows (the text of an
        // empty table, a button to load again).
        if (auto b = t->backgroundView()) walk(b, depth + 1);
        std::vector<ViewPtr> sectionHeaders;
        for (long section = 0; section < t->numberOfSections(); ++section)
            if (auto h = t->headerViewForSection(section)) sectionHeaders.push_back(h);
        for (const auto& s : t->subviews()) {
            if (std::dynamic_pointer_cast<TableViewCell>(s) || std::dynamic_pointer_cast<RefreshControl>(s)) continue;
            if (s == t->tableHeaderView() || s == t->tableFooterView() || s == t->backgroundView()) continue;
            if (std::find(sectionHeaders.begin(), sectionHeaders.end(), s) != sectionHeaders.end()) continue;
            walk(s, depth + 1);
        }
    }
};

// The last description of the screen, and what it was drawn from: the window, the count of changes to what the
// screen shows once it was made, and the status bar's clock (drawn over the windows).
struct DescribedScreen {
    std::weak_ptr<Window> window;
    std::uint64_t changes = 0;
    std::string clock;
    std::string text;
};

}  // namespace

namespace {

std::uint64_t shownChanges() { return screenChanges() - pf::env().get<UnseenChanges>().count; }

// The last description of the window, while nothing it was made from has changed.
const std::string* lastDescription(const std::shared_ptr<Window>& w) {
    const auto& last = pf::env().get<DescribedScreen>();
    if (last.window.lock() == w && last.changes == shownChanges() && last.clock == statusBarTime()) return &last.text;
    return nullptr;
}

bool amongScreenWindows(const std::shared_ptr<Window>& w) {
    const auto& windows = Application::shared().windows();
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

// A line of a description whose texts are marks: its characters, and in place of each mark the text's number.
struct LinePiece {
    std::string character;
    int text = -1;
};

// Whether some line that the marks' texts could show as holds `needle` (which holds no line break). A text shows as
// any run of its own characters, an ellipsis, line breaks and replacement characters (cut, wrapped, its faults
// replaced), then perhaps " (unseen)": every way the picture can tell it, and more.
bool couldHold(const std::vector<LinePiece>& line, const std::vector<std::vector<std::string>>& texts,
               const std::vector<std::string>& needle) {
    static const std::vector<std::string> unseen = characters(" (unseen)");
    // The states of a matcher: a character to meet, or a text's run of characters (followed by its " (unseen)",
    // whose first state may be passed over).
    struct State {
        std::string character;
        int run = -1;       // the text whose characters repeat here
        std::size_t skip = 0;  // where the state may be passed over to, when not 0
    };
    std::vector<State> states;
    for (const LinePiece& p : line) {
        if (p.text < 0) {
            states.push_back({p.character});
            continue;
        }
        states.push_back({{}, p.text});
        const std::size_t first = states.size();
        for (const std::string& c : unseen) states.push_back({c});
        states[first].skip = states.size();
    }
    const std::size_t end = states.size();
    auto runHolds = [&](int text, const std::string& c) {
        const auto& own = texts[static_cast<std::size_t>(text)];
        return c == "\u2026" || c == "\n" || c == "\uFFFD" || std::find(own.begin(), own.end(), c) != own.end();
    };
    std::vector<char> now(end + 1, 0), next(end + 1, 0);
    auto close = [&](std::vector<char>& set) {
        for (std::size_t s = 0; s < end; ++s) {  // passing over only ever goes forwards
            if (!set[s]) continue;
            if (states[s].run >= 0) set[s + 1] = 1;
            if (states[s].skip) set[states[s].skip] = 1;
        }
    };
    std::fill(now.begin(), now.end(), 1);  // the needle may begin anywhere in the line
    for (const std::string& c : needle) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t s = 0; s < end; ++s) {
            if (!now[s]) continue;
            if (states[s].run >= 0) {
                if (runHolds(states[s].run, c)) next[s] = any = true;
            } else if (states[s].character == c) {
                next[s + 1] = any = true;
            }
        }
        if (!any) return false;
        close(next);
        now.swap(next);
    }
    return true;
}

}  // namespace

bool Driver::describes(const std::string& needle) const {
    auto w = window();
    // A needle across lines, or one that begins or ends within a character, is looked for in the whole description.
    if (!w || !amongScreenWindows(w) || needle.find('\n') != std::string::npos || !pf::text::isValidUTF8(needle))
        return describe().find(needle) != std::string::npos;
    if (const std::string* last = lastDescription(w)) return last->find(needle) != std::string::npos;
    // The description with a mark for each text the picture tells: the lines that could hold the needle, however
    // the picture tells their texts.
    Describer marks;
    marks.marking = true;
    marks.walk(w, 0);
    const std::string text = marks.out.str();
    const auto count = [](std::string_view in, std::string_view what) {
        std::size_t n = 0;
        for (auto at = in.find(what); at != std::string_view::npos; at = in.find(what, at + what.size())) ++n;
        return n;
    };
    // A text of the screen's own holding a mark's character leaves the marks unread.
    if (count(text, kMarkBegin) != marks.marked.size() || count(text, kMarkEnd) != marks.marked.size())
        return describe().find(needle) != std::string::npos;
    std::vector<std::vector<std::string>> texts;
    for (const auto& m : marks.marked) texts.push_back(characters(m.text));
    const std::vector<std::string> wanted = characters(needle);
    std::vector<std::size_t> read;  // the marked texts to tell from the picture
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        const std::vector<std::string> cs = characters(l);
        std::vector<LinePiece> pieces;
        bool pinned = false;
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (cs[i] != kMarkBegin) {
                pieces.push_back({cs[i]});
                continue;
            }
            int number = 0;
            for (++i; i < cs.size() && cs[i] != kMarkEnd; ++i) number = number * 10 + (cs[i][0] - '0');
            pieces.push_back({{}, number});
            pinned = pinned || marks.marked[static_cast<std::size_t>(number)].pinned;
        }
        if (!pinned && !couldHold(pieces, texts, wanted)) continue;
        const auto before = read.size();
        for (const LinePiece& p : pieces)
            if (p.text >= 0) read.push_back(static_cast<std::size_t>(p.text));
        if (read.size() == before) return true;  // a line of the window's own words holds it
    }
    if (read.empty()) return false;
    // The part of the screen where those texts lie (a point more, for the rounding of their pixels).
    std::optional<Rect> part;
    for (std::size_t i : read) {
        const View& v = *marks.marked[i].view;
        Rect r = marks.marked[i].within ? v.frameInWindow() : textRegion(v);
        if (auto root = v.window(); root && marks.marked[i].within) r = gfx::applyToRect(placementTransform(*root), r);
        const Rect grown = r.inset(-1, -1);
        if (part) {
            const double x = std::min(part->x(), grown.x()), y = std::min(part->y(), grown.y());
            part = Rect{x, y, std::max(part->maxX(), grown.maxX()) - x, std::max(part->maxY(), grown.maxY()) - y};
        } else {
            part = grown;
        }
    }
    auto picture = renderScreen({.texts = true, .only = part});
    if (!picture) return describe().find(needle) != std::string::npos;
    Describer d;
    d.pictured = true;
    for (auto& t : picture->texts)
        if (t.view) d.drawn[t.view].push_back(std::move(t));
    // A text drawn only in part, or not at all, is told by the whole picture.
    for (std::size_t i : read) {
        const ScreenText* t = d.told(*marks.marked[i].view, marks.marked[i].text, marks.marked[i].within);
        if (!t || t->partial) return describe().find(needle) != std::string::npos;
    }
    d.walk(w, 0);
    return d.out.str().find(needle) != std::string::npos;
}

std::string Driver::describe() const {
    auto w = window();
    if (!w) return "no window\n";
    Describer d;
    // The texts as the screen's picture shows them, when the window is among the screen's. Drawing the screen is
    // what a description costs: after no change to what the screen shows, the last description stands.
    if (!amongScreenWindows(w)) {
        d.walk(w, 0);
        return d.out.str();
    }
    if (const std::string* last = lastDescription(w)) return *last;
    auto& last = pf::env().get<DescribedScreen>();
    std::string clock = statusBarTime();
    if (auto picture = renderScreen({.texts = true})) {
        d.pictured = true;
        for (auto& t : picture->texts)
            if (t.view) d.drawn[t.view].push_back(std::move(t));
    }
    d.walk(w, 0);
    last = {w, shownChanges(), std::move(clock), d.out.str()};
    return last.text;
}

}  // namespace pf::ui
