/*
 * Fills a Keys from a JSON settings file: the text is parsed without exceptions, then six named
 * members are copied through a table of names and targets. The first problem found ends the
 * reading with an error that names the file.
 */
#include "sandbox/keys.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sandbox {

pf::Result<Keys> Keys::fromSettingsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return pf::makeError("cannot read settings file " + path);
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return pf::makeError("settings file is not a JSON object: " + path);

    Keys keys;
    const std::pair<const char*, std::string*> members[] = {
        {"bodyKey", &keys.bodyKey},         {"pushBodyKey", &keys.pushBodyKey},
        {"pushAppKey", &keys.pushAppKey},   {"bandAppKey", &keys.bandAppKey},
        {"bandAppSecret", &keys.bandAppSecret}, {"bandChannel", &keys.bandChannel},
    };
    // A new key needs a row in the table above; a member that is there but empty passes, as only
    // its type is checked.
    for (const auto& [name, target] : members) {
        auto it = json.find(name);
        if (it == json.end() || !it->is_string())
            return pf::makeError(std::string("settings file lacks the text member \"") + name + "\": " + path);
        *target = it->get<std::string>();
    }
    return keys;
}

}  // namespace sandbox
