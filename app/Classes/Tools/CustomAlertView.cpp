#include "app/Classes/Tools/CustomAlertView.h"

#include <algorithm>

#include "app/Classes/Tools/Theme.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/ui/overlays.h"

namespace Townpass {

CustomAlertView::CustomAlertView(const std::string& title, long type, const std::string& cancel,
                                 TextHandler cancelHandler, const std::string& other, TextHandler otherHandler) {
    if (type != 0 && type != 1) return;
    pf::env().get<Townpass::KeyboardManager>().keyboardDistanceFromTextField = kKeyboardDistance;

    // The layout: a panel 270 points wide with the title, the field and the two buttons side by side; the title
    // takes the lines it needs (a prompt that says what to type runs over one), and the panel grows with it.
    auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 15, 240, 22});
    label->setText(title);
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    label->setFrame({15, 15, 240, std::max(22.0, label->sizeThatFits({240, 0}).height)});
    const double fieldY = label->frame().maxY() + 13, buttonY = fieldY + 36 + 14;
    textAlertView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 270, buttonY + 36 + 14});
    auto field = std::make_shared<pf::ui::TextField>(pf::ui::Rect{15, fieldY, 240, 36});
    field->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    auto cancelButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{15, buttonY, 115, 36});
    auto confirmButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{140, buttonY, 115, 36});
    for (const pf::ui::ViewPtr& v : std::vector<pf::ui::ViewPtr>{label, field, cancelButton, confirmButton})
        textAlertView->addSubview(v);
    textAlertViewTitleLabel = label;
    textAlertViewTF = field;
    textAlertViewCancelButton = cancelButton;
    textAlertViewConfirmButton = confirmButton;

    textAlertView->setFrame({{0, 0}, textAlertView->bounds().size});
    setFrame(textAlertView->bounds());
    addSubview(textAlertView);
    textAlertView->setClipsToBounds(true);
    textAlertView->layer().cornerRadius = 7;

    cancelButton->setBackgroundColor(Townpass::themeColor());
    confirmButton->setBackgroundColor(Townpass::themeColor());
    cancelButton->setTitle(cancel);
    confirmButton->setTitle(other);

    // The buttons belong to this view, so `this` outlives their actions (and the view is still being made
    // here); a tap keeps it alive while it closes.
    auto attach = [this](pf::ui::Button& button, TextHandler handler) {
        Block::addAction(button, [this, handler = std::move(handler)](pf::ui::Button&) {
            auto keep = pf::retained(this);
            auto run = handler;
            auto tf = textAlertViewTF.lock();
            const std::string text = tf ? tf->text() : std::string();
            dismiss();
            if (run) run(text);
        });
    };
    attach(*cancelButton, std::move(cancelHandler));
    attach(*confirmButton, std::move(otherHandler));
    field->setSecureTextEntry(type == 1);
}

CustomAlertView::~CustomAlertView() {
    pf::env().get<Townpass::KeyboardManager>().keyboardDistanceFromTextField = Townpass::KeyboardManager::kDefaultDistance;
}

void CustomAlertView::dismiss() {
    pf::env().get<Townpass::KeyboardManager>().keyboardDistanceFromTextField = Townpass::KeyboardManager::kDefaultDistance;
    // The alert container shows this view inside its box.
    if (auto container = pf::ui::enclosing<pf::ui::AlertView>(superview()))
        container->dismissWithClickedButtonIndex(-1, true);
}

}  // namespace Townpass
