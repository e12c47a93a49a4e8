/*
 * Runs HTTP data and download tasks on session clients, with hooks that can alter requests,
 * decoding and completions. A client makes a suspended task; resume() counts it, builds its
 * transfer and starts it, and the transfer's onDone leads to finishLater, which posts
 * markCompleted and then the caller's completion to the main loop. Data replies are decoded on the
 * processing queue on the way, while downloads stream into a temporary file that is renamed at the
 * end. Locks are taken in one order, the task's before the client's or the running list's, so code
 * holding either of those must not call into a task.
 */
#include "platform/net/http.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/net/network_services.h"
#include "platform/net/transfer.h"
#include "platform/net/url.h"

namespace pf::net {

namespace {

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// matter too: tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A hook installed at start-up and read from any thread.
template <class F>
class HookSlot {
public:
    // An empty function is stored as null, so callers need to test only the pointer.
    void set(F f) {
        std::lock_guard lock(mutex_);
        fn_ = f ? std::make_shared<const F>(std::move(f)) : nullptr;
    }
    // Hands out shared ownership, so the hook runs outside the lock and stays alive for a caller
    // even when set() replaces it meanwhile.
    std::shared_ptr<const F> get() const {
        std::lock_guard lock(mutex_);
        return fn_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const F> fn_;
};

// The hooks of the current environment.
struct Hooks {
    HookSlot<std::function<void(Request&)>> request;
    HookSlot<ResponseDecoder::Hook> decoding;
    HookSlot<SessionClient::DataTaskHook> dataTask;
};
Hooks& hooks() { return Environment::current().get<Hooks>(); }
HookSlot<std::function<void(Request&)>>& requestHook() { return hooks().request; }
HookSlot<ResponseDecoder::Hook>& decodingHook() { return hooks().decoding; }
HookSlot<SessionClient::DataTaskHook>& dataTaskHook() { return hooks().dataTask; }

// One counter for the whole process, so tasks of different environments do not share an
// identifier.
std::atomic<std::uint64_t> gNextTaskId{1};

// Redirects and 304 are not good either: they end a task with a BadStatus error.
bool isGoodStatus(int status) { return status >= 200 && status <= 299; }

// For 404 the message is "Request failed: not found (404)". The reply is left null; the tasks
// attach it where they have one.
NetError badStatusError(int status) {
    return NetError{NetError::Kind::BadStatus, status,
                    "Request failed: " + Response::localizedStringForStatusCode(status) + " (" +
                        std::to_string(status) + ")"};
}

std::string trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The file name of a Content-Disposition value: filename* (RFC 5987, UTF-8) before filename.
std::string dispositionFilename(std::string_view value) {
    std::string plain, extended;
    size_t pos = 0;
    while (pos < value.size()) {
        // In attachment; filename="a;b.txt" the first part ends at index 10 and has no '=', so it
        // is skipped. The next ';' is at 23, but the quote at 21 precedes it, so the search
        // resumes from the closing quote at 29 and the second part runs to the end, giving
        // a;b.txt.
        size_t semi = value.find(';', pos);
        // A quoted value may hold ';'.
        size_t quote = value.find('"', pos);
        if (quote != std::string_view::npos && quote < semi) {
            size_t close = quote + 1;
            while (close < value.size() && value[close] != '"') close += value[close] == '\\' ? 2 : 1;
            // Skipping an escaped character can step past the end when the value stops in a
            // backslash, hence the clamp. An unclosed quote takes the rest of the value.
            semi = value.find(';', std::min(close, value.size()));
        }
        std::string_view part = value.substr(pos, semi == std::string_view::npos ? value.size() - pos : semi - pos);
        pos = semi == std::string_view::npos ? value.size() : semi + 1;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = trimmed(part.substr(0, eq));
        std::string val = trimmed(part.substr(eq + 1));
        if (equalsIgnoringCase(key, "filename*")) {
            // The form is charset'language'text: in UTF-8''a%20b.txt the quotes are at 5 and 6,
            // and decoding starts at 7. The language is ignored, and with another charset the
            // parameter is skipped, so the plain filename is used.
            auto q1 = val.find('\'');
            auto q2 = q1 == std::string::npos ? std::string::npos : val.find('\'', q1 + 1);
            if (q2 != std::string::npos && equalsIgnoringCase(val.substr(0, q1), "utf-8"))
                extended = percentDecode(std::string_view(val).substr(q2 + 1));
        } else if (equalsIgnoringCase(key, "filename")) {
            if (val.size() >= 2 && val.front() == '"' && val.back() == '"') {
                std::string unq;
                for (size_t i = 1; i + 1 < val.size(); ++i) {
                    // The bound keeps the skip from landing on the closing quote, so a backslash
                    // right before it is kept as a character.
                    if (val[i] == '\\' && i + 2 < val.size()) ++i;
                    unq.push_back(val[i]);
                }
                val = unq;
            }
            plain = val;
        }
    }
    return extended.empty() ? plain : extended;
}

// The last path component of a URL, percent-decoded; "" when the text is not a URL.
std::string lastPathComponent(std::string_view url) {
    auto parsed = URL::parse(url);
    return parsed ? parsed->lastPathComponent() : std::string();
}

// A plain file name: what follows the last separator, without control characters.
std::string plainFileName(std::string name) {
    // Both kinds of separator count, so "../a\b.txt" becomes "b.txt" and a name ending in a
    // separator becomes empty, which gives "download".
    auto sep = name.find_last_of("/\\");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    // Control characters go before the comparisons below; otherwise two dots with one between them
    // would pass the ".." test and turn into ".." afterwards.
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    name = trimmed(name);
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

}  // namespace

// ---- headers, requests, responses, errors

std::optional<std::string> findHeader(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (equalsIgnoringCase(h.name, name)) return h.value;
    return std::nullopt;
}

void Request::setHeader(std::string name, std::string value) {
    // With A:1, x:2, X:3, setting X to 9 leaves A:1, X:9: the first match is overwritten in place,
    // taking the new spelling, and later matches are erased.
    auto first = std::find_if(headers.begin(), headers.end(),
                              [&](const Header& h) { return equalsIgnoringCase(h.name, name); });
    if (first == headers.end()) {
        headers.push_back({std::move(name), std::move(value)});
        return;
    }
    first->name = std::move(name);
    first->value = std::move(value);
    // The argument has been moved from, so the comparison uses the stored name. The reference
    // stays valid because the removal starts after that element and shifts only later ones.
    const std::string& kept = first->name;
    auto index = static_cast<size_t>(first - headers.begin());
    headers.erase(std::remove_if(headers.begin() + static_cast<std::ptrdiff_t>(index) + 1, headers.end(),
                                 [&](const Header& h) { return equalsIgnoringCase(h.name, kept); }),
                  headers.end());
}

// Reads the first match only, unlike Response::header, which joins repeated ones.
std::optional<std::string> Request::header(std::string_view name) const { return findHeader(headers, name); }

std::optional<std::string> Response::header(std::string_view name) const {
    // Stays empty when no header matches, so an absent header differs from one sent with an empty
    // value.
    std::optional<std::string> joined;
    for (const auto& h : headers) {
        if (!equalsIgnoringCase(h.name, name)) continue;
        if (joined)
            *joined += ", " + h.value;
        else
            joined = h.value;
    }
    return joined;
}

std::string Response::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 100: return "continue";
        case 101: return "switching protocols";
        case 200: return "no error";
        case 201: return "created";
        case 202: return "accepted";
        case 203: return "non-authoritative information";
        case 204: return "no content";
        case 205: return "reset content";
        case 206: return "partial content";
        case 300: return "multiple choices";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "not modified";
        case 305: return "use proxy";
        case 307: return "temporarily redirected";
        case 308: return "permanent redirect";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 402: return "payment required";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 406: return "unacceptable";
        case 407: return "proxy authentication required";
        case 408: return "request timed out";
        case 409: return "conflict";
        case 410: return "no longer exists";
        case 411: return "length required";
        case 412: return "precondition failed";
        case 413: return "request too large";
        case 414: return "requested URL too long";
        case 415: return "unsupported media type";
        case 416: return "requested range not satisfiable";
        case 417: return "expectation failed";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        case 505: return "unsupported version";
        default: break;
    }
    // Codes without their own text fall back to their hundred: 418 reads "client error" and 600
    // "unknown".
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown";
}

std::string NetError::description() const {
    switch (kind) {
        case Kind::Cancelled: return "cancelled";
        // An error built by hand with only a status still gets the standard text.
        case Kind::BadStatus: return message.empty() ? badStatusError(code).message : message;
        case Kind::Transport: break;
    }
    return message + " (transport error " + std::to_string(code) + ")";
}

// ---- builder and decoder

Request RequestBuilder::requestWithMethod(std::string method, std::string url) {
    Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    // The hook runs last, so it sees the method and URL and may change any part of the request.
    if (auto hook = requestHook().get()) (*hook)(r);
    return r;
}

void RequestBuilder::setRequestHook(std::function<void(Request&)> hook) { requestHook().set(std::move(hook)); }

Object makeObject(nlohmann::ordered_json value) {
    return std::make_shared<const nlohmann::ordered_json>(std::move(value));
}

Object ResponseDecoder::standardDecode(const Response&, const Bytes& body) {
    return makeObject(nlohmann::ordered_json::binary(body));
}

void ResponseDecoder::setDecodingHook(Hook hook) { decodingHook().set(std::move(hook)); }

// ---- tasks

namespace {

struct RunningTasks {
    // Shared with each counted task, so a task can still lower the count after this object has
    // gone.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::mutex mutex;
    std::vector<std::weak_ptr<Task>> tasks;  // resumed, perhaps completed since (expired, or dropped when listed)
};

}  // namespace

int runningTaskCount() { return Environment::current().get<RunningTasks>().count->load(); }

void cancelRunningTasks() {
    auto& running = Environment::current().get<RunningTasks>();
    // Strong references are collected under the list's lock and cancelled after it is released.
    // resume() takes the list's lock while holding a task's, so calling cancel() inside the block
    // could deadlock.
    std::vector<std::shared_ptr<Task>> tasks;
    {
        std::lock_guard lock(running.mutex);
        for (const auto& weak : running.tasks)
            if (auto task = weak.lock()) tasks.push_back(std::move(task));
        running.tasks.clear();
    }
    for (const auto& task : tasks) task->cancel();
}

// The hooked flag is copied because markCompleted gives the client up; a null client counts as
// unhooked. The loop is held weakly, so a task does not keep it alive.
Task::Task(std::shared_ptr<SessionClient> client, Request request)
    : client_(std::move(client)),
      request_(std::move(request)),
      id_(gNextTaskId++),
      hooked_(client_ && client_->config().hooked),
      loop_(RunLoop::mainShared()) {}

void Task::postToLoop(std::function<void()> fn) {
    // The loop the task was made on; when it has gone (its environment with it), so has everyone waiting.
    if (auto loop = loop_.lock()) loop->post(std::move(fn));
}

Task::~Task() = default;

Task::State Task::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Acts only on a suspended task, so a second call does nothing. The task's lock is held
// throughout, which means that makeTransfer and failLater must not take it, and that failLater may
// only post: running the completion here would lock again in markCompleted.
void Task::resume() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Suspended) return;
    // Invalidation is checked here and not when the task is made, so tasks already running are
    // left to finish.
    if (!client_ || client_->isInvalidated()) {
        state_ = State::Canceling;
        failLater(cancelledError());
        return;
    }
    state_ = State::Running;
    auto& running = Environment::current().get<RunningTasks>();
    // The task keeps the very counter it raised, and markCompleted lowers that one, whichever
    // environment is current by then.
    running_ = running.count;
    ++*running_;
    {
        std::lock_guard tasksLock(running.mutex);
        // Those that have completed go as others come, so the list stays as long as what runs at once.
        std::erase_if(running.tasks, [](const std::weak_ptr<Task>& t) { return t.expired(); });
        running.tasks.push_back(weak_from_this());
    }
    if (hooked_) {
        // Remembered so that markCompleted calls taskEnded exactly when taskStarted was called.
        counted_ = true;
        ActivityIndicator::shared().taskStarted();
    }
    transfer_ = makeTransfer();
    // A null transfer means that makeTransfer has already arranged the error. The task stays
    // Running and counted until that error reaches markCompleted.
    if (!transfer_) return;
    if (request_.deadline > 0) {
        if (auto loop = loop_.lock()) {
            // A weak reference, so a waiting timer does not keep the task alive. Should it fire at
            // once, expire() waits for the lock and finds the transfer already started.
            std::weak_ptr<Task> weak = weak_from_this();
            deadline_ = loop->after(
                Seconds(request_.deadline),
                [weak] {
                    if (auto self = weak.lock()) self->expire();
                },
                "request deadline");
        }
    }
    startTransfer(transfer_);
}

