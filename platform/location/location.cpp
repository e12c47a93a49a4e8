#include "platform/location/location.h"

#include <memory>
#include <vector>

#include "platform/foundation/run_loop.h"

namespace pf::location {

namespace {
std::mutex gSharedMutex;
std::shared_ptr<LocationService> gShared;
bool gMapStarted = false;
}  // namespace

LocationService& LocationService::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<LocationService>();
    return *gShared;
}

void LocationService::reset() {
    std::lock_guard lock(gSharedMutex);
    gShared = std::make_shared<LocationService>();
}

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
    if (authorization_ == Authorization::NotDetermined) authorization_ = answer_;
}

int LocationService::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

LocationService::Token LocationService::startUpdating(Observer observer) {
    std::optional<Coordinate> now;
    Token token;
    {
        std::lock_guard lock(mutex_);
        token = next_++;
        observers_[token] = std::move(observer);
        now = position_;
    }
    if (now) deliver(*now);
    return token;
}

void LocationService::stopUpdating(Token token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

bool LocationService::isUpdating() const {
    std::lock_guard lock(mutex_);
    return !observers_.empty();
}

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
        std::vector<Observer> targets;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->enabled_ || self->authorization_ != Authorization::WhenInUse) return;
            for (const auto& [token, observer] : self->observers_) targets.push_back(observer);
        }
        for (const auto& observer : targets) observer(position);
    });
}

bool MapService::start(const std::string& key) {
    std::lock_guard lock(gSharedMutex);
    gMapStarted = !key.empty();
    return gMapStarted;
}

bool MapService::isStarted() {
    std::lock_guard lock(gSharedMutex);
    return gMapStarted;
}

void MapService::reset() {
    std::lock_guard lock(gSharedMutex);
    gMapStarted = false;
}

}  // namespace pf::location
