// The doodle pad: a canvas of strokes, shapes and text with undo and redo, saved as a picture with a clear ground
// into the user's material folder, from which the designer's material palette offers it.
#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/ui/extended_layout.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Button;
using pf::ui::Color;
using pf::ui::Rect;

pf::gfx::Rgba rgba(const Color& c, double alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

}  // namespace

// ---- the canvas

DoodleCanvas::DoodleCanvas(pf::ui::Size drawing) : drawing_(drawing) {
    // Nothing drawn shows outside the canvas.
    setClipsToBounds(true);
    // The recogniser is the canvas's own, so it may hold the canvas by `this`.
    addGestureRecognizer(std::make_shared<pf::ui::PanGestureRecognizer>([this](pf::ui::GestureRecognizer& g) {
        switch (g.state()) {
            case pf::ui::GestureState::Began: beginStroke(g.locationInView()); break;
            case pf::ui::GestureState::Changed: moveStroke(g.locationInView()); break;
            case pf::ui::GestureState::Ended: endStroke(); break;
            default: current_.reset(); break;
        }
    }));
}

void DoodleCanvas::setDrawingSize(pf::ui::Size drawing) {
    drawing_ = drawing;
    setNeedsDisplay();
}

// The pad gives the canvas a frame of its own proportions; where it does not, the canvas shows whole, from the top
// left.
double DoodleCanvas::shownScale() const {
    if (drawing_.width <= 0 || drawing_.height <= 0) return 1;
    return std::min(bounds().width() / drawing_.width, bounds().height() / drawing_.height);
}

pf::ui::Point DoodleCanvas::toDrawing(pf::ui::Point p) const {
    const double k = shownScale();
    return k > 0 ? pf::ui::Point{p.x / k, p.y / k} : p;
}

void DoodleCanvas::beginStroke(pf::ui::Point p) {
    current_ = Step{tool, lineColor, lineWidth, lineAlpha, text, {toDrawing(p)}};
}

void DoodleCanvas::moveStroke(pf::ui::Point p) {
    if (current_) current_->points.push_back(toDrawing(p));
}

void DoodleCanvas::endStroke() {
    if (!current_) return;
    steps_.push_back(std::move(*current_));
    current_.reset();
    undone_.clear();
    setNeedsDisplay();
    if (strokeEnded) strokeEnded();
}

void DoodleCanvas::undo() {
    if (steps_.empty()) return;
    undone_.push_back(std::move(steps_.back()));
    steps_.pop_back();
}

void DoodleCanvas::redo() {
    if (undone_.empty()) return;
    steps_.push_back(std::move(undone_.back()));
    undone_.pop_back();
}

void DoodleCanvas::clear() {
    Step wipe{Tool::Pen, lineColor, 0, 1, {}, {}, true};
    steps_.push_back(std::move(wipe));
    undone_.clear();
}

void DoodleCanvas::drawStep(pf::gfx::Canvas& canvas, const Step& s) const {
    if (s.clearsAll) return canvas.clearRect({0, 0, drawing_.width, drawing_.height});
    if (s.points.empty()) return;
    const pf::gfx::Point a{s.points.front().x, s.points.front().y};
    const pf::gfx::Point b{s.points.back().x, s.points.back().y};
    const pf::gfx::Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    const pf::gfx::Rgba c = rgba(s.color, s.alpha);
    const pf::gfx::StrokeStyle style{s.width, pf::gfx::LineCap::Round, pf::gfx::LineJoin::Round};
    switch (s.tool) {
        case Tool::Pen:
        case Tool::Eraser: {
            pf::gfx::Path path;
            path.moveTo(a);
            for (const auto& p : s.points) path.lineTo(p);
            if (s.tool == Tool::Eraser) {
                // The eraser clears along its stroke.
                for (const auto& p : s.points) canvas.clearRect({p.x - s.width / 2, p.y - s.width / 2, s.width, s.width});
            } else {
                canvas.stroke(path, c, style);
            }
            break;
        }
        case Tool::Line: canvas.strokeLine(a, b, c, style); break;
        case Tool::Rectangle: canvas.stroke(pf::gfx::Path::rect(box), c, style); break;
        case Tool::FilledRectangle: canvas.fill(pf::gfx::Path::rect(box), c); break;
        case Tool::Ellipse: canvas.stroke(pf::gfx::Path::ellipse(box), c, style); break;
        case Tool::FilledEllipse: canvas.fill(pf::gfx::Path::ellipse(box), c); break;
        case Tool::Text: canvas.drawText(s.text, {b.x, b.y, 400, s.width * 4 + 10}, s.width * 4, false, c); break;
    }
}

