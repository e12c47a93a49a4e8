// The image loader: pictures by URL through a memory cache and a disk cache.
//
// A load answers from memory at once (on the main run loop), else from the disk
// cache, else fetches the bytes over HTTP, decodes them, keeps them in both caches
// and answers. Reading, decoding and writing the disk cache happen on the network's
// processing queue. Every completion runs once, on the main run loop, with an image or
// an error. Loads of the same URL that overlap share one fetch. A URL the server answered
// as not found (404, 410) is not asked again: later loads answer that failure at once,
// until it is forgotten (forget, clearMemory).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/graphics/image.h"

namespace pf {
class Environment;
}

namespace pf::net {

class ImageLoader {
public:
    using Completion = std::function<void(const Result<gfx::Image>&)>;
    // Fetches the bytes behind a URL and calls back once (on any thread) with them or an error.
    using Fetcher = std::function<void(const std::string& url, std::function<void(Result<Bytes>)> done)>;

    // `diskFolder` empty: no disk cache.
    explicit ImageLoader(std::string diskFolder, std::size_t memoryCapacity = 64);
    // The environment's loader: its disk cache is in the caches folder of the application ("images").
    explicit ImageLoader(Environment& env);

    // The current environment's loader (tests put their own in its place with Environment::set).
    static ImageLoader& shared();

    // Loads the picture at `url`; `scale` is the pixels per point given to the decoded image.
    void load(const std::string& url, double scale, Completion completion);
    // The picture in the memory cache, or nothing.
    gfx::Image cachedImage(const std::string& url) const;

    void clearMemory();
    void clearDisk();
    // Drops what is kept of one URL (its picture in memory and on disk, or its not-found answer): the next load
    // fetches it again (a picture replaced on its server under the same address).
    void forget(const std::string& url);

    // Replaces the HTTP fetch (tests); an empty function restores it.
    void setFetcher(Fetcher fetcher) { fetcher_ = std::move(fetcher); }
    // How many fetches were started (for tests and statistics).
    int fetchCount() const { return fetches_; }
    // How many fetches over HTTP (not through a replaced fetcher) have not yet answered on the main run loop: the
    // requests of the loader's own unhooked client, which the network activity indicator does not count.
    int httpFetchesRunning() const { return httpRunning_; }
    // The disk cache file of a URL.
    std::string diskPathForURL(const std::string& url) const;

private:
    // Fetches the bytes (no copy on disk), decodes them at `scale` and keeps them on disk at `path`.
    void fetch(const std::string& url, const std::string& path, double scale);
    void finish(const std::string& url, const Result<gfx::Image>& result);
    void remember(const std::string& url, const gfx::Image& image);
    static void httpFetch(const std::string& url, std::function<void(Result<Bytes>)> done);

    std::string folder_;
    std::size_t capacity_;
    std::list<std::pair<std::string, gfx::Image>> memory_;  // most recent first
    std::map<std::string, std::vector<std::pair<double, Completion>>> waiting_;
    std::map<std::string, Error> missing_;  // answered not found; main run loop only
    Fetcher fetcher_;
    int fetches_ = 0;
    int httpRunning_ = 0;  // read and changed on the main run loop only
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pf::net
