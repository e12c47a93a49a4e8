/*
 * Unpacks downloaded archives into a folder and holds the helpers around them: the user's material
 * folder, the progress ring, the mobile-data prompt, bought design ids, server addresses and
 * borders. Unpacking walks the archive twice. The first pass checks every entry's name and kind
 * and collects the cleaned paths; the second visits the entries in the same order, resolves each
 * path against the real destination and writes it. Errors travel up as results to
 * unzipFromZipPath, which logs them, takes the ring away and tells the completion.
 */
#include "app/Classes/Common/Materials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <array>
#include <filesystem>
#include <vector>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"


namespace stdfs = std::filesystem;

namespace Townpass {

std::string userMaterialFolder() {
    const std::string uid = currentUserID();
    std::string folder = pf::AppPaths::current().inDocuments("CardMaterialFolder/UserMaterialFolder");
    folder = pf::fs::join(folder, uid);
    // The per-user bound setting decides here, not the user id. This folder is returned whether or
    // not it exists; unpack creates its own destination.
    if (TownpassPlartform::setting(Townpass::perUserKey(kISUserBound))) return folder;
    folder = pf::fs::join(folder, "_____notlogin_____");
    if (!pf::fs::isDirectory(folder)) (void)pf::fs::createDirectories(folder);
    return folder;
}

// ---- Unpacking

std::optional<std::string> unzipEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    // Read as unsigned, bytes from 0x80 up pass, so UTF-8 names are accepted.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
    std::string out;
    // Empty and "." segments are dropped: "a//./b/" becomes "a/b/". A ".." refuses the whole name
    // instead of being resolved, so "a/../b" is refused although it would stay inside.
    for (const std::string& segment : pf::text::split(name, "/")) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += segment;
    }
    // A name such as "./" leaves no segment and is refused, so a returned path is never empty and
    // unpack may call back() on it.
    if (out.empty()) return std::nullopt;
    // The slash dropped with the empty last segment is put back, because unpack tells folders from
    // files by it.
    if (name.back() == '/') out += '/';
    return out;
}

namespace {

struct ArchiveCloser {
    void operator()(void* archive) const {
        if (archive) unzClose(archive);
    }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

struct Entry {
    std::string path;  // checked relative path; a trailing "/" marks a folder
};

constexpr unsigned kHostUnix = 3;

// The current entry's name and whether its kind may be unpacked (a file or a folder, never a link or a device).
pf::Result<Entry> currentEntry(unzFile archive) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return pf::makeError("unreadable archive entry");
    // The first call only learns the name's length, the second fills the string. The extra byte in
    // the size is the string's own terminator, where minizip writes its closing zero.
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size() + 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return pf::makeError("unreadable archive entry");
    // The high byte of this field names the system that made the entry. For Unix the upper 16 bits
    // of the external attributes hold the file mode; a type of 0 means none was recorded and
    // passes as an ordinary entry.
    if ((info.version >> 8) == kHostUnix) {
        const unsigned type = (info.external_fa >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return pf::makeError("archive entry is a link or a special file: " + name);
    }
    auto path = unzipEntryPath(name);
    if (!path) return pf::makeError("archive entry name is not allowed: " + name);
    return Entry{*path};
}

// Compares whole path components, so "/a/bc" is not inside "/a/b" as a text prefix would suggest.
// The root counts as inside itself; resolvedTarget excludes that case separately.
bool isInside(const stdfs::path& root, const stdfs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

// The entry's place, resolved through any links already on disk, when it lies inside the root.
pf::Result<stdfs::path> resolvedTarget(const stdfs::path& root, const std::string& relative) {
    std::error_code ec;
    // The part of the path that exists is resolved through its links and the rest is appended, so
    // this also works for files and folders not yet created.
    const stdfs::path target = stdfs::weakly_canonical(root / relative, ec);
    if (ec || !isInside(root, target) || target == root)
        return pf::makeError("archive entry resolves outside the folder: " + relative);
    return target;
}

pf::Result<void> writeCurrentEntry(unzFile archive, const stdfs::path& target) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return pf::makeError("cannot read archive entry");
    struct stat st {};
    // A link whose own target is missing can still stand here after resolving. It is removed so
    // that a new file takes its place, and O_NOFOLLOW makes the open fail if the last component is
    // a link after all. The mode 0600 applies only when the file is created.
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(target.c_str());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        unzCloseCurrentFile(archive);
        return pf::makeError("cannot write " + target.string());
    }
    std::array<char, 64 * 1024> buffer;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next round starts
        // at offset 40000 with 25536 left.
        for (int done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += static_cast<int>(w);
        }
        if (!ok) break;
    }
    // Closing can report a write error that the writes themselves did not, so its result counts
    // too.
    if (::close(fd) != 0) ok = false;
    // Closing the entry also checks its CRC.
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
    if (!ok) return pf::makeError("cannot unpack " + target.string());
    return {};
}

