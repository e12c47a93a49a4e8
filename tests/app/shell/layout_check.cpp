#include "layout_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>
#include <typeinfo>

#include "app/Classes/Tools/Detail.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"
#include "platform/ui/popup.h"
#include "platform/ui/render.h"
#include "platform/ui/slider.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace layout_check {

namespace {

using pf::ui::Rect;
using pf::ui::View;
using pf::ui::ViewPtr;

constexpr double kStatusBarHeight = 20;

// A text where it is drawn in the window: all of it (`whole`), and what shows of it (`rect`).
struct Text {
    std::string text;
    Rect rect;
    Rect whole;
    const View* owner;
};

bool hasAncestor(const View& v, const View& ancestor) { return v.isDescendantOf(&ancestor); }

void collect(const ViewPtr& v, std::vector<ViewPtr>& out) {
    if (v->isHidden() || v->alpha() < 0.01) return;
    out.push_back(v);
    for (const auto& s : v->subviews()) collect(s, out);
}

// What a person sees of a view: its frame in the window, cut by every ancestor that clips and by the screen.
Rect shownPart(const View& v, const Rect& screen) {
    Rect r = v.frameInWindow();
    for (auto p = v.superview(); p && !r.isEmpty(); p = p->superview())
        if (p->clipsToBounds()) r = r.intersection(p->frameInWindow());
    return r.intersection(screen);
}

std::shared_ptr<pf::ui::ScrollView> scrollingAncestor(const View& v) {
    for (auto p = v.superview(); p; p = p->superview())
        if (auto s = std::dynamic_pointer_cast<pf::ui::ScrollView>(p)) return s;
    return nullptr;
}

bool isBar(const View& v) {
    return dynamic_cast<const pf::ui::NavigationBar*>(&v) || dynamic_cast<const pf::ui::TabBar*>(&v);
}

bool inBar(const View& v) {
    for (auto p = v.superview(); p; p = p->superview())
        if (isBar(*p)) return true;
    return false;
}

std::string points(double d) { return std::to_string(std::lround(d)) + " points"; }

std::string where(const Rect& r) {
    return std::to_string(std::lround(r.x())) + "," + std::to_string(std::lround(r.y())) + " " +
           std::to_string(std::lround(r.width())) + "x" + std::to_string(std::lround(r.height()));
}

// The rectangle a button lays its title out in (its own layout operations, as the renderer draws it), in its own
// coordinates.
Rect titleBox(const pf::ui::Button& button) {
    return button.titleRectForContentRect(button.contentRectForBounds(button.bounds()));
}
// The rectangle a button's title takes in the window.
Rect titleRect(const pf::ui::Button& button) { return button.convertToWindow(titleBox(button)); }

// Whether the view, with its subviews, puts any pixel on the screen.
bool drawsSomething(View& view) {
    auto picture = pf::ui::renderView(view);
    if (!picture) return false;
    const auto& bitmap = picture.value().bitmap();
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (auto p = bitmap.pixelAt(x, y); p && p->a > 0) return true;
    return false;
}

// Whether the view paints over what lies behind it: a picture, or a plate of a colour a person sees.
bool paints(const View& v) {
    if (v.alpha() < 0.5) return false;
    if (auto badge = dynamic_cast<const pf::ui::BadgeView*>(&v)) return badge->showsPlate();
    if (auto image = dynamic_cast<const pf::ui::ImageView*>(&v)) return pf::ui::imagePixels(image->image()) != nullptr;
    if (auto c = v.backgroundColor(); c && c->a >= 0.5) return true;
    return v.backgroundPatternImage() != nullptr;
}

// Whether the view draws over `rect` (window points) by itself: a picture of a button, a drawn mark (a ring, a pie,
// a chart). Labels and buttons' titles are texts the check meets apart, and a plain container draws nothing of its own.
bool drawsOver(View& v, const Rect& rect) {
    if (dynamic_cast<const pf::ui::Label*>(&v) || typeid(v) == typeid(View) || dynamic_cast<pf::ui::ScrollView*>(&v) ||
        dynamic_cast<pf::ui::TableViewCell*>(&v) || dynamic_cast<pf::ui::NavigationBar*>(&v) ||
        dynamic_cast<pf::ui::TabBar*>(&v))
        return false;
    if (auto button = dynamic_cast<const pf::ui::Button*>(&v); button && !button->currentImage()) return false;
    // What the view itself puts there (its subviews are met on their own).
    std::vector<std::pair<ViewPtr, bool>> hidden;
    for (const auto& s : v.subviews()) {
        hidden.emplace_back(s, s->isHidden());
        s->setHidden(true);
    }
    constexpr double kScale = 1;
    auto picture = pf::ui::renderView(v, kScale);
    for (const auto& [s, was] : hidden) s->setHidden(was);
    if (!picture) return false;
    const Rect here = rect.intersection(v.frameInWindow());
    const Rect origin = v.frameInWindow();
    const auto& bitmap = picture.value().bitmap();
    int ink = 0;
    for (int y = static_cast<int>(here.y() - origin.y()); y < static_cast<int>(here.maxY() - origin.y()); ++y)
        for (int x = static_cast<int>(here.x() - origin.x()); x < static_cast<int>(here.maxX() - origin.x()); ++x)
            if (auto p = bitmap.pixelAt(x, y); p && p->a >= 128) ++ink;
    return ink >= 4;
}

// A sheet up over the screen for the time it is shown: a view across the screen that holds a wheel or a toolbar.
// A note that shows over everything for a moment: the loading indicator, a toast.
bool isPassingNote(const View& v) {
    for (const View* p = &v; p; p = p->superview().get())
        if (dynamic_cast<const pf::ui::ProgressHUD*>(p) || dynamic_cast<const pf::ui::Toast*>(p)) return true;
    return false;
}

bool isSheet(const View& v) {
    if (isPassingNote(v)) return true;
    std::function<bool(const View&)> holds = [&](const View& p) {
        for (const auto& s : p.subviews())
            if (dynamic_cast<const pf::ui::PickerView*>(s.get()) || dynamic_cast<const pf::ui::Toolbar*>(s.get()) ||
                holds(*s))
                return true;
        return false;
    };
    return dynamic_cast<const pf::ui::PickerView*>(&v) || dynamic_cast<const pf::ui::Toolbar*>(&v) || holds(v);
}

// Whether a scrolling view shows the end of its content (it can scroll no further down).
bool atScrollEnd(const pf::ui::ScrollView& s) {
    const double end = s.contentSize().height + s.contentInset().bottom - s.bounds().height();
    return s.contentOffset().y >= end - 1;
}

// A badge: a small round plate (a count on a bar item or a picture) that carries a short text of its own.
bool isBadge(const View& v) {
    if (dynamic_cast<const pf::ui::BadgeView*>(&v)) return true;
    const Rect b = v.bounds();
    const auto* label = dynamic_cast<const pf::ui::Label*>(&v);
    return label && !label->text().empty() && label->text().size() <= 4 && b.width() <= 44 && b.height() <= 44 &&
           v.layer().cornerRadius >= std::min(b.width(), b.height()) / 2 - 1 && v.backgroundColor() &&
           v.backgroundColor()->a >= 0.5;
}

// The row a view lies on: the nearest table cell holding it, or the row of a detail page (a view whose holder is
// a page of rows that scroll); null for a view on no row.
ViewPtr rowOf(const View& v) {
    for (auto p = v.superview(); p; p = p->superview()) {
        if (std::dynamic_pointer_cast<pf::ui::TableViewCell>(p)) return p;
        if (std::dynamic_pointer_cast<Townpass::DetailView>(p->superview())) return p;
    }
    return nullptr;
}

// Whether a row draws a hairline along its foot: a cell of a table that separates its rows, or a detail row.
bool rowHasHairline(const View& row) {
    if (auto cell = dynamic_cast<const pf::ui::TableViewCell*>(&row)) {
        for (auto p = cell->superview(); p; p = p->superview())
            if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(p))
                return table->separatorStyle() == pf::ui::SeparatorStyle::SingleLine;
        return false;
    }
    return true;
}

// A name a person reads: not empty, and not a name of the code ("addressButton", "slot0", "CardModelCell", a
// picture's file name).
bool isInternalName(const std::string& name, const View& v) {
    if (name == v.className()) return true;
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
    bool hump = false, underscore = false, digitsAfterLetters = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '_') return false;
        if (i > 0 && std::islower(static_cast<unsigned char>(name[i - 1])) && std::isupper(c)) hump = true;
        if (c == '_') underscore = true;
        if (i > 0 && std::isdigit(c) && std::isalpha(static_cast<unsigned char>(name[i - 1]))) digitsAfterLetters = true;
    }
    return hump || underscore || digitsAfterLetters;
}

// Every text the view holds (labels, button titles), for a view a tap names by what shows on it.
std::string textWithin(const View& v) {
    if (auto label = dynamic_cast<const pf::ui::Label*>(&v); label && !label->text().empty() && !label->isHidden())
        return label->text();
    if (auto button = dynamic_cast<const pf::ui::Button*>(&v); button && !button->currentTitle().empty())
        return button->currentTitle();
    for (const auto& s : v.subviews())
        if (!s->isHidden() && s->alpha() >= 0.01)
            if (auto text = textWithin(*s); !text.empty()) return text;
    return {};
}

bool holdsControl(const View& v) {
    for (const auto& s : v.subviews())
        if (dynamic_cast<const pf::ui::Control*>(s.get()) || holdsControl(*s)) return true;
    return false;
}

bool answersSingleTap(const View& v) {
    if (!v.isUserInteractionEnabled()) return false;
    for (const auto& g : v.gestureRecognizers())
        if (auto tap = std::dynamic_pointer_cast<pf::ui::TapGestureRecognizer>(g);
            tap && tap->isEnabled() && tap->numberOfTapsRequired <= 1)
            return true;
    return false;
}

