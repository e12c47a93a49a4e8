// The HTTP client against an in-process server on 127.0.0.1, with the main run loop on a virtual clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_environment.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"
#include "platform/net/network_services.h"
#include "platform/net/transfer.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/http_host.h"

#include <nlohmann/json.hpp>

namespace stdfs = std::filesystem;
using namespace pf;
using namespace pf::net;

namespace {

struct Seen {
    std::string method, path, body;
    httplib::Headers headers;
};

std::string headerOf(const Seen& s, const std::string& name) {
    auto it = s.headers.find(name);
    return it == s.headers.end() ? "<none>" : it->second;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a data task's completion received: the reply, or the error with what the server sent along (a bad status).
struct Outcome {
    bool done = false;
    bool onMain = false;
    std::optional<Response> response;
    Object object;
    std::optional<NetError> error;
};

DataCompletion record(Outcome& out) {
    return [&out](const DataResult& result) {
        out.done = true;
        out.onMain = isMainThread();
        if (result) {
            out.response = result->response;
            out.object = result->object;
            return;
        }
        out.error = result.error();
        if (const auto& reply = result.error().reply) {
            out.response = reply->response;
            out.object = reply->object;
        }
    };
}

// A port on which nothing listens.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// A plain HTTP server on raw sockets, so that a test decides how a kept-alive connection dies. `plan(n)` says what
// happens to the n-th request (from 1) once its head has come: it is answered, and the connection kept; its
// connection is reset once the whole request has come, unanswered; its connection is reset at once, before the
// body comes (what a client sees of a server that closed the connection as the request was being written); or it is
// answered short, its reply's body broken off before the length its head announced, and the connection closed.
class KeepAliveServer {
public:
    enum class Then { Answer, ResetUnanswered, ResetOnHead, AnswerShort };

    explicit KeepAliveServer(std::function<Then(int)> plan) : plan_(std::move(plan)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 8);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~KeepAliveServer() {
        if (write(wake_[1], "q", 1) != 1) ADD_FAILURE() << "the server did not hear the end";
        thread_.join();
        for (auto& c : connections_) close(c.fd);
        close(listener_);
        close(wake_[0]);
        close(wake_[1]);
    }
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The bodies of the requests that came whole, in order, and the connections accepted.
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

private:
    struct Connection {
        int fd;
        std::string received;
        std::optional<Then> then;  // of the request whose head has come
        std::size_t headLength = 0, bodySize = 0;  // of that request
    };

    static void reset(int fd) {
        linger hard{1, 0};  // closing sends a reset
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd);
    }

    // Acts on what has come on the connection; false once it is closed.
    bool handle(Connection& c) {
        for (;;) {
            if (!c.then) {
                const auto headEnd = c.received.find("\r\n\r\n");
                if (headEnd == std::string::npos) return true;
                c.headLength = headEnd + 4;
                c.bodySize = 0;
                if (const auto at = c.received.find("Content-Length:"); at != std::string::npos && at < headEnd)
                    c.bodySize = std::stoul(c.received.substr(at + 15));
                int number = 0;
                {
                    std::lock_guard lock(mutex_);
                    number = ++heads_;
                }
                c.then = plan_(number);
                if (*c.then == Then::ResetOnHead) return reset(c.fd), false;
            }
            if (c.received.size() < c.headLength + c.bodySize) return true;
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(c.received.substr(c.headLength, c.bodySize));
            }
            c.received.erase(0, c.headLength + c.bodySize);
            const Then then = *std::exchange(c.then, std::nullopt);
            if (then == Then::ResetUnanswered) return reset(c.fd), false;
            if (then == Then::AnswerShort) {
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/plain\r\n\r\nok";
                (void)send(c.fd, head.data(), head.size(), MSG_NOSIGNAL);
                return close(c.fd), false;
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";
            if (send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return close(c.fd), false;
        }
    }

    void serve() {
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 10000) <= 0 || fds[0].revents) return;
            std::vector<Connection> kept;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto& c = connections_[i - 2];
                if (fds[i].revents) {
                    char buf[65536];
                    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        close(c.fd);
                        continue;
                    }
                    c.received.append(buf, static_cast<std::size_t>(n));
                    if (!handle(c)) continue;
                }
                kept.push_back(std::move(c));
            }
            connections_ = std::move(kept);
            if (fds[1].revents) {
                connections_.push_back({accept(listener_, nullptr, nullptr), {}, std::nullopt, 0, 0});
                std::lock_guard lock(mutex_);
                ++accepted_;
            }
        }
    }

    std::function<Then(int)> plan_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::vector<Connection> connections_;  // the server's thread only
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    int heads_ = 0;
    int accepted_ = 0;
};

constexpr int kGateSize = 16;
const std::string kFileBody = [] {
    std::string s;
    for (int i = 0; i < 200000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}();

// The server speaks https, as every request that carries secrets (the default) must go over it.
class HttpTest : public ::testing::Test {
protected:
    testing_support::TestEnvironment env_;  // first made, last to go
    void SetUp() override {
        loop_ = env_.loopShared();
        ASSERT_TRUE(authority_->writeCertificate(env_.root() + "/ca.pem").ok());
        setCAFile(env_.root() + "/ca.pem");

        server_.new_task_queue = [] { return new httplib::ThreadPool(kGateSize + 8); };
        server_.set_keep_alive_max_count(1);  // no worker waits on an idle connection
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_header("Set-Cookie", "JSESSIONID=s1; Path=/");
            res.set_header("Set-Cookie", "theme=dark");
            res.set_content(req.body, "Text/Plain; Charset=UTF-8");
        });
        server_.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            remember(req);
            res.set_content("hello " + req.get_param_value("n"), "text/plain");
        });
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("xy", "text/plain");
        });
        server_.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("boom", "text/plain");
        });
        // Answers once `kGateSize` requests are inside together, or 503 after a while.
        server_.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++gateCount_;
            cv_.notify_all();
            bool all = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return gateCount_ >= kGateSize || released_; });
            res.status = all && gateCount_ >= kGateSize ? 200 : 503;
        });
        // Holds the request until the test ends, or for six seconds.
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::unique_lock lock(mutex_);
                ++held_;
                cv_.notify_all();
                cv_.wait_for(lock, std::chrono::seconds(6), [&] { return released_; });
            }
            res.set_content("late", "text/plain");
        });
        // Sends its header at once, then one byte each time the test lets one go (dripped_ counts them), until
        // the test ends.
        server_.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return dripsAllowed_ > dripped_ || released_; });
                if (released_) return false;
                lock.unlock();
                const bool written = sink.write("x", 1);
                lock.lock();
                ++dripped_;
                cv_.notify_all();
                return written;
            });
        });
        server_.Get(R"(/files/(.*))", [](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "missing.bin") {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            if (req.has_param("disposition"))
                res.set_header("Content-Disposition", req.get_param_value("disposition"));
            res.set_content(kFileBody, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        ASSERT_TRUE(server_.widenBacklog());  // the many requests below connect together
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already listening.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        ASSERT_TRUE(server_.is_running());

        folder_ = stdfs::temp_directory_path() / ("net-test-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(folder_);
        stdfs::create_directories(folder_);
    }

    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
        stdfs::remove_all(folder_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

    void remember(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
    }

    // What the server has seen so far. Read under the server's lock: that the reply came back after the handler
    // ran is ordered through the socket, which is no synchronisation the memory model (or ThreadSanitizer) knows.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    bool waitHeld(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= n; });
    }

    bool runUntil(const std::function<bool()>& done) { return loop_->runUntil(done, 15.0); }

    std::set<std::string> filesInFolder() const {
        std::set<std::string> names;
        for (const auto& e : stdfs::directory_iterator(folder_)) names.insert(e.path().filename().string());
        return names;
    }

    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<const sandbox::Authority> authority_ = *sandbox::Authority::shared();
    sandbox::WideBacklogServer<httplib::SSLServer> server_{authority_->server().certificate.get(),
                                                           authority_->server().key.get()};
    std::thread thread_;
    int port_ = 0;
    stdfs::path folder_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
    int gateCount_ = 0;
    int held_ = 0;
    int dripsAllowed_ = 0, dripped_ = 0;
    bool released_ = false;
};

TEST_F(HttpTest, PostCarriesBodyAndHeadersExactlyAndTheRequestHookApplies) {
    RequestBuilder::setRequestHook([](Request& r) { r.setHeader("Cookie", "JSESSIONID=abc"); });
    Request req = RequestBuilder::requestWithMethod("POST", url("/echo"));
    req.setHeader("content-type", "application/octet-stream");
    req.setHeader("Content-Type", "text/plain; charset=utf-8");  // replaces, whatever the letter case
    req.setHeader("wr_appkey", "k1");
    req.body = bytes(std::string("line1\r\nline2\0tail \xE5\x9F\x8E", 20));

    EXPECT_EQ(req.headers.size(), 3u);
    EXPECT_EQ(req.header("COOKIE"), "JSESSIONID=abc");

    Outcome out;
    auto client = SessionClient::create({.hooked = false});
    auto task = client->dataTask(req, record(out));
    EXPECT_EQ(task->state(), Task::State::Suspended);
    task->resume();
    ASSERT_TRUE(runUntil([&] { return out.done; }));

    const std::vector<Seen> seen = this->seen();
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.body, text(req.body));
    EXPECT_EQ(s.headers.count("Content-Type"), 1u);
    EXPECT_EQ(headerOf(s, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(headerOf(s, "Cookie"), "JSESSIONID=abc");
    EXPECT_EQ(headerOf(s, "wr_appkey"), "k1");
    EXPECT_FALSE(s.headers.count("Expect"));

    EXPECT_TRUE(out.onMain);
    EXPECT_FALSE(out.error);
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->statusCode, 200);
    EXPECT_EQ(out.response->mimeType, "text/plain");
    EXPECT_EQ(out.response->textEncodingName, "utf-8");
    EXPECT_EQ(out.response->url, url("/echo"));
    // Repeated headers read as one, folded the way the session capture expects.
    EXPECT_EQ(out.response->header("set-cookie"), "JSESSIONID=s1; Path=/, theme=dark");
    ASSERT_TRUE(out.object && out.object->is_binary());
    EXPECT_EQ(Bytes(out.object->get_binary().begin(), out.object->get_binary().end()), req.body);
    EXPECT_EQ(task->state(), Task::State::Completed);
    EXPECT_TRUE(client->dataTasks().empty());
}

TEST_F(HttpTest, RequestsWithLineBreaksInHeadersAreRefusedUnsent) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Cookie", "a=1\r\nX-Injected: yes"}, {"X-Bad\nName", "v"}, {"Host:evil", "v"}}) {
        Request req = RequestBuilder::requestWithMethod("POST", url("/echo"));
        req.setHeader(name, value);
        Outcome out;
        SessionClient::create()->dataTask(req, record(out))->resume();
        ASSERT_TRUE(runUntil([&] { return out.done; })) << name;
        ASSERT_TRUE(out.error) << name;
        EXPECT_EQ(out.error->kind, NetError::Kind::Transport);
        EXPECT_FALSE(out.response);
    }
    EXPECT_TRUE(seen().empty());
}

// The decoding hook knows the request each reply answers.
TEST_F(HttpTest, DecodingAndDataTaskHooksSeeEveryReplyOfHookedClientsOnly) {
    std::atomic<int> decoded{0};
    std::atomic<bool> decodedOnMain{false};
    ResponseDecoder::setDecodingHook([&](const Request& asked, const Response& r, const Bytes& body) -> Object {
        ++decoded;
        if (isMainThread()) decodedOnMain = true;
        return makeObject(
            nlohmann::ordered_json{{"asked", asked.url}, {"status", r.statusCode}, {"text", text(body)}});
    });
    int wrapped = 0;
    std::vector<std::string> order;
    SessionClient::setDataTaskHook([&](SessionClient&, const Request&, DataCompletion inner) -> DataCompletion {
        ++wrapped;
        return [&order, inner](const DataResult& result) {
            order.push_back("hook");
            inner(result);
        };
    });

    Outcome good, bad, plain;
    SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello?n=1")), record(good))->resume();
    SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/fail")), record(bad))->resume();
    SessionClient::create({.hooked = false})
        ->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello?n=2")), record(plain))
        ->resume();
    ASSERT_TRUE(runUntil([&] { return good.done && bad.done && plain.done; }));

    EXPECT_EQ(decoded, 2);
    EXPECT_FALSE(decodedOnMain);
    EXPECT_EQ(wrapped, 2);
    EXPECT_EQ(order.size(), 2u);

    EXPECT_FALSE(good.error);
    ASSERT_TRUE(good.object);
    EXPECT_EQ(*good.object,
              (nlohmann::ordered_json{{"asked", url("/hello?n=1")}, {"status", 200}, {"text", "hello 1"}}));
    // A bad status reaches the completion with the response and what the hook made of the body.
    ASSERT_TRUE(bad.error && bad.response);
    EXPECT_EQ(bad.error->kind, NetError::Kind::BadStatus);
    EXPECT_EQ(bad.error->code, 500);
    EXPECT_EQ(bad.response->statusCode, 500);
    ASSERT_TRUE(bad.object);
    EXPECT_EQ(*bad.object, (nlohmann::ordered_json{{"asked", url("/fail")}, {"status", 500}, {"text", "boom"}}));
    // The unhooked client's reply is the plain body.
    ASSERT_TRUE(plain.object && plain.object->is_binary());
    EXPECT_EQ(text(Bytes(plain.object->get_binary().begin(), plain.object->get_binary().end())), "hello 2");
}

// The decoder gives the body as bytes whatever the status; the task makes a status outside 200..299 a BadStatus
// error that still carries the response and the decoded body.
TEST_F(HttpTest, StatusOutside200To299IsABadStatusErrorWithTheBody) {
    Response r;
    r.statusCode = 500;
    Object o = ResponseDecoder::standardDecode(r, bytes("xy"));
    ASSERT_TRUE(o && o->is_binary());
    EXPECT_EQ(o->get_binary().size(), 2u);

    Outcome out;
    SessionClient::create({.hooked = false})->dataTask(RequestBuilder::requestWithMethod("GET", url("/fail")), record(out))->resume();
    ASSERT_TRUE(runUntil([&] { return out.done; }));
    ASSERT_TRUE(out.error && out.response && out.object);
    EXPECT_EQ(out.error->kind, NetError::Kind::BadStatus);
    EXPECT_EQ(out.error->code, 500);
    EXPECT_EQ(out.response->statusCode, 500);
    EXPECT_NE(out.error->description().find("internal server error"), std::string::npos);
    EXPECT_EQ(text(Bytes(out.object->get_binary().begin(), out.object->get_binary().end())), "boom");

    struct Case {
        int status;
        bool bad;
    };
    for (auto [status, bad] : {Case{200, false}, Case{202, false}, Case{299, false}, Case{300, true},
                               Case{404, true}, Case{500, true}}) {
        Outcome o;
        SessionClient::create({.hooked = false})
            ->dataTask(RequestBuilder::requestWithMethod("GET", url("/status/" + std::to_string(status))), record(o))
            ->resume();
        ASSERT_TRUE(runUntil([&] { return o.done; })) << status;
        EXPECT_EQ(o.error.has_value(), bad) << status;
        if (bad) {
            EXPECT_EQ(o.error->kind, NetError::Kind::BadStatus) << status;
            EXPECT_EQ(o.error->code, status);
        }
        ASSERT_TRUE(o.response && o.object) << status;
        EXPECT_EQ(o.response->statusCode, status);
        EXPECT_EQ(o.object->get_binary().size(), 2u) << status;
    }
}

// Safe form: a request that carries secrets (every request unless its caller says otherwise) goes over https only;
// one for any other address ends at once with a log line, nothing sent, whether a task or a blocking request. A
// request that carries none (a picture's) may use http.
TEST_F(HttpTest, ARequestCarryingSecretsGoesOverHttpsOnly) {
    const std::string plain = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    struct Case {
        std::string url;
        bool secretBearing, refused;
    };
    testing_support::LogCapture log;  // lines come from the network thread
    for (const auto& c : {Case{plain, true, true}, Case{"HTTP://127.0.0.1:1/x", true, true},
                          Case{"ftp://127.0.0.1:1/x", true, true}, Case{"not an address", true, true},
                          Case{plain, false, false}, Case{url("/hello?n=3"), true, false}}) {
        Request req = RequestBuilder::requestWithMethod("GET", c.url);
        req.secretBearing = c.secretBearing;
        Outcome out;
        SessionClient::create({.hooked = false})->dataTask(req, record(out))->resume();
        ASSERT_TRUE(runUntil([&] { return out.done; })) << c.url;
        EXPECT_EQ(out.error && out.error->isRefusedAsNotHttps(), c.refused) << c.url;
        auto sync = syncRequest(req);
        EXPECT_EQ(!sync.ok() && sync.error().code == NetError::kNotHttpsCode, c.refused) << c.url;
    }
    EXPECT_EQ(log.count("request refused: it carries secrets"), 8u);
    EXPECT_EQ(seen().size(), 2u);  // the https request, as a task and as a blocking request
}

TEST_F(HttpTest, TransportFailuresGiveTransportErrorsWithoutResponse) {
    struct Case {
        std::string url;
        double timeout;
    };
    for (const auto& c : {Case{"https://127.0.0.1:" + std::to_string(closedPort()) + "/x", 60},
                          // The server answers after six seconds; the inactivity timeout is in real time.
                          Case{url("/slow"), 0.05},
                          Case{"file:///etc/passwd", 60}, Case{"ftp://127.0.0.1:" + std::to_string(port_) + "/", 60}}) {
        Request req = RequestBuilder::requestWithMethod("GET", c.url);
        req.timeout = c.timeout;
        Outcome out;
        SessionClient::create()->dataTask(req, record(out))->resume();
        ASSERT_TRUE(runUntil([&] { return out.done; })) << c.url;
        ASSERT_TRUE(out.error) << c.url;
        EXPECT_EQ(out.error->kind, NetError::Kind::Transport) << c.url;
        EXPECT_FALSE(out.response) << c.url;
        EXPECT_FALSE(out.object) << c.url;
        if (c.timeout < 1) {
            EXPECT_EQ(out.error->code, 28);  // timed out
        }
    }
}

// The idle time-out is in real time and a dripping server never lets it pass; the deadline is on the loop's clock
// and ends a request whether its server is silent or sending, so a test on virtual time sees it.
TEST_F(HttpTest, DeadlineEndsASilentOrDrippingRequestOnTheLoopsClock) {
    for (const std::string path : {"/slow", "/drip"}) {
        Request req = RequestBuilder::requestWithMethod("GET", url(path));
        req.deadline = 30;
        Outcome out;
        auto task = SessionClient::create()->dataTask(req, record(out));
        loop_->advance(40);  // a task not yet resumed has no deadline running
        task->resume();
        if (path == "/slow") {
            ASSERT_TRUE(waitHeld(1));
        }
        for (int second = 1; second < 30; ++second) {
            if (path == "/drip") {
                std::unique_lock lock(mutex_);
                ++dripsAllowed_;
                cv_.notify_all();
                ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return dripped_ == dripsAllowed_; }));
            }
            loop_->advance(1);
            ASSERT_FALSE(out.done) << path << " ended after " << second << " s";
        }
        loop_->advance(1);
        ASSERT_TRUE(runUntil([&] { return out.done; })) << path;
        ASSERT_TRUE(out.error) << path;
        EXPECT_TRUE(out.error->isTimedOut()) << path << ": " << out.error->description();
        EXPECT_EQ(out.error->kind, NetError::Kind::Transport) << path;
        EXPECT_FALSE(out.response) << path;
        EXPECT_EQ(task->state(), Task::State::Completed) << path;
    }
}

TEST_F(HttpTest, DeadlineOfACompletedRequestIsGoneWithIt) {
    Request req = RequestBuilder::requestWithMethod("GET", url("/hello?n=1"));
    req.deadline = 30;
    int completions = 0;
    std::optional<NetError> error;
    SessionClient::create()
        ->dataTask(req,
                   [&](const DataResult& result) {
                       ++completions;
                       if (!result) error = result.error();
                   })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return completions == 1; }));
    EXPECT_FALSE(error);
    for (const auto& p : loop_->pending()) EXPECT_NE(p.label, "request deadline");
    loop_->advance(31);
    EXPECT_EQ(completions, 1);
}

// A reply larger than allowed is stopped while it arrives and ends as an error of its own: never a cut-off
// success, and a download leaves no file. A reply of exactly the limit is whole.
TEST_F(HttpTest, ReplyOverTheSizeLimitIsRefusedNotCut) {
    const std::size_t size = kFileBody.size();
    for (const std::size_t limit : {size - 1, std::size_t(1000), size}) {
        const bool fits = limit >= size;
        Request req = RequestBuilder::requestWithMethod("GET", url("/files/big.bin"));
        req.maxReplyBytes = limit;

        Outcome data;
        SessionClient::create()->dataTask(req, record(data))->resume();
        ASSERT_TRUE(runUntil([&] { return data.done; })) << limit;
        EXPECT_EQ(!data.error, fits) << limit;
        if (fits) {
            ASSERT_TRUE(data.object && data.object->is_binary());
            EXPECT_EQ(data.object->get_binary().size(), size);
        } else {
            EXPECT_TRUE(data.error->isTooLarge()) << data.error->description();
            EXPECT_EQ(data.error->kind, NetError::Kind::Transport);
            EXPECT_FALSE(data.response);
            EXPECT_FALSE(data.object);
        }

        bool done = false;
        std::optional<NetError> downloadError;
        SessionClient::create({.hooked = false})
            ->downloadTask(req, folder_.string(),
                           [&](const DownloadResult& result) {
                               done = true;
                               if (!result) downloadError = result.error();
                           })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return done; })) << limit;
        EXPECT_EQ(!downloadError, fits) << limit;
        if (!fits) {
            EXPECT_TRUE(downloadError->isTooLarge()) << downloadError->description();
            EXPECT_TRUE(filesInFolder().empty());
        }
        stdfs::remove(folder_ / "big.bin");

        auto sync = syncRequest(req);
        EXPECT_EQ(sync.ok(), fits) << limit;
        if (fits) {
            EXPECT_EQ(sync->second.size(), size);
        } else {
            EXPECT_EQ(sync.error().code, NetError::kTooLargeCode);
        }
    }
}

// Mended: a request still under way when its environment ended (a test's end, the process's exit) kept its task
// and its transfer alive, each holding the other, and both leaked. Ending the network lets go of them.
TEST_F(HttpTest, ARequestUnderWayWhenTheEnvironmentEndsLeavesNothingBehind) {
    Outcome never;
    std::weak_ptr<DataTask> weak;
    {
        auto task = SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(never));
        weak = task;
        task->resume();
        ASSERT_TRUE(waitHeld(1));
    }
    EXPECT_FALSE(weak.expired());  // under way: the network holds it
    env_.stop();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(never.done);  // nobody was left to tell
    env_.start(0, testing_support::TestEnvironment::Folders::Kept);
}

TEST_F(HttpTest, CancelGivesCancelledWhetherSuspendedRunningOrInvalidated) {
    auto client = SessionClient::create();
    Outcome running, suspended, afterInvalidate;
    auto t1 = client->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(running));
    auto t2 = client->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(suspended));
    t1->resume();
    ASSERT_TRUE(waitHeld(1));
    EXPECT_EQ(client->dataTasks().size(), 2u);
    client->invalidateAndCancel();  // cancels the running and the suspended task
    auto t3 = client->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello")), record(afterInvalidate));
    t3->resume();
    ASSERT_TRUE(runUntil([&] { return running.done && suspended.done && afterInvalidate.done; }));
    for (const Outcome* o : {&running, &suspended, &afterInvalidate}) {
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->kind, NetError::Kind::Cancelled);
        EXPECT_EQ(o->error->code, NetError::kCancelledCode);
        EXPECT_FALSE(o->response);
        EXPECT_TRUE(o->onMain);
    }
    EXPECT_EQ(t1->state(), Task::State::Completed);
    EXPECT_TRUE(client->dataTasks().empty());

    // A task cancelled on its own, and cancel after completion changes nothing.
    Outcome one;
    auto t4 = SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(one));
    t4->resume();
    ASSERT_TRUE(waitHeld(2));
    t4->cancel();
    EXPECT_EQ(t4->state(), Task::State::Canceling);
    ASSERT_TRUE(runUntil([&] { return one.done; }));
    EXPECT_EQ(one.error->kind, NetError::Kind::Cancelled);
    t4->cancel();
    EXPECT_EQ(t4->state(), Task::State::Completed);
}

TEST_F(HttpTest, FinishTasksAndInvalidateLetsRunningTasksFinish) {
    auto client = SessionClient::create();
    Outcome first, later;
    client->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello?n=7")), record(first))->resume();
    client->finishTasksAndInvalidate();
    client->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello?n=8")), record(later))->resume();
    ASSERT_TRUE(runUntil([&] { return first.done && later.done; }));
    EXPECT_FALSE(first.error);
    ASSERT_TRUE(later.error);
    EXPECT_EQ(later.error->kind, NetError::Kind::Cancelled);
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(HttpTest, ManyRequestsAreInFlightAtOnceAndAllComplete) {
    std::vector<Outcome> gate(kGateSize), plain(8);
    for (auto& o : gate)
        SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/gate")), record(o))->resume();
    for (size_t i = 0; i < plain.size(); ++i)
        SessionClient::create({.hooked = false})
            ->dataTask(RequestBuilder::requestWithMethod("GET", url("/hello?n=" + std::to_string(i))), record(plain[i]))
            ->resume();
    auto allDone = [](const std::vector<Outcome>& v) {
        return std::all_of(v.begin(), v.end(), [](const Outcome& o) { return o.done; });
    };
    ASSERT_TRUE(runUntil([&] { return allDone(gate) && allDone(plain); }));
    // The gate answers 200 only when every one of its requests was inside the server together.
    for (const auto& o : gate) {
        EXPECT_FALSE(o.error) << o.error->description();
        EXPECT_TRUE(o.onMain);
    }
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(plain[i].object);
        const auto& b = plain[i].object->get_binary();
        EXPECT_EQ(std::string(b.begin(), b.end()), "hello " + std::to_string(i));
    }
}

TEST_F(HttpTest, ActivityIndicatorCountsRunningTasksOfHookedClients) {
    std::vector<bool> changes;
    ActivityIndicator::shared().setActivityChanged([&](bool visible) {
        EXPECT_TRUE(isMainThread());
        changes.push_back(visible);
    });
    Outcome plain;
    auto unhooked = SessionClient::create({.hooked = false})->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(plain));
    unhooked->resume();
    EXPECT_FALSE(ActivityIndicator::shared().isVisible());

    Outcome hooked;
    auto task = SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(hooked));
    task->resume();
    EXPECT_TRUE(ActivityIndicator::shared().isVisible());
    EXPECT_EQ(ActivityIndicator::shared().runningCount(), 1);
    task->cancel();
    unhooked->cancel();
    ASSERT_TRUE(runUntil([&] { return hooked.done && plain.done; }));
    EXPECT_FALSE(ActivityIndicator::shared().isVisible());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// Every task counts while it runs, hooked or not, data or download, until its completion has run: what lets the
// simulator await every request in flight whatever its server (pictures came from an unhooked client, and a wait
// ended before their replies).
TEST_F(HttpTest, EveryRunningTaskCountsUntilItsCompletionHasRun) {
    EXPECT_EQ(runningTaskCount(), 0);
    std::vector<int> countInCompletion;
    Outcome hooked, plain;
    auto unhooked = SessionClient::create({.hooked = false});
    auto a = SessionClient::create()->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(hooked));
    auto b = unhooked->dataTask(RequestBuilder::requestWithMethod("GET", url("/slow")), record(plain));
    bool downloaded = false;
    auto c = unhooked->downloadTask(RequestBuilder::requestWithMethod("GET", url("/files/report.pdf")),
                                    folder_.string(), [&](const DownloadResult&) {
                                        countInCompletion.push_back(runningTaskCount());
                                        downloaded = true;
                                    });
    EXPECT_EQ(runningTaskCount(), 0) << "a task counts from resume()";
    a->resume();
    b->resume();
    c->resume();
    EXPECT_EQ(runningTaskCount(), 3);
    ASSERT_TRUE(runUntil([&] { return downloaded; }));
    EXPECT_EQ(countInCompletion, std::vector<int>{2});  // no longer counted when its completion runs
    a->cancel();
    b->cancel();
    ASSERT_TRUE(runUntil([&] { return hooked.done && plain.done; }));
    EXPECT_EQ(runningTaskCount(), 0);
}

TEST_F(HttpTest, DownloadReportsProgressAndLandsUnderTheSuggestedName) {
    struct Case {
        std::string path;
        std::string expectedName;
    };
    for (const auto& c : {Case{"/files/report.pdf?x=1", "report.pdf"},
                          Case{"/files/a.bin?disposition=attachment%3B%20filename%3D%22..%2F..%2Fevil.txt%22", "evil.txt"}}) {
        std::mutex m;
        std::int64_t sum = 0, lastSoFar = 0, expected = 0;
        bool progressOnMain = false;
        bool done = false;
        std::optional<Response> response;
        std::string path;
        std::optional<NetError> error;
        auto client = SessionClient::create({.hooked = false});
        auto task = client->downloadTask(
            RequestBuilder::requestWithMethod("GET", url(c.path)), folder_.string(),
            [&](const DownloadResult& result) {
                done = true;
                if (result) {
                    response = result->response;
                    path = result->filePath;
                } else {
                    error = result.error();
                }
            },
            [&](std::int64_t now, std::int64_t soFar, std::int64_t exp) {
                std::lock_guard lock(m);
                if (isMainThread()) progressOnMain = true;
                sum += now;
                lastSoFar = soFar;
                expected = exp;
            });
        task->resume();
        ASSERT_TRUE(runUntil([&] { return done; }));
        ASSERT_FALSE(error) << error->description();
        std::lock_guard lock(m);
        EXPECT_EQ(sum, static_cast<std::int64_t>(kFileBody.size()));
        EXPECT_EQ(lastSoFar, sum);
        EXPECT_EQ(expected, sum);
        EXPECT_FALSE(progressOnMain);
        EXPECT_EQ(path, (folder_ / c.expectedName).string());
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kFileBody);
        EXPECT_EQ(filesInFolder(), (std::set<std::string>{c.expectedName}));  // no temporary file left
        stdfs::remove(path);
    }
}

TEST_F(HttpTest, FailedDownloadLeavesNoFileAndKeepsTheOldOne) {
    std::ofstream(folder_ / "missing.bin") << "previous";
    struct Case {
        std::string url;
        NetError::Kind kind;
    };
    for (const auto& c : {Case{url("/files/missing.bin"), NetError::Kind::BadStatus},
                          Case{"https://127.0.0.1:" + std::to_string(closedPort()) + "/files/missing.bin",
                               NetError::Kind::Transport}}) {
        bool done = false;
        std::string path = "unset";
        std::optional<NetError> error;
        SessionClient::create({.hooked = false})
            ->downloadTask(RequestBuilder::requestWithMethod("GET", c.url), folder_.string(),
                           [&](const DownloadResult& result) {
                               done = true;
                               path = result ? result->filePath : std::string();
                               if (!result) error = result.error();
                           })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return done; }));
        ASSERT_TRUE(error) << c.url;
        EXPECT_EQ(error->kind, c.kind);
        // A bad status keeps the response it came with; a transport failure has none.
        EXPECT_EQ(error->reply != nullptr, c.kind == NetError::Kind::BadStatus) << c.url;
        if (error->reply) {
            EXPECT_EQ(error->reply->response.statusCode, 404);
        }
        EXPECT_EQ(path, "");
        EXPECT_EQ(filesInFolder(), (std::set<std::string>{"missing.bin"}));
        std::ifstream in(folder_ / "missing.bin");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    }
}

TEST(SuggestedFilename, IsAPlainNameInsideTheFolder) {
    struct Case {
        std::string disposition, url, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"", "http://h/a/b/file.zip?x=1#f", "file.zip"},
             {"", "http://h/a/b%20c.txt", "b c.txt"},
             {"", "http://h/a/..%2F..%2Fpasswd", "passwd"},
             {"", "http://h/", "download"},
             {"", "http://h/a/..", "download"},
             {"attachment; filename=\"x;y.pdf\"", "http://h/other", "x;y.pdf"},
             {"attachment; filename=plain.txt", "http://h/other", "plain.txt"},
             {"attachment; filename=\"..\\\\..\\\\win.ini\"", "http://h/other", "win.ini"},
             {"attachment; filename=\"/etc/cron.d/job\"", "http://h/other", "job"},
             {"attachment; filename=\"a.txt\"; filename*=UTF-8''%E5%9F%8E.txt", "http://h/o", "\xE5\x9F\x8E.txt"},
             {"attachment; filename=\"..\"", "http://h/fallback.bin", "fallback.bin"},
             {"inline", "http://h/p/q.png", "q.png"},
         }) {
        Response r;
        r.url = c.url;
        if (!c.disposition.empty()) r.headers.push_back({"content-disposition", c.disposition});
        EXPECT_EQ(suggestedFilename(r, c.url), c.expected) << c.disposition << " " << c.url;
    }
}

TEST_F(HttpTest, SyncRequestReturnsAnyStatusAndFailsOnTransport) {
    Request req;
    req.url = url("/fail");
    auto r = syncRequest(req);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->first.statusCode, 500);
    EXPECT_EQ(text(r->second), "boom");

    Request post = RequestBuilder::requestWithMethod("POST", url("/echo"));
    post.body = bytes("{\"a\":1}");
    auto echoed = syncRequest(post);
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(text(echoed->second), "{\"a\":1}");

    req.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/";
    EXPECT_FALSE(syncRequest(req).ok());
}

// Sends each request (a method and its body; a GET has none) in turn to the server, one after the other. The requests
// are made first, so that each goes right after the reply before it: a connection idle past the client's reuse limit
// (a second) is not reused, and a large body copied in between on a slow, loaded machine took that long.
std::vector<Outcome> sendEach(RunLoop& loop, KeepAliveServer& server,
                              const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<Request> made;
    for (const auto& [method, body] : requests) {
        Request req = RequestBuilder::requestWithMethod(method, server.url("/p"));
        if (method != "GET") req.body = bytes(body);
        req.secretBearing = false;  // the raw-socket server speaks plain http
        made.push_back(std::move(req));
    }
    std::vector<Outcome> outcomes;
    for (Request& req : made) {
        Outcome out;
        SessionClient::create()->dataTask(std::move(req), record(out))->resume();
        EXPECT_TRUE(loop.runUntil([&] { return out.done; }, 15.0));
        outcomes.push_back(out);
    }
    return outcomes;
}

// Posts each body in turn to the server, one request after the other.
std::vector<Outcome> postEach(RunLoop& loop, KeepAliveServer& server, const std::vector<std::string>& bodies) {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const auto& body : bodies) requests.emplace_back("POST", body);
    return sendEach(loop, server, requests);
}