pf::Result<void> unpack(const std::string& zipPath, const std::string& toPath,
                        const std::shared_ptr<DownloadIndicator>& indicator) {
    // The owner closes the archive on every return below.
    Archive archive(unzOpen64(zipPath.c_str()));
    if (!archive) return pf::makeError("cannot open archive " + zipPath);
    unzFile zf = archive.get();

    // Every name is checked before anything is written.
    std::vector<Entry> entries;
    int rc = unzGoToFirstFile(zf);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        auto entry = currentEntry(zf);
        if (!entry) return entry.error();
        entries.push_back(std::move(entry.value()));
    }
    // A complete walk ends with exactly this code; any other means the entry list could not be
    // read to its end.
    if (rc != UNZ_END_OF_LIST_OF_FILE) return pf::makeError("damaged archive " + zipPath);
    if (entries.empty()) return pf::makeError("archive holds no entries: " + zipPath);

    if (auto made = pf::fs::createDirectories(toPath); !made) return made.error();
    std::error_code ec;
    // The folder must exist before it can be made canonical, and it must be canonical because
    // isInside compares it with resolved targets.
    const stdfs::path root = stdfs::canonical(toPath, ec);
    if (ec) return pf::makeError("no destination folder " + toPath);

    const std::size_t count = entries.size();
    // entries[i] describes the archive's current entry only while both advance together, so
    // nothing in this loop may skip an entry without stepping the archive as well. The first
    // failure ends the loop, and entries written before it stay on disk.
    rc = unzGoToFirstFile(zf);
    for (std::size_t i = 0; i < count; ++i, rc = unzGoToNextFile(zf)) {
        if (rc != UNZ_OK) return pf::makeError("damaged archive " + zipPath);
        const std::string& path = entries[i].path;
        const bool folder = path.back() == '/';
        auto target = resolvedTarget(root, folder ? path.substr(0, path.size() - 1) : path);
        if (!target) return target.error();
        // Folders made the owner's only, as every file written here.
        const stdfs::path folderPath = folder ? target.value() : target.value().parent_path();
        if (!pf::fs::createDirectories(folderPath.string())) return pf::makeError("cannot create folder for " + path);
        if (!folder) {
            // The folders on the way, made just now or found, may not lead outside either.
            if (const auto parentPath = stdfs::path(path).parent_path(); !parentPath.empty())
                if (auto parent = resolvedTarget(root, parentPath.string()); !parent) return parent.error();
            if (auto written = writeCurrentEntry(zf, target.value()); !written) return written;
        }
        // Counts entries, not bytes, rounded down: three entries report 33, 66 and 100.
        const int percent = static_cast<int>((i + 1) * 100 / count);
        pf::log(std::to_string(percent));
        if (indicator) indicator->updateWithTotalBytes(100, percent);
    }
    return {};
}

}  // namespace

pf::Result<void> unzipFromZipPath(const std::string& zipPath, const std::string& tOPath,
                                  const pf::ui::ViewPtr& showProgressToView, UnzipCompletion complete) {
    const auto indicator = showProgressToView ? addDownloadIndicatorToView(showProgressToView) : nullptr;
    auto result = unpack(zipPath, tOPath, indicator);
    if (!result) pf::log("unzip: " + result.error().message);
    // The ring goes before the completion runs, so a completion that starts another unpacking in
    // the same view does not pick up the finished ring.
    if (indicator) indicator->removeFromSuperview();
    if (complete) complete(result.ok());
    return result;
}