// What is wrong with the name a person knows a tappable view by ("" when nothing is, or it takes no tap).
std::string nameFault(const View& v) {
    std::string name, internal;
    if (auto field = dynamic_cast<const pf::ui::TextField*>(&v)) {
        if (!field->isEnabled() || !field->isUserInteractionEnabled()) return {};
        name = pf::ui::fieldName(*field);
        if (name == field->accessibilityIdentifier()) name.clear();
        internal = field->accessibilityIdentifier();
    } else if (auto s = dynamic_cast<const pf::ui::Switch*>(&v)) {
        if (!s->isEnabled() || !s->isUserInteractionEnabled()) return {};
        name = s->accessibilityLabel();
        internal = s->accessibilityIdentifier();
    } else if (auto button = dynamic_cast<const pf::ui::Button*>(&v)) {
        if (!button->isEnabled() || !button->isUserInteractionEnabled() ||
            button->actionCount(pf::ui::TouchUpInside) == 0 || inBar(*button))
            return {};
        name = button->currentTitle().empty() ? button->accessibilityLabel() : button->currentTitle();
        // A button without either is named by the texts it holds (a tile, a row's cover).
        if (name.empty())
            for (const auto& s : button->subviews())
                if (name.empty() && !s->isHidden()) name = textWithin(*s);
        internal = button->accessibilityIdentifier();
        if (internal.empty() && button->currentImage()) internal = "<" + button->currentImage()->name + ">";
    } else if (!dynamic_cast<const pf::ui::Control*>(&v) && answersSingleTap(v) && !inBar(v) && !holdsControl(v)) {
        // (A view holding controls that takes a tap is a background: a tap there closes the keyboard.)
        name = v.accessibilityLabel().empty() ? textWithin(v) : v.accessibilityLabel();
        internal = v.accessibilityIdentifier();
    } else {
        return {};
    }
    if (name.empty())
        return "a " + v.className() + " taken by a tap has no name a person reads" +
               (internal.empty() ? std::string() : " (only \"" + internal + "\")");
    if (isInternalName(name, v)) return "a " + v.className() + " taken by a tap is named \"" + name + "\", a name of the code";
    return {};
}

// Whether a border the view has (its layer's, or a stroked shape over it) shows when the view is drawn: the
// border's colour at the middle of some side of the view.
bool borderShows(View& view, const pf::ui::Color& color, double width) {
    // Drawn fine enough that a hairline covers a whole pixel.
    const double kScale = std::clamp(1 / std::max(width, 0.01), 2.0, 4.0);
    auto picture = pf::ui::renderView(view, kScale);
    if (!picture) return false;
    const auto& bitmap = picture.value().bitmap();
    const Rect b = view.bounds();
    const double in = width / 2;
    const pf::ui::Point sides[] = {{b.width() / 2, in}, {b.width() / 2, b.height() - in}, {in, b.height() / 2},
                                   {b.width() - in, b.height() / 2}};
    const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (const auto& p : sides) {
        auto pixel = bitmap.pixelAt(static_cast<int>(p.x * kScale), static_cast<int>(p.y * kScale));
        if (!pixel || pixel->a < 48) continue;
        // Premultiplied: back to the colour.
        const auto plain = [&](std::uint8_t c) { return static_cast<int>(c) * 255 / std::max<int>(1, pixel->a); };
        if (std::abs(plain(pixel->r) - channel(color.r)) <= 40 && std::abs(plain(pixel->g) - channel(color.g)) <= 40 &&
            std::abs(plain(pixel->b) - channel(color.b)) <= 40)
            return true;
    }
    return false;
}

bool isAlertOrSheet(const View& v) {
    return dynamic_cast<const pf::ui::AlertView*>(&v) || dynamic_cast<const pf::ui::ActionSheet*>(&v) ||
           dynamic_cast<const pf::ui::StringPickerSheet*>(&v) || dynamic_cast<const pf::ui::Popup*>(&v);
}

// A text drawn faint on purpose, which the contrast it keeps is not asked of: a row of a wheel away from its chosen
// one (the drum's far side), and a text whose view is fading (a header's texts as it scrolls away). A disabled
// control's title is asked it: dimmed, it must still read.
bool dimmedByDesign(const pf::ui::ScreenText& t) {
    if (!t.view) return false;
    if (dynamic_cast<const pf::ui::PickerView*>(t.view) && t.color.a < 0.99) return true;
    for (const View* p = t.view; p; p = p->superview().get())
        if (p->alpha() < 0.99) return true;
    return false;
}

std::string ratioText(double r) {
    std::ostringstream out;
    out.precision(2);
    out << r;
    return out.str();
}

// How many points lie free from a label's right end (or its foot, `below`) up to `limit` (a coordinate in the
// window) or to the nearest view of `holder` in its line (or under it), a gap of 5 points kept before a view beside.
double freeRoom(const pf::ui::Label& label, const View& holder, double limit, bool below,
                const std::vector<ViewPtr>& all) {
    const Rect at = label.frameInWindow();
    double free = limit;
    for (const auto& v : all) {
        if (v.get() == &label || !v->isDescendantOf(&holder) || hasAncestor(label, *v) || !v->subviews().empty())
            continue;
        const Rect r = v->frameInWindow();
        if (r.isEmpty()) continue;
        if (below) {
            if (r.maxX() <= at.x() + 1 || r.x() >= at.maxX() - 1 || r.y() < at.maxY() - 1) continue;
            free = std::min(free, r.y());
        } else {
            if (r.maxY() <= at.y() + 1 || r.y() >= at.maxY() - 1 || r.x() < at.maxX() - 1) continue;
            free = std::min(free, r.x() - 5);
        }
    }
    return std::max(0.0, free - (below ? at.maxY() : at.maxX()));
}

constexpr double kRowMargin = 15;

// How many points of its row lie free beside a one-line label, to its right up to the row's margin or to the next
// view on the row in its line; 0 for a label on no row.
double roomBeside(const pf::ui::Label& label, const std::vector<ViewPtr>& all) {
    auto row = rowOf(label);
    return row ? freeRoom(label, *row, row->frameInWindow().maxX() - kRowMargin, false, all) : 0;
}

// What the picture of the screen tells of the texts of `all` (the views on show, back to front) as they were drawn:
// a text cut short (an ellipsis drawn, lines left out, a line cut at its side), a text that does not stand out from
// what is drawn behind it, an alert or sheet with a text hidden by a later drawing, and a text whose glyphs show
// across a navigation bar (drawn over it, or through a bar that lets them show).
std::vector<std::string> drawnTextFaults(const std::vector<ViewPtr>& all) {
    std::vector<std::string> found;
    auto picture = pf::ui::renderScreen({.texts = true});
    if (!picture) return {"the screen cannot be drawn: " + picture.error().message};
    std::set<const View*> shown;
    std::vector<Rect> navigationBars;
    for (const auto& v : all) {
        shown.insert(v.get());
        if (dynamic_cast<const pf::ui::NavigationBar*>(v.get())) navigationBars.push_back(v->frameInWindow());
    }
    std::set<const View*> alertsCovered;
    for (const auto& t : picture->texts) {
        // The status bar's own texts are drawn over every window; a text of a view not on show is not met here.
        if (t.view && !shown.count(t.view)) continue;
        const std::string name = "\"" + t.text + "\"";
        if (t.view && t.inked && t.drawn.cut()) {
            // A line its row has the room for is no line of a fixed width: its label is narrower than the room.
            std::string room;
            if (const auto* label = dynamic_cast<const pf::ui::Label*>(t.view); label && label->numberOfLines() == 1) {
                const double beside = roomBeside(*label, all);
                const auto& font = label->font();
                if (beside > 0.5 &&
                    pf::gfx::measureText(label->text(), font.size, font.bold).width <= label->bounds().width() + beside)
                    room = " where its row has the room for it (" + points(beside) + " free beside it)";
            }
            found.push_back(name + " is drawn cut short" + room + ": \"" + t.drawn.shown + "\"");
        }
        if (t.inked && !t.covered && t.contrast < pf::ui::ScreenText::kLeastContrast && !dimmedByDesign(t))
            found.push_back((t.view ? name : "the status bar's " + name) + " does not stand out from what is drawn behind it (contrast " +
                            ratioText(t.contrast) + ")");
        if (!t.view) continue;
        for (const View* p = t.view; p; p = p->superview().get())
            if (isAlertOrSheet(*p) && t.covered && alertsCovered.insert(p).second)
                found.push_back("a " + p->className() + " is covered: " + name + " on it is hidden");
        if (inBar(*t.view) || isBar(*t.view)) continue;
        for (const auto& bar : navigationBars) {
            const Rect inner = bar.inset(1, 1);
            if (std::any_of(t.showing.begin(), t.showing.end(), [&](const pf::ui::Point& p) { return inner.contains(p); })) {
                found.push_back(name + " is drawn across the navigation bar");
                break;
            }
        }
    }
    return found;
}

// A character typed at a time into a field or a text view (a wide one, else a letter, else a digit) until it takes
// no more or holds `most` of them.
template <class Input>
void typeLongest(Input& input, std::size_t most) {
    if (!input.becomeFirstResponder()) return;
    for (const char* ch : {"欧", "W", "8"}) {
        std::size_t typed = 0;
        while (typed < most) {
            const std::string was = input.text();
            input.userReplace({pf::text::utf16Length(was), 0}, ch);
            if (input.text() == was) break;
            ++typed;
        }
        if (typed > 0) return;
    }
}

// See statusBarOverFullScreen: `all` the views on show, front-most page first.
std::string statusBarOverPage(const std::vector<ViewPtr>& all, const Rect& screen);

}  // namespace

std::vector<ViewPtr> shownViews(pf::ui::Window& window) {
    std::vector<ViewPtr> all;
    for (const auto& v : window.subviews()) collect(v, all);
    const Rect screen = window.bounds();
    std::size_t from = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const View& v = *all[i];
        const auto c = v.backgroundColor();
        // A page, or the dimmed curtain of an alert, a sheet or a pop-up: what lies behind it is not read.
        const bool page = c && c->a >= 0.99 && v.alpha() >= 0.99;
        const bool curtain = c && c->a >= 0.2 && v.alpha() >= 0.5 && !v.subviews().empty();
        if ((page || curtain) && shownPart(v, screen) == screen) from = i;
    }
    // The page that covers the screen stays with all it holds.
    return {all.begin() + static_cast<long>(from), all.end()};
}

