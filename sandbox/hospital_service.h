// The operator server's hospital booking, as state: two hospitals with their departments, experts and schedules
// over the next days (from the service's today), the time slots of each department or expert half-day (each slot
// booked once), the patients of each user and their appointments. A request acts for the user signed in on its
// session; one that names another user, or comes with nobody signed in, is refused. Nothing is written to a log.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sandbox/operator_server.h"

namespace sandbox {

class HospitalService {
public:
    using UserOf = std::function<std::string(const Received&)>;
    struct Options {
        std::function<std::string()> today;  // "yyyy-MM-dd" (the system clock's day at UTC+8 when unset)
    };

    HospitalService();
    explicit HospitalService(Options options);
    ~HospitalService();
    HospitalService(const HospitalService&) = delete;
    HospitalService& operator=(const HospitalService&) = delete;

    // Answers the hospital methods on `server`.
    void install(SealedServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // How many appointments are booked and not cancelled (tests).
    std::size_t activeBookings() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox
