// Registration, password recovery and change, the card list's rows, and a session that expires mid-screen.
#include <gtest/gtest.h>

#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/account_cards/AccountKeys.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class Registration : public AccountFixture {};

// The fixed page as its route makes it, keeping the tag it was opened with.
class FixedPageStandIn : public pf::ui::ViewController {
public:
    using Input = Townpass::FixedPageInput;
    explicit FixedPageStandIn(Input given) : tag(given.vcTag) {}
    long tag;
};

// 《用户协议》 beside the agreement box opens the licence page (the transition "licience"), and the box keeps its own
// toggle. (The agreement's title was only text: the licence page could not be opened.)
TEST_F(Registration, TheAgreementsTitleOpensTheLicencePage) {
    routes().screen<FixedPageStandIn>({"HomePage", "WebViewController"});
    auto form = open<BindStep1ViewController>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(tap("《用户协议》"));
    loop_->advance(0.5);
    auto page = std::dynamic_pointer_cast<FixedPageStandIn>(nav_->topViewController());
    ASSERT_TRUE(page) << screenText();
    EXPECT_EQ(page->tag, Townpass::kLicencePageTag);
    // Popping without animation brings the form back on top, so that its box can be looked up and
    // tapped.
    nav_->popViewController(false);
    settle();
    // The box starts out selected, so still being selected here means the link did not toggle it.
    // The tap that follows then has to clear it, which shows the box still answers to its own
    // touch.
    EXPECT_TRUE(shown<pf::ui::Button>("checkButton")->isSelected()) << "the link leaves the box as it was";
    ASSERT_TRUE(tap("checkButton"));
    EXPECT_FALSE(shown<pf::ui::Button>("checkButton")->isSelected());
}

TEST_F(Registration, AWrongCodeStopsBeforeThePasswordRulesTheRightOneRegistersAndSignsIn) {
    auto form = open<BindStep1ViewController>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(shown<pf::ui::Button>("checkButton")->isSelected());
    ASSERT_TRUE(type("phoneNoTF", "13800000001"));
    ASSERT_TRUE(tap("getSMSCodeButton"));
    settle();
    EXPECT_EQ(alertText(), "验证码发送成功");
    dismissAlerts();
    ASSERT_TRUE(type("smsCodeTF", "000000"));
    ASSERT_TRUE(type("pwdTF1", "1"));  // breaks the password rules, which the code check comes before
    ASSERT_TRUE(tap("nextButton"));
    settle();
    EXPECT_EQ(alertText(), "验证码错误") << screenText();
    dismissAlerts();
    // The wrong code is refused before a registration request goes out, so the server has seen
    // none.
    EXPECT_EQ(sentCount("user.register"), 0u);

    // Only the code changes here. The password is still "1", so the alert moving from the code
    // text to the length text shows the order of the two checks.
    ASSERT_TRUE(type("smsCodeTF", "246810"));
    ASSERT_TRUE(tap("nextButton"));
    settle();
    EXPECT_EQ(alertText(), kRegistrationLengthText);
    dismissAlerts();
    // Seven characters, inside the accepted range of 6 to 16, and the same in both fields, so no
    // password rule is left to stop the request.
    ASSERT_TRUE(type("pwdTF1", "secret1"));
    ASSERT_TRUE(type("pwdTF2", "secret1"));
    ASSERT_TRUE(tap("nextButton"));
    settle();
    const auto sent = lastSent("user.register");
    EXPECT_EQ(sent["clazz"], "UserRegisterSbmtReq");
    EXPECT_EQ(sent["phoneNo"], "13800000001");
    EXPECT_EQ(sent["securityCode"], "246810");
    loop_->advance(0.5);
    auto success = std::dynamic_pointer_cast<RegistSuccessViewController>(nav_->topViewController());
    ASSERT_TRUE(success);

    // The page signs in with the password just registered.
    ASSERT_TRUE(tap("signInButton"));
    settle();
    // The number was not typed again: the success page has carried it over from the registration
    // form.
    EXPECT_EQ(lastSent("user.login")["phoneNo"], "13800000001");
    EXPECT_TRUE(Townpass::isLoginAlready());
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), stackRoot_) << "the success page's stack goes back to its root";
}

