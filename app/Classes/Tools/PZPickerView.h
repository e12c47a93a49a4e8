// A sheet that slides up from the bottom of a screen: a toolbar (Cancel on the left, Done on the right) above a
// one-column wheel. The caller adds it to its view, then shows it with the rows' objects, a converter to row
// texts, the row to preselect and its callbacks. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/overlays.h"

namespace Townpass {

class PZPickerView : public pf::ui::View {
public:
    using Converter = std::function<std::string(const pf::Value& object)>;
    using Selection = std::function<void(long index, const pf::Value& object)>;
    using Cancel = std::function<void()>;
    using Done = std::function<void(long index, const pf::Value& object)>;
    using Animations = std::function<void(pf::ui::Rect newFrame)>;
    using Completion = std::function<void(bool finished)>;

    static constexpr double kDefaultAnimationDuration = 0.23;
    static constexpr double kDoneDelay = 0.3;
    static constexpr const char* kNoDataText = "No data specified";

    // Style 0 light, 1 dark. Placed just below the application frame (the screen without the status bar), as
    // wide as it and max(0.43 x its height, 260) high. The dark look keeps its grey wheel.
    static std::shared_ptr<PZPickerView> initWithStyle(long style);
    static std::shared_ptr<PZPickerView> initWithFrame(pf::ui::Rect frame);
    explicit PZPickerView(pf::ui::Rect frame = {});
    ~PZPickerView() override;

    // On a view, the sheet keeps to its foot (below it while hidden), as wide as it and as high as it was made, no
    // higher than the view: shown on a view below the navigation bar, or turned, it stays on the screen, and upright
    // again it is as high as before the turn; its bar and wheel follow its size.
    void setFrame(pf::ui::Rect frame) override;

    // The screen without the status bar.
    static pf::ui::Size applicationFrameSize();
    static double sheetHeight(double applicationFrameHeight);

    // Builds the toolbar (Cancel, flexible space, Done) and the wheel below it.
    void layout();
    // 0 light, 1 dark; other values change nothing.
    void setStyle(long style);
    void setToolBarStyle(long barStyle);
    long toolBarStyle() const { return toolBarStyle_; }
    // Paints the wheel, then the sheet.
    void setBackgroundColor(std::optional<pf::ui::Color> color);
    void setCancelTintColor(std::optional<pf::ui::Color> color);
    void setDoneTintColor(std::optional<pf::ui::Color> color);
    std::optional<pf::ui::Color> cancelTintColor() const { return cancelTintColor_; }
    std::optional<pf::ui::Color> doneTintColor() const { return doneTintColor_; }

    void showWithAnimations(Animations animations, Completion completion, pf::Array objects, Converter converter,
                            Selection selection, Cancel cancel, Done done, long index = 0, bool animated = false);
    // Slides out; once out, leaves its superview and lets go of the objects and the row callbacks.
    void hide();
    // Runs the cancel callback (once), then hides.
    void cancelButtonPressed();
    // Runs doneFunction 0.3 s later, so that a wheel still turning settles first (once for taps meanwhile;
    // not once the sheet has gone).
    void doneButtonPressed();
    // Done was pressed and its callback has not run yet (doneFunction runs it at once).
    bool isClosing() const { return done_.isPending() && doneBlock != nullptr; }
    // Runs the done callback (once) with the selected row and its object, then hides. With no rows there is no
    // object to hand back: the callback does not run.
    void doneFunction();

    struct RowTitle {
        std::string text;
        pf::ui::Color color;
    };
    RowTitle attributedTitleForRow(long row) const;
    void didSelectRow(long row);

    pf::Array objects;
    long selectedIndex = 0;
    std::shared_ptr<pf::ui::PickerView> pickerView;
    std::shared_ptr<pf::ui::Toolbar> toolbar;
    pf::ui::BarButtonItemPtr cancelButton, doneButton;
    Converter converterBlock;
    Selection selectionBlock;
    Cancel cancelBlock;
    Done doneBlock;
    double animationDuration = 0;
    pf::ui::Color textColor = pf::ui::Color::black();

private:
    struct Wheel;
    double duration() const { return animationDuration > 0 ? animationDuration : kDefaultAnimationDuration; }
    std::shared_ptr<Wheel> wheel_;
    long toolBarStyle_ = 0;
    std::optional<pf::ui::Color> cancelTintColor_, doneTintColor_;
    bool shown_ = false;
    double madeHeight_ = 0;  // the height it was made with, which a low view cuts
    pf::ScheduledTask done_;
};

}  // namespace Townpass
