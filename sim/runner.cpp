/*
 * Carries out simulator commands on the running application and, after most that change it, brings
 * it to rest. run() wraps carryOut() with the timing of main-loop tasks; carryOut() hands touches
 * to act() and deals with the rest itself, mostly ending in settle(), which waits for the requests
 * in flight. The clock decides how time passes: on a virtual one the runner steps from timer to
 * timer, on a real one it lets the loop run. A picture given by one command stays with the runner
 * until a picker or a live camera takes it.
 */
#include "sim/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/Screenshot.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/type_name.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/location/geo_search.h"
#include "platform/location/location.h"
#include "platform/net/http.h"
#include "platform/services/camera_capture.h"
#include "platform/services/media_capture.h"
#include "platform/foundation/text.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/frame_animation.h"
#include "platform/ui/driver.h"
#include "platform/net/network_services.h"
#include "sim/band_control.h"
#include "sim/monkey.h"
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

// Searches depth first, from the last subview (drawn in front) to the first, and looks at a view's
// children before the view itself, so a table inside another table wins over the outer one. A
// hidden or nearly transparent view ends the search for all that lies under it. Null when no table
// is found.
std::shared_ptr<pf::ui::TableView> frontTable(const pf::ui::ViewPtr& root) {
    if (!root || root->isHidden() || root->alpha() < 0.01) return nullptr;
    const auto& subviews = root->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto table = frontTable(*it)) return table;
    return std::dynamic_pointer_cast<pf::ui::TableView>(root);
}

Runner::Runner(pf::RunLoop& loop, std::ostream& out, double replyTimeout)
    : loop_(loop), out_(out), replyTimeout_(replyTimeout) {
    // The watch captures this runner, so the destructor takes it off again; a task finishing on
    // the loop afterwards would otherwise call into a destroyed object.
    loop_.setTaskWatch([this](const pf::TaskTiming& task) { noteTask(task); });
}

Runner::~Runner() { loop_.setTaskWatch(nullptr); }

// Keeps two records with one rule: the slowest task of all and the slowest of the command under
// way, which run() empties at its start. On equal times the earlier task stays.
void Runner::noteTask(const pf::TaskTiming& task) {
    for (auto* slowest : {&slowest_, &commandSlowest_})
        if (!*slowest || task.seconds > (*slowest)->seconds) *slowest = task;
}

namespace {
// The class of the screen a person sees.
std::string screenName() {
    const auto screen = Townpass::currentScreen();
    if (!screen) return "(no screen)";
    // typeid gives the class of the object only for an expression that names the object itself;
    // applied to the pointer it would give the pointer's type for whatever screen is in front.
    const pf::ui::ViewController& shown = *screen;
    return pf::unqualifiedTypeName(typeid(shown));
}
}  // namespace

// Slowest first. The sort is stable, so screens with equal times keep the order longest_ holds
// them in.
std::vector<std::pair<std::string, Runner::Longest>> Runner::longestPerScreen() const {
    std::vector<std::pair<std::string, Longest>> out(longest_.begin(), longest_.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.task.seconds > b.second.task.seconds; });
    return out;
}

void Runner::takeOverLongest(const std::map<std::string, Longest>& earlier) {
    for (const auto& [screen, longest] : earlier) {
        // A screen not met before gets a fresh entry here, whose empty command marks it as unset;
        // testing the time alone would leave it unset when the earlier task's time is no greater
        // than the entry's initial value.
        Longest& kept = longest_[screen];
        if (kept.command.empty() || longest.task.seconds > kept.task.seconds) kept = longest;
    }
}

void Runner::printLongestPerScreen(std::ostream& out) const {
    const auto screens = longestPerScreen();
    // Each line begins with "#", so that the report reads as a comment when the output of a run is
    // used as a scenario.
    out << "# the longest main-loop task of the commands on each screen (" << screens.size() << " screens):\n";
    for (const auto& [screen, longest] : screens) {
        // Formatted apart from the stream, so that its precision settings stay as they were:
        // 0.0456 is printed as 0.046.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", longest.task.seconds);
        out << "#   " << screen << ": " << seconds << " s, task \"" << longest.task.label << "\" of \""
            << longest.command << "\"\n";
    }
    out << std::flush;
}

