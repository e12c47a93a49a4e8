#include "app/Classes/Common/HelperAlerts.h"

#include "platform/foundation/bundle.h"

namespace Townpass::helperAlerts {

std::shared_ptr<pf::ui::AlertView> message(const std::string& text) {
    auto alert = std::make_shared<pf::ui::AlertView>(pf::Bundle::main().displayName, text);
    alert->cancelButtonIndex = alert->addButton("确定");
    alert->show();
    return alert;
}

std::shared_ptr<pf::ui::AlertView> confirm(const std::string& text, const std::string& cancelTitle,
                                           const std::string& otherTitle, std::function<void()> onOther) {
    auto alert = std::make_shared<pf::ui::AlertView>(pf::Bundle::main().displayName, text);
    alert->addButton(otherTitle, std::move(onOther));
    alert->cancelButtonIndex = alert->addButton(cancelTitle);
    alert->show();
    return alert;
}

}  // namespace Townpass::helperAlerts
