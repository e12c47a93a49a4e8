// The card mall's server methods (app/Classes/Common/ServerCall.h), each with its one parser, the records they read
// and the mall's rules: the stored base information, the delivery charge, the quantity against the stock, the order
// form's totals, the two order requests with every value they need, and the order's status texts. Every record
// field is text, "" when absent.
//
// The order's total is worked out here from the card price, the top-up, the quantity and the postage, and sent
// with the order; the operator's server must price the order itself and refuse a total that is not its own (the
// sandbox's mall does).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::diy_card {

// Stored base information: the whole "msg" of "card.mall.base" and of "card.diy.detail", as they came.
inline const SettingKey<pf::Value> kCardMallInfoKey{"kCardMallInfoKey"};
inline const SettingKey<pf::Value> kCardTopupKey{"kCardTopupKey"};
// The delivery service's name from the server configuration (may be empty).
inline const SettingKey<std::string> kExpressNameKey{"kExpressKey"};
// Posted after "card.mall.base" was stored, and after "card.diy.detail" was.
inline constexpr const char* kCardShopBaseUpdatedNotification = "kCardShopBaseUpdatedNotification";
inline constexpr const char* kCardTopupUpdatedNotification = "kCardTopupUpdatedNotification";

struct NameCode {
    std::string name, code;
    bool operator==(const NameCode&) const = default;
};

// "card.mall.base": the card types, the sort options, the DIY card's price, the delivery service's name.
struct MallBaseInfo {
    std::vector<NameCode> cardTypes, sorts;
    std::optional<std::string> cardDiyPrice, expressName;
    pf::Value stored;  // the "msg" as it came
};
// "card.diy.detail": the top-up amounts offered with a new card ("a,b,c") and the default postage.
struct TopupInfo {
    std::string topupPrice, defaultFare;
    pf::Value stored;
};
// The stored values read back through the same readers as the replies; none when nothing (or no object) is stored.
std::optional<MallBaseInfo> storedMallBaseInfo();
std::optional<TopupInfo> storedTopupInfo();

// One card of the mall's grid ("cardLst").
struct MallCard {
    std::string id, name, defaultPic, currentCost, newFlag, limitFlag;
    bool operator==(const MallCard&) const = default;
};

// One face of a card on sale ("cardPicLst").
struct CardFace {
    std::string id, picUrl, title;
    bool operator==(const CardFace&) const = default;
};
// A card on sale ("card.detail").
struct CardProduct {
    std::string name, currentCost, province, postType, cardPost, defaultFare, buyPeople, defaultPic, topup, amount,
        descr;
    std::vector<CardFace> faces;
    // "topup" split at ",", empty entries left out.
    std::vector<std::string> topUpAmounts() const;
};

// A card order as the server keeps it: the "msg" of either order method's reply.
struct CardOrderRecord {
    std::string id, orderNo, orderStatus, makeFlag, receiverName, receiverPhone, ogisticsAddr, cardTitle, cardPrice,
        quantity, topupPrice, postage, totalPrice, cardPic, referId, referTitle, referCost, publicFlag, auditFlag,
        transNo, cardVectorUrl;
    std::optional<std::string> msg;  // absent when the buyer left none
    bool isDiy() const { return makeFlag == "2"; }
};

