#include "app/Classes/Common/Network.h"

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/LoggedFields.h"
#include "platform/foundation/environment.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/utf8.h"
#include "platform/net/url.h"

namespace Townpass {

namespace Network {
namespace {

constexpr const char* kContentType = "text/plain; charset=utf-8";

// Methods that may run several times at once.
bool isExempt(const std::string& method) {
    static const char* const kExempt[] = {"yearcard.order.del", "order.card.buy.del", "yearcard.sale.code.check",
                                          "card.bal.query", "bus.search.by.card"};
    for (const char* m : kExempt)
        if (method == m) return true;
    return false;
}

// What this file keeps for the current environment.
struct FileState {
    std::map<std::string, std::string> inFlight;  // main thread only
    std::mutex filterMutex;
    ResponseFilter filter;
};
FileState& state() { return pf::env().get<FileState>(); }



std::optional<std::string> methodOf(const JSON& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    auto it = envelope.find("serMethod");
    if (it == envelope.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A reply from the band server or the firmware server (plain JSON, not sealed): its address lies under one of
// their bases, compared as URLs so that a look-alike host or a base written inside a path does not count.
bool isBandServerReply(const std::string& replyURL) {
    auto reply = pf::net::URL::parse(replyURL);
    if (!reply) return false;
    for (const std::string& base : {TownpassPlartform::setting(kSmartBandServerKey), pf::env().get<AppSettings>().firmwareServerBase}) {
        auto parsed = pf::net::URL::parse(base);
        if (parsed && reply->isUnder(*parsed)) return true;
    }
    return false;
}

pf::Bytes toBytes(std::string_view s) { return pf::Bytes(s.begin(), s.end()); }

void deliver(const pf::net::DataResult& result, const Success& success,
             const std::function<void(const pf::net::NetError&)>& onFailure) {
    if (!result) {
        if (onFailure) onFailure(result.error());
    } else if (success) {
        success(Townpass::Reply(result->object));
    }
}

// Steps shared by the JSON post and the uploads: finish, guard, build the request.
std::optional<std::pair<pf::net::Request, JSON>> prepare(const std::string& url, const JSON& parameters) {
    JSON envelope = verifyParameter(parameters);
    if (!canRequestForMethod(methodOf(envelope))) return std::nullopt;
    auto request = pf::net::RequestBuilder::requestWithMethod("POST", url);
    applyRequestLimits(request);
    return std::make_pair(std::move(request), std::move(envelope));
}

std::shared_ptr<pf::net::DataTask> upload(const std::string& url, const JSON& parameters,
                                          const std::vector<std::optional<pf::Bytes>>& parts, bool logSize,
                                          Success success, std::function<void(const pf::net::NetError&)> onFailure,
                                          bool logContent = true) {
    pf::checkMainThread("Network::POST");
    auto prepared = prepare(url, parameters);
    if (!prepared) return nullptr;
    auto& [request, envelope] = *prepared;
    if (!request.header("Content-Type")) request.setHeader("Content-Type", kContentType);
    const std::string json = Townpass::jsonStringWithDictionary(envelope);
    const std::string sealed = Townpass::encryptForString(json).value_or("");
    pf::Bytes body = bindDataLengthWithSelf(sealed);
    for (const auto& part : parts) {
        auto framed = bindDataLengthWithSelf(part);
        body.insert(body.end(), framed.begin(), framed.end());
    }
    request.body = std::move(body);
    if (logContent) {
        pf::log(loggedText(methodOf(envelope).value_or(""), "Upload:" + json));
        if (logSize) pf::log("Upload body size:" + std::to_string(request.body.size()));
    } else {
        // Personal data travels in this body: the log names the method and the size only.
        const std::string method = envelope.is_object() && envelope.contains("serMethod") &&
                                           envelope["serMethod"].is_string()
                                       ? envelope["serMethod"].get<std::string>()
                                       : std::string();
        pf::log("Upload " + method + " body size:" + std::to_string(request.body.size()));
    }
    auto task = reqManager()->dataTask(
        std::move(request), [success = std::move(success), onFailure = std::move(onFailure)](
                                const pf::net::DataResult& result) { deliver(result, success, onFailure); });
    task->resume();
    return task;
}

}  // namespace

void applyRequestLimits(pf::net::Request& request) {
    auto positive = [](const SettingKey<double>& key) {
        const double value = TownpassPlartform::setting(key);
        return std::isfinite(value) && value > 0 ? value : key.fallback;
    };
    request.deadline = positive(kRequestDeadlineKey);
    request.maxReplyBytes = static_cast<std::size_t>(std::clamp(positive(kMaxReplyBytesKey), 1.0, 0x1p62));
}

JSON requestEnvelope(const std::string& method, JSON parameter) {
    return JSON{{"clazz", "RqstMsg"},
                {"pf", "IPHONE"},
                {"uuid", Townpass::UUIDFromVendor()},
                {"serMethod", method},
                {"parameters", JSON::array({std::move(parameter)})}};
}

JSON verifyParameter(const JSON& envelope) {
    JSON out = envelope.is_object() ? envelope : JSON::object();
    if (auto token = Townpass::sessionSecret(kTokenKey)) out["token"] = *token;
    out["apiVer"] = kAPIVersion;
    return out;
}

bool canRequestForMethod(const std::optional<std::string>& method) {
    if (!method || isExempt(*method)) return true;
    if (state().inFlight.count(*method)) return false;
    state().inFlight[*method] = pf::makeUUID();
    return true;
}

void clearTokenForMethod(const std::optional<std::string>& method) {
    if (!method) {
        state().inFlight.clear();
        return;
    }
    state().inFlight.erase(*method);
}

const std::map<std::string, std::string>& tokenDict() { return state().inFlight; }

std::shared_ptr<pf::net::SessionClient> reqManager() { return pf::net::SessionClient::create({.hooked = true}); }

pf::Bytes bindDataLengthWithSelf(std::string_view text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    pf::Bytes out;
    out.reserve(4 + text.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

pf::Bytes bindDataLengthWithSelf(const std::optional<pf::Bytes>& data) {
    if (!data) return bindDataLengthWithSelf(std::string_view());
    return bindDataLengthWithSelf(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::shared_ptr<pf::net::DataTask> POST(const std::string& url, const JSON& parameters, Success success,
                                        Failure failure) {
    pf::checkMainThread("Network::POST");
    auto prepared = prepare(url, parameters);
    if (!prepared) return nullptr;
    auto& [request, envelope] = *prepared;
    request.setHeader("Content-Type", kContentType);
    const std::string json = Townpass::jsonStringWithDictionary(envelope);
    auto settings = pf::env().getShared<AppSettings>();
    std::optional<std::string> sealed;
    if (url == settings->pushEndpoint()) {
        request.setHeader("APPKEY", settings->pushAppKey);
        sealed = Townpass::encryptForString(json, settings->pushBodyKey);
    } else {
        sealed = Townpass::encryptForString(json);
    }
    request.body = toBytes(sealed.value_or(""));
    pf::log(loggedText(methodOf(envelope).value_or(""), json));
    auto task = reqManager()->dataTask(
        std::move(request), [success = std::move(success), failure = std::move(failure)](
                                const pf::net::DataResult& result) { deliver(result, success, failure); });
    task->resume();
    return task;
}

std::shared_ptr<pf::net::DataTask> POST(const std::string& url, const JSON& parameters,
                                        const std::optional<pf::Bytes>& binary, Success success, Failure failure) {
    std::vector<std::optional<pf::Bytes>> parts;
    if (binary) parts.push_back(binary);
    return upload(url, parameters, parts, false, std::move(success), std::move(failure));
}

std::shared_ptr<pf::net::DataTask> POSTParts(const std::string& url, const JSON& parameters,
                                             const std::vector<std::optional<pf::Bytes>>& parts, Success success,
                                             Failure failure) {
    return upload(url, parameters, parts, true, std::move(success), std::move(failure), false);
}

void POST(const std::string& url, const JSON& parameters, const std::optional<pf::Bytes>& binary1,
          const std::optional<pf::Bytes>& binary2, Success success, Failure failure, Townpass::Receiver receiver) {
    std::function<void(const pf::net::NetError&)> onFailure;
    if (failure) {
        onFailure = [failure = std::move(failure), receiver](const pf::net::NetError& error) {
            Townpass::handleRequestFailureWithSessionDataTask(receiver, error);
            failure(error);
        };
    }
    (void)upload(url, parameters, {binary1, binary2}, true, std::move(success), std::move(onFailure));
}

void downloadWithURLString(const std::string& url, const std::string& destinationPath, DownloadSuccess success,
                           pf::net::DownloadProgress progressHandler, Townpass::Receiver receiver,
                           DownloadFailure failure) {
    auto failed = [receiver, failure](const pf::net::NetError& error) {
        Townpass::handleRequestFailureWithSessionDataTask(receiver, error);
        if (failure) failure(error);
    };
    // Nothing to fetch: nothing is shown; the caller hears of it.
    if (url.empty()) {
        if (failure) failure(pf::net::NetError{pf::net::NetError::Kind::Transport, 3, "no address to download"});
        return;
    }
    // The file arrives in a folder of its own, so the name the server suggests never meets another stored file.
    auto folder = pf::fs::makeUniqueFolder(pf::AppPaths::current().tmp(), "download-");
    if (!folder) {
        pf::log("download: " + folder.error().message);
        return failed(pf::net::NetError{pf::net::NetError::Kind::Transport, 23, folder.error().message});
    }
    auto client = pf::net::SessionClient::create({.hooked = false});
    pf::net::Request request;
    request.method = "GET";
    request.url = url;
    applyRequestLimits(request);
    auto task = client->downloadTask(
        std::move(request), *folder,
        [destinationPath, folder = *folder, success = std::move(success), failed, client](const pf::net::DownloadResult& result) {
            client->finishTasksAndInvalidate();
            // The earlier file at the destination is kept when a download fails.
            if (!result) {
                (void)pf::fs::removeItem(folder);
                return failed(result.error());
            }
            // The move replaces the earlier file only once the new one is in place.
            if (auto moved = pf::fs::moveItem(result->filePath, destinationPath); !moved) {
                pf::log("download: " + moved.error().message);
                (void)pf::fs::removeItem(folder);
                return failed(pf::net::NetError{pf::net::NetError::Kind::Transport, 23, moved.error().message});
            }
            (void)pf::fs::removeItem(folder);
            if (success) success(*result);
        },
        std::move(progressHandler));
    task->resume();
}

void setResponseFilter(ResponseFilter filter) {
    std::lock_guard lock(state().filterMutex);
    state().filter = std::move(filter);
}

namespace {
// Texts holding JSON are expanded at most this many levels deep.
constexpr int kMaxExpansions = 8;

JSON expandedJSON(std::string_view data, int expansions) {
    auto parsed = expansions < kMaxExpansions ? Townpass::jsonFromData(data) : std::nullopt;
    // Only objects and arrays count as JSON here; a bare scalar stays the text it was.
    if (!parsed || !(parsed->is_object() || parsed->is_array())) return JSON(std::string(data));
    JSON result = Townpass::checkedResponseObject(*parsed);
    for (auto& element : result)
        if (element.is_string()) element = expandedJSON(element.get_ref<const std::string&>(), expansions + 1);
    return result;
}
}  // namespace

JSON jsonObjectFromData(std::string_view data) { return expandedJSON(data, 0); }

std::optional<JSON> openSealedReply(const pf::Bytes& body) {
    if (body.size() > Townpass::kMaxReplyBytes * 2) return std::nullopt;  // sealed text is longer than what it holds
    std::string text(body.begin(), body.end());
    if (!pf::text::isValidUTF8(text)) return std::nullopt;
    text = pf::text::replaceAll(text, "\r\n", "\r");
    if (pf::text::utf16Length(text) > 2) {
        if (!text.empty() && text.front() == '"') text.erase(0, 1);
        if (!text.empty() && text.back() == '"') text.pop_back();
    }
    auto opened = Townpass::decryptForString(text);
    if (!opened || opened->empty()) return std::nullopt;
    auto parsed = Townpass::jsonFromData(*opened);
    if (!parsed || !(parsed->is_object() || parsed->is_array())) return JSON();  // no object, but the filter runs
    return Townpass::checkedResponseObject(*parsed);
}

namespace {

// The most of one reply written to the console; a longer one is cut there (after its secrets are taken out).
constexpr std::size_t kMaxLoggedReplyUnits = 64 * 1024;

void logReply(std::string_view method, const std::string& shown, const pf::net::Response& response) {
    std::string line = loggedText(method, shown);
    if (pf::text::utf16Length(line) > kMaxLoggedReplyUnits)
        line = pf::text::utf16Prefix(line, kMaxLoggedReplyUnits) + "... (" + std::to_string(shown.size()) + " bytes)";
    pf::log(line + "\n" + std::to_string(response.statusCode) + " " +
            pf::net::Response::localizedStringForStatusCode(response.statusCode) + "\n" + response.url);
}

// What is said of a reply that the road cannot read: its size and where it came from, never its content.
void logUnreadable(const pf::net::Response& response, std::size_t bytes, std::string_view what) {
    pf::logRedacted("reply " + std::string(what) + " (" + std::to_string(bytes) + " bytes, status " +
                    std::to_string(response.statusCode) + "): " + response.url);
}

// The opened envelope of a sealed operator request: its body, or an upload's first part (after the 4-byte length
// of its binary framing: only a body that reads as text can be a sealed envelope). `upload` says which it was.
struct SentEnvelope {
    std::optional<JSON> envelope;
    bool upload = false;
};
SentEnvelope sentEnvelope(const pf::net::Request& request) {
    const std::string body(request.body.begin(), request.body.end());
    auto opened = [](const std::string& sealed) -> std::optional<JSON> {
        auto text = pf::text::isValidUTF8(sealed) ? Townpass::decryptForString(sealed) : std::nullopt;
        return text ? Townpass::jsonFromData(*text) : std::nullopt;
    };
    if (auto envelope = opened(body)) return {std::move(envelope), false};
    if (body.size() >= 4) {
        const auto byte = [&body](std::size_t i) { return std::size_t(std::uint8_t(body[i])); };
        const std::size_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (length <= body.size() - 4) return {opened(body.substr(4, length)), true};
    }
    return {};
}

// The session `request` goes under: its cookie, and the token its envelope carries.
SentSession sentSession(const pf::net::Request& request) {
    SentSession sent{request.header("Cookie").value_or(""), std::nullopt};
    if (auto opened = sentEnvelope(request); opened.envelope && opened.envelope->is_object()) {
        const auto token = opened.envelope->find("token");
        sent.token = token != opened.envelope->end() && token->is_string() ? token->get<std::string>() : "";
        sent.method = methodOf(*opened.envelope).value_or("");
    }
    return sent;
}

pf::net::Object responseHook(const pf::net::Request& request, const pf::net::Response& response,
                             const pf::Bytes& body) {
    if (isBandServerReply(response.url)) {
        return pf::net::makeObject(
            jsonObjectFromData(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
    }

    Townpass::hideLoadingView();
    pf::net::Object result;
    const bool isText = response.mimeType == "text/plain";
    if (isText) {
        auto opened = openSealedReply(body);
        if (!opened) {
            logUnreadable(response, body.size(), "does not open with the body key");
            return nullptr;
        }
        if (opened->is_null())
            logUnreadable(response, body.size(), "is not a JSON object or array within the reply bounds");
        else
            result = pf::net::makeObject(std::move(*opened));
    } else {
        result = pf::net::makeObject(JSON::binary(std::vector<std::uint8_t>(body)));
    }

    ResponseFilter filter;
    {
        std::lock_guard lock(state().filterMutex);
        filter = state().filter;
    }
    if (filter) filter(Townpass::Reply(result), response, sentSession(request));
    // The reply's content is logged where its method is known: the completion (completionHook).
    return result;
}

// The opened reply of an operator request, logged with the personal fields of its method masked. A reply that did
// not open has been logged by its size (logUnreadable); band-server replies are not logged.
void logOpenedReply(const std::optional<std::string>& method, const pf::net::DataResult& result) {
    const pf::net::DataReply* reply = result ? &result.value() : result.error().reply.get();
    if (!reply || !reply->object || reply->response.mimeType != "text/plain" || isBandServerReply(reply->response.url))
        return;
    const JSON& object = *reply->object;
    logReply(method.value_or(""),
             object.is_object() ? Townpass::jsonStringWithDictionary(object) : Townpass::jsonDump(object),
             reply->response);
}

// Completion hook: finds the method of a sealed operator request so that its mark is released when the task
// completes; a body that does not open with the default key releases every mark.
pf::net::DataCompletion completionHook(pf::net::SessionClient& client, const pf::net::Request& request,
                                       pf::net::DataCompletion completion) {
    std::optional<std::string> method, uploadMethod;
    // An upload's envelope names the personal fields its reply's log masks (its completion still releases every
    // mark).
    if (auto opened = sentEnvelope(request); opened.envelope)
        (opened.upload ? uploadMethod : method) = methodOf(*opened.envelope);
    Townpass::showLoading();
    return [method, uploadMethod, completion = std::move(completion), keep = client.shared_from_this()](
               const pf::net::DataResult& result) {
        clearTokenForMethod(method);
        logOpenedReply(method ? method : uploadMethod, result);
        if (completion) completion(result);
        keep->finishTasksAndInvalidate();
    };
}

}  // namespace

void installHooks() {
    pf::net::RequestBuilder::setRequestHook(
        [](pf::net::Request& request) { request.setHeader("Cookie", Townpass::sessionSecret(kUserSessionID).value_or("")); });
    pf::net::SessionClient::setDataTaskHook(completionHook);
    pf::net::ResponseDecoder::setDecodingHook(responseHook);
}

}  // namespace Network

}  // namespace Townpass
