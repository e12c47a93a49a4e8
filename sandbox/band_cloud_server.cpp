/*
 * Answers a band handset's HTTP calls from state held in memory: users, bound bands, sport
 * records, settings, praise and avatars. A JSON call passes the key check in `serve`, is parsed
 * into a BandAction of three numbers, and goes to the handler registered for it: `signIn`,
 * `stateful`, or one put in by `on` or `loadFixtures`; `answer` then sends the reply and logs the
 * request. Avatar uploads and downloads have routes of their own. Worker threads and the public
 * methods share `Impl` under one mutex, which is not held while a handler or the change callback
 * is entered. `state` and `restore` turn the kept part into JSON and back.
 */
#include "sandbox/band_cloud_server.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/crypto/crypto.h"
#include "platform/foundation/dates.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "sandbox/city.h"
#include "sandbox/host/http_host.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

// A dispatch id sent as a JSON integer or as decimal text.
std::optional<long long> idMember(const Json& body, const char* name) {
    // A JSON float counts too when it is whole: 1008.0 gives 1008, 1008.5 gives nothing. A missing
    // member gives nothing as well, and `serve` then answers 400.
    auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        auto whole = static_cast<long long>(d);
        if (static_cast<double>(whole) == d) return whole;
        return std::nullopt;
    }
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        long long value = 0;
        // from_chars takes neither leading spaces nor a plus sign and reports overflow in `ec`.
        // Comparing `end` with the end of the text refuses trailing characters, so "27" passes and
        // "27a" does not.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
    }
    return std::nullopt;
}

// The reverse of `parseActionName`: {1008, 1, 27} gives "1008.1.27".
std::string actionName(const BandAction& a) {
    return std::to_string(a.processorId) + "." + std::to_string(a.jobDispatchId) + "." + std::to_string(a.actionId);
}

// "<processorId>.<jobDispatchId>.<actionId>"
std::optional<BandAction> parseActionName(const std::string& name) {
    // Reads the three numbers from left to right, with `p` always on the first unread character.
    // "1008.1.27" fills 1008, 1 and 27.
    BandAction action;
    long long* fields[] = {&action.processorId, &action.jobDispatchId, &action.actionId};
    const char* p = name.data();
    const char* end = name.data() + name.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, ec] = std::from_chars(p, end, *fields[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
        // Only the first two numbers are followed by a dot, so "1008.1" fails here, where the text
        // ends before the second dot.
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    // Text left over after the third number refuses the name, as in "1008.1.27.5".
    if (p != end) return std::nullopt;
    return action;
}

// Exactly 32 lowercase hex digits; uppercase digits are refused. `signIn` and `restore` share this
// check, so an id accepted at sign-in is also accepted when the state is read back.
bool isThirdPartyUserID(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 32 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A band user's record as the cloud keeps it (the keys the handset reads from a sign-in).
Json newUserRecord(long long userId) {
    // The "user_id" set here is what `registerLocked` reads back later, so it must stay a number.
    // "hand_up_time" has the form the hand-up setting writes, start and end in seconds of the day:
    // 79200-25200 is 22:00 to 07:00.
    return Json{{"user_id", userId},        {"user_type", 0},          {"parent_id", -1},
                {"nickname", "quarn_user"}, {"user_mail", ""},         {"user_height", 170},
                {"user_weight", 60},        {"user_sex", 1},           {"birthdate", "1990-01-01"},
                {"play_calory", 12000},  // the recommended daily step goal
                {"register_time", "2026-01-01 08-00"}, {"last_sync_device_id", ""}, {"hand_up_enable", 0},
                {"hand_up_time", "79200-25200"}, {"long_sit", 0},       {"long_sit_time", ""},
                {"alarm_list", "[]"},       {"ancs", 0},               {"enable_sync_log", 0}};
}

// A whole number sent as a JSON number or as decimal text.
std::optional<long long> wholeNumber(const Json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound of 9e18 lies just under the largest long long (about 9.22e18), so the cast
        // cannot leave its range. The isfinite test keeps out infinities and NaN.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e18) return static_cast<long long>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        long long n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return n;
    }
    return std::nullopt;
}

// The picture of a band user who sent none: a disc of a colour chosen by the id, a white head and shoulders on it.
std::string defaultAvatar(long long userId) {
    // Returns PNG bytes, or an empty string when the bitmap cannot be made or encoded. The picture
    // depends on the id alone, so a user gets the same one each time.
    constexpr int kSide = 96;
    auto bitmap = pf::gfx::Bitmap::make(kSide, kSide, 2);
    if (!bitmap) return {};
    static constexpr std::uint8_t kColours[][3] = {
        {0x27, 0x88, 0xD6}, {0x2E, 0xA1, 0x6C}, {0xD1, 0x47, 0x5B}, {0x6D, 0x51, 0xB3}, {0xCB, 0x9F, 0x2E}, {0x14, 0x9A, 0xA2}};
    // Six colours taken in turn: user 2001 gets index 2001 % 6 = 3, the fourth. Callers pass the
    // id of a known user.
    const auto& colour = kColours[static_cast<std::size_t>(userId) % std::size(kColours)];
    const double c = kSide / 2.0;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row = bitmap->row(y);
        for (int x = 0; x < kSide; ++x) {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            if (dx * dx + dy * dy > c * c) continue;  // outside the disc: transparent
            // Distances are taken from pixel centres, hence the 0.5. On the 96-pixel side the head
            // is a circle of radius 16.32 centred at height 36.48. The shoulders are an ellipse
            // centred at 94.08 with half axes 30.72 and 28.8, so they begin near 65.3, below the
            // head, and the disc test above cuts off their lower part.
            const double hy = y + 0.5 - kSide * 0.38, sy = y + 0.5 - kSide * 0.98;
            const bool head = dx * dx + hy * hy <= (kSide * 0.17) * (kSide * 0.17);
            const bool shoulders = (dx / (kSide * 0.32)) * (dx / (kSide * 0.32)) + (sy / (kSide * 0.3)) * (sy / (kSide * 0.3)) <= 1;
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
            for (int k = 0; k < 3; ++k) p[k] = head || shoulders ? 0xFF : colour[k];
            p[3] = 0xFF;
        }
    }
    auto png = pf::gfx::encodePng(pf::gfx::Image(std::move(*bitmap)));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Accepts any JSON value as `object`: a non-object, a missing member and a member that is no whole
// number all give nothing, so callers can use value_or without checking first.
std::optional<long long> memberNumber(const Json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    return it == object.end() ? std::nullopt : wholeNumber(*it);
}

// Numbers come back as their JSON text, so a member sent as 12 and one sent as "12" read the same.
// Booleans, null, arrays and objects give "", the same as a missing member.
std::string memberText(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

// A member that may come as JSON text of its own.
Json parsedMember(const Json& object, const char* name) {
    // The result may be of any JSON type, null included, so the caller has to test it before use,
    // as the record upload does with is_array.
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end()) return nullptr;
    if (it->is_string()) return detail::parseJson(it->get<std::string>());
    return *it;
}

// The identity of a stored record: the same record uploaded twice is kept once.
std::string recordKey(const Json& record) {
    // The start time comes first, so a map keyed by this text holds records in order of start. A
    // record of state 1, duration 5, 400 steps and distance 300 gets "<start_time>|1|5|400|300".
    // Other fields do not count: two records that differ only there are the same record.
    return memberText(record, "start_time") + "|" + memberText(record, "state") + "|" +
           memberText(record, "duration") + "|" + memberText(record, "step") + "|" + memberText(record, "distance");
}

// Rows per page of the ranking list. `setPageSize` does not touch it; that one sets the pages of
// the record list.
constexpr std::size_t kRankPageSize = 20;
// The bind record's answer for a band bound to another user: a text longer than one character whose number is
// neither 0 (the caller has another band) nor 1 (bound), so that the handset says only that the band is taken.
constexpr const char* kBandOfAnotherUser = "-1";

}  // namespace

