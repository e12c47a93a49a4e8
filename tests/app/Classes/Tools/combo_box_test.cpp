// The filter row's combo box: the list's height, the other boxes closing, and the two-level choices.
#include <gtest/gtest.h>

#include "app/Classes/Tools/ZRComBoxView.h"
#include "support/feature_fixture.h"

namespace Townpass {
namespace {

struct Choices : ZRComBoxViewDelegate {
    std::vector<long> rows;
    void selectAtIndex(long index, ZRComBoxView&) override { rows.push_back(index); }
};

class ComboBox : public testing_support::FeatureScreenFixture {
protected:
    std::shared_ptr<ZRComBoxView> box(pf::Array titles, double x, bool areas = false, double height = 0,
                                      bool regions = false) {
        auto b = std::make_shared<ZRComBoxView>(pf::ui::Rect{x, 0, 100, 40});
        b->titlesList = std::move(titles);
        b->hasTabel2 = areas;
        b->showTabel2 = regions;
        b->tableHeight = height;
        b->supView = host_;
        b->delegate = choices_;
        host_->addSubview(b);
        b->defaultSettings();
        return b;
    }
    std::shared_ptr<pf::ui::View> host_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 568});
    std::shared_ptr<Choices> choices_ = std::make_shared<Choices>();
};

TEST_F(ComboBox, ListsOpenAt150OrTheirHeightAndEndAtTheScreensBottom) {
    auto plain = box(pf::Array{"a", "b"}, 0);
    EXPECT_EQ(plain->title(), "a");
    EXPECT_EQ(plain->listTable->frame().y(), 40);  // below the box
    plain->tapAction();
    EXPECT_EQ(plain->listTable->frame().height(), 150);
    EXPECT_FALSE(plain->isOpen);  // open once the animation has ended
    loop_->advance(0.3);
    EXPECT_TRUE(plain->isOpen);
    auto tall = box(pf::Array{"x"}, 100, false, 900);
    tall->tapAction();  // closes the other box of the host
    loop_->advance(0.3);
    EXPECT_EQ(tall->listTable->frame().y() + tall->listTable->frame().height(),
              pf::ui::Application::shared().screenSize().height);
    EXPECT_FALSE(plain->isOpen);
    EXPECT_FALSE(plain->listTable->superview());
}

const pf::Array kAreas{pf::Dict{{"area", pf::Dict{{"str", "全部商圈"}}}, {"regions", pf::Array{}}},
                      pf::Dict{{"area", pf::Dict{{"str", "老城商圈"}, {"id", "A1"}}},
                               {"regions", pf::Array{pf::Dict{{"str", "北段"}, {"id", "R1"}}, pf::Dict{{"str", "南段"}, {"id", "R2"}}}}},
                      pf::Dict{{"area", pf::Dict{{"str", "无编号"}, {"id", "A3"}}}, {"regions", pf::Array{}}}};

// Asked to, the box shows a tapped area's regions in a second list beside the first and stays open without a
// choice; a region is the choice. An area without regions is chosen at once.
TEST_F(ComboBox, TheSecondListShowsTheAreasRegionsAndARegionIsTheChoice) {
    auto b = box(kAreas, 0, true, 0, true);
    ASSERT_TRUE(b->listTable2);
    EXPECT_EQ(b->listTable2->frame().x(), 100) << "beside the box";
    b->tapAction();
    loop_->advance(0.3);
    EXPECT_EQ(b->listTable2->frame().height(), 150);
    b->didSelectRow(*b->listTable, {0, 1});
    EXPECT_TRUE(b->isOpen) << "the regions show; nothing chosen yet";
    EXPECT_TRUE(choices_->rows.empty());
    EXPECT_EQ(b->title(), "老城商圈");
    ASSERT_EQ(b->numberOfRows(*b->listTable2, 0), 2);
    b->didSelectRow(*b->listTable2, {0, 1});
    EXPECT_EQ(b->reginID, "R2");
    EXPECT_EQ(b->title(), "南段");
    EXPECT_EQ(choices_->rows, (std::vector<long>{1}));
    loop_->advance(0.3);
    EXPECT_FALSE(b->isOpen);
    EXPECT_FALSE(b->listTable2->superview());

    b->tapAction();
    loop_->advance(0.3);
    b->didSelectRow(*b->listTable, {0, 2});  // no regions: the area is the choice
    EXPECT_EQ(b->areaID, "A3");
    EXPECT_EQ(choices_->rows, (std::vector<long>{1, 2}));
}

TEST_F(ComboBox, TwoLevelChoicesKeepTheAreasIdentifier) {
    const pf::Array areas{pf::Dict{{"area", pf::Dict{{"str", "全部商圈"}}}, {"regions", pf::Array{}}},
                          pf::Dict{{"area", pf::Dict{{"str", "老城商圈"}, {"id", "A1"}}},
                                   {"regions", pf::Array{pf::Dict{{"str", "北段"}, {"id", "R1"}}}}},
                          pf::Dict{{"area", pf::Dict{{"str", "无编号"}}}, {"regions", pf::Array{}}}};
    auto b = box(areas, 0, true);
    EXPECT_EQ(b->title(), "全部商圈");
    b->tapAction();
    loop_->advance(0.3);
    b->didSelectRow(*b->listTable, {0, 1});  // regions not shown: the area is the choice
    EXPECT_EQ(b->areaID, "A1");
    EXPECT_EQ(b->reginID, "");
    EXPECT_EQ(b->title(), "老城商圈");
    b->didSelectRow(*b->listTable, {0, 0});  // "all": both identifiers empty, the delegate told 0 once
    EXPECT_EQ(b->areaID, "");
    EXPECT_EQ(b->reginID, "");
    b->didSelectRow(*b->listTable, {0, 2});  // an area without "id": none
    EXPECT_EQ(b->areaID, std::nullopt);
    EXPECT_EQ(choices_->rows, (std::vector<long>{1, 0, 2}));
    b->didSelectRow(*b->listTable, {0, 7});  // outside the list: nothing
    EXPECT_EQ(choices_->rows.size(), 3u);
}

}  // namespace
}  // namespace Townpass
