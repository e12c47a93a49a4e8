// Every screen a route makes, shown on a tab's navigation stack over the loopback servers' data (a user signed in
// with a card bound and orders waiting), at the small and the large handset size, as a person sees it once it has
// settled, with the package's pictures as the handset's system provides them: no two texts drawn on each other or covered by a picture or plate in front of them, no titled control
// partly off the screen or under a bar, no control that draws nothing where nothing else shows, and no scrolling
// view reaching below the screen or holding what it cannot scroll to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Detail.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/CardCache.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/shell/HomePage.h"
#include "app/shell/TabBar.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "sandbox/account_service.h"
#include "sandbox/branch_service.h"
#include "sandbox/draw_service.h"
#include "sandbox/hospital_service.h"
#include "sandbox/leisure_service.h"
#include "sandbox/mall_service.h"
#include "sandbox/design_service.h"
#include "sandbox/order_service.h"
#include "shell_fixture.h"
#include "sim/bundle.h"

namespace {

using pf::ui::Rect;
using pf::ui::View;
using pf::ui::ViewPtr;

// A text where it is drawn in the window, cut to what shows of it.
struct Text {
    std::string text;
    Rect rect;
    const View* owner;
};

bool hasAncestor(const View& v, const View& ancestor) { return v.isDescendantOf(&ancestor); }

// What a person sees of a view: its frame in the window, cut by every ancestor that clips and by the screen.
Rect shownPart(const View& v, const Rect& screen) {
    Rect r = v.frameInWindow();
    for (auto p = v.superview(); p && !r.isEmpty(); p = p->superview())
        if (p->clipsToBounds()) r = r.intersection(p->frameInWindow());
    return r.intersection(screen);
}

std::shared_ptr<pf::ui::ScrollView> scrollingAncestor(const View& v) {
    for (auto p = v.superview(); p; p = p->superview())
        if (auto s = std::dynamic_pointer_cast<pf::ui::ScrollView>(p)) return s;
    return nullptr;
}

// The rectangle a button's title takes: its measured line, centred in the content.
Rect titleRect(const pf::ui::Button& button) {
    const Rect content = button.bounds().inset(button.contentEdgeInsets());
    const auto size = pf::gfx::measureText(button.currentTitle(), button.font().size, button.font().bold, 0, 1);
    const double width = std::min(std::ceil(size.width), content.width());
    return button.convertToWindow(
        {content.midX() - width / 2, content.midY() - size.height / 2, width, std::min(size.height, content.height())});
}

// Whether the view, with its subviews, puts any pixel on the screen.
bool drawsSomething(View& view) {
    auto picture = pf::ui::renderView(view);
    if (!picture) return false;
    const auto& bitmap = picture.value().bitmap();
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (auto p = bitmap.pixelAt(x, y); p && p->a > 0) return true;
    return false;
}

// Whether the view paints over what lies behind it: a picture, or a plate of a colour a person sees.
bool paints(const View& v) {
    if (v.alpha() < 0.5) return false;
    if (auto image = dynamic_cast<const pf::ui::ImageView*>(&v)) return pf::ui::imagePixels(image->image()) != nullptr;
    if (auto c = v.backgroundColor(); c && c->a >= 0.5) return true;
    return v.backgroundPatternImage() != nullptr;
}

class LayoutCheck : public testing_support::ShellFixture, public testing::WithParamInterface<pf::ui::Size> {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        const pf::ui::Size size = GetParam();
        pf::ui::Application::shared().setScreenSize(size);
        window_->setFrame({{0, 0}, size});
        // The pictures a screen names by name are the package's, as on the handset (without them a picture-only
        // button, such as an order's payment note, would draw nothing here only).
        const auto pictures = sim::installPackagePictures();
        ASSERT_TRUE(pictures.ok() && pictures.value() > 0) << (pictures.ok() ? "none" : pictures.error().message);
        // The application's screens live on the stacks of a tab bar, which shows under every pushed screen.
        tabs = std::make_shared<pf::ui::TabBarController>();
        nav->tabBarItem().title = "首页";
        tabs->setViewControllers({nav});
        window_->setRootViewController(tabs);
        settle();

