/*
 * Computes map distances and simulates a location service whose stored position, permission and
 * switch decide what observers hear. A position enters through setPosition or is replayed by
 * startUpdating; both hand it to deliver, which posts to the main loop and checks the switch and
 * permission only there. The service's mutex guards its settings and is released before observers
 * run. The map start-up flag is separate state with its own lock.
 */
#include "platform/location/location.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/foundation/run_loop.h"

namespace pf::location {

namespace {
struct MapState {
    std::mutex mutex;
    bool started = false;
};
MapState& mapState() { return Environment::current().get<MapState>(); }
}  // namespace

// Haversine formula. One degree of longitude on the equator gives about 111319 m, and longitudes
// 179 and -179 count as 2 degrees apart, because the squared sine gives 358 and 2 the same value.
double distanceBetween(const Coordinate& a, const Coordinate& b) {
    constexpr double kRadius = 6378137.0;
    auto radians = [](double degrees) { return degrees * std::numbers::pi / 180; };
    const double dLat = radians(b.latitude - a.latitude);
    const double dLon = radians(b.longitude - a.longitude);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(a.latitude)) *
                                                                   std::cos(radians(b.latitude)) * std::sin(dLon / 2) *
                                                                   std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would return NaN.
    return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

LocationService& LocationService::shared() { return Environment::current().get<LocationService>(); }

bool LocationService::servicesEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

Authorization LocationService::authorization() const {
    std::lock_guard lock(mutex_);
    return authorization_;
}

void LocationService::requestWhenInUseAuthorization() {
    std::lock_guard lock(mutex_);
    ++requests_;
    // Only an undetermined permission takes the answer; later requests are just counted.
    if (authorization_ == Authorization::NotDetermined) authorization_ = answer_;
}

int LocationService::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

pf::Subscription LocationService::startUpdating(Observer observer) {
    // Registering before reading the position means that a concurrent setPosition may be reported
    // twice but not missed. The replay goes through notify, so observers already registered
    // receive it too.
    auto updates = observers_.add(std::move(observer));
    if (auto now = position()) deliver(*now);
    return updates;
}

bool LocationService::isUpdating() const { return observers_.size() > 0; }

void LocationService::setServicesEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void LocationService::setAnswerToRequest(Authorization answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void LocationService::setAuthorization(Authorization authorization) {
    std::lock_guard lock(mutex_);
    authorization_ = authorization;
}

void LocationService::setPosition(const Coordinate& position) {
    {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    deliver(position);
}

std::optional<Coordinate> LocationService::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

// Updates go only to observers that are still registered when the main loop runs them, and only while the
// service is allowed to report.
void LocationService::deliver(Coordinate position) {
    std::weak_ptr<LocationService> weak = weak_from_this();
    pf::dispatchMain([weak, position] {
        auto self = weak.lock();
        if (!self) return;
        {
            // Checked when the update runs, so a permission withdrawn after posting still stops
            // it; a dropped update is not kept for later.
            std::lock_guard lock(self->mutex_);
            if (!self->enabled_ || self->authorization_ != Authorization::WhenInUse) return;
        }
        self->observers_.notify(position);
    });
}

bool MapService::start(const std::string& key) {
    auto& s = mapState();
    std::lock_guard lock(s.mutex);
    s.started = !key.empty();
    return s.started;
}

bool MapService::isStarted() {
    auto& s = mapState();
    std::lock_guard lock(s.mutex);
    return s.started;
}

}  // namespace pf::location
