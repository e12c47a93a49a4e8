// The sandbox as the program runs it, restarted on its state file: nothing a person did is lost and no number is
// given out twice, a card bought for carries its set, and the band cloud gives back what was set last.
#include "sandbox/services.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "sandbox/secure_element.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::postTo;
using testing::testKeys;

constexpr double kNow = 1797220800.0;  // 2026-12-14 12:00:00 in the city
constexpr const char* kCard = "3104000012345678";

std::string jpeg() {
    auto image = pf::gfx::solidImage({60, 80}, {0.2, 0.4, 0.6, 1}).value();
    auto bytes = pf::gfx::encodeJpeg(image, 0.8).value();
    return std::string(bytes.begin(), bytes.end());
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sandbox-services-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
        start();
    }
    void TearDown() override {
        run_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // A run of the sandbox on the state file, as the program starts it (the one before stopped first).
    void start() {
        run_.reset();
        run_ = std::make_unique<Services>(testKeys(), nullptr,
                                          Services::Options{.fixtures = TOWNPASS_SANDBOX_FIXTURES,
                                                            .clock = TimeSource(kNow),
                                                            .orders = std::make_shared<OrderService>(PaymentKeyPair{})});
        ASSERT_TRUE(run_->serveFixtures().ok());
        ASSERT_TRUE(run_->keep(folder_ + "/sandbox-state.json").ok());
        run_->addSampleUser();
        ASSERT_TRUE(run_->start().ok());
    }
    // The sample user signed in (a restart keeps the session: the same handset goes on with `cookie`).
    Handset sample(const std::string& cookie = {}) {
        Handset h{run_->operatorServer.port(), cookie};
        if (cookie.empty()) {
            Json in = h.signIn(Services::kSamplePhone, Services::kSamplePassword);
            EXPECT_EQ(in["msg"]["result"], "OK");
            user_ = in["msg"]["userObj"]["id"].get<std::string>();
        }
        return h;
    }
    Json submit(Handset& h, const std::string& cardNo) {
        const std::string list = "l[{\"groupId\":\"201\",\"mobile\":\"13800000000\",\"name\":\"张三\","
                                 "\"idNo\":\"690102198503120016\",\"cardNo\":\"" + cardNo +
                                 "\",\"photoType\":\"jpg\",\"idType\":\"jpg\",\"cardPicId\":\"" +
                                 (cardNo.empty() ? "11" : "") + "\",\"salesArray\":[]}]";
        return h.upload("yc.order.submit",
                        {{"clazz", "LeisureYcSbmt"}, {"userId", user_}, {"leisureYcObjStr", list}, {"cardNo", cardNo}},
                        {jpeg(), jpeg()});
    }
    // Asks for the order's payment data and has the payment service say it was paid.
    void pay(Handset& h, Json order) {
        ASSERT_EQ(h.call("yc.order.pay", {{"clazz", "LeisureYcPayCheck"}, {"userId", user_},
                                          {"orderId", order["orderId"]}, {"payModule", "2"}, {"postage", "0"}})
                      ["result"],
                  "OK");
        ASSERT_TRUE(run_->orders->notifyPaid(order["orderNo"].get<std::string>()));
    }
    static Json detail(Handset& h, const std::string& orderId) {
        return h.call("yearcard.order.detail", {{"clazz", "CommonIdObj"}, {"id", orderId}});
    }
    Json cards(Handset& h) { return h.call("user.card.list", {{"clazz", "CommonIdObj"}, {"id", user_}})["msg"]["userCardLst"]; }

    std::string folder_, user_;
    std::unique_ptr<Services> run_;
};

