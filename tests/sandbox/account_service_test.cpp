/*
 * Runs the account service inside a real operator server and talks to it as handsets do, by named
 * calls with JSON arguments. Users are mostly put straight into the service, while sign-in and
 * everything after it goes through the server, so the session checks take part. A reply carries a
 * result code in "result" and its content in "msg"; refusals are told apart by code. Order matters
 * within a test: calls on a user's data need a signed-in handset first, and later steps build on
 * the cards, codes and passwords left by earlier ones.
 */
#include "sandbox/account_service.h"

#include <gtest/gtest.h>

#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::openReply;
using testing::postTo;
using testing::testKeys;

using testing::Handset;

// gtest makes a new fixture for each test, so server, users, codes and ids start afresh; that is
// why a test can expect the first user id to be 10001.
class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is installed before the server starts, so its calls are in place when the
        // first request arrives. If the start fails, the ASSERT in SetUp keeps the test body from
        // running.
        accounts_.install(server_);
        ASSERT_TRUE(server_.start().ok());
    }
    // To be called once the server has started, since it takes the port from it. Each handset
    // signs in on its own, so two of them can be different users at the same time.
    Handset handset() { return Handset{server_.port(), {}}; }
    // A handset signed in as a new user with one card; returns the user id.
    std::string userWithCard(Handset& h, const std::string& phone, const std::string& cardNo) {
        // The user is added directly, without a registration code, but the sign-in is a real call:
        // adding a card needs the session it opens. Failures are only recorded, as the function
        // has to return the id. The card is sent with defaultFlag 1 and so becomes the user's main
        // card.
        const std::string id = accounts_.addUser(phone, "secret1");
        EXPECT_EQ(h.signIn(phone, "secret1")["msg"]["result"], "OK");
        EXPECT_EQ(h.call("user.add.card", {{"userId", id}, {"cardNo", cardNo}, {"alias", "卡"}, {"defaultFlag", "1"}})
                      ["result"],
                  "OK");
        return id;
    }

    OperatorServer server_{testKeys()};
    AccountService accounts_;
};

TEST_F(AccountServiceTest, RegistersWithTheCodeItIssuedAndSignsInOnlyWithTheRightPassword) {
    Handset h = handset();
    const Json code{{"phoneNo", "13800000001"}, {"securityCode", "246810"}};
    EXPECT_EQ(h.call("user.ck.security.code", code)["result"], "P4") << "no code on record yet";
    // One digit short of a phone number, and refused before a code is issued.
    EXPECT_EQ(h.call("user.register.security.code", {{"str", "1380000000"}})["result"], "P3");
    EXPECT_EQ(h.call("user.register.security.code", {{"str", "13800000001"}})["result"], "OK");
    ASSERT_EQ(accounts_.issuedCode("13800000001"), "246810");
    // A wrong code is refused without using up the right one, and checking the right one does not
    // use it up either: the registration below still succeeds with it.
    EXPECT_EQ(h.call("user.ck.security.code", {{"phoneNo", "13800000001"}, {"securityCode", "000000"}})["result"], "P6");
    EXPECT_EQ(h.call("user.ck.security.code", code)["result"], "OK");

    Json form{{"phoneNo", "13800000001"}, {"password", "secret1"}, {"securityCode", "246810"}};
    EXPECT_EQ(h.call("user.register", form)["result"], "OK");
    EXPECT_FALSE(accounts_.issuedCode("13800000001")) << "a code serves one registration";
    // The same form again fails for want of a code, not because the phone is taken; that has its
    // own answer, EC0, when a new code is asked for.
    EXPECT_EQ(h.call("user.register", form)["result"], "P4");
    EXPECT_EQ(h.call("user.register.security.code", {{"str", "13800000001"}})["result"], "EC0") << "registered";

    // An unknown phone and a wrong password have different codes. The second attempt differs from
    // the real password only in a capital letter, so case counts.
    EXPECT_EQ(h.signIn("13900000000", "secret1")["msg"]["result"], "EC5");
    EXPECT_EQ(h.signIn("13800000001", "Secret1")["msg"]["result"], "EC2");
    EXPECT_EQ(h.call("user.card.list", {{"id", "10001"}})["result"], "ERR_AUTH") << "a refused sign-in opens nothing";
    Json in = h.signIn("13800000001", "secret1");
    EXPECT_EQ(in["msg"]["result"], "OK");
    EXPECT_EQ(in["msg"]["userObj"]["id"], "10001");
    // A user without cards gets an empty array, not a missing or null entry.
    EXPECT_EQ(in["msg"]["userCardLst"], Json::array());
}

