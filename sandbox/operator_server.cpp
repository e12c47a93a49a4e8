/*
 * Answers sealed JSON requests over HTTP with handlers registered by method name. serve() takes a
 * POST through injected faults, the application key, upload framing, unsealing, the session, the
 * handler and sealing again, in that order; a refusal on the way is plain text and is recorded
 * too. A GET is answered from a table of files, some made at their first request. One
 * non-recursive mutex guards the tables and logs, and it is released while handlers, picture
 * makers and change callbacks run, so these can call the server's own methods. OperatorServer and
 * PushServer differ in their options and default handler.
 */
#include "sandbox/operator_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/crypto/crypto.h"
#include "platform/foundation/paths.h"
#include "sandbox/host/http_host.h"
#include "sandbox/sealing.h"

namespace sandbox {
namespace {

constexpr const char* kSessionCookie = "JSESSIONID";
constexpr std::size_t kIdBytes = 16;
constexpr const char* kPlainText = "text/plain; charset=utf-8";

// Upload framing: parts of a 4-byte big-endian length followed by that many bytes,
// with nothing between or after them. No value when the body does not split exactly.
std::optional<std::vector<std::string>> splitParts(const std::string& body) {
    // The bytes 00 00 00 02 68 69 give the single part "hi". An empty body gives an empty list
    // rather than no value, which is why serve() tests for both.
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos < body.size()) {
        // `pos` never passes the end, so the difference cannot wrap, while adding a length close
        // to 2^32 to `pos` could overflow where size_t has 32 bits.
        if (body.size() - pos < 4) return std::nullopt;
        std::uint32_t length = 0;
        // The cast keeps a byte of 0x80 or more from being sign-extended and setting the higher
        // bits. The bytes 00 00 01 02 give 258.
        for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(body[pos + i]);
        pos += 4;
        if (body.size() - pos < length) return std::nullopt;
        parts.emplace_back(body, pos, length);
        pos += length;
    }
    return parts;
}

// The value of `name` in a "Cookie" header ("a=1; JSESSIONID=abc"), "" when absent.
std::string cookieValue(std::string_view header, std::string_view name) {
    // Each turn cuts one pair off the front of the header, so the loop ends; the last pair has no
    // semicolon and leaves the header empty.
    while (!header.empty()) {
        auto end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        // Only the first '=' separates, so a value may contain further ones. When a name occurs
        // twice, the first one counts.
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    }
    return {};
}

// What a served file is, by its name's ending.
const char* fileType(std::string_view path) {
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".jpg") || path.ends_with(".jpeg")) return "image/jpeg";
    if (path.ends_with(".html")) return "text/html; charset=utf-8";
    // Names with other endings, such as a design order's ".card" file, go out as plain bytes.
    return "application/octet-stream";
}

// By default dump() throws on text that is not valid UTF-8; with `replace` such bytes become the
// replacement character and the reply can still be sent. The -1 means no line breaks or
// indentation.
std::string jsonText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A value that is not an object, a missing member and a member that is not a string all give "",
// so callers need no type checks of their own.
std::string textMember(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A sign-in succeeded when the envelope and, where present, the reply's own result say OK.
bool signedIn(const Json& body) {
    // The envelope must say exactly "OK", while the inner result may be in any case:
    // {"result":"OK","msg":{"result":"ok"}} is a success, and an inner "FAIL" is not. Without an
    // inner result the envelope decides alone.
    if (textMember(body, "result") != "OK") return false;
    auto msg = body.find("msg");
    if (msg == body.end() || !msg->is_object() || !msg->contains("result")) return true;
    std::string result = textMember(*msg, "result");
    for (auto& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result == "OK";
}

bool isPicturePath(std::string_view path) {
    std::string lowered(path);
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered.ends_with(".png") || lowered.ends_with(".jpg") || lowered.ends_with(".jpeg");
}

// Walks the value depth first and appends a path and caption for each picture it names. The limits
// on depth and count bound the recursion and the list, whatever the reply holds.
void collectPictures(const Json& value, const std::string& origin, int depth,
                     std::vector<std::pair<std::string, std::string>>& out) {
    constexpr int kMaxDepth = 32;
    constexpr std::size_t kMaxPictures = 1000;
    if (depth > kMaxDepth || out.size() >= kMaxPictures) return;
    if (value.is_array()) {
        for (const auto& item : value) collectPictures(item, origin, depth + 1, out);
        return;
    }
    if (!value.is_object()) return;
    // The first non-empty name in this order captions the pictures held directly by this object.
    // Nested objects look for their own, so a card's name does not spread to its faces.
    std::string caption;
    for (const char* name : {"title", "name", "typeName", "cardName", "salesTitle", "nickName"})
        if (caption.empty()) caption = textMember(value, name);
    for (const auto& [key, member] : value.items()) {
        if (!member.is_string()) {
            collectPictures(member, origin, depth + 1, out);
            continue;
        }
        // The query and fragment are cut off first, then this server's own origin, so a link to it
        // with the path "/mall/c1.png?v=2" becomes "/mall/c1.png". A text that still contains
        // "://" belongs to another host and is skipped.
        std::string path = member.get<std::string>();
        path = path.substr(0, path.find_first_of("?#"));
        if (!origin.empty() && path.starts_with(origin + "/")) path = path.substr(origin.size());
        if (path.find("://") != std::string::npos || path.empty() || path.size() > 512 || !isPicturePath(path))
            continue;
        if (path.front() != '/') path.insert(path.begin(), '/');
        // "/mall/c1.png" has its last slash at 5 and its last dot at 8, so the stem is the 8 - 5 -
        // 1 = 2 characters "c1". The slash put in front above makes sure that one is found.
        const std::size_t slash = path.rfind('/');
        std::string stem = path.substr(slash + 1, path.rfind('.') - slash - 1);
        // Checked again here because one object can add several pictures after the check at the
        // top.
        if (out.size() < kMaxPictures) out.emplace_back(path, caption.empty() ? stem : caption);
    }
}

}  // namespace

// The list may name the same path twice; servePicturesOf() drops the repeats. With an empty
// `origin`, links that carry a host are left out.
std::vector<std::pair<std::string, std::string>> replyPictures(const Json& reply, const std::string& origin) {
    std::vector<std::pair<std::string, std::string>> out;
    collectPictures(reply, origin, 0, out);
    return out;
}

// Session ids and tokens are looked up and compared by this digest, which lets sessionState() give
// out sessions without the values themselves.
std::string tokenDigest(std::string_view token) { return pf::crypto::hex(pf::crypto::sha256(token)); }

// A request's parameters are the first element of the envelope's "parameters" array. Any other
// shape gives an empty object, so parameter() then finds nothing and returns "".
Json parameters(const Received& r) {
    auto params = r.envelope.find("parameters");
    if (params == r.envelope.end() || !params->is_array() || params->empty() || !(*params)[0].is_object())
        return Json::object();
    return (*params)[0];
}

std::string parameter(const Received& r, const char* name) {
    // The named copy is needed: parameters() returns by value, and an iterator into a temporary
    // would dangle on the next line.
    const Json first = parameters(r);
    auto it = first.find(name);
    return it != first.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Reply Reply::ok(Json msg) {
    Reply reply;
    reply.body = Json{{"result", "OK"}, {"resultMsg", ""}, {"msg", std::move(msg)}};
    return reply;
}

// A failure has no "msg", so applySession() finds no dictionary in it and adds no tokens.
Reply Reply::failure(std::string result, std::string message) {
    Reply reply;
    reply.body = Json{{"result", std::move(result)}, {"resultMsg", std::move(message)}};
    return reply;
}

// Holds the server's tables and the path of a request through them. The methods here that touch
// the tables lock the mutex themselves, so none of those may be called with it held.
struct SealedServer::Impl {
    // Each token is stored beside its digest; setToken() writes the two together so that they keep
    // agreeing.
    struct Session {
        std::string token;     // as issued; "" in a restored session, of which only the digests are kept
        std::string uasToken;
        std::string tokenDigest;
        std::string uasTokenDigest;
        std::string userId;
    };

    Options options;
    HttpHost host;

    mutable std::mutex mutex;  // guards what follows
    std::map<std::string, Handler> handlers;
    std::map<std::string, Session> sessions;  // by the digest of the session id
    std::vector<Received> received;
    struct File {
        std::string content, type;
    };
    std::map<std::string, File> files;  // by path, served on GET
    std::map<std::string, std::function<std::string()>> makers;  // by path, files made at their first GET
    std::map<std::string, std::shared_future<std::string>> making;  // by path, files being made now
    PictureMaker pictureMaker;  // for the pictures replies name

    // The file served on GET `path`, made now when it is made at its first request: made once, without the server's
    // lock (which every request takes), so a picture being made holds up no other request; a request for it while
    // it is made waits for it. Nothing for a path nothing serves.
    std::optional<File> obtain(const std::string& path) {
        // A path moves from `makers` to `making` to `files`, and each move happens within one hold
        // of the lock, so a second request finds it in one of the three tables and does not start
        // the maker again.
        std::function<std::string()> make;
        std::promise<std::string> made;
        {
            std::unique_lock lock(mutex);
            if (auto file = files.find(path); file != files.end()) return file->second;
            if (auto under = making.find(path); under != making.end()) {
                // The future is copied because the maker's thread erases the table's entry when it
                // is done; the copy keeps the shared result alive. The lock must be released
                // before get(), as that thread needs it to finish.
                auto ready = under->second;
                lock.unlock();
                return File{ready.get(), fileType(path)};
            }
            auto maker = makers.find(path);
            if (maker == makers.end()) return std::nullopt;
            make = std::move(maker->second);
            makers.erase(maker);
            making[path] = made.get_future().share();
        }
        std::string content = make();
        File file{content, fileType(path)};
        {
            std::lock_guard lock(mutex);
            // emplace() does not overwrite, so a file set for this path with serveFile() while the
            // maker ran stays in the table.
            files.emplace(path, file);
            making.erase(path);
        }
        // Waiting requests hold their own futures and get the content from here, although the
        // table's entry is already gone.
        made.set_value(std::move(content));
        return file;
    }

    // Serves the pictures `body` names that nothing serves yet, made at their first request.
    void servePicturesOf(const Json& body) {
        std::lock_guard lock(mutex);
        if (!pictureMaker) return;
        for (const auto& picture : replyPictures(body, host.origin())) {
            // Files and makers already registered take precedence, and a path named twice in one
            // reply is added once.
            if (files.count(picture.first) || makers.count(picture.first)) continue;
            // The maker runs later and without the lock, so it owns copies of the function and of
            // the path and caption.
            makers[picture.first] = [make = pictureMaker, picture] { return make(picture.first, picture.second); };
        }
    }
    std::vector<std::string> fileRequests;
    std::function<void()> sessionsChanged;
    InjectedFaults faults;

    // Both tokens are new and the user is empty, which means nobody is signed in until
    // applySession() fills it in.
    static Session freshSession() {
        Session session;
        setToken(session.token, session.tokenDigest, detail::randomHex(kIdBytes));
        setToken(session.uasToken, session.uasTokenDigest, detail::randomHex(kIdBytes));
        return session;
    }
    static void setToken(std::string& token, std::string& digest, std::string value) {
        // The digest is taken first, because the next line moves the value away.
        digest = tokenDigest(value);
        token = std::move(value);
    }

    void record(Received r) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(r));
    }

    // Ends a request early with an unsealed plain text. The request is recorded with whatever had
    // been read by then, so received() shows refused requests too.
    void refuse(Received r, httplib::Response& res, int status, const std::string& why) {
        r.status = status;
        res.status = status;
        res.set_content(why, kPlainText);
        record(std::move(r));
    }

    // Opens or resumes the request's session and notes whether its token matched.
    void attachSession(Received& r) {
        std::lock_guard lock(mutex);
        std::string id = cookieValue(r.cookie, kSessionCookie);
        // The table is keyed by digest, so the cookie's id is hashed before the lookup. An id the
        // table does not know is not adopted: the request gets a new session under a new random
        // id.
        auto it = id.empty() ? sessions.end() : sessions.find(tokenDigest(id));
        if (it == sessions.end()) {
            id = detail::randomHex(kIdBytes);
            it = sessions.emplace(tokenDigest(id), freshSession()).first;
            r.newSession = true;
        }
        r.sessionId = id;
        r.sessionUser = it->second.userId;
        auto token = r.envelope.find("token");
        // A missing token or one that is not a string counts as no match. The result is only noted
        // on the request; the request goes on to its handler either way.
        r.tokenMatched = token != r.envelope.end() && token->is_string() &&
                         pf::crypto::equalInConstantTime(tokenDigest(token->get<std::string>()),
                                                         it->second.tokenDigest);
    }

    // Puts the session's tokens into a reply whose "msg" is a dictionary. A successful
    // sign-in issues new ones; tokens that the handler set become the session's. A restored session's tokens are
    // known by their digests only and are not put in.
    // Returns whether a sign-in changed the session.
    bool applySession(const Received& r, Reply& reply) {
        if (reply.text || !reply.body.is_object()) return false;
        std::lock_guard lock(mutex);
        // The index operator adds an empty session if restoreSessions() has replaced the table
        // while the handler was running.
        auto& session = sessions[tokenDigest(r.sessionId)];
        auto msg = reply.body.find("msg");
        const bool signIn = r.serMethod == "user.login" && signedIn(reply.body);
        // A successful sign-in replaces both tokens and the user at once. The user is the "id" of
        // the reply's "userObj"; without one the session has new tokens but nobody signed in.
        if (signIn) {
            session = freshSession();
            if (msg != reply.body.end() && msg->is_object())
                if (auto user = msg->find("userObj"); user != msg->end()) session.userId = textMember(*user, "id");
        }
        if (msg == reply.body.end() || !msg->is_object()) return signIn;
        const std::tuple<const char*, std::string*, std::string*> tokens[] = {
            {"token", &session.token, &session.tokenDigest},
            {"uasToken", &session.uasToken, &session.uasTokenDigest}};
        // For each token there are three cases: a reply without it gets the session's, a text set
        // by the handler becomes the session's, and a value of another type is left alone. A
        // restored session has no token text, hence the test for empty.
        for (const auto& [name, value, digest] : tokens) {
            auto set = msg->find(name);
            if (set == msg->end()) {
                if (!value->empty()) (*msg)[name] = *value;
            } else if (set->is_string()) {
                setToken(*value, *digest, set->get<std::string>());
            }
        }
        return signIn;
    }

    Reply dispatch(const Received& r) {
        // The handler is copied and runs without the lock, because handlers call back into the
        // server: a design order, for one, publishes its files through serveFile().
        Handler handler;
        {
            std::lock_guard lock(mutex);
            auto it = handlers.find(r.serMethod);
            if (it != handlers.end()) handler = it->second;
        }
        if (!handler) return Reply::failure("ERR_METHOD", "unknown method: " + r.serMethod);
        try {
            return handler(r);
        } catch (const std::exception& e) {
            // An exception becomes an ordinary reply with status 500, so it still passes through
            // the session, sealing and recording steps of serve().
            Reply reply = Reply::failure("ERR_SERVER", e.what());
            reply.status = 500;
            return reply;
        }
    }

    // Handles one POST from its raw body to the recorded reply. `upload` says that the body is
    // framed into parts, of which the first is the sealed envelope.
    void serve(const httplib::Request& req, httplib::Response& res, bool upload) {
        Received r;
        r.path = req.path;
        r.headers = detail::toHeaders(req.headers);
        r.body = req.body;
        r.cookie = r.headers.get("Cookie");
        // Faults come before any check, so an injected failure is answered even to a request that
        // would have been refused anyway.
        const auto [faultStatus, late] = faults.take();
        if (faultStatus != 0) return refuse(std::move(r), res, faultStatus, "injected fault");
        faults.holdLate(late);

        // The check applies only when a header name is configured: PushServer sets one, while
        // OperatorServer leaves it empty.
        if (!options.appKeyHeader.empty() &&
            (!r.headers.has(options.appKeyHeader) || r.headers.get(options.appKeyHeader) != options.appKey))
            return refuse(std::move(r), res, 401, "application key refused");

        std::string sealed = r.body;
        if (upload) {
            auto parts = splitParts(r.body);
            if (!parts || parts->empty()) return refuse(std::move(r), res, 400, "malformed upload framing");
            // The first part is opened as the envelope, and the others go to the handler as they
            // arrived. `r.body` keeps the whole upload for the record.
            sealed = std::move(parts->front());
            r.parts.assign(std::make_move_iterator(parts->begin() + 1), std::make_move_iterator(parts->end()));
        }

        auto opened = open(sealed, options.key);
        if (!opened) return refuse(std::move(r), res, 400, "bad seal");
        r.sealOk = true;
        r.opened = std::move(*opened);
        r.envelope = detail::parseJson(r.opened);
        if (!r.envelope.is_object()) {
            // Text that does not parse to an object is not left in the record; `opened` still
            // shows what was sent.
            r.envelope = nullptr;
            return refuse(std::move(r), res, 400, "envelope is not a JSON object");
        }
        r.serMethod = textMember(r.envelope, "serMethod");
        if (options.sessions) attachSession(r);

        Reply reply = dispatch(r);
        // Registered before the reply goes out, so a client that asks for a picture as soon as it
        // reads the reply finds it served.
        if (!reply.text) servePicturesOf(reply.body);
        // Runs after the handler, because the handler may have set tokens that the session must
        // take over. The callback is called without the lock, so it can call sessionState().
        if (options.sessions && applySession(r, reply)) {
            std::function<void()> changed;
            {
                std::lock_guard lock(mutex);
                changed = sessionsChanged;
            }
            if (changed) changed();
        }

        std::string text = reply.text ? *reply.text : jsonText(reply.body);
        // A reply may bring its own key; otherwise it is sealed with the key that opened the
        // request.
        if (reply.sealed) text = seal(text, reply.key ? *reply.key : options.key);
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (r.newSession)
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + r.sessionId + "; Path=/; HttpOnly");
        res.status = reply.status;
        if (reply.pieces) {
            // httplib calls the provider after this function has returned, so it holds its own
            // copy of `pieces`. Each call sends one piece, and an empty result ends the body.
            res.set_chunked_content_provider(reply.contentType,
                                             [pieces = reply.pieces](size_t, httplib::DataSink& sink) {
                                                 auto piece = pieces();
                                                 if (!piece) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(piece->data(), piece->size());
                                             });
        } else {
            res.set_content(text, reply.contentType);
        }
        r.status = reply.status;
        // Recorded last, so a handler that asks for lastReceived() does not find the request it is
        // answering.
        record(std::move(r));
    }
};

SealedServer::SealedServer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

// The routes hold a plain pointer to the implementation, so the host is stopped before that is
// destroyed.
SealedServer::~SealedServer() { stop(); }

InjectedFaults& SealedServer::faults() { return impl_->faults; }
void SealedServer::failNext(int count) { impl_->faults.failNext(count); }
void SealedServer::slowNext(int count, double seconds) { impl_->faults.slowNext(count, seconds); }
void SealedServer::setDown(bool down) { impl_->faults.setDown(down); }

pf::Result<void> SealedServer::start(int port) {
    Impl* impl = impl_.get();
    impl->faults.setServing(true);
    return impl->host.start(port, impl->options.authority, [impl](httplib::Server& server) {
        server.Post("/ac/ps", [impl](const httplib::Request& req, httplib::Response& res) {
            impl->serve(req, res, false);
        });
        // Without uploads the path has no POST route at all, as in PushServer.
        if (impl->options.uploads) {
            server.Post("/ac/pb", [impl](const httplib::Request& req, httplib::Response& res) {
                impl->serve(req, res, true);
            });
        }
        // This pattern matches every path. The path is logged before the lookup, so fileRequests()
        // lists the requests answered with 404 too.
        server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(impl->mutex);
                impl->fileRequests.push_back(req.path);
            }
            auto file = impl->obtain(req.path);
            if (!file) {
                res.status = 404;
                return;
            }
            res.set_content(file->content, file->type);
        });
    });
}

