// The hospital screens on a virtual clock against the loopback operator server with the hospital booking state: a
// signed-in user (the handset's sign-in values, the server's session user), the hospital
// screens registered in a navigation stack of the key window.
#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/hospital/HospitalScreens.h"
#include "platform/ui/driver.h"
#include "sandbox/hospital_service.h"
#include "support/feature_fixture.h"

namespace Townpass::hospital {

class HospitalFixture : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        TownpassPlartform::saveSetting(kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        registerHospital(routes());
        hospital_.install(operatorServer(), [this](const sandbox::Received&) { return user_; });
        signInAs("u1");
        showStack();
    }

    // The user signed in on the handset and on the server.
    void signInAs(const std::string& user) {
        user_ = user;
        TownpassPlartform::saveSetting(kUserIDKey, user);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
    }

    // What the user does on the patient form: picks the type from the type sheet; ticks or unticks the agreement
    // (a tap, when it does not show the wanted state).
    void chooseType(const std::string& type) {
        ASSERT_TRUE(tap("typeTF"));
        tapAlert(type);
    }
    void agree(bool on) {
        auto box = pf::ui::Driver().find("我已阅读并同意预约挂号服务协议");
        ASSERT_TRUE(box);
        if (std::dynamic_pointer_cast<pf::ui::Control>(*box)->isSelected() != on) {
            ASSERT_TRUE(tap("我已阅读并同意预约挂号服务协议"));
        }
    }
    // The text the field shows (found by its outlet or placeholder).
    static std::string fieldText(const std::string& field) {
        auto found = pf::ui::Driver().find(field);
        auto tf = found ? std::dynamic_pointer_cast<pf::ui::TextField>(*found) : nullptr;
        return tf ? tf->text() : std::string();
    }
    // The texts of the shown labels named `outlet`, top to bottom.
    static std::vector<std::string> texts(const std::string& outlet) {
        std::vector<std::pair<double, std::string>> found;
        collect(pf::ui::Window::keyWindow(), outlet, found);
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (auto& [y, text] : found) out.push_back(std::move(text));
        return out;
    }

    // The screens made from now on are made for a screen of `size`.
    void showAt(pf::ui::Size size) {
        pf::ui::Application::shared().setScreenSize(size);
        window_->setFrame({{0, 0}, size});
        settle();
    }
    // How far from the screen's right edge the view named `name` ends (infinity when none shows).
    static double rightMargin(const std::string& name) {
        auto view = shown(name);
        return view ? pf::ui::Application::shared().screenSize().width - view->frameInWindow().maxX()
                    : std::numeric_limits<double>::infinity();
    }

    std::string user_;
    sandbox::HospitalService hospital_{{.today = [] { return std::string("2026-12-14"); }}};

private:
    static void collect(const pf::ui::ViewPtr& v, const std::string& outlet, std::vector<std::pair<double, std::string>>& out) {
        if (!v || v->isHidden()) return;
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v); label && label->accessibilityIdentifier() == outlet)
            out.emplace_back(label->frameInWindow().y(), label->text());
        for (const auto& s : v->subviews()) collect(s, outlet, out);
    }
};

}  // namespace Townpass::hospital
