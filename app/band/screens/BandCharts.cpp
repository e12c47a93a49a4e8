/*
 * Draws four kinds of chart on a canvas: an animated ring for sport or sleep, a circle filled with
 * waves, a small pie, and a line graph with a popup. The ring is a view inside a chart view that
 * passes new values down to it; a frame animation moves the stroke and the number together, and
 * draw() paints whatever progress it has reached. The line graph copies its data source's values
 * on reload, and drawing, labels and touches then work from that copy through one mapping from
 * index to point, so changed data needs another reload to show.
 */
#include "app/band/screens/BandCharts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

pf::gfx::Rgba rgba(const pf::ui::Color& c) { return {c.r, c.g, c.b, c.a}; }
// Red, green and blue run from 0 to 255, but alpha stays 0 to 1.
pf::ui::Color rgb255(double r, double g, double b, double a = 1) { return pf::ui::Color::rgb(r / 255, g / 255, b / 255, a); }

std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The label starts at x 0 and is centred on centreY, so a size as large as the parent still puts
// the text at the wanted height. With a 200-point ring and centreY 60 the frame runs from -40 to
// 160.
std::shared_ptr<pf::ui::Label> middleLabel(pf::ui::Size size, double centreY, double fontSize, pf::ui::Color colour) {
    auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, centreY - size.height / 2, size.width, size.height});
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setFont(pf::ui::Font::named("Heiti SC", fontSize));
    label->setTextColor(colour);
    return label;
}

// The screens of 640 × 960 and 640 × 1136 pixels, where the middle number is smaller.
bool smallScreen() {
    const auto screen = pf::ui::Application::shared().screenSize();
    // Points times scale gives pixels: 320 × 568 points at scale 2 is 640 × 1136 and counts as
    // small.
    const double scale = pf::Device::scale();
    return screen.width * scale == 640 && (screen.height * scale == 960 || screen.height * scale == 1136);
}

// A rectangle as the log writes it: "{{x, y}, {width, height}}".
std::string rectText(pf::ui::Rect r) {
    char text[128];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.x(), r.y(), r.width(), r.height());
    return text;
}

// The count's and the arc's curve: slow at both ends.
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t); }

constexpr double kCountSeconds = 2.0;
// Thirty steps a second, so about 60 over the two-second count.
constexpr double kCountTick = 1.0 / 30;
constexpr double kTitleFont = 15, kNumberFont = 60, kSmallNumberFont = 40, kUnitFont = 15;

}  // namespace

// ---- ring chart

OPie::OPie(pf::ui::Point centre, double r, float pct, OPieChartDataModel dataModel, bool sleeping,
           const std::string& targetSteps, const std::string& sleepHours)
    : pf::ui::View(pf::ui::Rect{centre.x - r, centre.y - r, 2 * r, 2 * r}),
      isSleeping(sleeping),
      percentage(pct),
      model(dataModel),
      radius(r),
      lineWidth(r / 9),
      center(centre) {
    if (sleeping) {
        budgetColor = rgb255(181, 173, 241, 0.8);
        currentColor = rgb255(135, 126, 227);
    } else {
        budgetColor = rgb255(181, 228, 211);
        currentColor = rgb255(54, 193, 143);
    }
    estimateColor = rgb255(255, 227, 61, 0.3);
    setBackgroundColor(pf::ui::Color::clear());
    layer().cornerRadius = r;

    const pf::ui::Rect b = bounds();
    contentView = std::make_shared<pf::ui::View>(b);
    contentView->setClipsToBounds(true);
    // Each middle text as wide as the ring view, in the fonts of its mode.
    const pf::ui::Size size = b.size;
    const double midY = b.midY();
    // Only the sport percentage shrinks on a small screen. The sleep hours keep kNumberFont, which
    // configLabel() counts on when it works out the baseline.
    const double number = smallScreen() ? kSmallNumberFont : kNumberFont;
    titleLabel = middleLabel(size, 0.6 * midY, kTitleFont, sleeping ? rgb255(135, 126, 233) : rgb255(54, 193, 143));
    titleLabel->setText(sleeping ? "睡眠" : "运动");
    contentView->addSubview(titleLabel);
    if (sleeping) {
        // The hours in the large font, "小时" after them in the small one, the two centred together.
        sleepTimeLabel = middleLabel(size, midY, kNumberFont, currentColor);
        sleepUnitLabel = middleLabel(size, midY, kUnitFont, currentColor);
        contentView->addSubview(sleepTimeLabel);
        contentView->addSubview(sleepUnitLabel);
        configLabel(sleepHours + "小时");
    } else {
        percentLabel = middleLabel(size, midY, number, currentColor);
        targetLabel = middleLabel(size, 1.4 * midY, kTitleFont, rgb255(54, 193, 143));
        targetLabel->setText("目标" + targetSteps + "步");
        contentView->addSubview(percentLabel);
        contentView->addSubview(targetLabel);
    }
    addSubview(contentView);
    // Comes last because the animation writes into the labels made above.
    reloadContent();
}

