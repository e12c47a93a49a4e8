#include "app/branches/BranchScreens.h"

#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/weak.h"

namespace Townpass::branches {

// The branch request comes with the branch list itself; until then a load is only counted.
void BranchesViewController::requestBranchesData() { ++requestCount; }

void BranchesViewController::showAllBranches() {
    serviceType.clear();
    if (dataArray) requestBranchesData();
}

std::optional<Townpass::EmptyTableContent> BranchesViewController::emptyTableContent() {
    if (isFav) {
        return Townpass::EmptyTableContent{
            "亲，还没有收藏附近的网点哦", "查看附近网点 >", pf::weakly(this, [](BranchesViewController& favourites) {
                auto nav = favourites.navigationController();
                auto made = pf::ui::Storyboard::instantiate("ServiceCenter", "BranchesViewController");
                auto branches = made ? std::dynamic_pointer_cast<BranchesViewController>(made.value()) : nullptr;
                if (!nav || !branches) return;
                branches->showAllBranches();
                nav->pushViewController(branches, true);
            })};
    }
    if (isSearch) return Townpass::EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

void registerBranchScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerScreen<BranchesViewController>("ServiceCenter", "BranchesViewController");
    Storyboard::registerScreen<BranchDetailViewController>("ServiceCenter", "BranchDetailViewController");
}

}  // namespace Townpass::branches
