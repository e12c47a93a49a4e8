// The hub's connection and synchronisation against the simulated band on virtual time: a week of records stored
// with the day sums the band held, a pull cut by a dropped link, the pull's counts, the clock and the day's steps,
// the settings steps, the connection's retries and its single completion, the device scan and the watch's card.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/Command.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view.h"
#include "support/band_rig.h"
#include "support/log_capture.h"

namespace Townpass::band {

namespace {

using Fault = sandbox::SimulatedBand::Fault;
constexpr std::int64_t kOffset = 8 * 3600;

class Sync : public testing_support::EnvironmentFixture {
protected:
    Sync() {
        pf::env().setTimeZone(pf::TimeZone::named("Asia/Shanghai", kOffset));
        sharedState().isInSmartBandModle = true;
        user_ = std::make_shared<SmartBandUser>();
        user_->userID = 20168;
        user_->lastSyncDevice = rig_.band->macIP();
        user_->gender = 1;
        user_->age = 30;
        user_->userHeight = 175;
        user_->userWeight = 70;
        hub().curUser = user_;
        store().setUp();
        rig_.band->info().clock = static_cast<std::uint32_t>(rig_.now());
        auto& center = pf::NotificationCenter::defaultCenter();
        messages_ = center.subscribe(kChangeSyncMSGNotification, [this](const pf::Notification& n) {
            texts_.push_back(n.userInfo.find(kSyncMessageKey)->stringOr());
        });
        refreshes_ = center.subscribe(kRefreshMainPageNotification, [this](const pf::Notification& n) {
            results_.push_back(n.userInfo.find("BindSuccess")->stringOr());
        });
    }

    SmartBandHandler& hub() { return pf::env().get<SmartBandHandler>(); }
    SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }
    // The local midnight `days` days before today's.
    std::uint32_t midnightBefore(int days) const {
        const auto now = static_cast<std::int64_t>(rig_.now());
        return static_cast<std::uint32_t>((now + kOffset) / 86400 * 86400 - kOffset - std::int64_t{days} * 86400);
    }
    // The walk and run steps of records, by local day.
    static std::map<std::string, std::int64_t> stepsByDay(const std::vector<sandbox::SimulatedBand::SportRecord>& records) {
        std::map<std::string, std::int64_t> out;
        for (const auto& r : records)
            if (r.state == 1 || r.state == 2) out[pf::formatDate(r.start, "yyyy-MM-dd")] += r.steps;
        return out;
    }
    // The store's walk and run steps of each day are those.
    void expectStoreHolds(const std::map<std::string, std::int64_t>& steps) {
        for (const auto& [day, held] : steps)
            EXPECT_EQ(store().sumWalkStepsInDate(day) + store().sumRunStepsInDate(day), held) << day;
    }
    // Opcodes of the frames the band received.
    std::vector<std::uint8_t> opcodes() const {
        std::vector<std::uint8_t> out;
        for (const auto& p : rig_.band->received()) out.push_back(p[0]);
        return out;
    }
    std::size_t count(std::uint8_t opcode) const {
        const auto all = opcodes();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), opcode));
    }
    // A sync from the pull-to-refresh, until it has ended.
    void sync(double seconds = 120) {
        hub().syncData();
        rig_.loop().advance(seconds);
    }

    testing_support::BandRig& rig_ = band();
    std::shared_ptr<SmartBandUser> user_;
    pf::Subscription messages_, refreshes_;
    std::vector<std::string> texts_;
    std::vector<std::string> results_;
};

