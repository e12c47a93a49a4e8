// The few values of the application's shared state that the common foundation and the features read. The application
// delegate exposes them as its own members; they live here so that the foundation does not reach up into the
// shell.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
namespace Townpass {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};


struct SharedState {
    bool isWifi = false;                           // reachability status is Wi-Fi
    bool allowImageEditing = false;                // the image picker offers cropping
    std::optional<Coordinate> currentUserLocation;  // last reported user location
    pf::Dict addressDict;                          // delivery address picked for an order (the address list sets it)
    bool isInSmartBandModle = false;               // the band module is open (the tab bar sets it)
    bool isBluetoothOK = false;                    // the handset's Bluetooth is powered on (the central reports it)
    // What one feature does for the others without their including it, filled in by the shell when it registers
    // the features (empty until then: a call does nothing). The account's "user.add.card" for the signed-in user,
    // no screen to show a failure on and nothing to run after it.
    std::function<void(const std::string& cardNumber, const std::string& idCardNo, const std::string& nickName,
                       bool isDefault)>
        addCard;
};

// The current environment's. Main thread only.
SharedState& sharedState();

}  // namespace Townpass