// False for the commands that look, check, print, or end or restart the run, and for the round
// trip, which sends its own request without touching a screen. Every verb not listed counts as
// acting, so a new one that only looks must be added to the list.
bool Runner::acts(const Command& command) {
    switch (command.verb) {
        case Verb::Show:
        case Verb::Help:
        case Verb::Shot:
        case Verb::Expect:
        case Verb::ExpectNot:
        case Verb::Received:
        case Verb::RoundTrip:
        case Verb::Link:
        case Verb::Restart:
        case Verb::Quit:
            return false;
        default:
            return true;
    }
}

std::string Runner::screen() const { return pf::ui::Driver().describe(); }

pf::Result<void> Runner::settle() { return settle(replyTimeout_); }

// Waits until no request runs, then, on a virtual clock, lets the work due at this moment run and
// looks again. The timeout bounds each round and not the whole: a reply that leads to another
// request starts a new round with the full time. On a real clock the first quiet moment is enough.
pf::Result<void> Runner::settle(double timeout) {
    for (;;) {
        // Requests count as running from their start until their completion has run here, whatever their server.
        const bool idle = loop_.runUntil([] { return pf::net::runningTaskCount() == 0; }, timeout);
        if (!idle) return pf::makeError("requests still in flight after " + secondsText(timeout));
        if (!loop_.clock().isVirtual()) return {};
        // On a virtual clock, what a reply set going in the background comes in too (a picture decoded after its
        // request ended, a database's queued work), so that the next command finds the screen as every run does.
        loop_.advance(0);
        // The work just run may have sent a request of its own; then the loop goes round to wait
        // for it.
        if (pf::net::runningTaskCount() == 0) return {};
    }
}

void endRequests(pf::RunLoop& loop) {
    // Measured on the machine's steady clock and not the loop's, since a virtual clock stands
    // still unless it is moved and the bound would then never be reached.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEndRequestsBound);
    // Short rounds: a completion may send again (a page asks once more after its request was cancelled), and what
    // it sent is cancelled by the next round rather than waited for.
    while (pf::net::runningTaskCount() > 0 && std::chrono::steady_clock::now() < end) {
        pf::net::cancelRunningTasks();
        (void)loop.runUntil([] { return pf::net::runningTaskCount() == 0; }, 0.1);
    }
    // Runs also when the bound has passed with requests left, so that what the cancelled requests'
    // completions queued is not left over for the caller.
    loop.runUntilIdle();
}

// Sends the virtual time to the sandbox once for each change: several commands at the same loop
// time cost one message. With a real clock, or without a sandbox, there is nothing to send.
pf::Result<void> Runner::keepSandboxInStep() {
    if (!sandbox_ || !loop_.clock().isVirtual()) return {};
    const double now = loop_.now();
    if (sandboxClock_ == now) return {};
    sandboxClock_ = now;
    return sandbox_->fault("clock " + sim::clockText(now));
}

pf::Result<Runner::Next> Runner::run(const Command& command) {
    // A command given while another runs (the monkey's events) has its own slowest task; the outer one's is the
    // longest of all.
    auto outer = std::exchange(commandSlowest_, std::nullopt);
    // Read before the command runs, so that a tap that pushes a page is booked on the screen that
    // was tapped and not on the one it opened.
    const std::string on = screenName();
    auto next = carryOut(command);
    // A person reads the screen once what moves on it has played: a number counting up shows where it stops.
    if (!command.nowait) pf::ui::finishFrameAnimations();
    // The monkey's events come through run() themselves and are booked one by one on their own
    // screens; booking the monkey command as well would count its slowest event again on the
    // screen it began on.
    if (commandSlowest_ && command.verb != Verb::Monkey) {
        Longest& kept = longest_[on];
        if (kept.command.empty() || commandSlowest_->seconds > kept.task.seconds)
            kept = {*commandSlowest_, commandLine(command)};
    }
    // Gives the enclosing command the longer of its own time so far and this one's. With 0.05 s
    // before and 0.02 s here, 0.05 s comes back; with 0.08 s here, that stays and counts for the
    // enclosing command too. Without this line its earlier tasks would be forgotten.
    if (outer && (!commandSlowest_ || outer->seconds > commandSlowest_->seconds)) commandSlowest_ = outer;
    return next;
}

