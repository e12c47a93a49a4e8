// Feeds arbitrary bytes to the band cloud's replies as the road hands them on: the body opened as a band-server
// body (texts holding JSON expanded in place), then read by the parser of every band cloud method. Nothing may
// crash, hang or take unbounded memory; the ranking page and the day's records keep to their bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/band/link/BandCloudMethods.h"
#include "fuzz/fuzz_environment.h"

namespace {

template <class... M>
void parseWithEach(const Townpass::Reply& reply, Townpass::MethodList<M...>) {
    ((void)Townpass::call_detail::parse<M>(reply), ...);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::makeEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Townpass::band;
    const Townpass::Reply reply(
        Townpass::Network::jsonObjectFromData(std::string_view(reinterpret_cast<const char*>(data), size)));
    parseWithEach(reply, BandLinkMethods{});
    if (auto page = BandRankPage::parse(reply); page && page->size() > kMaxRankPageRows) __builtin_trap();
    if (auto day = BandDayDownload::parse(reply); day && day->records.size() > kMaxDayRecords) __builtin_trap();
    return 0;
}
