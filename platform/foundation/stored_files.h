// The rules every file of the application's trees (AppPaths::trees) is kept under, beside paths.h's helpers.
//
// - A folder or file of the trees that its owner (this process's user) cannot go through or read for its mode (000)
//   is made its owner's only (0700, 0600) as it is reached, logged: a mode taken away never costs what it holds,
//   whichever store reads first.
// - No file of the trees has a second name (a hard link) of the application's making, and every file and folder of
//   them is its owner's (this process's user's): one that has a second name or another owner is no file of the
//   application's (readFile's error says isNoFile), never read, written through (writeFileAtomic, fileForLibrary
//   and openForWriting set it aside first) nor changed in mode (keepOwnerOnly sets it aside). notOwn() is the one
//   check of what a file or folder found there is.
// - Every file is read under a size bound (readFile: kReadLimit; a store names its own with readFileWithin): a larger
//   one is not read (isNoFile) and its store sets it aside.
// - What setAside() moves away is kept no longer than needed: of one name the latest kKeptAside copies, the oldest
//   removed (logged) when another is set aside; each takes the number after the latest's. It is never content:
//   whoever lists a folder to show what it holds leaves out what isSetAside() names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {
class Environment;
}

namespace pf::fs {

// What readFile reads at most: far past any file the application writes.
inline constexpr std::uint64_t kReadLimit = 64ull << 20;
// The copies of one name that setAside() keeps.
inline constexpr int kKeptAside = 3;

// The file at `path` made ready as fileForLibrary(path, true, true) makes it, its missing folders made (what stands in
// its place and is none of the application's set aside first, logged; made when missing; a mode taken away made
// right; narrowed to 0600),
// opened with `flags` (O_WRONLY or O_RDWR, with O_TRUNC or O_APPEND): its descriptor, which the caller closes. For a
// file written as it goes (a log).
Result<int> openForWriting(const std::string& path, int flags);
// Keeps `folder` (named with no link in it) under the trees' rules in `env`, as AppPaths::trees() are: the
// simulator's own data folder, which holds the application's trees beside files of its own. The trees listed first
// take the paths inside them.
void keepAsTree(Environment& env, const std::string& folder);
// readFile under the bound `limit`.
Result<Bytes> readFileWithin(const std::string& path, std::uint64_t limit);
// Why what `found` describes (as found without following a link) is no file of the trees' own, in words for the log:
// a link, not of the kind wanted (a folder where a file should be, a device...), a file with a second name (a hard
// link), or what another user owns; "" when it is a regular file (a folder, with `folder`) of this process's user.
std::string notOwn(const struct stat& found, bool folder = false);
// Whether `name` (a folder's entry) is one that setAside() made: "x.damaged", "x.damaged-2"...
bool isSetAside(std::string_view name);

}  // namespace pf::fs
