// The band's firmware server on loopback, over HTTPS (sandbox/host/authority.h): the version check, a plain JSON POST
// to "MyControllerJSON" in the band cloud's form (the application headers "wr_appkey", "wr_appsecret" and
// "wr_channel" checked, HTTP 401 otherwise; processorId / jobDispatchId / actionId 1018 / 6 / 0), and the images,
// GET "BLEFirmwareDownloadController?action=ade&name=NAME" (404 for a name it does not serve). Both are served under
// any path below its origin.
//
// It serves three images of the offered version, made deterministically (firmware_receiver.h): a good one, a
// truncated one (cut short, its header unchanged) and a corrupted one (one body byte changed), named
// "band_fw_VVVV.bin", "band_fw_VVVV_truncated.bin" and "band_fw_VVVV_corrupted.bin" (VVVV the version as four
// hexadecimal digits); and, as "band_fw_VVVV_cut.bin", the good image's download broken off: its whole length
// announced, the connection closed kCutBytes before its end. The check offers one of them, chosen by `offer` (the
// good one at first): {"success":1,
// "returnValue":{"max_version_code":"VVVV","release_note":...,"file_name":...}}; with none offered it answers
// {"success":0,"returnValue":"no firmware"}. The server holds no digest or signature of its images.
//
// Handlers run on the server's worker threads. All public members are thread safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "sandbox/host/authority.h"
#include "sandbox/keys.h"

namespace sandbox {

class FirmwareServer {
public:
    enum class Image { Good, Truncated, Corrupted, Cut };
    static constexpr std::uint16_t kVersion = 0x0106;
    static constexpr std::size_t kBodyBytes = 4096;
    static constexpr std::size_t kCutBytes = 1024;  // what the broken-off download leaves unsent

    explicit FirmwareServer(const Keys& keys, std::shared_ptr<const Authority> authority = nullptr);
    ~FirmwareServer();
    FirmwareServer(const FirmwareServer&) = delete;
    FirmwareServer& operator=(const FirmwareServer&) = delete;

    pf::Result<void> start(int port = 0);
    void stop();
    int port() const;
    // "https://127.0.0.1:PORT/rtring_s_new-watch": the settings' firmware base.
    std::string base() const;

    // What the check offers from now on: one of the images (of `version`, with `bodyBytes` of body), or nothing.
    void offer(Image image, std::uint16_t version = kVersion, std::size_t bodyBytes = kBodyBytes);
    void offerNothing();
    // "good", "truncated", "corrupted", "cut" or "none"; false for another word.
    bool offer(const std::string& word);
    // The bytes it serves under a name (none when it serves nothing by that name).
    std::optional<pf::Bytes> image(const std::string& name) const;
    static std::string fileName(Image image, std::uint16_t version = kVersion);

    // The "newData" of every version check received, and the names of the images asked for, in order.
    std::vector<nlohmann::ordered_json> checks() const;
    std::vector<std::string> downloads() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sandbox