std::vector<std::string> faults(pf::ui::Window& window, const std::set<const View*>& drawnBefore) {
    const auto drawn = [&](const View& v) { return drawnBefore.count(&v) > 0; };
    window.layoutIfNeeded();
    const Rect screen = window.bounds();
    const std::vector<ViewPtr> all = shownViews(window);
    std::vector<Rect> bars;
    for (const auto& v : all)
        if (isBar(*v)) bars.push_back(v->frameInWindow());
    std::vector<std::string> found;
    auto say = [&](const std::string& line) { found.push_back(line); };
    const bool statusBar = !pf::ui::Application::shared().isStatusBarHidden();
    const Rect statusStrip{0, 0, screen.width(), kStatusBarHeight};

    std::vector<Text> texts;
    std::map<const View*, std::size_t> order;
    for (std::size_t i = 0; i < all.size(); ++i) order[all[i].get()] = i;
    for (const auto& v : all) {
        const Rect shown = shownPart(*v, screen);
        if (shown.isEmpty()) continue;
        Rect whole;
        std::string text;
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v); label && !label->text().empty()) {
            text = label->text();
            whole = label->convertToWindow(pf::ui::drawnTextRect(*label));
        } else if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
                   button && !button->currentTitle().empty() && !std::dynamic_pointer_cast<pf::ui::TabBar>(v->superview())) {
            // (A tab bar draws its items' titles itself, small under their pictures.)
            text = button->currentTitle();
            whole = titleRect(*button);
        }
        if (text.empty()) continue;
        const Rect rect = whole.intersection(shown);
        // A text cut by a scrolling view's edge counts where at least half of it shows.
        if (!rect.isEmpty() && rect.height() >= whole.height() / 2) texts.push_back({text, rect, whole, v.get()});
    }
    // What lies in front of each text. A picture, a plate, a badge or a drawn mark hides it: a fault, unless the text
    // lies in a scrolling view that can still bring it out from under a cover fixed over it (a bar of buttons at the
    // screen's foot over a list), or a sheet is up over it for the time it is shown (a picker at the foot).
    std::vector<bool> hidden(texts.size(), false);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Text& t = texts[i];
        for (std::size_t k = order[t.owner] + 1; k < all.size(); ++k) {
            const View& v = *all[k];
            if (hasAncestor(v, *t.owner) || hasAncestor(*t.owner, v)) continue;
            // A badge covers with its plate only.
            const auto* badge = dynamic_cast<const pf::ui::BadgeView*>(&v);
            const Rect cover = badge ? v.convertToWindow(badge->plateRect()).intersection(shownPart(v, screen))
                                     : shownPart(v, screen);
            const Rect both = t.rect.intersection(cover);
            // (A cover drawn at less than half its strength, as a blurred copy while it fades in over a header's
            // fading texts, leaves them to be read.)
            // A bar covers whatever lies under it, whether it draws its own plate or lets a blur of the page show.
            if (!(both.width() > 2 && both.height() > 2) ||
                !(paints(v) || isBar(v) ||
                  (v.alpha() >= 0.5 && !(drawn(v) && drawn(*t.owner)) && drawsOver(*all[k], both))))
                continue;
            hidden[i] = true;
            if (isSheet(v)) break;
            if (auto holder = scrollingAncestor(*t.owner);
                holder && !hasAncestor(v, *holder) && !atScrollEnd(*holder))
                break;
            say("\"" + t.text + "\" is under " + (isBadge(v) ? "a badge" : v.className()));
            break;
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            if (hidden[i] || hidden[j] || isPassingNote(*texts[i].owner) || isPassingNote(*texts[j].owner)) continue;
            const Rect both = texts[i].rect.intersection(texts[j].rect);
            if (both.width() > 1 && both.height() > 1)
                say("\"" + texts[i].text + "\" and \"" + texts[j].text + "\" overlap");
        }
    for (const auto& t : texts) {
        // A text stays on its row, clear of the hairline at its foot.
        if (auto row = rowOf(*t.owner)) {
            const Rect r = row->frameInWindow();
            const double foot = r.maxY() - (rowHasHairline(*row) ? 0.5 : 0);
            if (t.whole.y() < r.y() - 1 || t.whole.maxY() > foot + 1)
                say("\"" + t.text + "\" crosses its row's " +
                    (t.whole.maxY() > foot + 1 && rowHasHairline(*row) ? "separator" : "edge") + " (" +
                    where(t.whole) + " on a row at " + where(r) + ")");
        }
        if (statusBar && t.rect.intersection(statusStrip).height() > 1)
            say("\"" + t.text + "\" lies under the status bar");
    }

    for (const auto& line : drawnTextFaults(all)) say(line);

    for (const auto& v : all) {
        const Rect frame = v->frameInWindow();
        const Rect shown = shownPart(*v, screen);
        if (shown.isEmpty()) continue;
        if (auto fault = nameFault(*v); !fault.empty()) say(fault);
        // A picture keeps its shape: one stretched to a frame of another shape is drawn out of it.
        if (auto image = std::dynamic_pointer_cast<pf::ui::ImageView>(v);
            image && (image->contentMode() == 0 || image->contentMode() == 3))
            if (const auto* pixels = pf::ui::imagePixels(image->image()); pixels && pixels->isValid()) {
                const auto size = pixels->size();
                const Rect b = image->bounds();
                if (size.width >= 12 && size.height >= 12 && b.width() >= 12 && b.height() >= 12 &&
                    std::fabs(std::log((b.width() / b.height()) / (size.width / size.height))) > std::log(1.1))
                    say("a picture (" + image->image()->name + ", " + std::to_string(std::lround(size.width)) + "x" +
                        std::to_string(std::lround(size.height)) + ") is drawn out of its shape at " + where(frame));
            }
        // A border a view has shows.
        const pf::ui::Layer& layer = v->layer();
        std::optional<std::pair<pf::ui::Color, double>> border;
        if (layer.borderWidth > 0 && layer.borderColor.a > 0) border = std::pair{layer.borderColor, layer.borderWidth};
        for (const auto& shape : layer.sublayers)
            if (!border && shape && shape->strokeColor && shape->strokeColor->a > 0 && shape->lineWidth > 0)
                border = std::pair{*shape->strokeColor, shape->lineWidth};
        if (border && !frame.isEmpty() && !drawn(*v) && !borderShows(*v, border->first, border->second))
            say("a " + v->className() + "'s border draws nothing, at " + where(shown));
        if (inBar(*v)) continue;
        auto control = std::dynamic_pointer_cast<pf::ui::Control>(v);
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
        const bool titled = button && !button->currentTitle().empty();
        const std::string name = titled ? "\"" + button->currentTitle() + "\"" : v->className();
        if (titled) {
            const bool scrolls = scrollingAncestor(*v) != nullptr;
            if (frame.x() < -0.5 || frame.maxX() > screen.maxX() + 0.5 || (!scrolls && frame.maxY() > screen.maxY() + 0.5))
                say(name + " lies partly off the screen");
            for (const auto& bar : bars)
                if (const Rect under = shown.intersection(bar); under.height() > 1 && under.width() > 1)
                    say(name + " lies under a bar");
        }
        if (control && statusBar && shown.intersection(statusStrip).height() > 1)
            say(name + " lies under the status bar");
        if (control && control->isEnabled() && !drawn(*v) && !drawsSomething(*control)) {
            // An untitled cover over a row or a picture is what a person taps there; over nothing it is a
            // place that takes a tap and shows nothing.
            bool covers = false;
            for (const auto& t : texts) covers = covers || t.rect.intersects(shown);
            for (std::size_t k = 0; k < order[v.get()] && !covers; ++k)
                covers = paints(*all[k]) && !hasAncestor(*v, *all[k]) && all[k]->frameInWindow().intersects(shown);
            if (!covers)
                say(name + " draws nothing, at " + where(shown) + " in a " +
                    (v->superview() ? v->superview()->className() : std::string("window")));
        }
        if (auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v)) {
            // A scrolling view shows its last rows only when it ends on the screen above the tab bar.
            double bottom = screen.maxY();
            for (const auto& bar : bars)
                if (bar.y() > screen.height() / 2) bottom = std::min(bottom, bar.y());
            const double below = frame.maxY() - scroll->contentInset().bottom - bottom;
            const bool longer = scroll->contentSize().height > scroll->bounds().height() - below;
            if (below > 1 && longer && !scrollingAncestor(*v))
                say(v->className() + " runs " + points(below) + " below the screen");
            // It rests within its content: not past its end (as when its content shrank and its place stayed).
            const double end = scroll->offsetLimits().maxY();
            if (scroll->contentOffset().y > end + 1)
                say(v->className() + " rests " + points(scroll->contentOffset().y - end) + " past the end of its content");
            // What it holds lies within the content it scrolls through.
            if (std::dynamic_pointer_cast<pf::ui::TableView>(v) || std::dynamic_pointer_cast<pf::ui::TextView>(v))
                continue;
            const pf::ui::Size reach{std::max(scroll->contentSize().width, scroll->bounds().width()),
                                     std::max(scroll->contentSize().height, scroll->bounds().height())};
            for (const auto& s : scroll->subviews()) {
                if (s->isHidden() || s->alpha() < 0.01 || s->frame().isEmpty()) continue;
                if (s->frame().maxY() > reach.height + scroll->contentInset().bottom + 1 ||
                    s->frame().maxX() > reach.width + scroll->contentInset().right + 1) {
                    say(v->className() + " holds a " + s->className() + " beyond what it scrolls to");
                    break;
                }
            }
        }
    }
    // (Last: it draws the screen, which may lay the bars out anew.)
    if (statusBar)
        if (auto line = statusBarOverPage(all, screen); !line.empty()) say(line);
    return found;
}

std::map<std::string, Reach> rowReaches(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const Rect screen = window.bounds();
    const std::vector<ViewPtr> all = shownViews(window);
    std::map<std::string, Reach> reaches;
    const auto measure = [&](const View* holder, const std::string& place, const ViewPtr& row) {
        if (!row || row->isHidden() || row->frame().width() <= 0) return;
        // A cell's content is what the screen put on its content view (the platform lays the cell's own parts out
        // to its width).
        auto cell = std::dynamic_pointer_cast<pf::ui::TableViewCell>(row);
        const std::set<const View*> own =
            cell ? std::set<const View*>{cell->textLabel().get(), cell->detailTextLabel().get(), cell->imageView().get()}
                 : std::set<const View*>{};
        std::vector<ViewPtr> parts;
        for (const auto& s : (cell ? cell->contentView() : row)->subviews())
            if (!own.count(s.get())) collect(s, parts);
        double right = 0;
        for (const auto& part : parts)
            if (!part->frame().isEmpty()) right = std::max(right, part->frameInWindow().maxX());
        if (right <= 0) return;
        std::ostringstream key;
        key << holder << place;
        reaches[key.str()] = {"a row of " + holder->className() + " (" + place + ")", row->frameInWindow().maxX() - right};
    };
    for (const auto& v : all) {
        if (shownPart(*v, screen).isEmpty()) continue;
        if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(v)) {
            for (const auto& ip : table->indexPathsForVisibleRows())
                measure(v.get(), std::to_string(ip.section) + "." + std::to_string(ip.row), table->cellForRow(ip));
            measure(v.get(), "header", table->tableHeaderView());
            measure(v.get(), "footer", table->tableFooterView());
        } else if (std::dynamic_pointer_cast<Townpass::DetailView>(v)) {
            for (std::size_t i = 0; i < v->subviews().size(); ++i)
                measure(v.get(), "row " + std::to_string(i), v->subviews()[i]);
        }
    }
    return reaches;
}

