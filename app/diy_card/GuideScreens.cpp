// The guide shown over the designer once per version, the colour picker, and the designer's routes.
#include <vector>

#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/foundation/weak.h"

namespace Townpass::diy_card {
namespace {

using pf::ui::Button;
using pf::ui::Color;
using pf::ui::Rect;

struct Swatch {
    const char* name;
    Color color;
};
const Swatch kSwatches[] = {
    {"黑色", Color::rgb(0, 0, 0)},          {"白色", Color::rgb(1, 1, 1)},        {"红色", Color::rgb(0.9, 0.1, 0.1)},
    {"橙色", Color::rgb(1, 0.53, 0.01)},    {"黄色", Color::rgb(1, 0.85, 0.1)},   {"绿色", Color::rgb(0.2, 0.7, 0.3)},
    {"青色", Color::rgb(0.1, 0.7, 0.8)},    {"蓝色", Color::rgb(0.15, 0.4, 0.9)}, {"紫色", Color::rgb(0.55, 0.3, 0.8)},
    {"粉色", Color::rgb(1, 0.6, 0.75)},     {"棕色", Color::rgb(0.55, 0.35, 0.2)}, {"灰色", Color::rgb(0.5, 0.5, 0.5)}};

}  // namespace

void ColorPickerViewController::loadView() {
    // The swatches in a grid across the view, which scrolls where the screen is not as high as the grid.
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::ScrollView>(Rect{{0, 0}, screen});
    root->setBackgroundColor(Color::white());
    setView(root);
    auto grid = std::make_shared<LayoutView>(Rect{0, 0, screen.width, 0});
    root->addSubview(grid);
    for (std::size_t i = 0; i < std::size(kSwatches); ++i) {
        auto swatch = std::make_shared<Button>();
        swatch->setBackgroundColor(kSwatches[i].color, pf::ui::ControlState::Normal);
        swatch->layer().cornerRadius = 8;
        swatch->layer().borderWidth = 0.5;
        swatch->layer().borderColor = Color::lightGray();
        swatch->setTitle(kSwatches[i].name);
        swatch->setFont(pf::ui::Font::system(14));
        const Color color = kSwatches[i].color;
        const bool light = 0.299 * color.r + 0.587 * color.g + 0.114 * color.b > 0.6;
        swatch->setTitleColor(light ? Color::black() : Color::white());
        swatch->addAction(pf::weakly(this, [color](ColorPickerViewController& self, auto&&...) {
            // The colour is taken before the picker goes, so the screen beneath knows it when it shows again.
            if (self.input_.colorPickerViewController) self.input_.colorPickerViewController(color);
            self.dismissViewController(false);
        }));
        grid->addSubview(swatch);
    }
    // Four swatches a row: the grid drawn for a 320-point screen (from 20 points in), centred across a wider view.
    grid->setLayout([](pf::ui::View& v) {
        const double left = 20 + (v.bounds().width() - 320) / 2;
        const auto& swatches = v.subviews();
        for (std::size_t i = 0; i < swatches.size(); ++i)
            swatches[i]->setFrame(
                {left + 75.0 * static_cast<double>(i % 4), 30 + 90.0 * static_cast<double>(i / 4), 60, 60});
    });
    grid->layoutSubviews();
    grid->setFrame({0, 0, screen.width, contentBottom(*grid).value_or(0) + 30});
    root->setContentSize(grid->frame().size);
    navigationItem().setLeftBarButtonItem(pf::ui::BarButtonItem::withTitle("取消", pf::weakly(this, [](ColorPickerViewController& self, auto&&...) {
        if (self.input_.colorPickerViewControllerDidCancel) self.input_.colorPickerViewControllerDidCancel();
        self.dismissViewController(true);
    })));
}

void DIYGuideViewController::loadView() {
    // The page below the status bar, laid out for the view's width each time it changes (turned: the texts and the
    // choices centred), scrolling down to the choices where the screen is not as high as the page; 取消 stays at the
    // top right over it, so that a person can always leave (scrolled with the page it went out of reach, and the
    // title went under the status bar).
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(Rect{{0, 0}, screen});
    root->setBackgroundColor(Color::white());
    setView(root);
    auto page = std::make_shared<pf::ui::ScrollView>();
    page->setAccessibilityIdentifier("guidePage");
    root->addSubview(page);
    auto title = std::make_shared<pf::ui::Label>();
    title->setText("欢迎来到卡片DIY");
    title->setFont(pf::ui::Font::boldSystem(24));
    title->setTextAlignment(pf::ui::TextAlignment::Center);
    page->addSubview(title);
    auto text = std::make_shared<pf::ui::Label>();
    text->setText("用照片、素材、文字和涂鸦设计属于你自己的城市卡面，也可以从别人分享的作品开始。");
    text->setNumberOfLines(0);
    text->setFont(pf::ui::Font::system(16));
    text->setTextColor(Color::darkGray());
    page->addSubview(text);
    const Color border = Color::rgb(0.161, 0.208, 0.282);
    auto choice = [&](const char* caption) {
        auto b = std::make_shared<Button>();
        b->setTitle(caption);
        b->setTitleColor(border);
        b->layer().cornerRadius = 4;
        b->layer().borderWidth = 1;
        b->layer().borderColor = border;
        page->addSubview(b);
        return b;
    };
    diyButton_ = choice("开始设计");
    diyButton_->addAction(pf::weakBind(this, &DIYGuideViewController::diyPressed));
    prodButton_ = choice("看看别人的作品");
    prodButton_->addAction(pf::weakBind(this, &DIYGuideViewController::prodPressed));
    // A way out for whoever does not want to choose.
    auto close = std::make_shared<Button>();
    close->setTitle("取消");
    close->setTitleColor(Color::darkGray());
    close->addAction(pf::weakly(this, [](DIYGuideViewController& self, auto&&...) { self.dismissViewController(true); }));
    root->addSubview(close);
    // 取消 on a strip of 44 points below the status bar, the page below the strip (the title 110 points from the
    // screen's top, as before).
    root->setLayout([page, title, text, diy = diyButton_, prod = prodButton_, close](pf::ui::View& v) {
        constexpr double kStatusBar = 20, kStrip = 44;
        const double w = v.bounds().width(), h = v.bounds().height();
        close->setFrame({w - 70, kStatusBar + 7, 60, 30});
        page->setFrame({0, kStatusBar + kStrip, w, std::max(0.0, h - kStatusBar - kStrip)});
        title->setFrame({20, 46, w - 40, 40});
        text->setFrame({30, 106, w - 60, 120});
        diy->setFrame({(w - 200) / 2, 266, 200, 44});
        prod->setFrame({(w - 200) / 2, 326, 200, 44});
        page->setContentSize({w, 326 + 44 + 20});
    });
    root->layoutSubviews();
}

void DIYGuideViewController::diyPressed() { dismissViewController(true); }

void DIYGuideViewController::prodPressed() {
    // The window the guide shows in, taken before it goes: its root is the tab bar (the guide is presented from
    // the outermost screen, which has no navigation stack of its own).
    auto window = view()->window();
    if (!window) window = pf::ui::Application::shared().keyWindow();
    dismissViewController(false);
    if (!prodVC_) prodVC_ = routes().make<ProductionViewController>({.isFromHome = true});
    auto tabs = window ? std::dynamic_pointer_cast<pf::ui::TabBarController>(window->rootViewController()) : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    if (!nav || !prodVC_) return;
    nav->popToRootViewController(false);
    nav->pushViewController(prodVC_, true);
}

void registerDesigner(Routes& routes) {
    routes.screen<CustomCardViewController>({"CustomCard", "CustomCardViewController"});
    routes.screen<CardPreviewViewController>({"CustomCard", "CardPreviewViewController"});
    routes.screen<ProductionViewController>({"CustomCard", "ProductionViewController"});
    routes.screen<DIYCardDetailViewController>({"CustomCard", "DIYCardDetailViewController"});
    routes.screen<DrawViewController>({"CustomCard", "DrawViewController"});
    routes.screen<DIYGuideViewController>({"CustomCard", "DIYGuideViewController"});
    routes.screen<ColorPickerViewController>({"CustomCard", "ColorPickerViewController"});
    const Routes& table = routes;
    routes.action("DIYCARD", [&table](const std::string&) { return table.make<CustomCardViewController>(); });
}

}  // namespace Townpass::diy_card