// A week of generated activity and sleep: the store holds, day by day, the steps the band held, every record once,
// and every record is handed to the upload once.
TEST_F(Sync, AWeekIsStoredWithTheDaySumsTheBandHeld) {
    rig_.band->setHistory(sandbox::SimulatedBand::week(25, midnightBefore(8)));
    const auto records = rig_.band->sportRecords();
    const auto held = stepsByDay(records);
    ASSERT_EQ(held.size(), 7u);

    sync();
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});
    EXPECT_FALSE(hub().isSyncing);
    EXPECT_EQ(texts_.back(), "同步完成");
    expectStoreHolds(held);
    EXPECT_EQ(hub().originSportDataArrToUpload.size(), records.size());
    EXPECT_TRUE(rig_.band->sportRecords().empty()) << "the band forgets what the phone has";
    // The pull: from the start, then counts, closed by two requests for 0.
    const auto& received = rig_.band->received();
    const auto first = std::find(received.begin(), received.end(), pf::Bytes{0x02, 0xFF, 0x7F});
    ASSERT_NE(first, received.end());
    const auto lastPull = std::find_if(received.rbegin(), received.rend(), [](const pf::Bytes& p) { return p[0] == 0x02; });
    ASSERT_NE(lastPull, received.rend());
    EXPECT_EQ(*lastPull, (pf::Bytes{0x02, 0x00, 0x00})) << "a request for 0 closes the pull";
    EXPECT_EQ(received.back()[0], 0x03) << "the clock last";

    // A second sync finds nothing new, and stores and hands over nothing again.
    rig_.band->clearRecords();
    sync();
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "YES"}));
    EXPECT_EQ(hub().originSportDataArrToUpload.size(), records.size());
    expectStoreHolds(held);

    // Mended fault: the week uploaded, then delivered again (the band unbound and paired again): the store already
    // holds every record, and none goes to the upload a second time.
    store().updateUploadStatusForSportDataFromArray(hub().originSportDataArrToUpload);
    hub().originSportDataArr.clear();
    hub().originSportDataArrToUpload.clear();
    rig_.band->setHistory(sandbox::SimulatedBand::week(25, midnightBefore(8)));
    ASSERT_EQ(rig_.band->sportRecords().size(), records.size());
    sync();
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "YES", "YES"}));
    EXPECT_TRUE(hub().originSportDataArrToUpload.empty());
    EXPECT_TRUE(store().unUploadedSportsData().empty());
    expectStoreHolds(held);
}

// Mended fault: a link that drops in the middle of the record pull (the band carried out the page request, then
// went) ended the sync as failed. The sync's connection hears the drop, reconnects and synchronises again: one
// outcome, a success, with every record stored and handed over once. A band that stays away after the drop ends
// the sync as failed once its connection's tries are used up, and a new pull-to-refresh is taken again.
TEST_F(Sync, APullCutByADroppedLinkReconnectsAndSynchronisesAgain) {
    rig_.band->setHistory(sandbox::SimulatedBand::week(3, midnightBefore(8)));
    const auto records = rig_.band->sportRecords();
    const auto held = stepsByDay(records);
    rig_.band->inject(Fault::ExecuteThenDrop, 1, 12);  // a few pages into the pull
    sync();
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});
    EXPECT_FALSE(hub().isSyncing);
    ASSERT_EQ(hub().originSportDataArrToUpload.size(), records.size());
    std::set<std::string> starts;
    for (const auto& form : hub().originSportDataArrToUpload) starts.insert(valueText(*form.find("start_time")));
    EXPECT_EQ(starts.size(), records.size());
    expectStoreHolds(held);

    // Once the sync has ended, a drop reconnects nothing.
    rig_.band->dropLink();
    rig_.loop().advance(60);
    EXPECT_EQ(rig_.link->BLEState(), BLEStateIdle);
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});

    // The band goes out of range with the drop: 6 more attempts of 30 s, then the sync fails once.
    rig_.band->setHistory(sandbox::SimulatedBand::week(4, midnightBefore(8)));
    rig_.band->inject(Fault::ExecuteThenDrop, 1, 12);
    hub().syncData();
    for (int i = 0; i < 200 && rig_.link->BLEState() != BLEStateReady; ++i) rig_.loop().advance(0.05);
    ASSERT_EQ(rig_.link->BLEState(), BLEStateReady);
    for (int i = 0; i < 400 && rig_.link->BLEState() == BLEStateReady; ++i) rig_.loop().advance(0.05);
    ASSERT_NE(rig_.link->BLEState(), BLEStateReady);
    rig_.band->vanish(true);
    rig_.loop().advance(150);
    EXPECT_TRUE(hub().isSyncing) << "still reconnecting";
    rig_.loop().advance(60);
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "NO"}));
    EXPECT_FALSE(hub().isSyncing);
    rig_.band->vanish(false);
    sync();
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "NO", "YES"}));
}

