// The pictures the sandbox makes for what its replies name (a set, a card face, a banner, the watch, an avatar): a
// ground in a colour of the path's own with the caption of what it shows written across it, so that a screen shot
// tells which picture stands where.
#pragma once

#include <functional>
#include <string>

namespace sandbox {

// The picture for `path` ("/img/banner/yearcard@2x.png") captioned `caption`: PNG, or JPEG for a path ending in .jpg
// or .jpeg. Its size follows what the path names: a banner 375 x 110 points, an avatar or a head 80 x 80, anything
// else card-shaped, 300 x 190; at the scale of an "@2x" or "@3x" ending, else 2.
std::string captionedPicture(const std::string& path, const std::string& caption);

// captionedPicture, kept in `folder` from one run to the next: a picture depends only on its path and caption (and
// on how pictures are drawn, kKeptPicturesVersion), and making one is a good part of the time a handset's first
// screen waits for. A kept file that is not a picture is made again; one that cannot be written is made again next
// time. The folder is kept as the application's trees are in the current environment (as the sandbox program runs
// it): a link or a file of another user in a picture's place is never read but set aside and the picture made again.
constexpr const char* kKeptPicturesVersion = "1";
std::function<std::string(const std::string& path, const std::string& caption)> keptCaptionedPictures(
    std::string folder);

class SealedServer;
// Serves the captioned picture on GET `path`, made at its first request and kept.
void serveCaptioned(SealedServer& server, const std::string& path, const std::string& caption);

}  // namespace sandbox
