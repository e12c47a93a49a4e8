#include "platform/foundation/keychain.h"

#include <cerrno>

#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

namespace pf {

namespace {
constexpr const char* kPurpose = "keychain";
// Far past any keychain this application writes (a few items of a few hundred bytes).
constexpr std::uint64_t kKeychainLimit = 1u << 20;
}

Keychain::Keychain(std::string filePath) : Keychain(std::move(filePath), DataProtection::ofCurrentEnvironment()) {}

Keychain::Keychain(std::string filePath, std::shared_ptr<const DataProtection> protection)
    : path_(std::move(filePath)), protection_(std::move(protection)) {}

Keychain& Keychain::standard() { return Environment::current().keychain(); }

std::shared_ptr<Keychain> Keychain::standardShared() {
    auto& env = Environment::current();
    env.keychain();
    return env.find<Keychain>();
}

// Reads the file once. A missing file is an empty keychain. A file that does not open or decode, or what is no file
// (a folder, a link, a file with a second name or past the size bound), is set aside (kept beside, renamed, sealed)
// and the keychain starts empty; a file that cannot be read
// is an error, and nothing is written over it. A plain file (as earlier versions wrote it) is taken in, and written
// again sealed, only while the device key is new (made at this start): before it nothing on the device was sealed,
// and after it whoever wrote a plain file was not the keychain; it is refused and set aside. Without a device key
// nothing is read or written.
Result<void> Keychain::loadLocked() {
    if (loaded_) return {};
    if (protection_ && !protection_->available())
        return makeError("the keychain is not read without the device key", 0, ErrorDomain::System);
    auto bytes = fs::readFileWithin(path_, kKeychainLimit);
    std::string refused;  // why what lies there is set aside
    if (!bytes.ok()) {
        if (bytes.error().code == ENOENT) items_ = Dict();
        else if (fs::isNoFile(bytes.error())) refused = "is no file (" + bytes.error().message + ")";
        else return bytes.error();
    } else {
        const bool sealed = DataProtection::isSealed(*bytes);
        const bool sealing = protection_ && protection_->available();
        std::optional<Bytes> plain;
        if (sealed && protection_) plain = protection_->open(*bytes, kPurpose);
        else if (!sealed && (!sealing || protection_->keyMadeThisStart())) plain = std::move(*bytes);
        auto value = plain ? unarchive(*plain) : Result<Value>(makeError("does not open", 0, ErrorDomain::Parse));
        if (value.ok() && value->isDict()) {
            items_ = std::move(value->asDict());
            if (!sealed && sealing) {
                log("keychain: " + path_ + " is the plain file of an earlier version; its items are taken in once, sealed");
                if (auto kept = saveLocked(items_); !kept)
                    log("keychain: cannot seal " + path_ + ": " + kept.error().message);
            }
        } else {
            refused = !sealed && sealing ? "is plain where the keychain is sealed; refused" : "does not open";
        }
    }
    if (!refused.empty()) {
        // What is set aside may hold the items in the clear (a plain file): it is kept sealed, never as it was.
        auto aside = protection_ ? protection_->setAsideSealed(path_) : fs::setAside(path_);
        if (!aside) return aside.error();  // not written over either
        log("keychain: " + path_ + " " + refused + "; set aside as " + *aside + ", starting afresh");
        items_ = Dict();
    }
    loaded_ = true;
    return {};
}

Result<void> Keychain::saveLocked(const Dict& items) {
    auto data = archive(Value(items));
    if (!data.ok()) return data.error();
    if (protection_) {
        // Sealed, or not written: never the items in the clear where the device seals.
        auto sealed = protection_->seal(*data, kPurpose);
        if (!sealed) return makeError("cannot seal the keychain", 0, ErrorDomain::System);
        data = std::move(*sealed);
    }
    return fs::writeFileAtomic(path_, *data, 0600);
}

std::optional<std::string> Keychain::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!loadLocked().ok()) return std::nullopt;
    const Value* v = items_.find(name);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

Result<void> Keychain::set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (auto r = loadLocked(); !r.ok()) return r;
    // The same value again changes nothing: the file is not written (a server hands its token back with every reply).
    if (const Value* held = items_.find(name); held && held->isString() && held->asString() == value) return {};
    Dict next = items_;
    next.set(name, value);
    if (auto r = saveLocked(next); !r.ok()) return r;
    items_ = std::move(next);
    return {};
}

Result<void> Keychain::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto r = loadLocked(); !r.ok()) return r;
    if (!items_.contains(name)) return {};
    Dict next = items_;
    next.erase(name);
    if (auto r = saveLocked(next); !r.ok()) return r;
    items_ = std::move(next);
    return {};
}

}  // namespace pf
