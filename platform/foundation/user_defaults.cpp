#include "platform/foundation/user_defaults.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"
#include "platform/foundation/text.h"

namespace pf {

namespace {

std::string purposeOf(const std::string& key) { return "settings " + key; }
constexpr std::string_view kDamagedSuffix = ".damaged";
// Far past any settings file this application writes (its largest values are server replies of some kilobytes).
constexpr std::uint64_t kSettingsLimit = 16u << 20;

// The file: the header "PFS" and a version byte, then one record per key, each on its own:
//   the mark (4 bytes), the length of the body (4 bytes, little-endian), the body: the kind (1: a sealed text, 2: the
//   archive of a plain value), the key's length (4 bytes, little-endian), the key, the value's bytes; then a CRC-32
//   of the length and the body (4 bytes, little-endian).
// A record that does not check costs that record only: the reader looks for the next mark and goes on from there.
// Files of earlier versions are one archive of key -> value (plain values, then each value sealed on its own).
constexpr std::uint8_t kHeader[4] = {'P', 'F', 'S', 1};
constexpr std::uint8_t kMark[4] = {0xE7, 'R', 'e', 'c'};
constexpr std::uint8_t kEarlierHeader[4] = {'P', 'F', 'A', 1};
constexpr std::size_t kFraming = sizeof kMark + 4 + 4;  // mark, length, check
constexpr std::size_t kBodyHead = 1 + 4;                // kind, key length

enum class Kind : std::uint8_t { Sealed = 1, Plain = 2 };

struct Record {
    Kind kind;
    std::string key;
    Bytes value;
};

const std::array<std::uint32_t, 256>& crcTable() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putRecord(Bytes& out, Kind kind, const std::string& key, const Bytes& value) {
    out.insert(out.end(), std::begin(kMark), std::end(kMark));
    const std::size_t lengthAt = out.size();
    putU32(out, static_cast<std::uint32_t>(kBodyHead + key.size() + value.size()));
    out.push_back(static_cast<std::uint8_t>(kind));
    putU32(out, static_cast<std::uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
    putU32(out, crc32(out.data() + lengthAt, out.size() - lengthAt));
}

// The record that starts at `at`, and its size; none when what is there does not check.
std::optional<Record> recordAt(const Bytes& file, std::size_t at, std::size_t& size) {
    const std::size_t n = file.size();
    if (n - at < kFraming + kBodyHead || std::memcmp(file.data() + at, kMark, sizeof kMark) != 0) return std::nullopt;
    const std::uint8_t* length = file.data() + at + sizeof kMark;
    const std::uint32_t body = getU32(length);
    if (body < kBodyHead || body > n - at - kFraming) return std::nullopt;
    const std::uint8_t* p = length + 4;
    if (crc32(length, 4 + std::size_t(body)) != getU32(p + body)) return std::nullopt;
    const auto kind = static_cast<Kind>(p[0]);
    const std::uint32_t keyLength = getU32(p + 1);
    if ((kind != Kind::Sealed && kind != Kind::Plain) || keyLength > body - kBodyHead) return std::nullopt;
    const auto* key = reinterpret_cast<const char*>(p + kBodyHead);
    size = kFraming + body;
    return Record{kind, std::string(key, keyLength), Bytes(p + kBodyHead + keyLength, p + body)};
}

struct Scanned {
    std::vector<Record> records;
    bool damaged = false;  // something in the file is not a record that checks (a damaged header or record)
};

// Every record of the file that checks, in order; past one that does not, the next mark.
Scanned scanRecords(const Bytes& file) {
    Scanned out;
    std::size_t at = 0;
    if (file.size() >= sizeof kHeader && std::memcmp(file.data(), kHeader, sizeof kHeader) == 0) at = sizeof kHeader;
    else out.damaged = true;
    std::unordered_set<std::string> keys;
    while (at < file.size()) {
        std::size_t size = 0;
        if (auto record = recordAt(file, at, size)) {
            at += size;
            if (keys.insert(record->key).second) out.records.push_back(std::move(*record));
            else out.damaged = true;  // a key twice is not written by the store
            continue;
        }
        out.damaged = true;
        auto next = std::search(file.begin() + static_cast<std::ptrdiff_t>(at) + 1, file.end(), std::begin(kMark),
                                std::end(kMark));
        at = static_cast<std::size_t>(next - file.begin());
    }
    return out;
}

}  // namespace

// What the file holds, read into the store's form (see load()).
struct UserDefaults::Loaded {
    Dict values;
    std::unordered_map<std::string, Bytes> sealed;
    bool rewrite = false;    // to be written again: another form, or values set aside
    bool keepAside = false;  // the file as it lies is kept (set aside) before it is written again
};

UserDefaults::UserDefaults(std::string filePath)
    : UserDefaults(std::move(filePath), DataProtection::ofCurrentEnvironment()) {}

UserDefaults::UserDefaults(std::string filePath, std::shared_ptr<const DataProtection> protection)
    : path_(std::move(filePath)), protection_(std::move(protection)) {
    auto loaded = load();
    if (loaded) {
        // Plain values of an earlier version, or values set aside, are written sealed now rather than at the
        // first change.
        bool dirty;
        {
            std::lock_guard lock(mutex_);
            dirty = dirty_;
        }
        if (dirty) {
            if (auto written = synchronize(); !written)
                log("settings: cannot seal " + path_ + ": " + written.error().message);
        }
        return;
    }
    // A file that does not read is kept for inspection (sealed: it may hold values in the clear) and the store
    // starts afresh, so the next write cannot overwrite it. One that can be neither read nor set aside is never
    // written over: the values live for this start only.
    auto aside = setAsideFile();
    if (!aside && aside.error().code == ENOENT) return;  // nothing there
    if (!aside) {
        std::lock_guard lock(mutex_);
        unwritable_ = path_ + " can be neither read nor set aside";
    }
    log("settings: " + path_ + " cannot be read (" + loaded.error().message + "); " +
        (aside ? "set aside as " + *aside + ", starting afresh"
               : "cannot set it aside (" + aside.error().message + "); nothing is written over it at this start"));
}

Result<std::string> UserDefaults::setAsideFile() const {
    return protection_ ? protection_->setAsideSealed(path_) : fs::setAside(path_);
}

UserDefaults::UserDefaults(Unloaded, std::string filePath, std::shared_ptr<const DataProtection> protection)
    : path_(std::move(filePath)), protection_(std::move(protection)) {}

Result<Dict> UserDefaults::valuesIn(const Bytes& file, std::shared_ptr<const DataProtection> protection) {
    const UserDefaults reader(Unloaded{}, "(a settings file)", std::move(protection));
    auto loaded = reader.read(file);
    if (!loaded) return loaded.error();
    return std::move(loaded->values);
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(mutex_);
        pendingWrite_.cancel();
    }
    writer_.reset();  // its writes finish first
    bool dirty;
    {
        std::lock_guard lock(mutex_);
        dirty = dirty_;
    }
    if (!dirty) return;
    if (auto written = synchronize(); !written) log("settings: cannot write " + path_ + ": " + written.error().message);
}

void UserDefaults::setNeedsSynchronize() {
    std::lock_guard lock(mutex_);
    dirty_ = true;
    if (pendingWrite_.isPending()) return;
    pendingWrite_ = RunLoop::main().after(
        Seconds(0),
        [this] {
            if (!writer_) writer_ = std::make_unique<SerialQueue>("settings writer");
            writer_->async([this] {
                {
                    std::lock_guard lock(mutex_);
                    if (!dirty_) return;  // an earlier write took these changes
                }
                if (auto written = synchronize(); !written)
                    log("settings: cannot write " + path_ + ": " + written.error().message);
            });
        },
        "settings write");
}

UserDefaults& UserDefaults::standard() { return Environment::current().settings(); }

std::shared_ptr<UserDefaults> UserDefaults::standardShared() {
    auto& env = Environment::current();
    env.settings();
    return env.find<UserDefaults>();
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key)) return *v;
    if (const Value* v = defaults_.find(key)) return *v;
    return std::nullopt;
}

