// A paged list in a table: rows as high as their cells, the pull-down and pull-up, taps, the empty table; the grid
// form of the list, a pull that is not a list's, and the detail screen's rows and menu rows.
#include <gtest/gtest.h>

#include <vector>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/Theme.h"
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

// A list whose first page failed is not shown as empty: the placeholder says the rows did not come and offers to
// load them again (the screen's empty content is for a list that arrived without rows), and its button does.
TEST_F(ListScreens, AListThatFailedToLoadOffersToLoadAgainNotItsEmptyContent) {
    auto screen = showNumbers();
    screen->list().show(deferred());
    fail();
    loop_->advance(1.5);
    auto holder = placeHolderView(*screen->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), kReloaderDefaultText);
    ASSERT_TRUE(tap(kReloaderDefaultButton));
    EXPECT_EQ(asked_, (std::vector<long>{1, 1})) << "the reload asks for the first page again";
    answer({});
    loop_->advance(1.5);
    holder = placeHolderView(*screen->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), "还没有数字") << "an empty list that arrived is empty";
}

// A grid of numbers, three a row: a tile shows its number.
class NumberGrid : public pf::ui::ViewController, public PagedGridScreen<int> {
public:
    NumberGrid() : PagedGridScreen(0, Paging::Pages, 3, 4) { list().setEndsOnEmptyPage(); }
    void loadView() override {
        setView(attachTable(std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 568}), pf::retained(this)));
    }

    std::vector<int> tapped;

protected:
    pf::ui::Size itemSize() const override { return {100, 60}; }
    void drawTile(pf::ui::View& tile, const int& n, pf::ui::Size size) override {
        tile.setAccessibilityLabel("第" + std::to_string(n) + "号");
        auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{{0, 0}, size});
        label->setText("第" + std::to_string(n) + "号");
        tile.addSubview(label);
    }
    void didSelectItem(const int& n) override { tapped.push_back(n); }
};

TEST_F(ListScreens, AGridPlacesItsItemsInRowsTakesTheirTapsAndEndsOnAnEmptyPage) {
    auto grid = std::make_shared<NumberGrid>();
    show(grid);
    std::vector<std::vector<int>> pages = {{1, 2, 3, 4}, {5}, {}};
    std::vector<long> asked;
    grid->list().show([&](long page, PagedList<int>::Completion done) {
        asked.push_back(page);
        done(page < static_cast<long>(pages.size()) ? pages[static_cast<std::size_t>(page)] : std::vector<int>{});
    });
    auto table = grid->tableView();
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->rectForRow({0, 1}).y(), 64) << "a row is a tile high and the spacing below it";
    const auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    std::vector<pf::ui::Rect> tiles;
    for (const auto& v : cell->contentView()->subviews())
        if (v->accessibilityIdentifier() == "gridItem") tiles.push_back(v->frame());
    EXPECT_EQ(tiles, (std::vector<pf::ui::Rect>{{0, 0, 100, 60}, {104, 0, 100, 60}, {208, 0, 100, 60}}));

    ASSERT_TRUE(tap("第4号"));
    ASSERT_TRUE(tap("第2号"));
    EXPECT_EQ(grid->tapped, (std::vector<int>{4, 2}));

    auto footer = table->refreshFooter();
    ASSERT_TRUE(footer);
    ASSERT_TRUE(swipe("第1号", pf::ui::SwipeUp));
    EXPECT_EQ(grid->items(), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(swipe("第1号", pf::ui::SwipeUp));
    EXPECT_EQ(footer->state(), pf::ui::RefreshState::NoMoreData) << "an empty page: no more";
    EXPECT_FALSE(swipe("第1号", pf::ui::SwipeUp));
    EXPECT_EQ(asked, (std::vector<long>{0, 1, 2}));
    // The pull-down starts again, and the pull-up with it.
    ASSERT_TRUE(swipe("第1号", pf::ui::SwipeDown));
    EXPECT_FALSE(table->refreshHeader()->isRefreshing());
    EXPECT_EQ(footer->state(), pf::ui::RefreshState::Idle);
    ASSERT_TRUE(swipe("第1号", pf::ui::SwipeUp));
    EXPECT_EQ(asked, (std::vector<long>{0, 1, 2, 0, 1}));
}

