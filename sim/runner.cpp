#include "sim/runner.h"

#include <memory>
#include <optional>
#include <sstream>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Tools/Screenshot.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/net/network_services.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/driver.h"
#include "sim/band_control.h"
#include "sim/round_trip.h"

using namespace Townpass;

namespace sim {

namespace {

std::string secondsText(double seconds) {
    std::ostringstream s;
    s << seconds << " s";
    return s.str();
}

}  // namespace

Runner::Runner(pf::RunLoop& loop, std::ostream& out, double replyTimeout)
    : loop_(loop), out_(out), replyTimeout_(replyTimeout) {}

bool Runner::acts(const Command& command) {
    switch (command.verb) {
        case Verb::Show:
        case Verb::Shot:
        case Verb::Expect:
        case Verb::ExpectNot:
        case Verb::RoundTrip:
        case Verb::Link:
        case Verb::Quit:
            return false;
        default:
            return true;
    }
}

std::string Runner::screen() const { return pf::ui::Driver().describe(); }

pf::Result<void> Runner::settle() {
    // Requests of the server road count as running from their start until their completion has run here.
    const bool idle =
        loop_.runUntil([] { return pf::net::ActivityIndicator::shared().runningCount() == 0; }, replyTimeout_);
    if (!idle) return pf::makeError("requests still in flight after " + secondsText(replyTimeout_));
    return {};
}

pf::Result<Runner::Next> Runner::run(const Command& command) {
    switch (command.verb) {
        case Verb::Show:
            out_ << screen() << std::flush;
            return Next::Continue;
        case Verb::Shot:
            if (auto done = shot(command.text); !done) return done.error();
            return Next::Continue;
        case Verb::Expect:
            if (screen().find(command.text) == std::string::npos)
                return pf::makeError("the screen does not show \"" + command.text + "\"");
            return Next::Continue;
        case Verb::ExpectNot:
            if (screen().find(command.text) != std::string::npos)
                return pf::makeError("the screen shows \"" + command.text + "\"");
            return Next::Continue;
        case Verb::Quit:
            return Next::Quit;
        case Verb::RoundTrip:
            if (auto done = roundTrip(); !done) return done.error();
            return Next::Continue;
        case Verb::Link:
            out_ << BandControl::shared().describe() << std::flush;
            return Next::Continue;
        case Verb::Bluetooth:
            BandControl::shared().bluetooth(command.text == "on");
            loop_.runUntilIdle();
            break;
        case Verb::Band:
            if (command.field == "fault") {
                if (auto injected = BandControl::shared().fault(command.text, command.times); !injected)
                    return injected.error();
            } else if (command.field == "vanish") {
                BandControl::shared().vanish();
            } else if (command.field == "history") {
                BandControl::shared().history(command.times);
            } else {
                BandControl::shared().advertise(command.field == "advertise");
            }
            loop_.runUntilIdle();
            break;
        case Verb::Pay: {
            // Whichever payment application waits (Alipay or WeChat Pay) answers.
            const auto outcome = pf::pay::outcomeNamed(command.text);
            if (!outcome) return pf::makeError("pay takes success, failure or cancel");
            if (!pf::pay::AlipayClient::answer(*outcome) && !pf::pay::WeChatClient::answer(*outcome))
                return pf::makeError("no payment application is waiting");
            loop_.runUntilIdle();
            break;
        }
        case Verb::Wait:
            if (loop_.clock().isVirtual())
                loop_.advance(command.seconds);
            else
                (void)loop_.runUntil([] { return false; }, command.seconds);
            break;
        default:
            if (auto done = act(command); !done) return done.error();
            break;
    }
    if (auto idle = settle(); !idle) return idle.error();
    return Next::Continue;
}

pf::Result<void> Runner::act(const Command& command) {
    pf::ui::Driver driver;
    pf::Result<void> done;
    switch (command.verb) {
        case Verb::Tap:
            done = driver.tap(command.text);
            break;
        case Verb::Type:
            done = driver.type(command.field, command.text);
            break;
        case Verb::Select:
            done = driver.selectRow(command.text);
            break;
        case Verb::Back:
            done = driver.back();
            break;
        case Verb::Tab:
            done = command.tabIndex >= 0 ? driver.selectTab(command.tabIndex) : driver.selectTab(command.text);
            break;
        case Verb::Alert:
            done = driver.tapAlertButton(command.text);
            break;
        default:
            break;
    }
    // What the touch set off runs now, even when the driver refused part of it.
    loop_.runUntilIdle();
    return done;
}

pf::Result<void> Runner::shot(const std::string& file) {
    auto& application = pf::ui::Application::shared();
    if (!application.keyWindow()) return pf::makeError("no window to draw");
    for (const auto& window : application.windows()) window->layoutIfNeeded();
    // Every window as a person sees the screen, with the status bar strip, over white where nothing is drawn.
    auto screen = Screenshot::screenshot(true);
    if (!screen) return pf::makeError("cannot draw the screen: " + screen.error().message);
    const pf::gfx::Size size = screen->size();
    auto canvas = pf::gfx::Canvas::create(size, screen->scale());
    if (!canvas) return pf::makeError("cannot draw the screen: " + canvas.error().message);
    canvas->fillRect({0, 0, size.width, size.height}, {1, 1, 1, 1});
    canvas->drawImage(*screen, {0, 0, size.width, size.height});
    const pf::gfx::Image picture = canvas->makeImage();
    auto png = pf::gfx::encodePng(picture);
    if (!png) return pf::makeError("cannot encode the picture: " + png.error().message);
    if (auto written = pf::fs::writeFileAtomic(file, *png); !written)
        return pf::makeError("cannot write " + file + ": " + written.error().message);
    out_ << "shot " << file << " (" << picture.pixelWidth() << "x" << picture.pixelHeight() << " pixels)\n"
         << std::flush;
    return {};
}

pf::Result<void> Runner::roundTrip() {
    out_ << "card.bal.query -> " << pf::env().get<AppSettings>().operatorJSONEndpoint() << "\n" << std::flush;
    // Shared with the callback, which may still come after a timeout.
    auto outcome = std::make_shared<std::optional<pf::Result<std::string>>>();
    postBalanceInquiry([outcome](pf::Result<std::string> reply) { outcome->emplace(std::move(reply)); });
    if (!loop_.runUntil([&] { return outcome->has_value(); }, replyTimeout_))
        return pf::makeError("no reply within " + secondsText(replyTimeout_));
    if (!**outcome) return pf::makeError("round trip failed: " + (*outcome)->error().message);
    out_ << "reply: " << (*outcome)->value() << "\n" << std::flush;
    return settle();
}

}  // namespace sim
