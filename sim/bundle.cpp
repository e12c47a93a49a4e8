/*
 * Gives the application its bundle details and its named pictures from the current environment's
 * package. For the pictures, the folder's file names are first reduced to one file for each name,
 * the one of the highest scale. Those files are then read and checked, and only after all of them
 * are in memory does a second loop hand them to the UI with their sizes and a decoder to run
 * later. The environment has to be in place before either function is called.
 */
#include "sim/bundle.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/LaunchServices.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/render.h"

namespace sim {
namespace {

struct PictureFile {
    std::string name;  // what the application asks for
    int scale = 1;
};

// "NAME.png", "NAME@2x.png", "NAME@3x.png": the picture's name and scale; nothing for any other file.
std::optional<PictureFile> pictureFile(const std::string& file) {
    constexpr std::string_view kPng = ".png";
    // The comparison includes equality, so a file called just ".png" has no name and is passed
    // over.
    if (file.size() <= kPng.size() || !file.ends_with(kPng)) return std::nullopt;
    std::string stem = file.substr(0, file.size() - kPng.size());
    int scale = 1;
    for (int s : {2, 3}) {
        const std::string suffix = "@" + std::to_string(s) + "x";
        if (stem.ends_with(suffix)) {
            stem.resize(stem.size() - suffix.size());
            scale = s;
            break;
        }
    }
    // Reached by a name such as "@2x.png", where nothing is left once the suffix is gone.
    if (stem.empty()) return std::nullopt;
    return PictureFile{std::move(stem), scale};
}

}  // namespace

void installPackageBundle() { pf::Bundle::install(pf::env().get<Townpass::shell::DeploymentSettings>().bundle); }

pf::Result<std::size_t> installPackagePictures() {
    const std::string folder = pf::env().paths().inBundle("images");
    // A missing folder counts as zero pictures, not as a failure.
    if (!pf::fs::isDirectory(folder)) return std::size_t{0};
    auto entries = pf::fs::listDirectory(folder);
    if (!entries) return pf::makeError("cannot read the package's pictures in " + folder + ": " + entries.error().message);
    // Each name at its highest scale: the file's path and scale.
    std::map<std::string, std::pair<std::string, int>> chosen;
    for (const std::string& entry : *entries) {
        auto picture = pictureFile(entry);
        if (!picture) continue;
        auto [at, added] = chosen.try_emplace(picture->name, entry, picture->scale);
        if (!added && at->second.second < picture->scale) at->second = {entry, picture->scale};
    }
    // Names are counted, not files: three scales of one picture count once.
    if (chosen.size() > kMaxPackagePictures)
        return pf::makeError("the package has more than " + std::to_string(kMaxPackagePictures) + " pictures in " + folder);
    std::map<std::string, std::pair<pf::Bytes, int>> read;
    for (const auto& [name, file] : chosen) {
        const std::string path = pf::fs::join(folder, file.first);
        auto size = pf::fs::fileSize(path);
        if (!size) return pf::makeError("cannot read the package's picture " + path + ": " + size.error().message);
        // Asked before reading, so that an oversized file is never loaded.
        if (*size > kMaxPackagePictureBytes)
            return pf::makeError("the package's picture " + path + " is larger than " +
                                 std::to_string(kMaxPackagePictureBytes / 1024) + " KiB");
        auto bytes = pf::fs::readFile(path);
        if (!bytes) return pf::makeError("cannot read the package's picture " + path + ": " + bytes.error().message);
        // The file can change between the size query and the read, so the bytes actually held are
        // measured too.
        if (bytes->size() > kMaxPackagePictureBytes) return pf::makeError("the package's picture " + path + " grew while it was read");
        if (pf::gfx::sniffFormat(*bytes) != pf::gfx::ImageFormat::Png)
            return pf::makeError("the package's picture " + path + " is not a PNG");
        read.emplace(name, std::pair{std::move(*bytes), file.second});
    }
    // Each is decoded when first drawn; its size, from the file's header, is known at once.
    for (auto& [name, file] : read) {
        const double scale = file.second;
        // Has to come before the bytes are moved into the decoder below. A picture of 90 by 60
        // pixels at scale 3 is provided as 30 by 20.
        const auto pixels = pf::gfx::pngPixelSize(file.first);
        if (!pixels) return pf::makeError("the package's picture " + name + " cannot be read: " + pixels.error().message);
        pf::ui::provideNamedImage(name, {pixels->first / scale, pixels->second / scale}, scale,
                                  [bytes = std::move(file.first), scale] {
                                      return pf::gfx::decodePng(bytes, scale).valueOr(pf::gfx::Image());
                                  });
    }
    return read.size();
}

}  // namespace sim
