// The branch screens on a virtual clock against the loopback operator server with the city's branches: the user
// a little north of the city's centre, the branch screens registered, a navigation stack in the key window.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/branches/BranchScreens.h"
#include "platform/location/geo_search.h"
#include "platform/ui/map_view.h"
#include "sandbox/branch_service.h"
#include "support/feature_fixture.h"

namespace Townpass::branches {

class BranchFixture : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        registerBranches(routes());
        service_.install(operatorServer(), [this](const sandbox::Received&) { return user_; });
        settings_.imageServerBase = operatorServer().base();  // the branches' pictures are on the same server
        AppSettings::install(settings_);
        TownpassPlartform::saveSetting(kServiceTypeKey, pf::Array{"全部", "充值", "售卡", "补登充值"});
        sharedState().currentUserLocation = Coordinate{kUser.latitude, kUser.longitude};
        showStack();
    }

    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }

    // The map a person sees on the top screen (the first one in its views), or null.
    std::shared_ptr<pf::ui::MapView> shownMap() const {
        auto top = nav_->topViewController();
        return top ? firstMap(top->view()) : nullptr;
    }

    static constexpr pf::location::Coordinate kUser{24.5234, 119.6034};
    std::string user_;

private:
    static std::shared_ptr<pf::ui::MapView> firstMap(const pf::ui::ViewPtr& v) {
        if (!v || v->isHidden()) return nullptr;
        if (auto map = std::dynamic_pointer_cast<pf::ui::MapView>(v)) return map;
        for (const auto& s : v->subviews())
            if (auto map = firstMap(s)) return map;
        return nullptr;
    }

protected:
    sandbox::BranchService service_;
};

}  // namespace Townpass::branches