BandReply BandReply::ok(Json returnValue) {
    BandReply reply;
    reply.body = Json{{"success", 1}, {"returnValue", std::move(returnValue)}};
    return reply;
}

// The refusal is told in the body, with success 0 and the message as returnValue. The reply's
// status is left at its default; `serve` sets 500 itself when a handler throws.
BandReply BandReply::failure(std::string message) {
    BandReply reply;
    reply.body = Json{{"success", 0}, {"returnValue", std::move(message)}};
    return reply;
}

// The server's data and request handling. Methods ending in Locked expect the caller to hold
// `mutex`, which is not recursive, so code that holds it may call only those and never
// `tellChanged` or `answer`. `keys` and `authority` are set in the constructor and read without
// the lock, so they must not change while serving.
struct BandCloudServer::Impl {
    Keys keys;
    std::shared_ptr<const Authority> authority;  // null: the process's
    HttpHost host;

    mutable std::mutex mutex;  // guards what follows
    std::map<BandAction, BandHandler> handlers;
    // Every request that reaches `answer` is added here, including those refused with 400 or 401.
    // Avatar requests and requests stopped by an injected fault are not.
    std::vector<BandReceived> received;
    // `users` and `signInIds` are two directions of one relation and must change together:
    // `userLocked` goes from the band user id to the sign-in id and from there to the record.
    std::map<std::string, Json> users;  // by the user id the handset signs in with
    // The next id to hand out. It must stay above every id in use, or a new user would take over
    // another's entry in `signInIds`.
    long long nextUserId = 2001;
    std::map<long long, std::string> signInIds;            // band user id -> the id the handset signs in with
    std::map<std::string, long long> devices;              // bound band -> band user id
    std::map<long long, std::map<std::string, Json>> sport;  // band user id -> records by start and identity
    std::map<long long, std::map<long long, Json>> settingsSent;  // band user id -> kind -> newData
    // The counts follow from `praised`: a count goes up only when a new pair enters that set. Only
    // the pairs are saved, and `restore` counts them again.
    std::map<std::string, std::map<long long, int>> praise;  // day -> praised user -> count
    std::map<std::string, std::set<std::pair<long long, long long>>> praised;  // day -> (by, whom)
    std::map<BandAction, int> refusals;
    // In order of upload, with earlier pictures kept; the last entry of a user is the one that is
    // served and saved.
    std::vector<BandCloudServer::AvatarUpload> avatars;
    double serverTime = 1764576000;  // 2025-12-01 08:00:00 GMT
    std::size_t pageSize = 100;
    // Used without `mutex`: a request held back here must not keep the other requests from the
    // state.
    InjectedFaults faults;

    // Whether the request meets an injected fault: answered with its status (after its delay, for a slow one).
    bool faulted(httplib::Response& res) {
        // The delay comes before the status test, so a request can be held and then still be
        // served as usual when the status is 0. True means the response is already filled in and
        // the caller must not serve the request.
        const auto [status, late] = faults.take();
        faults.holdLate(late);
        if (status == 0) return false;
        res.status = status;
        res.set_content("injected fault", "text/plain");
        return true;
    }
    std::function<void()> changed;

    long long registerLocked(const std::string& signInId) {
        // try_emplace leaves an existing record alone, so signing in again gives the same user. On
        // a fresh server the first new id gets 2001 and the next 2002. For a new id it inserts a
        // null value, which the branch below fills.
        auto [it, added] = users.try_emplace(signInId);
        if (added) {
            const long long id = nextUserId++;
            it->second = newUserRecord(id);
            signInIds[id] = signInId;
        }
        return it->second["user_id"].get<long long>();
    }

