// What shows above the screens: alerts, action sheets, toasts, the progress
// HUD, wheel pickers, the string picker sheet and toolbars. Overlays go on the
// key window, above its content; their buttons are ordinary buttons, so the
// driver finds and taps them like any other control.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/hook.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long index) {}
    // The alert is about to close (still showing), then has closed.
    virtual void willDismissWithButtonIndex(AlertView&, long index) {}
    virtual void didDismissWithButtonIndex(AlertView&, long index) {}
};

// A centred alert: title, message (or a custom content view) and buttons. A tap on a
// button tells the delegate, dismisses the alert, then runs that button's handler.
// Without a key window an alert still counts as showing (tests may tap it directly).
class AlertView : public View {
public:
    AlertView(std::string title = {}, std::string message = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::string& message() const { return message_; }
    void setMessage(std::string m);
    ViewPtr contentView() const { return content_; }
    void setContentView(ViewPtr v);
    bool dismissesOnBackgroundTouch = false;

    // Returns the button's index (buttons count from 0 in the order added).
    long addButton(std::string title, std::function<void()> handler = {});
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    std::string buttonTitleAtIndex(long i) const;
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    long cancelButtonIndex = -1;

    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AlertViewDelegate>& d) { screenChanged(); delegate_ = d; }

    // Shows on the key window through the show hook (which may veto); returns whether it showed.
    bool show();
    // Through the dismiss hook; does nothing for an alert that is not showing.
    void dismissWithClickedButtonIndex(long index, bool animated = true);
    // A tap on a button (out-of-range indexes are ignored).
    void userTapButton(long index);
    bool isVisible() const { return visible_; }
    // Resized with its window (the device turned), the alert lays itself out again: its box in the middle, its
    // message as high as the new room allows (scrolling when longer).
    void setFrame(Rect frame) override;

    struct Hooks {
        Hook<bool(AlertView&)> show;
        Hook<void(AlertView&, long index, bool animated)> dismiss;
    };
    static Hooks& hooks();
    // Alerts now showing, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    void rebuild();
    std::string title_, message_;
    ViewPtr content_;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<std::function<void()>> handlers_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    bool visible_ = false;
};

// A sheet of buttons: the destructive one first, then the others, then cancel (the last index). It covers the window
// with a dimmed mask that takes every touch outside it, and draws on a panel of its own at the bottom: the title, the
// options one under the other with lines between them, cancel apart below them. Options that do not fit the screen
// at full height are made lower, down to kMinRowHeight, then scroll in the panel.
class ActionSheet : public View {
public:
    using Handler = std::function<void(ActionSheet&, long index)>;
    ActionSheet(std::optional<std::string> title, std::optional<std::string> cancelTitle,
                std::optional<std::string> destructiveTitle, std::vector<std::string> otherTitles,
                Handler handler = {});

    const std::optional<std::string>& title() const { return title_; }
    long numberOfButtons() const { return static_cast<long>(titles_.size()); }
    std::string buttonTitleAtIndex(long i) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    // Shows on the key window (a `view` in a window shows on that view's window).
    bool showInView(const ViewPtr& view = nullptr);
    void dismiss();
    // A tap on a button: dismisses, then the handler with the index.
    void userTapButton(long index);
    bool isVisible() const { return visible_; }
    // The panel the sheet draws on (its options in a scroll view of their own).
    const ViewPtr& panel() const { return panel_; }

    static constexpr double kRowHeight = 44, kMinRowHeight = 36, kCancelGap = 6, kTopRoom = 20;

protected:
    // The sheet covers its window: a change of its size (the device turned) lays the panel out again.
    void boundsDidChange() override;

private:
    // Lays the panel out at the bottom of the sheet's bounds.
    void layoutPanel();
    std::optional<std::string> title_;
    std::vector<std::string> titles_;
    long cancelIndex_ = -1, destructiveIndex_ = -1;
    std::vector<std::shared_ptr<Button>> buttons_;
    ViewPtr panel_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ScrollView> options_;
    Handler handler_;
    bool visible_ = false;
};

// A short message that shows over everything and goes away on the clock.
class Toast : public View {
public:
    explicit Toast(std::string text);
    const std::string& text() const { return text_; }

    // Shows `text` on the key window (or the window of `inView`) for `durationMs`, then removes it.
    static std::shared_ptr<Toast> show(const std::string& text, long durationMs = 1000, const ViewPtr& inView = nullptr);
    // Toasts now showing, oldest first.
    static std::vector<std::shared_ptr<Toast>> visibleToasts();
    void dismiss();
    bool isVisible() const { return visible_; }
    // The text placed for the bounds the toast has now; the window's turn lays it out again.
    void layoutSubviews() override;

private:
    std::string text_;
    TaskId task_ = 0;
    bool visible_ = false;
};

