// The watch's e-purse against the simulated band's secure element and the sandbox's "card.topup.online", on
// virtual time: the card replies and their status words, the reads, and the load with the operator's MAC2.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "app/band/link/Command.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/view_controller.h"
#include "sandbox/order_service.h"
#include "sandbox/secure_element.h"
#include "support/band_rig.h"
#include "support/feature_fixture.h"
#include "app/band/link/epurse_fixture.h"

namespace Townpass::band {
namespace {

TEST_F(WatchEPurse, ALoadSendsThePinnedCommandSequenceByteForByteAndCreditsTheAmount) {
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadCredited});
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(card_->loadsCredited(), 1);
    EXPECT_EQ(hub().smartBandBalance, 10000);
    EXPECT_EQ(hub().smartBandNum, "3150000012345678");

    const auto sent = lastSent("card.topup.online");
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent["clazz"], "TopupReq");
    EXPECT_EQ(sent["cardNo"], "3150000012345678");
    EXPECT_EQ(sent["asn"], "10111213141516171819");
    EXPECT_EQ(sent["cardType"], "18");
    EXPECT_EQ(sent["cardTradeNo"], "0005");
    EXPECT_EQ(sent["cardOldBal"], "10000");
    EXPECT_EQ(sent["tradeMoney"], "5000");
    EXPECT_EQ(sent["serialNo"], "T100");
    EXPECT_EQ(sent["payModle"], "2");
    EXPECT_EQ(sent["password"], "");
    EXPECT_EQ(sent["supplyTime"], "");
    const std::string date = sent["hostDate"], time = sent["hostTime"];
    const pf::Bytes mac2 = sandbox::loadMac2(keys_.loadKey, 5, 5000, hex(sent["rndnumber2"]), date, time);

    const pf::Bytes enter = hex("9001");
    const pf::Bytes mf = hex("9100A4000002003F00"), df = hex("9100A400000200DF01");
    const pf::Bytes ef = hex("9100A4000002000015");
    const pf::Bytes verify = hex("91002000000300907813");
    const pf::Bytes balance = hex("91805C00010004");
    pf::Bytes credit = hex("91805200000B04" + date + time);
    credit.insert(credit.end(), mac2.begin(), mac2.end());
    const std::vector<pf::Bytes> expected = {
        enter,
        enter, mf, df, ef, hex("9100B09500001E"),
        enter, mf, df, verify, balance,
        hex("91805000010B1001000013880A1B2C3D4E5F"),
        hex("9100C000000010"),
        credit,
        enter, mf, df, verify, balance,
    };
    // Each card session starts by connecting to the bound watch, which reads its band information (13) first:
    // the card's own frames are the pinned sequence.
    std::vector<pf::Bytes> cardFrames;
    for (const pf::Bytes& frame : rig_.band->received())
        if (frame != pf::Bytes{0x13}) cardFrames.push_back(frame);
    EXPECT_EQ(cardFrames, expected);
    EXPECT_EQ(expected[11].size(), 18u);
    EXPECT_EQ(credit.size(), 18u);
}

TEST_F(WatchEPurse, TheListedStatusWordsGiveTheirMessages) {
    struct Case {
        const char* reply;
        bool accepted;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"91006A82", false, "文件未找到"},  {"91006A83", false, "记录未找到"},
        {"91006983", false, "密钥被锁死"},  {"91009302", false, "MAC错误"},
        {"910063C2", false, "请重试c2"},    {"91006181", false, "回送的数据可能错误"},
        {"91006A85", false, std::nullopt}, {"91006110", true, std::nullopt},
        {"9100900012", true, std::nullopt}, {"9100", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const StatusVerdict verdict = judgeCardReply(hex(c.reply));
        EXPECT_EQ(verdict.accepted, c.accepted) << c.reply;
        EXPECT_EQ(verdict.message, c.message) << c.reply;
    }
}

TEST_F(WatchEPurse, ARefusedStatusWordShowsItsMessageAndFailsTheOperation) {
    card_->failWith(0x20, 0x6983);  // VERIFY: the key is locked
    EXPECT_EQ(readBalance(), (std::vector<std::pair<bool, std::uint32_t>>{{false, 0}}));
    EXPECT_EQ(alertText(), "密钥被锁死");
    dismissAlerts();

    card_->failWith(0x52, 0x9302);  // CREDIT FOR LOAD: MAC error
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadFailed});
    EXPECT_EQ(alertText(), "MAC错误");
    EXPECT_EQ(card_->balance, 10000u);
    EXPECT_FALSE(epurse().uncertainLoad());
}

// Mended: a load whose link drops after CREDIT FOR LOAD is neither reported failed (a repeat would credit twice)
// nor loaded again: it ends uncertain, and the next balance read settles it.
TEST_F(WatchEPurse, ALoadWhoseLinkDropsAfterCreditEndsUncertainAndTheNextBalanceReadSettlesItCreditedOnce) {
    dropLinkAfterCreditOutOfReach();
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadUncertain});
    EXPECT_EQ(card_->loadsCredited(), 1);
    ASSERT_TRUE(epurse().uncertainLoad());
    EXPECT_EQ(epurse().uncertainLoad()->oldBalance, 10000u);

    rig_.band->vanish(false);
    ASSERT_TRUE(rig_.connect());
    EXPECT_EQ(readBalance(), (std::vector<std::pair<bool, std::uint32_t>>{{true, 15000}}));
    EXPECT_FALSE(epurse().uncertainLoad());
    EXPECT_EQ(epurse().settledLoad("T100"), LoadCredited);

    // Writing the order again reports it loaded, and loads nothing.
    rig_.band->clearRecords();
    EXPECT_EQ(load("5000", true), std::vector<LoadResult>{LoadCredited});
    EXPECT_TRUE(loadCommandsSent().empty());
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(card_->loadsCredited(), 1);
}

TEST_F(WatchEPurse, AnUncertainLoadOfAnOrderIsSettledBeforeTheOrderIsWrittenAgain) {
    dropLinkAfterCreditOutOfReach();
    card_->balanceUnchangedAfterCredit = true;  // the card did not take it after all
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadUncertain});
    rig_.band->vanish(false);
    ASSERT_TRUE(rig_.connect());
    card_->balanceUnchangedAfterCredit = false;
    rig_.band->clearRecords();
    // The balance read first tells the earlier load did not credit; this one loads.
    EXPECT_EQ(load("5000", true), std::vector<LoadResult>{LoadCredited});
    EXPECT_EQ(loadCommandsSent(), (std::vector<std::uint8_t>{0x50, 0x52}));
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_NE(lastSent("card.topup.online")["supplyTime"], "");
}

// The MAC2 request's transport failure ends the load as failed with nothing shown (no network toast); its refusal
// shows the server's message. Nothing is credited either way.
TEST_F(WatchEPurse, AFailedMac2RequestFailsTheLoadShowingOnlyTheServersMessage) {
    operatorServer().failNext(1);
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadFailed});
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_EQ(loadCommandsSent(), std::vector<std::uint8_t>{0x50});

    sandbox::Order unpaid;  // the operator refuses a MAC2 for it
    unpaid.userId = "1001";
    unpaid.orderNo = "T200";
    unpaid.amount = "50.00";
    orders_->addOrder(unpaid);
    auto results = std::make_shared<std::vector<LoadResult>>();
    epurse().topUpWithAmount("5000", "T200", false, [results](LoadResult r) { results->push_back(r); });
    runUntil([&] { return !results->empty(); });
    EXPECT_EQ(*results, std::vector<LoadResult>{LoadFailed});
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_EQ(alertText(), "订单未支付");
    EXPECT_EQ(card_->balance, 10000u);
}

