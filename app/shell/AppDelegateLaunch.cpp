// The launch sequence, the life-cycle events, the daily band command log and the platform callbacks of the
// application delegate.
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/BluetoothMonitor.h"
#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "app/account_cards/AccountScreens.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/payment/Payment.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/RegisterFeatures.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ServerConfig.h"
#include "app/shell/WebContainer.h"
#include "app/shell/HomePage.h"
#include "app/shell/HotPatches.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Stores.h"
#include "app/shell/LaunchAd.h"
#include "app/shell/LaunchServices.h"
#include "app/shell/ShellKeys.h"
#include "app/shell/TabBar.h"
#include "platform/ble/ble.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/owner_only.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/location/location.h"
#include "platform/net/network_services.h"
#include "platform/services/push.h"
#include "platform/ui/controls.h"
#include "platform/ui/web_view.h"

namespace Townpass::shell {

namespace {

// More files than this in the log folder and the oldest is deleted.
constexpr std::size_t kCommandLogsBeforePrune = 6;
constexpr const char* kThemeColor = "fe8703";

double now() { return pf::RunLoop::main().now(); }

// The home definition shipped in the package, or "" when it is missing or unreadable.
pf::Value packagedHomeDefinition() {
    auto text = pf::fs::readText(pf::AppPaths::current().inBundle("vexlo.cfg"));
    if (!text) return pf::Value(std::string());
    auto json = Townpass::jsonFromData(*text);
    if (!json || !json->is_object()) return pf::Value(std::string());
    return Townpass::valueFromJSON(*json);
}

std::string launchPayloadText(const pf::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber()) return pf::text::formatNumber(v.numberOr(0));
    return {};
}

}  // namespace

namespace {
// The delegate's side of its Bluetooth state monitor (the central manager the band main page makes).
class BluetoothStateMonitor : public pf::ble::CentralDelegate {
public:
    void didUpdateState(pf::ble::CentralManager& manager) override {
        AppDelegate::sharedAppdelegate().centralManagerDidUpdateState(static_cast<int>(manager.state()));
    }
};
}  // namespace

void AppDelegate::connectFeatures() {
    shell::registerFeatures(Townpass::routes());
    Townpass::bluetoothMonitor().delegate = std::make_shared<BluetoothStateMonitor>();
    Townpass::installScreenHooks();
    shell::installWebContainer();
    Townpass::setUpdateApp([] { updateApp(); });
    TNViewController::setUserLocationProvider([]() -> std::optional<pf::ui::Coordinate> {
        const auto& location = AppDelegate::sharedAppdelegate().currentUserLocation;
        if (!location) return std::nullopt;
        return pf::ui::Coordinate{location->latitude, location->longitude};
    });
    // Payment applications return through URL opening (Alipay) or their response handler (WeChat Pay).
    pf::pay::setApplicationURLHandler([](const std::string& url) { return AppDelegate::sharedAppdelegate().handleOpenURL(url); });
    pf::pay::WeChatClient::setResponseHandler(
        [](const pf::pay::WeChatResponse& response) { AppDelegate::sharedAppdelegate().onResp(response); });
    setAuthorisationPrompt([] {
        auto& delegate = AppDelegate::sharedAppdelegate();
        auto root = delegate.window ? delegate.window->rootViewController() : nullptr;
        auto tabs = std::dynamic_pointer_cast<pf::ui::TabBarController>(root);
        auto selected = tabs ? tabs->selectedViewController() : nullptr;
        auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(selected);
        Townpass::checkLoginForViewController(nav ? nav->topViewController() : nullptr, true);
    });
}

pf::ui::ViewControllerPtr AppDelegate::currentScreen() const { return getCurrentVC(); }

AppDelegate& AppDelegate::sharedAppdelegate() { return pf::env().get<AppDelegate>(); }

