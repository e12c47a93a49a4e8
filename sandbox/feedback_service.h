// The operator server's user feedback, as state. "user.feedback" (an upload: the question, a contact phone number
// and one JPEG picture) keeps a question; "user.feedback.reply" lists the asker's questions, newest first, each
// with its reply state (nobody answers in the sandbox: every question waits for its reply). A question belongs to
// the user signed in on the request's session or, when nobody is, to the device that asked (the request's device
// identifier); a request that names a user other than the session's is refused. Each question's picture is served
// on the server at its "imagePath" ("img/feedback/ID.jpg").
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sandbox/operator_server.h"

namespace sandbox {

class FeedbackService {
public:
    // Who is signed in on a request's session; "" when nobody.
    using UserOf = std::function<std::string(const Received&)>;

    struct Options {
        std::function<std::int64_t()> now;            // milliseconds since 1970 (the system clock when unset)
        std::size_t maxPictureBytes = 2 * 1024 * 1024;  // a larger picture is refused
    };

    FeedbackService();
    explicit FeedbackService(Options options);
    ~FeedbackService();
    FeedbackService(const FeedbackService&) = delete;
    FeedbackService& operator=(const FeedbackService&) = delete;

    // Answers the feedback methods on `server` and serves the kept questions' pictures there.
    void install(SealedServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // The questions as state to keep, and back: restore() replaces them with what state() gave (null: none), or
    // returns false and changes nothing when `state` is not such a value. Restored pictures are served once the
    // service is installed.
    Json state() const;
    bool restore(const Json& state);
    // Called after a question was kept, on the worker thread that served it, no lock held.
    void onChange(std::function<void()> changed);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox
