/*
 * Builds the JSON parameters of the hospital server calls, turns their replies into plain records
 * and applies the booking rules to those records. A request goes out in a fixed shape where unused
 * fields are empty strings; on the way back the list parsers skip elements that are not objects,
 * and a missing list gives an empty vector rather than an error. Numbers stay text in the records
 * and are converted only when a rule compares or prints them. Patients, schedules and insurance
 * types can also be rebuilt from settings values, which use the server's own member names. The
 * history parser writes the patient's data into each record, and search, fetch times and
 * cancelling depend on that.
 */
#include "app/hospital/HospitalMethods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/dates.h"

namespace Townpass::hospital {
namespace {

using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

// The leading decimal integer of a text; 0 when there is none.
long leadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
// A text read as a single-precision number, as the fees are; 0 when it does not read.
float amountOf(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// 64 bytes hold the longest finite float: 39 digits before the point, a sign, the point and two
// decimals. 12.5 gives "12.50".
std::string twoDecimals(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.2f", static_cast<double>(value));
    return buffer;
}

// Common body of the hospital list and both schedule calls. The schedule calls add "isExpert" to
// the result; the hospital list goes without it.
JSON homeRequest(std::string pageIndex, std::string hospitalName, std::string beginDate) {
    return JSON{{"uuid", UUIDFromVendor()},  {"clazz", "HospitalHomeReq"},       {"userId", currentUserID()},
                {"longitude", ""},           {"latitude", ""},                   {"pageIndex", std::move(pageIndex)},
                {"hospitalName", std::move(hospitalName)}, {"beginDate", std::move(beginDate)}, {"endDate", ""}};
}

// The account map and the registration list are explicitly an empty object and an empty array, so
// they are sent as {} and [] and not as null.
JSON patientInfo(const PatientInfo& p) {
    return JSON{{"clazz", "HospitalPatientInfo"}, {"phone", p.phone},         {"idCard", p.idCard},
                {"insureType", p.insureType},      {"name", p.name},           {"payAccountMap", JSON::object()},
                {"hospitalPatientRegInfoList", JSON::array()}};
}

// Shared by save, update and delete. The id comes only from `friendId`; p.friendId is not read, so
// an id inside the patient never reaches the server by this way.
JSON friendDetail(const Patient& p, const std::string& friendId) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "FriendDtl"},       {"userId", currentUserID()},
                {"idNo", p.idNo},           {"mobileNo", p.mobileNo},     {"friendId", friendId},
                {"insureType", p.insureType}, {"friendName", p.friendName}};
}

// The fields are filled by position and are all strings: a changed order here or in Patient would
// still compile and silently swap values.
Patient patientOf(const JSON& item) {
    return {memberText(item, "friendId"), memberText(item, "friendName"), memberText(item, "idNo"),
            memberText(item, "mobileNo"), memberText(item, "insureType")};
}

// Reads the same-day reply, the expert reply and the stored schedule alike. Whichever lists are
// present get filled: schedules directly under a department supply its remark, doctors supply the
// rest.
std::vector<Department> departmentsOf(const JSON& msg) {
    std::vector<Department> out;
    const JSON* list = listMember(msg, "hospitalDepartSmpList");
    if (!list) return out;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        Department department{memberText(item, "departName"), {}, {}};
        // The empty test must come before front(), which is undefined on an empty array. Later
        // schedules of the department do not affect the remark.
        if (const JSON* schedules = listMember(item, "hospitalDepartSchedualSmpList");
            schedules && !schedules->empty() && schedules->front().is_object())
            department.remark = memberText(schedules->front(), "remark");
        // The department's name is copied into each doctor because workingDays later filters a
        // flat list of doctors by it. The copy has to happen before the department is moved into
        // the result.
        if (const JSON* doctors = listMember(item, "hospitalDoctorSmpList")) {
            for (const auto& d : *doctors) {
                if (!d.is_object()) continue;
                Doctor doctor{memberText(d, "docName"), department.departName, {}};
                if (const JSON* entries = listMember(d, "hospitalDocSchedualSmpList"))
                    for (const auto& e : *entries)
                        if (e.is_object())
                            doctor.schedules.push_back({memberText(e, "workDate"), memberText(e, "workType"),
                                                        memberText(e, "workStatus"), memberText(e, "leftNum"),
                                                        memberText(e, "expertFee"), memberText(e, "remark")});
                department.doctors.push_back(std::move(doctor));
            }
        }
        out.push_back(std::move(department));
    }
    return out;
}

