// Start-up to the served home page, against the loopback sandbox, run bench/startup.scenario each time: the
// served home definition's items on screen.
//
// BM_StartUpInProcess: the simulator's application start in this process, as townpass does it (a fresh
// environment on a virtual clock and a fresh data folder each repetition, the settings pointed at the sandbox),
// against the sandbox's servers running in this process; from making the environment to the served home page.
// BM_StartUpProgram: the townpass program started with the townpass-sandbox program (scripts/run.sh's way), from
// exec to the served home page (the runner reaching the scenario's `quit`), and to its exit.
// BM_BareStart: the bare start the program is compared with, in a process of its own (this program again, run with
// --bare-start): the environment and an empty window, as the application's launch makes it, the loop settled and
// the screen described once, as the simulator does after a command; no application, no sandbox.
//
// Printed for each run: the wall time, the user-space instructions (a hardware counter, following every thread and
// child process) where the machine has one, else the CPU time (the kernel's task clock), and, for the processes
// started, their peak memory (the largest resident set of the process and of the children it waited for: for the
// program, the simulator's or the sandbox's, whichever is larger). Reported: medians; printed last, the program's
// medians over the bare start's.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/AppSettings.h"
#include "app/shell/AppDelegate.h"
#include "bench/compare.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/ui/view.h"
#include "sandbox/host/authority.h"
#include "sandbox/band_cloud_server.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
#include "sim/bundle.h"
#include "sim/command.h"
#include "sim/runner.h"
#include "sim/start.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a run cost: user-space instructions where the machine counts them, else CPU time.
class CostCounter {
public:
    // `pid` 0: this process; with `onExec`, counting starts when that process calls exec.
    explicit CostCounter(pid_t pid, bool onExec = false) {
        fd_ = open(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, pid, onExec);
        if (fd_ < 0) {
            fd_ = open(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK, pid, onExec);
            instructions_ = false;
        }
        if (fd_ >= 0 && !onExec) read();  // the starting point
    }
    ~CostCounter() {
        if (fd_ >= 0) close(fd_);
    }
    CostCounter(const CostCounter&) = delete;
    CostCounter& operator=(const CostCounter&) = delete;

    void start() { base_ = read(); }
    // "12.3 M instructions" or "45.6 ms CPU" since start(), or "no counter".
    std::string since() {
        if (fd_ < 0) return "no counter";
        const double value = static_cast<double>(read() - base_);
        char text[64];
        if (instructions_)
            std::snprintf(text, sizeof text, "%.1f M instructions", value / 1e6);
        else
            std::snprintf(text, sizeof text, "%.1f ms CPU (no instruction counter here)", value / 1e6);
        return text;
    }

private:
    static int open(std::uint32_t type, std::uint64_t config, pid_t pid, bool onExec) {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = type;
        attr.config = config;
        attr.disabled = onExec ? 1 : 0;
        attr.enable_on_exec = onExec ? 1 : 0;
        attr.inherit = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        return static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, -1, 0));
    }
    std::uint64_t read() {
        std::uint64_t count = 0;
        if (fd_ < 0 || ::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
        return count;
    }

    int fd_ = -1;
    bool instructions_ = true;
    std::uint64_t base_ = 0;
};

// A fresh temporary folder, removed when it goes.
struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "townpass-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

// The band cloud's canned replies, when the sandbox has any (its sign-in is state, not a fixture).
bool loadBandFixtures(sandbox::BandCloudServer& server, const std::string& folder) {
    std::error_code ec;
    return !fs::is_directory(folder, ec) || server.loadFixtures(folder).ok();
}

