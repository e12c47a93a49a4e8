// The operator server's service branches, merchants and activity news, as state: the city's branches around its
// centre (sandbox/city.h) (categories, services, hours, telephone, position), the favourites of each user, merchants with their
// flags, discounts and coupons, and the activity news. The list and map requests are answered from the positions
// (distance, radius, filters, keyword, pages of 15 branches, 10 merchants, 10 activities). A favourites request
// acts for the user signed in on its session; one that names another user is refused. Kept for the process's life.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/city.h"
#include "sandbox/operator_server.h"

namespace sandbox {

class BranchService {
public:
    using UserOf = std::function<std::string(const Received&)>;
    struct Options {
        double latitude = city::kLatitude, longitude = city::kLongitude;  // the city's centre (sandbox/city.h)
        // Where the handset stands: the favourites' distances are measured from there (their request carries no
        // position; the list's, which does, is measured from the position it gives).
        double handsetLatitude = city::kHandsetLatitude, handsetLongitude = city::kHandsetLongitude;
        // Seconds since 1970 now (the activities are dated on the days before it); none: the system clock.
        std::function<double()> now;
    };

    BranchService();
    explicit BranchService(Options options);
    ~BranchService();
    BranchService(const BranchService&) = delete;
    BranchService& operator=(const BranchService&) = delete;

    // Answers the branch, merchant and activity methods on `server`.
    void install(SealedServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // The branches' identifiers, nearest the centre first; a user's favourites (tests).
    std::vector<std::string> branchIDs() const;
    void setFavourites(const std::string& user, std::vector<std::string> branchIDs);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox
