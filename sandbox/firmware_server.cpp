/*
 * Answers two HTTPS requests of the band's updater: the version check, a JSON POST, and the image
 * download, a GET. offer makes the images of a version and records which file name the check is to
 * give out; the client then sends that name back to download it. Public members and worker threads
 * meet in one Impl, whose mutex guards the images, the offer and the request logs. The constructor
 * makes a first offer, so images are in place before start opens the port.
 */
#include "sandbox/firmware_server.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "sandbox/firmware_receiver.h"
#include "sandbox/host/http_host.h"

namespace sandbox {

namespace {

using Json = nlohmann::ordered_json;

// Padded to four digits, so 0x0106 gives "0106". The widest value, "ffff", and its end mark take 5
// of the 8 bytes.
std::string hex4(std::uint16_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", version);
    return text;
}

// A dispatch id sent as a JSON integer or as decimal text.
bool idIs(const Json& body, const char* name, long long expected) {
    // Either 1018 or "1018" matches. A missing field, a fraction such as 1018.0 or padded text
    // such as "01018" does not.
    auto it = body.find(name);
    if (it == body.end()) return false;
    if (it->is_number_integer()) return it->get<long long>() == expected;
    return it->is_string() && it->get<std::string>() == std::to_string(expected);
}

}  // namespace

struct FirmwareServer::Impl {
    Keys keys;
    std::shared_ptr<const Authority> authority;
    HttpHost host;
    // Guards everything below it. The keys need no lock: only the constructor writes them.
    mutable std::mutex mutex;
    std::map<std::string, pf::Bytes> files;
    std::map<std::string, pf::Bytes> cut;  // served broken off: their whole length announced, kCutBytes never sent
    std::optional<std::string> offered;  // the file name the check offers
    std::uint16_t version = kVersion;
    std::vector<Json> checks;
    std::vector<std::string> downloads;

    bool keysMatch(const httplib::Request& req) const {
        return req.get_header_value("wr_appkey") == keys.bandAppKey &&
               req.get_header_value("wr_appsecret") == keys.bandAppSecret &&
               req.get_header_value("wr_channel") == keys.bandChannel;
    }

    void check(const httplib::Request& req, httplib::Response& res) {
        if (!keysMatch(req)) {
            res.status = 401;
            return res.set_content("application key refused", "text/plain; charset=utf-8");
        }
        const Json body = detail::parseJson(req.body);
        Json reply{{"success", 0}, {"returnValue", "no firmware"}};
        if (body.is_object() && idIs(body, "processorId", 1018) && idIs(body, "jobDispatchId", 6) &&
            idIs(body, "actionId", 0)) {
            // newData may come as an object or as text that itself holds JSON; text is parsed a
            // second time, so the log keeps the decoded form. A request without it is logged as
            // null.
            Json newData = body.value("newData", Json());
            if (newData.is_string()) newData = detail::parseJson(newData.get<std::string>());
            std::lock_guard lock(mutex);
            // Logged before the offer is looked at, so a check answered with "no firmware" counts
            // too.
            checks.push_back(newData);
            if (offered)
                reply = Json{{"success", 1},
                             {"returnValue",
                              {{"max_version_code", hex4(version)},
                               {"release_note", "1. 优化计步算法\n2. 修复已知问题"},
                               {"file_name", *offered}}}};
        } else {
            reply["returnValue"] = "unknown action";
        }
        // Bytes that are not valid UTF-8 are replaced in the output; the default handler would
        // throw here.
        res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json;charset=UTF-8");
    }

    void download(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        std::lock_guard lock(mutex);
        // Logged before anything is checked, so names answered with 404 appear in the log too.
        downloads.push_back(name);
        if (auto broken = cut.find(name); req.get_param_value("action") == "ade" && broken != cut.end()) {
            // The whole length announced; the provider stops short, and the server closes the connection.
            auto bytes = std::make_shared<const pf::Bytes>(broken->second);
            // The provider runs after this handler has returned and let go of the lock, so it
            // holds its own copy of the bytes; a later offer may replace the entry in cut
            // meanwhile.
            return res.set_content_provider(
                bytes->size(), "application/octet-stream",
                [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // With the default body an image has 16 + 4096 = 4112 bytes, so 4112 - 1024 =
                    // 3088 are sent. An image of kCutBytes or fewer sends none.
                    const std::size_t sent = bytes->size() > kCutBytes ? bytes->size() - kCutBytes : 0;
                    if (offset < sent)
                        sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, sent - offset);
                    return false;
                });
        }
        auto it = files.find(name);
        if (req.get_param_value("action") != "ade" || it == files.end()) {
            res.status = 404;
            return res.set_content("no such firmware", "text/plain; charset=utf-8");
        }
        res.set_content(std::string(it->second.begin(), it->second.end()), "application/octet-stream");
    }
};

