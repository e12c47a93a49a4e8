/*
 * Turns a BandState into JSON text and back, so that a simulated band can outlast the run that
 * made it. Writing builds one JSON tree and dumps it; reading bounds the text, parses it, then
 * checks each member by type and range before it is narrowed into its field. The small readers for
 * numbers, flags, payloads and records all return a Result, and the first refusal ends the whole
 * read, so a caller gets a complete state or an error. Writer and reader share no schema: a member
 * added, renamed or reordered on one side has to change on the other as well.
 */
#include "sim/band_state.h"

#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "sandbox/secure_element.h"
#include "sandbox/state_file.h"

namespace sim {

namespace {

using Json = sandbox::Json;
using Record = sandbox::SimulatedBand::SportRecord;

// Written by writeBandState and the one value read() accepts, so raising it makes files already
// saved be refused.
constexpr int kVersion = 1;
// Counts decoded bytes, not characters: a setting's text may be up to 512 hexadecimal digits long.
constexpr std::size_t kMaxPayloadBytes = 256;

// Two capital digits for each byte with nothing between them: 0C and FF give "0CFF". The capitals
// matter, because bytes() takes no lower-case digits when the text is read again.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Room for two digits and the terminating zero that snprintf writes.
    char two[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The five figures have no names in the JSON, so their order here is the format; readRecords()
// takes them back by index in the same order.
Json records(const std::vector<Record>& list) {
    Json out = Json::array();
    for (const auto& r : list) out.push_back({r.start, r.state, r.steps, r.distance, r.duration});
    return out;
}

// Every refusal of a state goes through here and gets the same prefix, so callers pass only what
// is wrong.
pf::Error refused(const std::string& what) { return pf::makeError("band state: " + what); }

// A whole number member within [low, high].
template <class Number>
pf::Result<Number> number(const Json& object, const char* name, std::int64_t low, std::int64_t high) {
    const auto it = object.find(name);
    // JSON tells 1 from 1.0, and the second is a floating-point value, so it is refused like text
    // or a missing member.
    if (it == object.end() || !it->is_number_integer()) return refused(std::string("no whole number \"") + name + "\"");
    const std::int64_t value = it->get<std::int64_t>();
    // The check is made in 64 bits before the cast below. The caller's bounds therefore have to
    // fit Number, or the cast could still change the value.
    if (value < low || value > high) return refused(std::string("\"") + name + "\" out of range");
    return static_cast<Number>(value);
}

// Takes only JSON's true and false; 0, 1 or the text "true" is refused.
pf::Result<bool> flag(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) return refused(std::string("no true or false \"") + name + "\"");
    return it->get<bool>();
}

// The reverse of hex(). The length given is an upper bound only: a shorter or empty text passes,
// and callers that need an exact size compare it afterwards.
pf::Result<std::vector<std::uint8_t>> bytes(const Json& value, std::size_t most) {
    if (!value.is_string()) return refused("a payload is not text");
    const std::string& text = value.get_ref<const std::string&>();
    // A byte takes two digits, so an odd count cannot be split into bytes. The length is settled
    // before anything is decoded.
    if (text.size() % 2 != 0 || text.size() / 2 > most) return refused("a payload of the wrong length");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned b = 0;
        for (const char c : {text[i], text[i + 1]}) {
            // The letters A to F count from 10, and -1 marks any other character, lower-case
            // letters included.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return refused("a payload that is not hexadecimal");
            // The first digit ends up as the high half: "1C" gives 1, then 1 * 16 + 12 = 28.
            b = b * 16 + static_cast<unsigned>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Reads a list written by records(). Both the band's own records and the given ones come through
// here, each list with its own limit of kMaxBandRecords.
pf::Result<std::vector<Record>> readRecords(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_array() || it->size() > kMaxBandRecords)
        return refused(std::string("no list \"") + name + "\" of at most " + std::to_string(kMaxBandRecords));
    std::vector<Record> out;
    for (const auto& r : *it) {
        if (!r.is_array() || r.size() != 5) return refused("a record is not five numbers");
        // The unsigned test turns away negative and fractional figures, so the 64-bit read in
        // field() below cannot change a value.
        for (const auto& n : r)
            if (!n.is_number_unsigned()) return refused("a record is not five numbers");
        const auto field = [&r](std::size_t i) { return r[i].get<std::uint64_t>(); };
        // Compared while still 64 bits wide. Narrowed first, a step count of 300 would turn into
        // 44 and pass unnoticed.
        if (field(0) > std::numeric_limits<std::uint32_t>::max() || field(1) > 255 || field(2) > 255 ||
            field(3) > 255 || field(4) > 65535)
            return refused("a record's figure out of range");
        out.push_back({static_cast<std::uint32_t>(field(0)), static_cast<std::uint8_t>(field(1)),
                       static_cast<std::uint8_t>(field(2)), static_cast<std::uint8_t>(field(3)),
                       static_cast<std::uint16_t>(field(4))});
    }
    return out;
}

// Fills the state member by member in a local object, which is dropped when any check fails. Some
// steps depend on earlier ones, such as the count of sent records on the records themselves.
pf::Result<BandState> read(const Json& root) {
    if (!root.is_object()) return refused("not an object");
    if (PF_TRY(number<int>(root, "version", kVersion, kVersion)) != kVersion) return refused("an unknown version");
    BandState state;
    const auto band = root.find("band");
    if (band == root.end() || !band->is_object()) return refused("no \"band\"");
    auto& info = state.info;
    // Held in 64 signed bits, the type of number()'s bounds, where 4294967295 still fits.
    constexpr std::int64_t u32 = std::numeric_limits<std::uint32_t>::max();
    info.status = PF_TRY(number<std::uint8_t>(*band, "status", 0, 255));
    info.batteryTenths = PF_TRY(number<std::uint8_t>(*band, "battery", 0, 255));
    info.clock = PF_TRY(number<std::uint32_t>(*band, "clock", 0, u32));
    info.version = PF_TRY(number<std::uint16_t>(*band, "firmware", 0, 65535));
    info.todaySteps = PF_TRY(number<std::uint32_t>(*band, "todaySteps", 0, u32));
    info.gender = PF_TRY(number<std::uint8_t>(*band, "gender", 0, 255));
    info.age = PF_TRY(number<std::uint8_t>(*band, "age", 0, 255));
    info.height = PF_TRY(number<std::uint8_t>(*band, "height", 0, 255));
    info.weight = PF_TRY(number<std::uint8_t>(*band, "weight", 0, 255));
    info.userID = PF_TRY(number<std::uint32_t>(*band, "userId", 0, u32));
    const auto settings = band->find("settings");
    // Opcodes are single bytes, so no more than 256 different ones can exist.
    if (settings == band->end() || !settings->is_object() || settings->size() > 256) return refused("no \"settings\"");
    for (const auto& [opcode, payload] : settings->items()) {
        // The key is wrapped as a JSON text so that bytes() can decode it. An empty key decodes to
        // no bytes at all, which is why the size is tested before front() is used.
        const auto code = bytes(Json(opcode), 1);
        if (!code || code->size() != 1) return refused("a setting's opcode is not one hexadecimal byte");
        state.memory.settings[code->front()] = PF_TRY(bytes(payload, kMaxPayloadBytes));
    }
    state.memory.cardMode = PF_TRY(flag(*band, "cardMode"));
    state.memory.zoneHours = PF_TRY(number<std::int8_t>(*band, "zoneHours", -24, 24));
    state.records = PF_TRY(readRecords(*band, "records"));
    // Bounded by the number of records just read, so the sent count cannot point past the end of
    // the list. With 12 records, 0 to 12 are accepted.
    state.memory.sportSent = PF_TRY(number<std::size_t>(*band, "recordsSent", 0, static_cast<std::int64_t>(state.records.size())));
    state.given = PF_TRY(readRecords(root, "given"));

    const auto card = root.find("card");
    // A band without a card says so with null; leaving the member out is refused.
    if (card == root.end()) return refused("no \"card\"");
    if (!card->is_null()) {
        if (!card->is_object()) return refused("\"card\" is not an object");
        BandState::Card c;
        c.balance = PF_TRY(number<std::uint32_t>(*card, "balance", 0, u32));
        c.serial = PF_TRY(number<std::uint16_t>(*card, "serial", 0, 65535));
        const auto info = card->find("info");
        if (info == card->end()) return refused("no card \"info\"");
        c.info = PF_TRY(bytes(*info, sandbox::SecureElement::kInfoSize));
        // bytes() has refused anything longer, so this catches the shorter texts.
        if (c.info.size() != sandbox::SecureElement::kInfoSize) return refused("card information of the wrong length");
        const auto list = card->find("records");
        if (list == card->end() || !list->is_array() || list->size() > sandbox::SecureElement::kRecordCount)
            return refused("no card \"records\" of at most ten");
        for (const auto& r : *list) {
            c.records.push_back(PF_TRY(bytes(r, sandbox::SecureElement::kRecordSize)));
            if (c.records.back().size() != sandbox::SecureElement::kRecordSize)
                return refused("a card record of the wrong length");
        }
        // Set only once the balance, the information and every record have passed.
        state.card = std::move(c);
    }
    const auto radio = root.find("radio");
    if (radio == root.end() || !radio->is_object()) return refused("no \"radio\"");
    state.advertising = PF_TRY(flag(*radio, "advertising"));
    state.withAddress = PF_TRY(flag(*radio, "withAddress"));
    state.inRange = PF_TRY(flag(*radio, "inRange"));
    return state;
}

}  // namespace

// Does not check the limits that read() applies; it writes what the state holds. The member names
// and their nesting have to match those read() looks up.
std::string writeBandState(const BandState& state) {
    const auto& info = state.info;
    Json settings = Json::object();
    for (const auto& [opcode, payload] : state.memory.settings) settings[hex({opcode})] = hex(payload);
    Json root = {
        {"version", kVersion},
        {"band",
         {{"status", info.status},
          {"battery", info.batteryTenths},
          {"clock", info.clock},
          {"firmware", info.version},
          {"todaySteps", info.todaySteps},
          {"gender", info.gender},
          {"age", info.age},
          {"height", info.height},
          {"weight", info.weight},
          {"userId", info.userID},
          {"settings", settings},
          {"cardMode", state.memory.cardMode},
          {"zoneHours", state.memory.zoneHours},
          {"records", records(state.records)},
          {"recordsSent", state.memory.sportSent}}},
        {"card", nullptr},
        {"radio", {{"advertising", state.advertising}, {"withAddress", state.withAddress}, {"inRange", state.inRange}}},
        {"given", records(state.given)},
    };
    // The tree starts with a null card, and only a state that has one replaces it.
    if (state.card) {
        Json list = Json::array();
        for (const auto& r : state.card->records) list.push_back(hex(r));
        root["card"] = {{"balance", state.card->balance},
                        {"serial", state.card->serial},
                        {"info", hex(state.card->info)},
                        {"records", list}};
    }
    // Indented by one space a level. The replace handler puts a substitute character for invalid
    // UTF-8 where the default handler would throw.
    return root.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The size is tested before the parser sees the text, so an oversized file costs no parsing.
pf::Result<BandState> readBandState(std::string_view text) {
    if (text.size() > kMaxBandStateBytes) return refused("larger than " + std::to_string(kMaxBandStateBytes) + " bytes");
    // The sandbox's bounded reader of its state file: an object, nested no deeper than its bound.
    const auto root = sandbox::parseState(text);
    if (!root) return refused("not a JSON object within bounds");
    return read(*root);
}

}  // namespace sim