// The sandbox's servers, in this process, with the package's keys and the sandbox's fixtures.
struct InProcessSandbox {
    static std::unique_ptr<InProcessSandbox> start(std::string& error) {
        auto keys = sandbox::Keys::fromSettingsFile(std::string(TOWNPASS_RESOURCES) + "/settings.json");
        auto authority = sandbox::Authority::shared();
        if (!keys || !authority) {
            error = "no keys or no authority";
            return nullptr;
        }
        auto s = std::make_unique<InProcessSandbox>(*keys);
        const std::string fixtures = TOWNPASS_SANDBOX_FIXTURES;
        s->caFile = s->folder.path + "/ca.pem";
        if (s->folder.path.empty() || !(*authority)->writeCertificate(s->caFile) ||
            !s->operatorServer.loadFixtures(fixtures + "/operator") || !loadBandFixtures(s->bandServer, fixtures + "/band") ||
            !s->operatorServer.start() || !s->bandServer.start() || !s->pushServer.start()) {
            error = "the sandbox's servers did not start";
            return nullptr;
        }
        return s;
    }
    explicit InProcessSandbox(const sandbox::Keys& keys) : operatorServer(keys), bandServer(keys), pushServer(keys) {}

    Folder folder;
    std::string caFile;
    sandbox::OperatorServer operatorServer;
    sandbox::BandCloudServer bandServer;
    sandbox::PushServer pushServer;
};

pf::Result<std::vector<sim::ScenarioLine>> scenario() {
    auto text = pf::fs::readText(TOWNPASS_STARTUP_SCENARIO);
    if (!text) return text.error();
    return sim::parseScenario(*text);
}

// One start of the application against `sandbox`, up to the served home page; an error says what failed.
pf::Result<void> startInProcess(const InProcessSandbox& sandbox, const std::vector<sim::ScenarioLine>& lines) {
    Folder data;
    auto env = pf::Environment::make({.clock = std::make_shared<pf::VirtualClock>(),
                                      .paths = pf::AppPaths(data.path + "/app", TOWNPASS_RESOURCES,
                                                            data.path + "/keychain")});
    sim::installPackageBundle();
    auto settings = AppSettings::fromFile(pf::AppPaths::current().inBundle("settings.json"));
    if (!settings) return settings.error();
    settings->operatorBase = sandbox.operatorServer.base();
    settings->imageServerBase = sandbox.operatorServer.base();
    settings->pushServerBase = sandbox.pushServer.base();
    settings->bandServerBase = sandbox.bandServer.base();
    settings->caFile = sandbox.caFile;
    AppSettings::install(*settings);

    std::ostringstream out;
    sim::Runner runner(env->loop(), out);
    if (!pf::env().get<AppDelegate>().application(pf::ui::Application::shared(), pf::Dict{}))
        return pf::makeError("the application did not start");
    PF_TRY(runner.settle());
    for (const auto& line : lines) {
        auto next = runner.run(line.command);
        if (!next) return pf::makeError("line " + std::to_string(line.number) + ": " + next.error().message);
        if (*next == sim::Runner::Next::Quit) break;
    }
    return {};
}