bool UserDefaults::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key) || defaults_.contains(key);
}

void UserDefaults::set(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    sealed_.erase(key);
    values_.set(key, std::move(value));
}

void UserDefaults::setBool(const std::string& key, bool value) { set(key, Value(value)); }

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    sealed_.erase(key);
    values_.erase(key);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (v->isBool()) return v->asBool();
    if (v->isInt()) return v->asInt() != 0;
    if (v->isReal()) return v->asReal() != 0;
    if (v->isString()) return text::boolValue(v->asString());
    return false;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return {};
    if (v->isString()) return v->asString();
    if (v->isInt()) return std::to_string(v->asInt());
    if (v->isReal()) return text::formatNumber(v->asReal());
    if (v->isBool()) return v->asBool() ? "1" : "0";
    return {};
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (v->isInt()) return v->asInt();
    if (v->isBool()) return v->asBool() ? 1 : 0;
    if (v->isReal()) {
        const double d = v->asReal();
        if (std::isnan(d)) return 0;
        if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (v->isString()) return text::integerValue(v->asString());
    return 0;
}

void UserDefaults::registerDefaults(const Dict& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) defaults_.set(k, v);
}

Result<void> UserDefaults::synchronize() {
    // One writer at a time, taking its snapshot inside the turn, so an older snapshot never lands
    // after a newer one.
    std::lock_guard writeLock(writeMutex_);
    Result<Bytes> data = [&]() -> Result<Bytes> {
        std::lock_guard lock(mutex_);
        dirty_ = false;
        return fileFormLocked();
    }();
    auto written = data.ok() ? fs::writeFileAtomic(path_, *data, 0600) : Result<void>(data.error());
    if (!written) {
        std::lock_guard lock(mutex_);
        dirty_ = true;  // still to be written
    }
    return written;
}

