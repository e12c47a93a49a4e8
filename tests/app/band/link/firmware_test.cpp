// The firmware update: the image transfer's state machine against the simulated band's receiver on virtual time
// (header answer, bursts of four, every error answer, time-outs and their retries, lost and asked-again blocks,
// the finish, the last block zero-filled, the image received byte for byte, the link's flow control), and the hub's
// check, download, image check and update against the sandbox's firmware server.
#include <gtest/gtest.h>

#include <array>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/OADProfile.h"
#include "band_cloud_fixture.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view.h"
#include "sandbox/firmware_receiver.h"
#include "sandbox/firmware_server.h"
#include "support/band_rig.h"

namespace Townpass::band {

namespace {

using ReceiverFault = sandbox::FirmwareReceiver::Fault;
namespace image = sandbox::firmware_image;

// The transfer's reports, gathered on the completion queue.
class Reports : public OADProfileDelegate {
public:
    void OADUpdateError(std::int32_t code, const std::optional<pf::Bytes>& data) override {
        std::lock_guard lock(mutex_);
        errors.push_back({code, data});
    }
    void OADUpdateDuration(std::int64_t current, std::int64_t total) override {
        std::lock_guard lock(mutex_);
        progress.emplace_back(current, total);
    }
    void OADUpdateFinish() override {
        std::lock_guard lock(mutex_);
        ++finishes;
    }
    struct Error {
        std::int32_t code;
        std::optional<pf::Bytes> data;
    };
    std::vector<Error> errors;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    int finishes = 0;

private:
    std::mutex mutex_;
};

pf::Bytes padded(pf::Bytes bytes) {
    const std::size_t blocks = (bytes.size() - 1) / 16;
    bytes.resize(16 + 16 * blocks, 0);
    return bytes;
}

class Transfer : public testing_support::EnvironmentFixture {
protected:
    void SetUp() override {
        receiver_ = sandbox::FirmwareReceiver::install(*rig_.band);
    }

    // Connects, writes `image` and lets the transfer run.
    std::shared_ptr<Reports> write(const pf::Bytes& bytes, double seconds = 60) {
        if (rig_.link->BLEState() != BLEStateReady) {
            EXPECT_TRUE(rig_.connect());
        }
        auto reports = std::make_shared<Reports>();
        auto oad = OADProfile::initWithDevice(rig_.link, bytes);
        oad->setDelegate(reports);
        oad->startOAD();
        rig_.loop().advance(seconds);
        reports_ = reports;
        return reports;
    }