void DoodleCanvas::draw(pf::gfx::Canvas& canvas) const {
    const double scale = shownScale();
    canvas.save();
    canvas.scaleBy(scale, scale);
    canvas.beginLayer();
    for (const Step& s : steps_) drawStep(canvas, s);
    if (current_) drawStep(canvas, *current_);
    canvas.endLayer();
    canvas.restore();
}

pf::gfx::Image DoodleCanvas::image() const {
    auto canvas = pf::gfx::Canvas::create({drawing_.width, drawing_.height});
    if (!canvas) return {};
    for (const Step& s : steps_) drawStep(*canvas, s);
    return canvas->makeImage();
}

// ---- the pad

constexpr double kBarTop = 24, kRowHeight = 36, kCanvasTop = 64;
constexpr double kToolsRise = kRowHeight + 8, kSliderRise = kToolsRise + 40;

pf::ui::Rect DrawViewController::canvasArea(pf::ui::Size size) const {
    const double width = narrowCanvas_ ? kNarrowCanvasWidth : size.width;
    return {(size.width - width) / 2, kCanvasTop, width, std::max(0.0, size.height - kSliderRise - 10 - kCanvasTop)};
}

pf::ui::Size DrawViewController::uprightCanvasSize() const {
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    return canvasArea({std::min(screen.width, screen.height), std::max(screen.width, screen.height)}).size;
}

// The pad from the top: its bar (cancel, undo, redo, clear, done) under the status bar, the canvas, the slider with
// the backdrop's switch at its end, and the row of tools above the bottom; laid out from the view's bounds each time
// they change, so every row stays on the screen whatever room the pad is given. The canvas keeps its own proportions
// (its room upright): turned, it shows smaller, centred in its lower room.
void DrawViewController::layoutPad(pf::ui::View& root) {
    const double W = root.bounds().width(), H = root.bounds().height();
    const double toolsY = H - kToolsRise, sliderY = H - kSliderRise;
    const double barWidth = (W - 10) / static_cast<double>(barButtons_.size());
    for (std::size_t i = 0; i < barButtons_.size(); ++i)
        barButtons_[i]->setFrame({5 + barWidth * static_cast<double>(i), kBarTop, barWidth, kRowHeight});
    const Rect area = canvasArea({W, H});
    const pf::ui::Size own = drawingView_->drawingSize();
    const double k = own.width > 0 && own.height > 0 ? std::min(area.width() / own.width, area.height() / own.height) : 0;
    const Rect canvas{area.x() + (area.width() - own.width * k) / 2, area.y() + (area.height() - own.height * k) / 2,
                      own.width * k, own.height * k};
    drawingBgView_->setFrame(canvas);
    drawingView_->setFrame(canvas);
    slider_->setFrame({20, sliderY, W - 100, 30});
    bgToggleButton_->setFrame({W - 70, sliderY, 60, 30});
    const double toolWidth = (W - 10) / static_cast<double>(toolButtons_.size());
    for (std::size_t i = 0; i < toolButtons_.size(); ++i)
        toolButtons_[i]->setFrame({5 + toolWidth * static_cast<double>(i), toolsY, toolWidth, kRowHeight});
}

