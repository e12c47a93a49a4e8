// The leisure annual card's records, its server methods (app/Classes/Common/ServerCall.h), each with its one parser,
// and the purchase rules the screens share. Every record is a struct of texts as the server sends them (the reply
// road turns every scalar into text); amounts are decimal texts in yuan, read as numbers where they are computed
// with (missing or empty reads 0).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::leisure {

// ---- records

// The sets, redeem-code records, faces and coupons are typed once, where they arrive (each by its one parser below);
// LeisureSet and RedeemRecord live in app_common (LeisureService.h) because the card list carries them.
// A card face on offer ("cardLst" element: "id", "picUrl", "title", "currentCost"), with its card type's name.
struct CardFace {
    std::string id, picUrl, title, currentCost, cardTypeName;
    bool operator==(const CardFace&) const = default;
};
struct CardFaceGroup {
    std::string cardTypeName;
    std::vector<CardFace> cards;
};
// One of the applicant's coupons ("ycSalesCodeDtlLst"/"userYcScDtlLst" element). "status" "0" is unused;
// "isExpired" "1" is expired, "0" is not.
struct Coupon {
    std::string scId, salesType, salesTitle, salesGroup, price, valDateEnd, status, isExpired;
    bool operator==(const Coupon&) const = default;
};
// Whether the coupon can be chosen: unused and not expired.
bool isUsable(const Coupon& coupon);

// The bounds of the record lists a reply may bring; a longer list is refused whole.
inline constexpr std::size_t kMaxSets = 200, kMaxFaceGroups = 50, kMaxFacesPerGroup = 200, kMaxCoupons = 500;

// The parsers: a record from its JSON object (members of the wrong kind read as "").
LeisureSet setOf(const JSON& object);
CardFace faceOf(const JSON& object, const std::string& cardTypeName);
Coupon couponOf(const JSON& object);

// The text of `key` in a record still kept as a dictionary (a card of the card list; "" when missing or not text).
std::string text(const pf::Dict& record, std::string_view key);
// An amount text read as a number (0 when empty or not a number).
double amount(const std::string& text);
// "￥%0.2f" of an amount text.
std::string priceText(const std::string& amountText);

// The sale-stop rule: A the digits of the set's "activityEnd", U those of the card's "endDate" (0 without a card).
// Stopped when A >= 1 and U >= A.
bool isSaleStopped(const LeisureSet& set, const pf::Dict& cardRecord);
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
// One set application: a missing card number (a new card) and every other missing text are empty, a missing sales
// list empty.
SetApplication dictionaryWithGroupID(const std::string& groupID, const std::string& phoneNumber,
                                     const std::string& userName, const std::string& icNumber,
                                     const std::string& cardNumber, std::vector<SalesEntry> salesArray,
                                     const std::string& cardPicId);
// The sales list of an application: with a redeem code (sale type "1") the code alone, when there is one;
// otherwise the coupon (when one is chosen) followed by the score points (when any are used).
std::vector<SalesEntry> salesEntries(const std::string& saleType, const std::string& saleCode,
                                     const std::string& couponId, const std::string& expireDate,
                                     const std::string& scorePoints);
// The application as the server receives it ("photoType" and "idType" "jpg", "discount" "" in each entry).
pf::Dict applicationDict(const SetApplication& application);
// "l" followed by the own writer's JSON text of the applications.
std::string leisureYcObjStr(const std::vector<SetApplication>& applications);

// ---- methods

