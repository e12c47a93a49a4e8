// The update offer: opens the update address that the server configuration stored.
#pragma once

#include "app/Classes/Common/JSONWriter.h"

namespace Townpass {

// Opens the URL stored under "kAppUpdateURLKey"; nothing for a text that is not a URL.
void updateApp();

// The "base.cfg" request envelope for the current user and device.
JSON serverConfigRequest();
// Stores the members of a configuration reply that passed the envelope check, then offers an update when the
// server's version is newer than the build.
void storeServerConfig(const JSON& msg);

// The stored branch categories ("kBranchTypeArrayKey"); empty when never stored.
pf::Array storedBranchTypes();
// A member of a JSON object; null when absent or when the value is not an object.
const JSON* member(const JSON& object, const char* name);

}  // namespace Townpass