    testing_support::BandRig& rig_ = band();
    std::shared_ptr<sandbox::FirmwareReceiver> receiver_;
    std::shared_ptr<Reports> reports_;
};

// 16 + 164 bytes: 11 blocks, the last holding 4 image bytes and 12 zero bytes. The header goes first, unchanged; the
// blocks go four to a connection event, each burst after the band's answer to the one before; the band gets the
// image byte for byte, reports it written and then its version.
TEST_F(Transfer, AnImageGoesInBurstsOfFourAndArrivesByteForByte) {
    const pf::Bytes bytes = image::make(0x0203, 164);
    ASSERT_EQ(bytes.size(), 180u);
    auto reports = write(bytes);
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(reports->finishes, 1);
    EXPECT_EQ(reports->progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{4, 11}, {8, 11}}));
    const auto& packets = rig_.band->firmwarePackets();
    ASSERT_EQ(packets.size(), 12u);
    pf::Bytes header{0x11};
    header.insert(header.end(), bytes.begin(), bytes.begin() + 16);
    EXPECT_EQ(packets[0], header);
    // The last block: its number, 4 image bytes, 12 zero bytes.
    pf::Bytes last{0x10, 10, 0};
    last.insert(last.end(), bytes.end() - 4, bytes.end());
    last.resize(19, 0);
    EXPECT_EQ(packets.back(), last);
    EXPECT_EQ(receiver_->blocks(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(receiver_->image(), padded(bytes));
    EXPECT_TRUE(receiver_->complete());
    EXPECT_EQ(rig_.band->info().version, 0x0203);
    // Answers: block 0 after the header, 4 and 8 after the bursts, the end.
    EXPECT_EQ(receiver_->answers(), (std::vector<pf::Bytes>{{0x10, 0, 0}, {0x10, 4, 0}, {0x10, 8, 0}, {0x10, 0xFF, 0xFF}}));
}

// A body that ends on a block boundary: 10 blocks; the finish comes once, whichever of the transfer's own end and
// the band's end answer comes first.
TEST_F(Transfer, AnImageEndingOnABlockBoundaryFinishesOnce) {
    const pf::Bytes bytes = image::make(0x0203, 160);
    auto reports = write(bytes);
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(reports->finishes, 1);
    EXPECT_EQ(receiver_->image(), bytes);
    EXPECT_EQ(receiver_->updates(), 1);
}

// Each answer of the band that ends the transfer, and the error it is reported with; nothing is written after it.
TEST_F(Transfer, EachErrorAnswerEndsTheTransferWithItsCode) {
    struct Case {
        std::uint16_t value;
        std::int32_t code;
    };
    const Case cases[] = {{0xFFF1, 0xFFF1}, {0xFFF5, 0xFFF5}, {0xFFFA, 0xFFFA}, {0xFFFE, 3}, {0xFFFB, 3}, {0xFFFD, 3}};
    ASSERT_TRUE(rig_.connect());
    for (const auto& c : cases) {
        rig_.band->clearRecords();
        receiver_->clearFaults();
        // The answer to the first burst.
        receiver_->inject(ReceiverFault::ErrorAnswer, 1, 1, c.value);
        auto reports = write(image::make(0x0203, 320), 10);
        ASSERT_EQ(reports->errors.size(), 1u) << std::hex << c.value;
        EXPECT_EQ(reports->errors[0].code, c.code) << std::hex << c.value;
        EXPECT_EQ(reports->finishes, 0);
        // The header and the first burst only.
        EXPECT_EQ(rig_.band->firmwarePackets().size(), 5u) << std::hex << c.value;
    }
}

// The answer's code byte: an error value counts whatever the code (00 F1 FF is 0xFFF1); a block request with another
// code is error 5 (with the answer); so is an answer too short to read.
TEST_F(Transfer, TheAnswersCodeByteAndShortAnswers) {
    struct Case {
        pf::Bytes answer;
        std::int32_t code;
    };
    const Case cases[] = {{{0x00, 0xF1, 0xFF}, 0xFFF1}, {{0x00, 0x04, 0x00}, 5}, {{0x10, 0x04}, 5}, {{0x10}, 5}};
    ASSERT_TRUE(rig_.connect());
    for (const auto& c : cases) {
        // A band of its own: block 0 asked for, then this answer to the first burst.
        rig_.band->setFirmwareHandler([&](const pf::Bytes& packet) {
            if (packet.at(0) == 0x11) rig_.band->answerFirmware({0x10, 0, 0});
            if (packet.at(0) == 0x10 && packet.at(1) == 3) rig_.band->answerFirmware(c.answer);
        });
        auto reports = write(image::make(0x0203, 320), 10);
        ASSERT_EQ(reports->errors.size(), 1u);
        EXPECT_EQ(reports->errors[0].code, c.code);
        if (c.code == 5) {
            EXPECT_EQ(reports->errors[0].data, c.answer);
        }
    }
}

// The header answered with anything but the request for block 0 is error 2 (with the answer); no answer at all is
// error 1 after the firmware answer time (5 s). No block is written either way.
TEST_F(Transfer, AHeaderRefusedOrUnansweredWritesNoBlock) {
    receiver_->inject(ReceiverFault::RefuseHeader);
    auto refused = write(image::make(0x0203, 160), 10);
    ASSERT_EQ(refused->errors.size(), 1u);
    EXPECT_EQ(refused->errors[0].code, 2);
    EXPECT_EQ(refused->errors[0].data, (pf::Bytes{0x10, 0x01, 0x00}));
    EXPECT_EQ(rig_.band->firmwarePackets().size(), 1u);

    rig_.band->clearRecords();
    receiver_->inject(ReceiverFault::Silence);
    const double start = rig_.now();
    auto silent = write(image::make(0x0203, 160), 4.9);
    EXPECT_TRUE(silent->errors.empty());
    rig_.loop().advance(0.2);
    ASSERT_EQ(silent->errors.size(), 1u);
    EXPECT_EQ(silent->errors[0].code, 1);
    EXPECT_GE(rig_.now() - start, 5.0);
    EXPECT_EQ(rig_.band->firmwarePackets().size(), 1u);
}

// A time-out after the burst of blocks 68 to 71 of a 200-block image resends from block 64, the start of its group
// of 64; three time-outs in a row are retried, the fourth ends the transfer with error 1.
TEST_F(Transfer, TimeOutsRetryFromTheGroupOfSixtyFourThenGiveUp) {
    const pf::Bytes bytes = image::make(0x0203, 200 * 16);
    // Answers: 1 the header's, then one per burst; the burst 68..71 is the 18th.
    receiver_->inject(ReceiverFault::Silence, 1, 18);
    auto reports = write(bytes, 120);
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(reports->finishes, 1);
    const auto& blocks = receiver_->blocks();
    const auto at71 = std::find(blocks.begin(), blocks.end(), 71);
    ASSERT_NE(at71, blocks.end());
    ASSERT_NE(at71 + 1, blocks.end());
    EXPECT_EQ(*(at71 + 1), 64);
    EXPECT_EQ(receiver_->image(), bytes);

    rig_.band->clearRecords();
    receiver_->inject(ReceiverFault::Silence, 4, 1);
    auto gaveUp = write(image::make(0x0203, 20 * 16), 60);
    ASSERT_EQ(gaveUp->errors.size(), 1u);
    EXPECT_EQ(gaveUp->errors[0].code, 1);
    // The header, the first burst, and three resends of it.
    EXPECT_EQ(rig_.band->firmwarePackets().size(), 1u + 4 * 4);
}

// A block lost on the way: the band asks for it again, the transfer goes back to it, and the image still arrives
// byte for byte. A band that asks again for the start of a burst gets it again.
TEST_F(Transfer, LostAndAskedAgainBlocksAreSentAgain) {
    const pf::Bytes bytes = image::make(0x0203, 40 * 16 + 8);
    receiver_->inject(ReceiverFault::LoseBlock, 1, 9);
    receiver_->inject(ReceiverFault::AskAgain, 1, 2);
    auto reports = write(bytes);
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(reports->finishes, 1);
    EXPECT_EQ(receiver_->image(), padded(bytes));
    EXPECT_GT(receiver_->blocks().size(), 41u);
}

// The link's flow control: with a transmit queue of two, a burst does not fit at once; the sender waits for room
// and nothing is lost.
TEST_F(Transfer, TheSenderKeepsToTheLinksFlowControl) {
    auto settings = pf::ble::Radio::shared().settings();
    settings.transmitQueue = 2;
    pf::ble::Radio::shared().setSettings(settings);
    const pf::Bytes bytes = image::make(0x0203, 30 * 16);
    auto reports = write(bytes);
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(reports->finishes, 1);
    EXPECT_EQ(receiver_->image(), bytes);
}

// An image with no body is not sent: error 4, nothing written.
TEST_F(Transfer, AnImageWithoutABodyIsNotSent) {
    auto reports = write(pf::Bytes(16, 1), 6);
    ASSERT_EQ(reports->errors.size(), 1u);
    EXPECT_EQ(reports->errors[0].code, 4);
    EXPECT_TRUE(rig_.band->firmwarePackets().empty());
}

// ---- the hub's check, download and update

class FirmwareUpdate : public BandCloudFixture {
protected:
    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        firmware_ = std::make_unique<sandbox::FirmwareServer>(keys_);
        ASSERT_TRUE(firmware_->start().ok());
        settings_.firmwareServerBase = firmware_->base();
        AppSettings::install(settings_);
        sharedState().isInSmartBandModle = true;
        receiver_ = sandbox::FirmwareReceiver::install(*rig_.band);
        user_ = std::make_shared<SmartBandUser>();
        user_->userID = 20168;
        user_->lastSyncDevice = rig_.band->macIP();
        hub().curUser = user_;
        pf::env().get<SmartBandDBHander>().setUp();
        rig_.band->info().clock = static_cast<std::uint32_t>(rig_.now());
        rig_.band->info().version = 0x0102;
        TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0102}));
        refreshes_ = pf::NotificationCenter::defaultCenter().subscribe(
            kRefreshMainPageNotification, [this](const pf::Notification& n) {
                results_.push_back(n.userInfo.find("BindSuccess")->stringOr());
            });
    }
    void TearDown() override {
        firmware_->stop();
        BandCloudFixture::TearDown();
    }

    // A check; its done's answers.
    std::vector<bool> check(bool showHUD) {
        auto answers = std::make_shared<std::vector<bool>>();
        hub().checkVersionShowHUD(showHUD, [answers](bool newer) { answers->push_back(newer); });
        waitFor([&] { return !answers->empty(); });
        return *answers;
    }
    std::size_t bandFrames(std::uint8_t opcode) const {
        std::size_t n = 0;
        for (const auto& p : rig_.band->received()) n += p.at(0) == opcode;
        return n;
    }
    static bool screenKeptOn() { return pf::ui::Application::shared().isIdleTimerDisabled(); }
    // Lets the offer's download start and waits (in real time) until it has landed or failed.
    void download() {
        const std::string path = pf::AppPaths::current().inDocuments(kFirmwareImageFile);
        (void)pf::fs::removeItem(path);  // an image left by an earlier update the band refused
        run(1);
        waitFor([&] { return pf::fs::exists(path) || !hub().isUpdating; });
    }

    testing_support::BandRig& rig_ = band();
    std::unique_ptr<sandbox::FirmwareServer> firmware_;
    std::shared_ptr<sandbox::FirmwareReceiver> receiver_;
    std::shared_ptr<SmartBandUser> user_;
    pf::Subscription refreshes_;
    std::vector<std::string> results_;
};

