// The server road's set-up: the transport's hooks and the response filter that every operator reply passes
// through. The shell installs it at launch; a feature's tests install it without the shell.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Reply.h"
#include "platform/foundation/result.h"

namespace pf::net {
struct Response;
}

namespace Townpass {

// What the response filter takes from every operator reply: the session tokens of "msg" and the sign-in refusal.
struct SessionCapture {
    std::optional<std::string> token;     // "msg" -> "token" as text, when present
    std::optional<std::string> uasToken;  // "msg" -> "uasToken" as text, when present
    bool signInRefused = false;           // "result" is "ERR_AUTH" (any case)
};
// Refused when the reply is not an object (nothing to take).
pf::Result<SessionCapture> parseSessionCapture(const Reply& reply);

// The response filter: stores the session cookie, "token" and "uasToken" of every operator reply (in the
// keychain) and turns an "ERR_AUTH" result into the sign-in prompt on the main queue. A reply to a request sent
// under another session than the one held now (`sentSession`, the cookie and token it carried: none held then, or
// what a sign-in or another reply has replaced since) changes nothing: what it carries is older than what is held,
// and the session held is never one lost between a request and its reply; but a sign-in's reply ("user.login"
// answered "OK") is always taken: it is the session the person signed in to. Runs on the processing queue.
void filteResponseObject(const Reply& reply, const pf::net::Response& forResponse,
                         const Network::SentSession& sentSession);

// Asks the user to sign in again (installed by the shell's sign-in gate); nothing happens while none is set.
void setAuthorisationPrompt(std::function<void()> prompt);

// Connects the transport's hooks and the response filter in the current environment, before the first request.
void installServerRoad();

}  // namespace Townpass
