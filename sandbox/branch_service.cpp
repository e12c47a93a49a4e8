/*
 * Answers the branch, merchant and activity requests out of the fixed lists in sandbox/city, whose
 * places are metre offsets that State turns into coordinates round the configured centre. install
 * puts each handler behind one wrapper, which reaches the shared State through a weak pointer and
 * holds its mutex while the handler runs. The searches then follow one path: measure, filter, sort
 * by distance, cut out a page. The lists never change, so the mutex matters for the favourites,
 * which setFavourites may replace while requests are being served.
 */
#include "sandbox/branch_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numbers>

#include "platform/location/location.h"
#include "sandbox/city.h"
#include "sandbox/time_source.h"
#include "sandbox/pictures.h"

namespace sandbox {
namespace {

constexpr std::size_t kBranchPage = 15, kMerchantPage = 10, kActivityPage = 10;

using city::Branch;
using city::Merchant;

// The city's branches and merchants.
const std::vector<Branch>& branches() { return city::branches(); }
const std::vector<Merchant>& merchants() { return city::merchants(); }

// The pattern must consume exactly one double. Output longer than 63 characters is cut to fit the
// buffer, with its terminator kept.
std::string text(const char* pattern, double value) {
    char out[64];
    std::snprintf(out, sizeof out, pattern, value);
    return out;
}

std::string flag(bool set) { return set ? "1" : "0"; }

}  // namespace

struct BranchService::State {
    Options options;
    UserOf userOf;
    mutable std::mutex mutex;
    std::map<std::string, std::vector<std::string>> favourites;

