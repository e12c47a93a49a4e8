// The application's folders and small file helpers.
//
// Layout under the root:  Documents/  Library/  Library/Caches/  tmp/
// The bundle resources (what the application package ships) and the keychain
// folder are configured separately; by default the keychain folder is beside
// the root, so it survives the removal of the application's folders.
// Folders are created when asked for.
//
// The application's trees (the root and the keychain folder) are reached without following links: every file and
// folder in them is opened from the folder above the tree by descriptors (openat, O_NOFOLLOW). A link, or what is
// no folder where a folder should be, is no file to read (isNoFile); where a folder is made or a file written in its
// place it is first set aside (as setAside names it) and logged. Nothing in these trees is a link of the
// application's own. Paths elsewhere (the package's resources, a test's files) are opened as named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {

class AppPaths {
public:
    AppPaths();  // the default root of this user (see paths.cpp)
    explicit AppPaths(std::string root, std::string bundleResources = {}, std::string keychainFolder = {});

    // The current environment's folders.
    static const AppPaths& current();

    const std::string& root() const { return root_; }
    std::string documents() const;
    std::string library() const;
    std::string caches() const;
    std::string tmp() const;
    std::string bundleResources() const;
    std::string keychainFolder() const;
    // The trees reached without following links: the root and the keychain folder, as named (nothing is made).
    std::vector<std::string> trees() const { return {root_, keychain_}; }

    // `name` joined under a folder: documents() + "/" + name, and so on.
    std::string inDocuments(std::string_view name) const;
    std::string inLibrary(std::string_view name) const;
    std::string inBundle(std::string_view name) const;

private:
    std::string root_;
    std::string bundle_;
    std::string keychain_;
};

namespace fs {

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Makes the folder and any missing folder above it, each the owner's only (0700).
Result<void> createDirectories(const std::string& path);
// A file or a whole tree. A missing path is an error.
Result<void> removeItem(const std::string& path);
// Moves a file or folder, replacing what is at `to`.
Result<void> moveItem(const std::string& from, const std::string& to);
// A new empty folder of this process's own (owner-only) inside `parent`, named `prefix` + a unique suffix;
// `parent` is created when missing.
Result<std::string> makeUniqueFolder(const std::string& parent, std::string_view prefix);
// Moves a damaged file out of the way, keeping it: renamed to `path` + ".damaged" (".damaged-2", ... when that is
// taken). Returns the new path. A link is moved itself, never what it leads to; within the trees, a link or file in
// the place of one of the folders on the way is what is moved.
Result<std::string> setAside(const std::string& path);
// Whether an error of readFile or listDirectory says that what lies at the path is no file of the application's (a
// link, a folder where a file should be or the reverse, a device): what a store sets aside as it sets aside a damaged
// file. Within the trees setAside() then moves the link or file that stands in a folder's place.
bool isNoFile(const Error& error);
// Makes the regular file at `path` ready for a library that opens it by name (a database): its folders reached as
// readFile reaches them (a missing one is an error), what stands in its place that is no file set aside and logged,
// the file made empty when missing and `create`, and narrowed to its owner's only (0600) through its own
// descriptor when `narrow`.
// Returns the name by which the library reaches that file with no link on the way below the trees (the folder's
// real path and the file's name). Never follows a link at the file's own name where it writes or narrows, inside the
// trees or not; outside them a file only read (create and narrow false: a package's database, whoever installed it)
// is read where it stands, as readFile reads it.
Result<std::string> fileForLibrary(const std::string& path, bool create, bool narrow);
// Copies a file or a tree; fails when `to` exists.
Result<void> copyItem(const std::string& from, const std::string& to);
Result<Bytes> readFile(const std::string& path);
Result<std::string> readText(const std::string& path);
// Writes a temporary file beside `path`, flushes it and renames it over `path`,
// creating missing parent folders (within the trees, what is no file in its place is set aside first). `mode` is the new file's permission bits
// (the process umask applies): the owner's only unless a caller says otherwise.
Result<void> writeFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode = 0600);
Result<void> writeFileAtomic(const std::string& path, const Bytes& data, unsigned mode = 0600);
Result<void> writeFileAtomic(const std::string& path, std::string_view text, unsigned mode = 0600);
// Names of the entries (not paths), sorted.
Result<std::vector<std::string>> listDirectory(const std::string& path);
Result<std::uint64_t> fileSize(const std::string& path);
// `a` + "/" + `b`, without doubling the separator.
std::string join(std::string_view a, std::string_view b);

}  // namespace fs
}  // namespace pf
