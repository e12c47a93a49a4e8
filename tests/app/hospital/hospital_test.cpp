#include <algorithm>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Tools/PZPickerView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/AccountScreens.h"
#include "platform/foundation/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/popup.h"
#include "hospital_fixture.h"

namespace Townpass::hospital {
namespace {

using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

const JSON& params(const Parameters& p) { return p.json(); }

// ---- rules

TEST(HospitalRules, HalfDayOfABookingComesFromTheChosenHalfDayElseFromTheSlotStart) {
    const struct {
        std::optional<std::string> workType;
        const char* start;
        const char* expected;
    } cases[] = {{std::nullopt, "08:30", "上午"}, {std::nullopt, "12:00", "上午"}, {std::nullopt, "12:01", "下午"},
                 {std::nullopt, "13:00", "下午"}, {std::string("上午"), "15:00", "上午"}, {std::string(""), "", "上午"}};
    for (const auto& c : cases) EXPECT_EQ(regWorkType(c.workType, c.start), c.expected) << c.start;
}

TEST(HospitalRules, FeesAndSlotsReadTheirNumbers) {
    EXPECT_EQ(feeText(std::string("25")), "25.00");
    EXPECT_EQ(feeText(std::string("")), "0.00");
    EXPECT_EQ(feeText(std::nullopt), "0.00");
    EXPECT_FALSE(slotIsFree({"08:00", "08:30", "0"}));
    EXPECT_TRUE(slotIsFree({"08:00", "08:30", ""}));
    EXPECT_TRUE(slotIsFree({"08:00", "08:30", "2"}));
    EXPECT_EQ(totalFee({pf::Dict{{"insurePay", "12.5"}, {"selfPay", "0.5"}}}), "13.00");
    EXPECT_EQ(totalFee({pf::Dict{}}), "0.00");
}

TEST(HospitalRules, TheExpertHalfDaysFollowTheSchedulesTheNumbersLeftAndTheStatus) {
    const Doctor doctor{"张明华", "内科", {{"2026-12-15", "上午", "正常", "0", "30", ""}, {"2026-12-16", "下午", "正常", "", "30", ""}}};
    DoctorDay day = doctorDay(doctor, "2026-12-15", {});
    EXPECT_EQ(day.morning, HalfDayState::Full);
    EXPECT_EQ(day.afternoon, HalfDayState::NotOffered);
    EXPECT_EQ(doctorDay(doctor, "2026-12-16", {}).afternoon, HalfDayState::Free);
    EXPECT_EQ(doctorDay(doctor, "2026-12-15", {{"张明华", std::string("2026-12-15"), "上午", "3"}}).morning,
              HalfDayState::Free);
    const Doctor away{"李秀兰", "内科", {{"2026-12-15", "上午", "停诊", "5", "30", ""}}};
    day = doctorDay(away, "2026-12-15", {});
    EXPECT_EQ(day.morning, HalfDayState::Full);
    EXPECT_EQ(day.status, "停诊");
    EXPECT_EQ(workingDays({doctor, away}, "内科", "2026-12-14"), (std::vector<long>{1, 2}));
    EXPECT_EQ(expertFeeOf(doctor, "下午"), "30.00");
    EXPECT_EQ(expertFeeOf(doctor, "晚上"), std::nullopt);
}

TEST(HospitalRules, HistorySearchIsAnExactSubstringOfTheSearchedFields) {
    const std::vector<Appointment> all = {{pf::Dict{{"doctorName", "Zhang"}, {"regDateTime", "2026-12-14"}}},
                                          {pf::Dict{{"doctorName", "Li"}, {"clinicDateTime", "2026-12-15 08:00"}}}};
    EXPECT_EQ(searchAppointments(all, "2026-12").size(), 2u);
    EXPECT_EQ(searchAppointments(all, "Zhang").size(), 1u);
    EXPECT_EQ(searchAppointments(all, "zhang").size(), 0u);
    EXPECT_EQ(searchAppointments(all, "").size(), 2u);
}

TEST(HospitalRules, TheCancelButtonSaysWhyItCannotCancel) {
    EXPECT_EQ(cancelButtonOf({pf::Dict{{"isQuit", "1"}, {"enableBack", "1"}}}).title, "已退号");
    EXPECT_EQ(cancelButtonOf({pf::Dict{{"isQuit", "0"}, {"enableBack", "0"}}}).title, "已过期/不可退号");
    EXPECT_TRUE(cancelButtonOf({pf::Dict{{"isQuit", "0"}, {"enableBack", "1"}}}).enabled);
}

// ---- parameter objects

class HospitalParameters : public testing_support::EnvironmentFixture {};

TEST_F(HospitalParameters, TheBookingCarriesThePatientAndTheRegistrationRecord) {
    const JSON p = params(Register::parameters(
        {{"13800000000", "690102199001011234", "市医保", "林小红"}, "医院", "内科", "", "2026-12-14", "08:00", "08:30", "上午"}));
    EXPECT_EQ(p["clazz"], "HospitalRegisterReq");
    EXPECT_EQ(p["hospitalPatientInfo"].dump(),
              R"({"clazz":"HospitalPatientInfo","phone":"13800000000","idCard":"690102199001011234","insureType":"市医保","name":"林小红","payAccountMap":{},"hospitalPatientRegInfoList":[]})");
    EXPECT_EQ(p["hospitalPatientRegInfo"].dump(),
              R"({"clazz":"HospitalPatientRegInfo","hospName":"医院","departName":"内科","doctorName":"","fetchDateTime":"2026-12-14","startTime":"08:00","endTime":"08:30","regWorkType":"上午"})");
}

TEST_F(HospitalParameters, PoolScheduleAndCancellationObjects) {
    const JSON pool = params(RegistrationPool::parameters({"医院", "内科", "", "2026-12-14", ""}));
    EXPECT_EQ(pool["hosptialName"], "医院");  // the server's spelling
    EXPECT_EQ(pool["clazz"], "HospitalPoolReq");
    const JSON expert = params(ExpertSchedules::parameters({"", "医院", "2026-12-15"}));
    EXPECT_EQ(expert["beginDate"], "");
    EXPECT_EQ(expert["isExpert"], "1");
    const JSON sameDay = params(DepartmentSchedules::parameters({"0", "医院", ""}));
    EXPECT_EQ(sameDay["isExpert"], "0");
    const JSON cancel = params(CancelRegister::parameters(
        {{"1", "2", "3", "4"}, pf::Dict{{"regId", "9"}, {"clinicSN", "1001"}, {"idCard", "x"}, {"name", "y"}, {"phone", "z"}}}));
    EXPECT_EQ(cancel["hospitalPatientRegInfo"].dump(), R"({"regId":"9"})");
}

// ---- the patients

class Patients : public HospitalFixture {
protected:
    void fill(const std::string& ic, const std::string& name, const std::string& phone, bool type, bool agreed) {
        ASSERT_TRUE(type_("icTF", ic));
        ASSERT_TRUE(type_("nameTF", name));
        ASSERT_TRUE(type_("phoneTF", phone));
        if (type) chooseType("市医保");
        if (agreed) agree(true);
    }
    bool type_(const std::string& f, const std::string& t) { return bool(type(f, t)); }
};

TEST_F(Patients, TheFormChecksInOrderThenSavesAndListsThePatient) {
    auto screen = open<HospitalUserViewController>();
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::Add);
    const struct {
        const char *ic, *name, *phone;
        bool type, agree;
        const char* message;
    } cases[] = {// First, while the type has not been chosen yet: the sheet offers no way back to none.
                 {"690102199001011234", "林小红", "13800000000", false, true, "请选择就诊类型"},
                 {"123", "林小红", "13800000000", true, true, "请输入正确的身份证号码"},
                 {"690102199001011234", "", "13800000000", true, true, "请输入姓名"},
                 {"690102199001011234", "林小红", "123", true, true, "请输入合法的手机号码"}};
    for (const auto& c : cases) {
        fill(c.ic, c.name, c.phone, c.type, c.agree);
        ASSERT_EQ(fieldText("typeTF"), c.type ? "市医保" : "");
        ASSERT_TRUE(tap("添 加"));
        settle();
        EXPECT_EQ(alertText(), c.message) << c.message;
        dismissAlerts();
    }
    fill("690102199001011234", "林小红", "13800000000", false, false);
    agree(false);
    ASSERT_TRUE(tap("添 加"));
    settle();
    EXPECT_EQ(alertText(), "您必须同意服务协议才能继续");
    dismissAlerts();
    EXPECT_EQ(sentCount("hospital.friend.save"), 0u);
    agree(true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    EXPECT_EQ(lastSent("hospital.friend.save")["friendName"], "林小红");
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::List);
    EXPECT_TRUE(shows("林小红"));
    EXPECT_EQ(patientsFrom(setting(perUserKey(kHospitalMembersKey))).size(), 1u);
}

// Signed out (opened by a link), the patients screen asks the user to sign in before anything else and asks the
// server nothing; signed in, the user comes back to it and the patients are asked for. (It showed the empty form
// with no prompt, whose type sheet offered only 取消: a dead end.)
TEST_F(Patients, SignedOutTheScreenAsksToSignInFirst) {
    account_cards::registerAccountCards(routes());
    saveSetting(perUserKey(kISUserBound), false);
    auto screen = open<HospitalUserViewController>();
    settle();
    EXPECT_EQ(alertText(), "您需要登录来继续操作");
    EXPECT_EQ(sentCount("hospital.friend.list"), 0u);
    tapAlert("登录");
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<account_cards::LoginViewController>(nav_->topViewController()));