bool AppDelegate::application(pf::ui::Application& application, const pf::Dict& didFinishLaunchingWithOptions) {
    // Safe form: the application does not start on settings that would send secrets over plain http.
    if (auto secure = pf::env().get<AppSettings>().checkSecretBearingBases(); !secure) {
        pf::log("the application does not start: " + secure.error().message);
        return false;
    }
    // Every file and folder of the application's and of its keychain is its owner's only again at every start,
    // whatever loosened a mode since it was written.
    pf::fs::keepOwnerOnly(pf::AppPaths::current().root());
    pf::fs::keepOwnerOnly(pf::AppPaths::current().keychainFolder());
    // Load time: the band database's tables (and their migration) before anything reads them.
    pf::env().get<Townpass::band::SmartBandDBHander>().setUp();
    installServerRoad();
    connectFeatures();
    window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(std::make_shared<pf::ui::ViewController>());
    window->makeKeyAndVisible();

    const pf::Value* launchPayload = didFinishLaunchingWithOptions.find(kLaunchOptionsRemoteNotificationKey);
    const bool launchedByNotification = launchPayload && launchPayload->isDict();
    const auto& deployment = pf::env().get<DeploymentSettings>();

    // The two local databases, opened and their tables made before anything reads them.
    Townpass::TNPersistance::defaultPersistance();
    Townpass::TownpassPublicDBHandler::sharedHander();

    // 1-2: today's command log, then the top-up records that wait for upload.
    commandArray.clear();
    createCommandRecordFile();
    uploadRechargeRecord();

    // 3: the patches' script engine.
    startPatchEngine();

    // 4: the rating prompt.
    auto& services = pf::env().get<LaunchServices>();
    services.rating = RatingPrompt{deployment.storeAppId, 5, 10, -1, 5, false, services.rating.launches};

    // 5: the home definition: the stored one when it reads as one, else (the first run, or a stored value that is
    // damaged, of another kind or no definition, which has been set aside) the package's.
    std::optional<JSON> home = storedHomeDefinition();
    if (!home) {
        const pf::Value packaged = packagedHomeDefinition();
        TownpassPlartform::saveSetting(kHomePageDataKey, packaged);
        home = storedHomeDefinition();
    }

    // 6-11: caches, theme, bars, keyboard and the network-activity indicator.
    pf::net::URLCache::shared().setCapacity(8388608, 67108864, "nsurlcache");
    const auto theme = Townpass::colorWithHexString(kThemeColor);
    window->setTintColor(theme);
    window->setBackgroundColor(pf::ui::Color::white());
    auto strip = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, window->bounds().size.width, 64});
    strip->setBackgroundColor(theme);
    strip->setUserInteractionEnabled(false);  // it colours the bar area and never takes a touch
    window->insertSubview(strip, 0);
    Townpass::updateNavigationBar(nullptr, 0);
    auto& keyboard = pf::env().get<Townpass::KeyboardManager>();
    keyboard.enable = true;
    keyboard.enableAutoToolbar = true;
    keyboard.shouldResignOnTouchOutside = true;
    keyboard.shouldToolbarUsesTextFieldTintColor = true;
    keyboard.canAdjustTextView = true;
    pf::net::ActivityIndicator::shared().setActivityChanged(
        [](bool) { AppDelegate::sharedAppdelegate().handleLoading(); });

    // 12: reachability.
    pf::net::Reachability::shared().startMonitoring(
        [](int status) { AppDelegate::sharedAppdelegate().reachabilityStatusChanged(status); });

    // 13: the root screen: the tab bar of the home definition's bottom menu; without one (no usable definition, or
    // one without tabs), the definition is asked for and its reply builds the tab bar.
    const JSON* msg = home ? Townpass::objectMember(*home, "msg") : nullptr;
    const JSON* bottomMenu = msg ? Townpass::listMember(*msg, "bottomMenuLst") : nullptr;
    if (bottomMenu && !bottomMenu->empty()) {
        shell::updateTabBarWithDataArray(*bottomMenu);
    } else {
        requestHomeDefinitionForTabBar();
    }

    // 14-15: the server configuration, then location and the map service; and what the settings lost of the
    // signed-in user to damage since the last start, asked for again.
    talkToServer();
    pf::env().get<AccountService>().fetchAgainWhatWasLost();
    startLocationService();

    // 16: band-server defaults.
    const auto settings = pf::env().getShared<AppSettings>();
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandServerKey))
        TownpassPlartform::saveSetting(kSmartBandServerKey, settings->bandServerBase);
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandFirmwareURLKey))
        TownpassPlartform::saveSetting(kSmartBandFirmwareURLKey, settings->firmwareServerBase + kFirmwareDownloadPath);

    // 17: notification permission.
    auto& notifications = pf::push::RemoteNotifications::shared();
    notifications.setDelegate({
        [] { AppDelegate::sharedAppdelegate().didRegisterUserNotificationSettings(); },
        [](const pf::Bytes& token) { AppDelegate::sharedAppdelegate().didRegisterForRemoteNotificationsWithDeviceToken(token); },
        [](const std::string& error) { AppDelegate::sharedAppdelegate().didFailToRegisterForRemoteNotifications(error); },
        [](const pf::Dict& payload) { AppDelegate::sharedAppdelegate().didReceiveRemoteNotification(payload); },
    });
    if (notifications.offersUserNotificationSettings()) {
        notifications.registerUserNotificationSettings(pf::push::kNotificationTypesAll);
    } else {
        notifications.registerForRemoteNotificationTypes(pf::push::kNotificationTypesAll);
    }

    // 18: analytics, sharing and WeChat.
    const auto [channel, analyticsKey] = analyticsChannelForBase(settings->operatorBase, deployment);
    services.analytics = AnalyticsSetup{analyticsKey, channel, pf::Bundle::main().shortVersion, 0, true};
    services.shareAppKey = analyticsKey;
    pf::pay::WeChatClient::registerApp(deployment.weChatAppId, channel);
    Townpass::payment::setOperatorEndpoint(operatorEndpointForBase(settings->operatorBase, deployment));

    // 19: the notification that launched the process.
    if (launchedByNotification) {
        const pf::Value& payload = *launchPayload;
        shell::handleAction(launchPayloadText(payload["action"]), launchPayloadText(payload["id"]), "0");
        isLaunchFromPush_ = true;
    }

    // 20-21: locale changes, and the web user agent.
    localeObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        pf::kCurrentLocaleDidChangeNotification,
        [](const pf::Notification&) { AppDelegate::sharedAppdelegate().currentLocaleDidChange(); });
    currentLocaleDidChange();
    auto probe = std::make_shared<pf::ui::WebView>();
    probe->evaluateJavaScript("navigator.userAgent", [](pf::Result<std::string> agent) {
        auto& delegate = AppDelegate::sharedAppdelegate();
        delegate.userAgent = agent.valueOr("") + " RV_QUARN_IOS/" + pf::Bundle::main().shortVersion;
        pf::UserDefaults::standard().registerDefaults(pf::Dict{{"UserAgent", delegate.userAgent}});
    });

    // 22-24: rating, the advertisement's tap, the advertisement.
    ++services.rating.launches;
    launchAdDetailObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kShowLaunchAdDetailNotification,
        [](const pf::Notification& n) { AppDelegate::sharedAppdelegate().adPressed(n.userInfo); });
    showAds();

    // 25-26: the push channel and the badge.
    auto& channelService = pf::push::PushChannel::shared();
    channelService.registerChannel(didFinishLaunchingWithOptions,
                                   {deployment.pushApiKey, 1, "打开", pf::Bundle::main().displayName, false});
    if (launchedByNotification) channelService.handleNotification(launchPayload->asDict());
    application.setApplicationIconBadgeNumber(0);
    return true;
}

