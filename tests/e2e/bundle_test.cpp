// The simulator installs the application's bundle from the package's deployment file before the application
// starts, as a handset's system does: the requests then carry the package's build number, where they once carried
// "" (an empty build counted as 0 against the server's newest build, and the about page showed no version).
#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "sim/bundle.h"
#include "support/app_fixture.h"

namespace {

class PackageBundle : public testing_support::AppFixture {};

TEST_F(PackageBundle, TheDeploymentFilesBuildNumberReachesTheServerConfigurationRequest) {
    ASSERT_TRUE(operatorServer().loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
    pf::Bundle::install(pf::Bundle{});
    sim::installPackageBundle();
    const pf::Bundle bundle = pf::Bundle::main();
    EXPECT_FALSE(bundle.displayName.empty());
    EXPECT_FALSE(bundle.name.empty());
    EXPECT_FALSE(bundle.shortVersion.empty());
    EXPECT_FALSE(bundle.identifier.empty());
    ASSERT_FALSE(bundle.version.empty());

    ASSERT_TRUE(pf::env().get<Townpass::shell::AppDelegate>().application(pf::ui::Application::shared(), pf::Dict{}));
    for (int second = 0; second < 5 && lastSent("base.cfg").is_null(); ++second) {
        settle();
        loop_->advance(1);
    }
    settle();
    ASSERT_FALSE(lastSent("base.cfg").is_null()) << "the application asked for its server configuration";
    EXPECT_EQ(lastSent("base.cfg")["appVersion"], bundle.version);
}

}  // namespace
