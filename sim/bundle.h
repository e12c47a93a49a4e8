// The application's bundle as a handset's system provides it: read from the package's deployment file
// (app/resources/deployment.json, "bundle") and installed before the application starts, with the package's own
// pictures (app/resources/images/).
#pragma once

#include <cstddef>

#include "platform/foundation/result.h"

namespace sim {

// Installs the current environment's package bundle (`pf::Bundle::main()`): its display name, name, short
// version, build number and identifier.
void installPackageBundle();

// The most pictures the package's images/ folder may hold, and the largest file of one.
inline constexpr std::size_t kMaxPackagePictures = 256;
inline constexpr std::size_t kMaxPackagePictureBytes = 1024 * 1024;

// Provides the package's pictures to the application (`pf::ui::provideNamedImage`): each "NAME.png",
// "NAME@2x.png" or "NAME@3x.png" in the images/ folder beside the deployment file as NAME, decoded by the one
// picture decoder at the scale its name says (of several scales of one name, the highest) when the application
// first asks for it (decoding all of them took a fifth of the start). Other files are left alone, and a package
// without the folder has no pictures. The files are read now and bounded in number and size; a file over the bounds,
// unreadable or not a PNG (by its signature) is an error that names it, and then nothing is provided; a PNG whose
// data then does not decode shows nothing. Returns how many pictures it provided.
pf::Result<std::size_t> installPackagePictures();

}  // namespace sim
