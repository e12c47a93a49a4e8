#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/shell/HomePageDefinition.h"
#include "app/shell/HotPatches.h"
#include "app/shell/LaunchAd.h"
#include "app/shell/ShellKeys.h"
#include "platform/db/database.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/web_view.h"
#include "app/account_cards/Account.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

using namespace Townpass::diy_card;


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;
using testing_support::sourcePath;

template <class T>
pf::Value stored(const SettingKey<T>& key) {
    return pf::Value(TownpassPlartform::setting(key));
}

// A package folder of its own, so that each test chooses the home definition it ships.
class Launch : public ShellFixture {
protected:
    Launch() : ShellFixture(testing_support::Bundle::Own) {}

    void SetUp() override {
        ShellFixture::SetUp();
        bundle_ = root_ + "/bundle";
        for (const char* name : {"settings.json", "deployment.json"})
            std::filesystem::copy_file(sourcePath(std::string("app/resources/") + name), bundle_ + "/" + name);
        pf::env().set(
            std::make_shared<DeploymentSettings>(DeploymentSettings::fromFile(bundle_ + "/deployment.json").value()));
    }

    void shipHomeDefinition(const std::string& json) { std::ofstream(bundle_ + "/vexlo.cfg") << json; }

    // Launches against the sandbox and waits until the configuration request has been answered.
    bool launch(pf::Dict options = {}) {
        auto& server = operatorServer();
        server.on("base.cfg", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
        server.clearReceived();
        const bool ok = delegate().application(pf::ui::Application::shared(), options);
        waitFor([&] { return configRequests(server) == 1 && Network::tokenDict().empty(); });
        loop_->runUntilIdle();
        return ok;
    }

    std::string commandRecords() const { return pf::AppPaths::current().inDocuments(kCommandRecordFolder); }

    std::string bundle_;
};

// Safe form: the application does not start on settings that would send secrets over plain http (the operator's
// session and card data, the push server's key, the band cloud's key, secret and user id hash, the firmware); the
// picture server's address may be http, as pictures carry no secret.
TEST_F(Launch, ABaseThatCarriesSecretsButIsNotHttpsRefusesTheStart) {
    struct Case {
        std::string AppSettings::*base;
        const char* name;
    };
    testing_support::LogCapture log;
    for (const auto& c : {Case{&AppSettings::operatorBase, "operatorBase"},
                          Case{&AppSettings::pushServerBase, "pushServerBase"},
                          Case{&AppSettings::bandServerBase, "bandServerBase"},
                          Case{&AppSettings::firmwareServerBase, "firmwareServerBase"}}) {
        AppSettings settings = settings_;
        settings.*c.base = "http://127.0.0.1:9/";
        AppSettings::install(settings);
        EXPECT_FALSE(delegate().application(pf::ui::Application::shared(), {})) << c.name;
        EXPECT_TRUE(log.contains(std::string(c.name) + " \"http://127.0.0.1:9/\" is not an https address")) << c.name;
    }
    EXPECT_TRUE(operatorServer().received().empty());

    AppSettings pictures = settings_;
    pictures.imageServerBase = "http://127.0.0.1:9/";
    AppSettings::install(pictures);
    EXPECT_TRUE(launch());
}

const char* kHomeWithTabs = R"({"result":"OK","msg":{"bottomMenuLst":[
    {"title":"首页","icon":"","iconSec":"","iconThi":"","authFlag":"0","defineType":"2","webUrl":"","desc":"",
     "action":"USERCARDNO","actionId":""}]}})";

// Launched by a notification: the tab bar comes from the packaged definition before the notification's link
// runs, so the link's screen lands on the first tab; that notification's own delivery then shows nothing.
TEST_F(Launch, FirstRunBuildsTheTabsThenRunsTheLaunchingNotification) {
    shipHomeDefinition(kHomeWithTabs);
    pf::ui::WebView::setScriptEngine([](pf::ui::WebView&, const std::string& script) -> pf::Result<std::string> {
        if (script == "navigator.userAgent") return std::string("Mozilla/5.0 (iPhone)");
        return pf::makeError("no script");
    });
    const pf::Dict payload{{"action", "card"}, {"id", "12"}, {"aps", pf::Dict{{"alert", "新卡上架"}}}};
    pf::ui::Application::shared().setApplicationIconBadgeNumber(3);
    ASSERT_FALSE(patchEngineStarted());
    // The card the notification opens, as the mall answers for it (an unknown card would add an alert of its own).
    operatorServer().on("card.detail", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"name", "新卡"},
                                   {"currentCost", "20"},
                                   {"defaultPic", ""},
                                   {"cardPicLst", sandbox::Json::array()},
                                   {"amount", "5"},
                                   {"descr", ""}});
    });
    ASSERT_TRUE(launch(pf::Dict{{kLaunchOptionsRemoteNotificationKey, payload}}));
    loop_->advance(1.0);

    auto tabs = std::dynamic_pointer_cast<pf::ui::TabBarController>(delegate().window->rootViewController());
    ASSERT_TRUE(tabs);
    auto tabNav = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(tabNav);
    auto detail = std::dynamic_pointer_cast<CardDetailViewController>(tabNav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input().cardID, "12");
    EXPECT_EQ(pf::push::PushChannel::shared().handledNotifications().size(), 1u);
    // The first tab is My cards, whose appearance asks a signed-out user to sign in.
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(lastAlert()->message(), kLoginNeededText);
    tap(lastAlert(), "取消");
    loop_->advance(1.0);

    // Each step's requests answered before its alerts are counted (counted before the replies, the test failed now
    // and then).
    settle();
    pf::push::RemoteNotifications::shared().deliverNotification(payload);
    loop_->advance(1.0);
    settle();
    EXPECT_EQ(alertCount(), 0u) << (alertCount() ? lastAlert()->message() : "");
    pf::push::RemoteNotifications::shared().deliverNotification(payload);
    loop_->advance(1.0);
    settle();
    EXPECT_EQ(alertCount(), 1u);

    // What the other launch steps leave behind.
    EXPECT_TRUE(patchEngineStarted());
    EXPECT_TRUE(stored(kHomePageDataKey)["msg"]["bottomMenuLst"].isArray());
    EXPECT_EQ(pf::net::URLCache::shared().memoryCapacity(), 8388608);
    EXPECT_EQ(pf::net::URLCache::shared().diskCapacity(), 67108864);
    EXPECT_EQ(pf::net::URLCache::shared().diskPath(), "nsurlcache");
    EXPECT_EQ(stored(kSmartBandServerKey), pf::Value(settings_.bandServerBase));
    EXPECT_EQ(stored(kSmartBandFirmwareURLKey),
              pf::Value(settings_.firmwareServerBase + "/BLEFirmwareDownloadController?action=ade&name="));
    EXPECT_EQ(pf::push::RemoteNotifications::shared().registeredTypes(), 7);
    EXPECT_TRUE(pf::push::RemoteNotifications::shared().isRegisteredForRemoteNotifications());
    auto registration = pf::push::PushChannel::shared().registration();
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->apiKey, pf::env().get<DeploymentSettings>().pushApiKey);
    EXPECT_EQ(registration->mode, 1);
    EXPECT_EQ(registration->actionTitle, "打开");
    EXPECT_EQ(registration->category, "乐途通");
    EXPECT_EQ(pf::ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("UserAgent"), "Mozilla/5.0 (iPhone) RV_QUARN_IOS/1.2.0");
    EXPECT_EQ(pf::env().get<LaunchServices>().rating.daysUntilPrompt, 5);
    EXPECT_EQ(pf::env().get<LaunchServices>().rating.usesUntilPrompt, 10);
    EXPECT_EQ(pf::env().get<LaunchServices>().rating.launches, 1);
    EXPECT_TRUE(pf::location::MapService::isStarted());
    EXPECT_TRUE(pf::fs::exists(delegate().filePath));
    // The configuration request goes first; the patch check goes out beside it and may reach the server before it.
    std::vector<std::string> methods;
    for (const auto& r : operatorServer().received())
        if (r.serMethod != "sys.ios.patch") methods.push_back(r.serMethod);
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(methods.front(), "base.cfg");
}

// Mended fault: without a usable home definition (none shipped, none stored) the start built no root screen and
// asked for none, which left a window with nothing on it at every start. It asks the server for the definition,
// whose reply is stored and builds the tab bar. A stored definition that reads is kept at the next start, whatever
// the package ships.
TEST_F(Launch, WithoutAUsableDefinitionTheStartAsksForItAndItsReplyBuildsTheTabs) {
    operatorServer().on(kHomeDefineMethod, [](const sandbox::Received&) {
        return sandbox::Reply::ok(sandbox::Json::parse(kHomeWithTabs)["msg"]);
    });
    ASSERT_TRUE(launch());
    settle();
    EXPECT_GE(sentCount(kHomeDefineMethod), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<pf::ui::TabBarController>(delegate().window->rootViewController()));
    const pf::Value served = stored(kHomePageDataKey);
    ASSERT_TRUE(served["msg"]["bottomMenuLst"].isArray());

    shipHomeDefinition(R"({"result":"OK","msg":{"bottomMenuLst":[]}})");
    ASSERT_TRUE(launch());
    EXPECT_EQ(stored(kHomePageDataKey), served);
}

// Mended fault: nothing made the local databases in a real run, so the code-input table never existed and the
// redeem lock-out never engaged. The launch makes both before anything reads them.
TEST_F(Launch, LaunchMakesBothLocalDatabasesAndTheirTables) {
    ASSERT_TRUE(launch());
    auto pub = pf::db::Database::open(pf::AppPaths::current().inDocuments("Townpass.db"), databaseKey(pf::env()));
    ASSERT_TRUE(pub.ok());
    EXPECT_TRUE(pub.value()->tableExists("codeInputRecords"));
    EXPECT_TRUE(pub.value()->tableExists("SmartBandTradeRecord"));
    // The key-value store opens on a thread of its own; its first reader waits for it.
    ASSERT_TRUE(TNPersistance::dbQueue());
    auto keyed = pf::db::Database::open(pf::AppPaths::current().inLibrary("TNPersistanceTable.db"),
                                        pf::env().get<AppSettings>().persistanceKey);
    ASSERT_TRUE(keyed.ok());
    EXPECT_TRUE(keyed.value()->tableExists("persistance"));
}

TEST(AnalyticsChannel, FollowsTheOperatorBase) {
    DeploymentSettings d;
    d.operatorTestBase = "https://test.example/";
    d.operatorDevBase = "https://dev.example/";
    d.analyticsKeyTest = "t";
    d.analyticsKeyDev = "d";
    d.analyticsKeyStore = "s";
    EXPECT_EQ(analyticsChannelForBase("https://test.example/", d), std::make_pair(std::string("苹果测试渠道"), std::string("t")));
    EXPECT_EQ(analyticsChannelForBase("https://dev.example/", d), std::make_pair(std::string("苹果DEV渠道"), std::string("d")));
    EXPECT_EQ(analyticsChannelForBase("https://prod.example/", d), std::make_pair(std::string("苹果商店"), std::string("s")));
}

