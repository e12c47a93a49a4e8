// Every screen a route makes, shown on a tab's navigation stack over the loopback servers' data (a user signed in
// with a card bound and orders waiting), at the small and the large handset size and turned, as a person sees it once
// it has settled, with the package's pictures as the handset's system provides them, in each state a person reaches
// on it: as opened, with what each of its buttons opens in place (a sheet, a picker, a menu, a pop-up, an alert), with
// a row swiped open for its actions, and after each stroke that scrolls it towards its end, as the stroke ends and
// once the screen has come to rest. What is wrong is what layout_check.h finds; and, in the same states, every
// control that takes a value moved by a finger through the touch driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Detail.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/CardCache.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/PZPickerView.h"
#include "app/shell/HomePage.h"
#include "app/shell/TabBar.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/popup.h"
#include "platform/ui/render.h"
#include "platform/ui/slider.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "sandbox/account_service.h"
#include "sandbox/branch_service.h"
#include "sandbox/city.h"
#include "sandbox/draw_service.h"
#include "sandbox/hospital_service.h"
#include "sandbox/leisure_service.h"
#include "sandbox/mall_service.h"
#include "sandbox/design_service.h"
#include "sandbox/order_service.h"
#include "layout_check.h"
#include "shell_fixture.h"
#include "support/feature_fixture.h"
#include "sim/bundle.h"

namespace {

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
        // A design in progress with a line of text on it, which the designer shows with its sliders once it is
        // tapped.
        Townpass::diy_card::DraftDocument draft;
        const std::string text = "城市卡";
        draft.stickers.push_back({{Townpass::diy_card::StickerRecord::Kind::Text, 0.1f, 0.1f, 0.5f, 0.4f, 1, 0, "#FF0000"},
                                  pf::Bytes(text.begin(), text.end())});
        ASSERT_TRUE(pf::fs::writeFileAtomic(Townpass::diy_card::documentPath(Townpass::diy_card::kDraftFile),
                                            Townpass::diy_card::writeDraft(draft)));
        // A user signed in through the sign-in screen, with a card bound and orders waiting.
        Townpass::TownpassPlartform::saveSetting(Townpass::kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        const std::string user = accounts.addUser("13800000000", "123456", trueName());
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
        raiseToTheLongestData(user);
    }

    // The longest data the sandbox serves, where the check's own was shorter: a text cut only by a long value is seen
    // only with it. The card that has won prizes, bound under the longest name a card takes; a delivery address, the
    // default, to the longest street address of the city, for a receiver of a long name; a doodle among the designer's
    // materials, named by the date and time it was saved; and the draw's months and the user's prizes, fetched by
    // the draw page as when a person opens it before its winners and prizes (the check reached those pages first,
    // and found them empty).
    void raiseToTheLongestData(const std::string& user) {
        bool bound = false;
        Townpass::account_cards::addTownpassDone(nullptr, [&] { bound = true; }, "3104000000000001", "",
                                                 layout_check::kLongestCardName, true);
        waitFor([&] { return bound; });
        settle();
        loop_->advance(3);
        dismissAlerts();
        std::string street;
        for (const auto& branch : sandbox::city::branches())
            if (pf::text::utf16Length(branch.address) > pf::text::utf16Length(street)) street = branch.address;
        accounts.addAddress(user, {{"contact", layout_check::kLongPersonName}, {"mobileNo", "13800000000"},
                                   {"provinceName", "东澜省"}, {"provinceCode", "690000"}, {"cityName", ""},
                                   {"cityCode", "690100"}, {"districtName", ""}, {"districtCode", "690105"},
                                   {"address", street}, {"postcode", "691000"}, {"isDefault", "1"}});
        const auto doodle = pf::gfx::encodePng(pf::gfx::solidImage({62, 40}, {0.2, 0.2, 0.8, 1}).value());
        ASSERT_TRUE(doodle.ok());
        ASSERT_TRUE(pf::fs::writeFileAtomic(
            pf::fs::join(Townpass::userMaterialFolder(), Townpass::diy_card::dateName(pf::RunLoop::main().now())), doodle.value()));
        showCheckStack();
        auto draw = Townpass::routes().make(Townpass::Route{"GreenTravel", "GreenTravelViewController"});
        ASSERT_TRUE(draw);
        nav->pushViewController(draw, false);
        settle();
        loop_->advance(3);
        settle();
        nav->popToRootViewController(false);
        settle();
        dismissAlerts();
    }

    // The signed-in user's true name.
    virtual std::string trueName() const { return "张三"; }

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

    // What `check` finds in a state of a screen, told of the views drawn and checked as the screen opened.
    using Check = std::function<std::vector<std::string>(const std::set<const pf::ui::View*>& drawnBefore)>;
    std::string checkEveryScreen(const Check& check);
    // Shows the screen `route` makes as a person sees it (the home page on its tab, every other screen pushed on the
    // check's stack), once it has settled; null when it does not show, `report` told why.
    pf::ui::ViewControllerPtr openScreen(const Townpass::Route& route, std::ostream& report);
    // Takes the screen last pushed by openScreen off the check's stack, with what it presented.
    void closeScreen(const pf::ui::ViewControllerPtr& vc);
    pf::ui::ViewControllerPtr pushed;

