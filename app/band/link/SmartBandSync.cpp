// The hub's synchronisation with the band: the band information, the user's settings, the record pull, the clock
// and the day's steps, the records stored and handed to the upload, and the outcome.
#include "app/band/link/SmartBandHandler.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/Command.h"
#include "app/band/link/SmartBandStep.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

constexpr int kSyncConnectRetries = 5;
constexpr int kPullRestarts = 3;
constexpr std::uint8_t kSportOpcode = 0x02;
// A page: 02, status, left (u16), base time (u32), 6-byte records, the 2 closing bytes.
constexpr std::size_t kSportHeader = 8;
constexpr std::size_t kSportRecord = 6;
constexpr std::size_t kSportClosing = 2;

std::uint16_t sportLeft(const pf::Bytes& page) {
    return page.size() >= 4 ? static_cast<std::uint16_t>(page[2] | page[3] << 8) : 0;
}
// The records a page carries, each read with the two bytes after it (the next record's offset or the closing
// one): a page too short for the last record's closing bytes does not carry that record.
std::size_t sportCount(const pf::Bytes& page) {
    return page.size() >= kSportHeader + kSportClosing ? (page.size() - kSportHeader - kSportClosing) / kSportRecord : 0;
}
// The records still to fetch after a page: what the band holds less what the page brought, never below 0.
std::int64_t sportRemaining(const pf::Bytes& page) {
    const std::int64_t left = sportLeft(page);
    const auto count = static_cast<std::int64_t>(sportCount(page));
    return left > count ? left - count : 0;
}

// A band record's identity: the band sends the same record alike when it sends it again.
auto identity(const SportData& r) { return std::make_tuple(r.startTime, r.duration, r.state, r.steps, r.distance); }

}  // namespace

// ---- the entry points

void SmartBandHandler::syncData() {
    sequence_.check("SmartBandHandler::syncData");
    const std::shared_ptr<SmartBandUser> user = curUser;
    if (!user || !user->haveBindDevice()) {
        syncFailed();
        return;
    }
    if (isSyncing) return;
    isSyncing = true;
    syncSmartBand();
}

void SmartBandHandler::syncSmartBand() {
    // The connection stays with the synchronisation: a drop of the link in its middle (the pull) reconnects, while
    // the connection's tries last, and the band, back, is synchronised again.
    connect({pf::weakly(this, [](SmartBandHandler& self, bool connected) {
                             // A band that never came (away, or an address the link cannot read) ends the sync
                             // when the connection's tries are used up, and the person is told; nothing is sent
                             // over a link that is not there.
                             const auto link = self.bleManager();
                             if (!connected && (!link || link->BLEState() != BLEStateReady)) {
                                 // A connection replaced by a firmware update's is no failure to tell: the
                                 // synchronisation ends quietly.
                                 if (sharedState().isInSmartBandModle && !self.firmwareHoldsLink())
                                     loadMessage(kWatchConnectionFailedText);
                                 self.syncFailed();
                                 return;
                             }
                             self.syncAllData();
                         }),
             kSyncConnectRetries, false, true});
}

void SmartBandHandler::syncAllData() {
    sequence_.check("SmartBandHandler::syncAllData");
    retryTimes = 3;
    updateSyncMessage("开始同步数据...");
    retrieveBandInfo(pf::weakly(this, [](SmartBandHandler& self, bool, const std::optional<pf::Bytes>&) {
        self.syncSettingsThenPull();
    }));
}

// Steps 2 to 8; each step's done starts the next whatever its flag (a failed alarm, long-sit or display step has
// reported the failure and the sequence goes on).
void SmartBandHandler::syncSettingsThenPull() {
    using Next = std::function<void()>;
    const auto then = [this](Next next) {
        return pf::weakly(this, [next](SmartBandHandler&, bool, const std::optional<pf::Bytes>&) { next(); });
    };
    const Next pull = [this] {
        updateSportDataLen(pf::weakly(this, [](SmartBandHandler& self, bool, const std::optional<pf::Bytes>&) {
            self.syncClockThenSucceed();
            self.saveAndUploadedSyncedSportsData();
        }));
    };
    const Next eco = [this, then, pull] { updateECOSettings(then(pull)); };
    const Next ancs = [this, then, eco] { updateANCS(then(eco)); };
    const Next led = [this, then, ancs] { updateLedSettings(then(ancs)); };
    const Next longSit = [this, then, led] { updateLongSitSettings(then(led)); };
    const Next alarms = [this, then, longSit] { updateBandClock(then(longSit)); };
    saveUserInfoToBand(then(alarms));
}

