/*
 * Sends a server call and brings it to a single end. `send` picks the address and body from the
 * route's endpoint, and the reply passes two gates, the acceptance check and then the caller's
 * parser, before it counts as a success. Refusals, unreadable replies, transport failures and
 * calls never sent become a CallError. All these paths share one Ending object, which logs and
 * shows the failure, stops the pull-to-refresh and calls the finish handler. JSONValue, also here,
 * is a copyable holder that keeps its JSON behind a pointer.
 */
#include "app/Classes/Common/ServerCall.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ShownMessage.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/LoggedFields.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace Townpass {

JSONValue::JSONValue() : value_(std::make_unique<JSON>()) {}
JSONValue::JSONValue(JSON value) : value_(std::make_unique<JSON>(std::move(value))) {}
// Copies the JSON itself, so the two values share nothing. Going through json() lets a moved-from
// value be copied too, as a JSON null.
JSONValue::JSONValue(const JSONValue& other) : value_(std::make_unique<JSON>(other.json())) {}
// Leaves `other` without a JSON object; json() then answers null for it.
JSONValue::JSONValue(JSONValue&& other) noexcept : value_(std::move(other.value_)) {}
JSONValue& JSONValue::operator=(const JSONValue& other) {
    if (this != &other) value_ = std::make_unique<JSON>(other.json());
    return *this;
}
JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
}
// Defined here, where the JSON type is complete, as destroying the unique_ptr requires.
JSONValue::~JSONValue() = default;

// The reference is good only until this value is assigned to, moved from or destroyed; for a
// moved-from value it is the shared constant null.
const JSON& JSONValue::json() const {
    static const JSON kNull;
    return value_ ? *value_ : kNull;
}

std::string_view toString(CallError::Kind kind) {
    switch (kind) {
        case CallError::Kind::Transport: return "transport failure";
        case CallError::Kind::Cancelled: return "cancelled";
        case CallError::Kind::Refused: return "refused";
        case CallError::Kind::Unreadable: return "unreadable reply";
        case CallError::Kind::Busy: return "busy (the same method is still out)";
    }
    return "failure";
}

namespace call_detail {

Envelope requestEnvelope(std::string_view method, const Parameters& parameters) {
    return Network::requestEnvelope(std::string(method), parameters.json());
}

pf::Dict bandRequest(const BandAction& action, pf::Dict newData) {
    return pf::Dict{{"processorId", action.processorId},
                    {"jobDispatchId", action.jobDispatchId},
                    {"actionId", action.actionId},
                    {"newData", std::move(newData)}};
}

namespace {

// One call's end: what is shown and logged of a failure, the pull-to-refresh ended, the handler completed, once.
class Ending {
public:
    Ending(std::string_view method, CallOptions options, Finish finish)
        : method_(method), options_(std::move(options)), finish_(std::move(finish)) {}

    const CallOptions& options() const { return options_; }
    // The receiver is held weakly, so a call still out does not keep it alive; null once it is
    // gone.
    Receiver receiver() const { return options_.shownOn.lock(); }

    void succeed() { end(nullptr); }

    // Only a transport failure is shown as a failed request here. A cancelled call is logged and
    // completed without that message.
    void fail(CallError error) {
        std::string line = "call " + std::string(method_) + " failed: " + std::string(toString(error.kind));
        // The transport's own account of the failure (its status or error number), never what the server sent.
        if (error.transport && error.kind == CallError::Kind::Transport) line += ": " + error.transport->description();
        pf::log(line);
        if (error.kind == CallError::Kind::Transport) showRequestFailure(receiver(), options_.errors);
        // A refusal by the in-flight guard leaves the loading indicator alone: it may be the indicator of the
        // request of the same method still out, whose reply hides it.
        if (error.replied() && options_.ownText) loadMessageAfterAlerts(*options_.ownText);
        // The handler gets the address of this function's own parameter and must copy what it
        // wants to keep.
        end(&error);
    }

private:
    void end(const CallError* error) {
        if (done_) return;
        // Set before the handler runs, so a second ending, even one the handler causes, does
        // nothing. The refresh control is released on success and failure alike, ahead of the
        // handler.
        done_ = true;
        endRefreshing(options_.refresh.lock());
        if (finish_) finish_(error);
    }

