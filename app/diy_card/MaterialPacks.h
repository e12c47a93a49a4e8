// Sticker and background packs: where each lies (Documents/CardMaterialFolder/<title>, CardBackgroundFolder/
// <title>, with its pictures and a "version" file), whether it is to be downloaded, the download and unpacking,
// and what a pack shows. A pack's title names its folder only when it is one path component; an archive is
// unpacked by the checked unzip into a folder of its own and takes the pack's place only once whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/diy_card/DesignMethods.h"
#include "platform/foundation/result.h"
#include "platform/net/http.h"
#include "platform/ui/view.h"

namespace Townpass::diy_card {

inline constexpr const char* kUserGroupTitle = "涂鸦";

std::string packRoot(PackKind kind);
// The pack's folder; an error (with the message to show) when its title is not one path component.
pf::Result<std::string> packFolder(PackKind kind, const PackRecord& pack);

// True when the local version is lower than the server's, both read as floating-point numbers ("1.10" is not
// lower than "1.9"'s server counterpart the other way round: 1.1 < 1.9).
bool versionIsOlder(const std::string& local, const std::string& server);

// The mark over a group button: New ("diy_new") when the pack is there with a lower version, Download
// ("diy_download") when its folder is missing, else None.
enum class PackMark { None, New, Download };
PackMark markFor(PackKind kind, const PackRecord& pack);
// What opening a group does: show the pack, or download it first.
bool needsDownload(PackKind kind, const PackRecord& pack);

// The pictures of a pack folder, sorted by name, without "__MACOSX" and "version".
std::vector<std::string> packEntries(const std::string& folder);

// Downloads the pack's archive and unpacks it in place of the pack's folder, with "version" written; `done` gets
// the folder, or the failure (a refused title, an archive that does not unpack). A failed download runs the
// common failure handler only (its toast) and removes what arrived; the folder stays as it was in every failure.
// With a `ring` view (held weakly), the unpacking's progress shows on its download indicator, which then goes.
using PackDone = std::function<void(const pf::Result<std::string>& folder)>;
void downloadPack(PackKind kind, const PackRecord& pack, PackDone done, pf::net::DownloadProgress progress = {},
                  std::weak_ptr<pf::ui::View> ring = {});

}  // namespace Townpass::diy_card
