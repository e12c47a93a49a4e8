// The application's typed settings store, kept in one archive file.
//
// Thread safe. Changes live in memory until synchronize() writes the whole
// store atomically (temporary file, then rename). setNeedsSynchronize() asks
// for that write at the end of the main loop's turn: any number of changes in
// one turn make one write, made on the store's writer queue (the main thread
// does not wait for the disk), and changes not yet written are written when the
// store goes (at exit). A file that cannot be read or decoded when the store
// opens is logged and set aside (renamed with the suffix ".damaged", never
// overwritten) and the store starts empty; load() reports why.
//
// At rest each value is sealed on its own under the device key (DataProtection), for its key: the file stays an
// archive of key -> value, so one damaged value costs that value only. A sealed value that does not open is kept
// under "<key>.damaged" and the key reads as nothing stored. Plain values (as earlier versions wrote them) are
// read as they are, and the file is written again sealed when the store opens.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"

namespace pf {

class DataProtection;

class UserDefaults {
public:
    // Opens the store kept in `filePath` and loads it (a missing file is an empty store). Values are sealed under
    // the current environment's device key (plain without an environment).
    explicit UserDefaults(std::string filePath);
    // The same, sealed under `protection` (plain when it is null or has no key).
    UserDefaults(std::string filePath, std::shared_ptr<const DataProtection> protection);

    // The current environment's store (Library/Preferences/settings.archive).
    static UserDefaults& standard();
    static std::shared_ptr<UserDefaults> standardShared();

    const std::string& filePath() const { return path_; }

    // The stored value, else the registered default, else nothing.
    std::optional<Value> object(const std::string& key) const;
    // True when a value is stored or registered for `key`.
    bool has(const std::string& key) const;
    void set(const std::string& key, Value value);
    void setBool(const std::string& key, bool value);
    void remove(const std::string& key);

    // Typed readers. Missing keys give false, "" and 0.
    // bool: a bool as itself, a number when non-zero, a text by text::boolValue.
    bool boolForKey(const std::string& key) const;
    // string: a text as itself, a number as its shortest text; anything else "".
    std::string stringForKey(const std::string& key) const;
    // integer: an integer as itself, a real truncated (saturating), a bool as 0/1, a text by text::integerValue.
    std::int64_t integerForKey(const std::string& key) const;

    // Values answered for keys that have nothing stored. Not persisted.
    void registerDefaults(const Dict& defaults);

    // Writes the stored values to the file.
    Result<void> synchronize();
    // Writes them once the current environment's main loop has run what is due now (one write for every change
    // asked for meanwhile), on the store's writer queue; a failed write is logged.
    void setNeedsSynchronize();
    ~UserDefaults();
    // Replaces the stored values with the file's. On failure the store is empty.
    Result<void> load();

private:
    bool sealing() const;
    // The file's form of the values (under mutex_).
    Result<Dict> storedFormLocked();

    std::string path_;
    std::shared_ptr<const DataProtection> protection_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    Dict values_;
    Dict defaults_;
    std::unordered_map<std::string, Bytes> sealed_;  // each value's sealed form while it is unchanged (under mutex_)
    bool dirty_ = false;           // changes not yet written (under mutex_)
    ScheduledTask pendingWrite_;   // the write at the end of the turn (under mutex_)
    std::unique_ptr<SerialQueue> writer_;  // made by the first asked-for write; used on the main loop only
};

}  // namespace pf
