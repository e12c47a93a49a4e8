#include "app/shell/AboutPage.h"

#include "app/Classes/Tools/Theme.h"
#include "app/shell/ServerConfig.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/weak.h"

namespace Townpass::shell {

void AboutQYViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void AboutQYViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("关于我们");
}

void AboutQYViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    auto row = detail.row("aboutView", 60);
    row->addSubview(themeLabel("versionLabel", {15, 10, w - 30, 22},
                               std::string(kAboutVersionFormat) + pf::Bundle::main().shortVersion, 17));
    if (!input_.canUpdate) return;
    auto update = borderedButton("updateButton", "更新", {15, 48, w - 30, 32});
    update->addAction(pf::weakBind(this, &AboutQYViewController::updatePressed));
    row->addSubview(update);
}

void AboutQYViewController::updatePressed() { updateApp(); }

void registerAboutScreens(Routes& routes) {
    routes.screen<AboutQYViewController>({"VEXLO_Differences", "AboutQYViewController"});
}

}  // namespace Townpass::shell
