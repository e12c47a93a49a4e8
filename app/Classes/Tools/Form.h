// A form: text fields in a column (Column.h) with their captions, each with its mask (password dots) and length
// limit, the keyboard's return key moving to the next field ("next") and closing the keyboard on the last
// ("done"), checks run in order before a submission (the first that fails shows its message, as the common
// validation's own checks do), and a submit button disabled while the submission's call is out. A screen owns its
// form and lays it out when its view is made:
//
//     form_ = Form::make(view());
//     nameField = form_->field({.outlet = "nameTF", .placeholder = "收货人姓名"});
//     form_->require(nameField, "请输入姓名");
//     form_->check(phoneField, [](const std::string& phone) { return checkPhoneNumber(phone); });  // alerts itself
//     saveButton = form_->submitButton("saveButton", "保存", pf::weakly(this, [](Screen& self, Form::Sending sending) {
//         call(..., [sending](...) { ... });   // the button comes back when the call's callbacks have gone
//     }));
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Tools/Column.h"
#include "platform/ui/controls.h"

namespace Townpass {

struct FormField {
    std::string outlet;       // the field's name (accessibility identifier)
    std::string placeholder;
    bool secure = false;      // masked: the text shows as dots
    pf::ui::KeyboardType keyboard = pf::ui::KeyboardType::Default;
    // The most UTF-16 units typing or pasting leaves in the field (none: no limit): what is typed is cut to it
    // before the form checks it or the field draws it.
    std::optional<std::size_t> maximumLength;
    // A narrower limit that depends on the text typed so far (within maximumLength), applied after each change;
    // none: no such limit. Text an input method is still composing is left alone.
    std::function<std::size_t(const std::string& text)> limit;
};

// A text of many lines in a form (an address): it takes the lines its text needs at its width, a row at the least,
// typed, set or turned, and the views below it in its holder move down or up by as much; its placeholder shows while
// it is empty. Named by the placeholder, as a field is.
class LinesTextView : public pf::ui::TextView {
public:
    static constexpr double kRowHeight = 44;
    explicit LinesTextView(const std::string& placeholder);
    // Its height made the one its text needs now (after the text was set in code, too).
    void fitLines();
    void setFrame(pf::ui::Rect frame) override;

private:
    std::shared_ptr<pf::ui::Label> placeholder_;
    double fittedWidth_ = 0;
};

class Form : public pf::ui::TextFieldDelegate,
             public pf::ui::TextViewDelegate,
             public std::enable_shared_from_this<Form> {
public:
    // A submission's mark: while any copy of it lives, the submit button stays disabled and the form takes no other
    // submission. Hand it to the call's callbacks: it goes when they go, whatever the call's outcome.
    class Sending {
    public:
        // Ends the mark now (the button comes back), whatever copies are left.
        void end();

    private:
        friend class Form;
        struct Mark;
        std::shared_ptr<Mark> mark_;
    };
    // A check: the message to show when the form does not pass it; "" for a check that showed its own; none when
    // it passes.
    using Check = std::function<std::optional<std::string>()>;

    // A form laid out in `view` from `top` down.
    static std::shared_ptr<Form> make(pf::ui::ViewPtr view, double top = Column::kTopMargin);
    explicit Form(pf::ui::ViewPtr view, double top);

    // The column the form lays out in: other controls go between the fields in their order.
    Column& column() { return column_; }
    // A caption label before the next field.
    std::shared_ptr<pf::ui::Label> caption(const std::string& outlet, const std::string& text);
    std::shared_ptr<pf::ui::TextField> field(FormField spec);
    // A text of many lines, next in the fields' order (the return key of the field before moves to it).
    std::shared_ptr<LinesTextView> textView(const std::string& outlet, const std::string& placeholder);
    // The button that submits: it closes the keyboard, runs the checks and, when they pass, `submit`.
    std::shared_ptr<pf::ui::Button> submitButton(const std::string& outlet, const std::string& title,
                                                 std::function<void(Sending sending)> submit);

    // Checks, run in the order they were added.
    void check(Check check);
    // The field must hold a text: not empty, nor white space only (isBlank); a masked field (a password) only not
    // empty, each character it holds counting.
    void require(const std::shared_ptr<pf::ui::TextField>& field, std::string message);
    void require(const std::shared_ptr<pf::ui::TextView>& view, std::string message);
    // The field's text must pass `passes`; with no message, `passes` shows its own (as the common validation's
    // phone and identity checks do).
    void check(const std::shared_ptr<pf::ui::TextField>& field, std::function<bool(const std::string& text)> passes,
               std::optional<std::string> message = std::nullopt);
    // The two fields must hold the same text.
    void same(const std::shared_ptr<pf::ui::TextField>& field, const std::shared_ptr<pf::ui::TextField>& other,
              std::string message);

    // What the submit button does; nothing while a submission is out.
    void submit();
    // Runs the checks: the first that fails shows its message; true when all pass.
    bool validate() const;
    bool isSending() const { return sendingMark_ != nullptr; }
    void resignFields() const;
    const std::vector<std::shared_ptr<pf::ui::TextField>>& fields() const { return fields_; }

    // The return key: the next field that takes typing, or (on the last) the keyboard closes.
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    void textFieldDidBeginEditing(pf::ui::TextField& field) override;
    // A text of many lines takes the lines its text needs as it is typed.
    void textViewDidChange(pf::ui::TextView& view) override;

private:
    // The next field or text view that takes typing after `input`, in the form's order.
    pf::ui::ViewPtr inputAfter(const pf::ui::View& input) const;
    void release(const Sending::Mark* mark);

    Column column_;
    std::vector<std::shared_ptr<pf::ui::TextField>> fields_;
    std::vector<std::shared_ptr<LinesTextView>> textViews_;
    std::vector<pf::ui::ViewPtr> inputs_;  // fields and text views, in order
    std::vector<Check> checks_;
    std::shared_ptr<pf::ui::Button> submitButton_;
    std::function<void(Sending)> submit_;
    const Sending::Mark* sendingMark_ = nullptr;  // the submission out now
};

}  // namespace Townpass
