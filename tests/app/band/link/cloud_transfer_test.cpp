// The record transfers with the band cloud: the upload of raw band records batch by batch, the download of a day,
// and the full download that replaces the local records, against the sandbox's band cloud.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "app/band/data/SmartBandDBHander.h"
#include "band_cloud_fixture.h"
#include "platform/foundation/dates.h"
#include "platform/ui/view.h"

namespace Townpass::band {
namespace {

class CloudTransfer : public BandCloudFixture {
protected:
    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        userId_ = signInToCloud();
        ASSERT_GT(userId_, 0);
        store().setUp();  // as the launch does
    }
    SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

    // A band record (the map form) of minute i after 2016-05-01 08:00:00 GMT.
    pf::Dict bandRecord(int i) const {
        const double start = 1462089600 + 60.0 * i;
        return pf::Dict{{"device_id", kBandDeviceID},
                        {"start_time", pf::formatDate(start, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt())},
                        {"start_time_time", static_cast<std::int64_t>(start)},
                        {"duration", 60},
                        {"distance", 20 + i},
                        {"state", 1},
                        {"step", 30 + i},
                        {"user_id", userId_}};
    }
    std::vector<pf::Dict> bandRecords(int from, int to) const {
        std::vector<pf::Dict> out;
        for (int i = from; i < to; ++i) out.push_back(bandRecord(i));
        return out;
    }
    // A record of the cloud (as another handset uploaded it) at a GMT time text.
    sandbox::Json cloudRecord(const std::string& start, int steps) {
        return sandbox::Json{{"device_id", 5}, {"start_time", start}, {"duration", 60}, {"distance", 10},
                             {"state", 1},     {"step", steps},       {"user_id", userId_}};
    }
    std::size_t processedRows() { return store().sportsDataFromTime("0000", "9999").size(); }

    long long userId_ = -1;
};

TEST_F(CloudTransfer, UploadGoesOnUntilNothingIsLeftAndSendsEachRecordOnce) {
    // Five records not yet uploaded; the synchronisation hands over the two it has just read.
    store().insertSportDataFromArray(bandRecords(0, 5), false, false);
    ASSERT_EQ(store().unUploadedSportsData().size(), 5u);
    hub().originSportDataArrToUpload = bandRecords(3, 5);
    hub().uploadSportData();
    hub().uploadSportData();  // a second call while the first is out sends nothing of its own
    settle();

    const auto uploads = sentToCloud({1010, 11, 1});
    ASSERT_EQ(uploads.size(), 2u);
    std::multiset<std::string> starts;
    std::vector<std::size_t> sizes;
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload["user_id"], userId_);
        EXPECT_EQ(upload["device_id"], 2147483647);
        const auto list = sandbox::Json::parse(upload["list"].get<std::string>());
        sizes.push_back(list.size());
        for (const auto& record : list) starts.insert(record["start_time"].get<std::string>());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(starts.size(), std::set<std::string>(starts.begin(), starts.end()).size()) << "each record once";
    EXPECT_TRUE(store().unUploadedSportsData().empty());
    EXPECT_EQ(bandServer().records(userId_).size(), 5u);
    EXPECT_TRUE(hub().originSportDataArrToUpload.empty());

    // Nothing to upload: nothing is sent.
    hub().uploadSportData();
    settle();
    EXPECT_EQ(sentToCloud({1010, 11, 1}).size(), 2u);
}

TEST_F(CloudTransfer, RefusedUploadMarksNothing) {
    store().insertSportDataFromArray(bandRecords(0, 3), false, false);
    hub().originSportDataArrToUpload = bandRecords(0, 3);
    bandServer().refuse({1010, 11, 1});
    hub().uploadSportData();
    settle();
    loop_->advance(1.0);
    EXPECT_EQ(sentToCloud({1010, 11, 1}).size(), 1u);
    EXPECT_EQ(store().unUploadedSportsData().size(), 3u);
    EXPECT_EQ(hub().originSportDataArrToUpload.size(), 3u);
    EXPECT_EQ(alertText(), kGenericErrorText);
    // The next upload carries them.
    dismissAlerts();
    hub().uploadSportData();
    settle();
    EXPECT_TRUE(store().unUploadedSportsData().empty());
}

TEST_F(CloudTransfer, DayDownloadAsksForTheLocalDayAndStoresItAsUploaded) {
    bandServer().addRecords(userId_, {cloudRecord("2016-04-30 15:59:00", 11), cloudRecord("2016-04-30 16:00:00", 12),
                                      cloudRecord("2016-05-01 15:59:00", 13), cloudRecord("2016-05-01 16:00:00", 14)});
    int done = 0;
    hub().downloadSportsDataForDate("2016-05-01", [&] { ++done; });
    settle();
    auto asked = sentToCloud({1010, 11, 28});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["startDayIndex"], "2016-04-30 16:00:00");
    EXPECT_EQ(asked[0]["endDayIndex"], "2016-05-01 15:59:59");
    EXPECT_EQ(asked[0]["clientTimezoneOffsetInMinute"], 480);
    EXPECT_EQ(asked[0]["user_id"], std::to_string(userId_));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(processedRows(), 2u);
    EXPECT_TRUE(store().unUploadedSportsData().empty());

    // An empty day stores nothing and calls nothing.
    hub().downloadSportsDataForDate("2016-06-01", [&] { ++done; });
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(processedRows(), 2u);
}

