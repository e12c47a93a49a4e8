// The operator's server and the push-registration server on loopback.
//
// Both speak the sealed envelope over HTTPS (sandbox/host/authority.h): POST "ac/ps" carries the sealed
// JSON request envelope as text; the reply is the sealed JSON reply. The
// operator server also takes uploads on "ac/pb" (length-prefixed parts, the
// first the sealed envelope) and keeps sessions like a servlet container: a
// request without a known "JSESSIONID" cookie opens a new session and gets a
// "Set-Cookie". Every request is recorded for tests to inspect.
//
// Handlers run on the server's worker threads. All public members are thread safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/faults.h"
#include "sandbox/host/headers.h"
#include "sandbox/keys.h"

namespace sandbox {

using Json = nlohmann::ordered_json;

// One request as the server saw it.
struct Received {
    std::string path;               // "/ac/ps" or "/ac/pb"
    Headers headers;
    std::string body;               // raw request body
    std::string opened;             // the opened envelope text ("" when it did not open)
    bool sealOk = false;            // the seal opened and its digest matched
    Json envelope;                  // the parsed envelope (null when not parsed)
    std::string serMethod;          // "" when absent
    std::vector<std::string> parts; // upload parts after the envelope ("ac/pb")
    std::string cookie;             // the request's "Cookie" header, as sent
    std::string sessionId;          // the session that served it ("" when none was used)
    bool newSession = false;        // the session was opened by this request
    bool tokenMatched = false;      // the envelope's "token" equals the session's token
    std::string sessionUser;        // the user id a successful "user.login" of the session named ("" when none)
    int status = 0;                 // HTTP status of the answer
};

// What a handler answers. By default: status 200, `body` written as JSON and
// sealed with the server's body key, "text/plain; charset=utf-8".
struct Reply {
    int status = 200;
    Json body = Json::object();
    HeaderList headers;                   // extra header fields
    bool sealed = true;                   // false: send the text as it is
    std::optional<std::string> text;      // send this text instead of `body`
    std::optional<std::string> key;       // seal with this key instead of the server's
    std::string contentType = "text/plain; charset=utf-8";
    // When set, the reply is sent piece by piece instead: each call, on the server's worker thread, gives the
    // next piece to write, or none to end the reply (a test drips a reply that never ends with it).
    std::function<std::optional<std::string>()> pieces;

