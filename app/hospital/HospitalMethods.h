// The hospital booking's records, its server methods (app/Classes/Common/ServerCall.h), each with its one parser,
// the keys it keeps in the settings, and the booking rules the screens share. Hospital replies pass the envelope
// check's hospital rule (a "msg" whose "clazz" names a hospital type needs "resultCode" "0"); the patient save is
// read without it, by its result code. Every record field is text, "" when absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::hospital {

// ---- records

// A patient the account keeps on the hospital server ("friendDtlLst").
struct Patient {
    std::string friendId, friendName, idNo, mobileNo, insureType;
    bool operator==(const Patient&) const = default;
};
pf::Value patientValue(const Patient& patient);
std::vector<Patient> patientsFrom(const pf::Value& list);

struct Hospital {
    std::string hospName, phone, grade, address, intro;
};

// One schedule entry of a doctor.
struct DoctorSchedule {
    std::string workDate, workType, workStatus, leftNum, expertFee, remark;
};
struct Doctor {
    std::string docName, departName;
    std::vector<DoctorSchedule> schedules;
};
struct Department {
    std::string departName;
    std::string remark;            // the first same-day schedule's "remark"
    std::vector<Doctor> doctors;   // the expert reply's doctors (each with the department's name)
};
// The numbers left of one doctor's half-day.
struct LeftNumber {
    std::string doctorName;
    std::optional<std::string> workDate;
    std::string workType, leftNum;
};
struct Slot {
    std::string startTime, endTime, leftNum;
};
struct Fees {
    std::string registryFee, clinicFee;
};
struct Pool {
    std::vector<Slot> slots;
    std::optional<Fees> doctorFees, departFees;
};
// What the patient save answers ("msg" read without the envelope check).
struct SaveAnswer {
    std::string resultCode, resultMsg, friendName, mobileNo, insureType;
};
// An accepted booking.
struct Booking {
    std::string resultCode, resultMsg, clinicSerialNo, fetchTime;
};
// One appointment of the history: the server's record as received (sent back to cancel it) and what is read of
// it, with the patient's name, phone and identity number of the reply.
struct Appointment {
    pf::Dict record;
    std::string field(std::string_view name) const;
};
struct History {
    std::vector<Appointment> appointments;  // in the reverse of the reply's order
    std::string name, phone, idCard;
};

// The patient object of a registration request.
struct PatientInfo {
    std::string phone, idCard, insureType, name;
};

// ---- methods

struct FriendList {
    static constexpr std::string_view name = "hospital.friend.list";
    struct Request {};
    struct Reply {
        std::vector<Patient> patients;
        pf::Value patientList;                  // "friendDtlLst" as received (kept per user)
        std::vector<std::string> insureTypes;   // the "str" of every "insureTypeList" element
        pf::Value insureTypeList;               // as received
        std::string insureTypeDetail;
    };
    static Parameters parameters(const Request&);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The save's result codes decide what the screen does; the reply is read without the envelope check.
struct FriendSave {
    static constexpr std::string_view name = "hospital.friend.save";
    static constexpr bool checksEnvelope = false;
    using Request = Patient;
    using Reply = SaveAnswer;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct FriendUpdate {
    static constexpr std::string_view name = "hospital.friend.update";
    using Request = Patient;
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
struct FriendDelete {
    static constexpr std::string_view name = "hospital.friend.del";
    struct Request { std::string friendId; };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
// The hospital side's correction of a patient's data (save code "203").
struct EditRegister {
    static constexpr std::string_view name = "hospital.edit.register.req";
    static constexpr std::string_view personalFields[] = {"name", "idCard"};
    using Request = PatientInfo;
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
struct HospitalList {
    static constexpr std::string_view name = "hospital.list";
    struct Request {};
    struct Reply {
        std::vector<Hospital> hospitals;
        std::string rule, todayShort;
    };
    static Parameters parameters(const Request&);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct ScheduleRequest {
    std::string pageIndex, hospitalName, beginDate;
};
// The same-day departments of a hospital.
struct DepartmentSchedules {
    static constexpr std::string_view name = "hospital.schedual.list";
    using Request = ScheduleRequest;
    using Reply = std::vector<Department>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The departments with their experts and the experts' schedules (the begin date is never sent).
struct ExpertSchedules {
    static constexpr std::string_view name = "hospital.expert.schedual.list";
    using Request = ScheduleRequest;
    using Reply = std::vector<Department>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct LeftNumbers {
    static constexpr std::string_view name = "hospital.expert.left.num.list";
    struct Request { std::string hospitalName, departName, beginDate; };
    using Reply = std::vector<LeftNumber>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct RegistrationPool {
    static constexpr std::string_view name = "hospital.get.reg.pool";
    struct Request { std::string hospitalName, departName, doctorName, workDate, workType; };
    using Reply = Pool;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct Register {
    static constexpr std::string_view name = "hospital.get.register.req";
    static constexpr std::string_view personalFields[] = {"name", "idCard"};
    struct Request {
        PatientInfo patient;
        std::string hospName, departName, doctorName, fetchDateTime, startTime, endTime, regWorkType;
    };
    using Reply = Booking;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct RegistrationHistory {
    static constexpr std::string_view name = "hospital.get.reg.info";
    static constexpr std::string_view personalFields[] = {"name", "idCard", "patientIdentify"};
    struct Request { std::string patientIdentify; };
    using Reply = History;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct CancelRegister {
    static constexpr std::string_view name = "hospital.del.register.req";
    static constexpr std::string_view personalFields[] = {"name", "idCard"};
    struct Request {
        PatientInfo patient;
        pf::Dict record;  // the appointment as received; what is not the server's own is left out when sent
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};

using HospitalMethods = MethodList<FriendList, FriendSave, FriendUpdate, FriendDelete, EditRegister, HospitalList,
                                   DepartmentSchedules, ExpertSchedules, LeftNumbers, RegistrationPool, Register,
                                   RegistrationHistory, CancelRegister>;

// ---- kept values

// The cached patient list (per user: perUserKey), shown before the server's list arrives; cleared at sign-out.
inline const SettingKey<pf::Value> kHospitalMembersKey{"kHospitalMembersKey"};
inline const SettingKey<pf::Value> kHospitalPayType{"kHospitalPayType"};   // "insureTypeList" as received
inline const SettingKey<std::string> kHospitalIntro{"kHospitalIntro"};     // "insureTypeDetail"
inline const SettingKey<std::string> kHospitalTodayKey{"kHospitalTodayKey"};  // the server's today, "yyyy-MM-dd"
// The fetch times of the user's bookings (per user: the keys hold identity numbers; cleared at sign-out).
inline const SettingKey<pf::Value> kHospitalFetchTimeKey{"kHospitalFetchTimeKey"};
// The expert schedule of a hospital (the hospital's name appended) and when it was asked for.
inline const SettingKey<pf::Value> kHospitalScheduleKey{"kHospitalScheduleKey"};
inline const SettingKey<double> kHospitalScheduleRequestTimeKey{"kHospitalScheduleRequestTimeKey"};

// An expert schedule as kept in the settings, and back (what does not read is left out).
pf::Value scheduleValue(const std::vector<Department>& departments);
std::vector<Department> scheduleFrom(const pf::Value& value);

// The insurance types last offered ("str" of each "insureTypeList" element; none when that is not a list).
std::vector<std::string> storedInsureTypes();

// ---- booking rules

// The four step titles of every step's header.
inline constexpr const char* kStepTitles[4] = {"填写\n资料", "选择\n医院", "选择就诊\n日期和\n医师", "确定\n预约"};

// The patient form's checks, in order: the message of the first that fails ("" for the identity check, which
// shows its own), none when all pass. `agreed`: the agreement box.
std::optional<std::string> patientProblem(const Patient& form, bool agreed);
// Before an update: the mobile number and the insurance type only.
std::optional<std::string> updateProblem(const Patient& form);
inline constexpr const char* kInvalidPhoneText = "请输入合法的手机号码";
inline constexpr const char* kTypeRetiredText = "园区医保卡已停用，请选择新的医保类型";
// The text of save codes "202" and "203" (the server's data for the typed identity number).
std::string mismatchText(const SaveAnswer& answer);

// A slot is full when its "leftNum" is a number below 1; empty or absent counts as free.
bool slotIsFree(const Slot& slot);
// "上午" or "下午": the half-day when one was chosen, else by the slot's start ("12:00" is still morning).
std::string regWorkType(const std::optional<std::string>& workType, const std::string& startTime);
// "%0.2f" of a fee read as a number; "0.00" for an unset or non-numeric fee.
std::string feeText(const std::optional<std::string>& fee);
// `date` ("yyyy-MM-dd") plus `days`, as "yyyy-MM-dd"; "" when `date` does not read.
std::string dayAfter(const std::string& date, long days);
// Whole days from `from` to `to` (both "yyyy-MM-dd"), truncated; none when one does not read.
std::optional<long> daysBetween(const std::string& from, const std::string& to);
// "星期一" ... "星期日" of a date; "" when it does not read.
std::string weekdayText(const std::string& date);
// "yyyy-MM-dd" rewritten with `pattern` ("yyyy/MM/dd", "yyyy年MM月dd日"), followed by a blank and the weekday.
std::string dateWithWeekday(const std::string& date, std::string_view pattern);

// The expert schedule's half-day of one doctor on `day`.
enum class HalfDayState { NotOffered, Free, Full };
struct DoctorDay {
    HalfDayState morning = HalfDayState::NotOffered, afternoon = HalfDayState::NotOffered;
    std::optional<std::string> status;  // the last status other than "正常" on that day (both half-days closed)
};
DoctorDay doctorDay(const Doctor& doctor, const std::string& day, const std::vector<LeftNumber>& leftNumbers);
// The day offsets (1 and more, ascending) on which the doctors of `department` ("所有部门": all) work.
std::vector<long> workingDays(const std::vector<Doctor>& doctors, const std::string& department,
                              const std::string& today);
// The expert fee of the doctor's first schedule entry of that half-day, "%0.2f"; none when no entry matches.
std::optional<std::string> expertFeeOf(const Doctor& doctor, const std::string& workType);

// The history's search: the appointments in which `text` occurs (exactly) in one of the searched fields.
std::vector<Appointment> searchAppointments(const std::vector<Appointment>& all, const std::string& text);
// The history's fee: "insurePay" + "selfPay", "%0.2f".
std::string totalFee(const Appointment& appointment);
// The key of a booking's fetch time.
std::string fetchTimeKey(const std::string& idNo, const std::string& hospital, const std::string& doctor,
                         const std::string& clinicSN);
// Records the fetch time of a booking for the signed-in user.
void rememberFetchTime(const std::string& key, const std::string& fetchTime);
// The fetch time row of an appointment: the one remembered, else the server's, else "尚未取号" when not fetched.
std::string fetchTimeText(const Appointment& appointment);
// The cancel button of an appointment: its title and whether it cancels.
struct CancelButton {
    std::string title;
    bool enabled = false;
};
CancelButton cancelButtonOf(const Appointment& appointment);

}  // namespace Townpass::hospital