    // The pointer leads into `users` and is good only while the mutex is held, since `restore`
    // replaces the whole map.
    Json* userLocked(long long id) {
        auto it = signInIds.find(id);
        return it == signInIds.end() ? nullptr : &users.at(it->second);
    }

    // The band user a call names under "user_id"; null (and a refusal) when the cloud does not know it.
    Json* callerLocked(const BandReceived& r, long long* id) {
        auto given = memberNumber(r.newData, "user_id");
        if (!given) return nullptr;
        *id = *given;
        // `id` has been written even when the user is unknown and this returns null; `stateful`
        // uses it only after the null check.
        return userLocked(*given);
    }

    // Looks through all bands, as the map is keyed by band. If a user owns several, the first in
    // the order of the band names is returned.
    std::string boundLocked(long long id) const {
        for (const auto& [device, user] : devices)
            if (user == id) return device;
        return {};
    }

    long long stepsLocked(long long id, const std::string& from, const std::string& to) const {
        // Times are compared as text, which matches their order in time because "yyyy-MM-dd
        // HH:mm:ss" has a fixed width with the largest unit first. Both bounds are inclusive.
        // Steps count only for records of state 1 or 2; a missing state reads as 0 and is left
        // out.
        long long steps = 0;
        auto it = sport.find(id);
        if (it == sport.end()) return 0;
        for (const auto& [key, record] : it->second) {
            const std::string start = memberText(record, "start_time");
            if (start < from || start > to) continue;
            const long long state = memberNumber(record, "state").value_or(0);
            if (state == 1 || state == 2) steps += memberNumber(record, "step").value_or(0);
        }
        return steps;
    }

    // A time of a day of the city ("yyyy-MM-dd" and " HH:mm:ss") as a GMT text; the text as given when it is no day.
    static std::string cityDayBound(const std::string& day, const std::string& time) {
        // With an offset of eight hours ahead of GMT, for example, "2025-12-01" and " 00:00:00"
        // give "2025-11-30 16:00:00". `time` must bring its own leading space.
        const auto at = pf::parseDate(day + time, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::fromOffset(city::kUtcOffset));
        return at ? pf::formatDate(*at, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()) : day + time;
    }

    // Every user's steps of the day, most first (ties by user id).
    std::vector<std::pair<long long, long long>> rankingLocked(const std::string& from, const std::string& to) const {
        // Users without steps are listed too, so every known user has a rank. Rows start in id
        // order and the stable sort keeps that order for ties: with 500, 900 and 500 steps for
        // 2001, 2002 and 2003, the result is 2002, 2001, 2003.
        std::vector<std::pair<long long, long long>> rows;
        for (const auto& [id, signInId] : signInIds) rows.emplace_back(id, stepsLocked(id, from, to));
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return rows;
    }

