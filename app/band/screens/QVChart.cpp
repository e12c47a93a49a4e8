/*
 * Draws two value series as side-by-side bars in seven equal columns, and builds that chart inside
 * a wrapper view. The wrapper passes its values, captions and colour to a new chart and strokes
 * it. Nothing is painted until the chart has been stroked; drawing then takes each bar's rectangle
 * from the shared scale, the largest whole value of both series.
 */
#include "app/band/screens/QVChart.h"

#include <algorithm>
#include <cmath>

namespace Townpass::band {

namespace {
pf::gfx::Rgba rgba(const pf::ui::Color& c) { return {c.r, c.g, c.b, c.a}; }
constexpr double kLabelHeight = 20, kLabelLift = 30;
}  // namespace

QVChartLabel::QVChartLabel(pf::ui::Rect frame) : pf::ui::Label(frame) {
    setNumberOfLines(0);
    setFont(pf::ui::Font::named("Helvetica", 9));
    setTextColor(pf::ui::Color::white());
    setBackgroundColor(pf::ui::Color::clear());
    setTextAlignment(pf::ui::TextAlignment::Left);
    setUserInteractionEnabled(true);
}

QVBarChart::QVBarChart(pf::ui::Rect frame) : pf::ui::View(frame) {
    setBackgroundColor(pf::ui::Color::clear());
    setClipsToBounds(true);
    strokeColor = pf::ui::Color::white();
}

// Only stores the values; call strokeChart afterwards to ask for a redraw with them.
void QVBarChart::setYValues1(const std::vector<double>& values1, const std::vector<double>& values2) {
    yValues1 = values1;
    yValues2 = values2;
}

// Replaces the earlier captions, so a second call leaves none behind. Positions come from the
// bounds at this moment and are not recomputed when the view is resized.
void QVBarChart::setXLabels(const std::vector<std::string>& captions) {
    for (const auto& label : labels) label->removeFromSuperview();
    labels.clear();
    const double w = columnWidth();
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto label = std::make_shared<QVChartLabel>(
            pf::ui::Rect{10 + w * static_cast<double>(i), bounds().height() - kLabelLift, w, kLabelHeight});
        label->setTextAlignment(pf::ui::TextAlignment::Center);
        label->setText(captions[i]);
        addSubview(label);
        labels.push_back(label);
    }
}

double QVBarChart::maxValue() const {
    double top = 0;
    for (const auto* series : {&yValues1, &yValues2})
        for (double v : *series)
            if (std::isfinite(v)) top = std::max(top, std::floor(v));
    // The floor of 1 keeps barRect from dividing by zero when there are no values or all are below
    // 1.
    return std::max(top, 1.0);
}

// A missing, negative or non-finite value gives a bar of no height. In a 300 by 154 view a column
// is 40 wide and the bars stand on y 120 with 110 to fill, so 3 under a top of 6 is 55 high. With
// 3.7 as the largest value the top is 3, and the cap at 1.0 keeps that bar within the chart.
pf::gfx::Rect QVBarChart::barRect(std::size_t index, bool second) const {
    const std::vector<double>& series = second ? yValues2 : yValues1;
    const double value = index < series.size() && std::isfinite(series[index]) ? std::max(0.0, series[index]) : 0;
    const double w = columnWidth();
    const double bottom = bounds().height() - kLabelLift - 4;
    const double height = std::min(1.0, value / maxValue()) * std::max(0.0, bottom - 10);
    const double bar = w / 3;
    const double x = 10 + w * static_cast<double>(index) + w / 2 + (second ? 1 : -bar - 1);
    return {x, bottom - height, bar, height};
}

void QVBarChart::strokeChart() {
    stroked = true;
    setNeedsDisplay();
}

void QVBarChart::draw(pf::gfx::Canvas& canvas) const {
    if (!stroked) return;
    // The longer series sets the count; the shorter one gets bars of no height in the remaining
    // columns.
    const std::size_t columns = std::max(yValues1.size(), yValues2.size());
    pf::ui::Color second = strokeColor;
    second.a *= 0.5;
    for (std::size_t i = 0; i < columns; ++i) {
        canvas.fillRect(barRect(i, false), rgba(strokeColor));
        canvas.fillRect(barRect(i, true), rgba(second));
    }
}

QVChart::QVChart(pf::ui::Rect frame) : pf::ui::View(frame) {
    setBackgroundColor(pf::ui::Color::clear());
    setClipsToBounds(false);
    strokeColor = pf::ui::Color::white();
}

void QVChart::setUpChart() {
    if (type != 1) return;
    barChart = std::make_shared<QVBarChart>(pf::ui::Rect{0, 0, bounds().width(), bounds().height()});
    barChart->setBackgroundColor(pf::ui::Color::clear());
    addSubview(barChart);
    barChart->setYValues1(yValues1, yValues2);
    barChart->setXLabels(xLabels);
    barChart->setStrokeColor(strokeColor);
    barChart->strokeChart();
}

}  // namespace Townpass::band