void AppDelegate::applicationWillResignActive() { saveWatchCommandLog(); }

void AppDelegate::applicationDidEnterBackground() { saveWatchCommandLog(); }

void AppDelegate::applicationWillTerminate() { saveWatchCommandLog(); }

void AppDelegate::applicationWillEnterForeground() {
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillEnterForegroundNotification);
    const std::string stamp = TownpassPlartform::setting(kCheckUpdateKey);
    if (stamp.empty()) return;
    auto shown = pf::parseDate(stamp, "yyyy-MM-dd HH:mm:ss");
    if (shown && now() - *shown > 86400) talkToServer();
}

void AppDelegate::applicationDidBecomeActive() {
    createCommandRecordFile();
    commandArray.setEntries(Townpass::band::BandCommandLog::read(filePath));
}

void AppDelegate::currentLocaleDidChange() { pf::TimeZone::resetSystemTimeZone(); }

void AppDelegate::createCommandRecordFile() {
    const std::string folder = pf::AppPaths::current().inDocuments(kCommandRecordFolder);
    if (!pf::fs::isDirectory(folder)) {
        if (auto made = pf::fs::createDirectories(folder); !made) pf::log("CommandRecord: " + made.error().message);
    }
    const std::string today = pf::formatDate(now(), "yyyy-MM-dd");
    filePath = pf::fs::join(folder, today);
    commandArray.setFile(filePath);

    // Names are dates, so the sorted listing is oldest first. Past the limit the oldest file goes, one a call: each
    // start or return to the foreground takes one more away until the limit is kept.
    const auto files = pf::fs::listDirectory(folder).valueOr({});
    if (files.size() > kCommandLogsBeforePrune) {
        if (auto removed = pf::fs::removeItem(pf::fs::join(folder, files.front())); !removed)
            pf::log("CommandRecord: " + removed.error().message);
    }
    if (!pf::fs::exists(filePath)) {
        if (auto written = Townpass::band::BandCommandLog::write(filePath, {}); !written) pf::log("CommandRecord: " + written.error().message);
    }
}

