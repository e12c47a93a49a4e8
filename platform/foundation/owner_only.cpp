#include "platform/foundation/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace stdfs = std::filesystem;

namespace pf::fs {

std::size_t keepOwnerOnly(const std::string& path) {
    std::size_t changed = 0;
    std::vector<std::string> links;
    auto keep = [&](const stdfs::path& p, const stdfs::file_status& status) {
        if (stdfs::is_symlink(status)) {
            // One set aside already is left where it is.
            if (p.filename().string().find(".damaged") == std::string::npos) links.push_back(p.string());
            return;
        }
        const bool folder = stdfs::is_directory(status);
        if (!folder && !stdfs::is_regular_file(status)) return;  // sockets, devices: left as they are
        const auto wanted = folder ? stdfs::perms::owner_all : stdfs::perms::owner_read | stdfs::perms::owner_write;
        if (status.permissions() == wanted) return;
        // Changed where it lies, never through a link put there meanwhile.
        if (::fchmodat(AT_FDCWD, p.c_str(), static_cast<mode_t>(wanted), AT_SYMLINK_NOFOLLOW) != 0)
            log("cannot make " + p.string() + " its owner's only: " + std::strerror(errno));
        else ++changed;
    };
    std::error_code ec;
    const stdfs::file_status top = stdfs::symlink_status(path, ec);
    if (ec || !stdfs::exists(top)) return 0;
    keep(path, top);
    // A folder's mode is made right before the folder is gone through (a folder its owner could not read is then
    // read); the iterator does not go into a link.
    if (stdfs::is_directory(top)) {
        for (auto it = stdfs::recursive_directory_iterator(path, stdfs::directory_options::skip_permission_denied, ec);
             !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code statusError;
            const stdfs::file_status status = it->symlink_status(statusError);
            if (!statusError) keep(it->path(), status);
        }
        if (ec) log("cannot go through " + path + ": " + ec.message());
    }
    for (const auto& link : links) {
        auto aside = setAside(link);
        log(link + " is a link, which nothing here makes; " +
            (aside ? "set aside as " + *aside : "cannot set it aside: " + aside.error().message));
    }
    return changed;
}

}  // namespace pf::fs
