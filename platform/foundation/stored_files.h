// The rules every file of the application's trees (AppPaths::trees) is kept under, beside paths.h's helpers.
//
// - A folder or file of the trees that its owner (this process's user) cannot go through or read for its mode (000)
//   is made its owner's only (0700, 0600) as it is reached, logged: a mode taken away never costs what it holds,
//   whichever store reads first.
// - No file of the trees has a second name (a hard link) of the application's making: one that has is no file of the
//   application's (readFile's error says isNoFile), never read, written through (writeFileAtomic and fileForLibrary
//   set it aside first) nor changed in mode (keepOwnerOnly sets it aside).
// - Every file is read under a size bound (readFile: kReadLimit; a store names its own with readFileWithin): a larger
//   one is not read (isNoFile) and its store sets it aside.
// - What setAside() moves away is kept no longer than needed: of one name the latest kKeptAside copies, the oldest
//   removed (logged) when another is set aside; each takes the number after the latest's. It is never content:
//   whoever lists a folder to show what it holds leaves out what isSetAside() names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf::fs {

// What readFile reads at most: far past any file the application writes.
inline constexpr std::uint64_t kReadLimit = 64ull << 20;
// The copies of one name that setAside() keeps.
inline constexpr int kKeptAside = 3;

// readFile under the bound `limit`.
Result<Bytes> readFileWithin(const std::string& path, std::uint64_t limit);
// Whether `name` (a folder's entry) is one that setAside() made: "x.damaged", "x.damaged-2"...
bool isSetAside(std::string_view name);

}  // namespace pf::fs
