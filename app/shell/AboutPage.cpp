#include "app/shell/AboutPage.h"

#include <cmath>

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
    // One row: the version, the information text under it and the update button when an update was found; the row
    // is as high as what it shows, plus 60 points.
    auto row = detail.row("aboutView", kAboutRowExtraHeight);
    row->addSubview(themeLabel("versionLabel", {15, 10, w - 30, 22},
                               std::string(kAboutVersionFormat) + pf::Bundle::main().shortVersion, 17));
    auto info = themeLabel("infoLabel", {15, 42, w - 30, 0}, kAboutInfoText, 14, pf::ui::Color::darkGray());
    info->setNumberOfLines(0);
    info->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    info->setFrame({15, 42, w - 30, std::ceil(info->sizeThatFits({w - 30, 0}).height)});
    row->addSubview(info);
    if (!input_.canUpdate) return;
    auto update = borderedButton("updateButton", "更新", {15, info->frame().maxY() + 12, w - 30, 32});
    update->addAction(pf::weakBind(this, &AboutQYViewController::updatePressed));
    row->addSubview(update);
}

void AboutQYViewController::updatePressed() { updateApp(); }

void registerAboutScreens(Routes& routes) {
    routes.screen<AboutQYViewController>({"VEXLO_Differences", "AboutQYViewController"});
}

}  // namespace Townpass::shell