// Moving to Canceling makes a later cancel() do nothing, so the time-out stays the reason. No
// completion is posted here; that is left to the transfer's onDone.
void Task::expire() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Running || !transfer_) return;
    state_ = State::Canceling;
    logRedacted("request timed out after " + text::formatNumber(request_.deadline) + " s: " + request_.url);
    cancelTransfer(transfer_, timedOutError());
}

// A suspended task has no transfer to report its end, so it posts the error itself; a running one
// leaves that to onDone. Canceling and Completed tasks are ignored, which keeps a second
// completion from being posted. A running task without a transfer already has its error on the
// way.
void Task::cancel() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Suspended) {
        state_ = State::Canceling;
        failLater(cancelledError());
    } else if (state_ == State::Running) {
        state_ = State::Canceling;
        if (transfer_) cancelTransfer(transfer_);
    }
}

void Task::markCompleted() {
    std::shared_ptr<SessionClient> client;
    ScheduledTask deadline;  // cancelled once the lock is released
    {
        std::lock_guard lock(mutex_);
        state_ = State::Completed;
        // The transfer's callbacks hold the task and the task holds the transfer; this reset
        // breaks that cycle, without which neither would be freed.
        transfer_.reset();
        deadline = std::move(deadline_);
        if (counted_) {
            counted_ = false;
            ActivityIndicator::shared().taskEnded();
        }
        if (running_) {
            --*running_;
            running_.reset();
        }
        // Moved to a local so that the client lives through forget() and its last reference, if
        // this is it, is released outside the task's lock.
        client = std::move(client_);
    }
    if (client) client->forget(this);
}

