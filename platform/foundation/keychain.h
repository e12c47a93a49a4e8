// A small store of named secret texts.
//
// Kept in one file readable only by its owner (mode 0600, created with that
// mode, inside a folder of mode 0700), sealed whole under the device key
// (DataProtection). Its folder lies outside the application's folders, so the
// items outlive a removal of the application. A file of the plain form of
// earlier versions is taken in once, and written again sealed, only while the
// device key is new (made at this start), as the settings store does; otherwise
// it is refused, logged and set aside. A sealed file that does not open (damaged,
// or another device's), or what is no file in its place (a folder, a link), is
// set aside like a damaged one. With a device that has no key nothing is read
// or written. Thread safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {

class DataProtection;

class Keychain {
public:
    // Sealed under the current environment's device key (plain without an environment).
    explicit Keychain(std::string filePath);
    // Sealed under `protection` (plain when it is null; nothing read or written when it has no key).
    Keychain(std::string filePath, std::shared_ptr<const DataProtection> protection);

    // The current environment's keychain (items.archive in AppPaths::keychainFolder()).
    static Keychain& standard();
    static std::shared_ptr<Keychain> standardShared();

    const std::string& filePath() const { return path_; }

    std::optional<std::string> get(const std::string& name);
    Result<void> set(const std::string& name, const std::string& value);
    // Removing an item that is not there succeeds.
    Result<void> remove(const std::string& name);

private:
    Result<void> loadLocked();
    Result<void> saveLocked(const Dict& items);

    std::string path_;
    std::shared_ptr<const DataProtection> protection_;
    std::mutex mutex_;
    bool loaded_ = false;
    Dict items_;
};

}  // namespace pf
