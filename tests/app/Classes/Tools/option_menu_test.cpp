#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Classes/Tools/GXOptionMenu.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

class OptionMenu : public testing_support::AppFixture {
protected:
    std::shared_ptr<GXOptionMenu> makeMenu() {
        auto menu = GXOptionMenu::create({0, 0, 320, 200});
        menu->setTopArray({"全部", "待支付", "已完成"});
        menu->setTriggerTopBlock([this](const std::string& t, long i) { tabs_.push_back(t + "@" + std::to_string(i)); },
                                 bottomRecorder());
        menu->layoutIfNeeded();
        menu->reloadData();
        return menu;
    }

    GXOptionMenu::BottomBlock bottomRecorder() {
        return [this](const pf::Array& records, const std::vector<long>& indexes, const std::vector<std::string>& titles) {
            records_ = records;
            indexes_ = indexes;
            titles_ = titles;
            ++bottomRuns_;
        };
    }

    static std::shared_ptr<GXOptionTopCell> tab(GXOptionMenu& menu, long row) {
        return std::dynamic_pointer_cast<GXOptionTopCell>(menu.topCollectionView->cellForItem({0, row}));
    }
    static std::shared_ptr<GXOptionBottomCell> group(GXOptionMenu& menu, long row) {
        return std::dynamic_pointer_cast<GXOptionBottomCell>(menu.bottomCollectionView->cellForItem({0, row}));
    }

    std::vector<std::string> tabs_;
    pf::Array records_;
    std::vector<long> indexes_;
    std::vector<std::string> titles_;
    int bottomRuns_ = 0;
};

pf::Dict record(const char* type, const char* title, long index) {
    return pf::Dict{{"type", type}, {"title", title}, {"index", index}};
}

TEST_F(OptionMenu, DefaultsAndTheDisabledMenu) {
    auto menu = makeMenu();
    EXPECT_EQ(menu->optionHeight(), 40);
    EXPECT_EQ(menu->optionWidth(), 60);
    EXPECT_EQ(menu->optionSpecing(), 0);  // 0 stays 0
    menu->setOptionSpecing(-1);
    menu->configViewLayout();
    EXPECT_EQ(menu->optionSpecing(), 8);
    EXPECT_EQ(menu->topCollectionView->layout().minimumLineSpacing, 8);

    // Never enabled: it answers no to the interaction query and ignores tab taps, yet the first tab shows selected.
    EXPECT_FALSE(menu->isUserInteractionEnabled());
    EXPECT_EQ(menu->topSelectedIndex(), 0);
    ASSERT_TRUE(tab(*menu, 0));
    EXPECT_FALSE(tab(*menu, 0)->bottomMarkView->isHidden());
    EXPECT_EQ(tab(*menu, 0)->titleLabel->textColor(), *menu->highlightColor);
    EXPECT_EQ(tab(*menu, 0)->bottomMarkViewHeightCont->constant, 2);
    EXPECT_TRUE(tab(*menu, 1)->bottomMarkView->isHidden());
    menu->selectTopOptionWithIndex(2);
    (void)menu->topCollectionView->userSelectItem({0, 1});
    loop_->advance(1);
    EXPECT_EQ(menu->topSelectedIndex(), 0);
    EXPECT_TRUE(tabs_.empty());
    // Tabs are at least the minimum width; the strip leaves room for the top-right button.
    EXPECT_GE(menu->topCollectionView->frameForItem({0, 0}).width(), 60);
    EXPECT_EQ(menu->topCollectionView->frame().width(), 280);
    EXPECT_EQ(menu->frame().height(), 200);
    EXPECT_EQ(menu->view->frame().height(), 40);  // just the tab strip
}

// Mended: a menu set up after its first load (two tabs of half the width, no spacing, as the feedback form and the
// records set theirs) reloaded its tabs with the strip's first flow, 50 points high and 10 apart, past the strip's
// height and content.
TEST_F(OptionMenu, TabsSetUpAfterLoadingTakeTheirPlacesWhenReloaded) {
    auto menu = GXOptionMenu::create({0, 0, 320, 40});
    menu->setTopArray({"写意见", "看回复"});
    menu->setHideTopRightButton(true);
    menu->setOptionWidth(160);
    menu->setOptionHeight(40);
    menu->setOptionSpecing(0);
    menu->reloadData();
    const auto& strip = *menu->topCollectionView;
    ASSERT_TRUE(tab(*menu, 0) && tab(*menu, 1));
    for (long row : {0L, 1L}) {
        const auto frame = tab(*menu, row)->frame();
        EXPECT_EQ(frame, (pf::ui::Rect{160.0 * static_cast<double>(row), 0, 160, 40})) << row;
        EXPECT_LE(frame.maxX(), strip.contentSize().width) << row;
        EXPECT_LE(frame.maxY(), strip.bounds().height()) << row;
    }
}

