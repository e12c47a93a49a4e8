// Stand-ins for hub operations that other work provides; each goes when its own definition arrives.
#include "app/band/link/SmartBandHandler.h"

#include "platform/foundation/run_loop.h"

namespace Townpass::band {

// Stand-in for the connection procedure: reports, once and on the main loop, whether the link is ready now.
void SmartBandHandler::connectBandAndPrepare(std::function<void(bool ok)> done) {
    const auto link = bleManager();
    const bool ready = link && link->BLEState() == BLEStateReady && link->isPeerConfirmed();
    pf::dispatchMain([done = std::move(done), ready] {
        if (done) done(ready);
    });
}

}  // namespace Townpass::band
