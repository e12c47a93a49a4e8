// The operator server's hospital booking. Its data: two hospitals with their departments, experts and the experts'
// half-days over the next days (counted from the service's today), and the time slots of a same-day department or
// an expert's half-day. Its state: the patients of each user, their appointments (each slot booked once), and the
// records of a few people the operator and the hospital already know, whose identity numbers answer a save whose
// data differ from theirs with code "202" (the operator's record) or "203" (the hospital's record).
//
// A booking is taken only for a slot that exists: a known hospital and department, a same-day slot today or an
// expert's slot on a half-day the expert works, not in the past, free, for a patient the user has added. A request
// acts for the user signed in on its session; one that names another user, or comes with nobody signed in, is
// refused. Nothing is written to a log.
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
        std::function<std::string()> today;  // "yyyy-MM-dd" (the system clock's day in the city's zone when unset)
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

    // The state to keep (patients, appointments, the known people's records), and back: restore() replaces it
    // with what state() gave (null: the clean state), or returns false and changes nothing.
    Json state() const;
    bool restore(const Json& state);
    // Called after each change of the state (outside the service's lock).
    void onChange(std::function<void()> changed);

    // The known people, by identity number: the operator's records answer "202", the hospital's "203".
    static constexpr const char* kOperatorKnownId = "690102198001050011";
    static constexpr const char* kHospitalKnownId = "690103197502190022";

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox
