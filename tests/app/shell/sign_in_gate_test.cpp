/*
 * Has the operator server refuse a card list request as unauthorised and checks what the shell
 * then asks of the person. The refusal travels through the real network call, and the tests read
 * the resulting alert, tap its button and look at the top of the navigation stack. The last test
 * calls the sign-in check directly, without a request.
 */
#include <gtest/gtest.h>

#include "app/account_cards/AccountScreens.h"
#include "shell_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;
using namespace Townpass::account_cards;

namespace {

using testing_support::ShellFixture;

// The window's root is a tab bar whose selected tab is the fixture's navigation stack.
class SignInGate : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        tabs = std::make_shared<pf::ui::TabBarController>();
        tabs->setViewControllers({nav});
        tabs->setSelectedIndex(0);
        // Replaces the root the base fixture set; top() still works because the same navigation
        // stack is now the selected tab.
        delegate().window->setRootViewController(tabs);
        operatorServer().on("card.list", [](const sandbox::Received&) {
            return sandbox::Reply::failure("err_auth", "会话已过期");
        });
    }

    // A request that the server refuses with an authorisation failure.
    void expiredReply() {
        JSON envelope = {{"clazz", "RqstMsg"}, {"pf", "IPHONE"}, {"serMethod", "card.list"},
                         {"parameters", JSON::array({{{"clazz", "CommonIdObj"}}})}};
        // Either callback ends the wait, so the helper doesn't depend on which one a refusal
        // reaches.
        bool answered = false;
        Network::POST(operatorServer().base() + "ac/ps", envelope, [&](const Townpass::Reply&) { answered = true; },
                      [&](const pf::net::NetError&) { answered = true; });
        waitFor([&] { return answered; });
        loop_->advance(1.0);
    }

    std::shared_ptr<pf::ui::TabBarController> tabs;
};

TEST_F(SignInGate, AuthorisationFailureAsksToSignInAndOpensTheSignInScreen) {
    expiredReply();
    auto prompt = lastAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message(), kLoginNeededText);
    ASSERT_TRUE(tap(prompt, "登录"));
    loop_->advance(1.0);
    EXPECT_TRUE(top<LoginViewController>());

    // With the sign-in screen on top, a further failure asks nothing.
    expiredReply();
    // Zero also proves that the first prompt closed when its button was tapped.
    EXPECT_EQ(alertCount(), 0u);
}

TEST_F(SignInGate, SignedInUserIsToldTheSessionExpired) {
    signIn("1001");
    expiredReply();
    auto prompt = lastAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message(), kLoginExpiredText);
    ASSERT_TRUE(tap(prompt, "重新登录"));
    loop_->advance(1.0);
    EXPECT_TRUE(top<LoginViewController>());
    // Nothing of the session is cleared.
    EXPECT_TRUE(Townpass::isLoginAlready());
}

TEST_F(SignInGate, GateAnswers) {
    EXPECT_TRUE(Townpass::checkLoginForViewController(nullptr, true));
    EXPECT_FALSE(Townpass::checkLoginForViewController(root, false));
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 1u);
    // Index -1 matches no button, so the alert closes without an answer; left open, it would spoil
    // the final count of 0.
    lastAlert()->dismissWithClickedButtonIndex(-1, false);
    signIn("1001");
    EXPECT_TRUE(Townpass::checkLoginForViewController(root, false));
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace
