#include "sandbox/state_file.h"

#include <iostream>

#include <sys/stat.h>

#include "platform/foundation/owner_only.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

namespace sandbox {

std::optional<Json> parseState(std::string_view text) {
    if (text.size() > kMaxStateBytes) return std::nullopt;
    bool tooDeep = false;
    Json parsed = Json::parse(
        text.begin(), text.end(),
        [&tooDeep](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= kMaxStateDepth)
                tooDeep = true;
            return !tooDeep;
        },
        /*allow_exceptions=*/false);
    if (tooDeep || !parsed.is_object()) return std::nullopt;
    return parsed;
}

bool readTexts(const Json& object, std::initializer_list<std::pair<const char*, std::string*>> fields) {
    if (!object.is_object()) return false;
    for (const auto& [name, field] : fields) {
        auto it = object.find(name);
        if (it == object.end() || !it->is_string()) return false;
        *field = it->get<std::string>();
    }
    return true;
}

const Json& keptMember(const Json& object, const char* name) {
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(name);
    return it == object.end() ? none : *it;
}

StateFile::StateFile(std::string path) : path_(std::move(path)) {}

void StateFile::add(Part part) {
    std::lock_guard lock(mutex_);
    parts_.push_back(std::move(part));
}

pf::Result<StateFile::Found> StateFile::load(std::string* setAsideTo) {
    std::lock_guard lock(mutex_);
    if (!pf::fs::exists(path_)) return Found::Nothing;
    auto restoreAll = [&](const Json& state) {
        for (const auto& part : parts_) {
            auto member = state.find(part.name);
            if (!part.restore(member == state.end() ? Json() : *member)) return false;
        }
        return true;
    };
    // Only a file of its own is read: a link (dangling or not), a folder, a file with a second name, a file of
    // another user is set aside as a damaged file is (by this check alone: nothing before it moves the file), and the
    // sandbox starts clean.
    struct stat st {};
    const bool ownFile = ::lstat(path_.c_str(), &st) == 0 && pf::fs::notOwn(st).empty();
    std::optional<Json> state;
    if (ownFile) {
        pf::fs::keepOwnerOnly(path_);  // whatever loosened its mode since it was written
        if (auto bytes = pf::fs::readFileWithin(path_, kMaxStateBytes))
            state = parseState(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    if (state) {
        auto version = state->find("version");
        if (version != state->end() && version->is_number_integer() && *version >= kOldestStateVersion &&
            *version <= kStateVersion && restoreAll(*state))
            return Found::Restored;
    }
    // Damaged: kept aside for a look, and every part starts clean.
    for (const auto& part : parts_) part.restore(Json());
    auto moved = pf::fs::setAside(path_);
    // Gone meanwhile: the simulator's start, which keeps the data folder the file is in under the same rules, set it
    // aside first. Once is enough; the sandbox starts clean all the same.
    if (!moved && !pf::fs::exists(path_)) return Found::Damaged;
    if (!moved) return moved.error();
    if (setAsideTo) *setAsideTo = *moved;
    return Found::Damaged;
}

pf::Result<void> StateFile::save() {
    std::lock_guard lock(mutex_);
    Json state{{"version", kStateVersion}};
    for (const auto& part : parts_) state[part.name] = part.save();
    return pf::fs::writeFileAtomic(path_, std::string_view(state.dump(1, ' ', false, Json::error_handler_t::replace)),
                                   0600);
}

std::function<void()> StateFile::saver() {
    return [this] {
        if (auto saved = save(); !saved)
            std::cerr << "townpass-sandbox: cannot keep the state in " << path_ << ": " << saved.error().message
                      << "\n";
    };
}

}  // namespace sandbox