    BandReply stateful(const BandReceived& r) {
        // Held for the whole call, so a check and the change that rests on it, such as the owner
        // test before a bind, cannot be split by another worker thread.
        std::lock_guard lock(mutex);
        const BandAction action = *r.action;
        // Counts set by `refuse` are used up here, one per call and before any state is touched,
        // so a refused call changes nothing else. With a count of 2 the next two calls fail and
        // the third goes through.
        if (auto it = refusals.find(action); it != refusals.end() && it->second > 0) {
            --it->second;
            return BandReply::failure("refused");
        }
        // Answered before the caller is looked up, so the handset can ask for the time without a
        // user id. The time stands still until `setServerTime` moves it.
        if (action == BandAction{1008, 1, 27})
            return BandReply::ok(pf::formatDate(serverTime, "yyyy-MM-dd HH:mm:ss.SSS", pf::TimeZone::gmt()));
        long long id = 0;
        // The praise names its sender under "praise_user_id" and the praised user under "user_id".
        if (action == BandAction{1015, 3, 9}) {
            const auto by = memberNumber(r.newData, "praise_user_id");
            const auto whom = memberNumber(r.newData, "user_id");
            if (!by || !whom || !userLocked(*by) || !userLocked(*whom)) return BandReply::failure("unknown user");
            // The first ten characters of the time are the day, "2025-12-01" of "2025-12-01
            // 09:30:00". A second praise of the same user by the same sender on that day adds
            // nothing to the count, yet gets the same answer.
            const std::string day = memberText(r.newData, "user_time").substr(0, 10);
            if (praised[day].insert({*by, *whom}).second) ++praise[day][*whom];
            return BandReply::ok("");
        }
        // From here on the caller is known. It also means `r.newData` is an object, since
        // "user_id" could not have been read from anything else; the calls of newData.value
        // further down rely on that, as they throw on other types.
        Json* user = callerLocked(r, &id);
        if (!user) return BandReply::failure("unknown user");
        if (action == BandAction{1008, 1, 24}) {
            const std::string device = memberText(r.newData, "bounded_device_id");
            if (device.empty()) return BandReply::failure("bounded_device_id is required");
            // The order of the tests decides the answer: a band of another user gives "-1" even
            // when the caller also has a different band, which alone gives "0". Binding the band
            // one already has passes both tests and gives "1" again.
            if (auto owner = devices.find(device); owner != devices.end() && owner->second != id)
                return BandReply::ok(kBandOfAnotherUser);
            const std::string bound = boundLocked(id);
            if (!bound.empty() && bound != device) return BandReply::ok("0");
            devices[device] = id;
            (*user)["last_sync_device_id"] = device;
            return BandReply::ok("1");
        }
        if (action == BandAction{1008, 1, 2}) {
            if (!r.newData.is_object()) return BandReply::failure("newData is required");
            // Merges the sent fields into the record, adding unknown ones. "user_id" is skipped
            // because it ties the record to `signInIds`.
            for (const auto& [key, value] : r.newData.items())
                if (key != "user_id") (*user)[key] = value;
            // An empty or absent "last_sync_device_id" unbinds the caller's bands, so a profile
            // call that means to keep the band has to send the field. A filled one does not bind;
            // only the bind call does that.
            if (memberText(r.newData, "last_sync_device_id").empty())
                std::erase_if(devices, [id](const auto& entry) { return entry.second == id; });
            return BandReply::ok(*user);
        }
        if (action == BandAction{1010, 11, 1}) {
            // The list may be an array or the JSON text of one. Entries that are not objects are
            // skipped, and a record already stored keeps its first copy, so repeating an upload
            // does no harm.
            const Json list = parsedMember(r.newData, "list");
            if (!list.is_array()) return BandReply::failure("list is required");
            for (const Json& record : list)
                if (record.is_object()) sport[id].try_emplace(recordKey(record), record);
            return BandReply::ok("");
        }
        if (action == BandAction{1010, 11, 28}) {
            // Picks by start time as text with both ends included, like `stepsLocked`, but returns
            // records of every state. Without an end bound no dated record fits and the list is
            // empty.
            const std::string from = memberText(r.newData, "startDayIndex");
            const std::string to = memberText(r.newData, "endDayIndex");
            Json day = Json::array();
            for (const auto& [key, record] : sport[id]) {
                const std::string start = memberText(record, "start_time");
                if (start >= from && start <= to) day.push_back(record);
            }
            return BandReply::ok(std::move(day));
        }
        if (action == BandAction{1010, 11, 12}) {
            // Pages count from 1, and a missing page reads as 0 and is refused. With 250 records
            // and 100 a page, page 2 holds indexes 100 to 199, page 3 the last 50 and page 4 none;
            // the total is 250 each time.
            const long long page = memberNumber(r.newData, "page").value_or(0);
            if (page < 1) return BandReply::failure("page starts at 1");
            const auto& all = sport[id];
            Json datas = Json::array();
            std::size_t index = 0;
            const auto first = static_cast<std::size_t>(page - 1) * pageSize;
            for (const auto& [key, record] : all) {
                if (index >= first && index < first + pageSize) datas.push_back(record);
                ++index;
            }
            return BandReply::ok(Json{{"datas", std::move(datas)}, {"datas_total_count", all.size()}});
        }
        if (action.processorId == 1011 && action.actionId == 22 && action.jobDispatchId >= 21 &&
            action.jobDispatchId <= 26) {
            // The data is kept as sent, one entry per kind with the last one winning; `settings`
            // returns it under the same number.
            settingsSent[id][action.jobDispatchId] = r.newData;
            // Every setting goes into the user's record too, in the record's own form, so that the next sign-in
            // gives back what was set last (not what the record held before).
            const auto number = [&r](const char* name) { return memberNumber(r.newData, name).value_or(0); };
            // Seconds since midnight: 7 hours and 30 minutes give 27000. A missing hour or minute
            // counts as 0.
            const auto seconds = [&number](const char* hour, const char* minute) {
                return number(hour) * 3600 + number(minute) * 60;
            };
            if (action.jobDispatchId == 23) (*user)["play_calory"] = r.newData.value("goal", Json(0));
            if (action.jobDispatchId == 22) (*user)["alarm_list"] = r.newData.value("data", Json("[]"));
            if (action.jobDispatchId == 26) (*user)["ancs"] = number("ancs");
            // Start and end joined by a dash: 22:00 to 07:00 is stored as "79200-25200". Any
            // enable value other than 0 is stored as 1.
            if (action.jobDispatchId == 25) {
                (*user)["hand_up_enable"] = number("hand_up_enable") != 0 ? 1 : 0;
                (*user)["hand_up_time"] = std::to_string(seconds("startHour", "startMinute")) + "-" +
                                          std::to_string(seconds("endHour", "endMinute"));
            }
            // Two spans, with a colon inside each and a dash between them, unlike the hand-up
            // time. 9:00 to 12:00 and 14:00 to 18:00 become "32400:43200-50400:64800".
            if (action.jobDispatchId == 21) {
                (*user)["long_sit"] = number("interval");  // negative: the reminder is off
                (*user)["long_sit_time"] = std::to_string(seconds("startHour1", "startMinute1")) + ":" +
                                           std::to_string(seconds("endHour1", "endMinute1")) + "-" +
                                           std::to_string(seconds("startHour2", "startMinute2")) + ":" +
                                           std::to_string(seconds("endHour2", "endMinute2"));
                (*user)["long_sit_step"] = number("long_sit_step");
            }
            return BandReply::ok("");
        }
        if (action == BandAction{1010, 11, 27} || action == BandAction{1010, 11, 29}) {
            const std::string day = memberText(r.newData, "date_str");
            std::string from = memberText(r.newData, "start_datetime_utc");
            std::string to = memberText(r.newData, "end_datetime_utc");
            // The own rank names only its day: the city's day, whose bounds the records' GMT times are read
            // against (the pages send them, as GMT texts, themselves).
            if (from.empty()) from = cityDayBound(day, " 00:00:00");
            if (to.empty()) to = cityDayBound(day, " 23:59:59");
            // The whole ranking is worked out anew from the records on each call, so an upload
            // shows in the next answer.
            const auto rows = rankingLocked(from, to);
            if (action.actionId == 27) {
                // Ranks start at 1. Looking up the praise with [] creates a zero count for a user
                // without any, which does not reach the saved state because that is written from
                // `praised`.
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].first == id)
                        return BandReply::ok(Json{{"my_ranking", i + 1},
                                                  {"my_steps", rows[i].second},
                                                  {"zan", praise[day][id]}});
                return BandReply::failure("unknown user");
            }
            // Pages below 1 are read as page 1. Page 2 covers indexes 20 to 39, so its ranks run
            // from 21 to 40; a page past the end is an empty list.
            const long long page = std::max<long long>(1, memberNumber(r.newData, "page").value_or(1));
            Json list = Json::array();
            for (std::size_t i = static_cast<std::size_t>(page - 1) * kRankPageSize;
                 i < rows.size() && i < static_cast<std::size_t>(page) * kRankPageSize; ++i) {
                const Json* other = userLocked(rows[i].first);
                // The day's steps travel under "distance". "yizan" is 1 when the caller has
                // praised this row's user that day, while "zan" counts the praise from everyone.
                list.push_back(Json{{"rank", i + 1},
                                    {"user_id", rows[i].first},
                                    {"nickname", other ? other->value("nickname", Json("")) : Json("")},
                                    {"distance", rows[i].second},
                                    {"zan", praise[day][rows[i].first]},
                                    {"yizan", praised[day].count({id, rows[i].first}) ? 1 : 0}});
            }
            return BandReply::ok(std::move(list));
        }
        return BandReply::failure("unknown action");
    }

    void uploadAvatar(const httplib::Request& req, httplib::Response& res) {
        AvatarUpload upload;
        upload.userUid = req.get_param_value("user_uid");
        upload.fileName = req.get_param_value("file_name");
        upload.headers = detail::toHeaders(req.headers);
        // Without the file part the request gets 400, and nothing is stored or told.
        if (!req.has_file("uploadedfile")) {
            res.status = 400;
            res.set_content("uploadedfile is required", "text/plain");
            return;
        }
        const auto file = req.get_file_value("uploadedfile");
        upload.picture = file.content;
        upload.contentType = file.content_type;
        {
            // The lock ends with this block because `tellChanged` takes the same mutex and would
            // otherwise block forever.
            std::lock_guard lock(mutex);
            avatars.push_back(std::move(upload));
        }
        res.set_content("OK", "text/plain");
        tellChanged();
    }

    void downloadAvatar(const httplib::Request& req, httplib::Response& res) {
        const std::string uid = req.get_param_value("user_uid");
        std::lock_guard lock(mutex);
        // Searched from the newest upload backwards, so the first match is the user's current
        // picture.
        for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
            if (it->userUid != uid) continue;
            res.set_content(it->picture, "image/jpeg");
            return;
        }
        // A user who sent no picture of their own: a disc of a colour of their own with a head and shoulders.
        const auto id = wholeNumber(Json(uid));
        // Here user_uid is read as a decimal band user id. A text that is no number, or an id
        // nobody has, falls through to the 404.
        if (id && signInIds.count(*id)) {
            res.set_content(defaultAvatar(*id), "image/png");
            return;
        }
        res.status = 404;
        res.set_content("no avatar", "text/plain");
    }

    BandReply signIn(const BandReceived& r) {
        // `serve` handles both JSON endpoints alike, so the sign-in has to check for itself that
        // it came in at its own.
        if (!endsWith(r.path, "/thirdpartjson")) return BandReply::failure("sign in at thirdpartjson");
        if (!r.newData.is_object()) return BandReply::failure("newData is required");
        auto userId = r.newData.find("user_id");
        auto channel = r.newData.find("channel");
        if (userId == r.newData.end() || !isThirdPartyUserID(*userId)) return BandReply::failure("user_id refused");
        if (channel == r.newData.end() || *channel != keys.bandChannel) return BandReply::failure("channel refused");
        // The checks above use only the request and the fixed keys, so the lock starts with the
        // registration. A first sign-in creates the user, and each sign-in returns a copy of the
        // full record with the settings and profile as last set.
        std::lock_guard lock(mutex);
        const long long id = registerLocked(userId->get<std::string>());
        return BandReply::ok(*userLocked(id));
    }

    // All three headers must be present and equal to the configured values; one mismatch refuses
    // the request before its body is parsed.
    bool keysMatch(const Headers& headers) const {
        const std::pair<const char*, const std::string*> expected[] = {
            {"wr_appkey", &keys.bandAppKey}, {"wr_appsecret", &keys.bandAppSecret}, {"wr_channel", &keys.bandChannel}};
        for (const auto& [name, value] : expected) {
            if (!headers.has(name) || headers.get(name) != *value) return false;
        }
        return true;
    }

    void answer(BandReceived r, httplib::Response& res, const BandReply& reply) {
        res.status = reply.status;
        // A reply with `text` sends that instead of the JSON body. The replace handler turns bytes
        // that are not valid UTF-8 into the replacement character; the default one would throw
        // here, outside the try block in `serve`.
        res.set_content(reply.text ? *reply.text : reply.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                        reply.contentType);
        r.status = reply.status;
        std::lock_guard lock(mutex);
        received.push_back(std::move(r));
    }

    // For requests that fail before a handler is chosen: a plain text reply with an HTTP error
    // status, still logged by `answer`. The public `refuse` is another thing, as it makes
    // well-formed calls fail.
    void refuse(BandReceived r, httplib::Response& res, int status, std::string why) {
        BandReply reply;
        reply.status = status;
        reply.text = std::move(why);
        reply.contentType = "text/plain; charset=utf-8";
        answer(std::move(r), res, reply);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        BandReceived r;
        r.path = req.path;
        r.headers = detail::toHeaders(req.headers);
        r.body = req.body;
        r.keysOk = keysMatch(r.headers);
        if (!r.keysOk) return refuse(std::move(r), res, 401, "application key refused");

        r.json = detail::parseJson(r.body);
        if (!r.json.is_object()) {
            // Parsed values other than objects are dropped, so a logged request holds either an
            // object or null in `json`.
            r.json = nullptr;
            return refuse(std::move(r), res, 400, "body is not a JSON object");
        }
        auto p = idMember(r.json, "processorId");
        auto j = idMember(r.json, "jobDispatchId");
        auto a = idMember(r.json, "actionId");
        if (!p || !j || !a) return refuse(std::move(r), res, 400, "processorId, jobDispatchId and actionId are required");
        r.action = BandAction{*p, *j, *a};
        if (auto it = r.json.find("newData"); it != r.json.end()) {
            // The handset may send newData as an object or as the JSON text of one; both reach the
            // handlers as the parsed value. Text that does not parse stays a string, which the
            // handlers then refuse or ignore by its type.
            r.newData = *it;
            if (it->is_string()) {
                auto parsed = detail::parseJson(it->get<std::string>());
                if (!parsed.is_null()) r.newData = std::move(parsed);
            }
        }

        // The handler is copied under the lock and called without it, because `signIn` and
        // `stateful` take the same mutex. The copy also lets `on` replace the entry while this
        // call is still running.
        BandHandler handler;
        {
            std::lock_guard lock(mutex);
            auto it = handlers.find(*r.action);
            if (it != handlers.end()) handler = it->second;
        }
        BandReply reply;
        if (!handler) {
            reply = BandReply::failure("unknown action " + actionName(*r.action));
        } else {
            try {
                reply = handler(r);
            } catch (const std::exception& e) {
                // An exception becomes a normal failure body with its message and status 500, so
                // the request is still logged and answered.
                reply = BandReply::failure(e.what());
                reply.status = 500;
            }
        }
        // Goes by the action alone, so the callback also runs after a call that was refused or
        // threw. It may run without a real change, but does not miss one.
        if (changes(*r.action)) tellChanged();
        answer(std::move(r), res, reply);
    }

    // The calls that may change the kept state: the sign-in (a new user), the bind, the profile, the record upload,
    // the settings and the praise.
    static bool changes(const BandAction& a) {
        // A new action that alters kept state has to be added here, or the callback does not hear
        // of it. Every action of processor 1011 counts as a setting.
        return a == BandAction{9001, 1, 1} || a == BandAction{1008, 1, 24} || a == BandAction{1008, 1, 2} ||
               a == BandAction{1010, 11, 1} || a.processorId == 1011 || a == BandAction{1015, 3, 9};
    }
    void tellChanged() {
        // The callback is copied under the lock and run after its release, so it may call `state`,
        // which locks the mutex itself.
        std::function<void()> told;
        {
            std::lock_guard lock(mutex);
            told = changed;
        }
        if (told) told();
    }
};

