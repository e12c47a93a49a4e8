// One environment per test: a virtual clock, the application's folders in a fresh temporary directory, the
// package's resources, and nothing shared with any other test. Dropped whole when the test ends.
#pragma once

#include <stdlib.h>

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
            std::string pattern = (std::filesystem::temp_directory_path() / "townpass-test-XXXXXX").string();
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