// Replaces an earlier file at the path. It also wins over a maker still waiting there, because
// obtain() looks into `files` first.
void SealedServer::serveFile(const std::string& path, std::string content, std::string type) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[path] = Impl::File{std::move(content), type.empty() ? fileType(path) : std::move(type)};
}

// Affects the replies sent and fixtures loaded from now on; an empty function turns it off for
// them.
void SealedServer::servePicturesOfReplies(PictureMaker make) {
    std::lock_guard lock(impl_->mutex);
    impl_->pictureMaker = std::move(make);
}

// Registers a file to be made at its first request. A path that already has a file keeps serving
// that one.
void SealedServer::serveMade(const std::string& path, std::function<std::string()> make) {
    std::lock_guard lock(impl_->mutex);
    impl_->makers[path] = std::move(make);
}

pf::Result<int> SealedServer::serveFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int served = 0;
    // The overloads with an error code end the loop on a failure instead of throwing; the error is
    // reported after it.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto content = pf::fs::readText(it->path().string());
        // An unreadable file ends the call with its error, but the files read before it stay
        // served.
        if (!content) return content.error();
        // The path is relative to the folder and uses forward slashes on every platform: "a/b.png"
        // below the folder is served at "/a/b.png".
        serveFile("/" + it->path().lexically_relative(folder).generic_string(), std::move(*content));
        ++served;
    }
    if (ec) return pf::makeError("cannot read the folder " + folder + ": " + ec.message());
    return served;
}

