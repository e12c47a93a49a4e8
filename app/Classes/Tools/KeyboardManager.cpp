#include "app/Classes/Tools/KeyboardManager.h"

namespace Townpass {

KeyboardManager& KeyboardManager::sharedManager() {
    static KeyboardManager manager;
    return manager;
}

}  // namespace Townpass
