#include "app/leisure/LeisureScreens.h"

void registerLeisureScreens() {
    pf::ui::Storyboard::registerScreen<LeisureTravelViewController>("LeisureCard", "LeisureTravelViewController");
}
