// The application's settings file, shipped in its package: server bases, the keys the server road uses and the
// certificate authorities it trusts. An environment service: `pf::env().get<AppSettings>()` reads the settings in
// force. Read once at start-up; tests and the simulator install their own.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/result.h"

namespace pf {
class Environment;
}

namespace Townpass {

struct AppSettings {
    std::string bodyKey;             // seals every operator request and reply
    std::string pushBodyKey;         // seals push registrations
    std::string pushAppKey;          // "APPKEY" header of push registrations
    std::string bandAppKey;          // "wr_appkey"
    std::string bandAppSecret;       // "wr_appsecret"
    std::string bandChannel;         // "wr_channel"
    std::string persistanceKey;      // key of the enciphered key-value store
    std::string operatorBase;        // ends with "/"
    std::string pushServerBase;      // ends with "/"
    std::string bandServerBase;      // band cloud base, no trailing "/"
    std::string firmwareServerBase;  // the band vendor's firmware server, no trailing "/"
    std::string imageServerBase;     // the operator's image server, ends with "/"
    std::string storeLookupBase;     // the application store's lookup service (its "lookup" path), ends with "/"
    std::string serviceHotline;      // the operator's service number, dialled from the personal centre
    std::string operatorName;        // the operator's brand, which issues the city card (My cards' introduction)
    std::string caFile;              // PEM file of the certificate authorities to trust; "": the system's store
    std::string cardPin;             // the watch card application's PIN, six decimal digits (VERIFY)
    std::string oldCardPrefix;       // the six digits that begin the operator's own 16-digit card numbers
    double defaultLatitude = 0;      // a position inside the operator's city, used when no location is known
    double defaultLongitude = 0;

    std::string operatorJSONEndpoint() const { return operatorBase + "ac/ps"; }
    std::string operatorUploadEndpoint() const { return operatorBase + "ac/pb"; }
    std::string pushEndpoint() const { return pushServerBase + "ac/ps"; }

    AppSettings() = default;
    // The settings in force when none were installed, made by the environment at the first look-up: the package's
    // settings file (empty settings when it cannot be read). They set the environment's trusted authorities, as
    // install() does.
    explicit AppSettings(pf::Environment& env);

    // Every base whose requests carry secrets (the operator's: session and card data; the push server's key; the
    // band cloud's key, secret and the user's id hash; the firmware, written into the band) is an https address,
    // or empty; the picture server's may be http. An error names the first that is not.
    pf::Result<void> checkSecretBearingBases() const;

    // A relative "caFile" is read from the settings file's folder.
    static pf::Result<AppSettings> fromFile(const std::string& path);
    static pf::Result<AppSettings> fromJSONText(const std::string& text);

    // Puts `settings` in force in the current environment: the one way to replace them, since it also makes every
    // transfer trust their caFile (pf::net::setCAFile). Readers that keep them past the call (another thread) hold
    // `pf::env().getShared<AppSettings>()`.
    static void install(AppSettings settings);
};

}  // namespace Townpass
