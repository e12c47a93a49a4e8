// Stand-ins for the steps the band's connection and synchronisation and the watch's card commands provide, until
// they are joined: each completes at once with the outcome of a band that cannot be reached.
#include <functional>
#include <optional>
#include <string>

#include "app/band/link/SmartBandHandler.h"

namespace Townpass::band {

void readWatchCardNumber(std::function<void(const std::optional<std::string>& cardNo)> done) {
    if (done) done(std::nullopt);
}

void SmartBandHandler::connectBandAndPrepare(std::function<void(bool ok)> done) {
    if (done) done(false);
}

void SmartBandHandler::addBandCardNumberToServer() {}

}  // namespace Townpass::band
