#include "sandbox/hospital_service.h"

#include "sandbox/time_source.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace sandbox {
namespace {

struct Expert {
    std::string name, department;
    std::vector<std::pair<int, std::string>> halfDays;  // (days after today, "上午" or "下午")
};
struct HospitalEntry {
    std::string name, phone, grade, address, intro;
    std::vector<std::string> departments;
    std::vector<Expert> experts;
};

const std::vector<HospitalEntry>& catalogue() {
    static const std::vector<HospitalEntry> hospitals = {
        {"白湾市第一人民医院", "0592-2137000", "三级甲等", "白湾市思明区镇海路55号",
         "综合性医院，设有内科、外科、儿科等临床科室。", {"内科", "外科", "儿科"},
         {{"张明华", "内科", {{1, "上午"}, {1, "下午"}, {3, "上午"}}},
          {"李秀兰", "内科", {{2, "上午"}}},
          {"王建国", "外科", {{1, "下午"}, {4, "上午"}}},
          {"周丽", "儿科", {{1, "上午"}, {2, "下午"}}}}},
        {"白湾市中医院", "0592-5579600", "三级甲等", "白湾市湖里区仙岳路1739号", "以中医诊疗为特色的综合性医院。",
         {"针灸科", "中医内科"}, {{"陈国栋", "中医内科", {{2, "下午"}}}}},
    };
    return hospitals;
}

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

std::string systemToday() { return TimeSource::chinaDayOf(static_cast<double>(std::time(nullptr))); }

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

const Json* firstParameter(const Received& r) {
    auto params = r.envelope.find("parameters");
    if (params == r.envelope.end() || !params->is_array() || params->empty() || !(*params)[0].is_object())
        return nullptr;
    return &(*params)[0];
}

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

Reply hospitalReply(const std::string& clazz, Json msg = Json::object()) {
    Json out = {{"clazz", clazz}, {"resultCode", "0"}, {"resultMsg", ""}};
    for (auto& [k, v] : msg.items()) out[k] = v;
    return Reply::ok(std::move(out));
}

Reply hospitalRefusal(const std::string& clazz, const std::string& code, const std::string& message) {
    return Reply::ok(Json{{"clazz", clazz}, {"resultCode", code}, {"resultMsg", message}});
}

struct PatientEntry {
    std::string friendId, friendName, idNo, mobileNo, insureType;
    Json json() const {
        return {{"friendId", friendId}, {"friendName", friendName}, {"idNo", idNo}, {"mobileNo", mobileNo},
                {"insureType", insureType}};
    }
};

struct AppointmentEntry {
    std::string owner, regId, idCard, hospName, departName, doctorName, workDate, workType, startTime, endTime,
        clinicSN, regDateTime;
    bool quit = false;
    std::string slotKey() const {
        return hospName + "|" + departName + "|" + doctorName + "|" + workDate + "|" + startTime;
    }
};

const HospitalEntry* hospitalNamed(const std::string& name) {
    for (const HospitalEntry& h : catalogue())
        if (h.name == name) return &h;
    return nullptr;
}

}  // namespace

struct HospitalService::State {
    Options options;
    UserOf userOf;
    mutable std::mutex mutex;
    std::map<std::string, std::vector<PatientEntry>> patients;  // by user
    std::vector<AppointmentEntry> appointments;
    long next = 1;

    std::string today() const { return options.today ? options.today() : systemToday(); }

    // The user a request acts for; none (with the refusal) when nobody is signed in or it names another user.
    std::optional<std::string> ownerOf(const Received& r, Reply& refusal) const {
        const std::string user = userOf ? userOf(r) : std::string();
        if (user.empty()) {
            refusal = Reply::failure("ERR_AUTH", "登录已过期，请重新登录");
            return std::nullopt;
        }
        const Json* p = firstParameter(r);
        const std::string claimed = textIn(p, "userId").empty() ? textIn(p, "id") : textIn(p, "userId");
        if (!claimed.empty() && claimed != user) {
            refusal = Reply::failure("EC7", "无权访问其他用户的数据");
            return std::nullopt;
        }
        return user;
    }

    bool booked(const std::string& slotKey) const {
        return std::any_of(appointments.begin(), appointments.end(),
                           [&](const AppointmentEntry& a) { return !a.quit && a.slotKey() == slotKey; });
    }
    int freeSlots(const std::string& hospital, const std::string& department, const std::string& doctor,
                  const std::string& date, const std::string& workType) const {
        int free = 0;
        for (const auto& [start, end] : slotsOf(workType))
            if (!booked(hospital + "|" + department + "|" + doctor + "|" + date + "|" + start)) ++free;
        return free;
    }

    Json friendList(const std::string& user) const {
        Json list = Json::array();
        if (auto it = patients.find(user); it != patients.end())
            for (const PatientEntry& p : it->second) list.push_back(p.json());
        return {{"friendDtlLst", list},
                {"insureTypeList", Json::array({{{"str", "自费"}}, {{"str", "市医保"}}, {{"str", "省医保"}}})},
                {"insureTypeDetail", "就诊类型：自费为不使用医保；市医保、省医保请携带社保卡就诊。"}};
    }

