#include "app/leisure/LeisureScreens.h"

void registerLeisureScreens() {
    pf::ui::Storyboard::registerFactory("LeisureCard", "LeisureTravelViewController",
                                        [] { return std::make_shared<LeisureTravelViewController>(); });
}
