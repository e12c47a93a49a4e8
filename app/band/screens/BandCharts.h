// The band screens' charts, drawn by the renderer through View::draw: the ring gauge of a day's sport or sleep,
// the water-wave fill behind the sport ring, the battery pie, and the line graph whose area below the line is
// coloured by a gradient, left to right or top to bottom.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/ui/frame_animation.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view.h"

namespace Townpass::band {

// ---- ring chart

// A value record the screens hand the ring chart; the drawing does not read it.
struct OPieChartDataModel {
    double current = 40, budget = 100, estimate = 80;
};

// The ring itself: a pale full circle (the budget ring) and over it the arc of `percentage` of a turn from the top,
// clockwise (the current arc), with the texts of its mode in its middle. A square of side 2 × radius around
// `center`.
class OPie : public pf::ui::View {
public:
    OPie(pf::ui::Point center, double radius, float percentage, OPieChartDataModel model, bool isSleeping,
         const std::string& targetSteps, const std::string& sleepHours);

    void draw(pf::gfx::Canvas& canvas) const override;
    // The middle text of a sleep ring: the hours and "小时".
    void configLabel(const std::string& text);
    // Draws ring and arc again (the percentage may have changed).
    void reloadContent();
    // Replaces the view holding the middle texts (none is ignored), logging the new view's frame and the ring's.
    void setContentView(const std::shared_ptr<pf::ui::View>& view);

    bool isSleeping = false;
    float percentage = 0;  // 1.0: a full turn; not clamped
    OPieChartDataModel model;
    double radius = 0;
    double lineWidth = 0;  // radius / 9
    pf::ui::Color budgetColor, currentColor, estimateColor;
    pf::ui::Point center;
    std::shared_ptr<pf::ui::View> contentView;
    std::shared_ptr<pf::ui::Label> titleLabel;
    std::shared_ptr<pf::ui::Label> percentLabel;    // sport: "%.1f%%"
    std::shared_ptr<pf::ui::Label> sleepTimeLabel;  // sleep: the hours, in the large font
    std::shared_ptr<pf::ui::Label> sleepUnitLabel;  // sleep: "小时" after them, in the small font
    std::shared_ptr<pf::ui::Label> targetLabel;     // sport: "目标<steps>步"
    // How much of the arc the 2-second stroke has drawn (0 to 1); the sport number shows the same share.
    double strokeEnd = 1;
    // The sleep ring's middle text as it reads: the hours and "小时".
    std::string sleepText() const;

    // Where the ring is drawn, in the ring view's bounds: its centre, its radius (0.8 × radius) and the arc's
    // angles (radians, 0 along +x, growing clockwise on screen).
    pf::gfx::Point ringCenter() const;
    double ringRadius() const { return 0.8 * radius; }
    double arcStart() const;
    double arcEnd() const;

private:
    void showCount(double progress);
    std::shared_ptr<pf::ui::FrameAnimation> counting_;
};

class OPieChart;

// What a screen may give a ring chart: a view to show in the middle of its front ring, or of its back ring. Each
// answer is optional: none (the default) is no answer.
class OPieChartDataSource {
public:
    virtual ~OPieChartDataSource() = default;
    virtual std::shared_ptr<pf::ui::View> frontViewForOPieChart(OPieChart&) { return nullptr; }
    virtual std::shared_ptr<pf::ui::View> backViewForOPieChart(OPieChart&) { return nullptr; }
};

// What a ring chart tells a screen when it turns to its front or back face. The chart never turns (it has no back
// ring), so it never calls these.
class OPieChartDelegate {
public:
    virtual ~OPieChartDelegate() = default;
    virtual void oPieChartDidTurnToFrontView(OPieChart&, OPie& frontView) {}
    virtual void oPieChartDidTurnToBackView(OPieChart&, OPie& backView) {}
};

// The chart the screens hold: one ring of 0.74 × the smaller side as radius around the chart's centre (the ring
// extends beyond the chart, which does not clip it).
class OPieChart : public pf::ui::View {
public:
    OPieChart(pf::ui::Rect frame, OPieChartDataModel model, float percentage, bool isSleeping,
              const std::string& targetSteps, const std::string& sleepHours);

    void updatePercentage(float value);
    void updateSleepingTime(const std::string& text);
    // Held weakly; each setter keeps only a delegate or data source that is there and not the one it has. A data
    // source's answers replace the rings' middle views: the front ring's (setContentView); the back ring's is
    // never made, so its answer changes nothing.
    void setDelegate(const std::shared_ptr<OPieChartDelegate>& delegate);
    void setDataSource(const std::shared_ptr<OPieChartDataSource>& dataSource);
    std::shared_ptr<OPieChartDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<OPieChartDataSource> dataSource() const { return dataSource_.lock(); }