void AppDelegate::saveWatchCommandLog() { commandArray.save(); }

void AppDelegate::uploadRechargeRecord() {
    using Townpass::band::SmartBandDBHander;
    using Townpass::band::SmartBandHandler;
    const auto waiting = pf::env().get<SmartBandDBHander>().allUnuploadRechargeRecord();
    SmartBandHandler::sharedInstance().uploadRechargeStatus(waiting);
}

void AppDelegate::handleLoading() {
    if (!pf::net::ActivityIndicator::shared().isVisible()) {
        if (!isInSmartBandModle) Townpass::hideLoadingView();
        return;
    }
    if (auto screen = currentScreen()) GXTitleLoading::startAnimationTitle(*screen);
}

void AppDelegate::showAds() {
    const pf::Array functions = TownpassPlartform::setting(kFunctionArrayKey);
    for (const auto& item : functions) {
        const pf::Value& space = item["showSpace"];
        const auto spaceNumber = space.isString() ? pf::text::integerValue(space.asString())
                                                  : static_cast<std::int64_t>(space.numberOr(0));
        if (!item.isDict() || spaceNumber != 6) continue;
        isAdShowing = true;
        auto root = window ? window->rootViewController() : nullptr;
        FYLaunchAdMonitor::showAdAtPath(Townpass::checkURLStringForString(item["picUrl"].stringOr()),
                                        root ? root->view() : nullptr, 5, item.asDict());
        adShowingEnd = pf::RunLoop::main().after(pf::Seconds(5), [this] { isAdShowing = false; }, "advertisement end");
        return;
    }
}

void AppDelegate::adPressed(const pf::Dict& item) {
    const pf::Value value(item);
    shell::handleAction(launchPayloadText(value["action"]), launchPayloadText(value["actionId"]),
                           launchPayloadText(value["authFlag"]));
}

void AppDelegate::startLocationService() {
    if (mapMgr) return;
    auto& location = pf::location::LocationService::shared();
    Townpass::setLocationServiceStateProvider([] {
        auto& service = pf::location::LocationService::shared();
        return Townpass::LocationServiceState{
            service.servicesEnabled(), service.authorization() == pf::location::Authorization::Denied ? 2 : 0};
    });
    location.requestWhenInUseAuthorization();
    Townpass::checkLocationService();
    const bool started = pf::location::MapService::start(pf::env().get<DeploymentSettings>().mapKey);
    pf::log(started ? "map service started" : "map service failed to start");
    mapMgr = true;
    locationUpdates_ = location.startUpdating([](const pf::location::Coordinate& c) {
        AppDelegate::sharedAppdelegate().didUpdateUserLocation(Coordinate{c.latitude, c.longitude});
    });
}

void AppDelegate::didUpdateUserLocation(const Coordinate& location) {
    if (std::fabs(location.latitude) <= 0.0001) return;
    currentUserLocation = location;
    pf::NotificationCenter::defaultCenter().post(kUserLocationUpdatedNotification);
}

void AppDelegate::centralManagerDidUpdateState(int state) {
    isBluetoothOK = state == 5;
    static const char* const kTexts[] = {
        "State unknown, update imminent.",
        "The connection with the system service was momentarily lost, update imminent.",
        "The platform doesn't support Bluetooth Low Energy.",
        "The app is not authorized to use Bluetooth Low Energy.",
        "Bluetooth is currently powered off.",
        "Bluetooth is currently powered on and available to use.",
    };
    pf::log(std::string("Bluetooth State: ") + kTexts[state >= 1 && state <= 5 ? state : 0]);
    if (isBluetoothOK && Townpass::isLoginAlready()) pf::env().get<Townpass::band::SmartBandHandler>().prepare();
}

void AppDelegate::reachabilityStatusChanged(int status) {
    if (status != pf::net::Reachability::NotReachable) uploadRechargeRecord();
    // What waited for the network (a payment's outcome to settle) asks again.
    if (status > pf::net::Reachability::NotReachable)
        pf::NotificationCenter::defaultCenter().post(Townpass::kNetworkReachableNotification);
    isWifi = status == pf::net::Reachability::ViaWiFi;
}

}  // namespace Townpass::shell