// One card, two balances: the watch said 150.00 after a top-up of 50.00 while the operator said 36.50 for the same
// card. The watch's card is bound with the watch's own balance and moves by each load written into it (once, and
// only for a load the operator issued), across a restart. Its records are its own loads (they were the made-up rows
// of every card, without the load), and the balance is as of the time asked (it said 2026-12-01 whatever the load).
TEST_F(ServicesTest, TheWatchsCardHasTheWatchsBalanceAndMovesByEachLoadWrittenAcrossARestart) {
    auto keys = CardKeys::fromFile(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/card/keys.json");
    ASSERT_TRUE(keys.ok());
    run_->orders->setCardKeys(keys.value());
    Handset h = sample();
    ASSERT_EQ(h.call("user.add.card", {{"userId", user_}, {"cardNo", kWatchCardNumber}, {"alias", "乐途通手表"}})["result"],
              "OK");
    auto balance = [&](Handset& on) {
        return on.call("card.bal.query", {{"userId", user_}, {"cardNo", kWatchCardNumber}, {"quyType", "1"}})["msg"]
            ["balance"].get<std::string>();
    };
    EXPECT_EQ(balance(h), "100.00") << "the watch's card opens with the watch's balance";
    auto records = [&](Handset& on, const std::string& type = "1") {
        return on.call("card.trade.log.query", {{"userId", user_}, {"cardNo", kWatchCardNumber}, {"queryType", type},
                                                {"pageNo", "1"}})["msg"]["transLogDtlLst"];
    };
    EXPECT_EQ(records(h), Json::array()) << "none before its first load";
    EXPECT_EQ(h.call("card.bal.query", {{"userId", user_}, {"cardNo", kWatchCardNumber}, {"quyType", "1"}})["msg"]
                  ["quyTime"].get<std::string>().substr(0, 13),
              "2026-12-14 12") << "the balance as of now";
    auto topUp = [&](const std::string& fen) {
        Json msg = h.call("topup.add.order", {{"clazz", "TopupOrdBse"}, {"cardNo", kWatchCardNumber},
                                              {"cardOldBal", "10000"}, {"cardType", "18"}, {"payModle", "2"},
                                              {"tradeMoney", fen}, {"userId", user_}, {"uuid", "d"}})["msg"];
        EXPECT_TRUE(run_->orders->notifyPaid(msg["orderNo"].get<std::string>()));
        return msg["serialNo"].get<std::string>();
    };
    auto report = [&](const std::string& serialNo, const std::string& status) {
        const std::string item = R"({"cardNo":"3150000012345678","cardTradeNo":"0005","clazz":"TopupUpReq","serialNo":")" +
                                 serialNo + R"(","status":")" + status + R"(","tac":""})";
        return h.call("order.update.for.write", {{"clazz", "TopupUpReqLst"}, {"userId", user_}, {"uuid", "d"},
                                                 {"topupUpReqs", "_[" + item + "]"}})["result"];
    };
    const std::string serialNo = topUp("5000");
    const pf::Bytes random{0x11, 0x22, 0x33, 0x44};
    const pf::Bytes mac1 = loadMac1(keys.value().loadKey, 10000, 5000, 5, random);
    char mac1Text[9];
    std::snprintf(mac1Text, sizeof mac1Text, "%02X%02X%02X%02X", mac1[0], mac1[1], mac1[2], mac1[3]);
    ASSERT_EQ(h.call("card.topup.online", {{"userId", user_}, {"serialNo", serialNo}, {"asn", "1011"},
                                           {"cardTradeNo", "0005"}, {"rndnumber2", "11223344"}, {"mac1", mac1Text},
                                           {"cardOldBal", "10000"}, {"tradeMoney", "5000"}, {"hostDate", "20261214"},
                                           {"hostTime", "093000"}})["result"],
              "OK");
    ASSERT_EQ(report(serialNo, "3"), "OK");
    EXPECT_EQ(balance(h), "100.00") << "a failed write moves nothing";
    ASSERT_EQ(report(serialNo, "2"), "OK");
    EXPECT_EQ(balance(h), "150.00");
    ASSERT_EQ(report(serialNo, "2"), "OK");
    EXPECT_EQ(balance(h), "150.00") << "a write reported twice is one load";
    const Json load = records(h);
    ASSERT_EQ(load.size(), 1u) << load.dump();
    EXPECT_EQ(load[0]["tradeType"], "2");
    EXPECT_EQ(load[0]["tradeMoney"], "50.00");
    EXPECT_EQ(load[0]["traderSerialNum"], serialNo);
    EXPECT_EQ(load[0]["tradeTime"].get<std::string>().substr(0, 10), "2026-12-14");
    EXPECT_EQ(records(h, "2"), Json::array()) << "nothing on its account";
    ASSERT_EQ(report(topUp("2000"), "2"), "OK");
    EXPECT_EQ(balance(h), "150.00") << "no load was issued for that order: nothing is in the card";

    const std::string cookie = h.cookie;
    start();
    Handset same = sample(cookie);
    EXPECT_EQ(balance(same), "150.00");
    EXPECT_EQ(records(same), load);
}

