#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Classes/Tools/PZPickerView.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

class PickerSheet : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        pf::ui::Application::shared().setScreenSize({320, 500});  // application frame 320 x 480
        host_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 480});
    }

    // A light sheet on the host, shown with four amounts.
    std::shared_ptr<PZPickerView> show(long index, PZPickerView::Converter converter = text) {
        auto sheet = PZPickerView::initWithStyle(0);
        sheet->animationDuration = 0.3;
        host_->addSubview(sheet);
        sheet->showWithAnimations(
            [this](pf::ui::Rect f) { events_.push_back("slide to " + std::to_string(int(f.y()))); },
            [this](bool finished) { events_.push_back(finished ? "shown" : "interrupted"); },
            pf::Array{"50", "100", "200", "500"}, std::move(converter),
            [this](long i, const pf::Value& o) { events_.push_back("select " + std::to_string(i) + " " + o.asString()); },
            [this] { events_.push_back("cancel"); },
            [this](long i, const pf::Value& o) { events_.push_back("done " + std::to_string(i) + " " + o.asString()); },
            index);
        return sheet;
    }

    static std::string text(const pf::Value& v) { return v.asString() + "元"; }

    pf::ui::ViewPtr host_;
    std::vector<std::string> events_;
};

TEST_F(PickerSheet, HeightFollowsTheApplicationFrame) {
    EXPECT_EQ(PZPickerView::sheetHeight(480), 260);
    EXPECT_FLOAT_EQ(static_cast<float>(PZPickerView::sheetHeight(736)), 316.48f);
    auto sheet = PZPickerView::initWithStyle(0);
    EXPECT_EQ(sheet->frame(), (pf::ui::Rect{0, 480, 320, 260}));
    EXPECT_EQ(sheet->toolbar->frame(), (pf::ui::Rect{0, 0, 320, 44}));
    EXPECT_EQ(sheet->pickerView->frame(), (pf::ui::Rect{0, 44, 320, 216}));
    ASSERT_EQ(sheet->toolbar->items().size(), 3u);
    EXPECT_EQ(sheet->toolbar->items()[0]->systemItem, pf::ui::SystemItem::Cancel);
    EXPECT_EQ(sheet->toolbar->items()[2]->systemItem, pf::ui::SystemItem::Done);
}

// Mended: made for the application frame, the sheet shown on a screen's view below the navigation bar (44 points
// lower than the application frame) kept its foot 44 points below the screen; it slides up to its view's foot.
TEST_F(PickerSheet, ItSlidesUpToTheFootOfTheViewItIsShownOn) {
    host_->setFrame({0, 64, 320, 436});
    auto sheet = show(0);
    loop_->advance(0.3);
    EXPECT_EQ(sheet->frame(), (pf::ui::Rect{0, 436 - 260, 320, 260}));
    // Turned, the view is lower than the sheet, which fills it; upright again the sheet is as high as before (it
    // filled the screen, taking the height its view's turn back gave it).
    host_->setResizesSubviews(true);  // as a screen's view
    host_->setFrame({0, 32, 568, 200});
    EXPECT_EQ(sheet->frame(), (pf::ui::Rect{0, 0, 568, 200}));
    host_->setFrame({0, 64, 320, 436});
    EXPECT_EQ(sheet->frame(), (pf::ui::Rect{0, 436 - 260, 320, 260}));
    sheet->cancelButton->trigger();
    loop_->advance(0.3);
    EXPECT_FALSE(sheet->superview());
}

TEST_F(PickerSheet, PreselectedRowIsReportedAndDoneHandsItBackOnce) {
    auto sheet = show(2);
    // The selection is reported before the sheet has finished sliding in.
    EXPECT_EQ(events_, (std::vector<std::string>{"select 2 200", "slide to 220"}));
    EXPECT_EQ(sheet->selectedIndex, 2);
    EXPECT_EQ(sheet->pickerView->selectedRow(0), 2);
    loop_->advance(0.29);
    EXPECT_EQ(events_.size(), 2u);
    loop_->advance(0.01);
    EXPECT_EQ(events_.back(), "shown");

    // Done twice quickly: the callback runs once, 0.3 s after the tap, and the sheet slides away.
    sheet->doneButton->trigger();
    sheet->doneButton->trigger();
    loop_->advance(0.29);
    EXPECT_EQ(events_.back(), "shown");
    loop_->advance(0.02);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "done 2 200"), 1);
    EXPECT_EQ(sheet->frame().y(), 480);
    EXPECT_TRUE(sheet->superview());
    loop_->advance(0.3);
    EXPECT_FALSE(sheet->superview());
    EXPECT_TRUE(sheet->objects.empty());
    EXPECT_FALSE(sheet->selectionBlock);
    EXPECT_FALSE(sheet->converterBlock);
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.rfind("done", 0) == 0; }), 1);
}

// The delayed done belongs to the sheet: a sheet that goes before it runs hands nothing back (it used to be kept
// alive by its own delayed call and answer for a screen that had gone).
TEST_F(PickerSheet, SheetThatGoesBeforeItsDelayedDoneHandsNothingBack) {
    auto sheet = show(1);
    loop_->advance(0.3);
    sheet->doneButton->trigger();
    std::weak_ptr<PZPickerView> watch = sheet;
    sheet->removeFromSuperview();
    sheet.reset();
    EXPECT_TRUE(watch.expired());
    loop_->advance(1);
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.rfind("done", 0) == 0; }), 0);
}

TEST_F(PickerSheet, WheelTurnsAndCancel) {
    auto sheet = show(0);
    ASSERT_TRUE(sheet->pickerView->userSelectRow(3, 0).ok());
    EXPECT_EQ(events_.back(), "select 3 500");
    EXPECT_EQ(sheet->pickerView->titleForRow(3, 0), "500元");
    sheet->cancelButton->trigger();
    sheet->cancelButton->trigger();
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "cancel"), 1);
    loop_->advance(1);
    EXPECT_FALSE(sheet->superview());
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(), [](auto& e) { return e.rfind("done", 0) == 0; }), 0);
}

TEST_F(PickerSheet, DefaultDurationAndRowsWithoutText) {
    auto sheet = show(1, [](const pf::Value& v) { return v.asString() == "100" ? std::string() : v.asString(); });
    EXPECT_EQ(sheet->attributedTitleForRow(1).text, "No data specified");
    EXPECT_EQ(sheet->attributedTitleForRow(0).text, "50");
    EXPECT_EQ(sheet->attributedTitleForRow(0).color, pf::ui::Color::black());
    sheet->converterBlock = nullptr;
    EXPECT_EQ(sheet->attributedTitleForRow(0).text, "No data specified");

    auto quick = PZPickerView::initWithStyle(0);
    host_->addSubview(quick);
    bool shown = false;
    quick->showWithAnimations({}, [&](bool) { shown = true; }, pf::Array{"a"}, {}, {}, {}, {});
    loop_->advance(0.22);
    EXPECT_FALSE(shown);
    loop_->advance(0.01);
    EXPECT_TRUE(shown);

    // Done with no rows has nothing to hand back; the sheet still goes away.
    auto empty = PZPickerView::initWithStyle(0);
    host_->addSubview(empty);
    bool done = false;
    empty->showWithAnimations({}, {}, pf::Array{}, {}, {}, {}, [&](long, const pf::Value&) { done = true; });
    empty->doneButtonPressed();
    loop_->advance(1);
    EXPECT_FALSE(done);
    EXPECT_FALSE(empty->superview());
}

TEST_F(PickerSheet, Styles) {
    auto dark = PZPickerView::initWithStyle(1);
    EXPECT_EQ(dark->toolBarStyle(), 1);
    EXPECT_EQ(dark->toolbar->barStyle, 1);
    EXPECT_EQ(dark->pickerView->backgroundColor(), pf::ui::Color::white(0.36, 1));
    EXPECT_EQ(dark->doneTintColor(), pf::ui::Color::white(1, 1));
    EXPECT_EQ(dark->cancelButton->tintColor, pf::ui::Color::white(1, 1));
    EXPECT_EQ(dark->attributedTitleForRow(0).color, pf::ui::Color::white(1, 1));

    // The light look takes the tint of the sheet's window at that moment.
    auto window = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 500});
    window->setTintColor(pf::ui::Color::rgb(0, 0.5, 1));
    window->addSubview(dark);
    dark->setStyle(0);
    EXPECT_EQ(dark->toolbar->barStyle, 0);
    EXPECT_EQ(dark->cancelTintColor(), pf::ui::Color::rgb(0, 0.5, 1));
    EXPECT_EQ(dark->pickerView->backgroundColor(), pf::ui::Color::white(1, 1));
    dark->setStyle(7);
    EXPECT_EQ(dark->toolbar->barStyle, 0);
    EXPECT_FALSE(PZPickerView::initWithStyle(0)->doneTintColor());
}

}  // namespace
