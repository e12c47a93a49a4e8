// End to end: the simulator's `shot` draws the served home page into a PNG file that a person can look at: the
// screen's size at the device's scale, with the navigation bar's title drawn over the theme's bar; and the list
// screens with their rows' texts apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/Classes/Tools/Theme.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HomePage.h"
#include "app/shell/MessageViewController.h"
#include "app/Classes/Tools/Column.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "sandbox/account_service.h"
#include "sandbox/order_service.h"
#include "sim/command.h"
#include "sim/runner.h"
#include "support/app_fixture.h"

namespace {

class HomeShot : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(operatorServer().loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
        ASSERT_TRUE(Townpass::shell::AppDelegate::sharedAppdelegate().application(pf::ui::Application::shared(),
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

// A text of a table row on screen: the row, the text, the rectangle it takes in the window.
struct RowText {
    long row = 0;
    std::string text;
    pf::ui::Rect rect;
};

void labelsIn(const pf::ui::ViewPtr& view, std::vector<std::shared_ptr<pf::ui::Label>>& out) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(view); label && !label->text().empty()) out.push_back(label);
    for (const auto& s : view->subviews()) labelsIn(s, out);
}

std::shared_ptr<pf::ui::TableView> tableOnScreen(const pf::ui::ViewPtr& root) {
    std::shared_ptr<pf::ui::TableView> found;
    std::vector<pf::ui::ViewPtr> pending{root};
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        if (v->isEffectivelyHidden()) continue;
        if (auto t = std::dynamic_pointer_cast<pf::ui::TableView>(v)) found = t;
        pending.insert(pending.end(), v->subviews().begin(), v->subviews().end());
    }
    return found;
}

// The list screens whose rows hold several texts (a card's transaction records, the messages): every row's texts
// are drawn inside the row, and no two texts of the screen overlap (the fault: amounts over types, dates over the
// next title).
class RowsShot : public HomeShot {
protected:
    void SetUp() override {
        HomeShot::SetUp();
        accounts.install(operatorServer());
        userId = accounts.addUser("13800000000", "123456");
        if (runner->screen().find("有新版本啦") != std::string::npos) run("alert 取消");
    }

    // The operator dates what it answers (a balance's time) by a fixed clock: 2026-12-01 09:30 in the city.
    sandbox::AccountService accounts{sandbox::AccountService::Options{.now = [] { return 1796088600.0; }}};
    std::string userId;

    // Signs in through the screens and opens My cards with a card bound.
    void signInWithCard() {
        run("tab 个人中心");
        run("tap 您还没有登录哦！");
        run("type phoneNoTF 13800000000");
        run("type pwdTF 123456");
        run("tap 登录");
        run("wait 1");
        run("tab 我的卡片");
        if (runner->screen().find("交易记录") == std::string::npos) {
            run("tap 添加卡片");
            if (runner->screen().find("继续添加") != std::string::npos) run("alert 继续添加");
            run("type cardNoTextFeild 3104000000000001");
            run("type nickNameTextFeild 通勤卡");
            run("tap 确定");
            run("wait 1");
            if (runner->screen().find("alert:") != std::string::npos) run("alert 确定");
        }
    }

    // The texts of the rows on screen, each where it is drawn, cut to the table's visible part.
    std::vector<RowText> rowTexts() {
        auto window = pf::ui::Application::shared().keyWindow();
        auto table = window ? tableOnScreen(window) : nullptr;
        if (!table) return {};
        // What a person sees of the table: inside the window and above the tab bar, which covers what lies under it.
        pf::ui::Rect visible = table->frameInWindow().intersection(window->frameInWindow());
        std::vector<pf::ui::ViewPtr> pending{window};
        while (!pending.empty()) {
            auto v = pending.back();
            pending.pop_back();
            if (v->isEffectivelyHidden()) continue;
            if (std::dynamic_pointer_cast<pf::ui::TabBar>(v) && v->frameInWindow().y() < visible.maxY())
                visible = pf::ui::Rect{visible.x(), visible.y(), visible.width(),
                                       std::max(0.0, v->frameInWindow().y() - visible.y())};
            pending.insert(pending.end(), v->subviews().begin(), v->subviews().end());
        }
        std::vector<RowText> texts;
        for (const auto& ip : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRow(ip);
            if (!cell || cell->isHidden()) continue;
            std::vector<std::shared_ptr<pf::ui::Label>> labels;
            labelsIn(cell, labels);
            for (const auto& label : labels) {
                const pf::ui::Rect whole = label->convertToWindow(pf::ui::drawnTextRect(*label));
                const pf::ui::Rect rect = whole.intersection(visible);
                // A text cut by the screen's edge counts when at least half of it shows.
                if (!rect.isEmpty() && rect.height() >= whole.height() / 2) texts.push_back({ip.row, label->text(), rect});
            }
        }
        return texts;
    }

