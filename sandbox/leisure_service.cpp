/*
 * Answers the requests of a leisure card shop: sets on sale, card faces, redeem codes, coupons,
 * points, orders with photos, and visits booked at spots. install() registers one handler per
 * method; a handler finds the user, runs a method of State under the mutex, then reports changes
 * outside it. An accepted order is also given to the order service, whose word on payment decides
 * when openPaidSets() puts the set on a card. state() and restore() carry the data across runs as
 * JSON, and the methods of State expect the mutex to be held already.
 */
#include "sandbox/leisure_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <map>
#include <mutex>
#include <set>

#include "platform/crypto/crypto.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "sandbox/city.h"
#include "sandbox/pictures.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

using Spot = city::Spot;
// Declared ahead because sets() builds its texts from the spots of a set, while the definition
// stands further down.
const std::vector<Spot>& spotsOf(const std::string& groupId);

// Score points: every user starts with kUserScore, and one application takes at most kMostScore (100 are 1 yuan).
constexpr long long kUserScore = 800, kMostScore = 500;

// The names of spots, joined with "、".
std::string spotNames(const std::vector<Spot>& spots) {
    std::string names;
    for (const auto& spot : spots) names += (names.empty() ? "" : "、") + spot.name;
    return names;
}

// Each spot's name and opening hours, joined with "；".
std::string spotHours() {
    std::string hours;
    for (const auto& spot : city::spots()) hours += (hours.empty() ? "" : "；") + spot.name + spot.hours;
    return hours;
}

// What the spots of a set take: booked visits where a spot is booked (its number of visits), entry by the card
// alone where it is not.
std::string bookingRule(const std::vector<Spot>& spots) {
    std::string booked, free;
    for (const auto& spot : spots) {
        if (spot.usable == 0)
            free += (free.empty() ? "" : "、") + spot.name;
        else
            booked += (booked.empty() ? "" : "、") + spot.name + std::to_string(spot.usable) + "次";
    }
    // A part without spots is left out with its heading, so a set of spots that need no booking
    // gets the second sentence alone.
    std::string rule;
    if (!booked.empty()) rule += "须预约的景点及有效期内可预约次数：" + booked + "；";
    if (!free.empty()) rule += "无需预约、凭卡入园：" + free + "；";
    return rule;
}

// The discounts the order takes, as the order checks them.
std::string discountRule() {
    // The limit comes from the constant submit() checks, so the text shown and the rule applied
    // change together. The other rules are plain words here and must be edited along with
    // submit().
    return "兑换码须单独使用，不可与优惠券或积分同时使用；优惠券可与积分同时使用，每张优惠券限用一次；积分100分抵1元，"
           "每份套餐最多使用" + std::to_string(kMostScore) + "分。";
}

// Built once, at the first call, and never changed, so the pointers setById() gives out stay
// valid. Two values steer later steps: "sellFlag" "2" makes submit() insist on a redeem code, and
// an empty "activityEnd" makes toOpen() count the end a year from the current day.
const Json& sets() {
    static const Json list = Json::array({
        {{"gourpId", "201"},
         {"typeName", "惠民休闲年卡"},
         {"feeSet", "98"},
         {"picUrl", "img/leisure/set201.png"},
         {"intro", "<p>适用于家庭及旅游爱好者，一年内畅游全市" + std::to_string(city::spots().size()) + "个景点</p>"},
         {"descirtion",
          "<p>一、套餐内容：全市" + std::to_string(city::spots().size()) +
              "个景点，有效期内凭卡游览。</p><p>二、有效期：自开通之日起一年。</p>"
              "<p>三、适用景点：" + spotNames(city::spots()) + "。</p>"
              "<p>四、使用方法：在景点入口刷卡入园；" + bookingRule(city::spots()) +
              "须预约的景点请先在“景点预约”中选择日期。</p>"
              "<p>五、办理须知：每张乐途通卡限开通一个有效期内的套餐；新卡办理需上传本人近期免冠照片及身份证照片，"
              "审核通过后寄送或到" + city::branches().front().name + "自取。</p>"
              "<p>六、退换说明：套餐开通后不退不换；卡片遗失可持身份证到服务网点补办，套餐余次随卡转移。</p>"
              "<p>七、优惠说明：" + discountRule() + "</p>"
              "<p>八、咨询电话：" + std::string(city::kOperator) + "客服热线" + city::kHotline + "（" +
              city::kHotlineHours + "）。</p>"
              "<p>九、开放时间：" + spotHours() + "。</p>"
              "<p>十、温馨提示：节假日游客较多，请错峰出行；入园时请配合工作人员核验本人，一卡仅限持卡人本人使用。</p>"},
         {"activityEnd", "2027-12-31"},
         {"sellFlag", "1"}},
        {{"gourpId", "202"},
         {"typeName", "亲子畅游套餐"},
         {"feeSet", "198"},
         {"picUrl", "img/leisure/set202.png"},
         {"intro", "<p>亲子同游" + spotNames(spotsOf("202")) + "</p>"},
         {"descirtion", "<p>一、套餐内容：" + spotNames(spotsOf("202")) + "共" +
                            std::to_string(spotsOf("202").size()) + "个景点，有效期内凭卡游览；" +
                            bookingRule(spotsOf("202")) + "</p><p>二、优惠说明：" + discountRule() + "</p>"},
         {"activityEnd", "2027-06-30"},
         {"sellFlag", "1"}},
        {{"gourpId", "203"},
         {"typeName", "兑换码专享套餐"},
         {"feeSet", "100"},
         {"picUrl", "img/leisure/set203.png"},
         {"intro", "<p>凭兑换码办理</p>"},
         {"descirtion", "<p>凭兑换码办理，兑换码须抵付套餐全额（含新卡卡费），每码限用一次；不可使用优惠券或积分。</p>"},
         {"activityEnd", ""},
         {"sellFlag", "2"}},
    });
    return list;
}

// The "currentCost" of a face is what submit() adds as material cost for a new card. The "id" is
// what an application names in "cardPicId", so ids must differ across the groups, not just within
// one.
const Json& faceGroups() {
    static const Json groups = Json::array({
        {{"cardTypeName", "标准卡"},
         {"cardLst",
          Json::array({{{"id", "11"}, {"picUrl", "img/leisure/face11.png"}, {"title", "城市风光"}, {"currentCost", "20"}},
                       {{"id", "12"}, {"picUrl", "img/leisure/face12.png"}, {"title", "海滨日落"}, {"currentCost", "20"}}})}},
        {{"cardTypeName", "纪念卡"},
         {"cardLst",
          Json::array({{{"id", "21"}, {"picUrl", "img/leisure/face21.png"}, {"title", "生肖纪念"}, {"currentCost", "30"}}})}},
    });
    return groups;
}

// The same starting list for each user, returned as a fresh copy so that couponsFor() can mark it.
// The three cover the cases submit() tells apart: c1 can be used, c2 is used already, c3 has
// expired.
Json couponsOf() {
    return Json::array({
        {{"scId", "c1"}, {"salesType", "2"}, {"salesTitle", "新用户优惠券"}, {"price", "10"}, {"valDateEnd", "2027-12-31"},
         {"status", "0"}, {"isExpired", "0"}, {"salesGroup", "通用券"}},
        {{"scId", "c2"}, {"salesType", "2"}, {"salesTitle", "周年庆优惠券"}, {"price", "20"}, {"valDateEnd", "2027-12-31"},
         {"status", "1"}, {"isExpired", "0"}, {"salesGroup", "通用券"}},
        {{"scId", "c3"}, {"salesType", "2"}, {"salesTitle", "春节优惠券"}, {"price", "15"}, {"valDateEnd", "2026-02-28"},
         {"status", "0"}, {"isExpired", "1"}, {"salesGroup", "节日券"}},
    });
}

// The coupon `scId` of a list ("" when none).
const Json* couponIn(const Json& coupons, const std::string& scId) {
    // The pointer returned leads into the given list, so the caller must keep that list alive and
    // unchanged while using it.
    for (const auto& coupon : coupons)
        if (coupon.value("scId", "") == scId) return &coupon;
    return nullptr;
}