namespace {

// What a person cannot bring into view on the screen on show: a control (a button, a field, a switch, ...) or a
// scroll view itself, each of `all` that shows (not hidden, not clipped away by an ancestor), that no scroll view
// holds and that reaches below the screen or into a navigation or tab bar; and a control that a scrolling page
// (not a list, whose rows are made as they come into view) holds beyond what it scrolls to. A scroll view counts
// by what its content insets leave of it: one whose insets keep its content clear of a bar scrolls it out from
// under the bar.
std::vector<std::string> outOfReach(pf::ui::Window& window, const std::vector<ViewPtr>& all) {
    const Rect screen = window.bounds();
    std::vector<Rect> bars;
    for (const auto& v : all)
        if (isBar(*v)) bars.push_back(v->frameInWindow());
    std::vector<std::string> found;
    for (const auto& v : all) {
        auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v);
        if ((!scroll && !std::dynamic_pointer_cast<pf::ui::Control>(v)) || isBar(*v) || inBar(*v)) continue;
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
        const std::string name =
            button && !button->currentTitle().empty() ? "\"" + button->currentTitle() + "\"" : v->className();
        if (auto holder = scrollingAncestor(*v)) {
            const bool page = !std::dynamic_pointer_cast<pf::ui::TableView>(holder) &&
                              !std::dynamic_pointer_cast<pf::ui::CollectionView>(holder) &&
                              !std::dynamic_pointer_cast<pf::ui::TextView>(holder);
            const double bottom = v->frameInWindow().maxY() - holder->frameInWindow().y() + holder->contentOffset().y;
            const double reach =
                std::max(holder->contentSize().height, holder->bounds().height()) + holder->contentInset().bottom;
            if (page && bottom > reach + 1)
                found.push_back(name + " lies " + points(bottom - reach) + " beyond what its " + holder->className() +
                                " scrolls to");
            continue;
        }
        Rect r = scroll ? v->frameInWindow().inset(scroll->contentInset()) : v->frameInWindow();
        for (auto p = v->superview(); p && !r.isEmpty(); p = p->superview())
            if (p->clipsToBounds()) r = r.intersection(p->frameInWindow());
        if (r.isEmpty()) continue;
        std::string place;
        if (r.maxY() > screen.maxY() + 0.5) place = "reaches " + points(r.maxY() - screen.maxY()) + " below the screen";
        for (const auto& bar : bars)
            if (const Rect under = r.intersection(bar); place.empty() && under.height() > 1 && under.width() > 1)
                place = "reaches into a bar";
        if (!place.empty()) found.push_back(name + ", held by no scroll view, " + place);
    }
    return found;
}

// The controls on show that a tap at their middle does not reach: a view in front of them there takes the touch (a
// bar, a panel, a marker, another control). One a scroll view holds whose middle lies out of its scroll view's
// sight, or that its scroll view can still bring out from under a cover fixed over it, is reached by a stroke
// first; one under a sheet up for the time it is shown, or under a passing note, waits for it to go.
std::vector<std::string> coveredControls(pf::ui::Window& window, const std::vector<ViewPtr>& all) {
    const Rect screen = window.bounds();
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<std::string> found;
    for (const auto& v : all) {
        auto control = std::dynamic_pointer_cast<pf::ui::Control>(v);
        if (!control || !control->isEnabled() || !v->isUserInteractionEnabled() || isBar(*v) || inBar(*v) ||
            isPassingNote(*v))
            continue;
        const Rect shown = shownPart(*v, screen);
        if (shown.isEmpty() || !shown.contains(v->frameInWindow().center())) continue;
        const auto reached = driver.checkReachable(v);
        if (reached) continue;
        // The view in front, where the finger lands.
        const pf::ui::Point middle = shown.center();
        const View* cover = nullptr;
        for (auto it = std::find(all.begin(), all.end(), v); it != all.end(); ++it)
            if (!(*it)->isDescendantOf(v.get()) && *it != v && (*it)->isUserInteractionEnabled() &&
                shownPart(**it, screen).contains(middle))
                cover = it->get();
        if (!cover || isSheet(*cover) || isPassingNote(*cover)) continue;
        if (auto holder = scrollingAncestor(*v); holder && !hasAncestor(*cover, *holder) && !atScrollEnd(*holder)) continue;
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
        const std::string name =
            button && !button->currentTitle().empty() ? "\"" + button->currentTitle() + "\"" : v->className();
        const std::string text = textWithin(*cover);
        found.push_back(name + " at " + where(v->frameInWindow()) + " is covered at its middle by a " + cover->className() +
                        (text.empty() ? "" : " (\"" + text + "\")"));
    }
    return found;
}

}  // namespace

std::vector<std::string> turnedFaults(pf::ui::Window& window, const std::map<std::string, Reach>& before) {
    std::vector<std::string> found;
    const double width = window.bounds().width();
    const std::vector<ViewPtr> all = shownViews(window);
    for (const auto& v : all)
        if (isBar(*v) && v->frameInWindow().width() < width - 0.5)
            found.push_back(v->className() + " " + std::to_string(std::lround(v->frameInWindow().width())) + " of " +
                            std::to_string(std::lround(width)) + " points wide");
    for (const auto& line : outOfReach(window, all)) found.push_back(line);
    for (const auto& line : coveredControls(window, all)) found.push_back(line);
    for (const auto& [key, now] : rowReaches(window)) {
        const auto was = before.find(key);
        if (was != before.end() && was->second.margin <= 20 && now.margin > 20)
            found.push_back(now.row + " ends its content " + std::to_string(std::lround(now.margin)) +
                            " points short of its right edge");
    }
    return found;
}

// Where a person sees the view: its frame in the window, turned and sized by its own transform about its middle (a
// sticker restored from its record is a smaller frame scaled back up: the same on the screen).
pf::ui::Rect seenFrame(const View& v) {
    const pf::ui::Rect f = v.frameInWindow();
    const pf::ui::Transform t = v.transform();
    if (t.isIdentity()) return f;
    const double cx = f.x() + f.width() / 2, cy = f.y() + f.height() / 2;
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
    for (const pf::ui::Point corner : {pf::ui::Point{-f.width() / 2, -f.height() / 2}, pf::ui::Point{f.width() / 2, -f.height() / 2},
                                       pf::ui::Point{-f.width() / 2, f.height() / 2}, pf::ui::Point{f.width() / 2, f.height() / 2}}) {
        const pf::ui::Point p = t.apply(corner);
        left = std::min(left, cx + p.x);
        right = std::max(right, cx + p.x);
        top = std::min(top, cy + p.y);
        bottom = std::max(bottom, cy + p.y);
    }
    return {left, top, right - left, bottom - top};
}

std::vector<Placement> placements(pf::ui::Window& window) {
    window.layoutIfNeeded();
    std::vector<Placement> shown;
    for (const auto& v : shownViews(window)) {
        const std::string text = textWithin(*v);
        auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v);
        shown.push_back({v.get(), v->className() + (text.empty() ? "" : " \"" + text + "\""), seenFrame(*v),
                         scroll ? scroll->contentOffset() : pf::ui::Point{}});
    }
    return shown;
}

std::vector<std::string> movedViews(const std::vector<Placement>& before, const std::vector<Placement>& now) {
    const auto same = [](const Placement& a, const Placement& b) {
        const auto near = [](double x, double y) { return std::fabs(x - y) < 0.5; };
        return near(a.frame.x(), b.frame.x()) && near(a.frame.y(), b.frame.y()) &&
               near(a.frame.width(), b.frame.width()) && near(a.frame.height(), b.frame.height()) &&
               near(a.offset.x, b.offset.x) && near(a.offset.y, b.offset.y);
    };
    const auto scrolled = [](const Placement& p) {
        return p.offset.x != 0 || p.offset.y != 0
                   ? " scrolled to " + std::to_string(std::lround(p.offset.x)) + "," + std::to_string(std::lround(p.offset.y))
                   : std::string();
    };
    std::map<const View*, const Placement*> after;
    for (const auto& p : now) after[p.view] = &p;
    std::vector<bool> met(now.size(), false);
    std::vector<std::string> found;
    // Only the outermost view that moved is told (its subviews move with it).
    std::set<const View*> told;
    const auto inTold = [&](const View* v) {
        for (auto p = v->superview(); p; p = p->superview())
            if (told.count(p.get())) return true;
        return false;
    };
    std::vector<const Placement*> gone;
    for (const auto& was : before) {
        const auto it = after.find(was.view);
        if (it == after.end() || it->second->name != was.name) {
            gone.push_back(&was);
            continue;
        }
        met[static_cast<std::size_t>(it->second - now.data())] = true;
        if (same(was, *it->second)) continue;
        told.insert(was.view);
        if (!inTold(was.view))
            found.push_back(was.name + " lay at " + where(was.frame) + scrolled(was) + ", now at " +
                            where(it->second->frame) + scrolled(*it->second));
    }
    // A view made again in place of one that went is met at the same place.
    for (const auto* was : gone) {
        bool again = false;
        for (std::size_t i = 0; i < now.size() && !again; ++i)
            if (!met[i] && now[i].name == was->name && same(*was, now[i])) again = met[i] = true;
        // A view taken off that put no pixel on the screen (a stopped indicator made again for the turned bar) is not
        // seen go; one hidden or covered now is.
        if (!again && (was->view->window() || drawsSomething(const_cast<View&>(*was->view))))
            found.push_back(was->name + " at " + where(was->frame) + " shows no more");
    }
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!met[i] && !inTold(now[i].view) && drawsSomething(const_cast<View&>(*now[i].view)))
            found.push_back(now[i].name + " shows now at " + where(now[i].frame));
    return found;
}

