// What the order form and an order's confirmation show, worked out from typed facts by one pure function each: the
// screens fetch, hand the facts over, and draw the model; no cell asks the server or reads a setting.
#pragma once

#include <optional>
#include <string>

#include "app/Classes/Common/AccountService.h"
#include "app/diy_card/MallMethods.h"
#include "platform/foundation/value.h"

namespace Townpass::diy_card {

// ---- the order form

struct OrderFormFacts {
    bool isFromMall = false;
    // A mall card as its detail handed it over; a design's template reference ("id", "productCost"), if any.
    std::string cardName, mallCardPrice, mallPostType, mallPostFee;
    std::optional<pf::Dict> reference;
    pf::TextSet bought;  // designs the user has paid for
    // What is stored of the mall: its base information, the top-up amounts and default fare, the delivery service.
    std::optional<MallBaseInfo> base;
    std::optional<TopupInfo> topupInfo;
    std::string expressSetting;
    std::optional<DeliveryAddress> address;
    // What the user chose on the form.
    std::string quantity, topup;
    std::optional<std::string> productPrice;
    bool publishing = false, freePublic = false;
};

struct OrderFormModel {
    std::string cardName;  // "我的定制卡" for a design without a name
    // The price and the postage are known: the amounts, the address and "提交订单" show; before, only the card.
    bool ready = false;
    std::string cardPrice;     // as the card's price shows it, without "￥"
    std::string postage;       // what the order sends as "postage"
    std::string deliveryLine;  // "城市速递:10.00元"
    struct AddressLines {
        std::string name, phone, region, street;  // region: province, city and district
    };
    std::optional<AddressLines> address;  // none: the hint to set one
    std::string topupLine;                // "您已选择充值: 50 元", or "未选择"
    OrderTotals totals;
    long long cardFen = 0, topupFen = 0, postageFen = 0;
    // The publication block: for a design of the user's own only; its price options while publishing.
    bool showsPublication = false, showsPriceOptions = false;
    std::string priceButtonTitle;  // "我要收费(20元)" once a valid price was entered
    bool priceChosen = false, freeChosen = false;
};

OrderFormModel orderFormModel(const OrderFormFacts& facts);

// ---- an order's confirmation

struct OrderConfirmModel {
    enum class Button { None, Pay, DesignAgain };
    std::string title;  // "付款", or "订单详情" for a design that can only be designed again
    std::string receiver, phone, address, cardName, cardType, cardPrice, quantity, topup, postage, total, transNo,
        message, reference, publicStatus, status;
    bool showsPublicStatus = false;  // a design's publication
    Button button = Button::None;
    std::string buttonTitle;
};

// `expressName`: the delivery service's name of the server configuration ("" when it names none).
OrderConfirmModel orderConfirmModel(const CardOrderRecord& order, const std::string& expressName);

}  // namespace Townpass::diy_card
