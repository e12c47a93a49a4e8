// The band command set: builds the payloads of the band protocol from the current band user's settings or the
// clock and returns them as ready command items. Multi-byte numbers are little-endian; times of day are sent as
// hour and minute bytes.
#pragma once

#include <cstdint>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/band/link/CmdItem.h"
#include "platform/foundation/dates.h"

namespace Townpass::band {

// Types of Command::type.
enum BandCommandType : std::int64_t {
    BandCommandWatchBind = 1,      // 10 00
    BandCommandInfo = 3,           // 13
    BandCommandUserInfo = 4,       // 07 + user block
    BandCommandClock = 5,          // 03 + time + zone hours
    BandCommandAlarms = 6,         // 0C + three alarms
    BandCommandLongSit = 7,        // 0F + reminder
    BandCommandDisplay = 8,        // 11 + two windows
    BandCommandANCS = 9,           // 12 + reminder mask
    BandCommandSportData = 10,     // 02 FF 7F
    BandCommandPowerMode = 11,     // 18 + mode
    BandCommandNFC = 12,           // 90 01
    BandCommandUnbind = 13,        // 5E 00
};

// "BandECOModelKey" + user id: the band's power mode, "PM0", "PM1" or "PM2".
inline const SettingKey<std::string> kBandECOModelKey{"BandECOModelKey"};

namespace Command {

// The command of a type, carrying the completion; null for an unknown type, and for the user's settings (4, 6, 7,
// 8, 9) when no band user is loaded.
CmdItemPtr type(std::int64_t type, CmdItem::Callback complete);
// 09 + steps: restores the day's step count after a firmware update.
CmdItemPtr commandRestroeDailySteps(std::uint32_t steps, CmdItem::Callback complete);
// Type 12: 90 01, the watch's card mode; null for other types.
CmdItemPtr NFCtype(std::int64_t type, CmdItem::Callback complete);

// The payload of a type as `type` builds it; empty when it builds none.
pf::Bytes payload(std::int64_t type);
// The zone's abbreviation as the handset shows it: "GMT+8", "GMT-5", "GMT+5:30"; "GMT" at offset 0.
std::string zoneAbbreviation(const pf::TimeZone& zone);
// The clock command's zone byte: the abbreviation from its fourth character on, read as a signed decimal number
// (what follows the leading number is ignored; nothing gives 0).
std::int8_t zoneHours(const std::string& abbreviation);

}  // namespace Command

}  // namespace Townpass::band
