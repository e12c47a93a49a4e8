// A text field that offers no paste and no selection (the promotion-code and score fields).
#pragma once

#include "platform/ui/controls.h"

namespace Townpass {

class QuarnTextField : public pf::ui::TextField {
public:
    using pf::ui::TextField::TextField;
    bool canPerformAction(const std::string& action) const override {
        return action != "paste" && action != "select" && action != "selectAll" && TextField::canPerformAction(action);
    }
};

}  // namespace Townpass
