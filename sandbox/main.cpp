// townpass-sandbox: the operator server, the band cloud and the push server on
// loopback, for the simulator and manual runs.
//
//   townpass-sandbox [--settings FILE] [--fixtures DIR] [--port N] [--state FILE] [--offer-update] [--clock SECONDS]
//
// The servers speak HTTPS with certificates of a throwaway authority made in
// memory at start (sandbox/host/authority.h). Its certificate is written as PEM to
// "ca.pem" in a temporary folder of the sandbox's own (removed when it stops;
// no private key is written). Prints that file's path ("ca /tmp/.../ca.pem"),
// then one line per server ("operator https://127.0.0.1:PORT/", "band ...",
// "push ...", "firmware ...") as soon as they serve, then the file of the public half of the
// payment signing key it hands out with orders ("paykey /tmp/.../paykey.pem";
// the private half stays in memory) once that key is made, and serves until
// standard input closes or SIGTERM/SIGINT arrives. The key is made when it is
// first needed (an order's payment data, or the line "paykey"), not while the
// servers start.
//
// With --state, every service's state (the operator server's users, cards, addresses, orders, feedback and signed-in
// sessions, the hospital's, the leisure card's, the mall's and the band cloud's) is kept in FILE
// (sandbox/state_file.h) and read back at the next start; a damaged FILE is set aside and the sandbox starts clean. Without it they last as long as the process. The sample user and its orders are made when the state has
// no such user. The server configuration offers no update unless --offer-update is given.
//
// Lines on standard input inject faults into the operator, push and band cloud servers (the simulator's monkey sends
// them):
// "fail N" (the next N requests answer 500), "slow N SECONDS" (the next N replies leave that late), "down" (every
// request answers 503 until "up"); "firmware good|truncated|corrupted|cut|none" chooses what the band's firmware
// server offers; "paid ORDER" is the payment service's notice that an order (its number, or the WeChat prepay id
// handed out for it) is paid; "clock SECONDS" sets the time the sandbox dates what it makes by (seconds since
// 1970, running on from there; --clock gives the first, else it is the system clock's); "paykey" makes the payment
// signing key now if nothing has needed it yet (its "paykey" line comes before the answer); "received METHOD" says
// what the operator server last received for METHOD: the line "received " and the first parameter object of its
// envelope as one line of JSON, or "received none" when none came. Each line is answered "done K" on standard
// output, K counting the lines, once the fault is in force.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "sandbox/host/authority.h"
#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"
#include "sandbox/services.h"
#include "sandbox/time_source.h"
#include "platform/foundation/environment.h"
#include "platform/graphics/canvas.h"
#include "platform/foundation/paths.h"

namespace {

struct Options {
    std::string settings = TOWNPASS_SANDBOX_SETTINGS;
    std::string fixtures = TOWNPASS_SANDBOX_FIXTURES;
    std::string state;  // "" keeps nothing
    int port = 0;
    bool offerUpdate = false;
    std::optional<double> clock;  // --clock: the time to start from (none: the system clock)
    std::string pictures;         // --pictures: where the pictures it makes are kept across runs ("": made each run)
};

int usage() {
    std::cerr << "usage: townpass-sandbox [--settings FILE] [--fixtures DIR] [--port N] [--state FILE]"
                 " [--offer-update] [--clock SECONDS] [--pictures DIR]\n";
    return 2;
}

bool parseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--offer-update") {
            options.offerUpdate = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (arg == "--settings") {
            options.settings = value;
        } else if (arg == "--clock") {
            double seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
            if (ec != std::errc() || end != value.data() + value.size() || !(seconds >= 0 && seconds < 1e11)) return false;
            options.clock = seconds;
        } else if (arg == "--state") {
            options.state = value;
        } else if (arg == "--fixtures") {
            options.fixtures = value;
        } else if (arg == "--pictures") {
            options.pictures = value;
        } else if (arg == "--port") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (ec != std::errc() || end != value.data() + value.size() || options.port < 0 || options.port > 65535)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Applies one fault line (see the top of this file) to `servers`; false for a line that names none.
bool applyFault(const std::string& line, const std::vector<sandbox::InjectedFaults*>& servers) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    int count = 0;
    double seconds = 0;
    if (verb == "down" || verb == "up") {
        for (auto* server : servers) server->setDown(verb == "down");
    } else if (verb == "fail" && words >> count && count >= 0) {
        for (auto* server : servers) server->failNext(count);
    } else if (verb == "slow" && words >> count >> seconds && count >= 0 && seconds >= 0 && seconds <= 30) {
        for (auto* server : servers) server->slowNext(count, seconds);
    } else {
        return false;
    }
    return true;
}

