// An application fixture with a key window, so that the helpers' alerts and sheets show as on a handset.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/overlays.h"
#include "platform/ui/view.h"
#include "support/app_fixture.h"

namespace helpers_testing {

class HelpersFixture : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
    }

    void TearDown() override {
        window_.reset();
        AppFixture::TearDown();
    }

    // The message of the newest alert on screen ("" when none).
    static std::string lastAlertMessage() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->message();
    }
    static std::size_t alertCount() { return pf::ui::AlertView::visibleAlerts().size(); }

    std::shared_ptr<pf::ui::Window> window_;
};

}  // namespace helpers_testing