// A grid that shows no placeholder when it is empty still says when its first page failed, and loads again.
class QuietGrid : public NumberGrid {
public:
    bool skipsEmptyTableCheck() const override { return true; }
};
TEST_F(ListScreens, AGridThatFailedToLoadOffersToLoadAgainThoughItSkipsTheEmptyCheck) {
    auto grid = std::make_shared<QuietGrid>();
    show(grid);
    std::vector<long> asked;
    bool failing = true;
    grid->list().show([&](long page, PagedList<int>::Completion done) {
        asked.push_back(page);
        if (failing) return done(pf::makeError("busy"));
        done(std::vector<int>{});
    });
    loop_->advance(1.5);
    auto holder = placeHolderView(*grid->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), kReloaderDefaultText);
    failing = false;
    ASSERT_TRUE(tap(kReloaderDefaultButton));
    loop_->advance(1.5);
    EXPECT_EQ(asked, (std::vector<long>{0, 0}));
    EXPECT_FALSE(placeHolderView(*grid->tableView())) << "an empty grid that arrived shows no placeholder";
}

// A grid with room around its items: the first column after the left margin, each row's items below the top room,
// and the row that much higher; an item the kit hands on is known by its place in the list.
TEST_F(ListScreens, AGridsInsetsPlaceItsItemsAndItsItemsKnowTheirPlace) {
    auto grid = std::make_shared<NumberGrid>();
    grid->setInsets({.top = 4, .left = 15});
    show(grid);
    grid->list().show([](long, PagedList<int>::Completion done) { done(std::vector<int>{7, 8, 9, 10}); });
    auto table = grid->tableView();
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 1}).y(), 68) << "the top room, a tile and the spacing";
    std::vector<pf::ui::Rect> tiles;
    for (const auto& v : table->cellForRow({0, 0})->contentView()->subviews())
        if (v->accessibilityIdentifier() == "gridItem") tiles.push_back(v->frame());
    EXPECT_EQ(tiles, (std::vector<pf::ui::Rect>{{15, 4, 100, 60}, {119, 4, 100, 60}, {223, 4, 100, 60}}));
    const auto& items = grid->items();
    EXPECT_EQ(grid->indexOf(items[3]), 3);
    const int elsewhere = 10;
    EXPECT_EQ(grid->indexOf(elsewhere), -1) << "not an item of the list";
}

// Two tiles a row, each half the table's width less the spacing (as the card mall's).
class HalvesGrid : public pf::ui::ViewController, public PagedGridScreen<int> {
public:
    HalvesGrid() : PagedGridScreen(0, Paging::OnePage, 2, 4) {}
    void loadView() override { setView(attachTable(screenTable(), pf::retained(this))); }

protected:
    pf::ui::Size itemSize() const override { return {(tableView()->bounds().width() - 4) / 2, 60}; }
    void drawTile(pf::ui::View& tile, const int& n, pf::ui::Size) override {
        tile.setAccessibilityLabel("第" + std::to_string(n) + "号");
    }
};

// The device turns under a grid and back: its tiles are placed again for the table's width each time.
TEST_F(ListScreens, AGridsTilesArePlacedAgainWhenTheDeviceTurns) {
    auto& application = pf::ui::Application::shared();
    application.setScreenSize({320, 568});
    window_->setFrame({0, 0, 320, 568});
    auto grid = std::make_shared<HalvesGrid>();
    show(pf::ui::NavigationController::withRoot(grid));
    grid->list().show([](long, PagedList<int>::Completion done) { done(std::vector<int>{1, 2, 3}); });
    for (const double width : {320.0, 568.0, 320.0}) {
        SCOPED_TRACE(width);
        if (width != window_->bounds().width())
            application.setDeviceOrientation(width > 320 ? pf::ui::DeviceOrientation::LandscapeLeft
                                                         : pf::ui::DeviceOrientation::Portrait);
        window_->layoutIfNeeded();
        const double half = (width - 4) / 2;
        EXPECT_EQ(shown("第2号")->frameInWindow().maxX(), width);
        EXPECT_EQ(shown("第2号")->frame(), (pf::ui::Rect{half + 4, 0, half, 60}));
        EXPECT_EQ(shown("第3号")->frame(), (pf::ui::Rect{0, 0, half, 60}));
    }
}

