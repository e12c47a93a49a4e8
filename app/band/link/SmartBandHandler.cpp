#include "app/band/link/SmartBandHandler.h"

#include "platform/foundation/environment.h"

SmartBandHandler& SmartBandHandler::sharedInstance() { return pf::env().get<SmartBandHandler>(); }

void SmartBandHandler::prepare() {}

void SmartBandHandler::resetConnection() {}
