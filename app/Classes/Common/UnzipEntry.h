// The check every archive entry's name passes before anything is unpacked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Townpass {

// The relative path an archive entry may be written to, with "." segments and repeated slashes dropped;
// nullopt for a name that must not be written (empty, absolute, "..", backslash, drive letter, control
// characters). A trailing "/" (a folder entry) is kept.
std::optional<std::string> unzipEntryPath(std::string_view entryName);

}  // namespace Townpass
