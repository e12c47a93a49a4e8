#include "sim/monkey.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/network_services.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "sim/runner.h"

namespace sim {

std::uint32_t MonkeyRandom::below(std::uint32_t n) {
    // Rejection of the top part of the engine's range that n does not divide evenly.
    const std::uint64_t range = std::uint64_t(std::mt19937::max()) + 1;
    const std::uint64_t limit = range - range % n;
    for (;;) {
        const std::uint64_t x = engine_();
        if (x < limit) return static_cast<std::uint32_t>(x % n);
    }
}

namespace {

// The sample user of the sandbox (see README.md) and the secrets the log must never hold.
constexpr const char* kPhone = "13800000000";
constexpr const char* kPassword = "123456";
constexpr const char* kBandTab = "智能手表";
const std::vector<std::string> kFixedSecrets = {"123456" /* the password and the card password */,
                                                "246810" /* the SMS code */};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Whether a text can be written into a command line at all (a line break cannot).
bool writable(const std::string& s) { return !s.empty() && s.find_first_of("\n\r") == std::string::npos; }

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The rest of a line: as it is unless it would read otherwise.
std::string textArgument(const std::string& s) {
    if (s.empty() || isBlank(s.front()) || isBlank(s.back()) || s.front() == '"') return quoted(s);
    return s;
}

std::string wordArgument(const std::string& s) {
    if (s.empty() || s.front() == '"' || std::any_of(s.begin(), s.end(), isBlank)) return quoted(s);
    return s;
}

std::string number(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

std::string commandLine(const Command& c) {
    if (c.nowait) {
        Command settled = c;
        settled.nowait = false;
        return "nowait " + commandLine(settled);
    }
    switch (c.verb) {
        case Verb::Scroll:
            if (c.text == "to") return "scroll to " + textArgument(c.field);
            return "scroll " + (c.field.empty() ? std::string() : quoted(c.field) + " ") + c.text;
        case Verb::Swipe:
            if (c.text == "row") return "swipe " + textArgument(c.field);
            return "swipe " + c.text + (c.field.empty() ? std::string() : " " + textArgument(c.field));
        case Verb::Pinch: return "pinch " + c.text;
        case Verb::Rotate: return "rotate " + number(c.degrees);
        case Verb::Return: return "return " + textArgument(c.field);
        case Verb::Background: return "background";
        case Verb::Foreground: return "foreground";
        case Verb::Help: return "help";
        case Verb::Tap:
            if (c.atX && c.atY) return "tap " + quoted(c.text) + " at " + number(*c.atX) + " " + number(*c.atY);
            return "tap " + textArgument(c.text);
        case Verb::Select: return "select " + textArgument(c.text);
        case Verb::Alert: return "alert " + textArgument(c.text);
        case Verb::Expect: return "expect " + textArgument(c.text);
        case Verb::ExpectNot: return "expect-not " + textArgument(c.text);
        case Verb::Shot: return "shot " + textArgument(c.text);
        case Verb::Photo: return "photo " + textArgument(c.text);
        case Verb::Open: return "open " + textArgument(c.text);
        case Verb::Type: return "type " + wordArgument(c.field) + " " + textArgument(c.text);
        case Verb::Back: return "back";
        case Verb::Show: return "show";
        case Verb::RoundTrip: return "roundtrip";
        case Verb::Received: return "received " + c.field + (c.text.empty() ? std::string() : " " + c.text);
        case Verb::Link: return "link";
        case Verb::Quit: return "quit";
        case Verb::Restart: return "restart";
        case Verb::Tab: {
            if (c.tabIndex >= 0) return "tab " + std::to_string(c.tabIndex + 1);
            const bool digits = c.text.find_first_not_of("0123456789") == std::string::npos;
            return "tab " + (digits ? quoted(c.text) : textArgument(c.text));
        }
        case Verb::Wait: return "wait " + number(c.seconds);
        case Verb::Bluetooth: return "bluetooth " + c.text;
        case Verb::Network: return "network " + c.text;
        case Verb::Turn: return "turn " + c.text;
        case Verb::Locate: return "locate " + number(c.latitude) + " " + number(c.longitude);
        case Verb::Drag: return "drag " + number(c.fromX) + " " + number(c.fromY) + " " + number(c.toX) + " " + number(c.toY);
        case Verb::Route: return c.field == "clear" ? "route clear" : "route error " + c.text;
        case Verb::Pull: return "pull " + c.text;
        case Verb::Pay: return "pay " + c.text;
        case Verb::Band:
            if (c.field == "advertise-plain") return "band advertise plain";
            if (c.field == "fault") return "band fault " + c.text + " " + std::to_string(c.times);
            if (c.field == "history") return "band history " + std::to_string(c.times);
            if (c.field == "week") return "band week " + std::to_string(c.seed.value_or(0));
            return "band " + c.field;
        case Verb::Server:
            if (c.field == "slow") return "server slow " + number(c.seconds) + " " + std::to_string(c.times);
            return "server fail " + std::to_string(c.times);
        case Verb::Monkey:
            return "monkey " + std::to_string(c.times) + (c.seed ? " " + std::to_string(*c.seed) : std::string());
    }
    return "show";
}

std::string monkeyText(MonkeyRandom& random, const std::vector<std::string>& avoid) {
    static const char* const kChinese[] = {"城", "市", "卡", "余", "额", "充", "值", "你", "好", "青", "屿", "乐",
                                           "途", "通", "地", "址", "手", "机", "号", "码", "张", "三", "路", "号"};
    static const char* const kEmoji[] = {"😀", "🎉", "🚌", "💳", "👍🏽", "👨‍👩‍👧", "🇨🇳", "❤️"};
    static const char* const kOther[] = {"a", "Z", " ", "\"", "\\", "'", "<", ">", "&", "%", "#", "-", "_", ".",
                                         "@", "，", "。", "\t", "0", "é"};
    for (;;) {
        std::string text;
        const auto digits = [&](std::uint32_t n) {
            for (std::uint32_t i = 0; i < n; ++i) text += static_cast<char>('0' + random.below(10));
        };
        switch (random.below(7)) {
            case 0: digits(1 + random.below(12)); break;
            case 1:
                text = "138";
                digits(8);
                break;
            case 2:
                for (std::uint32_t i = 0, n = 1 + random.below(10); i < n; ++i) text += kChinese[random.below(std::size(kChinese))];
                break;
            case 3:
                for (std::uint32_t i = 0, n = 1 + random.below(5); i < n; ++i) text += kEmoji[random.below(std::size(kEmoji))];
                break;
            case 4:
                // Very long: a few thousand bytes of everything.
                for (std::uint32_t i = 0, n = 200 + random.below(1500); i < n; ++i) {
                    switch (random.below(4)) {
                        case 0: text += kChinese[random.below(std::size(kChinese))]; break;
                        case 1: text += kEmoji[random.below(std::size(kEmoji))]; break;
                        case 2: text += static_cast<char>('0' + random.below(10)); break;
                        default: text += kOther[random.below(std::size(kOther))]; break;
                    }
                }
                break;
            default:
                for (std::uint32_t i = 0, n = 1 + random.below(12); i < n; ++i) {
                    switch (random.below(3)) {
                        case 0: text += kChinese[random.below(std::size(kChinese))]; break;
                        case 1: text += static_cast<char>('a' + random.below(26)); break;
                        default: text += kOther[random.below(std::size(kOther))]; break;
                    }
                }
                break;
        }
        bool clean = !text.empty();
        for (const auto& secret : avoid) clean = clean && text.find(secret) == std::string::npos;
        if (clean) return text;
    }
}

namespace {

using pf::ui::ViewPtr;

struct Offer {
    Command command;
    std::uint32_t weight;
};

Command make(Verb verb, std::string text = {}, std::string field = {}) {
    Command c;
    c.verb = verb;
    c.text = std::move(text);
    c.field = std::move(field);
    return c;
}

std::string meaningOf(const pf::ui::Button& b) {
    if (!b.currentTitle().empty()) return b.currentTitle();
    if (!b.accessibilityLabel().empty()) return b.accessibilityLabel();
    return b.accessibilityIdentifier();
}

bool hasTapGesture(const pf::ui::View& v) {
    for (const auto& g : v.gestureRecognizers())
        if (std::dynamic_pointer_cast<pf::ui::TapGestureRecognizer>(g) && g->isEnabled()) return true;
    return false;
}

bool answersTap(const ViewPtr& view) {
    for (ViewPtr r = view; r; r = r->superview()) {
        if (std::dynamic_pointer_cast<pf::ui::Control>(r) || std::dynamic_pointer_cast<pf::ui::TableViewCell>(r) ||
            std::dynamic_pointer_cast<pf::ui::CollectionViewCell>(r) || hasTapGesture(*r))
            return true;
    }
    return false;
}

bool shown(const ViewPtr& v) { return !v->isHidden() && v->alpha() >= 0.01; }

// What the screen offers a finger: texts to tap, rows to select, fields to type into, alert buttons.
struct ScreenOffers {
    std::vector<std::string> taps, rows, fields, alertButtons;
    std::optional<std::string> blockingHud;  // the status of a progress display that takes every touch
    bool tabBar = false;
    long tabs = 0;
    long selectedTab = -1;  // the tab the bar shows as chosen
};

void addButtons(const ViewPtr& v, std::vector<std::string>& out) {
    if (!shown(v)) return;
    if (auto b = std::dynamic_pointer_cast<pf::ui::Button>(v)) out.push_back(meaningOf(*b));
    for (const auto& s : v->subviews()) addButtons(s, out);
}

void walk(const ViewPtr& v, ScreenOffers& offers) {
    if (!shown(v)) return;
    if (auto bar = std::dynamic_pointer_cast<pf::ui::TabBar>(v)) {
        offers.tabBar = true;
        offers.tabs = static_cast<long>(bar->itemButtons().size());
        for (std::size_t i = 0; i < bar->itemButtons().size(); ++i)
            if (bar->itemButtons()[i]->isSelected()) offers.selectedTab = static_cast<long>(i);
        return;
    }
    if (auto a = std::dynamic_pointer_cast<pf::ui::AlertView>(v)) {
        offers.alertButtons.clear();
        for (const auto& b : a->buttons()) offers.alertButtons.push_back(meaningOf(*b));
        if (auto content = a->contentView()) {
            addButtons(content, offers.alertButtons);
            walk(content, offers);
        }
        return;
    }
    if (auto s = std::dynamic_pointer_cast<pf::ui::ActionSheet>(v)) {
        offers.alertButtons.clear();
        for (const auto& b : s->buttons()) offers.alertButtons.push_back(meaningOf(*b));
        return;
    }
    if (std::dynamic_pointer_cast<pf::ui::StringPickerSheet>(v)) {
        offers.alertButtons.clear();
        addButtons(v, offers.alertButtons);
        return;
    }
    if (auto h = std::dynamic_pointer_cast<pf::ui::ProgressHUD>(v); h && !h->allowsUserInteraction())
        offers.blockingHud = h->status();
    if (auto b = std::dynamic_pointer_cast<pf::ui::Button>(v)) {
        offers.taps.push_back(meaningOf(*b));
    } else if (auto f = std::dynamic_pointer_cast<pf::ui::TextField>(v)) {
        if (f->isEnabled()) offers.fields.push_back(pf::ui::fieldName(*f));
    } else if (auto t = std::dynamic_pointer_cast<pf::ui::TextView>(v); t && t->isEditable()) {
        offers.fields.push_back(pf::ui::fieldName(*t));
    } else if (auto s = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(v)) {
        for (const auto& item : s->items()) offers.taps.push_back(item);
    } else if (auto l = std::dynamic_pointer_cast<pf::ui::Label>(v)) {
        if (pf::ui::enclosing<pf::ui::TableViewCell>(v)) offers.rows.push_back(l->text());
        else if (answersTap(v)) offers.taps.push_back(l->text());
    } else if (std::dynamic_pointer_cast<pf::ui::ImageView>(v) && hasTapGesture(*v)) {
        offers.taps.push_back(v->accessibilityLabel());
    } else if (!v->accessibilityLabel().empty() && hasTapGesture(*v)) {
        offers.taps.push_back(v->accessibilityLabel());
    }
    for (const auto& s : v->subviews()) walk(s, offers);
}

// Keeps the texts a command can name that a finger reaches now, each once.
void keepReachable(std::vector<std::string>& texts, pf::ui::Driver& driver) {
    std::set<std::string> seen;
    std::erase_if(texts, [&](const std::string& text) {
        if (!writable(text) || !seen.insert(text).second) return true;
        auto found = driver.find(text);
        return !found || !driver.checkReachable(*found);
    });
}

// The texts to tap, each place once: a text that shows in several places a finger reaches is named with its #N.
void keepTappable(std::vector<std::string>& texts, pf::ui::Driver& driver) {
    keepReachable(texts, driver);
    std::vector<std::string> out;
    for (const auto& text : texts) {
        const auto places = driver.tappable(text).size();
        if (places <= 1) out.push_back(text);
        for (std::size_t i = 1; places > 1 && i <= places; ++i) out.push_back(text + " #" + std::to_string(i));
    }
    texts = std::move(out);
}

// Whether a screen in sight goes away when a finger is dragged across it (the in-app browser).
bool leavesByDrag(const std::shared_ptr<pf::ui::Window>& window) {
    if (!window) return false;
    for (const auto& vc : pf::ui::visibleViewControllerChain(*window))
        if (auto* behaviour = Townpass::screenBehaviour(*vc); behaviour && behaviour->leavesByDrag()) return true;
    return false;
}

// Whether a text field under `v` is being edited (its keyboard up).
bool editingField(const ViewPtr& v) {
    if (!shown(v)) return false;
    if (auto f = std::dynamic_pointer_cast<pf::ui::TextField>(v); f && f->isFirstResponder()) return true;
    for (const auto& s : v->subviews())
        if (editingField(s)) return true;
    return false;
}

// What shows that something a screen started still runs: a pull's indicator refreshing (a header or a footer), a
// progress display (blocking or not), each named with its text.
struct Indicator {
    std::weak_ptr<pf::ui::View> view;
    std::string what;
};

void findIndicators(const ViewPtr& v, std::vector<Indicator>& out) {
    if (!shown(v)) return;
    if (auto r = std::dynamic_pointer_cast<pf::ui::RefreshControl>(v); r && r->isRefreshing())
        out.push_back({v, "the pull's indicator \"" + r->currentTitle() + "\""});
    else if (auto h = std::dynamic_pointer_cast<pf::ui::ProgressHUD>(v); h && h->isVisible())
        out.push_back({v, "the progress display \"" + h->status() + "\""});
    for (const auto& s : v->subviews()) findIndicators(s, out);
}

// Whether the screen has a way back a person sees: an alert or sheet to answer, the back item of a navigation
// stack on screen, a tab bar, a 取消 control (a picker's), a 关闭 button (a page presented on its own, as the bus
// guide), a 完成 (a page presented with the system's Done item, which `back` takes), a picture preview's close (the
// whole preview), a screen a drag takes away (the in-app browser, which the monkey then drags away now and then),
// or a field being edited: its keyboard's own key ends the editing, and the screen is judged again once it has (the
// draw search hides the bars while its field holds text).
std::optional<std::string> noWayBack(const ScreenOffers& offers) {
    if (!offers.alertButtons.empty() || (offers.tabBar && offers.tabs > 1)) return std::nullopt;
    pf::ui::Driver driver;
    auto window = driver.window();
    if (!window) return "no window";
    if (editingField(window)) return std::nullopt;
    for (const char* out : {"取消", "关闭", "完成", "PhotoBrowserClose"}) {
        if (auto control = driver.find(out);
            control && std::dynamic_pointer_cast<pf::ui::Button>(*control) && driver.checkReachable(*control))
            return std::nullopt;
    }
    auto chain = pf::ui::visibleViewControllerChain(*window);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(*it);
        if (!nav || !nav->topViewController() || nav->isNavigationBarHidden()) continue;
        auto top = nav->topViewController();
        auto bar = nav->navigationBar();
        if (auto left = top->navigationItem().leftBarButtonItem()) {
            if (left->customView && driver.checkReachable(left->customView)) return std::nullopt;
            for (const auto& b : bar->itemButtons())
                if (b->currentTitle() == left->displayTitle() && driver.checkReachable(b)) return std::nullopt;
        }
        if (auto back = bar->backButton(); back && driver.checkReachable(back)) return std::nullopt;
    }
    if (leavesByDrag(window)) return std::nullopt;
    return "the screen has no way back: no back item, no tab bar, no alert, no 取消, 关闭 or 完成, no preview to close";
}

}  // namespace

pf::Result<void> findWayBack(Runner& runner, std::ostream& out, std::vector<std::string>* replay) {
    const auto stuck = [] {
        ScreenOffers screen;
        if (auto window = pf::ui::Driver().window()) walk(window, screen);
        return noWayBack(screen);
    };
    auto missing = stuck();
    if (!missing) return {};
    // As a person would: back up the screen, a stroke at a time, until its way back shows or it goes no further.
    Command back = make(Verb::Scroll, "up");
    for (int stroke = 0; stroke < kScrollsBack && missing; ++stroke) {
        const std::string line = commandLine(back);
        out << line << "\n" << std::flush;
        if (!runner.run(back)) {
            out << "# refused: at the top, or nothing scrolls: leave the line above out to replay\n" << std::flush;
            break;
        }
        if (replay) replay->push_back(line);
        missing = stuck();
    }
    if (missing) return pf::makeError(*missing + "\n" + runner.screen());
    return {};
}

namespace {

// The screen a person sees in front (the innermost visible controller); none without a window.
std::shared_ptr<pf::ui::ViewController> frontScreen() {
    auto window = pf::ui::Driver().window();
    return window ? pf::ui::visibleViewController(*window) : nullptr;
}

// Whether `front` was pushed over `before`: it tops a navigation stack whose screen under it is `before` or holds it
// (a module's content).
bool pushedOver(const std::shared_ptr<pf::ui::ViewController>& before, const std::shared_ptr<pf::ui::ViewController>& front) {
    if (!before || !front || before == front) return false;
    auto nav = front->navigationController();
    if (!nav || nav->topViewController() != front || nav->viewControllers().size() < 2) return false;
    const auto& under = nav->viewControllers()[nav->viewControllers().size() - 2];
    for (auto vc = before; vc; vc = vc->parentViewController())
        if (vc == under) return true;
    return false;
}

// How often, in a hundred, the event after a back, a push or a tab change comes within half a second.
constexpr std::uint32_t kQuickFingers = 35;

class Monkey {
public:
    Monkey(Runner& runner, std::ostream& out, const MonkeyOptions& options)
        : runner_(runner), out_(out), options_(options), random_(options.seed), loop_(pf::RunLoop::main()) {}

