#include "app/Classes/Common/SharedState.h"

namespace Townpass {

SharedState& sharedState() {
    static SharedState state;
    return state;
}

void resetSharedState() { sharedState() = SharedState{}; }

}  // namespace Townpass