    // The states a person reaches on the screen `screen` on show: as it is, with what each of its buttons opens in
    // place (a sheet, a picker, a menu, a pop-up, an alert) shown, with a row swiped open for its actions, and after
    // each stroke that scrolls it towards its end (as the stroke ends, and at rest); `report` is told of each (its
    // name). A tap that leaves the screen is undone, and so is what it opened.
    void visitStates(const pf::ui::ViewControllerPtr& screen,
                     const std::function<void(const std::string&, const std::set<const pf::ui::View*>&)>& report);
    // Puts `screen` back on show at the top of its stack, closing what shows over it; false when it has left its
    // stack or no longer shows (another tab, another root).
    bool backTo(const pf::ui::ViewControllerPtr& screen);
    // Closes what shows over the screens (alerts, sheets, pickers, pop-ups, presented screens).
    void closeOverlays();
    // Each control that takes a value among the views shown now (a slider, a switch, a segmented control, a picker's
    // first wheel), but for those in `movedBefore`, moved by a finger through the touch driver and then back: one
    // line for each that answers no touch (its value stays, nothing opens).
    std::vector<std::string> valueControlFaults(const std::set<const pf::ui::View*>& movedBefore);
    // The buttons on show that a tap reaches, but the back button, by name (its title, else its accessibility label or
    // identifier): a button of each name once.
    std::vector<std::pair<std::string, std::shared_ptr<pf::ui::Button>>> buttonsOnShow();
    // Where each view on show lies in the window and how opaque it is: what a person sees move.
    std::vector<std::tuple<const pf::ui::View*, pf::ui::Rect, double>> placement();
    // Whether the strokes of visitStates are made on the screen turned to landscape.
    bool strokesTurned = false;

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

// Texts their screen shows in one line of a fixed width, cut where they run longer (screen, a part of the finding,
// why). A line narrower than the room its row has beside it is not one of them.
struct OneLine {
    const char* screen;
    const char* finding;
    const char* why;
};
const OneLine kOneLine[] = {
    {"MessageViewController", "is drawn cut short",
     "a message's row shows its title and its text in a line each, as wide as the row; the message's page shows them "
     "whole"},
};

bool allowed(const std::string& screen, const std::string& finding) {
    auto [from, to] = kAllowed.equal_range(screen);
    if (std::any_of(from, to, [&](const auto& a) { return finding.find(a.second) != std::string::npos; })) return true;
    // A line cut where its row had the room for it is no line of a fixed width.
    if (finding.find("where its row has the room") != std::string::npos) return false;
    return std::any_of(std::begin(kOneLine), std::end(kOneLine), [&](const OneLine& l) {
        return screen == l.screen && finding.find(l.finding) != std::string::npos;
    });
}

void LayoutCheck::closeOverlays() {
    dismissAlerts();
    if (auto browser = Townpass::PhotoBrowser::visibleBrowser()) browser->dismiss();
    for (const auto& popup : pf::ui::Popup::visiblePopups()) popup->dismiss();
    for (const auto& v : layout_check::shownViews(*window_)) {
        if (auto sheet = std::dynamic_pointer_cast<pf::ui::ActionSheet>(v)) sheet->dismiss();
        if (auto picker = std::dynamic_pointer_cast<pf::ui::StringPickerSheet>(v)) picker->userCancel();
        if (auto picker = std::dynamic_pointer_cast<Townpass::PZPickerView>(v)) picker->cancelButtonPressed();
        // A filter bar's panel, open over the list under it, closes by its button as it opened.
        if (auto menu = std::dynamic_pointer_cast<Townpass::GXOptionMenu>(v); menu && menu->isBottomViewShowing())
            menu->optionPressed();
    }
    for (int round = 0; round < 4; ++round) {
        bool dismissed = false;
        for (const auto& screen : pf::ui::visibleViewControllerChain(*window_))
            if (screen->presentedViewController()) {
                screen->dismissViewController(false);
                dismissed = true;
                break;
            }
        if (!dismissed) break;
    }
    settle();
    loop_->advance(1);
    settle();
    dismissAlerts();
}

bool LayoutCheck::backTo(const pf::ui::ViewControllerPtr& screen) {
    closeOverlays();
    auto stack = screen->navigationController();
    if (!stack) return false;
    const auto& screens = stack->viewControllers();
    if (std::find(screens.begin(), screens.end(), screen) == screens.end()) return false;
    stack->popToViewController(screen, false);
    settle();
    loop_->advance(3);
    return stack->topViewController() == screen && screen->isAppeared();
}

std::vector<std::string> LayoutCheck::valueControlFaults(const std::set<const pf::ui::View*>& movedBefore) {
    std::vector<std::string> found;
    pf::ui::Driver driver(window_);
    // What shows over the screen: an answer of its own (a confirmation, a sheet, another screen).
    const auto overlays = [&] {
        std::size_t n = pf::ui::AlertView::visibleAlerts().size() + pf::ui::Popup::visiblePopups().size();
        for (const auto& screen : pf::ui::visibleViewControllerChain(*window_)) n += screen->presentedViewController() ? 1 : 0;
        return n;
    };
    const std::vector<pf::ui::ViewPtr> shown = layout_check::shownViews(*window_);
    for (const auto& v : shown) {
        if (movedBefore.count(v.get()) || !v->window() || v->isEffectivelyHidden()) continue;
        auto slider = std::dynamic_pointer_cast<pf::ui::Slider>(v);
        auto toggle = std::dynamic_pointer_cast<pf::ui::Switch>(v);
        auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(v);
        auto picker = std::dynamic_pointer_cast<pf::ui::PickerView>(v);
        if (!slider && !toggle && !segments && !picker) continue;
        if (auto control = std::dynamic_pointer_cast<pf::ui::Control>(v); control && !control->isEnabled()) continue;
        std::string name = slider ? "slider" : toggle ? "switch" : segments ? "segments" : "picker";
        if (!v->accessibilityLabel().empty()) name += " " + v->accessibilityLabel();
        else if (!v->accessibilityIdentifier().empty()) name += " " + v->accessibilityIdentifier();
        if (segments && segments->numberOfSegments() < 2) continue;
        if (picker && (picker->numberOfComponents() < 1 || picker->numberOfRows(0) < 2)) continue;
        // One scrolled out of its list's view is brought into it by strokes, as a person would; one a finger cannot
        // reach even so (under a loading view that comes and goes, off the screen) is the layout check's to tell.
        auto reach = driver.checkReachable(v);
        if (!reach && !v->accessibilityLabel().empty()) {
            (void)driver.scrollTo(v->accessibilityLabel());
            settle();
            reach = driver.checkReachable(v);
        }
        if (!reach) continue;
        // The value a person reads, and a finger's move to another one.
        std::function<std::string()> value;
        std::function<pf::Result<void>(bool back)> move;
        if (slider) {
            const double from = slider->value(), low = slider->minimum(), high = slider->maximum();
            const double to = from < (low + high) / 2 ? low + (high - low) * 0.75 : low + (high - low) * 0.25;
            value = [slider] { return pf::text::formatNumber(slider->value()); };
            move = [&driver, slider, from, to](bool back) { return driver.slideView(slider, back ? from : to); };
        } else if (toggle) {
            value = [toggle] { return std::string(toggle->isOn() ? "on" : "off"); };
            move = [&driver, toggle](bool) { return driver.tapView(toggle); };
        } else if (segments) {
            const long from = std::max(0L, segments->selectedSegmentIndex());
            const auto to = static_cast<std::size_t>((from + 1) % static_cast<long>(segments->numberOfSegments()));
            value = [segments] { return std::to_string(segments->selectedSegmentIndex()); };
            // A tap on the segment's title, at this control where the title shows in more than one place.
            move = [&driver, segments, from, to](bool back) -> pf::Result<void> {
                const std::string title = segments->titleForSegment(back ? static_cast<std::size_t>(from) : to);
                const auto places = driver.tappable(title);
                const auto at = std::find(places.begin(), places.end(), segments);
                if (at == places.end()) return pf::makeError("no tap reaches its segment " + title);
                return driver.tap(places.size() == 1 ? title : title + " #" + std::to_string(at - places.begin() + 1));
            };
        } else {
            const long from = std::max(0L, picker->selectedRow(0)), to = (from + 1) % picker->numberOfRows(0);
            value = [picker] { return std::to_string(picker->selectedRow(0)); };
            move = [&driver, picker, from, to](bool back) { return driver.selectRow(picker->titleForRow(back ? from : to, 0)); };
        }
        const std::string before = value();
        const std::size_t overlaid = overlays();
        auto moved = move(false);
        settle();
        const std::string after = value();
        const bool answered = after != before || overlays() != overlaid;
        if (!moved) found.push_back(name + ": answers no touch (" + moved.error().message + ")");
        else if (!answered) found.push_back(name + ": moved by a finger, its value stays " + before);
        dismissAlerts();
        settle();
        if (after != before && v->window() && !v->isEffectivelyHidden()) {
            (void)move(true);
            settle();
            dismissAlerts();
        }
    }
    return found;
}

void LayoutCheck::visitStates(const pf::ui::ViewControllerPtr& screen,
                              const std::function<void(const std::string&, const std::set<const pf::ui::View*>&)>& report) {
    const auto back = [&] { return backTo(screen); };
    const auto onShow = [&] {
        auto top = screen->navigationController() ? screen->navigationController()->topViewController() : nullptr;
        return top == screen && !screen->presentedViewController() && screen->isAppeared();
    };
    report("", {});
    // The views as opened, held while the states are visited (so that no later view takes one's place in memory):
    // the later states do not draw them again.
    const std::vector<pf::ui::ViewPtr> opened = layout_check::shownViews(*window_);
    std::set<const pf::ui::View*> drawnBefore;
    for (const auto& v : opened) drawnBefore.insert(v.get());
    // What each button opens in place: a button of each name once (the rows' 预约 alike).
    pf::ui::Driver driver(window_);
    std::vector<std::shared_ptr<pf::ui::Button>> buttons;
    for (const auto& [name, button] : buttonsOnShow()) buttons.push_back(button);
    std::set<std::string> alertsSeen;
    for (const auto& button : buttons) {
        if (!onShow() && !back()) return;
        if (!button->window() || !driver.checkReachable(button)) continue;
        const std::size_t before = layout_check::shownViews(*window_).size();
        std::string name = button->currentTitle().empty() ? button->accessibilityLabel() : button->currentTitle();
        if (name.empty()) name = button->accessibilityIdentifier();
        (void)driver.tapView(button);
        settle();
        loop_->advance(1);
        settle();
        const auto alerts = pf::ui::AlertView::visibleAlerts();
        const bool alertShows = !alerts.empty();
        const bool newAlert = alertShows && alertsSeen.insert(alerts.back()->title() + alerts.back()->message()).second;
        const bool inPlace = screen->presentedViewController() ||
                             (screen->navigationController() && screen->navigationController()->topViewController() == screen);
        if (inPlace && (alertShows ? newAlert : layout_check::shownViews(*window_).size() != before))
            report("with \"" + name + "\" tapped", drawnBefore);
        closeOverlays();
    }
    if (!onShow() && !back()) return;
    // A row that offers actions to a swipe, swiped open by a finger: the first such row on show, with its actions
    // at its right end and its content slid aside for them; then closed again.
    for (const auto& v : layout_check::shownViews(*window_)) {
        auto row = std::dynamic_pointer_cast<pf::ui::TableViewCell>(v);
        if (!row || !driver.swipeView(row, pf::ui::SwipeLeft)) continue;
        settle();
        report("with a row swiped", drawnBefore);
        if (!onShow() && !back()) return;
        if (row->window()) (void)driver.swipeView(row, pf::ui::SwipeRight);
        settle();
        break;
    }
    // Scrolled stroke by stroke to its end, through the front-most scrolling view: each stroke as the finger leaves
    // it (what the screen's scroll handler did meanwhile: a bar hidden, a header faded), and again once the screen
    // has come to rest after it, when anything shown has moved or faded since. A screen checked at its end only
    // hid a text drawn across the bar's title after the first stroke, and rows left resting past their end once a
    // hidden bar had let them grow.
    // The turned check makes its strokes on the turned screen, where a page has less room and scrolls the farther.
    auto& application = pf::ui::Application::shared();
    if (strokesTurned) {
        application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
        settle();
    }
    for (int stroke = 1; stroke <= 8 && driver.scroll("", pf::ui::Driver::Scroll::Down); ++stroke) {
        settle();
        const std::string state = "after scroll stroke " + std::to_string(stroke);
        const auto moving = placement();
        report(state, drawnBefore);
        loop_->advance(1);
        settle();
        if (placement() != moving) report(state + ", at rest", drawnBefore);
    }
    if (strokesTurned) {
        application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
        settle();
    }
}

std::vector<std::pair<std::string, std::shared_ptr<pf::ui::Button>>> LayoutCheck::buttonsOnShow() {
    std::vector<std::pair<std::string, std::shared_ptr<pf::ui::Button>>> buttons;
    std::set<std::string> names;
    pf::ui::Driver driver(window_);
    for (const auto& v : layout_check::shownViews(*window_)) {
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(v);
        if (!button || !button->isEnabled() || button->actionCount(pf::ui::TouchUpInside) == 0) continue;
        if (auto bar = std::dynamic_pointer_cast<pf::ui::NavigationBar>(button->superview());
            bar && bar->backButton() == button)
            continue;
        std::string name = button->currentTitle();
        if (name.empty()) name = button->accessibilityLabel();
        if (name.empty()) name = button->accessibilityIdentifier();
        if (name.empty() || !names.insert(name).second || !driver.checkReachable(button)) continue;
        buttons.emplace_back(name, button);
    }
    return buttons;
}

std::vector<std::tuple<const pf::ui::View*, pf::ui::Rect, double>> LayoutCheck::placement() {
    std::vector<std::tuple<const pf::ui::View*, pf::ui::Rect, double>> shown;
    window_->layoutIfNeeded();
    for (const auto& v : layout_check::shownViews(*window_)) shown.emplace_back(v.get(), v->frameInWindow(), v->alpha());
    return shown;
}

// Every screen a route makes, shown as a person sees it (the home page on its tab, every other screen pushed on the
// check's stack), checked by `check` in each of its states once it has settled: what is wrong with it and not
// allowed, one line a fault.
std::string LayoutCheck::checkEveryScreen(const Check& check) {
    std::ostringstream report;
    for (const auto& route : Townpass::routes().screens()) {
        const std::string id = route.identifier;
        auto vc = openScreen(route, report);
        if (vc)
            visitStates(vc, [&](const std::string& state, const std::set<const pf::ui::View*>& drawnBefore) {
                const std::string where = state.empty() ? id : id + " " + state;
                for (const auto& finding : check(drawnBefore))
                    if (!allowed(id, finding)) report << where << ": " << finding << "\n";
            });
        closeScreen(vc);
    }
    return report.str();
}

pf::ui::ViewControllerPtr LayoutCheck::openScreen(const Townpass::Route& route, std::ostream& report) {
    if (route.identifier == "HomePageViewController") {
        auto home = showHomeTab();
        if (home && home->isAppeared()) return home;
        report << route.identifier << ": never appeared on its tab\n";
        return nullptr;
    }
    auto vc = Townpass::routes().make(route);
    if (!vc) {
        report << route.identifier << ": no screen made\n";
        return nullptr;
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
    pushed = vc;
    return nav->topViewController() == vc ? vc : nullptr;
}

void LayoutCheck::closeScreen(const pf::ui::ViewControllerPtr& vc) {
    // (The home page stays on its tab; a pushed screen is taken off the check's stack with what it presented.)
    if (tabs->presentedViewController()) {
        tabs->dismissViewController(false);
        settle();
    }
    if (!pushed || (vc && vc != pushed)) return;
    for (const pf::ui::ViewControllerPtr& presenter : {pushed, pf::ui::ViewControllerPtr(tabs)})
        if (presenter->presentedViewController()) presenter->dismissViewController(false);
    pushed = nullptr;
    nav->popToRootViewController(false);
    settle();
    loop_->advance(3);
    dismissAlerts();
}

TEST_P(LayoutCheck, EveryScreenShowsItsTextsApartAndItsControlsOnTheScreen) {
    EXPECT_EQ(checkEveryScreen([this](const std::set<const pf::ui::View*>& drawnBefore) {
                  return layout_check::faults(*window_, drawnBefore);
              }),
              "")
        << GetParam().width << "x" << GetParam().height;
}

// Every control that takes a value, on every screen in each state a person reaches there, moves under a finger: a
// slider's thumb dragged along its track, a switch or a segment tapped, a picker's wheel turned to another row, each
// through the touch driver; a control that answers no touch is a fault. Before, the sticker's and the doodle pad's
// sliders took no drag at all, and their tests set the values directly.
class ValueControlCheck : public LayoutCheck {};

TEST_P(ValueControlCheck, EveryValueControlOnEveryScreenMovesByTouch) {
    EXPECT_EQ(checkEveryScreen([this](const std::set<const pf::ui::View*>& movedBefore) {
                  return valueControlFaults(movedBefore);
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Upright, ValueControlCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("320x568"); });

// Every control on every screen, as the screen opens, answers a tap: tapped once at its middle through the touch
// driver, it opens something, changes what shows, asks, says why not, sends a request or keeps something (a
// setting, a data file, a line of the log); the screen is closed back or made afresh after each tap that changed
// it. `kQuiet` names the controls that may change nothing, and why: they are not tapped. Before, the page dots of
// the band's banner and of the cards' carousel, the band status's month title and the rows of the works (between
// their two tiles) took a tap and did nothing with it; they show as what they are, indicators and holders, that
// take none.
class TapCheck : public LayoutCheck {
protected:
    // Whether a file of the application's was written since `since`: its data, not its caches, nor its settings'
    // file (its settings are compared by value; their file is written on a queue of its own, at its own time).
    bool fileWrittenSince(std::filesystem::file_time_type since) const {
        const std::filesystem::path caches = pf::AppPaths::current().caches(),
                                    settings = pf::UserDefaults::standard().filePath();
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path() == caches) it.disable_recursion_pending();
            else if (it->path() != settings && it->is_regular_file(error) && it->last_write_time(error) >= since)
                return true;
        }
        return false;
    }
};

constexpr const char* kNoBandUser =
    "the check's band hub has no user (none was set up on the 智能手表 tab): the values rest at their least and there is "
    "no one to save; with one they answer (the band scenarios)";
// The controls that may change nothing when tapped on their screen as the check opens it, left untapped (screen, a
// part of the control as `"NAME" (a CLASS)`, why).
struct Quiet {
    const char* screen;
    const char* control;
    const char* why;
};
const std::vector<Quiet> kQuiet = {
    {"UglyHomePageViewController", "(a Button)",
     "the second operator's fixed grid under the banner: its buttons' actions do nothing"},
    {"UserInfoViewController", "\"版本更新\"",
     "the version row offers the update only once the version check found a newer version (it shows no arrow until "
     "then); the check's sandbox serves none"},
    {"SettingsClockViewController", "\"完成\"",
     "hands the picked time to the screen that opened the picker and goes back to it; opened by its route alone, it "
     "has no one to hand it to"},
    {"RechargeSuccessViewController", "\"返回\"",
     "goes back to the band's first screen, which the check's stack, holding the page alone, does not hold"},
    {"HospitalResultViewController", "\"完 成\"",
     "goes back to the patients' screen, and does nothing where none is under it (the check's stack holds none)"},
    {"HospitalUserViewController", "\"预约记录\"", "with no patient added (the check's user has none) it does nothing"},
    {"HospitalExpertViewController", "\"所有部门",
     "opened by its route without a hospital's schedule, there is no department to pick from"},
    {"BranchRouteViewController", "\"搜索\"", "while the start reads 我的位置 there is nothing to search for"},
    {"NearbyViewController", "\"我的位置\"",
     "with the handset's position unknown (the check gives none) the map already says so over it; the button centres "
     "the map on the person once a position is known"},
    {"ShopDetailTableViewController", "\"地图\"", "opened by its route without a merchant: no place to show"},
    {"ShopDetailTableViewController", "\"拨打\"", "opened by its route without a merchant: no number to call"},
    {"LeisureCardSetDetailViewController", "\"我要办理\"",
     "opened by its route without a set: a set sold neither way (no sale flag) has nothing to start"},
    {"OrderViewController", "\"－\"", "the quantity is 1, the least it takes"},
    {"OrderConfirmViewController", "\"卡片图片\"",
     "opened by its route without an order, no picture shows to open full screen"},
    {"DrawViewController", "\"画笔\"", "the pen is the tool as the pad opens; tapped, it stays the tool"},
    {"DetailViewController", "\"日曲线\"",
     "the day's graph tells the value of the point touched; with no band bound (the check's user has none) the day "
     "has no points"},
    {"BodySettingsViewController", "\"-", kNoBandUser},
    {"BodySettingsViewController", "\"保存\"", kNoBandUser},
    {"ModifyUserInfoViewController", "\"-", kNoBandUser},
    {"ModifyUserInfoViewController", "\"完成\"", kNoBandUser},
};

bool quiet(const std::string& screen, const std::string& control) {
    return std::any_of(kQuiet.begin(), kQuiet.end(), [&](const Quiet& q) {
        return screen == q.screen && control.find(q.control) != std::string::npos;
    });
}

TEST_P(TapCheck, EveryControlOnEveryScreenAnswersATap) {
    // The lines the application logs, from every thread.
    const auto logged = std::make_shared<std::atomic<std::size_t>>(0);
    pf::setLogSink([logged](std::string_view) { ++*logged; });
    std::size_t lines = 0;
    pf::Dict settings;
    std::filesystem::file_time_type marked;
    layout_check::TapWalk walk{
        .mark =
            [&] {
                operatorServer().clearReceived();
                lines = *logged;
                settings = pf::UserDefaults::standard().storedValues();
                marked = std::filesystem::file_time_type::clock::now();
            },
        .changed =
            [&] {
                std::string what;
                if (!operatorServer().received().empty()) what += " a request";
                if (*logged != lines) what += " the log";
                if (!(pf::UserDefaults::standard().storedValues() == settings)) what += " a setting";
                if (fileWrittenSince(marked)) what += " a file";
                return what;
            },
        .letRun =
            [&] {
                loop_->advance(0.5);
                settle();
            },
    };
    std::ostringstream report;
    for (const auto& route : Townpass::routes().screens()) {
        const std::string id = route.identifier;
        auto screen = openScreen(route, report);
        if (screen) {
            walk.back = [&] { return backTo(screen); };
            walk.restore = [&] {
                closeOverlays();
                closeScreen(screen);
                std::ostringstream ignored;
                screen = openScreen(route, ignored);
                return screen != nullptr;
            };
            walk.presentAfresh = [&] {
                if (id == "HomePageViewController") return false;
                closeOverlays();
                closeScreen(screen);
                screen = Townpass::routes().make(route);
                if (!screen) return false;
                showCheckStack();
                if (!tabs->presentViewController(pf::ui::NavigationController::withRoot(screen), false)) return false;
                settle();
                loop_->advance(3);
                settle();
                dismissAlerts();
                loop_->advance(3);
                return screen->isAppeared();
            };
            walk.mayStaySilent = [&](const std::string& control) { return quiet(id, control); };
            for (const auto& finding : layout_check::deadControls(*window_, walk))
                report << id << ": " << finding << "\n";
        }
        closeScreen(screen);
    }
    EXPECT_EQ(report.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Upright, TapCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("320x568"); });

// Every screen turned to landscape and back, and scrolled stroke by stroke while turned: its bars span the turned
// screen, the content of its tables' rows,
// headers and footers and of its detail's rows that reached their right side in portrait reaches it in landscape
// (none stays in the left 320 points), and every control a person may need is on the low screen or in a scroll view
// that brings it there, and a row of boxes that shares the screen's width upright shares the turned one. Before, a list
// kept the rows it had made for portrait, a page built for the upright height left its last buttons below the turned
// screen with nothing to scroll, and the merchants' three filter boxes kept their upright widths with wide gaps.
class LandscapeCheck : public LayoutCheck {};

TEST_P(LandscapeCheck, EveryTurnedScreenLaysItsBarsAndRowsOutToTheFullWidth) {
    auto& application = pf::ui::Application::shared();
    strokesTurned = true;
    EXPECT_EQ(checkEveryScreen([&](const std::set<const pf::ui::View*>& drawnBefore) {
                  // A state reached on the turned screen (after a stroke there) is checked as it is.
                  if (pf::ui::isLandscape(application.deviceOrientation())) {
                      auto found = layout_check::turnedFaults(*window_, {});
                      for (auto& fault : layout_check::faults(*window_, drawnBefore)) found.push_back(std::move(fault));
                      return found;
                  }
                  const auto before = layout_check::rowReaches(*window_);
                  const auto rows = layout_check::sharedRows(*window_);
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
                  settle();
                  auto found = layout_check::turnedFaults(*window_, before);
                  for (auto& fault : layout_check::sharedRowFaults(*window_, rows)) found.push_back(std::move(fault));
                  for (auto& fault : layout_check::faults(*window_, drawnBefore)) found.push_back(std::move(fault));
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
                  settle();
                  return found;
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Turned, LandscapeCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("568x320"); });

// Every screen, in each state a person reaches upright (as opened, with what a button opens, after each stroke),
// turned to landscape and back upright: every view is where it was before the turn, scrolled as it was, and shown or
// hidden as it was. Before, a turn read each screen's layout again at the turned size, and the turn back dropped
// what lay near the foot of the low screen by the difference of the heights (the password form's 提交, the ranking's
// rows, the watch wallet's switch, the balance's rows, the add-card form's 确定: 248 points each).
class TurnBackCheck : public LayoutCheck {};

TEST_P(TurnBackCheck, EveryScreenTurnedAndBackShowsEachViewWhereItWas) {
    auto& application = pf::ui::Application::shared();
    EXPECT_EQ(checkEveryScreen([&](const std::set<const pf::ui::View*>&) {
                  // Compared at rest: what the screen was still loading comes in before, not during the turn.
                  settle();
                  // (The views are held through the turns, so that no new view takes the place of one in memory.)
                  const auto held = layout_check::shownViews(*window_);
                  const auto before = layout_check::placements(*window_);
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
                  settle();
                  application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
                  settle();
                  return layout_check::movedViews(before, layout_check::placements(*window_));
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(TurnedAndBack, TurnBackCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("320x568"); });


// Every screen turned in the middle of something, as a person turns the handset: opened turned and then upright, laid
// out as opened upright; every choice moved away from where the screen opens it (a field filled with the longest text
// it takes), turned and back: the choices as made, every view where it was, and what its sending control then sends
// and shows as without the turn; and the longest texts, typed or served, whole where their line has the room and
// never cut inside a figure, upright and turned, a text view a person types in filled with the longest text too. Before, the card mall's card detail forgot its quantity and its face
// on a turn and ordered one of the first face, the records' tab strip opened turned lay beyond the right edge, and a
// true name as long as the rename takes was cut in the personal centre's header with half its width empty.
class TurnedStatesCheck : public LayoutCheck {
protected:
    std::string trueName() const override { return layout_check::kLongestTrueName; }
    // What a screen's turned states show wrong and is not allowed, one line a fault.
    std::string checkTurnedStates(const std::function<std::vector<std::string>(const Townpass::Route&)>& check) {
        std::ostringstream report;
        for (const auto& route : Townpass::routes().screens()) {
            std::set<std::string> told;
            for (const auto& finding : check(route))
                if (!allowed(route.identifier, finding) && told.insert(finding).second)
                    report << route.identifier << ": " << finding << "\n";
        }
        return report.str();
    }
    // (Settled without the clock running on: a banner that turns its pages by itself stays as it was.)
    void letRun() { settle(); }
    // Opens the screen afresh (see openScreen), with the handset as it is turned now: false when it does not show.
    bool reopen(const Townpass::Route& route, pf::ui::ViewControllerPtr& screen) {
        closeOverlays();
        closeScreen(screen);
        std::ostringstream ignored;
        screen = openScreen(route, ignored);
        return screen != nullptr;
    }
};

TEST_P(TurnedStatesCheck, EveryScreenOpenedTurnedOrTurnedMidChoiceKeepsItsChoicesAndItsPlaces) {
    EXPECT_EQ(checkTurnedStates([&](const Townpass::Route& route) {
                  std::vector<std::string> found;
                  pf::ui::ViewControllerPtr screen;
                  const auto open = [&] { return reopen(route, screen); };
                  const auto close = [&] {
                      closeOverlays();
                      closeScreen(screen);
                      screen = nullptr;
                  };
                  for (auto& f : layout_check::openedTurnedFaults(*window_, open, close, [this] { letRun(); }))
                      found.push_back(std::move(f));
                  if (!open()) return found;
                  // The longest texts the sandbox serves, as opened, upright and turned.
                  for (auto& f : layout_check::longTextFaults(*window_)) found.push_back(std::move(f));
                  layout_check::turnTo(*window_, pf::ui::DeviceOrientation::LandscapeLeft, [this] { letRun(); });
                  for (auto& f : layout_check::longTextFaults(*window_)) found.push_back("turned: " + std::move(f));
                  layout_check::turnTo(*window_, pf::ui::DeviceOrientation::Portrait, [this] { letRun(); });
                  // Its texts of many lines filled with the longest a person types, then the screen afresh.
                  if (!layout_check::typedTextViews(*window_).empty()) {
                      for (auto& f : layout_check::filledTextViewFaults(*window_, [this] { letRun(); }))
                          found.push_back(std::move(f));
                      if (!open()) return found;
                  }
                  const layout_check::TurnWalk walk{
                      .letRun = [this] { letRun(); },
                      .restore = open,
                      .mark = [this] { operatorServer().clearReceived(); },
                      .sent =
                          [this] {
                              std::string sent;
                              for (const auto& r : operatorServer().received())
                                  sent += r.serMethod + " " + sandbox::parameters(r).dump() + "\n";
                              return sent;
                          },
                  };
                  for (auto& f : layout_check::choiceTurnFaults(*window_, walk)) found.push_back(std::move(f));
                  close();
                  return found;
              }),
              "");
}

// Every overlay a screen's buttons open in place (a picker sheet, an action sheet, an alert, a progress box, a
// picture full screen, a crop editor, a side menu, an option menu), opened upright and then turned, and opened turned
// and then upright: laid out as the same overlay opened in that orientation, and nothing of the screen behind it
// taking a tap inside it. Before, the department picker turned let the doctor's row show between its bar and its
// wheel and take a tap there, and the firmware box shown upright ran off the turned screen.
TEST_P(TurnedStatesCheck, EveryOverlayTurnedWhileOpenIsLaidOutForItsWindow) {
    EXPECT_EQ(checkTurnedStates([&](const Townpass::Route& route) {
                  std::vector<std::string> found;
                  pf::ui::ViewControllerPtr screen;
                  if (!reopen(route, screen)) return found;
                  std::vector<std::string> names;
                  // (The tab bar's tabs switch the content below it: no overlay of the screen's.)
                  for (const auto& [name, button] : buttonsOnShow())
                      if (!tabs || !button->isDescendantOf(tabs->tabBar().get())) names.push_back(name);
                  for (const auto& name : names) {
                      if (!backTo(screen) && !reopen(route, screen)) break;
                      const auto open = [&, name = name] {
                          for (const auto& [shownName, button] : buttonsOnShow())
                              if (shownName == name) {
                                  (void)pf::ui::Driver(window_).tapView(button);
                                  letRun();
                                  const bool inPlace =
                                      screen->presentedViewController() ||
                                      (screen->navigationController() &&
                                       screen->navigationController()->topViewController() == screen);
                                  if (!inPlace) (void)backTo(screen);
                                  return inPlace;
                              }
                          return false;
                      };
                      const auto close = [&] {
                          closeOverlays();
                          (void)backTo(screen);
                      };
                      for (auto& f : layout_check::overlayTurnFaults(*window_, open, close, [this] { letRun(); }))
                          found.push_back("\"" + name + "\" " + std::move(f));
                      pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
                      settle();
                  }
                  closeOverlays();
                  closeScreen(screen);
                  return found;
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Upright, TurnedStatesCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("320x568"); });

// Every screen signed in as one user with that user's data entered (cards bound, addresses kept, a receiver picked on
// the mall's order form), then signed out and in as a second user by touch, then back as the first: the second user
// is shown and sends none of the first user's values (each compared, text by text, with what the sandbox holds for
// the first user: phone, names, cards, receivers), and the first user, back, sees each value again where it showed
// before. Before, the receiver picked on the order form lasted for the run: the second user's form showed the first
// user's receiver and would have sent the order to that door.
class TwoUsersCheck : public LayoutCheck {
protected:
    // What a walk found: by screen, the first user's values it showed, and those it sent.
    struct Found {
        std::map<std::string, std::set<std::string>> shown, sent;
    };

    // The texts a person reads as the user's own, as the sandbox holds them: the phone, the names, each card's
    // number, name, holder and identity number, each address's receiver, phone and street. A street that is also a
    // branch's (every user sees the branches) is not the user's alone.
    std::set<std::string> personalValues(const std::string& userId) const {
        std::set<std::string> values, branchStreets;
        for (const auto& branch : sandbox::city::branches()) branchStreets.insert(branch.address);
        const auto add = [&](const sandbox::Json& record, std::initializer_list<const char*> names) {
            for (const char* name : names)
                if (auto v = record.find(name); v != record.end() && v->is_string() && !v->get<std::string>().empty() &&
                                                !branchStreets.count(v->get<std::string>()))
                    values.insert(v->get<std::string>());
        };
        const sandbox::Json held = accounts.state();
        for (const auto& user : held["users"]) {
            if (user["id"] != userId) continue;
            add(user, {"phone", "userName", "trueName"});
            for (const auto& card : user["cards"]) add(card, {"cardNo", "alias", "trueName", "idNo"});
            for (const auto& address : user["addresses"]) add(address, {"contact", "mobileNo", "address"});
        }
        return values;
    }

    // Every screen opened as a person sees it (openScreen), with what it shows (the touch driver's reading of the
    // screen) and what it sends as it opens: the values of `values` among them, and `userId` sent as a value.
    Found walk(const std::set<std::string>& values, const std::string& userId) {
        Found found;
        std::ostringstream ignored;
        for (const auto& route : Townpass::routes().screens()) {
            operatorServer().clearReceived();
            auto screen = openScreen(route, ignored);
            if (screen) {
                const std::string shown = pf::ui::Driver(window_).describe();
                for (const auto& value : values)
                    if (shown.find(value) != std::string::npos) found.shown[route.identifier].insert(value);
                for (const auto& request : operatorServer().received())
                    collectSent(sandbox::parameters(request), values, userId, request.serMethod,
                                found.sent[route.identifier]);
            }
            closeScreen(screen);
        }
        return found;
    }
    static void collectSent(const sandbox::Json& json, const std::set<std::string>& values, const std::string& userId,
                            const std::string& method, std::set<std::string>& into) {
        if (json.is_object() || json.is_array()) {
            for (const auto& member : json) collectSent(member, values, userId, method, into);
            return;
        }
        if (!json.is_string()) return;
        const std::string text = json.get<std::string>();
        if (text == userId) into.insert(method + " the user id " + userId);
        for (const auto& value : values)
            if (text.find(value) != std::string::npos) into.insert(method + " " + value);
    }

    // The screen the route of `identifier` makes, shown (openScreen); fails the test when none shows.
    pf::ui::ViewControllerPtr openByName(const std::string& identifier) {
        for (const auto& route : Townpass::routes().screens())
            if (route.identifier == identifier) {
                std::ostringstream report;
                auto screen = openScreen(route, report);
                EXPECT_TRUE(screen) << report.str();
                return screen;
            }
        ADD_FAILURE() << "no route makes " << identifier;
        return nullptr;
    }
    // 退出登录 on the personal centre and 确定 on its question, as a person signs out.
    void signOutByTouch() {
        auto centre = openByName("UserInfoViewController");
        ASSERT_TRUE(centre);
        ASSERT_TRUE(tap("退出登录"));
        tapAlert("确定");
        settle();
        loop_->advance(3);
        closeOverlays();
        closeScreen(centre);
        ASSERT_FALSE(Townpass::isLoginAlready());
    }
    // The phone and the password typed on the sign-in screen and 登录 tapped: the id of the user signed in.
    std::string signInByTouch(const std::string& phone, const std::string& password) {
        auto login = openByName("LoginViewController");
        if (!login) return "";
        EXPECT_TRUE(type("phoneNoTF", phone));
        EXPECT_TRUE(type("pwdTF", password));
        EXPECT_TRUE(tap("登录"));
        settle();
        loop_->advance(3);
        settle();
        closeOverlays();
        closeScreen(login);
        return Townpass::currentUserID();
    }
    static std::string lines(const std::map<std::string, std::set<std::string>>& byScreen, const std::string& what) {
        std::string all;
        for (const auto& [screen, values] : byScreen)
            for (const auto& value : values) all += screen + ": " + what + " " + value + "\n";
        return all;
    }
};

TEST_P(TwoUsersCheck, ASecondUserSeesAndSendsNoneOfTheFirstUsersDataAndTheFirstFindsItAllAgain) {
    const std::string first = Townpass::currentUserID();
    ASSERT_FALSE(first.empty());
    // The first user keeps a second address and picks it on the mall's order form as the receiver.
    accounts.addAddress(first, {{"contact", "林小红"}, {"mobileNo", "13812345678"}, {"provinceName", "东澜省"},
                                {"provinceCode", "690000"}, {"cityName", ""}, {"cityCode", "690100"},
                                {"districtName", ""}, {"districtCode", "690105"}, {"address", "湖心南路1号"},
                                {"postcode", "691000"}, {"isDefault", "0"}});
    auto form = openByName("OrderViewController");
    ASSERT_TRUE(form);
    ASSERT_TRUE(tap("收货地址"));
    settle();
    loop_->advance(3);
    ASSERT_TRUE(tap("林小红"));
    settle();
    loop_->advance(3);
    ASSERT_TRUE(shows("林小红")) << screenText();
    closeScreen(form);

    const std::set<std::string> values = personalValues(first);
    const Found asFirst = walk(values, first);
    ASSERT_TRUE(asFirst.shown.count("OrderViewController") && asFirst.shown.at("OrderViewController").count("林小红"))
        << lines(asFirst.shown, "shows");

    // A second user, with no card and no address of their own.
    accounts.addUser("13900000002", "654321", "李四");
    signOutByTouch();
    const std::string second = signInByTouch("13900000002", "654321");
    ASSERT_NE(second, first);
    ASSERT_FALSE(second.empty());
    const Found asSecond = walk(values, first);
    EXPECT_EQ(lines(asSecond.shown, "shows the first user's") + lines(asSecond.sent, "sends the first user's"), "");

    signOutByTouch();
    ASSERT_EQ(signInByTouch("13800000000", "123456"), first);
    const Found again = walk(values, first);
    std::string missing;
    for (const auto& [screen, shown] : asFirst.shown)
        for (const auto& value : shown)
            if (!again.shown.count(screen) || !again.shown.at(screen).count(value))
                missing += screen + ": no longer shows " + value + "\n";
    EXPECT_EQ(missing, "");
}

INSTANTIATE_TEST_SUITE_P(Upright, TwoUsersCheck, testing::Values(pf::ui::Size{320, 568}),
                         [](const auto&) { return std::string("320x568"); });

// The parts of the check a turn brings, each finding its fault on a small screen that has it and nothing on one laid
// out soundly.
class TurnFindings : public testing_support::FeatureScreenFixture {
protected:
    // A screen on a stack on a tab bar, its view filled by `build` upright.
    std::shared_ptr<pf::ui::ViewController> showScreen(const std::function<void(pf::ui::ViewController&)>& build) {
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->navigationItem().setTitle("个人中心");
        auto tabs = std::make_shared<pf::ui::TabBarController>();
        auto stack = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        stack->tabBarItem().title = "首页";
        tabs->setViewControllers({stack});
        show(tabs);
        stack->pushViewController(screen, false);
        settle();
        build(*screen);
        settle();
        return screen;
    }
    static std::shared_ptr<pf::ui::Button> button(const std::string& title, pf::ui::Rect frame) {
        auto b = std::make_shared<pf::ui::Button>(frame);
        b->setTitle(title);
        b->setTitleColor(pf::ui::Color::black());
        b->addAction([](pf::ui::Control&) {});
        return b;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
    // A screen of each kind built, and what `check` finds on it holding the kind's finding.
    struct Case {
        const char* kind;
        std::function<void(pf::ui::ViewController&)> build;
        const char* finding;
    };
    void expectEachFound(std::initializer_list<Case> cases, const std::function<std::vector<std::string>()>& check) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            showScreen(c.build);
            const std::string found = joined(check());
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        }
    }
    // What moved between before a turn to landscape and after the turn back.
    std::vector<std::string> movedByATurnAndBack() {
        const auto held = layout_check::shownViews(*window_);
        const auto before = layout_check::placements(*window_);
        (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
        (void)turn(pf::ui::DeviceOrientation::Portrait);
        return layout_check::movedViews(before, layout_check::placements(*window_));
    }
};

// A panel laid out anew on the turn that does not lay itself out again on the turn back; a strip it hides turned and
// leaves hidden; a page that scrolls back to its top on a turn.
class TurnedPanel : public pf::ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        if (bounds().height() < 300 && !subviews().empty()) subviews().front()->setFrame({15, bounds().height() - 40, 100, 30});
    }
};
class HidesTurned : public pf::ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        if (bounds().width() > 400) setHidden(true);
    }
};
class ScrollsToTopTurned : public pf::ui::ScrollView {
public:
    using ScrollView::ScrollView;
    void layoutSubviews() override {
        if (bounds().width() > 400) setContentOffset({0, 0});
    }
};

TEST_F(TurnFindings, TurnedAndBackAViewNotWhereItWasIsFound) {
    expectEachFound(
        {
            {"a button moved by a turn and left there",
             [](pf::ui::ViewController& s) {
                 auto panel = std::make_shared<TurnedPanel>(s.view()->bounds());
                 panel->addSubview(button("提交", {15, 100, 100, 30}));
                 s.view()->addSubview(panel);
             },
             "Button \"提交\" lay at 15,164 100x30, now at"},
            {"a strip hidden by a turn",
             [](pf::ui::ViewController& s) {
                 auto strip = std::make_shared<HidesTurned>(pf::ui::Rect{0, 0, 320, 44});
                 strip->addSubview(button("消费记录", {10, 7, 100, 30}));
                 s.view()->addSubview(strip);
             },
             "shows no more"},
            {"a page scrolled back to its top by a turn",
             [](pf::ui::ViewController& s) {
                 auto page = std::make_shared<ScrollsToTopTurned>(s.view()->bounds());
                 page->setContentSize({320, 1000});
                 page->addSubview(button("确定", {15, 900, 100, 30}));
                 s.view()->addSubview(page);
                 page->setContentOffset({0, 300});
             },
             "scrolled to 0,300, now at"},
        },
        [this] { return movedByATurnAndBack(); });
    // Sound: a form whose button lies near the foot of the turned screen comes back to its place.
    showScreen([](pf::ui::ViewController& s) { s.view()->addSubview(button("提交", {15, 160, 290, 40})); });
    EXPECT_EQ(joined(movedByATurnAndBack()), "");
}

TEST_F(TurnFindings, TurnedAControlATapAtItsMiddleDoesNotReachIsFound) {
    // (Built upright at the turned places: turned, they lie as given.)
    expectEachFound(
        {
            {"a button under a panel",
             [](pf::ui::ViewController& s) {
                 s.view()->addSubview(button("查看线路", {15, 60, 100, 30}));
                 auto panel = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 50, 568, 80});
                 panel->setBackgroundColor(pf::ui::Color::white());
                 s.view()->addSubview(panel);
             },
             "\"查看线路\" at 15,124 100x30 is covered at its middle by a View"},
            {"a button under another",
             [](pf::ui::ViewController& s) {
                 s.view()->addSubview(button("一键下载", {20, 20, 120, 40}));
                 s.view()->addSubview(button("重试", {60, 20, 100, 40}));
             },
             "\"一键下载\" at 20,84 120x40 is covered at its middle by a Button (\"重试\")"},
            {"a button under a marker",
             [](pf::ui::ViewController& s) {
                 s.view()->addSubview(button("起点", {100, 20, 60, 30}));
                 auto marker = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{115, 20, 30, 30});
                 marker->setImage(pf::ui::imageWithPixels(pf::gfx::solidImage({30, 30}, {1, 0, 0, 1}).value(), "marker"));
                 marker->setUserInteractionEnabled(true);  // a mark that answers a tap with its bubble
                 s.view()->addSubview(marker);
             },
             "is covered at its middle by a ImageView"},
        },
        [this] {
            (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
            auto found = layout_check::turnedFaults(*window_, {});
            (void)turn(pf::ui::DeviceOrientation::Portrait);
            return found;
        });
    // Sound: apart, nothing is found.
    showScreen([](pf::ui::ViewController& s) {
        s.view()->addSubview(button("一键下载", {20, 20, 120, 40}));
        s.view()->addSubview(button("重试", {160, 20, 100, 40}));
    });
    (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(joined(layout_check::turnedFaults(*window_, {})), "");
}

// Turned, no text lies under a bar or a panel fixed over the page: a label the low screen leaves under the tab bar,
// one under the navigation bar, one under a panel at the page's foot are each found (those under a bar were not: a
// bar draws its plate itself, without a background colour of its view).
TEST_F(TurnFindings, TurnedATextUnderABarOrAPanelIsFound) {
    const auto label = [](const std::string& text, pf::ui::Rect frame) {
        auto l = std::make_shared<pf::ui::Label>(frame);
        l->setText(text);
        return l;
    };
    // (Built upright at the turned places: turned, they lie as given.)
    expectEachFound(
        {
            {"a label under the tab bar",
             [&](pf::ui::ViewController& s) {
                 s.tabBarController()->setTabBarHidden(false);  // as on a tab's first screen
                 s.view()->addSubview(label("乘车记录", {15, 200, 200, 20}));
             },
             "\"乘车记录\" is under TabBar"},
            {"a label under the navigation bar",
             [&](pf::ui::ViewController& s) { s.view()->addSubview(label("中奖时间", {15, -30, 200, 20})); },
             "\"中奖时间\" is under NavigationBar"},
            {"a label under a panel at the foot",
             [&](pf::ui::ViewController& s) {
                 s.view()->addSubview(label("合计", {15, 150, 200, 20}));
                 auto panel = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 140, 568, 60});
                 panel->setBackgroundColor(pf::ui::Color::white());
                 s.view()->addSubview(panel);
             },
             "\"合计\" is under View"},
        },
        [this] {
            (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
            auto found = layout_check::faults(*window_);
            (void)turn(pf::ui::DeviceOrientation::Portrait);
            return found;
        });
    // Sound: a label on the low screen between the bars.
    showScreen([&](pf::ui::ViewController& s) {
        s.tabBarController()->setTabBarHidden(false);
        s.view()->addSubview(label("乘车记录", {15, 150, 200, 20}));
    });
    (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(joined(layout_check::faults(*window_)), "");
}

// A row of filter boxes that shares the screen's width upright: it shares the turned width too. One whose holder
// carries its boxes along as they were, each keeping its upright width with gaps between them (the merchants'
// 全部商圈, 全部距离 and 全部商家), is found; one laid out in equal shares of the turned width is not.
class BoxRow : public pf::ui::View {
public:
    BoxRow(pf::ui::Rect frame, bool shares) : View(frame), shares_(shares) {}
    void layoutSubviews() override {
        if (!shares_ || subviews().empty()) return;
        const double share = bounds().width() / static_cast<double>(subviews().size());
        for (std::size_t i = 0; i < subviews().size(); ++i)
            subviews()[i]->setFrame({share * static_cast<double>(i), 0, share, bounds().height()});
    }

private:
    bool shares_;
};

TEST_F(TurnFindings, TurnedBoxesThatShareARowUprightShareItTurned) {
    for (const bool shares : {false, true}) {
        SCOPED_TRACE(shares ? "laid out in shares" : "carried along");
        showScreen([&](pf::ui::ViewController& s) {
            auto row = std::make_shared<BoxRow>(pf::ui::Rect{0, 0, 320, 44}, shares);
            const double third = 320.0 / 3;
            int i = 0;
            for (const char* title : {"全部商圈", "全部距离", "全部商家"}) {
                auto box = std::make_shared<pf::ui::View>(pf::ui::Rect{third * i++, 0, third, 44});
                box->addSubview(button(title, {0, 0, third, 44}));
                row->addSubview(box);
            }
            s.view()->addSubview(row);
        });
        const auto rows = layout_check::sharedRows(*window_);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().names, "全部商圈, 全部距离, 全部商家");
        (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
        const std::string found = joined(layout_check::sharedRowFaults(*window_, rows));
        (void)turn(pf::ui::DeviceOrientation::Portrait);
        if (shares)
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find("a row of 3 boxes (全部商圈, 全部距离, 全部商家) that shares its holder's width upright lies at"),
                      std::string::npos)
                << found;
    }
}

// A full-screen picture shows nothing drawn over it: turned, the card order's picture had the status bar's clock
// over its top. The preview with the bar shown over it is found; as it shows (the bar hidden), nothing.
TEST_F(TurnFindings, TurnedAFullScreenPictureUnderTheStatusBarIsFound) {
    showScreen([](pf::ui::ViewController&) {});
    (void)turn(pf::ui::DeviceOrientation::LandscapeLeft);
    Townpass::previewImage(pf::ui::imageWithPixels(pf::gfx::solidImage({86, 54}, {0.9, 0.3, 0.1, 1}).value(), "card"));
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(Townpass::PhotoBrowser::visibleBrowser());
    EXPECT_EQ(layout_check::statusBarOverFullScreen(*window_), "");
    auto& application = pf::ui::Application::shared();
    application.setStatusBarHidden(false);  // as the preview left it
    const std::string found = joined(layout_check::faults(*window_));
    EXPECT_NE(found.find("the status bar is drawn over what the full-screen PhotoBrowser shows at its top"), std::string::npos)
        << found;
    Townpass::PhotoBrowser::visibleBrowser()->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutCheck, testing::Values(pf::ui::Size{320, 568}, pf::ui::Size{414, 736}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.width)) + "x" +
                                    std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
