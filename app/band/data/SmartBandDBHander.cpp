#include "app/band/data/SmartBandDBHander.h"

#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"

std::string SmartBandDBHander::databasePath() { return pf::AppPaths::current().inDocuments(kSmartBandDBName); }

// The band store and its top-up table come with the band data; until then nothing waits for upload.
pf::Array SmartBandDBHander::allUnuploadRechargeRecord() { return {}; }

void SmartBandUser::save() {}

// The band server sign-in comes with the band cloud client; until then it reports failure.
void SmartBandHandler::login(std::function<void(bool, const Townpass::Reply&)> completion) {
    if (completion) pf::dispatchMain([completion] { completion(false, Townpass::Reply()); });
}