// A case that breaks goes on to the settling and the picture's delivery at the end. One that
// returns leaves them out, because it only looked at the application, settled in its own way,
// hands a decision to the caller, or must not wait.
pf::Result<Runner::Next> Runner::carryOut(const Command& command) {
    // What the sandbox makes from here on is dated by the handset's time.
    if (auto inStep = keepSandboxInStep(); !inStep) return inStep.error();
    switch (command.verb) {
        case Verb::Show:
            out_ << screen() << std::flush;
            return Next::Continue;
        case Verb::Help:
            out_ << commandHelp() << std::flush;
            return Next::Continue;
        case Verb::Background:
        case Verb::Foreground: {
            // As the system tells an application that the person left it (the home button) and came back.
            auto& delegate = Townpass::shell::AppDelegate::sharedAppdelegate();
            // The order within each pair is the one iOS uses: an application stops being active
            // before it enters the background, and enters the foreground before it is active
            // again.
            if (command.verb == Verb::Background) {
                delegate.applicationWillResignActive();
                delegate.applicationDidEnterBackground();
            } else {
                delegate.applicationWillEnterForeground();
                delegate.applicationDidBecomeActive();
            }
            loop_.runUntilIdle();
            break;
        }
        case Verb::Shot:
            if (auto done = shot(command.text); !done) return done.error();
            return Next::Continue;
        case Verb::Photo:
            if (auto done = photo(command.text); !done) return done.error();
            break;
        case Verb::Open:
            // An action link opened from another application (a web page's link, a message).
            Townpass::shell::AppDelegate::sharedAppdelegate().handleOpenURL(command.text);
            loop_.runUntilIdle();
            break;
        case Verb::Expect:
            if (!pf::ui::Driver().describes(command.text))
                return pf::makeError("the screen does not show \"" + command.text + "\"");
            return Next::Continue;
        case Verb::ExpectNot:
            if (pf::ui::Driver().describes(command.text))
                return pf::makeError("the screen shows \"" + command.text + "\"");
            return Next::Continue;
        case Verb::Received:
            if (auto checked = received(command.field, command.text); !checked) return checked.error();
            return Next::Continue;
        case Verb::Quit:
            return Next::Quit;
        case Verb::Restart:
            return Next::Restart;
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
            // Faults, vanishing, history, week and advertising take effect at once and go on to
            // the common settling. Pairing, firmware, sync and unbinding take time: each starts a
            // procedure that procedure() follows to its outcome, settling on the way.
            if (command.field == "fault") {
                if (auto injected = BandControl::shared().fault(command.text, command.times); !injected)
                    return injected.error();
            } else if (command.field == "vanish") {
                BandControl::shared().vanish();
            } else if (command.field == "history") {
                BandControl::shared().history(command.times);
            } else if (command.field == "week") {
                BandControl::shared().week(command.seed.value_or(0));
            } else if (command.field == "days") {
                return bandDays();
            } else if (command.field == "pair") {
                auto pairing = BandControl::shared().pair(out_);
                if (!pairing) return pairing.error();
                if (auto done = procedure(**pairing); !done) return done.error();
                return Next::Continue;
            } else if (command.field == "firmware") {
                // The sandbox's firmware server offers the image asked for.
                if (sandbox_)
                    if (auto offered = sandbox_->fault("firmware " + command.text); !offered) return offered.error();
                auto started = BandControl::shared().firmware(out_, command.text != "good");
                if (auto done = procedure(*started); !done) return done.error();
                return Next::Continue;
            } else if (command.field == "sync") {
                auto started = BandControl::shared().sync(out_);
                if (!started) return started.error();
                if (auto done = procedure(**started); !done) return done.error();
                return Next::Continue;
            } else if (command.field == "unbind") {
                auto started = BandControl::shared().unbind(out_);
                if (auto done = procedure(*started); !done) return done.error();
                return Next::Continue;
            } else {
                // Every field not handled above ends here, and only "advertise" itself turns the
                // advertising on.
                BandControl::shared().advertise(command.field == "advertise");
            }
            loop_.runUntilIdle();
            break;
        case Verb::Pay: {
            // Whichever payment application waits (Alipay or WeChat Pay) answers.
            const auto outcome = pf::pay::outcomeNamed(command.text);
            if (!outcome) return pf::makeError("pay takes success, failure or cancel");
            // A payment made is told to the operator's server first, as the payment service tells it, so that the
            // order is paid when the application asks.
            if (*outcome == pf::pay::Outcome::Success && sandbox_) {
                // Stays empty when no payment waits, or when the waiting Alipay order's signature
                // is not valid. The server is then told of no payment, though the application
                // still gets its answer below. WeChat Pay is looked at only when no Alipay payment
                // waits.
                std::string paid;
                if (auto alipay = pf::pay::AlipayClient::waiting()) paid = alipay->signatureValid ? alipay->tradeNo : "";
                else if (auto weChat = pf::pay::WeChatClient::waiting()) paid = weChat->prepayId;
                if (!paid.empty())
                    if (auto told = serverFault("paid " + paid); !told) return told.error();
            }
            if (auto alipay = pf::pay::AlipayClient::waiting(); alipay && !alipay->signatureChecked)
                out_ << "the order's signature is not checked: no key of its server is known here\n" << std::flush;
            // The short circuit gives the answer to one application only: WeChat Pay is asked when
            // Alipay had nothing waiting, and the error comes when neither had.
            if (!pf::pay::AlipayClient::answer(*outcome) && !pf::pay::WeChatClient::answer(*outcome))
                return pf::makeError("no payment application is waiting");
            loop_.runUntilIdle();
            break;
        }
        case Verb::Wait:
            if (auto done = wait(command.seconds); !done) return done.error();
            break;
        case Verb::Locate:
            pf::location::LocationService::shared().setPosition({command.latitude, command.longitude});
            loop_.runUntilIdle();
            break;
        case Verb::Route: {
            auto& search = pf::location::GeoSearch::shared();
            // Errors scripted by an earlier command are dropped first, so a route command whose
            // field is not "error" just brings the search back to its normal answers.
            search.clearScripts();
            if (command.field == "error") {
                using pf::location::SearchError;
                // A text that is none of the three named here gives NotFound.
                const SearchError error = command.text == "too-close"          ? SearchError::TooClose
                                          : command.text == "different-cities" ? SearchError::DifferentCities
                                          : command.text == "no-transit"       ? SearchError::NoTransitInCity
                                                                               : SearchError::NotFound;
                // Set for all three ways of travelling, so that the error comes whichever one the
                // application searches for.
                for (auto travel : {pf::location::Travel::Walking, pf::location::Travel::Driving, pf::location::Travel::Transit})
                    search.scriptError(travel, error);
            }
            break;
        }
        case Verb::Turn:
            pf::ui::Application::shared().setDeviceOrientation(command.text == "portrait"
                                                                   ? pf::ui::DeviceOrientation::Portrait
                                                                   : pf::ui::DeviceOrientation::LandscapeLeft);
            loop_.runUntilIdle();
            break;
        case Verb::Pull:
            if (auto done = pull(command.text == "down"); !done) return done.error();
            break;
        case Verb::Server: {
            std::ostringstream line;
            // The sandbox takes the fault as a line of text: two failures become "fail 2", two
            // replies slowed by 1.5 s become "slow 2 1.5".
            if (command.field == "fail") line << "fail " << command.times;
            else line << "slow " << command.times << " " << command.seconds;
            if (auto done = serverFault(line.str()); !done) return done.error();
            break;
        }
        case Verb::Network: {
            const bool on = command.text == "on";
            // The sandbox changes before the application hears of it, so that a request sent on
            // the news already meets the new state: when the network is back, the server is up
            // first. Without a sandbox only the reachability changes, and that is no error here.
            if (sandbox_) {
                if (auto done = serverFault(on ? "up" : "down"); !done) return done.error();
            }
            pf::net::Reachability::shared().setStatus(on ? pf::net::Reachability::ViaWiFi
                                                         : pf::net::Reachability::NotReachable);
            loop_.runUntilIdle();
            break;
        }
        case Verb::Monkey: {
            if (auto done = runMonkey(*this, out_, command); !done) return done.error();
            return Next::Continue;
        }
        default:
            if (auto done = act(command); !done) return done.error();
            // A touch that awaits nothing: the next command comes while what it started is under way.
            if (command.nowait) return Next::Continue;
            break;
    }
    // Settled first, because a reply may be what opens the picker. When the picture was taken, the
    // application may send it on, so what that started is awaited as well.
    if (auto idle = settle(); !idle) return idle.error();
    if (deliverPhoto()) {
        if (auto idle = settle(); !idle) return idle.error();
    }
    return Next::Continue;
}

pf::Result<void> Runner::wait(double seconds) {
    if (!loop_.clock().isVirtual()) {
        // Real time: replies come while the loop runs (and a picker that opens meanwhile takes the waiting
        // picture); what is still in flight at the end is awaited after.
        (void)loop_.runUntil(
            [this] {
                (void)deliverPhoto();
                // Never true, so the loop runs for the whole time; the condition is there to offer
                // the picture again each time the loop evaluates it.
                return false;
            },
            seconds);
        return settle();
    }
    // Virtual time: from one timer to the next, each followed by the replies to what it sent, so that a reply
    // counts as coming at once and what it starts in turn falls within the wait.
    const double end = loop_.now() + seconds;
    if (auto stepped = stepTo(end, false); !stepped) return stepped;
    // stepTo() stops at the last timer due, and the rest of the time must still pass: in a wait of
    // 5 s whose last timer falls at 3 s, this moves the clock by the other 2 s. The bound at zero
    // keeps the step from being negative.
    loop_.advance(std::max(0.0, end - loop_.now()));
    return settle();
}

// Moves the virtual clock from one deadline to the next until none falls by `end`, settling before
// each choice. With `end` at 10 and timers at 4, 7 and 12 it goes to 4, then to 7, and returns
// there; a timer that the work at 4 sets for 5 is met before the one at 7. Repeating timers count
// only without `oneShotOnly`.
pf::Result<void> Runner::stepTo(double end, bool oneShotOnly) {
    for (;;) {
        if (auto idle = settle(); !idle) return idle;
        if (deliverPhoto()) continue;  // a picker that opened on the way takes the waiting picture
        std::optional<double> next;
        for (const auto& task : loop_.pending())
            if (task.deadline <= end && (!oneShotOnly || task.interval <= 0) && (!next || task.deadline < *next))
                next = task.deadline;
        // The clock may still stand before `end` here; a caller that needs the whole time to pass
        // advances the rest itself, as wait() does.
        if (!next) return {};
        // A deadline may already lie behind the clock; it then gets a step of zero and not a
        // negative one.
        loop_.advance(std::max(0.0, *next - loop_.now()));
    }
}

