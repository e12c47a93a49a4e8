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
// page, and both end when the list has nothing of theirs out. The empty table's content is the screen's
// ScreenBehaviour (the kit is one), as for every table.
#pragma once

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
pf::Result<Rows> pageFrom(pf::Result<Rows, E> result) {
    if (result) return std::move(result).value();
    return pf::makeError("the page did not arrive");
}

// A table the size of the screen on white: a list screen's root view.
std::shared_ptr<pf::ui::TableView> screenTable(pf::ui::TableStyle style = pf::ui::TableStyle::Plain);

// Whether a list's table offers the pull-up that loads the next page (a list of one page has only the pull-down).
enum class Paging { Pages, OnePage };

template <class Row>
class PagedListScreen : public pf::ui::TableViewDataSource, public pf::ui::TableViewDelegate, public ScreenBehaviour {
public:
    using Rows = typename PagedList<Row>::Rows;

    explicit PagedListScreen(long firstPage = 1, Paging paging = Paging::Pages) : list_(firstPage), paging_(paging) {}

    PagedList<Row>& list() { return list_; }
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
        std::weak_ptr<PagedListScreen> weak = self;
        headerPullToRefresh(
            [weak] {
                if (auto screen = weak.lock()) screen->refresh();
            },
            *table_);
        if (paging_ == Paging::Pages)
            footerPullToRefresh(
                [weak] {
                    if (auto screen = weak.lock()) screen->loadMore();
                },
                *table_);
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

private:
    void listChanged() {
        if (!table_) return;
        if (shownVersion_ != list_.version()) {
            shownVersion_ = list_.version();
            rowsChanged();
        }
        const ListState state = list_.state();
        if (auto header = table_->refreshHeader(); header && header->isRefreshing() && state != ListState::Refreshing)
            header->endRefreshing();
        if (auto footer = table_->refreshFooter(); footer && footer->isRefreshing() && state != ListState::LoadingMore)
            footer->endRefreshing();
    }

    PagedList<Row> list_;
    Paging paging_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::map<long, double> heights_;
    double measuredWidth_ = 0;
    std::uint64_t shownVersion_ = 0;
};

}  // namespace Townpass
