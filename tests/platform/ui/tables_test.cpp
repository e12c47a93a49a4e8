#include "ui_fixture.h"

#include "platform/ui/collection_view.h"
#include "platform/ui/table_view_controller.h"

namespace pf::ui::test {
namespace {

// A table screen: rows of texts per section, recording what the table asks and tells.
class ListScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections{{"a", "b", "c"}};
    std::vector<IndexPath> selected, deselected;
    std::vector<IndexPath> deleted;
    int cellsMade = 0;
    std::shared_ptr<TableView> table;

    void viewDidLoad() override {
        table = std::make_shared<TableView>(view()->bounds());
        auto self = std::static_pointer_cast<ListScreen>(shared_from_this());
        table->setDataSource(self);
        table->setDelegate(self);
        view()->addSubview(table);
    }
    long numberOfSections(TableView&) override { return static_cast<long>(sections.size()); }
    long numberOfRows(TableView&, long s) override { return static_cast<long>(sections[static_cast<std::size_t>(s)].size()); }
    TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            ++cellsMade;
            cell = std::make_shared<TableViewCell>(CellStyle::Subtitle, "row");
        }
        cell->textLabel()->setText(sections[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, long s) override {
        return sections.size() > 1 ? std::optional<std::string>("section " + std::to_string(s)) : std::nullopt;
    }
    void didSelectRow(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didDeselectRow(TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
    bool canEditRow(TableView&, const IndexPath&) override { return true; }
    void commitEditing(TableView& t, CellEditingStyle, const IndexPath& ip) override {
        deleted.push_back(ip);
        auto& rows = sections[static_cast<std::size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.reloadData();
    }
};

class TablesTest : public UiTest {
protected:
    std::shared_ptr<ListScreen> screen = std::make_shared<ListScreen>();
    Driver driver{nullptr};
    void SetUp() override {
        UiTest::SetUp();
        show(NavigationController::withRoot(screen));
        driver = Driver(window);
    }
};

TEST_F(TablesTest, ReloadShowsRowsAndSelectionGoesThroughTheDriver) {
    int reloads = 0;
    TableView::hooks().reloadData.install([&](TableView& t, const auto& next) {
        ++reloads;
        next(t);
    });
    EXPECT_NE(driver.describe().find("table:\n  row 0.0: a\n  row 0.1: b\n  row 0.2: c\n"), std::string::npos)
        << driver.describe();
    EXPECT_EQ(reloads, 1);  // the first layout loads the table through reloadData

    auto r = driver.selectRow("b");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(driver.selectRow(IndexPath{0, 2}));
    EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{0, 1}, {0, 2}}));
    EXPECT_EQ(screen->deselected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(screen->table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_FALSE(driver.selectRow(IndexPath{0, 3}));
    EXPECT_FALSE(driver.selectRow("nothing"));

    // Tapping a label inside a cell selects the row.
    ASSERT_TRUE(driver.tap("a"));
    EXPECT_EQ(screen->selected.back(), (IndexPath{0, 0}));

    screen->sections = {{"x"}, {"y", "z"}};
    screen->table->reloadData();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(screen->table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_NE(driver.describe().find("label: section 1\n  row 1.0: y"), std::string::npos) << driver.describe();

    // Deleting a row shows the rows that move up, without a reload.
    screen->sections[1].erase(screen->sections[1].begin());
    screen->table->deleteRows({{1, 0}});
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(screen->table->cellForRow({1, 0})->textLabel()->text(), "z");
    EXPECT_EQ(screen->table->cellForRow({1, 1}), nullptr);
}

// A row below the fold of a long list is reached by scrolling to it, page by page until its cell is made; a row
// that a control of its own covers whole (a reply's untitled button) is chosen through that control, as a finger
// on its text would (the fault: the row could not be chosen by its text at all).
TEST_F(TablesTest, ScrollingReachesARowNotYetMadeAndSelectGoesThroughARowsCover) {
    screen->sections = {{}};
    for (int i = 0; i < 60; ++i) screen->sections[0].push_back("第" + std::to_string(i) + "行");
    screen->table->reloadData();
    window->layoutIfNeeded();
    ASSERT_FALSE(driver.selectRow("第55行"));  // not made yet: nothing shows it
    ASSERT_TRUE(driver.scrollTo("第55行"));
    ASSERT_TRUE(driver.selectRow("第55行"));
    ASSERT_EQ(screen->selected.size(), 1u);
    EXPECT_EQ(screen->selected.back(), (IndexPath{0, 55}));

    auto cell = screen->table->cellForRow({0, 55});
    ASSERT_TRUE(cell);
    auto cover = std::make_shared<Button>(cell->bounds());
    int covered = 0;
    cover->addAction([&](Control&) { ++covered; });
    cell->addSubview(cover);
    ASSERT_TRUE(driver.selectRow("第55行"));
    EXPECT_EQ(covered, 1);
    EXPECT_EQ(screen->selected.size(), 1u);
}

TEST_F(TablesTest, CellsAreReusedAsRowsScrollOutOfView) {
    screen->sections = {std::vector<std::string>(100, "row")};
    for (std::size_t i = 0; i < 100; ++i) screen->sections[0][i] = "r" + std::to_string(i);
    window->layoutIfNeeded();
    auto& table = *screen->table;
    // Made at the screen's 568 points, the table follows its screen under the bar (its last row on the screen,
    // where a finger reaches it): 504 points at 44 per row, 12 rows show.
    EXPECT_EQ(table.frame().height(), 504);
    EXPECT_EQ(table.visibleCells().size(), 12u);
    EXPECT_EQ(screen->cellsMade, 12);
    const int made = screen->cellsMade;
    table.setContentOffset({0, 44 * 50});
    EXPECT_EQ(table.indexPathsForVisibleRows().front(), (IndexPath{0, 50}));
    EXPECT_EQ(table.cellForRow({0, 50})->textLabel()->text(), "r50");
    EXPECT_EQ(screen->cellsMade, made);  // every new row took a cell that left the screen
    // A row far down is brought into view for the driver.
    ASSERT_TRUE(driver.selectRow("r55"));
    ASSERT_TRUE(driver.selectRow(IndexPath{0, 99}));
    EXPECT_EQ(screen->selected.back(), (IndexPath{0, 99}));
    EXPECT_EQ(screen->cellsMade, made);
}

// A reload with fewer rows than the place scrolled to scrolls the table back to its content's end: before, the table
// stayed where it was and showed an empty page, its rows above it out of sight.
TEST_F(TablesTest, AReloadWithFewerRowsScrollsBackToTheContentsEnd) {
    screen->sections = {std::vector<std::string>(100, "row")};
    window->layoutIfNeeded();
    auto& table = *screen->table;
    table.setContentOffset({0, 44 * 50});
    screen->sections = {std::vector<std::string>(20, "row")};
    table.reloadData();
    EXPECT_EQ(table.contentOffset().y, 44 * 20 - table.bounds().height());
    EXPECT_EQ(table.indexPathsForVisibleRows().back(), (IndexPath{0, 19}));
    screen->sections = {{"a", "b"}};
    table.reloadData();
    EXPECT_EQ(table.contentOffset().y, 0);
    EXPECT_EQ(table.visibleCells().size(), 2u);
}

// Fault mended: a list scrolled to its end in landscape and turned upright rested past its end, the page's lower
// part empty, until the next stroke. It now rests at the end, as a handset's does; the same holds for a plain
// scroll view.
TEST_F(TablesTest, ATurnedListScrolledToItsEndRestsAtItsEndAndShowsNoEmptyPage) {
    screen->sections = {std::vector<std::string>(20, "row")};
    auto plain = std::make_shared<ScrollView>(screen->view()->bounds());
    plain->setContentSize({320, 700});
    window->layoutIfNeeded();
    auto& table = *screen->table;
    Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    window->layoutIfNeeded();
    while (driver.scroll("", Driver::Scroll::Down)) {}
    ASSERT_EQ(table.contentOffset().y, 44 * 20 - table.bounds().height());
    screen->view()->insertSubview(plain, 0);
    plain->setContentOffset({0, plain->offsetLimits().maxY()});

    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    window->layoutIfNeeded();
    EXPECT_EQ(table.contentOffset().y, 44 * 20 - table.bounds().height());
    EXPECT_EQ(table.indexPathsForVisibleRows().back(), (IndexPath{0, 19}));
    EXPECT_EQ(plain->contentOffset().y, 700 - plain->bounds().height());
    EXPECT_FALSE(driver.scroll("", Driver::Scroll::Down)) << "at its end already";
}

TEST_F(TablesTest, SwipeRevealsTheDeleteActionWhichCommits) {
    ASSERT_TRUE(driver.swipe("b", SwipeLeft));
    ASSERT_TRUE(driver.tap("删除"));  // the default action, in the handset's language
    EXPECT_EQ(screen->deleted, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(driver.describe().find("row 0.1: b"), std::string::npos);
    EXPECT_FALSE(driver.find("删除"));  // the actions went away

    // Custom actions replace the default one.
    struct Actions : ListScreen {
        std::vector<std::string> ran;
        std::vector<RowAction> editActionsForRow(TableView&, const IndexPath& ip) override {
            return {{"置顶", Color::gray(), [this](const IndexPath& p) { ran.push_back("top " + std::to_string(p.row)); }},
                    {"删除", Color::red(), [this](const IndexPath& p) { ran.push_back("del " + std::to_string(p.row)); }}};
        }
    };
    auto custom = std::make_shared<Actions>();
    window->setRootViewController(custom);
    ASSERT_TRUE(driver.swipe("c", SwipeLeft));
    ASSERT_TRUE(driver.tap("置顶"));
    EXPECT_EQ(custom->ran, (std::vector<std::string>{"top 2"}));
    ASSERT_TRUE(driver.swipe("c", SwipeLeft));
    ASSERT_TRUE(driver.tap("删除"));  // the delegate's own action, not the default one
    EXPECT_EQ(custom->ran, (std::vector<std::string>{"top 2", "del 2"}));
}

// A swiped row slides its content aside by the width of its actions, which stand in the room that leaves at the
// row's right end, each as high as the row; closed, the row shows as made. Before, the actions were laid over the
// row's right half, its text under them. A row that scrolls away with its actions shown closes them: its cell, made
// again for another row, shows neither the actions nor the slide of the row it was.
TEST_F(TablesTest, ASwipedRowSlidesItsContentAsideForItsActions) {
    struct Actions : ListScreen {
        std::vector<RowAction> editActionsForRow(TableView&, const IndexPath&) override {
            return {{"删除", Color::red(), {}}, {"修改昵称", Color::lightGray(), {}}};
        }
    };
    auto custom = std::make_shared<Actions>();
    custom->sections = {{}};
    for (int i = 0; i < 40; ++i) custom->sections[0].push_back("第" + std::to_string(i) + "行 3104000000000008");
    window->setRootViewController(custom);
    window->layoutIfNeeded();
    auto& table = *custom->table;
    ASSERT_TRUE(driver.swipe("第1行 3104000000000008", SwipeLeft));
    auto cell = table.cellForRow({0, 1});
    ASSERT_TRUE(cell);
    const Rect row = cell->frameInWindow();
    auto remove = driver.find("删除"), rename = driver.find("修改昵称");
    ASSERT_TRUE(remove && rename);
    const Rect left = (*remove)->frameInWindow(), right = (*rename)->frameInWindow();
    EXPECT_EQ(left.maxX(), right.x()) << "删除, then 修改昵称";
    EXPECT_EQ(right.maxX(), row.maxX());
    for (const Rect& action : {left, right}) {
        EXPECT_EQ(action.y(), row.y());
        EXPECT_EQ(action.height(), row.height());
    }
    EXPECT_EQ(cell->contentView()->frameInWindow().maxX(), left.x()) << "the content slides aside by the actions' width";
    EXPECT_LE(cell->textLabel()->frameInWindow().maxX(), left.x());
    // Turned and back, the row stays open, its actions at its right end.
    for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        cell = table.cellForRow({0, 1});
        ASSERT_TRUE(cell);
        rename = driver.find("修改昵称");
        ASSERT_TRUE(rename);
        EXPECT_EQ((*rename)->frameInWindow().maxX(), cell->frameInWindow().maxX());
    }
    ASSERT_TRUE(driver.swipe("第1行 3104000000000008", SwipeRight));
    EXPECT_FALSE(driver.find("删除"));
    EXPECT_EQ(cell->contentView()->frame().x(), 0);

    ASSERT_TRUE(driver.swipe("第1行 3104000000000008", SwipeLeft));
    table.setContentOffset({0, 44 * 20});
    window->layoutIfNeeded();
    EXPECT_EQ(table.rowWithRevealedActions(), std::nullopt);
    for (const auto& shown : table.visibleCells()) {
        EXPECT_EQ(shown->contentView()->frame().x(), 0) << shown->textLabel()->text();
        for (const auto& v : shown->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<Button>(v)) << shown->textLabel()->text();
    }
}

TEST_F(TablesTest, RefreshHeaderAndFooterStates) {
    auto& table = *screen->table;
    std::vector<std::string> events;
    RefreshControl::hooks().beginRefreshing.install([&](RefreshControl& r, const auto& next) {
        next(r);
        events.push_back("begin " + std::to_string(static_cast<int>(r.state())));
    });
    RefreshControl::hooks().endRefreshing.install([&](RefreshControl& r, const auto& next) {
        next(r);
        events.push_back("end " + std::to_string(static_cast<int>(r.state())));
    });
    int headerRuns = 0, footerRuns = 0;
    auto header = std::make_shared<RefreshHeader>([&] { ++headerRuns; });
    header->setTitle("正在刷新数据...", RefreshState::Refreshing);
    auto footer = std::make_shared<RefreshFooter>([&] { ++footerRuns; });
    footer->setTitle("", RefreshState::Idle);
    footer->setTitle("没有更多的数据啦", RefreshState::NoMoreData);
    table.setRefreshHeader(header);
    table.setRefreshFooter(footer);

    EXPECT_EQ(header->state(), RefreshState::Idle);
    ASSERT_TRUE(driver.swipe("a", SwipeDown));  // pull down
    EXPECT_EQ(header->state(), RefreshState::Refreshing);
    EXPECT_EQ(header->currentTitle(), "正在刷新数据...");
    EXPECT_NE(driver.describe().find("header: 正在刷新数据..."), std::string::npos);
    header->beginRefreshing();  // already refreshing: the callback does not run again
    EXPECT_EQ(headerRuns, 1);
    header->endRefreshing();
    EXPECT_EQ(header->state(), RefreshState::Idle);

    ASSERT_TRUE(driver.swipe("c", SwipeUp));  // load more
    EXPECT_EQ(footerRuns, 1);
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->state(), RefreshState::NoMoreData);
    EXPECT_NE(driver.describe().find("footer: 没有更多的数据啦"), std::string::npos) << driver.describe();
    EXPECT_FALSE(driver.swipe("c", SwipeUp));  // nothing more to load
    EXPECT_EQ(footerRuns, 1);
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), RefreshState::Idle);
    EXPECT_EQ(events, (std::vector<std::string>{"begin 3", "begin 3", "end 1", "begin 3", "end 5"}));

    // The footer hides itself while the table has no rows.
    screen->sections = {{}};
    table.reloadData();
    EXPECT_TRUE(footer->isHidden());
    screen->sections = {{"back"}};
    table.reloadData();
    EXPECT_FALSE(footer->isHidden());
}

TEST_F(TablesTest, GoneDataSourceAndMissingCellsDoNotCrash) {
    struct NullCells : ListScreen {
        TableViewCellPtr cellForRow(TableView&, const IndexPath&) override { return nullptr; }
    };
    auto nulls = std::make_shared<NullCells>();
    window->setRootViewController(nulls);
    window->layoutIfNeeded();
    EXPECT_TRUE(nulls->table->visibleCells().empty());

    auto table = screen->table;
    window->setRootViewController(nullptr);
    screen.reset();  // the screen is gone; the table outlives it
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_FALSE(table->userSelectRow({0, 0}));
}

TEST_F(TablesTest, TableScreenFeedsItsTableAndClearsTheSelectionOnReturn) {
    struct Cities : TableViewController {
        std::vector<IndexPath> picked;
        long numberOfRows(TableView&, long) override { return 2; }
        TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
            auto cell = t.dequeueReusableCell("city", ip);
            cell->textLabel()->setText(ip.row == 0 ? "白湾" : "江城");
            return cell;
        }
        void didSelectRow(TableView&, const IndexPath& ip) override { picked.push_back(ip); }
    };
    auto cities = std::make_shared<Cities>();
    auto nav = std::static_pointer_cast<NavigationController>(window->rootViewController());
    nav->pushViewController(cities, false);
    ASSERT_TRUE(driver.selectRow("江城"));
    EXPECT_EQ(cities->picked, (std::vector<IndexPath>{{0, 1}}));
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    EXPECT_EQ(cities->tableView()->indexPathForSelectedRow(), std::nullopt);