// Follows a band procedure until it reports an outcome or its limit passes, then prints the
// outcome and returns it as an error unless it went well. A failure is therefore both printed and
// returned.
pf::Result<void> Runner::procedure(BandControl::Procedure& procedure) {
    if (!loop_.clock().isVirtual()) {
        (void)loop_.runUntil([&procedure] { return procedure.done(); }, procedure.limit);
    } else {
        // From one timer to the next, each followed by the replies to what it sent, until the outcome.
        const double end = loop_.now() + procedure.limit;
        for (;;) {
            if (auto idle = settle(); !idle) return idle;
            // Looked at after the settling and before the next step, so that the clock stops at
            // the moment of the outcome and later timers are left for the following commands.
            if (procedure.done()) break;
            std::optional<double> next;
            for (const auto& task : loop_.pending())
                if (task.deadline <= end && (!next || task.deadline < *next)) next = task.deadline;
            // No timer is due within the limit, so the remaining time passes in one step, and what
            // that brings is settled before the outcome is judged.
            if (!next) {
                loop_.advance(std::max(0.0, end - loop_.now()));
                if (auto idle = settle(); !idle) return idle;
                break;
            }
            loop_.advance(std::max(0.0, *next - loop_.now()));
        }
    }
    // The limit has passed. The procedure's own clean-up, when it has one, runs before the failure
    // is recorded, and end() gives the text that is printed below.
    if (!procedure.done()) {
        if (procedure.expire) procedure.expire();
        procedure.end(false, "no outcome within " + secondsText(procedure.limit));
    }
    // Dropped before the last settling, so that what still comes in no longer reaches a procedure
    // whose outcome stands.
    procedure.subscriptions.clear();
    if (auto idle = settle(); !idle) return idle;
    out_ << procedure.outcome << "\n" << std::flush;
    if (!procedure.ok) return pf::makeError(procedure.outcome);
    return {};
}

pf::Result<Runner::Next> Runner::bandDays() {
    bool same = true;
    for (const auto& day : BandControl::shared().days()) {
        out_ << day.date << ": the band held " << day.held << " steps, the store holds " << day.stored << "\n";
        // Not cut short at the first difference: every day is printed before the verdict, so a
        // failure shows which days differ. Days of 5200 held and 5200 stored, then 4100 held and
        // 4000 stored, print both lines and fail. With no days there is nothing to differ, and the
        // command succeeds.
        same &= day.held == day.stored;
    }
    out_ << std::flush;
    if (!same) return pf::makeError("the store's day sums differ from the band's");
    return Next::Continue;
}

