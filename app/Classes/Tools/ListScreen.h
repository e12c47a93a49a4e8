// A screen that shows a paged list (PagedList.h) in a table. The screen derives from PagedListScreen<Row> beside its
// view controller base, attaches its table once the view is made, gives the list its loader, and supplies a cell
// for a row and what a tap on a row does:
//
//     class Records : public pf::ui::ViewController, public PagedListScreen<TradeRecord> {
//         void loadView() override { setView(attachTable(screenTable(), pf::retained(this))); }
//         void viewWillAppear(bool) override { list().show(pagesOf(card)); }  // loader(page, done)
//         pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const TradeRecord&, const pf::ui::IndexPath&) override;
//     };
//
// The kit answers the table: one section of the list's rows, each row's cell asked only for a row that exists
// (the one bounds check), each row as high as its cell measures (ListCell: down to its lowest shown view), so rows
// never overlap. The pull-down header refreshes the list, the pull-up footer (when the list pages) loads the next
// page, and both end when the list has nothing of theirs out (attachPulls: the pulls are the kit's alone). The empty
// table's content is the screen's ScreenBehaviour (the kit is one), as for every table; a list whose first page
// failed and that has no rows says so (tableFailedToLoad: the reload text and button), never that it is empty.
//
// PagedGridScreen<Item> shows a paged list as a grid: a row of the table holds `columns` items, each on a tile the
// kit places, sizes and makes tappable and the screen draws, with the room around them the screen asks for
// (setInsets: a margin before the first column, room above each row).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/PagedList.h"
#include "platform/ui/table_view.h"

namespace Townpass {

// A row's cell that measures itself: as high as the lowest bottom of the shown views it added to its content, plus a
// margin (the cell's built-in labels and image, laid out to whatever height the cell has, are not measured).
class ListCell : public pf::ui::TableViewCell {
public:
    explicit ListCell(std::string reuseIdentifier = {}, double bottomMargin = 10);
    pf::ui::Size sizeThatFits(pf::ui::Size size) const override;

private:
    double bottomMargin_;
};

// The page a loader hands its list: the rows a call gave, or a failure (which the call has shown already).
template <class Rows, class E>
pf::Result<Rows> pageFrom(pf::Result<Rows, E>&& result) {
    if (result) return std::move(result).value();
    return pf::makeError("the page did not arrive");
}
template <class Rows, class E>
pf::Result<Rows> pageFrom(const pf::Result<Rows, E>& result) {
    if (result) return result.value();
    return pf::makeError("the page did not arrive");
}

// A table the size of the screen on white: a list screen's root view.
std::shared_ptr<pf::ui::TableView> screenTable(pf::ui::TableStyle style = pf::ui::TableStyle::Plain);

// Whether a list's table offers the pull-up that loads the next page (a list of one page has only the pull-down).
enum class Paging { Pages, OnePage };

// The pull-down of a table whose refresh is not a paged list's (a day's schedule): `refresh` runs with the pull's
// mark, and the header ends when the last copy of the mark has gone. Hand the mark to the callbacks of the call
// that refreshes; drop it when there is nothing to load. A refresh not started by the pull gets an empty mark.
class PullMark {
public:
    PullMark() = default;

private:
    friend void pullDown(pf::ui::TableView& table, std::function<void(PullMark)> refresh);
    std::shared_ptr<void> end_;
};
void pullDown(pf::ui::TableView& table, std::function<void(PullMark mark)> refresh);

// The pulls of `table`, which shows `list`: the pull-down refreshes the list, the pull-up (for a list of pages)
// loads its next page. Call endPulls after every change of the list (its onChange).
template <class Row>
void attachPulls(pf::ui::TableView& table, const PagedList<Row>& list, Paging paging) {
    headerPullToRefresh([handle = list.handle()] { handle.refresh(); }, table);
    if (paging == Paging::Pages) footerPullToRefresh([handle = list.handle()] { handle.loadMore(); }, table);
}

// Ends the pulls of `table` that have nothing of theirs out in `list`. The pull-up of a list that has ended says
// there is no more (and takes no pull) until the list starts again.
template <class Row>
void endPulls(pf::ui::TableView& table, const PagedList<Row>& list) {
    const ListState state = list.state();
    if (auto header = table.refreshHeader(); header && header->isRefreshing() && state != ListState::Refreshing)
        header->endRefreshing();
    auto footer = table.refreshFooter();
    if (!footer || state == ListState::LoadingMore) return;
    if (list.ended()) {
        if (footer->state() != pf::ui::RefreshState::NoMoreData) footer->endRefreshingWithNoMoreData();
    } else if (footer->state() == pf::ui::RefreshState::NoMoreData) {
        footer->resetNoMoreData();
    } else if (footer->isRefreshing()) {
        footer->endRefreshing();
    }
}

template <class Row>
class PagedListScreen : public pf::ui::TableViewDataSource, public pf::ui::TableViewDelegate, public ScreenBehaviour {
public:
    using Rows = typename PagedList<Row>::Rows;