// None means the reply has no such object at all. An object lacking one of the two fees still
// gives Fees, with that text empty, which feeText prints as "0.00".
std::optional<Fees> feesOf(const JSON& msg, std::string_view name) {
    const JSON* fees = objectMember(msg, name);
    if (!fees) return std::nullopt;
    return Fees{memberText(*fees, "registryFee"), memberText(*fees, "clinicFee")};
}

}  // namespace

// ---- records

pf::Value patientValue(const Patient& p) {
    // The keys are those of the server's "friendDtlLst" elements, so patientsFrom reads a list
    // built from these values and a list stored as received in the same way.
    return pf::Value(pf::Dict{{"friendId", p.friendId},
                              {"friendName", p.friendName},
                              {"idNo", p.idNo},
                              {"mobileNo", p.mobileNo},
                              {"insureType", p.insureType}});
}

std::vector<Patient> patientsFrom(const pf::Value& list) {
    std::vector<Patient> out;
    // A setting that was never written, or holds something else, reads as no patients.
    if (!list.isArray()) return out;
    for (const pf::Value& item : list.asArray()) {
        if (!item.isDict()) continue;
        out.push_back({memberText(item, "friendId"), memberText(item, "friendName"), memberText(item, "idNo"),
                       memberText(item, "mobileNo"), memberText(item, "insureType")});
    }
    return out;
}

// A missing member comes back as "", so callers compare directly, as cancelButtonOf does with
// "isQuit", without testing for presence first.
std::string Appointment::field(std::string_view name) const { return memberText(record, name); }

pf::Value scheduleValue(const std::vector<Department>& departments) {
    // Written with the member names of the expert reply so that scheduleFrom can use the reply's
    // parser; renaming a key on one side only would lose that data. A doctor's departName is not
    // written, since departmentsOf restores it from the enclosing department. The department's
    // remark is not kept and reads back empty.
    pf::Array out;
    for (const Department& d : departments) {
        pf::Array doctors;
        for (const Doctor& doctor : d.doctors) {
            pf::Array schedules;
            for (const DoctorSchedule& s : doctor.schedules)
                schedules.push_back(pf::Dict{{"workDate", s.workDate}, {"workType", s.workType},
                                             {"workStatus", s.workStatus}, {"leftNum", s.leftNum},
                                             {"expertFee", s.expertFee}, {"remark", s.remark}});
            doctors.push_back(pf::Dict{{"docName", doctor.docName}, {"hospitalDocSchedualSmpList", schedules}});
        }
        out.push_back(pf::Dict{{"departName", d.departName}, {"hospitalDoctorSmpList", doctors}});
    }
    return pf::Value(std::move(out));
}

std::vector<Department> scheduleFrom(const pf::Value& value) {
    if (!value.isArray()) return {};
    // Wrapping the array under the reply's list name makes it look like a "msg", so stored and
    // fresh schedules pass through one parser.
    return departmentsOf(JSON{{"hospitalDepartSmpList", jsonFromValue(value)}});
}

std::vector<std::string> storedInsureTypes() {
    std::vector<std::string> out;
    // This is the list FriendList::parse hands out as insureTypeList. An element without "str"
    // still adds an empty text, while one that is not a dictionary adds nothing.
    const pf::Value list = setting(kHospitalPayType);
    if (!list.isArray()) return out;
    for (const pf::Value& item : list.asArray())
        if (item.isDict()) out.push_back(memberText(item, "str"));
    return out;
}

// ---- parameters

Parameters FriendList::parameters(const Request&) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdStr"}, {"id", currentUserID()}, {"str", ""}};
}
Parameters FriendSave::parameters(const Request& r) { return friendDetail(r, ""); }
Parameters FriendUpdate::parameters(const Request& r) { return friendDetail(r, ""); }
// Only the id identifies the patient to delete; the empty Patient makes the personal fields go out
// as empty strings.
Parameters FriendDelete::parameters(const Request& r) { return friendDetail(Patient{}, r.friendId); }
// Uses the same request class as Register, but the registration part carries nothing except its
// "clazz": only the patient's data is being corrected.
Parameters EditRegister::parameters(const Request& r) {
    return JSON{{"clazz", "HospitalRegisterReq"},
                {"hospitalPatientInfo", patientInfo(r)},
                {"hospitalPatientRegInfo", JSON{{"clazz", "HospitalPatientRegInfo"}}}};
}
Parameters HospitalList::parameters(const Request&) { return homeRequest("0", "", ""); }
Parameters DepartmentSchedules::parameters(const Request& r) {
    // The begin date is sent here, unlike in ExpertSchedules, which takes the same request type
    // but passes an empty date and sets "isExpert" to "1".
    JSON p = homeRequest(r.pageIndex, r.hospitalName, r.beginDate);
    p["isExpert"] = "0";
    return p;
}
Parameters ExpertSchedules::parameters(const Request& r) {
    JSON p = homeRequest(r.pageIndex, r.hospitalName, "");
    p["isExpert"] = "1";
    return p;
}
// Same "clazz" as homeRequest, with a department added and the page left empty. The answer has no
// department in it, so the caller must remember which one it asked for.
Parameters LeftNumbers::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "HospitalHomeReq"}, {"userId", currentUserID()},
                {"longitude", ""},          {"latitude", ""},             {"pageIndex", ""},
                {"hospitalName", r.hospitalName}, {"departName", r.departName}, {"beginDate", r.beginDate},
                {"endDate", ""},            {"isExpert", "1"}};
}
Parameters RegistrationPool::parameters(const Request& r) {
    // "hosptialName" is the server's spelling.
    return JSON{{"uuid", UUIDFromVendor()},   {"clazz", "HospitalPoolReq"}, {"hosptialName", r.hospitalName},
                {"departName", r.departName}, {"doctorName", r.doctorName}, {"workDate", r.workDate},
                {"workType", r.workType}};
}
Parameters Register::parameters(const Request& r) {
    return JSON{{"clazz", "HospitalRegisterReq"},
                {"hospitalPatientInfo", patientInfo(r.patient)},
                {"hospitalPatientRegInfo", JSON{{"clazz", "HospitalPatientRegInfo"},
                                                {"hospName", r.hospName},
                                                {"departName", r.departName},
                                                {"doctorName", r.doctorName},
                                                {"fetchDateTime", r.fetchDateTime},
                                                {"startTime", r.startTime},
                                                {"endTime", r.endTime},
                                                {"regWorkType", r.regWorkType}}}};
}
// The identity is the only value sent; the department, doctor, hospital and date fields stay
// empty.
Parameters RegistrationHistory::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "HospitalRegInfoReq"}, {"departName", ""},
                {"doctorName", ""},         {"patientIdentify", r.patientIdentify}, {"patientSN", ""},
                {"hospitalName", ""},       {"beginDate", ""},                   {"endDate", ""}};
}
Parameters CancelRegister::parameters(const Request& r) {
    // Works on a copy, so the caller's appointment keeps its fields. RegistrationHistory::parse
    // wrote "name", "phone" and "idCard" into the record; they are taken out together with
    // "clinicSN", and the patient's data travels in "hospitalPatientInfo" instead.
    pf::Dict record = r.record;
    for (const char* added : {"clinicSN", "idCard", "name", "phone"}) record.erase(added);
    return JSON{{"clazz", "HospitalRegisterReq"},
                {"hospitalPatientInfo", patientInfo(r.patient)},
                {"hospitalPatientRegInfo", jsonFromValue(pf::Value(std::move(record)))}};
}

