// townpass: the device simulator's front (see sim/start.h). It takes the simulator's options; run with the sandbox, it
// starts the sandbox first, then becomes townpass-app (the simulator, beside this program) with the same arguments,
// handing the sandbox over, in the environment its libraries are to load in (sim::kLoadSettings). Anything it cannot
// do (a malformed command line, --help, a sandbox that cannot be started) it leaves to townpass-app, which says what
// is wrong.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/start.h"

namespace {

std::string simulatorBesideThisProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path("townpass-app") : self.parent_path() / "townpass-app").string();
}

// Starts the sandbox for the run `argv` asks for and puts what the simulator takes over in the environment; false
// when it was not started (the simulator then starts it itself).
bool startSandbox(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return false;
    }
    const auto options = sim::parseOptions(argc, argv);
    if (!options || options->sandboxProgram.empty()) return false;
    std::optional<sim::ScratchFolder> scratch;
    std::string data = options->data;
    if (data.empty() && options->scripted()) {
        scratch.emplace();
        data = scratch->path();
        if (data.empty()) return false;
    } else if (data.empty()) {
        data = sim::defaultDataFolder();
    }
    // The sandbox keeps its state in the data folder: the folder is made usable first.
    if (const auto kept = sim::keepDataFolderPrivate(data); !kept.mended.empty())
        std::fprintf(stderr, "townpass: %s\n", kept.mended.c_str());
    std::string error;
    const auto child = sim::spawnSandbox(options->sandboxProgram, sim::sandboxArguments(*options, data), error);
    if (!child) return false;  // the simulator tries again and reports what fails
    // Kept open across the exec that follows.
    fcntl(child->input, F_SETFD, 0);
    fcntl(child->output, F_SETFD, 0);
    const std::string handOver = sim::HandOver::text(*child, scratch ? scratch->release() : std::string());
    return setenv(sim::HandOver::kHandOverVariable, handOver.c_str(), 1) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever was made here and not handed over is gone before the exec (which runs no destructor).
    (void)startSandbox(argc, argv);
    const std::string simulator = simulatorBesideThisProgram();
    std::vector<std::string> environment = sim::withLoadSettings(environ);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(simulator.c_str(), argv, envp.data());
    std::fprintf(stderr, "townpass: cannot start %s: %s\n", simulator.c_str(), std::strerror(errno));
    return 1;
}
