// The simulated band is a device of its own: `restart` replaced it with a new one (its watch card back to 100.00, its
// records, bind and firmware gone), so that a load left unsure was settled as not credited. It is kept in the
// simulator's folder and put back on the radio as it was at the next start; its file is read by one bounded parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/paths.h"
#include "sim/band_control.h"
#include "sim/band_state.h"
#include "support/test_environment.h"

namespace {

using Record = sandbox::SimulatedBand::SportRecord;

// A band with something in every part the file keeps: settings, three records, a card, and its
// state on the radio. The tests below rely on these exact values, in the file's text and in what
// the control tells: version 0x0106 is written as 262 and shown as 0106, and a balance of 15000 is
// shown as 150.00 yuan.
sim::BandState sample() {
    sim::BandState state;
    state.info.version = 0x0106;
    state.info.userID = 4242;
    state.info.clock = 1700003600;
    state.info.gender = 2;
    state.memory.settings[0x0C] = {0x0C, 0x01, 0x07, 0x1E, 0x40};
    state.memory.zoneHours = 8;
    state.memory.cardMode = true;
    state.records = {{1700000000, 1, 100, 70, 60}, {1700000060, 2, 160, 200, 60}, {1700000120, 0, 0, 3, 1800}};
    // One of the three records has been sent. The count may not pass the number of records, which
    // is why 4 is refused below.
    state.memory.sportSent = 1;
    state.given = state.records;
    sim::BandState::Card card;
    card.balance = 15000;
    card.serial = 6;
    // Thirty bytes, written to the file as hex pairs; one more pair makes the file refused.
    card.info.assign(30, 0x31);
    card.records.push_back(std::vector<std::uint8_t>(23, 0x02));
    state.card = card;
    state.advertising = true;
    state.withAddress = false;
    state.inRange = false;
    return state;
}

// The sizes and the card's presence are asserted before anything is indexed or dereferenced. A
// failed ASSERT leaves only this function, and the calling test goes on.
void expectSame(const sim::BandState& a, const sim::BandState& b) {
    EXPECT_EQ(a.info.version, b.info.version);
    EXPECT_EQ(a.info.userID, b.info.userID);
    EXPECT_EQ(a.info.clock, b.info.clock);
    EXPECT_EQ(a.info.gender, b.info.gender);
    EXPECT_EQ(a.memory.settings, b.memory.settings);
    EXPECT_EQ(a.memory.zoneHours, b.memory.zoneHours);
    EXPECT_EQ(a.memory.cardMode, b.memory.cardMode);
    EXPECT_EQ(a.memory.sportSent, b.memory.sportSent);
    ASSERT_EQ(a.records.size(), b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        EXPECT_EQ(a.records[i].start, b.records[i].start);
        EXPECT_EQ(a.records[i].steps, b.records[i].steps);
        EXPECT_EQ(a.records[i].duration, b.records[i].duration);
    }
    EXPECT_EQ(a.given.size(), b.given.size());
    ASSERT_EQ(a.card.has_value(), b.card.has_value());
    if (a.card) {
        EXPECT_EQ(a.card->balance, b.card->balance);
        EXPECT_EQ(a.card->serial, b.card->serial);
        EXPECT_EQ(a.card->info, b.card->info);
        EXPECT_EQ(a.card->records, b.card->records);
    }
    EXPECT_EQ(a.advertising, b.advertising);
    EXPECT_EQ(a.withAddress, b.withAddress);
    EXPECT_EQ(a.inRange, b.inRange);
}

TEST(BandKept, TheBandIsBackOnTheRadioAsItWasAtTheNextStart) {
    testing_support::TestEnvironment environment;
    const std::string file = sim::bandStateFile(environment.root());
    {
        auto& control = sim::BandControl::shared();
        // Keeping a file that doesn't exist yet succeeds and leaves no band, so the band found
        // after the restart can only come from the file written next.
        ASSERT_TRUE(control.keep(file));
        EXPECT_NE(control.describe().find("band: none yet"), std::string::npos) << "a fresh folder has no band";
        ASSERT_TRUE(pf::fs::createDirectories(std::filesystem::path(file).parent_path().string()));
        ASSERT_TRUE(pf::fs::writeFileAtomic(file, std::string_view(sim::writeBandState(sample()))));
    }
    // The application's next start, on the same folders.
    environment.start(1700007200, testing_support::TestEnvironment::Folders::Kept);
    auto& control = sim::BandControl::shared();
    ASSERT_TRUE(control.keep(file));
    const std::string told = control.describe();
    EXPECT_NE(told.find("out of range"), std::string::npos) << told;
    EXPECT_NE(told.find("firmware 0106, 3 records, its watch card holds 150.00 yuan"), std::string::npos) << told;
    // Kept again as it is, whatever the next start finds.
    std::filesystem::remove(file);
    // The file has just been removed, so what is read back was written by this save from the band
    // in memory, not left over from before.
    ASSERT_TRUE(control.save());
    auto again = sim::readBandState(pf::fs::readText(file).value());
    ASSERT_TRUE(again) << again.error().message;
    // The restart was an hour after the band's clock (1700007200 against 1700003600), and the
    // clock must still come back as it was kept.
    expectSame(*again, sample());
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the band's file is its owner's only";
}

TEST(BandKept, AFileThatDoesNotReadIsSetAsideAndRefusedWhole) {
    const std::string good = sim::writeBandState(sample());
    // The untouched text has to read back first; otherwise the refusals below would say nothing
    // about the one change made in each.
    expectSame(sim::readBandState(good).value(), sample());
    // Changes the first place where `from` stands. If it isn't there the test fails by name, so a
    // change in the file's format can't quietly leave a case without its fault.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Each text has one fault: not JSON, nested 40 deep, another version, a negative balance, a
    // firmware number beyond 16 bits, more records sent than there are, hex with an odd digit or
    // with letters outside it, card info a byte too long, a negative time, a number for a boolean,
    // or one byte over the size limit.
    for (const std::string& bad : {
             std::string("not json"),
             std::string(40, '[') + std::string(40, ']'),
             replaced("\"version\": 1", "\"version\": 2"),
             replaced("\"balance\": 15000", "\"balance\": -1"),
             replaced("\"firmware\": 262", "\"firmware\": 70000"),
             replaced("\"recordsSent\": 1", "\"recordsSent\": 4"),
             replaced("\"0C\": \"0C01071E40\"", "\"0C\": \"0C01071E4\""),
             replaced("\"0C\": \"0C01071E40\"", "\"0C\": \"zz\""),
             replaced("\"info\": \"", "\"info\": \"31"),
             replaced("1700000060,", "-5,"),
             replaced("\"inRange\": false", "\"inRange\": 0"),
             std::string(sim::kMaxBandStateBytes + 1, ' '),
         })
        EXPECT_FALSE(sim::readBandState(bad)) << bad.substr(0, 120);

    testing_support::TestEnvironment environment;
    const std::string file = sim::bandStateFile(environment.root());
    ASSERT_TRUE(pf::fs::createDirectories(std::filesystem::path(file).parent_path().string()));
    // JSON cut off before its closing brace, as a write broken off halfway would leave it.
    ASSERT_TRUE(pf::fs::writeFileAtomic(file, std::string_view("{\"version\": 1")));
    auto& control = sim::BandControl::shared();
    const auto kept = control.keep(file);
    // Keeping fails, but the unreadable file is moved to a name ending in .damaged, which the
    // message gives. Its contents are thus still there to look at, the usual name is free for a
    // new file, and no half-read band is put on the radio.
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().message.find(".damaged"), std::string::npos) << kept.error().message;
    EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(control.describe().find("band: none yet"), std::string::npos);
}

}  // namespace
