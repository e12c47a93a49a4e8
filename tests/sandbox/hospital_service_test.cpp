/*
 * Tests hospital appointments: the patients a user keeps, the slots booked for them, the history,
 * cancelling, and saving and restoring the state. Requests travel sealed over loopback HTTPS from
 * one or two signed-in handsets, and a patient must be added before a slot can be booked for them.
 * Replies refuse at two levels: "result" for the request itself, such as a missing session, and
 * "resultCode" inside "msg" for what became of the patient or booking. The service's day is fixed
 * at 2026-12-14, and the dates in the tests are chosen around it.
 */
#include "sandbox/hospital_service.h"

#include <gtest/gtest.h>

#include "sandbox/account_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

class HospitalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts_.install(server_);
        hospital_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
        first_ = accounts_.addUser("13800000001", "secret1");
        second_ = accounts_.addUser("13800000002", "secret2");
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a Handset. If the sign-in fails, the test goes on with a handset that
    // has no session, and its later calls fail too.
    Handset signedIn(const std::string& phone, const std::string& password) {
        Handset h{server_.port(), {}};
        EXPECT_EQ(h.signIn(phone, password)["msg"]["result"], "OK");
        return h;
    }
    // Phone and insurance type are fixed, so two calls with the same name and number are exact
    // repeats. savePatient is for tests where those fields matter.
    static Json addPatient(Handset& h, const std::string& name, const std::string& idNo) {
        return h.call("hospital.friend.save", {{"clazz", "HospitalFriendReq"}, {"friendName", name}, {"idNo", idNo},
                                               {"mobileNo", "13800000001"}, {"insureType", "市医保"}});
    }
    static Json patients(Handset& h) { return h.call("hospital.friend.list", {{"clazz", "HospitalFriendListReq"}}); }
    // Books for today with no doctor named, which is the same-day kind of slot. Such a slot exists
    // on the service's current day only; a booking with a doctor goes through bookSlot.
    static Json book(Handset& h, const std::string& idCard, const std::string& start, const std::string& end) {
        return h.call("hospital.get.register.req",
                      {{"clazz", "HospitalRegisterReq"},
                       {"hospitalPatientInfo", {{"phone", "13800000001"}, {"idCard", idCard}, {"insureType", "市医保"},
                                                {"name", "林小红"}}},
                       {"hospitalPatientRegInfo", {{"hospName", "白湾市第一人民医院"}, {"departName", "内科"},
                                                   {"doctorName", ""}, {"fetchDateTime", "2026-12-14"},
                                                   {"startTime", start}, {"endTime", end}, {"regWorkType", "上午"}}}});
    }
    // The defaults describe a slot that the schedule really has, so a test can change a single
    // field and know that this field caused the refusal. If the schedule changes, these values
    // must still name a bookable slot, or the refusal cases prove nothing.
    struct Slot {
        std::string hospName = "白湾市第一人民医院", departName = "内科", doctorName = "张明华",
                    day = "2026-12-15", workType = "上午", start = "08:00", end = "08:30";
    };
    static Json bookSlot(Handset& h, const std::string& idCard, const Slot& slot) {
        return h.call("hospital.get.register.req",
                      {{"clazz", "HospitalRegisterReq"},
                       {"hospitalPatientInfo", {{"phone", "13800000001"}, {"idCard", idCard}, {"insureType", "市医保"},
                                                {"name", "林小红"}}},
                       {"hospitalPatientRegInfo", {{"hospName", slot.hospName}, {"departName", slot.departName},
                                                   {"doctorName", slot.doctorName}, {"fetchDateTime", slot.day},
                                                   {"startTime", slot.start}, {"endTime", slot.end},
                                                   {"regWorkType", slot.workType}}}});
    }
    // `method` selects between a save, which may be answered with a record already held for the
    // person, and an update, which asks to replace that record.
    static Json savePatient(Handset& h, const std::string& name, const std::string& idNo, const std::string& phone,
                            const std::string& type, const char* method = "hospital.friend.save") {
        return h.call(method, {{"clazz", "FriendDtl"}, {"friendName", name}, {"idNo", idNo}, {"mobileNo", phone},
                               {"insureType", type}, {"friendId", ""}});
    }
    static Json history(Handset& h, const std::string& idCard) {
        return h.call("hospital.get.reg.info", {{"clazz", "HospitalRegInfoReq"}, {"patientIdentify", idCard}});
    }
    // Asks for the same hospital, department and day that book() uses, also without a doctor, so
    // its entries show the effect of those bookings.
    static Json pool(Handset& h) {
        return h.call("hospital.get.reg.pool", {{"clazz", "HospitalPoolReq"}, {"hosptialName", "白湾市第一人民医院"},
                                                {"departName", "内科"}, {"doctorName", ""},
                                                {"workDate", "2026-12-14"}, {"workType", ""}});
    }

    // The services come before the server, so the server is destroyed first and its handlers do
    // not outlive what they call.
    AccountService accounts_;
    // A fixed day keeps the schedule the same whenever the tests run. The 14th is today, the 15th
    // a later day, and 2020-01-01 is past.
    HospitalService hospital_{{.today = [] { return std::string("2026-12-14"); }}};
    OperatorServer server_{testKeys()};
    std::string first_, second_;
};