TEST_F(AccountServiceTest, PasswordResetNeedsTheIssuedCodeAndChangeNeedsTheOldPassword) {
    Handset h = handset();
    const std::string id = accounts_.addUser("13800000002", "first1");
    EXPECT_EQ(h.call("user.pwd.sms", {{"str", "13900000000"}})["result"], "EC5");
    EXPECT_EQ(h.call("user.pwd.sms", {{"str", "13800000002"}})["result"], "OK");
    // The wrong code leaves the issued one valid, so the next call can still reset the password
    // with it.
    EXPECT_EQ(h.call("user.pwd.reset", {{"phoneNo", "13800000002"}, {"securityCode", "1"}, {"newPwd", "x"}})["result"],
              "P6");
    EXPECT_EQ(h.call("user.pwd.reset", {{"phoneNo", "13800000002"}, {"securityCode", "246810"}, {"newPwd", "second2"}})
                  ["result"],
              "OK");
    // Asks the service itself, so the stored password is checked without opening a session.
    EXPECT_TRUE(accounts_.passwordMatches("13800000002", "second2"));
    EXPECT_FALSE(accounts_.passwordMatches("13800000002", "first1"));

    // The old password is right here, yet the call is refused: a reset does not sign the user in,
    // and a change needs a session.
    EXPECT_EQ(h.call("user.pwd.change", {{"userId", id}, {"oldPwd", "second2"}, {"newPwd", "third3"}})["result"],
              "ERR_AUTH");
    h.signIn("13800000002", "second2");
    // Now the session is there and the old password is what fails, hence EC2 in place of ERR_AUTH.
    EXPECT_EQ(h.call("user.pwd.change", {{"userId", id}, {"oldPwd", "wrong"}, {"newPwd", "third3"}})["result"], "EC2");
    EXPECT_EQ(h.call("user.pwd.change", {{"userId", id}, {"oldPwd", "second2"}, {"newPwd", "third3"}})["result"], "OK");
    EXPECT_TRUE(accounts_.passwordMatches("13800000002", "third3"));
    EXPECT_FALSE(accounts_.passwordMatches("13800000002", "second2"));
    EXPECT_FALSE(accounts_.passwordMatches("13900000000", "third3")) << "nobody has that phone";
}

