// What a person typed, read as a form reads it.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace Townpass {

// Whether a typed text holds nothing but white space (spaces, tabs, line breaks and the full-width space of a Chinese
// keyboard), the empty text included: where a screen asks for a text, such a text is none.
inline bool isBlank(std::string_view text) {
    constexpr std::string_view kFullWidthSpace = "\u3000";
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kFullWidthSpace.size()) == kFullWidthSpace) {
            i += kFullWidthSpace.size();
        } else if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace Townpass