// The identity number is unique within one user's list, not across users: the second add by `one`
// answers "201", while the first add by `two` with the same number answers "0".
TEST_F(HospitalServiceTest, PatientsAreKeptPerUserAndAnIdentityNumberOncePerUser) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    Json again = addPatient(one, "林小红", "690102199001011234");
    EXPECT_EQ(again["msg"]["resultCode"], "201") << "the same identity number twice for one user";

    Json mine = patients(one);
    ASSERT_EQ(mine["msg"]["friendDtlLst"].size(), 1u);
    EXPECT_EQ(mine["msg"]["friendDtlLst"][0]["friendName"], "林小红");
    EXPECT_EQ(patients(two)["msg"]["friendDtlLst"].size(), 0u) << "another user's patients are not shown";

    // Another user may add the same person; the answer says nothing of the first user's entry.
    Json theirs = addPatient(two, "林小红", "690102199001011234");
    EXPECT_EQ(theirs["msg"]["resultCode"], "0");
    EXPECT_FALSE(theirs["msg"].contains("friendName"));

    // A deletion by another user leaves the patient where it is.
    const std::string friendId = mine["msg"]["friendDtlLst"][0]["friendId"];
    // The id is a real one, taken from the first user's list, so "204" comes from who is asking
    // and not from an unknown id.
    EXPECT_EQ(two.call("hospital.friend.del", {{"clazz", "HospitalFriendDelReq"}, {"friendId", friendId}})["msg"]
                  ["resultCode"],
              "204");
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 1u);
}

// A slot has one place. Follow 08:00 to 08:30 through the test: booked by `one`, refused to both
// users with "301", cancelled by `one`, then booked by `two`.
TEST_F(HospitalServiceTest, ASlotIsBookedOnceAndFreeAgainWhenCancelled) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(addPatient(two, "陈大文", "690102198502021235")["msg"]["resultCode"], "0");

    Json booked = book(one, "690102199001011234", "08:00", "08:30");
    ASSERT_EQ(booked["msg"]["resultCode"], "0");
    EXPECT_EQ(booked["msg"]["fetchTime"], "2026-12-14 08:00");
    EXPECT_FALSE(booked["msg"]["clinicSerialNo"].get<std::string>().empty());
    // Entry 0 is the slot just booked and entry 1 the next one, which still has its place. leftNum
    // is text, so it is compared with "0" and "1".
    EXPECT_EQ(pool(one)["msg"]["hpisList"][0]["leftNum"], "0") << "the booked slot shows as full";
    EXPECT_EQ(pool(one)["msg"]["hpisList"][1]["leftNum"], "1");

    EXPECT_EQ(book(one, "690102199001011234", "08:00", "08:30")["msg"]["resultCode"], "301") << "the same user again";
    EXPECT_EQ(book(two, "690102198502021235", "08:00", "08:30")["msg"]["resultCode"], "301") << "another user";
    // The two refused attempts left no booking behind.
    EXPECT_EQ(hospital_.activeBookings(), 1u);

    // Cancelled, the slot is free again, and the appointment stays in the history as cancelled.
    Json mine = history(one, "690102199001011234");
    ASSERT_EQ(mine["msg"]["hospitalPatientRegInfoList"].size(), 1u);
    // The record is sent back whole as the cancel request. Both users send the same one, so the
    // "304" and the "0" below differ by session alone.
    Json record = mine["msg"]["hospitalPatientRegInfoList"][0];
    EXPECT_EQ(two.call("hospital.del.register.req", {{"clazz", "HospitalRegisterReq"}, {"hospitalPatientRegInfo", record}})
                  ["msg"]["resultCode"],
              "304")
        << "another user cannot cancel it";
    ASSERT_EQ(one.call("hospital.del.register.req", {{"clazz", "HospitalRegisterReq"}, {"hospitalPatientRegInfo", record}})
                  ["msg"]["resultCode"],
              "0");
    EXPECT_EQ(history(one, "690102199001011234")["msg"]["hospitalPatientRegInfoList"][0]["isQuit"], "1");
    EXPECT_EQ(book(two, "690102198502021235", "08:00", "08:30")["msg"]["resultCode"], "0");
}