FirmwareServer::FirmwareServer(const Keys& keys, std::shared_ptr<const Authority> authority)
    : impl_(std::make_shared<Impl>()) {
    impl_->keys = keys;
    impl_->authority = std::move(authority);
    offer(Image::Good);
}

// The handlers hold a plain pointer to Impl, so the host is stopped before impl_ is released.
FirmwareServer::~FirmwareServer() { stop(); }

pf::Result<void> FirmwareServer::start(int port) {
    Impl* impl = impl_.get();
    return impl->host.start(port, impl->authority, [impl](httplib::Server& server) {
        // The leading group is optional: both "/MyControllerJSON" and
        // "/rtring_s_new-watch/MyControllerJSON" match.
        server.Post(R"((/[^?]*)?/MyControllerJSON)",
                    [impl](const httplib::Request& req, httplib::Response& res) { impl->check(req, res); });
        server.Get(R"((/[^?]*)?/BLEFirmwareDownloadController)",
                   [impl](const httplib::Request& req, httplib::Response& res) { impl->download(req, res); });
    });
}

void FirmwareServer::stop() { impl_->host.stop(); }

int FirmwareServer::port() const { return impl_->host.port(); }

std::string FirmwareServer::base() const { return impl_->host.origin() + "/rtring_s_new-watch"; }

std::string FirmwareServer::fileName(Image image, std::uint16_t version) {
    const char* suffix = image == Image::Truncated   ? "_truncated"
                         : image == Image::Corrupted ? "_corrupted"
                         : image == Image::Cut       ? "_cut"
                                                     : "";
    return "band_fw_" + hex4(version) + suffix + ".bin";
}

void FirmwareServer::offer(Image image, std::uint16_t version, std::size_t bodyBytes) {
    // The version is also the seed, so offering the same version and size again gives the same
    // bytes. This is done before the lock is taken, to keep requests from waiting for it.
    const pf::Bytes good = firmware_image::make(version, bodyBytes, version);
    std::lock_guard lock(impl_->mutex);
    impl_->files[fileName(Image::Good, version)] = good;
    impl_->files[fileName(Image::Truncated, version)] = firmware_image::truncated(good);
    impl_->files[fileName(Image::Corrupted, version)] = firmware_image::corrupted(good);
    // Kept apart from files, so download takes the broken-off path for this name and image() finds
    // nothing under it.
    impl_->cut[fileName(Image::Cut, version)] = good;
    impl_->version = version;
    // Set under the same lock as the version and the images, so a check cannot pair one offer's
    // version with another's file name. Images of versions offered earlier stay available by name.
    impl_->offered = fileName(image, version);
}

void FirmwareServer::offerNothing() {
    std::lock_guard lock(impl_->mutex);
    // Only the offer goes: a client that already knows a file name can still download it.
    impl_->offered.reset();
}

bool FirmwareServer::offer(const std::string& word) {
    if (word == "none") {
        offerNothing();
        return true;
    }
    static const std::pair<const char*, Image> kWords[] = {
        {"good", Image::Good}, {"truncated", Image::Truncated}, {"corrupted", Image::Corrupted}, {"cut", Image::Cut}};
    for (const auto& [text, image] : kWords) {
        if (word == text) {
            // Uses the default version and body size, whatever was offered before.
            offer(image);
            return true;
        }
    }
    return false;
}

std::optional<pf::Bytes> FirmwareServer::image(const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->files.find(name);
    if (it == impl_->files.end()) return std::nullopt;
    return it->second;
}

std::vector<nlohmann::ordered_json> FirmwareServer::checks() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->checks;
}

std::vector<std::string> FirmwareServer::downloads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->downloads;
}

}  // namespace sandbox