// Applies "clock SECONDS"'s number; false for one that is not a time.
bool setClock(sandbox::TimeSource& clock, sandbox::BandCloudServer* band, const std::string& text) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !(seconds >= 0 && seconds < 1e11)) return false;
    clock.set(seconds);
    if (band) band->setServerTime(seconds);
    return true;
}

// The answer to "received METHOD": what `server` last received for `method`.
std::string receivedLine(const sandbox::SealedServer& server, const std::string& method) {
    auto last = server.lastReceived(method);
    if (!last) return "received none";
    return "received " + sandbox::parameters(*last).dump(-1, ' ', false, sandbox::Json::error_handler_t::replace);
}

// Starts the servers with `authority`'s certificates, prints the lines, and serves until standard input closes or
// one of `signals` arrives. `caFile` holds the authority's certificate.
int serve(const Options& options, const sandbox::Keys& keys, const std::shared_ptr<const sandbox::Authority>& authority,
          const std::optional<sandbox::CardKeys>& cardKeys, const std::string& caFile, const std::string& payKeyFile,
          const sigset_t& signals, const sandbox::TimeSource& clock) {
    // Standard output is written by this thread, the fault lines' reader and whichever thread makes the payment
    // key. The reader outlives this function (it waits on standard input): it reaches the servers through `faults`
    // only, which forgets them before they go.
    struct FaultLines {
        std::mutex mutex;
        std::mutex output;
        std::vector<sandbox::InjectedFaults*> servers;  // the operator's, push and band cloud servers'
        sandbox::SealedServer* operatorServer = nullptr;  // what it received ("received METHOD")
        sandbox::FirmwareServer* firmware = nullptr;
        std::shared_ptr<sandbox::OrderService> orders;  // told of payments ("paid ORDER")
        sandbox::TimeSource clock;                       // set by "clock SECONDS"
        sandbox::BandCloudServer* band = nullptr;        // its time too
        std::atomic<bool> keyFailed{false};
        void say(const std::string& line) {
            std::lock_guard lock(output);
            std::cout << line << "\n" << std::flush;
        }
    };
    auto faults = std::make_shared<FaultLines>();
    const pthread_t mainThread = pthread_self();
    // The payment key's file and line once the key is made, on the thread that made it. A key that cannot be made
    // ends the sandbox.
    auto orders = sandbox::OrderService::makeOnFirstUse(
        2048, [faults, payKeyFile, mainThread](const pf::Result<sandbox::PaymentKeyPair>& made) {
            if (!made) {
                std::cerr << "townpass-sandbox: " << made.error().message << "\n";
            } else if (!pf::fs::writeFileAtomic(payKeyFile, std::string_view(made->publicKeyPem), 0644)) {
                std::cerr << "townpass-sandbox: cannot write " << payKeyFile << "\n";
            } else {
                faults->say("paykey " + payKeyFile);
                return;
            }
            faults->keyFailed = true;
            pthread_kill(mainThread, SIGUSR1);
        });
    // The watch card's load key, shared by the loopback operator and the simulated band's secure element.
    if (cardKeys) orders->setCardKeys(*cardKeys);
    sandbox::Services services(keys, authority,
                               {.fixtures = options.fixtures,
                                .offerUpdate = options.offerUpdate,
                                .pictures = options.pictures,
                                .clock = clock,
                                .clockGiven = options.clock.has_value(),
                                .orders = orders});
    if (auto served = services.serveFixtures(); !served) {
        std::cerr << "townpass-sandbox: " << served.error().message << "\n";
        return 1;
    }
    // Every service's state is kept in the state file.
    if (!options.state.empty()) {
        std::string setAside;
        auto loaded = services.keep(options.state, &setAside);
        if (!loaded) {
            std::cerr << "townpass-sandbox: " << loaded.error().message << "\n";
            return 1;
        }
        if (*loaded == sandbox::StateFile::Found::Damaged)
            std::cerr << "townpass-sandbox: the state file was damaged, "
                      << (setAside.empty() ? "set aside meanwhile by the simulator's start" : "set aside as " + setAside)
                      << "; starting clean\n";
    }
    services.addSampleUser();
    if (auto started = services.start(options.port); !started) {
        std::cerr << "townpass-sandbox: " << started.error().message << "\n";
        return 1;
    }
    sandbox::OperatorServer& operatorServer = services.operatorServer;
    sandbox::BandCloudServer& bandServer = services.band;
    sandbox::PushServer& pushServer = services.push;
    sandbox::FirmwareServer& firmwareServer = services.firmware;
    std::cout << "ca " << caFile << "\n"
              << "operator " << operatorServer.base() << "\n"
              << "band " << bandServer.base() << "\n"
              << "push " << pushServer.base() << "\n"
              << "firmware " << firmwareServer.base() << "\n"
              << std::flush;

    faults->servers = {&operatorServer.faults(), &pushServer.faults(), &bandServer.faults()};
    faults->operatorServer = &operatorServer;
    faults->firmware = &firmwareServer;
    faults->orders = orders;
    faults->clock = clock;
    faults->band = &bandServer;
    // Fault lines, each answered once in force; the end of standard input wakes the main thread as a signal would.
    std::thread([mainThread, faults] {
        std::string pending;
        char buffer[256];
        long answered = 0;
        for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                bool known;
                {
                    std::lock_guard lock(faults->mutex);
                    const std::string line = pending.substr(0, end);
                    if (line.rfind("firmware ", 0) == 0)
                        known = faults->firmware && faults->firmware->offer(line.substr(9));
                    else if (line.rfind("clock ", 0) == 0)
                        known = setClock(faults->clock, faults->band, line.substr(6));
                    else if (line.rfind("paid ", 0) == 0)
                        // The payment service's notice; an order unknown or paid already changes nothing.
                        known = faults->orders && (faults->orders->notifyPaid(line.substr(5)), true);
                    else if (line == "paykey")
                        // Made now when nothing needed it yet; its line is said as it is made.
                        known = faults->orders && (faults->orders->keyError(), true);
                    else if (line.rfind("received ", 0) == 0)
                        known = faults->operatorServer &&
                                (faults->say(receivedLine(*faults->operatorServer, line.substr(9))), true);
                    else
                        known = applyFault(line, faults->servers);
                }
                if (!known) std::cerr << "townpass-sandbox: no such fault: " << pending.substr(0, end) << "\n";
                faults->say("done " + std::to_string(++answered));
            }
            if (pending.size() > 4096) pending.clear();  // no line is that long
        }
        pthread_kill(mainThread, SIGUSR1);
    }).detach();

    // The fonts of the pictures' captions are read now, while the handset starts, rather than when its first picture
    // is asked for.
    (void)pf::gfx::measureText("年卡 Card", 16, true, 0, 1);

    int received = 0;
    sigwait(&signals, &received);
    orders->stopMakingKeys();

    {
        std::lock_guard lock(faults->mutex);
        faults->servers.clear();
        faults->operatorServer = nullptr;
        faults->firmware = nullptr;
        faults->band = nullptr;
        faults->orders.reset();
    }
    return faults->keyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArgs(argc, argv, options)) return usage();

    // The signals are taken by sigwait in serve(), on this thread; every thread made after this
    // inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    auto keys = sandbox::Keys::fromSettingsFile(options.settings);
    if (!keys) {
        std::cerr << "townpass-sandbox: " << keys.error().message << "\n";
        return 1;
    }
    // The watch card's load key, shared by the loopback operator and the simulated band's secure element.
    std::optional<sandbox::CardKeys> cardKeys;
    if (auto read = sandbox::CardKeys::fromFile(options.fixtures + "/card/keys.json"))
        cardKeys = *read;
    else
        std::cerr << "townpass-sandbox: " << read.error().message << " (no watch top-ups)\n";
    auto authority = sandbox::Authority::create();
    if (!authority) {
        std::cerr << "townpass-sandbox: " << authority.error().message << "\n";
        return 1;
    }

    // The authority's certificate goes into a folder of the sandbox's own (mode 0700), removed when it stops.
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / "townpass-sandbox-XXXXXX").string();
    if (ec || !mkdtemp(folder.data())) {
        std::cerr << "townpass-sandbox: cannot make a temporary folder\n";
        return 1;
    }
    const std::string caFile = folder + "/ca.pem";
    // The environment the platform's code runs in, its folders inside the sandbox's own.
    auto env = pf::Environment::make({.paths = pf::AppPaths(folder + "/app", folder + "/bundle", folder + "/keychain")});
    int status = 1;
    if (auto written = (*authority)->writeCertificate(caFile); !written)
        std::cerr << "townpass-sandbox: " << written.error().message << "\n";
    else
        status = serve(options, *keys, *authority, cardKeys, caFile, folder + "/paykey.pem", signals,
                       options.clock ? sandbox::TimeSource(*options.clock) : sandbox::TimeSource());
    env.reset();
    std::filesystem::remove_all(folder, ec);
    return status;
}