// What the version check's parser reads: an offer only from an answered reply ("success" a number other than 0, as
// number or text) with a "returnValue" object; its members as text, "" when missing or of another kind.
TEST(FirmwareVersionCheckReply, WhatTheParserReads) {
    struct Case {
        const char* reply;
        std::optional<std::array<std::string, 3>> offer;
    };
    const Case cases[] = {
        {R"({"success":1,"returnValue":{"max_version_code":"0106","release_note":"n","file_name":"f.bin"}})",
         std::array<std::string, 3>{"0106", "n", "f.bin"}},
        {R"({"success":"1","returnValue":{"max_version_code":"0106"}})", std::array<std::string, 3>{"0106", "", ""}},
        {R"({"success":2,"returnValue":{"file_name":["x"],"release_note":{}}})", std::array<std::string, 3>{"", "", ""}},
        {R"({"success":0,"returnValue":{"max_version_code":"0106"}})", std::nullopt},
        {R"({"returnValue":{"max_version_code":"0106"}})", std::nullopt},
        {R"({"success":1,"returnValue":"no firmware"})", std::nullopt},
        {R"({"success":1})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = FirmwareVersionCheck::parse(Townpass::Reply(JSON::parse(c.reply)));
        ASSERT_TRUE(parsed) << c.reply;
        ASSERT_EQ(parsed->offer.has_value(), c.offer.has_value()) << c.reply;
        if (!c.offer) continue;
        EXPECT_EQ(parsed->offer->maxVersionCode, (*c.offer)[0]) << c.reply;
        EXPECT_EQ(parsed->offer->releaseNote, (*c.offer)[1]) << c.reply;
        EXPECT_EQ(parsed->offer->fileName, (*c.offer)[2]) << c.reply;
    }
}

TEST(FirmwareVersionText, HexadecimalTextReadsAsANumber) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0103", 0x103}, {"00ff", 0xFF}, {"0x1A", 0x1A}, {"  12", 0x12}, {"12zz", 0x12},
        {"zz", 0},       {"", 0},        {"FFFFFFFFFF", 0xFFFFFFFF}};
    for (const auto& [text, value] : cases) EXPECT_EQ(SmartBandHandler::transStrToint32(text), value) << text;
}

