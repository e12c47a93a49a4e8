// The typed server road: every server method is declared once as a type, and one road calls any of them.
//
// A method declaration (beside the feature that sends it, in its *Methods.h or *Replies.h header):
//
//     struct TradeLogQuery {
//         static constexpr std::string_view name = "card.trade.log.query";
//         struct Request { std::string cardNo, queryType, pageNo; };
//         using Reply = std::vector<TradeRecord>;
//         static Parameters parameters(const Request& request);          // the "parameters" object, with "clazz"
//         static pf::Result<Reply> parse(const Townpass::Reply& reply);  // the method's one parser
//     };
//
// and optionally `static constexpr Endpoint endpoint` (the operator's JSON endpoint unless said), an own envelope
// `static Envelope envelope(const Request&)` in place of `Network::requestEnvelope(name, parameters(request))`,
// the upload's binary part `static std::optional<pf::Bytes> part(const Request&)` (Endpoint::OperatorUpload), or
// its several parts in order `static std::vector<pf::Bytes> parts(const Request&)` (logged by method and size only),
// and `static constexpr bool checksEnvelope = false` for a method whose parser alone decides what a reply means.
// A method whose request or reply carries secrets or personal data under fields the log cannot know by their names
// (a serial, a MAC, a random, a person's "name", an address) lists those fields, request and reply alike, in
// `static constexpr std::string_view personalFields[] = {...}`; the log masks them in its lines of the method
// (LoggedFields.h). A method that only needs its reply accepted declares `using Reply = Accepted;` and no parser. The band cloud's
// methods (Endpoint::BandCloud, and the firmware server's, Endpoint::FirmwareServer) name their call in `static constexpr BandAction action` and give their request
// as `static pf::Dict newData(const Request&)`; their success rule is the band cloud's ("success" 1), or, for one
// that says `static constexpr bool checksLikeOperator = true`, the operator's envelope check (any true "success";
// otherwise the generic message, shown as `options.errors` says).
//
// A feature lists the methods it declares in a `MethodList<...>` so that the parser table test reaches every one.
//
// Calling (main thread):
//
//     Townpass::call<TradeLogQuery>(*this, request, {.refresh = table_},
//                                   [](TradeRecordViewController& self, CallResult<TradeLogQuery> r) { ... });
//
// The road builds the envelope, posts it (the transport keeps the session filter, the in-flight guard, the
// deadline and the size limit), runs the envelope check, shows a failure as `options.errors` says (and
// `options.ownText` after a refused or unreadable reply), logs a failure once by the method's name and the
// failure's kind (a transport failure with the transport's description; never the reply's content), ends
// `options.refresh`'s pull-to-refresh, and completes the handler once, on the main loop, with the parsed reply or
// a `CallError`. A call the in-flight guard refuses completes as `CallError::Kind::Busy` (nothing was sent; the
// loading indicator is left to the request still out, whose reply hides it). The returned task is null when nothing was sent; cancelling it completes the call
// as `Cancelled`, which shows nothing.
//
// Forms: `call<M>(screen, ...)` holds the screen weakly (its handler does not run once the screen has gone, though
// what the road shows still shows); `callKeeping<M>(screen, ...)` keeps the screen until the call has completed
// (a call whose handler must run after the screen has gone); `call<M>(request, options, handler)` has no screen
// (its handler always runs; `options.shownOn` names a screen for the toast and the table when there is one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/foundation/weak.h"
#include "platform/net/http.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// A JSON value held whole by a type the header can name without the JSON library: what a method's `parameters`
// and own `envelope` give the road. Made from JSON where the JSON type is complete (the method's own .cpp).
class JSONValue {
public:
    JSONValue();
    JSONValue(JSON value);  // NOLINT: made from the JSON a declaration builds
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();
    const JSON& json() const;

private:
    std::unique_ptr<JSON> value_;
};
using Parameters = JSONValue;
using Envelope = JSONValue;