// One progress value drives both the arc and the number, so they stay in step: progress 0.5 of a
// percentage of 0.8 shows "40.0%" and half the arc. A sleep ring has no percentLabel, so there
// only the arc moves.
void OPie::showCount(double progress) {
    strokeEnd = progress;
    if (percentLabel) percentLabel->setText(formatted("%.1f%%", progress * static_cast<double>(percentage) * 100));
    setNeedsDisplay();
}

void OPie::configLabel(const std::string& text) {
    if (!sleepTimeLabel) return;
    // The first "小时" in the small font, everything else in the large one.
    const auto unit = text.find("小时");
    // The unit is two characters of three UTF-8 bytes each, hence the 6. "7.5小时" has it at byte 3,
    // which leaves "7.5" for the large label; text without the unit goes there whole.
    const std::string hours = unit == std::string::npos ? text : text.substr(0, unit) + text.substr(unit + 6);
    sleepTimeLabel->setText(hours);
    sleepUnitLabel->setText(unit == std::string::npos ? std::string() : "小时");
    const pf::ui::Size big = sleepTimeLabel->sizeThatFits({0, 0});
    const pf::ui::Size small = sleepUnitLabel->sizeThatFits({0, 0});
    const pf::ui::Rect b = bounds();
    // Hours and unit are centred as one block: widths 80 and 30 around a middle of 100 start at
    // 45, the unit follows at 125 and ends at 155.
    const double left = b.midX() - (big.width + small.width) / 2;
    sleepTimeLabel->setFrame(pf::ui::Rect{left, b.midY() - big.height / 2, big.width, big.height});
    // The unit stands on the line the hours stand on.
    const double baseline = b.midY() + big.height / 2 - 0.22 * kNumberFont;
    // The baseline is taken as 0.22 of the font size above the bottom of the hours, and 0.78 of
    // the unit's height stands above it. With the middle at 100, hours 60 high and a unit 15 high,
    // the baseline is 116.8 and the unit's top 105.1.
    sleepUnitLabel->setFrame(pf::ui::Rect{left + big.width, baseline - 0.78 * small.height, small.width, small.height});
}

std::string OPie::sleepText() const {
    return sleepTimeLabel ? sleepTimeLabel->text() + sleepUnitLabel->text() : std::string();
}

void OPie::reloadContent() {
    // Every draw replays the arc from the top over 2 s; a sport ring's number counts up with it.
    counting_ = pf::ui::animateFrames(kCountSeconds, kCountTick, [this](double t) { showCount(easeInOut(t)); },
                                      "ring count");
}

// The middle labels are subviews of the first content view and leave the screen with it. The
// members still hold them, so later counts and configLabel() calls keep working but no longer
// show. A null view changes nothing.
void OPie::setContentView(const std::shared_ptr<pf::ui::View>& view) {
    if (!view) return;
    if (contentView) contentView->removeFromSuperview();
    contentView = view;
    addSubview(view);
    pf::log("_contentView " + rectText(view->frame()));
    pf::log("self " + rectText(frame()));
}