namespace {

// The segment a finger taps on a segmented control: the first that is not the chosen one.
std::size_t segmentToTap(const pf::ui::SegmentedControl& segments) {
    return segments.selectedSegmentIndex() == 0 ? 1 : 0;
}

// A tap on the control through the touch driver: at its middle, and on a segmented control on the title of the
// segment to tap, as the simulator's tap on a title does.
pf::Result<void> tapOnce(pf::ui::Driver& driver, const ViewPtr& view) {
    auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(view);
    if (!segments || segments->numberOfSegments() < 2) return driver.tapView(view);
    const std::string title = segments->titleForSegment(segmentToTap(*segments));
    const auto places = driver.tappable(title);
    const auto at = std::find(places.begin(), places.end(), view);
    if (at == places.end()) return pf::makeError("no tap reaches its segment " + title);
    return driver.tap(places.size() == 1 ? title : title + " #" + std::to_string(at - places.begin() + 1));
}

// The name a person knows a control by: its title, its accessibility label, the text it holds, else what the code
// calls it.
std::string tapName(const View& v) {
    if (auto segments = dynamic_cast<const pf::ui::SegmentedControl*>(&v); segments && segments->numberOfSegments() > 1)
        return segments->titleForSegment(segmentToTap(*segments));
    if (auto button = dynamic_cast<const pf::ui::Button*>(&v); button && !button->currentTitle().empty())
        return button->currentTitle();
    if (!v.accessibilityLabel().empty()) return v.accessibilityLabel();
    if (auto text = textWithin(v); !text.empty()) return text;
    if (!v.accessibilityIdentifier().empty()) return v.accessibilityIdentifier();
    return v.className();
}

bool isTapTarget(const ViewPtr& v) {
    // (The chosen one of a set of choices, a tool, a tab or a segment, stays chosen when it is tapped again.)
    if (auto control = std::dynamic_pointer_cast<pf::ui::Control>(v)) {
        if (!control->isEnabled() || control->isSelected() || std::dynamic_pointer_cast<pf::ui::TextField>(v) ||
            std::dynamic_pointer_cast<pf::ui::Slider>(v))
            return false;
        auto bar = std::dynamic_pointer_cast<pf::ui::NavigationBar>(v->superview());
        return !bar || bar->backButton() != v;
    }
    if (auto cell = std::dynamic_pointer_cast<pf::ui::TableViewCell>(v)) {
        for (auto p = cell->superview(); p; p = p->superview())
            if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(p))
                return table->allowsSelection() && !table->isEditing() &&
                       (cell->selectionStyle() != pf::ui::CellSelectionStyle::None ||
                        cell->accessoryType() != pf::ui::CellAccessory::None);
        return false;
    }
    if (auto cell = std::dynamic_pointer_cast<pf::ui::CollectionViewCell>(v); cell && !cell->isSelected()) {
        // (A grid's cell that its grid keeps from being chosen, a calendar's day out of reach, is drawn only.)
        for (auto p = cell->superview(); p; p = p->superview())
            if (auto grid = std::dynamic_pointer_cast<pf::ui::CollectionView>(p)) {
                const auto ip = grid->indexPathForCell(*cell);
                const auto delegate = grid->delegate();
                return ip && (!delegate || delegate->shouldSelectItem(*grid, *ip));
            }
        return false;
    }
    return answersSingleTap(*v) && !holdsControl(*v);
}

// What a person sees of the application at a moment: the screens on show and what shows over them, the views on
// show with their places, texts and states, and (drawn when the rest is alike) the picture of the screen.
struct Look {
    std::string screens;
    std::string views;
};

// A picture as the views' list tells it: its name and size (the same picture loaded again is the same; what it draws
// is the screen's picture's to tell).
std::string pictureName(const pf::ui::Image& image) {
    return image ? image->name + " " + std::to_string(std::lround(image->size.width)) + "x" +
                       std::to_string(std::lround(image->size.height))
                 : std::string("-");
}

Look lookAt(pf::ui::Window& window) {
    window.layoutIfNeeded();
    std::ostringstream screens, views;
    for (const auto& screen : pf::ui::visibleViewControllerChain(window)) {
        screens << screen.get();
        if (auto stack = std::dynamic_pointer_cast<pf::ui::NavigationController>(screen))
            screens << " stack " << stack->viewControllers().size();
        if (auto tabs = std::dynamic_pointer_cast<pf::ui::TabBarController>(screen))
            screens << " tab " << tabs->selectedIndex();
        screens << "\n";
    }
    screens << "alerts " << pf::ui::AlertView::visibleAlerts().size() << " pop-ups "
            << pf::ui::Popup::visiblePopups().size() << " toasts " << pf::ui::Toast::visibleToasts().size();
    for (const auto& v : shownViews(window)) {
        views << v->className() << " " << where(v->frameInWindow()) << " " << std::lround(v->alpha() * 100);
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v)) views << " \"" << label->text() << "\"";
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v)) views << " \"" << field->text() << "\"";
        if (auto control = std::dynamic_pointer_cast<pf::ui::Control>(v))
            views << " state " << static_cast<int>(control->state());
        if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(v))
            views << " \"" << button->currentTitle() << "\" " << pictureName(button->currentImage());
        if (auto toggle = std::dynamic_pointer_cast<pf::ui::Switch>(v)) views << (toggle->isOn() ? " on" : " off");
        if (auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(v))
            views << " segment " << segments->selectedSegmentIndex();
        if (auto image = std::dynamic_pointer_cast<pf::ui::ImageView>(v)) views << " " << pictureName(image->image());
        if (auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v))
            views << " at " << std::lround(scroll->contentOffset().x) << "," << std::lround(scroll->contentOffset().y);
        views << "\n";
    }
    return {screens.str(), views.str()};
}

// The screen's picture (without the status bar and its clock), as a number that differs where a pixel does.
std::size_t pictureOf() {
    auto drawn = pf::ui::renderScreen({.statusBar = false});
    if (!drawn) return 0;
    const auto& pixels = drawn->picture.bitmap().pixels;
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
}

// A tap leaves the row it selected highlighted; what else it did is what counts.
void clearSelections(pf::ui::Window& window) {
    for (const auto& v : shownViews(window)) {
        if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(v))
            if (const auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected);
        if (auto grid = std::dynamic_pointer_cast<pf::ui::CollectionView>(v))
            for (const auto& ip : grid->indexPathsForSelectedItems()) grid->deselectItem(ip);
    }
}

}  // namespace

std::vector<Tappable> tapTargets(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<Tappable> found;
    std::map<std::string, int> seen;
    for (const auto& v : shownViews(window)) {
        if (v->isEffectivelyHidden() || isPassingNote(*v) || !isTapTarget(v) || !driver.checkReachable(v)) continue;
        const std::string name = tapName(*v);
        const int n = ++seen[name];
        found.push_back({v, n == 1 ? name : name + " #" + std::to_string(n)});
    }
    return found;
}

std::vector<std::string> deadControls(pf::ui::Window& window, const TapWalk& walk) {
    pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<std::string> names;
    for (const auto& t : tapTargets(window))
        if (!walk.mayStaySilent || !walk.mayStaySilent("\"" + t.name + "\" (a " + t.view->className() + ")"))
            names.push_back(t.name);
    std::vector<std::string> found;
    Look opened = lookAt(window);
    // The screen's picture by the views it shows, drawn only where a tap changed nothing else.
    std::map<std::string, std::size_t> pictures;
    bool asOpened = true;
    // How the screen comes back as opened after a tap that changed it: by closing what the tap opened over it or
    // moved it from (and made afresh where that leaves it changed), or made afresh at once where the tap changed it
    // in place; a tap that changed only what the walk's `changed` tells leaves it as opened.
    enum class Back { AsIs, Close, Afresh } back = Back::AsIs;
    for (const auto& name : names) {
        if (back != Back::AsIs) {
            const bool closed = back == Back::Close && walk.back() && lookAt(window).views == opened.views;
            if (!closed && !walk.restore()) break;
            opened = lookAt(window);
            back = Back::AsIs;
        }
        walk.mark();
        const Look before = lookAt(window);
        // (Found again once laid out: a bar makes its item buttons anew as it lays itself out.)
        const auto targets = tapTargets(window);
        const auto target =
            std::find_if(targets.begin(), targets.end(), [&](const Tappable& t) { return t.name == name; });
        if (target == targets.end()) continue;
        const ViewPtr view = target->view;
        const Rect at = view->frameInWindow();
        const auto tapped = tapOnce(driver, view);
        // What it changed as it answers (a note that shows for a moment), or after a while.
        Look after;
        const auto alike = [&] {
            walk.letRun();
            clearSelections(window);
            after = lookAt(window);
            return before.screens == after.screens && before.views == after.views && walk.changed().empty();
        };
        asOpened = alike() && alike();
        if (!asOpened)
            back = after.screens != before.screens ? Back::Close
                   : after.views != before.views   ? Back::Afresh
                                                   : Back::AsIs;
        if (asOpened) {
            // Alike but for what only the picture may tell (a colour, a drawn mark): compared with the picture of the
            // screen as it was, made again where it was not drawn yet.
            const std::size_t drawn = pictureOf();
            auto known = pictures.find(before.views);
            const bool drawnAfresh = known == pictures.end();
            if (drawnAfresh) {
                if (!walk.restore()) break;
                opened = lookAt(window);
                known = pictures.emplace(opened.views, pictureOf()).first;
            }
            asOpened = known->second == drawn;
            if (!asOpened && !drawnAfresh) back = Back::Afresh;
        }
        if (asOpened && tapped && walk.presentAfresh) {
            // A screen that closes itself when it is presented: shown so, the same control tapped again.
            if (walk.presentAfresh()) {
                walk.mark();
                const Look shown = lookAt(window);
                const auto again = tapTargets(window);
                const auto same =
                    std::find_if(again.begin(), again.end(), [&](const Tappable& t) { return t.name == name; });
                if (same != again.end() && tapOnce(driver, same->view)) {
                    const auto alike = [&] {
                        walk.letRun();
                        const Look now = lookAt(window);
                        return shown.screens == now.screens && shown.views == now.views && walk.changed().empty();
                    };
                    asOpened = alike() && alike();
                }
            }
            back = Back::Afresh;
        }
        if (!tapped)
            found.push_back("\"" + name + "\" at " + where(at) + " takes no tap: " + tapped.error().message);
        else if (asOpened)
            found.push_back("\"" + name + "\" at " + where(at) + " (a " + view->className() +
                            ") changes nothing when tapped");
    }
    return found;
}

}  // namespace layout_check

