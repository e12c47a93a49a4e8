#include "platform/foundation/user_defaults.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"

namespace pf {

namespace {
std::string purposeOf(const std::string& key) { return "settings " + key; }
constexpr std::string_view kDamagedSuffix = ".damaged";
}  // namespace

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
    if (!fs::exists(path_)) return;
    // A file that does not read is kept for inspection and the store starts afresh, so the next write cannot
    // overwrite it.
    auto aside = fs::setAside(path_);
    log("settings: " + path_ + " cannot be read (" + loaded.error().message + "); " +
        (aside ? "set aside as " + *aside + ", starting afresh" : "cannot set it aside: " + aside.error().message));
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
        auto stored = storedFormLocked();
        if (!stored) return stored.error();
        return archive(Value(std::move(*stored)));
    }();
    auto written = data.ok() ? fs::writeFileAtomic(path_, *data, 0600) : Result<void>(data.error());
    if (!written) {
        std::lock_guard lock(mutex_);
        dirty_ = true;  // still to be written
    }
    return written;
}

bool UserDefaults::sealing() const { return protection_ && protection_->available(); }

Result<Dict> UserDefaults::storedFormLocked() {
    if (!sealing()) return values_;
    Dict out;
    for (const auto& [key, value] : values_) {
        auto cached = sealed_.find(key);
        if (cached == sealed_.end()) {
            auto plain = archive(value);
            if (!plain) return plain.error();
            auto sealed = protection_->seal(*plain, purposeOf(key));
            if (!sealed) return makeError("cannot seal the value of " + key, 0, ErrorDomain::System);
            cached = sealed_.emplace(key, std::move(*sealed)).first;
        }
        out.set(key, Value(cached->second));
    }
    return out;
}

Result<void> UserDefaults::load() {
    auto clear = [&] {
        std::lock_guard lock(mutex_);
        values_ = Dict();
        sealed_.clear();
    };
    auto bytes = fs::readFile(path_);
    if (!bytes.ok()) {
        clear();
        if (bytes.error().code == ENOENT) return {};
        return bytes.error();
    }
    auto value = unarchive(*bytes);
    if (!value.ok() || !value->isDict()) {
        clear();
        return value.ok() ? makeError("settings file does not hold a dictionary", 0, ErrorDomain::Parse) : value.error();
    }
    Dict values;
    std::unordered_map<std::string, Bytes> sealedForms;
    bool rewrite = false;
    for (auto& [key, stored] : value->asDict()) {
        if (!stored.isBytes() || !DataProtection::isSealed(stored.asBytes())) {
            rewrite = rewrite || sealing();  // an earlier version's plain value
            values.set(key, std::move(stored));
            continue;
        }
        auto plain = protection_ ? protection_->open(stored.asBytes(), purposeOf(key)) : std::nullopt;
        auto opened = plain ? unarchive(*plain) : Result<Value>(makeError("does not open", 0, ErrorDomain::Parse));
        if (opened) {
            sealedForms.emplace(key, stored.asBytes());
            values.set(key, std::move(*opened));
            continue;
        }
        // Kept as it is for inspection; the key reads as nothing stored.
        const std::string aside = key.ends_with(kDamagedSuffix) ? key : key + std::string(kDamagedSuffix);
        log("settings: the value of " + key + " in " + path_ + " does not open; set aside as " + aside);
        values.set(aside, std::move(stored));
        rewrite = true;
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    sealed_ = std::move(sealedForms);
    if (rewrite) dirty_ = true;
    return {};
}

}  // namespace pf