TEST_F(ListScreens, APullThatIsNotAListsEndsWhenItsMarkHasGone) {
    auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 568});
    std::vector<PullMark> kept;
    bool keep = true;
    pullDown(*table, [&](PullMark mark) {
        if (keep) kept.push_back(mark);  // a call still out holds it
    });
    auto header = table->refreshHeader();
    ASSERT_TRUE(header);
    header->simulatePull();
    EXPECT_TRUE(header->isRefreshing());
    PullMark copy = kept.front();
    kept.clear();
    EXPECT_TRUE(header->isRefreshing()) << "a copy is still out";
    copy = {};
    EXPECT_FALSE(header->isRefreshing());
    keep = false;
    header->simulatePull();
    EXPECT_FALSE(header->isRefreshing()) << "nothing to load: the pull ends at once";
}

// A list of notes under a heading across the table: each note a label that wraps at the table's width.
class Notes : public pf::ui::ViewController, public PagedListScreen<std::string> {
public:
    void loadView() override {
        auto table = screenTable();
        auto heading = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, table->bounds().width(), 40});
        heading->setAccessibilityIdentifier("heading");
        heading->addSubview(themeLabel("headingLabel", {15, 10, table->bounds().width() - 30, 20}, "便签", 15));
        table->setTableHeaderView(heading);
        setView(attachTable(table, pf::retained(this)));
    }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const std::string& note, const pf::ui::IndexPath&) override {
        auto cell = std::make_shared<ListCell>("note");
        auto label = std::make_shared<pf::ui::Label>();
        label->setAccessibilityIdentifier("noteLabel");
        label->setNumberOfLines(0);
        label->setText(note);
        const double width = table.bounds().width() - 30;
        label->setFrame({15, 5, width, label->sizeThatFits({width, 0}).height});
        cell->contentView()->addSubview(label);
        return cell;
    }
};

// What a row of a note measures at a table `width` wide: the wrapped text, 5 above and 10 below.
double noteHeight(const std::string& note, double width) {
    pf::ui::Label label;
    label.setNumberOfLines(0);
    label.setText(note);
    return 5 + label.sizeThatFits({width - 30, 0}).height + 10;
}

// The device turns under a list and back: its rows, heading and cells are laid out again at each width, as wide as
// the table, each row as high as its content measures there (a note that wraps at 320 points and not at 568 is
// lower in landscape), one under another. Before, the rows kept the width and height they were made at.
TEST_F(ListScreens, AListsRowsAreMadeAndMeasuredAgainWhenTheDeviceTurns) {
    auto& application = pf::ui::Application::shared();
    application.setScreenSize({320, 568});
    window_->setFrame({0, 0, 320, 568});
    auto screen = std::make_shared<Notes>();
    auto nav = pf::ui::NavigationController::withRoot(screen);
    show(nav);
    const std::string wraps(40, 'x'), short_ = "短";
    ASSERT_GT(noteHeight(wraps, 320), noteHeight(wraps, 568)) << "the fixture's note must wrap at 320 only";
    screen->list().show([&](long, PagedList<std::string>::Completion done) {
        done(std::vector<std::string>{wraps, short_, wraps});
    });
    auto table = screen->tableView();
    const auto check = [&](double width) {
        SCOPED_TRACE(width);
        window_->layoutIfNeeded();
        EXPECT_EQ(table->bounds().width(), width);
        EXPECT_EQ(table->tableHeaderView()->frame().width(), width);
        EXPECT_EQ(namedIn(table->tableHeaderView(), "headingLabel")->frame().width(), width - 30);
        const auto cells = table->visibleCells();
        ASSERT_EQ(cells.size(), 3u);
        double y = 40;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string& note = i == 1 ? short_ : wraps;
            EXPECT_EQ(cells[i]->frame(), (pf::ui::Rect{0, y, width, noteHeight(note, width)}));
            EXPECT_EQ(namedIn(cells[i], "noteLabel")->frame().width(), width - 30) << "a cell made for the width";
            y = cells[i]->frame().maxY();
        }
        EXPECT_EQ(table->contentSize(), (pf::ui::Size{width, y}));
    };
    check(320);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    check(568);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    check(320);
}

// A detail of a title and a body of N lines of 20 points, a hidden row and a section after them.
class Profile : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override { setView(attachDetail(screenDetail(), pf::retained(this))); }
    void setLines(int n) {
        lines_ = n;
        reloadDetail();
    }

protected:
    void fillDetail(DetailView& detail) override {
        auto head = detail.row("head");
        head->addSubview(std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 8, detail.width() - 30, 28}));
        auto body = detail.row("body", 0);
        for (int i = 0; i < lines_; ++i)
            body->addSubview(std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 20.0 * i, 200, 20}));
        auto hidden = detail.row("hidden");
        hidden->addSubview(std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 0, 200, 300}));
        hidden->setHidden(true);
        detail.section("more", "更多");
        detail.row("tail")->addSubview(std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 5, 200, 30}));
    }

private:
    int lines_ = 1;
};

TEST_F(ListScreens, ADetailsRowsAreAsHighAsTheirContentOneUnderAnother) {
    auto profile = std::make_shared<Profile>();
    show(profile);
    auto detail = profile->detailView();
    ASSERT_TRUE(detail);
    const auto frameOf = [&](const std::string& outlet) {
        for (const auto& v : detail->subviews())
            if (v->accessibilityIdentifier() == outlet) return v->frame();
        return pf::ui::Rect{};
    };
    for (int lines : {1, 4, 0}) {
        SCOPED_TRACE(lines);
        profile->setLines(lines);
        EXPECT_EQ(frameOf("head"), (pf::ui::Rect{0, 0, 320, 8 + 28 + 10}));
        EXPECT_EQ(frameOf("body"), (pf::ui::Rect{0, 46, 320, 20.0 * lines})) << "its lowest view, no margin";
        EXPECT_EQ(frameOf("hidden").height(), 0) << "a hidden row takes no room";
        const double band = 46 + 20.0 * lines;
        EXPECT_EQ(frameOf("tail"), (pf::ui::Rect{0, band + DetailView::kSectionHeight, 320, 5 + 30 + 10}));
        EXPECT_EQ(detail->contentSize().height, band + DetailView::kSectionHeight + 45);
    }
    EXPECT_TRUE(shows("更多"));
}

// A detail of a note that wraps at the detail's width, a section and a menu row.
class NoteDetail : public pf::ui::ViewController, public DetailScreen {
public:
    explicit NoteDetail(std::string note) : note_(std::move(note)) {}
    void loadView() override { setView(attachDetail(screenDetail(), pf::retained(this))); }

protected:
    void fillDetail(DetailView& detail) override {
        auto label = std::make_shared<pf::ui::Label>();
        label->setNumberOfLines(0);
        label->setText(note_);
        const double width = detail.width() - 30;
        label->setFrame({15, 5, width, label->sizeThatFits({width, 0}).height});
        detail.row("note")->addSubview(label);
        detail.section("moreCaption", "更多");
        detail.menuRow("share", {.title = "分享", .tapped = [] {}});
    }

private:
    std::string note_;
};

// The device turns under a detail and back: its rows, its section band and its menu row span the screen's width each
// time, and the note's row is as high as its text wraps there.
TEST_F(ListScreens, ADetailsRowsAreMadeAndMeasuredAgainWhenTheDeviceTurns) {
    auto& application = pf::ui::Application::shared();
    application.setScreenSize({320, 568});
    window_->setFrame({0, 0, 320, 568});
    const std::string note(40, 'x');
    auto screen = std::make_shared<NoteDetail>(note);
    show(pf::ui::NavigationController::withRoot(screen));
    auto detail = screen->detailView();
    const auto check = [&](double width) {
        SCOPED_TRACE(width);
        window_->layoutIfNeeded();
        EXPECT_EQ(detail->bounds().width(), width);
        const double noteRow = noteHeight(note, width);
        EXPECT_EQ(namedIn(detail, "note")->frame(), (pf::ui::Rect{0, 0, width, noteRow}));
        EXPECT_EQ(namedIn(detail, "moreCaption")->superview()->frame(),
                  (pf::ui::Rect{0, noteRow, width, DetailView::kSectionHeight}));
        EXPECT_EQ(namedIn(detail, "share")->frame(), (pf::ui::Rect{0, noteRow + DetailView::kSectionHeight, width, 44}));
        EXPECT_EQ(namedIn(detail, "share")->subviews().front()->frame().width(), width) << "the row's cover reaches across";
        EXPECT_EQ(detail->contentSize(), (pf::ui::Size{width, noteRow + DetailView::kSectionHeight + 44}));
    };
    check(320);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    check(568);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    check(320);
}

// A menu of three rows: one that opens something, one with a value and no arrow, and one 60 high that takes no tap.
class Menu : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override { setView(attachDetail(screenDetail(), pf::retained(this))); }
    std::vector<std::string> tapped;

protected:
    void fillDetail(DetailView& detail) override {
        detail.menuRow("cards", {.title = "我的卡片", .tapped = [this] { tapped.push_back("cards"); }});
        detail.menuRow("version", {.title = "版本更新",
                                   .value = "已是最新版本",
                                   .opens = false,
                                   .tapped = [this] { tapped.push_back("version"); }});
        detail.menuRow("phone", {.title = "电话", .value = "138****0001", .opens = false, .height = 60});
    }
};

// A menu row is a table's row drawn on a detail: 44 points high unless asked, one under another, its value ending at
// the right margin or before the arrow of a row that opens something; a tap on its text or anywhere across it runs
// its action, and a row without one takes no touches. The screen reads each row once, by its title and its value.
TEST_F(ListScreens, AMenusRowsStackTakeTheirTapsAcrossAndShowTheirValues) {
    auto menu = std::make_shared<Menu>();
    show(menu);
    const auto row = [&](const std::string& outlet) { return namedIn(menu->detailView(), outlet); };
    ASSERT_TRUE(row("cards") && row("version") && row("phone"));
    EXPECT_EQ(row("cards")->frame(), (pf::ui::Rect{0, 0, 320, 44}));
    EXPECT_EQ(row("version")->frame(), (pf::ui::Rect{0, 44, 320, 44}));
    EXPECT_EQ(row("phone")->frame(), (pf::ui::Rect{0, 88, 320, 60}));
    EXPECT_EQ(menu->detailView()->contentSize().height, 148);
    EXPECT_TRUE(namedIn(row("cards"), "disclosureArrow"));
    EXPECT_FALSE(namedIn(row("version"), "disclosureArrow"));
    EXPECT_EQ(shown("已是最新版本")->frameInWindow().maxX(), 320 - 15);

    ASSERT_TRUE(tap("我的卡片"));
    // The cover lies across the whole row: a tap at its far end, away from the texts, counts.
    auto cover = std::dynamic_pointer_cast<pf::ui::Button>(row("version")->subviews().front());
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->frame(), row("version")->bounds());
    ASSERT_TRUE(pf::ui::Driver().tapView(cover));
    EXPECT_EQ(menu->tapped, (std::vector<std::string>{"cards", "version"}));
    EXPECT_FALSE(tap("电话")) << "a row without an action takes no tap";

    const std::string text = screenText();
    EXPECT_NE(text.find("button: 我的卡片\n"), std::string::npos) << text;
    EXPECT_NE(text.find("button: 版本更新 (已是最新版本)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("label: 电话\n"), std::string::npos) << text;
    EXPECT_NE(text.find("label: 138****0001\n"), std::string::npos) << text;
}

}  // namespace
