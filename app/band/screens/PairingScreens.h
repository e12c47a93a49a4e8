// Pairing a band or a watch with the user's band account: the pairing instructions (which check that Bluetooth
// is on), the device list of a scan with the bind of the device tapped, and a stand-alone countdown page. The scan,
// the connection and the bind are the band hub's; these screens start them, show their progress and take their
// outcomes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Tools/ListScreen.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/popup.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kBindTipsTitle = "绑定须知";
inline constexpr const char* kBindNextStepText = "下一步";
inline constexpr const char* kGoBindText = "去绑定";
inline constexpr const char* kBluetoothOffBindText = "您的蓝牙没有打开，请打开蓝牙后再进行绑定操作。";
inline constexpr const char* kDeviceListTitle = "蓝牙设备列表";
inline constexpr const char* kBandFindTipText = "1. 找到与手环四位ID相同的手环。";
inline constexpr const char* kBindSucceededText = "绑定成功！";
inline constexpr const char* kBindFailedTryAgainText = "绑定失败, 请重试";
inline constexpr const char* kBindFailedText = "绑定失败";
inline constexpr const char* kDismissBindViewNotification = "DismissBindViewNotification";

// The pairing instructions. A band's are two pictures: the first tap on the button shows the second, the next one
// goes on; a watch's button goes on at once. Going on needs Bluetooth on; it opens the device list.
class BindTipsViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The button: the band's second picture, or the device list (or the Bluetooth alert).
    void bind();

private:
    std::shared_ptr<pf::ui::ImageView> tipImageView_;
    std::shared_ptr<pf::ui::Button> bindButton_;
};

// The devices a scan finds (the last two bytes of each address); a tap connects to one and binds it, within 30 s of
// the tap. A bind ends in the success text and the module's root, or in the failure text and a new scan. Leaving
// the screen stops the scan and the time limit.
class SearchingWatchViewController : public pf::ui::ViewController, public Townpass::PagedListScreen<std::string> {
public:
    static constexpr double kBindTimeLimit = 30.0;
    static constexpr double kRescanDelay = 0.6;
    static constexpr double kBindDelay = 0.5;
    static constexpr double kLeaveDelay = 0.5;

    SearchingWatchViewController() : PagedListScreen(0, Townpass::Paging::OnePage) {}

    bool skipsEmptyTableCheck() const override { return true; }
    bool skipsTitleLoading() const override { return true; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The hub's device list becomes the screen's and is shown.
    void refreshDeviceList();
    // The bind's two outcomes (main loop).
    void bindSuccess();
    void bindFailed();
    // The bind's time limit is running.
    bool bindTimerRunning() const { return bindTimer_.isPending(); }

protected:
    // A row: one address the scan found; a tap binds it.
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const std::string& address,
                                     const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const std::string& address, const pf::ui::IndexPath& ip) override;

private:
    void connected(bool ok);
    void showBindTip();
    void dismissBindTip();

    std::shared_ptr<pf::ui::Label> tipLabel_;
    // The watch pairing picture, shown while a watch binds.
    std::shared_ptr<pf::ui::View> bindTipView_;
    std::shared_ptr<pf::ui::Popup> bindTipPopup_;
    pf::Subscription deviceListRefresh_;
    pf::ScheduledTask bindTimer_;
    pf::ScheduledTask rescan_;
    pf::ScheduledTask bindStart_;
    pf::ScheduledTask leave_;
};

// A stand-alone page that counts 60 seconds down while a watch is touched to bind; at 0 the bind has failed (the
// hub's time-out flag, a toast) and the page closes. "DismissBindViewNotification" closes it early.
class BindViewController : public pf::ui::ViewController {
public:
    static constexpr std::int64_t kFullSeconds = 60;

    void loadView() override;
    void viewDidLoad() override;
    // One second less; the time-out at 0.
    void configSeconds();
    void dismissSelf();
    // The success state, then the page closes.
    void bindSucces();

private:
    std::int64_t fullSeconds_ = kFullSeconds;
    std::shared_ptr<pf::ui::ImageView> secondsBgImg_, touchWatchImg_, bindSuccesImg_;
    std::shared_ptr<pf::ui::Label> lblSec_, lblDescription_;
    std::shared_ptr<pf::ui::Button> btnBack_;
    pf::ScheduledTask timer_;
    pf::Subscription dismiss_;
};

}  // namespace Townpass::band