BandCloudServer::BandCloudServer(const Keys& keys, std::shared_ptr<const Authority> authority)
    : impl_(std::make_unique<Impl>()) {
    impl_->keys = keys;
    impl_->authority = std::move(authority);
    // The handlers are stored inside `Impl`, so this raw pointer is valid as long as they are.
    Impl* impl = impl_.get();
    impl_->handlers[{9001, 1, 1}] = [impl](const BandReceived& r) { return impl->signIn(r); };
    auto stateful = [impl](const BandReceived& r) { return impl->stateful(r); };
    // Each action listed here needs a branch in `stateful`; one without a branch would get
    // "unknown action" from its end.
    for (BandAction action : {BandAction{1008, 1, 27}, BandAction{1008, 1, 24}, BandAction{1008, 1, 2},
                              BandAction{1010, 11, 1}, BandAction{1010, 11, 28}, BandAction{1010, 11, 12},
                              BandAction{1011, 21, 22}, BandAction{1011, 22, 22}, BandAction{1011, 23, 22},
                              BandAction{1011, 25, 22}, BandAction{1011, 26, 22}, BandAction{1010, 11, 27},
                              BandAction{1010, 11, 29}, BandAction{1015, 3, 9}})
        impl_->handlers[action] = stateful;
}

// The routes hold a raw pointer to `Impl`, so the host is stopped before `impl_` is destroyed.
BandCloudServer::~BandCloudServer() { stop(); }

