// The personal centre's entries to screens of other features: the about page and the feedback form live in the
// shell, which this library does not link; the centre reaches them by their routes, handing the about page the
// input type of app_common. Here stand-ins are registered under those routes (the shell's own test opens the real
// ones).
#include <gtest/gtest.h>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/PersonalCentre.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/StoreLookup.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class AboutStandIn : public pf::ui::ViewController {
public:
    using Input = Townpass::AboutPageInput;
    explicit AboutStandIn(Input given) : canUpdate(given.canUpdate) {}
    bool canUpdate;
};
class FeedbackStandIn : public pf::ui::ViewController {};
// The branch list of the branches feature, with what it was handed.
class BranchesStandIn : public pf::ui::ViewController {
public:
    using Input = Townpass::BranchListInput;
    explicit BranchesStandIn(Input given) : input(std::move(given)) {}
    Input input;
};

class PersonalCentre : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        routes().screen<AboutStandIn>({"VEXLO_Differences", "AboutQYViewController"});
        routes().screen<FeedbackStandIn>({"HomePage", "ReportViewController"});
        routes().screen<BranchesStandIn>({"ServiceCenter", "BranchesViewController"});
        Townpass::setUpdateApp([this] { ++updates; });
    }

    // Taps the entry row of the centre and returns to the centre afterwards; what was on top meanwhile.
    pf::ui::ViewControllerPtr tapEntry(const std::shared_ptr<UserInfoViewController>& centre, const std::string& row) {
        auto tapped = tap(row);
        EXPECT_TRUE(tapped) << row << ": " << (tapped ? "" : tapped.error().message);
        settle();
        loop_->advance(0.1);
        auto shown = nav_->topViewController();
        if (shown != centre) nav_->popToViewController(centre, false);
        settle();
        return shown;
    }

    // A user signed in whose stored avatar is a 40-point square PNG, red over blue (`split`) or all blue, served
    // at the address the server keeps (its path, completed by the picture server's base).
    void signInWithAvatar(bool split) {
        auto bitmap = pf::gfx::Bitmap::make(40, 40);
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                auto* p = bitmap->row(y) + x * 4;
                const bool red = split && y < 20;
                p[0] = red ? 255 : 0, p[1] = 0, p[2] = red ? 0 : 255, p[3] = 255;
            }
        auto png = pf::gfx::encodePng(pf::gfx::Image(std::move(bitmap.value())));
        ASSERT_TRUE(png);
        operatorServer().serveFile("/img/avatar/1.png", std::string(png->begin(), png->end()));
        settings_.imageServerBase = operatorServer().base();
        AppSettings::install(settings_);
        signIn();
        TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), "img/avatar/1.png");
    }

    int updates = 0;
};

TEST_F(PersonalCentre, AboutAndVersionWorkSignedOutFeedbackNeedsTheSignIn) {
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);

    // About: pushed without a sign-in, told that no update was found.
    auto about = std::dynamic_pointer_cast<AboutStandIn>(tapEntry(centre, "关于我们"));
    ASSERT_TRUE(about) << screenText();
    EXPECT_FALSE(about->canUpdate);

    // Feedback: the sign-in offer instead.
    EXPECT_EQ(tapEntry(centre, "意见反馈"), centre);
    EXPECT_EQ(alertText(), kLoginNeededText);
    dismissAlerts();

    // The version row does nothing while no update was found.
    EXPECT_EQ(tapEntry(centre, "版本更新"), centre);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(alertText(), "");
}

TEST_F(PersonalCentre, AFoundUpdateReachesTheAboutPageAndTheVersionRowRunsIt) {
    signIn();
    operatorServer().serveFile("/lookup", R"({"resultCount":1,"results":[{"version":"99.0"}]})");
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    settle();
    EXPECT_TRUE(shows("有更新")) << screenText();

    auto about = std::dynamic_pointer_cast<AboutStandIn>(tapEntry(centre, "关于我们"));
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->canUpdate);

    EXPECT_EQ(tapEntry(centre, "版本更新"), centre);
    EXPECT_EQ(updates, 1);

    EXPECT_TRUE(std::dynamic_pointer_cast<FeedbackStandIn>(tapEntry(centre, "意见反馈"))) << "signed in: the form opens";
}

