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
    Handset signedIn(const std::string& phone, const std::string& password) {
        Handset h{server_.port(), {}};
        EXPECT_EQ(h.signIn(phone, password)["msg"]["result"], "OK");
        return h;
    }
    static Json addPatient(Handset& h, const std::string& name, const std::string& idNo) {
        return h.call("hospital.friend.save", {{"clazz", "HospitalFriendReq"}, {"friendName", name}, {"idNo", idNo},
                                               {"mobileNo", "13800000001"}, {"insureType", "市医保"}});
    }
    static Json patients(Handset& h) { return h.call("hospital.friend.list", {{"clazz", "HospitalFriendListReq"}}); }
    static Json book(Handset& h, const std::string& idCard, const std::string& start, const std::string& end) {
        return h.call("hospital.get.register.req",
                      {{"clazz", "HospitalRegisterReq"},
                       {"hospitalPatientInfo", {{"phone", "13800000001"}, {"idCard", idCard}, {"insureType", "市医保"},
                                                {"name", "林小红"}}},
                       {"hospitalPatientRegInfo", {{"hospName", "白湾市第一人民医院"}, {"departName", "内科"},
                                                   {"doctorName", ""}, {"fetchDateTime", "2026-12-14"},
                                                   {"startTime", start}, {"endTime", end}, {"regWorkType", "上午"}}}});
    }
    static Json history(Handset& h, const std::string& idCard) {
        return h.call("hospital.get.reg.info", {{"clazz", "HospitalRegInfoReq"}, {"patientIdentify", idCard}});
    }
    static Json pool(Handset& h) {
        return h.call("hospital.get.reg.pool", {{"clazz", "HospitalPoolReq"}, {"hosptialName", "白湾市第一人民医院"},
                                                {"departName", "内科"}, {"doctorName", ""},
                                                {"workDate", "2026-12-14"}, {"workType", ""}});
    }

    AccountService accounts_;
    HospitalService hospital_{{.today = [] { return std::string("2026-12-14"); }}};
    OperatorServer server_{testKeys()};
    std::string first_, second_;
};

TEST_F(HospitalServiceTest, PatientsAreKeptPerUserAndAnIdentityNumberOncePerUser) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "350203199001011234")["msg"]["resultCode"], "0");
    Json again = addPatient(one, "林小红", "350203199001011234");
    EXPECT_EQ(again["msg"]["resultCode"], "201") << "the same identity number twice for one user";

    Json mine = patients(one);
    ASSERT_EQ(mine["msg"]["friendDtlLst"].size(), 1u);
    EXPECT_EQ(mine["msg"]["friendDtlLst"][0]["friendName"], "林小红");
    EXPECT_EQ(patients(two)["msg"]["friendDtlLst"].size(), 0u) << "another user's patients are not shown";

    // Another user may add the same person; the answer says nothing of the first user's entry.
    Json theirs = addPatient(two, "林小红", "350203199001011234");
    EXPECT_EQ(theirs["msg"]["resultCode"], "0");
    EXPECT_FALSE(theirs["msg"].contains("friendName"));

    // A deletion by another user leaves the patient where it is.
    const std::string friendId = mine["msg"]["friendDtlLst"][0]["friendId"];
    EXPECT_EQ(two.call("hospital.friend.del", {{"clazz", "HospitalFriendDelReq"}, {"friendId", friendId}})["msg"]
                  ["resultCode"],
              "204");
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 1u);
}