// One fault at one request of the record pull: a reply with a bad sum, none, one after the reply timer (the band
// answered the request all the same), or the band carrying out the request and dropping the link; at the pull's
// first request (from the start), a middle one and its last (the final request for 0); from a band that echoes
// sequence numbers and from one that does not. The sync ends once, a success, and the store holds, day by day, the
// steps the band held, each record once, and each record is handed to the upload once.
enum class PullRequest { First, Middle, Last };
// The fault, the request it meets, and whether the band echoes sequence numbers (a band that does not lets a late
// reply pass for the reply to the request in flight).
using PullFaultCase =
    std::tuple<std::pair<Fault, const char*>, std::pair<PullRequest, const char*>, std::pair<bool, const char*>>;

class PullFault : public Sync, public testing::WithParamInterface<PullFaultCase> {};

// Mended fault: a page lost on its way (the band answered its request, the reply was not taken) was asked for again
// with the same count, and the band, which counts a page sent when it answers, sent the next one: the pull went on
// without the lost page and the store's days were not the band's (6069 steps for a day of 7665 here).
TEST_P(PullFault, TheStoreHoldsTheBandsStepsEachRecordOnce) {
    const auto [fault, request, echoes] = GetParam();
    if (!echoes.first) rig_.band->constantSequence = 7;
    rig_.band->setHistory(sandbox::SimulatedBand::week(25, midnightBefore(8)));
    const auto records = rig_.band->sportRecords();
    const auto held = stepsByDay(records);
    ASSERT_EQ(held.size(), 7u);
    ASSERT_GT(records.size(), 100u) << "a pull of many pages";

    switch (request.first) {
        case PullRequest::First:
            rig_.band->faultFrames = [](const pf::Bytes& p) { return p == pf::Bytes{0x02, 0xFF, 0x7F}; };
            rig_.band->inject(fault.first);
            break;
        case PullRequest::Middle:  // the fourth page's request
            rig_.band->faultFrames = [](const pf::Bytes& p) { return p[0] == 0x02; };
            rig_.band->inject(fault.first, 1, 3);
            break;
        case PullRequest::Last:  // the second request for 0, the final one
            rig_.band->faultFrames = [](const pf::Bytes& p) { return p == pf::Bytes{0x02, 0x00, 0x00}; };
            rig_.band->inject(fault.first, 1, 1);
            break;
    }
    sync(240);
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});
    EXPECT_FALSE(hub().isSyncing);
    expectStoreHolds(held);
    std::set<std::string> starts;
    for (const auto& form : hub().originSportDataArrToUpload) starts.insert(valueText(*form.find("start_time")));
    EXPECT_EQ(hub().originSportDataArrToUpload.size(), records.size());
    EXPECT_EQ(starts.size(), records.size());
    EXPECT_EQ(store().unUploadedSportsData().size(), records.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sync, PullFault,
    testing::Combine(testing::Values(std::pair{Fault::BadChecksum, "BadChecksum"}, std::pair{Fault::NoReply, "NoReply"},
                                     std::pair{Fault::LateReply, "LateReply"}, std::pair{Fault::ExecuteThenDrop, "Drop"}),
                     testing::Values(std::pair{PullRequest::First, "AtTheFirstRequest"},
                                     std::pair{PullRequest::Middle, "AtAMiddleRequest"},
                                     std::pair{PullRequest::Last, "AtTheLastRequest"}),
                     testing::Values(std::pair{true, ""}, std::pair{false, "NoSequenceEcho"})),
    [](const testing::TestParamInfo<PullFaultCase>& info) {
        return std::string(std::get<0>(info.param).second) + std::get<1>(info.param).second +
               std::get<2>(info.param).second;
    });