// A kept-alive connection that the server ended is found dead only when the next request is written to it (the
// fault: "Send failure: Broken pipe" and the network toast on a request soon after the previous one). The request
// never reached the server whole, so it goes again on a new connection, once, and the caller sees the reply. The
// body is larger than the sockets hold, so its writing is still going on when the connection is reset.
TEST_F(HttpTest, ARequestWhoseConnectionDiedWhileItWasWrittenGoesAgainOnANewOne) {
    using Then = KeepAliveServer::Then;
    KeepAliveServer server([](int n) { return n == 2 ? Then::ResetOnHead : Then::Answer; });
    const std::string large(16 << 20, 'x');
    const auto outcomes = postEach(*loop_, server, {"first", large, "third"});
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_FALSE(outcomes[i].error) << i << ": " << (outcomes[i].error ? outcomes[i].error->message : "");
        EXPECT_TRUE(outcomes[i].response && outcomes[i].response->statusCode == 200) << i;
    }
    EXPECT_GE(server.connections(), 2);  // the request's own, after the one that died
    // Each once, whole (by their sizes: the large one is not worth printing).
    std::vector<std::size_t> sizes;
    for (const auto& body : server.bodies()) sizes.push_back(body == large || body.size() < 16 ? body.size() : 1);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, large.size(), 5}));
}

// A GET on a kept-alive connection that the server ended (reset as the request came) goes again on a new
// connection; what that attempt meets is what the caller hears. The fault: its reply, broken off in turn, was
// reported as the dead connection's "Send failure: Broken pipe" (or "Recv failure"), the first error the transfer
// library kept, which read as if the request had never been sent again.
TEST_F(HttpTest, ARequestSentAgainOnANewConnectionReportsThatAttemptsOutcome) {
    using Then = KeepAliveServer::Then;
    KeepAliveServer server(
        [](int n) { return n == 1 ? Then::Answer : n == 2 ? Then::ResetOnHead : Then::AnswerShort; });
    std::vector<Outcome> outcomes;
    for (const char* path : {"/first", "/second"}) {
        Request req = RequestBuilder::requestWithMethod("GET", server.url(path));
        req.secretBearing = false;  // the raw-socket server speaks plain http
        Outcome out;
        SessionClient::create()->dataTask(req, record(out))->resume();
        ASSERT_TRUE(loop_->runUntil([&] { return out.done; }, 15.0));
        outcomes.push_back(out);
    }
    EXPECT_FALSE(outcomes[0].error);
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(outcomes[1].error->code, 18) << outcomes[1].error->message;  // a partial reply
    for (const char* stale : {"Send failure", "Recv failure", "Broken pipe", "reset"})
        EXPECT_EQ(outcomes[1].error->message.find(stale), std::string::npos) << outcomes[1].error->message;
}

// A request that went whole, after which its connection broke without a reply, may have been acted on: it is a
// failure and is not sent again, neither by the transfer library's own retry nor by ours.
TEST_F(HttpTest, ARequestTheServerReceivedBeforeTheConnectionBrokeIsNotSentTwice) {
    using Then = KeepAliveServer::Then;
    KeepAliveServer server([](int n) { return n == 2 ? Then::ResetUnanswered : Then::Answer; });
    const auto outcomes = postEach(*loop_, server, {"first", "second"});
    EXPECT_FALSE(outcomes[0].error);
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_EQ(outcomes[1].error->kind, NetError::Kind::Transport);
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{"first", "second"}));
}

// A request that went whole on a kept-alive connection the server was closing, which ended without a byte back:
// an idempotent one goes again once on a new connection and the caller sees the reply (the fault: transport error
// 65, the transfer library's own retry refused for a body it cannot rewind); a POST (an order, a payment) may have
// been acted on and is never sent a second time.
TEST_F(HttpTest, AnIdempotentRequestMeetingAClosingConnectionGoesAgainOnceAPostNever) {
    using Then = KeepAliveServer::Then;
    struct Case {
        const char* method;
        bool answered;
    };
    for (const Case c : {Case{"GET", true}, Case{"PUT", true}, Case{"DELETE", true}, Case{"POST", false}}) {
        SCOPED_TRACE(c.method);
        KeepAliveServer server([](int n) { return n == 2 ? Then::ResetUnanswered : Then::Answer; });
        const auto outcomes = sendEach(*loop_, server, {{"POST", "first"}, {c.method, "second"}});
        EXPECT_FALSE(outcomes[0].error);
        const std::string second = std::string(c.method) == "GET" ? "" : "second";
        if (c.answered) {
            EXPECT_FALSE(outcomes[1].error) << outcomes[1].error->code << " " << outcomes[1].error->message;
            EXPECT_GE(server.connections(), 2);
            EXPECT_EQ(server.bodies(), (std::vector<std::string>{"first", second, second}));
        } else {
            ASSERT_TRUE(outcomes[1].error);
            EXPECT_EQ(server.bodies(), (std::vector<std::string>{"first", second}));
        }
    }
}

// A kept-alive connection is reused only while the server surely still keeps it: the client's idle limit stays
// well below the time the sandbox's host keeps an idle connection open (the fault: the client reused connections
// idle for up to two minutes, the host ended them after one second, and a request written as the host closed its
// connection failed).
TEST(KeepAlive, TheClientsIdleLimitIsWellBelowTheHosts) {
    EXPECT_LE(kReuseIdleLimitSeconds + 2, sandbox::HttpHost::kKeepAliveSeconds);
    EXPECT_GE(kReuseIdleLimitSeconds, 1);
    Request request;
    for (const char* method : {"GET", "HEAD", "OPTIONS", "PUT", "DELETE"}) {
        request.method = method;
        EXPECT_TRUE(isIdempotent(request)) << method;
    }
    request.method = "POST";
    EXPECT_FALSE(isIdempotent(request));
}

}  // namespace