// The sets on sale; "str" is the account's phone (or "").
struct GroupList {
    static constexpr std::string_view name = "yearcard.group.list";
    struct Request { std::string phone; };
    using Reply = std::vector<LeisureSet>;  // empty when the reply names no list
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct GroupDetail {
    static constexpr std::string_view name = "yearcard.group.detail";
    struct Request { std::string groupID; };
    using Reply = LeisureSet;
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
    static constexpr std::string_view personalFields[] = {"name"};
    struct Request { std::string idNo, cardNo, name, mobile, userId; };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
// The old-card check: the card's applicant as the operator holds it.
struct CardHolder {
    std::string userName, idNo, headPic, idPic;  // the photos are server paths, "" for none
};
struct OldCardCheck {
    static constexpr std::string_view name = "old.card.check";
    static constexpr std::string_view personalFields[] = {"userName"};
    struct Request { std::string cardNo; };
    using Reply = CardHolder;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The applicant's coupons and score points for one order.
struct DiscountList {
    static constexpr std::string_view name = "yc.sc.list";
    static constexpr std::string_view personalFields[] = {"name"};
    struct Request { std::string cardNo, name, mobile, idNo; };
    struct Reply {
        std::string useMaxScore, userScore;  // "" and "0" when absent
        std::vector<Coupon> usable;          // "ycSalesCodeDtlLst"
        std::vector<Coupon> owned;           // "userYcScDtlLst"
    };
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// One order as the server holds it ("yc.order.submit" and "yearcard.order.detail" reply with it). Amounts are the
// server's decimal texts in yuan.
enum class OrderStatus {
    Unpaid,    // "0": waiting for its payment
    Shipped,   // "3": on its way, with a tracking number
    Rejected,  // "6": the operator rejected photos
    Other,     // paid and anything else
};
OrderStatus orderStatusOf(const std::string& code);
// A discount of one application ("salesLst" element): type "1" a redeem code (its key the code), "5" score points
// (its discount in yuan), any other a coupon.
struct OrderSale {
    std::string salesType, salesKey, discount;
};
// One set application of the order ("orderYearcardDtlList" element).
struct OrderItem {
    std::string detailId, setName, feeSet, feeMaterial, salesTotal, transMoney, cardFaceName, activityEnd;
    std::string userName, mobile, idNo, cardNo, headPic, idPic;
    bool rejected = false;  // "cardStatus" 6: the operator wants its photos again
    std::vector<OrderSale> sales;
};
struct LeisureOrder {
    std::string orderId, orderNo, setName, orderStatus;  // orderStatus: the status as the server words it
    OrderStatus status = OrderStatus::Other;
    bool delivered = true;  // "busiType" 0 (or none): a new card that goes to an address
    bool enabled = false;   // the order may still be paid or mended
    std::string setsTotal, materialTotal, salesTotal, transMoneyAll, postage;
    std::string receiver, phone, address;  // "ogisticsUser", "contactTel", "ogisticsAddress"
    std::string trackingName, trackingNo, remark;
    std::vector<OrderItem> items;
};
// The order of a reply's "msg"; refused without its "orderId" or "orderNo", or with more than kMaxOrderItems items.
inline constexpr std::size_t kMaxOrderItems = 100;
pf::Result<LeisureOrder> orderOf(const Townpass::Reply& reply, std::string_view method);

// The order of one or more applications, with the applicant's photos: the upload body is the sealed envelope, then
// the head photo's JPEG, then the identity card photo's JPEG, each as an upload part.
struct OrderSubmit {
    static constexpr std::string_view name = "yc.order.submit";
    // The request's applicant and old photos; the reply's applicants and receiver.
    static constexpr std::string_view personalFields[] = {"name",     "oldHeadUrl",   "oldIdUrl",
                                                          "userName", "ogisticsUser", "ogisticsAddress"};
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        std::vector<SetApplication> applications;
        pf::Bytes headJpeg, idJpeg;
        std::string oldHeadUrl, oldIdUrl;
    };
    using Reply = LeisureOrder;
    static Parameters parameters(const Request& r);
    static std::vector<pf::Bytes> parts(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// One order as the server holds it now.
struct OrderDetail {
    static constexpr std::string_view name = "yearcard.order.detail";
    static constexpr std::string_view personalFields[] = {"name", "userName", "ogisticsUser", "ogisticsAddress"};
    struct Request { std::string orderID; };
    using Reply = LeisureOrder;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// New photos for one application the operator rejected: the upload body is the sealed envelope, then the head
// photo's JPEG, then the identity card photo's JPEG.
struct CardReject {
    static constexpr std::string_view name = "yearcard.card.reject";
    static constexpr std::string_view personalFields[] = {"name", "oldHeadUrl", "oldIdUrl"};
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        std::string detailId;
        pf::Bytes headJpeg, idJpeg;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
    static std::vector<pf::Bytes> parts(const Request& r);
};

// ---- tourist-spot booking

// A tourist spot of a set for a card ("bookSpotLst" element). "userBookFlag" "1": the user has booked it.
struct TouristSpot {
    std::string spotId, spotName, userBookFlag, businessHours, spotUsableNum, userHasUsedNum, bookLogId;
    bool operator==(const TouristSpot&) const = default;
};
// A booking in the list ("userBookSpotLogs" element).
struct BookingRecord {
    std::string bookLogId, spotName, bookDate, bookStatus;
    bool operator==(const BookingRecord&) const = default;
};
// The most spots or bookings a page may bring; a longer page is refused whole.
inline constexpr std::size_t kMaxBookingPage = 200;

// The spots of a set for a card, a page at a time from "0".
struct BookSpotList {
    static constexpr std::string_view name = "book.spot.list";
    struct Request { std::string groupId, cardNo; long pageNo = 0; };
    using Reply = std::vector<TouristSpot>;  // "bookSpotLst"; empty when the reply names none
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct BookSubmit {
    static constexpr std::string_view name = "user.book.spot.sbmt";
    static constexpr std::string_view personalFields[] = {"custName"};
    struct Request { std::string groupId, spotId, cardNo, custName, mobile, bookDate; };
    using Reply = Accepted;
    static Parameters parameters(const Request& r);
};
// The user's bookings of a set on a card, a page at a time from "0".
struct BookLogList {
    static constexpr std::string_view name = "user.book.spot.log.list";
    static constexpr std::string_view personalFields[] = {"custName"};
    struct Request { std::string groupId, cardNo; long pageNo = 0; };
    using Reply = std::vector<BookingRecord>;  // "userBookSpotLogs"
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// One booking as its detail shows it.
struct SpotBooking {
    std::string bookLogId, spotName, bookDate, bookStatus, businessHours, spotUsableNum, userHasUsedNum;
    std::string custName, cardNo, mobile;
};
struct BookLogDetail {
    static constexpr std::string_view name = "user.book.spot.log.dtl";
    static constexpr std::string_view personalFields[] = {"custName"};
    struct Request { std::string bookLogId; };
    using Reply = SpotBooking;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// Cancels a booking; the reply is the booking as it now stands.
struct BookCancel {
    static constexpr std::string_view name = "user.book.spot.cancel";
    static constexpr std::string_view personalFields[] = {"custName"};
    struct Request { std::string bookLogId; };
    using Reply = SpotBooking;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using LeisureMethods = MethodList<GroupList, GroupDetail, CardFaceSelect, SaleCodeCheck, UserInfoCheck, OldCardCheck,
                                  DiscountList, OrderSubmit, OrderDetail, CardReject, BookSpotList, BookSubmit,
                                  BookLogList, BookLogDetail, BookCancel>;

// ---- money of an order

// An amount in yuan read exactly into fen (a decimal text, its third decimal rounding half away from zero; anything
// else reads 0), and fen written as yuan with two decimals.
long long fenOf(const std::string& yuan);
std::string yuanText(long long fen);
// The payment's kind: 2 the user picks Alipay or WeChat Pay, 3 nothing to pay.
inline constexpr std::int64_t kPayChoosingChannel = 2, kPayNothing = 3;
std::int64_t paymentTypeFor(long long totalFen);

// The texts of one set application's row.
struct ApplicationRow {
    std::string promotion;       // "兑换码 <code>" or "优惠券"
    std::string promotionPrice;  // "￥-%0.2f" ("￥0.00" for none)
    std::string usedScore;       // "￥-%0.2f" ("￥0.00" for none)
    std::string price;           // "feeSet" - "salesTotal"
    std::string total;           // "feeSet" - "salesTotal" + "feeMaterial"
};
ApplicationRow applicationRow(const OrderItem& item);

// Where an order goes (a LeisureAddressDict): receiver, address, phone and postage; all empty for an order without
// delivery.
struct Delivery {
    std::string receiver, address, phone, postage;
};
// From an address the user picked: the province, city and district before the street.
Delivery deliveryFromAddress(const DeliveryAddress& picked);

// ---- what the confirmation and the order detail show

// What a set application's row draws: expanded, it shows the applicant and the two photos; a rejected one stays
// expanded and takes new photos.
struct ApplicationModel {
    std::string detailId, setName, feeSet, cardFaceName, cardFee;  // fees as "￥..."
    std::string applicant, applicantWithPhone, idNo, cardNo, headPic, idPic;
    ApplicationRow texts;
    bool rejected = false;
};
// The delivery block: who and where (two address lines), the express line, the tracking line when shipped, and
// whether another address can be chosen.
struct DeliveryModel {
    bool shown = true;
    std::string receiver, phone, addressLine1, addressLine2, express;
    std::optional<std::string> tracking;
    bool canChooseAddress = true;
};
enum class OrderAction { None, Pay, UpdatePhotos, Share };
// An order as one of the two screens shows it, amounts in fen.
struct OrderModel {
    OrderStatus status = OrderStatus::Other;
    std::string statusText, remark;
    std::string cardNumbers;  // the items' card numbers joined: the order serves existing cards
    long long totalFen = 0;   // what the pay button charges: sets + material + postage - discounts
    std::string amount;       // "￥..." of it
    std::optional<Delivery> payTo;  // none: no address yet, paying asks for one
    DeliveryModel delivery;
    std::vector<ApplicationModel> applications;
    std::optional<std::string> banner;
    OrderAction action = OrderAction::None;
    std::vector<std::string> rejected;  // "detailId" of every rejected application
};
// The confirmation of a just accepted order: it charges "transMoneyAll" and the postage of where the order goes
// (an existing card's order goes nowhere; otherwise the address picked for this order, else the order's own), and
// offers to pay while the order waits for payment, else to share. An address picked for the order counts only while
// it waits for its payment (in both models): a paid order shows where it was paid to.
OrderModel confirmationModel(const LeisureOrder& order, const std::optional<DeliveryAddress>& picked,
                             bool isOldCard);
// The order's detail: it charges sets + material + postage - discounts; an order without delivery goes nowhere, an
// order whose own receiver is empty and with no picked address cannot be paid yet. The banner tells a payment just
// made or rejected photos; the action is pay, update the photos, share or none (an order whose "enabled" is not
// true offers neither pay nor the photos; a rejected order without a rejected application has no photo to update).
OrderModel detailModel(const LeisureOrder& order, const std::optional<DeliveryAddress>& picked, bool isPaySuccess);
inline constexpr const char* kRejectedPhotoText = "该订单包含不符合要求的照片，请按提示修正后重新提交";
// The payment of the order shown by `model`: its kind from the amount, where it goes, and the remark.
LeisurePayment leisurePayment(const LeisureOrder& order, const OrderModel& model, const std::string& remark);

// ---- bookings

// A booking's state as both booking screens show it; none for a code they do not know.
struct BookingState {
    std::string text;
    bool booked = false;  // green and cancellable; otherwise grey
};
std::optional<BookingState> bookingState(const std::string& bookStatus);
// "%@次(已预约%@次)".
std::string bookingCountText(const std::string& usable, const std::string& used);
// The days that can be booked: today and the 16 after it, "yyyy-MM-dd".
std::vector<std::string> bookableDays(long long todayCivilDay);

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

// What the order form's step 2 shows from its discounts: the summary line, the total (in fen and as text), whether
// a visible redeem code is refused because it leaves an amount open (or pays more than the order), and which
// controls show: the score field never with a redeem code, its box only when the field takes points, the cart
// button only for a new card (an existing card's order is paid at once).
struct OrderFormState {
    Pricing pricing;
    std::string saleType;  // "1" a redeem code
    bool isOldCard = false;
    bool scoreTakesPoints = false;
    bool codeShown = false;
};
struct OrderFormModel {
    std::string summary, total;
    long long totalFen = 0;
    bool codeRefused = false;
    bool showsScore = true, showsScoreBox = false, showsCartButton = true;
};
OrderFormModel orderFormModel(const OrderFormState& state);

// The coupon chosen for the applicant: of the usable ones (status "0", not expired, not already in the cart), the
// first with the highest price above 0.
std::optional<Coupon> bestCoupon(const std::vector<Coupon>& coupons,
                                 const std::function<bool(const Coupon&)>& inCart);

// The score field: its placeholder and whether it takes points, from the applicant's points and the order's most.
struct ScoreField {
    std::string placeholder;
    bool enabled = false;
};
ScoreField scoreField(const std::string& allScore, const std::string& maxScore);
// The input patterns of the code fields (four groups of four digits with single blanks between) and of the score
// field (a whole number that does not begin with 0).
inline constexpr const char* kRedeemCodePattern = R"(^(\d{4}(?: )){3}\d{4}$)";
inline constexpr const char* kScorePattern = "^[1-9]*[1-9][0-9]*$";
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

// The first failing check of the applicant's data, in order, with its message and the field it concerns.
struct Applicant {
    std::string phone, name, idNo;
    bool avatarReady = false, idImageReady = false;
};
// The field a failed check puts the keyboard in (none for a photo).
enum class ApplicantField { None, Phone, Name, IdNo };
struct ApplicantProblem {
    std::string message;  // "" when the check shows its own
    ApplicantField focus = ApplicantField::None;
};
std::optional<ApplicantProblem> applicantProblem(const Applicant& applicant, bool checkPhone);

// What a refused identity check of an existing card leads to, by the card's number: a stop for the operator's own
// cards (9 characters beginning with "A" in any case, or 16 beginning with the operator's six-digit prefix), a
// question whether to go on for another 16-digit card, nothing for any other length. The server checks the holder
// again when the order is sent.
enum class IdentityRefusal { Stop, AskToContinue, Nothing };
IdentityRefusal identityRefusal(const std::string& cardNo, const std::string& operatorPrefix);
inline constexpr const char* kIdentityRefusedText = "身份信息校验异常,请修改后重试。";
inline constexpr const char* kIdentityContinueText = "身份信息校验异常,确定要继续吗？";

}  // namespace Townpass::leisure
