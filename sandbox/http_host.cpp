/*
 * Runs an httplib TLS server on the loopback address from a thread of its own, and holds small
 * helpers for headers, random text and JSON folders. start() binds before it launches the thread,
 * then waits for the accept loop; stop() takes the server and the thread out under the mutex and
 * ends them outside it. After stop() the host can be started again, on a fresh server with its
 * routes set anew.
 */
#include "sandbox/http_host.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace sandbox::detail {

namespace {
constexpr const char* kLoopback = "127.0.0.1";
// Bounds how long stop() waits for an idle kept-alive connection.
constexpr time_t kKeepAliveSeconds = 1;
}  // namespace

// Ends the serving thread first: destroying a joinable std::thread terminates the process.
HttpHost::~HttpHost() { stop(); }

pf::Result<void> HttpHost::start(int port, std::shared_ptr<const Authority> authority, const Routes& routes) {
    std::lock_guard lock(mutex_);
    // One server per host. The check also keeps the assignment to thread_ below from hitting a
    // joinable thread, which would terminate the process.
    if (server_) return pf::makeError("server already running");
    if (!authority) {
        auto shared = Authority::shared();
        if (!shared) return shared.error();
        authority = *shared;
    }
    // The server context takes its own references to the certificate and the key.
    auto server = std::make_unique<httplib::SSLServer>(authority->server().certificate.get(),
                                                       authority->server().key.get());
    if (!server->is_valid()) return pf::makeError("cannot set up TLS for the loopback server");
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    routes(*server);
    int bound = 0;
    if (port == 0) {
        bound = server->bind_to_any_port(kLoopback);
    } else if (server->bind_to_port(kLoopback, port)) {
        bound = port;
    }
    // One test covers both ways of binding: a fixed port that is taken leaves bound at 0, and
    // bind_to_any_port gives a negative number on failure.
    if (bound <= 0) return pf::makeError("cannot listen on 127.0.0.1:" + std::to_string(port));
    // The socket listens from here on; connections made before the thread runs wait in the backlog.
    httplib::Server* raw = server.get();
    thread_ = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only reaches a server that is already running: wait for the accept loop before handing it out.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raw->is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_ = std::move(server);
    port_ = bound;
    return {};
}

void HttpHost::stop() {
    // Moved out under the mutex so that running() and port() report the stop at once and never
    // wait for the join. A second stop() finds no server and returns.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        server = std::move(server_);
        thread = std::move(thread_);
        port_ = 0;
    }
    if (!server) return;
    server->stop();
    // The thread works on the server through a raw pointer, so it must end before the local server
    // is destroyed.
    if (thread.joinable()) thread.join();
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
        // One byte of each draw is kept and split into two digits: 0xa7 gives "a", then "7".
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
    // A failed increment turns the iterator into the end, so only the error code tells a broken
    // listing from a complete one.
    if (ec) return pf::makeError("cannot list " + folder + ": " + ec.message());
    // The order of a directory listing is unspecified; sorting makes it the same on each run.
    std::sort(files.begin(), files.end());

    std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto json = parseJson(text.str());
        // An empty file parses to null and is refused here too. One bad file fails the whole
        // folder.
        if (!in || !json.is_object()) return pf::makeError("fixture is not a JSON object: " + file.string());
        out.emplace_back(file.stem().string(), std::move(json));
    }
    return out;
}

}  // namespace sandbox::detail
