#include "app/payment/PaySelectionView.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass::payment {
namespace {

constexpr double kPanelWidth = 306, kPanelHeight = 262;
constexpr double kChannelWidth = 153, kChannelHeight = 134;
constexpr double kCancelHeight = 45, kCancelInset = 20, kGap = 13;

std::shared_ptr<pf::ui::Button> channelButton(const std::string& title, const char* icon,
                                              std::shared_ptr<pf::ui::ImageView>& iconView) {
    auto button = buttonWithTitle(title);
    button->setBackgroundColor(pf::ui::Color::white());
    addBorderToView(*button, 0.5f, colorWithHexString("#D8D8D8"));
    iconView = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(icon));
    iconView->setContentMode(4);  // at the picture's own size in the middle, over the title
    iconView->setUserInteractionEnabled(false);
    button->addSubview(iconView);
    return button;
}

// The icon over its button's bounds, moved up by 10.
void placeIcon(pf::ui::ImageView& icon, const pf::ui::Button& button) {
    icon.setFrame({0, -10, button.frame().size.width, button.frame().size.height});
}

}  // namespace

bool shouldWeChatPayHide() { return true; }

std::shared_ptr<pf::ui::Button> buttonWithTitle(const std::string& title) {
    auto button = std::make_shared<pf::ui::Button>();
    button->setTitle(title);
    button->setTitleColor(themeColor(), pf::ui::ControlState::Normal);
    auto half = themeColor();
    half.a = 0.5;
    button->setTitleColor(half, pf::ui::ControlState::Highlighted);
    button->setFont(pf::ui::Font::boldSystem(16));
    button->setTitleEdgeInsets({90, 0, 0, 0});
    return button;
}

PaySelectionView paySelectionViewWithAliPayButtonAction(PayButtonAction aliPay, PayButtonAction andWeChatButtonAction,
                                                        bool hideWeChat) {
    PaySelectionView v;
    v.panel = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, kPanelWidth, kPanelHeight});
    v.panel->setBackgroundColor(pf::ui::Color::white(0.957, 1));
    v.panel->layer().cornerRadius = 12;

    v.titleLabel = std::make_shared<pf::ui::Label>();
    v.titleLabel->setText("请选择支付方式");
    v.titleLabel->setTextColor(colorWithHexString("#515151"));
    v.titleLabel->setFont(pf::ui::Font::boldSystem(16));
    v.titleLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    v.titleLabel->setBackgroundColor(pf::ui::Color::clear());
    v.titleLabel->setFrame({0, 10, kPanelWidth, 20});

    v.aliPayButton = channelButton("支付宝", "aliPay", v.aliPayIcon);
    v.weChatButton = channelButton("微信支付", "wechatPay", v.weChatIcon);
    v.cancelButton = buttonWithTitle("取 消");
    v.cancelButton->setBackgroundColor(colorWithHexString("#AFAFAF"));
    v.cancelButton->setTitleColor(pf::ui::Color::white(), pf::ui::ControlState::Normal);
    v.cancelButton->setTitleEdgeInsets({});
    Animations::roundedCorners(v.cancelButton);

    for (const auto& view : std::initializer_list<pf::ui::ViewPtr>{v.titleLabel, v.aliPayButton, v.weChatButton,
                                                                    v.cancelButton})
        v.panel->addSubview(view);

    Block::addAction(*v.aliPayButton, [aliPay](pf::ui::Button& b) { if (aliPay) aliPay(b); });
    Block::addAction(*v.weChatButton,
                     [andWeChatButtonAction](pf::ui::Button& b) { if (andWeChatButtonAction) andWeChatButtonAction(b); });
    Block::addAction(*v.cancelButton, [](pf::ui::Button& b) { pf::ui::Popup::dismissPopupContaining(b); });

    // The cancel button at the foot, the channel row 13 above it.
    const double cancelTop = kPanelHeight - kGap - kCancelHeight;
    v.cancelButton->setFrame({kCancelInset, cancelTop, kPanelWidth - 2 * kCancelInset, kCancelHeight});
    const double rowTop = cancelTop - kGap - kChannelHeight;
    v.aliPayButton->setFrame({0, rowTop, kChannelWidth, kChannelHeight});
    v.weChatButton->setFrame({kChannelWidth, rowTop, kChannelWidth, kChannelHeight});
    if (hideWeChat) {
        v.weChatButton->setHidden(true);
        v.weChatIcon->setHidden(true);
        v.aliPayButton->setFrame({0, rowTop, kPanelWidth, kChannelHeight});
    }
    placeIcon(*v.aliPayIcon, *v.aliPayButton);
    placeIcon(*v.weChatIcon, *v.weChatButton);
    return v;
}

std::shared_ptr<pf::ui::Popup> showPaySelectionViewWithAliPayButtonAction(PayButtonAction aliPay,
                                                                          PayButtonAction andWeChatButtonAction) {
    auto sheet = paySelectionViewWithAliPayButtonAction(std::move(aliPay), std::move(andWeChatButtonAction));
    auto popup = pf::ui::Popup::show(sheet.panel);
    popup->runAfter(pf::Seconds(0.01), pf::weakBind(popup.get(), &pf::ui::Popup::centreContent), "sheet centring");
    return popup;
}

}  // namespace Townpass::payment