namespace layout_check {

namespace {

bool isStepUp(const pf::ui::Button& button) {
    const std::string title = button.currentTitle();
    return title == "＋" || title == "+";
}

// The buttons of a set of choices beside `button` (its siblings of its kind, on the same holder), itself among them.
std::vector<std::shared_ptr<pf::ui::Button>> choiceSet(const View& button) {
    std::vector<std::shared_ptr<pf::ui::Button>> set;
    if (auto holder = button.superview())
        for (const auto& s : holder->subviews())
            if (auto b = std::dynamic_pointer_cast<pf::ui::Button>(s); b && !b->isHidden()) {
                const pf::ui::Button& other = *b;
                if (typeid(other) == typeid(button)) set.push_back(b);
            }
    return set;
}

bool anySelected(const std::vector<std::shared_ptr<pf::ui::Button>>& set) {
    return std::any_of(set.begin(), set.end(), [](const auto& b) { return b->isSelected(); });
}

std::shared_ptr<pf::ui::CollectionView> gridOf(const View& cell) {
    for (auto p = cell.superview(); p; p = p->superview())
        if (auto grid = std::dynamic_pointer_cast<pf::ui::CollectionView>(p)) return grid;
    return nullptr;
}

bool pages(const ViewPtr& v) {
    auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v);
    return scroll && scroll->isPagingEnabled() && scroll->isScrollEnabled() &&
           scroll->contentSize().width > scroll->bounds().width() + 1;
}

// The kind of choice a view takes, "" for none.
std::string choiceKind(const ViewPtr& v, std::set<const View*>& setsMet) {
    if (auto control = std::dynamic_pointer_cast<pf::ui::Control>(v); control && !control->isEnabled()) return {};
    if (auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(v))
        return segments->numberOfSegments() > 1 ? "segments" : "";
    if (std::dynamic_pointer_cast<pf::ui::Switch>(v)) return "switch";
    if (auto wheel = std::dynamic_pointer_cast<pf::ui::PickerView>(v))
        return wheel->numberOfComponents() > 0 && wheel->numberOfRows(0) > 1 ? "wheel" : "";
    if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v))
        return field->isUserInteractionEnabled() ? "field" : "";
    if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(v)) {
        if (button->actionCount(pf::ui::TouchUpInside) == 0) return {};
        if (isStepUp(*button)) return "stepper";
        // The first of a set not chosen, where one of the set is.
        const auto set = choiceSet(*button);
        if (set.size() > 1 && !button->isSelected() && anySelected(set) && setsMet.insert(button->superview().get()).second)
            return "choice";
        return {};
    }
    if (auto cell = std::dynamic_pointer_cast<pf::ui::CollectionViewCell>(v); cell && !cell->isSelected()) {
        auto grid = gridOf(*cell);
        if (!grid || grid->indexPathsForSelectedItems().empty() || !setsMet.insert(grid.get()).second) return {};
        const auto ip = grid->indexPathForCell(*cell);
        const auto delegate = grid->delegate();
        return ip && (!delegate || delegate->shouldSelectItem(*grid, *ip)) ? "choice" : "";
    }
    if (pages(v)) return "pager";
    return {};
}

Rect spanning(const Rect& a, const Rect& b) {
    const double left = std::min(a.x(), b.x()), top = std::min(a.y(), b.y());
    return {left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
}

// Whether a view that came up over the screen is an overlay a person answers: an alert, a sheet, a box, a menu or a
// picture that shows over the screen (laid on the window, or a plate that takes touches).
bool isOverlay(const View& v) {
    // (A toast passes over the screen for a moment and lets every tap through.)
    if (dynamic_cast<const pf::ui::Toast*>(&v)) return false;
    if (isAlertOrSheet(v) || isSheet(v) || dynamic_cast<const pf::ui::ProgressHUD*>(&v)) return true;
    if (v.superview() && !v.superview()->superview()) return true;
    // (A plate of half the window or more, as a menu over a list: a bar or a row made anew by a tap is no overlay.)
    const Rect b = v.bounds(), screen = v.window() ? v.window()->bounds() : Rect{};
    return v.isUserInteractionEnabled() && paints(v) && b.width() * b.height() >= screen.width() * screen.height() / 2;
}

// How many points of free room lie beside a one-line label to its right: on its row (roomBeside), else on the view
// that holds it, up to that view's right edge less a margin or the next view in its line.
double roomInLine(const pf::ui::Label& label, const std::vector<ViewPtr>& all) {
    if (rowOf(label)) return roomBeside(label, all);
    auto holder = label.superview();
    if (!holder) return 0;
    const double edge = std::min(holder->frameInWindow().maxX(), label.window() ? label.window()->bounds().maxX() : 1e9);
    return freeRoom(label, *holder, edge - kRowMargin, false, all);
}

// How many points lie free below a label, down to the foot of its row (or of the view it lies on, within the
// window) or to the next view under it.
double roomBelow(const pf::ui::Label& label, const std::vector<ViewPtr>& all) {
    auto holder = rowOf(label);
    if (!holder) holder = label.superview();
    if (!holder) return 0;
    const double foot = std::min(holder->frameInWindow().maxY(), label.window() ? label.window()->bounds().maxY() : 1e9);
    return freeRoom(label, *holder, foot, true, all);
}

bool isDigitAt(const std::string& text, std::size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// Where a text cut short is cut inside a figure: what shows of it ends in a digit that the text goes on after with
// another (or with a decimal point and a digit).
bool cutInsideFigure(const std::string& text, const std::string& shown) {
    const std::string whole = pf::text::replaceAll(text, "\n", "");
    const std::string seen = pf::text::replaceAll(pf::text::replaceAll(shown, "\n", ""), "\u2026", "");
    if (seen.empty() || seen.size() >= whole.size() || !pf::text::startsWith(whole, seen)) return false;
    const std::size_t next = seen.size();
    return isDigitAt(seen, next - 1) &&
           (isDigitAt(whole, next) || ((whole[next] == '.' || whole[next] == ',') && isDigitAt(whole, next + 1)));
}

}  // namespace

std::vector<Choice> choiceControls(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<Choice> found;
    std::map<std::string, int> seen;
    std::set<const View*> setsMet;
    for (const auto& v : shownViews(window)) {
        if (v->isEffectivelyHidden() || isPassingNote(*v) || inBar(*v)) continue;
        const std::string kind = choiceKind(v, setsMet);
        if (kind.empty() || !driver.checkReachable(v)) continue;
        std::string name = kind + " ";
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v)) name += pf::ui::fieldName(*field);
        else if (kind == "wheel" || kind == "pager")
            name += v->accessibilityLabel().empty() ? v->accessibilityIdentifier() : v->accessibilityLabel();
        else name += tapName(*v);
        const int n = ++seen[name];
        found.push_back({v, n == 1 ? name : name + " #" + std::to_string(n)});
    }
    return found;
}

void fillLongest(const std::shared_ptr<pf::ui::TextField>& field, std::size_t most) { typeLongest(*field, most); }

pf::Result<void> moveChoice(pf::ui::Window& window, const Choice& choice) {
    pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    const ViewPtr& v = choice.view;
    if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v)) {
        fillLongest(field);
        return {};
    }
    if (auto wheel = std::dynamic_pointer_cast<pf::ui::PickerView>(v)) {
        for (long c = 0; c < wheel->numberOfComponents(); ++c)
            if (const long rows = wheel->numberOfRows(c); rows > 1)
                if (auto moved = wheel->userSelectRow((std::max(0L, wheel->selectedRow(c)) + 1) % rows, c); !moved)
                    return moved;
        return {};
    }
    if (pages(v)) return driver.swipeView(v, pf::ui::SwipeLeft);
    return tapOnce(driver, v);
}

namespace {
constexpr double kMomentAfterMoves = 0.3;
}  // namespace

std::vector<std::string> moveEveryChoice(pf::ui::Window& window, const std::function<void()>& letRun) {
    std::vector<std::string> names, moved;
    for (const auto& c : choiceControls(window)) names.push_back(c.name);
    for (const auto& name : names) {
        const auto now = choiceControls(window);
        const auto it = std::find_if(now.begin(), now.end(), [&](const Choice& c) { return c.name == name; });
        if (it == now.end()) continue;
        if (moveChoice(window, *it)) moved.push_back(name);
        letRun();
    }
    // (The keyboard put away, as a person does before turning to the rest.)
    if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(window.firstResponder())) field->resignFirstResponder();
    if (auto text = std::dynamic_pointer_cast<pf::ui::TextView>(window.firstResponder())) text->resignFirstResponder();
    letRun();
    // (And the moment a person looks at what the moves showed: a tab strip marks the tab chosen a tenth of a second
    // after the tap. Far shorter than a banner's turn of its pages.)
    pf::RunLoop::main().advance(kMomentAfterMoves);
    letRun();
    return moved;
}