bool UserDefaults::sealing() const { return protection_ && protection_->available(); }

Result<Bytes> UserDefaults::fileFormLocked() {
    // Where the device seals, without its key nothing is written: never the values in the clear.
    if (protection_ && !sealing()) return makeError("no device key: the settings are not written", 0, ErrorDomain::System);
    if (!unwritable_.empty()) return makeError(unwritable_ + ": the settings are not written", 0, ErrorDomain::System);
    Bytes out(std::begin(kHeader), std::end(kHeader));
    for (const auto& [key, value] : values_) {
        if (!sealing()) {
            auto plain = archive(value);
            if (!plain) return plain.error();
            putRecord(out, Kind::Plain, key, *plain);
            continue;
        }
        auto cached = sealed_.find(key);
        if (cached == sealed_.end()) {
            auto plain = archive(value);
            if (!plain) return plain.error();
            auto sealed = protection_->seal(*plain, purposeOf(key));
            if (!sealed) return makeError("cannot seal the value of " + key, 0, ErrorDomain::System);
            cached = sealed_.emplace(key, std::move(*sealed)).first;
        }
        putRecord(out, Kind::Sealed, key, cached->second);
    }
    return out;
}

Dict UserDefaults::storedValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

Result<void> UserDefaults::load() {
    auto clear = [&] {
        std::lock_guard lock(mutex_);
        values_ = Dict();
        sealed_.clear();
    };
    auto bytes = fs::readFileWithin(path_, kSettingsLimit);
    if (!bytes.ok()) {
        clear();
        if (bytes.error().code == ENOENT) return {};
        return bytes.error();
    }
    auto loaded = read(*bytes);
    if (!loaded) {
        clear();
        return loaded.error();
    }
    if (loaded->keepAside) {
        // What the damage cost is kept for inspection; every record that checks lives on in the file written next.
        auto aside = setAsideFile();
        log("settings: " + path_ + " is damaged in places; its other values are kept, the file as it was " +
            (aside ? "set aside as " + *aside : "cannot be set aside: " + aside.error().message));
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded->values);
    sealed_ = std::move(loaded->sealed);
    if (loaded->rewrite) dirty_ = true;
    return {};
}

