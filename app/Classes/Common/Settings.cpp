/*
 * Keeps the app's lasting values in two stores: settings in the user defaults, and session secrets
 * in the keychain. A typed save wraps its value, strips session members from arrays and free-form
 * values, archives the result and marks the defaults for writing. A read runs the other way:
 * fetch, unarchive, check the kind, then convert to the key's type. A value that fails on the way
 * is moved to a second name, so later reads find nothing under the key. The per-user names depend
 * on the user id, which is itself a setting.
 */
#include "app/Classes/Common/Settings.h"

#include "platform/foundation/archive.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass {

namespace TownpassPlartform {
namespace {

// The keyed archive of the value (null and "" are stored as ""), written to disk at the end of the turn.
void saveObject(const pf::Value& value, const std::string& key) {
    const pf::Value stored = Townpass::isNull(value) ? pf::Value(std::string()) : value;
    auto archived = pf::archive(stored);
    // A failed archive returns before the defaults are touched, so the value saved earlier stays
    // in place.
    if (!archived) {
        pf::log("saveSetting: cannot archive the value of " + key + ": " + archived.error().message);
        return;
    }
    auto defaults = pf::UserDefaults::standardShared();
    defaults->set(key, pf::Value(std::move(archived.value())));
    defaults->setNeedsSynchronize();  // one write at the end of this turn for every change made in it
}

// What is stored under the key, as stored (null when nothing is).
std::optional<pf::Value> storedObject(const std::string& key) { return pf::UserDefaults::standardShared()->object(key); }

// The stored value, unarchived; "" when nothing is stored. Values stored by other means come back unchanged. An
// archive that does not decode is set aside and reads as nothing stored.
pf::Value objectFromUserDefaultKey(const std::string& key) {
    auto stored = storedObject(key);
    if (!stored) return pf::Value(std::string());
    // Saved settings are archives, so bytes mark a value to decode; any other kind was put there
    // by other means.
    if (stored->isBytes()) {
        auto value = pf::unarchive(stored->asBytes());
        if (value) return std::move(value.value());
        setAsideSetting(key, "its archive does not decode: " + value.error().message);
        return pf::Value(std::string());
    }
    return *stored;
}

// A value no reader of its key can take: a list, a dictionary, a set, bytes or a date where a scalar is read.
bool isContainer(const pf::Value& v) { return v.isArray() || v.isDict() || v.isSet() || v.isBytes() || v.isDate(); }

// The value, or nothing when it is of another kind than the key's readers take; that one is set aside.
const pf::Value& checkedKind(const std::string& key, const pf::Value& v, bool taken) {
    // Static because the function returns a reference, which must outlive the call. The other
    // returns refer to the caller's own value, so callers keep that in a local.
    static const pf::Value nothing{std::string()};
    // Null and "" pass whatever the key's type, since "" is how a missing setting reads; an array
    // key with nothing stored is therefore not set aside.
    if (taken || Townpass::isNull(v)) return v;
    setAsideSetting(key, "it holds a value of another kind");
    return nothing;
}

}  // namespace

std::string setting(const SettingKey<std::string>& key) {
    const pf::Value stored = objectFromUserDefaultKey(key.name);
    const pf::Value& v = checkedKind(key.name, stored, !isContainer(stored));
    if (v.isString()) return v.asString();
    if (v.isNumber()) return pf::text::formatNumber(v.numberOr(0));
    return {};
}

bool setting(const SettingKey<bool>& key) {
    const pf::Value stored = objectFromUserDefaultKey(key.name);
    const pf::Value& v = checkedKind(key.name, stored, !isContainer(stored));
    if (v.isBool()) return v.asBool();
    if (v.isString()) return pf::text::boolValue(v.asString());
    return v.numberOr(0) != 0;
}

pf::Array setting(const SettingKey<pf::Array>& key) {
    const pf::Value stored = objectFromUserDefaultKey(key.name);
    const pf::Value& v = checkedKind(key.name, stored, stored.isArray());
    return v.isArray() ? v.asArray() : pf::Array{};
}

// No kind check here: the caller gets whatever was stored, and a "" value when nothing was.
pf::Value setting(const SettingKey<pf::Value>& key) { return objectFromUserDefaultKey(key.name); }

double setting(const SettingKey<double>& key) {
    const pf::Value stored = objectFromUserDefaultKey(key.name);
    const pf::Value& v = checkedKind(key.name, stored, !isContainer(stored));
    if (v.isNumber()) return v.numberOr(key.fallback);
    // A blank string counts as no number: " " gives the key's fallback instead of being parsed.
    if (v.isString() && !pf::text::trim(v.asString()).empty()) return pf::text::doubleValue(v.asString());
    return key.fallback;
}

void saveSetting(const SettingKey<std::string>& key, const std::string& value) { saveObject(pf::Value(value), key.name); }
void saveSetting(const SettingKey<bool>& key, bool value) { saveObject(pf::Value(value), key.name); }
void saveSetting(const SettingKey<pf::Array>& key, const pf::Array& value) {
    saveObject(withoutSessionValues(pf::Value(value)), key.name);
}
void saveSetting(const SettingKey<pf::Value>& key, const pf::Value& value) {
    saveObject(withoutSessionValues(value), key.name);
}
void saveSetting(const SettingKey<double>& key, double value) { saveObject(pf::Value(value), key.name); }

// Tells presence, not content: a setting saved as "" still counts, while one removed or set aside
// does not.
bool isUserDefaultHasValueForKey(const std::string& name) { return pf::UserDefaults::standardShared()->object(name).has_value(); }

void removeUserDefaultKey(const std::string& name) {
    auto defaults = pf::UserDefaults::standardShared();
    defaults->remove(name);
    defaults->setNeedsSynchronize();
}

// Moves the stored value to the suffixed name, replacing one set aside there before. The log line
// gives the key and the reason, not the value.
void setAsideSetting(const std::string& name, std::string_view why) {
    auto defaults = pf::UserDefaults::standardShared();
    auto stored = defaults->object(name);
    if (!stored) return;
    const std::string aside = name + kSetAsideSuffix;
    defaults->set(aside, std::move(*stored));
    defaults->remove(name);
    defaults->setNeedsSynchronize();
    pf::log("settings: the value of " + name + " does not read (" + std::string(why) + "); set aside as " + aside +
            ", its default is used");
}

bool isBand() { return setting(kIsBandKey) == "1"; }

}  // namespace TownpassPlartform