// 收藏网点 beside 收货地址 opens the branch list on the user's favourites, once signed in as the other rows that
// need a user (the favourites had no way to them).
TEST_F(PersonalCentre, TheFavouriteBranchesOpenSignedInOnTheBranchListsFavourites) {
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    EXPECT_EQ(tapEntry(centre, "收藏网点"), centre);
    EXPECT_EQ(alertText(), kLoginNeededText);
    dismissAlerts();

    signIn();
    auto branches = std::dynamic_pointer_cast<BranchesStandIn>(tapEntry(centre, "收藏网点"));
    ASSERT_TRUE(branches) << screenText();
    EXPECT_TRUE(branches->input.isFav);
    EXPECT_EQ(branches->input.serviceType, "");
}

// What the store's lookup reply says: the published version only when exactly one result names one.
TEST(StoreLookup, ReadsThePublishedVersionOfExactlyOneResult) {
    const struct {
        const char* reply;
        std::optional<std::string> version;
    } cases[] = {
        {R"({"resultCount":1,"results":[{"version":"1.2"}]})", "1.2"},
        {R"({"resultCount":0,"results":[]})", std::nullopt},
        {R"({"resultCount":2,"results":[{"version":"1.2"},{"version":"1.3"}]})", std::nullopt},
        {R"({"resultCount":"1","results":[{"version":"1.2"}]})", std::nullopt},
        {R"({"resultCount":1,"results":[]})", std::nullopt},
        {R"({"resultCount":1,"results":[{"version":12}]})", std::nullopt},
        {R"({"resultCount":1,"results":{"version":"1.2"}})", std::nullopt},
        {R"({"resultCount":1})", std::nullopt},
        {"<html>not found</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStoreLookup(c.reply), c.version) << c.reply;
}

// The version check against the store's lookup (the sandbox's stand-in on the operator's server): every version
// other than the installed one, older or newer, is offered as an update, the two compared as texts (a store's "1.2"
// against an installed "1.10" is offered; only "1.10" itself is the latest).
TEST_F(PersonalCentre, TheVersionCheckComparesTheStoresVersionWithTheInstalledOne) {
    pf::Bundle::install(pf::Bundle{"乐途通", "townpass", "1.10", "110", "com.example.townpass"});
    const struct {
        const char* published;  // the lookup's reply; none: the store does not answer
        const char* shown;
        bool update;
    } cases[] = {
        {R"({"resultCount":1,"results":[{"version":"1.10"}]})", "已是最新版本", false},
        {R"({"resultCount":1,"results":[{"version":"1.2"}]})", "有更新", true},
        {R"({"resultCount":1,"results":[{"version":"1.9.9"}]})", "有更新", true},
        {R"({"resultCount":1,"results":[{"version":"1.10.0"}]})", "有更新", true},
        {R"({"resultCount":1,"results":[{"version":"1.11"}]})", "有更新", true},
        {R"({"resultCount":1,"results":[{"version":"2.0.0"}]})", "有更新", true},
        {R"({"resultCount":0,"results":[]})", "", false},
        {nullptr, "", false},  // an answer that is no lookup reply
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.published ? c.published : "no lookup reply");
        operatorServer().serveFile("/lookup", c.published ? c.published : "<html>busy</html>");
        auto centre = open<UserInfoViewController>();
        ASSERT_TRUE(centre);
        settle();
        EXPECT_EQ(textOf("VEXLOIfNeedUpdateLabel"), c.shown) << screenText();
        EXPECT_EQ(shows("有更新"), c.update) << screenText();
        auto about = std::dynamic_pointer_cast<AboutStandIn>(tapEntry(centre, "关于我们"));
        ASSERT_TRUE(about);
        EXPECT_EQ(about->canUpdate, c.update);
        nav_->popToRootViewController(false);
        settle();
    }
    // The store was asked for this application's identifier, and carries nothing of a session.
    const auto asked = operatorServer().fileRequests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "/lookup");
}

// The bar is transparent over the centre's header while it shows and has its theme colour back once it goes.
TEST_F(PersonalCentre, TheBarIsTransparentWhileTheCentreShows) {
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    EXPECT_TRUE(nav_->navigationBar()->style().translucent);
    nav_->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    settle();
    EXPECT_FALSE(nav_->navigationBar()->style().translucent);
}