// Points as a whole number without a leading zero (0 when the text is not one).
long long wholePoints(const std::string& text) {
    // Nine digits at most keep the conversion in range. "500" gives 500, while "0500", "5.0" and
    // "-5" give 0, which submit() refuses as a wrong number of points.
    if (text.empty() || text.size() > 9 || text[0] == '0' || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

// The discount is an amount in yuan, kept as text. Only an accepted order sets the used mark;
// checking a code leaves it alone.
struct RedeemCode {
    std::string discount, expireDate;
    bool used = false;
};

// A text member of an object of the request ("" when missing or not a text).
std::string textIn(const Json& object, const char* name) {
    // The type is tested because the object comes from the request: the library's value() would
    // throw on a member of another type, for example a number where a text is expected.
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* setById(const std::string& id) {
    for (const auto& set : sets())
        if (set.value("gourpId", "") == id) return &set;
    return nullptr;
}

// Reads the number a text begins with. An empty text, one that does not begin with a number and
// one out of range count as 0 instead of throwing, so callers that must tell these from a real 0
// have to check the text themselves.
double amountOf(const std::string& text) {
    if (text.empty()) return 0;
    try {
        return std::stod(text);
    } catch (...) {
        return 0;
    }
}

// Gives amounts the form the replies and the order service receive: 98 + 20 - 10 becomes "108.00".
std::string twoDecimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// A refused code is sent as a successful reply too; the result of the check stands in "respCode"
// ("OK", "FAIL" or "LOCK").
Reply codeReply(const std::string& code, const std::string& desc, const std::string& discount = "0",
                const std::string& expire = "") {
    return Reply::ok({{"clazz", "LeisureCkCodeRes"},
                      {"respCode", code},
                      {"respDesc", desc},
                      {"discount", discount},
                      {"expireDate", expire}});
}

// A set's tourist spots: the city's for the city set, two of them for the family set, none for the others.
const std::vector<Spot>& spotsOf(const std::string& groupId) {
    // Copies of the city's second and first spot, in that order, so the city's list must hold at
    // least two. Both lists are static because callers keep references and pointers into them.
    static const std::vector<Spot> family = {city::spots()[1], city::spots()[0]};
    static const std::vector<Spot> none;
    if (groupId == "201") return city::spots();
    if (groupId == "202") return family;
    return none;
}
// Pages are counted from 0, so page 1 of either list begins at index 10.
constexpr std::size_t kSpotPage = 10, kBookingPage = 10;

// A visit booked with a card. Status "1" is booked and "2" is cancelled; setBookingStatus() may
// set others, which still count as used visits. The spot's name, hours and number of visits are
// copied in, so a booking reads the same whatever the spot list says later.
struct Booking {
    std::string id, user, groupId, cardNo, spotId, spotName, hours, bookDate, custName, mobile;
    std::string status = "1";
    int usable = 0;
};

// The day a year after `day` ("yyyy-MM-dd"; the 29th of February goes to the 28th).
std::string aYearOn(const std::string& day) {
    if (day.size() != 10) return day;
    // Only the year is computed and the rest is carried over as text: "2028-02-29" first becomes
    // "2029-02-29", and the next line makes it "2029-02-28". Adding one year to a leap year never
    // gives another, so the 29th always has to move.
    std::string next = std::to_string(std::atoi(day.substr(0, 4).c_str()) + 1) + day.substr(4);
    if (next.substr(5) == "02-29") next.replace(8, 2, "28");
    return next;
}

bool isDayText(const std::string& day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
    // The digits are checked before the conversions below, since std::stoi would throw on letters.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (day[i] < '0' || day[i] > '9') return false;
    const int month = std::stoi(day.substr(5, 2)), d = std::stoi(day.substr(8, 2));
    return month >= 1 && month <= 12 && d >= 1 && d <= 31;
}

}  // namespace

// What the service holds, shared with the handlers through weak pointers. Its methods do not lock:
// the caller holds the mutex, and since that is not recursive, none of them may call a public
// method of the service.
struct LeisureService::State {
    std::mutex mutex;
    Options options;
    UserOf userOf;
    // The fixed codes; only their used marks change. A code is accepted when it pays an
    // application exactly: 98 fits set 201 and 100 fits set 203, each without a face to pay for.
    // The last code passes the check with a discount of 0, but submit() refuses it for each set,
    // as none is free.
    std::map<std::string, RedeemCode> codes = {{"1234567890123456", {"98", "20271231"}},
                                               {"1111222233334444", {"100", "20271231"}},
                                               {"5555666677778888", {"100", "20271231"}},
                                               {"9999000011112222", {"0", "20271231"}}};
    // Wrong codes in a row: an unused code that exists sets the user's count back to 0.
    std::map<std::string, int> wrongCodes;  // per user
    std::map<std::string, std::pair<std::string, std::string>> holders;  // card -> (name, identity number)
    std::set<std::string> usedCoupons;     // user + "/" + scId
    std::map<std::string, long long> scoreSpent;  // per user
    // Null until install(). Photos kept before that are served by install() itself.
    SealedServer* server = nullptr;        // serves the pictures of the orders
    std::vector<Submission> submissions;
    // The next numbers to give out. restore() raises them past the numbers it finds in use, so
    // that an id is not given twice.
    int nextOrder = 1, nextDetail = 1, nextBooking = 1;
    // The "status" inside is the one from acceptance; orderNow() works out the current one, so
    // read an order through it.
    std::map<std::string, std::pair<std::string, Json>> orders;  // id -> (user, the order as accepted)
    std::vector<Booking> bookings;
    std::map<std::string, std::string> photos;  // the photos of the orders (path -> JPEG), served and kept
    std::set<std::string> opened;               // the applications ("detailId") whose card carries the set
    std::function<void()> changed;

    // Serves a photo of an order at `path` and keeps it.
    void keepPhoto(const std::string& path, const std::string& jpeg) {
        // The bytes are kept besides being served, because state() saves them and a later server
        // must be given them again.
        photos[path] = jpeg;
        if (server) server->serveFile("/" + path, jpeg);
    }

    std::optional<std::string> ownerOf(const Received& r, Reply& refusal) const {
        // Gives the user of the request's session, or nothing with the refusal filled in. Without
        // a way to find the user, each request is refused as signed out.
        const std::string user = userOf ? userOf(r) : std::string();
        if (user.empty()) {
            refusal = Reply::failure("ERR_AUTH", "登录已过期，请重新登录");
            return std::nullopt;
        }
        // "id" names the user in the card faces' request only; elsewhere it names a set, an order or a booking.
        const bool idIsUser = r.serMethod == "yc.card.face.select";
        const std::string claimed = !parameter(r, "userId").empty() ? parameter(r, "userId")
                                    : idIsUser                       ? parameter(r, "id")
                                                                     : std::string();
        // A request may leave the user out, but one that names somebody must name the session's
        // own user. The result is the session's user in either case, never the text the request
        // claimed.
        if (!claimed.empty() && claimed != user) {
            refusal = Reply::failure("EC7", "无权访问其他用户的数据");
            return std::nullopt;
        }
        return user;
    }

    // The user's coupons, those the user has used marked so ("status" "1").
    Json couponsFor(const std::string& user) const {
        // Use is recorded per user under keys such as "u1/c1", so one user's spending leaves the
        // coupon open to the others.
        Json coupons = couponsOf();
        for (auto& coupon : coupons)
            if (usedCoupons.count(user + "/" + coupon["scId"].get<std::string>())) coupon["status"] = "1";
        return coupons;
    }
    long long scoreLeft(const std::string& user) const {
        auto it = scoreSpent.find(user);
        // A user without an entry has spent nothing. After 300 points are spent, 500 of the 800
        // are left.
        return kUserScore - (it == scoreSpent.end() ? 0 : it->second);
    }

    bool owns(const std::string& user, const std::string& cardNo) const {
        // Without a source of cards nobody owns one, so requests that name a card are refused.
        if (!options.cardsOf) return false;
        const auto cards = options.cardsOf(user);
        return std::find(cards.begin(), cards.end(), cardNo) != cards.end();
    }

    // Why the person cannot be the card's holder ("" when they can: the holder on record, or none is on record).
    std::string identityProblem(const std::string& user, const std::string& cardNo, const std::string& name,
                                const std::string& idNo) const {
        // Ownership comes first, so that a user learns nothing about the holder of somebody else's
        // card. After that the name and the identity number must both match the record.
        if (!owns(user, cardNo)) return "该卡不属于当前用户";
        auto it = holders.find(cardNo);
        if (it != holders.end() && (it->second.first != name || it->second.second != idNo)) return "身份信息与持卡人不符";
        return {};
    }

    Reply checkCode(const std::string& user, const std::string& code) {
        // Checked before the code is looked up, so a locked user is refused even with a right
        // code. With a limit of 3, three wrong codes in a row make the fourth try answer "LOCK".
        if (wrongCodes[user] >= options.redeemAttempts) return codeReply("LOCK", "兑换码错误次数过多，请稍后再试");
        auto it = codes.find(code);
        if (it == codes.end()) {
            ++wrongCodes[user];
            return codeReply("FAIL", "兑换码不存在");
        }
        // A spent code still exists, so it is not counted as a wrong try, but it is worth 0. It
        // does not set the count back either.
        if (it->second.used) return codeReply("OK", "", "0", it->second.expireDate);
        wrongCodes[user] = 0;
        return codeReply("OK", "", it->second.discount, it->second.expireDate);
    }

    // Takes an order in two stages. First the upload and each application are checked, while
    // codes, coupons and points to be spent are only collected; any problem refuses the whole
    // order. Only when all applications have passed are the discounts marked as spent and the
    // order stored, so a refused order costs the user nothing.
    Reply submit(const std::string& user, const Received& r) {
        Submission s;
        s.user = user;
        s.parts = r.parts.size();
        // Records the attempt with whatever was filled in so far, so submissions() shows refused
        // orders too. A new check should leave through this, not through a plain failure.
        auto refuse = [&](const std::string& why) {
            s.refusal = why;
            submissions.push_back(s);
            return Reply::failure("EC1", why);
        };
        if (r.path != "/ac/pb") return refuse("订单须以上传方式提交");
        if (r.parts.size() != 2) return refuse("订单须附头像照片和身份证照片");
        s.headBytes = r.parts[0].size();
        s.idBytes = r.parts[1].size();
        auto decode = [](const std::string& part) {
            return pf::gfx::decodeJpeg(pf::Bytes(part.begin(), part.end()));
        };
        // Both parts are decoded in full, not judged by name or length, and the order is fixed:
        // the head photo first, the identity photo second.
        auto head = decode(r.parts[0]);
        auto id = decode(r.parts[1]);
        if (!head) return refuse("头像照片无法识别");
        if (!id) return refuse("身份证照片无法识别");
        s.headWidth = head.value().pixelWidth();
        s.headHeight = head.value().pixelHeight();
        s.idWidth = id.value().pixelWidth();
        s.idHeight = id.value().pixelHeight();
        const std::string list = parameter(r, "leisureYcObjStr");
        // The list arrives as the letter l followed by a JSON array, as in l[{...}]. Three
        // characters are the least that can hold both brackets, and substr(1) below drops the
        // letter before parsing.
        if (list.size() < 3 || list.rfind("l[", 0) != 0) return refuse("套餐不能为空！");
        Json applications = Json::parse(list.substr(1), nullptr, false);
        if (!applications.is_array() || applications.empty()) return refuse("套餐不能为空！");
        s.applications = applications;
        Json items = Json::array();
        double setsTotal = 0, materialTotal = 0, salesTotal = 0;
        std::string setName;
        std::vector<std::string> spentCodes, spentCoupons;
        long long scoreUsed = 0;
        // One copy for the whole order, taken before anything is spent. The coupon pointers below
        // lead into it.
        const Json mine = couponsFor(user);
        for (const auto& a : applications) {
            if (!a.is_object()) return refuse("套餐信息有误");
            const Json* set = setById(textIn(a, "groupId"));
            if (!set) return refuse("套餐不存在");
            const std::string name = textIn(a, "name"), idNo = textIn(a, "idNo"), mobile = textIn(a, "mobile");
            if (name.empty() || idNo.empty() || mobile.empty()) return refuse("申请人信息不完整");
            const std::string cardNo = textIn(a, "cardNo");
            // The holder's identity is checked again here, whatever the handset decided.
            if (!cardNo.empty())
                if (auto problem = identityProblem(user, cardNo, name, idNo); !problem.empty()) return refuse(problem);
            // The price comes from the service's own list and never from the request. The three
            // amounts belong to this application; the totals above run over the whole order.
            double fee = amountOf(set->value("feeSet", "")), material = 0, sales = 0;
            std::string faceName;
            if (cardNo.empty()) {
                // Only a new card pays for a face. Leaving the face out is allowed and costs
                // nothing, while a face id that no group holds is refused after the search.
                for (const auto& group : faceGroups())
                    for (const auto& face : group["cardLst"])
                        if (face["id"] == textIn(a, "cardPicId")) {
                            material = amountOf(face["currentCost"]);
                            faceName = face.value("title", "");
                        }
                if (!textIn(a, "cardPicId").empty() && faceName.empty()) return refuse("卡面不存在");
            }
            Json salesLst = Json::array();
            auto salesList = a.find("salesArray");
            // A missing list of discounts, or one that is not an array, means no discounts.
            const bool hasSales = salesList != a.end() && salesList->is_array();
            bool withCode = false;
            // Counts the points of this application for the limit of 500, while scoreUsed runs on
            // over the order for the user's balance. Two applications of 500 each keep the first
            // limit, but their 1000 exceed a full balance of 800.
            long long applicationPoints = 0;
            std::size_t entries = 0;
            // Each discount is checked as the discount list and the code check offered it: a coupon of the user's,
            // usable and not run out, once; points within the user's and the order's limits; a redeem code that
            // exists, is unused, goes alone and pays the application whole.
            for (const auto& entry : hasSales ? *salesList : Json::array()) {
                if (!entry.is_object()) return refuse("优惠信息有误");
                ++entries;
                const std::string type = textIn(entry, "salesType"), key = textIn(entry, "salesKey");
                double discount = 0;
                if (type == "1") {
                    // The used mark is set only after acceptance, so a code named twice within
                    // this order is caught by spentCodes instead.
                    auto code = codes.find(key);
                    if (code == codes.end() || code->second.used ||
                        std::find(spentCodes.begin(), spentCodes.end(), key) != spentCodes.end())
                        return refuse("兑换码无效");
                    discount = amountOf(code->second.discount);
                    // Compared in whole cents, so that binary fractions cannot upset the test. A
                    // code of 98 on set 201 leaves 0 and passes; with a face of 20 it leaves 2000
                    // cents and is refused.
                    if (static_cast<long long>(std::llround((fee + material - discount) * 100)) != 0)
                        return refuse("此兑换码不适用此套餐");
                    withCode = true;
                    spentCodes.push_back(key);
                } else if (type == "5") {
                    const long long points = wholePoints(key);
                    if (points <= 0) return refuse("积分数有误");
                    applicationPoints += points;
                    scoreUsed += points;
                    if (applicationPoints > kMostScore || scoreUsed > scoreLeft(user))
                        return refuse("积分数超过可用积分");
                    // 100 points are 1 yuan, so 250 points take off 2.50.
                    discount = static_cast<double>(points) / 100;
                } else {
                    // Any type other than "1" and "5" is looked up as a coupon. An unknown type is
                    // refused because it differs from the type the coupon itself carries.
                    const Json* coupon = couponIn(mine, key);
                    if (!coupon || coupon->value("salesType", "") != type) return refuse("优惠券不存在");
                    if (coupon->value("status", "") != "0" ||
                        std::find(spentCoupons.begin(), spentCoupons.end(), key) != spentCoupons.end())
                        return refuse("优惠券已使用");
                    if (coupon->value("isExpired", "") != "0") return refuse("优惠券已过期");
                    discount = amountOf(coupon->value("price", ""));
                    spentCoupons.push_back(key);
                }
                sales += discount;
                salesLst.push_back({{"salesType", type}, {"salesKey", key}, {"discount", twoDecimals(discount)}});
            }
            // Tested after the loop, so it does not matter whether the code stands before or after
            // the other discounts.
            if (withCode && entries != 1) return refuse("兑换码不能与其他优惠同时使用");
            if (set->value("sellFlag", "") == "2" && !withCode) return refuse("此套餐须凭兑换码办理");
            // An application may come down to exactly 0 but not below it. The test is made for
            // each application, so a surplus on one cannot pay for another.
            if (std::llround((fee + material - sales) * 100) < 0) return refuse("优惠金额超过订单金额");
            setsTotal += fee;
            materialTotal += material;
            salesTotal += sales;
            // The last application names the order when it holds several.
            setName = set->value("typeName", "");
            // The detail number is taken here, before later applications are checked, so an order
            // refused further on leaves a gap in the numbers. The status "6" marks rejected photos
            // and holds the set back until new ones arrive. For set 201 with a face of 20 and
            // coupon c1, "transMoney" is 98 + 20 - 10, so "108.00".
            items.push_back({{"detailId", std::to_string(nextDetail++)}, {"groupId", textIn(a, "groupId")},
                             {"setName", setName},
                             {"feeSet", twoDecimals(fee)}, {"feeMaterial", twoDecimals(material)},
                             {"cardFaceName", faceName}, {"salesLst", salesLst},
                             {"userName", name}, {"mobile", mobile}, {"idNo", idNo}, {"cardNo", cardNo},
                             {"cardStatus", options.rejectsPhotosOf && options.rejectsPhotosOf(name) ? "6" : "1"},
                             {"activityEnd", set->value("activityEnd", "")},
                             {"salesTotal", twoDecimals(sales)}, {"transMoney", twoDecimals(fee + material - sales)}});
        }
        // From here on nothing can refuse the order, so the collected discounts are now spent for
        // good.
        for (const auto& code : spentCodes) codes[code].used = true;
        for (const auto& coupon : spentCoupons) usedCoupons.insert(user + "/" + coupon);
        scoreSpent[user] += scoreUsed;
        s.accepted = true;
        submissions.push_back(s);
        const int n = nextOrder++;
        char orderNo[32];
        // The seventh order is "YC2026000007" with the id "907". restore() reads the number back
        // out of this form, so a change here must be made there as well.
        std::snprintf(orderNo, sizeof orderNo, "YC2026%06d", n);
        // The first application decides for the whole order whether it counts as one for an
        // existing card.
        const bool existingCard = !textIn(applications.front(), "cardNo").empty();
        // The photos sent are kept and served where the order's items name them.
        const std::string photoPath = std::string("img/leisure/orders/") + orderNo;
        for (auto& item : items) {
            item["headPic"] = photoPath + "-head.jpg";
            item["idPic"] = photoPath + "-id.jpg";
        }
        keepPhoto(photoPath + "-head.jpg", r.parts[0]);
        keepPhoto(photoPath + "-id.jpg", r.parts[1]);
        // The order as it is stored and sent back. "transMoneyAll" leaves the postage out, because
        // beforePay() adds the postage of the delivery chosen when paying.
        Json order{{"orderId", std::to_string(900 + n)},
                   {"orderNo", orderNo},
                   {"status", "0"},
                   {"busiType", existingCard ? "1" : "0"},
                   {"setName", setName},
                   {"setsTotal", twoDecimals(setsTotal)},
                   {"materialTotal", twoDecimals(materialTotal)},
                   {"salesTotal", twoDecimals(salesTotal)},
                   // A new card waits for the applicant at the city's service centre, nothing to pay for its
                   // delivery, unless another address is chosen when paying; an existing card needs no delivery.
                   {"postage", existingCard ? "0" : "0.00"},
                   {"ogisticsUser", existingCard ? "" : textIn(applications.front(), "name")},
                   {"contactTel", existingCard ? "" : textIn(applications.front(), "mobile")},
                   {"ogisticsAddress", existingCard ? "" : city::serviceCentrePickUp()},
                   {"remark", ""},
                   {"transMoneyAll", twoDecimals(setsTotal + materialTotal - salesTotal)},
                   {"orderYearcardDtlList", items}};
        orders[order["orderId"]] = {user, order};
        // The order service gets its own record under the same number. That record is where the
        // payment is noted, and paidOrder() finds it again by the number.
        if (options.orders) {
            Order paid;
            paid.kind = Order::Kind::Leisure;
            paid.userId = user;
            paid.createdTime = options.orders->timeText();
            paid.orderId = order["orderId"];
            paid.orderNo = orderNo;
            paid.name = setName;
            paid.cardNo = textIn(applications.front(), "cardNo");
            paid.amount = twoDecimals(setsTotal + materialTotal - salesTotal +
                                      amountOf(order["postage"].get<std::string>()));
            options.orders->addOrder(paid);
        }
        return Reply::ok(order);
    }

    // Visits of a card at a spot that count against its number: booked or made.
    int usedVisits(const std::string& cardNo, const std::string& spotId) const {
        int used = 0;
        // Each comparison adds 1 or 0. A cancelled booking has status "2" and is left out, so
        // cancelling gives the visit back.
        for (const auto& b : bookings) used += b.cardNo == cardNo && b.spotId == spotId && b.status != "2";
        return used;
    }
    const Spot* spotOf(const std::string& groupId, const std::string& spotId) const {
        // Searches only the set's own spots: a spot outside the set is not found, even if the city
        // has it.
        for (const auto& spot : spotsOf(groupId))
            if (spotId == spot.id) return &spot;
        return nullptr;
    }
    Json bookingJson(const Booking& b) const {
        return {{"bookLogId", b.id},         {"spotName", b.spotName}, {"bookDate", b.bookDate},
                {"bookStatus", b.status},    {"businessHours", b.hours}, {"spotUsableNum", std::to_string(b.usable)},
                {"userHasUsedNum", std::to_string(usedVisits(b.cardNo, b.spotId))},
                {"custName", b.custName},    {"cardNo", b.cardNo},     {"mobile", b.mobile}};
    }
    static std::size_t pageOf(const Received& r) {
        const std::string page = parameter(r, "pageNo");
        // A missing or malformed page number means the first page. Six digits at most keep the
        // conversion and the multiplication by the page size in range.
        if (page.empty() || page.size() > 6 || page.find_first_not_of("0123456789") != std::string::npos) return 0;
        return static_cast<std::size_t>(std::stoul(page));
    }

    Reply spotList(const std::string& user, const Received& r) const {
        const std::string cardNo = parameter(r, "cardNo"), groupId = parameter(r, "groupId");
        if (!owns(user, cardNo)) return Reply::failure("EC1", "该卡不属于当前用户");
        const auto& spots = spotsOf(groupId);
        Json list = Json::array();
        // Page 1 runs from index 10 to 19. A page past the end gives an empty list, not an error.
        for (std::size_t i = pageOf(r) * kSpotPage; i < spots.size() && list.size() < kSpotPage; ++i) {
            const Spot& spot = spots[i];
            const int used = usedVisits(cardNo, spot.id);
            // Bookings are appended as they are made, so the last match is the newest one,
            // cancelled or not.
            std::string last;
            for (const auto& b : bookings)
                if (b.cardNo == cardNo && b.spotId == spot.id) last = b.id;
            // "userBookFlag" is "0" when the spot needs no booking, "1" while visits are left and
            // "2" when they are used up. A spot with 2 visits turns from "1" to "2" at the second
            // booking, and back when one is cancelled.
            list.push_back({{"spotId", spot.id},
                            {"spotName", spot.name},
                            {"userBookFlag", spot.usable == 0 ? "0" : used < spot.usable ? "1" : "2"},
                            {"businessHours", spot.hours},
                            {"spotUsableNum", std::to_string(spot.usable)},
                            {"userHasUsedNum", std::to_string(used)},
                            {"bookLogId", last}});
        }
        return Reply::ok({{"bookSpotLst", list}});
    }

    Reply book(const std::string& user, const Received& r) {
        const std::string cardNo = parameter(r, "cardNo"), groupId = parameter(r, "groupId");
        if (!owns(user, cardNo)) return Reply::failure("EC1", "该卡不属于当前用户");
        const Spot* spot = spotOf(groupId, parameter(r, "spotId"));
        if (!spot) return Reply::failure("EC1", "景点不存在");
        if (spot->usable == 0) return Reply::failure("EC1", "该景点无需预约");
        // Visits are counted by card, whoever booked them, and the limit is the spot's current
        // one.
        if (usedVisits(cardNo, spot->id) >= spot->usable) return Reply::failure("EC1", "该卡预约次数已满");
        const std::string day = parameter(r, "bookDate");
        if (!isDayText(day)) return Reply::failure("EC1", "请选择预约日期");
        Booking b;
        // The number is taken before the visitor's name and phone are checked below, so a booking
        // refused for those leaves a gap.
        b.id = "B" + std::to_string(nextBooking++);
        b.user = user;
        b.groupId = groupId;
        b.cardNo = cardNo;
        b.spotId = spot->id;
        b.spotName = spot->name;
        b.hours = spot->hours;
        b.usable = spot->usable;
        b.bookDate = day;
        b.custName = parameter(r, "custName");
        b.mobile = parameter(r, "mobile");
        if (b.custName.empty() || b.mobile.empty()) return Reply::failure("EC1", "请填写游客姓名和手机号码");
        bookings.push_back(b);
        return Reply::ok();
    }

    Reply bookingList(const std::string& user, const Received& r) const {
        const std::string cardNo = parameter(r, "cardNo"), groupId = parameter(r, "groupId");
        if (!owns(user, cardNo)) return Reply::failure("EC1", "该卡不属于当前用户");
        std::vector<const Booking*> mine;
        // Walks backwards to list the newest first. The pointers stay valid because nothing is
        // added to the bookings while the mutex is held here.
        for (auto it = bookings.rbegin(); it != bookings.rend(); ++it)
            if (it->user == user && it->cardNo == cardNo && it->groupId == groupId) mine.push_back(&*it);
        Json list = Json::array();
        for (std::size_t i = pageOf(r) * kBookingPage; i < mine.size() && list.size() < kBookingPage; ++i)
            list.push_back(bookingJson(*mine[i]));
        return Reply::ok({{"userBookSpotLogs", list}});
    }

    // Gives null alike for an unknown booking and for another user's, so a caller cannot tell the
    // two apart. The pointer is good only until a booking is added or the list is replaced.
    Booking* bookingOf(const std::string& user, const Received& r) {
        for (auto& b : bookings)
            if (b.id == parameter(r, "id") && b.user == user) return &b;
        return nullptr;
    }

    // An application of a paid order whose card is to carry its set: an existing card, or a new one to issue.
    struct Opening {
        // Holds copies, not references into the orders, because openPaidSets() works on it after
        // the mutex is released.
        std::string user, orderId, detailId, cardNo, groupId, setName, name, idNo, endDate, residue;
    };
    // The applications of paid orders whose photos passed and whose card does not carry the set yet, each marked
    // opened now, so that it is opened once.
    std::vector<Opening> toOpen() {
        std::vector<Opening> out;
        for (auto& [id, kept] : orders) {
            if (!paidOrder(kept.second.value("orderNo", ""))) continue;
            for (const auto& item : kept.second["orderYearcardDtlList"]) {
                const std::string detailId = item.value("detailId", "");
                // The order of the two tests matters: an application with rejected photos must not
                // be entered in opened, or its set would stay closed after new photos pass. The
                // insertion itself is the test for having been opened before.
                if (item.value("cardStatus", "") == "6" || !opened.insert(detailId).second) continue;
                const std::string groupId = item.value("groupId", "");
                // The set's own end date goes first. Set 203 has none, so its end is counted from
                // the day of opening: opened on "2026-05-10", it ends on "2027-05-10".
                std::string endDate = item.value("activityEnd", "");
                if (endDate.empty() && options.orders) endDate = aYearOn(options.orders->timeText().substr(0, 10));
                // The last member is the number of spots as text: "2" for the family set, "0" for
                // set 203, which has none.
                out.push_back({kept.first, id, detailId, item.value("cardNo", ""), groupId, item.value("setName", ""),
                               item.value("userName", ""), item.value("idNo", ""), endDate,
                               std::to_string(spotsOf(groupId).size())});
            }
        }
        return out;
    }
    // The new card issued for an application.
    void issued(const Opening& o, const std::string& cardNo) {
        auto it = orders.find(o.orderId);
        if (it == orders.end()) return;
        // The new number is kept apart from "cardNo", which stays empty and so still tells that
        // the application asked for a new card.
        for (auto& item : it->second.second["orderYearcardDtlList"])
            if (item.value("detailId", "") == o.detailId) item["newCardNo"] = cardNo;
        // The applicant becomes the holder on record, so later identity checks on the new card
        // compare with these data.
        holders[cardNo] = {o.name, o.idNo};
    }

    // The order as it stands: paid once the order service says so, waiting for photos while any is rejected.
    Json orderNow(const Json& kept) const {
        // Works on a copy; the stored order keeps its first status.
        Json order = kept;
        bool rejected = false;
        // One rejected application is enough to hold back the whole order.
        for (const auto& item : order["orderYearcardDtlList"]) rejected = rejected || item.value("cardStatus", "") == "6";
        std::string status = "0";
        // Rejected photos show only after payment: until then the order is "0", waiting for
        // payment. "enabled" is "true" in the two states where the user still has something to do,
        // paying or sending new photos.
        if (paidOrder(order.value("orderNo", ""))) status = rejected ? "6" : "1";
        order["status"] = status;
        order["orderStatus"] = status == "0" ? "待支付" : status == "6" ? "照片审核未通过" : "已支付，审核中";
        order["enabled"] = status == "0" || status == "6" ? "true" : "false";
        return order;
    }
    // The order service has the last word: the order is found here by its number, then looked up
    // among its owner's orders there, where status "2" means paid. Without that service, or when
    // it does not know the order, the order counts as unpaid.
    bool paidOrder(const std::string& orderNo) const {
        for (const auto& [id, kept] : orders) {
            if (kept.second.value("orderNo", "") != orderNo || !options.orders) continue;
            for (const auto& o : options.orders->orders(kept.first))
                if (o.orderNo == orderNo) return o.status == "2";
        }
        return false;
    }

    // The payment's delivery and remark, kept with the order; what is charged becomes the order's amount with the
    // postage of that delivery. An order that is not the user's, or not waiting, is left to the order service.
    std::optional<Reply> beforePay(const std::string& user, const Received& r) {
        auto it = orders.find(parameter(r, "orderId"));
        // Giving nothing means there is no objection. Only an unusable postage below makes this
        // method give a reply.
        if (it == orders.end() || it->second.first != user || paidOrder(it->second.second.value("orderNo", "")))
            return std::nullopt;
        const std::string postage = parameter(r, "postage");
        // The permitted characters rule out signs and exponents, so "-5" and "1e3" are refused. An
        // empty postage is accepted and counts as 0.
        if (!postage.empty() && (amountOf(postage) < 0 || postage.find_first_not_of("0123456789.") != std::string::npos))
            return Reply::failure("EC1", "运费有误");
        Json& order = it->second.second;
        order["ogisticsAddress"] = parameter(r, "logistAddr");
        order["ogisticsUser"] = parameter(r, "logistUser");
        order["contactTel"] = parameter(r, "contactTel");
        order["postage"] = twoDecimals(amountOf(postage));
        order["remark"] = parameter(r, "remark");
        order["payModule"] = parameter(r, "payModule");
        // The amount is worked out anew from the order's total without postage, so paying again
        // with another delivery does not add up: 118.00 with a postage of 10 gives "128.00" each
        // time.
        if (options.orders)
            options.orders->setAmount(user, it->first,
                                      twoDecimals(amountOf(order.value("transMoneyAll", "")) + amountOf(postage)));
        return std::nullopt;
    }

    Reply orderDetail(const std::string& user, const Received& r) const {
        auto it = orders.find(parameter(r, "id"));
        // Another user's order gets the same answer as one that does not exist.
        if (it == orders.end() || it->second.first != user) return Reply::failure("EC1", "订单不存在");
        return Reply::ok(orderNow(it->second.second));
    }

    Reply replacePhotos(const std::string& user, const Received& r) {
        if (r.path != "/ac/pb" || r.parts.size() != 2) return Reply::failure("EC1", "照片须以上传方式提交");
        // Both photos are checked before anything is touched, so a bad one leaves the earlier pair
        // in place.
        for (const auto& part : r.parts)
            if (!pf::gfx::decodeJpeg(pf::Bytes(part.begin(), part.end()))) return Reply::failure("EC1", "照片无法识别");
        const std::string detailId = parameter(r, "orderDetailId");
        for (auto& [id, kept] : orders) {
            if (kept.first != user) continue;
            for (auto& item : kept.second["orderYearcardDtlList"]) {
                if (item.value("detailId", "") != detailId) continue;
                // Only rejected photos may be replaced, so those of an application that has passed
                // stay as they are.
                if (item.value("cardStatus", "") != "6") return Reply::failure("EC1", "该申请无需更新照片");
                // Lifts the hold that toOpen() respects. The handler calls openPaidSets() right
                // after this method, so a paid application opens at once. The photos get a path of
                // their own, because the applications of one order share the order's photos and
                // the others must keep them.
                item["cardStatus"] = "1";
                // The new photos replace the rejected ones where the item names them.
                const std::string photoPath = "img/leisure/details/" + detailId;
                item["headPic"] = photoPath + "-head.jpg";
                item["idPic"] = photoPath + "-id.jpg";
                keepPhoto(photoPath + "-head.jpg", r.parts[0]);
                keepPhoto(photoPath + "-id.jpg", r.parts[1]);
                return Reply::ok();
            }
        }
        return Reply::failure("EC1", "申请不存在");
    }
};

LeisureService::LeisureService() : LeisureService(Options{}) {}

LeisureService::LeisureService(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

LeisureService::~LeisureService() = default;

// Works in three steps: collect the applications under the mutex, issue cards and open sets
// without it, then report the change. The callbacks run unlocked because they may come back to
// this service, for example to setHolder(), which would block for ever on a mutex this thread
// holds. toOpen() marks what it hands out, so two calls at the same time do not open the same
// application twice.
void LeisureService::openPaidSets(const std::shared_ptr<State>& state) {
    std::vector<State::Opening> work;
    std::function<void()> changed;
    {
        std::lock_guard lock(state->mutex);
        work = state->toOpen();
        changed = state->changed;
    }
    if (work.empty()) return;
    for (const auto& o : work) {
        std::string cardNo = o.cardNo;
        // An application for an existing card skips the issuing and goes straight to opening the
        // set.
        if (cardNo.empty()) {
            if (!state->options.issueCard) continue;
            cardNo = state->options.issueCard(o.user, o.name, o.idNo, o.setName);
            if (cardNo.empty()) continue;
            {
                // Taken again only for the moment of writing. issued() looks the order up afresh,
                // since restore() may have replaced the orders in between.
                std::lock_guard lock(state->mutex);
                state->issued(o, cardNo);
            }
            // The order's row names the card it was issued.
            if (state->options.orders) state->options.orders->setCard(o.user, o.orderId, cardNo);
        }
        if (state->options.openSet) state->options.openSet(cardNo, o.groupId, o.setName, o.endDate, o.residue);
    }
    // Called once for the whole batch, without the mutex, so that it may call state().
    if (changed) changed();
}

void LeisureService::setHolder(const std::string& cardNo, const std::string& name, const std::string& idNo) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier record of the card. From then on an order for the card must give
    // exactly this name and number.
    state_->holders[cardNo] = {name, idNo};
}

// Marks the named applications of an order as having rejected photos. The result is false when the
// order is unknown or holds none of them; ids that do not match are passed over.
bool LeisureService::rejectPhotos(const std::string& orderId, const std::vector<std::string>& detailIds) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->orders.find(orderId);
    if (it == state_->orders.end()) return false;
    bool any = false;
    for (auto& item : it->second.second["orderYearcardDtlList"])
        if (std::find(detailIds.begin(), detailIds.end(), item.value("detailId", "")) != detailIds.end()) {
            item["cardStatus"] = "6";
            any = true;
        }
    return any;
}

bool LeisureService::setBookingStatus(const std::string& bookLogId, const std::string& status) {
    std::lock_guard lock(state_->mutex);
    for (auto& b : state_->bookings)
        if (b.id == bookLogId) {
            // The status is taken as given. Only "2" gives the visit back, and only "1" can still
            // be cancelled by the user.
            b.status = status;
            return true;
        }
    return false;
}

void LeisureService::addSampleOrder(const std::string& user, const std::string& name, const std::string& mobile,
                                    const std::string& idNo) {
    // Counts on set 201 and on a first face in the first group; without them these lines have
    // nothing to refer to.
    const Json& set = *setById("201");
    const Json& face = faceGroups()[0]["cardLst"][0];
    const double fee = amountOf(set.value("feeSet", "")), material = amountOf(face.value("currentCost", ""));
    Order order;
    order.kind = Order::Kind::Leisure;
    order.userId = user;
    // Orders taken by submit() have ids from "901" up, so this fixed one cannot meet them. A
    // second call replaces the sample stored here.
    order.orderId = "301";
    // One character longer than the numbers submit() makes. restore() reads numbers of 12
    // characters only, so this one does not push the order counter up to 1201002.
    order.orderNo = "YC20261201001";
    order.name = set.value("typeName", "");
    // The set at 98 and the face at 20 make "118.00".
    order.amount = twoDecimals(fee + material);
    if (state_->options.orders) order.createdTime = state_->options.orders->sampleTime();
    {
        std::lock_guard lock(state_->mutex);
        const Json item{{"detailId", std::to_string(state_->nextDetail++)},
                        {"groupId", "201"},
                        {"setName", order.name},
                        {"feeSet", twoDecimals(fee)},
                        {"feeMaterial", twoDecimals(material)},
                        {"cardFaceName", face.value("title", "")},
                        {"salesLst", Json::array()},
                        {"userName", name},
                        {"mobile", mobile},
                        {"idNo", idNo},
                        {"cardNo", ""},
                        {"cardStatus", "1"},
                        {"activityEnd", set.value("activityEnd", "")},
                        {"salesTotal", "0.00"},
                        {"transMoney", order.amount},
                        {"headPic", "img/leisure/orders/" + order.orderNo + "-head.png"},
                        {"idPic", "img/leisure/orders/" + order.orderNo + "-id.png"}};
        state_->orders[order.orderId] = {user, Json{{"orderId", order.orderId},
                                                    {"orderNo", order.orderNo},
                                                    {"status", "0"},
                                                    {"busiType", "0"},
                                                    {"setName", order.name},
                                                    {"setsTotal", twoDecimals(fee)},
                                                    {"materialTotal", twoDecimals(material)},
                                                    {"salesTotal", "0.00"},
                                                    {"postage", "0.00"},
                                                    {"ogisticsUser", name},
                                                    {"contactTel", mobile},
                                                    {"ogisticsAddress", city::serviceCentrePickUp()},
                                                    {"remark", ""},
                                                    {"transMoneyAll", order.amount},
                                                    {"orderYearcardDtlList", Json::array({item})}}};
    }
    if (state_->options.orders) state_->options.orders->addOrder(order);
}

namespace {

// Writes a booking in full for saving, unlike bookingJson(), which shapes one for the handset.
// restore() reads the same member names, and a member added here must be read there.
Json bookingState(const Booking& b) {
    return Json{{"id", b.id},         {"user", b.user},         {"groupId", b.groupId},   {"cardNo", b.cardNo},
                {"spotId", b.spotId}, {"spotName", b.spotName}, {"hours", b.hours},       {"bookDate", b.bookDate},
                {"custName", b.custName}, {"mobile", b.mobile}, {"status", b.status},     {"usable", b.usable}};
}

// A number counted from 1 up to a billion; none when `value` is not one.
std::optional<int> counter(const Json& value) {
    // Read as a long long before the range check, so a large number is refused and not cut down to
    // fit an int.
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 1'000'000'000)
        return std::nullopt;
    return static_cast<int>(value.get<long long>());
}

// The number after `text`'s, when `text` is `prefix` followed by digits only (at most 9).
std::optional<int> after(const std::string& text, const std::string& prefix) {
    // "B12" with the prefix "B" gives 13; "B" alone and "B1x" give nothing. Nine digits at most
    // keep the result, even after adding 1, within an int.
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 9 || text.rfind(prefix, 0) != 0 ||
        text.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return std::nullopt;
    return std::stoi(text.substr(prefix.size())) + 1;
}

}  // namespace

// Takes a consistent picture under the mutex, so it must not be called with the mutex held. The
// recorded submissions, the options and the callbacks are not part of it.
Json LeisureService::state() const {
    std::lock_guard lock(state_->mutex);
    const State& s = *state_;
    // Only the used codes are written, as the codes themselves are fixed in State.
    Json usedCodes = Json::array();
    for (const auto& [code, entry] : s.codes)
        if (entry.used) usedCodes.push_back(code);
    Json holders = Json::object();
    for (const auto& [cardNo, holder] : s.holders) holders[cardNo] = Json{{"name", holder.first}, {"idNo", holder.second}};
    Json orders = Json::array();
    for (const auto& [id, kept] : s.orders) orders.push_back(Json{{"user", kept.first}, {"order", kept.second}});
    Json bookings = Json::array();
    for (const auto& b : s.bookings) bookings.push_back(bookingState(b));
    Json photos = Json::object();
    // JSON strings must be valid UTF-8, which the raw bytes of a JPEG are not, so they are written
    // as base64.
    for (const auto& [path, jpeg] : s.photos)
        photos[path] = pf::crypto::base64Encode(std::string_view(jpeg));
    return Json{{"usedCodes", std::move(usedCodes)},
                {"wrongCodes", s.wrongCodes},
                {"holders", std::move(holders)},
                {"usedCoupons", s.usedCoupons},
                {"scoreSpent", s.scoreSpent},
                {"orders", std::move(orders)},
                {"bookings", std::move(bookings)},
                {"photos", std::move(photos)},
                {"opened", s.opened},
                {"nextOrder", s.nextOrder},
                {"nextDetail", s.nextDetail},
                {"nextBooking", s.nextBooking}};
}

// Reads everything into local values first and takes it over in one step at the end, so false
// means the service is unchanged. A null state is valid and resets the service: nothing used, no
// orders or bookings, counters at 1.
bool LeisureService::restore(const Json& state) {
    std::set<std::string> usedCodes, usedCoupons, opened;
    std::map<std::string, int> wrongCodes;
    std::map<std::string, long long> scoreSpent;
    std::map<std::string, std::pair<std::string, std::string>> holders;
    std::map<std::string, std::pair<std::string, Json>> orders;
    std::vector<Booking> bookings;
    std::map<std::string, std::string> photos;
    int nextOrder = 1, nextDetail = 1, nextBooking = 1;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        const auto member = [&state](const char* name) -> const Json& { return keptMember(state, name); };
        const auto texts = [](const Json& list, std::set<std::string>& out) {
            if (!list.is_array()) return false;
            for (const auto& text : list) {
                if (!text.is_string()) return false;
                out.insert(text.get<std::string>());
            }
            return true;
        };
        if (!texts(member("usedCodes"), usedCodes) || !texts(member("usedCoupons"), usedCoupons) ||
            !texts(member("opened"), opened))
            return false;
        // A used code the service does not know makes the whole state invalid.
        for (const auto& code : usedCodes)
            if (!state_->codes.count(code)) return false;
        if (!member("wrongCodes").is_object() || !member("scoreSpent").is_object() || !member("holders").is_object())
            return false;
        for (const auto& [user, count] : member("wrongCodes").items()) {
            if (!count.is_number_integer() || count.get<long long>() < 0 || count.get<long long>() > 1'000'000)
                return false;
            wrongCodes[user] = static_cast<int>(count.get<long long>());
        }
        for (const auto& [user, points] : member("scoreSpent").items()) {
            // More points than a user starts with would leave a negative balance in scoreLeft().
            if (!points.is_number_integer() || points.get<long long>() < 0 || points.get<long long>() > kUserScore)
                return false;
            scoreSpent[user] = points.get<long long>();
        }
        for (const auto& [cardNo, holder] : member("holders").items()) {
            std::pair<std::string, std::string> h;
            if (!readTexts(holder, {{"name", &h.first}, {"idNo", &h.second}})) return false;
            holders[cardNo] = std::move(h);
        }
        // The saved counters are only a lower bound: the ids read below raise them where needed.
        // With a counter of 3 and a kept booking "B12", the next booking is "B13".
        auto order = counter(member("nextOrder"));
        auto detail = counter(member("nextDetail"));
        auto booking = counter(member("nextBooking"));
        if (!order || !detail || !booking) return false;
        nextOrder = *order;
        nextDetail = *detail;
        nextBooking = *booking;
        if (!member("orders").is_array() || !member("bookings").is_array() || !member("photos").is_object())
            return false;
        for (const auto& entry : member("orders")) {
            std::string user;
            if (!readTexts(entry, {{"user", &user}})) return false;
            const Json& kept = entry.value("order", Json());
            std::string id, orderNo;
            // Two orders with the same id make the state invalid; otherwise the second would
            // silently replace the first.
            if (!readTexts(kept, {{"orderId", &id}, {"orderNo", &orderNo}}) || orders.count(id)) return false;
            const auto items = kept.find("orderYearcardDtlList");
            if (items == kept.end() || !items->is_array()) return false;
            for (const auto& item : *items) {
                std::string detailId;
                if (!readTexts(item, {{"detailId", &detailId}})) return false;
                // An id that is not a plain number is accepted and simply has no say in the
                // counter.
                if (auto next = after(detailId, "")) nextDetail = std::max(nextDetail, *next);
            }
            // Orders made later are numbered after every kept one.
            if (auto next = after(orderNo, "YC2026"); next && orderNo.size() == 12) nextOrder = std::max(nextOrder, *next);
            orders[id] = {user, kept};
        }
        for (const auto& entry : member("bookings")) {
            Booking b;
            if (!readTexts(entry, {{"id", &b.id}, {"user", &b.user}, {"groupId", &b.groupId}, {"cardNo", &b.cardNo},
                                   {"spotId", &b.spotId}, {"spotName", &b.spotName}, {"hours", &b.hours},
                                   {"bookDate", &b.bookDate}, {"custName", &b.custName}, {"mobile", &b.mobile},
                                   {"status", &b.status}}))
                return false;
            const Json usable = entry.value("usable", Json());
            // The type and the range are checked before the value is narrowed to an int.
            if (!usable.is_number_integer() || usable.get<long long>() < 0 || usable.get<long long>() > 1000) return false;
            b.usable = static_cast<int>(usable.get<long long>());
            if (auto next = after(b.id, "B")) nextBooking = std::max(nextBooking, *next);
            bookings.push_back(std::move(b));
        }
        for (const auto& [path, text] : member("photos").items()) {
            if (!text.is_string()) return false;
            auto jpeg = pf::crypto::base64Decode(text.get<std::string>());
            // Text that does not decode refuses the whole state, so no order is left naming a
            // damaged photo.
            if (!jpeg) return false;
            photos[path].assign(jpeg->begin(), jpeg->end());
        }
    }
    SealedServer* serving = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        // Sets each mark both ways: a code used since the state was saved becomes usable again.
        for (auto& [code, entry] : s.codes) entry.used = usedCodes.count(code) != 0;
        s.wrongCodes = std::move(wrongCodes);
        s.usedCoupons = std::move(usedCoupons);
        s.scoreSpent = std::move(scoreSpent);
        s.holders = std::move(holders);
        s.orders = std::move(orders);
        s.bookings = std::move(bookings);
        s.photos = std::move(photos);
        s.opened = std::move(opened);
        s.nextOrder = nextOrder;
        s.nextDetail = nextDetail;
        s.nextBooking = nextBooking;
        // After install() the restored photos must be handed to the server here. Before it the
        // pointer is null, and install() serves them later.
        serving = s.server;
        if (serving)
            for (const auto& [path, jpeg] : s.photos) serving->serveFile("/" + path, jpeg);
    }
    return true;
}

