// The band frame, the reply assembler, the status names, the address helpers and the command log entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/band/link/BTLECentralController.h"
#include "app/band/link/BandCommandLog.h"
#include "app/band/link/CmdItem.h"
#include "platform/foundation/dates.h"
#include "support/environment_fixture.h"

namespace Townpass::band {

namespace {

// Spaces only group the digits for reading, so "AF0600 13 00C8" gives the six bytes AF 06 00 13 00
// C8. No other character is filtered out, so the text must otherwise be hexadecimal digits.
pf::Bytes hex(const std::string& text) {
    pf::Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Digits are taken in pairs, and a last digit without a partner is dropped without an error,
    // so a test vector needs an even number of them.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The first argument is taken by value, so the bytes are appended to a copy and the caller's
// buffer stays as it was.
pf::Bytes joined(pf::Bytes a, const pf::Bytes& b) {
    a.reserve(a.size() + b.size());
    for (auto byte : b) a.push_back(byte);
    return a;
}

// Items take their sequence numbers and log through the environment.
class BandFrameItems : public testing_support::EnvironmentFixture {};
// These tests need the fixture's clock for the time stamps they expect, and its environment for
// the command log they read back.
class BandCommandLogEntries : public testing_support::EnvironmentFixture {};

// A frame is AF, a length byte, the sequence number, the payload and a two-byte sum, high byte
// first. The length counts the whole frame, payload plus 5, and the sum covers everything before
// it. For payload 13 with sequence 0 the length is 6 and the sum is AF + 06 + 00 + 13 = C8. With
// 250 bytes the length reaches FF; with 251 it would be 256 and is stored as 00.
TEST(BandFrame, Vectors) {
    struct Case {
        pf::Bytes payload;
        std::uint8_t sequence;
        std::string frame;
    } cases[] = {
        {hex("13"), 0, "AF0600 13 00C8"},
        {hex("1000"), 5, "AF0705 1000 00CB"},
        {{}, 255, "AF05FF 01B3"},                             // empty payload; the sum passes one byte
        {pf::Bytes(250, 0xFF), 0x80, "AFFF80" + std::string(500, 'F') + "FB34"},  // the longest frame
        {pf::Bytes(251, 0x00), 0, "AF0000" + std::string(502, '0') + "00AF"},   // length kept to 8 bits
    };
    // The failure message shows just the first 12 characters of the expected text, enough to tell
    // the cases apart without printing the frames of over 500 digits.
    for (const auto& c : cases) EXPECT_EQ(BandFrame::frame(c.payload, c.sequence), hex(c.frame)) << c.frame.substr(0, 12);
}

// The sequence number is one byte handed out when the item is built, not when it is sent. The test
// builds 257 items so that the last one, index 256, shows the wrap back to 0. It relies on the
// count starting at 0 for the first item.
TEST_F(BandFrameItems, SequenceNumbersWrapAndAreTakenAtConstruction) {
    std::vector<CmdItemPtr> items;
    for (int i = 0; i < 257; ++i) items.push_back(CmdItem::WRSW_initWithCommand(hex("13"), nullptr));
    for (int i = 0; i < 257; ++i) EXPECT_EQ(items[i]->sequence(), static_cast<std::uint8_t>(i % 256)) << i;
    // The item holds two forms of the command: cmdData is the finished frame with length, sequence
    // and sum, while payload keeps the bare bytes, whose first byte is the opcode.
    EXPECT_EQ(items[0]->cmdData(), hex("AF0600 13 00C8"));
    EXPECT_EQ(items[0]->retry(), 0);
    EXPECT_EQ(items[0]->opcode(), 0x13);
    EXPECT_EQ(items[0]->payload(), hex("13"));
    // A payload that does not fit the length byte is refused and takes no number.
    EXPECT_EQ(CmdItem::WRSW_initWithCommand(pf::Bytes(251, 0), nullptr), nullptr);
    // Item 256 took number 0, so the next number is 1. A refused item that had used one up would
    // make this 2.
    EXPECT_EQ(CmdItem::WRSW_initWithCommand(hex("13"), nullptr)->sequence(), 1);
}

// Calling finish does not run the completion itself: it hands the function back for the caller to
// run and sets the flag to tell whether this call was the one that ended the item. A second call
// clears the flag and returns an empty function, so two paths that both try to end an item cannot
// run its completion twice.
TEST_F(BandFrameItems, AnItemCompletesOnce) {
    int calls = 0;
    auto item = CmdItem::WRSW_initWithCommand(hex("13"), [&](std::uint32_t, const std::optional<pf::Bytes>&) { ++calls; });
    bool ended = false;
    auto first = item->finish(ended);
    ASSERT_TRUE(ended);
    first(0, std::nullopt);
    auto second = item->finish(ended);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(second);
    EXPECT_TRUE(item->isFinished());
    EXPECT_EQ(calls, 1);
}

// Each case feeds notifications in turn; the expectations are what the last one gives.
TEST(BandFrame, ReplyAssembler) {
    using Kind = BandAssembly::Kind;
    // A payload of 20 bytes makes a frame of 25, which the cases cut after byte 20. The first part
    // then holds the 3 header bytes and 17 of the payload, the second the last 3 and the sum.
    const pf::Bytes reply25 = BandFrame::frame(pf::Bytes(20, 0x42), 7);
    // The right sum of this frame is AF + 07 + 01 + 07 + 00 = 00BE, so raising the last byte to BF
    // spoils the sum and leaves the length correct.
    const pf::Bytes bad = [] {
        auto f = BandFrame::frame(hex("0700"), 1);
        f.back() += 1;
        return f;
    }();
    // A push has no length or sequence byte. It starts with A0 and ends with the same kind of sum,
    // high byte first: A0 + 01 + 02 = 00A3.
    const pf::Bytes push = [] {
        pf::Bytes p = hex("A0 01 02");
        const auto sum = BandFrame::checksum(p.data(), p.size());
        p.push_back(sum >> 8);
        p.push_back(sum & 0xFF);
        return p;
    }();
    // Status and data are compared for complete replies and data for pushes; for the Progress and
    // Ignored cases those columns are only fillers. In the last case 20 bytes of reply and 5 of
    // push reach the declared length of 25, so the push's 00A3 is read as the reply's sum and does
    // not match.
    struct Case {
        const char* name;
        std::vector<pf::Bytes> notifications;
        Kind kind;
        std::uint32_t status;
        pf::Bytes data;
    } cases[] = {
        {"empty payload", {hex("AF0500 00B4")}, Kind::Complete, 0, {}},
        {"first of two", {pf::Bytes(reply25.begin(), reply25.begin() + 20)}, Kind::Progress, 0, {}},
        {"continuation completes", {pf::Bytes(reply25.begin(), reply25.begin() + 20), pf::Bytes(reply25.begin() + 20, reply25.end())},
         Kind::Complete, 0, pf::Bytes(20, 0x42)},
        {"sum off by one keeps the whole frame", {bad}, Kind::Complete, 3, bad},
        {"extra bytes complete, and stay in the data of a bad sum", {[&] { auto b = bad; b.push_back(0xEE); return b; }()},
         Kind::Complete, 3, [&] { auto b = bad; b.push_back(0xEE); return b; }()},
        {"extra bytes are outside sum and payload", {[] { auto f = BandFrame::frame(hex("0700"), 1); f.push_back(9); return f; }()},
         Kind::Complete, 0, hex("0700")},
        {"length 4 does not start a frame", {hex("AF04000000")}, Kind::Ignored, 0, {}},
        {"other start byte", {hex("1306")}, Kind::Ignored, 0, {}},
        {"one byte", {hex("AF")}, Kind::Ignored, 0, {}},
        {"push", {push}, Kind::Push, 0, push},
        {"push mid-reply is appended and breaks the sum",
         {pf::Bytes(reply25.begin(), reply25.begin() + 20), push}, Kind::Complete, 3,
         joined(pf::Bytes(reply25.begin(), reply25.begin() + 20), push)},
    };
    for (const auto& c : cases) {
        // The assembler keeps a partly received reply between calls, so each case starts with a
        // new one; otherwise the unfinished "first of two" would swallow the next case's bytes.
        BandFrameAssembler assembler;
        BandAssembly got;
        for (const auto& n : c.notifications) got = assembler.feed(n);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        if (c.kind == Kind::Complete) {
            EXPECT_EQ(got.status, c.status) << c.name;
            EXPECT_EQ(got.data, c.data) << c.name;
            // A finished reply leaves the assembler idle even when its sum was wrong, so the next
            // notification can start a new frame.
            EXPECT_FALSE(assembler.isReceiving()) << c.name;
        }
        if (c.kind == Kind::Push) {
            EXPECT_TRUE(got.pushValid);
            EXPECT_EQ(got.data, c.data);
        }
    }
    // A push whose sum is wrong, or one of a single byte, is not valid; the assembler stays idle.
    BandFrameAssembler assembler;
    // Flipping the lowest bit turns the sum 00A3 into 00A2 and leaves the content untouched.
    auto wrong = push;
    wrong.back() ^= 1;
    EXPECT_FALSE(assembler.feed(wrong).pushValid);
    EXPECT_FALSE(assembler.feed(hex("A0")).pushValid);
    EXPECT_FALSE(assembler.isReceiving());
}

// Codes without a name of their own, such as 5 and the negative -1, share one text, while 255 has
// a name. The hexadecimal text is in capitals without separators whatever the case of the source.
TEST(BandFrame, StatusNamesAndHexText) {
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "BLECmd_State_OK"},           {1, "BLECmd_State_RXD_Timeout"},   {2, "BLECmd_State_RXD_Mismatch_Seq"},
        {3, "BLECmd_State_RXD_ChkSum_Err"}, {4, "BLECmd_State_RXD_BLE_ERR"},  {17, "BLECmd_State_TXD_BLE_ERR"},
        {18, "BLECmd_State_TXD_Timeout"}, {255, "BLECmd_State_Unknow_Error"}, {5, "unknown state"},
        {-1, "unknown state"},
    };
    for (const auto& [status, name] : names) EXPECT_EQ(nameOfState(status), name) << status;
    EXPECT_EQ(bytesString(hex("0a1BfF00")), "0A1BFF00");
    EXPECT_EQ(bytesString({}), "");
}

TEST(BandLinkAddress, ParsingAndMatchingHelpers) {
    using C = BTLECentralController;
    const auto bytes = C::parseMacIP("A1:B2:C3:D4:E5:F6");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(pf::Bytes(bytes->begin(), bytes->end()), hex("A1B2C3D4E5F6"));
    // A group may have a single digit, which is read as a whole byte: the last group "6" becomes
    // 06. Small letters give the same bytes as capitals.
    const auto lower = C::parseMacIP("a1:b2:c3:d4:e5:6");
    ASSERT_TRUE(lower);
    EXPECT_EQ(pf::Bytes(lower->begin(), lower->end()), hex("A1B2C3D4E506"));
    // Safe form: groups of anything but one or two hexadecimal digits are no address.
    for (const char* bad : {"A1:B2:C3:D4:E5", "A1:B2:C3:D4:E5:F6:07", "A1B2C3D4E5F6", "", "G1:B2:C3:D4:E5:ZZ",
                            "A1:B2::D4:E5:F6", "A1:B2:C3:D4:E5:F60", "A1:B2:C3:D4:E5: F"})
        EXPECT_FALSE(C::parseMacIP(bad)) << bad;
    EXPECT_EQ(C::getMacIpLast2Byte("A1:B2:C3:D4:e5:f6"), "E5F6");
    // From eight bytes the first two are left out and the six address bytes remain; the three
    // bytes of the next check come back unchanged.
    EXPECT_EQ(C::getMacIPFromManuData(hex("5D02 A1B2C3D4E5F6")), hex("A1B2C3D4E5F6"));
    EXPECT_EQ(C::getMacIPFromManuData(hex("A1B2C3")), hex("A1B2C3"));
}

// The logging construction records the command when it is built and the outcome after the caller's completion.
TEST_F(BandCommandLogEntries, CommandAndResultEntries) {
    auto& log = pf::env().get<BandCommandLog>();
    // The stamp is computed once and expected in every later entry, so the test counts on the
    // fixture's clock staying within the same second.
    const std::string stamp = pf::formatDate(clock_->now(), "yyyy-MM-dd HH:mm:ss");
    std::size_t entriesWhenCalled = 0;
    auto item = CmdItem::initWithCommand(hex("13"), [&](std::uint32_t, const std::optional<pf::Bytes>&) {
        entriesWhenCalled = log.entries().size();
    });
    ASSERT_TRUE(item);
    // Building the item is enough to log the command, before anything is sent or finished. The
    // entry shows the payload 13, not the frame around it.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0], pf::Value(pf::Dict{{"cmd send", stamp + "  13"}}));

    // Missing data and empty data are logged differently: no value gives the bare word "nil"
    // without a time stamp, whereas an empty reply gives the stamp and its two spaces with nothing
    // after them.
    struct Case {
        std::uint32_t status;
        std::optional<pf::Bytes> data;
        std::string returned;
    } cases[] = {
        {1, std::nullopt, "nil"},
        {0, pf::Bytes{}, stamp + "  "},
        {0, hex("1300AB"), stamp + "  1300AB"},
        {3, hex("AF0600130000"), stamp + "  AF0600130000"},
    };
    for (const auto& c : cases) {
        // Clearing before the item is built puts its command at index 0 and its result at index 1.
        log.clear();
        auto built = CmdItem::initWithCommand(hex("13"), [&](std::uint32_t, const std::optional<pf::Bytes>&) {
            entriesWhenCalled = log.entries().size();
        });
        bool ended = false;
        built->finish(ended)(c.status, c.data);
        ASSERT_EQ(log.entries().size(), 2u);
        EXPECT_EQ(entriesWhenCalled, 1u) << "the caller's completion runs before its result is logged";
        EXPECT_EQ(log.entries()[1], pf::Value(pf::Dict{{"return data", c.returned},
                                                       {"state code", static_cast<std::int64_t>(c.status)},
                                                       {"state desription", nameOfState(c.status)}}));
    }
}

// Safe form: card commands (0x91) keep their header in the log; the PIN, amounts and keys are masked, in the
// command and in its reply.
TEST_F(BandCommandLogEntries, CardCommandsAreMasked) {
    auto& log = pf::env().get<BandCommandLog>();
    const std::string stamp = pf::formatDate(clock_->now(), "yyyy-MM-dd HH:mm:ss");
    // The first seven bytes stay readable and each byte after them becomes two asterisks, so the
    // three bytes 907813 give six. In the reply the first four bytes are kept and the remaining
    // five give ten.
    auto verify = CmdItem::initWithCommand(hex("91 00 20 00 00 03 00 907813"), nullptr);
    bool ended = false;
    verify->finish(ended)(0, hex("91 00 9000 1122334455"));
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], pf::Value(pf::Dict{{"cmd send", stamp + "  91002000000300******"}}));
    EXPECT_EQ(entries[1].asDict().find("return data")->asString(), stamp + "  91009000**********");

    log.clear();
    auto credit = CmdItem::initWithCommand(hex("91 80 52 00 00 0B 04 0011223344556677889900"), nullptr);
    // With status 3 the data is the whole frame, not the payload, so the masking has to look past
    // the three frame bytes to find 91. Those 3 bytes and the 4 of the reply header are kept; the
    // next 4 and the 2 sum bytes become 12 asterisks.
    credit->finish(ended)(3, hex("AF0E01 91 00 9000 DEADBEEF 0000"));
    // The earlier variable is a copy made before the log was cleared, so it has to be fetched
    // again.
    entries = log.entries();
    EXPECT_EQ(entries[0].asDict().find("cmd send")->asString(), stamp + "  91805200000B04" + std::string(22, '*'));
    EXPECT_EQ(entries[1].asDict().find("return data")->asString(), stamp + "  AF0E0191009000" + std::string(12, '*'));
    // Other commands are logged in full.
    EXPECT_EQ(loggedPayload(hex("0700011E")), "0700011E");
}

}  // namespace

}  // namespace Townpass::band