    // A view, not a copy: the text naming the method must live until the call has ended.
    std::string_view method_;
    CallOptions options_;
    Finish finish_;
    bool done_ = false;
};

CallError transportError(const pf::net::NetError& error) {
    CallError e;
    // Cancellation keeps a kind of its own, because `fail` shows a message for Transport.
    e.kind = error.kind == pf::net::NetError::Kind::Cancelled ? CallError::Kind::Cancelled
                                                               : CallError::Kind::Transport;
    e.transport = error;
    return e;
}

// A route that asks for no check accepts every reply. Band and firmware replies have their own
// test, unless the route sets checksLikeOperator; then they are judged like the others, with the
// receiver and error options passed along.
bool accepted(const Route& route, const Ending& ending, const Reply& reply) {
    if (!route.checksEnvelope) return true;
    if ((route.endpoint == Endpoint::BandCloud || route.endpoint == Endpoint::FirmwareServer) &&
        !route.checksLikeOperator)
        return isSmartBandResponseOK(reply);
    return isResponseObjectOK(ending.receiver(), reply, ending.options().errors);
}

}  // namespace

std::shared_ptr<pf::net::DataTask> send(Route route, CallOptions options, Parse parse, Finish finish) {
    pf::checkMainThread("Townpass::call");
    declarePersonalFields(route.method, route.personalFields);
    // Shared by the success, failure and busy paths, so its `done_` flag holds across all of them.
    auto ending = std::make_shared<Ending>(route.method, std::move(options), std::move(finish));
    const bool band = route.endpoint == Endpoint::BandCloud || route.endpoint == Endpoint::FirmwareServer;
    Network::Success success = [ending, parse = std::move(parse), route, band](const Reply& reply) {
        if (!accepted(route, *ending, reply)) {
            CallError error;
            error.kind = CallError::Kind::Refused;
            // Band and firmware refusals carry the kind alone, without a result or message, even
            // when checked like an operator reply.
            if (!band) {
                error.result = reply.result();
                error.message = shownMessage(reply.text("resultMsg").value_or(""));
            }
            return ending->fail(std::move(error));
        }
        // A value from `parse` means the reply could not be read; an empty one means success.
        if (auto refused = parse(reply)) {
            CallError error;
            error.kind = CallError::Kind::Unreadable;
            return ending->fail(std::move(error));
        }
        ending->succeed();
    };
    Network::Failure failure = [ending](const pf::net::NetError& error) { ending->fail(transportError(error)); };

    std::shared_ptr<pf::net::DataTask> task;
    auto settings = pf::env().getShared<AppSettings>();
    switch (route.endpoint) {
        case Endpoint::Operator:
            // The method travels inside the envelope, so calls to this endpoint share one address.
            task = Network::POST(settings->operatorJSONEndpoint(), route.envelope.json(), std::move(success),
                                 std::move(failure));
            break;
        case Endpoint::Push:
            task = Network::POST(settings->pushEndpoint(), route.envelope.json(), std::move(success),
                                 std::move(failure));
            break;
        case Endpoint::OperatorUpload:
            // Several parts go through POSTParts; otherwise the route's single `part` is sent.
            if (route.parts)
                task = Network::POSTParts(settings->operatorUploadEndpoint(), route.envelope.json(), *route.parts,
                                          std::move(success), std::move(failure));
            else
                task = Network::POST(settings->operatorUploadEndpoint(), route.envelope.json(), route.part,
                                     std::move(success), std::move(failure));
            break;
        case Endpoint::BandCloud:
            // Here the method is part of the address, joined with a slash, so the base must not
            // end in one. The body is `bandBody`, not the envelope.
            task = SmartBandPOST(TownpassPlartform::setting(kSmartBandServerKey) + "/" + std::string(route.method),
                                 route.bandBody, std::move(success), std::move(failure), route.method);
            break;
        case Endpoint::FirmwareServer:
            task = SmartBandPOST(settings->firmwareServerBase + "/" + std::string(route.method), route.bandBody,
                                 std::move(success), std::move(failure), route.method);
            break;
    }
    if (!task && !band) {
        // Refused by the in-flight guard: nothing was sent, and the caller hears so on the main loop.
        pf::RunLoop::main().post(
            [ending] {
                CallError error;
                error.kind = CallError::Kind::Busy;
                ending->fail(std::move(error));
            },
            nullptr, "call refused by the in-flight guard");
    }
    return task;
}

}  // namespace call_detail

}  // namespace Townpass
