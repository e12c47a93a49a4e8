/*
 * Holds the route table's registrations and lookups, and puts screens on display for the typed
 * templates in the header. Opening takes two steps: `make` builds the screen through its
 * storyboard factory, then pushScreen or presentScreen shows it. A failure at either step is
 * logged and reported as null or false instead of thrown.
 */
#include "app/Classes/Common/Routes.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace Townpass {
namespace {

std::string nameOf(const std::optional<Route>& route) {
    return route ? route->storyboard + "/" + route->identifier : std::string("a screen without a route");
}

}  // namespace

void Routes::add(Route route, std::type_index type, pf::ui::Storyboard::InputFactory make) {
    pf::ui::Storyboard::registerFactory(route.storyboard, route.identifier, std::move(make));
    // The type takes its latest route, while a route registered again keeps its first place in
    // screens_. The route is copied here because the next line may move it away.
    byType_.insert_or_assign(type, route);
    if (std::find(screens_.begin(), screens_.end(), route) == screens_.end()) screens_.push_back(std::move(route));
}

void Routes::action(std::string code, Action open) { actions_.insert_or_assign(std::move(code), std::move(open)); }

pf::ui::ViewControllerPtr Routes::make(const Route& route, std::any input) const {
    auto made = pf::ui::Storyboard::instantiate(route.storyboard, route.identifier, input);
    if (!made) {
        pf::log("Cannot open " + nameOf(route) + ": " + made.error().message);
        return nullptr;
    }
    return made.value();
}

std::optional<Route> Routes::routeOf(std::type_index type) const {
    auto it = byType_.find(type);
    if (it == byType_.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into the map and survives later registrations; registering the same code again
// changes the action it points to.
const Routes::Action* Routes::findAction(const std::string& code) const {
    auto it = actions_.find(code);
    return it == actions_.end() ? nullptr : &it->second;
}

std::vector<std::string> Routes::actionCodes() const {
    std::vector<std::string> codes;
    for (const auto& [code, open] : actions_) codes.push_back(code);
    return codes;
}

Routes& routes() { return pf::env().get<Routes>(); }

namespace detail {

bool pushScreen(const pf::ui::ViewControllerPtr& from, const pf::ui::ViewControllerPtr& screen,
                const std::optional<Route>& route) {
    auto nav = from ? from->navigationController() : nullptr;
    // A null screen usually means `make` has already logged the cause, so one failed opening can
    // leave two log lines.
    if (!nav || !screen) {
        pf::log("Cannot open " + nameOf(route));
        return false;
    }
    nav->pushViewController(screen, true);
    return true;
}

bool presentScreen(const pf::ui::ViewControllerPtr& from, const pf::ui::ViewControllerPtr& screen,
                   const std::optional<Route>& route) {
    if (!from || !screen) {
        pf::log("Cannot open " + nameOf(route));
        return false;
    }
    // Presenting can be refused even with both screens there, so its own result decides the
    // answer.
    auto shown = from->presentViewController(screen, true);
    if (!shown) pf::log("Cannot open " + nameOf(route) + ": " + shown.error().message);
    return shown.ok();
}

void logCannotHandBack(const Route& route) { pf::log("Cannot open " + nameOf(route) + ": it hands back no such result"); }

}  // namespace detail

pf::ui::ViewControllerPtr push(const pf::ui::ViewControllerPtr& from, const Route& route, std::any input) {
    auto screen = routes().make(route, std::move(input));
    return detail::pushScreen(from, screen, route) ? screen : nullptr;
}

}  // namespace Townpass
