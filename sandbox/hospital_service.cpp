/*
 * Answers a sealed server's hospital requests from a fixed catalogue and from state in memory:
 * each user's patients, the bookings of all users and the records of two known people. Every
 * handler goes through one wrapper in install, which finds the signed-in user, runs the handler
 * under the lock and reports changes afterwards. Free places are not stored; they are worked out
 * from the slot tables less the bookings still active. A person must be among the user's patients
 * before a booking is taken. The whole state can be written out and put back as JSON.
 */
#include "sandbox/hospital_service.h"

#include "sandbox/time_source.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sandbox/city.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

// The hospitals as data: an expert works the half-days listed (days after today, "上午" or "下午"); every
// department takes same-day bookings.
struct HalfDay {
    // Counted from the current day at each request, so the schedule moves along with it: on the
    // 10th, 3 means the 13th.
    int days;
    std::string workType;
};
// The department must be spelled as in the hospital's own list: scheduled and expertSchedule look
// there first, and an expert of an unlisted department would not be shown or bookable.
struct Expert {
    std::string name, department;
    std::vector<HalfDay> halfDays;
};
struct HospitalEntry {
    std::string name, phone, grade, address, intro;
    std::vector<std::string> departments;
    std::vector<Expert> experts;
};

// Built at the first call and kept until the program ends, so pointers into it from hospitalNamed
// and expertNamed stay valid. city::hospitals() must have at least two entries.
const std::vector<HospitalEntry>& catalogue() {
    static const std::vector<HospitalEntry> hospitals = {
        {city::hospitals()[0].name, city::hospitals()[0].phone, city::hospitals()[0].grade, city::hospitals()[0].address,
         "综合性医院，设有内科、外科、儿科、骨科等临床科室。", {"内科", "外科", "儿科", "骨科"},
         {{"张明华", "内科", {{1, "上午"}, {1, "下午"}, {3, "上午"}}},
          {"李秀兰", "内科", {{1, "上午"}, {2, "上午"}}},
          {"王芳", "内科", {{1, "下午"}}},
          {"王建国", "外科", {{1, "下午"}, {4, "上午"}}},
          {"周丽", "儿科", {{1, "上午"}, {2, "下午"}}},
          {"赵刚", "骨科", {{1, "上午"}}}}},
        {city::hospitals()[1].name, city::hospitals()[1].phone, city::hospitals()[1].grade, city::hospitals()[1].address,
         "以中医诊疗为特色的综合性医院。",
         {"针灸科", "中医内科"}, {{"陈国栋", "中医内科", {{2, "下午"}}}}},
    };
    return hospitals;
}

// A person the operator or the hospital already keeps a record of (not a patient of any user until added).
struct KnownPerson {
    // idNo is the key and stays as it is; the other three texts can be replaced by requests.
    std::string idNo, friendName, mobileNo, insureType;
    bool atHospital;  // the hospital's record ("203"); else the operator's ("202")
};
// A fresh copy at each call: the state starts from it, and restore fills in saved values over it.
std::vector<KnownPerson> knownPeople() {
    return {{HospitalService::kOperatorKnownId, "黄志强", "13900000011", "自费", false},
            {HospitalService::kHospitalKnownId, "吴美玲", "13900000022", "市医保", true}};
}

// A morning has 5 slots, an afternoon 3. Any other text, the empty one of same-day bookings
// included, gives all 8, so a caller that needs a real half-day must check the name itself.
const std::vector<std::pair<std::string, std::string>>& slotsOf(const std::string& workType) {
    static const std::vector<std::pair<std::string, std::string>> morning = {
        {"08:00", "08:30"}, {"08:30", "09:00"}, {"09:00", "09:30"}, {"09:30", "10:00"}, {"10:00", "10:30"}};
    static const std::vector<std::pair<std::string, std::string>> afternoon = {
        {"14:00", "14:30"}, {"14:30", "15:00"}, {"15:00", "15:30"}};
    static const std::vector<std::pair<std::string, std::string>> day = [] {
        auto all = morning;
        all.insert(all.end(), afternoon.begin(), afternoon.end());
        return all;
    }();
    return workType == "上午" ? morning : workType == "下午" ? afternoon : day;
}

std::string systemToday() { return TimeSource::dayOf(static_cast<double>(std::time(nullptr))); }

