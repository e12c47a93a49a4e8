/*
 * Keeps a mutex-guarded, in-memory record of band commands and their outcomes, and moves it to and
 * from an archive file. CmdItem::initWithCommand adds a send entry, then wraps the caller's
 * completion so that the outcome is added when it runs. Card data is masked before it enters the
 * list, so saving needs no masking of its own. A save replaces the file with the whole list and
 * reloads the list from it; the static read and write take no lock, which lets save call them
 * while it holds the mutex.
 */
#include "app/band/link/BandCommandLog.h"

#include <utility>

#include "app/band/link/CmdItem.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace Townpass::band {

namespace {

constexpr std::uint8_t kCardCommand = 0x91;
constexpr std::size_t kCardHeader = 7;       // 91 CLA INS P1 P2 Lc Le
constexpr std::size_t kCardReplyHeader = 4;  // 91 result SW1 SW2
constexpr std::size_t kFrameHeader = 3;      // AF length sequence

// `keep` counts bytes, not hex digits. Two asterisks stand for each hidden byte, so the text is as
// long as the unmasked hex and the data's length stays visible. Returning early for short input
// also keeps the slice and the subtraction below in range.
std::string maskedAfter(const pf::Bytes& bytes, std::size_t keep) {
    if (bytes.size() <= keep) return bytesString(bytes);
    std::string text = bytesString(pf::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    text.append(2 * (bytes.size() - keep), '*');
    return text;
}

std::string stamp(double when) { return pf::formatDate(when, "yyyy-MM-dd HH:mm:ss"); }

}  // namespace

void BandCommandLog::append(pf::Dict entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(pf::Value(std::move(entry)));
}

pf::Array BandCommandLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void BandCommandLog::setEntries(pf::Array entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
}

bool BandCommandLog::empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

// setEntries takes the mutex, so locking here as well would deadlock: std::mutex is not recursive.
void BandCommandLog::clear() { setEntries({}); }

void BandCommandLog::setFile(std::string path) {
    std::lock_guard lock(mutex_);
    file_ = std::move(path);
}

std::string BandCommandLog::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void BandCommandLog::save() {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || file_.empty()) return;
    // A failed write returns before the reload, so the entries stay in memory for the next save.
    if (auto written = write(file_, entries_); !written) {
        pf::log("saveWatchCommandLog: " + written.error().message);
        return;
    }
    entries_ = read(file_);
}

pf::Array BandCommandLog::read(const std::string& path) {
    auto bytes = pf::fs::readFile(path);
    // Missing, or not readable now: nothing to take. What is no file in its place (a folder, a link) is set aside
    // as a damaged file is.
    if (!bytes && !pf::fs::isNoFile(bytes.error())) return {};
    auto value = bytes ? pf::unarchive(bytes.value()) : pf::Result<pf::Value>(bytes.error());
    if (value && value->isArray()) return value->asArray();
    const std::string why = value ? "not a list" : value.error().message;
    auto aside = pf::fs::setAside(path);
    pf::log("CommandRecord: " + path + " does not read (" + why + "); " +
            (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message));
    return {};
}

pf::Result<void> BandCommandLog::write(const std::string& path, const pf::Array& entries) {
    auto bytes = pf::archive(pf::Value(entries));
    // An archiving failure is returned before the file is touched. Mode 0600 gives read and write
    // access to the owning user alone.
    if (!bytes) return bytes.error();
    return pf::fs::writeFileAtomic(path, bytes.value(), 0600);
}

std::string nameOfState(std::int32_t status) {
    switch (status) {
        case BLECmd_State_OK: return "BLECmd_State_OK";
        case BLECmd_State_RXD_Timeout: return "BLECmd_State_RXD_Timeout";
        case BLECmd_State_RXD_Mismatch_Seq: return "BLECmd_State_RXD_Mismatch_Seq";
        case BLECmd_State_RXD_ChkSum_Err: return "BLECmd_State_RXD_ChkSum_Err";
        case BLECmd_State_RXD_BLE_ERR: return "BLECmd_State_RXD_BLE_ERR";
        case BLECmd_State_TXD_BLE_ERR: return "BLECmd_State_TXD_BLE_ERR";
        case BLECmd_State_TXD_Timeout: return "BLECmd_State_TXD_Timeout";
        case BLECmd_State_Unknow_Error: return "BLECmd_State_Unknow_Error";
        default: return "unknown state";
    }
}

std::string loggedPayload(const pf::Bytes& payload) {
    if (!payload.empty() && payload[0] == kCardCommand) return maskedAfter(payload, kCardHeader);
    return bytesString(payload);
}

std::string loggedReply(std::uint8_t opcode, const pf::Bytes& data, bool wholeFrame) {
    if (opcode != kCardCommand) return bytesString(data);
    // After a checksum error the data is the unstripped frame, so 3 + 4 = 7 bytes stay readable; a
    // stripped payload shows 4.
    return maskedAfter(data, kCardReplyHeader + (wholeFrame ? kFrameHeader : 0));
}

// The logging construction: the one place commands are built, so every command built anywhere is recorded.
std::shared_ptr<CmdItem> CmdItem::initWithCommand(const pf::Bytes& payload, Callback callback) {
    // The same limit as in WRSW_initWithCommand, tested first so that a refused payload leaves no
    // entry in the log.
    if (payload.size() > kBandMaxPayload) return nullptr;
    auto log = pf::env().getShared<BandCommandLog>();
    auto clock = pf::env().clockShared();
    log->append(pf::Dict{{"cmd send", stamp(clock->now()) + "  " + loggedPayload(payload)}});
    const std::uint8_t opcode = payload.empty() ? 0 : payload[0];
    // The closure holds the log and the clock itself, as the outcome may come long after this
    // call. The caller's callback runs first and outside the log's lock, so it may build further
    // commands; their send entries then precede this result, whose time is taken after the
    // callback returns.
    auto logged = [log, clock, opcode, callback = std::move(callback)](std::uint32_t status,
                                                                       const std::optional<pf::Bytes>& data) {
        if (callback) callback(status, data);
        std::string returned = "nil";
        if (data) returned = stamp(clock->now()) + "  " + loggedReply(opcode, *data, status == BLECmd_State_RXD_ChkSum_Err);
        // The numeric code is stored beside the name, so a status named "unknown state" can still
        // be told apart.
        log->append(pf::Dict{{"return data", returned},
                             {"state code", static_cast<std::int64_t>(status)},
                             {"state desription", nameOfState(static_cast<std::int32_t>(status))}});
    };
    return WRSW_initWithCommand(payload, std::move(logged));
}

}  // namespace Townpass::band
