// The application's typed settings store, kept in one archive file.
//
// Thread safe. Changes live in memory until synchronize() writes the whole
// store atomically (temporary file, then rename). setNeedsSynchronize() asks
// for that write at the end of the main loop's turn: any number of changes in
// one turn make one write, made on the store's writer queue (the main thread
// does not wait for the disk), and changes not yet written are written when the
// store goes (at exit). A file that cannot be read or decoded when the store
// opens (a mode its owner cannot read is made right first; a file past the size bound is not read) is logged and
// set aside (renamed with the suffix ".damaged", never overwritten, sealed where the store seals) and the store
// starts empty; load() reports why. One that can be neither read nor set aside is never written over.
//
// At rest each value is sealed on its own under the device key (DataProtection), for its key, in a record of its
// own with its length and a check: one damaged byte costs the value of its record only (the reader finds the next
// record by its mark), and the file as it was is set aside (".damaged") before the store writes it again. A value
// that does not open, or that is not sealed, is refused: logged, kept under "<key>.damaged", and the key reads as
// nothing stored. The plain files of earlier versions are read once, by a migration, and only when the whole file
// is plain and the device key was made by this start (before it, nothing on the device was sealed); the file is
// then written again sealed. A plain file on a device that seals is set aside whole. Without a store of keys (no
// environment) the values are kept plain, in the same records; where the device's key cannot be had, nothing is
// written (the values live for this start only) and no plain value is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    // The same, sealed under `protection` (plain when it is null; nothing written when it has no key).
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

    // The stored values by key (not the registered defaults).
    Dict storedValues() const;
    // The values a store sealing under `protection` takes from a settings file's bytes, as load() does but without
    // the disk (nothing is set aside or written); an error when it takes nothing of them.
    static Result<Dict> valuesIn(const Bytes& file, std::shared_ptr<const DataProtection> protection);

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
    struct Loaded;
    struct Unloaded {};
    UserDefaults(Unloaded, std::string filePath, std::shared_ptr<const DataProtection> protection);
    bool sealing() const;
    // The file as it is written: the header and a record per value (under mutex_).
    Result<Bytes> fileFormLocked();
    // The file's values; an error when nothing of it can be taken.
    Result<Loaded> read(const Bytes& file) const;
    Result<Loaded> readEarlier(Dict stored) const;
    Result<void> mayMigrate() const;
    void takeSealed(Loaded& in, const std::string& key, Bytes sealed) const;
    void setAsideValue(Loaded& in, const std::string& key, Value value, std::string_view why) const;
    // Sets the file aside, sealed where the store seals.
    Result<std::string> setAsideFile() const;

    std::string path_;
    std::shared_ptr<const DataProtection> protection_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    Dict values_;
    Dict defaults_;
    std::unordered_map<std::string, Bytes> sealed_;  // each value's sealed form while it is unchanged (under mutex_)
    bool dirty_ = false;           // changes not yet written (under mutex_)
    std::string unwritable_;       // why the file is not written at this start ("": it is) (under mutex_)
    ScheduledTask pendingWrite_;   // the write at the end of the turn (under mutex_)
    std::unique_ptr<SerialQueue> writer_;  // made by the first asked-for write; used on the main loop only
};

}  // namespace pf