    // Views that a screen adds to the navigation bar survive the bar's own layout.
    auto dots = std::make_shared<View>(Rect{0, 31, 320, 8});
    nav->navigationBar()->addSubview(dots);
    cities->setTitle("城市");
    window->layoutIfNeeded();
    EXPECT_EQ(dots->superview(), nav->navigationBar());
    EXPECT_NE(driver.describe().find("nav: 城市 | back: Back"), std::string::npos) << driver.describe();
}

// A turned table makes its rows again at its new width: a screen lays its cells out for the table's width, so a cell
// made for the old one (shown or waiting for reuse) is not used again, and its header follows. Before, the rows kept
// the width they were made at.
TEST_F(TablesTest, ATurnedTableMakesItsRowsAgainAtItsNewWidth) {
    auto header = std::make_shared<View>(Rect{0, 0, 320, 40});
    auto field = std::make_shared<TextField>(Rect{15, 5, 290, 30});
    header->addSubview(field);
    screen->table->setTableHeaderView(header);
    window->layoutIfNeeded();
    auto& table = *screen->table;
    ASSERT_EQ(table.visibleCells().size(), 3u);
    const auto before = table.visibleCells().front();
    EXPECT_EQ(screen->cellsMade, 3);

    Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    window->layoutIfNeeded();
    EXPECT_EQ(table.bounds().width(), 568);
    EXPECT_EQ(screen->cellsMade, 6) << "no cell of the old width is taken again";
    EXPECT_NE(table.visibleCells().front(), before);
    for (const auto& cell : table.visibleCells()) EXPECT_EQ(cell->frame().width(), 568);
    EXPECT_EQ(header->frame().width(), 568);
    EXPECT_EQ(field->frame(), (Rect{15, 5, 538, 30}));

    table.setContentOffset({0, 1});  // scrolling at one width takes the cells it has
    EXPECT_EQ(screen->cellsMade, 6);
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->cellsMade, 9);
    EXPECT_EQ(field->frame(), (Rect{15, 5, 290, 30}));

    // A header made at the upright width for a table that is turned before its first layout (a screen built upright
    // and opened turned) spans the turned table too: it kept the upright width, its search field half the row.
    auto late = std::make_shared<TableView>(Rect{0, 0, 320, 400});
    auto lateHeader = std::make_shared<View>(Rect{0, 0, 320, 40});
    auto lateField = std::make_shared<TextField>(Rect{15, 5, 290, 30});
    lateHeader->addSubview(lateField);
    late->setTableHeaderView(lateHeader);
    late->setFrame({0, 0, 568, 250});
    late->layoutIfNeeded();
    EXPECT_EQ(lateHeader->frame().width(), 568);
    EXPECT_EQ(lateField->frame(), (Rect{15, 5, 538, 30}));
}

