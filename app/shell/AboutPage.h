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
// The page's information text, under the version.
inline constexpr const char* kAboutInfoText =
    "乐途通客户端陪伴您的城市卡：余额与交易记录查询、订单支付、休闲年卡、卡片DIY与卡片商城、服务网点、"
    "医院挂号和智能手表，一部手机尽在掌握。";
// What the page's row takes beyond what it shows.
inline constexpr double kAboutRowExtraHeight = 60;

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
