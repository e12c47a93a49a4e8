// The band's firmware: the version check, the image download and the update.
#include "app/band/link/SmartBandHandler.h"

namespace Townpass::band {

// Not offered yet: no check finds a newer image.
void SmartBandHandler::checkVersionShowHUD(bool /*showHUD*/, std::function<void(bool newer)> done) {
    if (done) done(false);
}

void SmartBandHandler::startDownloadBin(const std::string& /*address*/) {}

}  // namespace Townpass::band
