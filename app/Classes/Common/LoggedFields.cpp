/*
 * Keeps, for each server method, the set of field names whose values the log must mask, and
 * applies that set to a text about to be logged. The sets live in one record of the environment
 * behind a mutex, so a method's fields have to be declared before its first text is logged.
 */
#include "app/Classes/Common/LoggedFields.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace Townpass {

namespace {

// The environment's declarations, by method.
struct Declarations {
    std::mutex mutex;
    std::map<std::string, std::set<std::string>, std::less<>> fields;
};

Declarations& declarations() { return pf::env().get<Declarations>(); }

}  // namespace

void declarePersonalFields(std::string_view method, std::span<const std::string_view> fields) {
    if (fields.empty()) return;
    auto& d = declarations();
    std::lock_guard lock(d.mutex);
    auto& kept = d.fields[std::string(method)];
    for (auto field : fields) kept.emplace(field);
}

std::vector<std::string> personalFieldsOf(std::string_view method) {
    auto& d = declarations();
    std::lock_guard lock(d.mutex);
    auto it = d.fields.find(method);
    if (it == d.fields.end()) return {};
    // Copied out while the lock is held, so the masking in loggedText runs without it.
    return {it->second.begin(), it->second.end()};
}

std::string loggedText(std::string_view method, std::string_view text) {
    return pf::redactSecrets(text, personalFieldsOf(method));
}

}  // namespace Townpass