    // Checks the screen's shot: at least `rows` rows with texts, each text drawn, no two rows' texts overlapping.
    void checkShot(const std::string& name, long rows) {
        const std::string file = root_ + "/" + name + ".png";
        run("shot " + file);
        auto bytes = pf::fs::readFile(file);
        ASSERT_TRUE(bytes);
        const double scale = pf::Device::scale();
        auto picture = pf::gfx::decodePng(*bytes, scale);
        ASSERT_TRUE(picture);
        const pf::gfx::Bitmap& bitmap = picture->bitmap();

        const std::vector<RowText> texts = rowTexts();
        std::set<long> rowsWithText;
        for (const auto& t : texts) rowsWithText.insert(t.row);
        ASSERT_GE(static_cast<long>(rowsWithText.size()), rows) << runner->screen();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                if (texts[i].row == texts[j].row) continue;
                const pf::ui::Rect overlap = texts[i].rect.intersection(texts[j].rect);
                EXPECT_FALSE(overlap.width() > 0.5 && overlap.height() > 0.5)
                    << name << ": \"" << texts[i].text << "\" (row " << texts[i].row << ") and \"" << texts[j].text
                    << "\" (row " << texts[j].row << ")";
            }
            // Drawn: dark pixels inside the text's rectangle.
            int ink = 0;
            const pf::ui::Rect& r = texts[i].rect;
            for (int y = static_cast<int>(r.y() * scale); y < static_cast<int>(r.maxY() * scale); ++y)
                for (int x = static_cast<int>(r.x() * scale); x < static_cast<int>(r.maxX() * scale); ++x)
                    if (auto p = bitmap.pixelAt(x, y); p && p->r + p->g + p->b < 3 * 200) ++ink;
            EXPECT_GT(ink, 4) << name << ": \"" << texts[i].text << "\" (row " << texts[i].row << ") is not drawn";
        }
    }

};

TEST_F(RowsShot, TheTransactionRecordsShowEveryRowsTextsApart) {
    signInWithCard();
    run("tap 交易记录");
    run("wait 1");
    run("expect 公交28路");
    checkShot("records", 3);
}

TEST_F(RowsShot, TheMessagesShowEveryRowsTextsApart) {
    run("wait 2");
    run("tap 消息");
    run("wait 1");
    run("expect 城市卡线上充值开通");
    checkShot("messages", 2);
}


// A text of the screen where it is drawn: a label's lines, or a titled button (sized to its title).
struct ShownText {
    std::string text;
    pf::ui::Rect rect;
};

void textsIn(const pf::ui::ViewPtr& view, const pf::ui::Rect& visible, std::vector<ShownText>& out) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(view); label && !label->text().empty()) {
        const pf::ui::Rect rect = label->convertToWindow(pf::ui::drawnTextRect(*label)).intersection(visible);
        if (!rect.isEmpty()) out.push_back({label->text(), rect});
    }
    if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(view)) {
        const std::string title = button->currentTitle();
        const pf::ui::Rect rect = button->frameInWindow().intersection(visible);
        if (!title.empty() && !rect.isEmpty()) out.push_back({title, rect});
    }
    for (const auto& s : view->subviews()) textsIn(s, visible, out);
}

// What a person reads on a screen: the texts each is expected to show are there, inside the screen's side
// margins, and no two texts of the screen overlap (the faults: bare values without captions, an untitled button
// and a full-width prompt, a row's six values on top of its buttons).
class ScreenTextsShot : public RowsShot {
protected:
    void SetUp() override {
        RowsShot::SetUp();
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders = made.value();
        orders->install(operatorServer());
    }

    void checkScreen(const std::string& name, const std::vector<std::string>& expected) {
        run("shot " + root_ + "/" + name + ".png");
        auto window = pf::ui::Application::shared().keyWindow();
        ASSERT_TRUE(window);
        auto screen = pf::ui::visibleViewController(*window);
        ASSERT_TRUE(screen);
        const pf::ui::Rect visible = screen->view()->frameInWindow().intersection(window->bounds());
        std::vector<ShownText> texts;
        textsIn(screen->view(), visible, texts);
        for (const auto& want : expected)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const ShownText& t) { return t.text == want; }))
                << name << ": \"" << want << "\" is not shown\n" << runner->screen();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_GE(texts[i].rect.x(), Townpass::Column::kSideMargin - 0.5) << name << ": \"" << texts[i].text << "\"";
            EXPECT_LE(texts[i].rect.maxX(), window->bounds().width() - Townpass::Column::kSideMargin + 0.5)
                << name << ": \"" << texts[i].text << "\"";
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const pf::ui::Rect overlap = texts[i].rect.intersection(texts[j].rect);
                EXPECT_FALSE(overlap.width() > 0.5 && overlap.height() > 0.5)
                    << name << ": \"" << texts[i].text << "\" and \"" << texts[j].text << "\"";
            }
        }
    }

    std::shared_ptr<sandbox::OrderService> orders;
};

TEST_F(ScreenTextsShot, TheBalanceShowsTheCardAndEachBalanceAfterItsCaption) {
    signInWithCard();
    run("tap 查询余额");
    run("expect 截止 2026-12-01");
    checkScreen("balance", {"通勤卡", "3104000000000001", "电子钱包余额", "36.50", "截止 2026-12-01", "鸿储余额", "鸿储",
                            "点击查询 >"});
    // The account's name opens its description.
    run("tap 鸿储");
    run("expect 我知道了");
}

TEST_F(ScreenTextsShot, AnOrderRowShowsEachValueAfterItsCaptionAndItsButtonsApart) {
    signInWithCard();
    orders->addSampleOrders(userId);
    run("tab 个人中心");
    run("tap 我的订单");
    run("wait 1");
    run("expect 市民卡充值");
    checkScreen("orders", {"市民卡充值", "等待支付", "金额", "50.00", "卡号", "支付方式", "时间", "去支付", "删除订单"});
}

TEST_F(ScreenTextsShot, TheMessagesListIsTitled) {
    run("wait 2");
    run("tap 消息");
    run("wait 1");
    run("expect nav: " + std::string(Townpass::shell::kMessageListTitle));
}

}  // namespace
