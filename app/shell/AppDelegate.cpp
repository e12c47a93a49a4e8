/*
 * Fetches the shared delegate from the environment on each call, caching nothing.
 */
#include "app/shell/AppDelegate.h"

#include "platform/foundation/environment.h"

namespace Townpass::shell {

AppDelegate& AppDelegate::sharedAppdelegate() { return pf::env().get<AppDelegate>(); }

}  // namespace Townpass::shell
