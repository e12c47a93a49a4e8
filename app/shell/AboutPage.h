// The about page: the application's version, and the update button when the personal centre's version check
// found another version in the store.
#pragma once

#include <memory>
#include <optional>

#include "app/Classes/Common/Routes.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kAboutVersionFormat = "版本号：";  // followed by the short version
inline constexpr double kAboutRowExtraHeight = 60;

class AboutQYViewController : public pf::ui::TableViewController {
public:
    // Handed by whoever opens the page (the personal centre, from its version check).
    using Input = Townpass::AboutPageInput;
    AboutQYViewController() = default;
    explicit AboutQYViewController(Input given) : input(given) {}
    void viewDidLoad() override;

    // Runs the update: opens the stored update address.
    void updatePressed();

    long numberOfRows(pf::ui::TableView&, long section) override { return 1; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return cell_; }
    // The cell's own fitted height plus 60 pt.
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;

    const Input input{};
    std::shared_ptr<pf::ui::Label> versionLabel;
    std::shared_ptr<pf::ui::Label> infoLabel;
    std::shared_ptr<pf::ui::Button> updateButton;

private:
    pf::ui::TableViewCellPtr cell_;
};

void registerAboutScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