// The bar is see-through over the centre, and the centre reaches up under it: the bar shows the header's picture (the
// blurred avatar), while the header itself begins below the bar. (The bar showed what lay behind the screen.)
TEST_F(PersonalCentre, TheSeeThroughBarShowsTheHeadersPicture) {
    signInWithAvatar(false);
    ASSERT_TRUE(open<UserInfoViewController>());
    settle();
    window_->layoutIfNeeded();
    const auto bar = nav_->navigationBar()->frameInWindow();
    auto picture = pf::ui::renderView(*window_, 1);
    ASSERT_TRUE(picture);
    const auto under = picture->bitmap().pixelAt(static_cast<int>(bar.maxX() - 10), static_cast<int>(bar.midY()));
    ASSERT_TRUE(under);
    EXPECT_GT(under->b, 150) << "the blue avatar, blurred and darkened, shows through the bar";
    EXPECT_LT(under->r, 60);
    EXPECT_LT(under->g, 60);
    const auto avatar = shown("avatarImgView");
    ASSERT_TRUE(avatar);
    EXPECT_GE(avatar->frameInWindow().y(), bar.maxY()) << "the header's content begins below the bar";
    EXPECT_TRUE(tap("收货地址")) << "the rows take touches below the bar";
}

// Mended fault: a user signed in without a true name yet (a new one) was greeted 亲， above the phone, the words of
// the signed-out centre. The name line holds the true name, and nothing where there is none; the phone then stands
// alone against the avatar.
TEST_F(PersonalCentre, TheNameLineHoldsTheTrueNameAndNothingWhereThereIsNone) {
    accounts_.addUser("13800000002", "secret1");
    signIn("13800000002");
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    settle();
    EXPECT_FALSE(shows("亲，")) << screenText();
    EXPECT_TRUE(shows("138****0002")) << screenText();
    const auto avatar = shown("avatarImgView")->frameInWindow(), phone = shown("phoneLabel")->frameInWindow();
    EXPECT_EQ(phone.midY(), avatar.midY());
}

// Mended fault: a value of the signed-in user that the settings refused as damaged stayed lost (the centre showed the
// name without the phone at every start). What the server gives again, the card list and the profile, is asked for
// again at the next start (the launch calls fetchAgainWhatWasLost); the phone number, which only the person knows,
// by asking them to sign in again when the centre shows.
TEST_F(PersonalCentre, WhatTheSettingsLostIsAskedForAgain) {
    signIn();
    const std::string cards = perUserKey(kCardListKey).name, name = perUserKey(kTrueNameKey).name,
                      phone = perUserKey(kPhoneNumKey).name;
    // As the store leaves a value it refused: nothing under the key, what it held kept under "<key>.damaged".
    auto& store = pf::UserDefaults::standard();
    for (const std::string& key : {cards, name, phone}) {
        ASSERT_TRUE(store.has(key)) << key;
        store.set(key + TownpassPlartform::kSetAsideSuffix, pf::Value(pf::Bytes{1, 2}));
        store.remove(key);
    }
    pf::env().get<AccountService>().fetchAgainWhatWasLost();
    settle();
    EXPECT_TRUE(TownpassPlartform::isUserDefaultHasValueForKey(cards));
    EXPECT_EQ(TownpassPlartform::setting(SettingKey<std::string>{name}), "王小明");

    auto centre = open<UserInfoViewController>();
    settle();
    EXPECT_EQ(alertText(), kLoginExpiredText);
    tapAlert("重新登录");
    settle();
    loop_->advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(nav_->topViewController()));
}

// The service hotline, the number of the settings: the call operation's confirmation, then the dialler with it.
TEST_F(PersonalCentre, TheHotlineConfirmsThenDials) {
    EXPECT_FALSE(pf::env().get<AppSettings>().serviceHotline.empty()) << "the package's settings name the number";
    const std::string number = "0617-1234567";
    settings_.serviceHotline = number;
    AppSettings::install(settings_);
    auto& app = pf::ui::Application::shared();
    app.setOpenableSchemes({"tel"});
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    const std::string title = textOf("phoneButton");
    EXPECT_EQ(title, "客服热线 " + number);
    ASSERT_TRUE(tap(title)) << screenText();
    EXPECT_EQ(alertText(), "请确认拨打号码:\n " + number + " ");
    EXPECT_TRUE(app.openedURLs().empty());
    tapAlert("拨打");
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"tel:" + number});
}