TEST_F(Registration, RecoveryResetsThePasswordAfterTheCodeAndReturnsToTheSignInScreen) {
    // The account starts with a known password, so that the reset can be seen to replace it.
    accounts_.addUser("13800000001", "old123");
    auto login = open<LoginViewController>();
    ASSERT_TRUE(tap("forgotPSWButton"));
    loop_->advance(0.5);
    auto recovery = std::dynamic_pointer_cast<ForgetPWDViewController>(nav_->topViewController());
    ASSERT_TRUE(recovery);
    ASSERT_TRUE(type("phoneNoTF", "13800000001"));
    ASSERT_TRUE(tap("nextButton"));
    settle();
    EXPECT_EQ(alertText(), "请填写验证码！");
    dismissAlerts();
    (void)recovery->triggerSegue("resetPWD");
    // The transition was fired directly, past the button and its checks. The half second gives a
    // wrongly allowed push time to show up on the stack.
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), recovery) << "only an accepted code opens the password screen";

    ASSERT_TRUE(tap("getSMSCodeButton"));
    settle();
    // This request carries the phone number under "str", whereas registration sends it under
    // "phoneNo".
    EXPECT_EQ(lastSent("user.pwd.sms")["str"], "13800000001");
    dismissAlerts();
    ASSERT_TRUE(type("smsTF", "246810"));
    ASSERT_TRUE(tap("nextButton"));
    settle();
    loop_->advance(0.5);
    auto password = std::dynamic_pointer_cast<ChangePWDViewController>(nav_->topViewController());
    ASSERT_TRUE(password);
    // Recovery and password change share one controller class. Opened from recovery it has its own
    // title, hides the old password field and captions the new one 密码; the next test checks the
    // other form.
    EXPECT_EQ(password->title(), "设置新密码");
    EXPECT_FALSE(shown("oldPWDTF")) << "hidden";
    EXPECT_EQ(textOf("aNewPwdLabel1"), "密码");

    ASSERT_TRUE(type("pwdTF1", ""));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    EXPECT_EQ(alertText(), kNewPasswordLengthText) << "an empty new password gets the length text";
    dismissAlerts();
    ASSERT_TRUE(type("pwdTF1", "new1234"));
    ASSERT_TRUE(type("pwdTF2", "new1234"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    // The code was typed on the recovery screen, not on this one, so it has to be handed on with
    // the transition for the reset to carry it.
    EXPECT_EQ(lastSent("user.pwd.reset")["securityCode"], "246810");
    EXPECT_TRUE(accounts_.passwordMatches("13800000001", "new1234"));
    EXPECT_TRUE(shows("toast: 密码修改成功!"));
    EXPECT_FALSE(Townpass::isLoginAlready()) << "a reset signs nobody in";
    loop_->advance(0.5);
    loop_->advance(0.5);
    // Two screens have to leave for this to hold: the password screen and the recovery screen
    // beneath it.
    EXPECT_EQ(nav_->topViewController(), login) << "back to the sign-in screen";
}

TEST_F(Registration, TheChangeFormNeedsTheOldPassword) {
    signIn("13800000001", "old123");
    auto change = open<ChangePWDViewController>();
    EXPECT_EQ(change->title(), "修改密码");
    EXPECT_EQ(textOf("aNewPwdLabel1"), "新密码");
    // A valid, matching pair is typed first, so the empty old password is the one rule left to
    // fail.
    ASSERT_TRUE(type("pwdTF1", "new1234"));
    ASSERT_TRUE(type("pwdTF2", "new1234"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    EXPECT_EQ(alertText(), "请输入旧密码");
    dismissAlerts();
    ASSERT_TRUE(type("oldPWDTF", "old123"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    // A change names the account by the signed-in user's id, where a reset relies on the texted
    // code.
    EXPECT_EQ(lastSent("user.pwd.change")["userId"], Townpass::currentUserID());
    EXPECT_TRUE(accounts_.passwordMatches("13800000001", "new1234"));
    EXPECT_FALSE(accounts_.passwordMatches("13800000001", "old123"));
    EXPECT_TRUE(Townpass::isLoginAlready());
}

// The old password's "*" stands on its caption's line, just after 旧密码, upright and turned (it stood alone on a line of
// its own under the caption).
TEST_F(Registration, TheOldPasswordsMarkStandsBesideItsCaption) {
    signIn("13800000001", "old123");
    ASSERT_TRUE(open<ChangePWDViewController>());
    for (auto orientation : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft}) {
        turn(orientation);
        auto caption = shown<pf::ui::Label>("oldPWDLabel");
        auto mark = shown<pf::ui::Label>("markLabel");
        ASSERT_TRUE(caption && mark);
        const pf::ui::Rect c = caption->frameInWindow(), m = mark->frameInWindow();
        EXPECT_EQ(m.y(), c.y()) << "on the caption's line";
        // The caption's frame can be wider than its words, so the text is measured in the
        // caption's own font. With a caption at x 15 and text 48 wide, the mark has to start
        // between 63 and 73.
        const double text = pf::ui::Label::fontMeasure("旧密码", caption->font(), 0, 1).width;
        EXPECT_GE(m.x(), c.x() + text) << "after the caption's text";
        EXPECT_LE(m.x(), c.x() + text + 10) << "just after it";
        // The mark's bottom edge may pass the field's top by less than one point, which leaves
        // room for rounding.
        EXPECT_LT(m.maxY(), shown("oldPWDTF")->frameInWindow().y() + 1) << "above the field";
    }
}

// Turned, the change form keeps its margins across the wider screen and scrolls down to its submit button, which
// changes the password (the button lay below the turned screen with nothing to scroll).
TEST_F(Registration, TurnedTheChangeFormScrollsDownToItsSubmitButton) {
    signIn("13800000001", "old123");
    ASSERT_TRUE(open<ChangePWDViewController>());
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(type("oldPWDTF", "old123"));
    auto submit = shown<pf::ui::Button>("submitButton");
    ASSERT_TRUE(submit);
    expectReachedByScrolling(*submit, "submitButton");
    for (const char* field : {"pwdTF1", "pwdTF2"}) {
        // The right edge is checked against the turned width: on a screen 667 wide the field has
        // to end at 652. A field that kept its upright width would fail.
        EXPECT_EQ(shown(field)->frameInWindow().maxX(), screen.width - 15) << field;
        ASSERT_TRUE(type(field, "new1234")) << field;
    }
    { auto tapped = tap("submitButton"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    EXPECT_TRUE(accounts_.passwordMatches("13800000001", "new1234"));
}

// The card list in pick mode: a card whose leisure set ends on or after the activity end cannot be picked.
TEST_F(Registration, TheCardListGreysOutCardsThatCannotBePicked) {
    signIn();
    // The three cards end on the activity's last day, one day before it, and on no given date. The
    // third also comes without openStatus.
    operatorServer().on("user.card.list", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"userCardLst",
                                    {{{"cardNo", "1"}, {"alias", "甲"}, {"openStatus", "1"}, {"groupName", "年卡"},
                                      {"endDate", "2026-06-01"}, {"residueCount", "3"}},
                                     {{"cardNo", "2"}, {"alias", "乙"}, {"openStatus", "1"}, {"endDate", "2026-05-31"}},
                                     {{"cardNo", "3"}, {"alias", "丙"}}}}});
    });
    // The activity end in dataDict is what puts the list in pick mode, and it is the date the
    // cards' endDate values are held against.
    auto list = open<CardListViewController>(
        {.dataDict = LeisureSet{.activityEnd = "2026-06-01"}, .shouldHideBanner = true});
    settle();
    // The cards are in section 1, one row for each record in the reply.
    ASSERT_EQ(list->tableView()->numberOfRows(1), 3);
    auto row = [&](long r) { return list->cellForRow(*list->tableView(), {1, r}); };
    EXPECT_FALSE(row(0)->isUserInteractionEnabled()) << "ends on the activity end: greyed";
    // 2026-05-31 comes before 2026-06-01, so this card can be picked. The next one has no end date
    // and can be picked too.
    EXPECT_TRUE(row(1)->isUserInteractionEnabled());
    EXPECT_TRUE(row(2)->isUserInteractionEnabled());
    EXPECT_TRUE(shows("2026-06-01到期 剩余3次"));
    EXPECT_TRUE(shows("去开通"));
    EXPECT_TRUE(list->editActionsForRow(*list->tableView(), {1, 0}).empty()) << "no swipe buttons in pick mode";
    // The list was opened with shouldHideBanner, and the row in section 2 is given no height.
    EXPECT_EQ(list->heightForRow(*list->tableView(), {2, 0}), 0.0);
}

// An expired session in the middle of a screen: the server's refusal, and nothing on screen changes.
TEST_F(Registration, AnExpiredSessionMidScreenChangesNothing) {
    signIn();
    bindCard("3104000000000001");
    auto records = open<TradeRecordViewController>({.cardNumber = "3104000000000001"});
    settle();
    ASSERT_EQ(records->rows().size(), 10u);
    // The refusal is put in place after the first ten rows have arrived, so it meets the request
    // for the second page and not the opening one.
    operatorServer().on("card.trade.log.query", [](const sandbox::Received&) {
        return sandbox::Reply::failure("ERR_AUTH", "登录已过期");
    });
    records->loadMore();
    settle();
    EXPECT_EQ(records->rows().size(), 10u);
    // The page number moves on only when a page arrives. Had it gone to 3 here, the next try would
    // skip the second page's records.
    EXPECT_EQ(records->list().nextPage(), 2) << "the page that did not arrive is asked for again";
    // A refusal with ERR_AUTH does not clear the cached cards either.
    EXPECT_TRUE(hasCachedCards());
}

}  // namespace
