/*
 * Exercises an image loader's caching, failure handling and real HTTP path. Most tests swap the
 * network for a fetcher that bumps fetched_, so the count shows whether a load reached the fetcher
 * or was answered from a cache. The fixture's fetcher posts its replies to a run loop on a virtual
 * clock, so nothing arrives until the test advances that loop. The last test installs no fetcher
 * and talks to a live server on a loopback port.
 */
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_environment.h"

#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"

namespace {

// The tests tell pictures apart by their width, so nothing is drawn into the bitmap.
pf::Bytes pngOf(int width, int height) {
    auto bitmap = pf::gfx::Bitmap::make(width, height);
    EXPECT_TRUE(bitmap.ok());
    auto png = pf::gfx::encodePng(pf::gfx::Image(bitmap.value()));
    EXPECT_TRUE(png.ok());
    return png.value();
}

class ImageLoaderTest : public ::testing::Test {
protected:
    testing_support::TestEnvironment env_;  // first made, last to go
    void SetUp() override {
        // mkdtemp fills in the X's in place, so this must be a writable array; folder_ keeps its
        // own copy because the array dies with SetUp.
        char pattern[] = "/tmp/image-loader-XXXXXX";
        folder_ = mkdtemp(pattern);
        clock_ = env_.clockShared();
        loop_ = env_.loopShared();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A fetcher that answers on the virtual clock after `delay` seconds.
    pf::net::ImageLoader::Fetcher fakeFetcher(std::map<std::string, pf::Bytes> files, double delay = 1) {
        // The map is captured by value because the fetcher outlives the argument; an address
        // missing from it gets a 404 error.
        return [this, files, delay](const std::string& url, std::function<void(pf::Result<pf::Bytes>)> done) {
            ++fetched_;
            auto it = files.find(url);
            pf::Result<pf::Bytes> r = it == files.end() ? pf::Result<pf::Bytes>(pf::makeError("404", 404))
                                                        : pf::Result<pf::Bytes>(it->second);
            (void)loop_->postAfter(delay, [done, r] { done(r); });
        };
    }

    std::string folder_;
    // Counts requests when they are made, whatever their outcome, across all loaders in one test.
    int fetched_ = 0;
    std::shared_ptr<pf::VirtualClock> clock_;
    std::shared_ptr<pf::RunLoop> loop_;
};

TEST_F(ImageLoaderTest, OverlappingLoadsShareOneFetchThenMemoryAndDiskAnswer) {
    const std::string url = "http://127.0.0.1/a.png";
    pf::net::ImageLoader loader(folder_);
    loader.setFetcher(fakeFetcher({{url, pngOf(4, 2)}}));
    std::vector<pf::Result<pf::gfx::Image>> results;
    auto collect = [&](const pf::Result<pf::gfx::Image>& r) { results.push_back(r); };
    loader.load(url, 2, collect);
    loader.load(url, 1, collect);
    // The reply is due after one virtual second, so both loads were waiting on it. They asked for
    // scales 2 and 1, and each gets its own.
    loop_->advance(1);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].ok() && results[1].ok());
    EXPECT_EQ(results[0]->bitmap().width, 4);
    EXPECT_EQ(results[0]->bitmap().scale, 2);
    EXPECT_EQ(results[1]->bitmap().scale, 1);
    EXPECT_EQ(fetched_, 1);
    EXPECT_TRUE(pf::fs::exists(loader.diskPathForURL(url)));

    // From memory, then (a new loader on the same folder) from disk: no fetch.
    loader.load(url, 2, collect);
    loop_->runUntilIdle();
    pf::net::ImageLoader second(folder_);
    // With no files, a fetch could only fail with 404, so a good result here must come from the
    // disk.
    second.setFetcher(fakeFetcher({}));
    second.load(url, 2, collect);
    loop_->advance(0);  // the disk cache is read on the processing queue
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[2].ok() && results[3].ok());
    EXPECT_EQ(fetched_, 1);
}

TEST_F(ImageLoaderTest, FailuresAnswerOnceAndCacheNothing) {
    pf::net::ImageLoader loader(folder_);
    loader.setFetcher(fakeFetcher({{"http://127.0.0.1/not-an-image", pf::Bytes{'h', 'i'}}}));
    // The first address gets a 404 and the second gets two bytes that do not decode; the other
    // three must fail without reaching the fetcher.
    for (const std::string url : {"http://127.0.0.1/missing.png", "http://127.0.0.1/not-an-image", "", "file:///etc/passwd",
                                  "img/relative.png"}) {
        int calls = 0;
        bool ok = true;
        loader.load(url, 1, [&](const pf::Result<pf::gfx::Image>& r) {
            ++calls;
            ok = r.ok();
        });
        // Runs past the one-second reply, so a repeated callback would show in calls. Both
        // captured locals end with this iteration, so the answer must land before then.
        loop_->advance(2);
        EXPECT_EQ(calls, 1) << url;
        EXPECT_FALSE(ok) << url;
        EXPECT_TRUE(loader.cachedImage(url).isNull()) << url;
        EXPECT_FALSE(pf::fs::exists(loader.diskPathForURL(url))) << url;
    }
    EXPECT_EQ(fetched_, 2);  // only the two web addresses were fetched
}

// A picture its server does not have (404) is asked for once: later loads answer the same failure at once, until
// the address is forgotten; a picture forgotten is fetched anew (replaced under the same address). Another failure
// is asked again.
TEST_F(ImageLoaderTest, ANotFoundPictureIsAskedOnceUntilForgotten) {
    const std::string url = "http://127.0.0.1/avatar?user_uid=2001";
    pf::Bytes served;
    int status = 404;
    pf::net::ImageLoader loader(folder_);
    // Answers inside the call itself, so advance(0) is enough below. status and served are
    // captured by reference, letting the test change the server's behaviour between loads.
    loader.setFetcher([&](const std::string&, std::function<void(pf::Result<pf::Bytes>)> done) {
        ++fetched_;
        if (status != 200) return done(pf::makeError("status", status, pf::ErrorDomain::Network));
        done(served);
    });
    const auto load = [&] {
        // Stays empty if no callback came, which compares unequal to false, so silence cannot pass
        // for a failure.
        std::optional<bool> ok;
        loader.load(url, 1, [&](const pf::Result<pf::gfx::Image>& r) { ok = r.ok(); });
        loop_->advance(0);
        return ok;
    };
    EXPECT_EQ(load(), std::optional<bool>(false));
    EXPECT_EQ(load(), std::optional<bool>(false));
    EXPECT_EQ(fetched_, 1);

    status = 200;
    served = pngOf(2, 2);
    loader.forget(url);
    EXPECT_EQ(load(), std::optional<bool>(true));
    EXPECT_EQ(fetched_, 2);
    served = pngOf(5, 5);  // replaced on its server
    loader.forget(url);
    EXPECT_FALSE(pf::fs::exists(loader.diskPathForURL(url)));
    EXPECT_EQ(load(), std::optional<bool>(true));
    EXPECT_EQ(loader.cachedImage(url).bitmap().width, 5);

    status = 500;
    loader.forget(url);
    EXPECT_EQ(load(), std::optional<bool>(false));
    EXPECT_EQ(load(), std::optional<bool>(false));
    // One fetch for the remembered 404, two for the pictures and two for the 500s, which are not
    // remembered.
    EXPECT_EQ(fetched_, 5);
}

TEST_F(ImageLoaderTest, FetchesOverLoopbackWithoutTheSessionCookie) {
    httplib::Server server;
    server.set_keep_alive_max_count(1);  // one request per connection: stop() has no idle connection to wait for
    const pf::Bytes png = pngOf(3, 3);
    // Written on a server thread and read by the test, hence atomic.
    std::atomic<bool> sawCookie{false};
    server.Get("/icon.png", [&](const httplib::Request& req, httplib::Response& res) {
        sawCookie = req.has_header("Cookie");
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // Binding before the thread starts means the port is known when the address is built.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    pf::net::ImageLoader loader("");
    std::optional<pf::Result<pf::gfx::Image>> result;
    loader.load("http://127.0.0.1:" + std::to_string(port) + "/icon.png", 1,
                [&](const pf::Result<pf::gfx::Image>& r) { result = r; });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }, 10));
    // Stop and join come before the ASSERT, which returns on failure: destroying a thread that is
    // still joinable would terminate the program.
    server.stop();
    thread.join();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ((*result)->bitmap().width, 3);
    EXPECT_FALSE(sawCookie);
}

}  // namespace
