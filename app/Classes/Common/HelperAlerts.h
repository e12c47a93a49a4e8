// The alerts that the validation and material helpers show. Kept behind these two functions so that they can
// follow the application's shared alert helpers without touching their callers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/overlays.h"

namespace Townpass::helperAlerts {

// A one-button alert ("确定") titled with the application's display name.
std::shared_ptr<pf::ui::AlertView> message(const std::string& text);

// A two-button alert: the other button first, the cancel button second. Only the other button runs a handler.
std::shared_ptr<pf::ui::AlertView> confirm(const std::string& text, const std::string& cancelTitle,
                                           const std::string& otherTitle, std::function<void()> onOther);

}  // namespace Townpass::helperAlerts
