#include "app/Classes/Common/ServerRoad.h"

#include <mutex>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/net/http.h"

namespace Townpass {

namespace {
// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::function<void()> prompt;
};
FileState& state() { return pf::env().get<FileState>(); }

}  // namespace

pf::Result<SessionCapture> parseSessionCapture(const Reply& reply) {
    if (!reply.isObject()) return replyError("reply", "not an object");
    SessionCapture capture;
    capture.token = reply.msgText("token");
    capture.uasToken = reply.msgText("uasToken");
    capture.signInRefused = pf::text::toUpperAscii(reply.result()) == "ERR_AUTH";
    return capture;
}

namespace {
// A reply that signs the person in: "user.login" answered "OK", the envelope and the sign-in both.
bool signsIn(const Reply& reply, const Network::SentSession& sentSession) {
    return sentSession.method == "user.login" && pf::text::toUpperAscii(reply.result()) == "OK" &&
           pf::text::toUpperAscii(reply.msgText("result").value_or("")) == "OK";
}
}  // namespace

void filteResponseObject(const Reply& reply, const pf::net::Response& response,
                         const Network::SentSession& sentSession) {
    // Sent under a session held no longer (or before any was held, which another reply has set since; or before a
    // sign-in gave the session its new token): its cookie and tokens are older than those held, and an "ERR_AUTH"
    // of it says nothing of the session held. A sign-in's reply is the session the person signed in to, whatever
    // another reply has set since its request went.
    const bool sentUnderTheSessionHeld =
        sessionSecret(kUserSessionID).value_or("") == sentSession.cookie &&
        (!sentSession.token || sessionSecret(kTokenKey).value_or("") == *sentSession.token);
    if (!sentUnderTheSessionHeld && !signsIn(reply, sentSession)) return;
    if (auto cookie = response.header("Set-Cookie"); cookie && !cookie->empty()) {
        saveSessionSecret(kUserSessionID, cookie->substr(0, cookie->find(';')));
    }
    auto capture = parseSessionCapture(reply);
    if (!capture) return;
    if (capture->token) saveSessionSecret(kTokenKey, *capture->token);
    if (capture->uasToken) saveSessionSecret(kUASTokenKey, *capture->uasToken);
    if (capture->signInRefused) {
        pf::dispatchMain([] {
            std::function<void()> prompt;
            {
                std::lock_guard lock(state().mutex);
                prompt = state().prompt;
            }
            if (prompt) prompt();
        });
    }
}

void setAuthorisationPrompt(std::function<void()> prompt) {
    std::lock_guard lock(state().mutex);
    state().prompt = std::move(prompt);
}

void installServerRoad() {
    Network::installHooks();
    Network::setResponseFilter(filteResponseObject);
}

}  // namespace Townpass
