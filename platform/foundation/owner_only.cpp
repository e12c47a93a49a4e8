#include "platform/foundation/owner_only.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/log.h"

namespace stdfs = std::filesystem;

namespace pf::fs {

std::size_t keepOwnerOnly(const std::string& path) {
    std::size_t changed = 0;
    auto keep = [&changed](const stdfs::path& p, const stdfs::file_status& status) {
        const bool folder = stdfs::is_directory(status);
        if (!folder && !stdfs::is_regular_file(status)) return;  // links, sockets, devices: left as they are
        const auto wanted = folder ? stdfs::perms::owner_all : stdfs::perms::owner_read | stdfs::perms::owner_write;
        if (status.permissions() == wanted) return;
        std::error_code ec;
        stdfs::permissions(p, wanted, stdfs::perm_options::replace, ec);
        if (ec) log("cannot make " + p.string() + " its owner's only: " + ec.message());
        else ++changed;
    };
    std::error_code ec;
    const stdfs::file_status top = stdfs::symlink_status(path, ec);
    if (ec || !stdfs::exists(top)) return 0;
    keep(path, top);
    if (!stdfs::is_directory(top)) return changed;
    // A folder's mode is made right before the folder is gone through (a folder its owner could not read is then
    // read).
    for (auto it = stdfs::recursive_directory_iterator(path, stdfs::directory_options::skip_permission_denied, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        const stdfs::file_status status = it->symlink_status(statusError);
        if (!statusError) keep(it->path(), status);
    }
    if (ec) log("cannot go through " + path + ": " + ec.message());
    return changed;
}

}  // namespace pf::fs
