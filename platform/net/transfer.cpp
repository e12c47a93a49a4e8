#include "platform/net/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/net/url.h"

namespace pf::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The transfer library writes every TLS session's keys to the file this variable names, which would let
        // whoever reads that file read all traffic: it is cleared before the library starts (it reads it then).
        ::unsetenv("SSLKEYLOGFILE");
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string_view s) {
    const auto* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// One easy handle and what it has received so far.
struct Easy {
    explicit Easy(std::shared_ptr<Transfer> t) : transfer(std::move(t)), handle(curl_easy_init()) {
        errbuf[0] = 0;
        lastActivity = SteadyClock::now();
    }
    ~Easy() {
        if (handle) curl_easy_cleanup(handle);
        if (headerList) curl_slist_free_all(headerList);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    bool idleTooLong() const {
        double timeout = transfer->request.timeout;
        if (!(timeout > 0)) return false;
        return std::chrono::duration<double>(SteadyClock::now() - lastActivity).count() > timeout;
    }

    std::shared_ptr<Transfer> transfer;
    CURL* handle;
    curl_slist* headerList = nullptr;
    Bytes body;
    std::size_t bodySent = 0;  // of the request's body, handed to the transfer library
    std::size_t bodyOut = 0;   // of the request's body, written to a connection
    std::vector<Header> replyHeaders;
    std::int64_t received = 0;
    curl_off_t lastDown = 0, lastUp = 0;
    bool timedOut = false;
    bool tooLarge = false;  // stopped: more body bytes than the request allows
    bool retried = false;   // sent again once on a new connection (retryOnNewConnection)
    // The transfer library sent the request again on a new connection by itself (a kept-alive connection found
    // dead); the error text it kept is then the dead connection's, not the last attempt's.
    bool libraryRetried = false;
    SteadyClock::time_point lastActivity;
    char errbuf[CURL_ERROR_SIZE];
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* e = static_cast<Easy*>(user);
    const size_t n = size * count;
    e->lastActivity = SteadyClock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        e->replyHeaders.clear();  // a new reply (after an interim one such as 100 Continue)
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        e->replyHeaders.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return n;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* user) {
    auto* e = static_cast<Easy*>(user);
    const size_t n = size * count;
    e->lastActivity = SteadyClock::now();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // A reply larger than allowed is stopped here, before its bytes are kept anywhere.
    const std::size_t limit = e->transfer->request.maxReplyBytes;
    if (limit > 0 && n > limit - std::min(limit, static_cast<std::size_t>(e->received))) {
        e->tooLarge = true;
        return 0;  // a write error ends the transfer
    }
    if (e->transfer->onBody) {
        if (!e->transfer->onBody(bytes, n)) return 0;  // a write error ends the transfer
    } else {
        e->body.insert(e->body.end(), bytes, bytes + n);
    }
    e->received += static_cast<std::int64_t>(n);
    if (e->transfer->onProgress) {
        curl_off_t expected = -1;
        curl_easy_getinfo(e->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        e->transfer->onProgress(static_cast<std::int64_t>(n), e->received, expected >= 0 ? expected : -1);
    }
    return n;
}

size_t onBodyRead(char* buffer, size_t size, size_t count, void* user) {
    auto* e = static_cast<Easy*>(user);
    const Bytes& body = e->transfer->request.body;
    const std::size_t n = std::min(size * count, body.size() - std::min(body.size(), e->bodySent));
    if (n > 0) std::copy_n(body.data() + e->bodySent, n, reinterpret_cast<std::uint8_t*>(buffer));
    e->bodySent += n;
    return n;
}

// Counts the body bytes that went out, and notes the transfer library's own sending again on a new connection (it
// reports what it wrote and does; nothing is logged).
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* e = static_cast<Easy*>(user);
    if (type == CURLINFO_DATA_OUT) e->bodyOut += size;
    if (type == CURLINFO_TEXT && std::string_view(data, size).starts_with("Connection died, retrying a fresh connect"))
        e->libraryRetried = true;
    return 0;
}

int onProgressTick(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* e = static_cast<Easy*>(user);
    if (dlnow != e->lastDown || ulnow != e->lastUp) {  // a body still going out counts as activity
        e->lastDown = dlnow;
        e->lastUp = ulnow;
        e->lastActivity = SteadyClock::now();
    }
    if (e->idleTooLong()) {
        e->timedOut = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

// Sets every option of a request. Returns an error for a request that must not be sent.
std::optional<NetError> configure(Easy& e) {
    const Request& r = e.transfer->request;
    CURL* h = e.handle;
    if (!h) return NetError{NetError::Kind::Transport, CURLE_FAILED_INIT, "cannot start a transfer"};

    static_assert(NetError::kNotHttpsCode == CURLE_UNSUPPORTED_PROTOCOL);
    if (r.secretBearing && !isHttpsAddress(r.url)) {
        logRedacted("request refused: it carries secrets, and goes over https only: " + r.url);
        return NetError{NetError::Kind::Transport, NetError::kNotHttpsCode,
                        "refused: a request carrying secrets goes over https only"};
    }
    const char* schemes = r.secretBearing ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!e.transfer->caFile.empty()) {
        // The configured authorities only: neither the built-in bundle nor the system's folder.
        curl_easy_setopt(h, CURLOPT_CAINFO, e.transfer->caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // A kept-alive connection is taken again only while it has idled less than kReuseIdleLimitSeconds, safely
    // before the server ends it (the library counts whole seconds and reuses up to one more than it is given).
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(kReuseIdleLimitSeconds - 1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, e.errbuf);
    if (r.timeout > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1.0, r.timeout * 1000)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &e);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &e);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgressTick);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &e);

    const std::string method = r.method.empty() ? "GET" : r.method;
    if (hasLineBreakOrNul(method) || method.find(' ') != std::string::npos)
        return NetError{NetError::Kind::Transport, CURLE_BAD_FUNCTION_ARGUMENT, "invalid request method"};
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || !r.body.empty()) {
            // The body is read through a callback that cannot go back: when the transfer library would send a
            // request again after its body had gone out (a kept-alive connection that died before the reply), it
            // cannot rewind it and fails instead, so a request that may have reached the server is never sent twice.
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(h, CURLOPT_READFUNCTION, onBodyRead);
            curl_easy_setopt(h, CURLOPT_READDATA, &e);
        }
    }
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &e);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // only to onDebug

    // The caller's headers go out as given. A line break in a header would start another header
    // (or a body) of the outside input's choosing, so such a request is refused.
    for (const auto& hd : r.headers) {
        if (hd.name.empty() || hasLineBreakOrNul(hd.name) || hasLineBreakOrNul(hd.value) ||
            hd.name.find(':') != std::string::npos || hd.name.find(' ') != std::string::npos)
            return NetError{NetError::Kind::Transport, CURLE_BAD_FUNCTION_ARGUMENT,
                            "invalid header in request: " + (hasLineBreakOrNul(hd.name) ? std::string("?") : hd.name)};
        std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
        e.headerList = curl_slist_append(e.headerList, line.c_str());
    }
    // No content type or expectation the caller did not ask for.
    if (!findHeader(r.headers, "Content-Type")) e.headerList = curl_slist_append(e.headerList, "Content-Type:");
    if (!findHeader(r.headers, "Expect")) e.headerList = curl_slist_append(e.headerList, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headerList);
    return std::nullopt;
}

