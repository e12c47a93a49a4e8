// Table views (sections of rows, reusable cells, selection, editing and row
// actions) and the pull-to-refresh header and footer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/ui/controls.h"
#include "platform/ui/hook.h"

namespace pf::ui {

struct IndexPath {
    long section = 0;
    long row = 0;  // the item, in a collection view
    auto operator<=>(const IndexPath&) const = default;
};

class TableView;

enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class CellSelectionStyle { None, Blue, Gray, Default };
enum class CellStyle { Default, Value1, Value2, Subtitle };

class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseId_; }
    CellStyle style() const { return style_; }
    std::shared_ptr<View> contentView() const { return content_; }
    std::shared_ptr<Label> textLabel() const { return textLabel_; }
    std::shared_ptr<Label> detailTextLabel() const { return detailLabel_; }
    std::shared_ptr<ImageView> imageView() const { return imageView_; }
    CellAccessory accessoryType() const { return accessory_; }
    void setAccessoryType(CellAccessory a) { screenChanged(); accessory_ = a; }
    ViewPtr accessoryView() const { return accessoryView_; }
    void setAccessoryView(ViewPtr v);
    CellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(CellSelectionStyle s) { screenChanged(); selectionStyle_ = s; }
    ViewPtr selectedBackgroundView() const { return selectedBackground_; }
    void setSelectedBackgroundView(ViewPtr v) { screenChanged(); selectedBackground_ = std::move(v); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s, bool animated = false) { screenChanged(); selected_ = s; }
    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}
    // How far the row's content (and its accessory) lies slid to the left: by the width of the actions a swipe
    // revealed, which stand in the room it leaves at the row's right end. 0 when the row shows as made.
    double contentSlide() const { return slide_; }
    void setContentSlide(double slide);

    void layoutSubviews() override;

private:
    std::string reuseId_;
    CellStyle style_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailLabel_;
    std::shared_ptr<ImageView> imageView_;
    CellAccessory accessory_ = CellAccessory::None;
    ViewPtr accessoryView_;
    CellSelectionStyle selectionStyle_ = CellSelectionStyle::Default;
    ViewPtr selectedBackground_;
    bool selected_ = false;
    double slide_ = 0;
};
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

enum class CellEditingStyle { None, Delete, Insert };

struct RowAction {
    std::string title;
    std::optional<Color> backgroundColor;
    std::function<void(const IndexPath&)> handler;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSections(TableView&) { return 1; }
    virtual long numberOfRows(TableView&, long section) = 0;
    virtual TableViewCellPtr cellForRow(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, long section) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, long section) { return std::nullopt; }
    virtual bool canEditRow(TableView&, const IndexPath&) { return false; }
    virtual void commitEditing(TableView&, CellEditingStyle, const IndexPath&) {}
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // nullopt: the table's rowHeight (or header/footer height).
    virtual std::optional<double> heightForRow(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, long section) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, long section) { return std::nullopt; }
    virtual ViewPtr viewForHeader(TableView&, long section) { return nullptr; }
    virtual ViewPtr viewForFooter(TableView&, long section) { return nullptr; }
    virtual void willDisplayCell(TableView&, const TableViewCellPtr&, const IndexPath&) {}
    virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
    virtual CellEditingStyle editingStyleForRow(TableView&, const IndexPath&) { return CellEditingStyle::Delete; }
    virtual std::optional<std::string> titleForDeleteConfirmation(TableView&, const IndexPath&) { return std::nullopt; }
    // Row actions revealed by a swipe; empty: the default delete action (when the row can be edited).
    virtual std::vector<RowAction> editActionsForRow(TableView&, const IndexPath&) { return {}; }
    virtual void didScroll(TableView&) {}
};

class RefreshControl;
class RefreshHeader;
class RefreshFooter;

// The title of a table row's own delete action in the handset's language (删除, Delete), unless the table's
// delegate names one.
std::string deleteActionTitle();

enum class TableStyle { Plain, Grouped };
enum class SeparatorStyle { None, SingleLine };

