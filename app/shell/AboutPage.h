// The about page: the application's version, and the update button when the personal centre's version check
// found another version in the store.
#pragma once

#include <memory>

#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Tools/Detail.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kAboutVersionFormat = "版本号：";  // followed by the short version

class AboutQYViewController : public pf::ui::ViewController, public Townpass::DetailScreen {
public:
    // Handed by whoever opens the page (the personal centre, from its version check).
    using Input = Townpass::AboutPageInput;
    AboutQYViewController() = default;
    explicit AboutQYViewController(Input given) : input_(given) {}
    void loadView() override;
    void viewDidLoad() override;

    // Runs the update: opens the stored update address.
    void updatePressed();

protected:
    // One row: the version, and the update button when an update was found.
    void fillDetail(Townpass::DetailView& detail) override;

private:
    const Input input_{};
};

void registerAboutScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