    // {"result":"OK","resultMsg":"","msg":msg}
    static Reply ok(Json msg = Json::object());
    // {"result":result,"resultMsg":message}
    static Reply failure(std::string result, std::string message);
};

using Handler = std::function<Reply(const Received&)>;

// The request's first parameter object; an empty object when it has none.
Json parameters(const Received& r);
// The text member `name` of the request's first parameter object; "" when it is missing or not a text.
std::string parameter(const Received& r, const char* name);

// What the sandbox keeps of a session id or token: its SHA-256 digest as hexadecimal text. Sessions are looked up
// by it, so kept state never holds a live id or token.
std::string tokenDigest(std::string_view token);

// The pictures `reply` names: each picture path ("/img/a.png", made absolute on the server, query left out) with
// what its object calls it (its "title", "name", "typeName", "cardName", "salesTitle" or "nickName", else the
// file's name). `origin` ("https://127.0.0.1:PORT") is the server's own: its addresses count as paths, others' do
// not. At most 1000 pictures, 32 levels deep.
std::vector<std::pair<std::string, std::string>> replyPictures(const Json& reply, const std::string& origin);

// The common server of the sealed envelope. Use OperatorServer or PushServer.
class SealedServer {
public:
    virtual ~SealedServer();
    SealedServer(const SealedServer&) = delete;
    SealedServer& operator=(const SealedServer&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free port.
    pf::Result<void> start(int port = 0);
    void stop();
    bool running() const;
    int port() const;
    // "https://127.0.0.1:PORT/"; the endpoints are base() + "ac/ps" and base() + "ac/pb".
    std::string base() const;

    // Answers requests whose "serMethod" is `method`; replaces an earlier handler.
    void on(const std::string& method, Handler handler);
    // Answers each method with the reply object of "<method>.json" in `folder`.
    // Returns how many fixtures were loaded; a file that is not a JSON object is an error.
    pf::Result<int> loadFixtures(const std::string& folder);

    std::vector<Received> received() const;
    // The last request whose "serMethod" is `method` (none when none came since the last clearReceived()).
    std::optional<Received> lastReceived(const std::string& method) const;
    void clearReceived();

    // Serves `content` on GET `path` ("/patch/p1.zip"); other paths answer 404. Every GET's path is recorded. A PNG
    // or JPEG file (by its name's ending) goes out as that picture type, an HTML page as one, anything else as plain
    // bytes, unless `type` names the content type.
    void serveFile(const std::string& path, std::string content, std::string type = {});
    // Serves on GET `path` what `make` makes, made at the first request and kept (a file served by serveFile takes
    // its place). `make` runs on a worker thread, once, without holding up other requests.
    void serveMade(const std::string& path, std::function<std::string()> make);
    // A picture for a path that replies name, with the caption that says what it shows.
    using PictureMaker = std::function<std::string(const std::string& path, const std::string& caption)>;
    // From now on every picture a reply names (a member whose text is a path of this server, or a path without a
    // host, ending in .png, .jpg or .jpeg) and that nothing serves yet is served as `make` makes it at its first
    // request (serveMade), captioned with what the reply calls it (see replyPictures). So are those of the fixtures
    // loaded after it.
    void servePicturesOfReplies(PictureMaker make);
    // Serves every file under `folder` at its path inside it ("img/home/a.png" on GET "/img/home/a.png"). Returns
    // how many; an error when the folder cannot be read.
    pf::Result<int> serveFolder(const std::string& folder);

    // The sessions with a signed-in user (the digests of the id and tokens, the user), as state to keep: a restart
    // that restores them serves the handset's kept cookie and token as before, but puts no tokens into replies
    // (it knows only their digests) until the next sign-in issues new ones. Sessions nobody signed in on are not
    // kept.
    Json sessionState() const;
    // Replaces the kept sessions with `state` (a list as sessionState() gives; null: none); false, nothing
    // changed, when it is not one.
    bool restoreSessions(const Json& state);
    // Called after a sign-in changed the sessions, on the worker thread that served it, no lock held.
    void onSessionsChanged(std::function<void()> changed);
    std::vector<std::string> fileRequests() const;

    // Faults of what follows, on "ac/ps" and "ac/pb" (the simulator's monkey and tests inject them): the next
    // `count` requests answer HTTP 500 without reaching a handler; the next `count` replies leave `seconds` late
    // (real time); while down (the network is off) every request answers 503 without reaching a handler.
    void failNext(int count);
    void slowNext(int count, double seconds);
    void setDown(bool down);
    InjectedFaults& faults();

protected:
    struct Options {
        std::string key;           // body key
        std::string appKeyHeader;  // required header name ("" = none)
        std::string appKey;        // its required value
        bool uploads = false;      // serve "ac/pb"
        bool sessions = false;     // cookies and tokens
        std::shared_ptr<const Authority> authority;  // whose server certificate it presents (null: the process's)
    };
    explicit SealedServer(Options options);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The operator's server: "ac/ps" and "ac/pb" sealed with the body key, sessions.
// "sys.ios.patch" answers that no patch is published. Unknown methods answer {"result":"ERR_METHOD"}. A successful
// "user.login" issues a fresh "token" and "uasToken" for the session and signs its user
// ("msg"."userObj"."id") in on the session (Received::sessionUser); the session's tokens
// go into every reply whose "msg" is a dictionary, unless the handler set them
// (a handler's values then become the session's) or the session was restored (see sessionState()).
class OperatorServer : public SealedServer {
public:
    // Presents `authority`'s server certificate; the process's authority (Authority::shared()) when null.
    explicit OperatorServer(const Keys& keys, std::shared_ptr<const Authority> authority = nullptr);
};

// The push-registration server: "ac/ps" sealed with the push body key; the
// "APPKEY" header must equal the push application key (HTTP 401 otherwise).
// "push.subscribe" answers {"result":"OK"}.
class PushServer : public SealedServer {
public:
    explicit PushServer(const Keys& keys, std::shared_ptr<const Authority> authority = nullptr);
};

}  // namespace sandbox
