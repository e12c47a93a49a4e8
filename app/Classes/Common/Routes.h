// The route table: every screen a feature owns, under its storyboard name and identifier, and every action code
// (the upper-case code of an action link) with what it opens. Each feature fills it in its own register function,
// which the shell calls once at start-up; the table is a service of the environment (`pf::env().get<Routes>()`).
//
// A screen's inputs are one struct, `Input`, declared in the screen's class and taken by its constructor; whoever
// opens the screen hands it that struct (`push<T>(from, input)`, `present<T>`, a segue's `prepare`). A feature
// opens another feature's screen by its route, with an input type declared in app_common where it takes one.
//
// A screen that hands its opener something back (the address picked, the alarm edited) derives from
// `HandsBack<Result>` and calls `handBack(result)`; the opener says what to do with it when it opens the screen,
// `push<T>(this, input, [](Opener& self, const T::Result& result) { ... })`. The result is handed over once, and
// only while the opener lives: the screen never holds its opener.
#pragma once

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/Classes/Common/LeisureService.h"
#include "platform/foundation/value.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// Where a screen is registered: its storyboard and identifier.
struct Route {
    std::string storyboard;
    std::string identifier;
    auto operator<=>(const Route&) const = default;
};

// What a screen without inputs is handed.
struct NoInput {};

template <class T>
concept TakesInput = requires { typename T::Input; };

namespace detail {
template <class T>
struct InputOf {
    using type = NoInput;
};
template <TakesInput T>
struct InputOf<T> {
    using type = typename T::Input;
};
}  // namespace detail

// The input screen T is opened with: T::Input, or NoInput for a screen that declares none.
template <class T>
using InputOf = typename detail::InputOf<T>::type;

class Routes {
public:
    // What an action code opens for the link's identifier: the screen to push, or null (a code that opens
    // nothing, or one that has shown an alert instead).
    using Action = std::function<pf::ui::ViewControllerPtr(const std::string& ID)>;

    // Screen T under `route`, made with its constructor: from the input it is handed when T declares `Input`
    // (`Input{}` when the opener hands nothing), else with none. One route per screen type.
    template <class T>
    void screen(Route route) {
        static_assert(std::is_base_of_v<pf::ui::ViewController, T>);
        add(std::move(route), typeid(T), [](const std::any& given) -> pf::ui::ViewControllerPtr {
            const InputOf<T> defaults{};
            const auto* input = given.has_value() ? std::any_cast<InputOf<T>>(&given) : &defaults;
            if (!input) return nullptr;
            if constexpr (TakesInput<T>)
                return std::make_shared<T>(*input);
            else
                return std::make_shared<T>();
        });
    }
    // Screen T made by `make` (a container with its content, say); it takes no input.
    template <class T>
    void screen(Route route, std::function<std::shared_ptr<T>()> make) {
        add(std::move(route), typeid(T), [make = std::move(make)](const std::any& given) -> pf::ui::ViewControllerPtr {
            if (given.has_value() && !std::any_cast<NoInput>(&given)) return nullptr;
            return make();
        });
    }
    // What the action `code` (upper case) opens; a second registration of a code replaces the first.
    void action(std::string code, Action open);

    // A new screen of `route` handed `input` (nothing: the screen's defaults); null, with a log line, for an
    // unknown route or an input the screen does not take.
    pf::ui::ViewControllerPtr make(const Route& route, std::any input = {}) const;
    // A new screen of type T, from its route, handed `input`; null when T has no route or its route makes
    // another screen (a stand-in a test registered there).
    template <class T>
    std::shared_ptr<T> make(InputOf<T> input = {}) const {
        auto route = routeOf<T>();
        if (!route) return nullptr;
        return std::dynamic_pointer_cast<T>(make(*route, std::any(std::move(input))));
    }

    // The route screen type T was registered under.
    template <class T>
    std::optional<Route> routeOf() const {
        return routeOf(typeid(T));
    }
    // What an action code opens; null for a code no feature registered.
    const Action* findAction(const std::string& code) const;

    // Everything registered: the routes in the order of registration, the action codes in order.
    const std::vector<Route>& screens() const { return screens_; }
    std::vector<std::string> actionCodes() const;

private:
    void add(Route route, std::type_index type, pf::ui::Storyboard::InputFactory make);
    std::optional<Route> routeOf(std::type_index type) const;

    std::vector<Route> screens_;
    std::map<std::type_index, Route> byType_;
    std::map<std::string, Action> actions_;
};

// The route table of the current environment.
Routes& routes();

