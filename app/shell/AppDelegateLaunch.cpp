#include "app/shell/AppDelegate.h"

// The launch sequence. Until the shell's screens exist, the window shows an empty root screen.
bool AppDelegate::application(pf::ui::Application& application, const pf::Dict& didFinishLaunchingWithOptions) {
    installServerRoad();
    window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(std::make_shared<pf::ui::ViewController>());
    window->makeKeyAndVisible();
    return true;
}