// ---- parsers

pf::Result<FriendList::Reply> FriendList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    // Starts as an empty array so that a reply without the list yields a value patientsFrom and
    // other array readers accept, not a null.
    out.patientList = pf::Value(pf::Array{});
    if (const JSON* list = listMember(*msg, "friendDtlLst")) {
        for (const auto& item : *list)
            if (item.is_object()) out.patients.push_back(patientOf(item));
        // The raw list is kept whole, including elements skipped above; patientsFrom skips what is
        // not a dictionary when it reads the list back.
        out.patientList = valueFromJSON(*list);
    }
    out.insureTypeList = pf::Value(pf::Array{});
    if (const JSON* types = listMember(*msg, "insureTypeList")) {
        for (const auto& item : *types)
            if (item.is_object()) out.insureTypes.push_back(memberText(item, "str"));
        out.insureTypeList = valueFromJSON(*types);
    }
    out.insureTypeDetail = memberText(*msg, "insureTypeDetail");
    return out;
}

pf::Result<SaveAnswer> FriendSave::parse(const Townpass::Reply& reply) {
    // Read without the envelope check: a reply without a readable "msg" is a save with no code (nothing happens).
    const JSON* msg = reply.msg();
    if (!msg) return SaveAnswer{};
    // The last three texts are the server's data for the patient, which mismatchText shows to the
    // user for comparison with the form.
    return SaveAnswer{memberText(*msg, "resultCode"), memberText(*msg, "resultMsg"), memberText(*msg, "friendName"),
                      memberText(*msg, "mobileNo"), memberText(*msg, "insureType")};
}

pf::Result<HospitalList::Reply> HospitalList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    if (const JSON* list = listMember(*msg, "hospitalSmpList"))
        for (const auto& item : *list)
            if (item.is_object())
                out.hospitals.push_back({memberText(item, "hospName"), memberText(item, "phone"),
                                         memberText(item, "grade"), memberText(item, "address"),
                                         memberText(item, "intro")});
    out.rule = memberText(*msg, "rule");
    out.todayShort = memberText(*msg, "todayShort");
    return out;
}

pf::Result<std::vector<Department>> DepartmentSchedules::parse(const Townpass::Reply& reply) {
    return departmentsOf(*PF_TRY(msgOf(reply, name)));
}
pf::Result<std::vector<Department>> ExpertSchedules::parse(const Townpass::Reply& reply) {
    return departmentsOf(*PF_TRY(msgOf(reply, name)));
}

pf::Result<std::vector<LeftNumber>> LeftNumbers::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    std::vector<LeftNumber> out;
    // "workDate" is read as an optional, unlike the other fields: doctorDay takes an absent date
    // as matching any day, whereas an empty text would match none.
    if (const JSON* list = listMember(*msg, "hospitalDocLeftNumSmpList"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "doctorName"), textMember(item, "workDate"),
                               memberText(item, "workType"), memberText(item, "leftNum")});
    return out;
}

pf::Result<Pool> RegistrationPool::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Pool out;
    if (const JSON* list = listMember(*msg, "hpisList"))
        for (const auto& item : *list)
            if (item.is_object())
                out.slots.push_back(
                    {memberText(item, "startTime"), memberText(item, "endTime"), memberText(item, "leftNum")});
    // The two fee objects are independent and either may be none; choosing between them is left to
    // the caller.
    out.doctorFees = feesOf(*msg, "hospitalDoctorSmp");
    out.departFees = feesOf(*msg, "hospitalDepartSmp");
    return out;
}

pf::Result<Booking> Register::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return Booking{memberText(*msg, "resultCode"), memberText(*msg, "resultMsg"), memberText(*msg, "clinicSerialNo"),
                   memberText(*msg, "fetchTime")};
}