// Both users keep the same person under the same identity number, so a history looked up by that
// number alone would mix their appointments. Each must see a single one.
TEST_F(HospitalServiceTest, AppointmentsAreListedForTheirOwnUserOnly) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(addPatient(two, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(book(one, "690102199001011234", "08:00", "08:30")["msg"]["resultCode"], "0");
    // The next half hour, because the slot at 08:00 is already taken by the first user.
    ASSERT_EQ(book(two, "690102199001011234", "08:30", "09:00")["msg"]["resultCode"], "0");

    Json mine = history(one, "690102199001011234");
    ASSERT_EQ(mine["msg"]["hospitalPatientRegInfoList"].size(), 1u);
    EXPECT_EQ(mine["msg"]["hospitalPatientRegInfoList"][0]["clinicDateTime"], "2026-12-14 08:00-08:30");
    EXPECT_EQ(mine["msg"]["name"], "林小红");
    Json theirs = history(two, "690102199001011234");
    ASSERT_EQ(theirs["msg"]["hospitalPatientRegInfoList"].size(), 1u) << "the same person, booked by another user";
    EXPECT_EQ(theirs["msg"]["hospitalPatientRegInfoList"][0]["clinicDateTime"], "2026-12-14 08:30-09:00");
}

// Refused: nobody signed in, a request naming another user, a patient the user has not added, a slot or hospital
// that does not exist, an incomplete patient.
TEST_F(HospitalServiceTest, RefusesWhatTheUserMayNotOrCannotBook) {
    Handset one = signedIn("13800000001", "secret1");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    Handset nobody{server_.port(), {}};

    // Without a session the refusal is in "result", before any patient or slot is looked at.
    EXPECT_EQ(patients(nobody)["result"], "ERR_AUTH");
    EXPECT_EQ(book(nobody, "690102199001011234", "08:00", "08:30")["result"], "ERR_AUTH");
    EXPECT_EQ(one.call("hospital.friend.list", {{"clazz", "HospitalFriendListReq"}, {"userId", second_}})["result"],
              "EC7");
    EXPECT_EQ(book(one, "690102198502021235", "08:00", "08:30")["msg"]["resultCode"], "302") << "not the user's patient";
    // Slots start on the hour or half hour here, so 08:10 to 08:40 matches none, although it
    // overlaps two that exist.
    EXPECT_EQ(book(one, "690102199001011234", "08:10", "08:40")["msg"]["resultCode"], "303") << "no such slot";
    Json unknown = one.call("hospital.get.register.req",
                            {{"clazz", "HospitalRegisterReq"},
                             {"hospitalPatientInfo", {{"idCard", "690102199001011234"}}},
                             {"hospitalPatientRegInfo", {{"hospName", "没有的医院"}, {"fetchDateTime", "2026-12-14"},
                                                         {"startTime", "08:00"}, {"endTime", "08:30"}}}});
    EXPECT_EQ(unknown["msg"]["resultCode"], "303") << "no such hospital";
    // "201" covers an incomplete patient as well as a repeated one. The identity number is new to
    // this user, so the empty name is the cause here.
    EXPECT_EQ(addPatient(one, "", "690102198502021235")["msg"]["resultCode"], "201") << "no name";
    // After all the refusals there is still no booking, and the patient added at the start is the
    // only one.
    EXPECT_EQ(hospital_.activeBookings(), 0u);
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 1u);
}