// Each route asks `faulted` first, and a request caught there reaches neither the state nor the
// log. Faults are switched to serving before the host starts, so the first request already meets
// them.
pf::Result<void> BandCloudServer::start(int port) {
    Impl* impl = impl_.get();
    impl->faults.setServing(true);
    return impl->host.start(port, impl->authority, [impl](httplib::Server& server) {
        auto serve = [impl](const httplib::Request& req, httplib::Response& res) {
            if (!impl->faulted(res)) impl->serve(req, res);
        };
        // The endpoints sit under the configured base, which may carry a path of its own.
        server.Post(R"((/[^?]*)?/(MyControllerJSON|thirdpartjson))", serve);
        server.Post(R"((/[^?]*)?/UserAvatarUploadController)",
                    [impl](const httplib::Request& req, httplib::Response& res) {
                        if (!impl->faulted(res)) impl->uploadAvatar(req, res);
                    });
        server.Get(R"((/[^?]*)?/UserAvatarDownloadController)",
                   [impl](const httplib::Request& req, httplib::Response& res) {
                       if (!impl->faulted(res)) impl->downloadAvatar(req, res);
                   });
    });
}

void BandCloudServer::stop() {
    impl_->faults.setServing(false);
    impl_->host.stop();
}
bool BandCloudServer::running() const { return impl_->host.running(); }
int BandCloudServer::port() const { return impl_->host.port(); }
std::string BandCloudServer::base() const { return impl_->host.origin(); }

InjectedFaults& BandCloudServer::faults() { return impl_->faults; }

// Replaces whatever answered the action, built-in handlers included. The handler runs on worker
// threads without the lock, possibly several at once, so it has to guard data of its own.
void BandCloudServer::on(BandAction action, BandHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[action] = std::move(handler);
}

