#include "platform/ui/popup.h"

#include <utility>

#include "platform/ui/gestures.h"

namespace pf::ui {

Popup::Popup(ViewPtr content) : content_(std::move(content)) {
    setBackgroundColor(Color::white(0, 0.5));
}

std::shared_ptr<Popup> Popup::show(const ViewPtr& content, const std::shared_ptr<Window>& window) {
    screenChanged();
    auto host = window ? window : Application::shared().keyWindow();
    auto popup = std::make_shared<Popup>(content);
    if (!host || !content) return popup;
    popup->setFrame(host->bounds());
    popup->addSubview(content);
    popup->centreContent();
    std::weak_ptr<Popup> weak = popup;
    popup->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
        auto p = weak.lock();
        // A touch on the content (outside its buttons, which take their own) leaves the popup where it is.
        if (!p || p->content_->frame().contains(tap.locationInView())) return;
        p->maskTapped();
    }));
    host->addSubview(popup);
    // It grows in from a tenth of its size, with a bounce.
    content->layer().addAnimation({.key = kBounceIn, .type = "transform", .timing = "easeOut", .duration = kBounceTime},
                                  kBounceIn);
    return popup;
}

void Popup::boundsDidChange() { centreContent(); }

void Popup::centreContent() {
    screenChanged();
    if (!content_) return;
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
    auto keep = shared_from_this();
    // It shrinks away with a bounce; headless, it leaves at once.
    if (content_)
        content_->layer().addAnimation({.key = kBounceOut, .type = "transform", .timing = "easeIn", .duration = kBounceTime},
                                       kBounceOut);
    removeFromSuperview();
    if (auto told = std::exchange(didDismiss, nullptr)) told();
}

bool Popup::dismissPopupContaining(const View& view) {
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
    for (const auto& window : Application::shared().windows())
        for (const auto& v : window->subviews())
            if (auto popup = std::dynamic_pointer_cast<Popup>(v)) out.push_back(popup);
    return out;
}

}  // namespace pf::ui
