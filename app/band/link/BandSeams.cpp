// Stand-ins for what other work on the band provides (removed when that work arrives).
#include "app/band/link/SmartBandHandler.h"

#include "platform/foundation/log.h"

namespace Townpass::band {

// provided by the bandcloud work: the upload of originSportDataArrToUpload. Here it uploads nothing and leaves the
// list as it was handed over.
void SmartBandHandler::uploadSportData() {
    pf::log("uploadSportData: " + std::to_string(originSportDataArrToUpload.size()) + " records handed over");
}

}  // namespace Townpass::band
