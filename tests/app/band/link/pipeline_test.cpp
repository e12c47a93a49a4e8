// The command pipeline against the simulated band on virtual time: chunking, acknowledgements, the reply and
// write timers, retries, faults, ordering, exactly-once completion and the firmware channel.
#include <gtest/gtest.h>

#include "support/band_rig.h"

namespace Townpass::band {

namespace {

using Outcomes = testing_support::BandRig::Outcomes;
using Fault = sandbox::SimulatedBand::Fault;

const pf::Bytes kInfo{0x13};
// 20 bytes of payload: a 25-byte frame, two chunks.
const pf::Bytes kLong(20, 0x5A);

class Pipeline : public testing_support::EnvironmentFixture {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.connect()); }
    testing_support::BandRig& rig_ = band();
};

TEST_F(Pipeline, ATwentyFiveByteFrameGoesAsTwentyThenFiveAfterTheAcknowledgement) {
    Outcomes outcomes;
    ASSERT_TRUE(rig_.send(kLong, outcomes));
    rig_.loop().advance(1.0);
    const auto& chunks = rig_.band->chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 20u);
    EXPECT_EQ(chunks[1].size(), 5u);
    // The first chunk's acknowledgement comes one interval after it; the second chunk goes at the next event.
    EXPECT_NEAR(rig_.band->chunkTimes()[1] - rig_.band->chunkTimes()[0], 2 * rig_.interval(), 1e-6);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_OK);
    EXPECT_EQ(outcomes.list()[0].data, (pf::Bytes{0x5A, 0x01})) << "the band does not know 5A";

    // Without the acknowledgement the second chunk is never written: after 5 s the frame starts again.
    rig_.band->clearRecords();
    rig_.band->inject(Fault::NoAck);
    Outcomes again;
    ASSERT_TRUE(rig_.send(kLong, again));
    rig_.loop().advance(4.9);
    EXPECT_EQ(rig_.band->chunks().size(), 1u);
    rig_.loop().advance(1.0);
    ASSERT_EQ(rig_.band->chunks().size(), 3u);
    EXPECT_EQ(rig_.band->chunks()[1], rig_.band->chunks()[0]);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.list()[0].status, BLECmd_State_OK);
}

// The reply timer starts when the last chunk is handed over, not when it is acknowledged.
TEST_F(Pipeline, ReplyTimerStartsAtTheLastChunksHandOver) {
    rig_.band->inject(Fault::NoReply);
    Outcomes outcomes;
    ASSERT_TRUE(rig_.send(kLong, outcomes));
    rig_.loop().advance(10.0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_RXD_Timeout);
    const double handedOver = rig_.band->chunkTimes()[0] + rig_.interval();  // the first chunk's acknowledgement
    EXPECT_NEAR(outcomes.list()[0].at - handedOver, 5.0, 1e-6);
}

// Each fault ends in its status, once.
TEST_F(Pipeline, FaultsEndInTheirStatus) {
    struct Case {
        const char* name;
        Fault fault;
        int times;
        pf::Bytes payload;
        std::uint32_t status;
        std::size_t chunks;   // written to the band in all
        double atLeast;       // seconds after sending
    } cases[] = {
        {"write refused once, then written", Fault::WriteError, 1, kInfo, BLECmd_State_OK, 2, 0},
        {"write refused three times", Fault::WriteError, 3, kInfo, BLECmd_State_TXD_BLE_ERR, 3, 0},
        {"two-chunk frame never acknowledged", Fault::NoAck, 3, kLong, BLECmd_State_TXD_Timeout, 3, 15},
        {"only chunk unacknowledged: the reply timer ends it", Fault::NoAck, 3, kInfo, BLECmd_State_RXD_Timeout, 1, 5},
        {"no reply", Fault::NoReply, 1, kInfo, BLECmd_State_RXD_Timeout, 1, 5},
        {"reply sum off by one", Fault::BadChecksum, 1, kInfo, BLECmd_State_RXD_ChkSum_Err, 1, 0},
        {"notification error", Fault::NotificationError, 1, kInfo, BLECmd_State_RXD_BLE_ERR, 1, 0},
    };
    for (const auto& c : cases) {
        rig_.band->clearFaults();
        rig_.band->clearRecords();
        rig_.band->inject(c.fault, c.times);
        Outcomes outcomes;
        const double sent = rig_.now();
        ASSERT_TRUE(rig_.send(c.payload, outcomes)) << c.name;
        rig_.loop().advance(40.0);
        ASSERT_EQ(outcomes.size(), 1u) << c.name;
        EXPECT_EQ(outcomes.list()[0].status, c.status) << c.name;
        EXPECT_EQ(rig_.band->chunks().size(), c.chunks) << c.name;
        EXPECT_GE(outcomes.list()[0].at - sent, c.atLeast) << c.name;
        if (c.status == BLECmd_State_RXD_ChkSum_Err) {
            ASSERT_TRUE(outcomes.list()[0].data);
            EXPECT_EQ(outcomes.list()[0].data->size(), 51u) << "every byte of the frame, header and sum included";
            EXPECT_EQ((*outcomes.list()[0].data)[0], 0xAF);
        }
        EXPECT_EQ(rig_.link->BLEState(), BLEStateReady) << c.name;
    }
}