// The counts of the pull: none stored (two requests for 0, the second final, then done); left 25 with 10 records
// (a request for 15); and, mended, left 5 with 10 records, which used to wrap on 32 bits and now ends the pull.
TEST_F(Sync, ThePullsCounts) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, int>> pages;  // left, records
        std::vector<pf::Bytes> requests;
    } cases[] = {
        {"nothing stored", {{0, 0}, {0, 0}, {0, 0}}, {{0x02, 0xFF, 0x7F}, {0x02, 0, 0}, {0x02, 0, 0}}},
        {"25 left, 10 sent", {{25, 10}, {15, 10}, {5, 5}, {0, 0}},
         {{0x02, 0xFF, 0x7F}, {0x02, 15, 0}, {0x02, 5, 0}, {0x02, 0, 0}}},
        {"fewer left than sent", {{5, 10}, {0, 0}, {0, 0}}, {{0x02, 0xFF, 0x7F}, {0x02, 0, 0}, {0x02, 0, 0}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(rig_.link->BLEState() == BLEStateReady || rig_.connect());
        std::size_t next = 0;
        rig_.band->setHandler(0x02, [&](const pf::Bytes&) {
            const auto [left, n] = c.pages.at(std::min(next++, c.pages.size() - 1));
            pf::Bytes page{0x02, 0x00, static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(left >> 8), 0, 0, 0, 0x60};
            for (int i = 0; i < n; ++i) page.insert(page.end(), {static_cast<std::uint8_t>(60 * i), 0, 1, 10, 7, 0});
            page.push_back(static_cast<std::uint8_t>(60 * n));
            page.push_back(0);
            return page;
        });
        rig_.band->clearRecords();
        texts_.clear();
        std::vector<bool> done;
        hub().updateSportDataLen([&](bool ok, const std::optional<pf::Bytes>&) { done.push_back(ok); });
        rig_.loop().advance(5.0);
        EXPECT_EQ(rig_.band->received(), c.requests) << c.name;
        EXPECT_EQ(done, std::vector<bool>{true}) << c.name;
        ASSERT_FALSE(texts_.empty());
        EXPECT_EQ(texts_.back(), "运动数据同步完成") << c.name;
    }
}

// A band that lost its clock (1000 s): records are moved by the time base, and after the clock the day's steps
// from the store go back to the band before "同步完成".
TEST_F(Sync, ABandThatLostItsClockGetsTheDaysStepsBack) {
    rig_.band->info().clock = 1000;
    const double now = rig_.now();
    SportData walk;
    walk.startTime = static_cast<std::uint32_t>(midnightBefore(0) + 10 * 3600);
    walk.duration = 600;
    walk.state = SportStateWalk;
    walk.steps = 1000;
    walk.distance = 700;
    store().insertSportDataFromArray({walk.toServerParams()}, true, false);
    const std::string today = pf::formatDate(now, "yyyy-MM-dd");
    const std::int64_t steps = store().sumWalkStepsInDate(today) + store().sumRunStepsInDate(today);
    ASSERT_GT(steps, 0);
    rig_.band->sportRecords() = {{1000 - 600, 1, 50, 30, 60}};

    sync();
    EXPECT_NEAR(hub().timeBaseDelta, now - 1000, 5);
    ASSERT_GE(rig_.band->received().size(), 2u);
    const auto& received = rig_.band->received();
    EXPECT_EQ(received[received.size() - 2][0], 0x03);
    // The day's steps: what the store held, and the band's record moved into today.
    const std::int64_t restored = steps + 50;
    EXPECT_EQ(received.back(), (pf::Bytes{0x09, static_cast<std::uint8_t>(restored), static_cast<std::uint8_t>(restored >> 8),
                                          static_cast<std::uint8_t>(restored >> 16), 0}));
    EXPECT_EQ(texts_.back(), "同步完成");
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});
    ASSERT_EQ(hub().originSportDataArr.size(), 1u);
    EXPECT_NEAR(hub().originSportDataArr[0].startTime, now - 600, 5);
}