    explicit PagedListScreen(long firstPage = 1, Paging paging = Paging::Pages) : list_(firstPage), paging_(paging) {}

    PagedList<Row>& list() { return list_; }
    const PagedList<Row>& list() const { return list_; }
    const Rows& rows() const { return list_.rows(); }
    // The row at `ip`, or null.
    const Row* rowAt(const pf::ui::IndexPath& ip) const { return ip.section == 0 ? list_.row(ip.row) : nullptr; }
    std::shared_ptr<pf::ui::TableView> tableView() const { return table_; }

    // What the pull-down and the pull-up do.
    void refresh() { list_.refresh(); }
    void loadMore() { list_.loadMore(); }

    long numberOfRows(pf::ui::TableView&, long section) final { return section == 0 ? list_.count() : 0; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) final {
        const Row* row = rowAt(ip);
        pf::ui::TableViewCellPtr cell = row ? cellFor(table, *row, ip) : nullptr;
        return cell ? cell : std::make_shared<pf::ui::TableViewCell>();
    }
    std::optional<double> heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) final {
        const double width = table.bounds().width() > 0 ? table.bounds().width() : 320;
        if (width != measuredWidth_) heights_.clear();
        measuredWidth_ = width;
        if (auto known = heights_.find(ip.row); known != heights_.end()) return known->second;
        const Row* row = rowAt(ip);
        pf::ui::TableViewCellPtr cell = row ? cellFor(table, *row, ip) : nullptr;
        if (!cell) return std::nullopt;
        cell->setFrame({0, 0, width, cell->frame().height()});
        const double height = cell->sizeThatFits({width, 0}).height;
        heights_[ip.row] = height;
        return height;
    }
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) final {
        if (const Row* row = rowAt(ip)) didSelect(table, *row, ip);
    }

protected:
    // The cell that shows `row` (dequeued or made), filled.
    virtual pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Row& row, const pf::ui::IndexPath& ip) = 0;
    // A tap on a row.
    virtual void didSelect(pf::ui::TableView& table, const Row& row, const pf::ui::IndexPath& ip) {}

    // Makes `table` this list's: the screen (`self`, which owns the table) as its data source and delegate, the
    // pull-down and, for a paged list, the pull-up. Returns the table.
    std::shared_ptr<pf::ui::TableView> attachTable(std::shared_ptr<pf::ui::TableView> table,
                                                   const std::shared_ptr<PagedListScreen>& self) {
        table_ = std::move(table);
        table_->setDataSource(self);
        table_->setDelegate(self);
        attachPulls(*table_, list_, paging_);
        std::weak_ptr<PagedListScreen> weak = self;
        list_.setOnChange([weak] {
            if (auto screen = weak.lock()) screen->listChanged();
        });
        return table_;
    }

    // Rows changed in place (what a row shows): measured and shown again.
    void rowsChanged() {
        heights_.clear();
        if (table_) table_->reloadData();
    }

    // No rows, as the first page failed: the table offers to load again instead of saying it is empty.
    bool tableFailedToLoad() const override { return list_.failed() && list_.count() == 0; }

private:
    void listChanged() {
        if (!table_) return;
        if (shownVersion_ != list_.version() || shownFailed_ != tableFailedToLoad()) {
            shownVersion_ = list_.version();
            shownFailed_ = tableFailedToLoad();
            rowsChanged();
        }
        endPulls(*table_, list_);
    }

    PagedList<Row> list_;
    Paging paging_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::map<long, double> heights_;
    double measuredWidth_ = 0;
    std::uint64_t shownVersion_ = 0;
    bool shownFailed_ = false;
};

// A paged list shown as a grid: each row of the table holds `columns` items side by side, `spacing` apart (and
// `spacing` below each row). The screen says how large an item's tile is, draws an item on its tile (a button the
// kit places, which a tap on the item goes through) and says what a tap on an item does. Everything else is as
// PagedListScreen's.
template <class Item>
class PagedGridScreen : public pf::ui::TableViewDataSource, public pf::ui::TableViewDelegate, public ScreenBehaviour {
public:
    using Items = typename PagedList<Item>::Rows;

