// The promotion-code and score fields: a field that keeps its text the beginning of a match of its input pattern
// while the user types (the pattern's blanks filled in), and offers no paste and no selection.
#pragma once

#include "platform/ui/controls.h"

namespace Townpass {

class QuarnTextField : public pf::ui::PatternTextField {
public:
    using pf::ui::PatternTextField::PatternTextField;
    bool canPerformAction(const std::string& action) const override {
        return action != "paste" && action != "select" && action != "selectAll" && TextField::canPerformAction(action);
    }
};

}  // namespace Townpass