TEST_F(HospitalServiceTest, ASlotIsBookedOnceAndFreeAgainWhenCancelled) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "350203199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(addPatient(two, "陈大文", "350203198502021235")["msg"]["resultCode"], "0");

    Json booked = book(one, "350203199001011234", "08:00", "08:30");
    ASSERT_EQ(booked["msg"]["resultCode"], "0");
    EXPECT_EQ(booked["msg"]["fetchTime"], "2026-12-14 08:00");
    EXPECT_FALSE(booked["msg"]["clinicSerialNo"].get<std::string>().empty());
    EXPECT_EQ(pool(one)["msg"]["hpisList"][0]["leftNum"], "0") << "the booked slot shows as full";
    EXPECT_EQ(pool(one)["msg"]["hpisList"][1]["leftNum"], "1");

    EXPECT_EQ(book(one, "350203199001011234", "08:00", "08:30")["msg"]["resultCode"], "301") << "the same user again";
    EXPECT_EQ(book(two, "350203198502021235", "08:00", "08:30")["msg"]["resultCode"], "301") << "another user";
    EXPECT_EQ(hospital_.activeBookings(), 1u);

    // Cancelled, the slot is free again, and the appointment stays in the history as cancelled.
    Json mine = history(one, "350203199001011234");
    ASSERT_EQ(mine["msg"]["hospitalPatientRegInfoList"].size(), 1u);
    Json record = mine["msg"]["hospitalPatientRegInfoList"][0];
    EXPECT_EQ(two.call("hospital.del.register.req", {{"clazz", "HospitalRegisterReq"}, {"hospitalPatientRegInfo", record}})
                  ["msg"]["resultCode"],
              "304")
        << "another user cannot cancel it";
    ASSERT_EQ(one.call("hospital.del.register.req", {{"clazz", "HospitalRegisterReq"}, {"hospitalPatientRegInfo", record}})
                  ["msg"]["resultCode"],
              "0");
    EXPECT_EQ(history(one, "350203199001011234")["msg"]["hospitalPatientRegInfoList"][0]["isQuit"], "1");
    EXPECT_EQ(book(two, "350203198502021235", "08:00", "08:30")["msg"]["resultCode"], "0");
}

TEST_F(HospitalServiceTest, AppointmentsAreListedForTheirOwnUserOnly) {
    Handset one = signedIn("13800000001", "secret1");
    Handset two = signedIn("13800000002", "secret2");
    ASSERT_EQ(addPatient(one, "林小红", "350203199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(addPatient(two, "林小红", "350203199001011234")["msg"]["resultCode"], "0");
    ASSERT_EQ(book(one, "350203199001011234", "08:00", "08:30")["msg"]["resultCode"], "0");
    ASSERT_EQ(book(two, "350203199001011234", "08:30", "09:00")["msg"]["resultCode"], "0");

    Json mine = history(one, "350203199001011234");
    ASSERT_EQ(mine["msg"]["hospitalPatientRegInfoList"].size(), 1u);
    EXPECT_EQ(mine["msg"]["hospitalPatientRegInfoList"][0]["clinicDateTime"], "2026-12-14 08:00-08:30");
    EXPECT_EQ(mine["msg"]["name"], "林小红");
    Json theirs = history(two, "350203199001011234");
    ASSERT_EQ(theirs["msg"]["hospitalPatientRegInfoList"].size(), 1u) << "the same person, booked by another user";
    EXPECT_EQ(theirs["msg"]["hospitalPatientRegInfoList"][0]["clinicDateTime"], "2026-12-14 08:30-09:00");
}

// Refused: nobody signed in, a request naming another user, a patient the user has not added, a slot or hospital
// that does not exist, an incomplete patient.
TEST_F(HospitalServiceTest, RefusesWhatTheUserMayNotOrCannotBook) {
    Handset one = signedIn("13800000001", "secret1");
    ASSERT_EQ(addPatient(one, "林小红", "350203199001011234")["msg"]["resultCode"], "0");
    Handset nobody{server_.port(), {}};

    EXPECT_EQ(patients(nobody)["result"], "ERR_AUTH");
    EXPECT_EQ(book(nobody, "350203199001011234", "08:00", "08:30")["result"], "ERR_AUTH");
    EXPECT_EQ(one.call("hospital.friend.list", {{"clazz", "HospitalFriendListReq"}, {"userId", second_}})["result"],
              "EC7");
    EXPECT_EQ(book(one, "350203198502021235", "08:00", "08:30")["msg"]["resultCode"], "302") << "not the user's patient";
    EXPECT_EQ(book(one, "350203199001011234", "08:10", "08:40")["msg"]["resultCode"], "303") << "no such slot";
    Json unknown = one.call("hospital.get.register.req",
                            {{"clazz", "HospitalRegisterReq"},
                             {"hospitalPatientInfo", {{"idCard", "350203199001011234"}}},
                             {"hospitalPatientRegInfo", {{"hospName", "没有的医院"}, {"fetchDateTime", "2026-12-14"},
                                                         {"startTime", "08:00"}, {"endTime", "08:30"}}}});
    EXPECT_EQ(unknown["msg"]["resultCode"], "303") << "no such hospital";
    EXPECT_EQ(addPatient(one, "", "350203198502021235")["msg"]["resultCode"], "201") << "no name";
    EXPECT_EQ(hospital_.activeBookings(), 0u);
    EXPECT_EQ(patients(one)["msg"]["friendDtlLst"].size(), 1u);
}

}  // namespace
}  // namespace sandbox