// More than six files and the oldest goes, one file a call (before today's is made): seven earlier days leave seven
// with today's; nine files, today's among them, leave eight, the next call seven, then six, where it stays.
TEST_F(Launch, CommandLogPruneDeletesTheOldestFileOneACall) {
    struct Case {
        int earlierDays;
        bool todayPresent;
        std::vector<std::size_t> leftAfterEachCall;
    };
    const Case cases[] = {{7, false, {7, 6, 6}}, {9, false, {9, 8, 7, 6, 6}}, {8, true, {8, 7, 6, 6}}, {3, false, {4}}};
    const double day = 86400;
    const double now = clock_->now();
    const std::string today = pf::formatDate(now, "yyyy-MM-dd");
    for (const auto& c : cases) {
        std::filesystem::remove_all(commandRecords());
        std::filesystem::create_directories(commandRecords());
        std::vector<std::string> names;
        for (int back = c.earlierDays; back >= 1; --back) {
            names.push_back(pf::formatDate(now - back * day, "yyyy-MM-dd"));
            std::ofstream(commandRecords() + "/" + names.back()) << "x";
        }
        if (c.todayPresent) std::ofstream(commandRecords() + "/" + today) << "[]";
        names.push_back(today);
        for (std::size_t call = 0; call < c.leftAfterEachCall.size(); ++call) {
            delegate().createCommandRecordFile();
            const auto left = pf::fs::listDirectory(commandRecords()).value();
            const std::size_t count = c.leftAfterEachCall[call];
            EXPECT_EQ(left, std::vector<std::string>(names.end() - static_cast<long>(count), names.end()))
                << c.earlierDays << " earlier days, call " << call + 1;
        }
        EXPECT_EQ(delegate().filePath, commandRecords() + "/" + today);
    }
}

TEST_F(Launch, CommandLogIsSavedAndReadBack) {
    delegate().createCommandRecordFile();
    delegate().commandArray.setEntries({pf::Dict{{"cmd send", "2023-11-14 22:13:20  af0301"}},
                                        pf::Dict{{"return data", "nil"}, {"state code", 3}, {"state desription", "timeout"}}});
    delegate().applicationDidEnterBackground();
    const auto saved = delegate().commandArray.entries();
    delegate().commandArray.clear();
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().commandArray.entries(), saved);
    EXPECT_EQ(saved.size(), 2u);

    // An unreadable file reads back as an empty log, and an empty log writes nothing.
    // Safe form: the unreadable file was left in place and the next save wrote over it; it is now set aside
    // (".damaged", kept as it was).
    std::ofstream(delegate().filePath) << "not an archive";
    delegate().applicationDidBecomeActive();
    EXPECT_TRUE(delegate().commandArray.empty());
    delegate().applicationWillResignActive();
    EXPECT_EQ(pf::fs::readText(delegate().filePath + ".damaged").valueOr(""), "not an archive");
    delegate().commandArray.setEntries(saved);
    delegate().applicationWillResignActive();
    EXPECT_EQ(pf::fs::readText(delegate().filePath + ".damaged").valueOr(""), "not an archive");
    delegate().commandArray.clear();
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().commandArray.entries(), saved);
}

TEST_F(Launch, PlatformCallbacks) {
    int posted = 0;
    pf::NotificationCenter::defaultCenter().addObserver(this, kUserLocationUpdatedNotification,
                                                        [&](const pf::Notification&) { ++posted; });
    delegate().didUpdateUserLocation({0.00005, 121.4});
    EXPECT_FALSE(delegate().currentUserLocation);
    EXPECT_EQ(posted, 0);
    delegate().didUpdateUserLocation({-31.2, 121.4});
    ASSERT_TRUE(delegate().currentUserLocation);
    EXPECT_DOUBLE_EQ(delegate().currentUserLocation->latitude, -31.2);
    EXPECT_EQ(posted, 1);

    for (int state : {0, 1, 2, 3, 4, 5, 9}) {
        delegate().centralManagerDidUpdateState(state);
        EXPECT_EQ(delegate().isBluetoothOK, state == 5) << state;
    }
    for (int status : {2, 1, 0, -1}) {
        delegate().reachabilityStatusChanged(status);
        EXPECT_EQ(delegate().isWifi, status == 2) << status;
    }
}