void SmartBandHandler::syncClockThenSucceed() {
    resetTimeComplete(pf::weakly(this, [](SmartBandHandler& self, bool, const std::optional<pf::Bytes>&) {
        const std::string today = pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd");
        const auto& store = pf::env().get<SmartBandDBHander>();
        const std::int64_t steps = store.sumWalkStepsInDate(today) + store.sumRunStepsInDate(today);
        if (self.deviceInfo.clockLost()) {
            self.restroeDailySteps(static_cast<std::uint32_t>(std::clamp<std::int64_t>(steps, 0, UINT32_MAX)),
                                   pf::weakly(&self, [](SmartBandHandler& me, bool, const std::optional<pf::Bytes>&) {
                                       me.syncSuccess();
                                   }));
        } else {
            self.syncSuccess();
        }
        if (self.otaDoneBlock) self.otaDoneBlock(true, std::nullopt);
    }));
}

// ---- the record pull

void SmartBandHandler::updateSportDataLen(Done done) {
    sequence_.check("SmartBandHandler::updateSportDataLen");
    pullRestarts_ = 0;
    pullFromTheStart(std::move(done));
}

void SmartBandHandler::pullFromTheStart(Done done) {
    auto step = std::make_shared<Step>();
    step->type = BandCommandSportData;
    step->startText = "正在同步运动数据...";
    step->usable = [](const pf::Bytes& page) { return sportCount(page) > 0 || sportRemaining(page) == 0; };
    step->done = pf::weakly(this, [done](SmartBandHandler& self, bool, const std::optional<pf::Bytes>& page) {
        const std::int64_t remaining = self.handleSportData(*page);
        self.getSportDataLeft(static_cast<std::uint16_t>(remaining), done, false);
    });
    runStep(std::move(step));
}

void SmartBandHandler::getSportDataLeft(std::uint16_t count, Done done, bool isFinalZero) {
    sequence_.check("SmartBandHandler::getSportDataLeft");
    auto step = std::make_shared<Step>();
    char text[64];
    std::snprintf(text, sizeof text, "正在同步运动数据(剩余%d)...", static_cast<int>(count));
    step->startText = text;
    const pf::Bytes payload{kSportOpcode, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    step->make = [payload](CmdItem::Callback cb) { return CmdItem::initWithCommand(payload, std::move(cb)); };
    // A page without records while some are said to remain would keep the pull asking: a failed try.
    step->usable = [](const pf::Bytes& page) { return sportCount(page) > 0 || sportRemaining(page) == 0; };
    step->done = pf::weakly(this, [done, count, isFinalZero](SmartBandHandler& self, bool,
                                                             const std::optional<pf::Bytes>& page) {
        // Mended fault: the band counts a page as sent when it answers, so a page whose reply was lost (a bad sum,
        // none, one after the timer) was never sent again: the request asked anew brought the next page, and the
        // pull went on without the lost one, the day's steps wrong in the store. The band's records left then fall
        // short of the count asked for: the pull starts over (the band sends everything again, and the records
        // come together each once when the pull is whole).
        if (sportLeft(*page) < count) {
            pf::log("band: " + std::to_string(count - sportLeft(*page)) + " records were sent and lost; the pull starts over");
            if (++self.pullRestarts_ > kPullRestarts) {
                self.syncFailed();
                return;
            }
            self.pullFromTheStart(done);
            return;
        }
        const std::int64_t remaining = self.handleSportData(*page);
        if (remaining >= 1) {
            self.getSportDataLeft(static_cast<std::uint16_t>(remaining), done, false);
        } else if (!isFinalZero) {
            self.getSportDataLeft(0, done, true);
        } else {
            // The pull is whole: its records, each once (a pull cut short earlier sent some of them already).
            std::set<decltype(identity(SportData{}))> seen;
            self.lastPull_.clear();
            for (const SportData& r : self.pulled_)
                if (seen.insert(identity(r)).second) self.lastPull_.push_back(r);
            self.pulled_.clear();
            self.updateSyncMessage("运动数据同步完成");
            if (done) done(true, std::nullopt);
        }
    });
    runStep(std::move(step));
}

std::int64_t SmartBandHandler::handleSportData(const pf::Bytes& page) {
    const std::size_t count = sportCount(page);
    retryTimes = 3;
    const std::uint32_t base = page.size() >= kSportHeader
                                   ? static_cast<std::uint32_t>(page[4] | page[5] << 8 | page[6] << 16) |
                                         static_cast<std::uint32_t>(page[7]) << 24
                                   : 0;
    const auto start = static_cast<std::uint32_t>(static_cast<std::int64_t>(base + timeBaseDelta));
    for (std::size_t i = 0; i < count; ++i) {
        SportData record = SportData::initWithData(&page[kSportHeader + kSportRecord * i], start);
        if (record.state == SportStateRest) record.distance *= 16;
        pulled_.push_back(record);
    }
    return sportRemaining(page);
}

// ---- store, upload, restore

void SmartBandHandler::saveAndUploadedSyncedSportsData() {
    updateSyncMessage("正在分析运动数据...");
    std::vector<SportData> records = std::move(lastPull_);
    lastPull_.clear();
    std::stable_sort(records.begin(), records.end(),
                     [](const SportData& a, const SportData& b) { return a.startTime < b.startTime; });
    updateSyncMessage("正在存储运动数据...");
    const std::vector<bool> taken = pf::env().get<SmartBandDBHander>().insertBandRecords(records, false);
    // What an earlier upload has not taken stays waiting beside the new records. Only the records the store took
    // as new go to the upload: a record the band delivers again (after an unbind and a new pairing, or a pull cut
    // short) is already stored, and uploaded or waiting, and never goes twice.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i >= taken.size() || !taken[i]) continue;
        originSportDataArr.push_back(records[i]);
        originSportDataArrToUpload.push_back(records[i].toServerParams());
    }
    uploadSportData();
    updateSyncMessage("运动数据存储成功");
}

