/*
 * Tests the questions users send to the operator, each with one picture, and the list in which
 * they read them back. Questions go up as a sealed envelope followed by the picture's bytes, and
 * are listed by a second call that names a device and, when signed in, a user. The account service
 * resolves the session, so the tests can compare the user a request names with the one it belongs
 * to. The refusal test also reads the service's state, to see that nothing was kept.
 */
#include "sandbox/feedback_service.h"

#include <gtest/gtest.h>

#include "sandbox/account_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

// Only the first four bytes are those of a JPEG; the rest is text, so acceptance here does not
// depend on a picture that decodes. The length is 4 marker bytes plus the 10 of " a picture".
const std::string kJpeg("\xFF\xD8\xFF\xE0 a picture", 14);
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

class FeedbackServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts_.install(server_);
        feedback_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
    }
    Handset handset() { return Handset{server_.port(), {}}; }
    // picType says JPG whatever `parts` holds, so when the PNG is refused it is for its bytes and
    // not for the declared type.
    static Json send(Handset& h, const std::string& content, const std::string& device, const std::string& userId,
                     std::vector<std::string> parts = {kJpeg}) {
        return h.upload("user.feedback",
                        {{"clazz", "FeedbackObj"}, {"udid", device}, {"content", content}, {"picType", "JPG"},
                         {"phoneNo", "13800000001"}, {"userId", userId}},
                        parts);
    }
    static Json list(Handset& h, const std::string& device, const std::string& userId) {
        return h.call("user.feedback.reply",
                      {{"clazz", "FeedbackReply"}, {"uuid", device}, {"userId", userId}, {"serTime", ""}});
    }

    // The server is declared last and so destroyed first, while the services its handlers call
    // still exist.
    AccountService accounts_;
    // The clock stands still, so questionTime can be compared exactly.
    FeedbackService feedback_{FeedbackService::Options{[] { return std::int64_t{1781856000000}; }}};
    OperatorServer server_{testKeys()};
};

// Both questions carry the same clock time, so the order checked here is the order of arrival.
TEST_F(FeedbackServiceTest, KeepsEachQuestionForItsUserOrDeviceNewestFirst) {
    Handset anonymous = handset();
    ASSERT_EQ(send(anonymous, "第一个问题", "device-A", "")["result"], "OK");
    ASSERT_EQ(send(anonymous, "第二个问题", "device-A", "")["result"], "OK");
    Json mine = list(anonymous, "device-A", "");
    ASSERT_EQ(mine["result"], "OK");
    ASSERT_EQ(mine["msg"]["feedbackDtlLst"].size(), 2u);
    const Json& newest = mine["msg"]["feedbackDtlLst"][0];
    EXPECT_EQ(newest["content"], "第二个问题");
    EXPECT_EQ(newest["questionTime"], "1781856000000");
    EXPECT_EQ(newest["replyFlag"], "0");
    EXPECT_EQ(newest["isReadFlag"], "0");
    EXPECT_EQ(newest["contentReply"], "");
    // imagePath comes without a leading slash, and the picture is fetched without a cookie.
    auto picture = testing::getFrom(server_.port(), "/" + newest["imagePath"].get<std::string>());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/jpeg");
    EXPECT_EQ(picture.body, kJpeg);
    EXPECT_EQ(list(anonymous, "device-B", "")["msg"]["feedbackDtlLst"].size(), 0u) << "another device's";

    const std::string id = accounts_.addUser("13800000001", "secret1");
    Handset user = handset();
    ASSERT_EQ(user.signIn("13800000001", "secret1")["msg"]["result"], "OK");
    EXPECT_EQ(list(user, "device-A", id)["msg"]["feedbackDtlLst"].size(), 0u) << "the device's are not the user's";
    ASSERT_EQ(send(user, "登录后的问题", "device-A", id)["result"], "OK");
    Json theirs = list(user, "device-B", id);
    ASSERT_EQ(theirs["msg"]["feedbackDtlLst"].size(), 1u) << "a user's follow the user to any device";
    EXPECT_EQ(theirs["msg"]["feedbackDtlLst"][0]["content"], "登录后的问题");
}

// Requests that name another user, or that carry no usable picture or question, are refused and keep nothing.
TEST_F(FeedbackServiceTest, RefusesOtherUsersAndQuestionsWithoutTextOrAJpegPicture) {
    const std::string id = accounts_.addUser("13800000001", "secret1");
    accounts_.addUser("13800000002", "secret2");
    Handset user = handset();
    ASSERT_EQ(user.signIn("13800000002", "secret2")["msg"]["result"], "OK");
    Handset nobody = handset();
    // The requests are sent while the table is being filled, from top to bottom; the loop only
    // compares the replies. Naming another user gives "EC7" when signed in and "ERR_AUTH" when
    // signed out.
    const struct {
        const char* what;
        Json reply;
        const char* result;
    } cases[] = {
        {"list of another user", list(user, "device-A", id), "EC7"},
        {"send as another user", send(user, "问题", "device-A", id), "EC7"},
        {"list naming a user, signed out", list(nobody, "device-A", id), "ERR_AUTH"},
        {"no device, signed out", list(nobody, "", ""), "EC6"},
        {"no text", send(nobody, "", "device-A", ""), "EC4"},
        {"no picture", send(nobody, "问题", "device-A", "", {}), "EC4"},
        {"a PNG picture", send(nobody, "问题", "device-A", "", {kPng}), "EC4"},
        {"two pictures", send(nobody, "问题", "device-A", "", {kJpeg, kJpeg}), "EC4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reply["result"], c.result) << c.what;
    EXPECT_EQ(list(nobody, "device-A", "")["msg"]["feedbackDtlLst"].size(), 0u);
    // The list above shows one device's questions; the state shows that none was kept under
    // another owner either.
    EXPECT_EQ(feedback_.state()["questions"].size(), 0u);
}

}  // namespace
}  // namespace sandbox
