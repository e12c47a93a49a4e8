/*
 * Drives a drop-down menu through simulated taps and direct calls, and checks what it shows and
 * reports. The fixture puts a two-item menu on a fresh screen and has its three callbacks append
 * to one event list, so a test can compare both the calls and their order.
 */
#include "platform/ui/drop_down_menu.h"

#include "ui_fixture.h"

namespace pf::ui::test {
namespace {

class DropDownMenuTest : public UiTest {
protected:
    void SetUp() override {
        screen = std::make_shared<ViewController>();
        show(screen);
        menu = std::make_shared<DropDownMenu>(Rect{0, 0, 280, 44}, "通勤卡 1", std::vector<std::string>{"通勤卡 1", "学生卡 2"},
                                              screen->view());
        // std::to_string writes six decimals, so a duration of 0.3 becomes "0.300000" and its
        // first three characters leave "show 0.3".
        menu->onWillShow = [this](double d) { events.push_back("show " + std::to_string(d).substr(0, 3)); };
        menu->onWillHide = [this](double d) { events.push_back("hide " + std::to_string(d).substr(0, 3)); };
        menu->onChoose = [this](std::size_t i) { events.push_back("choose " + std::to_string(i)); };
        screen->view()->addSubview(menu);
        menu->layoutIfNeeded();
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<DropDownMenu> menu;
    std::vector<std::string> events;
};

TEST_F(DropDownMenuTest, ATapOnTheTitleDropsTheItemsAndATapOnOneChoosesIt) {
    EXPECT_EQ(menu->title(), "通勤卡 1");
    ASSERT_TRUE(Driver().tap("通勤卡 1"));
    ASSERT_TRUE(menu->isShowing());
    ASSERT_EQ(menu->rows().size(), 2u);
    // The second row starts one 44-point row down and takes the container's width, not the menu's
    // own 280.
    EXPECT_EQ(menu->rows()[1]->frame(), (Rect{0, 44, screen->view()->bounds().width(), 44}));
    ASSERT_TRUE(Driver().tap("学生卡 2"));
    EXPECT_FALSE(menu->isShowing());
    EXPECT_EQ(menu->title(), "学生卡 2");
    // Choosing hides first and reports the index afterwards.
    EXPECT_EQ(events, (std::vector<std::string>{"show 0.3", "hide 0.3", "choose 1"}));
}

TEST_F(DropDownMenuTest, TheMaskClosesTheMenuWithoutAChoiceAndAMenuWithoutItemsDropsNothing) {
    menu->show();
    ASSERT_TRUE(Driver().tap("dropDownMask"));
    EXPECT_FALSE(menu->isShowing());
    EXPECT_EQ(events, (std::vector<std::string>{"show 0.3", "hide 0.3"}));

    auto empty = std::make_shared<DropDownMenu>(Rect{0, 0, 280, 44}, "x", std::vector<std::string>{}, screen->view());
    // With no items the title is empty, even though "x" was passed in.
    EXPECT_EQ(empty->title(), "");
    empty->toggle();
    EXPECT_FALSE(empty->isShowing());
}

TEST_F(DropDownMenuTest, AMenuThatGoesTakesItsDroppedItemsAway) {
    menu->show();
    // The weak pointer shows whether anything besides the fixture still owns the menu.
    std::weak_ptr<DropDownMenu> gone = menu;
    menu->removeFromSuperview();
    menu.reset();
    EXPECT_TRUE(gone.expired());
    // No dimmed mask is left over the screen.
    EXPECT_FALSE(Driver().tap("dropDownMask"));
    EXPECT_TRUE(screen->view()->subviews().empty());
}

}  // namespace
}  // namespace pf::ui::test