TEST_F(CloudTransfer, FullDownloadCollectsThePagesThenReplacesTheLocalRecords) {
    store().insertSportDataFromArray({pf::Dict{{"device_id", "7"}, {"start_time", "2016-01-01 00:00:00"},
                                               {"duration", 60}, {"state", 1}, {"step", 1}, {"user_id", userId_}}},
                                     true, false);
    ASSERT_EQ(processedRows(), 1u);
    std::vector<sandbox::Json> records;
    for (int i = 0; i < 5; ++i) records.push_back(cloudRecord("2016-05-01 0" + std::to_string(i) + ":00:00", i));
    bandServer().addRecords(userId_, records);
    bandServer().setPageSize(2);

    std::vector<std::string> shown;
    Townpass::installLoadingPresenter({.show = [&](const std::optional<std::string>& text, bool) {
        if (text) shown.push_back(*text);
    }});
    hub().downloadAllSportsData();
    settle();
    EXPECT_TRUE(pf::ui::Application::shared().isIdleTimerDisabled());
    run(0.2);
    std::vector<long long> pages;
    for (const auto& page : sentToCloud({1010, 11, 12})) pages.push_back(page["page"].get<long long>());
    EXPECT_EQ(pages, (std::vector<long long>{1, 2, 3, 4}));
    EXPECT_EQ(shown, (std::vector<std::string>{"正在下载云端数据, 请稍候...\n已下载2/5条", "正在下载云端数据, 请稍候...\n已下载4/5条",
                                               "正在下载云端数据, 请稍候...\n已下载5/5条", "正在保存运动数据..."}));
    EXPECT_EQ(processedRows(), 5u) << "the local records are replaced";
    EXPECT_EQ(alertText(), "云端数据同步成功！\n共同步运动数据5条");
    EXPECT_FALSE(pf::ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(hub().currentPage, 0);
    EXPECT_TRUE(hub().sportDataArr.empty());
    Townpass::installLoadingPresenter({});
}

// Mended: a page the cloud answers with an error is not the end of the data: the download ends and the local
// records stay as they were (they were replaced by the pages collected so far, none on page 1).
TEST_F(CloudTransfer, FullDownloadMeetingAnErrorReplacesNothing) {
    store().insertSportDataFromArray({pf::Dict{{"device_id", "7"}, {"start_time", "2016-01-01 00:00:00"},
                                               {"duration", 60}, {"state", 1}, {"step", 1}, {"user_id", userId_}}},
                                     true, false);
    std::vector<sandbox::Json> records;
    for (int i = 0; i < 5; ++i) records.push_back(cloudRecord("2016-05-01 0" + std::to_string(i) + ":00:00", i));
    bandServer().addRecords(userId_, records);
    bandServer().setPageSize(2);
    for (int failingPage : {1, 2}) {
        bandServer().clearReceived();
        bandServer().on({1010, 11, 12}, [&records, failingPage](const sandbox::BandReceived& r) {
            if (r.newData["page"] == failingPage) return sandbox::BandReply::failure("busy");
            return sandbox::BandReply::ok(sandbox::Json{{"datas", sandbox::Json::array({records[0], records[1]})},
                                                        {"datas_total_count", 5}});
        });
        hub().downloadAllSportsData();
        settle();
        run(0.5);
        EXPECT_EQ(sentToCloud({1010, 11, 12}).size(), static_cast<std::size_t>(failingPage)) << failingPage;
        EXPECT_EQ(processedRows(), 1u) << failingPage;
        EXPECT_EQ(store().sportsDataFromTime("2016-01-01 00:00:00", "2016-01-01 23:59:59").size(), 1u);
        EXPECT_EQ(alertText(), kGenericErrorText) << failingPage;
        EXPECT_EQ(hub().currentPage, 0) << "the next full download starts at page 1";
        EXPECT_TRUE(hub().sportDataArr.empty());
        EXPECT_FALSE(pf::ui::Application::shared().isIdleTimerDisabled());
        dismissAlerts();
    }
}

// An upload that ends while a full download collects its pages leaves the collected pages alone: the download
// keeps every record of the cloud (the upload's end emptied the collection, and the first page's records were lost).
TEST_F(CloudTransfer, AnUploadEndingDuringAFullDownloadKeepsTheCollectedPages) {
    std::vector<sandbox::Json> records;
    for (int i = 0; i < 5; ++i) records.push_back(cloudRecord("2016-05-01 0" + std::to_string(i) + ":00:00", i));
    // Page 2 is answered only once the upload has ended on the handset.
    std::promise<void> uploadEnded;
    std::shared_future<void> ended = uploadEnded.get_future().share();
    bandServer().on({1010, 11, 12}, [records, ended](const sandbox::BandReceived& r) {
        const long long page = r.newData["page"].get<long long>();
        if (page == 2) (void)ended.wait_for(std::chrono::seconds(10));
        auto datas = sandbox::Json::array();
        for (long long i = 2 * (page - 1); i < 2 * page && i < 5; ++i) datas.push_back(records[static_cast<std::size_t>(i)]);
        return sandbox::BandReply::ok(sandbox::Json{{"datas", datas}, {"datas_total_count", 5}});
    });
    store().insertSportDataFromArray(bandRecords(0, 3), false, false);
    hub().originSportDataArrToUpload = bandRecords(0, 3);

    hub().downloadAllSportsData();
    waitFor([&] { return hub().sportDataArr.size() == 2; });
    hub().uploadSportData();
    waitFor([&] { return hub().originSportDataArrToUpload.empty(); });
    EXPECT_EQ(hub().sportDataArr.size(), 2u) << "the first page stays collected";
    uploadEnded.set_value();
    settle();
    run(0.5);
    EXPECT_EQ(alertText(), "云端数据同步成功！\n共同步运动数据5条");
    EXPECT_EQ(processedRows(), 5u);
}

}  // namespace
}  // namespace Townpass::band
