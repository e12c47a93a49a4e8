#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/account_cards/PersonalCentre.h"
#include "app/shell/AboutPage.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/Feedback.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "layout_check.h"
#include "shell_fixture.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

pf::gfx::Image picture(double w, double h) {
    return pf::gfx::solidImage({w, h}, {0.2, 0.4, 0.6, 1}).value();
}

TEST(FeedbackPicture, IsScaledTo320PointsWideKeepingItsProportions) {
    const struct {
        double w, h;
        int outW, outH;
    } cases[] = {{1000, 500, 320, 160}, {100, 100, 320, 320}, {640, 1, 320, 1}, {30, 45, 320, 480}};
    for (const auto& c : cases) {
        auto scaled = feedbackPicture(picture(c.w, c.h));
        ASSERT_TRUE(scaled.ok()) << c.w << "x" << c.h;
        EXPECT_EQ(scaled.value().pixelWidth(), c.outW);
        EXPECT_EQ(scaled.value().pixelHeight(), c.outH);
    }
    EXPECT_FALSE(feedbackPicture(pf::gfx::Image()).ok());
}

TEST(FeedbackList, RefusesReplyWithoutAListOrWithAnEntryThatIsNotAnObject) {
    JSON record{{"id", "7"}, {"content", "问"}, {"questionTime", "1781769600000"}, {"replyFlag", "1"},
                {"contentReply", "答"}, {"isReadFlag", "0"}};
    auto good = FeedbackList::parse(JSON{{"result", "OK"}, {"msg", {{"feedbackDtlLst", JSON::array({record})}}}});
    ASSERT_TRUE(good.ok());
    ASSERT_EQ(good.value().size(), 1u);
    EXPECT_TRUE(good.value()[0].replied());
    EXPECT_EQ(good.value()[0].imagePath, "");  // missing reads as empty
    for (const JSON& bad : {JSON{{"result", "OK"}}, JSON{{"msg", "x"}}, JSON{{"msg", JSON::object()}},
                            JSON{{"msg", {{"feedbackDtlLst", "x"}}}},
                            JSON{{"msg", {{"feedbackDtlLst", JSON::array({record, 3})}}}}}) {
        auto parsed = FeedbackList::parse(bad);
        ASSERT_FALSE(parsed.ok()) << bad.dump();
        EXPECT_EQ(parsed.error().domain, pf::ErrorDomain::Reply);
    }
}

class Feedback : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        operatorServer().on(kFeedbackMethod, [this](const sandbox::Received&) {
            std::lock_guard lock(mutex_);
            return submitReply_;
        });
        operatorServer().on(kFeedbackReplyMethod, [this](const sandbox::Received&) {
            std::lock_guard lock(mutex_);
            return sandbox::Reply::ok({{"feedbackDtlLst", list_}});
        });
        operatorServer().on(kFeedbackReadFlagMethod, [this](const sandbox::Received&) {
            std::lock_guard lock(mutex_);
            list_[0]["isReadFlag"] = "1";
            return sandbox::Reply::ok();
        });
    }

    std::shared_ptr<ReportViewController> showForm() {
        auto form = std::dynamic_pointer_cast<ReportViewController>(viewControllerWithStoryboardType(0, "ReportViewController"));
        EXPECT_TRUE(form);
        nav->pushViewController(form, false);
        loop_->advance(0.1);
        return form;
    }

    void pick(const pf::gfx::Image& image) {
        pf::NotificationCenter::defaultCenter().post(Townpass::kImagePickedNotification, nullptr,
                                                     pf::Dict{{"image", pf::Value::object(image)}});
    }

    // What the form shows: its phone field and its question (the placeholder while nothing is written).
    static std::string phoneShown() { return fieldText("联系电话"); }
    static std::string questionShown() { return fieldText("反馈意见"); }
    static std::string fieldText(const std::string& name) {
        auto found = pf::ui::Driver().find(name);
        if (!found) return "<none>";
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(found.value())) return field->text();
        if (auto text = std::dynamic_pointer_cast<pf::ui::TextView>(found.value())) return text->text();
        return "<not a field>";
    }
    // The picture the form shows for its attachment: the add-photo sign until one is picked.
    static std::string attachmentShown() {
        auto found = pf::ui::Driver().find("添加图片");
        auto picture = found ? std::dynamic_pointer_cast<pf::ui::ImageView>(found.value()) : nullptr;
        return picture && picture->image() ? picture->image()->name : "<none>";
    }
    void submit() { ASSERT_TRUE(tap("提交")) << screenText(); }
    // Writes the question as a person does: the placeholder goes when the field is entered.
    void writeQuestion(const std::string& text) { ASSERT_TRUE(type("反馈意见", text)) << screenText(); }

    std::vector<sandbox::Received> sent(const std::string& method) {
        std::vector<sandbox::Received> out;
        for (auto& r : operatorServer().received())
            if (r.serMethod == method) out.push_back(r);
        return out;
    }

    // Whether the row that shows `text` shows the orange mark of an unread reply (none: no such row).
    static std::optional<bool> unreadMarkShown(const std::string& text) {
        auto label = pf::ui::Driver().find(text);
        auto mark = label && label.value()->superview() ? label.value()->superview()->viewWithTag(5) : nullptr;
        if (!mark) return std::nullopt;
        return !mark->isEffectivelyHidden();
    }

    std::mutex mutex_;
    sandbox::Reply submitReply_ = sandbox::Reply::ok();
    JSON list_ = JSON::array();
};

