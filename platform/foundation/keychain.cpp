#include "platform/foundation/keychain.h"

#include <cerrno>

#include <sys/stat.h>

#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace pf {

namespace {
constexpr const char* kPurpose = "keychain";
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

// Reads the file once. A missing file is an empty keychain; a file that does not open or decode is
// set aside (kept beside, renamed) and the keychain starts empty; a file that cannot be read is an
// error, and nothing is written over it. A plain file (as earlier versions wrote it) is read and
// written again sealed.
Result<void> Keychain::loadLocked() {
    if (loaded_) return {};
    auto bytes = fs::readFile(path_);
    if (!bytes.ok()) {
        if (bytes.error().code != ENOENT) return bytes.error();
        items_ = Dict();
    } else {
        const bool sealed = DataProtection::isSealed(*bytes);
        std::optional<Bytes> plain;
        if (!sealed) plain = std::move(*bytes);
        else if (protection_) plain = protection_->open(*bytes, kPurpose);
        auto value = plain ? unarchive(*plain) : Result<Value>(makeError("does not open", 0, ErrorDomain::Parse));
        if (value.ok() && value->isDict()) {
            items_ = std::move(value->asDict());
            if (!sealed && protection_ && protection_->available()) {
                if (auto kept = saveLocked(items_); !kept)
                    log("keychain: cannot seal " + path_ + ": " + kept.error().message);
            }
        } else {
            auto aside = fs::setAside(path_);
            if (!aside) return aside.error();  // not written over either
            log("keychain: " + path_ + " does not open; set aside as " + *aside + ", starting afresh");
            items_ = Dict();
        }
    }
    loaded_ = true;
    return {};
}

Result<void> Keychain::saveLocked(const Dict& items) {
    auto data = archive(Value(items));
    if (!data.ok()) return data.error();
    if (protection_ && protection_->available()) {
        auto sealed = protection_->seal(*data, kPurpose);
        if (!sealed) return makeError("cannot seal the keychain", 0, ErrorDomain::System);
        data = std::move(*sealed);
    }
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path_.substr(0, slash);
        if (!fs::isDirectory(folder)) {
            if (auto r = fs::createDirectories(folder); !r.ok()) return r;
            ::chmod(folder.c_str(), 0700);
        }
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