// The header scrolls as a parallax header: a pull stretches its picture over the space opened above it; scrolled
// away, the picture lags at half the speed under a blurred copy of the header fading in (taken once the centre has
// appeared, and again only once what it copies has changed). The rows follow one another from the header down; the sign-out keeps a 20-point gap above it, and the
// footer follows it.
TEST_F(PersonalCentre, TheHeaderStretchesAndBlursWithTheRowsAndTheSignOutHasItsGap) {
    signIn();
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    settle();
    auto header = shown<ParallaxHeaderView>("parallaxHeader");
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->blurView()->image()) << "taken once the centre appeared";
    const auto top = [](const std::string& name) { return shown(name)->frameInWindow().y(); };
    const auto bottom = [](const std::string& name) { return shown(name)->frameInWindow().maxY(); };
    EXPECT_EQ(top("收货地址"), header->frameInWindow().maxY());
    EXPECT_EQ(top("收藏网点"), bottom("收货地址"));
    EXPECT_EQ(top("我的卡片"), bottom("收藏网点"));
    EXPECT_EQ(top("版本更新"), bottom("意见反馈"));
    EXPECT_EQ(top("logOutButton") - bottom("版本更新"), 20);
    EXPECT_GT(top("phoneButton"), bottom("logOutButton"));

    // The rows rest below the see-through bar, their top inset keeping them clear of it, with the picture reaching
    // up under the bar; what follows is what a finger's drags make of it.
    auto rows = centre->detailView();
    const auto content = shown("nameLabel")->superview();
    const double rest = -rows->contentInset().top;
    EXPECT_EQ(rest, -64) << "the status bar and the bar above the rows";
    EXPECT_EQ(rows->contentOffset().y, rest);
    EXPECT_EQ(header->picture()->frame(), (pf::ui::Rect{0, -64, 320, 190}));
    EXPECT_EQ(header->blurView()->alpha(), 0);
    EXPECT_EQ(content->alpha(), 1);
    // The blurred copy fades in over the texts (it lay under them), and they fade out over the first 42 points the
    // rows go up from where they rest, before they reach the see-through bar. The fades counted from the header's own
    // top, 64 points later: the name and the phone were drawn across the bar's title.
    EXPECT_EQ(header->subviews().back(), header->blurView());
    // The copy holds no text: where the name is it is the header's colour, as beside it.
    const auto* copy = pf::ui::imagePixels(header->blurView()->image());
    ASSERT_TRUE(copy);
    const double scale = copy->scale();
    const pf::ui::Rect name = shown("nameLabel")->frame();
    const auto pixel = [&](double x, double y) {
        return copy->bitmap().pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)).value_or(pf::gfx::Pixel{});
    };
    const auto onName = pixel(name.x() + 8, name.midY()), beside = pixel(header->bounds().width() - 4, name.midY());
    EXPECT_NEAR(onName.r, beside.r, 12);
    EXPECT_NEAR(onName.g, beside.g, 12);
    EXPECT_NEAR(onName.b, beside.b, 12);
    // Turned, the rows can go up by more than the header's height (upright, by 26 points): a finger's drags.
    auto& application = pf::ui::Application::shared();
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    header = shown<ParallaxHeaderView>("parallaxHeader");
    ASSERT_TRUE(header);
    const double width = header->bounds().width();
    EXPECT_EQ(width, 568);
    const auto faded = shown("nameLabel")->superview();
    EXPECT_EQ(rows->contentOffset().y, rest);
    const auto drag = [](double by) {
        auto dragged = pf::ui::Driver().drag({284, 280}, {284, 280 - by});
        EXPECT_TRUE(dragged) << (dragged ? "" : dragged.error().message);
    };
    drag(21);
    EXPECT_DOUBLE_EQ(faded->alpha(), 0.5);
    drag(21);
    EXPECT_EQ(faded->alpha(), 0) << "gone before the name reaches the bar";
    // Another 21 points: the name would lie across the bar's title now.
    drag(21);
    EXPECT_LT(header->convertToWindow(name).y(), 64) << "under the bar";
    EXPECT_FALSE(shown("nameLabel"));
    EXPECT_DOUBLE_EQ(header->blurView()->alpha(), 0.5);
    // Up to where the header's top meets the screen's: the picture has come down to the header's own frame; then it
    // lags at half the rows' speed.
    drag(1);
    EXPECT_EQ(header->picture()->frame(), (pf::ui::Rect{0, 0, width, 126}));
    drag(63);
    EXPECT_EQ(header->picture()->frame(), (pf::ui::Rect{0, 31.5, width, 94.5}));
    // Gone past the bar, the bar has the theme's colour and the rows begin below it: none shows under the status bar.
    settle();
    window_->layoutIfNeeded();
    EXPECT_FALSE(nav_->navigationBar()->style().translucent);
    EXPECT_EQ(rows->frameInWindow().y(), 64);
    EXPECT_EQ(header->picture()->frame(), (pf::ui::Rect{0, 31.5, width, 94.5}));
    // Back down to where the rows rest: all of the header shows again, under the see-through bar.
    drag(-127);
    settle();
    window_->layoutIfNeeded();
    EXPECT_TRUE(nav_->navigationBar()->style().translucent);
    EXPECT_EQ(rows->contentOffset().y, rest);
    EXPECT_EQ(faded->alpha(), 1);
    EXPECT_EQ(header->blurView()->alpha(), 0);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    settle();

    // Coming back into view with nothing in it changed, the header keeps its blurred copy (blurring the whole header
    // again at each appearance took 20 ms of the main loop); a new picture behind the header makes a new one.
    EXPECT_NE(tapEntry(centre, "关于我们"), centre);
    header = shown<ParallaxHeaderView>("parallaxHeader");
    ASSERT_TRUE(header);
    const auto first = header->blurView()->image();
    ASSERT_TRUE(first);
    EXPECT_NE(tapEntry(centre, "关于我们"), centre);
    EXPECT_EQ(header->blurView()->image(), first) << "the same header, the same copy";
    header->picture()->setImage(pf::ui::imageWithPixels(pf::gfx::solidImage({40, 40}, {0, 0, 1, 1}).value()));
    EXPECT_NE(tapEntry(centre, "关于我们"), centre);
    const auto* newCopy = pf::ui::imagePixels(header->blurView()->image());
    ASSERT_TRUE(newCopy);
    EXPECT_NE(header->blurView()->image(), first) << "a copy of the new picture";
    EXPECT_GT(newCopy->bitmap().pixelAt(newCopy->pixelWidth() / 2, newCopy->pixelHeight() / 2)->b, 200);
}

