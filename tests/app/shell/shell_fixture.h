// The application shell on the feature fixture (support/feature_fixture.h): a fresh delegate with every feature's
// screens registered, the fixture's window as the delegate's, its root a navigation stack, and helpers to read and
// answer alerts.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchServices.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/user_defaults.h"
#include "platform/location/location.h"
#include "platform/net/network_services.h"
#include "platform/services/push.h"
#include "platform/ui/overlays.h"
#include "support/feature_fixture.h"

namespace testing_support {

class ShellFixture : public FeatureScreenFixture {
protected:
    explicit ShellFixture(testing_support::Bundle bundle = testing_support::Bundle::Source)
        : FeatureScreenFixture(bundle) {}

    void SetUp() override {
        FeatureScreenFixture::SetUp();
        pf::Bundle::install(pf::Bundle{"乐途通", "townpass", "1.2.0", "120", "com.example.townpass"});
        delegate().connectFeatures();
        root = std::make_shared<pf::ui::ViewController>();
        nav = pf::ui::NavigationController::withRoot(root);
        delegate().window = window_;
        delegate().window->setRootViewController(nav);
        delegate().window->makeKeyAndVisible();
    }

    static Townpass::shell::AppDelegate& delegate() { return Townpass::shell::AppDelegate::sharedAppdelegate(); }

    static void signIn(const std::string& userId) {
        Townpass::TownpassPlartform::saveSetting(Townpass::kUserIDKey, userId);
        pf::UserDefaults::standard().setBool(Townpass::kISUserBound.name + userId, true);
    }

    // The alert shown last, or null.
    static std::shared_ptr<pf::ui::AlertView> lastAlert() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    using FeatureScreenFixture::tap;
    // Taps the button with this title on the alert; false when it has none.
    static bool tap(const std::shared_ptr<pf::ui::AlertView>& alert, const std::string& title) {
        if (!alert) return false;
        for (long i = 0; i < alert->numberOfButtons(); ++i) {
            if (alert->buttonTitleAtIndex(i) == title) {
                alert->userTapButton(i);
                return true;
            }
        }
        return false;
    }

    // The configuration requests the server has seen (the patch check goes with each of them).
    static std::size_t configRequests(const sandbox::OperatorServer& server) {
        std::size_t n = 0;
        for (const auto& r : server.received()) n += r.serMethod == "base.cfg";
        return n;
    }

    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }

    std::shared_ptr<pf::ui::ViewController> root;
    std::shared_ptr<pf::ui::NavigationController> nav;
};

}  // namespace testing_support