// The settings steps: a band holding the user's body data gets no user command (the alarms follow the band
// information); a band whose body data differs gets it. A failing alarm command reports "NO" after three tries and
// the long-sit step starts anyway.
TEST_F(Sync, SettingsStepsSkipTheUnchangedUserAndGoOnAfterFailingAlarms) {
    sync();
    auto all = opcodes();
    EXPECT_EQ(all, (std::vector<std::uint8_t>{0x13, 0x13, 0x0C, 0x0F, 0x11, 0x12, 0x18, 0x02, 0x02, 0x02, 0x03}));

    rig_.band->clearRecords();
    user_->age = 31;
    rig_.band->setHandler(0x0C, [](const pf::Bytes&) -> std::optional<pf::Bytes> { return std::nullopt; });
    sync();
    all = opcodes();
    EXPECT_EQ(all, (std::vector<std::uint8_t>{0x13, 0x13, 0x07, 0x0C, 0x0C, 0x0C, 0x0F, 0x11, 0x12, 0x18, 0x02, 0x02,
                                              0x02, 0x03}));
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "NO", "YES"}));
    EXPECT_EQ(rig_.band->info().age, 31);
}

// A second pull-to-refresh while a sync runs changes nothing; without a bound band the sync fails at once.
TEST_F(Sync, ASecondPullToRefreshIsIgnored) {
    hub().syncData();
    rig_.loop().advance(0.5);
    hub().syncData();
    rig_.loop().advance(120);
    EXPECT_EQ(count(0x13), 2u);
    EXPECT_EQ(results_, std::vector<std::string>{"YES"});

    user_->lastSyncDevice.reset();
    rig_.band->clearRecords();
    sync();
    EXPECT_TRUE(rig_.band->received().empty());
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "NO"}));
}

// A band that never answers: 5 reconnections make 7 attempts, 30 s each, then one done(false).
TEST_F(Sync, ConnectionRetriesThenFailsOnce) {
    rig_.band->vanish(true);
    std::vector<std::pair<bool, double>> done;
    const double start = rig_.now();
    hub().connectSmartBandDone([&](bool ok) { done.emplace_back(ok, rig_.now()); }, 5, false);
    rig_.loop().advance(400);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].first);
    EXPECT_NEAR(done[0].second - start, 7 * 30, 1);
}

