/*
 * Turns a command type into the payload bytes the band expects and hands them to
 * CmdItem::initWithCommand, which logs and frames them. The bytes come from the current band user,
 * the clock, the device's time zone and a stored setting, all read when the command is built, so a
 * later change needs a new command. An empty payload signals an unknown type or an absent user,
 * and `type` turns it into a null command. The NFC command has its own entry point, NFCtype.
 */
#include "app/band/link/Command.h"

#include <cstdio>

#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

namespace {

// Least significant byte first: 0x01020304 in 4 bytes gives 04 03 02 01. Higher bytes of a wider
// value are dropped, and `bytes` must not exceed 8, the width of the shifted value.
void putLE(pf::Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Hour and minute bytes of seconds after midnight.
void putTime(pf::Bytes& out, std::int64_t seconds) {
    // Plain binary values: 84600 seconds is 23:30 and gives 0x17 0x1E.
    out.push_back(static_cast<std::uint8_t>(seconds / 3600));
    out.push_back(static_cast<std::uint8_t>((seconds / 60) % 60));
}

void putAlarm(pf::Bytes& out, const AlarmData1& alarm) {
    out.push_back(alarm.calClockHour);
    out.push_back(alarm.calClockMinute);
    // An invalid alarm keeps its three-byte slot, with its hour and minute but frequency 0, so the
    // alarms after it do not shift.
    out.push_back(alarm.isValid ? alarm.calClockFreq : 0);
}

// The display command's windows are the parts of the day outside the user's display window. Its "23:59" is the
// two bytes 0x23 0x59, as the band reads them.
pf::Bytes displayPayload(const SmartBandUser& user) {
    // Each branch yields the opcode and two windows of four bytes, 9 bytes in all. A display time
    // of 08:00 to 22:00 gives 00 00 08 00 and 16 00 23 59, the parts before and after it. One that
    // crosses midnight, 22:00 to 06:00, leaves a single gap, 06 00 16 00, and a zeroed second
    // window. With the display disabled, the first window covers the whole day.
    pf::Bytes out{0x11};
    const pf::Bytes endOfDay{0x23, 0x59};
    const auto begin = user.displayBeginTime;
    const auto end = user.displayEndTime;
    if (user.displayEnable == 0) {
        out.insert(out.end(), {0x00, 0x00});
        out.insert(out.end(), endOfDay.begin(), endOfDay.end());
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
    } else if (begin <= end) {
        out.insert(out.end(), {0x00, 0x00});
        putTime(out, begin);
        putTime(out, end);
        out.insert(out.end(), endOfDay.begin(), endOfDay.end());
    } else {
        putTime(out, end);
        putTime(out, begin);
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
    }
    return out;
}

std::uint8_t powerMode() {
    const std::string mode = TownpassPlartform::setting(Townpass::perUserKey(kBandECOModelKey));
    if (mode == "PM1") return 1;
    if (mode == "PM2") return 2;
    // "PM0", and nothing stored yet: the normal mode.
    return 0;
}

}  // namespace

namespace Command {

std::string zoneAbbreviation(const pf::TimeZone& zone) {
    const int offset = zone.secondsFromGmt();
    if (offset == 0) return "GMT";
    // Working on the magnitude keeps the sign out of the division and the remainder: -12600
    // seconds gives 3 hours and 30 minutes, written "GMT-3:30".
    const int magnitude = offset < 0 ? -offset : offset;
    std::string text = std::string("GMT") + (offset < 0 ? "-" : "+") + std::to_string(magnitude / 3600);
    if (const int minutes = magnitude % 3600 / 60) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, ":%02d", minutes);
        text += buffer;
    }
    return text;
}

std::int8_t zoneHours(const std::string& abbreviation) {
    // Skips the letters "GMT", so "GMT+8" leaves "+8" to parse. The size check covers plain "GMT",
    // which stands for offset 0, and keeps substr within the string.
    if (abbreviation.size() <= 3) return 0;
    return static_cast<std::int8_t>(pf::text::integerValue(std::string_view(abbreviation).substr(3)));
}