// Counts in UTC, where each day has 86400 seconds, so no time zone or clock change can shift the
// result; 1 day after 31 January is 1 February. A text that does not parse comes back unchanged.
std::string dayAfter(const std::string& today, int days) {
    std::tm tm{};
    if (!strptime(today.c_str(), "%Y-%m-%d", &tm)) return today;
    const std::time_t at = timegm(&tm) + static_cast<std::time_t>(days) * 86400;
    std::tm out{};
    gmtime_r(&at, &out);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &out);
    return buffer;
}

// A day "yyyy-MM-dd" that exists in the calendar; none for any other text.
std::optional<std::string> calendarDay(const std::string& text) {
    // The length, the dashes and the digits are checked by hand because strptime also takes
    // shorter fields, such as a month of one digit.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%d", &tm)) return std::nullopt;
    // Kept before timegm, which rewrites tm into a real date. 30 February parses, but comes back
    // as a day in March; the difference from these values is what rejects it.
    const int year = tm.tm_year, month = tm.tm_mon, day = tm.tm_mday;
    const std::time_t at = timegm(&tm);
    std::tm back{};
    gmtime_r(&at, &back);
    if (back.tm_year != year || back.tm_mon != month || back.tm_mday != day) return std::nullopt;
    return text;
}

// The pointer leads into the request, so it is good only as long as r is. Null when there is no
// first parameter or it is not an object; textIn and objectIn accept that null, so handlers pass
// it on unchecked.
const Json* firstParameter(const Received& r) {
    auto params = r.envelope.find("parameters");
    if (params == r.envelope.end() || !params->is_array() || params->empty() || !(*params)[0].is_object())
        return nullptr;
    return &(*params)[0];
}

// Absent, null and non-text values all read as empty: a friendId sent as the number 3 gives empty
// text, not "3".
std::string textIn(const Json* object, const char* name) {
    if (!object || !object->is_object()) return {};
    auto it = object->find(name);
    return it != object->end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* objectIn(const Json* object, const char* name) {
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(name);
    return it != object->end() && it->is_object() ? &*it : nullptr;
}

// The fields of msg are laid over the three standard ones, so a field of the same name would
// replace the standard one.
Reply hospitalReply(const std::string& clazz, Json msg = Json::object()) {
    Json out = {{"clazz", clazz}, {"resultCode", "0"}, {"resultMsg", ""}};
    for (auto& [k, v] : msg.items()) out[k] = v;
    return Reply::ok(std::move(out));
}

// A refusal for a hospital reason still travels as a successful reply, with a resultCode other
// than "0". Reply::failure is kept for sign-in, ownership and a service that is gone.
Reply hospitalRefusal(const std::string& clazz, const std::string& code, const std::string& message) {
    return Reply::ok(Json{{"clazz", clazz}, {"resultCode", code}, {"resultMsg", message}});
}

// json() serves both the friend list sent to the client and the saved state, and restore reads the
// same five names; renaming one affects all three.
struct PatientEntry {
    std::string friendId, friendName, idNo, mobileNo, insureType;
    Json json() const {
        return {{"friendId", friendId}, {"friendName", friendName}, {"idNo", idNo}, {"mobileNo", mobileNo},
                {"insureType", insureType}};
    }
};

// hospital.get.register.req fills this by position, so the order of the fields must stay in step
// with it.
struct AppointmentEntry {
    std::string owner, regId, idCard, hospName, departName, doctorName, workDate, workType, startTime, endTime,
        clinicSN, regDateTime;
    // A cancelled booking stays in the list, shown to its owner as cancelled, but no longer takes
    // up its slot.
    bool quit = false;
    // freeSlots and hospital.get.reg.pool put the same text together by hand, so parts and order
    // must agree in all three. The owner is not in it: a slot taken by one user is taken for all.
    // A same-day booking has an empty doctor part, which keeps it apart from the experts' slots.
    std::string slotKey() const {
        return hospName + "|" + departName + "|" + doctorName + "|" + workDate + "|" + startTime;
    }
    Json json() const {
        return {{"owner", owner},         {"regId", regId},         {"idCard", idCard},       {"hospName", hospName},
                {"departName", departName}, {"doctorName", doctorName}, {"workDate", workDate}, {"workType", workType},
                {"startTime", startTime}, {"endTime", endTime},     {"clinicSN", clinicSN}, {"regDateTime", regDateTime},
                {"quit", quit}};
    }
};

const HospitalEntry* hospitalNamed(const std::string& name) {
    for (const HospitalEntry& h : catalogue())
        if (h.name == name) return &h;
    return nullptr;
}

// Both must match, so asking for an expert under another department finds nobody.
const Expert* expertNamed(const HospitalEntry& h, const std::string& department, const std::string& name) {
    for (const Expert& e : h.experts)
        if (e.department == department && e.name == name) return &e;
    return nullptr;
}

// Nine digits at most keep restore's stol(id) + 1 within range even where long has 32 bits:
// 999999999 + 1 is below 2147483647.
bool isDigits(const std::string& s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The methods here do not lock: the caller holds the mutex. It is not recursive, so taking it
// inside one of them would deadlock.
struct HospitalService::State {
    Options options;
    UserOf userOf;
    mutable std::mutex mutex;
    std::function<void()> changed;
    std::map<std::string, std::vector<PatientEntry>> patients;  // by user
    std::vector<AppointmentEntry> appointments;
    std::vector<KnownPerson> people = knownPeople();
    // Numbers patients and bookings alike: a first patient gets "1", and the booking made next
    // gets "2".
    long next = 1;

    // The one source of the day, so schedules, booking checks and registration dates agree; a
    // function given in the options takes the place of the system clock.
    std::string today() const { return options.today ? options.today() : systemToday(); }

    // The user a request acts for; none (with the refusal) when nobody is signed in or it names another user.
    std::optional<std::string> ownerOf(const Received& r, Reply& refusal) const {
        // Without a userOf function nobody counts as signed in. refusal is written only when no
        // user is returned.
        const std::string user = userOf ? userOf(r) : std::string();
        if (user.empty()) {
            refusal = Reply::failure("ERR_AUTH", "登录已过期，请重新登录");
            return std::nullopt;
        }
        const Json* p = firstParameter(r);
        // "userId" goes before "id". A request naming neither acts for the signed-in user; with
        // user "7" signed in, one naming "8" is refused. The result is the session's user, not the
        // claimed text.
        const std::string claimed = textIn(p, "userId").empty() ? textIn(p, "id") : textIn(p, "userId");
        if (!claimed.empty() && claimed != user) {
            refusal = Reply::failure("EC7", "无权访问其他用户的数据");
            return std::nullopt;
        }
        return user;
    }

    // Looks through the bookings of every user, passing over cancelled ones.
    bool booked(const std::string& slotKey) const {
        return std::any_of(appointments.begin(), appointments.end(),
                           [&](const AppointmentEntry& a) { return !a.quit && a.slotKey() == slotKey; });
    }
    // A morning with two of its starts booked gives 5 - 2 = 3.
    int freeSlots(const std::string& hospital, const std::string& department, const std::string& doctor,
                  const std::string& date, const std::string& workType) const {
        int free = 0;
        for (const auto& [start, end] : slotsOf(workType))
            if (!booked(hospital + "|" + department + "|" + doctor + "|" + date + "|" + start)) ++free;
        return free;
    }

    // Whether the hospital's department (and, for an expert, the expert's half-day) has slots on `date`: same-day
    // bookings are for today only, an expert's for the half-days the expert works.
    bool scheduled(const std::string& hospital, const std::string& department, const std::string& doctor,
                   const std::string& date, const std::string& workType) const {
        const HospitalEntry* h = hospitalNamed(hospital);
        if (!h || std::find(h->departments.begin(), h->departments.end(), department) == h->departments.end())
            return false;
        // An empty doctor stands for a same-day booking in the department, throughout this
        // service.
        if (doctor.empty()) return date == today();
        const Expert* e = expertNamed(*h, department, doctor);
        return e && std::any_of(e->halfDays.begin(), e->halfDays.end(), [&](const HalfDay& d) {
                   return dayAfter(today(), d.days) == date && d.workType == workType;
               });
    }

    // Why the booking `a` cannot be taken; none when it can.
    std::optional<std::pair<std::string, std::string>> refusalOf(const AppointmentEntry& a) const {
        // The checks run from the patient to the date, the slot and last whether it is taken, so
        // the first reason that holds is the one the user sees. The patient must be in the owner's
        // own list; another user's entry does not count.
        auto mine = patients.find(a.owner);
        if (mine == patients.end() || std::none_of(mine->second.begin(), mine->second.end(), [&](const PatientEntry& e) {
                return e.idNo == a.idCard;
            }))
            return std::pair{"302", "请先添加预约人"};
        if (!calendarDay(a.workDate)) return std::pair{"303", "就诊日期有误"};
        // Text comparison gives calendar order only for the fixed-width form, which the check
        // before has made sure of.
        if (a.workDate < today()) return std::pair{"303", "不能预约已过去的日期"};
        // For a same-day booking the half-day sent is ignored here, so any of the day's 8 slots
        // may be chosen.
        const std::string workType = a.doctorName.empty() ? std::string() : a.workType;
        const auto& slots = slotsOf(workType);
        // Start and end must belong to the same slot: 08:00 to 09:00 is refused although both
        // times occur in the table.
        const bool slotExists = std::any_of(slots.begin(), slots.end(), [&](const auto& slot) {
            return slot.first == a.startTime && slot.second == a.endTime;
        });
        // slotsOf gives the whole day for an unknown half-day name, so a matching time alone does
        // not prove the name is a real one.
        if (!slotExists || (!a.doctorName.empty() && workType != "上午" && workType != "下午") ||
            !scheduled(a.hospName, a.departName, a.doctorName, a.workDate, workType))
            return std::pair{"303", "没有这个号源"};
        if (booked(a.slotKey())) return std::pair{"301", "该时段已被预约，请选择其他时段"};
        return std::nullopt;
    }

    // The pointer leads into people and may be written through; use it only while the lock is
    // held, since restore replaces the whole list.
    KnownPerson* knownPerson(const std::string& idNo) {
        for (KnownPerson& p : people)
            if (p.idNo == idNo) return &p;
        return nullptr;
    }

    // A user without patients gets an empty list, with the insurance types all the same.
    Json friendList(const std::string& user) const {
        Json list = Json::array();
        if (auto it = patients.find(user); it != patients.end())
            for (const PatientEntry& p : it->second) list.push_back(p.json());
        return {{"friendDtlLst", list},
                {"insureTypeList", Json::array({{{"str", "自费"}}, {{"str", "市医保"}}, {{"str", "省医保"}}})},
                {"insureTypeDetail", "就诊类型：自费为不使用医保；市医保、省医保请携带社保卡就诊。"}};
    }

    // An empty department means all of them. A department without experts is still listed, with no
    // doctors under it.
    Json expertSchedule(const HospitalEntry& h, const std::string& department) const {
        Json departments = Json::array();
        for (const std::string& name : h.departments) {
            if (!department.empty() && name != department) continue;
            Json doctors = Json::array();
            for (const Expert& e : h.experts) {
                if (e.department != name) continue;
                Json schedules = Json::array();
                for (const HalfDay& d : e.halfDays) {
                    const std::string date = dayAfter(today(), d.days);
                    schedules.push_back({{"workDate", date},
                                         {"workType", d.workType},
                                         {"workStatus", "正常"},
                                         {"leftNum", std::to_string(freeSlots(h.name, name, e.name, date, d.workType))},
                                         {"expertFee", "30"},
                                         {"remark", "专家门诊"}});
                }
                doctors.push_back({{"docName", e.name}, {"hospitalDocSchedualSmpList", schedules}});
            }
            departments.push_back({{"departName", name}, {"hospitalDoctorSmpList", doctors}});
        }
        return departments;
    }

    // Writes the four fields restore insists on. atHospital is left out, because restore takes it
    // from the built-in records.
    Json saved() const {
        Json users = Json::object();
        for (const auto& [user, list] : patients) {
            Json entries = Json::array();
            for (const PatientEntry& p : list) entries.push_back(p.json());
            users[user] = entries;
        }
        Json booked = Json::array();
        for (const AppointmentEntry& a : appointments) booked.push_back(a.json());
        Json known = Json::array();
        for (const KnownPerson& p : people)
            known.push_back({{"idNo", p.idNo}, {"friendName", p.friendName}, {"mobileNo", p.mobileNo},
                             {"insureType", p.insureType}});
        return {{"patients", users}, {"appointments", booked}, {"people", known}, {"next", next}};
    }
};

HospitalService::HospitalService() : HospitalService(Options{}) {}
HospitalService::HospitalService(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}
HospitalService::~HospitalService() = default;

std::size_t HospitalService::activeBookings() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->appointments.begin(), state_->appointments.end(),
                                                  [](const AppointmentEntry& a) { return !a.quit; }));
}

