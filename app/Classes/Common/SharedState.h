// The few values of the application's shared state that the common foundation and the features read. The application
// delegate exposes those the shell reads and writes as its own members; they live here so that the foundation does not
// reach up into the shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace Townpass {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};


// The share sheet's targets, in its order.
inline const std::vector<std::string> kShareTargets = {"sina",      "tencent",    "renren",     "douban",
                                                       "wxsession", "wxtimeline", "wxfavorite", "qq",
                                                       "qzone",     "email",      "sms"};

struct SharedState {
    bool isWifi = false;                           // reachability status is Wi-Fi
    bool allowImageEditing = false;                // the image picker offers cropping
    std::optional<Coordinate> currentUserLocation;  // last reported user location
    bool isInSmartBandModle = false;               // the band module is open (the band feature sets it)
    // The branch categories as one-entry records {code: name}, the first {"": "全部"}: empty until the first server
    // configuration reply, then those it stored (the shell sets them).
    pf::Array serviceList;
    pf::Array nearbyArray;  // the last branches around the map's centre, kept for the run (the branch map)
    bool isBluetoothOK = false;                    // the handset's Bluetooth is powered on (the central reports it)
    // The sharing service's application key of this deployment (filled in by the shell from its settings).
    std::string shareAppKey;
};

// The current environment's. Main thread only.
SharedState& sharedState();

}  // namespace Townpass