    explicit PagedGridScreen(long firstPage = 1, Paging paging = Paging::Pages, long columns = 2, double spacing = 4)
        : list_(firstPage), paging_(paging), columns_(columns > 0 ? columns : 1), spacing_(spacing) {}

    PagedList<Item>& list() { return list_; }
    const Items& items() const { return list_.rows(); }
    std::shared_ptr<pf::ui::TableView> tableView() const { return table_; }

    // The room around the items: `insets.left` before the first column, `insets.top` above each row's items (the
    // row is that much higher). None unless set.
    void setInsets(pf::ui::EdgeInsets insets) { insets_ = insets; }
    // The place in the list of `item`, one the kit handed to drawTile or didSelectItem; -1 for another.
    long indexOf(const Item& item) const {
        const Items& all = list_.rows();
        if (all.empty()) return -1;
        const std::less_equal<const Item*> atMost;
        if (!atMost(all.data(), &item) || !atMost(&item, &all.back())) return -1;
        return static_cast<long>(&item - all.data());
    }

    long numberOfRows(pf::ui::TableView&, long section) final {
        return section == 0 ? (list_.count() + columns_ - 1) / columns_ : 0;
    }
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) final {
        return insets_.top + itemSize().height + spacing_;
    }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) final {
        auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "gridRow");
        cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        const pf::ui::Size size = itemSize();
        for (long column = 0; column < columns_ && ip.section == 0; ++column) {
            const long index = ip.row * columns_ + column;
            const Item* item = list_.row(index);
            if (!item) break;
            const pf::ui::Rect frame{insets_.left + (size.width + spacing_) * static_cast<double>(column), insets_.top,
                                     size.width, size.height};
            auto tile = std::make_shared<pf::ui::Button>(frame);
            tile->setAccessibilityIdentifier("gridItem");
            drawTile(*tile, *item, size);
            for (const auto& view : tile->subviews()) view->setUserInteractionEnabled(false);  // the tile takes the tap
            tile->addAction([weak = weak_, index](pf::ui::Control&) {
                if (auto screen = weak.lock()) screen->itemTapped(index);
            });
            cell->contentView()->addSubview(tile);
        }
        return cell;
    }

protected:
    // The size of every item's tile.
    virtual pf::ui::Size itemSize() const = 0;
    // Draws `item` on its tile, `size` large (the tile is a button the kit has placed; the screen names it by its
    // accessibility label, frames it and adds what it shows).
    virtual void drawTile(pf::ui::View& tile, const Item& item, pf::ui::Size size) = 0;
    // A tap on an item.
    virtual void didSelectItem(const Item& item) {}

    // No items, as the first page failed: the grid offers to load again instead of showing an empty page.
    bool tableFailedToLoad() const override { return list_.failed() && list_.count() == 0; }

    // As PagedListScreen::attachTable: `table` becomes this grid's, with its pulls. Returns the table.
    std::shared_ptr<pf::ui::TableView> attachTable(std::shared_ptr<pf::ui::TableView> table,
                                                   const std::shared_ptr<PagedGridScreen>& self) {
        table_ = std::move(table);
        table_->setSeparatorStyle(pf::ui::SeparatorStyle::None);
        table_->setDataSource(self);
        table_->setDelegate(self);
        attachPulls(*table_, list_, paging_);
        weak_ = self;
        list_.setOnChange([weak = weak_] {
            if (auto screen = weak.lock()) screen->listChanged();
        });
        return table_;
    }

private:
    void itemTapped(long index) {
        if (const Item* item = list_.row(index)) didSelectItem(*item);
    }
    void listChanged() {
        if (!table_) return;
        if (shownVersion_ != list_.version() || shownFailed_ != tableFailedToLoad()) {
            shownVersion_ = list_.version();
            shownFailed_ = tableFailedToLoad();
            table_->reloadData();
        }
        endPulls(*table_, list_);
    }

    PagedList<Item> list_;
    Paging paging_;
    long columns_;
    double spacing_;
    pf::ui::EdgeInsets insets_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::weak_ptr<PagedGridScreen> weak_;
    std::uint64_t shownVersion_ = 0;
    bool shownFailed_ = false;
};

}  // namespace Townpass