Result<UserDefaults::Loaded> UserDefaults::read(const Bytes& file) const {
    if (file.size() >= sizeof kEarlierHeader && std::memcmp(file.data(), kEarlierHeader, sizeof kEarlierHeader) == 0)
        if (auto earlier = unarchive(file); earlier && earlier->isDict()) return readEarlier(earlier->asDict());
    Scanned scanned = scanRecords(file);
    if (scanned.records.empty() && scanned.damaged)
        return makeError("the settings file holds no record that checks", 0, ErrorDomain::Parse);
    Loaded in;
    in.rewrite = in.keepAside = scanned.damaged;
    const bool plainThroughout =
        !scanned.records.empty() &&
        std::all_of(scanned.records.begin(), scanned.records.end(), [](const Record& r) { return r.kind == Kind::Plain; });
    const bool migrating = plainThroughout && sealing();
    if (migrating) {
        if (auto allowed = mayMigrate(); !allowed) return allowed.error();
        in.rewrite = true;
    }
    for (auto& record : scanned.records) {
        if (record.kind == Kind::Sealed) {
            takeSealed(in, record.key, std::move(record.value));
        } else if (!protection_ || migrating) {
            if (auto value = unarchive(record.value)) in.values.set(record.key, std::move(*value));
            else setAsideValue(in, record.key, Value(std::move(record.value)), "does not decode");
        } else {
            setAsideValue(in, record.key, Value(std::move(record.value)), "is not sealed");
        }
    }
    return in;
}

Result<UserDefaults::Loaded> UserDefaults::readEarlier(Dict stored) const {
    Loaded in;
    in.rewrite = true;  // in the records of this version
    const bool anySealed = std::any_of(stored.begin(), stored.end(), [](const auto& entry) {
        return entry.second.isBytes() && DataProtection::isSealed(entry.second.asBytes());
    });
    const bool migrating = !anySealed && sealing() && stored.size() > 0;
    if (migrating)
        if (auto allowed = mayMigrate(); !allowed) return allowed.error();
    for (auto& [key, value] : stored) {
        if (value.isBytes() && DataProtection::isSealed(value.asBytes())) takeSealed(in, key, value.asBytes());
        else if (!protection_ || migrating) in.values.set(key, std::move(value));
        else setAsideValue(in, key, std::move(value), "is not sealed");
    }
    return in;
}

Result<void> UserDefaults::mayMigrate() const {
    // A file plain throughout is an earlier version's only before anything on this device was sealed; after that,
    // whoever wrote it was not the store.
    if (protection_ && protection_->keyMadeThisStart()) {
        log("settings: " + path_ + " is the plain file of an earlier version; its values are taken in once, sealed");
        return {};
    }
    return makeError("a plain settings file where the settings are sealed", 0, ErrorDomain::Parse);
}

void UserDefaults::takeSealed(Loaded& in, const std::string& key, Bytes sealed) const {
    auto plain = protection_ ? protection_->open(sealed, purposeOf(key)) : std::nullopt;
    auto opened = plain ? unarchive(*plain) : Result<Value>(makeError("does not open", 0, ErrorDomain::Parse));
    if (!opened) return setAsideValue(in, key, Value(std::move(sealed)), "does not open");
    in.values.set(key, std::move(*opened));
    in.sealed.emplace(key, std::move(sealed));
}

void UserDefaults::setAsideValue(Loaded& in, const std::string& key, Value value, std::string_view why) const {
    in.rewrite = true;
    // A value set aside before is kept as it is; the key reads as nothing stored.
    if (key.ends_with(kDamagedSuffix)) return in.values.set(key, std::move(value));
    const std::string aside = key + std::string(kDamagedSuffix);
    log("settings: the value of " + key + " in " + path_ + " " + std::string(why) + "; refused, set aside as " + aside);
    in.values.set(aside, std::move(value));
}

}  // namespace pf