// Where a method is posted.
enum class Endpoint {
    Operator,        // the operator's JSON endpoint
    OperatorUpload,  // the operator's upload endpoint: the envelope and one binary part
    Push,            // the push server (its own body key and application key)
    BandCloud,       // the band cloud: plain JSON under the stored band-server base, at the method's name as path
    FirmwareServer,  // the band's firmware server: the band cloud's form under the settings' firmware base
};

// The band cloud names a call by three numbers.
struct BandAction {
    std::int64_t processorId = 0, jobDispatchId = 0, actionId = 0;
};

// The reply of a method whose callers only need it accepted.
struct Accepted {};

// Why a call gave no reply.
struct CallError {
    enum class Kind {
        Transport,   // no reply: no connection, a bad status, the deadline, a reply too large
        Cancelled,   // the caller cancelled the task
        Refused,     // the envelope check (or the band cloud's success rule) refused the reply
        Unreadable,  // the envelope passed, the method's parser refused the reply
        Busy,        // the in-flight guard refused: a request of the same method is still out; nothing was sent
    };
    Kind kind = Kind::Transport;
    std::string result;                          // Refused: the reply's "result" ("" when it has none)
    std::string message;                         // Refused: the reply's "resultMsg" ("" when it has none)
    std::optional<pf::net::NetError> transport;  // Transport and Cancelled
    bool is(Kind k) const { return kind == k; }
    // A reply came (Refused or Unreadable).
    bool replied() const { return kind == Kind::Refused || kind == Kind::Unreadable; }
};
std::string_view toString(CallError::Kind kind);

template <class M>
using CallResult = pf::Result<typename M::Reply, CallError>;

// The methods a feature declares, for the parser table test.
template <class... M>
struct MethodList {};

struct CallOptions {
    ErrorDisplay errors = ErrorDisplay::Alert;
    // Shown in an alert after a refused or unreadable reply (after what the envelope check showed).
    std::optional<std::string> ownText;
    // Its pull-to-refresh (header and footer) ends when the call completes, whatever the outcome.
    std::weak_ptr<pf::ui::TableView> refresh;
    // The screen whose toast slot and table the failure display uses, for a call without a screen of its own.
    std::weak_ptr<pf::ui::ViewController> shownOn;
};

