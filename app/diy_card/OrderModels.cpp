#include "app/diy_card/OrderModels.h"

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Validation.h"

namespace Townpass::diy_card {

OrderFormModel orderFormModel(const OrderFormFacts& f) {
    OrderFormModel m;
    m.cardName = f.cardName.empty() ? std::string("我的定制卡") : f.cardName;
    m.showsPublication = !f.isFromMall && !f.reference;
    m.showsPriceOptions = m.showsPublication && f.publishing;
    const bool validPrice = f.productPrice && isValidCardPrice(*f.productPrice);
    m.priceButtonTitle = validPrice ? "我要收费(" + *f.productPrice + "元)" : std::string("我要收费");
    m.priceChosen = f.productPrice.has_value() && !f.freePublic;
    m.freeChosen = f.freePublic;
    if (f.address)
        m.address = OrderFormModel::AddressLines{f.address->contact, f.address->mobileNo,
                                                 f.address->provinceName + f.address->cityName + f.address->districtName,
                                                 f.address->address};
    m.topupLine = f.topup.empty() ? std::string("未选择") : "您已选择充值: " + f.topup + " 元";
    // The price needs the mall's base information, the postage its default fare: until both are stored the form
    // shows the card only.
    m.ready = f.base && f.topupInfo;
    if (!m.ready) return m;
    m.cardPrice = f.isFromMall ? f.mallCardPrice
                               : diyCardPrice(f.base->cardDiyPrice.value_or(""), f.reference, f.bought);
    // A design goes by the default fare, or by the postage of the address it goes to; an address that names no
    // postage of its own (an entry of the address list) goes by the default fare too, not free.
    m.postage = formPostage(f.isFromMall ? f.mallPostType : "1", f.mallPostFee, f.topupInfo->defaultFare);
    if (!f.isFromMall && f.address && !f.address->postage.empty()) m.postage = f.address->postage;
    std::string delivery = f.expressSetting.empty() ? std::string("快递") : f.expressSetting;
    if (f.base->expressName && !f.base->expressName->empty()) delivery = *f.base->expressName;
    m.deliveryLine = delivery + ":" + (m.postage.empty() ? std::string("0.00") : m.postage) + "元";
    m.totals = orderTotals(m.cardPrice, f.quantity, f.topup, m.postage);
    m.cardFen = fenOf(m.cardPrice);
    m.topupFen = fenOf(f.topup);
    m.postageFen = fenOf(m.postage);
    return m;
}

OrderConfirmModel orderConfirmModel(const CardOrderRecord& o, const std::string& expressName) {
    OrderConfirmModel m;
    const bool payable = o.orderStatus == "1";
    m.title = !payable && o.isDiy() ? "订单详情" : "付款";
    if (payable) {
        m.button = OrderConfirmModel::Button::Pay;
        m.buttonTitle = "付     款";
    } else if (o.isDiy()) {
        m.button = OrderConfirmModel::Button::DesignAgain;
        m.buttonTitle = "再次定制";
    }
    m.receiver = o.receiverName;
    m.phone = o.receiverPhone;
    m.address = o.ogisticsAddr;
    m.cardName = o.cardTitle;
    m.cardType = o.isDiy() ? "DIY" : "乐途通";
    m.cardPrice = "￥" + o.cardPrice;
    m.quantity = o.quantity;
    m.topup = "￥" + yuanText(fenOf(o.topupPrice));
    // The postage under the delivery service's name.
    m.postage = expressName + "￥" + o.postage;
    m.total = "￥" + o.totalPrice;
    m.transNo = o.transNo.empty() ? std::string("未找到快递单号") : o.transNo;
    m.message = o.msg.value_or("");
    m.reference = o.referId.empty() ? std::string("未引用他人设计") : o.referTitle + " ￥" + o.referCost;
    m.showsPublicStatus = o.isDiy();
    m.publicStatus = publicStatusText(o);
    m.status = orderStatusWithOrderCode(o.orderStatus);
    return m;
}

}  // namespace Townpass::diy_card