pf::Result<History> RegistrationHistory::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // The patient's data stands once in the reply, beside the list, and must be read before the
    // loop that copies it into the records.
    History out{{}, memberText(*msg, "name"), memberText(*msg, "phone"), memberText(*msg, "idCard")};
    if (const JSON* list = listMember(*msg, "hospitalPatientRegInfoList")) {
        for (const auto& item : *list) {
            if (!item.is_object()) continue;
            pf::Value record = valueFromJSON(item);
            Appointment appointment{record.isDict() ? record.asDict() : pf::Dict{}};
            // These replace members of the same name in the server's record. searchAppointments
            // looks in them, and fetchTimeText builds its key from "idCard".
            appointment.record.set("name", out.name);
            appointment.record.set("phone", out.phone);
            appointment.record.set("idCard", out.idCard);
            // Inserting at the front reverses the order: a reply of A, B, C ends as C, B, A.
            out.appointments.insert(out.appointments.begin(), std::move(appointment));
        }
    }
    return out;
}

// ---- rules

std::optional<std::string> patientProblem(const Patient& form, bool agreed) {
    // An empty text still means failure. Callers must test whether the result has a value, not
    // whether its text is empty, or a wrong identity number would pass.
    if (!isValidICNumber(form.idNo)) return std::string();
    if (form.friendName.empty()) return std::string("请输入姓名");
    // Shared with the update, so the phone is checked before the insurance type in both cases, and
    // the agreement comes after them.
    if (auto problem = updateProblem(form)) return problem;
    if (!agreed) return std::string("您必须同意服务协议才能继续");
    return std::nullopt;
}

// A match that gives no result at all counts as no match, so the number is then refused with the
// phone message.
std::optional<std::string> updateProblem(const Patient& form) {
    // The server's phone pattern, searched without the shared check's own message: the booking says its own.
    if (!phonePatternMatches(TownpassPlartform::setting(kPhoneNumRegKey).stringOr(), form.mobileNo).value_or(false))
        return std::string(kInvalidPhoneText);
    if (form.insureType.empty()) return std::string("请选择就诊类型");
    return std::nullopt;
}

std::string mismatchText(const SaveAnswer& a) {
    return "预约人信息与服务器不匹配，是否更新当前信息到服务器？服务器信息为：\n姓名：" + a.friendName + "\n手机号：" +
           a.mobileNo + "\n医保类型：" + a.insureType;
}

// Text without a leading number converts to 0 and therefore counts as full; only an empty text is
// free without a number. "3" is free, "0" is not.
bool slotIsFree(const Slot& slot) { return slot.leftNum.empty() || leadingNumber(slot.leftNum) >= 1; }

// Without a chosen half-day the colon is dropped and the time compared as a number: "08:30"
// becomes 830 and "12:00" 1200, both morning, while "12:01" becomes 1201, afternoon. The start
// must be hours and minutes only, since seconds would add two digits. An empty start reads as 0,
// so morning.
std::string regWorkType(const std::optional<std::string>& workType, const std::string& startTime) {
    if (workType && !workType->empty()) return *workType;
    std::string digits;
    for (char c : startTime)
        if (c != ':') digits += c;
    return leadingNumber(digits) < 1201 ? "上午" : "下午";
}

// Conversion stops at the first character that is not part of the number, so "12.5元" prints as
// "12.50".
std::string feeText(const std::optional<std::string>& fee) { return twoDecimals(fee ? amountOf(*fee) : 0.0F); }

std::string dayAfter(const std::string& date, long days) {
    auto start = pf::parseDate(date, "yyyy-MM-dd");
    if (!start) return {};
    // Dates are handled in seconds, 86400 to a day, so month and year ends need no special
    // handling. Negative `days` go back.
    return pf::formatDate(*start + static_cast<double>(days) * 86400, "yyyy-MM-dd");
}

