// townpass-app: the device simulator, run by townpass (sim/launcher.cpp, which starts the sandbox first and hands it
// over, see sim/start.h) or by itself.
//
//   townpass [--with-sandbox PROGRAM] [--server BASE] [--ca FILE] [--data DIR] [--scenario FILE] [--verbose]
//            [--offer-update] [--no-location] [--monkey N [--seed S]]
//
// Starts the application on the platform layer and hosts whatever its delegate puts in the window, against the
// loopback sandbox (started from PROGRAM) or the operator server at BASE. The sandbox's servers speak HTTPS with
// certificates of its own throwaway authority, which the application then trusts; with --server the system's
// trust store is used, or the authorities of the PEM file given with --ca; BASE, as every address that carries
// secrets, must be https. It shows the screen as text and takes
// commands (see sim/command.h): at a prompt on the main loop's real clock, or from a scenario file on a virtual
// clock, where the first failing line ends the run with a non-zero status. At the prompt the application's log
// (requests, replies, platform messages) goes to townpass.log in the data folder, started afresh each run, so
// that it does not bury the screen; with --verbose it goes to the terminal (standard error), as it always does
// in scenario runs.
//
// As a handset's system does, it installs the application's bundle (name, versions, identifier) from the package's
// deployment file, and provides the package's own pictures (its images/ folder), before the application starts. The sandbox keeps its state in the data folder
// (sandbox-state.json), so that the next start with the same folder finds the same users, cards, orders and
// feedback, and `restart` quits the application and starts it again on the same folder, the sandbox it started
// stopped and started again on its state file (a scenario's clock going on from where it was); with
// --offer-update its server configuration offers an update. The handset is in the sandbox's city
// (sim/handset.h): a few hundred metres from its centre from the start (with --no-location it knows no position
// until `locate` gives one), in the city's time zone.
//
// With --monkey N the monkey (sim/monkey.h) makes N random events on a virtual clock in a fresh folder, as a
// scenario run would, printing each as the command that replays it; the status is non-zero when a check failed.
// The seed (--seed, 1 by default) fixes the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/AppDelegate.h"
#include "platform/ble/radio.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/stored_files.h"
#include "platform/graphics/canvas.h"
#include "platform/net/http.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/view.h"
#include "sim/band_control.h"
#include "sim/band_state.h"
#include "sim/bundle.h"
#include "sim/command.h"
#include "sim/handset.h"
#include "sim/monkey.h"
#include "sim/runner.h"
#include "sim/sandbox_process.h"

using namespace Townpass::shell;

using namespace Townpass;

namespace {

constexpr int kFailed = 1;
constexpr int kBadInput = 2;

constexpr const char* kUsage =
    "usage: townpass [--with-sandbox PROGRAM] [--server BASE] [--ca FILE] [--data DIR] [--scenario FILE]"
    " [--verbose] [--offer-update] [--no-location] [--monkey N [--seed S]] [--help]\n";

int usage() {
    std::cerr << kUsage << "commands: " << sim::commandSummary() << "\n";
    return kBadInput;
}

// --help: what the program takes and its commands, on standard output.
int help() {
    std::cout << kUsage
              << "  --with-sandbox PROGRAM  start the loopback sandbox (build/sandbox/townpass-sandbox) and talk to it\n"
                 "  --server BASE           talk to the operator server at BASE (https) instead\n"
                 "  --ca FILE               trust the authorities of this PEM file for --server\n"
                 "  --data DIR              where the handset keeps its files (default ~/.townpass-sim)\n"
                 "  --scenario FILE         run the commands of FILE on a virtual clock, stop at the first failure\n"
                 "  --verbose               the application's log on the terminal\n"
                 "  --offer-update          the sandbox offers an update\n"
                 "  --no-location           the handset knows no position until `locate` gives one\n"
                 "  --monkey N [--seed S]   N random events\n"
                 "commands at the prompt (help lists them again):\n"
              << sim::commandHelp();
    return 0;
}

// The log file of an interactive session: every line the application logs, from any thread.
class LogFile {
public:
    ~LogFile() {
        if (file_) std::fclose(file_);
    }
    // The file to open at the first start: `path` in the data folder, `shown` as the person named it.
    void place(std::string path, std::string shown) {
        path_ = std::move(path);
        shown_ = std::move(shown);
    }
    // Starts the placed file afresh once, the owner's only, as every file of the data folder is written
    // (pf::fs::openForWriting: never through a link or a second name, what is none of the application's set aside
    // first and logged, a mode taken away made right). Needs the environment, whose trees hold the data folder.
    pf::Result<void> open() {
        if (path_.empty() || file_) return {};
        auto fd = pf::fs::openForWriting(path_, O_WRONLY | O_TRUNC);
        if (!fd) return pf::makeError("cannot write the log file " + shown_ + ": " + fd.error().message);
        file_ = ::fdopen(*fd, "w");
        if (!file_) {
            ::close(*fd);
            return pf::makeError("cannot write the log file " + shown_);
        }
        std::cout << "log: " << shown_ << " (--verbose shows it here)\n" << std::flush;
        return {};
    }
    // Sends the current environment's log to the file, when one is open.
    void attach() {
        if (file_) pf::setLogSink([this](std::string_view line) { write(line); });
    }

private:
    void write(std::string_view line) {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_, shown_;
};

// Lines of standard input, read on a thread of their own while a main loop runs (the application's, which a restart
// makes anew).
class LineReader {
public:
    LineReader() : state_(std::make_shared<State>()) {
        // Reading must not flush standard output from this thread while the main thread writes to it.
        std::cin.tie(nullptr);
        std::thread([state = state_] {
            std::string line;
            while (std::getline(std::cin, line)) {
                state->push(line);
                state->wake();
            }
            state->end();
            state->wake();
        }).detach();
    }

