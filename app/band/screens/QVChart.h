// The two-series bar chart and the small views around it: QVBarChart draws two bars a column, the largest whole
// value of both series reaching its top, with one QVChartLabel caption a column; QVChart is a wrapper that builds
// a bar chart from its own settings each time it is asked to draw (type 1 only), stacking it over the earlier one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace Townpass::band {

// A column caption: Helvetica 9, white, wrapping over as many lines as it needs.
class QVChartLabel : public pf::ui::Label {
public:
    explicit QVChartLabel(pf::ui::Rect frame);
};

class QVBarChart : public pf::ui::View {
public:
    explicit QVBarChart(pf::ui::Rect frame);
    void setYValues1(const std::vector<double>& values1, const std::vector<double>& values2);
    // One caption a column; columns (own width − 20) / 7 wide, the label 20 high and 30 above the bottom.
    void setXLabels(const std::vector<std::string>& labels);
    void setStrokeColor(pf::ui::Color colour) { strokeColor = colour; }
    void strokeChart();
    void draw(pf::gfx::Canvas& canvas) const override;

    // The chart's top value: the largest whole value of both series (at least 1).
    double maxValue() const;
    double columnWidth() const { return (bounds().width() - 20) / 7; }
    // A bar's rectangle: column `index`, first or second series.
    pf::gfx::Rect barRect(std::size_t index, bool second) const;

    std::vector<double> yValues1, yValues2;
    std::vector<std::shared_ptr<QVChartLabel>> labels;
    pf::ui::Color strokeColor;
    bool stroked = false;
};

class QVChart : public pf::ui::View {
public:
    explicit QVChart(pf::ui::Rect frame);
    void strokeChart() { setUpChart(); }
    void setUpChart();

    int type = 0;  // 1: the bar chart
    std::vector<std::string> xLabels;
    std::vector<double> yValues1, yValues2;
    pf::ui::Color strokeColor;
    std::shared_ptr<QVBarChart> barChart;
};

}  // namespace Townpass::band