// Mended fault: a bound address the link cannot read fails each attempt at once, and the retry ran inside the
// failed attempt before the count went down (unbounded recursion, then a crash). Now, on every road that connects,
// the attempts are bounded (n + 2 for n reconnections), the caller hears once that it failed, and a sync ends as
// failed with the person told.
TEST_F(Sync, AMalformedBoundAddressEndsEveryRoadThatConnects) {
    auto window = std::make_shared<pf::ui::Window>();  // where the alerts show
    window->makeKeyAndVisible();
    const char* const addresses[] = {"", "A1B2C3D4E5F6", "A1:B2:C3:D4:E5", "G1:B2:C3:D4:E5:ZZ", "A1:B2:C3:D4:E5:F6:07"};
    struct Road {
        const char* name;
        std::function<void(std::vector<bool>&)> start;
        std::size_t attempts;
        bool tells;  // the person sees kWatchConnectionFailedText
    };
    const Road roads[] = {
        {"sync", [this](std::vector<bool>&) { hub().syncData(); }, 7, true},
        {"reconnection after a firmware update",
         [this](std::vector<bool>& done) { hub().connectSmartBandDone([&done](bool ok) { done.push_back(ok); }, 10, false); },
         12, false},
        {"one attempt with the indicator",
         [this](std::vector<bool>& done) { hub().connectSmartBandDone([&done](bool ok) { done.push_back(ok); }, true); },
         1, true},
        {"prepare (settings, unbinding, wallet)",
         [this](std::vector<bool>& done) { hub().connectBandAndPrepare([&done](bool ok) { done.push_back(ok); }); }, 1, false},
    };
    for (const char* address : addresses) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + " to \"" + address + "\"");
            user_->lastSyncDevice = address;
            hub().currentMacAddress = address;
            results_.clear();
            testing_support::LogCapture log;
            std::vector<bool> done;
            road.start(done);
            rig_.loop().advance(5);
            const bool sync = std::string(road.name) == "sync";
            // No address at all is no bound band: the sync fails without connecting.
            const bool connects = !sync || *address != '\0';
            EXPECT_EQ(log.count("connect: no band address to connect to"), connects ? road.attempts : 0);
            EXPECT_TRUE(rig_.band->received().empty());
            EXPECT_FALSE(hub().isSyncing);
            if (sync) {
                EXPECT_EQ(results_, std::vector<std::string>{"NO"});
            } else {
                EXPECT_EQ(done, std::vector<bool>{false});
            }
            const auto alerts = pf::ui::AlertView::visibleAlerts();
            if (road.tells && connects) {
                ASSERT_EQ(alerts.size(), 1u);
                EXPECT_EQ(alerts.back()->message(), kWatchConnectionFailedText);
            } else {
                EXPECT_TRUE(alerts.empty());
            }
            for (const auto& alert : alerts) alert->dismissWithClickedButtonIndex(-1, false);
            rig_.loop().advance(1);
        }
    }
}

// Mended: one completion per request. A link that drops after the connection calls nobody again and starts no
// new attempt; a request replaced by another ends with done(false).
TEST_F(Sync, OneCompletionPerRequest) {
    user_->lastSyncDevice.reset();
    hub().currentMacAddress = rig_.band->macIP();
    std::vector<bool> first;
    hub().connectSmartBandDone([&](bool ok) { first.push_back(ok); }, 5, false);
    rig_.loop().advance(3);
    ASSERT_EQ(first, std::vector<bool>{true});
    rig_.band->dropLink();
    rig_.loop().advance(60);
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_EQ(rig_.link->BLEState(), BLEStateIdle) << "no new attempt";

    rig_.band->vanish(true);
    std::vector<bool> replaced, replacing;
    hub().connectSmartBandDone([&](bool ok) { replaced.push_back(ok); }, 5, false);
    rig_.loop().advance(1);
    rig_.band->vanish(false);
    hub().connectBandAndPrepare([&](bool ok) { replacing.push_back(ok); });
    rig_.loop().advance(60);
    EXPECT_EQ(replaced, std::vector<bool>{false});
    EXPECT_EQ(replacing, std::vector<bool>{true});

    // Outside the band module a connection calls no completion.
    sharedState().isInSmartBandModle = false;
    rig_.band->dropLink();
    rig_.loop().advance(3);
    std::vector<bool> outside;
    hub().connectBandAndPrepare([&](bool ok) { outside.push_back(ok); });
    rig_.loop().advance(10);
    EXPECT_EQ(rig_.link->BLEState(), BLEStateReady);
    EXPECT_TRUE(outside.empty());
}

TEST_F(Sync, TheDeviceScanListsEachAddressOnce) {
    int posted = 0;
    auto seen = pf::NotificationCenter::defaultCenter().subscribe(kRefreshDeviceListNotification,
                                                                   [&](const pf::Notification&) { ++posted; });
    hub().searchDevices();
    rig_.loop().advance(0.4);
    EXPECT_EQ(posted, 0);
    rig_.loop().advance(1.0);
    EXPECT_GE(posted, 1);
    // Seen again by a second scan: posted again, listed once.
    hub().stopSearchingDevices();
    hub().searchDevices();
    rig_.loop().advance(1.5);
    hub().stopSearchingDevices();
    EXPECT_GE(posted, 2);
    EXPECT_EQ(hub().dataArray, std::vector<std::string>{"a1:b2:c3:d4:e5:f6"});
    const int after = posted;
    rig_.loop().advance(1.0);
    EXPECT_EQ(posted, after);
}

