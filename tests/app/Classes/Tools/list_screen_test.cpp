// A paged list in a table: rows as high as their cells, the pull-down and pull-up, taps, the empty table.
#include <gtest/gtest.h>

#include <vector>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/ListScreen.h"
#include "platform/foundation/weak.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using ScreenFixture = testing_support::FeatureScreenFixture;

// A row N shows N lines of 20 points from y 5: its cell measures 5 + 20 N + 10.
class Numbers : public pf::ui::ViewController, public PagedListScreen<int> {
public:
    explicit Numbers(Paging paging = Paging::Pages) : PagedListScreen(1, paging) {}
    void loadView() override {
        setView(attachTable(std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 568}), pf::retained(this)));
    }
    std::optional<EmptyTableContent> emptyTableContent() override { return EmptyTableContent{.text = "还没有数字"}; }

    std::vector<int> tapped;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const int& lines, const pf::ui::IndexPath&) override {
        auto cell = std::make_shared<ListCell>("number");
        for (int i = 0; i < lines; ++i)
            cell->contentView()->addSubview(std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 5 + 20.0 * i, 200, 20}));
        auto hidden = std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 400, 200, 20});
        hidden->setHidden(true);  // a hidden view takes no room
        cell->contentView()->addSubview(hidden);
        return cell;
    }
    void didSelect(pf::ui::TableView&, const int& lines, const pf::ui::IndexPath&) override { tapped.push_back(lines); }
};

class ListScreens : public ScreenFixture {
protected:
    std::shared_ptr<Numbers> showNumbers(Paging paging = Paging::Pages) {
        auto screen = std::make_shared<Numbers>(paging);
        show(screen);
        return screen;
    }
    // A loader whose pages the test answers: page P holds the rows `pages_[P]`.
    PagedList<int>::Loader deferred() {
        return [this](long page, PagedList<int>::Completion done) {
            asked_.push_back(page);
            done_.push_back(std::move(done));
        };
    }
    void answer(const std::vector<int>& rows) { done_.at(asked_.size() - 1)(rows); }
    void fail() { done_.at(asked_.size() - 1)(pf::makeError("busy")); }

    std::vector<long> asked_;
    std::vector<PagedList<int>::Completion> done_;
};

TEST_F(ListScreens, RowsAreAsHighAsTheirCellsAndNeverOverlap) {
    auto screen = showNumbers();
    const std::vector<int> lines = {1, 3, 2, 5, 1};
    screen->list().show([&](long, PagedList<int>::Completion done) { done(lines); });
    auto table = screen->tableView();
    table->layoutIfNeeded();
    const auto cells = table->visibleCells();
    ASSERT_EQ(cells.size(), lines.size());
    double y = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const pf::ui::Rect frame = cells[i]->frame();
        EXPECT_EQ(frame.y(), y) << "each row starts where the one before it ends";
        EXPECT_EQ(frame.height(), 5 + 20.0 * lines[i] + 10);
        for (const auto& view : cells[i]->contentView()->subviews()) {
            if (!view->isHidden()) {
                EXPECT_LE(view->frame().maxY(), frame.height()) << "its content stays in its row";
            }
        }
        y = frame.maxY();
    }

    // Other rows in the same places: measured again.
    screen->list().show([](long, PagedList<int>::Completion done) { done(std::vector<int>{4, 1}); });
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 1}).y(), 5 + 80 + 10);
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 5 + 20 + 10);
}

TEST_F(ListScreens, ThePullsLoadTheirPagesAndEndWhenTheyAreBack) {
    auto screen = showNumbers();
    auto table = screen->tableView();
    auto header = table->refreshHeader();
    auto footer = table->refreshFooter();
    ASSERT_TRUE(header && footer);
    EXPECT_EQ(header->titleForState(pf::ui::RefreshState::Refreshing), "正在刷新数据...");
    EXPECT_EQ(footer->titleForState(pf::ui::RefreshState::Refreshing), "加载中...");

    // Nothing to load yet: the pull ends at once.
    header->simulatePull();
    EXPECT_FALSE(header->isRefreshing());

    screen->list().show(deferred());
    answer({1, 1});
    header->simulatePull();
    EXPECT_TRUE(header->isRefreshing());
    answer({2});
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(screen->rows(), (std::vector<int>{2}));

    footer->simulatePull();
    EXPECT_TRUE(footer->isRefreshing());
    fail();
    EXPECT_FALSE(footer->isRefreshing()) << "a failed page ends the pull too";
    footer->simulatePull();
    answer({3});
    EXPECT_FALSE(footer->isRefreshing());
    EXPECT_EQ(asked_, (std::vector<long>{1, 1, 2, 2}));
    EXPECT_EQ(screen->rows(), (std::vector<int>{2, 3}));

    // A pull-up while the first page is out asks for nothing and ends.
    header->simulatePull();
    footer->simulatePull();
    EXPECT_EQ(asked_.size(), 5u);
    EXPECT_FALSE(footer->isRefreshing());
    answer({4});
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_FALSE(footer->isRefreshing());

    auto single = showNumbers(Paging::OnePage);
    EXPECT_TRUE(single->tableView()->refreshHeader());
    EXPECT_FALSE(single->tableView()->refreshFooter()) << "a list of one page has no pull-up";
}

TEST_F(ListScreens, ATapReachesTheScreenOnlyForARowThatExists) {
    auto screen = showNumbers();
    screen->list().show([](long, PagedList<int>::Completion done) { done(std::vector<int>{1, 2}); });
    auto table = screen->tableView();
    ASSERT_TRUE(table->userSelectRow({0, 1}).ok());
    screen->didSelectRow(*table, {0, 7});
    screen->didSelectRow(*table, {1, 0});
    EXPECT_EQ(screen->tapped, (std::vector<int>{2}));
    EXPECT_TRUE(screen->cellForRow(*table, {0, 9})) << "a row that does not exist gets a blank cell";
    EXPECT_EQ(screen->numberOfRows(*table, 1), 0);
}

TEST_F(ListScreens, AnEmptyListShowsTheScreensEmptyContent) {
    auto screen = showNumbers();
    screen->list().show([](long, PagedList<int>::Completion done) { done(std::vector<int>{}); });
    loop_->advance(1.5);
    auto holder = placeHolderView(*screen->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), "还没有数字");
}

}  // namespace