// Gives only the sessions with a signed-in user, and of them only digests, so the ids and tokens
// cannot be read back from the result.
Json SealedServer::sessionState() const {
    std::lock_guard lock(impl_->mutex);
    Json list = Json::array();
    for (const auto& [id, session] : impl_->sessions) {
        if (session.userId.empty()) continue;
        list.push_back(Json{{"idDigest", id},
                            {"tokenDigest", session.tokenDigest},
                            {"uasTokenDigest", session.uasTokenDigest},
                            {"userId", session.userId}});
    }
    return list;
}

// Builds the new table first and swaps it in at the end, so a malformed entry returns false and
// leaves the current sessions alone. Null clears them.
bool SealedServer::restoreSessions(const Json& state) {
    if (!state.is_array() && !state.is_null()) return false;
    std::map<std::string, Impl::Session> sessions;
    for (const auto& entry : state.is_null() ? Json::array() : state) {
        if (!entry.is_object()) return false;
        std::string fields[4];
        const char* names[] = {"idDigest", "tokenDigest", "uasTokenDigest", "userId"};
        for (int i = 0; i < 4; ++i) {
            auto it = entry.find(names[i]);
            if (it == entry.end() || !it->is_string()) return false;
            fields[i] = it->get<std::string>();
        }
        // The id's digest and the user are required, while the token digests may be empty.
        if (fields[0].empty() || fields[3].empty()) return false;
        // The token texts stay empty because only digests were kept. A client's token still
        // matches by digest, but replies do not repeat it.
        sessions[fields[0]] = Impl::Session{{}, {}, fields[1], fields[2], fields[3]};
    }
    std::lock_guard lock(impl_->mutex);
    impl_->sessions = std::move(sessions);
    return true;
}

