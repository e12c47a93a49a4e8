/*
 * Returns the keyboard manager that the environment holds under this function's own Slot type.
 */
#include "app/Classes/Tools/KeyboardManager.h"

#include "platform/foundation/environment.h"

namespace Townpass {

KeyboardManager& KeyboardManager::sharedManager() {
    struct Slot {
        KeyboardManager value;
    };
    return pf::env().get<Slot>().value;
}

}  // namespace Townpass