TEST_F(Pipeline, ImmediateCommandsGoFirst) {
    Outcomes outcomes;
    ASSERT_TRUE(rig_.send({0x07, 0x01}, outcomes));
    rig_.loop().advance(0);
    ASSERT_TRUE(rig_.send({0x0C, 0x02}, outcomes));
    ASSERT_TRUE(rig_.send({0x0F, 0x03}, outcomes));
    ASSERT_TRUE(rig_.send({0x11, 0x04}, outcomes));
    // Through the facade every band procedure uses.
    sendCmd(CmdItem::initWithCommand({0x5E, 0x00}, outcomes.callback()), true);
    rig_.loop().advance(2.0);
    std::vector<std::uint8_t> order;
    for (const auto& p : rig_.band->received()) order.push_back(p[0]);
    EXPECT_EQ(order, (std::vector<std::uint8_t>{0x07, 0x5E, 0x0C, 0x0F, 0x11}));
    EXPECT_EQ(outcomes.size(), 5u);
}

TEST_F(Pipeline, CommandsAreRefusedUnlessTheLinkIsReady) {
    rig_.band->dropLink();
    rig_.loop().advance(3.0);
    ASSERT_EQ(rig_.link->BLEState(), BLEStateIdle);
    Outcomes outcomes;
    EXPECT_FALSE(rig_.send(kInfo, outcomes));
    rig_.loop().advance(60.0);
    EXPECT_EQ(outcomes.size(), 0u);
    EXPECT_EQ(rig_.link->queuedCount(), 0u);
}

// Mended: a disconnection mid-command completes the command once. The only chunk awaiting its acknowledgement
// ends by the reply timer (status 1) and its re-queued copy is dropped; a frame cut off half-way ends as a failed
// write (17) instead of waiting in the queue for a connection that empties it without completion.
TEST_F(Pipeline, ADisconnectMidCommandCompletesItOnce) {
    struct Case {
        pf::Bytes payload;
        std::uint32_t status;
    } cases[] = {{kInfo, BLECmd_State_RXD_Timeout}, {kLong, BLECmd_State_TXD_BLE_ERR}};
    for (const auto& c : cases) {
        if (rig_.link->BLEState() != BLEStateReady) {
            ASSERT_TRUE(rig_.connect());
        }
        rig_.band->inject(Fault::DisconnectOnChunk);
        Outcomes outcomes;
        const double sent = rig_.now();
        ASSERT_TRUE(rig_.send(c.payload, outcomes));
        rig_.loop().advance(10.0);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes.list()[0].status, c.status);
        EXPECT_NEAR(outcomes.list()[0].at - sent, 5.0, 0.2);
        // Reconnecting, and time passing, complete nothing more.
        ASSERT_TRUE(rig_.connect());
        rig_.loop().advance(30.0);
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

// Mended: a reply that arrives after its command timed out completes nothing: not the timed-out command a
// second time, and not the command in flight, once the band has shown that it echoes sequence numbers (two
// replies in a row carried their commands' numbers).
TEST_F(Pipeline, ALateReplyCompletesNothing) {
    Outcomes first;
    ASSERT_TRUE(rig_.send({0x5E, 0x00}, first));
    ASSERT_TRUE(rig_.send({0x5E, 0x00}, first));
    rig_.loop().advance(1.0);
    ASSERT_EQ(first.size(), 2u);

    rig_.band->lateReplyDelay = 6.0;
    rig_.band->inject(Fault::LateReply);
    Outcomes late, next;
    ASSERT_TRUE(rig_.send(kInfo, late));
    rig_.loop().advance(1.0);
    rig_.band->inject(Fault::NoReply);
    ASSERT_TRUE(rig_.send({0x12, 0x02, 0x01}, next));
    rig_.loop().advance(20.0);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.list()[0].status, BLECmd_State_RXD_Timeout);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.list()[0].status, BLECmd_State_RXD_Timeout) << "the late band information is not its reply";

    // With nothing in flight the late reply is dropped too.
    rig_.band->inject(Fault::LateReply);
    Outcomes alone;
    ASSERT_TRUE(rig_.send(kInfo, alone));
    rig_.loop().advance(20.0);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone.list()[0].status, BLECmd_State_RXD_Timeout);
}

