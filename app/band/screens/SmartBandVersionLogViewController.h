// The band firmware's version ("%04x" of the band's 16-bit version) and the release note of the newest firmware
// the last check found.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kVersionLogTitle = "版本日志";

class SmartBandVersionLogViewController : public pf::ui::ViewController {
public:
    // Four lower-case hexadecimal digits of the version's low 16 bits.
    static std::string versionText(std::int64_t version);

    void loadView() override;
    void viewDidLoad() override;


private:
    std::shared_ptr<pf::ui::Label> versionLabel_;
    std::shared_ptr<pf::ui::TextView> logTV_;
};

}  // namespace Townpass::band