    // Flat approximation, good over the few kilometres of a city. A degree of latitude is about
    // 111319.5 m here, and a degree of longitude shrinks by the cosine of the centre's latitude.
    // With the default centre, 300 m north and 200 m east give 24.5216 + 0.002695 and 119.6032 +
    // 0.001975. The cosine reaches zero at the poles, so the centre must stay away from them.
    pf::location::Coordinate at(double north, double east) const {
        const double metresPerDegree = 6378137.0 * std::numbers::pi / 180;
        return {options.latitude + north / metresPerDegree,
                options.longitude + east / (metresPerDegree * std::cos(options.latitude * std::numbers::pi / 180))};
    }
    // Text that does not begin with a number reads as 0, so a request without a usable position is
    // measured from latitude 0, longitude 0 and is not refused.
    static pf::location::Coordinate asked(const Received& r, const char* lat, const char* lng) {
        return {std::strtod(parameter(r, lat).c_str(), nullptr), std::strtod(parameter(r, lng).c_str(), nullptr)};
    }
    // The caller supplies the distance because its origin differs: the position in the request for
    // a search, the handset for favourites. It goes out as whole metres in text, so 360.6 becomes
    // "361".
    Json listRecord(const Branch& b, double metres) const {
        return Json{{"id", b.id},          {"name", b.name},           {"serviceDetails", "服务：" + b.services},
                    {"businessHours", "营业时间：" + b.hours}, {"telephone", b.phone}, {"dis", text("%.0f", metres)}};
    }
    // picUrl is the stored path without a leading slash; install serves the same picture at "/"
    // plus that path. A branch without a picture sends an empty string.
    Json pointRecord(const Branch& b) const {
        const auto c = at(b.at.north, b.at.east);
        return Json{{"latitude", text("%.6f", c.latitude)}, {"longitude", text("%.6f", c.longitude)},
                    {"name", b.name}, {"address", b.address}, {"picUrl", b.logo}, {"id", b.id}};
    }
};

BranchService::BranchService() : BranchService(Options{}) {}
BranchService::BranchService(Options options) : state_(std::make_shared<State>()) { state_->options = options; }
BranchService::~BranchService() = default;

// Sorts pointers, so the shared list keeps its own order, which serviceCentrePickUp relies on. The
// straight-line length of the offset is enough for ranking: SO01 at (300, 200) is 361 m out and
// precedes SO02 at (-600, 450), 750 m out. Takes no lock, since it reads nothing that changes.
std::vector<std::string> BranchService::branchIDs() const {
    std::vector<const Branch*> sorted;
    for (const auto& b : branches()) sorted.push_back(&b);
    std::sort(sorted.begin(), sorted.end(), [](const Branch* a, const Branch* b) {
        return std::hypot(a->at.north, a->at.east) < std::hypot(b->at.north, b->at.east);
    });
    std::vector<std::string> out;
    for (const auto* b : sorted) out.push_back(b->id);
    return out;
}

// Replaces the user's whole list and does not add to it. Identifiers are stored unchecked; one
// that matches no branch is passed over when the favourites are listed.
void BranchService::setFavourites(const std::string& user, std::vector<std::string> branchIDs) {
    std::lock_guard lock(state_->mutex);
    state_->favourites[user] = std::move(branchIDs);
}

void BranchService::install(SealedServer& server, UserOf userOf) {
    // Set before any handler is registered, because the favourites handler calls it without
    // testing whether it is empty.
    state_->userOf = std::move(userOf);
    // The branches' pictures, which the detail and the map's bubbles show.
    for (const auto& b : branches())
        if (!b.logo.empty()) serveCaptioned(server, "/" + b.logo, b.name);
    // The server keeps the handlers, which may outlive this service. Holding the state weakly lets
    // it go with the service, and requests that come later get EC9.
    std::weak_ptr<State> weak = state_;
    // The server reference is used only while install runs; what the server stores captures just
    // the weak pointer and the body.
    auto serve = [&server, weak](const std::string& method, std::function<Reply(State&, const Received&)> body) {
        server.on(method, [weak, body = std::move(body)](const Received& r) {
            // Keeps the state alive until the request is answered, even if the service is
            // destroyed meanwhile. It is declared before the lock so that the mutex is released
            // before the state can be freed.
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            // Held for the whole body, including its call to userOf. The mutex is not recursive,
            // so neither may call setFavourites or take it again.
            std::lock_guard lock(state->mutex);
            return body(*state, r);
        });
    };

    serve("ser.offices.bytag", [](State& s, const Received& r) {
        const auto from = State::asked(r, "latitude", "longitude");
        const std::string keyword = parameter(r, "keywords"), service = parameter(r, "tagValBusi"),
                          category = parameter(r, "tagValCate"), radius = parameter(r, "tagValNb");
        // Pages count from 0. A negative number, or text that is not a number, gives the first
        // page.
        const long page = std::max(0L, std::strtol(parameter(r, "pageNum").c_str(), nullptr, 10));
        std::vector<std::pair<double, const Branch*>> found;
        for (const auto& b : branches()) {
            const double metres = pf::location::distanceBetween(from, s.at(b.at.north, b.at.east));
            if (!keyword.empty() && b.name.find(keyword) == std::string::npos && b.address.find(keyword) == std::string::npos)
                continue;
            // Commas round both sides make this a match on whole items: "售卡" is found in
            // ",充值,售卡,", while a fragment such as "售" is not.
            if (!service.empty() && ("," + b.services + ",").find("," + service + ",") == std::string::npos) continue;
            if (!category.empty() && b.category != category) continue;
            // No radius means no limit, and a branch exactly at the radius is kept.
            if (!radius.empty() && metres > std::strtod(radius.c_str(), nullptr)) continue;
            found.emplace_back(metres, &b);
        }
        // Stable, so branches at equal distance keep the list's order and successive pages neither
        // repeat nor lose one.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json list = Json::array();
        // With no filter the 18 branches fill page 0 with 15 and page 1 with 3. A page past the
        // end gives an empty list and still succeeds.
        for (std::size_t i = static_cast<std::size_t>(page) * kBranchPage; i < found.size() && list.size() < kBranchPage; ++i)
            list.push_back(s.listRecord(*found[i].second, found[i].first));
        return Reply::ok({{"serOfficelst", list}});
    });

    serve("ser.offices.fav.list", [](State& s, const Received& r) {
        const std::string user = s.userOf(r);
        // An empty user means nobody is signed in. It is tested by itself because an empty userId
        // in the request would otherwise equal it.
        if (user.empty() || parameter(r, "userId") != user) return Reply::failure("ERR_AUTH", "请重新登录");
        const pf::location::Coordinate handset{s.options.handsetLatitude, s.options.handsetLongitude};
        Json list = Json::array();
        // The order is the one the user's list was stored in, not distance, and a repeated
        // identifier is listed twice. Indexing creates an empty entry for a user who has none,
        // which gives an empty list and needs the mutex.
        for (const auto& id : s.favourites[user])
            for (const auto& b : branches())
                if (b.id == id)
                    list.push_back(s.listRecord(b, pf::location::distanceBetween(handset, s.at(b.at.north, b.at.east))));
        return Reply::ok({{"serOfficelst", list}});
    });

    serve("ser.offices.detail", [](State& s, const Received& r) {
        const std::string id = parameter(r, "serOfficeId");
        for (const auto& b : branches()) {
            if (b.id != id) continue;
            const auto c = s.at(b.at.north, b.at.east);
            return Reply::ok({{"id", b.id}, {"name", b.name}, {"type", b.type}, {"logo", b.logo},
                              {"phoneNo", b.phone}, {"address", b.address}, {"businessTime", b.hours},
                              {"descr", b.descr}, {"serviceDtl", b.services},
                              {"latitude", text("%.6f", c.latitude)}, {"longitude", text("%.6f", c.longitude)}});
        }
        return Reply::failure("EC1", "网点不存在");
    });

    serve("ser.offices.map.list", [](State& s, const Received& r) {
        const auto centre = State::asked(r, "latitude", "longitude");
        // Unlike in the searches, a missing radius reads as 0 here, which leaves only a branch
        // exactly at the asked position.
        const double radius = std::strtod(parameter(r, "radius").c_str(), nullptr);
        const std::string category = parameter(r, "category");
        Json list = Json::array();
        for (const auto& b : branches()) {
            if (!category.empty() && b.category != category) continue;
            if (pf::location::distanceBetween(centre, s.at(b.at.north, b.at.east)) <= radius) list.push_back(s.pointRecord(b));
        }
        return Reply::ok({{"serOfficelst", list}});
    });

    serve("shop.search.list", [](State& s, const Received& r) {
        const auto from = State::asked(r, "lat", "lng");
        const std::string keyword = parameter(r, "keywords"), area = parameter(r, "tagValArea"),
                          radius = parameter(r, "tagValNb"), coupon = parameter(r, "tagValCoup");
        const long page = std::max(0L, std::strtol(parameter(r, "pageNum").c_str(), nullptr, 10));
        std::vector<std::pair<double, const Merchant*>> found;
        for (const auto& m : merchants()) {
            const double metres = pf::location::distanceBetween(from, s.at(m.at.north, m.at.east));
            if (!keyword.empty() && m.name.find(keyword) == std::string::npos && m.address.find(keyword) == std::string::npos)
                continue;
            if (!area.empty() && m.area != area) continue;
            if (!radius.empty() && metres > std::strtod(radius.c_str(), nullptr)) continue;
            // The filter looks at the discount text, not at the coupon flag: "1" keeps merchants
            // with a discount, "0" those without, and other values keep both. M10 has discount "9"
            // and no coupon, so "1" keeps it.
            if (coupon == "1" && m.discount.empty()) continue;
            if (coupon == "0" && !m.discount.empty()) continue;
            found.emplace_back(metres, &m);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json list = Json::array();
        // The 12 merchants make a page of 10 and a page of 2 when nothing is filtered out.
        for (std::size_t i = static_cast<std::size_t>(page) * kMerchantPage; i < found.size() && list.size() < kMerchantPage; ++i) {
            const Merchant& m = *found[i].second;
            list.push_back({{"depUid", m.id},         {"name", m.name},          {"addr", m.address},
                            {"tel", m.phone},         {"businessHours", m.hours}, {"saleDiscount", m.discount},
                            {"isCupon", flag(m.coupon)}, {"isGroup", flag(m.group)}, {"isRebate", flag(m.rebate)},
                            {"isScore", flag(m.score)}, {"isCollect", "0"}});
        }
        return Reply::ok({{"shoDepList", list}});
    });

    serve("shop.dept.detail", [](State& s, const Received& r) {
        const std::string id = parameter(r, "str");
        for (const auto& m : merchants()) {
            if (m.id != id) continue;
            const auto c = s.at(m.at.north, m.at.east);
            // Starts as an array so that a merchant without a coupon sends an empty list, not
            // null.
            Json coupons = Json::array();
            if (m.coupon) coupons.push_back({{"picUrl", "img/merchant/" + m.id + "-coupon.png"}, {"title", m.name + " 优惠券"}});
            return Reply::ok({{"name", m.name}, {"addr", m.address}, {"tel", m.phone},
                              {"lat", text("%.6f", c.latitude)}, {"lng", text("%.6f", c.longitude)},
                              {"pic", "img/merchant/" + m.id + ".png"}, {"coupons", coupons},
                              {"isCupon", flag(m.coupon)}, {"isGroup", flag(m.group)}, {"isRebate", flag(m.rebate)},
                              {"isScore", flag(m.score)}, {"isCollect", "0"}});
        }
        return Reply::failure("EC1", "商家不存在");
    });

    // Activity i (0 the newest) is of the day i + 1 days before today.
    serve("activity.news.list", [](State& s, const Received& r) {
        const double now = s.options.now ? s.options.now() : TimeSource().now();
        const long page = std::max(0L, std::strtol(parameter(r, "pageIndex").c_str(), nullptr, 10));
        Json list = Json::array();
        // There are 12 activities, made on the fly: page 0 gives A1 to A10, page 1 gives A11 and
        // A12, and later pages are empty. Each is dated whole days of 86400 seconds back, so A1
        // falls one day before now and A12 twelve.
        for (std::size_t i = static_cast<std::size_t>(page) * kActivityPage; i < 12 && list.size() < kActivityPage; ++i) {
            const std::string n = std::to_string(i + 1);
            list.push_back({{"id", "A" + n},
                            {"picUrl", "img/news/A" + n + ".png"},
                            {"title", "城市卡活动第" + n + "期"},
                            {"subTitle", "<p>持卡乘车<b>享优惠</b></p>"},
                            {"createdDate", TimeSource::dayOf(now - static_cast<double>(i + 1) * 86400.0) +
                                                " 10:20:30"}});
        }
        return Reply::ok({{"activityNewsLst", list}});
    });

    serve("activity.news.dtl", [](State&, const Received& r) {
        const std::string id = parameter(r, "id");
        // The length test comes first, so an empty id is never indexed and substr below has at
        // least one character to return. The reply is built from the id alone, without a lookup:
        // "A12" gives issue 12.
        if (id.size() < 2 || id[0] != 'A') return Reply::failure("EC1", "活动不存在");
        return Reply::ok({{"title", "城市卡活动第" + id.substr(1) + "期"},
                          {"subTitle", "持卡乘车享优惠"},
                          {"picUrl", "img/news/" + id + ".png"},
                          {"description", "<h3>活动内容</h3><p>活动期间持城市卡乘坐公交、地铁，每次刷卡均可参与抽奖。</p>"
                                          "<p>每张卡每天最多抽奖3次，奖品为乘车优惠券和城市卡充值金。</p>"}});
    });
}

}  // namespace sandbox
