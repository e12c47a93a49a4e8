// The operator-server transport: every feature posts its request envelope here.
//
// The envelope is finished ("token", "apiVer"), guarded against a second request of a method still in flight,
// written with the own JSON writer, sealed and posted as text with the session cookie. The reply is opened,
// normalised and filtered on the processing queue and reaches the caller's callbacks on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "platform/net/http.h"

namespace Townpass {

namespace Network {

// Both callbacks run on the main queue. The original callbacks also received the task, always none; it is left out.
// A reply that did not open reaches `success` as a Reply that does not exist.
using Success = std::function<void(const Townpass::Reply& reply)>;
using Failure = std::function<void(const pf::net::NetError& error)>;

inline constexpr const char* kAPIVersion = "8";

// The limits of every operator and band-server request: the seconds it may take in all, on the application's
// clock (30 unless set), and the bytes its reply may have (8 MiB unless set, as the reply reader). A request that
// outlasts its deadline, or whose reply grows past the limit, ends as a transport failure, which reaches the
// caller's failure callback as any failed connection does. A value that is not a positive number counts as unset.
inline const SettingKey<double> kRequestDeadlineKey{"kRequestDeadlineKey", 30};
inline const SettingKey<double> kMaxReplyBytesKey{"kMaxReplyBytesKey", static_cast<double>(Townpass::kMaxReplyBytes)};
// Puts the two limits in force now on `request`.
void applyRequestLimits(pf::net::Request& request);

// Posts an envelope to `url`. Returns the started task, or null when the in-flight guard refused it (then
// neither callback ever runs).
std::shared_ptr<pf::net::DataTask> POST(const std::string& url, const JSON& parameters, Success success,
                                        Failure failure);
// Upload with one binary part (left out when missing). A failure reaches the caller's failure callback alone.
// Returns the started task, or null when the in-flight guard refused it.
std::shared_ptr<pf::net::DataTask> POST(const std::string& url, const JSON& parameters,
                                        const std::optional<pf::Bytes>& binary, Success success, Failure failure);
// Upload with every part given, in order (a missing one is an empty part); the log names the method and the body's
// size only, never the envelope, since such bodies carry personal data. Returns the started task, or null when the
// in-flight guard refused it.
std::shared_ptr<pf::net::DataTask> POSTParts(const std::string& url, const JSON& parameters,
                                             const std::vector<std::optional<pf::Bytes>>& parts, Success success,
                                             Failure failure);
// Upload with two binary parts, always both (a missing one is an empty part). A failure first runs the common
// failure handler on `receiver`, then the caller's failure callback; without a failure callback, nothing.
void POST(const std::string& url, const JSON& parameters, const std::optional<pf::Bytes>& binary1,
          const std::optional<pf::Bytes>& binary2, Success success, Failure failure,
          Townpass::Receiver receiver = nullptr);

// The download as it finished (its `filePath` is where it arrived, before it was moved to the destination).
using DownloadSuccess = std::function<void(const pf::net::DownloadReply& download)>;
using DownloadFailure = std::function<void(const pf::net::NetError& error)>;
// Fetches a file to `destinationPath`, kept to the request limits (applyRequestLimits). A failure runs the common
// failure handler, then `failure` when one is given; a file already at the destination stays in place then.
void downloadWithURLString(const std::string& url, const std::string& destinationPath, DownloadSuccess success,
                           pf::net::DownloadProgress progressHandler = {}, Townpass::Receiver receiver = nullptr,
                           DownloadFailure failure = {});

// A request envelope for `method` carrying one parameter object (whose "clazz" names its type):
// {"clazz":"RqstMsg","pf":"IPHONE","uuid":<device identifier>,"serMethod":method,"parameters":[parameter]}.
JSON requestEnvelope(const std::string& method, JSON parameter);

// A copy with "token" (when a token is stored) and "apiVer" set.
JSON verifyParameter(const JSON& envelope);
// The in-flight guard: true when the request may go (and marks the method), false when it is refused.
bool canRequestForMethod(const std::optional<std::string>& method);
// Releases one method's mark; with no method, every mark.
void clearTokenForMethod(const std::optional<std::string>& method);
// The in-flight table (main thread only): method name -> identifier of its running request.
const std::map<std::string, std::string>& tokenDict();

// A new hooked session client for every call.
std::shared_ptr<pf::net::SessionClient> reqManager();

// One upload part: a 4-byte big-endian length, then the bytes. Missing values are empty parts.
pf::Bytes bindDataLengthWithSelf(std::string_view text);
pf::Bytes bindDataLengthWithSelf(const std::optional<pf::Bytes>& data);

// The session a request was sent under: the cookie it carried ("" for none) and, for a request with a sealed
// envelope, the token the envelope carried ("" for none) and its method ("" for none).
struct SentSession {
    std::string cookie;
    std::optional<std::string> token;
    std::string method;
};
// The session cookie, token and ERR_AUTH handling run here for every operator reply (installed by the application
// delegate), with the session its request was sent under. Runs on the processing queue, before the reply's
// completion.
using ResponseFilter = std::function<void(const Townpass::Reply& reply, const pf::net::Response& response,
                                          const SentSession& sentSession)>;
void setResponseFilter(ResponseFilter filter);

// Installs the request, completion and response hooks on the environment's HTTP client. At start-up; idempotent.
void installHooks();

// The reply opening of the response hook (exposed for tests and the band-server path).
// Opens a sealed "text/plain" body: none when it does not open or opens empty; a null value when what opened is
// not a JSON object or array (or is larger or deeper than a reply may be); else the normalised value.
std::optional<JSON> openSealedReply(const pf::Bytes& body);
// A band-server body: JSON normalised, texts holding JSON objects or arrays parsed in place; else the text.
JSON jsonObjectFromData(std::string_view data);

}  // namespace Network

}  // namespace Townpass
