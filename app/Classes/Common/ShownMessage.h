// A text from outside (a server's message) as a person is shown it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Townpass {

// The longest text an alert or a toast shows, in characters (UTF-16 units). A longer one, as a server may send in
// its message, is cut there with "…" before it reaches a view; the alert also shows no more lines of it than the
// screen holds.
inline constexpr std::size_t kMaxShownMessageLength = 500;
std::string shownMessage(std::string_view message);

}  // namespace Townpass