void SmartBandHandler::restroeDailySteps(std::uint32_t steps, Done done) {
    sequence_.check("SmartBandHandler::restroeDailySteps");
    auto step = std::make_shared<Step>();
    step->make = [steps](CmdItem::Callback cb) {
        return Command::commandRestroeDailySteps(steps, [cb](std::uint32_t status, const std::optional<pf::Bytes>& data) {
            pf::log("restroeDailySteps----" + bytesString(data.value_or(pf::Bytes{})));
            if (cb) cb(status, data);
        });
    };
    step->immediate = true;
    step->done = std::move(done);
    runStep(std::move(step));
}

// ---- outcomes

void SmartBandHandler::syncSuccess() {
    updateSyncMessage("同步完成");
    isSyncing = false;
    endSyncConnection();
    auto& center = pf::NotificationCenter::defaultCenter();
    center.post(kRefreshMainPageNotification, this, {{"BindSuccess", "YES"}});
    center.post(kSyncSmartBandSuccessNotification);
    const auto key = perUserKey(kSmartBandNumKey);
    if (!TownpassPlartform::isUserDefaultHasValueForKey(key) || TownpassPlartform::setting(key).empty())
        TownpassPlartform::saveSetting(key, smartBandNum);
    addBandCardNumberToServer();
}

void SmartBandHandler::addBandCardNumberToServer() {
    const auto key = perUserKey(kSmartBandNumKey);
    const std::string number = TownpassPlartform::isUserDefaultHasValueForKey(key) ? TownpassPlartform::setting(key) : std::string();
    if (number.empty()) return;
    // The cached list: missing, not a list and empty all read as no card.
    const pf::Array cards = TownpassPlartform::setting(perUserKey(kCardListKey));
    for (const pf::Value& card : cards)
        if (card.isDict())
            if (const pf::Value* cardNo = card.asDict().find("cardNo"); cardNo && valueText(*cardNo) == number) return;
    // Mended: once a run. The cached list is refreshed only by an accepted add (and the card list screen), so a
    // server that refuses the card as bound already (or answers with another list) was asked again at every bind
    // and synchronisation, and said no again each time.
    const std::string asked = currentUserID() + "\n" + number;
    if (asked == cardAddAsked_) return;
    cardAddAsked_ = asked;
    const bool isDefault = cards.empty();
    pf::env().get<AccountService>().addCard(number, "", kBandCardNickName, isDefault);
}

}  // namespace Townpass::band
