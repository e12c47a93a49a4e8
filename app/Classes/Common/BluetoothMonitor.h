// The application delegate's Bluetooth state monitor: the central manager whose state reports reach the delegate
// (they set `isBluetoothOK`, SharedState.h). The band main page makes it as it loads, for the delegate the shell puts
// here at launch; the handset's radio reports its state to it at once, as to every central manager made.
#pragma once

#include <memory>

#include "platform/foundation/environment.h"

namespace pf::ble {
class CentralManager;
class CentralDelegate;
}  // namespace pf::ble

namespace Townpass {

struct BluetoothMonitor {
    std::shared_ptr<pf::ble::CentralManager> manager;  // the delegate's `bluetoothManager`
    std::shared_ptr<pf::ble::CentralDelegate> delegate;  // hears the manager's reports (the shell's)
};

// The current environment's.
inline BluetoothMonitor& bluetoothMonitor() { return pf::env().get<BluetoothMonitor>(); }

}  // namespace Townpass
