// The HTTP client: requests, responses, data and download tasks on session clients.
//
// One network thread per environment drives every transfer (many in flight at once).
// Replies are decoded on one background processing queue; every completion runs on
// the main run loop. Download progress runs on a background delegate queue.
//
// Certificate verification (peer and host) is always on, only http and https are
// spoken (https only for a request that carries secrets, which is every request unless
// its caller says otherwise), redirects are not followed, and loopback never goes
// through a proxy. The certificate authorities trusted are the system's, or those of a
// configured file (setCAFile).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"

namespace pf::net {

struct Header {
    std::string name, value;
};

// The value of the first header called `name` (compared without regard to letter case).
std::optional<std::string> findHeader(const std::vector<Header>& headers, std::string_view name);

// Method, URL, ordered headers (names case-insensitive), raw body, and the limits a transfer keeps to.
struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    Bytes body;
    // Seconds a transfer may go without sending or receiving anything (real time; 0: no limit).
    double timeout = 60;
    // Seconds the whole request may take, counted on the clock of the main loop the task was made on from the
    // moment it is resumed, whether the server is silent or sending (0: no limit). When it has passed, the task
    // ends with a timed-out error (NetError::isTimedOut). A blocking syncRequest counts it in real time.
    double deadline = 0;
    // The most body bytes a reply may have (0: no limit). The transfer stops as soon as more arrive and ends with
    // a too-large error (NetError::isTooLarge); nothing of such a reply is delivered or kept.
    std::size_t maxReplyBytes = 0;
    // The request carries a secret (a session, a key, the user's data) or fetches what a device will run: it goes
    // over https only. One for any other scheme ends at once with an error (NetError::isRefusedAsNotHttps) and a
    // log line, nothing sent. Only a request that carries nothing of the kind (a picture) sets it false.
    bool secretBearing = true;

    // Replaces every header of the same name (keeping the first one's place), or appends.
    void setHeader(std::string name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int statusCode = 0;
    std::string url;
    std::string mimeType;  // without parameters, lower case ("text/plain")
    std::vector<Header> headers;
    std::string textEncodingName;  // the charset parameter of Content-Type, lower case; empty when none

    // A header sent several times ("Set-Cookie") reads as its values joined by ", ", in order.
    std::optional<std::string> header(std::string_view name) const;
    // "not found", "internal server error", ...
    static std::string localizedStringForStatusCode(int statusCode);
};

// The decoded body of a reply: a JSON value (an unhooked client's body is a binary value holding the bytes);
// null when the body did not decode. Never changed once made, so it is shared as it is.
using Object = std::shared_ptr<const nlohmann::ordered_json>;
// An Object holding `value`.
Object makeObject(nlohmann::ordered_json value);

// What the server sent: the response and its decoded body.
struct DataReply {
    Response response;
    Object object;
};

struct NetError {
    enum class Kind { Transport, BadStatus, Cancelled };
    static constexpr int kCancelledCode = -999;
    // Transport codes of the two limits of a request: its time (the idle time-out or the deadline) and its
    // reply's size.
    static constexpr int kTimedOutCode = 28;
    static constexpr int kTooLargeCode = 63;
    // Transport code of a secret-bearing request refused for an address that is not https.
    static constexpr int kNotHttpsCode = 1;

    Kind kind = Kind::Transport;
    int code = 0;  // Transport: the transfer library's error number; BadStatus: the status; Cancelled: -999
    std::string message;
    // BadStatus: what the server sent with the status; null for the other kinds.
    std::shared_ptr<const DataReply> reply;

    std::string description() const;
    bool isTimedOut() const { return kind == Kind::Transport && code == kTimedOutCode; }
    bool isTooLarge() const { return kind == Kind::Transport && code == kTooLargeCode; }
    bool isRefusedAsNotHttps() const { return kind == Kind::Transport && code == kNotHttpsCode; }
};

// A data task ends with the server's reply (a status in 200..299) or an error.
using DataResult = Result<DataReply, NetError>;
using DataCompletion = std::function<void(const DataResult&)>;
// Bytes written now, so far, and expected (-1 when the server did not say). Runs on a background queue.
using DownloadProgress = std::function<void(std::int64_t bytesNow, std::int64_t bytesSoFar, std::int64_t bytesExpected)>;
// A finished download: the response and the file's path in the destination folder.
struct DownloadReply {
    Response response;
    std::string filePath;
};
// A download ends with the file or an error (a bad status keeps the response in `NetError::reply`, with no
// object). Runs on the main run loop.
using DownloadResult = Result<DownloadReply, NetError>;
using DownloadCompletion = std::function<void(const DownloadResult&)>;

// The plain request builder. Every request it makes passes through the request hook.
struct RequestBuilder {
    static Request requestWithMethod(std::string method, std::string url);
    // Installed once at start-up; an empty function removes it.
    static void setRequestHook(std::function<void(Request&)> hook);
};

// The plain-data response decoder.
struct ResponseDecoder {
    // Decodes a body of any status (the task turns a status outside 200..299 into a BadStatus error that keeps
    // the decoded body), knowing the request it answers. Runs on the processing queue.
    using Hook = std::function<Object(const Request&, const Response&, const Bytes&)>;
    // The body as a binary value.
    static Object standardDecode(const Response& response, const Bytes& body);
    // When installed, every reply of a hooked client is decoded by the hook instead of standardDecode. An empty
    // function removes it.
    static void setDecodingHook(Hook hook);
};

class SessionClient;
struct Transfer;

// A data or download task. Made suspended; resume() starts it.
class Task : public std::enable_shared_from_this<Task> {
public:
    enum class State { Suspended, Running, Canceling, Completed };
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void resume();
    // A suspended or running task ends with a Cancelled error; a completed one is left alone.
    void cancel();
    State state() const;
    const Request& originalRequest() const { return request_; }
    std::uint64_t taskIdentifier() const { return id_; }

protected:
    Task(std::shared_ptr<SessionClient> client, Request request);
    // Builds the transfer that carries this task (on resume).
    virtual std::shared_ptr<Transfer> makeTransfer() = 0;
    // Ends the task on the main run loop with `error` and no response.
    virtual void failLater(NetError error) = 0;
    // On the main run loop, once, just before the completion runs.
    void markCompleted();
    bool hooked() const { return hooked_; }
    // Posts to the main loop of the environment the task was made in.
    void postToLoop(std::function<void()> fn);
    // The request's deadline has passed: a running transfer ends with a timed-out error.
    void expire();

private:
    friend class SessionClient;
    std::shared_ptr<SessionClient> client_;  // held until completion, so a client outlives its tasks
    Request request_;
    std::uint64_t id_;
    bool hooked_;  // made by a hooked client
    mutable std::mutex mutex_;
    State state_ = State::Suspended;
    std::shared_ptr<Transfer> transfer_;
    bool counted_ = false;  // counted by the activity indicator
    std::shared_ptr<std::atomic<int>> running_;  // the environment's count of running tasks, while counted there
    std::weak_ptr<RunLoop> loop_;
    ScheduledTask deadline_;  // from resume() until completion
};

class DataTask final : public Task {
public:
    DataTask(std::shared_ptr<SessionClient> client, Request request, DataCompletion completion);

private:
    std::shared_ptr<Transfer> makeTransfer() override;
    void failLater(NetError error) override;
    void finishLater(DataResult result);
    DataCompletion completion_;
};

class DownloadTask final : public Task {
public:
    DownloadTask(std::shared_ptr<SessionClient> client, Request request, std::string destinationFolder,
                 DownloadCompletion completion, DownloadProgress progress);

private:
    std::shared_ptr<Transfer> makeTransfer() override;
    void failLater(NetError error) override;
    void finishLater(DownloadResult result);
    std::string folder_;
    DownloadCompletion completion_;
    DownloadProgress progress_;
};

struct SessionConfig {
    bool hooked = true;  // data tasks pass through the data-task hook and the decoding hook
};

class SessionClient : public std::enable_shared_from_this<SessionClient> {
public:
    using DataTaskHook = std::function<DataCompletion(SessionClient&, const Request&, DataCompletion)>;

    static std::shared_ptr<SessionClient> create(SessionConfig config = {});

    // Not started: call resume(). On a hooked client the data-task hook picks the completion to use.
    std::shared_ptr<DataTask> dataTask(Request request, DataCompletion completion);
    // A GET into `destinationFolder`, under the file name the server suggests.
    std::shared_ptr<DownloadTask> downloadTask(Request request, std::string destinationFolder,
                                               DownloadCompletion completion, DownloadProgress progress = {});

    // Installed once at start-up; runs when a hooked client makes a data task and returns the
    // completion to use instead. An empty function removes it.
    static void setDataTaskHook(DataTaskHook hook);

    // Running tasks finish; tasks made or resumed afterwards end at once with a Cancelled error.
    void finishTasksAndInvalidate();
    // As above, and every unfinished task is cancelled.
    void invalidateAndCancel();
    bool isInvalidated() const;

    // The data tasks not yet completed.
    std::vector<std::shared_ptr<DataTask>> dataTasks() const;
    const SessionConfig& config() const { return config_; }

    explicit SessionClient(SessionConfig config);

private:
    friend class Task;
    void adopt(const std::shared_ptr<Task>& task);
    void forget(const Task* task);
    SessionConfig config_;
    mutable std::mutex mutex_;
    bool invalidated_ = false;
    std::vector<std::weak_ptr<Task>> tasks_;  // not yet completed
};

// The PEM file of the certificate authorities that every transfer of the current environment trusts (clients,
// downloads, the image loader, syncRequest), in place of the system's trust store; empty, the default, trusts the
// system's store. A transfer takes the file in force when it starts. Verification stays on either way: a server
// whose certificate does not chain to a trusted authority, or does not name the host, is refused; a file that
// cannot be read fails every https transfer. The application sets it from its settings (AppSettings::install),
// the tests to the sandbox's authority.
void setCAFile(std::string path);
std::string caFile();

// How many tasks of the current environment's session clients run: every data and download task, hooked or not
// (the operator's and the band cloud's requests, pictures, downloads), from resume() until its completion has
// run on the main loop. What lets a host wait for every request in flight, whatever the server.
int runningTaskCount();
// Cancels every running task of the current environment (each ends with a Cancelled error, its completion on the
// main loop as always): what a host does before it ends, so that nothing is left waiting on a server.
void cancelRunningTasks();

// A blocking request on the calling thread, for background callers. A reply of any status is a
// result (check statusCode); a transport failure is an error.
Result<std::pair<Response, Bytes>> syncRequest(Request request);

}  // namespace pf::net
