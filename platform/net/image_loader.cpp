/*
 * Turns a picture URL into a decoded image by trying memory, the remembered not-found answers, the
 * disk file and then a fetch, in that order. Callers who miss the first two are queued per URL,
 * and the first in a queue starts the work. That work reads and decodes on the processing queue,
 * then posts back to the main run loop, where finish updates memory and answers the whole queue.
 * The maps and counters have no lock, so members that touch them belong on the main run loop.
 */
#include "platform/net/image_loader.h"

#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/codec.h"
#include "platform/net/http.h"
#include "platform/net/transfer.h"
#include "platform/net/url.h"

#include <nlohmann/json.hpp>

namespace pf::net {

namespace {

bool fetchableURL(const std::string& url) {
    auto parsed = URL::parse(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

// The picture at the scale a caller asked for: a decoded picture's pixels are shared, never read or copied.
gfx::Image withScale(const gfx::Image& image, double scale) {
    // For a picture at scale 2, a caller asking for 2 gets it unchanged and one asking for 3 goes
    // on to withScale. 0, a negative scale and NaN also return it as it is: the negated test
    // catches NaN, which a plain scale <= 0 would let through.
    if (image.isNull() || !(scale > 0) || image.scale() == scale) return image;
    return image.withScale(scale);
}

}  // namespace

// A capacity of 0 becomes 1, so the trimming in remember cannot drop the entry it has just put in
// front.
ImageLoader::ImageLoader(std::string diskFolder, std::size_t memoryCapacity)
    : folder_(std::move(diskFolder)), capacity_(memoryCapacity == 0 ? 1 : memoryCapacity) {}

ImageLoader::ImageLoader(Environment& env) : ImageLoader(fs::join(env.paths().caches(), "images")) {}

ImageLoader& ImageLoader::shared() { return Environment::current().get<ImageLoader>(); }

std::string ImageLoader::diskPathForURL(const std::string& url) const {
    // An empty path stands for no disk cache; callers test for it before they touch a file.
    if (folder_.empty()) return {};
    // The hash gives a name of 64 hex digits, so neither slashes in the URL nor its length reach
    // the file system.
    return fs::join(folder_, crypto::hex(crypto::sha256(url)));
}

gfx::Image ImageLoader::cachedImage(const std::string& url) const {
    for (const auto& [u, image] : memory_)
        if (u == url) return image;
    return {};
}

// Keeps the list in order of use with one entry per URL, by erasing the old entry before inserting
// at the front. With capacity 2 and the list b, a, remembering a gives a, b; remembering c then
// gives c, a and drops b.
void ImageLoader::remember(const std::string& url, const gfx::Image& image) {
    for (auto it = memory_.begin(); it != memory_.end(); ++it) {
        if (it->first == url) {
            memory_.erase(it);
            break;
        }
    }
    memory_.emplace_front(url, image);
    while (memory_.size() > capacity_) memory_.pop_back();
}

void ImageLoader::clearMemory() {
    memory_.clear();
    missing_.clear();
}

void ImageLoader::forget(const std::string& url) {
    std::erase_if(memory_, [&url](const auto& entry) { return entry.first == url; });
    missing_.erase(url);
    const std::string path = diskPathForURL(url);
    if (!path.empty() && fs::exists(path)) (void)fs::removeItem(path);
}

void ImageLoader::clearDisk() {
    if (!folder_.empty() && fs::exists(folder_)) (void)fs::removeItem(folder_);
}

void ImageLoader::load(const std::string& url, double scale, Completion completion) {
    std::weak_ptr<bool> alive = alive_;
    // An answer that is ready now still goes through the run loop, so a completion does not run
    // inside load, on a hit or on a refusal.
    auto answer = [completion](Result<gfx::Image> r) {
        RunLoop::main().post([completion, r = std::move(r)] {
            if (completion) completion(r);
        });
    };
    if (!fetchableURL(url)) {
        answer(makeError("not an image address: " + url, -1002, ErrorDomain::Network));
        return;
    }
    if (auto image = cachedImage(url)) {
        // Moves the picture to the front, so that a hit counts as a use when old entries are
        // dropped.
        remember(url, image);
        answer(withScale(image, scale));
        return;
    }
    if (auto missing = missing_.find(url); missing != missing_.end()) {
        answer(missing->second);
        return;
    }
    // The entry stays until finish erases it, so a size above 1 means an earlier load started the
    // work. Each caller's scale is kept because the decode uses the first one's.
    auto& queue = waiting_[url];
    queue.emplace_back(scale, std::move(completion));
    if (queue.size() > 1) return;  // a fetch for this URL is already under way

    // The picture is decoded at the first caller's scale, and read from or written to the disk cache, on the
    // network's processing queue: the main thread only hands it out.
    const std::string path = diskPathForURL(url);
    if (!path.empty() && fs::exists(path)) {
        processingQueue().async([this, alive, url, path, scale] {
            auto bytes = fs::readFile(path);
            auto image = bytes ? gfx::decodeImage(bytes.value(), scale) : Result<gfx::Image>(bytes.error());
            if (!image) (void)fs::removeItem(path);  // unreadable: fetched again
            RunLoop::main().post([this, alive, url, path, scale, image = std::move(image)] {
                // The weak pointer expires with the loader, so this must be checked before the
                // loader is used. If the file could not be read or decoded, the callers stay
                // queued and the fetch answers them.
                if (!alive.lock()) return;
                if (image)
                    finish(url, image.value());
                else
                    fetch(url, path, scale);
            });
        });
        return;
    }
    fetch(url, path, scale);
}

void ImageLoader::fetch(const std::string& url, const std::string& path, double scale) {
    std::weak_ptr<bool> alive = alive_;
    ++fetches_;
    // Fixed when the fetch starts and carried along, so a setFetcher call in between cannot
    // unbalance httpRunning_.
    const bool overHttp = !fetcher_;
    if (overHttp) ++httpRunning_;
    auto done = [this, alive, url, path, overHttp, scale](Result<Bytes> bytes) {
        auto answer = [this, alive, url, overHttp](Result<gfx::Image> image) {
            RunLoop::main().post([this, alive, url, overHttp, image = std::move(image)] {
                if (!alive.lock()) return;
                if (overHttp) --httpRunning_;
                finish(url, image);
            });
        };
        if (!bytes) {
            answer(bytes.error());
            return;
        }
        processingQueue().async([path, scale, bytes = std::move(bytes).value(), answer] {
            auto image = gfx::decodeImage(bytes, scale);
            // Written only after decoding succeeds, so bytes that are no picture do not enter the
            // disk cache. A failed write is ignored: the image is still answered.
            if (image && !path.empty()) (void)fs::writeFileAtomic(path, bytes);
            answer(std::move(image));
        });
    };
    if (fetcher_)
        fetcher_(url, std::move(done));
    else
        httpFetch(url, std::move(done));
}

void ImageLoader::finish(const std::string& url, const Result<gfx::Image>& result) {
    auto it = waiting_.find(url);
    if (it == waiting_.end()) return;
    // The queue leaves the map before any completion runs, so a completion may call load for the
    // same URL without changing the vector being walked.
    auto callers = std::move(it->second);
    waiting_.erase(it);
    // Remembered before the completions run, so a load made from one of them is a memory hit.
    if (result) remember(url, result.value());
    // Not found on its server: not asked again.
    if (!result && result.error().domain == ErrorDomain::Network &&
        (result.error().code == 404 || result.error().code == 410))
        missing_.insert_or_assign(url, result.error());
    for (auto& [scale, completion] : callers) {
        if (!completion) continue;
        if (result)
            completion(withScale(result.value(), scale));
        else
            completion(result.error());
    }
}

void ImageLoader::httpFetch(const std::string& url, std::function<void(Result<Bytes>)> done) {
    auto client = SessionClient::create(SessionConfig{false});
    // Built directly, not through the request builder: its hook adds the operator's session cookie, which
    // must not go to image hosts. A picture carries no secret, so it may come over http.
    Request request;
    request.method = "GET";
    request.url = url;
    request.secretBearing = false;
    // Each path through this callback calls done once; a second call would lower httpRunning_
    // twice for one fetch.
    auto task = client->dataTask(std::move(request), [done](const DataResult& result) {
        if (!result) {
            // The code: the status of a bad one (404: not found), else the transfer library's number.
            done(makeError(result.error().description(), result.error().code, ErrorDomain::Network));
            return;
        }
        const Object& object = result->object;
        // get_binary throws on a JSON value of another type, so the type is tested first.
        if (!object || !object->is_binary()) {
            done(makeError("no image data", -1, ErrorDomain::Network));
            return;
        }
        const auto& binary = object->get_binary();
        done(Bytes(binary.begin(), binary.end()));
    });
    task->resume();
    client->finishTasksAndInvalidate();
}

}  // namespace pf::net
