#include "app/band/link/SmartBandHandler.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::unique_ptr<SmartBandHandler> gShared;
}  // namespace

SmartBandHandler& SmartBandHandler::sharedInstance() {
    std::lock_guard lock(gMutex);
    if (!gShared) gShared = std::make_unique<SmartBandHandler>();
    return *gShared;
}

void SmartBandHandler::resetShared() {
    std::lock_guard lock(gMutex);
    gShared = std::make_unique<SmartBandHandler>();
}

void SmartBandHandler::prepare() {}

void SmartBandHandler::resetConnection() {}
