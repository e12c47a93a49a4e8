// The content of the text-input alert: a title, a text field and the cancel and confirm buttons.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace Townpass {

class CustomAlertView : public pf::ui::View {
public:
    using TextHandler = std::function<void(const std::string& text)>;
    static constexpr double kKeyboardDistance = 75;

    // Type 0 plain text, 1 secret text; any other type gives the bare view.
    CustomAlertView(const std::string& title, long type, const std::string& cancel, TextHandler cancelHandler,
                    const std::string& other, TextHandler otherHandler);
    ~CustomAlertView() override;

    std::shared_ptr<pf::ui::View> textAlertView;
    std::weak_ptr<pf::ui::Label> textAlertViewTitleLabel;
    std::weak_ptr<pf::ui::TextField> textAlertViewTF;
    std::weak_ptr<pf::ui::Button> textAlertViewCancelButton;
    std::weak_ptr<pf::ui::Button> textAlertViewConfirmButton;

    // Puts the keyboard distance back and closes the alert that shows this view.
    void dismiss();
};

}  // namespace Townpass