pf::Value withoutSessionValues(pf::Value value) {
    if (value.isDict()) {
        // Erased before the walk below, so the recursion visits only members that stay. Nested
        // levels are covered too: a listed member of a dictionary inside an array inside a
        // dictionary also goes.
        for (const char* member : kSessionValueMembers) value.asDict().erase(member);
        for (auto& [name, member] : value.asDict()) member = withoutSessionValues(std::move(member));
    } else if (value.isArray()) {
        for (auto& element : value.asArray()) element = withoutSessionValues(std::move(element));
    }
    return value;
}

// Only null and "" count; 0, false, a blank " " and an empty array do not.
bool isNull(const pf::Value& value) { return value.isNull() || (value.isString() && value.asString().empty()); }

// Tries the keychain, then the device's identifier, then the copy in the settings, and saves the
// outcome to the settings on each call. A failed keychain write is only logged, and the result is
// "" when all three sources are empty.
std::string UUIDFromVendor() {
    auto keychain = pf::Keychain::standardShared();
    std::string id = keychain->get(kKeyVendor.name).value_or("");
    if (id.empty()) {
        id = pf::Device::vendorIdentifier().value_or("");
        if (!id.empty()) {
            auto stored = keychain->set(kKeyVendor.name, id);
            if (!stored) pf::log("UUIDFromVendor: " + stored.error().message);
        }
    }
    if (id.empty()) id = TownpassPlartform::setting(kKeyVendor);
    TownpassPlartform::saveSetting(kKeyVendor, id);
    return id;
}

std::string currentUserID() { return TownpassPlartform::setting(kUserIDKey); }

bool isLoginAlready() { return TownpassPlartform::setting(perUserKey(kISUserBound)); }

// Appends the id read at the time of the call: "flag" becomes "flag42" for user "42" and stays
// "flag" with no id stored. Changing the stored user id therefore changes which entry is read.
std::string perUserKey(const std::string& key) { return key + currentUserID(); }

std::optional<std::string> sessionSecret(const std::string& key) { return pf::Keychain::standardShared()->get(key); }

// A failure is logged and not reported to the caller, which has to read the secret back to know
// that it was stored.
void saveSessionSecret(const std::string& key, const std::string& value) {
    auto stored = pf::Keychain::standardShared()->set(key, value);
    if (!stored) pf::log("saveSessionSecret: " + stored.error().message);
}

void removeSessionSecret(const std::string& key) {
    auto removed = pf::Keychain::standardShared()->remove(key);
    if (!removed) pf::log("removeSessionSecret: " + removed.error().message);
}

}  // namespace Townpass