    signInAs("u1");
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(nav_->topViewController(), screen);
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(sentCount("hospital.friend.list"), 1u);
}

TEST_F(Patients, SaveCodes202And203ShowTheServersDataAndOfferTheUpdate) {
    for (const char* code : {"202", "203"}) {
        operatorServer().on("hospital.friend.save", [code](const sandbox::Received&) {
            return sandbox::Reply::ok({{"clazz", "HospitalFriendRes"}, {"resultCode", code}, {"friendName", "陈某"},
                                       {"mobileNo", "13900000000"}, {"insureType", "自费"}});
        });
        auto screen = open<HospitalUserViewController>();
        fill("690102199001011234", "林小红", "13800000000", true, true);
        ASSERT_TRUE(tap("添 加"));
        settle();
        EXPECT_EQ(alertText(), "预约人信息与服务器不匹配，是否更新当前信息到服务器？服务器信息为：\n姓名：陈某\n手机号：13900000000\n医保类型：自费");
        tapAlert("更新");
        settle();
        EXPECT_EQ(sentCount(std::string(code) == "202" ? "hospital.friend.update" : "hospital.edit.register.req"), 1u) << code;
        dismissAlerts();
        nav_->popToRootViewController(false);
        settle();
    }
}

// The type field opens the sheet of the stored types in place of a keyboard; the sheet's choice is the type.
TEST_F(Patients, TheTypeFieldOpensTheTypeSheetInsteadOfAKeyboard) {
    open<HospitalUserViewController>();
    ASSERT_TRUE(tap("typeTF"));
    EXPECT_FALSE(shows("(editing)")) << "no keyboard";
    tapAlert("省医保");
    EXPECT_EQ(fieldText("typeTF"), "省医保");
    EXPECT_FALSE(pf::ui::Driver().tapAlertButton("取消")) << "the sheet has gone";
}

// The sandbox's own known people: a save under "202" is replaced by the update; under "203" the hospital's
// correction is followed by a second save, which takes.
TEST_F(Patients, KnownPeopleAreSavedUnder202And203) {
    auto screen = open<HospitalUserViewController>();
    fill(sandbox::HospitalService::kOperatorKnownId, "黄志强", "13600000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    EXPECT_EQ(alertText(), "预约人信息与服务器不匹配，是否更新当前信息到服务器？服务器信息为：\n姓名：黄志强\n手机号：13900000011\n医保类型：自费");
    tapAlert("更新");
    settle();
    EXPECT_EQ(lastSent("hospital.friend.update")["mobileNo"], "13600000000");
    ASSERT_EQ(screen->mode(), HospitalUserViewController::Mode::List);
    EXPECT_TRUE(shows("13600000000"));

    ASSERT_TRUE(tap("+ 添加预约人"));
    fill(sandbox::HospitalService::kHospitalKnownId, "吴美玲", "13600000001", true, false);  // still agreed
    ASSERT_TRUE(tap("添 加"));
    settle();
    EXPECT_EQ(alertText(), "预约人信息与服务器不匹配，是否更新当前信息到服务器？服务器信息为：\n姓名：吴美玲\n手机号：13900000022\n医保类型：市医保");
    tapAlert("更新");
    settle();
    EXPECT_EQ(lastSent("hospital.edit.register.req")["hospitalPatientInfo"]["phone"], "13600000001");
    EXPECT_EQ(sentCount("hospital.friend.save"), 3u) << "saved again after the correction";
    EXPECT_EQ(sentCount("hospital.friend.update"), 1u);
    EXPECT_TRUE(shows("13600000001"));
    EXPECT_EQ(patientsFrom(setting(perUserKey(kHospitalMembersKey))).size(), 2u);
}

// After the hospital's correction ("203"), a patient already among the cached ones is updated; another is saved
// again.
TEST_F(Patients, TheCorrectionUpdatesACachedPatientAndSavesAnotherAgain) {
    operatorServer().on("hospital.friend.save", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"clazz", "HospitalFriendRes"}, {"resultCode", "203"}, {"friendName", "陈某"},
                                   {"mobileNo", "13900000000"}, {"insureType", "自费"}});
    });
    for (const bool cached : {true, false}) {
        auto screen = open<HospitalUserViewController>();
        // What the handset holds of the user's patients when the correction succeeds.
        saveSetting(perUserKey(kHospitalMembersKey),
                    cached ? pf::Value(pf::Array{pf::Value(pf::Dict{{"idNo", "690102199001011234"}})}) : pf::Value());
        screen->addMemberButtonPressed();
        fill("690102199001011234", "林小红", "13800000000", true, true);
        const auto saves = sentCount("hospital.friend.save"), updates = sentCount("hospital.friend.update");
        ASSERT_TRUE(tap("添 加"));
        settle();
        tapAlert("更新");
        settle();
        EXPECT_EQ(sentCount("hospital.friend.update") - updates, cached ? 1u : 0u) << cached;
        EXPECT_EQ(sentCount("hospital.friend.save") - saves, cached ? 1u : 2u) << cached;
        dismissAlerts();
        nav_->popToRootViewController(false);
        settle();
    }
}

