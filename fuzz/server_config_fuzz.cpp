// Feeds arbitrary bytes to the server-configuration reader as an opened reply would reach it: parsed, normalised
// and read by the method's parser. Nothing may crash, hang or take unbounded memory; a configuration it accepts
// has every member a text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "app/shell/ServerConfig.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    auto json = Townpass::jsonFromData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    const Townpass::Reply reply(Townpass::checkedResponseObject(*json));
    (void)Townpass::shell::ServerConfigQuery::parse(reply);
    return 0;
}
