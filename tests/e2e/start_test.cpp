// How the townpass program starts: its options, and what its front (townpass) hands the simulator over exec.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sandbox_process.h"
#include "sim/start.h"

namespace {

namespace fs = std::filesystem;

std::optional<sim::Options> parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "townpass");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return sim::parseOptions(static_cast<int>(argv.size()), argv.data());
}

// The variable as it was, set back when this goes (the tests of this program share its environment).
class KeptVariable {
public:
    explicit KeptVariable(const char* name) : name_(name) {
        if (const char* value = getenv(name)) value_ = value;
    }
    ~KeptVariable() { value_ ? (void)setenv(name_, value_->c_str(), 1) : (void)unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(Start, OptionsAreReadAsTheProgramTakesThem) {
    KeptVariable cache("XDG_CACHE_HOME"), home("HOME");
    setenv("XDG_CACHE_HOME", "/cache", 1);
    auto run = parse({"--with-sandbox", "sb", "--scenario", "a.scenario", "--offer-update", "--verbose"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->sandboxProgram, "sb");
    EXPECT_TRUE(run->scripted() && run->offerUpdate && run->verbose);
    EXPECT_EQ(sim::sandboxArguments(*run, "/d"),
              (std::vector<std::string>{"--state", "/d/sandbox-state.json", "--pictures",
                                        "/cache/townpass-sim/pictures", "--offer-update", "--clock",
                                        "1700000000.000"}));
    auto monkey = parse({"--monkey", "400", "--seed", "4294967295"});
    ASSERT_TRUE(monkey);
    EXPECT_EQ(monkey->monkeyEvents, 400);
    EXPECT_EQ(monkey->seed, 4294967295u);
    EXPECT_TRUE(monkey->scripted());
    auto interactive = parse({"--data", "/d", "--with-sandbox", "sb"});
    ASSERT_TRUE(interactive);
    EXPECT_FALSE(interactive->scripted());
    EXPECT_FALSE(interactive->noLocation);
    EXPECT_TRUE(parse({"--no-location"})->noLocation);
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/home/h", 1);
    EXPECT_EQ(sim::sandboxArguments(*interactive, "/d"),
              (std::vector<std::string>{"--state", "/d/sandbox-state.json", "--pictures",
                                        "/home/h/.cache/townpass-sim/pictures"}));

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--monkey", "0"}, {"--monkey", "5 7"}, {"--monkey", "x"}, {"--seed", "-1"},
          {"--seed", "4294967296"}, {"--data"}, {"--colour", "red"}}) {
        EXPECT_FALSE(parse(wrong)) << wrong.front() << " " << (wrong.size() > 1 ? wrong[1] : "");
    }
}

// A child as the launcher starts the sandbox: cat answers on its output what comes on its input.
sim::SandboxChild startChild() {
    std::string error;
    auto child = sim::spawnSandbox("/bin/cat", {}, error);
    EXPECT_TRUE(child) << error;
    return child.value_or(sim::SandboxChild{});
}

bool stillRuns(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

void stop(const sim::SandboxChild& child) {
    close(child.input);
    close(child.output);
    if (stillRuns(child.pid)) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
    }
}

TEST(Start, TheLaunchersSandboxAndFolderAreTakenOverOnce) {
    const sim::SandboxChild child = startChild();
    sim::ScratchFolder made;
    ASSERT_FALSE(made.path().empty());
    const std::string folder = made.release();
    setenv(sim::HandOver::kHandOverVariable, sim::HandOver::text(child, folder).c_str(), 1);
    {
        auto handOver = sim::HandOver::take();
        ASSERT_TRUE(handOver);
        EXPECT_EQ(handOver->sandbox.pid, child.pid);
        EXPECT_EQ(handOver->sandbox.input, child.input);
        EXPECT_EQ(handOver->sandbox.output, child.output);
        ASSERT_TRUE(handOver->scratch);
        EXPECT_EQ(handOver->scratch->path(), folder);
        EXPECT_EQ(getenv(sim::HandOver::kHandOverVariable), nullptr) << "taken once: no program started later sees it";
        EXPECT_FALSE(sim::HandOver::take());
        EXPECT_TRUE(stillRuns(child.pid));
    }
    EXPECT_FALSE(fs::exists(folder)) << "the run's folder goes with the run";
    stop(child);
}

// Stopping the sandbox ends the child and reaps it as soon as it has gone: a child that ends when asked (sleep ends on
// SIGTERM) leaves no process behind, not even a finished one waiting to be reaped.
TEST(Start, AStoppedSandboxIsEndedAndReaped) {
    std::string error;
    auto child = sim::spawnSandbox("/bin/sleep", {"60"}, error);
    ASSERT_TRUE(child) << error;
    SandboxProcess sandbox;
    sandbox.adopt(*child, "/bin/sleep");
    ASSERT_TRUE(sandbox.running());
    sandbox.stop();
    EXPECT_FALSE(sandbox.running());
    errno = 0;
    EXPECT_EQ(kill(child->pid, 0), -1) << "the child is gone and reaped";
    EXPECT_EQ(errno, ESRCH);
}

// Safe form: a hand-over variable that does not hold (left in the environment, or written by hand) names no other
// process and has no folder but the launcher's own kind removed.
TEST(Start, AHandOverThatDoesNotHoldIsRefused) {
    const fs::path temp = fs::temp_directory_path();
    std::string otherPattern = (temp / "other-XXXXXX").string();
    ASSERT_NE(mkdtemp(otherPattern.data()), nullptr);
    const std::string other = otherPattern;
    sim::ScratchFolder scratchKind;
    const std::string scratch = scratchKind.path();

    // Not a child of this process (its parent's id): refused, the folder left.
    sim::SandboxChild notMine{getppid(), 3, 4};
    setenv(sim::HandOver::kHandOverVariable, sim::HandOver::text(notMine, scratch).c_str(), 1);
    EXPECT_FALSE(sim::HandOver::take());
    EXPECT_TRUE(fs::exists(scratch));
    EXPECT_EQ(getenv(sim::HandOver::kHandOverVariable), nullptr);

    // A child of this process with a folder of another kind, or with ends that are not its pipes: refused, and
    // the child stopped rather than left beside the sandbox the simulator starts.
    for (const bool wrongFolder : {true, false}) {
        SCOPED_TRACE(wrongFolder ? "another folder" : "not its pipes");
        sim::SandboxChild child = startChild();
        sim::SandboxChild named = child;
        if (!wrongFolder) named.input = STDIN_FILENO;
        setenv(sim::HandOver::kHandOverVariable, sim::HandOver::text(named, wrongFolder ? other : "").c_str(), 1);
        EXPECT_FALSE(sim::HandOver::take());
        EXPECT_FALSE(stillRuns(child.pid));
        EXPECT_TRUE(fs::exists(other));
        child.pid = -1;
        close(child.input);
        close(child.output);
    }

    for (const char* garbage : {"", "12", "x:1:2:", "-5:3:4:"}) {
        setenv(sim::HandOver::kHandOverVariable, garbage, 1);
        EXPECT_FALSE(sim::HandOver::take()) << garbage;
    }
    fs::remove_all(other);
}

// townpass starts the simulator with its libraries' load settings (GnuTLS, which the application never uses, not
// setting itself up), leaving a value the user set, and the rest of the environment, as they are.
TEST(Start, TheSimulatorStartsWithItsLibrariesLoadSettingsAndKeepsAValueAlreadySet) {
    const auto with = [](std::vector<std::string> environment) {
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        return sim::withLoadSettings(envp.data());
    };
    using Env = std::vector<std::string>;
    EXPECT_EQ(with({"HOME=/h", "GNUTLS_NO_IMPLICIT_INITX=0"}),
              (Env{"HOME=/h", "GNUTLS_NO_IMPLICIT_INITX=0", "GNUTLS_NO_IMPLICIT_INIT=1"}));
    EXPECT_EQ(with({"GNUTLS_NO_IMPLICIT_INIT=0", "HOME=/h"}), (Env{"GNUTLS_NO_IMPLICIT_INIT=0", "HOME=/h"}));
    EXPECT_EQ(with({}), (Env{"GNUTLS_NO_IMPLICIT_INIT=1"}));
}

}  // namespace
