// The band-server transport: plain JSON with the application-key headers, on the same HTTP client as the
// operator requests; replies are parsed as plain JSON by the response hook.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Classes/Common/Network.h"
#include "platform/foundation/value.h"

namespace Townpass {

// The keychain item of the band cloud's own token, which the band bodies carry under "token" when one is kept. It
// is never the operator's session token. Earlier versions kept it in the plain setting "token"; the first body
// built finds it there and moves it into the keychain.
inline constexpr const char* kBandCloudTokenKey = "kBandCloudTokenKey";

// The body: dates become milliseconds since 1970, dictionaries and arrays their compact JSON text, and the band
// cloud's token (kBandCloudTokenKey) is added under "token" when one is kept.
JSON getRequestBodyWithParams(const pf::Dict* params);
// The compact JSON text of a dictionary or an array.
std::string json(const pf::Value& value);

// Posts a band-server request; callbacks run on the main queue. A failure reaches the failure callback alone:
// the server road (ServerCall.h), which sends the band cloud's methods, shows and logs it. The request is logged
// with the personal fields declared for `method` (LoggedFields.h) masked.
std::shared_ptr<pf::net::DataTask> SmartBandPOST(const std::string& url, const pf::Dict& parameters,
                                                 Network::Success success, Network::Failure failure,
                                                 std::string_view method = {});

// True when "success" is present and its integer value is 1.
bool isSmartBandResponseOK(const Reply& reply);
// "yyyy-MM-dd HH:mm:ss" read in GMT.
std::optional<double> getDateTimeFromStringForServer(const std::string& text);
// "yyyy-MM-dd HH:mm:ss" in the device's time zone.
std::string getDateTimeString(double date);

}  // namespace Townpass