namespace call_detail {

// What the typed side hands the road.
struct Route {
    std::string_view method;
    Endpoint endpoint = Endpoint::Operator;
    bool checksEnvelope = true;
    bool checksLikeOperator = false;  // a band cloud method judged by the operator's envelope check
    Envelope envelope;               // operator and push methods
    std::optional<pf::Bytes> part;   // uploads of one part
    std::optional<std::vector<std::optional<pf::Bytes>>> parts;  // uploads of several parts
    pf::Dict bandBody;               // band cloud methods
    std::span<const std::string_view> personalFields;  // the declaration's
};
// Parses an accepted reply, keeping the value; gives the parser's error when it refuses.
using Parse = std::function<std::optional<pf::Error>(const Reply& reply)>;
// Completes the call: null error for a parsed reply.
using Finish = std::function<void(const CallError* error)>;

std::shared_ptr<pf::net::DataTask> send(Route route, CallOptions options, Parse parse, Finish finish);

Envelope requestEnvelope(std::string_view method, const Parameters& parameters);
pf::Dict bandRequest(const BandAction& action, pf::Dict newData);

template <class M>
constexpr Endpoint endpointOf() {
    if constexpr (requires { M::endpoint; })
        return M::endpoint;
    else
        return Endpoint::Operator;
}

template <class M>
constexpr bool checksEnvelopeOf() {
    if constexpr (requires { M::checksEnvelope; })
        return M::checksEnvelope;
    else
        return true;
}

template <class M>
constexpr bool checksLikeOperatorOf() {
    if constexpr (requires { M::checksLikeOperator; })
        return M::checksLikeOperator;
    else
        return false;
}

template <class M>
constexpr std::span<const std::string_view> personalFieldsOf() {
    if constexpr (requires { M::personalFields; })
        return M::personalFields;
    else
        return {};
}

template <class M>
pf::Result<typename M::Reply> parse(const Reply& reply) {
    if constexpr (requires { M::parse(reply); })
        return M::parse(reply);
    else {
        static_assert(std::is_same_v<typename M::Reply, Accepted>, "a method with a reply of its own has a parser");
        return Accepted{};
    }
}

template <class M>
Route routeOf(const typename M::Request& request) {
    Route route;
    route.method = M::name;
    route.endpoint = endpointOf<M>();
    route.checksEnvelope = checksEnvelopeOf<M>();
    route.checksLikeOperator = checksLikeOperatorOf<M>();
    route.personalFields = personalFieldsOf<M>();
    if constexpr (endpointOf<M>() == Endpoint::BandCloud || endpointOf<M>() == Endpoint::FirmwareServer) {
        route.bandBody = bandRequest(M::action, M::newData(request));
    } else {
        if constexpr (requires { M::envelope(request); })
            route.envelope = M::envelope(request);
        else
            route.envelope = requestEnvelope(M::name, M::parameters(request));
        if constexpr (requires { M::part(request); }) route.part = M::part(request);
        if constexpr (requires { M::parts(request); }) {
            route.parts.emplace();
            for (auto& bytes : M::parts(request)) route.parts->emplace_back(std::move(bytes));
        }
    }
    return route;
}

template <class M>
std::shared_ptr<pf::net::DataTask> dispatch(const typename M::Request& request, CallOptions options,
                                            std::function<void(const CallResult<M>&)> complete) {
    auto value = std::make_shared<std::optional<typename M::Reply>>();
    Parse parse = [value](const Reply& reply) -> std::optional<pf::Error> {
        auto parsed = call_detail::parse<M>(reply);
        if (!parsed) return std::move(parsed).error();
        value->emplace(std::move(parsed).value());
        return std::nullopt;
    };
    Finish finish = [value, complete = std::move(complete)](const CallError* error) {
        const CallResult<M> result = error ? CallResult<M>(*error) : CallResult<M>(std::move(**value));
        complete(result);
    };
    return send(routeOf<M>(request), std::move(options), std::move(parse), std::move(finish));
}

template <class S>
void showOn(CallOptions& options, const std::shared_ptr<S>& screen) {
    if constexpr (std::is_base_of_v<pf::ui::ViewController, S>) options.shownOn = screen;
}

}  // namespace call_detail

// Calls `M` for `screen`, held weakly: `handler(screen, result)` runs once, unless the screen has gone by then.
template <class M, class S, class H>
std::shared_ptr<pf::net::DataTask> call(S& screen, const typename M::Request& request, CallOptions options,
                                        H handler) {
    std::weak_ptr<S> weak = pf::weakOf(&screen);
    call_detail::showOn(options, pf::retained(&screen));
    return call_detail::dispatch<M>(request, std::move(options),
                                    [weak, handler = std::move(handler)](const CallResult<M>& result) mutable {
                                        if (auto strong = weak.lock()) handler(*strong, result);
                                    });
}

// Calls `M` for `screen`, kept until the call has completed: `handler(screen, result)` always runs once.
template <class M, class S, class H>
std::shared_ptr<pf::net::DataTask> callKeeping(S& screen, const typename M::Request& request, CallOptions options,
                                               H handler) {
    std::shared_ptr<S> kept = pf::retained(&screen);
    call_detail::showOn(options, kept);
    return call_detail::dispatch<M>(request, std::move(options),
                                    [kept, handler = std::move(handler)](const CallResult<M>& result) mutable {
                                        handler(*kept, result);
                                    });
}

// Calls `M` with no screen: `handler(result)` always runs once.
template <class M, class H>
std::shared_ptr<pf::net::DataTask> call(const typename M::Request& request, CallOptions options, H handler) {
    return call_detail::dispatch<M>(request, std::move(options),
                                    [handler = std::move(handler)](const CallResult<M>& result) mutable {
                                        handler(result);
                                    });
}

}  // namespace Townpass