void SealedServer::onSessionsChanged(std::function<void()> changed) {
    std::lock_guard lock(impl_->mutex);
    impl_->sessionsChanged = std::move(changed);
}

std::vector<std::string> SealedServer::fileRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fileRequests;
}

void SealedServer::stop() {
    impl_->faults.setServing(false);
    impl_->host.stop();
}
bool SealedServer::running() const { return impl_->host.running(); }
int SealedServer::port() const { return impl_->host.port(); }
std::string SealedServer::base() const { return impl_->host.origin() + "/"; }

// A later registration replaces an earlier one, which lets a fixture or a test override the
// handlers the constructors set.
void SealedServer::on(const std::string& method, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[method] = std::move(handler);
}

pf::Result<int> SealedServer::loadFixtures(const std::string& folder) {
    auto fixtures = detail::readJsonFolder(folder);
    if (!fixtures) return fixtures.error();
    for (auto& [method, body] : *fixtures) {
        // Must come before the next statement, which moves the body into the handler.
        impl_->servePicturesOf(body);

        on(method, [body = std::move(body)](const Received&) {
            Reply reply;
            // Each request gets its own copy, because applySession() may write tokens into the
            // reply's body.
            reply.body = body;
            return reply;
        });
    }
    return static_cast<int>(fixtures->size());
}

std::vector<Received> SealedServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::optional<Received> SealedServer::lastReceived(const std::string& method) const {
    std::lock_guard lock(impl_->mutex);
    // Searches from the end, so the newest matching request is returned.
    for (auto it = impl_->received.rbegin(); it != impl_->received.rend(); ++it)
        if (it->serMethod == method) return *it;
    return std::nullopt;
}

void SealedServer::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

// The two empty options are the key header and its value, so no application key is asked for;
// uploads and sessions are on.
OperatorServer::OperatorServer(const Keys& keys, std::shared_ptr<const Authority> authority)
    : SealedServer(Options{keys.bodyKey, {}, {}, /*uploads=*/true, /*sessions=*/true, std::move(authority)}) {
    // No patch is published for any build unless a test or a fixture says otherwise.
    on("sys.ios.patch", [](const Received&) {
        return Reply::ok({{"zipUrl", ""}, {"appVersion", ""}, {"patchVersion", ""}});
    });
}

// Requires the "APPKEY" header and keeps no sessions, so its replies carry neither a cookie nor
// tokens.
PushServer::PushServer(const Keys& keys, std::shared_ptr<const Authority> authority)
    : SealedServer(Options{keys.pushBodyKey, "APPKEY", keys.pushAppKey, /*uploads=*/false, /*sessions=*/false,
                           std::move(authority)}) {
    on("push.subscribe", [](const Received&) {
        Reply reply;
        // Built by hand because Reply::ok() would add "resultMsg" and "msg" to the body.
        reply.body = Json{{"result", "OK"}};
        return reply;
    });
}

}  // namespace sandbox