// What a screen that hands back a result derives from (see above).
template <class R>
class HandsBack {
public:
    using Result = R;
    // What to do with the result (push and present install it for the opener).
    void onResult(std::function<void(const R&)> deliver) { deliver_ = std::move(deliver); }

protected:
    ~HandsBack() = default;
    // Hands `result` to whoever waits for it, once: later calls do nothing.
    void handBack(const R& result) {
        if (auto deliver = std::exchange(deliver_, nullptr)) deliver(result);
    }

private:
    std::function<void(const R&)> deliver_;
};

template <class T>
concept HandsBackResult = requires { typename T::Result; };

// Opening a screen: on `from`'s navigation stack (animated), or presented by `from`. Each answers the screen
// opened; null, with a log line, when there is no stack or no such screen (nothing is shown then).
template <class T>
std::shared_ptr<T> push(const pf::ui::ViewControllerPtr& from, InputOf<T> input = {});
pf::ui::ViewControllerPtr push(const pf::ui::ViewControllerPtr& from, const Route& route, std::any input = {});
template <class T>
std::shared_ptr<T> present(const pf::ui::ViewControllerPtr& from, InputOf<T> input = {});
// The same for a screen that hands back a result: `onResult(opener, result)` runs when it does, while `from` lives.
template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> push(Opener* from, InputOf<T> input, OnResult onResult);
template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> present(Opener* from, InputOf<T> input, OnResult onResult);
// Pushed on the stack of `on` (the screen whose stack shows it, a container of `from`'s, say) for `from`.
template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> push(const pf::ui::ViewControllerPtr& on, Opener* from, InputOf<T> input, OnResult onResult);
// Another feature's screen, by its route, that hands back a `Result` (a type of app_common); nothing is shown,
// with a log line, when the route's screen hands back no such result.
template <class Result, class Opener, class OnResult>
pf::ui::ViewControllerPtr push(Opener* from, const Route& route, std::any input, OnResult onResult);

// Registers on `source` the segue `identifier` to screen T, which is handed the input `prepare` gives for the
// segue's sender (`std::optional<InputOf<T>>(const pf::ui::SegueSender&)`; none: the segue shows nothing).
template <class T, class Prepare>
void segue(pf::ui::ViewController& source, const std::string& identifier, Prepare prepare,
           pf::ui::ViewController::SegueKind kind = pf::ui::ViewController::SegueKind::Push) {
    source.registerSegue(
        identifier,
        [prepare = std::move(prepare)](const pf::ui::SegueSender& sender) -> pf::ui::ViewControllerPtr {
            std::optional<InputOf<T>> input = prepare(sender);
            return input ? routes().make<T>(std::move(*input)) : nullptr;
        },
        kind);
}

// An about page's input, handed by whoever opens it from another feature: whether the version check found another
// version, so that the page offers the update.
struct AboutPageInput {
    bool canUpdate = false;
};

// The branch list's input, handed by whoever opens it from another feature (the order list's branch link, the
// personal centre's favourites): the service it is filtered by ("" all) and whether it lists the user's favourites.
struct BranchListInput {
    std::string serviceType;
    bool isFav = false;
};

// The branch map's input, handed by whoever shows points on it (a branch, a merchant): the points (texts as the
// server sent them; "id" a branch's, or "" for none), the title ("网点地图", "商家地图": the given points; another:
// the branches around the map's centre) and whether a bubble opens the branch.
struct MapPointRecord {
    std::string latitude, longitude, name, address, picUrl, id;
    bool operator==(const MapPointRecord&) const = default;
};
struct MapPointsInput {
    std::vector<MapPointRecord> points;
    std::string title;
    bool isNearby = false;
};

// The leisure set list's input, handed by the card list for one of the user's cards: the list then works for that
// card (its "endDate" decides which sets are still on sale for it).
struct LeisureSetListInput {
    bool isFromCardList = false;
    pf::Dict oldCardInfoDict;  // the card's record
};
// The leisure set detail's input: a set to buy (`dataDict`), or with `isCheckDetailOnly` the set `groupID` that a
// card holds, loaded from the server and shown without a purchase.
struct LeisureSetDetailInput {
    bool isCheckDetailOnly = false;
    std::string groupID;
    LeisureSet dataDict;
    bool isFromCardList = false;
    pf::Dict oldCardInfoDict;
};