void LeisureService::onChange(std::function<void()> changed) {
    std::lock_guard lock(state_->mutex);
    state_->changed = std::move(changed);
}

std::vector<LeisureService::Submission> LeisureService::submissions() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy made under the mutex, so the caller can read it while requests go on.
    return state_->submissions;
}

void LeisureService::install(SealedServer& server, UserOf userOf) {
    // The server and the order service keep the handlers, which may outlive this object. A weak
    // pointer lets them notice that and does not keep the state alive.
    std::weak_ptr<State> weak = state_;
    {
        std::lock_guard lock(state_->mutex);
        state_->userOf = std::move(userOf);
        // The server is kept as a plain pointer, so it must outlive any request or restore() that
        // serves a photo.
        state_->server = &server;
        for (const auto& [path, jpeg] : state_->photos) server.serveFile("/" + path, jpeg);
        if (state_->options.orders) {
            state_->options.orders->setPayCheck(
                "yc.order.pay", [weak](const std::string& user, const Received& r) -> std::optional<Reply> {
                    auto state = weak.lock();
                    if (!state) return std::nullopt;
                    std::lock_guard lock(state->mutex);
                    return state->beforePay(user, r);
                });
            // A paid order of this service's opens its sets.
            state_->options.orders->onPaid([weak](const Order& order) {
                // The order service reports paid orders of other kinds too. The mutex is not taken
                // here, because openPaidSets() takes it itself.
                if (order.kind != Order::Kind::Leisure) return;
                if (auto state = weak.lock()) openPaidSets(state);
            });
        }
    }
    // A picture for every set and every face the service names, with the set's or the face's name on it.
    for (const auto& set : sets()) serveCaptioned(server, "/" + set.value("picUrl", ""), set.value("typeName", ""));
    for (const auto& group : faceGroups())
        for (const auto& face : group["cardLst"])
            serveCaptioned(server, "/" + face.value("picUrl", ""), face.value("title", ""));
    // Every method but the lists' may change the state, which is then kept; new photos of a paid order's
    // application may open its set.
    auto serve = [&server, weak](const std::string& method,
                                 std::function<Reply(State&, const std::string&, const Received&)> body) {
        // A method missing from this list counts as changing the state, so a new one is saved by
        // default. The code check is left out on purpose of the count it keeps: each wrong try
        // must be saved.
        static const std::set<std::string> kReads = {"yearcard.group.detail",
                                                     "yc.card.face.select", "old.card.check", "yc.user.info.check",
                                                     "yc.sc.list", "yearcard.order.detail", "book.spot.list",
                                                     "user.book.spot.log.list", "user.book.spot.log.dtl"};
        const bool changes = !kReads.count(method);
        // The steps common to the registered methods: find the state, lock, find the user, run the
        // body, copy the callback, unlock, then report. A refused user returns early, before the
        // body runs, so nothing is reported as changed.
        server.on(method, [weak, changes, method, body = std::move(body)](const Received& r) {
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            Reply reply;
            std::function<void()> changed;
            {
                std::lock_guard lock(state->mutex);
                Reply refusal;
                auto user = state->ownerOf(r, refusal);
                if (!user) return refusal;
                reply = body(*state, *user, r);
                changed = state->changed;
            }
            // Runs after the block has released the mutex, which openPaidSets() locks again. The
            // reply is already made and does not depend on it.
            if (method == "yearcard.card.reject") openPaidSets(state);
            // Reported even when the reply is a failure, since a wrong code raises a count without
            // succeeding. The callback runs unlocked so that it can call state().
            if (changes && changed) changed();
            return reply;
        });
    };
    // The sets on sale are shown to anyone: a person who has not signed in browses them too.
    server.on("yearcard.group.list", [](const Received&) { return Reply::ok({{"sceneryGroupDtlList", sets()}}); });
    serve("yearcard.group.detail", [](State&, const std::string&, const Received& r) {
        const Json* set = setById(parameter(r, "id"));
        return set ? Reply::ok(*set) : Reply::failure("EC1", "套餐不存在");
    });
    serve("yc.card.face.select", [](State&, const std::string&, const Received&) {
        return Reply::ok({{"cardFaceSelectDtlLst", faceGroups()}});
    });
    serve("yc.sale.code.check", [](State& s, const std::string& user, const Received& r) {
        return s.checkCode(user, parameter(r, "salesCode"));
    });
    serve("old.card.check", [](State& s, const std::string& user, const Received& r) {
        const std::string cardNo = parameter(r, "cardNo");
        if (!s.owns(user, cardNo)) return Reply::failure("EC1", "该卡不属于当前用户");
        auto it = s.holders.find(cardNo);
        // A card without a holder on record gives empty texts, and identityProblem() then accepts
        // any person for it.
        return Reply::ok({{"userName", it == s.holders.end() ? "" : it->second.first},
                          {"idNo", it == s.holders.end() ? "" : it->second.second},
                          {"headPic", ""},
                          {"idPic", ""}});
    });
    serve("yc.user.info.check", [](State& s, const std::string& user, const Received& r) {
        const std::string problem =
            s.identityProblem(user, parameter(r, "cardNo"), parameter(r, "name"), parameter(r, "idNo"));
        return problem.empty() ? Reply::ok() : Reply::failure("EC1", problem);
    });
    serve("yc.sc.list", [](State& s, const std::string& user, const Received&) {
        // Both lists carry the same coupons, used and expired ones included, with their marks. The
        // limit and the balance are the figures submit() checks against.
        const Json coupons = s.couponsFor(user);
        return Reply::ok({{"useMaxScore", std::to_string(kMostScore)},
                          {"userScore", std::to_string(s.scoreLeft(user))},
                          {"ycSalesCodeDtlLst", coupons},
                          {"userYcScDtlLst", coupons}});
    });
    serve("yc.order.submit", [](State& s, const std::string& user, const Received& r) { return s.submit(user, r); });
    serve("yearcard.order.detail", [](State& s, const std::string& user, const Received& r) {
        return s.orderDetail(user, r);
    });
    serve("yearcard.card.reject", [](State& s, const std::string& user, const Received& r) {
        return s.replacePhotos(user, r);
    });
    serve("book.spot.list", [](State& s, const std::string& user, const Received& r) { return s.spotList(user, r); });
    serve("user.book.spot.sbmt", [](State& s, const std::string& user, const Received& r) { return s.book(user, r); });
    serve("user.book.spot.log.list", [](State& s, const std::string& user, const Received& r) {
        return s.bookingList(user, r);
    });
    serve("user.book.spot.log.dtl", [](State& s, const std::string& user, const Received& r) {
        const Booking* b = s.bookingOf(user, r);
        return b ? Reply::ok(s.bookingJson(*b)) : Reply::failure("EC1", "预约不存在");
    });
    serve("user.book.spot.cancel", [](State& s, const std::string& user, const Received& r) {
        Booking* b = s.bookingOf(user, r);
        if (!b) return Reply::failure("EC1", "预约不存在");
        // Only a booking that still stands can be cancelled, so a second cancel is refused. The
        // reply is made after the change, so its count of used visits is already one lower.
        if (b->status != "1") return Reply::failure("EC1", "该预约不能取消");
        b->status = "2";
        return Reply::ok(s.bookingJson(*b));
    });
}

}  // namespace sandbox