DataTask::DataTask(std::shared_ptr<SessionClient> client, Request request, DataCompletion completion)
    : Task(std::move(client), std::move(request)), completion_(std::move(completion)) {}

// Called by resume() with the task's lock held. The callback owns the task, so the caller may drop
// its handle while the request runs.
std::shared_ptr<Transfer> DataTask::makeTransfer() {
    auto self = std::static_pointer_cast<DataTask>(shared_from_this());
    const bool hooked = this->hooked();
    auto t = std::make_shared<Transfer>();
    t->request = originalRequest();
    t->onDone = [self, hooked](TransferResult r) {
        // Transport errors have nothing to decode and skip the processing queue. Past this point
        // the result must hold a response, since it is dereferenced unchecked.
        if (r.error) {
            self->finishLater(std::move(*r.error));
            return;
        }
        processingQueue().async([self, hooked, r = std::move(r)] {
            // Looked up when the reply is decoded, so a hook installed or removed during the
            // request takes effect.
            auto hook = hooked ? decodingHook().get() : nullptr;
            Object object = hook ? (*hook)(self->originalRequest(), *r.response, r.body)
                                 : ResponseDecoder::standardDecode(*r.response, r.body);
            DataReply reply{*r.response, std::move(object)};
            if (isGoodStatus(reply.response.statusCode)) {
                self->finishLater(std::move(reply));
                return;
            }
            // The status is read before the reply is moved into the error. A 404 thus ends as
            // BadStatus with code 404, its decoded body still reachable through error.reply.
            NetError error = badStatusError(reply.response.statusCode);
            error.reply = std::make_shared<const DataReply>(std::move(reply));
            self->finishLater(std::move(error));
        });
    };
    return t;
}