    Json expertSchedule(const HospitalEntry& h, const std::string& department) const {
        Json departments = Json::array();
        for (const std::string& name : h.departments) {
            if (!department.empty() && name != department) continue;
            Json doctors = Json::array();
            for (const Expert& e : h.experts) {
                if (e.department != name) continue;
                Json schedules = Json::array();
                for (const auto& [days, workType] : e.halfDays) {
                    const std::string date = dayAfter(today(), days);
                    schedules.push_back({{"workDate", date},
                                         {"workType", workType},
                                         {"workStatus", "正常"},
                                         {"leftNum", std::to_string(freeSlots(h.name, name, e.name, date, workType))},
                                         {"expertFee", "30"},
                                         {"remark", "专家门诊"}});
                }
                doctors.push_back({{"docName", e.name}, {"hospitalDocSchedualSmpList", schedules}});
            }
            departments.push_back({{"departName", name}, {"hospitalDoctorSmpList", doctors}});
        }
        return departments;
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

void HospitalService::install(SealedServer& server, UserOf userOf) {
    state_->userOf = std::move(userOf);
    std::weak_ptr<State> weak = state_;
    // Each handler runs for the signed-in user only, under the lock.
    auto serve = [&server, weak](const std::string& method, std::function<Reply(State&, const std::string&, const Received&)> body) {
        server.on(method, [weak, body = std::move(body)](const Received& r) {
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            std::lock_guard lock(state->mutex);
            Reply refusal;
            auto user = state->ownerOf(r, refusal);
            if (!user) return refusal;
            return body(*state, *user, r);
        });
    };
    serve("hospital.friend.list", [](State& s, const std::string& user, const Received&) {
        return hospitalReply("HospitalFriendListRes", s.friendList(user));
    });
    serve("hospital.friend.save", [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        PatientEntry entry{"", textIn(p, "friendName"), textIn(p, "idNo"), textIn(p, "mobileNo"), textIn(p, "insureType")};
        if (entry.idNo.empty() || entry.friendName.empty()) return hospitalRefusal("HospitalFriendRes", "201", "请填写完整的预约人信息");
        auto& list = s.patients[user];
        // Only the user's own patients are compared: the answer never shows what another account entered.
        if (std::any_of(list.begin(), list.end(), [&](const PatientEntry& e) { return e.idNo == entry.idNo; }))
            return hospitalRefusal("HospitalFriendRes", "201", "该预约人已存在");
        entry.friendId = std::to_string(s.next++);
        list.push_back(entry);
        return hospitalReply("HospitalFriendRes");
    });
    serve("hospital.friend.update", [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        for (PatientEntry& e : s.patients[user])
            if (e.idNo == textIn(p, "idNo")) {
                e.mobileNo = textIn(p, "mobileNo");
                e.insureType = textIn(p, "insureType");
                return hospitalReply("HospitalFriendRes");
            }
        return hospitalRefusal("HospitalFriendRes", "204", "预约人不存在");
    });
    serve("hospital.friend.del", [](State& s, const std::string& user, const Received& r) {
        auto& list = s.patients[user];
        const std::string id = textIn(firstParameter(r), "friendId");
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const PatientEntry& e) { return e.friendId == id; }),
                   list.end());
        return list.size() < before ? hospitalReply("HospitalFriendRes")
                                    : hospitalRefusal("HospitalFriendRes", "204", "预约人不存在");
    });
    serve("hospital.edit.register.req", [](State&, const std::string&, const Received&) {
        return hospitalReply("HospitalRegisterRes");
    });
    serve("hospital.list", [](State& s, const std::string&, const Received&) {
        Json list = Json::array();
        for (const HospitalEntry& h : catalogue())
            list.push_back({{"hospName", h.name}, {"phone", h.phone}, {"grade", h.grade}, {"address", h.address},
                            {"intro", h.intro}});
        return hospitalReply("HospitalListRes", {{"hospitalSmpList", list},
                                                 {"rule", "当日挂号仅限当天就诊；专家预约可预约未来7天的号源。"},
                                                 {"todayShort", s.today()}});
    });
    serve("hospital.schedual.list", [](State&, const std::string&, const Received& r) {
        Json list = Json::array();
        if (const HospitalEntry* h = hospitalNamed(textIn(firstParameter(r), "hospitalName")))
            for (const std::string& d : h->departments)
                list.push_back({{"departName", d}, {"hospitalDepartSchedualSmpList", Json::array({{{"remark", "当日号源"}}})}});
        return hospitalReply("HospitalScheduleRes", {{"hospitalDepartSmpList", list}});
    });
    serve("hospital.expert.schedual.list", [](State& s, const std::string&, const Received& r) {
        const HospitalEntry* h = hospitalNamed(textIn(firstParameter(r), "hospitalName"));
        return hospitalReply("HospitalScheduleRes",
                             {{"hospitalDepartSmpList", h ? s.expertSchedule(*h, "") : Json::array()}});
    });
    serve("hospital.expert.left.num.list", [](State& s, const std::string&, const Received& r) {
        const Json* p = firstParameter(r);
        const HospitalEntry* h = hospitalNamed(textIn(p, "hospitalName"));
        Json list = Json::array();
        if (h)
            for (const Expert& e : h->experts) {
                if (e.department != textIn(p, "departName")) continue;
                for (const auto& [days, workType] : e.halfDays) {
                    const std::string date = dayAfter(s.today(), days);
                    if (date != textIn(p, "beginDate")) continue;
                    list.push_back({{"doctorName", e.name}, {"workDate", date}, {"workType", workType},
                                    {"leftNum", std::to_string(s.freeSlots(h->name, e.department, e.name, date, workType))}});
                }
            }
        return hospitalReply("HospitalLeftNumRes", {{"hospitalDocLeftNumSmpList", list}});
    });
    serve("hospital.get.reg.pool", [](State& s, const std::string&, const Received& r) {
        const Json* p = firstParameter(r);
        const std::string hospital = textIn(p, "hosptialName"), department = textIn(p, "departName"),
                          doctor = textIn(p, "doctorName"), date = textIn(p, "workDate"), workType = textIn(p, "workType");
        Json list = Json::array();
        for (const auto& [start, end] : slotsOf(workType))
            list.push_back({{"startTime", start}, {"endTime", end},
                            {"leftNum", s.booked(hospital + "|" + department + "|" + doctor + "|" + date + "|" + start) ? "0" : "1"}});
        return hospitalReply("HospitalPoolRes", {{"hpisList", list},
                                                 {"hospitalDoctorSmp", {{"registryFee", "10"}, {"clinicFee", "20"}}},
                                                 {"hospitalDepartSmp", {{"registryFee", "5"}, {"clinicFee", "10"}}}});
    });
    serve("hospital.get.register.req", [](State& s, const std::string& user, const Received& r) {
        const Json* p = firstParameter(r);
        const Json* patient = objectIn(p, "hospitalPatientInfo");
        const Json* reg = objectIn(p, "hospitalPatientRegInfo");
        AppointmentEntry a{user, "", textIn(patient, "idCard"), textIn(reg, "hospName"), textIn(reg, "departName"),
                           textIn(reg, "doctorName"), textIn(reg, "fetchDateTime"), textIn(reg, "regWorkType"),
                           textIn(reg, "startTime"), textIn(reg, "endTime"), "", "", false};
        auto& mine = s.patients[user];
        if (std::none_of(mine.begin(), mine.end(), [&](const PatientEntry& e) { return e.idNo == a.idCard; }))
            return hospitalRefusal("HospitalRegisterRes", "302", "请先添加预约人");
        const bool known = std::any_of(slotsOf(a.doctorName.empty() ? "" : a.workType).begin(),
                                       slotsOf(a.doctorName.empty() ? "" : a.workType).end(),
                                       [&](const auto& slot) { return slot.first == a.startTime && slot.second == a.endTime; });
        if (!hospitalNamed(a.hospName) || !known || a.workDate.empty())
            return hospitalRefusal("HospitalRegisterRes", "303", "没有这个号源");
        if (s.booked(a.slotKey())) return hospitalRefusal("HospitalRegisterRes", "301", "该时段已被预约，请选择其他时段");
        a.regId = std::to_string(s.next++);
        a.clinicSN = std::to_string(1000 + s.appointments.size() + 1);
        a.regDateTime = s.today();
        s.appointments.push_back(a);
        return hospitalReply("HospitalRegisterRes", {{"clinicSerialNo", a.clinicSN},
                                                     {"fetchTime", a.workDate + " " + a.startTime}});
    });
    serve("hospital.get.reg.info", [](State& s, const std::string& user, const Received& r) {
        const std::string idCard = textIn(firstParameter(r), "patientIdentify");
        std::string name, phone;
        for (const PatientEntry& e : s.patients[user])
            if (e.idNo == idCard) name = e.friendName, phone = e.mobileNo;
        Json list = Json::array();
        for (const AppointmentEntry& a : s.appointments) {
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
    serve("hospital.del.register.req", [](State& s, const std::string& user, const Received& r) {
        const std::string regId = textIn(objectIn(firstParameter(r), "hospitalPatientRegInfo"), "regId");
        for (AppointmentEntry& a : s.appointments)
            if (a.owner == user && a.regId == regId && !a.quit) {
                a.quit = true;
                return hospitalReply("HospitalRegisterRes");
            }
        return hospitalRefusal("HospitalRegisterRes", "304", "没有可退的号");
    });
}

}  // namespace sandbox