// The request names the device kind, the firmware kind and the band's version; a newer version ("0103" over 0x0102)
// is offered, an equal or older one ("0102", "00ff") is not (with the visible check's "没有更新版本").
TEST_F(FirmwareUpdate, TheCheckComparesTheServersVersionWithTheBands) {
    const std::pair<std::uint16_t, bool> cases[] = {{0x0103, true}, {0x0102, false}, {0x00FF, false}};
    for (const auto& [offered, newer] : cases) {
        firmware_->offer(sandbox::FirmwareServer::Image::Good, offered);
        EXPECT_EQ(check(true), std::vector<bool>{newer}) << offered;
        settle();
        if (newer) {
            EXPECT_EQ(alertText(), kNewFirmwareOfferText);
            tapAlert("取消");
            EXPECT_FALSE(hub().isUpdating);
            EXPECT_EQ(TownpassPlartform::setting(kSmartBandFirmwareForceUpdateUrlKey),
                      firmware_->base() + kFirmwareDownloadPath + sandbox::FirmwareServer::fileName(
                                                                      sandbox::FirmwareServer::Image::Good, offered));
        } else {
            EXPECT_EQ(toastTexts(), std::vector<std::string>{kNoNewerFirmwareText});
            EXPECT_FALSE(hub().isUpdating);
        }
        loop_->advance(2.0);  // the toast goes
    }
    const auto checks = firmware_->checks();
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0], (sandbox::Json{{"device_type", "3"}, {"firmware_type", "2"}, {"version_int", 0x0102}}));
    EXPECT_EQ(TownpassPlartform::setting(kBandFirmwareLogKey), "1. 优化计步算法\n2. 修复已知问题");
}

