// The band command log: every band command built, and every outcome of one, as entries of an in-memory list
// that the application delegate saves to the day's file ("CommandRecord/yyyy-MM-dd" in Documents).
//
// Command entry: {"cmd send": "yyyy-MM-dd HH:mm:ss  <payload hex>"}. Result entry: {"return data": time, two
// spaces and the data's hex, or "nil" without data; "state code": the status; "state desription": its name}.
// Card commands (opcode 0x91) keep their header in the log; their data, and the data of their replies, are
// masked, so that the PIN, amounts and card keys never reach the file.
//
// An environment service (`pf::env().get<BandCommandLog>()`). The list is shared by the thread that builds commands,
// the completion queue and the saving: every access takes its lock. The delegate names the day's file; the log is
// saved when the application leaves the foreground and when the person leaves the band module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

class BandCommandLog {
public:
    void append(pf::Dict entry);
    // A copy of the entries.
    pf::Array entries() const;
    void setEntries(pf::Array entries);
    bool empty() const;
    void clear();
    // Runs `fn` on the entries with the lock held.
    template <class F>
    auto withEntries(F fn) {
        std::lock_guard lock(mutex_);
        return fn(entries_);
    }

    // The file the log is saved to (none: the log is not saved).
    void setFile(std::string path);
    std::string file() const;
    // Writes the entries to the file and takes back what it holds, in one go under the lock: entries appended
    // meanwhile wait instead of being lost. Nothing without entries or a file; a failed write is logged.
    void save();

    // The entries a saved file holds; none when there is no file. A file that does not decode is logged and set
    // aside (".damaged"), so that the next save does not write over it.
    static pf::Array read(const std::string& path);
    static pf::Result<void> write(const std::string& path, const pf::Array& entries);

private:
    mutable std::mutex mutex_;
    pf::Array entries_;
    std::string file_;
};

// The name of a completion status ("unknown state" for any other number).
std::string nameOfState(std::int32_t status);

// The hexadecimal text of a command payload as logged: a card command keeps its opcode and 6-byte header, every
// further byte shows as "**".
std::string loggedPayload(const pf::Bytes& payload);
// The same for data received for a command with opcode `opcode`: for a card command, a reply payload keeps its
// 4 bytes of opcode, result and status word; a whole frame (checksum error) keeps its 3 header bytes as well.
std::string loggedReply(std::uint8_t opcode, const pf::Bytes& data, bool wholeFrame);

}  // namespace Townpass::band
