// UTF-8 validation: what a platform's "decode as UTF-8 text" accepts.
#pragma once

#include <string_view>

namespace pf::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace pf::text
