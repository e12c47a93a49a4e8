// The few values of the application's shared state that the common foundation itself reads. The application
// delegate exposes them as its own members; they live here so that the foundation does not reach up into the
// shell.
#pragma once

#include <optional>

namespace Townpass {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};


struct SharedState {
    bool isWifi = false;                           // reachability status is Wi-Fi
    bool allowImageEditing = false;                // the image picker offers cropping
    std::optional<Coordinate> currentUserLocation;  // last reported user location
};

// The current environment's. Main thread only.
SharedState& sharedState();

}  // namespace Townpass
