#include "sandbox/branch_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numbers>

#include "platform/location/location.h"
#include "sandbox/pictures.h"

namespace sandbox {
namespace {

constexpr std::size_t kBranchPage = 15, kMerchantPage = 10, kActivityPage = 10;

struct Branch {
    std::string id, name, category, type, services, hours, phone, address, descr, logo;
    double north = 0, east = 0;  // metres from the centre
};

struct Merchant {
    std::string id, name, area, address, phone, hours, discount;
    bool coupon = false, group = false, rebate = false, score = false;
    double north = 0, east = 0;
};

// Branches of one city, 300 m to 6 km from its centre.
const std::vector<Branch>& branches() {
    static const std::vector<Branch> all = {
        {"SO01", "白湾客服中心", "1", "自有", "充值,售卡", "09:00-18:00", "0592-5550101", "白湾市中山路12号", "城市卡办卡、充值、挂失、补卡。", "img/branch/SO01.png", 300, 200},
        {"SO02", "湖滨营业厅", "1", "自有", "充值,售卡", "08:30-17:30", "0592-5550102", "白湾市湖滨南路88号", "城市卡综合服务网点。", "img/branch/SO02.png", -600, 450},
        {"SO03", "火车站服务点", "2", "加盟", "充值", "07:00-22:00", "0592-5550103", "白湾市火车站广场东侧", "车站便民充值点。", "", 900, -700},
        {"SO04", "轮渡自助终端", "2", "自助终端", "充值", "全天", "", "白湾市鹭江道轮渡码头", "自助充值终端，支持圈存。", "", -1200, -300},
        {"SO05", "莲坂便利店", "2", "加盟", "充值,售卡", "00:00-24:00", "0592-5550105", "白湾市莲坂路3号", "二十四小时便利店代理点。", "", 1500, 1300},
        {"SO06", "会展中心营业厅", "1", "自有", "售卡", "09:00-17:00", "0592-5550106", "白湾市会展路199号", "新卡发售与个性卡定制。", "img/branch/SO06.png", 2100, 2400},
        {"SO07", "机场服务台", "1", "自有", "充值,售卡", "06:00-23:00", "0592-5550107", "白湾机场三号航站楼", "旅客购卡与充值。", "", 3800, 1500},
        {"SO08", "大学城服务点", "2", "加盟", "充值", "08:00-20:00", "0592-5550108", "白湾市大学路45号", "校园便民服务点。", "", -2600, 2200},
        {"SO09", "集美营业厅", "1", "自有", "充值,售卡", "09:00-17:30", "0592-5550109", "白湾市集美大道1号", "区域综合服务网点。", "", 5200, -3100},
        {"SO10", "海沧自助终端", "2", "自助终端", "充值", "全天", "", "白湾市海沧大道600号", "自助充值终端。", "", -3500, -4200},
        {"SO11", "软件园服务点", "2", "加盟", "充值,售卡", "09:00-21:00", "0592-5550111", "白湾市软件园二期", "园区便民服务点。", "", 2900, -1800},
        {"SO12", "五缘湾营业厅", "1", "自有", "售卡", "09:00-17:00", "0592-5550112", "白湾市五缘湾道2号", "新卡发售。", "", 4300, 3900},
        {"SO13", "中华城便利店", "2", "加盟", "充值", "08:00-22:00", "0592-5550113", "白湾市思明南路168号", "商场内便民充值点。", "", -800, -1100},
        {"SO14", "体育中心服务点", "2", "加盟", "充值,售卡", "09:00-20:00", "0592-5550114", "白湾市体育路1号", "场馆便民服务点。", "", 1800, -2600},
        {"SO15", "江头营业厅", "1", "自有", "充值,售卡", "09:00-17:30", "0592-5550115", "白湾市江头北路7号", "城市卡综合服务。", "", 3100, 600},
        {"SO16", "高崎自助终端", "2", "自助终端", "充值", "全天", "", "白湾市高崎南五路", "自助充值终端。", "", 5600, 2000},
        {"SO17", "曾厝垵服务点", "2", "加盟", "充值", "10:00-22:00", "0592-5550117", "白湾市曾厝垵村口", "景区便民服务点。", "", -2900, 1200},
        {"SO18", "同安营业厅", "1", "自有", "充值,售卡", "09:00-17:00", "0592-5550118", "白湾市同安环城路9号", "区域综合服务网点。", "", 5900, 5000},
    };
    return all;
}

const std::vector<Merchant>& merchants() {
    static const std::vector<Merchant> all = {
        {"M01", "白湾面线糊", "A1", "白湾市中山路22号", "0592-5551201", "07:00-21:00", "8.8", true, false, true, false, 200, 150},
        {"M02", "鹭岛书店", "A1", "白湾市中山路56号", "0592-5551202", "09:00-22:00", "", false, false, false, true, 350, -100},
        {"M03", "海风咖啡", "A2", "白湾市湖滨南路10号", "0592-5551203", "08:00-23:00", "9", true, true, false, false, -700, 400},
        {"M04", "老城药房", "A2", "白湾市湖滨北路3号", "0592-5551204", "00:00-24:00", "", false, false, true, true, -900, 650},
        {"M05", "鼓浪屿馅饼", "A1", "白湾市龙头路8号", "0592-5551205", "08:00-21:00", "9.5", true, false, false, false, 1200, -900},
        {"M06", "便民超市", "A3", "白湾市莲坂路15号", "0592-5551206", "00:00-24:00", "", false, true, false, false, 1600, 1400},
        {"M07", "沙茶面馆", "A3", "白湾市莲花路66号", "0592-5551207", "06:30-14:00", "8.5", true, false, false, true, 2000, 1700},
        {"M08", "城市影院", "A3", "白湾市莲坂商场5楼", "0592-5551208", "10:00-24:00", "7.5", true, true, true, false, 1700, 1600},
        {"M09", "花园餐厅", "A2", "白湾市湖滨西路21号", "0592-5551209", "11:00-22:00", "", false, false, false, false, -1500, 300},
        {"M10", "眼镜店", "A1", "白湾市思明南路9号", "0592-5551210", "09:30-21:30", "9", false, false, true, false, -300, -800},
        {"M11", "水果铺", "A3", "白湾市莲岳路2号", "0592-5551211", "07:00-23:00", "", false, false, false, true, 2300, 1900},
        {"M12", "健身会所", "A2", "白湾市湖滨东路100号", "0592-5551212", "06:00-22:00", "8", true, false, false, false, -400, 1200},
    };
    return all;
}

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