std::map<std::string, std::string> choiceValues(pf::ui::Window& window) {
    window.layoutIfNeeded();
    std::map<std::string, std::string> values;
    std::map<std::string, int> seen;
    const auto put = [&](const std::string& name, const std::string& value) {
        const int n = ++seen[name];
        values[n == 1 ? name : name + " #" + std::to_string(n)] = value;
    };
    std::set<const View*> setsMet;
    for (const auto& v : shownViews(window)) {
        if (v->isEffectivelyHidden() || isPassingNote(*v) || inBar(*v)) continue;
        if (auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(v); segments && segments->numberOfSegments() > 1)
            put("segments " + segments->titleForSegment(0), std::to_string(segments->selectedSegmentIndex()));
        else if (auto toggle = std::dynamic_pointer_cast<pf::ui::Switch>(v))
            put("switch " + (toggle->accessibilityLabel().empty() ? toggle->accessibilityIdentifier() : toggle->accessibilityLabel()),
                toggle->isOn() ? "on" : "off");
        else if (auto wheel = std::dynamic_pointer_cast<pf::ui::PickerView>(v)) {
            std::string rows;
            for (long c = 0; c < wheel->numberOfComponents(); ++c)
                rows += (c ? " " : "") + wheel->titleForRow(std::max(0L, wheel->selectedRow(c)), c);
            put("wheel", rows);
        } else if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v))
            put("field " + pf::ui::fieldName(*field), field->text());
        else if (auto dots = std::dynamic_pointer_cast<pf::ui::PageControl>(v); dots && dots->numberOfPages() > 1)
            put("page", std::to_string(dots->currentPage()));
        else if (pages(v)) {
            auto scroll = std::static_pointer_cast<pf::ui::ScrollView>(v);
            put("pager", std::to_string(std::lround(scroll->contentOffset().x / std::max(1.0, scroll->bounds().width()))));
        } else if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(v); button && button->isSelected()) {
            const auto set = choiceSet(*button);
            if (set.size() < 2 || !setsMet.insert(button->superview().get()).second) continue;
            std::string titles;
            for (const auto& b : set) titles += (titles.empty() ? "" : "/") + tapName(*b);
            put("chosen of " + titles, tapName(*button));
        } else if (auto grid = std::dynamic_pointer_cast<pf::ui::CollectionView>(v)) {
            const auto chosen = grid->indexPathsForSelectedItems();
            if (chosen.empty()) continue;
            std::string items;
            for (const auto& ip : chosen) items += (items.empty() ? "" : " ") + std::to_string(ip.section) + "." + std::to_string(ip.row);
            put("chosen in a grid", items);
        }
    }
    return values;
}

std::vector<std::string> changedChoices(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& now) {
    std::vector<std::string> found;
    for (const auto& [name, was] : before) {
        const auto it = now.find(name);
        if (it == now.end()) found.push_back(name + " (\"" + was + "\") shows no more");
        else if (it->second != was) found.push_back(name + " was \"" + was + "\", now \"" + it->second + "\"");
    }
    for (const auto& [name, value] : now)
        if (!before.count(name)) found.push_back(name + " (\"" + value + "\") shows now");
    return found;
}

std::vector<ViewPtr> overlayViews(pf::ui::Window& window, const std::set<const View*>& behind) {
    window.layoutIfNeeded();
    std::vector<ViewPtr> roots;
    for (const auto& v : shownViews(window)) {
        if (behind.count(v.get())) continue;
        bool inRoot = false;
        for (const auto& r : roots) inRoot = inRoot || v->isDescendantOf(r.get());
        if (!inRoot && isOverlay(*v)) roots.push_back(v);
    }
    return roots;
}

std::vector<std::string> overlayFaults(pf::ui::Window& window, const std::set<const View*>& behind) {
    const Rect screen = window.bounds();
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<std::string> found;
    std::set<const View*> told;
    for (const auto& root : overlayViews(window, behind)) {
        // (A note that takes no touch, a line of text over the screen for a moment, lets taps through by design.)
        if (!root->isUserInteractionEnabled()) continue;
        // The overlay's place: all its parts show within it, and a tap there is its own.
        std::vector<ViewPtr> parts;
        collect(root, parts);
        Rect area;
        for (const auto& part : parts)
            if (const Rect r = shownPart(*part, screen); !r.isEmpty()) area = area.isEmpty() ? r : spanning(area, r);
        constexpr double kStep = 8;
        for (double y = area.y() + 1; y < area.maxY() - 1; y += kStep)
            for (double x = area.x() + 1; x < area.maxX() - 1; x += kStep) {
                const auto [hit, taker] = driver.touchAt({x, y});
                if (!hit || hit == root || hit->isDescendantOf(root.get())) continue;
                if (!taker || !behind.count(taker.get()) || !told.insert(taker.get()).second) continue;
                const std::string text = textWithin(*taker);
                found.push_back("a tap at " + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) +
                                " inside the " + root->className() + " at " + where(area) + " reaches the " +
                                taker->className() + (text.empty() ? "" : " \"" + text + "\"") + " behind it");
            }
    }
    return found;
}

std::vector<Placement> overlayPlacements(pf::ui::Window& window, const std::set<const View*>& behind) {
    const auto roots = overlayViews(window, behind);
    std::vector<Placement> shown;
    for (auto& p : placements(window))
        if (std::any_of(roots.begin(), roots.end(),
                        [&](const ViewPtr& r) { return p.view == r.get() || p.view->isDescendantOf(r.get()); }))
            shown.push_back(std::move(p));
    return shown;
}

std::vector<std::string> longTextFaults(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const std::vector<ViewPtr> all = shownViews(window);
    std::set<const View*> shown;
    for (const auto& v : all) shown.insert(v.get());
    std::vector<std::string> found;
    auto picture = pf::ui::renderScreen({.texts = true});
    if (!picture) return {"the screen cannot be drawn: " + picture.error().message};
    for (const auto& t : picture->texts) {
        if (!t.view || !shown.count(t.view) || !t.inked || !t.drawn.cut()) continue;
        const std::string name = "\"" + t.text + "\"";
        if (cutInsideFigure(t.text, t.drawn.shown)) {
            found.push_back(name + " is cut inside its figure: \"" + t.drawn.shown + "\"");
            continue;
        }
        const auto* label = dynamic_cast<const pf::ui::Label*>(t.view);
        if (!label || label->numberOfLines() != 1) continue;
        const double beside = roomInLine(*label, all);
        const auto& font = label->font();
        if (beside > 0.5 && pf::gfx::measureText(label->text(), font.size, font.bold).width <= label->bounds().width() + beside) {
            found.push_back(name + " is drawn cut short where its line has the room for it (" + points(beside) +
                            " free beside it): \"" + t.drawn.shown + "\"");
            continue;
        }
        // Two lines of its width hold it, and the label's own height with the room below it holds two lines.
        const auto& measure = pf::ui::Label::textMeasurer();
        const double line = measure(label->text(), font, 0, 1).height;
        const pf::ui::Size two = measure(label->text(), font, label->bounds().width(), 0);
        const double below = roomBelow(*label, all);
        if (line > 0 && two.height <= 2 * line + 0.5 && two.height <= label->bounds().height() + below + 0.5)
            found.push_back(name + " is drawn cut short in one line where a second line has the room (" +
                            points(label->bounds().height() + below) + " high): \"" + t.drawn.shown + "\"");
    }
    return found;
}

}  // namespace layout_check

namespace layout_check {

namespace {

// The screen's sending control: its lowest titled button a tap reaches (an order's 立即购买, a form's 提交), not a
// choice.
ViewPtr sendingControl(pf::ui::Window& window) {
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::set<const View*> choices;
    for (const auto& c : choiceControls(window)) choices.insert(c.view.get());
    ViewPtr lowest;
    for (const auto& v : shownViews(window)) {
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
        if (!button || !button->isEnabled() || button->currentTitle().empty() || isStepUp(*button) ||
            button->currentTitle() == "－" || button->currentTitle() == "-" || inBar(*button) || choices.count(v.get()) ||
            button->isSelected() || anySelected(choiceSet(*button)) || button->actionCount(pf::ui::TouchUpInside) == 0 ||
            !driver.checkReachable(v))
            continue;
        if (!lowest || v->frameInWindow().maxY() >= lowest->frameInWindow().maxY()) lowest = v;
    }
    return lowest;
}

// The texts on show, in order: what a person reads of the screens after a tap.
std::string textsOnShow(pf::ui::Window& window) {
    std::string texts;
    for (const auto& v : shownViews(window))
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v); label && !label->text().empty())
            texts += label->text() + "\n";
        else if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(v); field && !field->text().empty())
            texts += field->text() + "\n";
    return texts;
}

// What a tap on the sending control sends and then shows, "" where the screen has none.
std::string whatItSends(pf::ui::Window& window, const TurnWalk& walk) {
    const ViewPtr send = sendingControl(window);
    if (!send) return {};
    pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    walk.mark();
    (void)driver.tapView(send);
    walk.letRun();
    // Each request once (a list asked again as it lays itself out is the same request).
    std::set<std::string> requests;
    for (const auto& line : pf::text::split(walk.sent(), "\n"))
        if (!line.empty()) requests.insert(line);
    std::string sent;
    for (const auto& line : requests) sent += line + "\n";
    return "\"" + tapName(*send) + "\" sends:\n" + sent + "and then shows:\n" + textsOnShow(window);
}

std::vector<std::string> prefixed(const std::string& state, std::vector<std::string> found) {
    for (auto& line : found) line = state + ": " + line;
    return found;
}

void append(std::vector<std::string>& to, std::vector<std::string> found) {
    for (auto& line : found) to.push_back(std::move(line));
}

}  // namespace

void turnTo(pf::ui::Window& window, pf::ui::DeviceOrientation orientation, const std::function<void()>& letRun) {
    pf::ui::Application::shared().setDeviceOrientation(orientation);
    letRun();
    window.layoutIfNeeded();
}

std::vector<std::string> choiceTurnFaults(pf::ui::Window& window, const TurnWalk& walk) {
    const auto moved = moveEveryChoice(window, walk.letRun);
    if (moved.empty()) return {};
    std::vector<std::string> found;
    {
        // (The views are held through the turns, so that no new view takes the place of one in memory.)
        const auto values = choiceValues(window);
        const auto before = placements(window);
        const auto held = shownViews(window);
        turnTo(window, pf::ui::DeviceOrientation::LandscapeLeft, walk.letRun);
        turnTo(window, pf::ui::DeviceOrientation::Portrait, walk.letRun);
        append(found, changedChoices(values, choiceValues(window)));
        append(found, movedViews(before, placements(window)));
    }
    const std::string turned = whatItSends(window, walk);
    if (turned.empty() || !walk.restore()) return prefixed("every choice moved, turned and back", found);
    (void)moveEveryChoice(window, walk.letRun);
    const std::string kept = whatItSends(window, walk);
    if (kept != turned) found.push_back("then " + turned + "where without the turn " + kept);
    return prefixed("every choice moved, turned and back", found);
}

