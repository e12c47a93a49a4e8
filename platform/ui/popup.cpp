/*
 * Puts a content view over a dimmed mask on a window and takes it away again. Both ways of showing
 * end in present, which sizes the popup to its host, centres the content, wires the mask tap and
 * only then joins the window. centreContent is the one place that does layout, at first and on
 * each later bounds change, and it has a card fit itself before it is positioned. Being showing
 * just means having a superview, so dismiss works once per showing.
 */
#include "platform/ui/popup.h"

#include <algorithm>
#include <utility>

#include "platform/ui/gestures.h"

namespace pf::ui {

PopupCard::PopupCard(std::vector<ViewPtr> views) : views_(std::move(views)) {
    setBackgroundColor(Color::white());
    layer().cornerRadius = 8;
    layer().masksToBounds = true;
    scroller_ = std::make_shared<ScrollView>();
    // Null entries stay in views_ but get no place in the scroller; fit skips them too.
    for (const auto& v : views_)
        if (v) scroller_->addSubview(v);
    addSubview(scroller_);
}

void PopupCard::fit(double width, double maxHeight) {
    screenChanged();
    const double inner = std::max(0.0, width - 2 * kInset);
    double y = kInset;
    for (const auto& v : views_) {
        if (!v) continue;
        const double height = v->sizeThatFits({inner, 0}).height;
        v->setFrame({kInset, y, inner, height});
        y += height + kSpacing;
    }
    // The loop leaves one spacing too many after the last view, which is swapped for the bottom
    // inset: heights 40 and 60 take y from 15 to 65 to 135, so the stack is 135 - 10 + 15 = 140.
    const double stack = views_.empty() ? 2 * kInset : y - kSpacing + kInset;
    const double height = std::max(0.0, std::min(stack, maxHeight));
    setFrame({frame().origin, {width, height}});
    scroller_->setFrame(bounds());
    // The content keeps the full stack height even when the card was cut to maxHeight; that
    // difference is what scrolls.
    scroller_->setContentSize({width, stack});
}

Popup::Popup(ViewPtr content, PopupTheme theme) : content_(std::move(content)), theme_(theme) {
    setBackgroundColor(Color::white(0, 0.5));
    dismissesOnMaskTap = theme_.dismissesOnMaskTap;
}

std::shared_ptr<Popup> Popup::show(const ViewPtr& content, const std::shared_ptr<Window>& window) {
    return present(std::make_shared<Popup>(content), window);
}

std::shared_ptr<Popup> Popup::showCard(std::vector<ViewPtr> views, const PopupTheme& theme,
                                       const std::shared_ptr<Window>& window) {
    return present(std::make_shared<Popup>(std::make_shared<PopupCard>(std::move(views)), theme), window);
}

std::shared_ptr<Popup> Popup::present(const std::shared_ptr<Popup>& popup, const std::shared_ptr<Window>& window) {
    screenChanged();
    auto host = window ? window : Application::shared().keyWindow();
    const ViewPtr& content = popup->content_;
    // With no host or content the caller still gets the popup, not null, but isShowing() is false.
    if (!host || !content) return popup;
    popup->setFrame(host->bounds());
    popup->addSubview(content);
    popup->centreContent();
    // The recognizer belongs to the popup, so a strong pointer in its handler would keep the popup
    // alive through itself.
    std::weak_ptr<Popup> weak = popup;
    popup->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
        auto p = weak.lock();
        // A touch on the content (outside its buttons, which take their own) leaves the popup where it is.
        if (!p || p->content_->frame().contains(tap.locationInView())) return;
        p->maskTapped();
    }));
    host->addSubview(popup);
    if (popup->theme_.presentation == PopupPresentation::FadeIn)
        content->layer().addAnimation({.key = kFadeIn, .type = "opacity", .timing = "easeOut", .duration = kFadeTime},
                                      kFadeIn);
    else  // It grows in from a tenth of its size, with a bounce.
        content->layer().addAnimation(
            {.key = kBounceIn, .type = "transform", .timing = "easeOut", .duration = kBounceTime}, kBounceIn);
    return popup;
}

void Popup::boundsDidChange() { centreContent(); }

void Popup::centreContent() {
    screenChanged();
    if (!content_) return;
    if (auto card = std::dynamic_pointer_cast<PopupCard>(content_)) {
        const Size room = bounds().size;
        // In the centred style a window 375 wide gives min(300, 335) = 300, and one 320 wide gives
        // 280.
        const double width = theme_.style == PopupStyle::FullWidth
                                  ? room.width
                                  : std::min(PopupCard::kCentredWidth, room.width - 2 * PopupCard::kMargin);
        card->fit(std::max(0.0, width), std::max(0.0, room.height - 2 * PopupCard::kMargin));
    }
    // Read only now, because fit may have just changed the card's size.
    Rect f = content_->frame();
    f.origin = {(bounds().size.width - f.size.width) / 2, (bounds().size.height - f.size.height) / 2};
    content_->setFrame(f);
}

void Popup::maskTapped() {
    if (dismissesOnMaskTap) dismiss();
}

void Popup::dismiss() {
    screenChanged();
    if (!isShowing()) return;
    // Leaving the superview may drop the last other owner, and didDismiss is still read after
    // that.
    auto keep = shared_from_this();
    // It shrinks away with a bounce, or fades; headless, it leaves at once.
    if (content_ && theme_.presentation == PopupPresentation::FadeIn)
        content_->layer().addAnimation({.key = kFadeOut, .type = "opacity", .timing = "easeIn", .duration = kFadeTime},
                                       kFadeOut);
    else if (content_)
        content_->layer().addAnimation({.key = kBounceOut, .type = "transform", .timing = "easeIn", .duration = kBounceTime},
                                       kBounceOut);
    removeFromSuperview();
    // The callback is moved out before it runs, so it is told once and may itself call dismiss,
    // which then returns early.
    if (auto told = std::exchange(didDismiss, nullptr)) told();
}

bool Popup::dismissPopupContaining(const View& view) {
    // The walk starts at the view itself, which must be owned by a shared_ptr, and stops at the
    // innermost popup.
    for (auto v = const_cast<View&>(view).shared_from_this(); v; v = v->superview()) {
        if (auto popup = std::dynamic_pointer_cast<Popup>(v)) {
            popup->dismiss();
            return true;
        }
    }
    return false;
}

std::vector<std::shared_ptr<Popup>> Popup::visiblePopups() {
    std::vector<std::shared_ptr<Popup>> out;
    // Looks only at direct subviews of windows, which is where present puts a popup.
    for (const auto& window : Application::shared().windows())
        for (const auto& v : window->subviews())
            if (auto popup = std::dynamic_pointer_cast<Popup>(v)) out.push_back(popup);
    return out;
}

}  // namespace pf::ui