pf::Bytes payload(std::int64_t type) {
    const std::shared_ptr<SmartBandUser> user = currentBandUser();
    switch (type) {
        case BandCommandWatchBind: return {0x10, 0x00};
        case BandCommandInfo: return {0x13};
        case BandCommandUserInfo: {
            if (!user) return {};
            pf::Bytes out{0x07, 0x00};
            for (std::int64_t v : {user->gender, user->age, user->userHeight, user->userWeight})
                out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(0x01);
            out.insert(out.end(), {0x00, 0x00});  // reserved
            putLE(out, static_cast<std::uint64_t>(user->userID), 4);
            return out;
        }
        case BandCommandClock: {
            pf::Bytes out{0x03};
            // The time goes through a 64-bit integer first, since converting a double straight to
            // a 32-bit type is undefined when the value does not fit. The zone byte after it is
            // signed: -5 hours goes out as 0xFB.
            putLE(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(pf::env().clock().now())), 4);
            out.push_back(static_cast<std::uint8_t>(zoneHours(zoneAbbreviation(pf::TimeZone::device()))));
            return out;
        }
        case BandCommandAlarms: {
            if (!user) return {};
            pf::Bytes out{0x0C};
            for (const AlarmData1* alarm : {&user->clock1, &user->clock2, &user->clock3}) putAlarm(out, *alarm);
            return out;
        }
        case BandCommandLongSit: {
            if (!user) return {};
            pf::Bytes out{0x0F};
            if (user->longSitEnable == 0) {
                // Ten zeros fill the place of the interval, the steps and four two-byte times, so
                // the payload is 11 bytes long whether the reminder is on or off.
                out.insert(out.end(), 10, 0x00);
                return out;
            }
            out.push_back(static_cast<std::uint8_t>(kLongSitIntervalMinutes));
            out.push_back(static_cast<std::uint8_t>(user->steps));
            for (std::int64_t t : {user->longSitBeginTime, user->longSitEndTime, user->longSitBegin2Time,
                                   user->longSitEnd2Time})
                putTime(out, t);
            return out;
        }
        case BandCommandDisplay:
            if (!user) return {};
            return displayPayload(*user);
        case BandCommandANCS: {
            if (!user) return {};
            pf::Bytes out{0x12};
            putLE(out, user->ancsSwitch, 2);
            return out;
        }
        case BandCommandSportData: return {0x02, 0xFF, 0x7F};
        case BandCommandPowerMode: return {0x18, powerMode()};
        case BandCommandNFC: return {0x90, 0x01};
        case BandCommandUnbind: return {0x5E, 0x00};
        default: return {};
    }
}

CmdItemPtr type(std::int64_t type, CmdItem::Callback complete) {
    if (type == BandCommandNFC) return nullptr;  // built by NFCtype
    const pf::Bytes bytes = payload(type);
    // On a null result `complete` is dropped without being run, so callers must check the pointer
    // instead of waiting for a completion.
    if (bytes.empty()) return nullptr;
    return CmdItem::initWithCommand(bytes, std::move(complete));
}

CmdItemPtr commandRestroeDailySteps(std::uint32_t steps, CmdItem::Callback complete) {
    pf::Bytes bytes{0x09};
    // 1000 steps is 0x03E8 and gives 09 E8 03 00 00. The command is built here, not in `payload`,
    // because it needs the step count as an argument.
    putLE(bytes, steps, 4);
    pf::log("command----" + bytesString(bytes));
    return CmdItem::initWithCommand(bytes, std::move(complete));
}

CmdItemPtr NFCtype(std::int64_t type, CmdItem::Callback complete) {
    // The mirror of the check in `type`: each of the two functions refuses what the other one
    // builds.
    if (type != BandCommandNFC) return nullptr;
    return CmdItem::initWithCommand(payload(BandCommandNFC), std::move(complete));
}

}  // namespace Command

}  // namespace Townpass::band
