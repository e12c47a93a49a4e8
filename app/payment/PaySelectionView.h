// The payment channel sheet: a rounded panel over a dimmed screen with the title "请选择支付方式", one large
// button per channel and "取 消". The WeChat Pay button is built but hidden, so the sheet offers Alipay alone in
// one button as wide as the panel. Each channel button runs the caller's action with itself; the cancel button
// and a touch on the dimmed area close the sheet without running either. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/popup.h"

namespace Townpass::payment {

using PayButtonAction = std::function<void(pf::ui::Button& button)>;

// The panel and its parts, laid out in the panel's coordinates.
struct PaySelectionView {
    std::shared_ptr<pf::ui::View> panel;
    std::shared_ptr<pf::ui::Label> titleLabel;
    std::shared_ptr<pf::ui::Button> aliPayButton, weChatButton, cancelButton;
    std::shared_ptr<pf::ui::ImageView> aliPayIcon, weChatIcon;
};

// Whether the WeChat Pay button is hidden: always.
bool shouldWeChatPayHide();
// A channel button: title in the theme colour (half opacity when highlighted), bold 16, title inset 90 at the top.
std::shared_ptr<pf::ui::Button> buttonWithTitle(const std::string& title);
// The panel, not shown yet; `hideWeChat` lays it out for one channel.
PaySelectionView paySelectionViewWithAliPayButtonAction(PayButtonAction aliPay, PayButtonAction andWeChatButtonAction,
                                                        bool hideWeChat = shouldWeChatPayHide());
// Builds the panel and shows it in a popup on the key window; its centre follows the popup's 0.01 s later.
std::shared_ptr<pf::ui::Popup> showPaySelectionViewWithAliPayButtonAction(PayButtonAction aliPay,
                                                                          PayButtonAction andWeChatButtonAction);

}  // namespace Townpass::payment
