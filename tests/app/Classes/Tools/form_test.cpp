// A form: fields in a column with the keyboard's next and done, limits, checks in order, and the submit button
// disabled while a submission is out.
#include <gtest/gtest.h>

#include <optional>

#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Form.h"
#include "platform/ui/driver.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using ScreenFixture = testing_support::FeatureScreenFixture;

class Forms : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TownpassPlartform::saveSetting(kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        screen_ = std::make_shared<pf::ui::ViewController>();
        show(screen_);
        form_ = Form::make(screen_->view());
        form_->caption("nameCaption", "姓名");
        name_ = form_->field({.outlet = "name", .placeholder = "请输入姓名"});
        area_ = form_->field({.outlet = "area", .placeholder = "所在地区"});
        area_->setUserInteractionEnabled(false);  // filled by a picker only
        phone_ = form_->field({.outlet = "phone",
                               .placeholder = "手机号码",
                               .keyboard = pf::ui::KeyboardType::PhonePad,
                               .maximumLength = 11});
        password_ = form_->field({.outlet = "password", .placeholder = "密码", .secure = true});
        again_ = form_->field({.outlet = "again", .placeholder = "确认密码", .secure = true});
        form_->require(name_, "请输入姓名");
        form_->check(phone_, [](const std::string& phone) { return checkPhoneNumber(phone); });
        form_->require(password_, "请输入密码");
        form_->same(again_, password_, "密码和确认密码不一致");
        submit_ = form_->submitButton("submit", "提交", [this](Form::Sending sending) {
            ++submitted_;
            sending_ = std::move(sending);
        });
    }
    pf::Result<void> type(const std::string& field, const std::string& text) {
        auto r = pf::ui::Driver().type(field, text, true);
        loop_->runUntilIdle();
        return r;
    }
    void submitAndSettle() {
        ASSERT_TRUE(pf::ui::Driver().tap("submit").ok());
        loop_->runUntilIdle();
    }

    std::shared_ptr<pf::ui::ViewController> screen_;
    std::shared_ptr<Form> form_;
    std::shared_ptr<pf::ui::TextField> name_, area_, phone_, password_, again_;
    std::shared_ptr<pf::ui::Button> submit_;
    int submitted_ = 0;
    std::optional<Form::Sending> sending_;
};

TEST_F(Forms, FieldsStandInAColumnUnderTheirCaptionWithTheirMasks) {
    auto caption = std::dynamic_pointer_cast<pf::ui::Label>(pf::ui::Driver().find("nameCaption").value());
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), "姓名");
    EXPECT_EQ(caption->frame().maxY(), name_->frame().y());
    EXPECT_EQ(name_->frame().maxY(), area_->frame().y());
    EXPECT_EQ(again_->frame().maxY() + Column::kButtonGap, submit_->frame().y());
    // Between the side margins of 15 points.
    for (const pf::ui::ViewPtr& view : std::vector<pf::ui::ViewPtr>{caption, name_, submit_}) {
        EXPECT_EQ(view->frame().x(), Column::kSideMargin);
        EXPECT_EQ(view->frame().maxX(), screen_->view()->bounds().width() - Column::kSideMargin);
    }
    EXPECT_TRUE(password_->isSecureTextEntry());
    EXPECT_FALSE(name_->isSecureTextEntry());
    EXPECT_EQ(phone_->keyboardType(), pf::ui::KeyboardType::PhonePad);
    EXPECT_EQ(form_->fields().size(), 5u);
}

TEST_F(Forms, NextGoesToTheNextFieldThatTakesTypingAndDoneClosesTheKeyboard) {
    ASSERT_TRUE(name_->becomeFirstResponder());
    EXPECT_EQ(name_->returnKeyType(), pf::ui::ReturnKeyType::Next);
    pf::ui::Driver driver;
    ASSERT_TRUE(driver.pressReturn().ok());
    EXPECT_TRUE(phone_->isFirstResponder()) << "the picker's field takes no typing and is passed";
    again_->setHidden(true);
    ASSERT_TRUE(driver.pressReturn().ok());
    EXPECT_TRUE(password_->isFirstResponder());
    EXPECT_EQ(password_->returnKeyType(), pf::ui::ReturnKeyType::Done) << "the last field on show";
    ASSERT_TRUE(driver.pressReturn().ok());
    EXPECT_FALSE(password_->isFirstResponder());
    for (const auto& field : form_->fields()) EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(Forms, ALimitCutsWhatIsTyped) {
    ASSERT_TRUE(type("phone", "138000000019999").ok());
    EXPECT_EQ(phone_->text(), "13800000001");
    // Cut as it is typed, by the field itself, before the form's checks or the field's drawing see more.
    EXPECT_EQ(phone_->maximumLength(), 11u);
}

// The checks run in their order: the first that fails shows its message, the common validation's phone check its
// own; nothing is submitted until they all pass.
TEST_F(Forms, TheFirstFailingCheckShowsItsMessage) {
    struct Case {
        const char *name, *phone, *password, *again, *message;
    } cases[] = {
        {"", "13800000001", "a", "a", "请输入姓名"},
        // Mended fault: a name of spaces only was taken as a name.
        {"   ", "13800000001", "a", "a", "请输入姓名"},
        {"\u3000\t", "13800000001", "a", "a", "请输入姓名"},
        {"王", "123", "a", "a", "手机号码填写错误，请重新填写。"},
        {"王", "13800000001", "", "", "请输入密码"},
        {"王", "13800000001", "a", "b", "密码和确认密码不一致"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        name_->setText(c.name);
        phone_->setText(c.phone);
        password_->setText(c.password);
        again_->setText(c.again);
        ASSERT_TRUE(name_->becomeFirstResponder());
        submitAndSettle();
        EXPECT_EQ(alertText(), c.message);
        EXPECT_FALSE(name_->isFirstResponder()) << "submitting closes the keyboard";
        dismissAlerts();
        loop_->advance(1);
    }
    EXPECT_EQ(submitted_, 0);
    // A masked field's spaces are characters of the password, typed unseen: not taken for nothing.
    again_->setText("  ");
    password_->setText("  ");
    submitAndSettle();
    EXPECT_EQ(submitted_, 1);
    EXPECT_EQ(alertText(), "");
}

TEST_F(Forms, TheSubmitButtonWaitsForTheSubmissionsCall) {
    name_->setText("王");
    phone_->setText("13800000001");
    password_->setText("a");
    again_->setText("a");
    submitAndSettle();
    ASSERT_EQ(submitted_, 1);
    EXPECT_FALSE(submit_->isEnabled());
    EXPECT_TRUE(form_->isSending());
    form_->submit();  // the keyboard's way in: nothing while the call is out
    EXPECT_FALSE(pf::ui::Driver().tap("submit").ok()) << "a disabled button takes no tap";
    EXPECT_EQ(submitted_, 1);

    // The mark goes with the last copy (the call's callbacks), whatever the call's outcome.
    auto copy = *sending_;
    sending_.reset();
    EXPECT_FALSE(submit_->isEnabled());
    copy = Form::Sending();
    EXPECT_TRUE(submit_->isEnabled());
    EXPECT_FALSE(form_->isSending());

    // Ended by hand: a later copy's end leaves the next submission's mark alone.
    submitAndSettle();
    auto first = *sending_;
    first.end();
    EXPECT_TRUE(submit_->isEnabled());
    submitAndSettle();
    EXPECT_EQ(submitted_, 3);
    first = Form::Sending();
    EXPECT_FALSE(submit_->isEnabled()) << "the third submission is still out";
}

}  // namespace
