#include "platform/foundation/bundle.h"

#include <mutex>

#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"

namespace pf {

namespace {

std::mutex gMutex;
Bundle gBundle;
DeviceInfo gDevice;
std::optional<std::string> gVendorOverride;

constexpr const char* kVendorFile = "vendor-identifier";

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
    return Bundle{text("displayName"), text("name"), text("shortVersion"), text("version"), text("identifier")};
}

const Bundle& Bundle::main() {
    std::lock_guard lock(gMutex);
    return gBundle;
}

void Bundle::install(Bundle bundle) {
    std::lock_guard lock(gMutex);
    gBundle = std::move(bundle);
}

DeviceInfo Device::info() {
    std::lock_guard lock(gMutex);
    return gDevice;
}

void Device::setInfo(DeviceInfo info) {
    std::lock_guard lock(gMutex);
    gDevice = std::move(info);
}

std::optional<std::string> Device::vendorIdentifier() {
    std::lock_guard lock(gMutex);
    if (gVendorOverride) {
        if (gVendorOverride->empty()) return std::nullopt;
        return *gVendorOverride;
    }
    const std::string path = AppPaths::current().inLibrary(kVendorFile);
    if (auto stored = fs::readText(path); stored.ok()) {
        std::string id = text::trim(*stored);
        if (looksLikeUUID(id)) return id;
    }
    std::string id = makeUUID();
    // Kept for the next launch; when it cannot be written the identifier still serves this run.
    (void)fs::writeFileAtomic(path, id);
    return id;
}

void Device::setVendorIdentifierOverride(std::optional<std::string> value) {
    std::lock_guard lock(gMutex);
    gVendorOverride = std::move(value);
}

}  // namespace pf
