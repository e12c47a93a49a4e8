#include "app/Classes/Tools/Form.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Common/Validation.h"

namespace Townpass {

struct Form::Sending::Mark {
    std::weak_ptr<Form> form;
    ~Mark() {
        if (auto owner = form.lock()) owner->release(this);
    }
};

void Form::Sending::end() {
    if (!mark_) return;
    if (auto owner = mark_->form.lock()) owner->release(mark_.get());
}

std::shared_ptr<Form> Form::make(pf::ui::ViewPtr view, double top) { return std::make_shared<Form>(std::move(view), top); }

Form::Form(pf::ui::ViewPtr view, double top) : column_(std::move(view), top) {}

std::shared_ptr<pf::ui::Label> Form::caption(const std::string& outlet, const std::string& text) {
    return column_.caption(outlet, text);
}

std::shared_ptr<pf::ui::TextField> Form::field(FormField spec) {
    auto field = column_.field(spec.outlet, spec.placeholder, spec.secure);
    field->setKeyboardType(spec.keyboard);
    field->setDelegate(shared_from_this());
    if (spec.limit)
        field->addAction(
            [limit = std::move(spec.limit)](pf::ui::Control& control) {
                auto& typed = static_cast<pf::ui::TextField&>(control);
                checkTextLengthForTextField(typed, limit(typed.text()));
            },
            pf::ui::EditingChanged);
    if (!fields_.empty()) fields_.back()->setReturnKeyType(pf::ui::ReturnKeyType::Next);
    field->setReturnKeyType(pf::ui::ReturnKeyType::Done);
    fields_.push_back(field);
    return field;
}

std::shared_ptr<pf::ui::Button> Form::submitButton(const std::string& outlet, const std::string& title,
                                                   std::function<void(Sending sending)> submit) {
    submit_ = std::move(submit);
    std::weak_ptr<Form> weak = weak_from_this();
    submitButton_ = column_.button(outlet, title, [weak] {
        if (auto form = weak.lock()) form->submit();
    });
    return submitButton_;
}

void Form::check(Check check) { checks_.push_back(std::move(check)); }

void Form::require(const std::shared_ptr<pf::ui::TextField>& field, std::string message) {
    const bool masked = field->isSecureTextEntry();
    check(field, [masked](const std::string& text) { return masked ? !text.empty() : !isBlank(text); }, std::move(message));
}

void Form::check(const std::shared_ptr<pf::ui::TextField>& field, std::function<bool(const std::string& text)> passes,
                 std::optional<std::string> message) {
    std::weak_ptr<pf::ui::TextField> weak = field;
    checks_.push_back([weak, passes = std::move(passes), message = std::move(message)]() -> std::optional<std::string> {
        auto typed = weak.lock();
        if (passes(typed ? typed->text() : std::string())) return std::nullopt;
        return message.value_or("");
    });
}

void Form::same(const std::shared_ptr<pf::ui::TextField>& field, const std::shared_ptr<pf::ui::TextField>& other,
                std::string message) {
    std::weak_ptr<pf::ui::TextField> first = field, second = other;
    checks_.push_back([first, second, message = std::move(message)]() -> std::optional<std::string> {
        auto a = first.lock();
        auto b = second.lock();
        if ((a ? a->text() : std::string()) == (b ? b->text() : std::string())) return std::nullopt;
        return message;
    });
}

bool Form::validate() const {
    for (const auto& check : checks_) {
        if (auto message = check()) {
            if (!message->empty()) loadMessage(*message);
            return false;
        }
    }
    return true;
}

void Form::resignFields() const {
    for (const auto& field : fields_) field->resignFirstResponder();
}

void Form::submit() {
    if (isSending()) return;
    resignFields();
    if (!validate() || !submit_) return;
    Sending sending;
    sending.mark_ = std::make_shared<Sending::Mark>();
    sending.mark_->form = weak_from_this();
    sendingMark_ = sending.mark_.get();
    if (submitButton_) submitButton_->setEnabled(false);
    auto submit = submit_;  // the handler may lay the form out again
    submit(std::move(sending));
}

void Form::release(const Sending::Mark* mark) {
    if (mark != sendingMark_) return;
    sendingMark_ = nullptr;
    if (submitButton_) submitButton_->setEnabled(true);
}

std::shared_ptr<pf::ui::TextField> Form::fieldAfter(const pf::ui::TextField& field) const {
    bool after = false;
    for (const auto& candidate : fields_) {
        if (after && !candidate->isHidden() && candidate->isUserInteractionEnabled() && candidate->isEnabled())
            return candidate;
        after = after || candidate.get() == &field;
    }
    return nullptr;
}

void Form::textFieldDidBeginEditing(pf::ui::TextField& field) {
    field.setReturnKeyType(fieldAfter(field) ? pf::ui::ReturnKeyType::Next : pf::ui::ReturnKeyType::Done);
}

bool Form::textFieldShouldReturn(pf::ui::TextField& field) {
    if (auto next = fieldAfter(field)) {
        next->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
    }
    return true;
}

}  // namespace Townpass
