#include "app/shell/AppDelegate.h"

#include "platform/foundation/environment.h"

#include <mutex>

#include "app/Classes/Common/Settings.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"

namespace {
// What this file keeps for the current environment.
struct FileState {
    std::mutex promptMutex;
};
FileState& state() { return pf::env().get<FileState>(); }

}  // namespace

AppDelegate& AppDelegate::sharedAppdelegate() { return pf::env().get<AppDelegate>(); }

void AppDelegate::setAuthorisationPrompt(std::function<void()> prompt) {
    std::lock_guard lock(state().promptMutex);
    authorisationPrompt_ = std::move(prompt);
}

pf::Result<SessionCapture> parseSessionCapture(const Townpass::Reply& reply) {
    if (!reply.isObject()) return Townpass::replyError("reply", "not an object");
    SessionCapture capture;
    capture.token = reply.msgText("token");
    capture.uasToken = reply.msgText("uasToken");
    capture.signInRefused = pf::text::toUpperAscii(reply.result()) == "ERR_AUTH";
    return capture;
}

void AppDelegate::filteResponseObject(const Townpass::Reply& reply, const pf::net::Response& response) {
    if (auto cookie = response.header("Set-Cookie"); cookie && !cookie->empty()) {
        Townpass::saveSessionSecret(kUserSessionID, cookie->substr(0, cookie->find(';')));
    }
    auto capture = parseSessionCapture(reply);
    if (!capture) return;
    if (capture->token) Townpass::saveSessionSecret(kTokenKey, *capture->token);
    if (capture->uasToken) Townpass::saveSessionSecret(kUASTokenKey, *capture->uasToken);
    if (capture->signInRefused) {
        pf::dispatchMain([] {
            std::function<void()> prompt;
            {
                std::lock_guard lock(state().promptMutex);
                prompt = AppDelegate::sharedAppdelegate().authorisationPrompt_;
            }
            if (prompt) prompt();
        });
    }
}

void AppDelegate::installServerRoad() {
    Network::installHooks();
    Network::setResponseFilter([](const Townpass::Reply& reply, const pf::net::Response& response) {
        AppDelegate::sharedAppdelegate().filteResponseObject(reply, response);
    });
}
