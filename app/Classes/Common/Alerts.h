// Messages, call confirmation, the location-permission warning, navigation-bar styling, pull-to-refresh
// set-up and image previews: the helpers every screen, cell and handler calls on itself. Main thread, except
// loadMessage(message), which queues itself on the main queue from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

using AlertHandler = std::function<void()>;
using TextAlertHandler = std::function<void(const std::string& text)>;

inline constexpr const char* kAlertOKTitle = "确定";

// The default alert title: the application's display name.
std::string alertDefaultTitle();

// One-button alert "确定" with the message, shown after the current main-queue work (queued).
void loadMessage(const std::string& message);
// The same, shown after the alert on screen (if any) has closed, instead of being dropped by the one-alert rule:
// a message that follows another, such as a screen's own text after the server's message. Any thread.
void loadMessageAfterAlerts(const std::string& message);
// One-button alert "确定" whose tap runs the handler. The alert is returned (null when another alert is up).
std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, AlertHandler handler);
std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& title,
                                               const std::string& buttonTitle, AlertHandler handler);
// Two-button alerts: the other button first, then the cancel button.
std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& cancel,
                                               AlertHandler cancelHandler, const std::string& other,
                                               AlertHandler otherHandler);
std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& title,
                                               const std::string& cancel, AlertHandler cancelHandler,
                                               const std::string& other, AlertHandler otherHandler);
// A text-input alert (plain text); returns its text field, focused. Callbacks receive the typed text.
std::shared_ptr<pf::ui::TextField> loadTextAlert(const std::string& title, const std::string& cancel,
                                                 TextAlertHandler cancelHandler, const std::string& other,
                                                 TextAlertHandler otherHandler);

// A bar item with an empty title: the back item of every screen.
pf::ui::BarButtonItemPtr backItem();

// Confirms, then dials "tel:<number>"; a number the device cannot dial gets "您的设备现在无法拨打电话".
void callWithNumber(const std::string& number);

// What the location service reports of itself (the location stand-in installs the real answer).
struct LocationServiceState {
    bool servicesEnabled = false;  // location services on for the whole device
    int authorizationStatus = 0;   // this application's authorisation; 2 is denied
};
void setLocationServiceStateProvider(std::function<LocationServiceState()> provider);
// Warns when location services are on and this application is denied.
void checkLocationService();

// Bar styling. No bar: every bar of the application (theme bar). A bar with type 0: the theme bar; type 1: a
// transparent bar; other types: nothing.
void updateNavigationBar(pf::ui::NavigationBar* bar, long type);
// A plain image of the theme colour, as wide as the screen and 64 points high.
pf::ui::Image themeBarImage();

// Pull-to-refresh controls that run `callback` when they refresh.
void headerPullToRefresh(std::function<void()> callback, pf::ui::TableView& forTableView);
void footerPullToRefresh(std::function<void()> callback, pf::ui::TableView& forTableView);

// A full-screen viewer of one photo, shown 0.5 s later on the main queue. The status bar is hidden while it shows
// (nothing is drawn over the picture, upright or turned) and comes back as it was when it closes.
class PhotoBrowser : public pf::ui::View {
public:
    PhotoBrowser(pf::ui::Image image, std::string url);
    const pf::ui::Image& image() const { return image_; }
    const std::string& url() const { return url_; }
    long currentIndex() const { return 0; }
    void show();
    void dismiss();
    static std::shared_ptr<PhotoBrowser> visibleBrowser();
    void layoutSubviews() override;

private:
    pf::ui::Image image_;
    std::string url_;
    std::optional<bool> statusBarWasHidden_;  // while it shows
};
void previewImage(pf::ui::Image image);
void previewImageWithURLString(const std::string& url);

// Whether the current screen is shown modally.
bool isModal();


// A callback per button, run with the button on its control events.
namespace Block {
using ButtonAction = std::function<void(pf::ui::Button&)>;
// Replaces the button's earlier callback; touch-up-inside by default.
void addAction(pf::ui::Button& button, ButtonAction action);
void addAction(pf::ui::Button& button, ButtonAction action, std::uint32_t forControlEvents);
// Runs the stored callback with the button, when there is one.
void action(pf::ui::Button& sender);
}  // namespace Block

}  // namespace Townpass
