// Downloaded materials: the per-user material folder, unpacking archives with a progress ring, the mobile-data
// warning before a large download, the bought designs, full addresses from server paths, and view borders.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/UnzipEntry.h"
#include "app/Classes/Tools/DownloadIndicator.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/ui/view.h"

namespace Townpass {

inline const SettingKey<pf::Value> kUserBuyProdIdLstKey{"kUserBuyProdIdLstKey"};  // a set or a list of texts


// Documents/CardMaterialFolder/UserMaterialFolder/<user id>; a visitor who is not signed in gets its
// "_____notlogin_____" sub-folder, created here. Creation errors are ignored.
std::string userMaterialFolder();

// Unpacks every entry of the archive into the destination folder (synchronously, on the calling thread),
// overwriting files there. Each entry's name is checked before anything is written: absolute names, "..",
// backslashes, drive letters, links and names that would resolve outside the folder make the whole archive
// refused, with nothing written. With a view, its download indicator shows the percentage of entries done.
// The completion runs exactly once: with true after the last entry, with false when the archive cannot be
// opened, holds no entries, is refused or cannot be written; the indicator is removed in every case.
using UnzipCompletion = std::function<void(bool succeeded)>;
pf::Result<void> unzipFromZipPath(const std::string& zipPath, const std::string& tOPath,
                                  const pf::ui::ViewPtr& showProgressToView, UnzipCompletion complete);

// The view's download indicator: the last one among its subviews, or a new one (tag 100000, theme colour,
// side = view height - 10, centred horizontally, 5 points from the top, round).
std::shared_ptr<DownloadIndicator> addDownloadIndicatorToView(const pf::ui::ViewPtr& view);

// Runs the callback at once on Wi-Fi; otherwise after the user confirms the mobile-data warning.
void notifyWifiWithConfirmBlock(std::function<void()> block);

// The identifiers of the designs the user has bought; empty when none are stored.
pf::TextSet userBoughtProductIDSet();

// A server path made into a full address: image paths (by extension) on the image server, others on the
// operator's server. The empty text stays empty.
std::string checkURLStringForString(std::string_view path);

// A banner's page address ("webUrl") with the user id and device identifier appended as P1 and P2. P3, once
// the session token, is always "-1": the token never goes into an address.
std::string urlStrFromSliderDict(const pf::Value& sliderDict);

// Borders.
void addGrayBorderToView(pf::ui::View& view);
void addBorderToView(pf::ui::View& view, float withWidth, const pf::ui::Color& andColor);

}  // namespace Townpass