    pf::Result<void> run();

private:
    pf::Result<void> event(int index);
    // Runs one command: printed first; a refusal of the screen is noted, any other failure ends the run.
    pf::Result<bool> perform(const Command& command);
    pf::Result<void> check();
    // Each indicator in sight ends within kIndicatorBound of the virtual clock, counted from when it showed or from
    // the last fault (the servers', the network's, the radio's or the band's) that may hold it.
    pf::Result<void> checkIndicators();
    // After a back, now and then: the tap that pushed the page the back left, again within half a second.
    pf::Result<void> pushAgainWhileTheBackRuns();
    pf::Result<void> signIn();
    pf::Result<void> signOut();
    // Inside the band module with no band bound: the band shows itself and is paired, as a person pairs theirs.
    bool bandToPair() const;
    pf::Result<void> pairBand();
    std::vector<Offer> offers();
    // A comment line for each line of `text`.
    void note(const std::string& text) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto end = std::min(rest.size(), rest.find('\n'));
            out_ << "# " << rest.substr(0, end) << "\n";
            rest.remove_prefix(std::min(rest.size(), end + 1));
        }
        out_ << std::flush;
    }

    Runner& runner_;
    std::ostream& out_;
    MonkeyOptions options_;
    MonkeyRandom random_;
    pf::RunLoop& loop_;
    std::vector<std::string> replay_;
    int events_ = 0;
    bool networkOff_ = false;
    bool bluetoothOff_ = false;
    bool landscape_ = false;
    // The indicators in sight at the last check and since when (virtual clock) each has shown; the last fault.
    std::vector<std::pair<Indicator, double>> indicators_;
    double faultAt_ = 0;
    static constexpr double kIndicatorBound = 120;
    // The last tap that pushed a page, and the screen it was made on.
    struct Pusher {
        Command command;
        std::weak_ptr<pf::ui::ViewController> from;
    };
    std::optional<Pusher> pusher_;
    std::set<std::string> tokens_;  // every session id and token the handset has held