// A load left uncertain outlives a restart (kept in the settings store, not in memory) and is settled before any new
// load, also where the watch's balance has moved meanwhile (a fare paid) and tells nothing: by the card's online
// transaction number, which a credit moves on. Its outcome is recorded for the operator's next report. Credited: the
// order written again loads nothing; not credited: another order's load goes ahead.
TEST_F(WatchEPurse, AnUncertainLoadOutlivesARestartAndIsSettledBeforeAnyNewLoad) {
    pf::env().get<SmartBandDBHander>().setUp();
    for (const char* order : {"T300", "T400"}) {
        sandbox::Order paid;
        paid.userId = "1001";
        paid.orderNo = order;
        paid.amount = "50.00";
        paid.status = "2";
        orders_->addOrder(paid);
    }
    const auto loadOrder = [this](const std::string& order, bool again) {
        auto results = std::make_shared<std::vector<LoadResult>>();
        epurse().topUpWithAmount("5000", order, again, [results](LoadResult r) { results->push_back(r); });
        runUntil([&] { return !results->empty(); });
        return *results;
    };
    for (const bool credited : {true, false}) {
        SCOPED_TRACE(credited ? "credited" : "not credited");
        const std::string order = credited ? "T100" : "T300";
        card_->balanceUnchangedAfterCredit = !credited;
        dropLinkAfterCreditOutOfReach();
        ASSERT_EQ(loadOrder(order, false), std::vector<LoadResult>{LoadUncertain});
        const std::uint32_t before = card_->balance;

        // The next start: the settings read again from their file, the e-purse layer made anew.
        ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());
        pf::env().set(std::make_shared<pf::UserDefaults>(pf::UserDefaults::standard().filePath()));
        pf::env().set(std::make_shared<SmartBandChargeCmdHander>());
        ASSERT_TRUE(epurse().uncertainLoad());
        EXPECT_EQ(epurse().uncertainLoad()->serialNo, order);

        card_->balanceUnchangedAfterCredit = false;
        card_->balance -= 200;  // a fare paid meanwhile
        rig_.band->vanish(false);
        ASSERT_TRUE(rig_.connect());
        rig_.band->clearRecords();
        const std::size_t issued = sentCount("card.topup.online");
        if (credited) {
            EXPECT_EQ(loadOrder(order, true), std::vector<LoadResult>{LoadCredited});
            EXPECT_EQ(loadCommandsSent(), std::vector<std::uint8_t>{0x50});  // no CREDIT
            EXPECT_EQ(sentCount("card.topup.online"), issued);
            EXPECT_EQ(card_->balance, before - 200);
        } else {
            EXPECT_EQ(loadOrder("T400", false), std::vector<LoadResult>{LoadCredited});
            EXPECT_EQ(loadCommandsSent(), (std::vector<std::uint8_t>{0x50, 0x52}));
            EXPECT_EQ(card_->balance, before - 200 + 5000);
        }
        EXPECT_FALSE(epurse().uncertainLoad());
        const auto waiting = pf::env().get<SmartBandDBHander>().allUnuploadRechargeRecord();
        const auto outcome = std::find_if(waiting.begin(), waiting.end(), [&](const RechargeRecord& r) {
            return r.serialNo == order;
        });
        ASSERT_NE(outcome, waiting.end());
        EXPECT_EQ(outcome->status, credited ? "2" : "3");
    }
}

// Mended: an order paid is written into a card once; the operator issues no second MAC2 after the card has moved on.
TEST_F(WatchEPurse, TheOperatorIssuesNoSecondMac2ForAnOrderTheCardHasTaken) {
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadCredited});
    SmartBandChargeCmdHander another;  // one that knows nothing of the first load
    rig_.band->clearRecords();
    EXPECT_EQ(load("5000", true, &another), std::vector<LoadResult>{LoadFailed});
    EXPECT_EQ(loadCommandsSent(), std::vector<std::uint8_t>{0x50});
    EXPECT_EQ(alertText(), "该订单已写卡");
    EXPECT_EQ(card_->balance, 15000u);
}

// Mended: an amount of 2^32 fen or more cannot be carried by the load command; it is refused before any command.
TEST_F(WatchEPurse, AnAmountOf2To32FenIsRefusedWithoutACommandSent) {
    for (const char* amount : {"4294967296", "99999999999", "", "12a"}) {
        EXPECT_EQ(load(amount), std::vector<LoadResult>{LoadFailed}) << amount;
    }
    EXPECT_TRUE(rig_.band->received().empty());
    EXPECT_EQ(sentCount("card.topup.online"), 0u);
    EXPECT_EQ(CardCommand::initializeForLoad(0xFFFFFFFFull, "0A1B2C3D4E5F")->size(), 18u);
    EXPECT_FALSE(CardCommand::initializeForLoad(0x100000000ull, "0A1B2C3D4E5F"));
}

// Mended: the waiting length of 61xx is read from the reply's bytes, never searched for in its text.
TEST_F(WatchEPurse, TheWaitingLengthIsTheStatusWordsSecondByte) {
    EXPECT_EQ(pendingResponseLength(hex("91006110")), 0x10);
    EXPECT_EQ(pendingResponseLength(hex("91009000")), std::nullopt);
    // "61" appears in the text ("9106 1000") but not as SW1.
    EXPECT_EQ(pendingResponseLength(hex("9106100061")), std::nullopt);
    EXPECT_EQ(pendingResponseLength(hex("910061")), std::nullopt);
    card_->initWithout61 = true;
    EXPECT_EQ(load("5000"), std::vector<LoadResult>{LoadFailed});
    EXPECT_EQ(card_->balance, 10000u);
}