std::shared_ptr<DownloadIndicator> addDownloadIndicatorToView(const pf::ui::ViewPtr& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    // Searched from the end and by type, so repeated calls for one view share its ring instead of
    // stacking new ones.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto existing = std::dynamic_pointer_cast<DownloadIndicator>(*it)) return existing;
    const pf::ui::Rect bounds = view->frame();
    // Only the frame's size matters: a view 300 wide and 50 high gets a ring of side 40 at x 130,
    // y 5.
    const double side = bounds.height() - 10;
    auto indicator = std::make_shared<DownloadIndicator>(pf::ui::Rect{(bounds.width() - side) / 2, 5, side, side},
                                                         DownloadIndicator::Kind::Mixed);
    indicator->setTag(DownloadIndicator::kTag);
    indicator->strokeColor = colorWithHexString("fe8703");
    indicator->fillColor = colorWithHexString("fe8703");
    view->addSubview(indicator);
    indicator->loadIndicator();
    // Half the width as corner radius turns the square into a circle.
    indicator->layer().cornerRadius = indicator->frame().width() / 2;
    indicator->layer().masksToBounds = true;
    return indicator;
}

// ---- Downloads, bought designs, addresses

void notifyWifiWithConfirmBlock(std::function<void()> block) {
    // On Wi-Fi the block has run by the time this returns; otherwise it is handed to the alert as
    // the action of its continue button, so callers must put what depends on it inside the block.
    if (Townpass::sharedState().isWifi) {
        if (block) block();
        return;
    }
    loadMessage("系统检测到您没有连接到WIFI网络，该操作可能会消耗一定的流量，确定继续吗？", "取消", AlertHandler{}, "继续",
                std::move(block));
}

pf::TextSet userBoughtProductIDSet() {
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kUserBuyProdIdLstKey)) return {};
    const pf::Value stored = TownpassPlartform::setting(kUserBuyProdIdLstKey);
    // Both stored forms are read. From a list, elements that are not texts are skipped and
    // duplicates merge; a value of any other kind gives the empty set.
    if (stored.isSet()) return stored.asSet();
    pf::TextSet out;
    if (stored.isArray())
        for (const auto& v : stored.asArray())
            if (v.isString()) out.insert(v.asString());
    return out;
}

namespace {
constexpr std::string_view kImageExtensions[] = {
    "png", "jpg", "bmp", "iff", "ilbm", "tiff", "tif", "jpeg", "gif", "mng", "xpm", "psd", "psp", "ufo", "xcf",
    "pcx", "ppm", "ps",  "eps", "pdf",  "ai",   "fh",  "swf",  "fla", "svg", "wmf", "dxf", "cgm", "webp"};

// The base followed by the path, with one slash where a base ending in "/" meets a path beginning with one
// ("https://h/" and "/Home/Nav/206" give "https://h/Home/Nav/206", not a "//" path the server does not serve).
std::string joinBaseAndPath(const std::string& base, std::string_view path) {
    if (!base.empty() && base.back() == '/' && !path.empty() && path.front() == '/') path.remove_prefix(1);
    return base + std::string(path);
}
}  // namespace

std::string checkURLStringForString(std::string_view path) {
    if (path.empty()) return {};
    const std::string fixed = pf::text::replaceAll(path, "/usercontent\\", "/usercontent/");
    const auto settings = pf::env().getShared<AppSettings>();
    const auto dot = fixed.rfind('.');
    // The extension is what follows the last dot, compared in lower case: "/a/B.PNG" goes to the
    // image server, while "/Home/Nav/206" has no dot and goes to the operator's.
    if (pf::text::utf16Length(fixed) > 3 && dot != std::string::npos) {
        const std::string extension = pf::text::toLowerAscii(std::string_view(fixed).substr(dot + 1));
        for (auto known : kImageExtensions)
            if (extension == known) return joinBaseAndPath(settings->imageServerBase, fixed);
    }
    return joinBaseAndPath(settings->operatorBase, fixed);
}

std::string urlStrFromSliderDict(const pf::Value& sliderDict) {
    if (sliderDict.isNull()) return {};
    std::string url = sliderDict["webUrl"].stringOr();
    const std::string uid = currentUserID();
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "P1=" + (uid.empty() ? std::string("-1") : uid) + "&P2=" + UUIDFromVendor() + "&P3=-1";
    return url;
}

void addGrayBorderToView(pf::ui::View& view) { addBorderToView(view, 0.25f, pf::ui::Color::white(0.892, 1)); }

void addBorderToView(pf::ui::View& view, float withWidth, const pf::ui::Color& andColor) {
    view.layer().borderWidth = withWidth;
    view.layer().borderColor = andColor;
}

}  // namespace Townpass