void DataTask::failLater(NetError error) { finishLater(std::move(error)); }

void DataTask::finishLater(DataResult result) {
    auto self = std::static_pointer_cast<DataTask>(shared_from_this());
    postToLoop([self, result = std::move(result)] {
        // Comes first, so the completion sees the task as Completed and the client has already
        // forgotten it.
        self->markCompleted();
        // Moving the completion out releases what it captured once it has run, even if that
        // includes this task. The member is cleared explicitly because a moved-from std::function
        // has an unspecified value.
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        if (completion) completion(result);
    });
}

DownloadTask::DownloadTask(std::shared_ptr<SessionClient> client, Request request, std::string destinationFolder,
                           DownloadCompletion completion, DownloadProgress progress)
    : Task(std::move(client), std::move(request)),
      folder_(std::move(destinationFolder)),
      completion_(std::move(completion)),
      progress_(std::move(progress)) {}

std::shared_ptr<Transfer> DownloadTask::makeTransfer() {
    auto self = std::static_pointer_cast<DownloadTask>(shared_from_this());
    // The body goes to a temporary file in the destination folder, renamed when complete.
    std::string tempPath = (std::filesystem::path(folder_.empty() ? "." : folder_) / ".download-XXXXXX.part").string();
    // mkstemps fills in the X characters of tempPath in place; 5 is the length of the ".part"
    // suffix after them. Being in the destination folder keeps the later rename within one
    // directory.
    int fd = mkstemps(tempPath.data(), 5);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        // When fdopen fails, the descriptor is still ours and the empty file exists, so both are
        // cleaned up here.
        if (fd >= 0) {
            close(fd);
            unlink(tempPath.c_str());
        }
        failLater(NetError{NetError::Kind::Transport, 23, "cannot write a file in " + folder_});
        return nullptr;
    }
    auto t = std::make_shared<Transfer>();
    t->request = originalRequest();
    t->request.method = "GET";
    // The stream is closed in onDone, so no body data may arrive after that call.
    t->onBody = [file](const std::uint8_t* data, std::size_t size) {
        return std::fwrite(data, 1, size, file) == size;
    };
    if (progress_) {
        t->onProgress = [self](std::int64_t now, std::int64_t soFar, std::int64_t expected) {
            delegateQueue().async([self, now, soFar, expected] { self->progress_(now, soFar, expected); });
        };
    }
    // The URL is copied into the callback because capturing t would make the transfer own itself.
    t->onDone = [self, file, tempPath, url = t->request.url](TransferResult r) {
        // Closes the stream on every outcome. Its result counts because fwrite buffers: a full
        // disk may show only when the last data is flushed here.
        bool written = std::fclose(file) == 0;
        std::optional<NetError> error = std::move(r.error);
        std::string finalPath;
        // The order sets which error is reported: transport first, then a bad status, then a
        // failed write. The response is read only when there is no transport error.
        if (!error && !isGoodStatus(r.response->statusCode)) error = badStatusError(r.response->statusCode);
        if (!error && !written) error = NetError{NetError::Kind::Transport, 23, "cannot write the downloaded file"};
        if (!error) {
            finalPath = (std::filesystem::path(self->folder_.empty() ? "." : self->folder_) /
                         suggestedFilename(*r.response, url))
                            .string();
            // rename replaces an existing file of the same name, so the later of two downloads
            // with equal names remains.
            if (std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
                error = NetError{NetError::Kind::Transport, 23, "cannot store the downloaded file as " + finalPath};
                finalPath.clear();
            }
        }
        if (error) {
            // Also reached after a failed rename, so no error leaves the temporary file behind.
            // The body of a bad status goes with it; only the response is kept, with a null
            // object.
            unlink(tempPath.c_str());
            if (r.response && error->kind == NetError::Kind::BadStatus)
                error->reply = std::make_shared<const DataReply>(DataReply{*r.response, nullptr});
            self->finishLater(std::move(*error));
            return;
        }
        self->finishLater(DownloadReply{std::move(*r.response), std::move(finalPath)});
    };
    return t;
}