// Paid leisure orders opened as "订单不存在" after a restart, the next order took the paid one's number (and paying it
// answered "订单已支付"), and the sample user's waiting order was unknown to the leisure card.
TEST_F(ServicesTest, LeisureOrdersAreKnownAfterARestartAndNoNumberIsGivenTwice) {
    Handset h = sample();
    EXPECT_EQ(detail(h, "301")["msg"]["orderNo"], "YC20261201001") << "the sample user's waiting order";
    Json first = submit(h, "")["msg"];
    ASSERT_EQ(first["orderNo"], "YC2026000001");
    pay(h, first);

    start();
    h = sample(h.cookie);
    Json kept = detail(h, first["orderId"].get<std::string>());
    ASSERT_EQ(kept["result"], "OK");
    EXPECT_EQ(kept["msg"]["status"], "1") << "paid";
    EXPECT_EQ(kept["msg"]["orderYearcardDtlList"][0]["userName"], "张三");
    EXPECT_EQ(testing::getFrom(run_->operatorServer.port(), "/" + kept["msg"]["orderYearcardDtlList"][0]["headPic"].get<std::string>())
                  .body,
              jpeg())
        << "its photo served again";
    Json second = submit(h, "")["msg"];
    EXPECT_EQ(second["orderNo"], "YC2026000002");
    EXPECT_NE(second["orderId"], first["orderId"]);
    pay(h, second);
}

// After paying for an existing card, the card still said 未开通 and its spots could not be booked with it; a new card
// bought came nowhere.
TEST_F(ServicesTest, ACardBoughtForCarriesItsSetAndBooksItsSpotsAcrossARestart) {
    Handset h = sample();
    ASSERT_EQ(h.call("user.add.card", {{"userId", user_}, {"cardNo", kCard}, {"alias", "我的卡"}, {"defaultFlag", "1"}})
                  ["result"],
              "OK");
    EXPECT_EQ(cards(h)[0]["openStatus"], "0");
    pay(h, submit(h, kCard)["msg"]);
    pay(h, submit(h, "")["msg"]);
    const auto opened = [&](Json card) {
        return card["openStatus"] == "1" && card["groupId"] == "201" &&
               card["userCardOpenFunDtlList"][0]["funCode"] == "08" && card["endDate"] == "2027-12-31";
    };
    Json list = cards(h);
    ASSERT_EQ(list.size(), 2u) << "the new card issued to the account";
    EXPECT_TRUE(opened(list[0])) << list[0];
    EXPECT_TRUE(opened(list[1])) << list[1];
    const std::string issued = list[1]["cardNo"];
    EXPECT_NE(issued, kCard);
    // Named after its set: My cards' name band over it read nothing.
    EXPECT_EQ(list[1]["alias"], "惠民休闲年卡");
    const auto book = [&](const std::string& cardNo) {
        return h.call("user.book.spot.sbmt", {{"cardNo", cardNo}, {"groupId", "201"}, {"spotId", "s1"},
                                              {"bookDate", "2026-12-20"}, {"custName", "张三"}, {"mobile", "13800000000"}});
    };
    ASSERT_EQ(book(issued)["result"], "OK");

    start();
    h = sample(h.cookie);
    list = cards(h);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(opened(list[0]) && opened(list[1]));
    ASSERT_EQ(book(kCard)["result"], "OK");
    Json booked =
        h.call("user.book.spot.log.list", {{"cardNo", issued}, {"groupId", "201"}, {"pageNo", "0"}})["msg"]["userBookSpotLogs"];
    ASSERT_EQ(booked.size(), 1u) << "the booking kept";
    Json other =
        h.call("user.book.spot.log.list", {{"cardNo", kCard}, {"groupId", "201"}, {"pageNo", "0"}})["msg"]["userBookSpotLogs"];
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other[0]["bookLogId"], booked[0]["bookLogId"]) << "a new number";
}