// The session decides who the user is: naming another user's id, card or address is refused, and sign-out ends
// the session.
TEST_F(AccountServiceTest, AnotherUsersCardsAndAddressesAreRefused) {
    // Two sessions side by side, A owning one card and one address, B trying to reach both.
    Handset a = handset(), b = handset();
    const std::string idA = userWithCard(a, "13800000003", "3104000000000001");
    const std::string idB = userWithCard(b, "13800000004", "3104000000000002");
    EXPECT_EQ(a.call("user.address.add.edit", {{"id", ""}, {"userId", idA}, {"contact", "甲"}, {"isDefault", "0"}})
                  ["result"],
              "OK");

    // Two refusals to keep apart: EC7 when the user id is not the session's own, EC8 when the id
    // is B's own but the card or address named belongs to A. The calls below pass idB so that they
    // get past the first check and reach the second.
    EXPECT_EQ(b.call("user.card.list", {{"id", idA}})["result"], "EC7");
    EXPECT_EQ(b.call("user.address.list", {{"id", idA}})["result"], "EC7");
    EXPECT_EQ(b.call("user.address.del", {{"id", "1"}, {"userId", idB}})["result"], "EC8") << "A's address";
    EXPECT_EQ(b.call("user.del.any.card", {{"userId", idB}, {"cardNo", "3104000000000001"}})["result"], "EC8");
    EXPECT_EQ(b.call("card.trade.log.query", {{"userId", idB}, {"cardNo", "3104000000000001"}, {"queryType", "1"},
                                              {"pageNo", "1"}})["result"],
              "EC8");
    // A balance query reports its refusal inside msg, as quyResult, and must not carry a balance
    // along with it.
    Json balance = b.call("card.bal.query", {{"userId", idB}, {"cardNo", "3104000000000001"}, {"quyType", "1"}});
    EXPECT_EQ(balance["msg"]["quyResult"]["result"], "2001");
    EXPECT_FALSE(balance["msg"].contains("balance"));
    EXPECT_EQ(b.call("user.add.card", {{"userId", idB}, {"cardNo", "3104000000000001"}})["result"], "EC3")
        << "a card is bound to one account";

    // A's card is still there after B's attempts. After the sign-out, the same list and a second
    // sign-out are both refused for want of a session.
    Json list = a.call("user.card.list", {{"id", idA}});
    ASSERT_EQ(list["msg"]["userCardLst"].size(), 1u);
    EXPECT_EQ(a.call("user.logout", {{"id", idA}})["result"], "OK");
    EXPECT_EQ(a.call("user.card.list", {{"id", idA}})["result"], "ERR_AUTH");
    EXPECT_EQ(a.call("user.logout", {{"id", idA}})["result"], "ERR_AUTH");
}

TEST_F(AccountServiceTest, CardsBalancesRecordPagesAndTheAccountPassword) {
    Handset h = handset();
    const std::string id = userWithCard(h, "13800000005", "3104000000000005");
    // Sent with defaultFlag 0, so the first card stays the main one. The reply already holds the
    // updated list, with the new card at the end.
    Json added = h.call("user.add.card", {{"userId", id}, {"cardNo", "a1234567b"}, {"alias", "二"}, {"defaultFlag", "0"}});
    ASSERT_EQ(added["msg"]["userCardLst"].size(), 2u);
    EXPECT_EQ(added["msg"]["userCardLst"][1]["cardNo"], "a1234567b") << "kept as sent";
    EXPECT_EQ(h.call("user.info", {{"id", id}})["msg"]["cardNo"], "3104000000000005") << "the default card";
    // Names the card with capital letters although it was stored with small ones: numbers are
    // matched without regard to case, while the stored spelling stays as sent.
    EXPECT_EQ(h.call("user.edit.card", {{"userId", id}, {"cardNo", "A1234567B"}, {"alias", "新名"}})["result"], "OK");
    EXPECT_EQ(h.call("user.card.list", {{"id", id}})["msg"]["userCardLst"][1]["alias"], "新名");

    // Each call asks the server again, so later checks see the effect of a password change in
    // between.
    auto balance = [&](const char* type, const char* pwd) {
        return h.call("card.bal.query", {{"userId", id}, {"cardNo", "3104000000000005"}, {"quyType", type}, {"pwd", pwd}})
            ["msg"];
    };
    EXPECT_EQ(balance("1", "")["balance"], "36.50");
    EXPECT_EQ(balance("1", "")["quyResult"]["result"], "1000");
    // Type 2 depends on the password: a wrong one gives 3001, the right one a balance of its own,
    // 120.00 against 36.50 for type 1.
    EXPECT_EQ(balance("2", "bad")["quyResult"]["result"], "3001");
    EXPECT_EQ(balance("2", "123456")["balance"], "120.00");

    auto page = [&](const char* type, const char* pageNo) {
        return h.call("card.trade.log.query",
                      {{"userId", id}, {"cardNo", "3104000000000005"}, {"queryType", type}, {"pageNo", pageNo}})
            ["msg"]["transLogDtlLst"];
    };
    EXPECT_EQ(page("1", "1").size(), 10u);
    // The last ten of the month are all it answers, as the list's note tells the person: a second page brought an
    // eleventh record under that note.
    EXPECT_EQ(page("1", "2").size(), 0u);
    EXPECT_EQ(page("2", "2").size(), 0u);
    // A page number that is no number yields an empty list, not the first page.
    EXPECT_EQ(page("1", "x").size(), 0u);
    EXPECT_NE(page("1", "1")[0]["tradeUnit"], page("2", "1")[0]["tradeUnit"]) << "each query type its own list";

    // Sent twice unchanged: the first call makes 654321 the password, so the second fails because
    // its oldPwd no longer matches. The type 2 balance query in between accepts the new one.
    const Json change{{"userId", id}, {"cardNo", "3104000000000005"}, {"oldPwd", "123456"}, {"newPwd", "654321"},
                      {"reNewPwd", "654321"}};
    EXPECT_EQ(h.call("user.change.acc.pwd", change)["result"], "OK");
    EXPECT_EQ(balance("2", "654321")["quyResult"]["result"], "1000");
    EXPECT_EQ(h.call("user.change.acc.pwd", change)["result"], "EC2") << "the old password changed";

    // Removes the main card while another is left, which then takes its place without being asked
    // for.
    EXPECT_EQ(h.call("user.del.any.card", {{"userId", id}, {"cardNo", "3104000000000005"}})["result"], "OK");
    EXPECT_EQ(h.call("user.info", {{"id", id}})["msg"]["cardNo"], "a1234567b") << "the main card moves on";
}

