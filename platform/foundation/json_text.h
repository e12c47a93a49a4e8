// JSON string escaping shared by every writer of JSON text.
#pragma once

#include <string>
#include <string_view>

namespace pf::text {

// Appends `text` escaped for the inside of a JSON string (no quotes): '"', '\\' and every control character are
// escaped; everything else, UTF-8 included, is copied as it is.
void appendJSONEscaped(std::string& out, std::string_view text);

}  // namespace pf::text