// Every booking names a slot of the schedule: a made-up one is refused whatever part of it is made up, and the
// schedule's own slot is then taken.
TEST_F(HospitalServiceTest, RefusesEveryMadeUpSlot) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(addPatient(two, "陈大文", "690102198502021235")["msg"]["resultCode"], "0");
    // Taken in advance for the "a taken slot" case, which must answer "301" and not the "303" of a
    // slot that does not exist.
    ASSERT_EQ(bookSlot(one, "690102199001011234", Slot{.start = "09:00", .end = "09:30"})["msg"]["resultCode"], "0");

    // Cases that give only a slot book for the user's own patient and expect "303"; the last two
    // override the patient or the code.
    struct Case {
        const char* what;
        Slot slot;
        std::string idCard = "690102199001011234";
        const char* code = "303";
    };
    // Each entry changes as little of the valid default slot as it can. Dropping both doctor and
    // half-day turns it into a same-day request, and on the 15th that fails because today is the
    // 14th.
    const Case cases[] = {
        {"an unknown hospital", {.hospName = "没有的医院"}},
        {"an unknown department", {.departName = "牙科"}},
        {"an unknown doctor", {.doctorName = "无名氏"}},
        {"a doctor of another department", {.doctorName = "王建国"}},
        {"a past date", {.day = "2020-01-01"}},
        {"a day text that is no date", {.day = "hello"}},
        {"a day that is not in the calendar", {.day = "2026-02-30"}},
        {"a day without the doctor", {.day = "2026-12-16"}},
        {"a half-day the doctor does not work", {.doctorName = "王芳"}},
        {"a half-day that is neither", {.workType = "晚上"}},
        {"a slot outside the half-day", {.start = "14:00", .end = "14:30"}},
        {"a slot's start with another end", {.start = "08:00", .end = "09:00"}},
        {"a same-day slot on another day", {.doctorName = "", .workType = ""}},
        {"a taken slot", {.start = "09:00", .end = "09:30"}, "690102199001011234", "301"},
        {"another user's patient", {}, "690102198502021235", "302"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bookSlot(one, c.idCard, c.slot)["msg"]["resultCode"], c.code) << c.what;
        // The pool offers nothing for a schedule that does not exist.
        if (std::string(c.code) == "303" && c.slot.start == "08:00" && c.slot.end == "08:30") {
            // Asked only when the times are still the default 08:00 to 08:30, so that the
            // hospital, department, doctor, day or half-day is what is wrong. Where only the times
            // are made up, the schedule itself exists and its pool need not be empty.
            EXPECT_TRUE(one.call("hospital.get.reg.pool",
                                 {{"clazz", "HospitalPoolReq"}, {"hosptialName", c.slot.hospName},
                                  {"departName", c.slot.departName}, {"doctorName", c.slot.doctorName},
                                  {"workDate", c.slot.day}, {"workType", c.slot.workType}})["msg"]["hpisList"]
                            .empty())
                << c.what;
        }
    }
    // This is the booking made before the loop; none of the refused ones was kept.
    EXPECT_EQ(hospital_.activeBookings(), 1u);
    // The default slot is still free after the loop, so no refused request reserved it on the way.
    EXPECT_EQ(bookSlot(one, "690102199001011234", Slot{})["msg"]["resultCode"], "0") << "the schedule's own slot";
    EXPECT_EQ(bookSlot(one, "690102199001011234", Slot{.doctorName = "", .day = "2026-12-14", .workType = ""})["msg"]
                  ["resultCode"],
              "0")
        << "a same-day slot today";
}

