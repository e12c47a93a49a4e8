// The simulated band as a device of its own: what it keeps from one start of the application to the next (its
// memory, its watch card, where it is), written to the simulator's own folder (band.json beside the handset's data,
// not in the application's). One JSON object, version 1:
//
//   "band":   the band information ("status", "battery", "clock", "firmware", "todaySteps", "gender", "age",
//             "height", "weight", "userId"), its settings by opcode as hexadecimal payloads ("0C": "0C..."), "cardMode",
//             "zoneHours", its sport records ([start, state, steps, distance, duration] each) and how many it has sent;
//   "card":   the watch card's "balance" (fen), online "serial", card information and transaction records (hexadecimal);
//   "radio":  "advertising", "withAddress", "inRange";
//   "given":  every record the band was ever given, as the sport records (what `band days` compares).
//
// Read by one bounded parser (kMaxBandStateBytes, counts and ranges checked); anything else is refused whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "sandbox/simulated_band.h"

namespace sim {

inline constexpr std::size_t kMaxBandStateBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxBandRecords = 50000;

struct BandState {
    sandbox::SimulatedBand::Info info;
    sandbox::SimulatedBand::Memory memory;
    std::vector<sandbox::SimulatedBand::SportRecord> records;
    std::vector<sandbox::SimulatedBand::SportRecord> given;
    struct Card {
        std::uint32_t balance = 0;
        std::uint16_t serial = 0;
        std::vector<std::uint8_t> info;                  // the card information file
        std::vector<std::vector<std::uint8_t>> records;  // newest first
    };
    std::optional<Card> card;  // none: the watch has no card
    bool advertising = false;
    bool withAddress = true;
    bool inRange = true;
};

// Where a run on the data folder `data` keeps its band: the simulator's folder there, beside the handset's.
inline std::string bandStateFile(const std::string& data) { return data + "/sim/band.json"; }

std::string writeBandState(const BandState& state);
pf::Result<BandState> readBandState(std::string_view text);

}  // namespace sim
