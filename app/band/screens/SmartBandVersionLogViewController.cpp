#include "app/band/screens/SmartBandVersionLogViewController.h"

#include <cstdio>

#include "app/Classes/Common/Settings.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

std::string SmartBandVersionLogViewController::versionText(std::int64_t version) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(version & 0xFFFF));
    return hex;
}

void SmartBandVersionLogViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, size.width, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());
    addLabel(root, pf::ui::Rect{15, 10, 110, 30}, 16, pf::ui::Color::black(), "固件版本");
    versionLabel_ = addLabel(root, pf::ui::Rect{130, 10, size.width - 145, 30}, 16, pf::ui::Color::gray(), "--",
                            pf::ui::TextAlignment::Right);
    addLabel(root, pf::ui::Rect{15, 48, size.width - 30, 24}, 16, pf::ui::Color::black(), "更新日志");
    logTV_ = std::make_shared<pf::ui::TextView>(pf::ui::Rect{10, 76, size.width - 20, size.height - 64 - 90});
    logTV_->setEditable(false);
    logTV_->setText("暂无更新日志");
    root->addSubview(logTV_);
    setView(root);
}

void SmartBandVersionLogViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kVersionLogTitle);
    if (TownpassPlartform::hasSetting(kCurrentBandFirmwareVersionKey)) {
        const pf::Value version = TownpassPlartform::setting(kCurrentBandFirmwareVersionKey);
        versionLabel_->setText(versionText(pf::text::integerValue(valueText(version))));
    }
    if (TownpassPlartform::hasSetting(kBandFirmwareLogKey))
        logTV_->setText(TownpassPlartform::setting(kBandFirmwareLogKey));
}

}  // namespace Townpass::band
