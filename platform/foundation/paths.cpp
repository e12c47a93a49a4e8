#include "platform/foundation/paths.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace pf {

namespace {

Error fsError(const std::string& what, const std::string& path, std::error_code ec) {
    return makeError(what + " " + path + ": " + ec.message(), ec.value(), ErrorDomain::System);
}

Error errnoError(const std::string& what, const std::string& path, int err) {
    return fsError(what, path, std::error_code(err, std::generic_category()));
}

std::string ensured(const std::string& path) {
    (void)fs::createDirectories(path);
    return path;
}

std::string defaultBase() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    std::string base = (home && *home) ? home : stdfs::temp_directory_path(ec).string();
    if (base.empty()) base = "/tmp";
    return fs::join(base, ".local/share/townpass");
}

}  // namespace

AppPaths::AppPaths() : AppPaths(fs::join(defaultBase(), "Application")) {}

AppPaths::AppPaths(std::string root, std::string bundleResources, std::string keychainFolder)
    : root_(std::move(root)), bundle_(std::move(bundleResources)), keychain_(std::move(keychainFolder)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    if (bundle_.empty()) bundle_ = "app/resources";
    if (keychain_.empty()) {
        // Beside the root, not inside it.
        stdfs::path parent = stdfs::path(root_).parent_path();
        keychain_ = fs::join(parent.empty() ? std::string(".") : parent.string(), "Keychain");
    }
}

const AppPaths& AppPaths::current() { return Environment::current().paths(); }

std::string AppPaths::documents() const { return ensured(fs::join(root_, "Documents")); }
std::string AppPaths::library() const { return ensured(fs::join(root_, "Library")); }
std::string AppPaths::caches() const { return ensured(fs::join(root_, "Library/Caches")); }
std::string AppPaths::tmp() const { return ensured(fs::join(root_, "tmp")); }
std::string AppPaths::bundleResources() const { return bundle_; }

std::string AppPaths::keychainFolder() const {
    if (!fs::isDirectory(keychain_)) {
        (void)fs::createDirectories(keychain_);
        ::chmod(keychain_.c_str(), 0700);
    }
    return keychain_;
}

std::string AppPaths::inDocuments(std::string_view name) const { return fs::join(documents(), name); }
std::string AppPaths::inLibrary(std::string_view name) const { return fs::join(library(), name); }
std::string AppPaths::inBundle(std::string_view name) const { return fs::join(bundle_, name); }

namespace fs {

std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    const bool aSlash = out.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash) out.pop_back();
    else if (!aSlash && !bSlash) out += '/';
    out += b;
    return out;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

Result<void> createDirectories(const std::string& path) {
    std::error_code ec;
    if (stdfs::is_directory(path, ec)) return {};
    // Each missing folder, from the top down, made the owner's only; those already there are left as they are.
    stdfs::path made;
    for (const auto& part : stdfs::path(path)) {
        made /= part;
        if (stdfs::is_directory(made, ec)) continue;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("cannot create folder", path, errno);
    }
    if (!stdfs::is_directory(path, ec)) return errnoError("not a folder:", path, ENOTDIR);
    return {};
}

Result<std::string> makeUniqueFolder(const std::string& parent, std::string_view prefix) {
    if (auto made = createDirectories(parent); !made) return made.error();
    std::string pattern = join(parent, std::string(prefix) + "XXXXXX");
    if (!::mkdtemp(pattern.data())) return errnoError("cannot create a folder in", parent, errno);
    return pattern;
}

Result<std::string> setAside(const std::string& path) {
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (exists(aside)) continue;
        if (::rename(path.c_str(), aside.c_str()) != 0) return errnoError("cannot set aside", path, errno);
        return aside;
    }
    return errnoError("cannot set aside", path, EEXIST);
}

Result<void> removeItem(const std::string& path) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(path, ec))) return errnoError("cannot remove", path, ENOENT);
    stdfs::remove_all(path, ec);
    if (ec) return fsError("cannot remove", path, ec);
    return {};
}

Result<void> moveItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(from, ec))) return errnoError("cannot move", from, ENOENT);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    // rename() will not put a folder over a non-empty folder nor cross file systems.
    // Whatever is at `to` is set aside until the move has worked, and put back if it fails.
    std::string aside;
    if (stdfs::exists(stdfs::symlink_status(to, ec))) {
        aside = to + ".replaced-" + std::to_string(::getpid());
        std::error_code ignore;
        stdfs::remove_all(aside, ignore);
        if (::rename(to.c_str(), aside.c_str()) != 0) return errnoError("cannot replace", to, errno);
    }
    auto done = [&]() -> Result<void> {
        std::error_code ignore;
        if (!aside.empty()) stdfs::remove_all(aside, ignore);
        return {};
    };
    if (::rename(from.c_str(), to.c_str()) == 0) return done();
    if (auto r = copyItem(from, to); !r.ok()) {
        if (!aside.empty()) ::rename(aside.c_str(), to.c_str());
        return r;
    }
    stdfs::remove_all(from, ec);
    return done();
}

Result<void> copyItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(to, ec))) return errnoError("cannot copy over", to, EEXIST);
    if (stdfs::is_directory(from, ec)) {
        stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    } else {
        stdfs::copy_file(from, to, ec);
    }
    if (ec) {
        std::error_code ignore;
        stdfs::remove_all(to, ignore);
        return fsError("cannot copy", from, ec);
    }
    return {};
}

Result<Bytes> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errnoError("cannot open", path, errno);
    Bytes out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return errnoError("cannot read", path, err);
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

Result<std::string> readText(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes.ok()) return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

Result<void> writeFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    const stdfs::path target(path);
    if (target.has_parent_path()) {
        if (auto r = createDirectories(target.parent_path().string()); !r.ok()) return r;
    }
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errnoError("cannot create", temp, errno);
    auto fail = [&](const char* what) -> Result<void> {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return errnoError(what, path, err);
    };
    auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return errnoError("cannot write", path, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return errnoError("cannot replace", path, err);
    }
    return {};
}

Result<void> writeFileAtomic(const std::string& path, const Bytes& data, unsigned mode) {
    return writeFileAtomic(path, data.data(), data.size(), mode);
}

Result<void> writeFileAtomic(const std::string& path, std::string_view text, unsigned mode) {
    return writeFileAtomic(path, text.data(), text.size(), mode);
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
    std::error_code ec;
    stdfs::directory_iterator it(path, ec), end;
    if (ec) return fsError("cannot list", path, ec);
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
        if (ec) return fsError("cannot list", path, ec);
        names.push_back(it->path().filename().string());
    }
    if (ec) return fsError("cannot list", path, ec);
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::uint64_t> fileSize(const std::string& path) {
    std::error_code ec;
    auto n = stdfs::file_size(path, ec);
    if (ec) return fsError("cannot measure", path, ec);
    return static_cast<std::uint64_t>(n);
}

}  // namespace fs
}  // namespace pf