std::optional<long> daysBetween(const std::string& from, const std::string& to) {
    auto a = pf::parseDate(from, "yyyy-MM-dd");
    auto b = pf::parseDate(to, "yyyy-MM-dd");
    if (!a || !b) return std::nullopt;
    // Truncation is toward zero: 1.9 days count as 1 and -0.5 as 0. The same day gives 0 and an
    // earlier `to` a negative number.
    return static_cast<long>(std::trunc((*b - *a) / 86400));
}

std::string weekdayText(const std::string& date) {
    static constexpr const char* kNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    auto at = pf::parseDate(date, "yyyy-MM-dd");
    if (!at) return {};
    // The weekday counts from 1 for Sunday, hence the shift by one: 2 picks kNames[1], "星期一". The
    // range test keeps the index inside the array.
    const int weekday = pf::components(*at, pf::TimeZone::device()).weekday;
    return weekday >= 1 && weekday <= 7 ? kNames[weekday - 1] : "";
}

std::string dateWithWeekday(const std::string& date, std::string_view pattern) {
    auto at = pf::parseDate(date, "yyyy-MM-dd");
    // An unreadable date is returned as it came, so the screen still has something to show;
    // dayAfter and weekdayText return "" in that case.
    if (!at) return date;
    return pf::formatDate(*at, pattern) + " " + weekdayText(date);
}

DoctorDay doctorDay(const Doctor& doctor, const std::string& day, const std::vector<LeftNumber>& leftNumbers) {
    // The status comes from the doctor's own schedule even when the counts come from
    // `leftNumbers`. With several entries on the day the last one that is not "正常" wins, and an
    // empty status counts as one of them.
    DoctorDay out;
    for (const DoctorSchedule& s : doctor.schedules)
        if (s.workDate == day && s.workStatus != "正常") out.status = s.workStatus;
    // Free outranks Full whatever the order of entries: "0" then "3" goes from Full to Free, and
    // "3" then "0" stays Free because only NotOffered can become Full.
    auto mark = [](HalfDayState& half, const std::string& leftNum) {
        const bool free = leftNum.empty() || leadingNumber(leftNum) > 0;
        if (free)
            half = HalfDayState::Free;
        else if (half == HalfDayState::NotOffered)
            half = HalfDayState::Full;
    };
    // An entry without a date applies to any day. A work type other than the two half-days changes
    // nothing.
    auto take = [&](const std::optional<std::string>& workDate, const std::string& workType,
                    const std::string& leftNum) {
        if (workDate && *workDate != day) return;
        if (workType == "上午") mark(out.morning, leftNum);
        if (workType == "下午") mark(out.afternoon, leftNum);
    };
    // The two sources are never mixed. Once `leftNumbers` has any entry, a doctor missing from it
    // shows both half-days as NotOffered, even with entries in the schedule. Matching is by name
    // alone, so the numbers should belong to the doctor's department.
    if (leftNumbers.empty()) {
        for (const DoctorSchedule& s : doctor.schedules) take(s.workDate, s.workType, s.leftNum);
    } else {
        for (const LeftNumber& l : leftNumbers)
            if (l.doctorName == doctor.docName) take(l.workDate, l.workType, l.leftNum);
    }
    // Runs last so that it overrides the counts. A closed day turns Free into Full but leaves
    // NotOffered alone, so a half-day the doctor never had does not appear as full.
    if (out.status) {
        if (out.morning == HalfDayState::Free) out.morning = HalfDayState::Full;
        if (out.afternoon == HalfDayState::Free) out.afternoon = HalfDayState::Full;
    }
    return out;
}

std::vector<long> workingDays(const std::vector<Doctor>& doctors, const std::string& department,
                              const std::string& today) {
    std::vector<long> days;
    for (const Doctor& d : doctors) {
        // Relies on departmentsOf having put the department's name into each doctor.
        if (department != "所有部门" && d.departName != department) continue;
        for (const DoctorSchedule& s : d.schedules) {
            auto offset = daysBetween(today, s.workDate);
            // Today, past days, unreadable dates and repeats are dropped: offsets 3, 0, 1, 3 end
            // as 1, 3. The work status is not looked at, so a closed day is still listed and
            // doctorDay is what marks it.
            if (offset && *offset >= 1 && std::find(days.begin(), days.end(), *offset) == days.end())
                days.push_back(*offset);
        }
    }
    std::sort(days.begin(), days.end());
    return days;
}