// In the ring's own coordinates, unlike the member center, which is in those of the parent view.
pf::gfx::Point OPie::ringCenter() const { return {bounds().midX(), bounds().midY()}; }
double OPie::arcStart() const { return -M_PI / 2; }
// Angles are in radians from the top of the ring: a percentage of 0.25 ends at 0, the three
// o'clock position, and 1 makes a full turn.
double OPie::arcEnd() const { return -M_PI / 2 + 2 * M_PI * static_cast<double>(percentage); }

void OPie::draw(pf::gfx::Canvas& canvas) const {
    const pf::gfx::StrokeStyle style{.width = lineWidth, .cap = pf::gfx::LineCap::Round};
    canvas.stroke(pf::gfx::Path::circle(ringCenter(), ringRadius()), rgba(budgetColor), style);
    // The arc as far as the 2-second stroke has drawn it.
    const double end = arcStart() + (arcEnd() - arcStart()) * strokeEnd;
    // Nothing is stroked at zero progress or a zero percentage, where round caps could leave a dot
    // at the top.
    if (end > arcStart()) canvas.strokeArc(ringCenter(), ringRadius(), arcStart(), end, true, rgba(currentColor), style);
}

OPieChart::OPieChart(pf::ui::Rect frame, OPieChartDataModel dataModel, float pct, bool sleeping,
                     const std::string& targetSteps, const std::string& sleepHours)
    : pf::ui::View(frame), isSleeping(sleeping), percentage(pct), model(dataModel) {
    const double w = bounds().width(), h = bounds().height();
    // The ring view is larger than the short side of the chart and shares its centre: in a 200 ×
    // 200 chart the radius is 148, so the view is 296 wide and reaches 48 points past each edge.
    frontPie = std::make_shared<OPie>(pf::ui::Point{w / 2, h / 2}, 0.74 * std::min(w, h), pct, dataModel, sleeping,
                                      targetSteps, sleepHours);
    addSubview(frontPie);
}

void OPieChart::setDelegate(const std::shared_ptr<OPieChartDelegate>& delegate) {
    // Held weakly, so the caller must keep the delegate alive. Null is ignored and does not clear
    // the one already set.
    if (delegate && delegate != delegate_.lock()) delegate_ = delegate;
}

void OPieChart::setDataSource(const std::shared_ptr<OPieChartDataSource>& dataSource) {
    if (!dataSource || dataSource == dataSource_.lock()) return;
    dataSource_ = dataSource;
    // The back ring's view would go to the back ring, which is never made.
    if (auto back = dataSource->backViewForOPieChart(*this); back && backPie) backPie->setContentView(back);
    // The front view is asked for once, when the source is set; setting the same source again
    // returns above without asking.
    if (auto front = dataSource->frontViewForOPieChart(*this); front && frontPie) frontPie->setContentView(front);
}

void OPieChart::updatePercentage(float value) {
    percentage = value;
    // The new value must be in place before the replay starts, since each frame reads percentage
    // for the number it shows.
    frontPie->percentage = value;
    frontPie->reloadContent();
}

void OPieChart::updateSleepingTime(const std::string& text) {
    // The text carries its unit already ("%.1f小时").
    frontPie->configLabel(text);
}

// ---- wave and pie

WaveProgressView::WaveProgressView(pf::ui::Rect frame) : pf::ui::View(frame) {
    setBackgroundColor(pf::ui::Color::clear());
    // Touches go through to whatever lies beneath the waves.
    setUserInteractionEnabled(false);
    firstWaveColor = rgb255(217, 233, 235);
    secondWaveColor = rgb255(217, 227, 235);
    const pf::ui::Rect b = bounds();
    numberLabel = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, b.midY() - 15, b.width(), 30});
    numberLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    addSubview(numberLabel);
}

