#include "app/Classes/Common/Settings.h"

#include "platform/foundation/archive.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace TownpassPlartform {

void saveObject(const pf::Value& value, const std::string& key) {
    const pf::Value stored = Townpass::isNull(value) ? pf::Value(std::string()) : value;
    auto archived = pf::archive(stored);
    if (!archived) {
        pf::log("saveObject: cannot archive the value of " + key + ": " + archived.error().message);
        return;
    }
    auto defaults = pf::UserDefaults::standardShared();
    defaults->set(key, pf::Value(std::move(archived.value())));
    auto synced = defaults->synchronize();
    if (!synced) pf::log("saveObject: " + synced.error().message);
}

pf::Value objectFromUserDefaultKey(const std::string& key) {
    auto stored = pf::UserDefaults::standardShared()->object(key);
    if (!stored) return pf::Value(std::string());
    if (stored->isBytes()) {
        auto value = pf::unarchive(stored->asBytes());
        return value ? std::move(value.value()) : pf::Value(std::string());
    }
    return *stored;
}

bool isUserDefaultHasValueForKey(const std::string& key) { return pf::UserDefaults::standardShared()->object(key).has_value(); }

void removeUserDefaultKey(const std::string& key) {
    auto defaults = pf::UserDefaults::standardShared();
    defaults->remove(key);
    auto synced = defaults->synchronize();
    if (!synced) pf::log("removeUserDefaultKey: " + synced.error().message);
}

bool isBand() {
    auto v = objectFromUserDefaultKey(kIsBandKey);
    return v.isString() && v.asString() == "1";
}

}  // namespace TownpassPlartform

namespace Townpass {

bool isNull(const pf::Value& value) { return value.isNull() || (value.isString() && value.asString().empty()); }

std::string UUIDFromVendor() {
    auto keychain = pf::Keychain::standardShared();
    std::string id = keychain->get(kKeyVendor).value_or("");
    if (id.empty()) {
        id = pf::Device::vendorIdentifier().value_or("");
        if (!id.empty()) {
            auto stored = keychain->set(kKeyVendor, id);
            if (!stored) pf::log("UUIDFromVendor: " + stored.error().message);
        }
    }
    if (id.empty()) {
        auto mirrored = TownpassPlartform::objectFromUserDefaultKey(kKeyVendor);
        id = mirrored.isString() ? mirrored.asString() : std::string();
    }
    TownpassPlartform::saveObject(pf::Value(id), kKeyVendor);
    return id;
}

std::string currentUserID() {
    auto v = TownpassPlartform::objectFromUserDefaultKey(kUserIDKey);
    return v.isString() ? v.asString() : std::string();
}

std::string perUserKey(const std::string& key) { return key + currentUserID(); }

std::optional<std::string> sessionSecret(const std::string& key) { return pf::Keychain::standardShared()->get(key); }

void saveSessionSecret(const std::string& key, const std::string& value) {
    auto stored = pf::Keychain::standardShared()->set(key, value);
    if (!stored) pf::log("saveSessionSecret: " + stored.error().message);
}

void removeSessionSecret(const std::string& key) {
    auto removed = pf::Keychain::standardShared()->remove(key);
    if (!removed) pf::log("removeSessionSecret: " + removed.error().message);
}

}  // namespace Townpass
