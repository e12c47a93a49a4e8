// The application's own JSON writer (texts only, in the dictionary's own key order, no white space) and the
// reply normalisers that turn every scalar into text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/value.h"

using JSON = nlohmann::ordered_json;

namespace Townpass {

// A text, quoted and escaped as JSON requires.
std::string jsonStringWithString(std::string_view text);
// An object: pairs whose value gives no text (numbers, booleans, nulls, anything else) are left out.
std::string jsonStringWithDictionary(const JSON& dictionary);
// An array: elements that give no text are left out.
std::string jsonStringWithArray(const JSON& array);
// A text, object or array; none for every other value.
std::optional<std::string> jsonStringWithObject(const JSON& value);

// The library's JSON text of any value (`indent` < 0: one line), with each ill-formed UTF-8 piece replaced by
// U+FFFD: stored and outside values are written through this, never through a dump that throws.
std::string jsonDump(const JSON& value, int indent = -1);

// Every number (booleans included) becomes its text, every null the empty text, at every depth.
JSON checkForDict(const JSON& dictionary);
JSON checkForArray(const JSON& array);
JSON checkedResponseObject(const JSON& value);

// Parses bytes as JSON; none when they are not JSON, or are larger than kMaxReplyBytes or nested deeper than
// kMaxReplyDepth (Reply.h). Every reply and stored JSON file is read through it.
std::optional<JSON> jsonFromData(std::string_view data);

// The items of the first array followed by those of the second (either may be missing).
JSON dataArrayWithOldArray(const std::optional<JSON>& oldArray, const std::optional<JSON>& newArray);

// The text form of a number as the platform writes it: 12, 2.5, 1 for true, 0 for false.
std::string numberText(const JSON& number);

// Conversions between JSON and settings values (numbers keep their kind; binary becomes bytes).
pf::Value valueFromJSON(const JSON& json);
JSON jsonFromValue(const pf::Value& value);

}  // namespace Townpass
