// JSON string escaping shared by every writer of JSON text.
#pragma once

#include <string>
#include <string_view>

namespace pf::text {

// Appends `text` escaped for the inside of a JSON string (no quotes): '"', '\\' and every control character are
// escaped; well-formed UTF-8 is copied as it is, and each ill-formed piece of it (a byte that starts nothing, or
// the longest start of a sequence that is cut short) becomes one U+FFFD, as the JSON library's replacing dump does.
void appendJSONEscaped(std::string& out, std::string_view text);

}  // namespace pf::text
