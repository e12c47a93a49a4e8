// The simulated handset's reach: its web views fetch only from this machine (the sandbox's servers) or the server it
// was started with, and a page that links outward is told, not fetched. Before, any address was fetched over the
// network, beyond the machine.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/web_view.h"
#include "sim/handset.h"
#include "support/test_environment.h"

namespace {

TEST(HandsetReach, OnlyThisMachineAndTheGivenServerAreWithinReach) {
    struct Case {
        const char* url;
        const char* server;
        bool within;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8443/s/a.html", "", true},
        {"http://localhost/x", "", true},
        {"https://[::1]:9000/", "", true},
        {"https://www.example.com/offices", "", false},
        {"http://10.0.0.1/page", "", false},
        {"https://operator.example.net/app/s/a.html", "https://operator.example.net/app/", true},
        {"https://operator.example.net/other", "https://operator.example.net/app/", false},
        {"https://www.example.com/offices", "https://operator.example.net/", false},
        {"tel:10086", "", false},
        {"not a url", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::withinReach(c.url, c.server), c.within) << c.url << " / " << c.server;
}

TEST(HandsetReach, APageOutsideIsToldAndFailsWithoutBeingFetched) {
    testing_support::TestEnvironment env;
    std::vector<std::string> told;
    sim::installWebPageFetcher("", [&](const std::string& url) { told.push_back(url); });
    auto web = std::make_shared<pf::ui::WebView>(pf::ui::Rect{0, 0, 320, 480});
    struct Listener : pf::ui::WebViewDelegate {
        std::optional<std::string> failed;
        void didFailLoad(pf::ui::WebView&, const pf::Error& error) override { failed = error.message; }
    };
    auto listener = std::make_shared<Listener>();
    web->setDelegate(listener);
    web->loadRequest("https://www.example.com/offices");
    env.loop().runUntilIdle();
    ASSERT_EQ(told, std::vector<std::string>{"https://www.example.com/offices"});
    ASSERT_TRUE(listener->failed);
    EXPECT_NE(listener->failed->find("outside the sandbox"), std::string::npos) << *listener->failed;
}

}  // namespace