TransferResult resultOf(Easy& e, CURLcode code) {
    TransferResult out;
    if (e.tooLarge) {
        const std::size_t limit = e.transfer->request.maxReplyBytes;
        logRedacted("reply refused: more than " + std::to_string(limit) + " bytes from " + e.transfer->request.url);
        out.error = tooLargeError(limit);
        return out;
    }
    if (e.timedOut || code == CURLE_OPERATION_TIMEDOUT) {
        out.error = timedOutError();
        return out;
    }
    if (code != CURLE_OK) {
        // The library keeps the first error it met: after it sent the request again, that is the dead connection's.
        std::string text =
            e.errbuf[0] && !e.libraryRetried ? std::string(e.errbuf) : std::string(curl_easy_strerror(code));
        out.error = NetError{NetError::Kind::Transport, static_cast<int>(code), text};
        return out;
    }
    Response resp;
    long status = 0;
    curl_easy_getinfo(e.handle, CURLINFO_RESPONSE_CODE, &status);
    resp.statusCode = static_cast<int>(status);
    char* url = nullptr;
    curl_easy_getinfo(e.handle, CURLINFO_EFFECTIVE_URL, &url);
    resp.url = url ? url : e.transfer->request.url;
    resp.headers = std::move(e.replyHeaders);
    if (auto type = findHeader(resp.headers, "Content-Type")) {
        std::string_view t(*type);
        auto semi = t.find(';');
        resp.mimeType = lower(trim(t.substr(0, semi)));
        while (semi != std::string_view::npos) {
            t = t.substr(semi + 1);
            semi = t.find(';');
            std::string param = trim(t.substr(0, semi));
            auto eq = param.find('=');
            if (eq == std::string::npos || lower(trim(param.substr(0, eq))) != "charset") continue;
            std::string value = trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            resp.textEncodingName = lower(value);
        }
    }
    out.response = std::move(resp);
    out.body = std::move(e.body);
    return out;
}

}  // namespace

