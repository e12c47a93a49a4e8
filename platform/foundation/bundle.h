// What the application package says about itself, and the device it runs on.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace pf {

struct Bundle {
    std::string displayName;
    std::string name;
    std::string shortVersion;  // "1.2.0"
    std::string version;       // build number, "120"
    std::string identifier;

    // From a dictionary with the keys "displayName", "name", "shortVersion", "version",
    // "identifier"; missing keys stay empty.
    static Bundle fromDict(const Dict& info);
    static const Bundle& main();
    static void install(Bundle bundle);  // the current environment's
};

struct DeviceInfo {
    std::string model = "iPhone";
    std::string systemName = "iOS";
    std::string systemVersion = "16.0";
    double screenWidth = 375;   // points
    double screenHeight = 667;  // points
    double scale = 2;
    // The handset's language ("zh-Hans", "en"): the system's own controls (a bar's Done and Cancel) are titled in it.
    std::string language = "zh-Hans";
};

class Device {
public:
    static DeviceInfo info();
    static void setInfo(DeviceInfo info);  // simulator and tests

    static std::string model() { return info().model; }
    static std::string systemName() { return info().systemName; }
    static std::string systemVersion() { return info().systemVersion; }
    static double screenWidth() { return info().screenWidth; }
    static double screenHeight() { return info().screenHeight; }
    static double scale() { return info().scale; }

    // A UUID made once and kept in a file of the library folder, so it changes when the
    // application's folders are removed. Nothing when the platform gives none.
    static std::optional<std::string> vendorIdentifier();
    // Tests: a fixed answer; "" means the platform gives none. nullopt: back to the file.
    static void setVendorIdentifierOverride(std::optional<std::string> value);
};

}  // namespace pf