        ASSERT_TRUE(operatorServer().loadFixtures(testing_support::sourcePath("sandbox/fixtures/operator")).ok());
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders = made.value();
        accounts.install(operatorServer());
        auto userOf = [this](const sandbox::Received& r) { return accounts.sessionUser(r.sessionId); };
        orders->install(operatorServer(), userOf);
        hospital.install(operatorServer(), userOf);
        branches.install(operatorServer(), userOf);
        leisure.emplace(sandbox::LeisureService::Options{
            .cardsOf = [this](const std::string& user) { return accounts.cardsOf(user); }, .orders = orders});
        leisure->install(operatorServer(), userOf);
        draws.emplace(sandbox::DrawService::Options{
            .cardsOf = [this](const std::string& user) { return accounts.cardsOf(user); }});
        draws->install(operatorServer(), userOf);
        design.install(operatorServer());
        mall.emplace(*orders, &sandbox::DesignService::productCost);
        mall->install(operatorServer(), userOf);

        // The card designer's guide has been seen, so the designer shows itself, not its guide over it (the guide is
        // checked on its own route).
        Townpass::TownpassPlartform::saveSetting(
            Townpass::SettingKey<std::string>{pf::Bundle::main().version + Townpass::diy_card::kDIYGuideCheckKey},
            std::string("1"));
        // A user signed in through the sign-in screen, with a card bound and orders waiting.
        Townpass::TownpassPlartform::saveSetting(Townpass::kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        const std::string user = accounts.addUser("13800000000", "123456", "张三");
        orders->addSampleOrders(user);
        auto login = Townpass::routes().make<Townpass::account_cards::LoginViewController>({});
        ASSERT_TRUE(login);
        login->loginWithPhoneNum("13800000000", "123456", true, nullptr);
        settle();
        loop_->advance(0.6);
        dismissAlerts();
        bool bound = false;
        Townpass::account_cards::addTownpassDone(nullptr, [&] { bound = true; }, "3104000000000008", "", "通勤卡", true);
        waitFor([&] { return bound; });
        settle();
        loop_->advance(3);
        dismissAlerts();
    }

    // Signing in, and every home definition served after it, makes the application's own tab bar the window's root;
    // the check's tabs go back on the window before each screen, so that the screen appears there as a person sees it.
    void showCheckStack() {
        if (window_->rootViewController() != tabs) window_->setRootViewController(tabs);
        settle();
    }

    // The home page is not pushed: a person sees it as the application's first tab, on the tab bar that the served
    // home definition's bottom menu builds (as at a first start). It is shown so, and the page on show is returned
    // once it has settled; null when the first tab does not show a home page.
    std::shared_ptr<Townpass::shell::HomePageViewController> showHomeTab() {
        Townpass::shell::requestHomeDefinitionForTabBar();
        settle();
        auto shown = std::dynamic_pointer_cast<pf::ui::TabBarController>(window_->rootViewController());
        if (!shown || shown == tabs) return nullptr;
        shown->setSelectedIndex(0);
        settle();
        loop_->advance(3);
        settle();
        dismissAlerts();
        loop_->advance(3);
        shown = std::dynamic_pointer_cast<pf::ui::TabBarController>(window_->rootViewController());
        auto nav = shown ? std::dynamic_pointer_cast<pf::ui::NavigationController>(shown->selectedViewController()) : nullptr;
        return nav ? std::dynamic_pointer_cast<Townpass::shell::HomePageViewController>(nav->topViewController()) : nullptr;
    }

