/*
 * Gives screens a common base for sending and checking an SMS code and for centring a map on the
 * user. The SMS button's tag is the lock: 1 while a request or countdown runs, 0 once another code
 * may be asked for; a failed request or the countdown's end sets it back. Map centring tries again
 * every half second until a location is known or the screen leaves. The location provider is
 * shared by the environment's screens behind a mutex, while the button, timer and pending retries
 * belong to one screen.
 */
#include "app/Classes/Common/TNViewController.h"

#include "app/Classes/Common/SharedState.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/environment.h"

#include "app/Classes/Tools/Theme.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {
// A latitude closer to 0 than this counts as no location, so a default Coordinate of 0 and 0 is
// refused; the longitude is not looked at.
constexpr double kNoLocationLatitude = 0.0001;
constexpr double kMapRetryDelay = 0.5;

// What this file keeps for the current environment.
struct FileState {
    std::mutex locationMutex;
    std::function<std::optional<pf::ui::Coordinate>()> location;
};
FileState& state() { return pf::env().get<FileState>(); }

std::optional<pf::ui::Coordinate> userLocation() {
    std::function<std::optional<pf::ui::Coordinate>()> provider;
    {
        std::lock_guard lock(state().locationMutex);
        // Copied under the lock but called after it is released, so a slow provider does not block
        // setUserLocationProvider, and one that calls it does not deadlock.
        provider = state().location;
    }
    // Without a provider: the location the shared state keeps.
    std::optional<pf::ui::Coordinate> c;
    // A provider that is set but returns nothing is not backed up by the shared state: the answer
    // is then no location.
    if (provider) c = provider();
    else if (const auto& kept = sharedState().currentUserLocation) c = pf::ui::Coordinate{kept->latitude, kept->longitude};
    if (!c || std::fabs(c->latitude) < kNoLocationLatitude) return std::nullopt;
    return c;
}

// A per-user text setting.
std::string storedText(const SettingKey<std::string>& key) { return TownpassPlartform::setting(Townpass::perUserKey(key)); }

}  // namespace

Parameters BindCardCode::parameters(const Request& r) {
    return JSON{{"clazz", "BindObj"}, {"uuid", UUIDFromVendor()}, {"cardNo", r.cardNo}, {"phoneNo", r.phone}};
}
// The phone number travels as "str" here, where the other two bodies name it "phoneNo".
Parameters PhoneSMSCode::parameters(const Request& r) {
    return JSON{{"clazz", "CommonStr"}, {"uuid", UUIDFromVendor()}, {"str", r.phone}};
}
Parameters CheckSMSCode::parameters(const Request& r) {
    return JSON{{"clazz", "BindSecurity"}, {"uuid", UUIDFromVendor()}, {"securityCode", r.code}, {"phoneNo", r.phone}};
}

// Replaces the provider for the whole environment, not just for one screen. An empty function
// brings back the location kept in the shared state.
void TNViewController::setUserLocationProvider(std::function<std::optional<pf::ui::Coordinate>()> provider) {
    std::lock_guard lock(state().locationMutex);
    state().location = std::move(provider);
}

void TNViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    navigationItem().setBackBarButtonItem(Townpass::backItem());
    // The current screen is always found by walking from the window's root screen, so nothing is recorded here.
}

void TNViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // These overlays hang on the window rather than on a screen's view, so changing screens does
    // not remove them by itself.
    if (auto window = pf::ui::Window::keyWindow())
        for (auto& overlay : window->subviewsWithTag(kWindowOverlayTag)) overlay->removeFromSuperview();
}

void TNViewController::viewDidAppear(bool animated) { ViewController::viewDidAppear(animated); }

void TNViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Requests in flight go on: their callbacks still run after the screen has gone.
    Townpass::hideLoadingView();
    // A map waiting for the user's location stops waiting once its screen leaves; it asks again when it reappears.
    mapRetries_.cancelAll();
}

// ---- SMS code