std::optional<std::string> expertFeeOf(const Doctor& doctor, const std::string& workType) {
    // The date is not compared, so the first entry of that half-day on any day sets the fee. A
    // matching entry with an empty fee gives "0.00", which differs from none.
    for (const DoctorSchedule& s : doctor.schedules)
        if (s.workType == workType) return twoDecimals(amountOf(s.expertFee));
    return std::nullopt;
}

std::vector<Appointment> searchAppointments(const std::vector<Appointment>& all, const std::string& text) {
    // Needed as a separate case: an empty text is found in any present field, but a record with
    // none of the searched fields would otherwise drop out.
    if (text.empty()) return all;
    static constexpr const char* kFields[] = {"hospName",     "departName", "doctorName",     "insurePay",
                                              "regDateTime",  "clinicSN",   "clinicDateTime", "regFromVendor",
                                              "idCard",       "phone",      "name",           "unpayedFee"};
    std::vector<Appointment> out;
    for (const Appointment& a : all)
        for (const char* field : kFields)
            if (auto value = textMember(a.record, field); value && value->find(text) != std::string::npos) {
                out.push_back(a);
                // One hit is enough; without the break an appointment matching in several fields
                // would be listed several times.
                break;
            }
    return out;
}

std::string totalFee(const Appointment& a) {
    // The sum is rounded, not its parts, and a missing part counts as 0: "12.5" and "3" give
    // "15.50".
    return twoDecimals(amountOf(a.field("insurePay")) + amountOf(a.field("selfPay")));
}

std::string fetchTimeKey(const std::string& idNo, const std::string& hospital, const std::string& doctor,
                         const std::string& clinicSN) {
    // Storing and looking up must join the same four texts in the same order. Changing this makes
    // the fetch times already stored unreachable.
    return idNo + hospital + doctor + clinicSN;
}

void rememberFetchTime(const std::string& key, const std::string& fetchTime) {
    const auto storeKey = perUserKey(kHospitalFetchTimeKey);
    pf::Value stored = setting(storeKey);
    // The whole dictionary is read, changed and written back so that other bookings keep their
    // times. A value that is not a dictionary is replaced by a new one, and an existing key is
    // overwritten.
    pf::Dict times = stored.isDict() ? stored.asDict() : pf::Dict{};
    times.set(key, fetchTime);
    saveSetting(storeKey, pf::Value(std::move(times)));
}

std::string fetchTimeText(const Appointment& a) {
    const pf::Value stored = setting(perUserKey(kHospitalFetchTimeKey));
    // The key is rebuilt from the history record, so a time is found only if it was remembered
    // with exactly the same identity number, hospital, doctor and "clinicSN".
    const std::string key = fetchTimeKey(a.field("idCard"), a.field("hospName"), a.field("doctorName"),
                                         a.field("clinicSN"));
    if (auto remembered = textMember(stored, key); remembered && !remembered->empty()) return *remembered;
    const std::string server = a.field("fetchDateTime");
    if (!server.empty()) return server;
    // A missing or non-numeric "isFetched" reads as 0 and so counts as not fetched. Past this line
    // the server's text is known to be empty, so a fetched appointment without a time shows
    // nothing.
    if (leadingNumber(a.field("isFetched")) == 0) return "尚未取号";
    return server;
}

CancelButton cancelButtonOf(const Appointment& a) {
    // Tested first, so an appointment already cancelled says so even when "enableBack" is "0" too.
    // When "enableBack" is absent the button stays enabled, as only an explicit "0" blocks it.
    if (a.field("isQuit") == "1") return {"已退号", false};
    if (a.field("enableBack") == "0") return {"已过期/不可退号", false};
    return {"退 号", true};
}

}  // namespace Townpass::hospital