// Deleting asks first; the list then comes again without the patient. The back button leaves the detail and the
// added form for the list before it leaves the screen.
TEST_F(Patients, DeletionAndTheBackButtonKeepTheListInStep) {
    auto screen = open<HospitalUserViewController>();
    fill("690102199001011234", "林小红", "13800000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    screen->choosePatient(0);
    EXPECT_FALSE(screen->navigationShouldPopOnBackButton());
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::List);
    ASSERT_TRUE(tap("+ 添加预约人"));
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::Add);
    EXPECT_FALSE(screen->navigationShouldPopOnBackButton());
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::List);

    const auto cached = patientsFrom(setting(perUserKey(kHospitalMembersKey)));
    ASSERT_EQ(cached.size(), 1u);
    ASSERT_TRUE(swipe("林小红", pf::ui::SwipeLeft));
    ASSERT_TRUE(tap("删除"));
    EXPECT_EQ(alertText(), "您确定要删除此成员？");
    tapAlert("取消");
    EXPECT_EQ(sentCount("hospital.friend.del"), 0u);
    ASSERT_TRUE(swipe("林小红", pf::ui::SwipeLeft));
    ASSERT_TRUE(tap("删除"));
    tapAlert("删除");
    settle();
    EXPECT_EQ(lastSent("hospital.friend.del")["friendId"], cached[0].friendId);
    EXPECT_EQ(screen->mode(), HospitalUserViewController::Mode::Add);
    EXPECT_TRUE(screen->navigationShouldPopOnBackButton()) << "nothing left to go back to";
}

// With two patients the history asks whose; the chosen one's history opens.
TEST_F(Patients, TheHistoryAsksWhichOfSeveralPatients) {
    auto screen = open<HospitalUserViewController>();
    fill("690102199001011234", "林小红", "13800000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    ASSERT_TRUE(tap("+ 添加预约人"));
    fill("690102198502021235", "陈大文", "13800000002", true, false);  // still agreed
    ASSERT_TRUE(tap("添 加"));
    settle();
    ASSERT_TRUE(tap("预约记录"));
    EXPECT_TRUE(shows("请选择要查看预约记录的成员"));
    tapAlert("陈大文");
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<HospitalHistoryViewController>(nav_->topViewController()));
    EXPECT_EQ(lastSent("hospital.get.reg.info")["patientIdentify"], "690102198502021235");
    EXPECT_EQ(bookingPatient().friendName, "陈大文");
}

// A changed patient is first asked about (您更改了预约人信息...), and the phone and type are checked once the person
// chooses to update, before anything is sent. (Safe form: the update sent the changed number unchecked.)
TEST_F(Patients, AChangedPatientIsAskedAboutThenCheckedBeforeTheUpdate) {
    auto screen = open<HospitalUserViewController>();
    fill("690102199001011234", "林小红", "13800000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    screen->choosePatient(0);
    ASSERT_TRUE(type("phoneTF", "12"));
    ASSERT_TRUE(tap("下一步"));
    settle();
    EXPECT_EQ(alertText(), "您更改了预约人信息，是否更新当前信息到服务器？");
    EXPECT_EQ(alertCount(), 1u) << "the question before any check";
    tapAlert("更新");
    settle();
    EXPECT_EQ(alertText(), "请输入合法的手机号码");
    EXPECT_EQ(alertCount(), 1u) << "the booking's own message only";
    dismissAlerts();
    EXPECT_EQ(sentCount("hospital.friend.update"), 0u);
    ASSERT_TRUE(type("phoneTF", "13900000000"));
    ASSERT_TRUE(tap("下一步"));
    EXPECT_EQ(alertText(), "您更改了预约人信息，是否更新当前信息到服务器？");
    tapAlert("更新");
    settle();
    EXPECT_EQ(lastSent("hospital.friend.update")["mobileNo"], "13900000000");
}

// The patient whose bookings were last opened is the booking's patient of that user only: another user signed in
// has none (before, it lasted the run, and the other user's booking and cancellation took that patient's phone),
// and the first user, back, has it again.
TEST_F(Patients, AnotherUserNeverSeesTheCachedPatientsFetchTimesOrChosenPatient) {
    open<HospitalUserViewController>();
    fill("690102199001011234", "林小红", "13800000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    ASSERT_TRUE(tap("预约记录"));
    settle();
    ASSERT_EQ(bookingPatient().friendName, "林小红");
    rememberFetchTime("690102199001011234医院", "2026-12-14 08:00");
    nav_->popToRootViewController(false);
    signInAs("u2");
    EXPECT_EQ(bookingPatient().friendName, "");
    EXPECT_EQ(bookingPatient().mobileNo, "");
    auto other = open<HospitalUserViewController>();
    EXPECT_EQ(other->mode(), HospitalUserViewController::Mode::Add);
    EXPECT_FALSE(shows("林小红"));
    EXPECT_FALSE(setting(perUserKey(kHospitalFetchTimeKey)).isDict());
    nav_->popToRootViewController(false);
    signInAs("u1");
    EXPECT_EQ(bookingPatient().friendName, "林小红");
}

// The agreement pushes the operator's page in the web container; coming back from it keeps the typed form and asks
// for no list.
TEST_F(Patients, TheAgreementPageOpensAndComingBackKeepsTheForm) {
    std::vector<std::string> pages;
    Townpass::setActionPageOpener([&](const std::string& url) {
        pages.push_back(url);
        nav_->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    });
    open<HospitalUserViewController>();
    ASSERT_TRUE(type("icTF", "690102199001011234"));
    ASSERT_TRUE(type("nameTF", "林小红"));
    const auto lists = sentCount("hospital.friend.list");
    ASSERT_TRUE(tap("《预约挂号服务协议》"));
    settle();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages.front().ends_with("/s/hosp/agreement.html")) << pages.front();
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(fieldText("icTF"), "690102199001011234");
    EXPECT_EQ(fieldText("nameTF"), "林小红");
    EXPECT_EQ(sentCount("hospital.friend.list"), lists);
}

// Turned, the form keeps its rows between the margins of the wider screen (it stayed 290 points wide, centred).
TEST_F(Patients, TurnedTheFormKeepsItsMargins) {
    open<HospitalUserViewController>();
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    ASSERT_EQ(pf::ui::Application::shared().screenSize().width, 568);
    for (const char* row : {"icTF", "typeTF", "nextButton"}) {
        EXPECT_NEAR(rightMargin(row), 15, 0.01) << row;
        EXPECT_NEAR(shown(row)->frameInWindow().x(), 15, 0.01) << row;
    }
}

// The window's add button keeps its 20-point side margins and its place above the screen's bottom when the device
// turns and turns back (it stayed 280 points wide, centred).
TEST_F(Patients, TurnedTheAddButtonKeepsItsMargins) {
    open<HospitalUserViewController>();
    fill("690102199001011234", "林小红", "13800000000", true, true);
    ASSERT_TRUE(tap("添 加"));
    settle();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        const pf::ui::Size screen = turn(orientation);
        SCOPED_TRACE(screen.width);
        auto button = shown("+ 添加预约人");
        ASSERT_TRUE(button);
        EXPECT_NEAR(button->frameInWindow().x(), 20, 0.01);
        EXPECT_NEAR(rightMargin("+ 添加预约人"), 20, 0.01);
        EXPECT_NEAR(button->frameInWindow().maxY(), screen.height - 8, 0.01);
    }
}