// What the margins leave of the bounds. Unequal sides give an ellipse, and margins larger than the
// view give a negative size, which draw() refuses.
pf::ui::Rect WaveProgressView::circle() const {
    const pf::ui::Rect b = bounds();
    return pf::ui::Rect{b.x() + margins.left, b.y() + margins.top, b.width() - margins.left - margins.right,
                        b.height() - margins.top - margins.bottom};
}

double WaveProgressView::level() const {
    const pf::ui::Rect c = circle();
    // y grows downwards, so a fuller circle has a smaller level: 0.25 of a circle from 0 to 200
    // gives 150. A value that is not finite counts as empty, because clamp would let NaN through
    // into the path.
    return c.maxY() - c.height() * std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 1.0);
}

void WaveProgressView::draw(pf::gfx::Canvas& canvas) const {
    const pf::ui::Rect c = circle();
    // Also keeps the wave's division by the width away from zero.
    if (c.width() <= 0 || c.height() <= 0) return;
    canvas.save();
    canvas.clip(pf::gfx::Path::ellipse(c));
    const double y = level();
    // Waves grow with the circle up to 6 points: a height of 120 gives 4, and from 180 on it stays
    // 6.
    const double amplitude = std::min(6.0, c.height() / 30);
    // Two waves half a wavelength apart, the second over the first.
    for (int wave = 0; wave < 2; ++wave) {
        pf::gfx::Path water;
        const double shift = wave * M_PI;
        water.moveTo({c.x(), y});
        // One and a half waves fit across the circle, sampled every 2 points. The half-turn shift
        // puts one wave's crests over the other's troughs, so the first colour shows where the
        // second dips.
        for (double x = 0; x <= c.width(); x += 2)
            water.lineTo({c.x() + x, y + amplitude * std::sin(2 * M_PI * x / c.width() * 1.5 + shift)});
        // Down the right side and back along the bottom, so the fill covers everything under the
        // wave; the clip cuts it to the circle.
        water.lineTo({c.maxX(), c.maxY()}).lineTo({c.x(), c.maxY()}).close();
        canvas.fill(water, rgba(wave == 0 ? firstWaveColor : secondWaveColor));
    }
    canvas.restore();
}

PieProgressView::PieProgressView(pf::ui::Rect frame) : pf::ui::View(frame) {
    setBackgroundColor(pf::ui::Color::clear());
    tint = pf::ui::Color::white();
}

void PieProgressView::setProgress(double value) {
    progress = value;
    setNeedsDisplay();
}

void PieProgressView::draw(pf::gfx::Canvas& canvas) const {
    const pf::ui::Rect b = bounds();
    const pf::gfx::Point centre{b.midX(), b.midY()};
    // One point less than fits, so the outline's outer half stays inside the view.
    const double radius = std::min(b.width(), b.height()) / 2 - 1;
    const double share = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
    canvas.stroke(pf::gfx::Path::circle(centre, radius), rgba(tint), {.width = 1});
    if (share <= 0) return;
    pf::gfx::Path pie;
    // Starts at the centre and sweeps from the top: a share of 0.25 ends at angle 0, a quarter
    // pie.
    pie.moveTo(centre).arc(centre, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * share, true).close();
    canvas.fill(pie, rgba(tint));
}

// ---- line graph

LineGraphView::LineGraphView(pf::ui::Rect frame) : pf::ui::View(frame) {
    popUp_ = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, 80, 30});
    popUp_->setHidden(true);
    addSubview(popUp_);
    setUserInteractionEnabled(true);
}

