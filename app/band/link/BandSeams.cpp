// Stand-ins for the steps the watch's card commands provide, until they are joined.
#include <functional>
#include <optional>
#include <string>

#include "app/band/link/SmartBandHandler.h"

namespace Townpass::band {

void readWatchCardNumber(std::function<void(const std::optional<std::string>& cardNo)> done) {
    if (done) done(std::nullopt);
}

}  // namespace Townpass::band
