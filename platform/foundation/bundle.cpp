/*
 * Holds one record per environment with the package description, the device description and an
 * optional vendor identifier, and hands them out through static methods. Those that touch the
 * record take its single mutex. The vendor identifier is looked up in order: the override, then a
 * file in the library folder, then a newly made UUID that is written to that file. A file that
 * fails the format check is set aside before a new identifier is made.
 */
#include "platform/foundation/bundle.h"

#include <mutex>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"

namespace pf {

namespace {

// What the environment knows of the package and the device.
struct BundleState {
    std::mutex mutex;
    Bundle bundle;
    DeviceInfo device;
    std::optional<std::string> vendorOverride;
};
BundleState& state() { return Environment::current().get<BundleState>(); }

constexpr const char* kVendorFile = "vendor-identifier";

// Checks the form only: 36 characters, dashes at 8, 13, 18 and 23, upper-case hexadecimal
// elsewhere. Lower-case letters fail, so a file holding them is treated as damaged.
bool looksLikeUUID(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

Bundle Bundle::fromDict(const Dict& info) {
    auto text = [&](const char* key) {
        const Value* v = info.find(key);
        return v ? v->stringOr() : std::string();
    };
    // Values are matched by position, so this order must follow the declaration order in Bundle;
    // all are strings, and a swap would still compile.
    return Bundle{text("displayName"), text("name"), text("shortVersion"), text("version"), text("identifier")};
}

const Bundle& Bundle::main() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.bundle;
}

void Bundle::install(Bundle bundle) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.bundle = std::move(bundle);
}

DeviceInfo Device::info() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.device;
}

void Device::setInfo(DeviceInfo info) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.device = std::move(info);
}

std::optional<std::string> Device::vendorIdentifier() {
    auto& s = state();
    // Held across the file work too, so that no other thread of this environment comes between the
    // check for the file and its writing.
    std::lock_guard lock(s.mutex);
    if (s.vendorOverride) {
        if (s.vendorOverride->empty()) return std::nullopt;
        return *s.vendorOverride;
    }
    const std::string path = AppPaths::current().inLibrary(kVendorFile);
    if (fs::exists(path)) {
        auto stored = fs::readText(path);
        if (stored.ok() && looksLikeUUID(text::trim(*stored))) return text::trim(*stored);
        // Damaged or unreadable: set aside, as every stored file is, and never written over.
        auto aside = fs::setAside(path);
        log(path + " does not read (" + (stored.ok() ? "not an identifier" : stored.error().message) + "); " +
            (aside ? "set aside as " + *aside + ", a new identifier made" : "cannot set it aside: " + aside.error().message));
        if (!aside) return makeUUID();  // serves this run only
    }
    std::string id = makeUUID();
    // Kept for the next launch; when it cannot be written the identifier still serves this run.
    (void)fs::writeFileAtomic(path, id);
    return id;
}

void Device::setVendorIdentifierOverride(std::optional<std::string> value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.vendorOverride = std::move(value);
}

}  // namespace pf
