// The route table: screens made from their routes with the input they are handed, opened on a stack, presented or
// reached through a segue; action codes looked up.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Classes/Common/Routes.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

// A screen that takes an input, and one that takes none.
class CardScreen : public pf::ui::ViewController {
public:
    struct Input {
        std::string cardNo;
        bool fromMyCards = false;
    };
    CardScreen() = default;
    explicit CardScreen(Input given) : input(std::move(given)) {}
    const Input input{};
};
class PlainScreen : public pf::ui::ViewController {};
// A screen made by a factory of its own.
class MadeScreen : public pf::ui::ViewController {
public:
    explicit MadeScreen(std::string title) { setTitle(std::move(title)); }
};
// Another screen with the card screen's input: a stand-in under its route.
class CardStandIn : public pf::ui::ViewController {
public:
    using Input = CardScreen::Input;
    explicit CardStandIn(Input given) : cardNo(std::move(given.cardNo)) {}
    std::string cardNo;
};

// A picker that hands back the name picked, and a screen that opens it and keeps what it is handed.
class NamePicker : public pf::ui::ViewController, public HandsBack<std::string> {
public:
    struct Input {
        std::string suggested;
    };
    explicit NamePicker(Input given) : input(std::move(given)) {}
    void pick(const std::string& name) { handBack(name); }
    const Input input;
};
class Opener : public pf::ui::ViewController {
public:
    std::vector<std::string> handed;
};

class RouteTable : public FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        routes().screen<CardScreen>({"Townpass", "CardScreen"});
        routes().screen<PlainScreen>({"Townpass", "PlainScreen"});
        routes().screen<MadeScreen>({"Other", "MadeScreen"}, [] { return std::make_shared<MadeScreen>("made"); });
        routes().screen<NamePicker>({"Townpass", "NamePicker"});
        root_ = std::make_shared<pf::ui::ViewController>();
        nav_ = pf::ui::NavigationController::withRoot(root_);
        show(nav_);
    }
    pf::ui::ViewControllerPtr root_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
};

// Each screen is made with what it is handed (its input's defaults when nothing), answers its route, and is made
// anew each time; an input of another type or an unknown route makes nothing.
TEST_F(RouteTable, ScreensAreMadeWithTheirInput) {
    auto card = routes().make<CardScreen>({.cardNo = "3104", .fromMyCards = true});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->input.cardNo, "3104");
    EXPECT_TRUE(card->input.fromMyCards);
    EXPECT_EQ(card->storyboardName(), "Townpass");
    EXPECT_EQ(card->storyboardIdentifier(), "CardScreen");
    EXPECT_NE(routes().make<CardScreen>(), card);

    struct Case {
        Route route;
        std::any input;
        bool made;
    };
    const Case cases[] = {
        {{"Townpass", "CardScreen"}, CardScreen::Input{"9"}, true},
        {{"Townpass", "CardScreen"}, {}, true},
        {{"Townpass", "CardScreen"}, std::string("9"), false},
        {{"Townpass", "CardScreen"}, NoInput{}, false},
        {{"Townpass", "PlainScreen"}, {}, true},
        {{"Townpass", "PlainScreen"}, NoInput{}, true},
        {{"Townpass", "PlainScreen"}, CardScreen::Input{"9"}, false},
        {{"Other", "MadeScreen"}, {}, true},
        {{"Other", "MadeScreen"}, CardScreen::Input{}, false},
        {{"Townpass", "Missing"}, {}, false},
        {{"Missing", "CardScreen"}, {}, false},
    };
    for (const auto& c : cases) {
        auto vc = routes().make(c.route, c.input);
        EXPECT_EQ(vc != nullptr, c.made) << c.route.storyboard << "/" << c.route.identifier;
    }
    auto nine = std::dynamic_pointer_cast<CardScreen>(routes().make({"Townpass", "CardScreen"}, CardScreen::Input{"9"}));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->input.cardNo, "9");
    EXPECT_EQ(routes().make<CardScreen>()->input.cardNo, "");
    EXPECT_EQ(routes().make<MadeScreen>()->title(), "made");
    EXPECT_EQ(routes().routeOf<PlainScreen>(), (Route{"Townpass", "PlainScreen"}));
    EXPECT_FALSE(routes().routeOf<CardStandIn>());
    EXPECT_FALSE(routes().make<CardStandIn>()) << "a screen without a route";
}

// A stand-in registered under a screen's route is what opening the route makes; the typed look-up of the screen
// it replaced answers nothing rather than another class.
TEST_F(RouteTable, AStandInUnderARouteIsWhatTheRouteMakes) {
    routes().screen<CardStandIn>({"Townpass", "CardScreen"});
    auto made = std::dynamic_pointer_cast<CardStandIn>(routes().make({"Townpass", "CardScreen"}, CardScreen::Input{"5"}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->cardNo, "5");
    EXPECT_FALSE(routes().make<CardScreen>());
    // The route is listed once.
    const auto& screens = routes().screens();
    EXPECT_EQ(std::count(screens.begin(), screens.end(), Route{"Townpass", "CardScreen"}), 1);
}

TEST_F(RouteTable, PushAndPresentOpenTheScreenWithItsInput) {
    auto pushed = push<CardScreen>(root_, {.cardNo = "1"});
    ASSERT_TRUE(pushed);
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), pushed);
    EXPECT_EQ(pushed->input.cardNo, "1");

    auto byRoute = push(pushed, {"Townpass", "CardScreen"}, CardScreen::Input{"2"});
    loop_->advance(0.5);
    ASSERT_TRUE(byRoute);
    EXPECT_EQ(nav_->topViewController(), byRoute);
    EXPECT_EQ(std::static_pointer_cast<CardScreen>(byRoute)->input.cardNo, "2");

    // Nothing is shown without a stack, for an unknown route or for an input the screen does not take.
    EXPECT_FALSE(push<CardScreen>(std::make_shared<pf::ui::ViewController>(), {.cardNo = "3"}));
    EXPECT_FALSE(push(root_, {"Townpass", "Missing"}));
    EXPECT_FALSE(push(root_, {"Townpass", "CardScreen"}, 3));
    EXPECT_FALSE(push<CardScreen>(nullptr));
    loop_->advance(0.5);
    EXPECT_EQ(nav_->viewControllers().size(), 3u);

    auto presented = present<PlainScreen>(byRoute);
    ASSERT_TRUE(presented);
    loop_->advance(0.5);
    EXPECT_EQ(nav_->presentedViewController(), presented);
    EXPECT_FALSE(present<PlainScreen>(byRoute)) << "a screen that presents already refuses another";
}