// Tabs that fill the strip fill it again when the menu's width changes (the device turned; before, they kept the
// left 320 points); tabs of their own width keep it.
TEST_F(OptionMenu, TabsThatFillTheStripFillItWhenTheMenuTurns) {
    auto halves = GXOptionMenu::create({0, 0, 320, 40});
    halves->setTopArray({"卡充值", "休闲年卡"});
    halves->setHideTopRightButton(true);
    halves->setOptionHeight(40);
    halves->setOptionSpecing(0);
    halves->setOptionWidth(160);
    halves->reloadData();
    halves->layoutIfNeeded();
    ASSERT_TRUE(tab(*halves, 1));
    const pf::ui::Rect unchosenTitle = tab(*halves, 1)->titleLabel->frame();
    auto narrow = makeMenu();
    for (const auto& menu : {halves, narrow}) {
        menu->setFrame({0, 0, 568, menu->frame().height()});
        menu->layoutIfNeeded();
    }
    EXPECT_EQ(halves->optionWidth(), 284);
    ASSERT_TRUE(tab(*halves, 0) && tab(*halves, 1));
    EXPECT_EQ(tab(*halves, 1)->frame(), (pf::ui::Rect{284, 0, 284, 40}));
    EXPECT_EQ(narrow->optionWidth(), 60);

    halves->setFrame({0, 0, 320, 40});
    halves->layoutIfNeeded();
    ASSERT_TRUE(tab(*halves, 1));
    EXPECT_EQ(tab(*halves, 1)->frame(), (pf::ui::Rect{160, 0, 160, 40}));
    // Upright again, the unchosen tab's title lies as before the turn (its cell, reused, took the chosen tab's mark
    // height and drew the title 2 points lower).
    EXPECT_EQ(tab(*halves, 1)->titleLabel->frame(), unchosenTitle);
}

TEST_F(OptionMenu, TabCallbackRunsAtOnceAndTheStripMovesItsMarkLater) {
    auto menu = makeMenu();
    menu->setClickEnabled(true);
    menu->selectTopOptionWithIndex(2, {1, 0});
    EXPECT_EQ(tabs_, (std::vector<std::string>{"已完成@2"}));
    EXPECT_EQ(menu->topSelectedIndex(), 2);
    EXPECT_TRUE(tab(*menu, 2)->bottomMarkView->isHidden());  // not redrawn yet
    loop_->advance(0.09);
    EXPECT_TRUE(tab(*menu, 2)->bottomMarkView->isHidden());
    loop_->advance(0.02);
    EXPECT_FALSE(tab(*menu, 2)->bottomMarkView->isHidden());
    EXPECT_TRUE(tab(*menu, 0)->bottomMarkView->isHidden());

    ASSERT_TRUE(menu->topCollectionView->userSelectItem({0, 1}).ok());
    EXPECT_EQ(tabs_.back(), "待支付@1");

    // With the thin marks configured, unselected tabs show a 1-point mark in the normal colour.
    menu->bottomMarkNeedConfig = true;
    menu->reloadData();
    EXPECT_FALSE(tab(*menu, 0)->bottomMarkView->isHidden());
    EXPECT_EQ(tab(*menu, 0)->bottomMarkViewHeightCont->constant, 1);
    EXPECT_EQ(tab(*menu, 0)->bottomMarkViewWidthCont->constant, 60);
    EXPECT_EQ(tab(*menu, 0)->bottomMarkView->backgroundColor(), menu->normalColor);
}

