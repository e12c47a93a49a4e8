/*
 * Shows the stored firmware version and its update log, read-only. loadView builds the labels with
 * placeholder texts, and viewDidLoad replaces those for which the settings hold a value.
 */
#include "app/band/screens/SmartBandVersionLogViewController.h"

#include <cstdio>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

// Keeps the low 16 bits as four lowercase hex digits, padded with zeros: 258 gives "0102", and
// 70000 (hex 11170) gives "1170". The mask also guarantees that the text fits the buffer.
std::string SmartBandVersionLogViewController::versionText(std::int64_t version) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(version & 0xFFFF));
    return hex;
}

void SmartBandVersionLogViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{0, 0, size.width, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());
    addLabel(root, pf::ui::Rect{15, 10, 110, 30}, 16, pf::ui::Color::black(), "固件版本");
    // The empty frames here are filled in by the layout callback below.
    versionLabel_ = addLabel(root, {}, 16, pf::ui::Color::gray(), "--", pf::ui::TextAlignment::Right);
    auto heading = addLabel(root, {}, 16, pf::ui::Color::black(), "更新日志");
    logTV_ = std::make_shared<pf::ui::TextView>();
    logTV_->setEditable(false);
    logTV_->setText("暂无更新日志");
    root->addSubview(logTV_);
    // Laid out for the room each time it changes: the note fills what is left under its heading (turned, it ended
    // below the screen, its lower lines out of reach).
    root->setLayout(pf::weakly(this, [heading](SmartBandVersionLogViewController& self, pf::ui::View& room) {
        // At a width of 320 the version label is 175 wide and ends at 305, 15 short of the edge.
        // The log starts at 76 and ends 14 above the bottom.
        const double w = room.bounds().width(), h = room.bounds().height();
        self.versionLabel_->setFrame({130, 10, w - 145, 30});
        heading->setFrame({15, 48, w - 30, 24});
        self.logTV_->setFrame({10, 76, w - 20, h - 90});
    }));
    // Must come after versionLabel_ and logTV_ are set, since the callback dereferences both.
    root->layoutSubviews();
    setView(root);
}

void SmartBandVersionLogViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kVersionLogTitle);
    // Without a stored version the "--" placeholder stays.
    if (TownpassPlartform::isUserDefaultHasValueForKey(kCurrentBandFirmwareVersionKey)) {
        const pf::Value version = TownpassPlartform::setting(kCurrentBandFirmwareVersionKey);
        // The stored value passes through text to an integer before it is formatted as hex.
        versionLabel_->setText(versionText(pf::text::integerValue(valueText(version))));
    }
    if (TownpassPlartform::isUserDefaultHasValueForKey(kBandFirmwareLogKey))
        logTV_->setText(TownpassPlartform::setting(kBandFirmwareLogKey));
}

}  // namespace Townpass::band