// Lets the loop run until no request is out and no one-shot timer is due soon. Repeating timers
// are left out, since one that ticks for as long as a screen lives would keep the application from
// ever counting as at rest.
pf::Result<void> Runner::settleStart(double timeout) {
    const auto resting = [this] {
        if (pf::net::runningTaskCount() > 0) return false;
        // Reckoned anew at each look, so the quiet stretch has to lie ahead of the present moment:
        // a timer that a finished one sets in its place is waited for too. settleScreen() fixes
        // its end once instead.
        const double horizon = loop_.now() + kScreenSettle;
        for (const auto& task : loop_.pending())
            if (task.deadline <= horizon && task.interval <= 0) return false;
        return true;
    };
    // Running out of time is an error only while requests are out; timers that keep being set
    // again do not fail the start.
    if (!loop_.runUntil(resting, timeout) && pf::net::runningTaskCount() > 0)
        return pf::makeError("requests still in flight after " + secondsText(timeout));
    pf::ui::finishFrameAnimations();
    return {};
}

pf::Result<void> Runner::settleScreen() {
    // Fixed at the start, so timers that keep setting each other hold this up no longer than the
    // stretch itself, besides the time replies take.
    const double end = loop_.now() + kScreenSettle;
    if (loop_.clock().isVirtual()) {
        // Returns early when no one-shot timer is left within the stretch; the clock is not moved
        // on to the end, unlike in wait().
        auto rested = stepTo(end, true);
        pf::ui::finishFrameAnimations();
        return rested;
    }
    // Real time: the loop runs until no request is out and no one-shot timer falls due before the end.
    const auto resting = [this, end] {
        if (pf::net::runningTaskCount() > 0) return false;
        for (const auto& task : loop_.pending())
            if (task.deadline <= end && task.interval <= 0) return false;
        return true;
    };
    // A timer at the very end of the stretch may still send a request, which then has the whole
    // reply time.
    if (!loop_.runUntil(resting, kScreenSettle + replyTimeout_))
        return pf::makeError("requests still in flight after " + secondsText(replyTimeout_));
    pf::ui::finishFrameAnimations();
    return {};
}

pf::Result<void> Runner::photo(const std::string& file) {
    // The file is outside input: bounded in size, and read by the one picture decoder.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return pf::makeError("cannot read " + file + ": " + ec.message());
    // Asked of the file system before reading, so that a huge file is not brought into memory; the
    // size is checked again on the bytes read, as the file may change in between.
    if (size > kMaxPhotoBytes)
        return pf::makeError(file + " is larger than " + std::to_string(kMaxPhotoBytes / (1024 * 1024)) + " MiB");
    auto bytes = pf::fs::readFile(file);
    if (!bytes) return pf::makeError("cannot read " + file + ": " + bytes.error().message);
    if (bytes->size() > kMaxPhotoBytes) return pf::makeError(file + " grew while it was read");
    auto image = pf::gfx::decodeImage(*bytes);
    if (!image) return pf::makeError("not a picture: " + file + ": " + image.error().message);
    // One picture is held at a time: a new one replaces a picture nobody has taken yet.
    photo_ = std::move(*image);
    out_ << "photo " << file << " (" << photo_->pixelWidth() << "x" << photo_->pixelHeight()
         << " pixels) for the next camera or album, or the live camera\n"
         << std::flush;
    return {};
}

// Offers the waiting picture to the first picker among the visible screens, else to a running live
// camera. True means it was handed over and the loop has turned, so the caller should settle
// again; false means nothing changed.
bool Runner::deliverPhoto() {
    if (!photo_) return false;
    auto window = pf::ui::Application::shared().keyWindow();
    if (!window) return false;
    for (const auto& screen : pf::ui::visibleViewControllerChain(*window)) {
        const char* taker = nullptr;
        if (auto camera = std::dynamic_pointer_cast<pf::services::ImagePickerController>(screen)) {
            // The picture leaves photo_ before the picker is called, so a second picker opened by
            // this pick finds none to take and the picture is not delivered twice.
            taker = "camera";
            (void)camera->userPick(*std::exchange(photo_, std::nullopt));
        } else if (auto album = std::dynamic_pointer_cast<pf::services::AlbumPickerController>(screen)) {
            // The album holds the picture, and the person sends it.
            taker = "album";
            // The counter gives each album picture of this runner its own name, "sim-photo:1",
            // then "sim-photo:2", so that the one sent is the one just added.
            const std::string url = "sim-photo:" + std::to_string(++photoCount_);
            pf::services::PhotoLibrary::addPhoto({url, *std::exchange(photo_, std::nullopt)});
            album->userSend({url});
        } else {
            continue;
        }
        out_ << "the picture went to the " << taker << "\n" << std::flush;
        loop_.runUntilIdle();
        return true;
    }
    // No picker: a live camera that runs sees the picture, with either of its cameras.
    if (pf::services::CameraCapture::anyRunning()) {
        pf::services::CameraCapture::setScene(*std::exchange(photo_, std::nullopt));
        out_ << "the picture went to the live camera\n" << std::flush;
        loop_.runUntilIdle();
        return true;
    }
    // Nobody takes it yet; the picture stays for a later command.
    return false;
}

