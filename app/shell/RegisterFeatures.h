// The application's routes: the shell's own pages and every feature's screens and action codes, registered once
// at start-up (tests: after a UI reset) by each one's register function.
#pragma once

#include "app/Classes/Common/Routes.h"

namespace Townpass::shell {

void registerFeatures(Routes& routes);

}  // namespace Townpass::shell