void LineGraphView::reloadGraph() {
    // Touches are taken from the first load on (the view is owned by then).
    if (gestureRecognizers().empty())
        addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(pf::weakBind(this, &LineGraphView::touched)));
    values_.clear();
    if (auto source = dataSource.lock()) {
        const long n = std::max(0L, source->numberOfPointsInLineGraph(*this));
        for (long i = 0; i < n; ++i) values_.push_back(source->valueForPointAtIndex(*this, i));
    }
    // Starting from 0 means values that are all negative leave the maximum at 0, and pointAt()
    // then puts the line on the bottom edge.
    maxValue_ = 0;
    for (double v : values_) maxValue_ = std::max(maxValue_, v);
    for (const auto& label : xLabels_) label->removeFromSuperview();
    xLabels_.clear();
    if (auto source = dataSource.lock()) {
        // At least 1, so the loop moves on even for a negative gap count. One gap gives step 2 and
        // labels under points 0, 2, 4. Values and maximum must be loaded by now, as pointAt()
        // reads both.
        const long step = std::max(0L, source->numberOfGapsBetweenLabels(*this)) + 1;
        for (long i = 0; i < static_cast<long>(values_.size()); i += step) {
            auto text = source->labelOnXAxisForIndex(*this, i);
            if (!text) continue;
            // Centred under its point and placed 2 points below the graph's bounds, so the labels
            // need room outside the view.
            auto label = std::make_shared<pf::ui::Label>(
                pf::ui::Rect{pointAt(i).x - 12, bounds().height() + 2, 24, 16});
            label->setFont(pf::ui::Font::system(10));
            label->setTextColor(colorXaxisLabel);
            label->setTextAlignment(pf::ui::TextAlignment::Center);
            label->setText(*text);
            addSubview(label);
            xLabels_.push_back(label);
        }
    }
    popUp_->setHidden(true);
    // The labels just added would otherwise lie above the popup.
    bringSubviewToFront(popUp_);
    setNeedsDisplay();
}

pf::gfx::Point LineGraphView::pointAt(long index) const {
    const double w = bounds().width(), h = bounds().height();
    const long n = static_cast<long>(values_.size());
    if (index < 0 || index >= n) return {0, h};
    // Points spread from edge to edge: of 7 values across 300 points, index 2 stands at 100. A
    // single value stands in the middle, which also avoids dividing by zero.
    const double x = n == 1 ? w / 2 : w * static_cast<double>(index) / static_cast<double>(n - 1);
    // The largest value reaches the top but for a margin the popup's line can stand in.
    const double top = std::min(10.0, h / 4);
    const double v = std::max(0.0, values_[static_cast<std::size_t>(index)]);
    // Scaled against the largest value: at height 200 with a margin of 10, a value of 50 out of
    // 100 gives 200 - 0.5 × 190 = 105. Negative values lie on the bottom edge.
    const double y = maxValue_ > 0 ? h - v / maxValue_ * (h - top) : h;
    return {x, y};
}

pf::gfx::Path LineGraphView::areaBelowLine() const {
    pf::gfx::Path area;
    const double h = bounds().height();
    if (values_.empty()) return area;
    // The outline drops straight to the bottom at both ends, so the fill lies exactly between the
    // line and the lower edge.
    area.moveTo({pointAt(0).x, h});
    for (long i = 0; i < static_cast<long>(values_.size()); ++i) area.lineTo(pointAt(i));
    area.lineTo({pointAt(static_cast<long>(values_.size()) - 1).x, h});
    area.close();
    return area;
}

std::pair<pf::gfx::Point, pf::gfx::Point> LineGraphView::gradientBottomEnds() const {
    if (values_.empty()) return {{0, 0}, {0, 0}};
    const double right = pointAt(static_cast<long>(values_.size()) - 1).x;
    const double bottom = bounds().height();
    // Direction 0 runs from the left edge to the last point, and other directions from top to
    // bottom.
    if (gradientDirection == 0) return {{0, 0}, {right, 0}};
    return {{0, 0}, {0, bottom}};
}

