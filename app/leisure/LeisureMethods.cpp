#include "app/leisure/LeisureMethods.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/text.h"

namespace Townpass::leisure {
namespace {

pf::Result<const JSON*> msgOf(const Townpass::Reply& reply, std::string_view method) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(method, "\"msg\" is not an object");
    return msg;
}

pf::Dict dictOf(const JSON& object) {
    pf::Value value = valueFromJSON(object);
    return value.isDict() ? value.asDict() : pf::Dict{};
}

std::vector<pf::Dict> dictsOf(const JSON* list) {
    std::vector<pf::Dict> out;
    if (!list) return out;
    for (const auto& item : *list)
        if (item.is_object()) out.push_back(dictOf(item));
    return out;
}

std::string format2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.2f", value);
    return buffer;
}

}  // namespace

pf::Dict zeroRedeemRecord() {
    pf::Dict record;
    record.set("RedeemCode", pf::Value(std::string()));
    record.set("RedeemPrice", pf::Value(std::string("0")));
    record.set("SaleCodeExpireDate", pf::Value(std::string()));
    return record;
}

std::string text(const pf::Dict& record, std::string_view key) { return memberText(record, key); }

double amount(const std::string& value) {
    if (value.empty()) return 0;
    const double v = pf::text::doubleValue(value);
    return std::isfinite(v) ? v : 0;
}

double amount(const pf::Dict& record, std::string_view key) { return amount(text(record, key)); }

std::string priceText(const std::string& amountText) { return "￥" + format2(amount(amountText)); }

bool isSaleStopped(const SetDict& set, const pf::Dict& cardRecord) {
    const long long a = digitsValue(text(set, "activityEnd"));
    const long long u = digitsValue(text(cardRecord, "endDate"));
    return a >= 1 && u >= a;
}

pf::Dict applicationDict(const SetApplication& a) {
    JSON sales = JSON::array();
    for (const auto& entry : a.sales)
        sales.push_back(JSON{{"salesType", entry.salesType},
                             {"salesKey", entry.salesKey},
                             {"salesExpire", entry.salesExpire},
                             {"discount", ""}});
    const JSON object{{"groupId", a.groupId}, {"mobile", a.mobile},       {"name", a.name},
                      {"idNo", a.idNo},       {"cardNo", a.cardNo},       {"photoType", "jpg"},
                      {"idType", "jpg"},      {"cardPicId", a.cardPicId}, {"salesArray", sales}};
    return dictOf(object);
}

std::string leisureYcObjStr(const std::vector<SetApplication>& applications) {
    JSON list = JSON::array();
    for (const auto& a : applications) list.push_back(jsonFromValue(pf::Value(applicationDict(a))));
    return "l" + jsonStringWithArray(list);
}

// ---- methods

Parameters GroupList::parameters(const Request& r) {
    return JSON{{"clazz", "CommonStr"}, {"uuid", UUIDFromVendor()}, {"str", r.phone}};
}

pf::Result<GroupList::Reply> GroupList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return dictsOf(listMember(*msg, "sceneryGroupDtlList"));
}

Parameters GroupDetail::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdStr"}, {"uuid", UUIDFromVendor()}, {"id", r.groupID}, {"str", ""}};
}

pf::Result<GroupDetail::Reply> GroupDetail::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return dictOf(*msg);
}

Parameters CardFaceSelect::parameters(const Request&) {
    return JSON{{"clazz", "CommonIdObj"}, {"uuid", UUIDFromVendor()}, {"id", currentUserID()}};
}

pf::Result<CardFaceSelect::Reply> CardFaceSelect::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply groups;
    if (const JSON* list = listMember(*msg, "cardFaceSelectDtlLst"))
        for (const auto& item : *list)
            if (item.is_object())
                groups.push_back({memberText(item, "cardTypeName"), dictsOf(listMember(item, "cardLst"))});
    return groups;
}

bool SaleCodeCheck::Reply::isWorthSomething() const { return amount(discount) > 0.000000001; }

Parameters SaleCodeCheck::parameters(const Request& r) {
    return JSON{{"clazz", "LeisureCkCodeReq"}, {"salesCode", r.salesCode}, {"salesType", r.salesType}};
}

pf::Result<SaleCodeCheck::Reply> SaleCodeCheck::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return Reply{memberText(*msg, "discount"), memberText(*msg, "expireDate")};
}

Parameters UserInfoCheck::parameters(const Request& r) {
    return JSON{{"clazz", "UserBaseInfo"}, {"cardNo", r.cardNo}, {"name", r.name},
                {"idNo", r.idNo},          {"mobile", r.mobile}, {"userId", currentUserID()}};
}

Parameters OldCardCheck::parameters(const Request& r) {
    return JSON{{"clazz", "CardCheckReq"}, {"userId", currentUserID()}, {"cardNo", r.cardNo}};
}

pf::Result<OldCardCheck::Reply> OldCardCheck::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return dictOf(*msg);
}

Parameters DiscountList::parameters(const Request& r) {
    return JSON{{"clazz", "UserBaseInfo"}, {"uuid", UUIDFromVendor()}, {"userId", currentUserID()},
                {"cardNo", r.cardNo},      {"name", r.name},           {"mobile", r.mobile},
                {"idNo", r.idNo}};
}

