// The application's bundle as a handset's system provides it: read from the package's deployment file
// (app/resources/deployment.json, "bundle") and installed before the application starts.
#pragma once

namespace sim {

// Installs the current environment's package bundle (`pf::Bundle::main()`): its display name, name, short
// version, build number and identifier.
void installPackageBundle();

}  // namespace sim