    pf::location::Coordinate at(double north, double east) const {
        const double metresPerDegree = 6378137.0 * std::numbers::pi / 180;
        return {options.latitude + north / metresPerDegree,
                options.longitude + east / (metresPerDegree * std::cos(options.latitude * std::numbers::pi / 180))};
    }
    static pf::location::Coordinate asked(const Received& r, const char* lat, const char* lng) {
        return {std::strtod(parameter(r, lat).c_str(), nullptr), std::strtod(parameter(r, lng).c_str(), nullptr)};
    }
    Json listRecord(const Branch& b, double metres) const {
        return Json{{"id", b.id},          {"name", b.name},           {"serviceDetails", "服务：" + b.services},
                    {"businessHours", "营业时间：" + b.hours}, {"telephone", b.phone}, {"dis", text("%.0f", metres)}};
    }
    Json pointRecord(const Branch& b) const {
        const auto c = at(b.north, b.east);
        return Json{{"latitude", text("%.6f", c.latitude)}, {"longitude", text("%.6f", c.longitude)},
                    {"name", b.name}, {"address", b.address}, {"picUrl", b.logo}, {"id", b.id}};
    }
};

BranchService::BranchService() : BranchService(Options{}) {}
BranchService::BranchService(Options options) : state_(std::make_shared<State>()) { state_->options = options; }
BranchService::~BranchService() = default;

std::vector<std::string> BranchService::branchIDs() const {
    std::vector<const Branch*> sorted;
    for (const auto& b : branches()) sorted.push_back(&b);
    std::sort(sorted.begin(), sorted.end(), [](const Branch* a, const Branch* b) {
        return std::hypot(a->north, a->east) < std::hypot(b->north, b->east);
    });
    std::vector<std::string> out;
    for (const auto* b : sorted) out.push_back(b->id);
    return out;
}

void BranchService::setFavourites(const std::string& user, std::vector<std::string> branchIDs) {
    std::lock_guard lock(state_->mutex);
    state_->favourites[user] = std::move(branchIDs);
}

void BranchService::install(SealedServer& server, UserOf userOf) {
    state_->userOf = std::move(userOf);
    // The branches' pictures, which the detail and the map's bubbles show.
    for (const auto& b : branches())
        if (!b.logo.empty()) serveCaptioned(server, "/" + b.logo, b.name);
    std::weak_ptr<State> weak = state_;
    auto serve = [&server, weak](const std::string& method, std::function<Reply(State&, const Received&)> body) {
        server.on(method, [weak, body = std::move(body)](const Received& r) {
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            std::lock_guard lock(state->mutex);
            return body(*state, r);
        });
    };

    serve("ser.offices.bytag", [](State& s, const Received& r) {
        const auto from = State::asked(r, "latitude", "longitude");
        const std::string keyword = parameter(r, "keywords"), service = parameter(r, "tagValBusi"),
                          category = parameter(r, "tagValCate"), radius = parameter(r, "tagValNb");
        const long page = std::max(0L, std::strtol(parameter(r, "pageNum").c_str(), nullptr, 10));
        std::vector<std::pair<double, const Branch*>> found;
        for (const auto& b : branches()) {
            const double metres = pf::location::distanceBetween(from, s.at(b.north, b.east));
            if (!keyword.empty() && b.name.find(keyword) == std::string::npos && b.address.find(keyword) == std::string::npos)
                continue;
            if (!service.empty() && ("," + b.services + ",").find("," + service + ",") == std::string::npos) continue;
            if (!category.empty() && b.category != category) continue;
            if (!radius.empty() && metres > std::strtod(radius.c_str(), nullptr)) continue;
            found.emplace_back(metres, &b);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json list = Json::array();
        for (std::size_t i = static_cast<std::size_t>(page) * kBranchPage; i < found.size() && list.size() < kBranchPage; ++i)
            list.push_back(s.listRecord(*found[i].second, found[i].first));
        return Reply::ok({{"serOfficelst", list}});
    });

    serve("ser.offices.fav.list", [](State& s, const Received& r) {
        const std::string user = s.userOf(r);
        if (user.empty() || parameter(r, "userId") != user) return Reply::failure("ERR_AUTH", "请重新登录");
        Json list = Json::array();
        for (const auto& id : s.favourites[user])
            for (const auto& b : branches())
                if (b.id == id) list.push_back(s.listRecord(b, std::hypot(b.north, b.east)));
        return Reply::ok({{"serOfficelst", list}});
    });

    serve("ser.offices.detail", [](State& s, const Received& r) {
        const std::string id = parameter(r, "serOfficeId");
        for (const auto& b : branches()) {
            if (b.id != id) continue;
            const auto c = s.at(b.north, b.east);
            return Reply::ok({{"id", b.id}, {"name", b.name}, {"type", b.type}, {"logo", b.logo},
                              {"phoneNo", b.phone}, {"address", b.address}, {"businessTime", b.hours},
                              {"descr", b.descr}, {"serviceDtl", b.services},
                              {"latitude", text("%.6f", c.latitude)}, {"longitude", text("%.6f", c.longitude)}});
        }
        return Reply::failure("EC1", "网点不存在");
    });

    serve("ser.offices.map.list", [](State& s, const Received& r) {
        const auto centre = State::asked(r, "latitude", "longitude");
        const double radius = std::strtod(parameter(r, "radius").c_str(), nullptr);
        const std::string category = parameter(r, "category");
        Json list = Json::array();
        for (const auto& b : branches()) {
            if (!category.empty() && b.category != category) continue;
            if (pf::location::distanceBetween(centre, s.at(b.north, b.east)) <= radius) list.push_back(s.pointRecord(b));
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
            const double metres = pf::location::distanceBetween(from, s.at(m.north, m.east));
            if (!keyword.empty() && m.name.find(keyword) == std::string::npos && m.address.find(keyword) == std::string::npos)
                continue;
            if (!area.empty() && m.area != area) continue;
            if (!radius.empty() && metres > std::strtod(radius.c_str(), nullptr)) continue;
            if (coupon == "1" && m.discount.empty()) continue;
            if (coupon == "0" && !m.discount.empty()) continue;
            found.emplace_back(metres, &m);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json list = Json::array();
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
            const auto c = s.at(m.north, m.east);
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

    serve("activity.news.list", [](State&, const Received& r) {
        const long page = std::max(0L, std::strtol(parameter(r, "pageIndex").c_str(), nullptr, 10));
        Json list = Json::array();
        for (std::size_t i = static_cast<std::size_t>(page) * kActivityPage; i < 12 && list.size() < kActivityPage; ++i) {
            const std::string n = std::to_string(i + 1);
            list.push_back({{"id", "A" + n},
                            {"picUrl", "img/news/A" + n + ".png"},
                            {"title", "城市卡活动第" + n + "期"},
                            {"subTitle", "<p>持卡乘车<b>享优惠</b></p>"},
                            {"createdDate", "2026-12-" + std::string(i + 1 < 10 ? "0" : "") + n + " 10:20:30"}});
        }
        return Reply::ok({{"activityNewsLst", list}});
    });

    serve("activity.news.dtl", [](State&, const Received& r) {
        const std::string id = parameter(r, "id");
        if (id.size() < 2 || id[0] != 'A') return Reply::failure("EC1", "活动不存在");
        return Reply::ok({{"title", "城市卡活动第" + id.substr(1) + "期"},
                          {"subTitle", "持卡乘车享优惠"},
                          {"picUrl", "img/news/" + id + ".png"},
                          {"description", "<h3>活动内容</h3><p>活动期间持城市卡乘坐公交、地铁，每次刷卡均可参与抽奖。</p>"
                                          "<p>每张卡每天最多抽奖3次，奖品为乘车优惠券和城市卡充值金。</p>"}});
    });
}

}  // namespace sandbox
