// The application's folders and small file helpers.
//
// Layout under the root:  Documents/  Library/  Library/Caches/  tmp/
// The bundle resources (what the application package ships) and the keychain
// folder are configured separately; by default the keychain folder is beside
// the root, so it survives the removal of the application's folders.
// Folders are created when asked for.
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
// taken). Returns the new path.
Result<std::string> setAside(const std::string& path);
// Copies a file or a tree; fails when `to` exists.
Result<void> copyItem(const std::string& from, const std::string& to);
Result<Bytes> readFile(const std::string& path);
Result<std::string> readText(const std::string& path);
// Writes a temporary file beside `path`, flushes it and renames it over `path`,
// creating missing parent folders. `mode` is the new file's permission bits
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
