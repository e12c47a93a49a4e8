// Action URLs come from other applications and from web pages: any bytes must parse without failing, and what
// is read must hold the parser's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/shell/ActionURL.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = Townpass::shell::parseActionURL(text);
    if (!url) return 0;
    if (url->action.empty()) std::abort();
    if (url->authFlag != "0" && url->authFlag != "1") std::abort();
    for (char c : url->action + url->ID)
        if (c >= 'a' && c <= 'z') std::abort();
    return 0;
}
