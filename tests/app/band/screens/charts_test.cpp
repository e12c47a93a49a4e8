// The ring chart and the line graph as the renderer draws them: the arc from the top in the mode's colour over the
// pale ring, and the gradient under the line left to right or top to bottom.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/band/screens/BandCharts.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/render.h"
#include "support/log_capture.h"
#include "support/test_environment.h"

namespace Townpass::band {
namespace {

pf::gfx::Pixel at(const pf::gfx::Image& image, double x, double y) {
    return *image.bitmap().pixelAt(static_cast<int>(x), static_cast<int>(y));
}

TEST(RingChart, ArcRunsClockwiseFromTheTopOverTheBudgetRing) {
    testing_support::TestEnvironment env;
    OPieChart chart({0, 0, 200, 200}, {10, 10, 10}, 0.25f, false, "12000", "");
    auto& pie = *chart.frontPie;
    EXPECT_DOUBLE_EQ(pie.radius, 0.74 * 200);
    EXPECT_DOUBLE_EQ(pie.lineWidth, pie.radius / 9);
    EXPECT_EQ(pie.frame(), (pf::ui::Rect{100 - pie.radius, 100 - pie.radius, 2 * pie.radius, 2 * pie.radius}));
    EXPECT_EQ(pie.targetLabel->text(), "目标12000步");
    EXPECT_EQ(pie.titleLabel->text(), "运动");
    EXPECT_EQ(pie.titleLabel->font().size, 15);
    // 40 on the screens of 640 × 960 and 640 × 1136 pixels, else 60.
    const auto screen = pf::ui::Application::shared().screenSize();
    const double pixels = screen.width * pf::Device::scale();
    EXPECT_EQ(pie.percentLabel->font().size, pixels == 640 && (screen.height * pf::Device::scale() == 960 || screen.height * pf::Device::scale() == 1136) ? 40 : 60);
    EXPECT_EQ(pie.targetLabel->font().size, 15);
    // The number counts up from 0 while the arc is drawn from the top, both in 2 s, slow at both ends.
    EXPECT_EQ(pie.percentLabel->text(), "0.0%");
    EXPECT_EQ(pie.strokeEnd, 0);
    env.loop().advance(0.5);
    EXPECT_GT(pie.strokeEnd, 0);
    EXPECT_LT(pie.strokeEnd, 0.25);  // a quarter of the time: less than a quarter of the way
    env.loop().advance(0.5);
    const double halfway = std::stod(pie.percentLabel->text());
    EXPECT_GT(halfway, 10);
    EXPECT_LT(halfway, 15);
    env.loop().advance(1);
    EXPECT_EQ(pie.percentLabel->text(), "25.0%");
    EXPECT_EQ(pie.strokeEnd, 1);

    auto image = pf::ui::renderView(pie);
    ASSERT_TRUE(image.ok());
    const auto c = pie.ringCenter();
    const double r = pie.ringRadius();
    // A quarter turn from the top: the right side is the arc's, the left side the budget ring's.
    const auto right = at(*image, c.x + r * std::cos(-M_PI / 4), c.y + r * std::sin(-M_PI / 4));
    EXPECT_EQ(right.r, 54);
    EXPECT_EQ(right.g, 193);
    const auto left = at(*image, c.x - r, c.y);
    EXPECT_EQ(left.r, 181);
    EXPECT_EQ(left.g, 228);

    // Above 1 the arc passes the top again and the label goes past 100%.
    chart.updatePercentage(1.2f);
    EXPECT_EQ(pie.percentLabel->text(), "0.0%");  // each update counts from 0 again
    env.loop().advance(2);
    EXPECT_EQ(pie.percentLabel->text(), "120.0%");
    EXPECT_GT(pie.arcEnd() - pie.arcStart(), 2 * M_PI);

    OPieChart sleep({0, 0, 200, 200}, {10, 10, 10}, 0.5f, true, "", "7.5");
    const auto& night = *sleep.frontPie;
    EXPECT_EQ(night.sleepText(), "7.5小时");
    EXPECT_EQ(night.titleLabel->text(), "睡眠");
    EXPECT_FALSE(night.percentLabel);
    sleep.updateSleepingTime("8.0小时");
    // The hours in the large font, "小时" in the small one just after them, the pair centred.
    EXPECT_EQ(night.sleepTimeLabel->text(), "8.0");
    EXPECT_EQ(night.sleepTimeLabel->font().size, 60);
    EXPECT_EQ(night.sleepUnitLabel->text(), "小时");
    EXPECT_EQ(night.sleepUnitLabel->font().size, 15);
    EXPECT_DOUBLE_EQ(night.sleepUnitLabel->frame().x(), night.sleepTimeLabel->frame().maxX());
    EXPECT_NEAR(night.sleepTimeLabel->frame().x() - night.bounds().x(),
                night.bounds().maxX() - night.sleepUnitLabel->frame().maxX(), 1);
}

// A data source answering the front face only; the delegate is never told anything (the chart does not turn).
class FrontFace : public OPieChartDataSource, public OPieChartDelegate {
public:
    std::shared_ptr<pf::ui::View> frontViewForOPieChart(OPieChart&) override { return face; }
    void oPieChartDidTurnToFrontView(OPieChart&, OPie&) override { ++turns; }
    std::shared_ptr<pf::ui::View> face = std::make_shared<pf::ui::View>(pf::ui::Rect{10, 20, 30, 40});
    int turns = 0;
};

// The setters keep a delegate or data source only when it is there and new; a data source's front view becomes the
// front ring's middle (its texts' view replaced), with the two log lines of the replacement; a data source that
// answers nothing changes nothing.
TEST(RingChart, DataSourceAndDelegateSetters) {
    testing_support::TestEnvironment env;
    testing_support::LogCapture log;
    OPieChart chart({0, 0, 200, 200}, {10, 10, 10}, 0.25f, false, "12000", "");
    const auto texts = chart.frontPie->contentView;
    auto silent = std::make_shared<OPieChartDataSource>();
    chart.setDataSource(silent);
    EXPECT_EQ(chart.frontPie->contentView, texts);
    EXPECT_FALSE(log.contains("_contentView"));

    auto front = std::make_shared<FrontFace>();
    chart.setDelegate(front);
    chart.setDelegate(nullptr);
    EXPECT_EQ(chart.delegate(), front);
    chart.setDataSource(front);
    EXPECT_EQ(chart.dataSource(), front);
    EXPECT_EQ(chart.frontPie->contentView, front->face);
    EXPECT_EQ(front->face->superview().get(), chart.frontPie.get());
    EXPECT_FALSE(texts->superview());
    EXPECT_TRUE(log.contains("_contentView {{10, 20}, {30, 40}}"));
    EXPECT_EQ(log.count("self {{"), 1u);
    chart.setDataSource(front);  // the same one again: nothing asked
    EXPECT_EQ(log.count("_contentView"), 1u);
    chart.updatePercentage(0.5f);
    env.loop().advance(2);
    EXPECT_EQ(front->turns, 0);
}

class Flat : public LineGraphDataSource {
public:
    long numberOfPointsInLineGraph(LineGraphView&) override { return 2; }
    double valueForPointAtIndex(LineGraphView&, long) override { return 10; }
};

TEST(LineGraph, GradientBelowTheLineRunsLeftToRightOrTopToBottom) {
    testing_support::TestEnvironment env;
    auto source = std::make_shared<Flat>();
    auto graph = std::make_shared<LineGraphView>(pf::ui::Rect{0, 0, 100, 100});
    graph->dataSource = source;
    graph->gradientBottom = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
    graph->reloadGraph();

    auto across = pf::ui::renderView(*graph);
    ASSERT_TRUE(across.ok());
    EXPECT_GT(at(*across, 2, 50).r, 240);
    EXPECT_GT(at(*across, 97, 50).b, 240);
    EXPECT_LT(at(*across, 97, 50).r, 15);

    graph->gradientDirection = 1;
    auto down = pf::ui::renderView(*graph);
    ASSERT_TRUE(down.ok());
    EXPECT_GT(at(*down, 50, 12).r, 200);
    EXPECT_GT(at(*down, 50, 97).b, 240);

    // Without a gradient nothing is drawn under the line.
    graph->gradientBottom.clear();
    auto none = pf::ui::renderView(*graph);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(at(*none, 50, 50).a, 0);
}

}  // namespace
}  // namespace Townpass::band