// Without a bound band, or without the band's version, the check answers NO without asking the server; a second
// check while one runs does nothing and does not answer.
TEST_F(FirmwareUpdate, NoCheckWithoutABandOrWhileOneRuns) {
    user_->lastSyncDevice.reset();
    EXPECT_EQ(check(false), std::vector<bool>{false});
    user_->lastSyncDevice = rig_.band->macIP();
    TownpassPlartform::removeUserDefaultKey(kCurrentBandFirmwareVersionKey);
    EXPECT_EQ(check(false), std::vector<bool>{false});
    EXPECT_TRUE(firmware_->checks().empty());

    TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0102}));
    firmware_->offerNothing();
    int first = 0, second = 0;
    hub().checkVersionShowHUD(false, [&](bool) { ++first; });
    hub().checkVersionShowHUD(false, [&](bool) { ++second; });
    waitFor([&] { return first > 0; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(firmware_->checks().size(), 1u);
}

// The newer firmware offered and accepted (or, for a check without the indicator, taken without asking): downloaded,
// checked, written into the band, which then reports the new version; the finish is handled once (one success
// alert, one reconnection with the day's steps restored and one synchronisation), and the stored offer is gone.
TEST_F(FirmwareUpdate, ANewerFirmwareIsWrittenAndTheBandReportsItsVersion) {
    for (const bool showHUD : {true, false}) {
        SCOPED_TRACE(showHUD ? "asked" : "silent");
        rig_.band->info().version = 0x0102;
        TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0102}));
        rig_.band->clearRecords();
        results_.clear();
        dismissAlerts();
        ASSERT_EQ(check(showHUD), std::vector<bool>{true});
        if (showHUD) tapAlert("确定");
        download();
        EXPECT_TRUE(hub().isUpdating);
        run(30);
        EXPECT_TRUE(receiver_->complete());
        EXPECT_EQ(receiver_->image(), padded(*firmware_->image(sandbox::FirmwareServer::fileName(
                                          sandbox::FirmwareServer::Image::Good))));
        EXPECT_EQ(rig_.band->info().version, sandbox::FirmwareServer::kVersion);
        EXPECT_EQ(alertText(), kFirmwareUpdatedText);
        EXPECT_FALSE(hub().isUpdating);
        EXPECT_FALSE(screenKeptOn());
        EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandFirmwareForceUpdateUrlKey));
        EXPECT_FALSE(pf::fs::exists(pf::AppPaths::current().inDocuments(kFirmwareImageFile)));
        // The reconnection read the band's new version; one post-update synchronisation.
        EXPECT_EQ(TownpassPlartform::setting(kCurrentBandFirmwareVersionKey).numberOr(0), sandbox::FirmwareServer::kVersion);
        EXPECT_EQ(results_, std::vector<std::string>{"YES"});
        EXPECT_EQ(bandFrames(0x09), 1u);
        EXPECT_FALSE(hub().otaDoneBlock);
        dismissAlerts();
    }
}

