// A compact, versioned binary archive of values.
//
// Every kind of Value except Object round-trips as what it was: null, bool,
// integer, real, text, bytes, date, array, ordered dictionary and set of texts.
// The empty text stays distinct from null. Unarchiving never trusts its input:
// corrupt, truncated or over-deep data gives an error result.
#pragma once

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {

// Nesting deeper than this (arrays and dictionaries inside each other) is refused both ways.
inline constexpr int kArchiveMaxDepth = 256;

Result<Bytes> archive(const Value& value);
Result<Value> unarchive(const Bytes& data);
Result<Value> unarchive(const std::uint8_t* data, std::size_t size);

}  // namespace pf
