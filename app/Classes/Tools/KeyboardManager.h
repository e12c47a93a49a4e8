// The keyboard-avoidance service: while enabled, the focused text field is kept `keyboardDistanceFromTextField`
// points above the keyboard. An environment service: `pf::env().get<KeyboardManager>()`.
#pragma once

namespace Townpass {

class KeyboardManager {
public:
    static constexpr double kDefaultDistance = 10;

    bool enable = true;
    bool enableAutoToolbar = true;
    bool shouldResignOnTouchOutside = false;
    bool shouldToolbarUsesTextFieldTintColor = false;  // the toolbar over the keyboard takes the field's tint
    bool canAdjustTextView = false;                     // text views are kept above the keyboard too
    double keyboardDistanceFromTextField = kDefaultDistance;

    void reset() { *this = KeyboardManager{}; }
};

}  // namespace Townpass
