/*
 * Holds the city's places as constant tables and builds the few texts and the JSON derived from
 * them. Each table is a static inside its function, filled at the first call and returned by
 * reference, so callers may keep pointers to its elements for as long as the program runs
 * normally. Rows are written by position, and their identifiers and order carry meaning for the
 * services that search them.
 */
#include "sandbox/city.h"

namespace sandbox::city {

const std::vector<District>& districts() {
    // The language runs this initialisation once even when several threads make the first call
    // together, and the table is const afterwards, so readers need no lock. The other tables here
    // work the same way.
    static const std::vector<District> all = {
        {"690102", "湖心区"}, {"690103", "望海区"}, {"690104", "北岭区"}, {"690105", "云湾区"}};
    return all;
}

std::string address(const std::string& district, const std::string& street) { return kName + district + street; }

// The std::string is needed: the area code is a plain character pointer, and a pointer cannot be
// added to the literal "-". phone("5550101") gives "0617-5550101".
std::string phone(const std::string& local) { return std::string(kAreaCode) + "-" + local; }

// The first row doubles as the service centre, so moving it changes where new cards are picked up.
// The identifiers are also what users' favourites refer to.
const std::vector<Branch>& branches() {
    // Values follow the order of Branch's fields. Ten strings come in a row, so two swapped ones
    // still compile. Category "1" goes with type 自有, and "2" with both 加盟 and 自助终端. Services are
    // joined by a bare comma, since the branch search matches whole items between commas and a
    // space would break the match. Terminals have an empty telephone, and an empty logo means no
    // picture is served. The last pair is metres north, then east, negative for south and west:
    // {-600, 450} lies 600 m south and 450 m east.
    static const std::vector<Branch> all = {
        {"SO01", "白湾客服中心", "1", "自有", "充值,售卡", "09:00-18:00", phone("5550101"), address("湖心区", "白湾大道12号"),
         "乐途通卡办卡、充值、挂失、补卡。", "img/branch/SO01.png", {300, 200}},
        {"SO02", "湖心营业厅", "1", "自有", "充值,售卡", "08:30-17:30", phone("5550102"), address("湖心区", "湖心南路88号"),
         "乐途通卡综合服务网点。", "img/branch/SO02.png", {-600, 450}},
        {"SO03", "白湾站服务点", "2", "加盟", "充值", "07:00-22:00", phone("5550103"), address("湖心区", "站前路1号"),
         "车站便民充值点。", "", {900, -700}},
        {"SO04", "渔港码头自助终端", "2", "自助终端", "充值", "全天", "", address("望海区", "渔港路码头"),
         "自助充值终端，支持圈存。", "", {-1200, -300}},
        {"SO05", "榕荫便利店", "2", "加盟", "充值,售卡", "00:00-24:00", phone("5550105"), address("湖心区", "榕荫路3号"),
         "二十四小时便利店代理点。", "", {1500, 1300}},
        {"SO06", "会展中心营业厅", "1", "自有", "售卡", "09:00-17:00", phone("5550106"), address("云湾区", "会展路199号"),
         "新卡发售与个性卡定制。", "img/branch/SO06.png", {2100, 2400}},
        {"SO07", "白湾机场服务台", "1", "自有", "充值,售卡", "06:00-23:00", phone("5550107"),
         address("云湾区", "机场路1号白湾机场航站楼"), "旅客购卡与充值。", "", {3800, 1500}},
        {"SO08", "大学城服务点", "2", "加盟", "充值", "08:00-20:00", phone("5550108"), address("望海区", "大学路45号"),
         "校园便民服务点。", "", {-2600, 2200}},
        {"SO09", "北岭营业厅", "1", "自有", "充值,售卡", "09:00-17:30", phone("5550109"), address("北岭区", "北岭大道1号"),
         "区域综合服务网点。", "", {5200, -3100}},
        {"SO10", "西港自助终端", "2", "自助终端", "充值", "全天", "", address("望海区", "西港大道600号"), "自助充值终端。",
         "", {-3500, -4200}},
        {"SO11", "软件园服务点", "2", "加盟", "充值,售卡", "09:00-21:00", phone("5550111"),
         address("北岭区", "科创路8号软件园"), "园区便民服务点。", "", {2900, -1800}},
        {"SO12", "云湾营业厅", "1", "自有", "售卡", "09:00-17:00", phone("5550112"), address("云湾区", "云湾大道2号"),
         "新卡发售。", "", {4300, 3900}},
        {"SO13", "潮音便利店", "2", "加盟", "充值", "08:00-22:00", phone("5550113"), address("湖心区", "潮音路168号"),
         "商场内便民充值点。", "", {-800, -1100}},
        {"SO14", "体育中心服务点", "2", "加盟", "充值,售卡", "09:00-20:00", phone("5550114"), address("北岭区", "体育路1号"),
         "场馆便民服务点。", "", {1800, -2600}},
        {"SO15", "灯塔营业厅", "1", "自有", "充值,售卡", "09:00-17:30", phone("5550115"), address("北岭区", "灯塔北路7号"),
         "乐途通卡综合服务。", "", {3100, 600}},
        {"SO16", "北岭自助终端", "2", "自助终端", "充值", "全天", "", address("北岭区", "北岭南五路"), "自助充值终端。", "",
         {5600, 2000}},
        {"SO17", "贝壳湾服务点", "2", "加盟", "充值", "10:00-22:00", phone("5550117"), address("望海区", "贝壳湾村口"),
         "景区便民服务点。", "", {-2900, 1200}},
        {"SO18", "云湾东营业厅", "1", "自有", "充值,售卡", "09:00-17:00", phone("5550118"), address("云湾区", "环城东路9号"),
         "区域综合服务网点。", "", {5900, 5000}},
    };
    return all;
}

// Joins address, name and note without separators: "白湾市湖心区白湾大道12号白湾客服中心（自取）".
std::string serviceCentrePickUp() {
    // front() requires the table to have at least one row.
    const Branch& centre = branches().front();
    return centre.address + centre.name + "（自取）";
}

// The outer identifiers are the values Merchant::area holds, and the merchant search compares them
// whole. Renaming "A1" here means changing the merchants' rows too.
const std::vector<MerchantArea>& merchantAreas() {
    static const std::vector<MerchantArea> all = {
        {"A1", "老城商圈", {{"A1-1", "白湾大道"}, {"A1-2", "石桥街"}, {"A1-3", "潮音路"}}},
        {"A2", "湖畔商圈", {{"A2-1", "湖心南路"}, {"A2-2", "湖心北路"}}},
        {"A3", "榕荫商圈", {{"A3-1", "榕荫路"}, {"A3-2", "帆影路"}}},
    };
    return all;
}

// For A2 the entry is {"area": {"str": "湖畔商圈", "id": "A2"}, "regions": [...]}, its first region
// being {"str": "湖心南路", "id": "A2-1"}. The display name goes under "str" at both levels.
Json merchantRegionList() {
    Json list = Json::array();
    for (const auto& area : merchantAreas()) {
        // Made an array at the start so that an area without streets would give [] and not null.
        Json regions = Json::array();
        for (const auto& [id, name] : area.regions) regions.push_back({{"str", name}, {"id", id}});
        list.push_back({{"area", {{"str", area.name}, {"id", area.id}}}, {"regions", std::move(regions)}});
    }
    return list;
}

const std::vector<Merchant>& merchants() {
    // The seventh string is the discount, empty for none, which the search's discount filter
    // tests. The four flags after it are coupon, group, rebate and score, told apart only by
    // position: M01's true, false, true, false means coupon and rebate. The identifier also forms
    // the merchant's picture paths in the detail reply.
    static const std::vector<Merchant> all = {
        {"M01", "白湾面线糊", "A1", address("湖心区", "白湾大道22号"), phone("5551201"), "07:00-21:00", "8.8", true, false,
         true, false, {200, 150}},
        {"M02", "湾畔书店", "A1", address("湖心区", "白湾大道56号"), phone("5551202"), "09:00-22:00", "", false, false, false,
         true, {350, -100}},
        {"M03", "海风咖啡", "A2", address("湖心区", "湖心南路10号"), phone("5551203"), "08:00-23:00", "9", true, true, false,
         false, {-700, 400}},
        {"M04", "老城药房", "A2", address("湖心区", "湖心北路3号"), phone("5551204"), "00:00-24:00", "", false, false, true,
         true, {-900, 650}},
        {"M05", "贝壳饼铺", "A1", address("湖心区", "石桥街8号"), phone("5551205"), "08:00-21:00", "9.5", true, false, false,
         false, {1200, -900}},
        {"M06", "便民超市", "A3", address("湖心区", "榕荫路15号"), phone("5551206"), "00:00-24:00", "", false, true, false,
         false, {1600, 1400}},
        {"M07", "牛肉面馆", "A3", address("湖心区", "帆影路66号"), phone("5551207"), "06:30-14:00", "8.5", true, false, false,
         true, {2000, 1700}},
        {"M08", "城市影院", "A3", address("湖心区", "榕荫商场5楼"), phone("5551208"), "10:00-24:00", "7.5", true, true, true,
         false, {1700, 1600}},
        {"M09", "花园餐厅", "A2", address("湖心区", "湖心西路21号"), phone("5551209"), "11:00-22:00", "", false, false,
         false, false, {-1500, 300}},
        {"M10", "眼镜店", "A1", address("湖心区", "潮音路9号"), phone("5551210"), "09:30-21:30", "9", false, false, true,
         false, {-300, -800}},
        {"M11", "水果铺", "A3", address("湖心区", "榕荫东路2号"), phone("5551211"), "07:00-23:00", "", false, false, false,
         true, {2300, 1900}},
        {"M12", "健身会所", "A2", address("湖心区", "湖心东路100号"), phone("5551212"), "06:00-22:00", "8", true, false,
         false, false, {-400, 1200}},
    };
    return all;
}

const std::vector<Hospital>& hospitals() {
    // The telephone comes second here, before grade and address, unlike in the branch and merchant
    // rows.
    static const std::vector<Hospital> all = {
        {"白湾市第一人民医院", phone("2137000"), "三级甲等", address("湖心区", "湖心北路55号")},
        {"白湾市中医院", phone("5579600"), "三级甲等", address("北岭区", "北岭大道173号")},
    };
    return all;
}

const std::vector<Spot>& spots() {
    // The final number is independent of the hours: s4 keeps 08:30-18:00 and still has 0.
    static const std::vector<Spot> all = {
        {"s1", "白湾植物园", "08:00-17:30", 3},   {"s2", "海洋馆", "09:00-17:00", 2},
        {"s3", "古城墙遗址公园", "全天开放", 0},   {"s4", "湿地公园", "08:30-18:00", 0},
        {"s5", "科技馆", "09:00-16:30", 1},        {"s6", "博物馆", "09:00-17:00", 2},
        {"s7", "动物园", "08:00-17:00", 2},        {"s8", "森林公园", "全天开放", 0},
        {"s9", "美术馆", "10:00-18:00", 1},        {"s10", "天文馆", "09:30-16:30", 1},
        {"s11", "滨海步道", "全天开放", 0},        {"s12", "温泉度假区", "10:00-22:00", 1},
    };
    return all;
}

}  // namespace sandbox::city