TEST_F(AccountServiceTest, AddressesAreAddedEditedMadeDefaultAndDeleted) {
    Handset h = handset();
    const std::string id = userWithCard(h, "13800000006", "3104000000000006");
    for (const char* contact : {"甲", "乙"})
        h.call("user.address.add.edit", {{"id", ""}, {"userId", id}, {"contact", contact}, {"postcode", "691000"},
                                         {"isDefault", "0"}});
    // Fetches the list anew each time it is called, so every check sees the state after the latest
    // change.
    auto list = [&] { return h.call("user.address.list", {{"id", id}})["msg"]["userAddrLst"]; };
    ASSERT_EQ(list().size(), 2u);
    // The id is taken from the reply, not assumed; the size asserted above makes the index valid.
    const std::string second = list()[1]["id"];
    EXPECT_EQ(list()[0]["postcode"], "691000");
    // Making one address the default takes the mark from any other, so both entries are checked.
    EXPECT_EQ(h.call("user.address.default", {{"id", second}, {"userId", id}})["result"], "OK");
    EXPECT_EQ(list()[0]["isDefault"], "0");
    EXPECT_EQ(list()[1]["isDefault"], "1");
    // The list's entries cost what the default address costs: an order's postage does not depend on where the
    // address was picked.
    EXPECT_EQ(list()[1]["postage"], h.call("user.get.default.addr", {{"id", id}})["msg"]["postage"]);
    EXPECT_EQ(list()[0]["postage"], "10.00");
    // Sending an existing id edits that address in place: it keeps its position in the list and no
    // third one appears, as the single address left after the deletion confirms.
    EXPECT_EQ(h.call("user.address.add.edit", {{"id", second}, {"userId", id}, {"contact", "丙"}, {"isDefault", "1"}})
                  ["result"],
              "OK");
    EXPECT_EQ(list()[1]["contact"], "丙");
    EXPECT_EQ(h.call("user.address.del", {{"id", second}, {"userId", id}})["result"], "OK");
    EXPECT_EQ(list().size(), 1u);
}

}  // namespace
}  // namespace sandbox
