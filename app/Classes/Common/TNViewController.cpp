#include "app/Classes/Common/TNViewController.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/environment.h"

#include "app/Classes/Tools/Theme.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {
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
        provider = state().location;
    }
    auto c = provider ? provider() : std::nullopt;
    if (!c || std::fabs(c->latitude) < kNoLocationLatitude) return std::nullopt;
    return c;
}

// A per-user text setting.
std::string storedText(const SettingKey<std::string>& key) { return TownpassPlartform::setting(Townpass::perUserKey(key)); }

JSON envelope(const std::string& method, JSON parameter) { return Network::requestEnvelope(method, std::move(parameter)); }

}  // namespace

pf::Result<SMSCodeReply> parseSMSCodeReply(const Townpass::Reply& reply) {
    if (!reply.isObject()) return Townpass::replyError("SMS code", "not an object");
    return SMSCodeReply{reply.result(), !reply.text("resultMsg").value_or("").empty()};
}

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
    if (auto window = pf::ui::Window::keyWindow())
        for (auto& overlay : window->subviewsWithTag(kWindowOverlayTag)) overlay->removeFromSuperview();
}

void TNViewController::viewDidAppear(bool animated) { ViewController::viewDidAppear(animated); }

void TNViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Requests in flight go on: their callbacks still run after the screen has gone.
    Townpass::hideLoadingView();
}

// ---- SMS code

void TNViewController::requestSMSCodeWithSMSButton(const std::shared_ptr<pf::ui::Button>& button,
                                                   const std::string& segueIDF, bool isForgetPassword,
                                                   bool withCardNO) {
    mySMSButton = button;
    if (!button || button->tag() == 1) return;
    Townpass::showLoadingView(std::string("正在发送短信验证码..."), false);
    button->setTag(1);

    const std::string phone = storedText(kPhoneNumKey);
    const std::string uuid = Townpass::UUIDFromVendor();
    std::string method;
    JSON parameter;
    if (withCardNO) {
        method = "bind.card";
        parameter = {{"clazz", "BindObj"}, {"uuid", uuid}, {"cardNo", storedText(kCardNoKey)}, {"phoneNo", phone}};
    } else {
        method = isForgetPassword ? "user.pwd.sms" : "user.register.security.code";
        parameter = {{"clazz", "CommonStr"}, {"uuid", uuid}, {"str", phone}};
    }

    // The request keeps the screen until its reply has been handled.
    auto self = pf::retained(this);
    Network::POST(
        pf::env().get<AppSettings>().operatorJSONEndpoint(), envelope(method, std::move(parameter)),
        [self, button, segueIDF](const Townpass::Reply& reply) {
            if (Townpass::isResponseObjectOK(self, reply)) {
                Townpass::loadMessage("验证码发送成功");
                self->startCountDown();
                return;
            }
            const SMSCodeReply read = parseSMSCodeReply(reply).valueOr({});
            const std::string& result = read.result;
            const bool serverSaid = read.serverMessage;
            auto say = [serverSaid](const char* text) {
                if (!serverSaid) Townpass::loadMessage(text);
            };
            if (result == "EC0" || result == "EC12") {
                say("手机号已经存在，请登录");
                if (!segueIDF.empty()) (void)self->performSegueWithIdentifier(segueIDF, self);
                button->setTag(0);
            } else if (result == "P1") {
                say("尚不满1分钟，无法再次发送短信");
                self->startCountDown();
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
                self->startCountDown();
            }
        },
        [self, button](const pf::net::NetError& error) {
            button->setTag(0);
            Townpass::handleRequestFailureWithSessionDataTask(self, error);
        });
}

void TNViewController::startCountDown() {
    currentDate = pf::RunLoop::main().now();
    // The countdown runs on while the screen is not visible, and ends with the screen.
    timer = pf::RunLoop::main().every(pf::Seconds(kSMSTimerInterval), pf::weakBind(this, &TNViewController::countDown),
                                      "countDown");
}

void TNViewController::stopTimer() { timer.cancel(); }

void TNViewController::countDown() {
    if (!mySMSButton) return;
    const long elapsed = static_cast<long>(std::trunc(pf::RunLoop::main().now() - currentDate));
    if (elapsed > kSMSCountdownSeconds - 1) {
        mySMSButton->setTag(0);
        mySMSButton->setTitle(std::string(kSMSButtonTitle));
        mySMSButton->setFont(pf::ui::Font::system(15));
        mySMSButton->setTitleColor(Townpass::themeColor());
        stopTimer();
        return;
    }
    char title[64];
    std::snprintf(title, sizeof title, "%s(%lds)", kSMSButtonTitle, kSMSCountdownSeconds - elapsed);
    mySMSButton->setTitle(std::string(title));
    mySMSButton->setTitleColor(pf::ui::Color::lightGray());
    mySMSButton->setFont(pf::ui::Font::system(14));
    mySMSButton->setNeedsDisplay();
}

void TNViewController::verifySMSWithSMSCode(const std::optional<std::string>& code, const std::string& withSegueIDF,
                                            std::function<void(const Townpass::Reply& reply)> completeBlock) {
    if (!code || code->empty()) {
        Townpass::loadMessage("请输入验证码");
        return;
    }
    Townpass::showLoadingView(std::string("正在验证验证码..."), false);
    JSON parameter = {{"clazz", "BindSecurity"},
                      {"uuid", Townpass::UUIDFromVendor()},
                      {"securityCode", *code},
                      {"phoneNo", storedText(kPhoneNumKey)}};
    auto self = pf::retained(this);
    Network::POST(
        pf::env().get<AppSettings>().operatorJSONEndpoint(), envelope("user.ck.security.code", std::move(parameter)),
        [self, withSegueIDF, completeBlock = std::move(completeBlock)](const Townpass::Reply& reply) {
            if (Townpass::isResponseObjectOK(self, reply)) {
                if (!withSegueIDF.empty()) (void)self->performSegueWithIdentifier(withSegueIDF, self);
                if (completeBlock) completeBlock(reply);
                return;
            }
            const SMSCodeReply read = parseSMSCodeReply(reply).valueOr({});
            if (read.serverMessage) return;
            const std::string& result = read.result;
            if (result == "P4") Townpass::loadMessage("没有验证码历史记录");
            else if (result == "P5") Townpass::loadMessage("验证码已过期");
            else if (result == "P6") Townpass::loadMessage("验证码错误");
        },
        [self](const pf::net::NetError& error) { Townpass::handleRequestFailureWithSessionDataTask(self, error); });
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
    const double degrees = pf::text::doubleValue(spanText);
    mapView->setRegion({*location, {degrees, degrees}});
}

void TNViewController::setupReginForMapViewWithDictionary(const std::shared_ptr<pf::ui::MapView>& mapView,
                                                          const std::string& span) {
    if (!userLocation()) {
        retryMapRegion(mapView, span);
        return;
    }
    setupReginForMapView(mapView, span);
}

void TNViewController::retryMapRegion(const std::shared_ptr<pf::ui::MapView>& mapView, const std::string& span) {
    // The retries end with the screen.
    pf::RunLoop::main().postAfter(kMapRetryDelay,
                                  pf::weakly(this, [mapView, span](TNViewController& self) {
                                      self.setupReginForMapViewWithDictionary(mapView, span);
                                  }),
                                  nullptr, "map region retry");
}

}  // namespace Townpass
