// UTF-8 validation: what a platform's "decode as UTF-8 text" accepts; and the encoding of one code point.
#pragma once

#include <string>
#include <string_view>

namespace pf::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// Appends the code point `cp` (at most U+10FFFF; the caller keeps surrogates out) as UTF-8.
void appendUtf8(std::string& out, unsigned cp);

}  // namespace pf::text
