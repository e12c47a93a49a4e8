// Feeds arbitrary bytes to the reply opener as a sealed operator reply would reach it. The first byte picks the
// way in: 0 seals the rest first (so that any text reaches the JSON reader and the normaliser behind the seal),
// anything else hands the bytes to the opener as they came (noise, bad Base64, a wrong key). Nothing may crash,
// hang or take unbounded memory; what opens is an object, a list or null, and reads through the reply type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Reply.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::makeEnvironment();
    Townpass::AppSettings settings;
    settings.bodyKey = "fuzz-body-key-0123456789";
    Townpass::AppSettings::install(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    pf::Bytes body;
    if (data[0] == 0) {
        auto sealed = Townpass::encryptForString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        if (!sealed) return 0;
        body.assign(sealed->begin(), sealed->end());
    } else {
        body.assign(data + 1, data + size);
    }
    auto opened = Townpass::Network::openSealedReply(body);
    if (!opened) return 0;
    if (!(opened->is_object() || opened->is_array() || opened->is_null())) __builtin_trap();
    const Townpass::Reply reply(std::move(*opened));
    (void)reply.result();
    (void)reply.msgText("token");
    (void)Townpass::jsonStringWithObject(*reply.value());
    return 0;
}