Json HospitalService::state() const {
    std::lock_guard lock(state_->mutex);
    return state_->saved();
}

// Everything is read into locals first, so a false return leaves the running state as it was. A
// null state is accepted and resets the service to its beginning: no patients, no bookings, the
// built-in records.
bool HospitalService::restore(const Json& state) {
    std::map<std::string, std::vector<PatientEntry>> patients;
    std::vector<AppointmentEntry> appointments;
    std::vector<KnownPerson> people = knownPeople();
    long next = 1;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        auto users = state.find("patients");
        auto booked = state.find("appointments");
        auto known = state.find("people");
        auto counter = state.find("next");
        if (users == state.end() || !users->is_object() || booked == state.end() || !booked->is_array() ||
            known == state.end() || !known->is_array() || counter == state.end() || !counter->is_number_integer())
            return false;
        next = counter->get<long>();
        if (next < 1) return false;
        // Moves the counter past every number already in use, so a saved counter that is too low
        // cannot hand one out twice: next 2 with ids "1" and "5" becomes 6.
        auto counted = [&next](const std::string& id) {
            if (!isDigits(id)) return false;
            next = std::max(next, std::stol(id) + 1);
            return true;
        };
        for (const auto& [user, list] : users->items()) {
            if (user.empty() || !list.is_array()) return false;
            for (const Json& entry : list) {
                PatientEntry p;
                if (!readTexts(entry, {{"friendId", &p.friendId}, {"friendName", &p.friendName}, {"idNo", &p.idNo},
                                       {"mobileNo", &p.mobileNo}, {"insureType", &p.insureType}}) ||
                    !counted(p.friendId))
                    return false;
                patients[user].push_back(std::move(p));
            }
        }
        for (const Json& entry : *booked) {
            AppointmentEntry a;
            if (!readTexts(entry, {{"owner", &a.owner}, {"regId", &a.regId}, {"idCard", &a.idCard},
                                   {"hospName", &a.hospName}, {"departName", &a.departName},
                                   {"doctorName", &a.doctorName}, {"workDate", &a.workDate}, {"workType", &a.workType},
                                   {"startTime", &a.startTime}, {"endTime", &a.endTime}, {"clinicSN", &a.clinicSN},
                                   {"regDateTime", &a.regDateTime}}) ||
                !counted(a.regId))
                return false;
            // A boolean, so it cannot be read along with the texts above; a booking without it
            // makes the whole state unacceptable.
            auto quit = entry.find("quit");
            if (quit == entry.end() || !quit->is_boolean()) return false;
            a.quit = quit->get<bool>();
            appointments.push_back(std::move(a));
        }
        for (const Json& entry : *known) {
            KnownPerson record;
            if (!readTexts(entry, {{"idNo", &record.idNo}, {"friendName", &record.friendName},
                                   {"mobileNo", &record.mobileNo}, {"insureType", &record.insureType}}))
                return false;
            // Only the records of the people this service knows are kept; which side keeps them does not change.
            auto it = std::find_if(people.begin(), people.end(), [&](const KnownPerson& p) { return p.idNo == record.idNo; });
            // One unknown person rejects the whole state. A known person missing from the saved
            // list keeps the built-in record.
            if (it == people.end()) return false;
            record.atHospital = it->atHospital;
            *it = record;
        }
    }
    // Taken only for the exchange, after all checks, so requests see either the old state or the
    // new one. The change callback is not called.
    std::lock_guard lock(state_->mutex);
    state_->patients = std::move(patients);
    state_->appointments = std::move(appointments);
    state_->people = std::move(people);
    state_->next = next;
    return true;
}