// Mended fault: a new-card order's row named no card, though the card was issued to the account when it was paid.
TEST_F(ServicesTest, ANewCardOrderNamesTheCardIssuedForItAcrossARestart) {
    Handset h = sample();
    Json order = submit(h, "")["msg"];
    pay(h, order);
    ASSERT_EQ(cards(h).size(), 1u);
    const std::string issued = cards(h)[0]["cardNo"];
    const auto row = [&] {
        const Json rows = h.call("yearcard.order.list", {{"pageNum", "0"}})["msg"]["orderYearcardSmpList"];
        for (const Json& r : rows)
            if (r["orderId"] == order["orderId"]) return r;
        return Json();
    };
    EXPECT_EQ(row()["cardNo"], issued);
    start();
    h = sample(h.cookie);
    EXPECT_EQ(row()["cardNo"], issued);
}

// The sample user has two favourite branches, so that its favourites list shows rows, still after a restart (the
// favourites last as long as the process); the second user has none.
TEST_F(ServicesTest, TheSampleUserHasTwoFavouriteBranchesAcrossARestartTheSecondUserNone) {
    const auto favourites = [](Handset& h, const std::string& user) {
        Json reply = h.call("ser.offices.fav.list",
                            {{"clazz", "SerOfficeFavObj"}, {"collect", ""}, {"serOfficeId", ""}, {"userId", user}});
        EXPECT_EQ(reply["result"], "OK");
        std::vector<std::string> names;
        for (const Json& b : reply["msg"]["serOfficelst"]) names.push_back(b["name"].get<std::string>());
        return names;
    };
    Handset h = sample();
    const auto named = favourites(h, user_);
    EXPECT_EQ(named.size(), 2u);
    start();
    h = sample(h.cookie);
    EXPECT_EQ(favourites(h, user_), named);
    Handset second{run_->operatorServer.port()};
    Json in = second.signIn(Services::kSecondPhone, Services::kSamplePassword);
    ASSERT_EQ(in["msg"]["result"], "OK");
    EXPECT_TRUE(favourites(second, in["msg"]["userObj"]["id"].get<std::string>()).empty());
}

// Mended fault: the sample orders were dated 2026-12-01 whatever the clock said, in the future of a handset on a
// virtual clock; they are now dated three days before the clock.
TEST_F(ServicesTest, TheSampleOrdersAreDatedByTheClock) {
    Handset h = sample();
    const std::pair<const char*, const char*> lists[] = {{"nfc.order.list", "nfcOrdLstDtlLst"},
                                                         {"order.card.buy.list", "orderCardBuyLst"},
                                                         {"yearcard.order.list", "orderYearcardSmpList"}};
    for (const auto& [method, key] : lists) {
        Json rows = h.call(method, {{"pageNo", "0"}, {"pageIndex", "0"}, {"pageNum", "0"}})["msg"][key];
        ASSERT_FALSE(rows.empty()) << method;
        for (const Json& row : rows) EXPECT_EQ(row["createdTime"], "2026-12-11 12:00:00") << method;
    }
}