void BM_StartUpInProcess(benchmark::State& state) {
    std::string error;
    auto sandbox = InProcessSandbox::start(error);
    auto lines = scenario();
    if (!sandbox || !lines) {
        state.SkipWithError(sandbox ? lines.error().message.c_str() : error.c_str());
        return;
    }
    CostCounter cost(0);
    for (auto _ : state) {
        cost.start();
        const auto start = Clock::now();
        auto started = startInProcess(*sandbox, *lines);
        const double seconds = secondsSince(start);
        if (!started) {
            state.SkipWithError(started.error().message.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        std::printf("in process: home page %.1f ms, %s\n", seconds * 1e3, cost.since().c_str());
        std::fflush(stdout);
    }
}

// The bare start (see the top of the file), in this process; the line "> quit" says it is done.
int bareStart() {
    Folder data;
    auto env = pf::Environment::make({.clock = std::make_shared<pf::VirtualClock>(),
                                      .paths = pf::AppPaths(data.path + "/app", TOWNPASS_RESOURCES,
                                                            data.path + "/keychain")});
    sim::installPackageBundle();
    sim::Runner runner(env->loop(), std::cout);
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(std::make_shared<pf::ui::ViewController>());
    window->makeKeyAndVisible();
    if (!runner.settle()) return 1;
    std::cout << runner.screen() << "> quit\n" << std::flush;
    return 0;
}

constexpr const char* kBareStartFlag = "--bare-start";

struct ProgramRun {
    double toHome = 0;  // seconds
    double toExit = 0;
    double peakMiB = 0;  // the largest resident set of the process and its children
    std::string cost;
    bool ok = false;
    std::string output;
};

// Runs the townpass program on the start-up scenario, or with `bare` this program's bare start.
ProgramRun runProgram(bool bare) {
    ProgramRun run;
    int go[2], lines[2];
    if (pipe(go) != 0 || pipe(lines) != 0) return run;
    // The program's libraries load as townpass has them load; the bare start's, the same libraries, likewise.
    std::vector<std::string> environment = sim::withLoadSettings(environ);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        // Waits until the parent is counting, then becomes the simulator (what it logs is not wanted here).
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(126);
        dup2(lines[1], STDOUT_FILENO);
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), STDERR_FILENO);
        close(lines[0]);
        if (bare)
            execle("/proc/self/exe", "startup_bench", kBareStartFlag, static_cast<char*>(nullptr), envp.data());
        else
            execle(TOWNPASS_PROGRAM, TOWNPASS_PROGRAM, "--scenario", TOWNPASS_STARTUP_SCENARIO, "--with-sandbox",
                   TOWNPASS_SANDBOX_PROGRAM, static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    close(go[0]);
    close(lines[1]);
    CostCounter cost(pid, /*onExec=*/true);
    const auto start = Clock::now();
    (void)!write(go[1], "x", 1);
    close(go[1]);

    FILE* in = fdopen(lines[0], "r");
    char buffer[4096];
    while (in && std::fgets(buffer, sizeof buffer, in)) {
        run.output += buffer;
        if (run.toHome == 0 && std::strstr(buffer, "> quit")) run.toHome = secondsSince(start);
    }
    if (in) std::fclose(in);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.toExit = secondsSince(start);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // the kernel gives KiB
    run.cost = cost.since();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.toHome > 0;
    return run;
}

// Each run's wall time (to the home page, or to the window described) and peak memory, by case, for the medians
// printed last.
struct Figures {
    std::vector<double> seconds, peakMiB;
};
Figures programFigures, bareFigures;

void runStarts(benchmark::State& state, bool bare) {
    double exitSeconds = 0, peaks = 0;
    for (auto _ : state) {
        ProgramRun run = runProgram(bare);
        if (!run.ok) {
            state.SkipWithError(((bare ? "the bare start failed:\n" : "the scenario failed:\n") + run.output).c_str());
            return;
        }
        state.SetIterationTime(run.toHome);
        exitSeconds += run.toExit;
        peaks += run.peakMiB;
        Figures& figures = bare ? bareFigures : programFigures;
        figures.seconds.push_back(run.toHome);
        figures.peakMiB.push_back(run.peakMiB);
        std::printf("%s: %s %.1f ms, exit %.1f ms, peak memory %.1f MiB, %s\n", bare ? "bare start" : "program",
                    bare ? "window described" : "home page", run.toHome * 1e3, run.toExit * 1e3, run.peakMiB,
                    run.cost.c_str());
        std::fflush(stdout);
    }
    state.counters["exit_ms"] = benchmark::Counter(exitSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = benchmark::Counter(peaks, benchmark::Counter::kAvgIterations);
}

void BM_StartUpProgram(benchmark::State& state) { runStarts(state, false); }
void BM_BareStart(benchmark::State& state) { runStarts(state, true); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

BENCHMARK(BM_StartUpInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kBareStartFlag) return bareStart();
    // Fifteen starts of each kind unless the command line says otherwise.
    if (!bench::initialize(argc, argv, {"--benchmark_repetitions=15", "--benchmark_display_aggregates_only=true"}))
        return 1;
    bench::CheckingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bareSeconds = median(bareFigures.seconds), barePeak = median(bareFigures.peakMiB);
    if (!programFigures.seconds.empty() && bareSeconds > 0 && barePeak > 0) {
        const double seconds = median(programFigures.seconds), peak = median(programFigures.peakMiB);
        std::printf("\nmedians, the program / the bare start: wall %.0f / %.0f ms, peak memory %.1f / %.1f MiB\n"
                    "ratios (the program / the bare start): wall %.2f, peak memory %.2f\n",
                    seconds * 1e3, bareSeconds * 1e3, peak, barePeak, seconds / bareSeconds, peak / barePeak);
    }
    return reporter.status();
}
