// Feeds arbitrary bytes to the reader of the simulator's kept band (sim/band_state.h): the bounded parser and every
// field's check. Nothing may crash, hang or take unbounded memory; a state that is taken is written back as it was
// read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/band_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = sim::readBandState(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state) return 0;
    const std::string written = sim::writeBandState(*state);
    auto again = sim::readBandState(written);
    if (!again || sim::writeBandState(*again) != written) std::abort();
    return 0;
}