// Turns one touch command into a call of the driver, times that call, and lets the loop run what
// it set off. The driver's refusal is kept in `done` and returned at the end, so the steps after
// the switch are the same for every touch.
pf::Result<void> Runner::act(const Command& command) {
    pf::ui::Driver driver;
    pf::Result<void> done;
    const auto began = std::chrono::steady_clock::now();
    switch (command.verb) {
        case Verb::Tap:
            // The point is used only when both coordinates were given; otherwise the tap goes by
            // the text alone.
            done = command.atX && command.atY ? driver.tapAt(command.text, {*command.atX, *command.atY})
                                              : driver.tap(command.text);
            break;
        case Verb::Rotate:
            done = driver.rotate(command.degrees);
            break;
        case Verb::Return: {
            auto key = driver.pressReturn(command.field);
            if (!key) {
                done = key.error();
                break;
            }
            static const char* const kKeys[] = {"return", "go", "next", "done", "search", "send"};
            // The key's value is the index into the names, so their order must follow the driver's
            // enumeration. A value past the sixth name is printed as "return".
            const auto index = static_cast<std::size_t>(key.value());
            out_ << "pressed " << (index < std::size(kKeys) ? kKeys[index] : "return") << "\n" << std::flush;
            break;
        }
        case Verb::Drag:
            done = driver.drag({command.fromX, command.fromY}, {command.toX, command.toY});
            break;
        case Verb::Type:
            done = driver.type(command.field, command.text, /*replace=*/true);
            break;
        case Verb::Select:
            done = driver.selectRow(command.text);
            break;
        case Verb::Scroll: {
            using S = pf::ui::Driver::Scroll;
            if (command.text == "to") {
                done = driver.scrollTo(command.field);
                break;
            }
            // A word other than up, down or left scrolls to the right.
            const S direction = command.text == "up" ? S::Up : command.text == "down" ? S::Down
                                : command.text == "left" ? S::Left : S::Right;
            done = driver.scroll(command.field, direction);
            break;
        }
        case Verb::Swipe: {
            // Swipes the named row to the left, whatever the other words of the command.
            if (command.text == "row") {
                done = driver.swipe(command.field, pf::ui::SwipeLeft);
                break;
            }
            const pf::ui::SwipeDirection direction = command.text == "left"    ? pf::ui::SwipeLeft
                                                     : command.text == "right" ? pf::ui::SwipeRight
                                                     : command.text == "up"    ? pf::ui::SwipeUp
                                                                               : pf::ui::SwipeDown;
            done = command.field.empty() ? driver.swipeFront(direction) : driver.swipe(command.field, direction);
            break;
        }
        case Verb::Pinch:
            done = driver.pinch(command.text == "out");
            break;
        case Verb::Back:
            done = driver.back();
            break;
        case Verb::Tab:
            // Index 0 is a tab too, so a negative index is what marks a tab given by its name.
            done = command.tabIndex >= 0 ? driver.selectTab(command.tabIndex) : driver.selectTab(command.text);
            break;
        case Verb::Alert:
            done = driver.tapAlertButton(command.text);
            break;
        default:
            break;
    }
    // The driver handles the touch inside its call and not as a task of the loop, so the loop's
    // watch would miss it. Noted by hand, it counts in the same records as the tasks.
    noteTask({"touch: " + commandLine(command),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()});
    // What the touch set off runs now, even when the driver refused part of it.
    loop_.runUntilIdle();
    // A drag is a finger moving: what it sets going (a screen sliding away) has the half second it takes.
    if (command.verb == Verb::Drag && !command.nowait)
        if (auto waited = wait(0.5); !waited) return waited.error();
    return done;
}