// ---- the booking

class Booking : public HospitalFixture {
protected:
    void SetUp() override {
        HospitalFixture::SetUp();
        bookingPatient() = {"1", "林小红", "690102199001011234", "13800000000", "市医保"};
        saveSetting(kHospitalTodayKey, std::string("2026-12-14"));
        // The server knows the patient.
        open<HospitalUserViewController>();
        ASSERT_TRUE(type("icTF", "690102199001011234"));
        ASSERT_TRUE(type("nameTF", "林小红"));
        ASSERT_TRUE(type("phoneTF", "13800000000"));
        chooseType("市医保");
        agree(true);
        ASSERT_TRUE(tap("添 加"));
        settle();
        ASSERT_EQ(sentCount("hospital.friend.save"), 1u);
    }
    HospitalConfirmViewController::Input confirmation() {
        return {.time = "2026/12/14 星期一  08:00-08:30", .day = "2026-12-14", .startTime = "08:00", .endTime = "08:30",
                .hospitalName = "白湾市第一人民医院", .departmentName = "内科", .icNumber = "690102199001011234",
                .userName = "林小红", .type = "市医保", .registFee = std::string("5"), .clinicFee = std::string("10")};
    }
};

TEST_F(Booking, TheSlotsShowTheirStateAndHandTheChosenSlotToTheConfirmation) {
    open<HospitalTimeViewController>({.hospitalName = "白湾市第一人民医院", .departName = "内科",
                                      .workDate = "2026-12-14", .remark = "当日号源"});
    EXPECT_EQ(lastSent("hospital.get.reg.pool")["doctorName"], "");
    // Eight slots, three a row.
    const auto frameOf = [](const std::string& outlet) {
        auto found = pf::ui::Driver().find(outlet);
        return found ? (*found)->frameInWindow() : pf::ui::Rect{};
    };
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(pf::ui::Driver().find("slot" + std::to_string(k))) << k;
    EXPECT_FALSE(pf::ui::Driver().find("slot8"));
    EXPECT_EQ(frameOf("slot2").y(), frameOf("slot0").y());
    EXPECT_GT(frameOf("slot3").y(), frameOf("slot0").y());
    ASSERT_TRUE(tap("08:30-09:00"));
    ASSERT_TRUE(tap("下一步"));
    settle();
    loop_->advance(1);  // the push's animation: the bar comes when the confirmation has appeared
    ASSERT_TRUE(std::dynamic_pointer_cast<HospitalConfirmViewController>(nav_->topViewController()));
    EXPECT_TRUE(shows("2026/12/14 星期一  08:30-09:00")) << "two blanks: no half-day\n" << screenText();
    EXPECT_TRUE(shows("林小红"));
    EXPECT_TRUE(shows("5.00")) << "same day: the department's fees";
    ASSERT_TRUE(tap("确 认"));
    settle();
    EXPECT_EQ(lastSent("hospital.get.register.req")["hospitalPatientRegInfo"]["startTime"], "08:30");
}

// Mended fault: a slot chosen before a refresh is not kept once a new pool arrives. And back from the
// confirmation by 取 消 the choice is forgotten until a slot is tapped again (it stayed chosen, 下一步 shown).
TEST_F(Booking, AChosenSlotIsClearedWhenANewPoolArrivesOrTheConfirmationIsLeft) {
    auto slots = open<HospitalTimeViewController>({.hospitalName = "白湾市第一人民医院", .departName = "内科",
                                                   .workDate = "2026-12-14"});
    ASSERT_TRUE(tap("08:00-08:30"));
    ASSERT_TRUE(shows("下一步"));
    slots->requestData();
    settle();
    EXPECT_FALSE(shows("下一步"));
    EXPECT_FALSE(tap("下一步"));

    ASSERT_TRUE(tap("08:00-08:30"));
    ASSERT_TRUE(tap("下一步"));
    settle();
    loop_->advance(1);
    ASSERT_TRUE(tap("取 消"));
    settle();
    loop_->advance(1);
    ASSERT_EQ(nav_->topViewController(), slots);
    EXPECT_FALSE(shows("下一步"));
    auto tile = pf::ui::Driver().find("slot0");
    ASSERT_TRUE(tile);
    EXPECT_EQ((*tile)->layer().borderWidth, 0) << "the slot no longer looks chosen";
    ASSERT_TRUE(tap("08:00-08:30"));
    EXPECT_TRUE(shows("下一步"));
}

TEST_F(Booking, ConfirmingBooksTheSlotOnceAndTheHistoryShowsIt) {
    open<HospitalConfirmViewController>(confirmation());
    ASSERT_TRUE(tap("确 认"));
    settle();
    EXPECT_EQ(lastSent("hospital.get.register.req")["hospitalPatientRegInfo"]["regWorkType"], "上午");
    auto result = std::dynamic_pointer_cast<HospitalResultViewController>(nav_->topViewController());
    ASSERT_TRUE(result);
    EXPECT_NE(result->messageText().find("您的就诊号为1001。"), std::string::npos);
    // The fetch time, the hospital, the department with the doctor, and the visit number without the closing mark.
    const std::string message = result->messageText();
    std::vector<std::string> highlighted;
    for (const pf::ui::TextColorRange& r : result->messageHighlights()) {
        highlighted.push_back(pf::text::utf16Substring(message, r.location, r.length));
        EXPECT_EQ(r.color, themeColor());
    }
    EXPECT_EQ(highlighted, (std::vector<std::string>{"2026-12-14 08:00", "白湾市第一人民医院", "内科 ", "1001"}));
    EXPECT_EQ(hospital_.activeBookings(), 1u);
    // The same slot again.
    nav_->popViewController(false);
    settle();
    ASSERT_TRUE(tap("确 认"));
    settle();
    EXPECT_EQ(alertText(), "该时段已被预约，请选择其他时段");
    dismissAlerts();
    EXPECT_EQ(hospital_.activeBookings(), 1u);
    // The history, with the fetch time remembered by the result.
    auto history = open<HospitalHistoryViewController>({"690102199001011234", "林小红", "13800000000"});
    ASSERT_EQ(texts("clinicDate").size(), 1u);
    history->sectionHeaserPressed(0);
    EXPECT_EQ(texts("historyValue6"), (std::vector<std::string>{"2026-12-14 08:00"})) << "取号时间";
    ASSERT_TRUE(tap("退 号"));
    tapAlert("确定");
    settle();
    EXPECT_EQ(hospital_.activeBookings(), 0u);
    // The list comes again with every record closed, the cancelled one too (it used to come back open); opened,
    // the cancelled record says so.
    EXPECT_EQ(texts("clinicDate").size(), 1u) << screenText();
    EXPECT_FALSE(shows("已退号"));
    history->sectionHeaserPressed(0);
    EXPECT_TRUE(shows("已退号")) << screenText();
    EXPECT_FALSE(shows("退 号"));
}

// The detail popup, opened by a tap on a hospital's row: its five texts stacked on a card across the window's width in
// its vertical middle, upright and turned, each whole inside the card; the captions grey, the values coloured. It
// closes on a tap on the introduction and on one outside the card, the status bar back each time. Before, the card
// was 300 points wide with a 关 闭 button of its own under the texts, which turned jutted out below the card's foot.
TEST_F(Booking, TheHospitalPopupSpansTheWindowWithItsTextsWholeInsideItsCard) {
    open<HospitalSelectViewController>();
    EXPECT_EQ(setting(kHospitalTodayKey), "2026-12-14") << "the server's date is kept";
    auto& application = pf::ui::Application::shared();
    ASSERT_TRUE(tap("白湾市第一人民医院"));
    auto popups = pf::ui::Popup::visiblePopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_TRUE(application.isStatusBarHidden()) << "the popup hides the status bar";
    const auto card = popups.front()->content();
    const std::vector<std::string> texts = {"popupTitle", "popupPhone", "popupGrade", "popupAddress", "popupIntro"};
    auto label = [&](const std::string& outlet) { return namedIn<pf::ui::Label>(card, outlet); };
    for (const auto orientation : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                                   pf::ui::DeviceOrientation::Portrait}) {
        const pf::ui::Size screen = turn(orientation);
        SCOPED_TRACE(screen.width);
        const pf::ui::Rect inWindow = card->frameInWindow();
        EXPECT_EQ(inWindow.x(), 0);
        EXPECT_EQ(inWindow.width(), screen.width);
        EXPECT_NEAR(inWindow.center().y, screen.height / 2, 0.5);
        double below = inWindow.y();
        for (const auto& outlet : texts) {
            auto l = label(outlet);
            ASSERT_TRUE(l) << outlet;
            const pf::ui::Rect r = l->frameInWindow();
            EXPECT_TRUE(inWindow.contains(r.origin) && inWindow.contains({r.maxX(), r.maxY()}))
                << outlet << " lies outside its card";
            EXPECT_GE(r.height(), l->sizeThatFits({r.width(), 0}).height) << outlet << " is cut";
            EXPECT_GE(r.y(), below) << outlet << " is over the text above it";
            below = r.maxY();
        }
    }
    EXPECT_FALSE(shows("关 闭")) << "the popup holds the five texts only";
    auto phone = label("popupPhone");
    const std::size_t length = pf::text::utf16Length(phone->text());
    EXPECT_EQ(phone->colorRanges(), (std::vector<pf::ui::TextColorRange>{
                                        {0, 2, colorWithHexString("#999999")}, {3, length - 3, themeColor()}}));
    EXPECT_EQ(label("popupGrade")->colorRanges().back().color, colorWithHexString("#646464"));
    ASSERT_TRUE(tap("popupIntro"));
    EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
    EXPECT_FALSE(application.isStatusBarHidden()) << "closed by its introduction, the status bar is back";
    // Closed by a touch outside it, above the card; a touch on the card leaves it.
    ASSERT_TRUE(tap("白湾市中医院"));
    popups = pf::ui::Popup::visiblePopups();
    ASSERT_EQ(popups.size(), 1u);
    auto second = namedIn<pf::ui::Label>(popups.front()->content(), "popupTitle");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), "白湾市中医院") << "the row tapped opens its own hospital";
    pf::ui::Driver driver;
    ASSERT_TRUE(driver.tap("popupTitle"));
    ASSERT_EQ(pf::ui::Popup::visiblePopups().size(), 1u);
    ASSERT_TRUE(driver.tapViewAt(popups.front(), {10, 10}));
    EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
    EXPECT_FALSE(application.isStatusBarHidden());
}

