/*
 * Gives callers the current environment's single SharedState, so changes are seen by all.
 */
#include "app/Classes/Common/SharedState.h"

#include "platform/foundation/environment.h"

namespace Townpass {

SharedState& sharedState() { return pf::env().get<SharedState>(); }

}  // namespace Townpass