// Mended: a read whose link drops completes once, whatever the link reports afterwards.
TEST_F(WatchEPurse, AReadWhoseLinkDropsCompletesOnce) {
    auto results = std::make_shared<int>(0);
    epurse().readBalance([results](bool ok, std::uint32_t) {
        EXPECT_FALSE(ok);
        ++*results;
    });
    loop_->advance(0.2);
    rig_.band->dropLink();
    loop_->advance(30);
    ASSERT_TRUE(rig_.connect());
    loop_->advance(30);
    EXPECT_EQ(*results, 1);
}

TEST_F(WatchEPurse, TheTransactionLogCompletesPerRecordWithTheRecordsNewestFirst) {
    card_->records = {sandbox::SecureElement::makeRecord(4, 500, 0x05, "20250301", "081500"),
                      sandbox::SecureElement::makeRecord(3, 2000, 0x01, "20250302", "120000"),
                      sandbox::SecureElement::makeRecord(2, 300, 0x0A, "20250228", "235959")};
    card_->recordsThroughGetResponse = true;
    // The wallet reads the balance first, which leaves the application selected for the log.
    ASSERT_EQ(readBalance().size(), 1u);
    auto lists = std::make_shared<std::vector<std::vector<pf::Dict>>>();
    epurse().readTradeRecords([lists](bool ok, const std::vector<pf::Dict>& list) {
        EXPECT_TRUE(ok);
        lists->push_back(list);
    });
    runUntil([&] { return lists->size() == 10; });
    ASSERT_EQ(lists->size(), 10u);
    const auto& last = lists->back();
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].find("TradeDate")->asString(), "20250302");
    EXPECT_EQ(last[0].find("TradeMoney")->asString(), "+20.00元");
    EXPECT_EQ(last[1].find("TradeMoney")->asString(), "-5.00元");
    EXPECT_EQ(last[1].find("TradeAmount")->asString(), "500");
    EXPECT_EQ(last[1].find("TradeType")->asString(), "消费");
    EXPECT_EQ(last[2].find("TradeTime")->asString(), "235959");
}

TEST_F(WatchEPurse, AShortCardInformationAnswerIsReadAgainWhole) {
    card_->shortReadBinary = 12;
    auto info = std::make_shared<std::optional<pf::Dict>>();
    auto ended = std::make_shared<bool>(false);
    epurse().readNFCCardInfo([info, ended](bool ok, const std::optional<pf::Bytes>& reply) {
        ASSERT_TRUE(ok);
        SmartBandChargeCmdHander::sharedInstance().analyceCardInfoData(
            reply, [info, ended](bool, const std::optional<pf::Dict>& parsed) {
                *info = parsed;
                *ended = true;
            });
    });
    runUntil([&] { return *ended; });
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->find(kNFCAppIdentiferKey)->asString(), "3150000012345678");
    EXPECT_EQ(rig_.band->received().back(), hex("9100B09500401E"));
}

TEST(CardReplies, ParseTheCardInformationBalanceAndLoadResult) {
    pf::Bytes info = hex("91009000");
    for (int i = 0; i < 30; ++i) info.push_back(static_cast<std::uint8_t>(i));
    info[4 + 8] = 0;
    auto parsed = parseCardInfo(info);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find(kNFCAppTypeKey)->asString(), "");
    EXPECT_EQ(parsed->find(kNFCSNKey)->asString(), "0A0B0C0D0E0F10111213");
    info.resize(4 + 26);
    EXPECT_FALSE(parseCardInfo(info));

    EXPECT_EQ(parseBalance(hex("9100900000002710")), 10000u);
    EXPECT_FALSE(parseBalance(hex("910090000000271000")));

    const auto init = parseInitForLoad(hex("91009000" "00002710" "0005" "01" "00" "11223344" "AABBCCDD"));
    ASSERT_TRUE(init);
    EXPECT_EQ(init->find(kNFCCardBalanceKey)->asString(), "00002710");
    EXPECT_EQ(init->find(kNFCTradNumberKey)->asString(), "0005");
    EXPECT_EQ(init->find(kNFCSecuVersionKey)->asString(), "01");
    EXPECT_EQ(init->find(kNFCAlgorithmKey)->asString(), "00");
    EXPECT_FALSE(parseInitForLoad(hex("91006110" "00002710" "0005" "01" "00" "11223344" "AABBCCDD")));
    EXPECT_EQ(ToHex(5000), "00001388");
    EXPECT_EQ(CardCommand::verify("907813"), hex("91002000000300907813"));
}

}  // namespace
}  // namespace Townpass::band