// A grid of numbered items.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    long count = 10;
    std::vector<IndexPath> selected;
    long numberOfItems(CollectionView&, long) override { return count; }
    CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
        auto cell = cv.dequeueReusableCell("item", ip);
        cell->contentView()->setTag(ip.row);
        return cell;
    }
    std::optional<Size> sizeForItem(CollectionView&, const IndexPath& ip) override {
        return ip.row == 0 ? std::optional<Size>(Size{300, 40}) : std::nullopt;
    }
    void didSelectItem(CollectionView&, const IndexPath& ip) override { selected.push_back(ip); }
};

TEST_F(TablesTest, CollectionFlowLayoutWrapsLinesAndSelects) {
    FlowLayout layout;
    layout.itemSize = {100, 50};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 5;
    auto cv = std::make_shared<CollectionView>(Rect{0, 0, 320, 100}, layout);
    auto grid = std::make_shared<Grid>();
    cv->setDataSource(grid);
    cv->setDelegate(grid);
    int made = 0;
    cv->registerCell("item", [&] {
        ++made;
        return std::make_shared<CollectionViewCell>("item");
    });
    screen->view()->addSubview(cv);
    cv->reloadData();
    // Item 0 fills its own line; then three items of 100 fit per line of 320.
    EXPECT_EQ(cv->frameForItem({0, 0}), (Rect{0, 0, 300, 40}));
    EXPECT_EQ(cv->frameForItem({0, 1}), (Rect{0, 45, 100, 50}));
    EXPECT_EQ(cv->frameForItem({0, 3}), (Rect{220, 45, 100, 50}));
    EXPECT_EQ(cv->frameForItem({0, 4}), (Rect{0, 100, 100, 50}));
    EXPECT_EQ(cv->contentSize().height, 45 + 3 * 50 + 2 * 5);
    EXPECT_EQ(cv->visibleCells().size(), 4u);  // only the first 100 points show

    EXPECT_EQ(made, 4);
    cv->scrollToItem({0, 9});
    ASSERT_NE(cv->cellForItem({0, 9}), nullptr);
    // Two lines of three show now: four take the cells that scrolled out, two are new.
    EXPECT_EQ(cv->visibleCells().size(), 6u);
    EXPECT_EQ(made, 6);
    EXPECT_EQ(cv->cellForItem({0, 9})->contentView()->tag(), 9);
    ASSERT_TRUE(cv->userSelectItem({0, 9}));
    EXPECT_EQ(grid->selected, (std::vector<IndexPath>{{0, 9}}));
    EXPECT_FALSE(cv->userSelectItem({0, 10}));

    // Wider (the device turned): item 0 shares its line with two more, five items of 100 fill the next, and what
    // shows (those eight) is made again for the new width.
    cv->setContentOffset({0, 0});
    cv->setFrame({0, 0, 568, 100});
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->frameForItem({0, 2}).origin, (Point{420, 0}));
    EXPECT_EQ(cv->frameForItem({0, 7}).x(), 440);
    EXPECT_EQ(cv->visibleCells().size(), 8u);
    EXPECT_EQ(made, 6 + 8);
}