// A hospital's row: a plate with rounded corners, its two buttons in the thin grey frame of the application's framed
// blocks with corners of 2 (they were framed in orange with corners of 4, on no plate).
TEST_F(Booking, TheHospitalRowsFrameTheirButtonsInGreyOnARoundedPlate) {
    open<HospitalSelectViewController>();
    for (const char* outlet : {"realTimeButton", "expertButton"}) {
        auto button = pf::ui::Driver().find(outlet);
        ASSERT_TRUE(button) << outlet;
        const pf::ui::Layer& layer = (*button)->layer();
        pf::ui::View grey;
        addGrayBorderToView(grey);
        EXPECT_EQ(layer.borderColor, grey.layer().borderColor) << outlet;
        EXPECT_EQ(layer.borderWidth, grey.layer().borderWidth) << outlet;
        EXPECT_EQ(layer.cornerRadius, 2) << outlet;
    }
    auto plate = pf::ui::Driver().find("bgView");
    ASSERT_TRUE(plate);
    EXPECT_EQ((*plate)->layer().cornerRadius, 5);
    EXPECT_TRUE((*plate)->layer().masksToBounds);
}

// The hospitals, a pull that asks for them again, and a hospital's same-day departments, each booked by its button.
TEST_F(Booking, TheHospitalsAndTheirSameDayDepartmentsLeadToTheSlots) {
    open<HospitalSelectViewController>();
    EXPECT_EQ(texts("hospitalNameLbl"), (std::vector<std::string>{"白湾市第一人民医院", "白湾市中医院"}));
    const auto asked = sentCount("hospital.list");
    ASSERT_TRUE(swipe("白湾市中医院", pf::ui::SwipeDown));
    settle();
    EXPECT_EQ(sentCount("hospital.list"), asked + 1);
    EXPECT_EQ(texts("hospitalNameLbl").size(), 2u);
    ASSERT_TRUE(tap("白湾市中医院 当日挂号"));
    settle();
    EXPECT_EQ(lastSent("hospital.schedual.list")["hospitalName"], "白湾市中医院");
    const auto departments = texts("nameLabel");
    ASSERT_FALSE(departments.empty());
    ASSERT_TRUE(tap(departments.back() + " 预约"));
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<HospitalTimeViewController>(nav_->topViewController()));
    EXPECT_EQ(lastSent("hospital.get.reg.pool")["departName"], departments.back());
    EXPECT_EQ(lastSent("hospital.get.reg.pool")["workDate"], "2026-12-14");
}

// The history lists the server's records newest first (the reverse of the reply's order).
TEST_F(Booking, TheHistoryListsTheRecordsInTheReverseOfTheReplysOrder) {
    for (const char* start : {"08:00", "08:30"}) {
        auto input = confirmation();
        input.startTime = start;
        input.endTime = std::string(start) == "08:00" ? "08:30" : "09:00";
        open<HospitalConfirmViewController>(input);
        ASSERT_TRUE(tap("确 认"));
        settle();
        ASSERT_TRUE(std::dynamic_pointer_cast<HospitalResultViewController>(nav_->topViewController())) << start;
        nav_->popToRootViewController(false);
        settle();
    }
    open<HospitalHistoryViewController>({"690102199001011234", "林小红", "13800000000"});
    EXPECT_EQ(texts("clinicDate"),
              (std::vector<std::string>{"就诊日期 2026-12-14 08:30-09:00", "就诊日期 2026-12-14 08:00-08:30"}));
    // The search keeps the records that hold the text.
    ASSERT_TRUE(type("搜索预约记录", "08:00-08:30"));
    EXPECT_EQ(texts("clinicDate"), (std::vector<std::string>{"就诊日期 2026-12-14 08:00-08:30"}));
    // A closed record is a card with rounded corners, each line's caption in grey.
    auto card = pf::ui::Driver().find("historyCard");
    ASSERT_TRUE(card);
    EXPECT_EQ((*card)->layer().cornerRadius, 5);
    auto line = std::dynamic_pointer_cast<pf::ui::Label>(*pf::ui::Driver().find("clinicDate"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->colorRanges(), (std::vector<pf::ui::TextColorRange>{{0, 4, colorWithHexString("#999999")}}));
}

TEST_F(Booking, TheHistoryFooterOpensTheBlacklistRules) {
    std::vector<std::string> pages;
    Townpass::setActionPageOpener([&](const std::string& url) { pages.push_back(url); });
    open<HospitalHistoryViewController>({"690102199001011234", "林小红", "13800000000"});
    ASSERT_TRUE(tap("查看黑名单规则"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages.front().ends_with("/s/hosp/blacklist.html")) << pages.front();
}

// Mended fault: a booking without a required value is not sent; the user is told.
TEST_F(Booking, ABookingWithoutARequiredValueIsRefusedWithAMessage) {
    auto input = confirmation();
    input.startTime.clear();
    open<HospitalConfirmViewController>(input);
    ASSERT_TRUE(tap("确 认"));
    settle();
    EXPECT_EQ(alertText(), kBookingIncompleteText);
    EXPECT_EQ(sentCount("hospital.get.register.req"), 0u);
}

// Mended fault: an empty expert schedule is asked for again once per appearance, not without end.
TEST_F(Booking, AnEmptyExpertScheduleIsAskedForAgainOncePerAppearance) {
    open<HospitalExpertViewController>({"没有专家的医院"});
    EXPECT_EQ(sentCount("hospital.expert.schedual.list"), 2u);
    EXPECT_TRUE(texts("halfDayCaption").empty()) << "no doctors, no columns";
}

TEST_F(Booking, TheExpertScheduleOffersTheWorkingDaysAndHandsTheHalfDayOn) {
    // Before the schedule comes, the header stands for every department.
    auto waiting = Townpass::routes().make<HospitalExpertViewController>({"白湾市第一人民医院"});
    ASSERT_TRUE(waiting);
    std::function<std::string(const pf::ui::ViewPtr&)> departmentTitle = [&](const pf::ui::ViewPtr& v) -> std::string {
        if (auto b = std::dynamic_pointer_cast<pf::ui::Button>(v); b && b->accessibilityIdentifier() == "departmentButton")
            return b->currentTitle();
        for (const auto& sub : v->subviews())
            if (auto title = departmentTitle(sub); !title.empty()) return title;
        return {};
    };
    EXPECT_EQ(departmentTitle(waiting->view()), "所有部门 ▾");

    auto experts = open<HospitalExpertViewController>({"白湾市第一人民医院"});
    EXPECT_TRUE(shows("儿科 ▾")) << "the first department in order";
    // The department picker at the screen's foot, its wheel on the current department, the departments in order.
    const auto picker = [&]() -> std::shared_ptr<PZPickerView> {
        for (const auto& v : experts->view()->subviews())
            if (auto p = std::dynamic_pointer_cast<PZPickerView>(v); p && p->superview()) return p;
        return nullptr;
    };
    ASSERT_TRUE(tap("departmentButton"));
    ASSERT_TRUE(picker());
    std::vector<std::string> wheel;
    for (long r = 0; r < picker()->pickerView->numberOfRows(0); ++r) wheel.push_back(picker()->pickerView->titleForRow(r, 0));
    EXPECT_EQ(wheel, (std::vector<std::string>{"儿科", "骨科", "内科", "外科"})) << "pinyin order";
    EXPECT_EQ(picker()->pickerView->selectedRow(0), 0);
    EXPECT_FALSE(experts->tableView()->isScrollEnabled()) << "the list stands still under the picker";
    ASSERT_TRUE(pf::ui::Driver().selectRow("内科"));
    ASSERT_TRUE(tap("完成"));
    loop_->advance(0.5);
    settle();
    EXPECT_TRUE(shows("内科 ▾"));
    EXPECT_TRUE(experts->tableView()->isScrollEnabled());
    ASSERT_TRUE(tap("departmentButton"));
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->pickerView->selectedRow(0), 2) << "the wheel opens on the current department";
    ASSERT_TRUE(tap("取消"));
    loop_->advance(0.5);
    settle();
    EXPECT_TRUE(shows("内科 ▾"));
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(bool(pf::ui::Driver().find("day" + std::to_string(n))), n <= 3) << n;
    // A day without doctors keeps its label and has no button.
    EXPECT_TRUE(pf::ui::Driver().find("dayLabel4"));
    EXPECT_FALSE(tap("day4"));
    EXPECT_TRUE(tap("day2"));
    settle();  // the second day's experts come before the first day is chosen
    const auto dayColour = [](const std::string& day) {
        auto found = pf::ui::Driver().find(day);
        return found ? (*found)->backgroundColor() : std::nullopt;
    };
    EXPECT_EQ(dayColour("day2"), themeColor()) << "the chosen day";
    EXPECT_EQ(dayColour("day1"), pf::ui::Color::white());
    ASSERT_TRUE(tap("day1"));
    settle();
    EXPECT_EQ(texts("docName"), (std::vector<std::string>{"李秀兰", "王芳", "张明华"})) << "pinyin order, not code points";
    EXPECT_EQ(texts("halfDayCaption"), (std::vector<std::string>{"上午", "下午"})) << "each column of buttons says its half-day";
    auto afternoon = pf::ui::Driver().find("张明华 下午");
    ASSERT_TRUE(afternoon);
    EXPECT_EQ(std::dynamic_pointer_cast<pf::ui::Button>(*afternoon)->currentTitle(), "预约");
    ASSERT_TRUE(tap("张明华 下午"));
    settle();
    loop_->advance(1);  // the push's animation: the next button comes when the slots have appeared
    ASSERT_TRUE(std::dynamic_pointer_cast<HospitalTimeViewController>(nav_->topViewController()));
    EXPECT_EQ(lastSent("hospital.get.reg.pool")["workType"], "下午");
    EXPECT_EQ(lastSent("hospital.get.reg.pool")["doctorName"], "张明华");
    // The confirmation: the doctor's fees (an expert's) and the half-day's expert fee.
    for (int k = 0; k < 8 && !shows("下一步"); ++k) (void)tap("slot" + std::to_string(k));  // the first free slot
    ASSERT_TRUE(tap("下一步"));
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<HospitalConfirmViewController>(nav_->topViewController()));
    EXPECT_TRUE(shows("10.00")) << screenText();
    EXPECT_TRUE(shows("30.00"));
}