    // What is wrong with the screen on show, one line a fault.
    std::vector<std::string> faults() {
        window_->layoutIfNeeded();
        const Rect screen = window_->bounds();
        std::vector<Rect> bars;
        std::vector<ViewPtr> all;
        collect(window_->rootViewController()->view(), all);
        for (const auto& v : all)
            if (std::dynamic_pointer_cast<pf::ui::NavigationBar>(v) || std::dynamic_pointer_cast<pf::ui::TabBar>(v))
                bars.push_back(v->frameInWindow());
        auto inBar = [&](const View& v) {
            for (auto p = v.superview(); p; p = p->superview())
                if (dynamic_cast<pf::ui::NavigationBar*>(p.get()) || dynamic_cast<pf::ui::TabBar*>(p.get())) return true;
            return false;
        };
        std::vector<std::string> found;
        auto say = [&](const std::string& line) { found.push_back(line); };

        std::vector<Text> texts;
        std::map<const View*, std::size_t> order;
        for (std::size_t i = 0; i < all.size(); ++i) order[all[i].get()] = i;
        for (const auto& v : all) {
            const Rect shown = shownPart(*v, screen);
            if (shown.isEmpty()) continue;
            Rect whole;
            std::string text;
            if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v); label && !label->text().empty()) {
                text = label->text();
                whole = label->convertToWindow(pf::ui::drawnTextRect(*label));
            } else if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(v); button && !button->currentTitle().empty()) {
                text = button->currentTitle();
                whole = titleRect(*button);
            }
            if (text.empty()) continue;
            const Rect rect = whole.intersection(shown);
            // A text cut by a scrolling view's edge counts where at least half of it shows.
            if (!rect.isEmpty() && rect.height() >= whole.height() / 2) texts.push_back({text, rect, v.get()});
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const Rect both = texts[i].rect.intersection(texts[j].rect);
                if (both.width() > 1 && both.height() > 1)
                    say("\"" + texts[i].text + "\" and \"" + texts[j].text + "\" overlap");
            }
        // A picture or a plate in front of a text hides it.
        for (const auto& t : texts)
            for (std::size_t k = order[t.owner] + 1; k < all.size(); ++k) {
                const View& v = *all[k];
                if (hasAncestor(v, *t.owner) || hasAncestor(*t.owner, v) || !paints(v)) continue;
                const Rect both = t.rect.intersection(shownPart(v, screen));
                if (both.width() > 2 && both.height() > 2) {
                    say("\"" + t.text + "\" is under " + v.className());
                    break;
                }
            }

        for (const auto& v : all) {
            const Rect frame = v->frameInWindow();
            const Rect shown = shownPart(*v, screen);
            if (shown.isEmpty() || inBar(*v)) continue;
            auto control = std::dynamic_pointer_cast<pf::ui::Control>(v);
            auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
            const bool titled = button && !button->currentTitle().empty();
            const std::string name = titled ? "\"" + button->currentTitle() + "\"" : v->className();
            if (titled) {
                const bool scrolls = scrollingAncestor(*v) != nullptr;
                if (frame.x() < -0.5 || frame.maxX() > screen.maxX() + 0.5 || (!scrolls && frame.maxY() > screen.maxY() + 0.5))
                    say(name + " lies partly off the screen");
                for (const auto& bar : bars)
                    if (const Rect under = shown.intersection(bar); under.height() > 1 && under.width() > 1)
                        say(name + " lies under a bar");
            }
            if (control && control->isEnabled() && !drawsSomething(*control)) {
                // An untitled cover over a row or a picture is what a person taps there; over nothing it is a
                // place that takes a tap and shows nothing.
                bool covers = false;
                for (const auto& t : texts) covers = covers || t.rect.intersects(shown);
                for (std::size_t k = 0; k < order[v.get()] && !covers; ++k)
                    covers = paints(*all[k]) && !hasAncestor(*v, *all[k]) && all[k]->frameInWindow().intersects(shown);
                if (!covers)
                    say(name + " draws nothing, at " + std::to_string(std::lround(shown.x())) + "," +
                        std::to_string(std::lround(shown.y())) + " " + std::to_string(std::lround(shown.width())) + "x" +
                        std::to_string(std::lround(shown.height())) + " in a " +
                        (v->superview() ? v->superview()->className() : std::string("window")));
            }
            if (auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v)) {
                // A scrolling view shows its last rows only when it ends on the screen above the tab bar.
                double bottom = screen.maxY();
                for (const auto& bar : bars)
                    if (bar.y() > screen.height() / 2) bottom = std::min(bottom, bar.y());
                const double below = frame.maxY() - scroll->contentInset().bottom - bottom;
                const bool longer = scroll->contentSize().height > scroll->bounds().height() - below;
                if (below > 1 && longer && !scrollingAncestor(*v))
                    say(v->className() + " runs " + std::to_string(std::lround(below)) + " points below the screen");
                // What it holds lies within the content it scrolls through.
                if (std::dynamic_pointer_cast<pf::ui::TableView>(v) || std::dynamic_pointer_cast<pf::ui::TextView>(v))
                    continue;
                const pf::ui::Size reach{std::max(scroll->contentSize().width, scroll->bounds().width()),
                                         std::max(scroll->contentSize().height, scroll->bounds().height())};
                for (const auto& s : scroll->subviews()) {
                    if (s->isHidden() || s->alpha() < 0.01 || s->frame().isEmpty()) continue;
                    if (s->frame().maxY() > reach.height + scroll->contentInset().bottom + 1 ||
                        s->frame().maxX() > reach.width + scroll->contentInset().right + 1) {
                        say(v->className() + " holds a " + s->className() + " beyond what it scrolls to");
                        break;
                    }
                }
            }
        }
        return found;
    }

    // How far each row the window shows keeps its content from its right edge: a table's visible rows, header and
    // footer, and a detail's rows, each named by its holder and place (the same after a turn, though the row may be
    // made anew), with a description of it.
    struct Reach {
        std::string row;
        double margin = 0;
    };
    std::map<std::string, Reach> rowReaches() {
        window_->layoutIfNeeded();
        const Rect screen = window_->bounds();
        std::vector<ViewPtr> all;  // what the window shows: a presented page in place of the screens it covers
        for (const auto& v : window_->subviews()) collect(v, all);
        std::map<std::string, Reach> reaches;
        const auto measure = [&](const View* holder, const std::string& place, const ViewPtr& row) {
            if (!row || row->isHidden() || row->frame().width() <= 0) return;
            // A cell's content is what the screen put on its content view (the platform lays the cell's own parts
            // out to its width).
            auto cell = std::dynamic_pointer_cast<pf::ui::TableViewCell>(row);
            const std::set<const View*> own =
                cell ? std::set<const View*>{cell->textLabel().get(), cell->detailTextLabel().get(), cell->imageView().get()}
                     : std::set<const View*>{};
            std::vector<ViewPtr> parts;
            for (const auto& s : (cell ? cell->contentView() : row)->subviews())
                if (!own.count(s.get())) collect(s, parts);
            double right = 0;
            for (const auto& part : parts)
                if (!part->frame().isEmpty()) right = std::max(right, part->frameInWindow().maxX());
            if (right <= 0) return;
            std::ostringstream key;
            key << holder << place;
            reaches[key.str()] = {"a row of " + holder->className() + " (" + place + ")",
                                  row->frameInWindow().maxX() - right};
        };
        for (const auto& v : all) {
            if (shownPart(*v, screen).isEmpty()) continue;
            if (auto table = std::dynamic_pointer_cast<pf::ui::TableView>(v)) {
                for (const auto& ip : table->indexPathsForVisibleRows())
                    measure(v.get(), std::to_string(ip.section) + "." + std::to_string(ip.row), table->cellForRow(ip));
                measure(v.get(), "header", table->tableHeaderView());
                measure(v.get(), "footer", table->tableFooterView());
            } else if (std::dynamic_pointer_cast<Townpass::DetailView>(v)) {
                for (std::size_t i = 0; i < v->subviews().size(); ++i)
                    measure(v.get(), "row " + std::to_string(i), v->subviews()[i]);
            }
        }
        return reaches;
    }

    // The faults of the screen on show once turned to landscape, where it was `before` in portrait: a bar narrower
    // than the screen; a row whose content reached its right side (20 points or less from it) and stays short of
    // it now (left where the narrower width put it); and what a person cannot reach on the low screen.
    std::vector<std::string> turnedFaults(const std::map<std::string, Reach>& before) {
        std::vector<std::string> found;
        const double width = window_->bounds().width();
        std::vector<ViewPtr> all;
        for (const auto& v : window_->subviews()) collect(v, all);
        for (const auto& v : all)
            if ((std::dynamic_pointer_cast<pf::ui::NavigationBar>(v) || std::dynamic_pointer_cast<pf::ui::TabBar>(v)) &&
                v->frameInWindow().width() < width - 0.5)
                found.push_back(v->className() + " " + std::to_string(std::lround(v->frameInWindow().width())) +
                                " of " + std::to_string(std::lround(width)) + " points wide");
        for (const auto& line : outOfReach(all)) found.push_back(line);
        for (const auto& [key, now] : rowReaches()) {
            const auto was = before.find(key);
            if (was != before.end() && was->second.margin <= 20 && now.margin > 20)
                found.push_back(now.row + " ends its content " + std::to_string(std::lround(now.margin)) +
                                " points short of its right edge");
        }
        return found;
    }

    // What a person cannot bring into view on the screen on show: a control (a button, a field, a switch, ...) or a
    // scroll view itself, each of `all` that shows (not hidden, not clipped away by an ancestor), that no scroll view
    // holds and that reaches below the screen or into a navigation or tab bar; and a control that a scrolling page
    // (not a list, whose rows are made as they come into view) holds beyond what it scrolls to. A scroll view counts
    // by what its content insets leave of it: one whose insets keep its content clear of a bar scrolls it out from
    // under the bar.
    std::vector<std::string> outOfReach(const std::vector<ViewPtr>& all) {
        const Rect screen = window_->bounds();
        std::vector<Rect> bars;
        for (const auto& v : all)
            if (std::dynamic_pointer_cast<pf::ui::NavigationBar>(v) || std::dynamic_pointer_cast<pf::ui::TabBar>(v))
                bars.push_back(v->frameInWindow());
        const auto inBar = [](const View& v) {
            for (const View* p = &v; p; p = p->superview().get())
                if (dynamic_cast<const pf::ui::NavigationBar*>(p) || dynamic_cast<const pf::ui::TabBar*>(p)) return true;
            return false;
        };
        const auto points = [](double d) { return std::to_string(std::lround(d)) + " points"; };
        std::vector<std::string> found;
        for (const auto& v : all) {
            auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(v);
            if ((!scroll && !std::dynamic_pointer_cast<pf::ui::Control>(v)) || inBar(*v)) continue;
            auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
            const std::string name =
                button && !button->currentTitle().empty() ? "\"" + button->currentTitle() + "\"" : v->className();
            if (auto holder = scrollingAncestor(*v)) {
                const bool page = !std::dynamic_pointer_cast<pf::ui::TableView>(holder) &&
                                  !std::dynamic_pointer_cast<pf::ui::CollectionView>(holder) &&
                                  !std::dynamic_pointer_cast<pf::ui::TextView>(holder);
                const double bottom = v->frameInWindow().maxY() - holder->frameInWindow().y() + holder->contentOffset().y;
                const double reach =
                    std::max(holder->contentSize().height, holder->bounds().height()) + holder->contentInset().bottom;
                if (page && bottom > reach + 1)
                    found.push_back(name + " lies " + points(bottom - reach) + " beyond what its " +
                                    holder->className() + " scrolls to");
                continue;
            }
            Rect r = scroll ? v->frameInWindow().inset(scroll->contentInset()) : v->frameInWindow();
            for (auto p = v->superview(); p && !r.isEmpty(); p = p->superview())
                if (p->clipsToBounds()) r = r.intersection(p->frameInWindow());
            if (r.isEmpty()) continue;
            std::string where;
            if (r.maxY() > screen.maxY() + 0.5) where = "reaches " + points(r.maxY() - screen.maxY()) + " below the screen";
            for (const auto& bar : bars)
                if (const Rect under = r.intersection(bar); where.empty() && under.height() > 1 && under.width() > 1)
                    where = "reaches into a bar";
            if (!where.empty()) found.push_back(name + ", held by no scroll view, " + where);
        }
        return found;
    }

    std::string checkEveryScreen(const std::function<std::vector<std::string>()>& check);

    static void collect(const ViewPtr& v, std::vector<ViewPtr>& out) {
        if (v->isHidden() || v->alpha() < 0.01) return;
        out.push_back(v);
        for (const auto& s : v->subviews()) collect(s, out);
    }

    std::shared_ptr<pf::ui::TabBarController> tabs;
    sandbox::AccountService accounts;
    std::shared_ptr<sandbox::OrderService> orders;
    sandbox::HospitalService hospital{{.today = [] { return std::string("2023-11-15"); }}};
    sandbox::BranchService branches;
    std::optional<sandbox::LeisureService> leisure;
    std::optional<sandbox::DrawService> draws;
    sandbox::DesignService design;
    std::optional<sandbox::MallService> mall;
};