TEST_F(OptionMenu, GroupsReportTheirFirstOptionAndChoicesReplaceByGroup) {
    auto menu = GXOptionMenu::create({0, 0, 320, 400});
    auto height = std::make_shared<LayoutConstraint>();
    menu->setOptionViewHeightCont(height);
    menu->setTopArray({"卡面"});
    menu->setBottomArray({{"价格", {"全部", "50元以下", "50元以上"}}, {"类型", {"全部", "卡通", "风景"}}});
    menu->setTriggerTopBlock({}, bottomRecorder());
    menu->layoutIfNeeded();
    menu->reloadData();
    EXPECT_EQ(height->constant, 40);
    EXPECT_EQ(bottomRuns_, 0);

    // 0.1 s after the groups were first shown, each reports its first option once.
    loop_->advance(0.1);
    EXPECT_EQ(bottomRuns_, 2);
    EXPECT_EQ(records_, (pf::Array{record("价格", "全部", 0), record("类型", "全部", 0)}));
    EXPECT_EQ(menu->selectionArray(), (std::vector<std::string>{"全部", "全部"}));
    EXPECT_EQ(height->constant, 80);  // the chosen-options row appeared
    loop_->advance(5);
    EXPECT_EQ(bottomRuns_, 2);

    menu->optionPressed();
    EXPECT_TRUE(menu->isBottomViewShowing());
    EXPECT_EQ(height->constant, 80 + 2 * 40);
    EXPECT_EQ(menu->arrowImgView->image()->name, "gxArrowUp");

    // Another option of the first group replaces that group's record; the new one goes last.
    auto price = group(*menu, 0);
    ASSERT_TRUE(price);
    ASSERT_TRUE(price->collectionView->userSelectItem({0, 2}).ok());
    EXPECT_EQ(records_, (pf::Array{record("类型", "全部", 0), record("价格", "50元以上", 2)}));
    EXPECT_EQ(indexes_, (std::vector<long>{0, 2}));
    EXPECT_EQ(titles_, (std::vector<std::string>{"全部", "50元以上"}));
    EXPECT_EQ(menu->selectionArray(), (std::vector<std::string>{"全部", "50元以上"}));
    // The chosen option shows in the highlight colour, the others in the normal one.
    auto chosen = std::dynamic_pointer_cast<GXOptionRowCell>(price->collectionView->cellForItem({0, 2}));
    auto other = std::dynamic_pointer_cast<GXOptionRowCell>(price->collectionView->cellForItem({0, 0}));
    ASSERT_TRUE(chosen && other);
    EXPECT_EQ(chosen->titleLabel->textColor(), *menu->highlightColor);
    EXPECT_EQ(other->titleLabel->textColor(), *menu->normalColor);

    // Redrawing the panel keeps each group's own choice.
    menu->reloadData();
    EXPECT_EQ(group(*menu, 0)->selectedIndex, 2);
    EXPECT_EQ(group(*menu, 1)->selectedIndex, 0);

    menu->optionPressed();
    EXPECT_EQ(height->constant, 80);
    EXPECT_EQ(menu->arrowImgView->image()->name, "gxArrowDown");
}

TEST_F(OptionMenu, SelectionInTheTopRightButtonOnly) {
    auto menu = GXOptionMenu::create({0, 0, 320, 400});
    menu->setShowSelectionInTopRightOnly(true);
    menu->setBottomArray({{"状态", {"全部", "成功"}}, {"时间", {"本月", "上月"}}});
    menu->layoutIfNeeded();
    menu->reloadData();
    loop_->advance(0.1);
    EXPECT_EQ(menu->selectionCollectionViewHeightCont->constant, 0);
    EXPECT_EQ(menu->optionButton->titleForState(pf::ui::ControlState::Normal), "全部");
    ASSERT_TRUE(group(*menu, 1)->collectionView->userSelectItem({0, 1}).ok());
    EXPECT_EQ(menu->optionButton->titleForState(pf::ui::ControlState::Normal), "全部");  // the oldest record
    EXPECT_EQ(menu->view->frame().height(), 40);

    // The button is as wide as its title shows whole, the tabs take the rest (it stayed 40 points wide and showed
    // "价…" for 价格从低到高).
    auto sorting = GXOptionMenu::create({0, 0, 320, 400});
    sorting->setShowSelectionInTopRightOnly(true);
    sorting->setBottomArray({{"排序", {"默认", "价格从低到高"}}});
    sorting->layoutIfNeeded();
    sorting->reloadData();
    loop_->advance(0.1);
    ASSERT_TRUE(group(*sorting, 0)->collectionView->userSelectItem({0, 1}).ok());
    const auto title = sorting->optionButton->currentTitle();
    ASSERT_EQ(title, "价格从低到高");
    const double needed = pf::ui::Label::fontMeasure(title, sorting->optionButton->font(), 0, 1).width;
    EXPECT_GE(sorting->optionButton->frame().width(), needed + 16);
    EXPECT_EQ(sorting->optionButton->frame().maxX(), 320);
    EXPECT_EQ(sorting->topCollectionView->frame().width(), 320 - sorting->optionButton->frame().width());

    menu->setHideTopRightButton(true);
    EXPECT_TRUE(menu->arrowImgView->isHidden());
    EXPECT_EQ(menu->topCollectionView->frame().width(), 320);
}

}  // namespace