// The header: "avatar_default" and no background while signed out; signed in, the stored avatar and its blurred,
// darkened copy behind it.
TEST_F(PersonalCentre, TheHeaderShowsTheAvatarOverItsBlurredCopy) {
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    ASSERT_TRUE(shown<pf::ui::ImageView>("avatarImgView")->image());
    EXPECT_EQ(shown<pf::ui::ImageView>("avatarImgView")->image()->name, "avatar_default");
    EXPECT_FALSE(shown<pf::ui::ImageView>("headerImageView")->image());
    EXPECT_TRUE(shows("您还没有登录哦！"));
    dismissAlerts();
    nav_->popToRootViewController(false);

    // A picture of two halves, red over blue: blurred, the halves meet in a band of mixed colour.
    signInWithAvatar(true);
    centre = open<UserInfoViewController>();
    settle();
    EXPECT_TRUE(shows("138****0001")) << screenText();
    const auto avatarView = shown<pf::ui::ImageView>("avatarImgView");
    ASSERT_TRUE(avatarView);
    const auto* avatar = pf::ui::imagePixels(avatarView->image());
    ASSERT_TRUE(avatar) << "the stored avatar arrived";
    EXPECT_EQ(avatar->pixelWidth(), 40);
    EXPECT_DOUBLE_EQ(avatarView->layer().cornerRadius, avatarView->bounds().width() / 2);
    const auto* background = pf::ui::imagePixels(shown<pf::ui::ImageView>("headerImageView")->image());
    ASSERT_TRUE(background);
    const auto& blurred = background->bitmap();
    auto top = blurred.pixelAt(20, 2), middle = blurred.pixelAt(20, 20), bottom = blurred.pixelAt(20, 37);
    ASSERT_TRUE(top && middle && bottom);
    EXPECT_LT(top->r, 255) << "darkened by the tint";
    EXPECT_GT(top->r, 150);
    EXPECT_GT(middle->r, 40) << "red and blue mixed where they meet";
    EXPECT_GT(middle->b, 40);
    EXPECT_LT(bottom->r, 20);
}

}  // namespace