    bool isUpsideDown = false;  // nothing turns it
    bool isSleeping = false;
    float percentage = 0;
    bool motionEffectOn = false;
    OPieChartDataModel model;
    std::shared_ptr<OPie> frontPie;
    std::shared_ptr<OPie> backPie;  // never made

private:
    std::weak_ptr<OPieChartDelegate> delegate_;
    std::weak_ptr<OPieChartDataSource> dataSource_;
};

// ---- wave and pie

// A circle filled with water up to `percent` of its height (0 empty, 1 full and more, clamped when drawn), its
// surface two waves of their own colours. The circle is the view's bounds grown by `margins` (negative margins
// grow it); `numberLabel` is its middle text.
class WaveProgressView : public pf::ui::View {
public:
    explicit WaveProgressView(pf::ui::Rect frame);
    void draw(pf::gfx::Canvas& canvas) const override;
    void startWave() { waving = true; }

    double percent = 0;
    pf::ui::EdgeInsets margins;
    pf::ui::Color firstWaveColor, secondWaveColor;
    bool waving = false;
    std::shared_ptr<pf::ui::Label> numberLabel;
    // The circle the water fills, in the view's bounds, and the water's level (its y).
    pf::ui::Rect circle() const;
    double level() const;
};

// A pie of `progress` of a turn from the top (0 to 1, clamped when drawn) on a clear ground, in `tint`.
class PieProgressView : public pf::ui::View {
public:
    explicit PieProgressView(pf::ui::Rect frame);
    void draw(pf::gfx::Canvas& canvas) const override;
    void setProgress(double value);
    double progress = 0;
    pf::ui::Color tint;
};

// ---- line graph

class LineGraphView;

class LineGraphDataSource {
public:
    virtual ~LineGraphDataSource() = default;
    virtual long numberOfPointsInLineGraph(LineGraphView& graph) = 0;
    virtual double valueForPointAtIndex(LineGraphView& graph, long index) = 0;
    // The popup's text for a touched point; none keeps the text it had.
    virtual std::optional<std::string> popUpTextForIndex(LineGraphView& graph, long index) { return std::nullopt; }
    // The label under point `index` on the x axis; none: no label.
    virtual std::optional<std::string> labelOnXAxisForIndex(LineGraphView& graph, long index) { return std::nullopt; }
    // How many points go unlabelled between two labelled ones.
    virtual long numberOfGapsBetweenLabels(LineGraphView& graph) { return 0; }
};

// A graph of one line through its data source's points, spread evenly from the left edge to the right edge, the
// largest value at the top. What shows is chosen by its settings: the fill and gradient below the line, reference
// lines and frame, the line. A touch shows a popup at the touched point with the data source's text.
class LineGraphView : public pf::ui::View {
public:
    explicit LineGraphView(pf::ui::Rect frame = {});

    std::weak_ptr<LineGraphDataSource> dataSource;

    bool enableTouchReport = false;
    bool enablePopUpReport = false;
    bool enableReferenceXAxisLines = false;
    bool enableReferenceYAxisLines = false;
    std::vector<double> referenceLineDash;  // empty: solid
    bool enableReferenceAxisFrame = false;
    pf::ui::Color colorReferenceLines = pf::ui::Color::white(1, 0.5);
    std::string formatStringForValues = "%.0f";
    bool enableBezierCurve = false;
    pf::ui::Color colorTop = pf::ui::Color::clear();
    pf::ui::Color colorBottom = pf::ui::Color::clear();
    pf::ui::Color colorLine = pf::ui::Color::clear();
    pf::ui::Color colorXaxisLabel = pf::ui::Color::white();
    double sizePoint = 0;
    double widthLine = 1;
    // The gradient below the line, clipped to the area below the line and not extended beyond its ends: from the
    // left edge to the right edge of that area for direction 0, from its top to its bottom for any other.
    std::vector<pf::gfx::GradientStop> gradientBottom;
    int gradientDirection = 0;

    // Reads the data source again and redraws.
    void reloadGraph();
    const std::vector<double>& values() const { return values_; }
    // Where point i is drawn, in the graph's bounds.
    pf::gfx::Point pointAt(long index) const;
    // The gradient's two ends for the area below the line.
    std::pair<pf::gfx::Point, pf::gfx::Point> gradientBottomEnds() const;

    // A touch on point `index` (the gesture's location picks the nearest): the popup at the point, with the data
    // source's text. Nothing when touches are not reported or the index is out of range.
    void touchPoint(long index);
    std::shared_ptr<pf::ui::Label> popUpView() const { return popUp_; }
    // The x axis's labels now shown, under their points (below the graph's bounds), left to right.
    const std::vector<std::shared_ptr<pf::ui::Label>>& xAxisLabels() const { return xLabels_; }

    void draw(pf::gfx::Canvas& canvas) const override;

private:
    void touched(pf::ui::GestureRecognizer& gesture);
    pf::gfx::Path areaBelowLine() const;
    std::vector<double> values_;
    double maxValue_ = 0;
    std::shared_ptr<pf::ui::Label> popUp_;
    std::vector<std::shared_ptr<pf::ui::Label>> xLabels_;
};

}  // namespace Townpass::band
