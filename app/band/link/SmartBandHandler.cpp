#include "app/band/link/SmartBandHandler.h"

#include "platform/foundation/environment.h"

SmartBandHandler& SmartBandHandler::sharedInstance() { return pf::env().get<SmartBandHandler>(); }

void SmartBandHandler::prepare() {}

void SmartBandHandler::resetConnection() {}

std::shared_ptr<BTLECentralController> SmartBandHandler::bleManager() {
    std::lock_guard lock(bleMutex_);
    if (!bleManager_) bleManager_ = BTLECentralController::make();
    return bleManager_;
}

void sendCmd(const CmdItemPtr& item, bool Immdeiate) {
    (void)SmartBandHandler::sharedInstance().bleManager()->BLE_Send_Cmd(item, Immdeiate);
}