// A save for a person the operator keeps a record of, with other data, answers "202" with the record; the update
// replaces the record and adds the patient. One the hospital keeps answers "203"; the hospital's correction makes
// the next save take.
TEST_F(HospitalServiceTest, KnownPeopleAnswerTheirRecordsUntilReplacedOrCorrected) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    const std::string operatorKnown = HospitalService::kOperatorKnownId, hospitalKnown = HospitalService::kHospitalKnownId;

    // The form's phone and insurance type both differ from the record's, and the answer carries
    // the record's values, so the user can compare them before replacing anything.
    Json answer = savePatient(one, "黄志强", operatorKnown, "13600000000", "市医保");
    EXPECT_EQ(answer["msg"]["resultCode"], "202");
    EXPECT_EQ(answer["msg"]["mobileNo"], "13900000011");
    EXPECT_EQ(answer["msg"]["insureType"], "自费");
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 0u) << "not added on 202";
    ASSERT_EQ(savePatient(one, "黄志强", operatorKnown, "13600000000", "市医保", "hospital.friend.update")["msg"]
                  ["resultCode"],
              "0");
    Json mine = patients(one)["msg"]["friendDtlLst"];
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["mobileNo"], "13600000000");
    // The operator's record is shared by all users: after the first user's update, the second
    // user's plain save with the same data no longer conflicts and answers "0".
    EXPECT_EQ(savePatient(two, "黄志强", operatorKnown, "13600000000", "市医保")["msg"]["resultCode"], "0")
        << "the record now holds the form's data";

    answer = savePatient(one, "吴美玲", hospitalKnown, "13600000001", "自费");
    EXPECT_EQ(answer["msg"]["resultCode"], "203");
    EXPECT_EQ(answer["msg"]["friendName"], "吴美玲");
    EXPECT_EQ(answer["msg"]["mobileNo"], "13900000022");
    EXPECT_EQ(savePatient(one, "吴美玲", hospitalKnown, "13600000001", "自费", "hospital.friend.update")["msg"]
                  ["resultCode"],
              "204")
        << "the operator cannot replace the hospital's record";
    // The correction changes the hospital's record and adds no patient. The save after it answers
    // "0", where a patient already in the list would give "201".
    ASSERT_EQ(one.call("hospital.edit.register.req",
                       {{"clazz", "HospitalRegisterReq"},
                        {"hospitalPatientInfo", {{"clazz", "HospitalPatientInfo"}, {"phone", "13600000001"},
                                                 {"idCard", hospitalKnown}, {"insureType", "自费"}, {"name", "吴美玲"}}},
                        {"hospitalPatientRegInfo", {{"clazz", "HospitalPatientRegInfo"}}}})["msg"]["resultCode"],
              "0");
    EXPECT_EQ(savePatient(one, "吴美玲", hospitalKnown, "13600000001", "自费")["msg"]["resultCode"], "0");
    // The two are the person added by the update and the one added after the correction; the "203"
    // and "204" answers added nobody.
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 2u);
}

// Patients, appointments and the corrected records outlive a restart; a kept state that does not read changes
// nothing.
TEST_F(HospitalServiceTest, TheStateIsKeptAndRestored) {
    int changes = 0;
    // Counts the service's change notices, which tell a listener when the state is worth saving
    // again.
    hospital_.onChange([&changes] { ++changes; });
    Handset one = signedIn("13800000001", "secret1");
    ASSERT_EQ(addPatient(one, "林小红", "690102199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(bookSlot(one, "690102199001011234", Slot{})["msg"]["resultCode"], "0");
    ASSERT_EQ(savePatient(one, "黄志强", HospitalService::kOperatorKnownId, "13600000000", "市医保",
                          "hospital.friend.update")["msg"]["resultCode"],
              "0");
    // One notice each for the patient, the booking and the update. The update both replaces a
    // record and adds a patient, yet it counts once.
    EXPECT_EQ(changes, 3);
    patients(one);
    EXPECT_EQ(changes, 3) << "reading changes nothing";

    // A second service on no server stands for the process after a restart. It gets its data from
    // restore() alone, so equal states mean that nothing was lost on the way.
    HospitalService restarted({.today = [] { return std::string("2026-12-14"); }});
    ASSERT_TRUE(restarted.restore(hospital_.state()));
    EXPECT_EQ(restarted.state(), hospital_.state());
    EXPECT_EQ(restarted.activeBookings(), 1u);

    Json damaged = hospital_.state();
    // A text where the state has another type. The rest of the document is intact, so a single
    // wrong field must be enough to refuse it all.
    damaged["appointments"][0]["quit"] = "no";
    EXPECT_FALSE(restarted.restore(damaged));
    Json stranger = hospital_.state();
    stranger["people"].push_back({{"idNo", "1"}, {"friendName", "x"}, {"mobileNo", ""}, {"insureType", ""}});
    EXPECT_FALSE(restarted.restore(stranger)) << "only the known people's records are kept";
    EXPECT_FALSE(restarted.restore(Json::array()));
    // Three refused restores later the earlier contents are still there: a restore takes the whole
    // document or leaves the service as it was.
    EXPECT_EQ(restarted.state(), hospital_.state());
    // A null state is accepted and empties the service, unlike the array above, which is refused.
    ASSERT_TRUE(restarted.restore(Json()));
    EXPECT_EQ(restarted.activeBookings(), 0u);
}

}  // namespace
}  // namespace sandbox
