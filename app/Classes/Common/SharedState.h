// The few values of the application's shared state that the common foundation and the features read. The application
// delegate exposes them as its own members; they live here so that the foundation does not reach up into the
// shell.
#pragma once

#include <optional>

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
};

// The current environment's. Main thread only.
SharedState& sharedState();

}  // namespace Townpass
