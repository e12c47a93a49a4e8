// A popup: a content view centred over a dimmed full-screen mask on the key window, kept in the middle when the
// window changes size (the device turned). It grows in from a tenth of its size and shrinks away when dismissed; a
// touch on the mask dismisses it (unless `dismissesOnMaskTap` is off), a touch on the content does not (the tap's
// location tells them apart). `didDismiss` is told when it has gone.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace pf::ui {

class Popup : public View {
public:
    // The content's bounce in as the popup shows (from a tenth of its size) and out as it is dismissed: "transform"
    // animations on the content's layer under these keys.
    static constexpr const char* kBounceIn = "bounceIn";
    static constexpr const char* kBounceOut = "bounceOut";
    static constexpr double kBounceTime = 0.3;

    // Shows `content` centred on the key window (on `window` when given).
    static std::shared_ptr<Popup> show(const ViewPtr& content, const std::shared_ptr<Window>& window = nullptr);
    // Dismisses the popup that holds `view` (the view itself or an ancestor); false when none does.
    static bool dismissPopupContaining(const View& view);
    // The popups on screen, oldest first.
    static std::vector<std::shared_ptr<Popup>> visiblePopups();

    explicit Popup(ViewPtr content);
    const ViewPtr& content() const { return content_; }
    void dismiss();
    bool isShowing() const { return superview() != nullptr; }
    // A touch on the dimmed area (not on the content).
    void maskTapped();
    // Whether a touch on the dimmed area dismisses the popup.
    bool dismissesOnMaskTap = true;
    // Puts the content's centre on the popup's centre.
    void centreContent();
    // Told once the popup has gone, whichever way it was dismissed.
    std::function<void()> didDismiss;

protected:
    void boundsDidChange() override;

private:
    ViewPtr content_;
};

}  // namespace pf::ui
