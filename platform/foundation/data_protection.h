// What the device keeps at rest under its own key, as a handset's data protection does.
//
// The device key is 32 random bytes in a file of its own ("device.key", the owner's only) in the keychain folder:
// outside the application's folders and apart from every file that holds protected data. It is made once, at the
// first use on this device; every later start, and every process on the same folders, reads the same key. Files
// and values are sealed with AES-256-GCM under it, with a fresh nonce per seal; each seal names its purpose (the
// store, the setting), so a sealed value moved to another purpose does not open. A sealed text that does not
// authenticate (damaged, or sealed under another device's key) does not open: its store sets it aside as damaged.
//
// The environment's one is `pf::env().get<DataProtection>()`; the keychain and the settings store use it. Thread
// safe (nothing changes after it is made).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {

class Environment;

class DataProtection {
public:
    static constexpr std::size_t kKeyLength = 32;
    static constexpr const char* kDeviceKeyFileName = "device.key";

    // The device key of the environment's keychain folder, made when missing; the folder and the key are made
    // their owner's only first. When it can neither be read nor made, the reason is logged and available() is
    // false: the stores that seal under it then write nothing (never their values in the clear).
    explicit DataProtection(Environment& env);
    // Under a key given (kKeyLength bytes; any other length seals nothing); `madeThisStart` as keyMadeThisStart().
    explicit DataProtection(Bytes key, bool madeThisStart = false);

    // The current environment's, or null when there is none.
    static std::shared_ptr<const DataProtection> ofCurrentEnvironment();

    // Reads the key kept in `path`, or makes it there (0600) when there is none. A file of another length, or what
    // cannot be read (a folder or a link in its place, a mode that cannot be changed), is set aside
    // (pf::fs::setAside, and kept sealed under the new key) and a new key made; an error only when it cannot be set
    // aside or no key can be kept. Two
    // processes making it at once end with the same key. `made`, when given, says whether this call made the
    // device's first key (no key was there; one set aside was the device's before).
    static Result<Bytes> loadOrMakeKey(const std::string& path, bool* made = nullptr);

    bool available() const { return key_.size() == kKeyLength; }
    // Whether the key was made by this start, so that nothing on this device was sealed before: the one time a
    // store may take in, and seal, the plain files an earlier version wrote.
    bool keyMadeThisStart() const { return madeThisStart_; }

    // `plain` sealed for `purpose`; none when no key is available or the library fails.
    std::optional<Bytes> seal(const Bytes& plain, std::string_view purpose) const;
    // The plain bytes of what seal() made for the same purpose under the same key; none otherwise.
    std::optional<Bytes> open(const Bytes& sealed, std::string_view purpose) const;
    // Whether `data` starts as a sealed text does (what is not sealed is a store's older, plain form).
    static bool isSealed(const Bytes& data);

    // What a store that holds secrets sets aside is never kept in the clear. setAsideSealed() sets `path` aside
    // (pf::fs::setAside) and then keepSealed() the copy: a plain file set aside is written again sealed (for the
    // purpose "set aside"), or removed where there is no key; one sealed already, a link, a folder, a file with a
    // second name or past the read bound is left as it was set aside. Both log what they did.
    Result<std::string> setAsideSealed(const std::string& path) const;
    Result<void> keepSealed(const std::string& aside) const;
    // The bytes of a plain file that keepSealed() sealed; none otherwise.
    std::optional<Bytes> openSetAside(const Bytes& kept) const;

private:
    Bytes key_;
    bool madeThisStart_ = false;
};

}  // namespace pf
