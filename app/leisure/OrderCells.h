// The rows the order's confirmation and its detail share: the card number above the delivery, one set application
// (collapsed, or expanded with the applicant and the two photos), and the payment block.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/leisure/LeisureMethods.h"
#include "platform/graphics/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::leisure {

// "  卡号：<number>", 44 points high.
pf::ui::ViewPtr cardNumberHeader(const std::string& cardNumber, double width);

// The views of one set application drawn on its row.
struct ApplicationViews {
    std::shared_ptr<pf::ui::ImageView> avatarImgView, icImgView;  // expanded only
    std::shared_ptr<pf::ui::View> warningView;                     // a rejected one's, above its photos, hidden
    std::shared_ptr<pf::ui::Button> hideDetailButton;              // expanded only
};
// Draws application `index` on `row` (as wide as `width`): its box, a collapsed row's "查看详情" calling
// `showDetailPressed` with `index`, an expanded one's "收起" calling `hideDetailPressed`. An existing card's row shows
// no card face or its price. Photos show `avatar` and `idImage` when given, else the server's.
ApplicationViews drawApplication(pf::ui::View& row, const ApplicationModel& item, long index, bool expanded,
                                 bool existingCard, double width, std::function<void(long index)> showDetailPressed,
                                 std::function<void()> hideDetailPressed,
                                 const std::optional<pf::gfx::Image>& avatar = std::nullopt,
                                 const std::optional<pf::gfx::Image>& idImage = std::nullopt);

struct PaymentViews {
    std::shared_ptr<pf::ui::Label> totalLabel;
    std::shared_ptr<pf::ui::TextField> msgTextField;
    std::shared_ptr<pf::ui::Button> payButton;
};
// "合计：<total>元", the remark field and the action button, drawn on `row` from `top` down.
PaymentViews drawPayment(pf::ui::View& row, double top, long long totalFen, const std::string& title,
                         std::function<void()> action, double width, bool withRemark);

// The delivery block's labels, from the top: the receiver, the phone, the address in two lines, the express line.
struct DeliveryViews {
    std::shared_ptr<pf::ui::Label> nameLabel, phoneLabel, addrLabel1, addrLabel2, expressLabel;
    std::shared_ptr<pf::ui::Button> addressButton;
};
// The labels start `top` points down `row` and draw `model` (nothing shows when the model is not shown); the address
// button calls `chooseAddress`.
DeliveryViews drawDelivery(pf::ui::View& row, const DeliveryModel& model, double width, double top,
                           std::function<void()> chooseAddress);
// The set list or the card list lowest on `from`'s stack, and a pop to it (false: none, nothing done).
bool popToSetList(pf::ui::ViewController& from);
bool popToCardList(pf::ui::ViewController& from);

}  // namespace Townpass::leisure
