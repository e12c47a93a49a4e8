// The band main page runs the band store's set-up when it loads and each time it is shown: a file removed meanwhile
// (signing out deletes it) is made again, with its tables, before the page reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/band/data/SmartBandDBHander.h"
#include "app/band/screens/BandScreens.h"
#include "platform/db/database.h"
#include "platform/foundation/environment.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "support/test_environment.h"

namespace Townpass::band {
namespace {

// The store's tables, by name; none when there is no file.
std::vector<std::string> tables(const std::string& path) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(path)) return out;
    auto db = pf::db::Database::open(path);
    if (!db) return out;
    auto rows = (*db)->query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    while (rows && rows->next()) out.push_back(rows->stringForColumn(0));
    return out;
}

TEST(BandMainPage, RunsTheStoreSetUpWhenItLoadsAndEachTimeItIsShown) {
    testing_support::TestEnvironment env;
    const std::vector<std::string> all = {"OriginalSportsData", "RechargeListTable", "SportDataSummaryTable",
                                          "kSportsDataTable", "kTempSportsDataTable"};
    const std::string path = pf::env().get<SmartBandDBHander>().databasePath();
    std::filesystem::remove(path);

    auto page = std::make_shared<SmartBandMainViewController>();
    auto stack = pf::ui::NavigationController::withRoot(page);
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    env.loop().runUntilIdle();
    EXPECT_EQ(tables(path), all);

    stack->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    env.loop().runUntilIdle();
    std::filesystem::remove(path);
    ASSERT_EQ(tables(path), std::vector<std::string>{});
    stack->popViewController(false);
    env.loop().runUntilIdle();
    EXPECT_EQ(tables(path), all);
}

// The module opens on a tab's stack, whose bar shows its title and back item; its own stack shows no second, empty
// bar under it (the mended fault: the main page began 44 points below the tab's bar, under an empty one).
TEST(BandRoot, ShowsOnlyTheTabsBarAboveTheMainPage) {
    testing_support::TestEnvironment env;
    auto tab = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(tab);
    window->makeKeyAndVisible();
    auto root = RootViewController::make();
    tab->pushViewController(root, false);
    env.loop().runUntilIdle();

    auto inner = std::dynamic_pointer_cast<pf::ui::NavigationController>(root->contentViewController());
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->isNavigationBarHidden());
    EXPECT_FALSE(tab->isNavigationBarHidden());
    auto page = inner->topViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<SmartBandMainViewController>(page));
    EXPECT_EQ(page->view()->frameInWindow().y(), tab->navigationBar()->frameInWindow().maxY());
}

}  // namespace
}  // namespace Townpass::band
