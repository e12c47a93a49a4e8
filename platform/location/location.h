// The handset's location services: a permission and a position that the simulator or a test sets. Updates reach
// the observers on the main run loop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/subscription.h"

namespace pf::location {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

// The great-circle distance in metres between two coordinates, on the sphere of the map's projection (radius
// 6378137 m).
double distanceBetween(const Coordinate& a, const Coordinate& b);

enum class Authorization { NotDetermined, Denied, WhenInUse };

class LocationService : public std::enable_shared_from_this<LocationService> {
public:
    using Observer = std::function<void(const Coordinate&)>;

    static LocationService& shared();

    bool servicesEnabled() const;
    Authorization authorization() const;
    // Asks for permission while in use; the answer is what the simulator or test chose (granted by default).
    void requestWhenInUseAuthorization();
    int authorizationRequests() const;

    // Observes position updates until the handle goes; the current position, when there is one, follows at once
    // (on the main loop).
    [[nodiscard]] pf::Subscription startUpdating(Observer observer);
    bool isUpdating() const;

    // The simulator and tests.
    void setServicesEnabled(bool enabled);
    void setAnswerToRequest(Authorization answer);
    void setAuthorization(Authorization authorization);
    void setPosition(const Coordinate& position);
    std::optional<Coordinate> position() const;

private:
    void deliver(Coordinate position);
    mutable std::mutex mutex_;
    bool enabled_ = true;
    Authorization authorization_ = Authorization::NotDetermined;
    Authorization answer_ = Authorization::WhenInUse;
    int requests_ = 0;
    std::optional<Coordinate> position_;
    pf::ObserverList<const Coordinate&> observers_;
};

// The map service's start-up with its key; the outcome is only reported.
class MapService {
public:
    static bool start(const std::string& key);
    static bool isStarted();
};

}  // namespace pf::location