std::vector<std::string> overlayTurnFaults(pf::ui::Window& window, const std::function<bool()>& open,
                                           const std::function<void()>& close, const std::function<void()>& letRun) {
    using pf::ui::DeviceOrientation;
    std::vector<std::string> found;
    const auto held = shownViews(window);
    std::set<const View*> behind;
    for (const auto& v : held) behind.insert(v.get());
    if (!open()) return {};
    letRun();
    if (overlayViews(window, behind).empty()) {
        close();
        letRun();
        return {};
    }
    const auto openedUpright = overlayPlacements(window, behind);
    const auto upright = shownViews(window);
    append(found, prefixed("opened upright", overlayFaults(window, behind)));
    turnTo(window, DeviceOrientation::LandscapeLeft, letRun);
    const auto openedUprightTurned = overlayPlacements(window, behind);
    const auto uprightTurned = shownViews(window);
    append(found, prefixed("opened upright, turned", overlayFaults(window, behind)));
    close();
    letRun();
    // The same overlay opened on the turned screen.
    const auto heldTurned = shownViews(window);
    std::set<const View*> behindTurned;
    for (const auto& v : heldTurned) behindTurned.insert(v.get());
    if (open()) {
        letRun();
        const auto openedTurned = overlayPlacements(window, behindTurned);
        const auto turnedViews = shownViews(window);
        append(found, prefixed("opened turned", overlayFaults(window, behindTurned)));
        append(found, prefixed("opened upright, turned (against opened turned)", movedViews(openedTurned, openedUprightTurned)));
        turnTo(window, DeviceOrientation::Portrait, letRun);
        const auto turnedUpright = shownViews(window);
        append(found, prefixed("opened turned, upright", overlayFaults(window, behindTurned)));
        append(found, prefixed("opened turned, upright (against opened upright)",
                               movedViews(openedUpright, overlayPlacements(window, behindTurned))));
        close();
        letRun();
    } else {
        // (What cannot be reached on the turned screen is the turned check's to tell.)
        turnTo(window, DeviceOrientation::Portrait, letRun);
    }
    return found;
}

std::vector<std::string> openedTurnedFaults(pf::ui::Window& window, const std::function<bool()>& open,
                                            const std::function<void()>& close, const std::function<void()>& letRun) {
    if (!open()) return {};
    // (Held after they are placed: placing them lays the window out, which may make views anew.)
    const auto asOpened = placements(window);
    const auto upright = shownViews(window);
    close();
    turnTo(window, pf::ui::DeviceOrientation::LandscapeLeft, letRun);
    const bool opened = open();
    turnTo(window, pf::ui::DeviceOrientation::Portrait, letRun);
    if (!opened) return {"opened turned: it does not show"};
    const auto held = shownViews(window);
    auto found = prefixed("opened turned, then upright", movedViews(asOpened, placements(window)));
    close();
    letRun();
    return found;
}

}  // namespace layout_check

namespace layout_check {

std::vector<std::shared_ptr<pf::ui::TextView>> typedTextViews(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const pf::ui::Driver driver(std::static_pointer_cast<pf::ui::Window>(window.shared_from_this()));
    std::vector<std::shared_ptr<pf::ui::TextView>> found;
    for (const auto& v : shownViews(window))
        if (auto text = std::dynamic_pointer_cast<pf::ui::TextView>(v);
            text && text->isEditable() && text->isUserInteractionEnabled() && !text->isEffectivelyHidden() &&
            driver.checkReachable(text))
            found.push_back(text);
    return found;
}

void fillLongest(const std::shared_ptr<pf::ui::TextView>& view, std::size_t most) {
    typeLongest(*view, most);
    view->resignFirstResponder();
}

namespace {

// A text view's text that runs past its foot where nothing scrolls it into sight: the lines its text needs at its
// width against those it shows.
std::vector<std::string> cutTextViews(const std::vector<std::shared_ptr<pf::ui::TextView>>& views) {
    std::vector<std::string> found;
    for (const auto& view : views) {
        const pf::ui::EdgeInsets inset = view->textContainerInset();
        const double room = view->bounds().height() - inset.top - inset.bottom;
        const double needed = view->usedSize().height;
        const double reach = std::max(view->contentSize().height, view->bounds().height()) - inset.top - inset.bottom;
        if (needed <= room + 0.5 || needed <= reach + 0.5) continue;
        const double line = pf::ui::Label::textMeasurer()(view->text(), view->font(), 0, 1).height;
        found.push_back("\"" + view->text() + "\" is cut in its text view: " +
                        std::to_string(std::lround(std::floor(room / std::max(line, 1.0)))) + " of its " +
                        std::to_string(std::lround(needed / std::max(line, 1.0))) + " lines show");
    }
    return found;
}

}  // namespace

std::vector<std::string> filledTextViewFaults(pf::ui::Window& window, const std::function<void()>& letRun) {
    const auto views = typedTextViews(window);
    if (views.empty()) return {};
    for (const auto& view : views) fillLongest(view);
    letRun();
    auto found = prefixed("filled", cutTextViews(views));
    append(found, prefixed("filled", longTextFaults(window)));
    turnTo(window, pf::ui::DeviceOrientation::LandscapeLeft, letRun);
    append(found, prefixed("filled, turned", cutTextViews(views)));
    append(found, prefixed("filled, turned", longTextFaults(window)));
    turnTo(window, pf::ui::DeviceOrientation::Portrait, letRun);
    return found;
}

namespace {

// A part of a row of boxes: a control, or a view holding one (a box of a button and its title), not on a bar, a cell
// or a table.
bool isRowBox(const View& v) {
    if (v.isHidden() || v.alpha() < 0.01 || v.frame().height() < 20 || v.frame().width() < 20 || inBar(v) ||
        dynamic_cast<const pf::ui::TableViewCell*>(&v) || dynamic_cast<const pf::ui::CollectionViewCell*>(&v) ||
        dynamic_cast<const pf::ui::ScrollView*>(&v) || dynamic_cast<const pf::ui::TextField*>(&v))
        return false;
    return dynamic_cast<const pf::ui::Control*>(&v) || holdsControl(v);
}

// Whether the views, left to right, lie edge to edge across the whole of `width`.
bool spanEdgeToEdge(const std::vector<ViewPtr>& row, double width) {
    double at = 0;
    for (const auto& v : row) {
        if (std::fabs(v->frame().x() - at) > 0.5) return false;
        at = v->frame().maxX();
    }
    return std::fabs(at - width) <= 0.5;
}

std::string spans(const std::vector<ViewPtr>& row) {
    std::string text;
    for (const auto& v : row)
        text += (text.empty() ? "" : ", ") + std::to_string(std::lround(v->frame().x())) + "-" +
                std::to_string(std::lround(v->frame().maxX()));
    return text;
}

}  // namespace

std::vector<SharedRow> sharedRows(pf::ui::Window& window) {
    window.layoutIfNeeded();
    const double screenWidth = window.bounds().width();
    std::vector<SharedRow> rows;
    for (const auto& holder : shownViews(window)) {
        if (std::fabs(holder->frameInWindow().width() - screenWidth) > 0.5 || holder->isEffectivelyHidden()) continue;
        // The holder's boxes by the line they stand on (their top and height).
        std::map<std::pair<long, long>, std::vector<ViewPtr>> lines;
        for (const auto& s : holder->subviews())
            if (isRowBox(*s))
                lines[{std::lround(s->frame().y() * 2), std::lround(s->frame().height() * 2)}].push_back(s);
        for (auto& [line, row] : lines) {
            if (row.size() < 2) continue;
            std::sort(row.begin(), row.end(), [](const ViewPtr& a, const ViewPtr& b) { return a->frame().x() < b->frame().x(); });
            if (!spanEdgeToEdge(row, holder->bounds().width())) continue;
            SharedRow shared;
            for (const auto& v : row) {
                shared.views.push_back(v);
                const std::string text = textWithin(*v);
                shared.names += (shared.names.empty() ? "" : ", ") + (text.empty() ? v->className() : text);
            }
            rows.push_back(std::move(shared));
        }
    }
    return rows;
}

std::vector<std::string> sharedRowFaults(pf::ui::Window& window, const std::vector<SharedRow>& upright) {
    window.layoutIfNeeded();
    std::vector<std::string> found;
    for (const auto& shared : upright) {
        std::vector<ViewPtr> row;
        for (const auto& weak : shared.views)
            if (auto v = weak.lock(); v && v->window() && !v->isEffectivelyHidden()) row.push_back(v);
        if (row.size() != shared.views.size()) continue;
        auto holder = row.front()->superview();
        if (!holder) continue;
        std::sort(row.begin(), row.end(), [](const ViewPtr& a, const ViewPtr& b) { return a->frame().x() < b->frame().x(); });
        if (!spanEdgeToEdge(row, holder->bounds().width()))
            found.push_back("a row of " + std::to_string(row.size()) + " boxes (" + shared.names +
                            ") that shares its holder's width upright lies at " + spans(row) + " of its " +
                            std::to_string(std::lround(holder->bounds().width())) + " points turned");
    }
    return found;
}

namespace {

std::string statusBarOverPage(const std::vector<ViewPtr>& all, const Rect& screen) {
    // The front-most page over the whole screen, laid on the window by itself (no screen's view holds it; no curtain).
    if (all.empty()) return {};
    const ViewPtr& page = all.front();
    const auto colour = page->backgroundColor();
    if (!colour || colour->a < 0.99 || shownPart(*page, screen) != screen) return {};
    for (const View* p = page.get(); p; p = p->superview().get())
        if (p->viewController()) return {};
    // (The screen's picture clears the bar's strip: the page is drawn by itself.)
    auto drawn = pf::ui::renderView(*page);
    if (!drawn) return {};
    const auto& bitmap = drawn.value().bitmap();
    const auto channel = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    const int strip = static_cast<int>(kStatusBarHeight * bitmap.scale);
    int other = 0;
    for (int y = 0; y < strip && y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (auto p = bitmap.pixelAt(x, y);
                p && (std::abs(p->r - channel(colour->r)) > 8 || std::abs(p->g - channel(colour->g)) > 8 ||
                      std::abs(p->b - channel(colour->b)) > 8))
                ++other;
    if (other < 4) return {};
    return "the status bar is drawn over what the full-screen " + page->className() + " shows at its top";
}

}  // namespace

std::string statusBarOverFullScreen(pf::ui::Window& window) {
    if (pf::ui::Application::shared().isStatusBarHidden()) return {};
    window.layoutIfNeeded();
    return statusBarOverPage(shownViews(window), window.bounds());
}

}  // namespace layout_check