// What the check finds and is not mended yet, each a fault to mend in its screen and then to take out of this list
// (screen, then a part of the finding). A new finding fails the check.
const std::multimap<std::string, std::string> kAllowed = {};

bool allowed(const std::string& screen, const std::string& finding) {
    auto [from, to] = kAllowed.equal_range(screen);
    return std::any_of(from, to, [&](const auto& a) { return finding.find(a.second) != std::string::npos; });
}

// Every screen a route makes, shown as a person sees it (the home page on its tab, every other screen pushed on the
// check's stack), checked by `check` once it has settled: what is wrong with it and not allowed, one line a fault.
std::string LayoutCheck::checkEveryScreen(const std::function<std::vector<std::string>()>& check) {
    std::ostringstream report;
    const auto reportFaults = [&](const std::string& screen) {
        for (const auto& finding : check())
            if (!allowed(screen, finding)) report << screen << ": " << finding << "\n";
    };
    for (const auto& route : Townpass::routes().screens()) {
        if (route.identifier == "HomePageViewController") {
            auto home = showHomeTab();
            if (!home || !home->isAppeared()) report << route.identifier << ": never appeared on its tab\n";
            else reportFaults(route.identifier);
            continue;
        }
        auto vc = Townpass::routes().make(route);
        if (!vc) {
            report << route.identifier << ": no screen made\n";
            continue;
        }
        showCheckStack();
        nav->pushViewController(vc, false);
        settle();
        loop_->advance(3);
        settle();
        dismissAlerts();
        loop_->advance(3);
        if (nav->topViewController() == vc && !vc->isAppeared() && !allowed(route.identifier, "never appeared"))
            report << route.identifier << ": never appeared\n";
        if (nav->topViewController() == vc) reportFaults(route.identifier);
        for (const pf::ui::ViewControllerPtr& presenter : {vc, pf::ui::ViewControllerPtr(tabs)})
            if (presenter->presentedViewController()) presenter->dismissViewController(false);
        nav->popToRootViewController(false);
        settle();
        loop_->advance(3);
        dismissAlerts();
    }
    return report.str();
}

TEST_P(LayoutCheck, EveryScreenShowsItsTextsApartAndItsControlsOnTheScreen) {
    EXPECT_EQ(checkEveryScreen([this] { return faults(); }), "") << GetParam().width << "x" << GetParam().height;
}

// Every screen turned to landscape and back: its bars span the turned screen, the content of its tables' rows,
// headers and footers and of its detail's rows that reached their right side in portrait reaches it in landscape
// (none stays in the left 320 points), and every control a person may need is on the low screen or in a scroll view
// that brings it there. Before, a list kept the rows it had made for portrait, and a page built for the upright
// height left its last buttons below the turned screen with nothing to scroll.
class LandscapeCheck : public LayoutCheck {};

TEST_P(LandscapeCheck, EveryTurnedScreenLaysItsBarsAndRowsOutToTheFullWidth) {
    auto& application = pf::ui::Application::shared();
    EXPECT_EQ(checkEveryScreen([&] {
                  const auto before = rowReaches();
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
                  settle();
                  auto found = turnedFaults(before);
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
                  settle();
                  return found;
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Turned, LandscapeCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("568x320"); });

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutCheck, testing::Values(pf::ui::Size{320, 568}, pf::ui::Size{414, 736}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.width)) + "x" +
                                    std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