// Mended fault: a card's made-up records (the list says it shows the last month's), the activity news and the draws'
// months were fixed dates of 2026, years from a handset on a virtual clock; they are now counted back from the
// sandbox's clock (2026-12-14 here): the records on the days of the month before it, the news on the days before it,
// newest first, and the draws the three months before its month.
TEST_F(ServicesTest, TheMadeUpDatesAreCountedBackFromTheClock) {
    Handset h = sample();
    ASSERT_EQ(h.call("user.add.card", {{"userId", user_}, {"cardNo", kCard}, {"alias", "卡"}, {"defaultFlag", "1"}})
                  ["result"],
              "OK");
    const Json records = h.call("card.trade.log.query",
                                {{"userId", user_}, {"cardNo", kCard}, {"queryType", "1"}, {"pageNo", "1"}})
                             ["msg"]["transLogDtlLst"];
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[0]["tradeTime"], "2026-12-13 08:00:00");
    EXPECT_EQ(records[9]["tradeTime"], "2026-12-04 08:09:00");
    const Json news = h.call("activity.news.list", {{"clazz", "CommonIdPage"}, {"pageIndex", "0"}})["msg"]["activityNewsLst"];
    ASSERT_EQ(news.size(), 10u);
    EXPECT_EQ(news[0]["createdDate"], "2026-12-13 10:20:30");
    EXPECT_EQ(news[9]["createdDate"], "2026-12-04 10:20:30");
    const std::vector<std::string> months = {std::to_string(static_cast<long long>(1794700800) * 1000),   // 2026-11-15
                                             std::to_string(static_cast<long long>(1792022400) * 1000),   // 2026-10-15
                                             std::to_string(static_cast<long long>(1789430400) * 1000)};  // 2026-09-15
    EXPECT_EQ(run_->draws.monthDates(), months);
}

// The band cloud kept the display window and the long-sit reminder in a side list: the next sign-in gave the old
// values back. Every setting is now in the user's record, and kept across a restart.
TEST_F(ServicesTest, TheBandCloudGivesBackEverySettingSetLastAcrossARestart) {
    const auto k = testKeys();
    const httplib::Headers headers{{"wr_appkey", k.bandAppKey}, {"wr_appsecret", k.bandAppSecret},
                                   {"wr_channel", k.bandChannel}};
    const auto call = [&](int p, int j, int a, const Json& newData, const char* path = "/MyControllerJSON") {
        const std::string body =
            Json{{"processorId", p}, {"jobDispatchId", j}, {"actionId", a}, {"newData", newData.dump()}}.dump();
        auto answer = postTo(run_->band.port(), path, body, headers, "application/json");
        return Json::parse(answer.body, nullptr, false);
    };
    const std::string signInId(32, 'c');
    const auto signIn = [&] {
        return call(9001, 1, 1, {{"user_id", signInId}, {"channel", k.bandChannel}}, "/thirdpartjson")["returnValue"];
    };
    const long long id = signIn()["user_id"].get<long long>();
    ASSERT_EQ(call(1011, 25, 22, {{"user_id", id}, {"startHour", 22}, {"startMinute", 30}, {"endHour", 7},
                                  {"endMinute", 15}, {"hand_up_enable", 1}, {"hand_up_update", "1"}})["success"],
              1);
    ASSERT_EQ(call(1011, 21, 22, {{"user_id", id}, {"startHour1", 9}, {"startMinute1", 0}, {"endHour1", 12},
                                  {"endMinute1", 0}, {"startHour2", 14}, {"startMinute2", 0}, {"endHour2", 18},
                                  {"endMinute2", 0}, {"interval", -45}, {"long_sit_step", 50}})["success"],
              1);
    ASSERT_EQ(call(1011, 23, 22, {{"user_id", id}, {"goal", 27000}})["success"], 1);
    const auto check = [](Json record) {
        EXPECT_EQ(record["hand_up_enable"], 1);
        EXPECT_EQ(record["hand_up_time"], "81000-26100");
        EXPECT_EQ(record["long_sit"], -45) << "off, every 45 minutes";
        EXPECT_EQ(record["long_sit_time"], "32400:43200-50400:64800");
        EXPECT_EQ(record["long_sit_step"], 50);
        EXPECT_EQ(record["play_calory"], 27000);
    };
    check(signIn());

    start();
    Json again = signIn();
    EXPECT_EQ(again["user_id"], id);
    check(again);
    EXPECT_EQ(call(9001, 1, 1, {{"user_id", std::string(32, 'd')}, {"channel", k.bandChannel}}, "/thirdpartjson")
                  ["returnValue"]["user_id"],
              id + 1)
        << "a new user gets a new id";
}