void DownloadTask::failLater(NetError error) { finishLater(std::move(error)); }

void DownloadTask::finishLater(DownloadResult result) {
    auto self = std::static_pointer_cast<DownloadTask>(shared_from_this());
    auto post = [self, result = std::move(result)] {
        self->postToLoop([self, result] {
            self->markCompleted();
            auto completion = std::move(self->completion_);
            self->completion_ = nullptr;
            if (completion) completion(result);
        });
    };
    // Through the delegate queue, so every progress report comes before the completion.
    delegateQueue().async(std::move(post));
}

std::string suggestedFilename(const Response& response, const std::string& requestURL) {
    std::string name;
    if (auto disposition = response.header("Content-Disposition")) name = dispositionFilename(*disposition);
    // "download" is what plainFileName returns for an unusable name, so a missing or unusable
    // header falls back to the URL, as does a header that really says "download". The URL's name
    // is then cleaned the same way, and the result is never empty.
    if (plainFileName(name) == "download") name = lastPathComponent(response.url.empty() ? requestURL : response.url);
    return plainFileName(name);
}

// ---- session clients

SessionClient::SessionClient(SessionConfig config) : config_(config) {}

// Clients must be owned by a shared_ptr, since making a task calls shared_from_this.
std::shared_ptr<SessionClient> SessionClient::create(SessionConfig config) {
    return std::make_shared<SessionClient>(config);
}

void SessionClient::setDataTaskHook(DataTaskHook hook) { dataTaskHook().set(std::move(hook)); }

std::shared_ptr<DataTask> SessionClient::dataTask(Request request, DataCompletion completion) {
    if (config_.hooked) {
        // The hook runs on the calling thread before the task exists and sees the request as it
        // will be sent. It may return an empty completion; the task then ends silently.
        if (auto hook = dataTaskHook().get()) completion = (*hook)(*this, request, std::move(completion));
    }
    auto task = std::make_shared<DataTask>(shared_from_this(), std::move(request), std::move(completion));
    adopt(task);
    return task;
}

// The data-task hook is not consulted, though a hooked client's downloads still count for the
// activity indicator.
std::shared_ptr<DownloadTask> SessionClient::downloadTask(Request request, std::string destinationFolder,
                                                          DownloadCompletion completion, DownloadProgress progress) {
    auto task = std::make_shared<DownloadTask>(shared_from_this(), std::move(request), std::move(destinationFolder),
                                               std::move(completion), std::move(progress));
    adopt(task);
    return task;
}

void SessionClient::adopt(const std::shared_ptr<Task>& task) {
    std::lock_guard lock(mutex_);
    // Tasks own their client, so the list holds them weakly to avoid a cycle. Those dropped
    // without ever being resumed do not reach forget(), and this sweep clears them out.
    std::erase_if(tasks_, [](const std::weak_ptr<Task>& w) { return w.expired(); });
    tasks_.push_back(task);
}

void SessionClient::forget(const Task* task) {
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [task](const std::weak_ptr<Task>& w) {
        auto t = w.lock();
        return !t || t.get() == task;
    });
}

// Only raises the flag, which nothing lowers again; resume() is what acts on it.
void SessionClient::finishTasksAndInvalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
}

void SessionClient::invalidateAndCancel() {
    std::vector<std::shared_ptr<Task>> open;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock as the collection below: a task adopted afterwards finds the
        // flag when it is resumed. cancel() is called after the lock is released, because resume()
        // asks isInvalidated() while holding the task's lock.
        invalidated_ = true;
        for (auto& w : tasks_)
            if (auto t = w.lock()) open.push_back(std::move(t));
    }
    for (auto& t : open) t->cancel();
}

bool SessionClient::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

std::vector<std::shared_ptr<DataTask>> SessionClient::dataTasks() const {
    std::vector<std::shared_ptr<DataTask>> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& w : tasks_)
            if (auto t = std::dynamic_pointer_cast<DataTask>(w.lock())) out.push_back(std::move(t));
    }
    // Filtered outside the client's lock because state() takes the task's. Downloads and expired
    // entries were already left out by the cast, while suspended and cancelling tasks are
    // included.
    std::erase_if(out, [](const auto& t) { return t->state() == Task::State::Completed; });
    return out;
}

}  // namespace pf::net