// Sections of six items with a titled header above each (a month of a calendar, say).
class Months : public CollectionViewDataSource {
public:
    int headersMade = 0;
    long numberOfSections(CollectionView&) override { return 3; }
    long numberOfItems(CollectionView&, long) override { return 6; }
    CollectionViewCellPtr cellForItem(CollectionView& cv, const IndexPath& ip) override {
        return cv.dequeueReusableCell("day", ip);
    }
    ViewPtr viewForHeader(CollectionView&, long section) override {
        ++headersMade;
        auto label = std::make_shared<Label>();
        label->setText("month " + std::to_string(section));
        return label;
    }
};

TEST_F(TablesTest, CollectionSectionHeadersSitAboveTheirItemsAndComeAndGoWithSight) {
    FlowLayout layout;
    layout.itemSize = {100, 40};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 8;
    layout.headerReferenceSize = {0, 44};
    auto cv = std::make_shared<CollectionView>(Rect{0, 0, 320, 150}, layout);
    auto months = std::make_shared<Months>();
    cv->setDataSource(months);
    screen->view()->addSubview(cv);
    cv->reloadData();
    // Each section: a header of 44, then two lines of three items (40 + 8 + 40).
    EXPECT_EQ(cv->frameForHeader(0), (Rect{0, 0, 320, 44}));
    EXPECT_EQ(cv->frameForItem({0, 0}), (Rect{0, 44, 100, 40}));
    EXPECT_EQ(cv->frameForHeader(1), (Rect{0, 132, 320, 44}));
    EXPECT_EQ(cv->frameForItem({1, 0}), (Rect{0, 176, 100, 40}));
    EXPECT_EQ(cv->contentSize().height, 3 * (44 + 88));
    EXPECT_EQ(cv->frameForHeader(3), Rect{});
    // The headers in sight are shown where their places are; the third is not made until it shows.
    ASSERT_NE(cv->headerView(0), nullptr);
    ASSERT_NE(cv->headerView(1), nullptr);
    EXPECT_EQ(cv->headerView(1)->frame(), cv->frameForHeader(1));
    EXPECT_EQ(cv->headerView(1)->superview().get(), cv.get());
    EXPECT_EQ(cv->headerView(2), nullptr);
    EXPECT_EQ(months->headersMade, 2);
    cv->scrollToItem({2, 5});
    ASSERT_NE(cv->headerView(2), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(cv->headerView(2))->text(), "month 2");
    EXPECT_EQ(cv->headerView(0), nullptr);  // scrolled out of sight: removed
    // A reload asks again for the one header in sight, and leaves none of the old ones behind.
    cv->reloadData();
    std::size_t labels = 0;
    for (const auto& sub : cv->subviews()) labels += std::dynamic_pointer_cast<Label>(sub) != nullptr;
    EXPECT_EQ(labels, 1u);
    EXPECT_EQ(months->headersMade, 4);
}

}  // namespace
}  // namespace pf::ui::test