// Mended: replies are not filtered by a sequence number the band does not echo. A band answering with a constant
// byte, which matches the first command's number by chance, used to have every later reply dropped ({0,1,1,1}).
TEST_F(Pipeline, ABandThatEchoesNoSequenceNumberCompletesEveryCommand) {
    Outcomes outcomes;
    std::vector<CmdItemPtr> items;
    for (int i = 0; i < 4; ++i) items.push_back(CmdItem::initWithCommand({0x5E, 0x00}, outcomes.callback()));
    rig_.band->constantSequence = items[0]->sequence();
    for (const auto& item : items) ASSERT_TRUE(rig_.link->BLE_Send_Cmd(item, false));
    rig_.loop().advance(10.0);
    std::vector<std::uint32_t> statuses;
    for (const auto& o : outcomes.list()) statuses.push_back(o.status);
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

// Mended: a write error on the second chunk, then the frame written again from the start, completes with 0 (the
// band used to join the retry to the first chunk it kept).
TEST_F(Pipeline, AFrameWrittenAgainAfterAFailedSecondChunkCompletes) {
    for (Fault fault : {Fault::WriteError}) {
        rig_.band->clearRecords();
        rig_.band->inject(fault, 1, 1);
        Outcomes outcomes;
        ASSERT_TRUE(rig_.send(kLong, outcomes));
        rig_.loop().advance(15.0);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_OK);
        EXPECT_EQ(rig_.band->chunks().size(), 4u);
        EXPECT_EQ(rig_.band->received(), std::vector<pf::Bytes>{kLong});
    }
}

TEST_F(Pipeline, PushFramesReachTheObserverAndGiveTheBandMoreTime) {
    rig_.band->inject(Fault::NoReply);
    Outcomes outcomes;
    const double sent = rig_.now();
    ASSERT_TRUE(rig_.send(kInfo, outcomes));
    rig_.loop().advance(4.0);
    rig_.band->push({0x01, 0x02});
    rig_.loop().advance(10.0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_GT(outcomes.list()[0].at - sent, 8.9);
    ASSERT_EQ(rig_.states->pushes().size(), 1u);
    EXPECT_EQ(rig_.states->pushes()[0].size(), 5u);
    EXPECT_EQ(rig_.states->pushes()[0][0], 0xA0);
}

TEST_F(Pipeline, FirmwareChannel) {
    rig_.band->setFirmwareHandler([&](const pf::Bytes& packet) {
        if (packet[0] == 0x11) rig_.band->answerFirmware({0x10, 0x00, 0x00});
    });
    Outcomes answered, replaced, silent;
    rig_.link->OADTxd(pf::Bytes(16, 0x01), 0x11, answered.callback());
    rig_.loop().advance(1.0);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered.list()[0].status, 0u);
    EXPECT_EQ(answered.list()[0].data, (pf::Bytes{0x10, 0x00, 0x00}));
    ASSERT_EQ(rig_.band->firmwarePackets().size(), 1u);
    EXPECT_EQ(rig_.band->firmwarePackets()[0].size(), 17u);
    EXPECT_EQ(rig_.band->firmwarePackets()[0][0], 0x11);

    // A second packet before an answer replaces the first completion, which is never called.
    rig_.link->OADTxd({0x00, 0x00}, 0x10, replaced.callback());
    rig_.link->OADTxd({0x01, 0x00}, 0x10, silent.callback());
    rig_.loop().advance(10.0);
    EXPECT_EQ(replaced.size(), 0u);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent.list()[0].status, 1u);
    EXPECT_FALSE(silent.list()[0].data);

    // Mended fault: a packet for a link that is gone was dropped with its completion, and the transfer waited for
    // ever. Nothing is written; the packet is unanswered and completes with the time-out like any other.
    Outcomes unlinked;
    rig_.band->dropLink();
    rig_.loop().advance(3.0);
    ASSERT_NE(rig_.link->BLEState(), BLEStateReady);
    const std::size_t written = rig_.band->firmwarePackets().size();
    rig_.link->OADTxd({0x02, 0x00}, 0x10, unlinked.callback());
    rig_.loop().advance(4.9);
    EXPECT_EQ(unlinked.size(), 0u);
    rig_.loop().advance(0.2);
    ASSERT_EQ(unlinked.size(), 1u);
    EXPECT_EQ(unlinked.list()[0].status, 1u);
    EXPECT_EQ(rig_.band->firmwarePackets().size(), written);
}

TEST_F(Pipeline, EveryCommandAndOutcomeIsLogged) {
    Outcomes outcomes;
    auto& log = pf::env().get<BandCommandLog>();
    log.clear();
    ASSERT_TRUE(rig_.send(kInfo, outcomes));
    rig_.loop().advance(1.0);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].asDict().find("state code")->asInt(), 0);
    const std::string returned = entries[1].asDict().find("return data")->asString();
    EXPECT_EQ(returned.substr(returned.size() - 92, 4), "1300") << "the reply payload, not the raw frame";
}

}  // namespace

}  // namespace Townpass::band
