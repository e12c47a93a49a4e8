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

std::optional<std::string> memberOfMsg(const Network::Object& object, const char* name) {
    if (!object || !object->is_object()) return std::nullopt;
    auto msg = object->find("msg");
    if (msg == object->end() || !msg->is_object()) return std::nullopt;
    auto it = msg->find(name);
    if (it == msg->end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}
}  // namespace

AppDelegate& AppDelegate::sharedAppdelegate() { return pf::env().get<AppDelegate>(); }

void AppDelegate::setAuthorisationPrompt(std::function<void()> prompt) {
    std::lock_guard lock(state().promptMutex);
    authorisationPrompt_ = std::move(prompt);
}

void AppDelegate::filteResponseObject(const Network::Object& responseObject, const pf::net::Response& response) {
    if (auto cookie = response.header("Set-Cookie"); cookie && !cookie->empty()) {
        Townpass::saveSessionSecret(kUserSessionID, cookie->substr(0, cookie->find(';')));
    }
    if (auto token = memberOfMsg(responseObject, "token")) Townpass::saveSessionSecret(kTokenKey, *token);
    if (auto uasToken = memberOfMsg(responseObject, "uasToken")) Townpass::saveSessionSecret(kUASTokenKey, *uasToken);

    if (responseObject && responseObject->is_object()) {
        auto result = responseObject->find("result");
        if (result != responseObject->end() && result->is_string() &&
            pf::text::toUpperAscii(result->get_ref<const std::string&>()) == "ERR_AUTH") {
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
}

void AppDelegate::installServerRoad() {
    Network::installHooks();
    Network::setResponseFilter([](const Network::Object& object, const pf::net::Response& response) {
        AppDelegate::sharedAppdelegate().filteResponseObject(object, response);
    });
}
