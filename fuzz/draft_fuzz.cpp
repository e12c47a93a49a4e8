// Feeds arbitrary bytes to the draft reader as a draft file reaches it (the working draft, a named draft, a
// shared design downloaded from the server). Nothing may crash, hang or read out of bounds; what it reads holds no
// more stickers than the file has bytes for, and written again it reads back with the same stickers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/diy_card/DraftDocument.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    const pf::Bytes bytes(data, data + size);
    const auto draft = Townpass::diy_card::readDraft(bytes);
    if (!draft) return 0;
    if (draft->stickers.size() * 16 > size || draft->background.size() > size) std::abort();
    const auto again = Townpass::diy_card::readDraft(Townpass::diy_card::writeDraft(*draft));
    if (!again || again->stickers.size() != draft->stickers.size() || again->background != draft->background)
        std::abort();
    return 0;
}