    // What the log said since the last check (filled on other threads).
    struct Watched {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Watched> watched_ = std::make_shared<Watched>();
};

pf::Result<void> Monkey::run() {
    // The log passes through the monkey on its way.
    auto previous = pf::logSink();
    pf::setLogSink([watched = watched_, previous](std::string_view line) {
        {
            std::lock_guard lock(watched->mutex);
            watched->lines.emplace_back(line);
        }
        if (previous) {
            previous(line);
        } else {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
        }
    });
    (void)runner_.takeSlowest();  // what ran before the monkey is not its events'
    // A task that never ends stops everything, the checks too: a watchdog ends the process with its label.
    std::atomic<bool> done{false};
    std::thread watchdog([&done, loop = pf::RunLoop::mainShared(), bound = std::max(options_.taskBound * 4, 5.0)] {
        while (!done) {
            if (auto task = loop->runningTask(); task && task->seconds > bound) {
                const std::string text = "# FAILED: the main loop is stuck in the task \"" + task->label + "\" for " +
                                         number(task->seconds) + " s\n";
                (void)!::write(STDOUT_FILENO, text.data(), text.size());
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    note("monkey: " + std::to_string(options_.events) + " events, seed " + std::to_string(options_.seed));
    pf::Result<void> outcome;
    for (int i = 0; events_ < options_.events && outcome; ++i) outcome = event(i);

    done = true;
    watchdog.join();
    pf::setLogSink(previous);
    runner_.printLongestPerScreen(out_);
    if (!outcome) {
        note("FAILED after " + std::to_string(events_) + " events (seed " + std::to_string(options_.seed) +
             "): " + outcome.error().message);
        note("the scenario that replays it (the commands that went through):");
        for (const auto& line : replay_) out_ << line << "\n";
        out_ << std::flush;
        return outcome;
    }
    note("monkey: " + std::to_string(events_) + " events, no failure");
    return {};
}

pf::Result<void> Monkey::event(int index) {
    // Signed out, it signs in first and now and then after; signed in, it signs out now and then.
    // Both from where the tab bar shows.
    ScreenOffers screen;
    if (auto window = pf::ui::Driver().window()) walk(window, screen);
    const bool tabs = screen.tabBar && screen.alertButtons.empty();
    if (!Townpass::isLoginAlready() && (index == 0 || random_.chance(3)) && tabs) return signIn();
    if (Townpass::isLoginAlready() && random_.below(200) == 0 && tabs) return signOut();
    // The band module, a tab that opens on the current one and that a back leaves, is opened again now and then.
    if (Townpass::isLoginAlready() && tabs && !Townpass::sharedState().isInSmartBandModle && random_.chance(4)) {
        auto opened = perform(make(Verb::Tab, kBandTab));
        if (!opened) return opened.error();
        return {};
    }
    if (screen.alertButtons.empty() && bandToPair() && random_.chance(10)) return pairBand();
    auto choices = offers();
    std::uint64_t total = 0;
    for (const auto& o : choices) total += o.weight;
    std::uint64_t at = random_.below(static_cast<std::uint32_t>(total));
    for (const auto& o : choices) {
        if (at < o.weight) {
            const std::weak_ptr<pf::ui::ViewController> before = frontScreen();
            auto done = perform(o.command);
            if (!done) return done.error();
            if (*done && o.command.verb == Verb::Tap && pushedOver(before.lock(), frontScreen()))
                pusher_ = Pusher{o.command, before};
            // Quick fingers: now and then, after a back, a push or a tab change, the next event comes within half a
            // second, once only the timers of that moment due by then have run (a transition's end, a page's
            // first load, a delayed step): the clock moves by 0.05 to 0.45 s. After a back it is now and then the
            // tap that pushed the page left, so that a page is pushed while the back still runs.
            const bool moved = o.command.verb == Verb::Back || o.command.verb == Verb::Tab ||
                               before.lock() != frontScreen();
            if (*done && moved && random_.chance(kQuickFingers)) {
                Command soon = make(Verb::Wait);
                soon.seconds = (1 + random_.below(9)) / 20.0;
                if (auto waited = perform(soon); !waited) return waited.error();
                if (o.command.verb == Verb::Back && random_.chance(50)) return pushAgainWhileTheBackRuns();
            }
            return {};
        }
        at -= o.weight;
    }
    return {};
}

bool Monkey::bandToPair() const {
    if (!runner_.hasSandbox() || !Townpass::sharedState().isInSmartBandModle) return false;
    const auto& user = Townpass::band::SmartBandHandler::sharedInstance().curUser;
    return user && !user->haveBindDevice();
}

pf::Result<void> Monkey::pairBand() {
    note("pairing the band");
    Command advertise = make(Verb::Band, {}, "advertise");
    for (const Command& step : {advertise, make(Verb::Bluetooth, "on"), make(Verb::Band, {}, "pair")}) {
        auto done = perform(step);
        if (!done) return done.error();
        if (!*done) return {};
    }
    return {};
}

std::vector<Offer> Monkey::offers() {
    ScreenOffers screen;
    pf::ui::Driver driver;
    if (auto window = driver.window()) walk(window, screen);
    keepTappable(screen.taps, driver);
    keepReachable(screen.rows, driver);
    keepReachable(screen.fields, driver);
    std::erase_if(screen.alertButtons, [](const std::string& b) { return !writable(b); });

    std::vector<Offer> out;
    const bool alert = !screen.alertButtons.empty();
    for (const auto& b : screen.alertButtons) out.push_back({make(Verb::Alert, b), alert ? 40u : 0u});
    for (const auto& t : screen.taps) out.push_back({make(Verb::Tap, t), 6});
    for (const auto& r : screen.rows) out.push_back({make(Verb::Select, r), 4});
    for (const auto& f : screen.fields) {
        std::vector<std::string> avoid = kFixedSecrets;
        out.push_back({make(Verb::Type, monkeyText(random_, avoid), f), 10});
    }
    if (!alert) {
        out.push_back({make(Verb::Back), 10});
        if (screen.tabBar && screen.tabs > 0) {
            Command tab = make(Verb::Tab);
            tab.tabIndex = random_.below(static_cast<std::uint32_t>(screen.tabs));
            out.push_back({tab, 8});
        }
        // The chosen tab again: its stack back to its root (a module opened on it left).
        if (screen.tabBar && screen.selectedTab >= 0) {
            Command again = make(Verb::Tab);
            again.tabIndex = screen.selectedTab;
            out.push_back({again, 3});
        }
        if (auto table = frontTable(driver.window())) {
            if (auto h = table->refreshHeader(); h && !h->isHidden()) out.push_back({make(Verb::Pull, "down"), 4});
            if (auto f = table->refreshFooter(); f && !f->isHidden() && f->state() != pf::ui::RefreshState::NoMoreData)
                out.push_back({make(Verb::Pull, "up"), 4});
        }
    }
    if (!alert) {
        // Strokes: the lists and pages up and down, a carousel or banner across, the map; now and then a tap that
        // does not wait, and a trip to the background and back.
        for (const char* direction : {"up", "down"}) out.push_back({make(Verb::Scroll, direction), 3});
        for (const char* direction : {"left", "right"}) out.push_back({make(Verb::Swipe, direction), 2});
        if (!screen.taps.empty()) {
            Command quick = make(Verb::Tap, screen.taps[random_.below(static_cast<std::uint32_t>(screen.taps.size()))]);
            quick.nowait = true;
            out.push_back({quick, 2});
        }
        out.push_back({make(Verb::Background), 1});
        out.push_back({make(Verb::Foreground), 1});
    }
    if (!alert && leavesByDrag(driver.window())) {
        Command away = make(Verb::Drag);
        away.fromX = 20, away.fromY = 300, away.toX = 220, away.toY = 300;
        out.push_back({away, 10});
    }
    if (pf::pay::AlipayClient::waiting() || pf::pay::WeChatClient::waiting()) {
        static const char* const kAnswers[] = {"success", "failure", "cancel"};
        out.push_back({make(Verb::Pay, kAnswers[random_.below(3)]), 30});
    }
    // The clock: mostly a moment, sometimes minutes.
    Command wait = make(Verb::Wait);
    const std::uint32_t scale = random_.below(20);
    wait.seconds = scale < 14 ? (1 + random_.below(30)) / 10.0 : scale < 19 ? 3.0 + random_.below(60) : 60.0 + random_.below(900);
    out.push_back({wait, 8});
    out.push_back({make(Verb::Turn, landscape_ ? "portrait" : "landscape"), landscape_ ? 6u : 1u});
    // Faults of the servers, the network, the radio and the band (the servers and the band are the sandbox's).
    out.push_back({make(Verb::Network, networkOff_ ? "on" : "off"), networkOff_ ? 15u : 1u});
    if (!runner_.hasSandbox()) return out;
    Command fail = make(Verb::Server, {}, "fail");
    fail.times = 1 + static_cast<int>(random_.below(3));
    out.push_back({fail, 2});
    // A slow reply is late in real time (the sandbox's thread waits; the handset's clock does not move), so it is
    // kept short: 20 to 100 ms for one or two replies.
    Command slow = make(Verb::Server, {}, "slow");
    slow.seconds = (1 + random_.below(5)) / 50.0;
    slow.times = 1 + static_cast<int>(random_.below(2));
    out.push_back({slow, 1});
    out.push_back({make(Verb::Bluetooth, bluetoothOff_ ? "on" : "off"), bluetoothOff_ ? 10u : 1u});
    static const char* const kBand[] = {"advertise", "advertise-plain", "vanish", "fault"};
    static const char* const kBandFaults[] = {"write-error", "no-ack", "no-reply", "bad-checksum",
                                              "notification-error", "disconnect", "late-reply",
                                              "refuse-notifications"};
    Command band = make(Verb::Band, {}, kBand[random_.below(4)]);
    if (band.field == "fault") {
        band.text = kBandFaults[random_.below(std::size(kBandFaults))];
        band.times = 1 + static_cast<int>(random_.below(3));
    }
    out.push_back({band, 2});
    return out;
}

pf::Result<bool> Monkey::perform(const Command& command) {
    const std::string line = commandLine(command);
    out_ << line << "\n" << std::flush;
    ++events_;
    auto next = runner_.run(command);
    if (!next && command.verb == Verb::Band && command.field == "pair") {
        // A pairing the band's faults or its absence end: the application shows it, and the run goes on.
        note("the pairing failed (" + next.error().message + ")");
        replay_.push_back(line);
        if (auto idle = runner_.settle(); !idle) return pf::makeError(line + ": " + idle.error().message);
        if (auto checked = check(); !checked) return pf::makeError("after \"" + line + "\": " + checked.error().message);
        return false;
    }
    if (!next) {
        // What a person's touch could not do changes nothing; anything else is a failure.
        const bool screenRefused = command.verb == Verb::Tap || command.verb == Verb::Drag || command.verb == Verb::Type ||
                                   command.verb == Verb::Select || command.verb == Verb::Back ||
                                   command.verb == Verb::Tab || command.verb == Verb::Alert ||
                                   command.verb == Verb::Pull || command.verb == Verb::Pay ||
                                   command.verb == Verb::Scroll || command.verb == Verb::Swipe ||
                                   command.verb == Verb::Pinch;
        if (!screenRefused) return pf::makeError(line + ": " + next.error().message);
        note("refused (" + next.error().message + "): leave the line above out to replay");
        if (auto idle = runner_.settle(); !idle) return pf::makeError(line + ": " + idle.error().message);
        if (auto checked = check(); !checked) return checked.error();
        return false;
    }
    replay_.push_back(line);
    if (command.verb == Verb::Network || command.verb == Verb::Server ||
        (command.verb == Verb::Bluetooth && command.text == "off") ||
        (command.verb == Verb::Band && (command.field == "fault" || command.field == "vanish")))
        faultAt_ = loop_.now();
    if (command.verb == Verb::Network) networkOff_ = command.text == "off";
    if (command.verb == Verb::Bluetooth) bluetoothOff_ = command.text == "off";
    if (command.verb == Verb::Turn) landscape_ = command.text == "landscape";
    if (auto checked = check(); !checked) return pf::makeError("after \"" + line + "\": " + checked.error().message);
    return true;
}

pf::Result<void> Monkey::check() {
    if (!pf::ui::Application::shared().keyWindow()) return pf::makeError("the application has no window");
    std::vector<std::string> lines;
    {
        std::lock_guard lock(watched_->mutex);
        lines.swap(watched_->lines);
    }
    const std::optional<pf::TaskTiming> slowest = runner_.takeSlowest();
    if (slowest && slowest->seconds > options_.taskBound)
        return pf::makeError("the main loop ran the task \"" + slowest->label + "\" for " + number(slowest->seconds) +
                             " s (the bound is " + number(options_.taskBound) + " s)");
    for (const char* key : {Townpass::kUserSessionID, Townpass::kTokenKey, Townpass::kUASTokenKey})
        if (auto secret = Townpass::sessionSecret(key); secret && secret->size() >= 8) tokens_.insert(*secret);
    for (const auto& line : lines) {
        for (const auto& secret : kFixedSecrets)
            if (line.find(secret) != std::string::npos) return pf::makeError("the log holds a secret: " + line);
        for (const auto& token : tokens_)
            if (line.find(token) != std::string::npos) return pf::makeError("the log holds a session secret: " + line);
    }
    // What a screen started (a pull, an order prepared, a slow reply) ends within its bound: one that stays leaves
    // the screen stuck (a pull's header that said 正在刷新数据... for good).
    if (auto stuck = checkIndicators(); !stuck) return stuck;
    ScreenOffers screen;
    if (auto window = pf::ui::Driver().window()) walk(window, screen);
    // A progress display that takes every touch is a wait a person sits out, within the bound above.
    if (screen.blockingHud) return {};
    // The screen in front was told it appears (or has): one never told shows what it made at its load and nothing
    // its appearing loads (figures, a balance), and it says no failure.
    if (auto front = frontScreen(); front && !front->isAppeared() && !front->isAppearing())
        return pf::makeError("the screen in front (" + front->className() + ") was never told it appears\n" +
                             runner_.screen());
    // A way back in sight, or one that shows once the screen is scrolled back (a page whose scrolling hid its bar).
    return findWayBack(runner_, out_, &replay_);
}

pf::Result<void> Monkey::pushAgainWhileTheBackRuns() {
    if (!pusher_ || pusher_->from.lock() != frontScreen()) return {};
    if (auto done = perform(pusher_->command); !done) return done.error();
    return {};
}

pf::Result<void> Monkey::checkIndicators() {
    std::vector<Indicator> now;
    if (auto window = pf::ui::Driver().window()) findIndicators(window, now);
    if (networkOff_) faultAt_ = loop_.now();
    std::vector<std::pair<Indicator, double>> kept;
    for (auto& indicator : now) {
        double since = loop_.now();
        for (const auto& [seen, at] : indicators_)
            if (seen.view.lock() == indicator.view.lock()) since = at;
        kept.emplace_back(std::move(indicator), since);
    }
    indicators_ = std::move(kept);
    for (const auto& [indicator, since] : indicators_) {
        const double shown = loop_.now() - std::max(since, faultAt_);
        if (shown > kIndicatorBound)
            return pf::makeError(indicator.what + " has shown for " + number(shown) +
                                 " s with no fault or slow server holding it\n" + runner_.screen());
    }
    return {};
}

pf::Result<void> Monkey::signIn() {
    note("signing in as the sample user");
    const auto reachable = [](const std::string& text) {
        pf::ui::Driver driver;
        auto found = driver.find(text);
        return found && driver.checkReachable(*found);
    };
    Command tab = make(Verb::Tab, "个人中心");
    auto opened = perform(tab);
    if (!opened) return opened.error();
    if (!*opened) return {};
    if (!reachable("您还没有登录哦！")) return {};
    for (const Command& step : {make(Verb::Tap, "您还没有登录哦！"), make(Verb::Type, kPhone, "请输入手机号"),
                                make(Verb::Type, kPassword, "请输入密码"), make(Verb::Tap, "登录")}) {
        auto done = perform(step);
        if (!done) return done.error();
        if (!*done) return {};
    }
    Command wait = make(Verb::Wait);
    wait.seconds = 1;
    if (auto done = perform(wait); !done) return done.error();
    return {};
}

pf::Result<void> Monkey::signOut() {
    note("signing out");
    for (const Command& step : {make(Verb::Tab, "个人中心"), make(Verb::Tap, "退出登录"), make(Verb::Alert, "确定")}) {
        auto done = perform(step);
        if (!done) return done.error();
        if (!*done) return {};
    }
    return {};
}

}  // namespace

pf::Result<void> runMonkey(Runner& runner, std::ostream& out, const MonkeyOptions& options) {
    Monkey monkey(runner, out, options);
    return monkey.run();
}

pf::Result<void> runMonkey(Runner& runner, std::ostream& out, const Command& command) {
    MonkeyOptions options;
    options.events = command.times;
    options.seed = command.seed ? *command.seed : std::random_device()();
    return runMonkey(runner, out, options);
}

}  // namespace sim