// The department picker stays in front of the list, at the foot of the screen, when the handset turns with it open and
// turns back: no doctor's row between its bar and its wheel, and no tap inside it reaching a doctor's button behind
// it (the list made its rows anew over the picker laid on it: 周丽's 预约 showed, and took a tap, under the open
// picker).
TEST_F(Booking, TheOpenDepartmentPickerStaysInFrontWhenTheHandsetTurnsAndBack) {
    auto experts = open<HospitalExpertViewController>({"白湾市第一人民医院"});
    ASSERT_TRUE(tap("departmentButton"));
    loop_->advance(0.5);
    std::shared_ptr<PZPickerView> picker;
    std::function<void(const pf::ui::ViewPtr&)> findPicker = [&](const pf::ui::ViewPtr& v) {
        if (auto p = std::dynamic_pointer_cast<PZPickerView>(v)) picker = p;
        for (const auto& sub : v->subviews()) findPicker(sub);
    };
    findPicker(window_);
    ASSERT_TRUE(picker);
    // The list's controls wholly within the picker's place (a doctor's 预约, a day, the search field).
    std::function<void(const pf::ui::ViewPtr&, std::vector<pf::ui::ViewPtr>&)> covered =
        [&](const pf::ui::ViewPtr& v, std::vector<pf::ui::ViewPtr>& out) {
            if (v->isHidden()) return;
            const pf::ui::Rect at = v->frameInWindow(), sheet = picker->frameInWindow();
            if (std::dynamic_pointer_cast<pf::ui::Control>(v) && at.x() >= sheet.x() && at.maxX() <= sheet.maxX() &&
                at.y() >= sheet.y() && at.maxY() <= sheet.maxY())
                out.push_back(v);
            for (const auto& sub : v->subviews()) covered(sub, out);
        };
    for (auto way : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        SCOPED_TRACE(static_cast<int>(way));
        const pf::ui::Size screen = turn(way);
        loop_->advance(0.5);
        settle();
        ASSERT_TRUE(picker->superview()) << "still open";
        const pf::ui::Rect at = picker->frameInWindow();
        EXPECT_EQ(at.maxY(), screen.height) << "at the screen's foot";
        EXPECT_EQ(at.width(), screen.width);
        std::vector<pf::ui::ViewPtr> behind;
        covered(experts->tableView(), behind);
        EXPECT_FALSE(behind.empty()) << "the list lies behind the picker";
        for (const auto& control : behind)
            EXPECT_FALSE(pf::ui::Driver().checkReachable(control))
                << control->accessibilityIdentifier() << " " << control->accessibilityLabel() << " reached under the picker";
        EXPECT_TRUE(pf::ui::Driver().checkReachable(picker->pickerView)) << "the wheel takes its touches";
    }
    ASSERT_TRUE(pf::ui::Driver().selectRow("内科"));
    ASSERT_TRUE(tap("完成"));
    loop_->advance(0.5);
    settle();
    EXPECT_TRUE(shows("内科 ▾"));
    EXPECT_FALSE(std::dynamic_pointer_cast<HospitalTimeViewController>(nav_->topViewController()));
}

