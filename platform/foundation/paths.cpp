#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <limits>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <dirent.h>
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

// A file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A path split where links stop being followed: `base` is opened as named, each of `parts` below it by descriptor
// without following a link (within a tree: the tree's own folder and everything under it). Elsewhere the base is the
// path's folder and the one part its last name.
struct Split {
    std::string base;
    std::vector<std::string> parts;
    bool confined = false;
    // `base` and the first `count` parts joined.
    std::string upTo(std::size_t count) const {
        std::string out = base;
        for (std::size_t i = 0; i < count && i < parts.size(); ++i) out = fs::join(out, parts[i]);
        return out;
    }
};

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folders an environment keeps under the trees' rules besides AppPaths::trees() (fs::keepAsTree).
struct OtherTrees {
    std::vector<std::string> folders;
};

Split split(const std::string& path) {
    const stdfs::path p = stdfs::path(withoutTrailingSlashes(path)).lexically_normal();
    if (Environment* env = Environment::currentIfAny()) {
        std::vector<std::string> trees = env->paths().trees();
        if (const auto others = env->find<OtherTrees>()) trees.insert(trees.end(), others->folders.begin(), others->folders.end());
        for (const std::string& tree : trees) {
            const stdfs::path top = stdfs::path(withoutTrailingSlashes(tree)).lexically_normal();
            if (top.filename().empty()) continue;
            const stdfs::path rel = p.lexically_relative(top);
            if (rel.empty() || *rel.begin() == "..") continue;
            Split s;
            s.base = top.has_parent_path() ? top.parent_path().string() : std::string(".");
            s.parts.push_back(top.filename().string());
            for (const auto& part : rel)
                if (part != "." && !part.empty()) s.parts.push_back(part.string());
            s.confined = true;
            return s;
        }
    }
    Split s;
    s.base = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    if (!p.filename().empty()) s.parts.push_back(p.filename().string());
    return s;
}

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

enum class Kind { Nothing, File, Folder, Link, Other };

// What lies at `name` in the folder, not following a link.
Kind kindAt(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Nothing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

const char* said(Kind kind) {
    switch (kind) {
        case Kind::Nothing: return "nothing";
        case Kind::File: return "a file";
        case Kind::Folder: return "a folder";
        case Kind::Link: return "a link";
        case Kind::Other: break;
    }
    return "no file";
}

// The name by which a descriptor's file or folder is reached again (opened, its mode changed), whatever it is.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The folder's own name, with no link in it.
Result<std::string> realName(int folder, const std::string& shown) {
    char real[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink(procPath(folder).c_str(), real, PATH_MAX);
    if (n <= 0) return errnoError("cannot name the folder of", shown, n < 0 ? errno : ENOENT);
    return std::string(real, static_cast<std::size_t>(n));
}

// Removes `name` of the folder (a file, a link, or a folder with all it holds), never through a link.
Result<void> removeIn(int folder, const std::string& name, const std::string& shown) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) return {};
    if (errno != EISDIR && errno != EPERM) return errnoError("cannot remove", shown, errno);
    auto real = realName(folder, shown);
    if (!real) return real.error();
    std::error_code ec;
    stdfs::remove_all(fs::join(*real, name), ec);  // goes into no link
    if (ec) return fsError("cannot remove", shown, ec);
    return {};
}

// The set-aside name of `name` numbered `n` (1: "name.damaged", then "name.damaged-2"...).
std::string asideName(const std::string& name, int n) {
    return name + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
}

// The numbers of the copies of `name` set aside in the folder, lowest (oldest) first.
std::vector<int> asideNumbers(int folder, const std::string& name) {
    std::vector<int> out;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    const std::string stem = name + ".damaged";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view found = entry->d_name;
        if (!found.starts_with(stem) || !fs::isSetAside(found)) continue;
        const std::string_view rest = found.substr(stem.size());
        if (rest.empty()) out.push_back(1);
        else if (rest.size() <= 9 && rest[0] == '-') out.push_back(std::stoi(std::string(rest.substr(1))));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

// Renames `name` in the folder as setAside() does; `shown` is its path for messages. Each copy takes the number
// after the latest's, and of the copies before it the oldest go until kKeptAside are left with it.
Result<std::string> setAsideIn(int folder, const std::string& name, const std::string& shown) {
    std::vector<int> numbers = asideNumbers(folder, name);
    const std::string dir = stdfs::path(withoutTrailingSlashes(shown)).parent_path().string();
    const int next = numbers.empty() ? 1 : numbers.back() + 1;
    for (std::size_t i = 0; i + fs::kKeptAside <= numbers.size(); ++i) {
        const std::string old = asideName(name, numbers[i]);
        auto removed = removeIn(folder, old, fs::join(dir, old));
        log(fs::join(dir, old) + ", the oldest copy set aside of " + name + ", " +
            (removed ? std::string("removed") : "cannot be removed: " + removed.error().message));
    }
    const std::string aside = asideName(name, next);
    if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0 &&
        ((errno != EINVAL && errno != ENOSYS) || ::renameat(folder, name.c_str(), folder, aside.c_str()) != 0))
        return errnoError("cannot set aside", shown, errno);
    if (shown.ends_with(name)) return shown + aside.substr(name.size());
    return fs::join(dir, aside);
}

// The same, logged with what was found there (`found`, else what lies there).
Result<void> setAsideFound(int folder, const std::string& name, const std::string& shown, const std::string& wanted,
                           std::string found = {}) {
    if (found.empty()) found = said(kindAt(folder, name));
    auto aside = setAsideIn(folder, name, shown);
    log(shown + " is " + found + " where " + wanted + " should be; " +
        (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message));
    if (!aside) return aside.error();
    return {};
}

// Within the trees: the file or folder of the descriptor, when its owner (this process's user) lacks `need` of its
// mode (a mode of 000: a folder it cannot go through, a file it cannot read), made its owner's only (a folder 0700,
// a file 0600, as keepOwnerOnly makes them), logged. What another user owns is left as it is.
void usableByOwner(int fd, mode_t need, const std::string& shown) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & need) == need || st.st_uid != ::geteuid()) return;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) return;
    const mode_t mode = folder ? 0700 : 0600;
    char was[8];
    std::snprintf(was, sizeof was, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (::chmod(procPath(fd).c_str(), mode) != 0) {
        log(shown + " cannot be used for its mode (" + was + ") nor made its owner's only: " + std::strerror(errno));
        return;
    }
    log(shown + " could not be " + (folder ? "gone through" : "read") + " for its mode (" + was +
        "); made its owner's only again");
}