// Safe form: a truncated or corrupted image is refused before any block is sent: the failure alert, nothing on the
// firmware channel, the update ended (the screen may sleep, the indicator gone) and the offer forgotten.
TEST_F(FirmwareUpdate, ATruncatedOrCorruptedImageIsRefusedBeforeAnyBlock) {
    for (const auto kind : {sandbox::FirmwareServer::Image::Truncated, sandbox::FirmwareServer::Image::Corrupted}) {
        firmware_->offer(kind);
        rig_.band->clearRecords();
        dismissAlerts();
        // Asked for by the person: after a failed update the silent check no longer downloads in this run.
        ASSERT_EQ(check(true), std::vector<bool>{true});
        tapAlert("确定");
        download();
        run(8);
        EXPECT_EQ(alertText(), kFirmwareFailedText);
        EXPECT_TRUE(rig_.band->firmwarePackets().empty());
        EXPECT_EQ(receiver_->headers(), 0);
        EXPECT_FALSE(hub().isUpdating);
        EXPECT_FALSE(screenKeptOn());
        EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
        EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandFirmwareForceUpdateUrlKey));
        EXPECT_EQ(rig_.band->info().version, 0x0102);
    }
}

// A failed download (the server gone) ends the update with the failure alert and nothing written; the offer stays
// stored for the next run.
TEST_F(FirmwareUpdate, AFailedDownloadEndsTheUpdateAndSaysSo) {
    ASSERT_EQ(check(false), std::vector<bool>{true});
    firmware_->stop();
    download();
    run(8);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
    EXPECT_FALSE(hub().isUpdating);
    EXPECT_FALSE(screenKeptOn());
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    EXPECT_TRUE(TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandFirmwareForceUpdateUrlKey));
    EXPECT_FALSE(pf::fs::exists(pf::AppPaths::current().inDocuments(kFirmwareImageFile)));
    EXPECT_TRUE(rig_.band->firmwarePackets().empty());
}

// Mended fault: after a failed update each later refresh of the main page (its silent check, or its resume of the
// stored offer) fetched the image again and said it failed again, unasked: a download broken off before its end, and
// an image refused (truncated, corrupted) or by the band (a transfer error), whose offer the refusal forgets, so that
// the next silent check found it anew. One download per offer in a run, whatever ends it: those do nothing (the
// silent check does not answer, as a check still running); the person's own check and 确定 fetch it again.
struct FailedUpdate {
    const char* name;
    sandbox::FirmwareServer::Image image;
    bool bandRefuses;
};
void PrintTo(const FailedUpdate& c, std::ostream* os) { *os << c.name; }
class FirmwareFailure : public FirmwareUpdate, public testing::WithParamInterface<FailedUpdate> {};

TEST_P(FirmwareFailure, IsFetchedAgainOnlyWhenThePersonAsks) {
    const FailedUpdate& c = GetParam();
    firmware_->offer(c.image);
    if (c.bandRefuses) receiver_->inject(ReceiverFault::ErrorAnswer, 2, 1, 0xFFF4);
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    run(10);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
    EXPECT_FALSE(hub().isUpdating);
    EXPECT_EQ(rig_.band->info().version, 0x0102);
    const std::string address = firmware_->base() + kFirmwareDownloadPath + sandbox::FirmwareServer::fileName(c.image);
    dismissAlerts();

    for (int refresh = 0; refresh < 3; ++refresh) {
        int answers = 0;
        hub().checkVersionShowHUD(false, [&](bool) { ++answers; });
        hub().startDownloadBin(address);
        run(10);
        EXPECT_EQ(answers, 0) << refresh;
        EXPECT_FALSE(hub().isUpdating) << refresh;
    }
    EXPECT_EQ(firmware_->checks().size(), 1u);
    EXPECT_EQ(firmware_->downloads().size(), 1u);
    EXPECT_EQ(alertCount(), 0u);

    // The same offer, asked for from the settings.
    ASSERT_EQ(check(true), std::vector<bool>{true});
    tapAlert("确定");
    download();
    run(10);
    EXPECT_EQ(firmware_->downloads().size(), 2u);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareUpdate, FirmwareFailure,
    testing::Values(FailedUpdate{"Cut", sandbox::FirmwareServer::Image::Cut, false},
                    FailedUpdate{"Truncated", sandbox::FirmwareServer::Image::Truncated, false},
                    FailedUpdate{"Corrupted", sandbox::FirmwareServer::Image::Corrupted, false},
                    FailedUpdate{"RefusedByTheBand", sandbox::FirmwareServer::Image::Good, true}),
    [](const testing::TestParamInfo<FailedUpdate>& info) { return std::string(info.param.name); });

// Mended fault: a connection asked for while the update held the link (the main page's synchronisation, the wallet's
// reads) connected anew under the transfer: the transfer's link was torn down, the update never ended and its success
// never showed; or it replaced the update's own connection. Each waits now for the update's end, then runs: the image
// is written whole, 固件升级成功 shows (and no connection failure), and the waiting synchronisation and read follow.
TEST_F(FirmwareUpdate, ConnectionsAskedForDuringTheUpdateWaitForItsEnd) {
    auto window = std::make_shared<pf::ui::Window>();  // where the alerts show
    window->makeKeyAndVisible();
    std::vector<std::string> ended;
    auto endedSeen = pf::NotificationCenter::defaultCenter().subscribe(
        kFirmwareUpdateEndedNotification, [&](const pf::Notification&) { ended.push_back("ended"); });
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    EXPECT_TRUE(hub().firmwareHoldsLink());
    run(1);  // the transfer runs
    ASSERT_TRUE(hub().firmwareHoldsLink());
    hub().syncData();
    std::vector<bool> read;
    hub().connectBandAndPrepare([&](bool ok) { read.push_back(ok); });
    run(60);
    EXPECT_TRUE(receiver_->complete());
    EXPECT_EQ(rig_.band->info().version, sandbox::FirmwareServer::kVersion);
    EXPECT_EQ(alertText(), kFirmwareUpdatedText);
    EXPECT_FALSE(hub().firmwareHoldsLink());
    EXPECT_EQ(ended.size(), 1u);
    // The read asked for last connected; the synchronisation asked for before it ran over the link given back and
    // ended.
    EXPECT_EQ(read, std::vector<bool>{true});
    EXPECT_FALSE(hub().isSyncing);
    EXPECT_FALSE(results_.empty());
    for (const auto& alert : pf::ui::AlertView::visibleAlerts())
        EXPECT_NE(alert->message(), kWatchConnectionFailedText);
}

