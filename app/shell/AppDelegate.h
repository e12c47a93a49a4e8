// The application delegate: the one object whose state every part of the application shares, and the response
// filter that captures the operator server's session. An environment service: `AppDelegate::sharedAppdelegate()`.
// The shared state that the foundation and the features read lives below the shell, where they reach it: the values
// of Townpass::sharedState() (SharedState.h; the delegate mirrors those the shell itself reads and writes), the alerts
// on screen (`alertsArray`) and the pull flag (`isTableViewPulling`) of the screen hooks, and the transport's in-flight
// table (`Network::tokenDict`).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>

#include "app/Classes/Common/ServerRoad.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/band/link/BandCommandLog.h"
#include "platform/services/payment_clients.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

// The home page screen asks the server for the home definition, whose reply builds the tab bar.
class HomeDataRequester {
public:
    virtual ~HomeDataRequester() = default;
    virtual void requestHomeData() = 0;
};

inline constexpr const char* kPushSubscribeMethod = "push.subscribe";
// The "push.subscribe" reply: whether the push server took the device, and its message when it did not.
struct PushSubscription {
    bool accepted = false;  // "result" is "OK"
    std::string message;    // "resultMsg"; "" when absent
};
// "push.subscribe" at the push server, with an envelope of its own (the user id beside the device's push record).
// Its parser alone reads the reply.
struct PushSubscribe {
    static constexpr std::string_view name = "push.subscribe";
    static constexpr Endpoint endpoint = Endpoint::Push;
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::string deviceToken, channelUserId, channelId;
    };
    using Reply = PushSubscription;
    static Envelope envelope(const Request& request);
    // Refused when the reply is not an object.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

class AppDelegate {
public:
    // The environment's delegate.
    static AppDelegate& sharedAppdelegate();

    // Start-up: makes the window and its root screens, then runs the launch sequence. The platform (the
    // simulator, or a test) calls it once on the main thread. Launch options may carry the payload of the
    // notification that launched the process under "remoteNotification".
    bool application(pf::ui::Application& application, const pf::Dict& didFinishLaunchingWithOptions);

    // Registers every feature's screens and connects the current-screen lookups and the sign-in prompt that
    // features use. The launch calls it; tests that skip the launch call it themselves.
    void connectFeatures();

    // Life cycle, as the platform reports it (main thread).
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // The device's locale or zone changed: the system's zone is read again.
    void currentLocaleDidChange();

    // Today's band command log: Documents/CommandRecord/<yyyy-MM-dd>; at most 7 daily files are kept.
    void createCommandRecordFile();
    void saveWatchCommandLog();
    // Hands the watch top-up records not yet uploaded to the band hub.
    void uploadRechargeRecord();
    // Network-activity changes: hides the loading indicator, or starts the title dots on the current screen.
    void handleLoading();
    // The launch advertisement of the stored function list (items whose "showSpace" is 6), and its tap.
    void showAds();
    void adPressed(const pf::Dict& item);

    // Platform callbacks: a user location, the Bluetooth central state (5 = powered on), reachability.
    void didUpdateUserLocation(const Coordinate& location);
    void centralManagerDidUpdateState(int state);
    void reachabilityStatusChanged(int status);

    // Asks the operator server for its configuration ("base.cfg"): band-server addresses, top-up and payment
    // settings, categories, the update address and the version prompt.
    void talkToServer();

    // Notifications and opened URLs.
    void didRegisterUserNotificationSettings();
    void didRegisterForRemoteNotificationsWithDeviceToken(const pf::Bytes& deviceToken);
    void didFailToRegisterForRemoteNotifications(const std::string& error);
    // Registers the device with the operator's push server ("push.subscribe").
    void registToTownpassPushServerWithDeviceToken(const std::string& deviceToken);
    void didReceiveRemoteNotification(const pf::Dict& userInfo);
    // Action URLs first, then the payment clients' returns, then WeChat and sharing. Always true.
    bool handleOpenURL(const std::string& url);
    // A WeChat response: only pay responses count.
    void onResp(const pf::pay::WeChatResponse& response);

    // The screen the user sees: getCurrentVC().
    pf::ui::ViewControllerPtr currentScreen() const;

    // The screen the user sees: the walk from the window's root screen (topViewController), walked again from
    // the content screen when it ends on a side-menu container. A screen given to the setter is never returned.
    pf::ui::ViewControllerPtr getCurrentVC() const {
        auto top = topViewController();
        if (auto menu = std::dynamic_pointer_cast<pf::ui::SideMenuController>(top))
            return topViewController(menu->contentViewController());
        return top;
    }
    pf::ui::ViewControllerPtr currentVC() const { return getCurrentVC(); }
    void setCurrentVC(const pf::ui::ViewControllerPtr&) {}
    // The top screen below the window's root screen, or below `screen`.
    pf::ui::ViewControllerPtr topViewController() const {
        return topViewController(window ? window->rootViewController() : nullptr);
    }
    pf::ui::ViewControllerPtr topViewController(const pf::ui::ViewControllerPtr& screen) const {
        return Townpass::topViewController(screen);
    }
    // Shared state, read and written on the main thread.
    std::shared_ptr<pf::ui::Window> window;
    Townpass::band::BandCommandLog& commandArray = pf::env().get<Townpass::band::BandCommandLog>();  // today's band command log
    std::string filePath;             // today's command log file
    bool& isBluetoothOK = Townpass::sharedState().isBluetoothOK;
    bool& isWifi = Townpass::sharedState().isWifi;
    bool isAdShowing = false;
    pf::ScheduledTask adShowingEnd;         // clears isAdShowing once the advertisement's time is up
    pf::ScheduledTasks linksAfterAd;        // action links put off while the advertisement shows
    std::optional<Coordinate>& currentUserLocation = Townpass::sharedState().currentUserLocation;
    pf::Array& serviceList = Townpass::sharedState().serviceList;  // branch categories
    pf::Dict launchUserInfo;          // payload of the notification whose alert is on screen
    bool& isInSmartBandModle = Townpass::sharedState().isInSmartBandModle;
    bool mapMgr = false;              // the map service was started
    std::string userAgent;            // the web user agent registered at launch

    // Asks the user to sign in again on the top screen of the selected tab (installed by the sign-in screens).
    void setAuthorisationPrompt(std::function<void()> prompt) { Townpass::setAuthorisationPrompt(std::move(prompt)); }

    // Connects the transport's hooks and the operator reply filter (Townpass::installServerRoad).
    void installServerRoad() { Townpass::installServerRoad(); }

private:
    void startLocationService();
    bool isLaunchFromPush_ = false;
    pf::Subscription locationUpdates_;
    pf::Subscription launchAdDetailObserver_;  // the advertisement's tap, from the launch on
    pf::Subscription localeObserver_;          // locale and zone changes, from the launch on
};

}  // namespace Townpass::shell