// A question is kept to 400 characters, cut by the text view itself as it is typed, before the screen or its
// drawing see more.
TEST_F(Feedback, TheQuestionIsCutTo400CharactersAsItIsTyped) {
    ASSERT_TRUE(showForm());
    std::string question;
    for (int i = 0; i < 401; ++i) question += "问";
    writeQuestion(question);
    EXPECT_EQ(questionShown(), question.substr(0, 400 * 3));
    EXPECT_EQ(shown<pf::ui::TextView>("反馈意见")->maximumLength(), kFeedbackMaxLength);
}

TEST_F(Feedback, FormRefusesAWrongPhoneAMissingTextOrAMissingPictureBeforeSending) {
    TownpassPlartform::saveSetting(kPhoneNumRegKey, pf::Value("^1[0-9]{10}$"));
    auto form = showForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(questionShown(), kFeedbackPlaceholder);
    EXPECT_EQ(phoneShown(), "");  // signed out

    submit();
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), "手机号码填写错误，请重新填写。");
    tap(lastAlert(), "确定");

    ASSERT_TRUE(type("联系电话", "13912345678"));
    submit();  // the placeholder is still there
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kFeedbackNoTextText);
    tap(lastAlert(), "确定");

    // Mended fault: a text of spaces only was taken as the question.
    writeQuestion("    ");
    submit();
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kFeedbackNoTextText);
    tap(lastAlert(), "确定");

    writeQuestion("公交卡充值失败");
    EXPECT_EQ(questionShown(), "公交卡充值失败");  // the placeholder went
    submit();
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kFeedbackNoPictureText);
    tap(lastAlert(), "确定");
    EXPECT_TRUE(sent(kFeedbackMethod).empty());
}

TEST_F(Feedback, SubmissionUploadsTheEnvelopeAndThePictureAsOnePartThenClearsTheForm) {
    signIn("u42");
    TownpassPlartform::saveSetting(perUserKey(kPhoneNumKey), std::string("13912345678"));
    auto form = showForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(phoneShown(), "13912345678");
    writeQuestion("公交卡充值失败");
    pick(picture(1000, 500));
    ASSERT_NE(attachmentShown(), kFeedbackAddPhotoImage);
    // Its thumbnail keeps the picture's shape (it was stretched to its square).
    for (const auto& fault : layout_check::faults(*window_)) EXPECT_EQ(fault.find("out of its shape"), std::string::npos) << fault;

    submit();
    // The server's record of the upload comes before its reply reaches the form: wait for the form's answer.
    waitFor([&] { return !sent(kFeedbackMethod).empty() && attachmentShown() == kFeedbackAddPhotoImage; });
    loop_->advance(1.0);
    const auto upload = sent(kFeedbackMethod).front();
    EXPECT_EQ(upload.path, "/ac/pb");
    EXPECT_TRUE(upload.sealOk);
    EXPECT_EQ(upload.envelope["parameters"][0],
              (JSON{{"clazz", "FeedbackObj"}, {"udid", UUIDFromVendor()}, {"content", "公交卡充值失败"},
                    {"picType", "JPG"}, {"phoneNo", "13912345678"}, {"userId", "u42"}}));
    ASSERT_EQ(upload.parts.size(), 1u);
    const pf::Bytes jpeg(upload.parts[0].begin(), upload.parts[0].end());
    auto decoded = pf::gfx::decodeJpeg(jpeg);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().pixelWidth(), 320);
    EXPECT_EQ(decoded.value().pixelHeight(), 160);

    // Accepted: the form starts again.
    EXPECT_EQ(attachmentShown(), kFeedbackAddPhotoImage);
    EXPECT_EQ(questionShown(), "");
    ASSERT_TRUE(Townpass::toast(form));
}

