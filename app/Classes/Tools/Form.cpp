/*
 * Builds a form's inputs in a column, checks them and lets one submission out at a time. Fields
 * and text views go into one ordered list, which the return key walks to find the next input. A
 * tap on the submit button closes the keyboard, runs the checks in order and hands the handler a
 * mark shared by its copies; the button comes back when that mark is ended or its last copy goes.
 * The form must be owned by a shared pointer before inputs are added, since it makes itself their
 * delegate.
 */
#include "app/Classes/Tools/Form.h"

#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Common/Validation.h"

namespace Townpass {

struct Form::Sending::Mark {
    std::weak_ptr<Form> form;
    // Runs when the last copy of the sending goes. The form is held weakly, so a call that
    // outlives its screen finds nothing to release.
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
    // Throws std::bad_weak_ptr if no shared pointer owns the form, so make the form with make().
    field->setDelegate(shared_from_this());
    field->setMaximumLength(spec.maximumLength);
    if (spec.limit)
        field->addAction(
            [limit = std::move(spec.limit)](pf::ui::Control& control) {
                auto& typed = static_cast<pf::ui::TextField&>(control);
                checkTextLengthForTextField(typed, limit(typed.text()));
            },
            pf::ui::EditingChanged);
    // The newest field is taken as the last one, so the field before it changes from "done" to
    // "next".
    if (!fields_.empty()) fields_.back()->setReturnKeyType(pf::ui::ReturnKeyType::Next);
    field->setReturnKeyType(pf::ui::ReturnKeyType::Done);
    fields_.push_back(field);
    inputs_.push_back(field);
    return field;
}

LinesTextView::LinesTextView(const std::string& placeholder) : placeholder_(std::make_shared<pf::ui::Label>()) {
    setFont(pf::ui::Font::system(17));  // as a field's
    // One line stands in the middle of its row, as a field's does.
    const double line = pf::ui::Label::textMeasurer()(placeholder, font(), 0, 1).height;
    const double pad = std::max(0.0, std::floor((kRowHeight - line) / 2));
    setTextContainerInset({pad, 0, pad, 0});
    setAccessibilityLabel(placeholder);
    placeholder_->setText(placeholder);
    placeholder_->setFont(font());
    placeholder_->setTextColor(pf::ui::Color::white(0.7));  // as a field's placeholder
    placeholder_->setUserInteractionEnabled(false);
    addSubview(placeholder_);
}

void LinesTextView::setFrame(pf::ui::Rect frame) {
    TextView::setFrame(frame);
    // A new width (the handset turned) takes another number of lines.
    if (fittedWidth_ > 0 && std::abs(frame.width() - fittedWidth_) >= 0.5) fitLines();
}

void LinesTextView::fitLines() {
    const pf::ui::EdgeInsets inset = textContainerInset();
    // Text still being composed by an input method counts as typed, so the placeholder does not
    // show through it.
    placeholder_->setHidden(!text().empty() || !markedText().empty());
    placeholder_->setFrame({inset.left, 0, std::max(0.0, bounds().width() - inset.left - inset.right), kRowHeight});
    fittedWidth_ = bounds().width();
    const pf::ui::Rect was = frame();
    // With insets of 12, text 60 high needs 84; from a row of 44 it grows by 40, and so much do
    // the views below move. Shorter text gives a negative growth and draws them up.
    const double needed = std::max(kRowHeight, std::ceil(usedSize().height + inset.top + inset.bottom));
    const double grown = needed - was.height();
    if (std::abs(grown) < 0.5) return;
    auto holder = superview();
    if (holder)
        for (const auto& below : holder->subviews())
            if (below.get() != this && below->frame().y() >= was.maxY() - 1) {
                pf::ui::Rect moved = below->frame();
                moved.origin.y += grown;
                below->setFrame(moved);
            }
    TextView::setFrame({was.x(), was.y(), was.width(), needed});
    setContentOffset({0, 0});
    if (holder) holder->setNeedsLayout();  // a page measures its content again
}

std::shared_ptr<LinesTextView> Form::textView(const std::string& outlet, const std::string& placeholder) {
    auto view = column_.textView(std::make_shared<LinesTextView>(placeholder), outlet);
    view->setDelegate(shared_from_this());
    view->fitLines();
    if (!fields_.empty()) fields_.back()->setReturnKeyType(pf::ui::ReturnKeyType::Next);
    textViews_.push_back(view);
    inputs_.push_back(view);
    return view;
}

void Form::textViewDidChange(pf::ui::TextView& view) {
    for (const auto& lines : textViews_)
        if (lines.get() == &view) lines->fitLines();
}

std::shared_ptr<pf::ui::Button> Form::submitButton(const std::string& outlet, const std::string& title,
                                                   std::function<void(Sending sending)> submit) {
    submit_ = std::move(submit);
    // The form owns the button and the button owns this action, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<Form> weak = weak_from_this();
    submitButton_ = column_.button(outlet, title, [weak] {
        if (auto form = weak.lock()) form->submit();
    });
    return submitButton_;
}

void Form::check(Check check) { checks_.push_back(std::move(check)); }

void Form::require(const std::shared_ptr<pf::ui::TextField>& field, std::string message) {
    // Read once, here: showing the password later does not change the rule. Three spaces pass in a
    // masked field and fail in a plain one.
    const bool masked = field->isSecureTextEntry();
    check(field, [masked](const std::string& text) { return masked ? !text.empty() : !isBlank(text); }, std::move(message));
}

void Form::require(const std::shared_ptr<pf::ui::TextView>& view, std::string message) {
    std::weak_ptr<pf::ui::TextView> weak = view;
    checks_.push_back([weak, message = std::move(message)]() -> std::optional<std::string> {
        auto typed = weak.lock();
        if (typed && !isBlank(typed->text())) return std::nullopt;
        return message;
    });
}

void Form::check(const std::shared_ptr<pf::ui::TextField>& field, std::function<bool(const std::string& text)> passes,
                 std::optional<std::string> message) {
    std::weak_ptr<pf::ui::TextField> weak = field;
    checks_.push_back([weak, passes = std::move(passes), message = std::move(message)]() -> std::optional<std::string> {
        auto typed = weak.lock();
        if (passes(typed ? typed->text() : std::string())) return std::nullopt;
        // The empty message still fails the form, but validate() then shows nothing more.
        return message.value_or("");
    });
}

void Form::same(const std::shared_ptr<pf::ui::TextField>& field, const std::shared_ptr<pf::ui::TextField>& other,
                std::string message) {
    std::weak_ptr<pf::ui::TextField> first = field, second = other;
    checks_.push_back([first, second, message = std::move(message)]() -> std::optional<std::string> {
        auto a = first.lock();
        auto b = second.lock();
        // Two empty fields are equal and pass; add require() where a text is needed.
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
    for (const auto& view : textViews_) view->resignFirstResponder();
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
    // Calling submitButton() from the handler replaces submit_, which would destroy the function
    // while it runs; the copy keeps it alive. If the handler keeps no copy of the sending, the
    // button is enabled again once the call is over.
    auto submit = submit_;  // the handler may lay the form out again
    submit(std::move(sending));
}

void Form::release(const Sending::Mark* mark) {
    // After end(), the mark's destructor calls here again, perhaps with a newer submission out;
    // only the current mark may enable the button.
    if (mark != sendingMark_) return;
    sendingMark_ = nullptr;
    if (submitButton_) submitButton_->setEnabled(true);
}

pf::ui::ViewPtr Form::inputAfter(const pf::ui::View& input) const {
    bool after = false;
    for (const auto& candidate : inputs_) {
        const auto* field = dynamic_cast<const pf::ui::TextField*>(candidate.get());
        const auto* lines = dynamic_cast<const pf::ui::TextView*>(candidate.get());
        const bool typed = field ? field->isEnabled() : lines && lines->isEditable();
        if (after && !candidate->isHidden() && candidate->isUserInteractionEnabled() && typed) return candidate;
        // Set after the test, so the input itself is not returned. With A, a hidden B and C, the
        // input after A is C; after C there is none.
        after = after || candidate.get() == &input;
    }
    return nullptr;
}

void Form::textFieldDidBeginEditing(pf::ui::TextField& field) {
    // Worked out again on each focus, since inputs may have been hidden or disabled since the form
    // was laid out.
    field.setReturnKeyType(inputAfter(field) ? pf::ui::ReturnKeyType::Next : pf::ui::ReturnKeyType::Done);
}

bool Form::textFieldShouldReturn(pf::ui::TextField& field) {
    if (auto next = inputAfter(field)) {
        if (auto nextField = std::dynamic_pointer_cast<pf::ui::TextField>(next)) nextField->becomeFirstResponder();
        if (auto nextLines = std::dynamic_pointer_cast<pf::ui::TextView>(next)) nextLines->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
    }
    return true;
}

}  // namespace Townpass
