#include "sandbox/pictures.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/crypto/crypto.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "sandbox/operator_server.h"

namespace sandbox {

std::string captionedPicture(const std::string& path, const std::string& caption) {
    std::string lowered = path;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool jpeg = lowered.ends_with(".jpg") || lowered.ends_with(".jpeg");
    const double scale = lowered.find("@3x.") != std::string::npos   ? 3
                         : lowered.find("@2x.") != std::string::npos ? 2
                         : lowered.find("/banner/") != std::string::npos ? 1
                                                                         : 2;
    pf::gfx::Size size{300, 190};
    if (lowered.find("banner") != std::string::npos) size = {375, 110};
    else if (lowered.find("avatar") != std::string::npos || lowered.find("head") != std::string::npos) size = {80, 80};

    unsigned hash = 2166136261u;
    for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const pf::gfx::Rgba ground{0.25 + (hash & 0xFF) / 512.0, 0.25 + ((hash >> 8) & 0xFF) / 512.0,
                               0.25 + ((hash >> 16) & 0xFF) / 512.0, 1};
    auto canvas = pf::gfx::Canvas::create(size, scale).value();
    canvas.fillRect({0, 0, size.width, size.height}, {1, 1, 1, 1});
    canvas.fillRoundedRect({0, 0, size.width, size.height}, std::min(size.width, size.height) / 12, ground);
    canvas.fillRect({0, size.height * 0.3, size.width, size.height * 0.4}, {0, 0, 0, 0.25});
    const double font = std::clamp(size.height * 0.16, 11.0, 24.0);
    canvas.drawText(caption, {6, (size.height - font * 1.4) / 2, size.width - 12, font * 1.4}, font, true, {1, 1, 1, 1},
                    pf::gfx::TextAlign::Center, 1);
    const pf::gfx::Image image = std::move(canvas).takeImage();
    // Made to be served at once: the quick PNG compression (a flat ground and a caption compress well either way).
    const pf::Bytes bytes =
        (jpeg ? pf::gfx::encodeJpeg(image, 0.85) : pf::gfx::encodePng(image, pf::gfx::PngCompression::Fast)).value();
    return std::string(bytes.begin(), bytes.end());
}

std::function<std::string(const std::string& path, const std::string& caption)> keptCaptionedPictures(
    std::string folder) {
    // Its parent named with no link in it from here on, and the folder itself kept under the rules of the trees
    // (platform/foundation/stored_files.h) of the environment there is: what stands in the folder's place or in a
    // picture's that is none of the sandbox's own (a link, a second name, another user's file or folder) is never
    // read or written through, and is set aside as the folder is made or the picture written again.
    std::error_code ec;
    std::filesystem::path named = std::filesystem::path(folder).lexically_normal();
    if (named.filename().empty()) named = named.parent_path();
    std::filesystem::create_directories(named.parent_path(), ec);
    if (auto parent = std::filesystem::canonical(named.parent_path(), ec); !ec) named = parent / named.filename();
    folder = named.string();
    if (pf::Environment* env = pf::Environment::currentIfAny()) {
        pf::fs::keepAsTree(*env, folder);
        (void)pf::fs::createDirectories(folder);
    } else {
        std::filesystem::create_directories(folder, ec);
    }
    return [folder = std::move(folder)](const std::string& path, const std::string& caption) {
        // Named by a digest of what the picture depends on, and no larger than a made one can be.
        constexpr std::size_t kLargest = 8 << 20;
        const std::string key = std::string(kKeptPicturesVersion) + "\n" + path + "\n" + caption;
        const std::string file = folder + "/" + pf::crypto::hex(pf::crypto::sha256(key));
        if (auto kept = pf::fs::readFileWithin(file, kLargest);
            kept && pf::gfx::sniffFormat(*kept) != pf::gfx::ImageFormat::Unknown)
            return std::string(kept->begin(), kept->end());
        std::string made = captionedPicture(path, caption);
        (void)pf::fs::writeFileAtomic(file, std::string_view(made));
        return made;
    };
}

void serveCaptioned(SealedServer& server, const std::string& path, const std::string& caption) {
    server.serveMade(path, [path, caption] { return captionedPicture(path, caption); });
}

}  // namespace sandbox