// Painted from back to front: fill, gradient, reference lines, axis frame, then the line and its
// points, so the data is never hidden by the grid.
void LineGraphView::draw(pf::gfx::Canvas& canvas) const {
    const double w = bounds().width(), h = bounds().height();
    const long n = static_cast<long>(values_.size());
    if (n > 0) {
        const pf::gfx::Path area = areaBelowLine();
        if (colorBottom.a > 0) canvas.fill(area, rgba(colorBottom));
        if (!gradientBottom.empty()) {
            const auto [start, end] = gradientBottomEnds();
            canvas.fillLinearGradient(area, start, end, gradientBottom, false);
        }
    }
    const pf::gfx::StrokeStyle reference{.width = 0.5, .dash = referenceLineDash};
    if (enableReferenceYAxisLines) {
        // Inner quarter lines only: a height of 200 gives 50, 100 and 150. The vertical ones below
        // divide the width into sixths the same way.
        for (int i = 1; i <= 3; ++i) {
            const double y = h * i / 4.0;
            canvas.strokeLine({0, y}, {w, y}, rgba(colorReferenceLines), reference);
        }
    }
    if (enableReferenceXAxisLines) {
        for (int i = 1; i <= 5; ++i) {
            const double x = w * i / 6.0;
            canvas.strokeLine({x, 0}, {x, h}, rgba(colorReferenceLines), reference);
        }
    }
    if (enableReferenceAxisFrame) {
        // Half a point inwards, so the one-point stroke lies wholly inside the bounds.
        canvas.strokeLine({0.5, 0}, {0.5, h}, rgba(colorReferenceLines), {1});
        canvas.strokeLine({0, h - 0.5}, {w, h - 0.5}, rgba(colorReferenceLines), {1});
    }
    // A single value has no line and shows only as a dot, when sizePoint is above 0.
    if (n > 1 && colorLine.a > 0) {
        pf::gfx::Path line;
        line.moveTo(pointAt(0));
        for (long i = 1; i < n; ++i) line.lineTo(pointAt(i));
        canvas.stroke(line, rgba(colorLine), {widthLine});
    }
    if (sizePoint > 0)
        for (long i = 0; i < n; ++i) canvas.fillCircle(pointAt(i), sizePoint / 2, rgba(colorLine));
}

void LineGraphView::touched(pf::ui::GestureRecognizer& gesture) {
    const long n = static_cast<long>(values_.size());
    if (n == 0) return;
    const double w = bounds().width();
    const double x = gesture.locationInView().x;
    // Picks the nearest point, undoing pointAt()'s spacing: x 130 of 300 with 7 values gives 2.6,
    // so index 3. The clamp below covers positions outside the graph.
    const long index = n == 1 || w <= 0 ? 0 : std::lround(x / w * static_cast<double>(n - 1));
    touchPoint(std::clamp(index, 0L, n - 1));
}

void LineGraphView::touchPoint(long index) {
    if (!enableTouchReport || index < 0 || index >= static_cast<long>(values_.size())) return;
    if (auto source = dataSource.lock())
        if (auto text = source->popUpTextForIndex(*this, index)) popUp_->setText(*text);
    if (!enablePopUpReport) return;
    // At the point, inside the graph; its first size, or larger where its lines need more to show whole (a day's
    // calories, cut at the first size, showed no more than the first line's start), as far as the graph has room.
    const pf::gfx::Point p = pointAt(index);
    constexpr pf::ui::Size kLeast{80, 30};
    constexpr double kPadding = 4;
    // Measured after the new text is set, since the size depends on it: text 120 wide gives a
    // popup of 124, if the graph is that wide.
    const pf::ui::Size lines = popUp_->sizeThatFits({0, 0});
    const pf::ui::Size size{std::min(bounds().width(), std::max(kLeast.width, lines.width + kPadding)),
                            std::min(bounds().height(), std::max(kLeast.height, lines.height))};
    // Centred on the point but pushed back inside: a point at x 10 with an 80-wide popup would
    // start at -30 and starts at 0. The inner max keeps the upper limit from falling below the
    // lower one, which clamp requires.
    const double x = std::clamp(p.x - size.width / 2, 0.0, std::max(0.0, bounds().width() - size.width));
    // Four points above the data point, or at the top edge when there is no room: a point at y 10
    // with a popup 30 high gives -24, so 0.
    const double y = std::clamp(p.y - size.height - 4, 0.0, std::max(0.0, bounds().height() - size.height));
    popUp_->setFrame(pf::ui::Rect{x, y, size.width, size.height});
    popUp_->setHidden(false);
}

}  // namespace Townpass::band
