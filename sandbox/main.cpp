// townpass-sandbox: the operator server, the band cloud and the push server on
// loopback, for the simulator and manual runs.
//
//   townpass-sandbox [--settings FILE] [--fixtures DIR] [--port N]
//
// Prints one line per server ("operator http://127.0.0.1:PORT/", "band ...",
// "push ...") and serves until standard input closes or SIGTERM/SIGINT arrives.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "sandbox/band_cloud_server.h"
#include "sandbox/operator_server.h"

namespace {

struct Options {
    std::string settings = TOWNPASS_SANDBOX_SETTINGS;
    std::string fixtures = TOWNPASS_SANDBOX_FIXTURES;
    int port = 0;
};

int usage() {
    std::cerr << "usage: townpass-sandbox [--settings FILE] [--fixtures DIR] [--port N]\n";
    return 2;
}

bool parseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (arg == "--settings") {
            options.settings = value;
        } else if (arg == "--fixtures") {
            options.fixtures = value;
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

// Loads "<fixtures>/<name>" into a server when that folder exists.
template <class Server>
bool loadFolder(Server& server, const std::string& fixtures, const char* name) {
    std::string folder = (std::filesystem::path(fixtures) / name).string();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return true;
    auto loaded = server.loadFixtures(folder);
    if (!loaded) std::cerr << "townpass-sandbox: " << loaded.error().message << "\n";
    return loaded.ok();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArgs(argc, argv, options)) return usage();

    auto keys = sandbox::Keys::fromSettingsFile(options.settings);
    if (!keys) {
        std::cerr << "townpass-sandbox: " << keys.error().message << "\n";
        return 1;
    }

    // The signals are taken by sigwait below, on this thread; every server thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sandbox::OperatorServer operatorServer(*keys);
    sandbox::BandCloudServer bandServer(*keys);
    sandbox::PushServer pushServer(*keys);
    if (!loadFolder(operatorServer, options.fixtures, "operator") || !loadFolder(bandServer, options.fixtures, "band"))
        return 1;

    for (auto started : {operatorServer.start(options.port), bandServer.start(), pushServer.start()}) {
        if (!started) {
            std::cerr << "townpass-sandbox: " << started.error().message << "\n";
            return 1;
        }
    }
    std::cout << "operator " << operatorServer.base() << "\n"
              << "band " << bandServer.base() << "\n"
              << "push " << pushServer.base() << "\n"
              << std::flush;

    // The end of standard input wakes the main thread as a signal would.
    pthread_t mainThread = pthread_self();
    std::thread([mainThread] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        pthread_kill(mainThread, SIGUSR1);
    }).detach();

    int received = 0;
    sigwait(&signals, &received);

    pushServer.stop();
    bandServer.stop();
    operatorServer.stop();
    return 0;
}