void HospitalService::onChange(std::function<void()> changed) {
    std::lock_guard lock(state_->mutex);
    state_->changed = std::move(changed);
}

void HospitalService::install(SealedServer& server, UserOf userOf) {
    // Set before the first handler is registered, since ownerOf reads it at every request.
    state_->userOf = std::move(userOf);
    // The handlers stay with the server and may outlive this service. A weak pointer lets them
    // answer "EC9" then, in place of keeping the state alive.
    std::weak_ptr<State> weak = state_;
    // Each handler runs for the signed-in user only, under the lock; one that changes the state reports the
    // change after the lock is let go.
    auto serve = [&server, weak](const std::string& method, bool changes,
                                 std::function<Reply(State&, const std::string&, const Received&)> body) {
        server.on(method, [weak, changes, body = std::move(body)](const Received& r) {
            // Holds the state for the whole call, even if the service is destroyed meanwhile.
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            std::function<void()> changed;
            Reply reply;
            {
                std::lock_guard lock(state->mutex);
                Reply refusal;
                auto user = state->ownerOf(r, refusal);
                // Leaves before the callback is picked up: a request without a valid user reports
                // no change.
                if (!user) return refusal;
                reply = body(*state, *user, r);
                // Copied under the lock, as onChange may replace it at any time. A handler marked
                // as changing reports even when its body refused, so the callback must cope with
                // an unchanged state.
                if (changes) changed = state->changed;
            }
            // The callback may call state(), which takes the same mutex; called under the lock it
            // would deadlock.
            if (changed) changed();
            return reply;
        });
    };
    serve("hospital.friend.list", false, [](State& s, const std::string& user, const Received&) {
        return hospitalReply("HospitalFriendListRes", s.friendList(user));
    });
    serve("hospital.friend.save", true, [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        // Filled by position, with friendId left empty until the entry is accepted, so a refused
        // request uses up no number.
        PatientEntry entry{"", textIn(p, "friendName"), textIn(p, "idNo"), textIn(p, "mobileNo"), textIn(p, "insureType")};
        if (entry.idNo.empty() || entry.friendName.empty()) return hospitalRefusal("HospitalFriendRes", "201", "请填写完整的预约人信息");
        auto& list = s.patients[user];
        // Only the user's own patients are compared: the answer never shows what another account entered.
        if (std::any_of(list.begin(), list.end(), [&](const PatientEntry& e) { return e.idNo == entry.idNo; }))
            return hospitalRefusal("HospitalFriendRes", "201", "该预约人已存在");
        // A person already on record is added only with the record's data; otherwise the answer shows the record,
        // for the user to replace it (the operator's, "202") or to have the hospital correct it ("203").
        if (const KnownPerson* known = s.knownPerson(entry.idNo);
            known && (known->friendName != entry.friendName || known->mobileNo != entry.mobileNo ||
                      known->insureType != entry.insureType)) {
            // The entry is not saved here. The record's name, phone and insurance type go back for
            // the form to show beside what was typed.
            Json answer = {{"clazz", "HospitalFriendRes"},
                           {"resultCode", known->atHospital ? "203" : "202"},
                           {"resultMsg", known->atHospital ? "预约人信息与医院登记的信息不一致" : "预约人信息与服务器登记的信息不一致"},
                           {"friendName", known->friendName},
                           {"mobileNo", known->mobileNo},
                           {"insureType", known->insureType}};
            return Reply::ok(std::move(answer));
        }
        entry.friendId = std::to_string(s.next++);
        list.push_back(entry);
        return hospitalReply("HospitalFriendRes");
    });
    serve("hospital.friend.update", true, [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        const std::string idNo = textIn(p, "idNo");
        // A person already among the user's patients is changed here and nowhere else: only phone
        // and insurance type are taken, the name stays, and the operator's record is not touched.
        for (PatientEntry& e : s.patients[user])
            if (e.idNo == idNo) {
                e.mobileNo = textIn(p, "mobileNo");
                e.insureType = textIn(p, "insureType");
                return hospitalReply("HospitalFriendRes");
            }
        // The operator's record of a known person: the form's data replace it, and the person becomes the user's
        // patient with them.
        if (KnownPerson* known = s.knownPerson(idNo); known && !known->atHospital && !textIn(p, "friendName").empty()) {
            known->friendName = textIn(p, "friendName");
            known->mobileNo = textIn(p, "mobileNo");
            known->insureType = textIn(p, "insureType");
            // Cannot make a duplicate: the loop above has already returned for an idNo the user
            // has.
            s.patients[user].push_back({std::to_string(s.next++), known->friendName, known->idNo, known->mobileNo,
                                        known->insureType});
            return hospitalReply("HospitalFriendRes");
        }
        return hospitalRefusal("HospitalFriendRes", "204", "预约人不存在");
    });
    serve("hospital.friend.del", true, [](State& s, const std::string& user, const Received& r) {
        auto& list = s.patients[user];
        const std::string id = textIn(firstParameter(r), "friendId");
        const auto before = list.size();
        // Only the user's own list is searched, so another user's friendId is answered as not
        // found. Bookings made for the patient stay.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const PatientEntry& e) { return e.friendId == id; }),
                   list.end());
        return list.size() < before ? hospitalReply("HospitalFriendRes")
                                    : hospitalRefusal("HospitalFriendRes", "204", "预约人不存在");
    });
    // The hospital's correction of its record of a person: the form's data replace it.
    serve("hospital.edit.register.req", true, [](State& s, const std::string&, const Received& r) {
        const Json* patient = objectIn(firstParameter(r), "hospitalPatientInfo");
        const std::string name = textIn(patient, "name");
        if (textIn(patient, "idCard").empty() || name.empty())
            return hospitalRefusal("HospitalRegisterRes", "201", "请填写完整的预约人信息");
        // Only a record the hospital keeps is replaced; for other people the answer is the same
        // and nothing changes. This does not make the person a patient: hospital.friend.save must
        // follow, with the same data.
        if (KnownPerson* known = s.knownPerson(textIn(patient, "idCard")); known && known->atHospital) {
            known->friendName = name;
            known->mobileNo = textIn(patient, "phone");
            known->insureType = textIn(patient, "insureType");
        }
        return hospitalReply("HospitalRegisterRes");
    });
    serve("hospital.list", false, [](State& s, const std::string&, const Received&) {
        Json list = Json::array();
        for (const HospitalEntry& h : catalogue())
            list.push_back({{"hospName", h.name}, {"phone", h.phone}, {"grade", h.grade}, {"address", h.address},
                            {"intro", h.intro}});
        return hospitalReply("HospitalListRes", {{"hospitalSmpList", list},
                                                 {"rule", "当日挂号仅限当天就诊；专家预约可预约未来7天的号源。"},
                                                 {"todayShort", s.today()}});
    });
    serve("hospital.schedual.list", false, [](State&, const std::string&, const Received& r) {
        Json list = Json::array();
        // An unknown hospital gives an empty list with result "0", not a refusal.
        if (const HospitalEntry* h = hospitalNamed(textIn(firstParameter(r), "hospitalName")))
            for (const std::string& d : h->departments)
                list.push_back({{"departName", d}, {"hospitalDepartSchedualSmpList", Json::array({{{"remark", "当日号源"}}})}});
        return hospitalReply("HospitalScheduleRes", {{"hospitalDepartSmpList", list}});
    });
    serve("hospital.expert.schedual.list", false, [](State& s, const std::string&, const Received& r) {
        const HospitalEntry* h = hospitalNamed(textIn(firstParameter(r), "hospitalName"));
        return hospitalReply("HospitalScheduleRes",
                             {{"hospitalDepartSmpList", h ? s.expertSchedule(*h, "") : Json::array()}});
    });
    serve("hospital.expert.left.num.list", false, [](State& s, const std::string&, const Received& r) {
        const Json* p = firstParameter(r);
        const HospitalEntry* h = hospitalNamed(textIn(p, "hospitalName"));
        Json list = Json::array();
        if (h)
            for (const Expert& e : h->experts) {
                if (e.department != textIn(p, "departName")) continue;
                for (const HalfDay& d : e.halfDays) {
                    const std::string date = dayAfter(s.today(), d.days);
                    // Only the half-days of this one day are listed; beginDate is compared as
                    // text, so it must have the "yyyy-MM-dd" form.
                    if (date != textIn(p, "beginDate")) continue;
                    list.push_back({{"doctorName", e.name}, {"workDate", date}, {"workType", d.workType},
                                    {"leftNum", std::to_string(s.freeSlots(h->name, e.department, e.name, date, d.workType))}});
                }
            }
        return hospitalReply("HospitalLeftNumRes", {{"hospitalDocLeftNumSmpList", list}});
    });
    // The slots of a same-day department today or of an expert's half-day; none for any other.
    serve("hospital.get.reg.pool", false, [](State& s, const std::string&, const Received& r) {
        const Json* p = firstParameter(r);
        // The key "hosptialName" is read in exactly this spelling; under another one the hospital
        // would read as empty and the pool would have no slots.
        const std::string hospital = textIn(p, "hosptialName"), department = textIn(p, "departName"),
                          doctor = textIn(p, "doctorName"), date = textIn(p, "workDate");
        // The same rule as in refusalOf, so that what is offered here is what a booking is checked
        // against.
        const std::string workType = doctor.empty() ? std::string() : textIn(p, "workType");
        Json list = Json::array();
        // Taken slots stay in the list with "0" left; a free one has "1", as each slot takes a
        // single booking.
        if (s.scheduled(hospital, department, doctor, date, workType))
            for (const auto& [start, end] : slotsOf(workType))
                list.push_back({{"startTime", start}, {"endTime", end},
                                {"leftNum", s.booked(hospital + "|" + department + "|" + doctor + "|" + date + "|" + start) ? "0" : "1"}});
        return hospitalReply("HospitalPoolRes", {{"hpisList", list},
                                                 {"hospitalDoctorSmp", {{"registryFee", "10"}, {"clinicFee", "20"}}},
                                                 {"hospitalDepartSmp", {{"registryFee", "5"}, {"clinicFee", "10"}}}});
    });
    serve("hospital.get.register.req", true, [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        const Json* patient = objectIn(p, "hospitalPatientInfo");
        const Json* reg = objectIn(p, "hospitalPatientRegInfo");
        // The day of the visit comes in "fetchDateTime" and the half-day in "regWorkType". regId,
        // clinicSN and regDateTime stay empty until the booking is accepted.
        AppointmentEntry a{user, "", textIn(patient, "idCard"), textIn(reg, "hospName"), textIn(reg, "departName"),
                           textIn(reg, "doctorName"), textIn(reg, "fetchDateTime"), textIn(reg, "regWorkType"),
                           textIn(reg, "startTime"), textIn(reg, "endTime"), "", "", false};
        // The check and the adding below happen under one hold of the lock, so two requests for
        // the same slot cannot both succeed.
        if (auto refusal = s.refusalOf(a)) return hospitalRefusal("HospitalRegisterRes", refusal->first, refusal->second);
        a.regId = std::to_string(s.next++);
        // Counts cancelled bookings as well, which are never removed, so numbers do not repeat:
        // the first is 1001, and the next is 1002 even after the first was cancelled.
        a.clinicSN = std::to_string(1000 + s.appointments.size() + 1);
        a.regDateTime = s.today();
        s.appointments.push_back(a);
        return hospitalReply("HospitalRegisterRes", {{"clinicSerialNo", a.clinicSN},
                                                     {"fetchTime", a.workDate + " " + a.startTime}});
    });
    serve("hospital.get.reg.info", false, [](State& s, const std::string& user, const Received& r) {
        const std::string idCard = textIn(firstParameter(r), "patientIdentify");
        // Taken from the user's present patient list. Both stay empty once the patient is deleted,
        // while the bookings are still listed.
        std::string name, phone;
        for (const PatientEntry& e : s.patients[user])
            if (e.idNo == idCard) name = e.friendName, phone = e.mobileNo;
        Json list = Json::array();
        for (const AppointmentEntry& a : s.appointments) {
            // Both must match: a booking another user made for the same person is not shown.
            if (a.owner != user || a.idCard != idCard) continue;
            list.push_back({{"clazz", "HospitalPatientRegInfo"}, {"regId", a.regId}, {"hospName", a.hospName},
                            {"departName", a.departName}, {"doctorName", a.doctorName},
                            {"clinicDateTime", a.workDate + " " + a.startTime + "-" + a.endTime},
                            {"regDateTime", a.regDateTime}, {"clinicSN", a.clinicSN}, {"regFromVendor", "乐途通"},
                            {"insurePay", "0"}, {"selfPay", a.doctorName.empty() ? "15" : "60"}, {"unpayedFee", "0"},
                            {"fetchDateTime", ""}, {"isFetched", "0"}, {"isQuit", a.quit ? "1" : "0"},
                            {"enableBack", a.quit ? "0" : "1"}});
        }
        return hospitalReply("HospitalRegInfoRes", {{"hospitalPatientRegInfoList", list}, {"name", name},
                                                    {"phone", phone}, {"idCard", idCard}});
    });
    serve("hospital.del.register.req", true, [](State& s, const std::string& user, const Received& r) {
        const std::string regId = textIn(objectIn(firstParameter(r), "hospitalPatientRegInfo"), "regId");
        for (AppointmentEntry& a : s.appointments)
            if (a.owner == user && a.regId == regId && !a.quit) {
                // Marked, not erased: booked passes over it, so the slot is free again at once,
                // while the entry still counts towards later clinic numbers.
                a.quit = true;
                return hospitalReply("HospitalRegisterRes");
            }
        return hospitalRefusal("HospitalRegisterRes", "304", "没有可退的号");
    });
}

}  // namespace sandbox
