// The doodle pad: a canvas of strokes, shapes and text with undo and redo, saved as a picture with a clear ground
// into the user's material folder, from which the designer's material palette offers it.
#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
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

DoodleCanvas::DoodleCanvas(pf::ui::Rect frame) : View(frame) {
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

void DoodleCanvas::beginStroke(pf::ui::Point p) {
    current_ = Step{tool, lineColor, lineWidth, lineAlpha, text, {p}};
}

void DoodleCanvas::moveStroke(pf::ui::Point p) {
    if (current_) current_->points.push_back(p);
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

void DoodleCanvas::drawStep(pf::gfx::Canvas& canvas, const Step& s) {
    if (s.clearsAll) return canvas.clearRect({0, 0, canvas.size().width, canvas.size().height});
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
    canvas.beginLayer();
    for (const Step& s : steps_) drawStep(canvas, s);
    if (current_) drawStep(canvas, *current_);
    canvas.endLayer(1);
}

pf::gfx::Image DoodleCanvas::image() const {
    auto canvas = pf::gfx::Canvas::create({bounds().width(), bounds().height()});
    if (!canvas) return {};
    for (const Step& s : steps_) drawStep(*canvas, s);
    return canvas->makeImage();
}

// ---- the pad

void DrawViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, 320, 568});
    root->setBackgroundColor(Color::black());
    setView(root);
    setPreferredStatusBarStyle(pf::ui::StatusBarStyle::LightContent);
    drawingBgView_ = std::make_shared<pf::ui::View>(Rect{0, 64, 320, 380});
    drawingBgView_->setBackgroundColor(Color::white());
    root->addSubview(drawingBgView_);
    drawingView = std::make_shared<DoodleCanvas>(Rect{0, 64, 320, 380});
    drawingView->setAccessibilityLabel("画板");
    drawingView->strokeEnded = pf::weakBind(this, &DrawViewController::updateButtonStatus);
    root->addSubview(drawingView);

    slider = std::make_shared<StickerSlider>(Rect{20, 450, 280, 30}, 1, 20);
    slider->setAccessibilityLabel("滑块");
    slider->setValue(drawingView->lineWidth);
    slider->addTarget(this, [this](pf::ui::Control&) {
        if (slider->maximum() > 1) drawingView->lineWidth = slider->value();
        else drawingView->lineAlpha = slider->value();
    }, pf::ui::ValueChanged);
    root->addSubview(slider);

    auto make = [&](Rect frame, const std::string& title, std::function<void()> action) {
        auto b = std::make_shared<Button>(frame);
        b->setTitle(title);
        b->setFont(pf::ui::Font::system(14));
        b->setTitleColor(Color::white());
        b->setTitleColor(themeColor(), pf::ui::ControlState::Selected);
        b->setTitleColor(Color::gray(), pf::ui::ControlState::Disabled);
        b->addAction([action](pf::ui::Control&) { action(); });
        root->addSubview(b);
        return b;
    };
    make({5, 24, 60, 36}, "取消", [this] {
        if (auto nav = navigationController()) nav->popViewController(true);
    });
    undoButton_ = make({70, 24, 55, 36}, "撤销", [this] { drawingView->undo(); updateButtonStatus(); });
    redoButton_ = make({130, 24, 55, 36}, "重做", [this] { drawingView->redo(); updateButtonStatus(); });
    make({190, 24, 55, 36}, "清除", [this] { drawingView->clear(); updateButtonStatus(); });
    make({255, 24, 60, 36}, "完成", [this] { donePressed(); });
    const char* tools[] = {"画笔", "橡皮", "工具", "颜色", "透明度", "粗细"};
    for (int i = 0; i < 6; ++i)
        toolButtons_.push_back(make({5 + 52.0 * i, 490, 52, 36}, tools[i], [this, i] {
            // The pen leaves the buttons as they are; each other one shows itself chosen.
            if (i > 0) {
                resetButtonStatus();
                toolButtons_[static_cast<std::size_t>(i)]->setSelected(true);
            }
            switch (i) {
                case 0: drawingView->tool = DoodleCanvas::Tool::Pen; break;
                case 1: drawingView->tool = DoodleCanvas::Tool::Eraser; break;
                case 2: {
                    static constexpr DoodleCanvas::Tool kTools[] = {
                        DoodleCanvas::Tool::Line,          DoodleCanvas::Tool::Rectangle, DoodleCanvas::Tool::FilledRectangle,
                        DoodleCanvas::Tool::Ellipse,       DoodleCanvas::Tool::FilledEllipse, DoodleCanvas::Tool::Text,
                        DoodleCanvas::Tool::Pen};
                    auto sheet = std::make_shared<pf::ui::ActionSheet>(
                        "工具", "取消", std::nullopt,
                        std::vector<std::string>{"直线", "空心矩形", "实心矩形", "空心椭圆", "实心椭圆", "文字", "画笔"},
                        pf::weakly(this, [](DrawViewController& self, pf::ui::ActionSheet&, long index) {
                            if (index >= 0 && index < 7) self.drawingView->tool = kTools[index];
                        }));
                    sheet->showInView(view());
                    break;
                }
                case 3: {
                    auto picker = routes().make<ColorPickerViewController>(
                        {pf::weakly(this, [](DrawViewController& self, const Color& c) { self.drawingView->lineColor = c; }), {}});
                    if (!picker) break;
                    picker->setTitle("颜色选择");
                    (void)presentViewController(pf::ui::NavigationController::withRoot(picker), true);
                    break;
                }
                case 4:
                    slider->setRange(0, 1);
                    slider->setValue(drawingView->lineAlpha);
                    break;
                case 5:
                    slider->setRange(1, 20);
                    slider->setValue(drawingView->lineWidth);
                    break;
            }
        }));
    bgToggleButton_ = make({265, 530, 50, 30}, "背景", [this] {
        bgToggleButton_->setSelected(!bgToggleButton_->isSelected());
        const bool selected = bgToggleButton_->isSelected();
        view()->setBackgroundColor(selected ? Color::white() : Color::black());
        drawingBgView_->setBackgroundColor(selected ? Color::black() : Color::white());
    });
    updateButtonStatus();
}

void DrawViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(true);
        barHiddenOn_ = nav;
    }
}

// A screen of 640 x 960 pixels, or a tablet, draws on a canvas 232 points wide, centred; any other on the whole
// width.
void DrawViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    const pf::DeviceInfo device = pf::Device::info();
    const bool small = device.screenWidth * device.scale == 640 && device.screenHeight * device.scale == 960;
    const double whole = view()->bounds().width();
    const double width = small || device.model.find("iPad") != std::string::npos ? kNarrowCanvasWidth : whole;
    for (const auto& v : {drawingBgView_, std::static_pointer_cast<pf::ui::View>(drawingView)}) {
        Rect frame = v->frame();
        v->setFrame({(whole - width) / 2, frame.y(), width, frame.height()});
    }
}

void DrawViewController::resetButtonStatus() {
    for (std::size_t i = 1; i < toolButtons_.size(); ++i) toolButtons_[i]->setSelected(false);
}

void DrawViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    // The stack the bar was hidden on: a screen being popped has left it already.
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false);
    barHiddenOn_.reset();
}

void DrawViewController::updateButtonStatus() {
    undoButton_->setEnabled(drawingView->canUndo());
    redoButton_->setEnabled(drawingView->canRedo());
}

void DrawViewController::donePressed() {
    const std::string folder = userMaterialFolder();
    (void)pf::fs::createDirectories(folder);
    auto png = pf::gfx::encodePng(drawingView->image());
    pf::Result<void> written = pf::makeError("no picture");
    if (png) written = pf::fs::writeFileAtomic(pf::fs::join(folder, dateName(pf::RunLoop::main().now())), *png);
    if (!written) return showToastWithMessage(pf::retained(this), "涂鸦保存失败！");
    if (auto nav = navigationController()) nav->popViewController(true);
    showToastWithMessage(pf::retained(this), "涂鸦已保存到素材！");
}

}  // namespace Townpass::diy_card
