#include "app/branches/BranchScreens.h"

#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/weak.h"

namespace Townpass::branches {
namespace {

// A branch's detail when the link names one, else the branch list with the filter.
pf::ui::ViewControllerPtr branchDetailOrList(const Routes& routes, const std::string& ID, const std::string& serviceType) {
    if (ID.empty()) return routes.make<BranchesViewController>({serviceType});
    return routes.make<BranchDetailViewController>({ID});
}

}  // namespace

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
                push<BranchesViewController>(pf::retained(&favourites), {});  // every branch
            })};
    }
    if (isSearch) return Townpass::EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

void registerBranches(Routes& routes) {
    routes.screen<BranchesViewController>({"ServiceCenter", "BranchesViewController"});
    routes.screen<BranchDetailViewController>({"ServiceCenter", "BranchDetailViewController"});
    const Routes& table = routes;
    routes.action("SERVICEOFFICE", [&table](const std::string& ID) { return branchDetailOrList(table, ID, ""); });
    for (const char* code : {"ADVANCESEROFF", "TOPUPSEROFF"})
        routes.action(code, [&table](const std::string& ID) { return branchDetailOrList(table, ID, "现金充值"); });
    routes.action("TRANSSEROFF", [&table](const std::string&) { return table.make<BranchesViewController>({"售卡"}); });
}

}  // namespace Townpass::branches