struct CardMallBase {
    static constexpr std::string_view name = "card.mall.base";
    struct Request {};
    using Reply = MallBaseInfo;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct CardDiyDetail {
    static constexpr std::string_view name = "card.diy.detail";
    struct Request {};
    using Reply = TopupInfo;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// A page of the mall: "" type and sort for all cards in the default order.
struct CardMallHome {
    static constexpr std::string_view name = "card.mall.home";
    struct Request {
        std::string sorting, cardType;
        long pageIndex = 0;
    };
    using Reply = std::vector<MallCard>;
    static Parameters parameters(const Request& request);
    // A "msg" without "cardLst" is an empty page; entries that are not objects are skipped.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct CardDetailQuery {
    static constexpr std::string_view name = "card.detail";
    struct Request {
        std::string id;
    };
    using Reply = CardProduct;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The user's default delivery address: none when the user has none (no "contact").
struct DefaultAddressQuery {
    static constexpr std::string_view name = "user.get.default.addr";
    static constexpr std::string_view personalFields[] = {"contact", "address", "postcode"};
    struct Request {};
    using Reply = std::optional<DeliveryAddress>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// What both orders carry of the form.
struct OrderDelivery {
    std::string postage, quantity, receiveAddr, receiveName, receivePhone, topupPrice, totalPrice, msg;
};

struct MallOrderSubmit {
    static constexpr std::string_view name = "card.mall.order.submit";
    static constexpr std::string_view personalFields[] = {"receiveName", "receiveAddr", "receiverName", "ogisticsAddr"};
    struct Request {
        std::string cardId, cardPicId;
        OrderDelivery delivery;
    };
    using Reply = CardOrderRecord;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// An order of the user's own design: the envelope, then the card picture's JPEG, then the design file.
struct DiyOrderSubmit {
    static constexpr std::string_view name = "card.diy.submit";
    static constexpr std::string_view personalFields[] = {"receiveName", "receiveAddr", "receiverName", "ogisticsAddr"};
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        std::string cardPrice, productPrice, publicFlag, referenceId, title;
        OrderDelivery delivery;
        pf::Bytes jpeg, design;
    };
    using Reply = CardOrderRecord;
    static Parameters parameters(const Request& request);
    static std::vector<pf::Bytes> parts(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// A card order's status by its number.
struct CardOrderStatus {
    static constexpr std::string_view name = "order.card.buy.seach";
    static constexpr std::string_view personalFields[] = {"receiveName", "receiveAddr", "receiverName", "ogisticsAddr"};
    struct Request {
        std::string orderNo;
    };
    using Reply = std::string;  // "orderStatus"
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using MallMethods = MethodList<CardMallBase, CardDiyDetail, CardMallHome, CardDetailQuery, DefaultAddressQuery,
                               MallOrderSubmit, DiyOrderSubmit, CardOrderStatus>;

// ---- rules

// The detail's delivery: "postType" 0 is free ("包邮", no fee), 2 the card's own postage, anything else the
// default fare, under the delivery service's name.
struct DeliveryTerms {
    std::string name, fee;
};
DeliveryTerms deliveryTerms(const CardProduct& card, const std::string& expressName);

inline constexpr const char* kStockReachedText = "达到最大库存";
// The quantity after a press of plus: none when it would pass the stock ("amount"); a stock that is not a number
// of at least 1 sells nothing more.
std::optional<long> quantityAfterPlus(long quantity, const std::string& stock);
// The quantity after a press of minus: never below 1.
long quantityAfterMinus(long quantity);

// Amounts in fen, so that sums are exact: "12.5" is 1250; "" and text that is no number are 0.
long long fenOf(const std::string& yuan);
std::string yuanText(long long fen);  // "12.50"

// The order form's amounts: the card price and the top-up per card, the postage once.
struct OrderTotals {
    std::string cardLine, topupLine, postageLine, total;  // "卡￥20x3", "充值￥50.00x3", "快递￥10.00", "￥220.00"
    long long totalFen = 0;
    std::string totalAmount() const;  // the total without "￥"
};
OrderTotals orderTotals(const std::string& cardPrice, const std::string& quantity, const std::string& topup,
                        const std::string& postage);
// The postage of the order form: a non-zero post type takes the card's own postage for 2, else the default fare;
// zero or none is "0.00"; a DIY order with an address takes the address's "postage".
std::string formPostage(const std::string& postType, const std::string& cardPostage, const std::string& defaultFare);
// The DIY card's price: with a template the user has not bought, the template's cost added ("%0.2f").
std::string diyCardPrice(const std::string& cardDiyPrice, const std::optional<pf::Dict>& reference,
                         const pf::TextSet& bought);

inline constexpr const char* kSetAddressText = "请设置地址";
inline constexpr const char* kNoDiyPriceText = "未能取得卡片价格，请稍后再试";
inline constexpr const char* kNoDesignFilesText = "未找到作品文件，请重新预览后再提交";
inline constexpr const char* kBadQuantityText = "请选择购买数量";
// The address and amounts both orders carry; refused with the message to show when the address lacks its
// receiver, phone or street, or the quantity is not at least 1. The address goes as province, city and street joined
// without separators, without the district the form shows.
pf::Result<OrderDelivery> orderDelivery(const DeliveryAddress& address, const std::string& postage,
                                        const std::string& quantity, const std::string& topup, const OrderTotals& totals,
                                        const std::string& msg);

// The order's status text; "" for an unknown code.
std::string orderStatusWithOrderCode(const std::string& code);
// "已公开", "审核中" or "未公开".
std::string publicStatusText(const CardOrderRecord& order);

}  // namespace Townpass::diy_card