// A screen's result reaches its opener once, and only while the opener lives: the screen does not keep it.
TEST_F(RouteTable, AResultIsHandedToTheOpenerOnceWhileItLives) {
    auto opener = std::make_shared<Opener>();
    nav_->pushViewController(opener, false);
    auto onResult = [](Opener& self, const std::string& name) { self.handed.push_back(name); };
    auto picker = push<NamePicker>(opener.get(), {.suggested = "甲"}, onResult);
    ASSERT_TRUE(picker);
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), picker);
    EXPECT_EQ(picker->input.suggested, "甲");
    picker->pick("乙");
    picker->pick("丙");
    EXPECT_EQ(opener->handed, std::vector<std::string>{"乙"});

    auto presented = present<NamePicker>(opener.get(), {}, onResult);
    ASSERT_TRUE(presented);
    presented->pick("丁");
    EXPECT_EQ(opener->handed, (std::vector<std::string>{"乙", "丁"}));
    opener->dismissViewController(false);
    loop_->runUntilIdle();

    // Another feature's picker, by its route: the same, and a route whose screen hands back nothing of the kind
    // shows nothing.
    auto byRoute = push<std::string>(opener.get(), Route{"Townpass", "NamePicker"}, NamePicker::Input{"己"}, onResult);
    ASSERT_TRUE(byRoute);
    std::static_pointer_cast<NamePicker>(byRoute)->pick("庚");
    EXPECT_EQ(opener->handed, (std::vector<std::string>{"乙", "丁", "庚"}));
    EXPECT_FALSE(push<std::string>(opener.get(), Route{"Townpass", "PlainScreen"}, {}, onResult));
    EXPECT_FALSE(push<int>(opener.get(), Route{"Townpass", "NamePicker"}, NamePicker::Input{},
                           [](Opener&, const int&) {}));
    loop_->advance(0.5);
    nav_->popToViewController(opener, false);

    // An opener that has gone is handed nothing, and is not kept alive by the picker it opened.
    auto gone = std::make_shared<Opener>();
    nav_->pushViewController(gone, false);
    auto orphan = push<NamePicker>(gone.get(), {}, onResult);
    ASSERT_TRUE(orphan);
    std::weak_ptr<Opener> watch = gone;
    nav_->popToViewController(opener, false);
    gone.reset();
    loop_->runUntilIdle();
    EXPECT_TRUE(watch.expired());
    orphan->pick("戊");

    // Without a stack nothing opens.
    auto alone = std::make_shared<Opener>();
    EXPECT_FALSE(push<NamePicker>(alone.get(), {}, onResult));
}

// A segue hands its destination the input its prepare makes of the sender; a sender it cannot read shows nothing.
TEST_F(RouteTable, ASegueHandsTheInputItsPrepareMakes) {
    segue<CardScreen>(*root_, "detail", [](const pf::ui::SegueSender& sender) -> std::optional<CardScreen::Input> {
        const auto* cardNo = sender.as<std::string>();
        if (!cardNo) return std::nullopt;
        return CardScreen::Input{.cardNo = *cardNo, .fromMyCards = true};
    });
    ASSERT_TRUE(root_->performSegueWithIdentifier("detail", std::string("77")));
    loop_->advance(0.5);
    auto detail = std::dynamic_pointer_cast<CardScreen>(nav_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input.cardNo, "77");
    EXPECT_TRUE(detail->input.fromMyCards);
    nav_->popToRootViewController(false);
    EXPECT_FALSE(root_->performSegueWithIdentifier("detail", 77L));
    EXPECT_EQ(nav_->topViewController(), root_);
}

TEST_F(RouteTable, ActionCodesAreLookedUpAsRegistered) {
    routes().action("CARD", [](const std::string& ID) { return routes().make<CardScreen>({.cardNo = ID}); });
    routes().action("NEWS", [](const std::string&) -> pf::ui::ViewControllerPtr { return nullptr; });
    const auto* card = routes().findAction("CARD");
    ASSERT_TRUE(card);
    auto opened = std::dynamic_pointer_cast<CardScreen>((*card)("12"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->input.cardNo, "12");
    EXPECT_FALSE(routes().findAction("card")) << "codes are registered and looked up in upper case";
    EXPECT_FALSE(routes().findAction("GOODS"));
    EXPECT_EQ(routes().actionCodes(), (std::vector<std::string>{"CARD", "NEWS"}));
    // A code registered again opens what the later registration says.
    routes().action("CARD", [](const std::string&) { return routes().make<PlainScreen>(); });
    EXPECT_TRUE(std::dynamic_pointer_cast<PlainScreen>((*routes().findAction("CARD"))("12")));
}

}  // namespace
