// What a person chose for the run and the application keeps in memory (the order's receiver, the booking's patient),
// kept for the user who chose it.
#pragma once

#include <map>
#include <string>

#include "app/Classes/Common/Settings.h"

namespace Townpass {

// A value of each user: each user, and nobody signed in, has one of their own, so that after a sign-out or a change
// of user another user sees none of it, and the same user's next sign-in finds it again. Main thread only.
template <class T>
class PerUser {
public:
    // The signed-in user's value (nobody's while none is signed in): value-initialised until set.
    T& current() { return values_[currentUserID()]; }
    T current() const {
        const auto it = values_.find(currentUserID());
        return it == values_.end() ? T{} : it->second;
    }

private:
    std::map<std::string, T> values_;
};

}  // namespace Townpass
