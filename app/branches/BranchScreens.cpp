#include "app/branches/BranchScreens.h"

// The branch request comes with the branch list itself; until then a load is only counted.
void BranchesViewController::requestBranchesData() { ++requestCount; }

void registerBranchScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerFactory("ServiceCenter", "BranchesViewController",
                                [] { return std::make_shared<BranchesViewController>(); });
    Storyboard::registerFactory("ServiceCenter", "BranchDetailViewController",
                                [] { return std::make_shared<BranchDetailViewController>(); });
}