// The apology follows the server's message; while that alert is on screen the one-alert rule holds it back.
TEST_F(Feedback, RefusedSubmissionShowsTheServersMessageAndKeepsTheForm) {
    {
        std::lock_guard lock(mutex_);
        submitReply_ = sandbox::Reply::failure("ERR", "图片过大");
    }
    auto form = showForm();
    ASSERT_TRUE(type("联系电话", "13912345678"));
    writeQuestion("问题");
    pick(picture(100, 100));
    submit();
    waitFor([&] { return !sent(kFeedbackMethod).empty() && lastAlert(); });
    loop_->advance(1);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), "图片过大");
    EXPECT_NE(attachmentShown(), kFeedbackAddPhotoImage);
    EXPECT_EQ(questionShown(), "问题");
}

TEST_F(Feedback, RepliedRecordShowsItsDotAndOpeningItSendsTheReadFlagThenTheListReloads) {
    {
        std::lock_guard lock(mutex_);
        list_ = JSON::array({JSON{{"id", "7"}, {"content", "问"}, {"questionTime", "1781769600000"}, {"imagePath", ""},
                                  {"replyFlag", "1"}, {"contentReply", "答"}, {"replyTime", ""},
                                  {"imagePathReply", ""}, {"isReadFlag", "0"}},
                             JSON{{"id", "8"}, {"content", "问二"}, {"questionTime", "1781769600000"},
                                  {"replyFlag", "0"}}});
    }
    auto form = showForm();
    ASSERT_TRUE(tap("看回复")) << screenText();
    waitFor([&] { return shows("label: 未回复\n"); });
    settle();
    EXPECT_TRUE(shows("label: 已回复\n")) << screenText();
    EXPECT_EQ(unreadMarkShown("问"), true);
    EXPECT_EQ(unreadMarkShown("问二"), false);

    ASSERT_TRUE(pf::ui::Driver().selectRow("问"));
    loop_->runUntilIdle();
    waitFor([&] { return !sent(kFeedbackReadFlagMethod).empty(); });
    settle();
    EXPECT_EQ(sent(kFeedbackReadFlagMethod)[0].envelope["parameters"][0],
              (JSON{{"clazz", "CommonIdObj"}, {"uuid", UUIDFromVendor()}, {"id", "7"}}));

    // The detail of a record without pictures: the reply follows the question, with no room kept for pictures.
    auto detail = top<ReportDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->title(), "回复详情");
    auto asked = pf::ui::Driver().find("问");
    auto replyTitle = pf::ui::Driver().find("回复");
    auto answered = pf::ui::Driver().find("答");
    ASSERT_TRUE(asked && replyTitle && answered) << screenText();
    EXPECT_LT(replyTitle.value()->frameInWindow().y() - asked.value()->frameInWindow().maxY(), 30);
    EXPECT_LT(answered.value()->frameInWindow().y() - replyTitle.value()->frameInWindow().maxY(), 30);

    // Back on the list the record reads as read.
    nav->popViewController(false);
    settle();
    waitFor([&] { return unreadMarkShown("问") == false; });

    // Back on the write tab, the list goes.
    ASSERT_TRUE(tap("写意见")) << screenText();
    settle();
    EXPECT_FALSE(shows("label: 未回复\n")) << screenText();
}

// Turned, the replies' list keeps within the screen with nothing of the form under it, and the form under the tabs
// scrolls down to its submit button, which sends. The list kept the height it was given upright and ran below the
// turned screen; the submit button lay below it with nothing to scroll.
TEST_F(Feedback, TurnedTheListKeepsWithinTheScreenAndTheFormScrollsToItsSubmitButton) {
    {
        std::lock_guard lock(mutex_);
        list_ = JSON::array({JSON{{"id", "8"}, {"content", "问二"}, {"questionTime", "1781769600000"}, {"replyFlag", "0"}}});
    }
    auto form = showForm();
    ASSERT_TRUE(tap("看回复")) << screenText();
    waitFor([&] { return shows("label: 未回复\n"); });
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    std::shared_ptr<pf::ui::TableView> list;
    for (auto v = pf::ui::Driver().find("问二").valueOr(nullptr); v && !list; v = v->superview())
        list = std::dynamic_pointer_cast<pf::ui::TableView>(v);
    ASSERT_TRUE(list) << screenText();
    EXPECT_LE(list->frameInWindow().maxY(), screen.height);
    EXPECT_EQ(list->frameInWindow().width(), screen.width);
    EXPECT_FALSE(shows("button: 提交")) << "nothing of the form below the shorter list";

    ASSERT_TRUE(tap("写意见")) << screenText();
    settle();
    ASSERT_TRUE(type("联系电话", "13912345678"));
    writeQuestion("问题");
    pick(picture(100, 100));
    auto button = shown<pf::ui::Button>("提交");
    ASSERT_TRUE(button);
    expectReachedByScrolling(*button, "提交");
    EXPECT_EQ(button->frameInWindow().maxX(), screen.width - 15);
    submit();
    waitFor([&] { return !sent(kFeedbackMethod).empty(); });
    EXPECT_EQ(sent(kFeedbackMethod).front().envelope["parameters"][0]["content"], "问题");
    // Upright again, the form fits its room and shows from its top (it stayed scrolled, its fields above the room).
    turn(pf::ui::DeviceOrientation::Portrait);
    EXPECT_EQ(shown("联系电话")->frameInWindow().y(), nav->navigationBar()->frameInWindow().maxY() + 52);
}