// Opens the base and the first `count` parts as folders, each part by descriptor without following a link. With
// `make`, a missing folder is made (0700) and what stands in a folder's place (a link, a file) is set aside and
// logged first. On failure `stopped`, when given, names the part that is no folder.
Result<Descriptor> openFolders(const Split& s, std::size_t count, bool make, std::string* stopped = nullptr) {
    Descriptor folder(::open(s.base.c_str(), kFolderFlags));
    if (folder.get() < 0) {
        if (make && errno == ENOENT) {
            if (auto made = fs::createDirectories(s.base); !made) return made.error();
            folder = Descriptor(::open(s.base.c_str(), kFolderFlags));
        }
        if (folder.get() < 0) return errnoError("cannot open folder", s.base, errno);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = s.parts[i];
        const std::string at = s.upTo(i + 1);
        if (name == "..") return errnoError("cannot open folder", at, EINVAL);
        Descriptor next(::openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        int err = next.get() < 0 ? errno : 0;
        std::string foreign;  // within the trees, what the folder found is when it is none of the application's
        if (struct stat st {}; next.get() >= 0 && s.confined && ::fstat(next.get(), &st) == 0) {
            foreign = fs::notOwn(st, true);
            if (!foreign.empty()) next = Descriptor(), err = EPERM;
        }
        if (next.get() < 0) {
            const bool noFolder = err == ELOOP || err == ENOTDIR || !foreign.empty();
            if (!make || (err != ENOENT && !noFolder)) {
                if (stopped && noFolder) *stopped = at;
                if (!foreign.empty())
                    return makeError(at + " is " + foreign + ": no folder of the application's", EPERM,
                                     ErrorDomain::System);
                return errnoError("cannot open folder", at, err);
            }
            if (noFolder)
                if (auto aside = setAsideFound(folder.get(), name, at, "a folder", foreign); !aside)
                    return aside.error();
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return errnoError("cannot create folder", at, errno);
            next = Descriptor(::openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
            if (next.get() < 0) return errnoError("cannot open folder", at, errno);
        }
        if (s.confined) usableByOwner(next.get(), 0700, at);
        folder = std::move(next);
    }
    return folder;
}

// The folder that holds the path's last part, and that part.
struct Placed {
    Descriptor folder;
    std::string name;
    Split split;
};

Result<Placed> place(const std::string& path, bool make, std::string* stopped = nullptr) {
    Split s = split(path);
    if (s.parts.empty()) return errnoError("no file at", path, EISDIR);
    auto folder = openFolders(s, s.parts.size() - 1, make, stopped);
    if (!folder) return folder.error();
    std::string name = s.parts.back();
    return Placed{std::move(*folder), std::move(name), std::move(s)};
}

// A regular file of the folder, opened with `flags` after it is checked: within the trees never through a link at
// its name and never a file with a second name (a hard link), made usable by its owner first; never larger than
// `limit`. What fails a check is an error isNoFile() knows.
Result<Descriptor> openRegular(const Placed& at, const std::string& path, int flags,
                               std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    Descriptor handle(::openat(at.folder.get(), at.name.c_str(), O_PATH | O_CLOEXEC | (at.split.confined ? O_NOFOLLOW : 0)));
    if (handle.get() < 0) return errnoError("cannot open", path, errno);
    struct stat st {};
    if (::fstat(handle.get(), &st) != 0) return errnoError("cannot open", path, errno);
    if (S_ISLNK(st.st_mode)) return errnoError("cannot open", path, ELOOP);
    if (!S_ISREG(st.st_mode)) return errnoError("cannot open", path, S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
    if (const std::string foreign = at.split.confined ? fs::notOwn(st) : std::string(); !foreign.empty())
        return makeError(path + " is " + foreign + ": no file of the application's", st.st_nlink > 1 ? EMLINK : EPERM,
                         ErrorDomain::System);
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return makeError(path + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                             std::to_string(limit) + " it may: not read",
                         EFBIG, ErrorDomain::System);
    if (at.split.confined) usableByOwner(handle.get(), (flags & O_ACCMODE) == O_RDONLY ? 0400 : 0600, path);
    // Opened again through the descriptor: the very file checked, whatever was put at its name meanwhile.
    Descriptor fd(::open(procPath(handle.get()).c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) return errnoError("cannot open", path, errno);
    return fd;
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

std::string AppPaths::keychainFolder() const { return ensured(keychain_); }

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
    if (const Split s = split(path); s.confined) return openFolders(s, s.parts.size(), false).ok();
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

bool isNoFile(const Error& error) {
    if (error.domain != ErrorDomain::System) return false;
    return error.code == ELOOP || error.code == EISDIR || error.code == ENOTDIR || error.code == ENODEV ||
           error.code == EMLINK || error.code == EPERM || error.code == EFBIG;
}

std::string notOwn(const struct stat& found, bool folder) {
    if (S_ISLNK(found.st_mode)) return "a link";
    if (S_ISDIR(found.st_mode) != folder || (!folder && !S_ISREG(found.st_mode)))
        return S_ISDIR(found.st_mode) ? "a folder" : S_ISREG(found.st_mode) ? "a file" : "no file";
    if (!folder && found.st_nlink > 1) return "a file with " + std::to_string(found.st_nlink) + " names (a hard link)";
    if (found.st_uid != ::geteuid())
        return std::string(folder ? "a folder" : "a file") + " of another user (" + std::to_string(found.st_uid) + ")";
    return {};
}

bool isSetAside(std::string_view name) {
    const auto at = name.rfind(".damaged");
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view rest = name.substr(at + 8);
    if (rest.empty()) return true;
    return rest.size() > 1 && rest[0] == '-' &&
           std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<void> createDirectories(const std::string& path) {
    if (const Split s = split(path); s.confined) {
        auto folder = openFolders(s, s.parts.size(), true);
        if (!folder) return folder.error();
        return {};
    }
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
    std::string stopped;
    auto at = place(path, false, &stopped);
    if (!at && !stopped.empty()) {
        // A link or a file where one of the folders on the way should be.
        Split s = split(stopped);
        auto folder = openFolders(s, s.parts.size() - 1, false);
        if (!folder) return folder.error();
        return setAsideIn(folder->get(), s.parts.back(), stopped);
    }
    if (!at) return at.error();
    return setAsideIn(at->folder.get(), at->name, path);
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

Result<Bytes> readFile(const std::string& path) { return readFileWithin(path, kReadLimit); }

Result<Bytes> readFileWithin(const std::string& path, std::uint64_t limit) {
    auto at = place(path, false);
    if (!at) return at.error();
    auto opened = openRegular(*at, path, O_RDONLY, limit);
    if (!opened) return opened.error();
    Bytes out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(opened->get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError("cannot read", path, errno);
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > limit)  // grown past the bound while read
            return makeError(path + " holds more than the " + std::to_string(limit) + " bytes it may: not read", EFBIG,
                             ErrorDomain::System);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Result<std::string> readText(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes.ok()) return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

Result<void> writeFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    auto at = place(path, true);
    if (!at) return at.error();
    const int folder = at->folder.get();
    static std::atomic<unsigned> counter{0};
    const std::string tempName = at->name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const char* temp = tempName.c_str();
    const int fd = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) return errnoError("cannot create", path + ".tmp", errno);
    auto fail = [&](const char* what) -> Result<void> {
        const int err = errno;
        ::close(fd);
        ::unlinkat(folder, temp, 0);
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
        ::unlinkat(folder, temp, 0);
        return errnoError("cannot write", path, err);
    }
    // Within the trees, what stands where the file goes and is none of the application's (a folder, a link, a file
    // with a second name or of another user) is set aside first; a rename replaces a link itself, never what it leads
    // to.
    if (struct stat st {}; at->split.confined && ::fstatat(folder, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const std::string found = notOwn(st); !found.empty()) {
            if (auto aside = setAsideFound(folder, at->name, path, "a file of its own", found); !aside) {
                ::unlinkat(folder, temp, 0);
                return aside.error();
            }
        }
    }
    if (::renameat(folder, temp, folder, at->name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(folder, temp, 0);
        return errnoError("cannot replace", path, err);
    }
    return {};
}

namespace {

// The regular file at `path` ready to be opened with `flags`, as fileForLibrary describes; its folder and its
// descriptor.
struct Ready {
    Placed at;
    Descriptor fd;
};

Result<Ready> readyFile(const std::string& path, bool create, bool narrow, int flags, bool makeFolders = false) {
    auto at = place(path, makeFolders);
    if (!at) return at.error();
    const int folder = at->folder.get();
    // Another name of the same file may lie anywhere, another user's file is theirs: nothing is written through
    // either, nor its mode changed. A file outside the trees that is only read (the package's, which another user
    // installed) is read where it stands, as readFile reads it: never set aside.
    const bool onlyRead = !at->split.confined && !create && !narrow && (flags & O_ACCMODE) == O_RDONLY;
    if (struct stat found {}; !onlyRead && ::fstatat(folder, at->name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        if (const std::string foreign = fs::notOwn(found); !foreign.empty())
            if (auto aside = setAsideFound(folder, at->name, path, "a file of its own", foreign); !aside)
                return aside.error();
    if (create) {
        Descriptor made(::openat(folder, at->name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (made.get() < 0 && errno != EACCES) return errnoError("cannot open", path, errno);
    }
    auto fd = openRegular(*at, path, flags);
    if (!fd) return fd.error();
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return errnoError("cannot open", path, errno);
    if (narrow && (st.st_mode & 077) != 0 && ::fchmod(fd->get(), st.st_mode & 0700) != 0)
        return errnoError("cannot make its owner's only:", path, errno);
    return Ready{std::move(*at), std::move(*fd)};
}

}  // namespace

Result<std::string> fileForLibrary(const std::string& path, bool create, bool narrow) {
    auto ready = readyFile(path, create, narrow, create ? O_RDWR : O_RDONLY);
    if (!ready) return ready.error();
    // The folder's own name, with no link in it, for a library that opens by name.
    auto real = realName(ready->at.folder.get(), path);
    if (!real) return real.error();
    return join(*real, ready->at.name);
}

void keepAsTree(Environment& env, const std::string& folder) {
    auto others = std::make_shared<OtherTrees>();
    if (const auto before = env.find<OtherTrees>()) *others = *before;
    others->folders.push_back(withoutTrailingSlashes(folder));
    env.set(std::move(others));
}

Result<int> openForWriting(const std::string& path, int flags) {
    auto ready = readyFile(path, true, true, flags, true);
    if (!ready) return ready.error();
    return ready->fd.release();
}

Result<void> writeFileAtomic(const std::string& path, const Bytes& data, unsigned mode) {
    return writeFileAtomic(path, data.data(), data.size(), mode);
}

Result<void> writeFileAtomic(const std::string& path, std::string_view text, unsigned mode) {
    return writeFileAtomic(path, text.data(), text.size(), mode);
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
    if (const Split s = split(path); s.confined) {
        auto folder = openFolders(s, s.parts.size(), false);
        if (!folder) return folder.error();
        // A descriptor that reads the folder, reached through the one that found it.
        const int fd = ::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errnoError("cannot list", path, errno);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            return errnoError("cannot list", path, err);
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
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