pf::Result<void> Runner::shot(const std::string& file) {
    auto& application = pf::ui::Application::shared();
    if (!application.keyWindow()) return pf::makeError("no window to draw");
    // Drawing does not turn the loop, so layout still owed is done here; otherwise the picture
    // could show views where they stood before the last change.
    for (const auto& window : application.windows()) window->layoutIfNeeded();
    // Every window as a person sees the screen, with the status bar strip, over white where nothing is drawn.
    auto screen = Screenshot::screenshot(true);
    if (!screen) return pf::makeError("cannot draw the screen: " + screen.error().message);
    const pf::gfx::Size size = screen->size();
    // The canvas keeps the size and scale of the screenshot, so no pixel is resampled: 320 by 480
    // points at scale 2 give 640 by 960 pixels.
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

pf::Result<void> Runner::serverFault(const std::string& line) {
    if (!sandbox_) return pf::makeError("server faults need the sandbox (--with-sandbox)");
    return sandbox_->fault(line);
}

// Prints the fields of the last request the sandbox got for the method, then compares them with
// the checks, words such as "quyType=1" parted by spaces. Printing comes first, so a failed check
// still shows the whole request. Without checks it is enough that the request came.
pf::Result<void> Runner::received(const std::string& method, const std::string& checks) {
    if (!sandbox_) return pf::makeError("received reads the sandbox's requests: it needs the sandbox (--with-sandbox)");
    const std::string fields = PF_TRY(sandbox_->lastReceived(method));
    if (fields.empty()) return pf::makeError("the sandbox received no " + method);
    out_ << "received " << method << " " << fields << "\n" << std::flush;
    // Text that is not JSON raises nothing here: it gives a value that is no object, and each
    // field then reads as "(none)".
    const auto json = nlohmann::json::parse(fields, nullptr, /*allow_exceptions=*/false);
    for (const auto& check : pf::text::split(checks, " ")) {
        if (check.empty()) continue;
        const std::size_t equals = check.find('=');
        // Split at the first "=", so "a=b=c" wants "b=c" in the field "a". A string is compared
        // without its quotes and other values as their JSON text, so "1" matches both the string
        // and the number. A wanted value cannot hold a space, and "(none)" is how a check asks
        // that a field be absent.
        const std::string name = check.substr(0, equals), wanted = check.substr(equals + 1);
        const auto it = json.is_object() ? json.find(name) : json.end();
        const std::string value = it == json.end() ? "(none)" : it->is_string() ? it->get<std::string>() : it->dump();
        if (value != wanted)
            return pf::makeError(method + " carried " + name + " " + value + ", not " + wanted);
    }
    return {};
}

// Swipes the table in front and not the window, so that a table lying behind it stays still. The
// loop turns before the result is returned, so that what the swipe set off has run even when the
// driver reports an error.
pf::Result<void> Runner::pull(bool down) {
    pf::ui::Driver driver;
    auto table = frontTable(driver.window());
    if (!table) return pf::makeError("no table on screen");
    auto done = driver.swipeView(table, down ? pf::ui::SwipeDown : pf::ui::SwipeUp);
    loop_.runUntilIdle();
    return done;
}

pf::Result<void> Runner::roundTrip() {
    out_ << "card.bal.query -> " << pf::env().get<AppSettings>().operatorJSONEndpoint() << "\n" << std::flush;
    // Shared with the callback, which may still come after a timeout.
    auto outcome = std::make_shared<std::optional<pf::Result<std::string>>>();
    postBalanceInquiry([outcome](pf::Result<std::string> reply) { outcome->emplace(std::move(reply)); });
    // The outer optional says whether an answer came, the result inside it whether that answer is
    // good. When the transport refuses the request the optional is filled before this line, and
    // the wait ends at once.
    if (!loop_.runUntil([&] { return outcome->has_value(); }, replyTimeout_))
        return pf::makeError("no reply within " + secondsText(replyTimeout_));
    if (!**outcome) return pf::makeError("round trip failed: " + (*outcome)->error().message);
    out_ << "reply: " << (*outcome)->value() << "\n" << std::flush;
    // The reply itself is in; what its arrival started elsewhere in the application is awaited
    // before the next command.
    return settle();
}

}  // namespace sim
