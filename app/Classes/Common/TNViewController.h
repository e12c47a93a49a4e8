// The base of the application's screens: the empty back item, removal of the bottom overlays that screens put
// on the window, the loading indicator hidden when the screen goes, the SMS verification code flows (request
// with a 90-second countdown on the requesting button, then verification) and the centring of a map on the
// user's location. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/map_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// Views that screens place on the application window above their own view carry this tag; the next base
// screen to appear removes them.
inline constexpr long kWindowOverlayTag = 200000;

inline const SettingKey<std::string> kPhoneNumKey{"kPhoneNumKey"};  // per user
// The phone of the last leisure set application sent (removed at sign-out).
inline const SettingKey<std::string> kLeisureCardPhoneNumberKey{"kLeisureCardPhoneNumberKey"};
inline const SettingKey<std::string> kCardNoKey{"kCardNoKey"};  // per user
inline constexpr const char* kSMSButtonTitle = "获取验证码";
inline constexpr int kSMSCountdownSeconds = 90;
inline constexpr double kSMSTimerInterval = 0.01;

// The SMS code methods: each only needs its reply accepted; a refused reply's "result" and "resultMsg" (in the
// call's error) say why.
struct BindCardCode {
    static constexpr std::string_view name = "bind.card";
    struct Request {
        std::string cardNo, phone;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// A code sent to a phone number: {"clazz":"CommonStr","uuid":...,"str":phone}.
struct PhoneSMSCode {
    struct Request {
        std::string phone;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
struct PasswordSMSCode : PhoneSMSCode {
    static constexpr std::string_view name = "user.pwd.sms";
};
struct RegisterSMSCode : PhoneSMSCode {
    static constexpr std::string_view name = "user.register.security.code";
};
struct CheckSMSCode {
    static constexpr std::string_view name = "user.ck.security.code";
    struct Request {
        std::string code, phone;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
using CommonMethods = MethodList<BindCardCode, PasswordSMSCode, RegisterSMSCode, CheckSMSCode>;

class TNViewController : public pf::ui::ViewController {
public:

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    virtual void configTabBar() {}
    virtual void topLeftCloseButtonPressed() {}
    virtual void paymentResultDelegate(const std::shared_ptr<void>& object) {}

    // Asks the server for an SMS code for the phone number stored under the per-user "kPhoneNumKey" (and, when
    // binding a card, the card number under "kCardNoKey"); the button's tag is 1 while a request or countdown
    // runs, and a press then does nothing. A request that is not sent (the same method still out) frees it.
    void requestSMSCodeWithSMSButton(const std::shared_ptr<pf::ui::Button>& button, const std::string& segueIDF,
                                     bool isForgetPassword, bool withCardNO);
    // Checks the typed code; on acceptance performs the segue (when named) and calls the callback.
    void verifySMSWithSMSCode(const std::optional<std::string>& code, const std::string& withSegueIDF,
                              std::function<void()> completeBlock);
    // One tick of the countdown on the SMS button.
    void countDown();

    // Centres the map on the user's location with the span (degrees as text; none or "" is 0.02), retrying every
    // 0.5 s until a location is known.
    void setupReginForMapView(const std::shared_ptr<pf::ui::MapView>& mapView, const std::optional<std::string>& span);
    void setupReginForMapViewWithDictionary(const std::shared_ptr<pf::ui::MapView>& mapView, const std::string& span);

    // Whether the code button's countdown runs.
    bool isCountingDown() const { return timer_.isPending(); }

    // Where the user is (the application's location service installs the answer; none before the first fix).
    static void setUserLocationProvider(std::function<std::optional<pf::ui::Coordinate>()> provider);

private:
    // The countdown state.
    std::shared_ptr<pf::ui::Button> mySMSButton_;
    double currentDate_ = 0;
    pf::ScheduledTask timer_;  // pending while a countdown runs
    void startCountDown();
    void stopTimer();
    void retryMapRegion(const std::shared_ptr<pf::ui::MapView>& mapView, const std::string& span);
    pf::ScheduledTasks mapRetries_;
};

}  // namespace Townpass