// The avatar uploaded was gone after a restart: its address showed a made picture.
TEST_F(ServicesTest, TheAvatarUploadedIsServedAgainAfterARestart) {
    Handset h = sample();
    const std::string picture = jpeg();
    Json sent = h.upload("user.update.avatar2", {{"userId", user_}}, {picture});
    ASSERT_EQ(sent["result"], "OK");
    const std::string path = "/" + sent["msg"]["avatarUrl"].get<std::string>();
    start();
    EXPECT_EQ(testing::getFrom(run_->operatorServer.port(), path).body, picture);
}

// The mall's next order took a kept one's number after a restart, and its record was gone.
TEST_F(ServicesTest, MallOrdersAreKeptWithTheirNumbersAcrossARestart) {
    Handset h = sample();
    const auto order = [&] {
        return h.call("card.mall.order.submit",
                      {{"cardId", "c2"}, {"cardPicId", ""}, {"quantity", "1"}, {"topupPrice", ""}, {"postage", "0"},
                       {"totalPrice", "15"}, {"receiveName", "张三"}, {"receivePhone", "13800000000"},
                       {"receiveAddr", "东澜省白湾市湖心区榕荫路18号"}})["msg"];
    };
    Json first = order();
    ASSERT_EQ(first["orderNo"], "CM2026100001");
    EXPECT_EQ(run_->mall.stockOf("c2"), 9);

    start();
    h = sample(h.cookie);
    Json kept = h.call("order.card.buy.seach", {{"str", "CM2026100001"}})["msg"];
    EXPECT_EQ(kept["ogisticsAddr"], "东澜省白湾市湖心区榕荫路18号");
    EXPECT_EQ(run_->mall.stockOf("c2"), 9);
    EXPECT_EQ(order()["orderNo"], "CM2026100002");
    EXPECT_EQ(h.call("order.card.buy.seach", {{"str", "CB20261201001"}})["msg"]["cardTitle"], "定制市民卡")
        << "the sample user's waiting design order is the mall's";
}

// A reply slowed by 30 s held the sandbox's end for those 30 s (and with it the simulator's quit): a server that
// stops lets the replies it holds back go at once, the operator's and the band cloud's alike.
// Mended fault: every restart listened on new ports, so what the handset kept of an address (a firmware download to
// resume, the tab icons named by their address) led nowhere. A restart on the state file listens where the run before
// did, though nothing changed in between; a kept port another server took meanwhile is left to it, never shared (two
// listeners would split its connections), and the one listened on instead is kept.
TEST_F(ServicesTest, ARestartListensOnThePortsOfTheRunBefore) {
    const auto ports = [this] {
        return std::array<int, 4>{run_->operatorServer.port(), run_->band.port(), run_->push.port(),
                                  run_->firmware.port()};
    };
    const auto first = ports();
    start();
    EXPECT_EQ(ports(), first);

    run_.reset();
    OperatorServer other(testKeys());
    ASSERT_TRUE(other.start(first[0]).ok());
    start();
    const auto moved = ports();
    EXPECT_NE(moved[0], first[0]) << "the port is shared with the server that took it";
    EXPECT_EQ((std::array<int, 3>{moved[1], moved[2], moved[3]}), (std::array<int, 3>{first[1], first[2], first[3]}));
    other.stop();
    start();
    EXPECT_EQ(ports(), moved) << "the port listened on instead is kept";
}

TEST_F(ServicesTest, AServerThatStopsHoldsNoSlowedReply) {
    for (const bool band : {false, true}) {
        start();
        InjectedFaults* faults = band ? &run_->band.faults() : &run_->operatorServer.faults();
        faults->slowNext(1, 30);
        const int port = band ? run_->band.port() : run_->operatorServer.port();
        std::thread request([port, band] {
            (void)postTo(port, band ? "/MyControllerJSON" : "/ac/ps", "{}");
        });
        while (faults->held() == 0) std::this_thread::yield();
        const auto began = std::chrono::steady_clock::now();
        run_.reset();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        request.join();
        EXPECT_LT(took, 2.0) << (band ? "the band cloud" : "the operator server") << " waited out the slowed reply";
    }
}

}  // namespace
}  // namespace sandbox
