#include "app/leisure/LeisureScreens.h"

namespace Townpass::leisure {

void registerLeisureScreens() {
    pf::ui::Storyboard::registerScreen<LeisureTravelViewController>("LeisureCard", "LeisureTravelViewController");
}

}  // namespace Townpass::leisure
