#include "app/shell/AboutPage.h"

#include <algorithm>

#include "app/shell/ServerConfig.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

using pf::ui::Rect;

void AboutQYViewController::viewDidLoad() {
    pf::ui::TableViewController::viewDidLoad();
    setTitle("关于我们");
    const double w = pf::ui::Application::shared().screenSize().width;
    cell_ = std::make_shared<pf::ui::TableViewCell>();
    cell_->setFrame({0, 0, w, 120});
    versionLabel = std::make_shared<pf::ui::Label>(Rect{15, 10, w - 30, 22});
    infoLabel = std::make_shared<pf::ui::Label>(Rect{15, 40, w - 30, 40});
    updateButton = std::make_shared<pf::ui::Button>(Rect{15, 88, w - 30, 32});
    updateButton->setTitle("更新");
    updateButton->addAction(pf::weakBind(this, &AboutQYViewController::updatePressed));
    for (const auto& view : std::vector<pf::ui::ViewPtr>{versionLabel, infoLabel, updateButton})
        cell_->contentView()->addSubview(view);

    versionLabel->setText(std::string(kAboutVersionFormat) + pf::Bundle::main().shortVersion);
    updateButton->setHidden(!input.canUpdate);
}

void AboutQYViewController::updatePressed() { updateApp(); }

std::optional<double> AboutQYViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    double bottom = 0;
    for (const auto& view : cell_->contentView()->subviews())
        if (!view->isHidden()) bottom = std::max(bottom, view->frame().origin.y + view->frame().size.height);
    return bottom + kAboutRowExtraHeight;
}

void registerAboutScreens(Routes& routes) {
    routes.screen<AboutQYViewController>({"VEXLO_Differences", "AboutQYViewController"});
}

}  // namespace Townpass::shell
