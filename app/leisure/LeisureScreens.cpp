#include "app/leisure/LeisureScreens.h"

namespace Townpass::leisure {

void registerLeisure(Routes& routes) {
    routes.screen<LeisureTravelViewController>({"LeisureCard", "LeisureTravelViewController"});
    const Routes& table = routes;
    routes.action("YEARCARD", [&table](const std::string&) { return table.make<LeisureTravelViewController>(); });
}

}  // namespace Townpass::leisure