pf::Result<int> BandCloudServer::loadFixtures(const std::string& folder) {
    auto fixtures = detail::readJsonFolder(folder);
    if (!fixtures) return fixtures.error();
    // All names are checked before the first handler is installed, so one bad name leaves the
    // server as it was.
    for (const auto& [name, body] : *fixtures) {
        if (!parseActionName(name))
            return pf::makeError("fixture name is not <processorId>.<jobDispatchId>.<actionId>.json: " + name);
    }
    for (auto& [name, body] : *fixtures) {
        // The fixture is sent as the whole body, so it must bring its own success and returnValue.
        // It takes the place of a built-in handler for that action, and calls to it then no longer
        // touch the state.
        on(*parseActionName(name), [body = std::move(body)](const BandReceived&) {
            BandReply reply;
            reply.body = body;
            return reply;
        });
    }
    return static_cast<int>(fixtures->size());
}

std::vector<BandReceived> BandCloudServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void BandCloudServer::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

void BandCloudServer::setServerTime(double secondsSince1970) {
    std::lock_guard lock(impl_->mutex);
    impl_->serverTime = secondsSince1970;
}

// Sets the number of calls still to be refused rather than adding to it, so 0 ends the refusals.
// Only actions answered by `stateful` use the count.
void BandCloudServer::refuse(BandAction action, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->refusals[action] = times;
}

void BandCloudServer::setPageSize(int records) {
    std::lock_guard lock(impl_->mutex);
    // At least one record a page; a size of 0 would make every page empty while the total still
    // said there were records.
    impl_->pageSize = static_cast<std::size_t>(std::max(1, records));
}

// Returns a copy, so the caller can read it without the lock; null for an unknown user.
nlohmann::ordered_json BandCloudServer::userRecord(long long bandUserId) const {
    std::lock_guard lock(impl_->mutex);
    const Json* user = impl_->userLocked(bandUserId);
    return user ? *user : Json();
}

std::string BandCloudServer::boundDevice(long long bandUserId) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->boundLocked(bandUserId);
}

std::optional<long long> BandCloudServer::userOfDevice(const std::string& device) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->devices.find(device);
    if (it == impl_->devices.end()) return std::nullopt;
    return it->second;
}

// Sets the owner without the tests of the handset's bind call, so a band of another user changes
// hands. The user should be a known one, because `restore` refuses a state in which a band's owner
// is missing.
void BandCloudServer::bind(long long bandUserId, const std::string& device) {
    std::lock_guard lock(impl_->mutex);
    impl_->devices[device] = bandUserId;
    if (Json* user = impl_->userLocked(bandUserId)) (*user)["last_sync_device_id"] = device;
}

// Gives the existing id when the user is already there. The text should have the form
// `isThirdPartyUserID` accepts, since `restore` refuses a state with any other.
long long BandCloudServer::addUser(const std::string& thirdPartyUserId) {
    std::lock_guard lock(impl_->mutex);
    return impl_->registerLocked(thirdPartyUserId);
}

std::vector<nlohmann::ordered_json> BandCloudServer::records(long long bandUserId) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Json> out;
    auto it = impl_->sport.find(bandUserId);
    if (it == impl_->sport.end()) return out;
    for (const auto& [key, record] : it->second) out.push_back(record);
    return out;
}

// The identity rule of the upload applies: a record already stored is not replaced. Records should
// be objects and belong to a known user, or the saved state cannot be restored.
void BandCloudServer::addRecords(long long bandUserId, const std::vector<nlohmann::ordered_json>& records) {
    std::lock_guard lock(impl_->mutex);
    for (const Json& record : records) impl_->sport[bandUserId].try_emplace(recordKey(record), record);
}

// `kind` is the jobDispatchId of the settings call, 21 to 26. The result is the data as sent, not
// the form kept in the user's record; null when none was sent.
nlohmann::ordered_json BandCloudServer::settings(long long bandUserId, long long kind) const {
    std::lock_guard lock(impl_->mutex);
    auto user = impl_->settingsSent.find(bandUserId);
    if (user == impl_->settingsSent.end()) return Json();
    auto it = user->second.find(kind);
    return it == user->second.end() ? Json() : it->second;
}

std::vector<BandCloudServer::AvatarUpload> BandCloudServer::avatarUploads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->avatars;
}

nlohmann::ordered_json BandCloudServer::state() const {
    // One lock over the whole copy keeps the parts in agreement, such as a band and its owner. The
    // request log, refusals, server time, page size, faults and handlers are not part of the
    // state.
    std::lock_guard lock(impl_->mutex);
    const Impl& s = *impl_;
    Json users = Json::array();
    for (const auto& [signInId, record] : s.users) users.push_back(Json{{"signInId", signInId}, {"record", record}});
    Json devices = Json::object();
    for (const auto& [device, id] : s.devices) devices[device] = id;
    Json sport = Json::object();
    for (const auto& [id, records] : s.sport) {
        Json list = Json::array();
        for (const auto& [key, record] : records) list.push_back(record);
        // JSON object keys are text, so the ids are written as decimals; `restore` reads them back
        // through `wholeNumber`.
        sport[std::to_string(id)] = std::move(list);
    }
    Json settings = Json::object();
    for (const auto& [id, kinds] : s.settingsSent)
        for (const auto& [kind, data] : kinds) settings[std::to_string(id)][std::to_string(kind)] = data;
    // Saved as pairs of sender and praised user, because the counts alone could not tell who has
    // already praised whom.
    Json praise = Json::array();
    for (const auto& [day, pairs] : s.praised)
        for (const auto& [by, whom] : pairs) praise.push_back(Json{{"day", day}, {"by", by}, {"whom", whom}});
    // Each user's last avatar.
    std::map<std::string, const AvatarUpload*> last;
    // A later upload overwrites the pointer of an earlier one. The pointers lead into `avatars`
    // and hold only because the lock is kept to the end.
    for (const auto& a : s.avatars) last[a.userUid] = &a;
    Json avatars = Json::array();
    for (const auto& [uid, a] : last)
        avatars.push_back(Json{{"userUid", a->userUid},
                               {"fileName", a->fileName},
                               {"contentType", a->contentType},
                               {"picture", pf::crypto::base64Encode(std::string_view(a->picture))}});
    return Json{{"users", std::move(users)},     {"nextUserId", s.nextUserId}, {"devices", std::move(devices)},
                {"sport", std::move(sport)},     {"settings", std::move(settings)}, {"praise", std::move(praise)},
                {"avatars", std::move(avatars)}};
}

