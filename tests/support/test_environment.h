// One environment per test: a virtual clock, the application's folders in a fresh temporary directory, the
// package's resources, and nothing shared with any other test. Dropped whole when the test ends.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace testing_support {

inline std::string sourcePath(const std::string& relative) { return std::string(TOWNPASS_SOURCE_DIR) + "/" + relative; }

// When a test's clock starts unless it says otherwise.
inline constexpr double kTestStart = 1700000000.0;

// A test's folders are "townpass-test-<pid>-XXXXXX" in the temporary folder. A death test's child (made again from
// the start of its test, fixture and all) ends without removing what it made; the folders of processes that have
// ended are removed by the next environment any test makes or drops, so a run leaves none behind.
inline void removeFoldersOfEndedProcesses() {
    constexpr std::string_view prefix = "townpass-test-";
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::size_t end = name.find('-', prefix.size());
        if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 9) continue;
        const std::string digits = name.substr(prefix.size(), end - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code removed;
        std::filesystem::remove_all(entry.path(), removed);
    }
}

// Where the application package's resources are: the source tree's, or a folder "bundle" of the test's own.
enum class Bundle { Source, Own };

class TestEnvironment {
public:
    explicit TestEnvironment(Bundle bundle = Bundle::Source, double at = kTestStart) : bundle_(bundle) {
        start(at, Folders::Fresh);
    }
    ~TestEnvironment() {
        env_.reset();
        removeFolders();
        removeFoldersOfEndedProcesses();
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    // Where the environment of start() lives: the folders of the one before (the application's next start on
    // the handset's data), or new empty ones (another handset).
    enum class Folders { Kept, Fresh };

    // Ends the environment as the process's exit does: its services and stores go (what they have not written
    // is written), its pending tasks are dropped; the folders stay. Nothing may use it again until start().
    void stop() { env_.reset(); }
    // Makes the environment anew (ending the one there is first), its clock at `at`.
    void start(double at, Folders folders) {
        stop();
        if (folders == Folders::Fresh || root_.empty()) {
            removeFolders();
            removeFoldersOfEndedProcesses();
            std::string pattern = (std::filesystem::temp_directory_path() /
                                   ("townpass-test-" + std::to_string(::getpid()) + "-XXXXXX"))
                                      .string();
            // Never a shared folder in its place: the folders are removed with everything in them.
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder: " + pattern);
            root_ = pattern;
        }
        std::string resources = sourcePath("app/resources");
        if (bundle_ == Bundle::Own) {
            resources = root_ + "/bundle";
            std::filesystem::create_directories(resources);
        }
        clock_ = std::make_shared<pf::VirtualClock>(at);
        env_ = pf::Environment::make(
            {.clock = clock_, .paths = pf::AppPaths(root_ + "/app", resources, root_ + "/keychain")});
    }

    pf::Environment& env() const { return *env_; }
    pf::VirtualClock& clock() const { return *clock_; }
    const std::shared_ptr<pf::VirtualClock>& clockShared() const { return clock_; }
    pf::RunLoop& loop() const { return env_->loop(); }
    const std::shared_ptr<pf::RunLoop>& loopShared() const { return env_->loopShared(); }
    const std::string& root() const { return root_; }

private:
    void removeFolders() {
        if (root_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    Bundle bundle_;
    std::string root_;
    std::shared_ptr<pf::VirtualClock> clock_;
    std::shared_ptr<pf::Environment> env_;
};

}  // namespace testing_support
