// The leisure annual card's records, its server methods (app/Classes/Common/ServerCall.h), each with its one parser,
// and the purchase rules the screens share. Every record is a dictionary of texts as the server sends them (the
// reply road turns every scalar into text); amounts are decimal texts in yuan, read as numbers where they are
// computed with (missing or empty reads 0).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::leisure {

// ---- records

// A set on sale ("sceneryGroupDtlList" element, "yearcard.group.detail" "msg"): "gourpId" (so spelled), "typeName",
// "feeSet", "picUrl", "intro", "descirtion" (so spelled), "activityEnd", "sellFlag" ("1" for a card, "2" with a
// redeem code).
using SetDict = pf::Dict;
// The redeem-code record: "RedeemCode" (four groups of four digits with blanks between), "RedeemPrice",
// "SaleCodeExpireDate".
pf::Dict zeroRedeemRecord();
// A card face on offer: "id", "picUrl", "title", "currentCost"; the chosen one also "CardTypeName".
struct CardFaceGroup {
    std::string cardTypeName;
    std::vector<pf::Dict> cards;
};

// The text of `key` in a record ("" when missing or not text).
std::string text(const pf::Dict& record, std::string_view key);
// A record's amount read as a number (0 when missing, empty or not a number).
double amount(const pf::Dict& record, std::string_view key);
double amount(const std::string& text);
// "￥%0.2f" of an amount text.
std::string priceText(const std::string& amountText);

// The sale-stop rule: A the digits of the set's "activityEnd", U those of the card's "endDate" (0 without a card).
// Stopped when A >= 1 and U >= A.
bool isSaleStopped(const SetDict& set, const pf::Dict& cardRecord);
inline constexpr const char* kSaleStoppedText = "您已购买过此有效期内的休闲年卡套餐，不能购买此套餐";

// ---- the set application sent in "yc.order.submit"

// A sales entry of an application (request form).
struct SalesEntry {
    std::string salesType, salesKey, salesExpire;
};
struct SetApplication {
    std::string groupId, mobile, name, idNo, cardNo, cardPicId;
    std::vector<SalesEntry> sales;
};
// The application as the server receives it ("photoType" and "idType" "jpg", "discount" "" in each entry).
pf::Dict applicationDict(const SetApplication& application);
// "l" followed by the own writer's JSON text of the applications.
std::string leisureYcObjStr(const std::vector<SetApplication>& applications);

// ---- methods

// The sets on sale; "str" is the account's phone (or "").
struct GroupList {
    static constexpr std::string_view name = "yearcard.group.list";
    struct Request { std::string phone; };
    using Reply = std::vector<SetDict>;  // empty when the reply names no list
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct GroupDetail {
    static constexpr std::string_view name = "yearcard.group.detail";
    struct Request { std::string groupID; };
    using Reply = SetDict;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct CardFaceSelect {
    static constexpr std::string_view name = "yc.card.face.select";
    struct Request {};
    using Reply = std::vector<CardFaceGroup>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// A redeem code's (or coupon code's) check. A code is worth something when its discount is above 1e-9.
struct SaleCodeCheck {
    static constexpr std::string_view name = "yc.sale.code.check";
    struct Request { std::string salesCode, salesType; };
    struct Reply {
        std::string discount, expireDate;
        bool isWorthSomething() const;
    };
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The person matches the existing card.
struct UserInfoCheck {
    static constexpr std::string_view name = "yc.user.info.check";
    struct Request { std::string idNo, cardNo, name, mobile; };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
// The old-card check: the card's applicant record ("userName", "idNo", "headPic", "idPic").
struct OldCardCheck {
    static constexpr std::string_view name = "old.card.check";
    struct Request { std::string cardNo; };
    using Reply = pf::Dict;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The applicant's coupons and score points for one order.
struct DiscountList {
    static constexpr std::string_view name = "yc.sc.list";
    struct Request { std::string cardNo, name, mobile, idNo; };
    struct Reply {
        std::string useMaxScore, userScore;  // "" and "0" when absent
        std::vector<pf::Dict> usable;        // "ycSalesCodeDtlLst"
        std::vector<pf::Dict> owned;         // "userYcScDtlLst"
    };
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The order of one or more applications, with the applicant's photos: the upload body is the sealed envelope, then
// the head photo's JPEG, then the identity card photo's JPEG, each as an upload part.
struct OrderSubmit {
    static constexpr std::string_view name = "yc.order.submit";
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        std::vector<SetApplication> applications;
        pf::Bytes headJpeg, idJpeg;
        std::string oldHeadUrl, oldIdUrl;
    };
    using Reply = pf::Dict;  // the order
    static Parameters parameters(const Request& r);
    static std::vector<pf::Bytes> parts(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using LeisureMethods = MethodList<GroupList, GroupDetail, CardFaceSelect, SaleCodeCheck, UserInfoCheck, OldCardCheck,
                                  DiscountList, OrderSubmit>;

// ---- discounts and the total

// What the order form's step 2 prices: the set, the new card's face fee (none for an old card), the discount of a
// coupon or code ("" when none) and the score points used (only while the box is ticked).
struct Pricing {
    std::string feeSet;
    std::optional<std::string> cardPrice;
    std::string promotionPrice;
    bool useScore = false;
    std::string myUseScore;
};
// "卡套餐￥98+卡￥20-优惠￥10-积分￥5.00".
std::string summaryText(const Pricing& pricing);
// feeSet + card - discount - points / 100, in single precision as the form computes it.
float totalOf(const Pricing& pricing);
// "￥%0.2f" of the total (a negative total keeps its sign).
std::string totalText(float total);
// A redeem code pays the whole order: the truncated total x 10000 is 0.
bool codePaysWholeOrder(float total);
// The price test of a code against a set's price alone.
bool codeFitsPrice(const std::string& feeSet, const std::string& redeemPrice);

// The coupon chosen for the applicant: of the usable ones (status "0", not expired, not already in the cart), the
// first with the highest price above 0.
std::optional<pf::Dict> bestCoupon(const std::vector<pf::Dict>& coupons,
                                   const std::function<bool(const pf::Dict&)>& inCart);

// The score field: its placeholder and whether it takes points, from the applicant's points and the order's most.
struct ScoreField {
    std::string placeholder;
    bool enabled = false;
};
ScoreField scoreField(const std::string& allScore, const std::string& maxScore);
// Why `typed` points cannot be used (none when they can).
std::optional<std::string> scoreProblem(const std::string& typed, const std::string& allScore,
                                        const std::string& maxScore);

// ---- photos

// The size a cropped photo is scaled to: neither side above `limit`, the aspect kept.
struct PhotoSize {
    double width = 0, height = 0;
};
PhotoSize scaledPhotoSize(double width, double height, double limit);
inline constexpr double kPhotoLimit = 640;
// The crop area for a photo view of `view` size on a screen of `screen` size: the view's aspect, as wide as the
// screen less 20 unless that makes it taller than the screen less 194.
PhotoSize cropSizeFor(PhotoSize view, PhotoSize screen);

// ---- the applicant

// The first failing check of the applicant's data, in order, with its message ("" when a check shows its own).
struct Applicant {
    std::string phone, name, idNo;
    bool avatarReady = false, idImageReady = false;
};
std::optional<std::string> applicantProblem(const Applicant& applicant, bool checkPhone);

// A card number that identifies a card whose holder's identity the server must confirm before the order.
inline constexpr const char* kIdentityRefusedText = "身份信息校验异常,请修改后重试。";

}  // namespace Townpass::leisure
