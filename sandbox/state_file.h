// The sandbox's state in one file, so that a restart remembers what its users did: each part of the state (the
// accounts, the orders, the feedback, the sessions) is a member of one JSON object, written whole after every
// change (a temporary file renamed over the old one, the owner's only) and read back at the next start.
//
// Reading goes through one parser (parseState): a JSON object of at most kMaxStateBytes, nested at most
// kMaxStateDepth deep, of the version this sandbox writes or an older one it still reads, each part taken or refused
// whole by its own reader. A
// file that fails any of that, and whatever stands in the file's place that is no file of its own (a link, dangling
// or not, a folder, a file with a second name), is set aside (renamed with ".damaged") and the sandbox starts clean.
//
// Thread safe: the servers' worker threads save as they change the state.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"

namespace sandbox {

inline constexpr std::size_t kMaxStateBytes = 64 * 1024 * 1024;
inline constexpr int kMaxStateDepth = 16;
inline constexpr int kStateVersion = 3;
// The oldest version it still reads: a file of version 2 lacks the parts of the leisure card, the mall and the band
// cloud and the accounts' sets and issued cards, which start clean.
inline constexpr int kOldestStateVersion = 2;

// The file's text as a JSON object; none when it is larger, deeper, not JSON or not an object.
std::optional<Json> parseState(std::string_view text);

// The kept state's reader of texts: reads each named text member of `object` into its field; false when `object`
// is not an object or one is missing or not a text.
bool readTexts(const Json& object, std::initializer_list<std::pair<const char*, std::string*>> fields);

// The member `name` of a kept object; null when it has none (or `object` is no object).
const Json& keptMember(const Json& object, const char* name);

class StateFile {
public:
    struct Part {
        std::string name;                          // its member in the file
        std::function<Json()> save;                // the part's state now
        std::function<bool(const Json&)> restore;  // replaces the part's state: false, nothing changed, when the
                                                   // value is not one it wrote; null is the clean state
    };
    // What load() found.
    enum class Found { Nothing, Restored, Damaged };

    explicit StateFile(std::string path);
    const std::string& path() const { return path_; }

    // Parts are added before load() and save().
    void add(Part part);

    // Restores every part from the file. A missing file restores nothing; a damaged one is moved aside (its new
    // path in `setAsideTo`; left as it is when another process that keeps the folder moved it first) and every part
    // is made clean. An error only when a damaged file cannot be moved.
    pf::Result<Found> load(std::string* setAsideTo = nullptr);
    // Writes every part's state.
    pf::Result<void> save();
    // A call that saves and reports a failure on standard error (what the services call after a change).
    std::function<void()> saver();

private:
    std::string path_;
    std::mutex mutex_;  // one save at a time, each with the state of its moment
    std::vector<Part> parts_;
};

}  // namespace sandbox