pf::Result<DiscountList::Reply> DiscountList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    out.useMaxScore = memberText(*msg, "useMaxScore");
    out.userScore = textMember(*msg, "userScore").value_or("0");
    out.usable = dictsOf(listMember(*msg, "ycSalesCodeDtlLst"));
    out.owned = dictsOf(listMember(*msg, "userYcScDtlLst"));
    return out;
}

Parameters OrderSubmit::parameters(const Request& r) {
    return JSON{{"clazz", "LeisureYcSbmt"},
                {"uuid", UUIDFromVendor()},
                {"userId", currentUserID()},
                {"leisureYcObjStr", leisureYcObjStr(r.applications)},
                {"cardNo", r.applications.empty() ? std::string() : r.applications.front().cardNo},
                {"oldHeadUrl", r.oldHeadUrl},
                {"oldIdUrl", r.oldIdUrl}};
}

std::vector<pf::Bytes> OrderSubmit::parts(const Request& r) { return {r.headJpeg, r.idJpeg}; }

pf::Result<OrderSubmit::Reply> OrderSubmit::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return dictOf(*msg);
}

// ---- discounts and the total

std::string summaryText(const Pricing& p) {
    std::string out = "卡套餐￥" + p.feeSet;
    if (p.cardPrice && amount(*p.cardPrice) != 0) out += "+卡￥" + *p.cardPrice;
    if (!p.promotionPrice.empty()) out += "-优惠￥" + p.promotionPrice;
    if (p.useScore) out += "-积分￥" + format2(amount(p.myUseScore) / 100);
    return out;
}

float totalOf(const Pricing& p) {
    const float score = p.useScore ? static_cast<float>(amount(p.myUseScore)) / 100.0f : 0.0f;
    return static_cast<float>(amount(p.feeSet)) + static_cast<float>(p.cardPrice ? amount(*p.cardPrice) : 0) -
           static_cast<float>(amount(p.promotionPrice)) - score;
}

std::string totalText(float total) { return "￥" + format2(static_cast<double>(total)); }

bool codePaysWholeOrder(float total) { return static_cast<long long>(total * 10000.0f) == 0; }

bool codeFitsPrice(const std::string& feeSet, const std::string& redeemPrice) {
    const float difference = static_cast<float>(amount(feeSet)) - static_cast<float>(amount(redeemPrice));
    return static_cast<long long>(difference * 10000.0f) == 0;
}

std::optional<pf::Dict> bestCoupon(const std::vector<pf::Dict>& coupons,
                                   const std::function<bool(const pf::Dict&)>& inCart) {
    std::optional<pf::Dict> best;
    double bestPrice = 0;
    for (const auto& coupon : coupons) {
        if (inCart && inCart(coupon)) continue;
        if (text(coupon, "status") != "0") continue;
        if (pf::text::boolValue(text(coupon, "isExpired"))) continue;
        const double price = amount(coupon, "price");
        if (price > bestPrice) {
            best = coupon;
            bestPrice = price;
        }
    }
    return best;
}

ScoreField scoreField(const std::string& allScore, const std::string& maxScore) {
    const double all = amount(allScore), most = amount(maxScore);
    if (all == 0) return {"抱歉，您暂时没有积分可用", false};
    if (most == 0) return {"抱歉，此处不可以使用积分", false};
    if (all <= most) return {"您有" + allScore + "积分可用", true};
    return {"您最多可用" + maxScore + "积分", true};
}

std::optional<std::string> scoreProblem(const std::string& typed, const std::string& allScore,
                                        const std::string& maxScore) {
    const double value = amount(typed), all = amount(allScore), most = amount(maxScore);
    if (typed.empty() || value <= 0) return std::nullopt;
    if (all <= most && value > all) return std::string("抱歉，输入的积分数不能超过您的可用积分");
    if (all > most && value > most) return std::string("抱歉，输入的积分数不能超过最多可用积分");
    return std::nullopt;
}

// ---- photos

PhotoSize scaledPhotoSize(double w, double h, double limit) {
    if (w > h && w > limit) return {limit, h * limit / w};
    if (w <= h && h > limit) return {w * limit / h, limit};
    return {w, h};
}

PhotoSize cropSizeFor(PhotoSize view, PhotoSize screen) {
    if (view.width <= 0 || view.height <= 0) return {0, 0};
    float w = static_cast<float>(screen.width) - 20;
    float h = static_cast<float>(view.height) * w / static_cast<float>(view.width);
    if (h >= static_cast<float>(screen.height) - 44 - 150) {
        h = static_cast<float>(screen.height) - 194;
        w = static_cast<float>(view.width) * h / static_cast<float>(view.height);
    }
    return {w, h};
}

// ---- the applicant

std::optional<std::string> applicantProblem(const Applicant& a, bool checkPhone) {
    if (checkPhone) {
        if (a.phone.empty()) return std::string("请输入手机号码");
        if (!checkPhoneNumber(a.phone)) return std::string();
    }
    if (a.name.empty()) return std::string("请输入姓名");
    if (a.idNo.empty()) return std::string("请输入身份证号");
    if (!isValidICNumber(a.idNo)) return std::string();
    if (!a.avatarReady) return std::string("请选择头像");
    if (!a.idImageReady) return std::string("请选择身份证图片");
    return std::nullopt;
}

}  // namespace Townpass::leisure