void TNViewController::requestSMSCodeWithSMSButton(const std::shared_ptr<pf::ui::Button>& button,
                                                   const std::string& segueIDF, bool isForgetPassword,
                                                   bool withCardNO) {
    // Kept for countDown, whose ticks come after this call has returned.
    mySMSButton_ = button;
    if (!button || button->tag() == 1) return;
    Townpass::showLoadingView(std::string("正在发送短信验证码..."), false);
    // Set before the request goes out, so a second tap while the reply is awaited is turned away
    // by the test above.
    button->setTag(1);

    const std::string phone = storedText(kPhoneNumKey);
    // The request keeps the screen until its reply has been handled.
    auto handled = [button, segueIDF](TNViewController& self, const CallResult<BindCardCode>& sent) {
        if (sent) {
            Townpass::loadMessage("验证码发送成功");
            // The tag stays 1 here; the countdown frees the button when it ends.
            self.startCountDown();
            return;
        }
        const CallError& error = sent.error();
        // Not sent, cancelled or failed on the way (the road showed the network toast): the button is free again.
        if (!error.replied()) return button->setTag(0);
        const std::string& result = error.result;
        const bool serverSaid = !error.message.empty();
        // The built-in texts are used only when the reply carried no message of its own.
        auto say = [serverSaid](const char* text) {
            if (!serverSaid) Townpass::loadMessage(text);
        };
        if (result == "EC0" || result == "EC12") {
            say("手机号已经存在，请登录");
            // The segue does not depend on who supplied the text; an empty identifier means
            // staying on this screen.
            if (!segueIDF.empty()) (void)self.performSegueWithIdentifier(segueIDF, pf::retained(&self));
            button->setTag(0);
        } else if (result == "P1") {
            say("尚不满1分钟，无法再次发送短信");
            // Starts a full new wait from now, not the remainder of the earlier one.
            self.startCountDown();
        } else if (result == "P2") {
            say("短信发送失败，请重试");
            button->setTag(0);
        } else if (result == "P3") {
            say("手机号码不合法");
            button->setTag(0);
        } else if (result == "P7") {
            say("乐途通号不存在");
            button->setTag(0);
        } else {
            // An unlisted result also holds the button for a full countdown, and shows no text
            // from here.
            self.startCountDown();
        }
    };
    // withCardNO wins when both flags are true. The one handler, typed for BindCardCode's result,
    // serves all three calls, so their result types must stay compatible with it.
    if (withCardNO)
        (void)callKeeping<BindCardCode>(*this, {storedText(kCardNoKey), phone}, {}, handled);
    else if (isForgetPassword)
        (void)callKeeping<PasswordSMSCode>(*this, {phone}, {}, handled);
    else
        (void)callKeeping<RegisterSMSCode>(*this, {phone}, {}, handled);
}

void TNViewController::startCountDown() {
    currentDate_ = pf::RunLoop::main().now();
    // The countdown runs on while the screen is not visible, and ends with the screen.
    timer_ = pf::RunLoop::main().every(pf::Seconds(kSMSTimerInterval), pf::weakBind(this, &TNViewController::countDown),
                                      "countDown");
}

void TNViewController::stopTimer() { timer_.cancel(); }

void TNViewController::countDown() {
    if (!mySMSButton_) return;
    // Measured from the clock instead of counting ticks, so a late tick does not lengthen the
    // wait. Fractions are dropped: 2.9 seconds count as 2.
    const long elapsed = static_cast<long>(std::trunc(pf::RunLoop::main().now() - currentDate_));
    // With a kSMSCountdownSeconds of 60, for example, an elapsed 59 still shows "(1s)" and 60
    // frees the button, so "(0s)" never appears.
    if (elapsed > kSMSCountdownSeconds - 1) {
        mySMSButton_->setTag(0);
        mySMSButton_->setTitle(std::string(kSMSButtonTitle));
        mySMSButton_->setFont(pf::ui::Font::system(15));
        mySMSButton_->setTitleColor(Townpass::themeColor());
        stopTimer();
        return;
    }
    char title[64];
    // Title, suffix and terminator share the 64 bytes; a longer kSMSButtonTitle would be cut
    // short, possibly inside a character.
    std::snprintf(title, sizeof title, "%s(%lds)", kSMSButtonTitle, kSMSCountdownSeconds - elapsed);
    mySMSButton_->setTitle(std::string(title));
    mySMSButton_->setTitleColor(pf::ui::Color::lightGray());
    mySMSButton_->setFont(pf::ui::Font::system(14));
    mySMSButton_->setNeedsDisplay();
}

// The code is checked against the phone number in the settings, so kPhoneNumKey must still hold
// the number the SMS was sent to. A missing or empty code ends here without a request.
void TNViewController::verifySMSWithSMSCode(const std::optional<std::string>& code, const std::string& withSegueIDF,
                                            std::function<void()> completeBlock) {
    if (!code || code->empty()) {
        Townpass::loadMessage("请输入验证码");
        return;
    }
    Townpass::showLoadingView(std::string("正在验证验证码..."), false);
    (void)callKeeping<CheckSMSCode>(
        *this, {*code, storedText(kPhoneNumKey)}, {},
        [withSegueIDF, completeBlock = std::move(completeBlock)](TNViewController& self,
                                                                const CallResult<CheckSMSCode>& checked) {
            if (checked) {
                // The segue is started before completeBlock runs, so the block must not rely on
                // coming ahead of the navigation.
                if (!withSegueIDF.empty()) (void)self.performSegueWithIdentifier(withSegueIDF, pf::retained(&self));
                if (completeBlock) completeBlock();
                return;
            }
            const CallError& error = checked.error();
            // Silent when no reply came or the server sent its own message. The texts below serve
            // a reply with an empty message, and a code other than these three shows nothing from
            // here.
            if (!error.replied() || !error.message.empty()) return;
            if (error.result == "P4") Townpass::loadMessage("没有验证码历史记录");
            else if (error.result == "P5") Townpass::loadMessage("验证码已过期");
            else if (error.result == "P6") Townpass::loadMessage("验证码错误");
        });
}

// ---- map centring

void TNViewController::setupReginForMapView(const std::shared_ptr<pf::ui::MapView>& mapView,
                                            const std::optional<std::string>& span) {
    const std::string spanText = span && !span->empty() ? *span : std::string("0.02");
    auto location = userLocation();
    if (!location) {
        retryMapRegion(mapView, spanText);
        return;
    }
    if (!mapView) return;
    // One number serves both sides: "0.02" spans 0.02 degrees of latitude and 0.02 of longitude.
    const double degrees = pf::text::doubleValue(spanText);
    mapView->setRegion({*location, {degrees, degrees}});
}

// The entry point of each retry: it either centres the map or books one more attempt. The
// repetition goes through the run loop, so the stack does not grow however long the location
// takes.
void TNViewController::setupReginForMapViewWithDictionary(const std::shared_ptr<pf::ui::MapView>& mapView,
                                                          const std::string& span) {
    // The location is looked up again in setupReginForMapView, which books a retry itself should
    // it be gone by then.
    if (!userLocation()) {
        retryMapRegion(mapView, span);
        return;
    }
    setupReginForMapView(mapView, span);
}

// Books a single attempt. The pending callback shares ownership of the map, keeping it alive while
// it waits, but refers to the screen only weakly.
void TNViewController::retryMapRegion(const std::shared_ptr<pf::ui::MapView>& mapView, const std::string& span) {
    // The retries end with the screen.
    mapRetries_.add(pf::RunLoop::main().after(pf::Seconds(kMapRetryDelay),
                                              pf::weakly(this, [mapView, span](TNViewController& self) {
                                                  self.setupReginForMapViewWithDictionary(mapView, span);
                                              }),
                                              "map region retry"));
}

}  // namespace Townpass
