#include "sandbox/host/http_host.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace sandbox {

namespace {
constexpr const char* kLoopback = "127.0.0.1";
// How many requests one connection may carry. The library's default closes a connection after 5, so that a client
// made a new connection, with a new handshake, every few requests.
constexpr std::size_t kKeepAliveRequests = 1000;

// Where the server runs its connections: each on a thread of its own from the moment it is accepted, reusing the
// threads of connections that have ended. The library's default pool has a fixed number of threads (at least 8,
// one less than the processors) and a kept-alive connection holds its thread while it idles between requests, so
// a client holding more connections than that had its next one wait, handshake not begun, until an idle one timed
// out (the keep-alive timeout).
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every waiting connection has a free thread: a new one when all are taken.
        if (jobs_.size() > free_) {
            ++free_;
            threads_.emplace_back([this] { work(); });
        }
        ready_.notify_one();
    }

    // Runs what was accepted, then joins every thread.
    void shutdown() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (auto& thread : threads) thread.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            --free_;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            ++free_;
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t free_ = 0;  // threads not running a connection
    bool stopping_ = false;
};
}  // namespace

// The host's open connections, known from the start of their TLS handshake until their TLS state is freed
// (just before the socket is closed), so that stop() can end them.
struct HttpHost::Connections {
    std::mutex mutex;
    std::set<int> open;
    bool stopping = false;

    void opened(int fd) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex);
        open.insert(fd);
        if (stopping) ::shutdown(fd, SHUT_RD);
    }

    void closed(int fd) {
        std::lock_guard lock(mutex);
        open.erase(fd);
    }

    // Reading ends on every connection: an idle one sees its end at once and closes, one whose request is being
    // answered still writes its reply, then closes since the server has stopped.
    void stopAll() {
        std::lock_guard lock(mutex);
        stopping = true;
        for (int fd : open) ::shutdown(fd, SHUT_RD);
    }
};

namespace {

// One connection as its TLS state knows it: freed with that state.
struct Tracked {
    HttpHost::Connections* connections;
    int fd;
};

void connectionGone(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    auto* tracked = static_cast<Tracked*>(data);
    if (!tracked) return;
    tracked->connections->closed(tracked->fd);
    delete tracked;
}

// Where a connection's TLS state keeps its Tracked, and a server context its host's connections. Registered
// with OpenSSL once per process; the indices never change.
int connectionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, connectionGone);
    return index;
}
int hostIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Called by OpenSSL on the connection's thread; a connection is taken in when its first handshake starts (TLS 1.3
// signals a start again for later handshake messages: those find it known).
void onHandshake(const SSL* constSsl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    SSL* ssl = const_cast<SSL*>(constSsl);
    if (SSL_get_ex_data(ssl, connectionIndex())) return;
    auto* connections = static_cast<HttpHost::Connections*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), hostIndex()));
    const int fd = SSL_get_fd(ssl);
    if (!connections || fd < 0) return;
    auto* tracked = new Tracked{connections, fd};
    if (SSL_set_ex_data(ssl, connectionIndex(), tracked) != 1) {
        delete tracked;
        return;
    }
    connections->opened(fd);
}

}  // namespace

HttpHost::HttpHost() : keepAliveSeconds_(kKeepAliveSeconds) {}
HttpHost::~HttpHost() { stop(); }

pf::Result<void> HttpHost::start(int port, std::shared_ptr<const Authority> authority, const Routes& routes) {
    if (!authority) {
        auto shared = Authority::shared();
        if (!shared) return shared.error();
        authority = *shared;
    }
    return start(port, authority->server(), routes);
}

pf::Result<void> HttpHost::start(int port, const Certificate& certificate, const Routes& routes) {
    std::lock_guard lock(mutex_);
    if (server_) return pf::makeError("server already running");
    if (connectionIndex() < 0 || hostIndex() < 0)
        return pf::makeError("cannot follow the loopback server's connections");
    // The server context takes its own references to the certificate and the key.
    auto server = std::make_unique<WideBacklogServer<httplib::SSLServer>>(certificate.certificate.get(),
                                                                          certificate.key.get());
    if (!server->is_valid()) return pf::makeError("cannot set up TLS for the loopback server");
    auto connections = std::make_shared<Connections>();
    SSL_CTX* context = server->ssl_context();
    if (SSL_CTX_set_ex_data(context, hostIndex(), connections.get()) != 1)
        return pf::makeError("cannot follow the loopback server's connections");
    SSL_CTX_set_info_callback(context, onHandshake);
    // Each reply goes out as it is written: without this, a reply written in parts (its head, then its body) waits
    // for the client's delayed acknowledgement of the first part on a kept-alive connection (40 to 200 ms).
    server->set_tcp_nodelay(true);
    // A port another server listens on is never shared (the library's default would let a second listener of this
    // user take half its connections); one its last owner has just left is taken again at once.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_keep_alive_timeout(keepAliveSeconds_);
    server->set_keep_alive_max_count(kKeepAliveRequests);
    server->new_task_queue = [] { return new ConnectionThreads; };
    routes(*server);
    int bound = 0;
    if (port == 0) {
        bound = server->bind_to_any_port(kLoopback);
    } else if (server->bind_to_port(kLoopback, port)) {
        bound = port;
    }
    if (bound <= 0 || !server->widenBacklog())
        return pf::makeError("cannot listen on 127.0.0.1:" + std::to_string(port));
    // The socket listens from here on; connections made before the thread runs wait in the backlog.
    httplib::Server* raw = server.get();
    thread_ = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only reaches a server that is already running: wait for the accept loop before handing it out.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raw->is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_ = std::move(server);
    connections_ = std::move(connections);
    port_ = bound;
    return {};
}

void HttpHost::stop() {
    std::unique_ptr<httplib::Server> server;
    std::shared_ptr<Connections> connections;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        server = std::move(server_);
        connections = std::move(connections_);
        thread = std::move(thread_);
        port_ = 0;
    }
    if (!server) return;
    // No new connection is accepted; then every open one ends, and the server's thread joins its workers.
    server->stop();
    connections->stopAll();
    if (thread.joinable()) thread.join();
}

void HttpHost::setKeepAliveTimeout(time_t seconds) {
    std::lock_guard lock(mutex_);
    keepAliveSeconds_ = seconds;
}

bool HttpHost::running() const {
    std::lock_guard lock(mutex_);
    return server_ != nullptr;
}

int HttpHost::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string HttpHost::origin() const { return std::string("https://") + kLoopback + ":" + std::to_string(port()); }

namespace detail {

Headers toHeaders(const httplib::Headers& headers) {
    Headers out;
    for (const auto& [name, value] : headers) out.add(name, value);
    return out;
}

std::string randomHex(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;  // the kernel's random source
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned>(device()) & 0xffu;
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0xfu]);
    }
    return out;
}

nlohmann::ordered_json parseJson(const std::string& text) {
    auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    return json.is_discarded() ? nlohmann::ordered_json() : json;
}

pf::Result<std::vector<std::pair<std::string, nlohmann::ordered_json>>> readJsonFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return pf::makeError("not a folder: " + folder);
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) return pf::makeError("cannot list " + folder + ": " + ec.message());
    std::sort(files.begin(), files.end());

    std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto json = parseJson(text.str());
        if (!in || !json.is_object()) return pf::makeError("fixture is not a JSON object: " + file.string());
        out.emplace_back(file.stem().string(), std::move(json));
    }
    return out;
}

}  // namespace detail
}  // namespace sandbox