void DrawViewController::loadView() {
    auto root = std::make_shared<LayoutView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(Color::black());
    setView(root);
    setPreferredStatusBarStyle(pf::ui::StatusBarStyle::LightContent);
    // The pad's black reaches up under the status bar (the bar above it is hidden), whose light text shows on it.
    pf::ui::setExtendsUnderTopBar(*this, true);
    drawingBgView_ = std::make_shared<pf::ui::View>();
    drawingBgView_->setBackgroundColor(Color::white());
    root->addSubview(drawingBgView_);
    drawingView_ = std::make_shared<DoodleCanvas>(uprightCanvasSize());  // placed by layoutPad
    drawingView_->setAccessibilityLabel("画板");
    drawingView_->strokeEnded = pf::weakBind(this, &DrawViewController::updateButtonStatus);
    root->addSubview(drawingView_);

    slider_ = std::make_shared<pf::ui::Slider>(Rect{0, 0, 280, 30}, 1, 20);
    slider_->setMinimumTrackTintColor(themeColor());
    slider_->setAccessibilityLabel("滑块");
    slider_->setValue(drawingView_->lineWidth);
    slider_->addTarget(this, [this](pf::ui::Control&) { sliderValueChanged(); }, pf::ui::ValueChanged);
    root->addSubview(slider_);

    auto make = [&](const std::string& title, void (DrawViewController::*action)()) {
        auto b = std::make_shared<Button>(Rect{0, 0, 52, 36});
        b->setTitle(title);
        b->setFont(pf::ui::Font::system(14));
        b->setTitleColor(Color::white());
        b->setTitleColor(themeColor(), pf::ui::ControlState::Selected);
        b->setTitleColor(Color::gray(), pf::ui::ControlState::Disabled);
        b->addAction([this, action](pf::ui::Control&) { (this->*action)(); });
        root->addSubview(b);
        return b;
    };
    barButtons_.push_back(make("取消", &DrawViewController::cancelButtonPressed));
    undoButton_ = barButtons_.emplace_back(make("撤销", &DrawViewController::undoPressed));
    redoButton_ = barButtons_.emplace_back(make("重做", &DrawViewController::redoPressed));
    barButtons_.push_back(make("清除", &DrawViewController::clearPressed));
    barButtons_.push_back(make("完成", &DrawViewController::donePressed));
    toolButtons_ = {make("画笔", &DrawViewController::penButtonPressed),
                    earserButton_ = make("橡皮", &DrawViewController::eraserButtonPressed),
                    toolsButton_ = make("工具", &DrawViewController::toolsButtonPressed),
                    colorButton_ = make("颜色", &DrawViewController::colorButtonPressed),
                    alphaButton_ = make("透明度", &DrawViewController::alphaButtonPressed),
                    widthButton_ = make("粗细", &DrawViewController::widthButtonPressed)};
    bgToggleButton_ = make("背景", &DrawViewController::bgTogglePressed);
    bgToggleButton_->layer().borderWidth = 1;
    bgToggleButton_->layer().borderColor = Color::gray();
    bgToggleButton_->layer().cornerRadius = 4;
    root->setLayout(pf::weakly(this, [](DrawViewController& self, pf::ui::View& v) { self.layoutPad(v); }));
    layoutPad(*root);
    updateButtonStatus();
}

void DrawViewController::cancelButtonPressed() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void DrawViewController::undoPressed() {
    drawingView_->undo();
    updateButtonStatus();
}

void DrawViewController::redoPressed() {
    drawingView_->redo();
    updateButtonStatus();
}

void DrawViewController::clearPressed() {
    drawingView_->clear();
    updateButtonStatus();
}

// The pen leaves the buttons as they are; each other tool button shows itself chosen.
void DrawViewController::penButtonPressed() { drawingView_->tool = DoodleCanvas::Tool::Pen; }

void DrawViewController::eraserButtonPressed() {
    resetButtonStatus();
    earserButton_->setSelected(true);
    drawingView_->tool = DoodleCanvas::Tool::Eraser;
}

void DrawViewController::toolsButtonPressed() {
    resetButtonStatus();
    toolsButton_->setSelected(true);
    static constexpr DoodleCanvas::Tool kTools[] = {
        DoodleCanvas::Tool::Line,    DoodleCanvas::Tool::Rectangle,     DoodleCanvas::Tool::FilledRectangle,
        DoodleCanvas::Tool::Ellipse, DoodleCanvas::Tool::FilledEllipse, DoodleCanvas::Tool::Text,
        DoodleCanvas::Tool::Pen};
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        "工具", "取消", std::nullopt, std::vector<std::string>{"直线", "空心矩形", "实心矩形", "空心椭圆", "实心椭圆", "文字", "画笔"},
        pf::weakly(this, [](DrawViewController& self, pf::ui::ActionSheet&, long index) {
            if (index >= 0 && index < 7) self.drawingView_->tool = kTools[index];
        }));
    sheet->showInView(view());
}

