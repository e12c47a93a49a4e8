// End to end: the simulator's `shot` draws the served home page into a PNG file that a person can look at: the
// screen's size at the device's scale, with the navigation bar's title drawn over the theme's bar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/Classes/Tools/Theme.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HomePage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/view_controller.h"
#include "sim/command.h"
#include "sim/runner.h"
#include "support/app_fixture.h"

namespace {

class HomeShot : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(operatorServer().loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
        ASSERT_TRUE(pf::env().get<Townpass::shell::AppDelegate>().application(pf::ui::Application::shared(),
                                                                                  pf::Dict{}));
        runner = std::make_unique<sim::Runner>(*loop_, out, 10.0);
        ASSERT_TRUE(runner->settle());
    }

    void run(const std::string& line) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        auto ran = runner->run(**parsed);
        ASSERT_TRUE(ran.ok()) << line << ": " << ran.error().message << "\n" << runner->screen();
    }

    std::ostringstream out;
    std::unique_ptr<sim::Runner> runner;
};

// The navigation bar on screen and its title label.
std::pair<std::shared_ptr<pf::ui::NavigationBar>, std::shared_ptr<pf::ui::Label>> titleOnScreen(
    const pf::ui::ViewPtr& root) {
    std::vector<pf::ui::ViewPtr> pending{root};
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        if (auto bar = std::dynamic_pointer_cast<pf::ui::NavigationBar>(v); bar && !bar->isEffectivelyHidden())
            for (const auto& s : bar->subviews())
                if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(s); label && label->text() == Townpass::shell::kHomePageTitle)
                    return {bar, label};
        pending.insert(pending.end(), v->subviews().begin(), v->subviews().end());
    }
    return {};
}

int difference(const pf::gfx::Pixel& a, const pf::gfx::Pixel& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(HomeShot, TheHomePageIsAPngOfTheScreensSizeWithTheTitleDrawnOnTheBar) {
    if (runner->screen().find("有新版本啦") != std::string::npos) run("alert 取消");
    run("wait 2");
    run("expect " + std::string(Townpass::shell::kHomePageTitle));
    const std::string file = root_ + "/home.png";
    run("shot " + file);
    EXPECT_NE(out.str().find("shot " + file), std::string::npos) << out.str();

    auto bytes = pf::fs::readFile(file);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(pf::gfx::sniffFormat(*bytes), pf::gfx::ImageFormat::Png);
    const double scale = pf::Device::scale();
    auto picture = pf::gfx::decodePng(*bytes, scale);
    ASSERT_TRUE(picture);
    auto window = pf::ui::Application::shared().keyWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(picture->pixelWidth(), static_cast<int>(window->bounds().width() * scale));
    EXPECT_EQ(picture->pixelHeight(), static_cast<int>(window->bounds().height() * scale));

    auto [bar, title] = titleOnScreen(window);
    ASSERT_TRUE(bar && title) << runner->screen();
    const pf::ui::Rect barRect = bar->frameInWindow();
    const pf::ui::Rect titleRect = title->frameInWindow();
    const pf::gfx::Bitmap& bitmap = picture->bitmap();
    // The bar is drawn in the theme's colour, and the title stands out from it.
    const auto background = bitmap.pixelAt(static_cast<int>((barRect.x() + 2) * scale), static_cast<int>((barRect.y() + 2) * scale));
    ASSERT_TRUE(background);
    const pf::ui::Color theme = Townpass::themeColor();
    EXPECT_LT(difference(*background, {static_cast<std::uint8_t>(theme.r * 255), static_cast<std::uint8_t>(theme.g * 255),
                                       static_cast<std::uint8_t>(theme.b * 255), 255}),
              12);
    int ink = 0;
    for (int y = static_cast<int>(titleRect.y() * scale); y < static_cast<int>(titleRect.maxY() * scale); ++y)
        for (int x = static_cast<int>(titleRect.x() * scale); x < static_cast<int>(titleRect.maxX() * scale); ++x)
            if (auto p = bitmap.pixelAt(x, y); p && difference(*p, *background) > 120) ++ink;
    EXPECT_GT(ink, 40) << "the title's pixels, not only the bar's background";
}

}  // namespace
