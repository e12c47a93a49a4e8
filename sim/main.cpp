// townpass: the device simulator.
//
//   townpass [--with-sandbox PROGRAM] [--server BASE] [--data DIR]
//
// Starts the application's server road against the loopback sandbox (started from PROGRAM) or the operator
// server at BASE, and shows one real round trip: a balance inquiry, sealed, posted, opened and checked.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "sim/sandbox_process.h"

namespace {

int usage() {
    std::cerr << "usage: townpass [--with-sandbox PROGRAM] [--server BASE] [--data DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sandboxProgram, server, data;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--with-sandbox") sandboxProgram = argv[++i];
        else if (arg == "--server") server = argv[++i];
        else if (arg == "--data") data = argv[++i];
        else return usage();
    }
    if (data.empty()) {
        const char* home = std::getenv("HOME");
        data = std::string(home ? home : "/tmp") + "/.townpass-sim";
    }
    pf::AppPaths::install(pf::AppPaths(data + "/app", std::string(TOWNPASS_RESOURCES), data + "/keychain"));
    pf::RunLoop::main().adoptCurrentThread();

    auto settings = AppSettings::fromFile(pf::AppPaths::current().inBundle("settings.json"));
    if (!settings) {
        std::cerr << "townpass: " << settings.error().message << "\n";
        return 1;
    }
    SandboxProcess sandbox;
    if (!sandboxProgram.empty()) {
        auto started = sandbox.start(sandboxProgram);
        if (!started) {
            std::cerr << "townpass: " << started.error().message << "\n";
            return 1;
        }
        settings->operatorBase = sandbox.base("operator");
        settings->pushServerBase = sandbox.base("push");
        settings->bandServerBase = sandbox.base("band");
        std::cout << "sandbox: operator " << settings->operatorBase << "\n";
    }
    if (!server.empty()) settings->operatorBase = server;
    AppSettings::install(*settings);
    AppDelegate::sharedAppdelegate().installServerRoad();

    JSON request{{"clazz", "RqstMsg"},
                 {"pf", "IPHONE"},
                 {"uuid", Townpass::UUIDFromVendor()},
                 {"serMethod", "card.bal.query"},
                 {"parameters", JSON::array({JSON{{"clazz", "BalQuyReq"},
                                                  {"cardNo", "3104000012345678"},
                                                  {"pwd", ""},
                                                  {"quyType", "1"},
                                                  {"userId", Townpass::currentUserID()}}})}};
    bool done = false;
    int status = 0;
    std::cout << "card.bal.query -> " << settings->operatorJSONEndpoint() << "\n";
    Network::POST(
        settings->operatorJSONEndpoint(), request,
        [&](const Network::Object& reply) {
            std::cout << "reply: " << pf::redactSecrets(reply ? reply->dump() : std::string("(none)")) << "\n";
            done = true;
        },
        [&](const pf::net::NetError& error) {
            std::cout << "failed: " << error.description() << "\n";
            status = 1;
            done = true;
        });
    pf::RunLoop::main().runUntil([&] { return done; }, 30);
    return done ? status : 1;
}