// The application's one loading indicator.
class ProgressHUD : public View {
public:
    static std::shared_ptr<ProgressHUD> shared();
    ProgressHUD();

    // Shows on the key window with a status text; touches to the screen below go through only
    // when `userInteractionAllowed`. Showing again updates the text and the setting.
    void show(std::string status = {}, bool userInteractionAllowed = true);
    // The same with a determinate progress, shown as a ring that fills up: 0 empty, 1 full (clamped; not a number
    // counts as 0). `show` goes back to the spinner.
    void showProgress(double progress, std::string status, bool userInteractionAllowed = true);
    void dismiss();
    bool isVisible() const { return visible_; }
    const std::string& status() const { return status_; }
    std::optional<double> progress() const { return progress_; }
    bool allowsUserInteraction() const { return allowInteraction_; }
    std::optional<Color> strokeColor;
    // Full-screen mode: the indicator covers the whole window with a light veil, its spinner and text in the
    // middle, in place of the small plate over what shows. Kept until set again; a showing indicator redraws.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return fullScreen_; }
    // The status text placed in the middle of the indicator's bounds; the window's turn lays it out again.
    void layoutSubviews() override;

private:
    bool fullScreen_ = false;
    std::string status_;
    std::optional<double> progress_;
    bool visible_ = false;
    bool allowInteraction_ = true;
};

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual long numberOfComponents(PickerView&) = 0;
    virtual long numberOfRows(PickerView&, long component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, long row, long component) { return {}; }
    virtual void didSelectRow(PickerView&, long row, long component) {}
    virtual std::optional<double> rowHeight(PickerView&, long component) { return std::nullopt; }
};

// A wheel picker of components, each a list of rows.
class PickerView : public View {
public:
    using View::View;

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& d) { screenChanged(); dataSource_ = d; }
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& d) { screenChanged(); delegate_ = d; }

    long numberOfComponents() const;
    long numberOfRows(long component) const;
    std::string titleForRow(long row, long component) const;
    // -1 when the component has no rows.
    long selectedRow(long component) const;
    // Programmatic: no delegate call. Rows are clamped to the component.
    void selectRow(long row, long component, bool animated = false);
    // The user's spin: selects and tells the delegate. Fails for a row or component out of range.
    Result<void> userSelectRow(long row, long component);
    void reloadComponent(long component);
    void reloadAllComponents();
    bool showsSelectionIndicator = true;

private:
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<long> selected_;
};

class Toolbar : public View {
public:
    explicit Toolbar(Rect frame = {});
    const std::vector<BarButtonItemPtr>& items() const { return items_; }
    void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    int barStyle = 0;
    bool translucent = true;
    std::optional<Color> barTintColor;
    // One button per item that is neither a space nor a custom view.
    const std::vector<std::shared_ptr<Button>>& itemButtons() const { return buttons_; }

protected:
    // The items are placed again for a new width (the device turned).
    void boundsDidChange() override;

private:
    void placeItems();
    std::vector<BarButtonItemPtr> items_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

// A picker of one list of texts in a sheet with a toolbar (Cancel, title, Done).
class StringPickerSheet : public View {
public:
    using Done = std::function<void(long index, const std::string& value)>;
    using Cancel = std::function<void()>;
    StringPickerSheet(std::string title, std::vector<std::string> rows, long initialIndex, Done done,
                      Cancel cancel = {});

    // Shows on the window of `origin` (the key window when null).
    static std::shared_ptr<StringPickerSheet> show(std::string title, std::vector<std::string> rows,
                                                   long initialIndex, Done done, Cancel cancel = {},
                                                   const ViewPtr& origin = nullptr);
    bool showInWindow(const ViewPtr& origin = nullptr);
    const std::string& title() const { return title_; }
    const std::vector<std::string>& rows() const { return rows_; }
    std::shared_ptr<PickerView> picker() const { return picker_; }
    std::shared_ptr<Toolbar> toolbar() const { return toolbar_; }
    std::string doneTitle = systemItemTitle(SystemItem::Done);
    std::string cancelTitle = systemItemTitle(SystemItem::Cancel);
    void userDone();
    void userCancel();
    bool isVisible() const { return visible_; }

protected:
    // The panel keeps to the foot of the sheet, as wide as it, when its size changes (the device turned).
    void boundsDidChange() override;

private:
    // Places the panel (its bar and wheel) at the foot of the sheet's bounds.
    void layoutPanel();
    struct Source;
    std::string title_;
    std::vector<std::string> rows_;
    long initial_;
    Done done_;
    Cancel cancel_;
    std::shared_ptr<Source> source_;
    std::shared_ptr<PickerView> picker_;
    std::shared_ptr<Toolbar> toolbar_;
    ViewPtr panel_;
    bool visible_ = false;
};

}  // namespace pf::ui
