#include "platform/foundation/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

namespace stdfs = std::filesystem;

namespace pf::fs {

std::size_t keepOwnerOnly(const std::string& path) {
    std::size_t changed = 0;
    std::vector<std::pair<std::string, std::string>> strangers;  // each with what it is
    // Whether what lies at `p` is kept (its mode made right); what is none of the application's is set aside below.
    auto keep = [&](const stdfs::path& p, const stdfs::file_status& status) {
        // One set aside already is left where it is.
        const bool setAside = isSetAside(p.filename().string());
        const bool folder = stdfs::is_directory(status);
        if (!folder && !stdfs::is_regular_file(status) && !stdfs::is_symlink(status)) return true;  // sockets, devices
        // A link, a file with another name (a hard link) or what another user owns may be anyone's: its mode is
        // never changed.
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return false;
        if (const std::string foreign = notOwn(st, folder); !foreign.empty()) {
            if (!setAside) strangers.emplace_back(p.string(), foreign);
            return false;
        }
        const auto wanted = folder ? stdfs::perms::owner_all : stdfs::perms::owner_read | stdfs::perms::owner_write;
        if (status.permissions() == wanted) return true;
        // Changed where it lies, never through a link put there meanwhile.
        if (::fchmodat(AT_FDCWD, p.c_str(), static_cast<mode_t>(wanted), AT_SYMLINK_NOFOLLOW) != 0)
            log("cannot make " + p.string() + " its owner's only: " + std::strerror(errno));
        else ++changed;
        return true;
    };
    std::error_code ec;
    const stdfs::file_status top = stdfs::symlink_status(path, ec);
    if (ec || !stdfs::exists(top)) return 0;
    // A folder's mode is made right before the folder is gone through (a folder its owner could not read is then
    // read); the iterator does not go into a link, nor into a folder that is not kept.
    if (keep(path, top) && stdfs::is_directory(top)) {
        for (auto it = stdfs::recursive_directory_iterator(path, stdfs::directory_options::skip_permission_denied, ec);
             !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code statusError;
            const stdfs::file_status status = it->symlink_status(statusError);
            if (!statusError && !keep(it->path(), status)) it.disable_recursion_pending();
        }
        if (ec) log("cannot go through " + path + ": " + ec.message());
    }
    for (const auto& [stranger, what] : strangers) {
        auto aside = setAside(stranger);
        log(stranger + " is " + what + ", which nothing here makes; " +
            (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message));
    }
    return changed;
}

}  // namespace pf::fs