TEST_F(Launch, NetworkActivityStartsTheTitleDotsOnTheCurrentScreen) {
    pf::net::ActivityIndicator::shared().taskStarted();
    delegate().handleLoading();
    EXPECT_TRUE(GXTitleLoading::isAnimating(*root));
    pf::net::ActivityIndicator::shared().taskEnded();
}

TEST_F(Launch, LocationUpdatesReachTheDelegateAfterLaunch) {
    ASSERT_TRUE(launch());
    pf::location::LocationService::shared().setPosition({31.23, 121.47});
    loop_->runUntilIdle();
    ASSERT_TRUE(delegate().currentUserLocation);
    EXPECT_DOUBLE_EQ(delegate().currentUserLocation->longitude, 121.47);
}

// The process's zone setting (TZ), put back with the zone read again when the guard goes.
class ProcessZoneSetting {
public:
    ProcessZoneSetting() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~ProcessZoneSetting() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    void set(const char* tz) { ::setenv("TZ", tz, 1); }

private:
    std::optional<std::string> saved_;
};

// From the launch on, a change of the device's locale or zone makes the application's dates follow the system's
// new zone (the zone is otherwise read once). The launch also sets up the keyboard's toolbar.
TEST_F(Launch, LocaleChangesMakeDatesFollowTheSystemZoneAndTheKeyboardIsSetUp) {
    ASSERT_TRUE(launch());
    const auto& keyboard = pf::env().get<Townpass::KeyboardManager>();
    EXPECT_TRUE(keyboard.enable && keyboard.enableAutoToolbar && keyboard.shouldResignOnTouchOutside);
    EXPECT_TRUE(keyboard.shouldToolbarUsesTextFieldTintColor);
    EXPECT_TRUE(keyboard.canAdjustTextView);

    // No request is on its way while the process's environment changes.
    settle();
    const int before = pf::TimeZone::device().secondsFromGmt();
    const bool farEast = before == 5 * 3600 + 1800;
    const int after = farEast ? -3 * 3600 : 5 * 3600 + 1800;
    ProcessZoneSetting zone;
    zone.set(farEast ? "<-03>3" : "<+0530>-5:30");
    EXPECT_EQ(pf::TimeZone::device().secondsFromGmt(), before) << "the zone read first stays until a change is told";
    pf::NotificationCenter::defaultCenter().post(pf::kCurrentLocaleDidChangeNotification);
    EXPECT_EQ(pf::TimeZone::device().secondsFromGmt(), after);
    EXPECT_EQ(pf::formatDate(0, "HH:mm"), farEast ? "21:00" : "05:30");
}

TEST_F(Launch, AdvertisementBlocksActionURLsForFiveSecondsAndItsTapRunsItsLink) {
    TownpassPlartform::saveSetting(kFunctionArrayKey, pf::Array{pf::Dict{{"showSpace", "3"}, {"picUrl", ""}},
                                            pf::Dict{{"showSpace", "6"}, {"picUrl", ""}, {"action", "CARD"},
                                                     {"actionId", "9"}, {"authFlag", "0"}}});
    shipHomeDefinition(kHomeWithTabs);
    ASSERT_TRUE(launch());
    EXPECT_TRUE(delegate().isAdShowing);
    loop_->advance(4.9);
    EXPECT_TRUE(delegate().isAdShowing);
    loop_->advance(0.2);
    EXPECT_FALSE(delegate().isAdShowing);

    pf::NotificationCenter::defaultCenter().post(kShowLaunchAdDetailNotification, nullptr,
                                                 pf::Dict{{"action", "CARD"}, {"actionId", "9"}, {"authFlag", "0"}});
    loop_->advance(1.0);
    auto current = delegate().currentScreen();
    auto detail = std::dynamic_pointer_cast<CardDetailViewController>(current);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input().cardID, "9");
}

}  // namespace