bool isIdempotent(const Request& request) {
    for (const char* method : {"GET", "HEAD", "OPTIONS", "PUT", "DELETE"})
        if (request.method == method) return true;
    return false;
}

namespace {

// Whether a failed transfer goes again, once, on a new connection: a kept-alive connection that the server ended
// while it idled is found dead only when the next request is written to it. The transfer library's own rule takes a
// reused connection that fails before anything came back as such a race and sends the request again, rewinding its
// body; it is kept, with one limit: a request whose writing failed (a send error, or the library's retry refused
// because the body cannot be rewound, see configure) goes again only when it cannot have reached the server whole
// (part of its body, or of its head for a request without one, never went out). A request that went whole before
// its connection broke may have been acted on and is never sent again.
//
// An idempotent request (GET, HEAD, OPTIONS, PUT, DELETE: sending it twice does what sending it once does) goes
// again once also when it went whole, as long as nothing came back on the reused connection: it met a connection
// the server was closing. A POST (an order, a payment) never does.
bool retriesOnNewConnection(const Easy& e, CURLcode code) {
    const bool idempotent = isIdempotent(e.transfer->request);
    const bool connectionDied = code == CURLE_SEND_ERROR || code == CURLE_SEND_FAIL_REWIND ||
                                (idempotent && (code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING));
    if (!connectionDied || e.retried || e.timedOut || e.tooLarge) return false;
    long connects = -1, headerBytes = -1;
    curl_easy_getinfo(e.handle, CURLINFO_NUM_CONNECTS, &connects);  // 0: the transfer reused a connection
    curl_easy_getinfo(e.handle, CURLINFO_HEADER_SIZE, &headerBytes);
    // The refused rewind comes only from the library's retry of a reused connection that died.
    const bool reused = connects == 0 || code == CURLE_SEND_FAIL_REWIND;
    const std::size_t bodySize = e.transfer->request.body.size();
    const bool notWhole = bodySize > 0 ? e.bodyOut < bodySize : code == CURLE_SEND_ERROR;
    return reused && (notWhole || idempotent) && headerBytes == 0 && e.received == 0 && e.replyHeaders.empty();
}

// The network thread with its multi handle.
class Engine {
public:
    void start(const std::shared_ptr<Transfer>& t) {
        {
            std::lock_guard lock(mutex_);
            toAdd_.push_back(t);
        }
        curl_multi_wakeup(multi_);
    }

    void cancel(const std::shared_ptr<Transfer>& t, NetError error) {
        {
            std::lock_guard lock(mutex_);
            toCancel_.emplace_back(t, std::move(error));
        }
        curl_multi_wakeup(multi_);
    }

    Engine() {
        globalInit();
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { loop(); });
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        // What is still under way ends unanswered: nobody is left to wait for it. Its callbacks go, since they may
        // hold the task that holds the transfer (which would otherwise keep both alive).
        for (auto& [t, e] : active_) {
            curl_multi_remove_handle(multi_, e->handle);
            dropCallbacks(*e->transfer);
        }
        active_.clear();
        for (auto& t : toAdd_) dropCallbacks(*t);
        for (auto& [t, error] : toCancel_) dropCallbacks(*t);
        curl_multi_cleanup(multi_);
    }

private:
    void finish(Transfer* key, TransferResult result) {
        auto it = active_.find(key);
        if (it == active_.end()) return;
        std::unique_ptr<Easy> e = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, e->handle);
        deliver(e->transfer, std::move(result));
    }

    // The transfer again from the start, on a connection of its own; false when it cannot start.
    bool sendAgain(Easy& e) {
        logRedacted("the kept-alive connection was closed before the request went; sending it again on a new "
                    "connection: " + e.transfer->request.url);
        curl_multi_remove_handle(multi_, e.handle);
        e.retried = true;
        e.bodySent = e.bodyOut = 0;
        e.errbuf[0] = 0;
        e.lastDown = e.lastUp = 0;
        e.lastActivity = SteadyClock::now();
        curl_easy_setopt(e.handle, CURLOPT_FRESH_CONNECT, 1L);
        return curl_multi_add_handle(multi_, e.handle) == CURLM_OK;
    }

    static void dropCallbacks(Transfer& t) {
        t.onDone = nullptr;
        t.onBody = nullptr;
        t.onProgress = nullptr;
    }

    static void deliver(const std::shared_ptr<Transfer>& t, TransferResult result) {
        auto done = std::move(t->onDone);
        // Drop the callbacks: they may hold the task that holds this transfer.
        dropCallbacks(*t);
        if (done) done(std::move(result));
    }

    void loop() {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> adds;
            std::vector<std::pair<std::shared_ptr<Transfer>, NetError>> cancels;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                adds.swap(toAdd_);
                cancels.swap(toCancel_);
            }
            for (auto& t : adds) {
                auto e = std::make_unique<Easy>(t);
                if (auto err = configure(*e)) {
                    deliver(t, TransferResult{std::nullopt, {}, std::move(err)});
                    continue;
                }
                if (curl_multi_add_handle(multi_, e->handle) != CURLM_OK) {
                    deliver(t, TransferResult{std::nullopt, {}, NetError{NetError::Kind::Transport, CURLE_FAILED_INIT,
                                                                        "cannot start a transfer"}});
                    continue;
                }
                active_.emplace(t.get(), std::move(e));
            }
            for (auto& [t, error] : cancels) finish(t.get(), TransferResult{std::nullopt, {}, std::move(error)});

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* key = nullptr;
                for (auto& [k, e] : active_)
                    if (e->handle == msg->easy_handle) key = k;
                if (!key) continue;
                CURLcode code = msg->data.result;
                Easy& e = *active_.at(key);
                if (retriesOnNewConnection(e, code) && sendAgain(e)) continue;
                finish(key, resultOf(e, code));
            }
            std::vector<Transfer*> idle;
            for (auto& [k, e] : active_)
                if (e->idleTooLong()) idle.push_back(k);
            for (auto* k : idle) {
                auto& e = *active_.at(k);
                e.timedOut = true;
                finish(k, resultOf(e, CURLE_OPERATION_TIMEDOUT));
            }
            // Short waits while transfers run, so that idle time-outs are noticed promptly.
            curl_multi_poll(multi_, nullptr, 0, active_.empty() ? 1000 : 50, nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Transfer>> toAdd_;
    std::vector<std::pair<std::shared_ptr<Transfer>, NetError>> toCancel_;
    std::map<Transfer*, std::unique_ptr<Easy>> active_;  // network thread only
    std::thread thread_;
};

}  // namespace

namespace {

// The environment's network: the queues the transfers hand over to are made before, and so outlive, the
// network thread.
struct Network {
    SerialQueue processing{"net.processing"};
    SerialQueue delegate{"net.delegate"};
    Engine engine;
};

Network& network() { return Environment::current().get<Network>(); }

// The environment's trusted authorities (setCAFile); read where transfers start, never on the network thread.
struct Trust {
    std::mutex mutex;
    std::string caFile;
};

Trust& trust() { return Environment::current().get<Trust>(); }

}  // namespace

void startTransfer(const std::shared_ptr<Transfer>& transfer) {
    transfer->caFile = caFile();
    network().engine.start(transfer);
}

void cancelTransfer(const std::shared_ptr<Transfer>& transfer, NetError error) {
    network().engine.cancel(transfer, std::move(error));
}

SerialQueue& processingQueue() { return network().processing; }

SerialQueue& delegateQueue() { return network().delegate; }

void setCAFile(std::string path) {
    Trust& t = trust();
    std::lock_guard lock(t.mutex);
    t.caFile = std::move(path);
}

std::string caFile() {
    Trust& t = trust();
    std::lock_guard lock(t.mutex);
    return t.caFile;
}

NetError cancelledError() { return NetError{NetError::Kind::Cancelled, NetError::kCancelledCode, "cancelled"}; }

NetError timedOutError() {
    static_assert(NetError::kTimedOutCode == CURLE_OPERATION_TIMEDOUT);
    return NetError{NetError::Kind::Transport, NetError::kTimedOutCode, "The request timed out."};
}

NetError tooLargeError(std::size_t limit) {
    static_assert(NetError::kTooLargeCode == CURLE_FILESIZE_EXCEEDED);
    return NetError{NetError::Kind::Transport, NetError::kTooLargeCode,
                    "The reply is larger than " + std::to_string(limit) + " bytes."};
}

Result<std::pair<Response, Bytes>> syncRequest(Request request) {
    globalInit();
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->caFile = caFile();
    Easy e(transfer);
    if (auto err = configure(e)) return makeError(err->message, err->code, ErrorDomain::Network);
    // Nothing else can end a blocking transfer: its deadline is the transfer library's, in real time.
    if (transfer->request.deadline > 0)
        curl_easy_setopt(e.handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max(1.0, transfer->request.deadline * 1000)));
    CURLcode code = curl_easy_perform(e.handle);
    TransferResult r = resultOf(e, code);
    if (r.error) return makeError(r.error->message, r.error->code, ErrorDomain::Network);
    return std::make_pair(std::move(*r.response), std::move(r.body));
}

}  // namespace pf::net
