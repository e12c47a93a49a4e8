/*
 * Decides from a pack's folder on disk whether it must be fetched, and fetches it. The folder's
 * "version" file is the only record of what is installed: downloadPack writes it, markFor and
 * needsDownload compare it with the server's version. A download is unpacked in a temporary folder
 * first and then moved to the path packFolder gives.
 */
#include "app/diy_card/MaterialPacks.h"

#include <cstdlib>
#include <filesystem>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/diy_card/DesignFiles.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"

namespace Townpass::diy_card {
namespace {

std::string versionFile(const std::string& folder) { return pf::fs::join(folder, "version"); }

}  // namespace

std::string packRoot(PackKind kind) {
    return documentPath(kind == PackKind::Material ? "CardMaterialFolder" : "CardBackgroundFolder");
}

pf::Result<std::string> packFolder(PackKind kind, const PackRecord& pack) {
    // A refused title returns its error here, before any path is built from it.
    const std::string title = PF_TRY(checkedComponent(pack.title));
    return pf::fs::join(packRoot(kind), title);
}

bool versionIsOlder(const std::string& local, const std::string& server) {
    // Text that does not start with a number reads as 0, and equal versions are not older.
    return std::strtod(local.c_str(), nullptr) < std::strtod(server.c_str(), nullptr);
}

PackMark markFor(PackKind kind, const PackRecord& pack) {
    auto folder = packFolder(kind, pack);
    if (!folder || !pf::fs::isDirectory(*folder))
        return kind == PackKind::Material && pack.title == kUserGroupTitle ? PackMark::None : PackMark::Download;
    // A local "1.2" against the server's "1.3" gives New; a version file that cannot be read gives
    // no mark.
    auto local = pf::fs::readText(versionFile(*folder));
    if (local && versionIsOlder(*local, pack.materialVersion)) return PackMark::New;
    return PackMark::None;
}

bool needsDownload(PackKind kind, const PackRecord& pack) {
    auto folder = packFolder(kind, pack);
    // Without a valid folder name there is nowhere to unpack to.
    if (!folder) return false;
    if (!pf::fs::isDirectory(*folder)) return true;
    auto local = pf::fs::readText(versionFile(*folder));
    return local && versionIsOlder(*local, pack.materialVersion);
}

std::vector<std::string> packEntries(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that cannot be listed gives an empty list, not an error.
    if (auto names = pf::fs::listDirectory(folder))
        for (const std::string& name : *names)
            if (name != "__MACOSX" && name != "version" && !pf::fs::isSetAside(name)) out.push_back(name);
    return out;
}

void downloadPack(PackKind kind, const PackRecord& pack, PackDone done, pf::net::DownloadProgress progress,
                  std::weak_ptr<pf::ui::View> ring) {
    auto folder = packFolder(kind, pack);
    if (!folder) return done(folder.error());
    // Each download gets its own folder, so two running at once do not mix their files.
    auto staging = pf::fs::makeUniqueFolder(pf::AppPaths::current().tmp(), "pack-");
    if (!staging) return done(staging.error());
    const std::string archive = pf::fs::join(*staging, "pack.zip");
    const std::string version = pack.materialVersion;
    Network::downloadWithURLString(
        checkURLStringForString(pack.zipUrl), archive,
        [archive, staging = *staging, target = *folder, version, done, ring](const pf::net::DownloadReply&) {
            const std::string unpacked = pf::fs::join(staging, "pack");
            // Set through a reference by unzip's callback, so the result counts only if that
            // callback runs before unzip returns.
            bool whole = false;
            (void)pf::fs::createDirectories(unpacked);
            (void)unzipFromZipPath(archive, unpacked, ring.lock(), [&whole](bool ok) { whole = ok; });
            // Starts as a failure, so an archive that did not unpack reports this error without
            // any further step.
            pf::Result<void> placed = pf::makeError("the pack's archive does not unpack");
            // Written before the move, so the pack arrives at its place with its version already
            // in it.
            if (whole) placed = pf::fs::writeFileAtomic(versionFile(unpacked), std::string_view(version));
            if (whole && placed) {
                if (pf::fs::exists(target)) (void)pf::fs::removeItem(target);
                (void)pf::fs::createDirectories(std::filesystem::path(target).parent_path().string());
                placed = pf::fs::moveItem(unpacked, target);
            }
            (void)pf::fs::removeItem(staging);
            // The temporary folder is removed before `done` runs, on success and failure alike.
            if (!placed) return done(placed.error());
            done(target);
        },
        std::move(progress), nullptr,
        // The toast is the common failure handler's; what arrived of the archive goes with its folder.
        [staging = *staging](const pf::net::NetError&) { (void)pf::fs::removeItem(staging); });
}

}  // namespace Townpass::diy_card
