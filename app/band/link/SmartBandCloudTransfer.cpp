// The hub's record transfers with the band cloud: the upload of raw band records, the download of a day, and the
// full download that replaces the local records.
#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view.h"

namespace Townpass::band {

namespace {

// Moves step records between the local store and the band cloud. An upload sends a batch, marks it
// in the store and repeats with what is still unmarked. A full download asks for page after page,
// collects them in sportDataArr, and replaces the local records once an empty page ends the
// series. The flags uploading_ and downloadingAll_ each keep a second run of their kind from
// starting, so every way out must clear them. Fetching a single day is separate and only adds
// records to the store.
constexpr double kFullDownloadSaveDelay = 0.1;
constexpr const char* kSavingSportDataText = "正在保存运动数据...";

pf::Dict uploadNewData(std::int64_t userId, const std::vector<pf::Dict>& list) {
    pf::Array maps(list.begin(), list.end());
    // The records travel as one JSON text inside the dictionary, not as a nested array.
    return pf::Dict{{"user_id", userId},
                    {"device_id", kBandDeviceID},
                    {"list", jsonDump(jsonFromValue(pf::Value(std::move(maps))), 2)}};
}

// The objects of a list of record maps, as maps; entries of another kind are left out.
std::vector<pf::Dict> recordMapsOf(const JSON& list) {
    std::vector<pf::Dict> maps;
    for (const JSON& entry : list) {
        if (!entry.is_object()) continue;
        const pf::Value value = valueFromJSON(entry);
        if (value.isDict()) maps.push_back(value.asDict());
    }
    return maps;
}

// The setting is application-wide: the full download switches it on at the start, and
// finishFullDownload must switch it off on success and failure alike.
void keepScreenAwake(bool awake) { pf::ui::Application::shared().setIdleTimerDisabled(awake); }

}  // namespace

pf::Dict BandSportUpload::newData(const Request& r) { return uploadNewData(r.userId, r.list); }

pf::Dict BandDayDownload::newData(const Request& r) {
    return pf::Dict{{"user_id", r.userId},
                    {"startDayIndex", r.startDayIndex},
                    {"endDayIndex", r.endDayIndex},
                    {"clientTimezoneOffsetInMinute", r.clientTimezoneOffsetInMinute}};
}

pf::Result<BandDayDownload::Reply> BandDayDownload::parse(const Townpass::Reply& reply) {
    const JSON* list = reply.list("returnValue");
    // A day without a list is an empty day, not an error.
    if (!list) return Reply{};
    // The limit applies to the raw list, before entries that are not objects are dropped.
    if (list->size() > kMaxDayRecords) return replyError(name, "too many records for a day");
    return Reply{recordMapsOf(*list)};
}

pf::Dict BandSportPage::newData(const Request& r) { return pf::Dict{{"user_id", r.userId}, {"page", r.page}}; }

pf::Result<BandSportPage::Reply> BandSportPage::parse(const Townpass::Reply& reply) {
    const JSON* page = reply.object("returnValue");
    // An error here makes the full download stop without touching the local records.
    if (!page) return replyError(name, "no page");
    Reply out;
    if (auto datas = page->find("datas"); datas != page->end() && datas->is_array()) out.datas = recordMapsOf(*datas);
    // Kept as text because it is only shown in the progress message; when missing, the place stays
    // blank.
    out.totalCount = textMember(*page, "datas_total_count").value_or("");
    return out;
}

// ---- upload

void SmartBandHandler::uploadSportData() {
    sequence_.check("SmartBandHandler::uploadSportData");
    // A running upload reads the store again when its batch is accepted, and so carries these records too.
    if (uploading_ || originSportDataArrToUpload.empty()) return;
    uploadBatch(originSportDataArrToUpload);
}

void SmartBandHandler::uploadBatch(std::vector<pf::Dict> batch) {
    // Set here and not in uploadSportData, since follow-up batches call this method directly.
    uploading_ = true;
    const std::int64_t userId = curUser ? curUser->userID : 0;
    // Shared with the callback, so that exactly the records sent are marked afterwards, whatever
    // has been added to the hub's lists meanwhile.
    auto sent = std::make_shared<std::vector<pf::Dict>>(std::move(batch));
    (void)call<BandSportUpload>(
        {userId, *sent}, {.ownText = std::string(kGenericErrorText)},
        pf::weakly(this, [sent](SmartBandHandler& self, const CallResult<BandSportUpload>& accepted) {
            hideLoadingView();
            if (!accepted) {
                // The batch stays not uploaded and goes up with the next upload.
                pf::log("upload failed");
                self.uploading_ = false;
                return;
            }
            auto& store = pf::env().get<SmartBandDBHander>();
            // Marking must come before the next read, or the store would return the same batch
            // again.
            store.updateUploadStatusForSportDataFromArray(*sent);
            // Picks up what was recorded during the upload. If 100 records were sent and 20
            // arrived meanwhile, these 20 form the next batch, and uploading_ stays set
            // throughout.
            std::vector<pf::Dict> left = store.unUploadedSportsData();
            // A batch that stays not uploaded after it was marked would be sent for ever: the upload ends there.
            if (!left.empty() && left != *sent) {
                self.originSportDataArrToUpload = left;
                self.uploadBatch(std::move(left));
                return;
            }
            if (!left.empty()) pf::log("upload: records that cannot be marked uploaded stay for the next upload");
            self.uploading_ = false;
            // Reached once the cloud has accepted a batch and no further one follows.
            self.originSportDataArr.clear();
            self.originSportDataArrToUpload.clear();
            // The full download collects its pages in sportDataArr: the upload leaves it to that download.
            if (!self.downloadingAll_) self.sportDataArr.clear();
        }));
}

// ---- a day

void SmartBandHandler::downloadSportsDataForDate(const std::string& day, std::function<void()> done) {
    sequence_.check("SmartBandHandler::downloadSportsDataForDate");
    const pf::TimeZone zone = pf::TimeZone::device();
    const auto date = pf::parseDate(day, "yyyy-MM-dd", zone);
    if (!date) return;
    // Written back in the fixed form, so that the clock times can be appended to it.
    const std::string normalised = pf::formatDate(*date, "yyyy-MM-dd", zone);
    const auto midnight = pf::parseDate(normalised + " 00:00:00", "yyyy-MM-dd HH:mm:ss", zone);
    const auto last = pf::parseDate(normalised + " 23:59:59", "yyyy-MM-dd HH:mm:ss", zone);
    if (!midnight || !last) return;
    const int offset = zone.secondsFromGmt();
    // Subtracting the offset and then formatting in the device's zone yields the UTC clock
    // reading. Eight hours ahead, offset is 28800: midnight becomes 16:00:00 of the day before,
    // and the offset goes out as 28800 / 60 = 480 minutes.
    BandDayDownload::Request request{storedCloudUserID(),
                                     pf::formatDate(*midnight - offset, "yyyy-MM-dd HH:mm:ss", zone),
                                     pf::formatDate(*last - offset, "yyyy-MM-dd HH:mm:ss", zone),
                                     static_cast<std::int64_t>(offset / 60.0)};
    (void)call<BandDayDownload>(request, {}, [done](const CallResult<BandDayDownload>& day) {
        // After a failure or an empty day the store is left as it is and done is not called.
        if (!day || day->records.empty()) return;
        pf::env().get<SmartBandDBHander>().insertSportDataFromArray(day->records, true, false);
        if (done) done();
    });
}

// ---- everything

void SmartBandHandler::downloadAllSportsData() {
    sequence_.check("SmartBandHandler::downloadAllSportsData");
    if (downloadingAll_) return;  // one full download at a time: its pages are collected in one list
    // Set before the first request, and it stays set until finishFullDownload.
    downloadingAll_ = true;
    sportDataArr.clear();
    keepScreenAwake(true);
    excuteDownloadAllSportData();
}

void SmartBandHandler::excuteDownloadAllSportData() {
    sequence_.check("SmartBandHandler::excuteDownloadAllSportData");
    // finishFullDownload leaves the page at 0, which turns into 1 here; later rounds keep the
    // number already reached.
    if (currentPage <= 0) currentPage = 1;
    (void)call<BandSportPage>(
        {storedCloudUserID(), currentPage}, {.ownText = std::string(kGenericErrorText)},
        pf::weakly(this, [](SmartBandHandler& self, const CallResult<BandSportPage>& page) {
            if (!page) {
                // Mended: a refused or unreadable page is not the end of the data; nothing local is replaced.
                return self.finishFullDownload(false);
            }
            // An empty page is the end mark, not the total count. With 200 records on page 1 and
            // 50 on page 2, page 3 is still requested, and its emptiness starts the save of 250.
            if (!page->datas.empty()) {
                self.sportDataArr.insert(self.sportDataArr.end(), page->datas.begin(), page->datas.end());
                // Must be raised before the next request, or the same page would be fetched and
                // collected again.
                ++self.currentPage;
                showLoadingView("正在下载云端数据, 请稍候...\n已下载" + std::to_string(self.sportDataArr.size()) + "/" +
                                    page->totalCount + "条",
                                false);
                return self.excuteDownloadAllSportData();
            }
            showLoadingView(std::string(kSavingSportDataText), false);
            // The save runs from the main loop after 0.1 seconds, which gives the loop a turn to
            // draw the saving text before the store is rewritten.
            self.fullDownloadSave_ = pf::RunLoop::main().after(
                pf::Seconds(kFullDownloadSaveDelay),
                pf::weakly(&self, [](SmartBandHandler& hub) { hub.finishFullDownload(true); }), "full download save");
        }));
}

// Common end of the full download. With replace false the pages collected so far are thrown away
// and the local records stay.
void SmartBandHandler::finishFullDownload(bool replace) {
    // Counted now, because the list is cleared before the method ends.
    const std::size_t count = sportDataArr.size();
    if (replace) {
        auto& store = pf::env().get<SmartBandDBHander>();
        // The old records go first; deleting after the insert could take the new ones with them.
        // By this point the pages are complete in memory.
        store.deleteOldDataForCloudSync();
        store.insertSportDataFromArray(sportDataArr, true, false);
    }
    hideLoadingView();
    keepScreenAwake(false);
    if (replace) loadMessage("云端数据同步成功！\n共同步运动数据" + std::to_string(count) + "条");
    sportDataArr.clear();
    // Back to the start, so that the next full download begins at page 1 whether this one
    // succeeded or not.
    currentPage = 0;
    downloadingAll_ = false;
}

}  // namespace Townpass::band
