// An application on a virtual clock with the screen layer up, over any application fixture: a key window, the
// screen hooks installed, and helpers to read what the screen shows (the front alert, the toasts).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace testing_support {

template <class Base>
class ScreenLayer : public Base {
protected:
    using Base::Base;

    void SetUp() override {
        Base::SetUp();
        Townpass::installScreenHooks();
        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
    }

    // Shows `root` as the window's root screen.
    void show(const pf::ui::ViewControllerPtr& root) {
        window_->setRootViewController(root);
        this->loop_->runUntilIdle();
    }

    // The message of the front alert now on screen ("" when none).
    static std::string alertText() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->message();
    }
    static std::vector<std::string> toastTexts() {
        std::vector<std::string> out;
        for (auto& t : pf::ui::Toast::visibleToasts()) out.push_back(t->text());
        return out;
    }
    static void dismissAlerts() {
        for (auto& a : pf::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    }

    std::shared_ptr<pf::ui::Window> window_;
};

}  // namespace testing_support