// Mended: a record the band gives for a start it gave another record of before (its account of that moment anew: three
// days of history over a synchronised week) takes that record's place, so each day holds the band's latest steps; both
// were kept and counted (16873 steps against the band's 16449 on one day).
TEST_F(Sync, ARecordGivenAgainForAStartTakesThePlaceOfTheOneStored) {
    rig_.band->setHistory(sandbox::SimulatedBand::week(3, midnightBefore(7)));
    std::map<std::uint32_t, sandbox::SimulatedBand::SportRecord> given;
    for (const auto& r : rig_.band->sportRecords()) given[r.start] = r;
    sync();
    sandbox::SimulatedBand::History days;
    days.firstDay = midnightBefore(2);
    days.days = 3;
    rig_.band->setHistory(days);
    const double now = rig_.now();
    std::erase_if(rig_.band->sportRecords(), [now](const auto& r) { return r.start >= now; });
    for (const auto& r : rig_.band->sportRecords()) given[r.start] = r;
    sync();
    EXPECT_EQ(results_, (std::vector<std::string>{"YES", "YES"}));
    std::map<std::string, std::int64_t> held;
    for (const auto& [start, r] : given)
        if (r.state == 1 || r.state == 2) held[pf::formatDate(r.start, "yyyy-MM-dd")] += r.steps;
    ASSERT_EQ(held.size(), 7u);  // the week's days (today holds no walk yet)
    expectStoreHolds(held);
}

// After a sync the watch's card joins the account, unless the cached card list holds it; the first card is the
// default. Mended: the account is asked once a run for a card (it was asked again at every sync while the cached
// list did not hold the card, as when the server refused it as bound already).
TEST_F(Sync, TheWatchsCardJoinsTheAccountOnce) {
    TownpassPlartform::saveSetting(kUserIDKey, "u1");
    struct Added {
        std::string number, idCardNo, nickName;
        bool isDefault;
    };
    // The account feature's stand-in keeps what it is asked to add.
    struct Accounts : AccountService {
        std::vector<Added> added;
        void addCard(const std::string& n, const std::string& id, const std::string& nick, bool d) override {
            added.push_back({n, id, nick, d});
        }
    };
    auto accounts = std::make_shared<Accounts>();
    pf::env().set<AccountService>(accounts);
    const std::vector<Added>& added = accounts->added;
    hub().smartBandNum = "3100000000000001";
    sync();
    EXPECT_EQ(TownpassPlartform::setting(perUserKey(kSmartBandNumKey)), "3100000000000001");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].number, "3100000000000001");
    EXPECT_EQ(added[0].idCardNo, "");
    EXPECT_EQ(added[0].nickName, "乐途通手表");
    EXPECT_TRUE(added[0].isDefault);

    sync();  // the list does not hold it yet: not asked again
    EXPECT_EQ(added.size(), 1u);
    TownpassPlartform::saveSetting(perUserKey(kCardListKey), pf::Array{pf::Value(pf::Dict{{"cardNo", "3100000000000001"}})});
    sync();
    EXPECT_EQ(added.size(), 1u);
    // Another watch card, beside a card of the list: added, not as the default.
    TownpassPlartform::saveSetting(perUserKey(kSmartBandNumKey), std::string("3100000000000002"));
    TownpassPlartform::saveSetting(perUserKey(kCardListKey), pf::Array{pf::Value(pf::Dict{{"cardNo", "1"}})});
    sync();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].number, "3100000000000002");
    EXPECT_FALSE(added[1].isDefault);
}

}  // namespace

}  // namespace Townpass::band

