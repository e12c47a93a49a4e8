// Feeds arbitrary bytes to the store lookup's reader as the store's reply body reaches it. Nothing may crash,
// hang or take unbounded memory; a version it reads is a text of the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/account_cards/StoreLookup.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto version = Townpass::account_cards::parseStoreLookup(body);
    if (version && version->size() > size) std::abort();
    return 0;
}