// Mended fault: a band that does not connect ends the update with the failure alert instead of a transfer that
// writes nothing and never reports.
TEST_F(FirmwareUpdate, ABandThatDoesNotConnectEndsTheUpdate) {
    rig_.band->vanish(true);
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    run(50);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
    EXPECT_FALSE(hub().isUpdating);
    EXPECT_FALSE(screenKeptOn());
    EXPECT_TRUE(rig_.band->firmwarePackets().empty());
}

// Mended fault: the band goes out of range in the middle of the transfer. The packets for the link that is gone
// were dropped with their completions, so the update waited for ever behind its box, which takes no touch. Each
// packet is unanswered instead: three time-outs of 5 s are retried, the fourth ends the transfer with error 1, and
// the update ends as failed (the alert, the box gone, the screen may sleep).
TEST_F(FirmwareUpdate, ABandThatLeavesDuringTheTransferEndsTheUpdateAfterItsTimeOuts) {
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    for (int i = 0; i < 200 && receiver_->blocks().size() < 16; ++i) run(kStep);
    ASSERT_GE(receiver_->blocks().size(), 16u);
    ASSERT_FALSE(receiver_->complete());
    rig_.band->vanish(true);
    run(15);
    EXPECT_TRUE(hub().isUpdating) << "three time-outs are retried";
    run(10);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
    EXPECT_FALSE(hub().isUpdating);
    EXPECT_FALSE(screenKeptOn());
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    EXPECT_FALSE(hub().firmwareHoldsLink());
    EXPECT_EQ(rig_.band->info().version, 0x0102);
}

// An error of the transfer: the failure alert, the offer forgotten, the update ended.
TEST_F(FirmwareUpdate, ATransferErrorEndsTheUpdate) {
    receiver_->inject(ReceiverFault::ErrorAnswer, 1, 2, 0xFFF4);
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    run(10);
    EXPECT_EQ(alertText(), kFirmwareFailedText);
    EXPECT_FALSE(hub().isUpdating);
    EXPECT_FALSE(screenKeptOn());
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kSmartBandFirmwareForceUpdateUrlKey));
    EXPECT_EQ(rig_.band->info().version, 0x0102);
}

// Mended fault: a post-update action whose step restore keeps failing is dropped after its third run instead of
// running again at every synchronisation.
TEST_F(FirmwareUpdate, ThePostUpdateActionIsBounded) {
    rig_.band->setHandler(0x09, [](const pf::Bytes&) { return std::optional<pf::Bytes>(pf::Bytes{0x09, 0x01}); });
    ASSERT_EQ(check(false), std::vector<bool>{true});
    download();
    run(40);
    EXPECT_TRUE(receiver_->complete());
    for (int i = 0; i < 5 && hub().otaDoneBlock; ++i) {
        hub().syncData();
        run(30);
    }
    EXPECT_FALSE(hub().otaDoneBlock);
}

// Progress with a maximum of 0 is an empty bar, not a division by zero.
TEST_F(FirmwareUpdate, ProgressWithAMaximumOfZeroIsEmpty) {
    hub().OADUpdateDuration(0, 0);
    ASSERT_TRUE(pf::ui::ProgressHUD::shared()->progress());
    EXPECT_EQ(*pf::ui::ProgressHUD::shared()->progress(), 0.0);
    EXPECT_EQ(pf::ui::ProgressHUD::shared()->status(), kFirmwareProgressText);
    run(4);  // the delayed finish finds no update running
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace

}  // namespace Townpass::band