// The department search lists the matching departments in place of the doctors; a tapped one is chosen from the
// data at hand, with no request.
TEST_F(Booking, TheDepartmentSearchChoosesADepartmentWithoutARequest) {
    auto experts = open<HospitalExpertViewController>({"白湾市第一人民医院"});
    const auto sent = sentCount("hospital.expert.schedual.list") + sentCount("hospital.expert.left.num.list");
    ASSERT_TRUE(type("搜索科室", "外"));
    EXPECT_TRUE(shows("外科"));
    EXPECT_TRUE(texts("docName").empty()) << "the matches in place of the doctors";
    ASSERT_TRUE(tap("外科"));
    settle();
    EXPECT_TRUE(shows("外科 ▾"));
    EXPECT_FALSE(experts->searching());
    EXPECT_EQ(texts("docName"), (std::vector<std::string>{"王建国"}));
    EXPECT_EQ(sentCount("hospital.expert.schedual.list") + sentCount("hospital.expert.left.num.list"), sent);
}

// ---- the screen's width

// Every step is laid out across the screen it shows on: the steps a quarter each, the rows between the margins, the
// buttons at the right end of their rows. On a 414-point screen nothing keeps to the left 320 points.
TEST_F(Booking, EveryStepIsLaidOutAcrossTheScreen) {
    using Ends = std::vector<std::pair<std::string, double>>;  // a view's name and its margin to the right edge
    int booked = 0;
    const struct {
        const char* screen;
        std::function<void()> open;
        Ends ends;
    } cases[] = {
        {"patients", [&] { open<HospitalUserViewController>(); }, {{"stepLabel4", 2}, {"+ 添加预约人", 20}}},
        {"hospitals", [&] { open<HospitalSelectViewController>(); },
         {{"stepLabel4", 2}, {"bgView", 10}, {"hospitalNameLbl", 20}, {"白湾市中医院 专家预约", 20}}},
        {"departments", [&] { open<HospitalRegistController>({"白湾市中医院"}); },
         {{"stepLabel4", 2}, {"hospitalNameLabel", 15}, {"appointmentBtn", 15}}},
        {"experts", [&] { open<HospitalExpertViewController>({"白湾市第一人民医院"}); },
         {{"stepLabel4", 2}, {"searchBar", 15}, {"departmentButton", 15}}},
        {"slots",
         [&] {
             open<HospitalTimeViewController>(
                 {.hospitalName = "白湾市第一人民医院", .departName = "内科", .workDate = "2026-12-14", .remark = "当日号源"});
         },
         {{"stepLabel4", 2}, {"hospitalNameLabel", 15}, {"timeHeaderLabel", 15}}},
        {"confirmation", [&] { open<HospitalConfirmViewController>(confirmation()); }, {{"stepLabel4", 2}}},
        {"result",
         [&] {
             auto input = confirmation();  // a slot of its own at each width
             const bool first = booked++ == 0;
             input.startTime = first ? "08:30" : "09:00";
             input.endTime = first ? "09:00" : "09:30";
             open<HospitalConfirmViewController>(input);
             ASSERT_TRUE(tap("确 认"));
             settle();
         },
         {{"topLabel", 0}, {"msgTextView", 20}, {"confirmButton", 20}}},
        {"history", [&] { open<HospitalHistoryViewController>({"690102199001011234", "林小红", "13800000000"}); },
         {{"searchBar", 10}, {"patientLine", 0}, {"blacklistButton", 15}}},
    };
    for (const double width : {414.0, 320.0}) {
        showAt({width, 736});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.screen) + " at " + std::to_string(width));
            c.open();
            for (const auto& [name, margin] : c.ends) EXPECT_NEAR(rightMargin(name), margin, 0.01) << name;
            // The steps a quarter of the screen each.
            if (auto first = shown("stepLabel1")) {
                EXPECT_NEAR(first->frameInWindow().width(), width / 4 - 4, 0.01);
            }
            nav_->popToRootViewController(false);
            settle();
        }
    }
}

// On a screen lower than the result page (landscape), the button stays below the card and the page scrolls to it
// (the button, kept to the screen's bottom, lay over the card's text).
TEST_F(Booking, OnALowScreenTheResultsButtonStaysBelowItsCard) {
    showAt({568, 320});
    open<HospitalConfirmViewController>(confirmation());
    ASSERT_TRUE(tap("确 认"));
    settle();
    auto card = shown("bgView");
    auto button = shown("confirmButton");
    ASSERT_TRUE(card && button);
    EXPECT_NEAR(button->frameInWindow().y(), card->frameInWindow().maxY() + 15, 0.01);
    EXPECT_NEAR(rightMargin("confirmButton"), 20, 0.01);
    auto page = std::dynamic_pointer_cast<pf::ui::ScrollView>(nav_->topViewController()->view());
    ASSERT_TRUE(page);
    EXPECT_GT(page->contentSize().height, page->bounds().height()) << "it scrolls down to the button";
}

// Turned, a step's header, its rows between the margins and its row of days follow the screen's new width; so do
// the rows of the list beneath, made before the turn.
TEST_F(Booking, TurnedTheStepsAndRowsFollowTheNewWidth) {
    showAt({320, 568});
    open<HospitalSelectViewController>();
    open<HospitalExpertViewController>({"白湾市第一人民医院"});
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    ASSERT_EQ(pf::ui::Application::shared().screenSize().width, 568);
    EXPECT_NEAR(rightMargin("stepLabel4"), 2, 0.01);
    EXPECT_NEAR(rightMargin("searchBar"), 15, 0.01);
    EXPECT_NEAR(rightMargin("departmentButton"), 15, 0.01);
    EXPECT_NEAR(std::min(rightMargin("day7"), rightMargin("dayLabel7")), 17, 0.01) << "the seventh day, a button or not";
    EXPECT_NEAR(shown("stepLabel1")->frameInWindow().width(), 568.0 / 4 - 4, 0.01);
    nav_->popViewController(false);
    settle();
    EXPECT_NEAR(rightMargin("白湾市中医院 专家预约"), 20, 0.01);
    EXPECT_NEAR(rightMargin("hospitalNameLbl"), 20, 0.01);
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    settle();
    EXPECT_NEAR(rightMargin("stepLabel4"), 2, 0.01);
    EXPECT_NEAR(rightMargin("白湾市中医院 专家预约"), 20, 0.01);
}

// Turned, a patient's row keeps the mobile number at its right end (it stayed where a 320-point row put it).
TEST_F(Booking, TurnedAPatientsRowKeepsTheNumberAtItsEnd) {
    open<HospitalUserViewController>();
    ASSERT_NEAR(rightMargin("mobileLabel"), 15, 0.01);
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    EXPECT_NEAR(rightMargin("mobileLabel"), 15, 0.01);
    EXPECT_NEAR(shown("nameLabel")->frameInWindow().x(), 15, 0.01);
}

}  // namespace
}  // namespace Townpass::hospital