    // Runs `loop` until a line comes; nothing at the end of input.
    std::optional<std::string> next(const std::shared_ptr<pf::RunLoop>& loop) {
        state_->wakes(loop);
        while (!loop->runUntil([&] { return state_->ready(); }, 3600)) {
        }
        return state_->pop();
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<std::string> lines;
        bool ended = false;
        std::weak_ptr<pf::RunLoop> loop;  // the loop a line wakes
        void push(std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        void end() {
            std::lock_guard lock(mutex);
            ended = true;
        }
        void wakes(const std::shared_ptr<pf::RunLoop>& running) {
            std::lock_guard lock(mutex);
            loop = running;
        }
        void wake() {
            std::shared_ptr<pf::RunLoop> running;
            {
                std::lock_guard lock(mutex);
                running = loop.lock();
            }
            if (running) running->post([] {});
        }
        bool ready() {
            std::lock_guard lock(mutex);
            return ended || !lines.empty();
        }
        std::optional<std::string> pop() {
            std::lock_guard lock(mutex);
            if (lines.empty()) return std::nullopt;
            std::string line = std::move(lines.front());
            lines.pop_front();
            return line;
        }
    };
    std::shared_ptr<State> state_;
};

// One run of the application on the data folder, from its start to its end: its environment (on a virtual clock
// from `clockStart` in a scripted run), the handset's place and the package's bundle and pictures, the settings
// pointed at the sandbox (or the server), the application launched and active, and the runner of commands on it.
// When it goes, the requests still out are cancelled and their completions run, and the environment goes (what its
// stores hold is written); `terminate` first tells the application it is ending, as the handset's system does.
class Session {
public:
    // `bluetoothOn`: the handset's radio switch, which outlives the application.
    static pf::Result<std::unique_ptr<Session>> start(const sim::Options& options, const std::string& data,
                                                      std::optional<double> clockStart, SandboxProcess& sandbox,
                                                      LogFile& logFile, bool bluetoothOn = true);
    ~Session() {
        if (!env_) return;
        // The requests still out (a server that hangs) are cancelled and their completions run before the
        // application goes, so that nothing is left holding what they hold (sim::endRequests).
        pf::RunLoop& loop = env_->loop();
        sim::endRequests(loop);
        if (terminate_) {
            AppDelegate::sharedAppdelegate().applicationWillTerminate();
            loop.runUntilIdle();
        }
        // The band outlives the application: it is kept for the next start.
        if (auto saved = sim::BandControl::shared().save(); !saved)
            std::cerr << "townpass: the band is not kept: " << saved.error().message << "\n";
        runner_.reset();
        env_.reset();
    }
    sim::Runner& runner() { return *runner_; }
    double now() const { return env_->loop().now(); }
    // The application is told that it ends before it goes.
    void terminate() { terminate_ = true; }

private:
    std::shared_ptr<pf::Environment> env_;
    std::unique_ptr<sim::Runner> runner_;
    bool terminate_ = false;
};

pf::Result<std::unique_ptr<Session>> Session::start(const sim::Options& options, const std::string& data,
                                                    std::optional<double> clockStart, SandboxProcess& sandbox,
                                                    LogFile& logFile, bool bluetoothOn) {
    auto session = std::make_unique<Session>();
    // The application's environment. Scenario runs are deterministic: time moves only when a `wait` says so.
    std::shared_ptr<pf::Clock> clock;
    if (clockStart) clock = std::make_shared<pf::VirtualClock>(*clockStart);
    session->env_ = pf::Environment::make(
        {.clock = clock,
         .paths = pf::AppPaths(data + "/app", std::string(TOWNPASS_RESOURCES), data + "/keychain")});
    // The simulator's own files there (its log, the band) are kept as the application's are.
    pf::fs::keepAsTree(*session->env_, data);
    pf::RunLoop& loop = session->env_->loop();
    // What is logged from here on goes to the log file, when there is one.
    if (auto opened = logFile.open(); !opened) return pf::makeError(opened.error().message, kFailed);
    logFile.attach();
    // The handset is in the sandbox's city: its position (unless it is to start without one) and its time zone.
    sim::placeInCity(*session->env_, !options.noLocation);
    pf::ble::Radio::shared().setPoweredOn(bluetoothOn);
    // The band is a device of its own: the one kept from the last run on this folder is back on the radio as it was.
    if (auto kept = sim::BandControl::shared().keep(sim::bandStateFile(data)); !kept)
        std::cerr << "townpass: " << kept.error().message << "\n";
    sim::installPackageBundle();
    // The web views fetch their pages over the network, as a handset's do, from this machine and the --server only.
    sim::installWebPageFetcher(options.server, [quiet = options.monkeyEvents > 0](const std::string& url) {
        pf::log("web: not opened (outside the sandbox): " + url);
        std::cout << (quiet ? "# " : "") << "web: " << url
                  << " not opened: the simulated handset opens no address outside the sandbox\n";
    });
    if (auto pictures = sim::installPackagePictures(); !pictures)
        return pf::makeError("cannot start: " + pictures.error().message, kFailed);

    auto settings = AppSettings::fromFile(pf::AppPaths::current().inBundle("settings.json"));
    if (!settings) return pf::makeError(settings.error().message, kFailed);
    const std::string packageCA = settings->caFile;  // the settings file's: "" is the system's trust store
    if (sandbox.launched()) {
        // While the sandbox starts, what the application's start needs whichever servers it talks to: the fonts
        // (the font configuration is read and the faces loaded on the first text measured) and the device key.
        for (const bool bold : {false, true}) (void)pf::gfx::measureText("首页 Home 0123", 15, bold, 0, 1);
        (void)pf::DataProtection::ofCurrentEnvironment();
        if (auto started = sandbox.waitUntilServing(); !started) return pf::makeError(started.error().message, kFailed);
        settings->operatorBase = sandbox.base("operator");
        settings->pushServerBase = sandbox.base("push");
        settings->bandServerBase = sandbox.base("band");
        settings->firmwareServerBase = sandbox.base("firmware");
        // The operator's pictures come from its own server, as in the settings file.
        settings->imageServerBase = sandbox.base("operator");
        // The application store's lookup is the sandbox's stand-in on the same server.
        settings->storeLookupBase = sandbox.base("operator");
        settings->caFile = sandbox.caFile();
    }
    if (!options.server.empty()) {
        settings->operatorBase = options.server;
        if (settings->operatorBase.back() != '/') settings->operatorBase += '/';
        settings->caFile = packageCA;
        // The payment application checks an order's signature with the key of the server that signed it; the
        // handset is not given that server's key, so it takes the orders unchecked, and says so.
        pf::pay::AlipayClient::takeOrdersUnchecked();
        std::cout << (options.monkeyEvents > 0 ? "# " : "")
                  << "payments: no key of " << settings->operatorBase
                  << " is known here: the Alipay stand-in takes its orders without checking their signatures\n";
    } else if (sandbox.launched()) {
        // The payment application knows the merchant's public key: the one matching the sandbox's signing key,
        // which the sandbox makes while the application starts.
        pf::pay::AlipayClient::setMerchantPublicKeySource([&sandbox] { return sandbox.paymentKeyPem(); });
    }
    if (!options.ca.empty()) settings->caFile = options.ca;
    // Addresses that carry secrets (the settings file's, or --server) are https only.
    if (auto secure = settings->checkSecretBearingBases(); !secure)
        return pf::makeError("cannot start: " + secure.error().message, kBadInput);
    if (options.sandboxProgram.empty() && options.server.empty())
        std::cout << (options.monkeyEvents > 0 ? "# " : "")
                  << "hint: no server to talk to; start with --with-sandbox build/sandbox/townpass-sandbox "
                     "(or --server BASE)\n";
    // A comment in the monkey's output, which is a scenario.
    std::cout << (options.monkeyEvents > 0 ? "# " : "") << "operator server: " << settings->operatorBase << "\n"
              << std::flush;
    AppSettings::install(*settings);
    // The sandbox's band cloud has a new address every run, and the band base is kept among the handset's settings
    // (the launch stores its default only once): point it at this run's.
    if (!options.sandboxProgram.empty()) TownpassPlartform::saveSetting(kSmartBandServerKey, settings->bandServerBase);

    session->runner_ = std::make_unique<sim::Runner>(loop, std::cout);
    if (!options.sandboxProgram.empty()) session->runner_->setSandbox(&sandbox);
    if (!AppDelegate::sharedAppdelegate().application(pf::ui::Application::shared(), pf::Dict{}) ||
        !pf::ui::Application::shared().keyWindow())
        return pf::makeError("the application did not bring up its window", kFailed);
    // As the system does once launching has finished: the application becomes active.
    AppDelegate::sharedAppdelegate().applicationDidBecomeActive();
    // A scenario starts once every reply of the start is in. At the prompt the screen shows once the replies are in,
    // those to what the screens ask a moment after they appear included (the home page's definition), or after a
    // moment, whichever comes first: what a server that does not answer holds comes later, while the prompt waits
    // for a command.
    if (auto idle = options.scripted() ? session->runner_->settle()
                                       : session->runner_->settleStart(sim::kPromptStartWait);
        !idle) {
        if (options.scripted()) return pf::makeError("start-up: " + idle.error().message, kFailed);
        std::cerr << "townpass: start-up: " << idle.error().message << "\n";
    }
    return session;
}

// The application and the sandbox the program started, each quit and started again on their data (`restart`): the
// application on the data folder, the sandbox on its state file, a scripted run's clock going on from where it was.
pf::Result<void> restart(std::unique_ptr<Session>& session, const sim::Options& options, const std::string& data,
                         SandboxProcess& sandbox, LogFile& logFile) {
    const std::optional<double> clockAt =
        options.scripted() ? std::optional<double>(session->now()) : std::optional<double>();
    // The table of longest tasks goes on across the restart, and the handset's radio stays as it was.
    const auto longest = session->runner().longestByScreen();
    const bool bluetoothOn = pf::ble::Radio::shared().poweredOn();
    session->terminate();
    session.reset();
    if (!options.sandboxProgram.empty()) {
        sandbox.stop();
        if (auto launched = sandbox.launch(options.sandboxProgram, sim::sandboxArguments(options, data, clockAt));
            !launched)
            return launched.error();
    }
    auto started = Session::start(options, data, clockAt, sandbox, logFile, bluetoothOn);
    if (!started) return started.error();
    session = std::move(*started);
    session->runner().takeOverLongest(longest);
    return {};
}

int runScenario(std::unique_ptr<Session>& session, const sim::Options& options, const std::string& data,
                SandboxProcess& sandbox, LogFile& logFile, const std::vector<sim::ScenarioLine>& lines) {
    const std::string& file = options.scenario;
    for (const auto& line : lines) {
        std::cout << file << ":" << line.number << "> " << line.source << "\n" << std::flush;
        auto next = session->runner().run(line.command);
        if (next && *next == sim::Runner::Next::Restart)
            if (auto restarted = restart(session, options, data, sandbox, logFile); !restarted)
                next = restarted.error();
        if (!next) {
            std::cerr << file << ":" << line.number << ": " << next.error().message << "\n";
            if (session) {
                std::cout << "screen:\n" << session->runner().screen() << std::flush;
                session->runner().printLongestPerScreen(std::cout);
            }
            return kFailed;
        }
        if (*next == sim::Runner::Next::Quit) break;
    }
    session->runner().printLongestPerScreen(std::cout);
    return 0;
}

int runPrompt(std::unique_ptr<Session>& session, const sim::Options& options, const std::string& data,
              SandboxProcess& sandbox, LogFile& logFile) {
    const bool terminal = isatty(STDIN_FILENO);
    // The lines are read on a thread of their own, which wakes whichever main loop runs.
    LineReader reader;
    std::cout << session->runner().screen() << std::flush;
    for (;;) {
        if (terminal) std::cout << "townpass> " << std::flush;
        // While the person reads the screen and types, their next touch is on its way: a banner that turns by itself
        // keeps the picture they saw (a `wait` lets it turn).
        pf::ui::Application::shared().setTouchPending(true);
        auto text = reader.next(pf::RunLoop::mainShared());
        pf::ui::Application::shared().setTouchPending(false);
        if (!text) return 0;
        auto parsed = sim::parseCommand(*text);
        if (!parsed) {
            std::cout << "error: " << parsed.error().message << "\n";
            continue;
        }
        if (!*parsed) continue;
        const sim::Command& command = **parsed;
        auto next = session->runner().run(command);
        if (next && *next == sim::Runner::Next::Restart) {
            if (auto restarted = restart(session, options, data, sandbox, logFile); !restarted) {
                std::cout << "error: " << restarted.error().message << "\n" << std::flush;
                return kFailed;
            }
            std::cout << session->runner().screen() << std::flush;
            continue;
        }
        if (!next) {
            std::cout << "error: " << next.error().message << "\n";
        } else if (*next == sim::Runner::Next::Quit) {
            return 0;
        } else if (sim::Runner::acts(command)) {
            // The screen once what the command set in motion has come to rest (at once for a touch that awaits
            // nothing).
            if (!command.nowait)
                if (auto rested = session->runner().settleScreen(); !rested)
                    std::cout << "error: " << rested.error().message << "\n";
            std::cout << session->runner().screen();
        } else if (command.verb == sim::Verb::Expect || command.verb == sim::Verb::ExpectNot) {
            std::cout << "ok\n";
        }
        std::cout << std::flush;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return help();
    // The sandbox townpass (sim/launcher.cpp) started for this run, and the folder it made for it.
    auto handOver = sim::HandOver::take();
    auto options = sim::parseOptions(argc, argv);
    if (!options) return usage();

    // A scenario is read whole before anything starts: a malformed line runs nothing.
    std::vector<sim::ScenarioLine> scenario;
    if (!options->scenario.empty()) {
        auto text = pf::fs::readText(options->scenario);
        if (!text) {
            std::cerr << "townpass: cannot read " << options->scenario << ": " << text.error().message << "\n";
            return kBadInput;
        }
        auto parsed = sim::parseScenario(*text);
        if (!parsed) {
            std::cerr << options->scenario << ":" << parsed.error().code << ": " << parsed.error().message << "\n";
            return kBadInput;
        }
        scenario = std::move(*parsed);
    }

    // A scenario or the monkey runs on a virtual clock in a fresh folder, its log on standard error.
    const bool scripted = options->scripted();
    std::optional<sim::ScratchFolder> scratch;
    std::string data = options->data;
    if (data.empty() && scripted) {
        if (handOver && handOver->scratch) scratch.emplace(std::move(*handOver->scratch));
        else scratch.emplace();
        if (scratch->path().empty()) {
            std::cerr << "townpass: cannot make a temporary folder\n";
            return kFailed;
        }
        data = scratch->path();
    } else if (data.empty()) {
        data = sim::defaultDataFolder();
    }
    // The data folder itself is the user's only, as everything in it is; from here on it is named with no link in
    // it, as the trees are.
    const auto kept = sim::keepDataFolderPrivate(data);
    if (!kept.failed.empty()) {
        std::cerr << "townpass: " << kept.failed << "\n";
        return kFailed;
    }
    if (!kept.mended.empty()) std::cerr << "townpass: " << kept.mended << "\n";
    const std::string shownData = std::exchange(data, kept.path);
    // The sandbox is set going first (by townpass, before this program's libraries loaded, or else here): it makes
    // its servers while this process makes its environment and waits for it only where the application needs the
    // servers' addresses.
    SandboxProcess sandbox;
    if (!options->sandboxProgram.empty()) {
        if (handOver) {
            sandbox.adopt(handOver->sandbox, options->sandboxProgram);
        } else if (auto launched = sandbox.launch(options->sandboxProgram, sim::sandboxArguments(*options, data));
                   !launched) {
            std::cerr << "townpass: " << launched.error().message << "\n";
            return kFailed;
        }
    }
    // Made before the environment, so that it outlives the environment's log sink and every line logged; opened at
    // the first start.
    LogFile logFile;
    if (!scripted && !options->verbose) logFile.place(data + "/townpass.log", shownData + "/townpass.log");
    auto started = Session::start(*options, data,
                                  scripted ? std::optional<double>(sim::kScenarioClockStart) : std::nullopt, sandbox,
                                  logFile);
    if (!started) {
        std::cerr << "townpass: " << started.error().message << "\n";
        return started.error().code;
    }
    std::unique_ptr<Session> session = std::move(*started);

    if (options->monkeyEvents > 0) {
        auto done = sim::runMonkey(session->runner(), std::cout, {.events = options->monkeyEvents, .seed = options->seed});
        return done ? 0 : kFailed;
    }
    return options->scenario.empty() ? runPrompt(session, *options, data, sandbox, logFile)
                                     : runScenario(session, *options, data, sandbox, logFile, scenario);
}