bool BandCloudServer::restore(const nlohmann::ordered_json& state) {
    // Everything is read into these locals first and moved into place at the end, so a return of
    // false on the way leaves the server unchanged. A null state skips the reading and gives an
    // empty server whose next id is 2001.
    std::map<std::string, Json> users;
    std::map<long long, std::string> signInIds;
    long long nextUserId = 2001;
    std::map<std::string, long long> devices;
    std::map<long long, std::map<std::string, Json>> sport;
    std::map<long long, std::map<long long, Json>> settingsSent;
    std::map<std::string, std::map<long long, int>> praise;
    std::map<std::string, std::set<std::pair<long long, long long>>> praised;
    std::vector<AvatarUpload> avatars;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        const auto member = [&state](const char* name) -> const Json& { return keptMember(state, name); };
        const auto id = [](const Json& value) -> std::optional<long long> {
            auto n = wholeNumber(value);
            // Ids run from 1 to a billion, which leaves room for the `*userId + 1` below. Numbers
            // and decimal text both pass, as ids also appear as object keys.
            if (!n || *n < 1 || *n > 1'000'000'000) return std::nullopt;
            return n;
        };
        if (!member("users").is_array() || !member("devices").is_object() || !member("sport").is_object() ||
            !member("settings").is_object() || !member("praise").is_array() || !member("avatars").is_array())
            return false;
        auto next = id(member("nextUserId"));
        if (!next) return false;
        nextUserId = *next;
        // Users are read first because the bands, records and settings below are checked against
        // `signInIds`.
        for (const auto& entry : member("users")) {
            if (!entry.is_object()) return false;
            const Json signInId = entry.value("signInId", Json());
            const Json record = entry.value("record", Json());
            if (!isThirdPartyUserID(signInId) || !record.is_object()) return false;
            auto userId = id(record.value("user_id", Json()));
            if (!userId || signInIds.count(*userId)) return false;
            users[signInId.get<std::string>()] = record;
            signInIds[*userId] = signInId.get<std::string>();
            // Keeps the next id above all restored ones: a saved next id of 2003 beside a user
            // 2010 becomes 2011.
            nextUserId = std::max(nextUserId, *userId + 1);
        }
        for (const auto& [device, owner] : member("devices").items()) {
            auto userId = id(owner);
            if (!userId || !signInIds.count(*userId)) return false;
            devices[device] = *userId;
        }
        const auto user = [&](const std::string& text) -> std::optional<long long> {
            auto userId = id(Json(text));
            if (!userId || !signInIds.count(*userId)) return std::nullopt;
            return userId;
        };
        for (const auto& [owner, records] : member("sport").items()) {
            auto userId = user(owner);
            if (!userId || !records.is_array()) return false;
            for (const auto& record : records) {
                if (!record.is_object()) return false;
                // Record keys are not saved but built again from the record, so duplicates in the
                // list collapse as they do on upload.
                sport[*userId].try_emplace(recordKey(record), record);
            }
        }
        for (const auto& [owner, kinds] : member("settings").items()) {
            auto userId = user(owner);
            if (!userId || !kinds.is_object()) return false;
            for (const auto& [kind, data] : kinds.items()) {
                auto k = id(Json(kind));
                if (!k) return false;
                settingsSent[*userId][*k] = data;
            }
        }
        for (const auto& entry : member("praise")) {
            if (!entry.is_object() || !entry.value("day", Json()).is_string()) return false;
            auto by = id(entry.value("by", Json()));
            auto whom = id(entry.value("whom", Json()));
            if (!by || !whom) return false;
            const std::string day = entry["day"].get<std::string>();
            // Rebuilds the counts from the pairs by the rule of the praise call, so a pair listed
            // twice counts once.
            if (praised[day].insert({*by, *whom}).second) ++praise[day][*whom];
        }
        for (const auto& entry : member("avatars")) {
            AvatarUpload a;
            std::string picture;
            if (!entry.is_object()) return false;
            // All four fields must be present as text; one missing field, or a picture that is not
            // base64, refuses the whole state.
            for (const auto& [name, field] : {std::pair<const char*, std::string*>{"userUid", &a.userUid},
                                               {"fileName", &a.fileName},
                                               {"contentType", &a.contentType},
                                               {"picture", &picture}}) {
                auto it = entry.find(name);
                if (it == entry.end() || !it->is_string()) return false;
                *field = it->get<std::string>();
            }
            auto bytes = pf::crypto::base64Decode(picture);
            if (!bytes) return false;
            a.picture.assign(bytes->begin(), bytes->end());
            avatars.push_back(std::move(a));
        }
    }
    // Taken only for the moves, so requests are served while a large state is being read. They see
    // either the old data or the new, not a mixture.
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    s.users = std::move(users);
    s.signInIds = std::move(signInIds);
    s.nextUserId = nextUserId;
    s.devices = std::move(devices);
    s.sport = std::move(sport);
    s.settingsSent = std::move(settingsSent);
    s.praise = std::move(praise);
    s.praised = std::move(praised);
    s.avatars = std::move(avatars);
    return true;
}

// Replaces the earlier callback; an empty function ends the calls. Served requests trigger it,
// while direct calls such as `addUser`, `bind`, `addRecords` and `restore` do not. It may run on
// several worker threads at once.
void BandCloudServer::onChange(std::function<void()> changed) {
    std::lock_guard lock(impl_->mutex);
    impl_->changed = std::move(changed);
}

}  // namespace sandbox
