#include "sim/bundle.h"

#include "app/shell/LaunchServices.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"

namespace sim {

void installPackageBundle() { pf::Bundle::install(pf::env().get<Townpass::shell::DeploymentSettings>().bundle); }

}  // namespace sim
