// A long run of band commands through the command pipeline, over the modelled radio link to the simulated band,
// on virtual time. Each case queues its commands at once and measures the virtual time from the first command to
// the last completion. The link's modelled capacity for the same frames is one acknowledged chunk per round trip
// (two connection intervals), the reply arriving with the last acknowledgement, so a frame of c chunks takes
// c round trips. After the runs, the pipeline's throughput is printed as a ratio of that capacity.
//
// Arguments of each case: the payload length (1, 20 and 50 bytes make frames of 1, 2 and 3 chunks) and the
// number of commands.
//
// The week's record pull: the hub's pull (02 FF 7F, then 02 <count> until two requests for 0) of a generated week
// from the simulated band, on virtual time from the first request to the pull's completion. The modelled link
// carries the same exchanges, one after the other, at best in this time: a request of c chunks is c writes with
// response, one per round trip; the reply's n notifications go 4 per connection event from the event after the
// last chunk; the next request can go at the event after the reply's last notification. So an exchange takes
// 2c - 1 + ceil(n / 4) connection intervals. The pull's time against that is printed.
//
// The firmware image: a 100 KB image written into the simulated band's firmware receiver by the transfer, on virtual
// time from its start to its finish. The band paces it: the header, then bursts of four blocks, each answered. The
// modelled link carries one exchange (the header, or a burst of four writes without response, which fit one
// connection event) and its answer (a notification at the next event) in one round trip, the next exchange going at
// the event after the answer: the band holds the whole image 2e - 2 connection intervals after the header's event, for
// e exchanges. That time against the transfer's, from its start until the band holds the image, is printed last.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/BTLECentralController.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/dates.h"
#include "platform/ble/radio.h"
#include "platform/foundation/environment.h"
#include "app/band/link/OADProfile.h"
#include "bench/compare.h"
#include "sandbox/firmware_receiver.h"
#include "sandbox/simulated_band.h"

using namespace Townpass;

