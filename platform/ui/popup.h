// A popup: a content view centred over a dimmed full-screen mask on the key window, kept in the middle when the
// window changes size (the device turned). It grows in from a tenth of its size and shrinks away when dismissed; a
// touch on the mask dismisses it (unless `dismissesOnMaskTap` is off), a touch on the content does not (the tap's
// location tells them apart). `didDismiss` is told when it has gone.
//
// A popup card stacks given views on a card of the popup's own (showCard), under a theme: its style (centred, or
// across the window's full width in its vertical centre) and its presentation (the bounce, or a fade). The card is
// laid out again for the window whenever it changes size, every view inside it: each as wide as the card within its
// insets and as high as it measures at that width; a stack higher than the window scrolls within the card.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace pf::ui {

enum class PopupStyle {
    Centred,    // the content keeps its width, in the window's middle
    FullWidth,  // the content spans the window's width, in its vertical centre
};
enum class PopupPresentation {
    BounceIn,  // grows in from a tenth of its size and shrinks away
    FadeIn,    // fades in and out
};
struct PopupTheme {
    PopupStyle style = PopupStyle::Centred;
    PopupPresentation presentation = PopupPresentation::BounceIn;
    // A touch on the dimmed area around the content closes the popup.
    bool dismissesOnMaskTap = true;
    static PopupTheme defaultTheme() { return {}; }
};

// The card of a popup card: its views one under another on white with rounded corners, in a scroller that fills it.
class PopupCard : public View {
public:
    static constexpr double kInset = 15;          // around the stack
    static constexpr double kSpacing = 10;        // between two views
    static constexpr double kCentredWidth = 300;  // the card's width in the centred style, the window permitting
    static constexpr double kMargin = 20;         // the least room kept around the card within the window

    explicit PopupCard(std::vector<ViewPtr> views);
    const std::vector<ViewPtr>& views() const { return views_; }
    const std::shared_ptr<ScrollView>& scroller() const { return scroller_; }
    // Lays the views out on a card `width` wide, as high as they need and at most `maxHeight` (then they scroll).
    void fit(double width, double maxHeight);

private:
    std::vector<ViewPtr> views_;
    std::shared_ptr<ScrollView> scroller_;
};

class Popup : public View {
public:
    // The content's bounce in as the popup shows (from a tenth of its size) and out as it is dismissed: "transform"
    // animations on the content's layer under these keys.
    static constexpr const char* kBounceIn = "bounceIn";
    static constexpr const char* kBounceOut = "bounceOut";
    static constexpr double kBounceTime = 0.3;
    // The fade of the fade-in presentation: "opacity" animations under these keys.
    static constexpr const char* kFadeIn = "fadeIn";
    static constexpr const char* kFadeOut = "fadeOut";
    static constexpr double kFadeTime = 0.25;

    // Shows `content` centred on the key window (on `window` when given).
    static std::shared_ptr<Popup> show(const ViewPtr& content, const std::shared_ptr<Window>& window = nullptr);
    // Shows `views` stacked in this order on a popup card (PopupCard) under `theme`.
    static std::shared_ptr<Popup> showCard(std::vector<ViewPtr> views, const PopupTheme& theme = PopupTheme::defaultTheme(),
                                           const std::shared_ptr<Window>& window = nullptr);
    // Dismisses the popup that holds `view` (the view itself or an ancestor); false when none does.
    static bool dismissPopupContaining(const View& view);
    // The popups on screen, oldest first.
    static std::vector<std::shared_ptr<Popup>> visiblePopups();

    explicit Popup(ViewPtr content, PopupTheme theme = PopupTheme::defaultTheme());
    const ViewPtr& content() const { return content_; }
    const PopupTheme& theme() const { return theme_; }
    void dismiss();
    bool isShowing() const { return superview() != nullptr; }
    // A touch on the dimmed area (not on the content).
    void maskTapped();
    // Whether a touch on the dimmed area dismisses the popup.
    bool dismissesOnMaskTap = true;
    // Puts the content's centre on the popup's centre; a card is first laid out for the popup's size.
    void centreContent();
    // Told once the popup has gone, whichever way it was dismissed.
    std::function<void()> didDismiss;

protected:
    void boundsDidChange() override;

private:
    static std::shared_ptr<Popup> present(const std::shared_ptr<Popup>& popup, const std::shared_ptr<Window>& window);
    ViewPtr content_;
    PopupTheme theme_;
};

}  // namespace pf::ui
