// One environment per test: a virtual clock, the application's folders in a fresh temporary directory, the
// package's resources, and nothing shared with any other test. Dropped whole when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace testing_support {

inline std::string sourcePath(const std::string& relative) { return std::string(TOWNPASS_SOURCE_DIR) + "/" + relative; }

// Where the application package's resources are: the source tree's, or a folder "bundle" of the test's own.
enum class Bundle { Source, Own };

class TestEnvironment {
public:
    explicit TestEnvironment(Bundle bundle = Bundle::Source, double start = 1700000000.0) {
        std::string pattern = (std::filesystem::temp_directory_path() / "townpass-test-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
        std::string resources = sourcePath("app/resources");
        if (bundle == Bundle::Own) {
            resources = root_ + "/bundle";
            std::filesystem::create_directories(resources);
        }
        clock_ = std::make_shared<pf::VirtualClock>(start);
        env_ = pf::Environment::make(
            {.clock = clock_, .paths = pf::AppPaths(root_ + "/app", resources, root_ + "/keychain")});
    }
    ~TestEnvironment() {
        env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    pf::Environment& env() const { return *env_; }
    pf::VirtualClock& clock() const { return *clock_; }
    const std::shared_ptr<pf::VirtualClock>& clockShared() const { return clock_; }
    pf::RunLoop& loop() const { return env_->loop(); }
    const std::shared_ptr<pf::RunLoop>& loopShared() const { return env_->loopShared(); }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::shared_ptr<pf::VirtualClock> clock_;
    std::shared_ptr<pf::Environment> env_;
};

}  // namespace testing_support