namespace {

using namespace Townpass::band;

namespace fs = std::filesystem;

fs::path gDir;
std::map<std::string, double> gRatios;

struct Run {
    double seconds = 0;  // virtual
    double modelled = 0;
    bool ok = false;
};

Run runCommands(std::size_t payloadLength, int commands) {
    static int n = 0;
    const fs::path root = gDir / ("run-" + std::to_string(++n));
    auto clock = std::make_shared<pf::VirtualClock>();
    auto env = pf::Environment::make(
        {.clock = clock, .paths = pf::AppPaths((root / "app").string(), (root / "bundle").string(), (root / "keychain").string())});
    Run run;
    {
        auto band = sandbox::SimulatedBand::attach();
        auto link = SmartBandHandler::sharedInstance().bleManager();
        link->setLogging(false);
        link->connectDeviceByMacIP(band->macIP(), nullptr);
        env->loop().advance(2.0);
        if (link->BLEState() != BLEStateReady) return run;

        std::mutex mutex;
        int done = 0, failed = 0;
        double last = 0;
        const pf::Bytes payload(payloadLength, 0x07);
        const double start = clock->now();
        for (int i = 0; i < commands; ++i) {
            auto item = CmdItem::WRSW_initWithCommand(payload, [&](std::uint32_t status, const std::optional<pf::Bytes>&) {
                std::lock_guard lock(mutex);
                ++done;
                if (status != BLECmd_State_OK) ++failed;
                last = clock->now();
            });
            link->BLE_Send_Cmd(item, false);
        }
        for (int guard = 0; guard < 100000; ++guard) {
            {
                std::lock_guard lock(mutex);
                if (done == commands) break;
            }
            env->loop().advance(1.0);
        }
        const std::size_t chunks = (payloadLength + 5 + BTLECentralController::kChunkSize - 1) / BTLECentralController::kChunkSize;
        std::lock_guard lock(mutex);
        run.ok = done == commands && failed == 0;
        run.seconds = last - start;
        run.modelled = static_cast<double>(commands) * static_cast<double>(chunks) * pf::ble::Radio::shared().roundTrip();
    }
    env.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return run;
}

void BM_BandPipeline(benchmark::State& state) {
    const auto payloadLength = static_cast<std::size_t>(state.range(0));
    const int commands = static_cast<int>(state.range(1));
    Run last;
    for (auto _ : state) {
        last = runCommands(payloadLength, commands);
        if (!last.ok) {
            state.SkipWithError("the commands did not all complete");
            return;
        }
    }
    const double ratio = last.modelled / last.seconds;
    state.counters["virtual s"] = last.seconds;
    state.counters["capacity ratio"] = ratio;
    gRatios[std::to_string(payloadLength) + "-byte payloads, " + std::to_string(commands) + " commands"] = ratio;
}

struct Pull {
    double seconds = 0;  // virtual
    double modelled = 0;
    std::size_t records = 0;
    bool ok = false;
};

Pull pullWeek(std::uint32_t seed) {
    static int n = 0;
    const fs::path root = gDir / ("pull-" + std::to_string(++n));
    auto clock = std::make_shared<pf::VirtualClock>();
    auto env = pf::Environment::make(
        {.clock = clock, .paths = pf::AppPaths((root / "app").string(), (root / "bundle").string(), (root / "keychain").string())});
    Pull pull;
    {
        auto band = sandbox::SimulatedBand::attach();
        auto& hub = SmartBandHandler::sharedInstance();
        auto link = hub.bleManager();
        link->setLogging(false);
        pf::env().get<SmartBandDBHander>().setUp();
        band->info().clock = static_cast<std::uint32_t>(clock->now());
        const pf::TimeZone zone = pf::TimeZone::device();
        pf::DateComponents today = pf::components(clock->now(), zone);
        today.hour = today.minute = today.second = 0;
        band->setHistory(sandbox::SimulatedBand::week(seed, static_cast<std::uint32_t>(pf::makeDate(today, zone) - 7 * 86400.0)));
        pull.records = band->sportRecords().size();
        link->connectDeviceByMacIP(band->macIP(), nullptr);
        env->loop().advance(2.0);
        if (link->BLEState() != BLEStateReady) return pull;
        band->clearRecords();

        std::optional<bool> done;
        double end = 0;
        const double start = clock->now();
        hub.updateSportDataLen([&](bool ok, const std::optional<pf::Bytes>&) {
            done = ok;
            end = clock->now();
        });
        for (int guard = 0; guard < 600 && !done; ++guard) env->loop().advance(0.1);
        const auto& requests = band->received();
        const auto& replies = band->replies();
        pull.ok = done.value_or(false) && requests.size() == replies.size() && !requests.empty();
        pull.seconds = end - start;
        const std::size_t chunk = pf::ble::Radio::shared().settings().chunkSize;
        const int perEvent = pf::ble::Radio::shared().settings().notificationsPerEvent;
        double intervals = 0;
        for (std::size_t i = 0; i < requests.size() && i < replies.size(); ++i) {
            const std::size_t c = (requests[i].size() + 5 + chunk - 1) / chunk;
            const std::size_t notes = (replies[i].size() + chunk - 1) / chunk;
            intervals += static_cast<double>(2 * c - 1 + (notes + perEvent - 1) / perEvent);
        }
        pull.modelled = intervals * pf::ble::Radio::shared().settings().connectionInterval;
    }
    env.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return pull;
}

double gPullRatio = 0;

void BM_WeekPull(benchmark::State& state) {
    Pull last;
    for (auto _ : state) {
        last = pullWeek(static_cast<std::uint32_t>(state.range(0)));
        if (!last.ok) {
            state.SkipWithError("the pull did not complete");
            return;
        }
    }
    gPullRatio = last.modelled / last.seconds;
    state.counters["records"] = static_cast<double>(last.records);
    state.counters["virtual s"] = last.seconds;
    state.counters["modelled s"] = last.modelled;
    state.counters["capacity ratio"] = gPullRatio;
}

struct Flash {
    double seconds = 0;  // virtual
    double modelled = 0;
    bool ok = false;
};

// The transfer's end, reported on the completion queue.
class FlashReports : public OADProfileDelegate {
public:
    explicit FlashReports(std::shared_ptr<pf::VirtualClock> clock) : clock_(std::move(clock)) {}
    void OADUpdateError(std::int32_t, const std::optional<pf::Bytes>&) override { end(false); }
    void OADUpdateFinish() override { end(true); }
    std::optional<std::pair<bool, double>> outcome() {
        std::lock_guard lock(mutex_);
        return outcome_;
    }

private:
    void end(bool ok) {
        std::lock_guard lock(mutex_);
        if (!outcome_) outcome_ = std::make_pair(ok, clock_->now());
    }
    std::shared_ptr<pf::VirtualClock> clock_;
    std::mutex mutex_;
    std::optional<std::pair<bool, double>> outcome_;
};

Flash flashImage(std::size_t imageBytes) {
    static int n = 0;
    const fs::path root = gDir / ("flash-" + std::to_string(++n));
    auto clock = std::make_shared<pf::VirtualClock>();
    auto env = pf::Environment::make(
        {.clock = clock, .paths = pf::AppPaths((root / "app").string(), (root / "bundle").string(), (root / "keychain").string())});
    Flash flash;
    {
        auto band = sandbox::SimulatedBand::attach();
        auto receiver = sandbox::FirmwareReceiver::install(*band);
        auto link = SmartBandHandler::sharedInstance().bleManager();
        link->setLogging(false);
        link->connectDeviceByMacIP(band->macIP(), nullptr);
        env->loop().advance(2.0);
        if (link->BLEState() != BLEStateReady) return flash;
        const pf::Bytes image = sandbox::firmware_image::make(0x0106, imageBytes - sandbox::firmware_image::kHeaderSize);
        auto reports = std::make_shared<FlashReports>(clock);
        auto oad = OADProfile::initWithDevice(link, image);
        oad->setDelegate(reports);
        const double start = clock->now();
        oad->startOAD();
        oad.reset();
        // Until the band holds the whole image, a connection interval at a time.
        const double interval = pf::ble::Radio::shared().settings().connectionInterval;
        for (int guard = 0; guard < 100000 && !receiver->complete(); ++guard) env->loop().advance(interval);
        const double end = clock->now();
        const auto outcome = reports->outcome();
        const std::int64_t blocks = static_cast<std::int64_t>((image.size() - 1) / 16);
        const double exchanges = 1.0 + static_cast<double>((blocks + 3) / 4);
        pf::Bytes padded = image;
        padded.resize(16 + 16 * static_cast<std::size_t>(blocks), 0);
        flash.ok = outcome && outcome->first && receiver->complete() && receiver->image() == padded;
        flash.seconds = end - start;
        flash.modelled = (2 * exchanges - 2) * interval;
        // The last burst's answer, or its time-out, ends the link's hold on the transfer before the link goes.
        env->loop().advance(BTLECentralController::Timing{}.firmware + interval);
    }
    env.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return flash;
}

double gFlashRatio = 0;

void BM_FirmwareImage(benchmark::State& state) {
    Flash last;
    for (auto _ : state) {
        last = flashImage(static_cast<std::size_t>(state.range(0)));
        if (!last.ok) {
            state.SkipWithError("the image was not written whole");
            return;
        }
    }
    gFlashRatio = last.modelled / last.seconds;
    state.counters["virtual s"] = last.seconds;
    state.counters["modelled s"] = last.modelled;
    state.counters["capacity ratio"] = gFlashRatio;
}

BENCHMARK(BM_FirmwareImage)->Arg(100 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_WeekPull)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_BandPipeline)->Args({1, 500})->Args({20, 500})->Args({50, 500})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "bandbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    gDir = pattern;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::CheckingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const auto& [name, ratio] : gRatios)
        std::printf("pipeline throughput / modelled link capacity for %s: %.3f\n", name.c_str(), ratio);
    std::printf("a week's record pull: modelled link time / virtual time taken: %.3f\n", gPullRatio);
    std::printf("a 100 KB firmware image: modelled link time / virtual time taken: %.3f\n", gFlashRatio);
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return reporter.status();
}
