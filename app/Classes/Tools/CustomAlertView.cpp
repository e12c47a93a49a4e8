#include "app/Classes/Tools/CustomAlertView.h"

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

    // The layout: a 270 x 150 panel with the title, the field and the two buttons side by side.
    textAlertView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 270, 150});
    auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{15, 15, 240, 22});
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    auto field = std::make_shared<pf::ui::TextField>(pf::ui::Rect{15, 50, 240, 36});
    field->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    auto cancelButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{15, 100, 115, 36});
    auto confirmButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{140, 100, 115, 36});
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

    label->setText(title);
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