class About : public ShellFixture {};

TEST_F(About, VersionFollowsThePrefixDirectlyAndTheUpdateButtonShowsOnlyWhenAnUpdateWasFound) {
    pf::ui::Application::shared().setOpenableSchemes({"https"});
    TownpassPlartform::saveSetting(kAppUpdateURLKey, std::string("https://127.0.0.1/app/update"));
    for (bool canUpdate : {false, true}) {
        auto about = Townpass::routes().make<AboutQYViewController>({canUpdate});
        ASSERT_TRUE(about);
        nav->pushViewController(about, false);
        loop_->advance(0.1);
        EXPECT_EQ(about->title(), "关于我们");
        EXPECT_TRUE(shows("label: 版本号：1.2.0\n")) << screenText();
        EXPECT_EQ(shows("button: 更新\n"), canUpdate) << screenText();
        // The information text under the version, whole; the row as high as what it shows and 60 points more.
        auto info = shown<pf::ui::Label>("infoLabel");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->text(), kAboutInfoText);
        EXPECT_GE(info->frame().height(), info->sizeThatFits({info->frame().width(), 0}).height);
        auto row = shown("aboutView");
        ASSERT_TRUE(row);
        const double content = canUpdate ? shown("更新")->frame().maxY() : info->frame().maxY();
        EXPECT_DOUBLE_EQ(row->frame().height(), content + kAboutRowExtraHeight);
        nav->popViewController(false);
        loop_->advance(0.1);
    }
    auto about = Townpass::routes().make<AboutQYViewController>({.canUpdate = true});
    ASSERT_TRUE(about);
    nav->pushViewController(about, false);
    loop_->advance(0.1);
    ASSERT_TRUE(pf::ui::Driver().tap("更新"));
    const auto& opened = pf::ui::Application::shared().openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://127.0.0.1/app/update");
}

// The personal centre (another feature's screen) reaches the about page and the feedback form by their routes,
// and hands the about page what its version check found.
TEST_F(About, ThePersonalCentreOpensTheAboutPageAndTheFeedbackForm) {
    pf::ui::Application::shared().setOpenableSchemes({"https"});
    TownpassPlartform::saveSetting(kAppUpdateURLKey, std::string("https://127.0.0.1/app/update"));
    signIn("u1");
    auto centre = std::dynamic_pointer_cast<Townpass::account_cards::UserInfoViewController>(
        viewControllerWithAction("PERSONALCENTER", "", "0"));
    ASSERT_TRUE(centre);
    nav->pushViewController(centre, false);
    loop_->advance(0.1);
    auto tapRow = [&](const std::string& row) {
        auto tapped = pf::ui::Driver().tap(row);
        EXPECT_TRUE(tapped.ok()) << row << "\n" << pf::ui::Driver().describe();
        loop_->advance(0.1);
    };
    auto backToCentre = [&] {
        nav->popToViewController(centre, false);
        loop_->advance(0.1);
    };

    tapRow("关于我们");
    auto about = top<AboutQYViewController>();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title(), "关于我们");
    EXPECT_TRUE(shows("label: 版本号：1.2.0\n")) << screenText();
    EXPECT_FALSE(shows("button: 更新\n")) << screenText();

    // The store publishes a newer version: the centre's check finds it as the centre shows again.
    operatorServer().serveFile("/lookup", R"({"resultCount":1,"results":[{"version":"99.0"}]})");
    backToCentre();
    settle();
    tapRow("关于我们");
    about = top<AboutQYViewController>();
    ASSERT_TRUE(about);
    ASSERT_TRUE(pf::ui::Driver().tap("更新"));
    ASSERT_FALSE(pf::ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(pf::ui::Application::shared().openedURLs().back(), "https://127.0.0.1/app/update");
    backToCentre();

    const auto opened = pf::ui::Application::shared().openedURLs().size();
    tapRow("版本更新");
    EXPECT_EQ(pf::ui::Application::shared().openedURLs().size(), opened + 1) << "the version row runs the update too";
    EXPECT_EQ(nav->topViewController(), centre);

    tapRow("意见反馈");
    ASSERT_TRUE(top<ReportViewController>());
    EXPECT_EQ(top<ReportViewController>()->title(), "意见反馈");
}

}  // namespace