// The tourist-spot list's input, handed by the My cards screen: the card on show and, for a card that carries a
// leisure annual card, the set's group id and name.
struct TouristSpotListInput {
    std::string cardNo, groupID, groupName;
};
// The leisure order detail's input, handed by the leisure order list: the order, whether it has just been paid, and
// what tells the list, when the detail goes, whether it must load its orders again when shown.
struct LeisureOrderDetailInput {
    std::string orderID;
    bool isPaySuccess = false;
    std::function<void(bool shouldRefresh)> refreshListWhenShown;
};

// The order list's input: the kind of orders it starts with (2: leisure orders).
struct OrderListInput {
    std::int64_t orderType = 0;
};

// The card list's input (its storyboard "LeisureCard"): with `dataDict` (the leisure set being bought, with the
// redeem-code record) it is the picker of the card the set is bought on.
struct CardListInput {
    std::optional<LeisureSet> dataDict;
    bool shouldHideBanner = false;
    RedeemRecord redeemCodeDict;
};

namespace detail {
// Whether `screen` (made for `route`) was pushed on `from`'s stack, or presented by `from`.
bool pushScreen(const pf::ui::ViewControllerPtr& from, const pf::ui::ViewControllerPtr& screen,
                const std::optional<Route>& route);
bool presentScreen(const pf::ui::ViewControllerPtr& from, const pf::ui::ViewControllerPtr& screen,
                   const std::optional<Route>& route);
}  // namespace detail

template <class T>
std::shared_ptr<T> push(const pf::ui::ViewControllerPtr& from, InputOf<T> input) {
    const Routes& table = routes();
    auto screen = table.make<T>(std::move(input));
    return detail::pushScreen(from, screen, table.routeOf<T>()) ? screen : nullptr;
}

template <class T>
std::shared_ptr<T> present(const pf::ui::ViewControllerPtr& from, InputOf<T> input) {
    const Routes& table = routes();
    auto screen = table.make<T>(std::move(input));
    return detail::presentScreen(from, screen, table.routeOf<T>()) ? screen : nullptr;
}

namespace detail {
// `onResult(opener, result)` while the opener lives, for a screen that hands back R.
template <class R, class Opener, class OnResult>
std::function<void(const R&)> deliverTo(Opener* from, OnResult onResult) {
    static_assert(std::is_base_of_v<pf::ui::ViewController, Opener>);
    static_assert(std::is_invocable_v<OnResult&, Opener&, const R&>, "onResult takes the opener and the result");
    std::weak_ptr<Opener> opener;
    if (from) opener = pf::weakOf(from);
    return [opener, onResult = std::move(onResult)](const R& result) mutable {
        if (auto strong = opener.lock()) onResult(*strong, result);
    };
}
void logCannotHandBack(const Route& route);

template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> openForResult(const pf::ui::ViewControllerPtr& on, Opener* from, Townpass::InputOf<T> input,
                                 OnResult onResult, bool presented) {
    const Routes& table = routes();
    auto screen = table.make<T>(std::move(input));
    if (screen) screen->onResult(deliverTo<typename T::Result>(from, std::move(onResult)));
    const bool shown =
        presented ? presentScreen(on, screen, table.routeOf<T>()) : pushScreen(on, screen, table.routeOf<T>());
    return shown ? screen : nullptr;
}
template <class Opener>
pf::ui::ViewControllerPtr retainedOrNull(Opener* from) {
    return from ? pf::retained(from) : nullptr;
}
}  // namespace detail

template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> push(Opener* from, InputOf<T> input, OnResult onResult) {
    return detail::openForResult<T>(detail::retainedOrNull(from), from, std::move(input), std::move(onResult), false);
}

template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> present(Opener* from, InputOf<T> input, OnResult onResult) {
    return detail::openForResult<T>(detail::retainedOrNull(from), from, std::move(input), std::move(onResult), true);
}

template <HandsBackResult T, class Opener, class OnResult>
std::shared_ptr<T> push(const pf::ui::ViewControllerPtr& on, Opener* from, InputOf<T> input, OnResult onResult) {
    return detail::openForResult<T>(on, from, std::move(input), std::move(onResult), false);
}

template <class Result, class Opener, class OnResult>
pf::ui::ViewControllerPtr push(Opener* from, const Route& route, std::any input, OnResult onResult) {
    auto screen = routes().make(route, std::move(input));
    auto* handsBack = dynamic_cast<HandsBack<Result>*>(screen.get());
    if (screen && !handsBack) {
        detail::logCannotHandBack(route);
        return nullptr;
    }
    if (handsBack) handsBack->onResult(detail::deliverTo<Result>(from, std::move(onResult)));
    return detail::pushScreen(detail::retainedOrNull(from), screen, route) ? screen : nullptr;
}

}  // namespace Townpass