class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = {}, TableStyle style = TableStyle::Plain);
    ~TableView() override;
    TableStyle tableStyle() const { return style_; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& d) { screenChanged(); dataSource_ = d; }
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& d) { screenChanged(); delegate_ = d; }

    // Reloads every row through the reload hook.
    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows, bool animated = false);
    void reloadSections(const std::vector<long>& sections, bool animated = false);
    // Row changes that the data source has already made: the visible rows are asked again
    // (without the reload hook, keeping the selection).
    void beginUpdates() {}
    void endUpdates() { screenChanged(); refreshCells(); }
    void deleteRows(const std::vector<IndexPath>& rows, bool animated = false) { screenChanged(); refreshCells(); }
    void insertRows(const std::vector<IndexPath>& rows, bool animated = false) { screenChanged(); refreshCells(); }
    struct Hooks {
        Hook<void(TableView&)> reloadData;
    };
    static Hooks& hooks();
    int reloadCount() const { return reloadCount_; }

    // Counts as the data source answers them now (a gone data source: no sections).
    long numberOfSections() const;
    long numberOfRows(long section) const;
    long totalRows() const;

    // Cells.
    void registerCell(const std::string& reuseIdentifier, std::function<TableViewCellPtr()> factory);
    // A cell queued for reuse, a new one from a registered factory, or null.
    TableViewCellPtr dequeueReusableCell(const std::string& reuseIdentifier);
    // Same, but never null: falls back to a default cell with that identifier.
    TableViewCellPtr dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&);
    TableViewCellPtr cellForRow(const IndexPath& ip) const;  // a visible cell, or null
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Visible cells in row order.
    std::vector<TableViewCellPtr> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    Rect rectForRow(const IndexPath& ip) const;
    void scrollToRow(const IndexPath& ip, bool animated = false);

    // Selection.
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const std::optional<IndexPath>& ip, bool animated = false);  // no delegate calls
    void deselectRow(const IndexPath& ip, bool animated = false);               // no delegate calls
    // A user's tap on a row: deselects the previous row (didDeselect), selects, then didSelect.
    // Fails for a row that does not exist.
    Result<void> userSelectRow(const IndexPath& ip);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { screenChanged(); allowsSelection_ = a; }

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool e, bool animated = false);
    // A swipe to the left on a row: shows its actions as buttons at the cell's right end, each as high as the row,
    // the row's content slid aside by their width. Fails when it has none.
    Result<void> revealRowActions(const IndexPath& ip);
    void hideRowActions();
    std::optional<IndexPath> rowWithRevealedActions() const { return revealed_; }

    // Appearance.
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { screenChanged(); rowHeight_ = h; }
    double estimatedRowHeight = 0;
    double sectionHeaderHeight = 0;  // 0: 22 with a header title or view, else none
    double sectionFooterHeight = 0;
    SeparatorStyle separatorStyle() const { return separator_; }
    void setSeparatorStyle(SeparatorStyle s) { screenChanged(); separator_ = s; }
    std::optional<Color> separatorColor;
    ViewPtr tableHeaderView() const { return header_; }
    void setTableHeaderView(ViewPtr v);
    ViewPtr tableFooterView() const { return footer_; }
    void setTableFooterView(ViewPtr v);
    ViewPtr backgroundView() const { return background_; }
    void setBackgroundView(ViewPtr v);
    // Section header and footer views now shown (titles become labels).
    ViewPtr headerViewForSection(long section) const;

    // Pull-to-refresh.
    std::shared_ptr<RefreshHeader> refreshHeader() const { return refreshHeader_; }
    void setRefreshHeader(std::shared_ptr<RefreshHeader> h);
    std::shared_ptr<RefreshFooter> refreshFooter() const { return refreshFooter_; }
    void setRefreshFooter(std::shared_ptr<RefreshFooter> f);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;
    void boundsDidChange() override;

private:
    void relayout();
    void refreshCells();
    void enqueue(const TableViewCellPtr& cell);
    struct RowSlot {
        IndexPath ip;
        double y = 0, height = 0;
    };
    std::vector<RowSlot> computeRows(std::map<long, std::pair<double, double>>* sectionHeaders) const;

    TableStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::map<std::string, std::vector<TableViewCellPtr>> reusePool_;
    std::map<std::string, std::function<TableViewCellPtr()>> factories_;
    std::map<IndexPath, TableViewCellPtr> visible_;
    std::map<long, ViewPtr> sectionHeaderViews_;
    std::map<long, ViewPtr> sectionFooterViews_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> revealed_;
    std::weak_ptr<TableViewCell> revealedCell_;
    std::vector<std::shared_ptr<Button>> actionButtons_;
    bool allowsSelection_ = true;
    bool editing_ = false;
    double rowHeight_ = 44;
    SeparatorStyle separator_ = SeparatorStyle::SingleLine;
    ViewPtr header_, footer_, background_;
    std::shared_ptr<RefreshHeader> refreshHeader_;
    std::shared_ptr<RefreshFooter> refreshFooter_;
    int reloadCount_ = 0;
    bool laidOut_ = false;
    double cellsWidth_ = -1;  // the width the shown and queued cells were made for
    double laidOutHeight_ = -1;  // the table's height at the width its rows were made for
};

// Pull-to-refresh states.
enum class RefreshState { Idle = 1, Pulling = 2, Refreshing = 3, WillRefresh = 4, NoMoreData = 5 };

class RefreshControl : public View {
public:
    explicit RefreshControl(std::function<void()> refreshing = {});

    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
    void setTitle(std::string title, RefreshState state) { screenChanged(); titles_[state] = std::move(title); }
    std::string titleForState(RefreshState s) const;
    std::string currentTitle() const { return titleForState(state_); }
    void setRefreshingCallback(std::function<void()> f) { screenChanged(); refreshing_ = std::move(f); }

    // Both go through the begin/end hooks. Beginning moves to Refreshing and runs the callback;
    // beginning while already refreshing does nothing.
    void beginRefreshing();
    void endRefreshing();
    // The user's pull: Pulling, then refreshing on release.
    void simulatePull();

    struct Hooks {
        Hook<void(RefreshControl&)> beginRefreshing;
        Hook<void(RefreshControl&)> endRefreshing;
    };
    static Hooks& hooks();

    std::shared_ptr<TableView> table() const { return std::dynamic_pointer_cast<TableView>(superview()); }

protected:
    void setState(RefreshState s) { screenChanged(); state_ = s; }
    virtual void endRefreshingState() { screenChanged(); state_ = RefreshState::Idle; }
    // Runs when a refresh has begun, before the refreshing callback.
    virtual void didBeginRefreshing() {}

private:
    RefreshState state_ = RefreshState::Idle;
    std::map<RefreshState, std::string> titles_;
    std::function<void()> refreshing_;
};

// Above the table's rows; while it refreshes the table is scrolled down by its height, so that its title shows
// (the renderer draws it) until the refresh ends.
class RefreshHeader : public RefreshControl {
public:
    using RefreshControl::RefreshControl;
    std::optional<double> lastUpdatedTime;  // seconds since 1970

protected:
    void didBeginRefreshing() override;
    void endRefreshingState() override;

private:
    bool revealed_ = false;
};

class RefreshFooter : public RefreshControl {
public:
    using RefreshControl::RefreshControl;

    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    // Hide while the table has no rows (checked on every reload).
    bool automaticallyHidden = true;

protected:
    void endRefreshingState() override;
};

}  // namespace pf::ui