namespace pf::ui::test {
namespace {

// A footer under the last section only, as a prize list puts its notice there.
class FooterScreen : public ListScreen {
public:
    std::optional<double> heightForFooter(TableView&, long s) override { return s == 1 ? 30.0 : 0.0; }
    ViewPtr viewForFooter(TableView&, long s) override {
        auto label = std::make_shared<Label>();
        label->setText("notice " + std::to_string(s));
        return label;
    }
};

TEST_F(UiTest, ASectionFooterStandsInTheRoomItsHeightKeepsBelowItsSection) {
    auto screen = std::make_shared<FooterScreen>();
    screen->sections = {{"a"}, {"b", "c"}};
    show(NavigationController::withRoot(screen));
    screen->table->reloadData();
    const std::string text = Driver(window).describe();
    EXPECT_NE(text.find("notice 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("notice 0"), std::string::npos) << text;  // no room kept: no footer
    const Rect last = screen->table->rectForRow({1, 1});
    bool placed = false;
    for (const auto& v : screen->table->subviews())
        if (auto l = std::dynamic_pointer_cast<Label>(v); l && l->text() == "notice 1") {
            EXPECT_EQ(l->frame(), (Rect{0, last.maxY(), screen->table->bounds().width(), 30}));
            placed = true;
        }
    EXPECT_TRUE(placed);
}

}  // namespace
}  // namespace pf::ui::test