void DrawViewController::colorButtonPressed() {
    resetButtonStatus();
    colorButton_->setSelected(true);
    auto picker = routes().make<ColorPickerViewController>(
        {pf::weakly(this, [](DrawViewController& self, const Color& c) { self.drawingView_->lineColor = c; }), {}});
    if (!picker) return;
    picker->setTitle("颜色选择");
    (void)presentViewController(pf::ui::NavigationController::withRoot(picker), true);
}

void DrawViewController::alphaButtonPressed() {
    resetButtonStatus();
    alphaButton_->setSelected(true);
    slider_->setRange(0, 1);
    slider_->setValue(drawingView_->lineAlpha);
}

void DrawViewController::widthButtonPressed() {
    resetButtonStatus();
    widthButton_->setSelected(true);
    slider_->setRange(1, 20);
    slider_->setValue(drawingView_->lineWidth);
}

// A slider that reaches beyond 1 sets the line's width, else its opacity.
void DrawViewController::sliderValueChanged() {
    if (slider_->maximum() > 1) drawingView_->lineWidth = slider_->value();
    else drawingView_->lineAlpha = slider_->value();
}

void DrawViewController::bgTogglePressed() {
    bgToggleButton_->setSelected(!bgToggleButton_->isSelected());
    const bool selected = bgToggleButton_->isSelected();
    view()->setBackgroundColor(selected ? Color::white() : Color::black());
    drawingBgView_->setBackgroundColor(selected ? Color::black() : Color::white());
    showStatusBarStyle();
    showTitleColours();
}

// The pad's titles in the status bar's ink: white over the black pad, black over the white one (a chosen tool's in
// the theme colour, a disabled one grey, on either).
void DrawViewController::showTitleColours() {
    const Color ink = bgToggleButton_->isSelected() ? Color::black() : Color::white();
    for (const auto* row : {&barButtons_, &toolButtons_})
        for (const auto& button : *row) button->setTitleColor(ink);
    bgToggleButton_->setTitleColor(ink);
}

// The status bar's text light over the black pad, dark over the white one.
void DrawViewController::showStatusBarStyle() {
    const auto style =
        bgToggleButton_->isSelected() ? pf::ui::StatusBarStyle::Default : pf::ui::StatusBarStyle::LightContent;
    setPreferredStatusBarStyle(style);
    pf::ui::Application::shared().setStatusBarStyle(style, true);
}

void DrawViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(true);
        barHiddenOn_ = nav;
    }
    showStatusBarStyle();
}

// A screen of 640 x 960 pixels, or a tablet, draws on a canvas 232 points wide, centred; any other on the whole
// width.
void DrawViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    const pf::DeviceInfo device = pf::Device::info();
    const bool small = device.screenWidth * device.scale == 640 && device.screenHeight * device.scale == 960;
    narrowCanvas_ = small || device.model.find("iPad") != std::string::npos;
    if (!drawingView_->canUndo()) drawingView_->setDrawingSize(uprightCanvasSize());
    layoutPad(*view());
}

void DrawViewController::resetButtonStatus() {
    for (std::size_t i = 1; i < toolButtons_.size(); ++i) toolButtons_[i]->setSelected(false);
}

void DrawViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    // The stack the bar was hidden on: a screen being popped has left it already.
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false);
    barHiddenOn_.reset();
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
}

void DrawViewController::updateButtonStatus() {
    undoButton_->setEnabled(drawingView_->canUndo());
    redoButton_->setEnabled(drawingView_->canRedo());
}

void DrawViewController::donePressed() {
    const std::string folder = userMaterialFolder();
    (void)pf::fs::createDirectories(folder);
    auto png = pf::gfx::encodePng(drawingView_->image());
    pf::Result<void> written = pf::makeError("no picture");
    if (png) written = pf::fs::writeFileAtomic(pf::fs::join(folder, dateName(pf::RunLoop::main().now())), *png);
    if (!written) return showToastWithMessage(pf::retained(this), "涂鸦保存失败！");
    if (auto nav = navigationController()) nav->popViewController(true);
    showToastWithMessage(pf::retained(this), "涂鸦已保存到素材！");
}

}  // namespace Townpass::diy_card
