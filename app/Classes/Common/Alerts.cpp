/*
 * Builds alerts, the dial confirmation, refresh controls, bar styling, a photo preview and button
 * callbacks on the platform's UI classes. Plain alerts pass through showAlert(), while the
 * two-button and text forms build their own AlertView. The location provider, the open preview,
 * the waiting previews and the button callbacks are kept in the current environment, not in
 * globals. A preview request waits in a scheduled task, then makes a PhotoBrowser, which covers
 * the key window and hides the status bar until dismiss() puts it back.
 */
#include "app/Classes/Common/Alerts.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Tools/Theme.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/ShownMessage.h"
#include "app/Classes/Tools/AttachedValues.h"
#include "app/Classes/Tools/CustomAlertView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {


// What this file keeps for the current environment.
struct FileState {
    // Guards locationState, which is held locked both when the provider is replaced and while it
    // runs.
    std::mutex locationMutex;
    std::function<LocationServiceState()> locationState;
};
FileState& state() { return pf::env().get<FileState>(); }

// One button of a plain alert; an empty handler is allowed, as the queued messages pass one.
struct AlertButton {
    std::string title;
    AlertHandler handler;
};

// Adds the buttons in the order given and moves each handler into the alert. The result is null
// when show() refuses, so a caller must test it before touching the alert.
std::shared_ptr<pf::ui::AlertView> showAlert(const std::string& title, const std::string& message,
                                             std::vector<AlertButton> buttons) {
    auto alert = std::make_shared<pf::ui::AlertView>(shownMessage(title), shownMessage(message));
    for (auto& b : buttons) alert->addButton(b.title, std::move(b.handler));
    alert->setDelegate(alertDelegate());
    if (!alert->show()) return nullptr;
    return alert;
}

}  // namespace

std::string alertDefaultTitle() { return pf::Bundle::main().displayName; }

// The explicit empty AlertHandler picks the two-argument overload, which shows the alert directly.
// A call with the message alone would choose this function again and queue itself without end.
void loadMessage(const std::string& message) {
    // Queued even on the main thread: the alert shows after the calling code has finished.
    pf::dispatchMain([message] { loadMessage(message, AlertHandler{}); });
}

// The lambda holds its own copy of the message, since it can run long after the caller's string is
// gone. The empty handler again picks the overload that shows directly.
void loadMessageAfterAlerts(const std::string& message) {
    afterAlerts([message] { loadMessage(message, AlertHandler{}); });
}

std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, AlertHandler handler) {
    return showAlert(alertDefaultTitle(), message, {{kAlertOKTitle, std::move(handler)}});
}

std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& title,
                                               const std::string& buttonTitle, AlertHandler handler) {
    return showAlert(title, message, {{buttonTitle, std::move(handler)}});
}

std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& cancel,
                                               AlertHandler cancelHandler, const std::string& other,
                                               AlertHandler otherHandler) {
    return loadMessage(message, alertDefaultTitle(), cancel, std::move(cancelHandler), other, std::move(otherHandler));
}

// Built here and not through showAlert(), because the cancel button has to be marked: the index
// addButton() returns for it goes into cancelButtonIndex. Adding the other button first sets the
// order, so swapping the two lines changes the layout.
std::shared_ptr<pf::ui::AlertView> loadMessage(const std::string& message, const std::string& title,
                                               const std::string& cancel, AlertHandler cancelHandler,
                                               const std::string& other, AlertHandler otherHandler) {
    auto alert = std::make_shared<pf::ui::AlertView>(shownMessage(title), shownMessage(message));
    alert->addButton(other, std::move(otherHandler));
    alert->cancelButtonIndex = alert->addButton(cancel, std::move(cancelHandler));
    alert->setDelegate(alertDelegate());
    if (!alert->show()) return nullptr;
    return alert;
}

// The typed text reaches the handlers through the CustomAlertView, which takes both of them; the
// AlertView around it gets no title or buttons of its own here. The returned field may be null, so
// callers check it.
std::shared_ptr<pf::ui::TextField> loadTextAlert(const std::string& title, const std::string& cancel,
                                                 TextAlertHandler cancelHandler, const std::string& other,
                                                 TextAlertHandler otherHandler) {
    auto content = std::make_shared<CustomAlertView>(title, 0, cancel, std::move(cancelHandler), other,
                                                     std::move(otherHandler));
    auto alert = std::make_shared<pf::ui::AlertView>();
    alert->setContentView(content);
    // A touch outside the box leaves the alert open, so half-typed text is not lost by accident.
    alert->dismissesOnBackgroundTouch = false;
    alert->setDelegate(alertDelegate());
    alert->show();
    auto field = content->textAlertViewTF.lock();
    if (field) field->becomeFirstResponder();
    return field;
}

pf::ui::BarButtonItemPtr backItem() { return pf::ui::BarButtonItem::withTitle(""); }

void callWithNumber(const std::string& number) {
    const std::string url = "tel:" + number;
    auto& app = pf::ui::Application::shared();
    // An empty number is tested apart, since it would leave the bare address "tel:" to ask about.
    // For "12345" the address is "tel:12345".
    if (number.empty() || !app.canOpenURL(url)) {
        // A handset that places no calls (the simulated one dials no number): the log says so.
        pf::log("tel: not dialled: this handset places no calls");
        loadMessage("您的设备现在无法拨打电话");
        return;
    }
    // Cancel has no handler, so nothing is dialled unless the second button is tapped. The address
    // is captured by value because the tap comes after this function has returned.
    loadMessage("请确认拨打号码:\n " + number + " ", "取消", nullptr, "拨打",
                [url] { pf::ui::Application::shared().openURL(url); });
}

// Replaces the earlier provider. An empty function takes it away, after which
// checkLocationService() gives no warning.
void setLocationServiceStateProvider(std::function<LocationServiceState()> provider) {
    std::lock_guard lock(state().locationMutex);
    state().locationState = std::move(provider);
}

void checkLocationService() {
    LocationServiceState state;
    {
        // The qualified name is needed: the local variable `state` hides the function of the same
        // name.
        auto& file = ::Townpass::state();
        std::lock_guard lock(file.locationMutex);
        // The provider runs with the mutex held, so it must not call
        // setLocationServiceStateProvider() or checkLocationService() itself: the mutex is not
        // recursive. With no provider, the defaults stay (services off) and the check ends just
        // below.
        if (file.locationState) state = file.locationState();
    }
    if (!state.servicesEnabled) return;
    pf::log("Location Services Enabled");
    if (state.authorizationStatus == 2)
        loadMessage("哎呀，您没有打开位置服务，我就没法给您查找周围的网点啦。请到 设置-隐私-定位服务打开定位服务并允许乐途通使用位置服务");
}

// The width is the screen's at the time of the call, so an image made before the screen turns
// keeps the old width. When no pixels can be made, an image of the same name and size takes their
// place.
pf::ui::Image themeBarImage() {
    const pf::ui::Size size{pf::ui::Application::shared().screenSize().width, 64};
    auto pixels = imageWithColor(themeColor(), size);
    return pixels ? RetinaImage::uiImage(*pixels, "theme:fe8703") : pf::ui::makeImage("theme:fe8703", size);
}

// With a null bar the shared appearance is changed and `type` is ignored. With a bar, types other
// than 0 and 1 return before any layout or redraw is asked for.
void updateNavigationBar(pf::ui::NavigationBar* bar, long type) {
    if (!bar) {
        auto& all = pf::ui::NavigationBar::appearance();
        all.barStyle = 1;
        all.backgroundImages[0] = themeBarImage();
        all.shadowImage = pf::ui::makeImage("");
        all.translucent = false;
        all.tintColor = pf::ui::Color::white();
        all.titleColor = pf::ui::Color::white();
        return;
    }
    if (type == 1) {
        bar->style().backgroundImages[0] = pf::ui::makeImage("");
        bar->style().shadowImage = pf::ui::makeImage("");
        bar->style().translucent = true;
    } else if (type == 0) {
        bar->style().backgroundImages[0] = themeBarImage();
        bar->style().shadowImage = pf::ui::makeImage("");
        bar->style().translucent = false;
    } else {
        return;
    }
    // The style was changed in place through style(), so the bar is told to lay out and draw
    // itself again.
    bar->setNeedsLayout();
    bar->setNeedsDisplay();
}

// Only the title for the refreshing state is set; the other states keep what the control gives
// them.
void headerPullToRefresh(std::function<void()> callback, pf::ui::TableView& forTableView) {
    auto header = std::make_shared<pf::ui::RefreshHeader>(std::move(callback));
    header->setTitle("正在刷新数据...", pf::ui::RefreshState::Refreshing);
    forTableView.setRefreshHeader(header);
}

void footerPullToRefresh(std::function<void()> callback, pf::ui::TableView& forTableView) {
    auto footer = std::make_shared<pf::ui::RefreshFooter>(std::move(callback));
    footer->automaticallyHidden = true;
    footer->setTitle("", pf::ui::RefreshState::Idle);
    footer->setTitle("松开开始加载", pf::ui::RefreshState::Pulling);
    footer->setTitle("加载中...", pf::ui::RefreshState::Refreshing);
    footer->setTitle("准备加载", pf::ui::RefreshState::WillRefresh);
    footer->setTitle("没有更多的数据啦", pf::ui::RefreshState::NoMoreData);
    forTableView.setRefreshFooter(footer);
    // Sets the starting state from the rows present now: a table still empty at set-up begins with
    // its footer hidden.
    footer->setHidden(forTableView.totalRows() == 0);
}

// ---- image preview

namespace {
// The local struct gives the environment a type of its own to look this value up by. The pointer
// is weak, so the slot does not keep a closed preview alive.
std::weak_ptr<PhotoBrowser>& visibleBrowserSlot() {
    struct Slot {
        std::weak_ptr<PhotoBrowser> value;
    };
    return pf::env().get<Slot>().value;
}

// The preview shows half a second later, whatever happens to the screen that asked for it; the environment holds
// the previews waiting.
void previewLater(pf::ui::Image image, std::string url) {
    struct Waiting {
        pf::ScheduledTasks value;
    };
    pf::env().get<Waiting>().value.add(pf::RunLoop::main().after(
        pf::Seconds(0.5),
        [image = std::move(image), url = std::move(url)] { std::make_shared<PhotoBrowser>(image, url)->show(); },
        "image preview"));
}
}  // namespace

// The picture must stay the first subview and the close button the last, because show() finds them
// with front() and back(). The button lies over the picture and gets its action in show().
PhotoBrowser::PhotoBrowser(pf::ui::Image image, std::string url) : image_(std::move(image)), url_(std::move(url)) {
    setBackgroundColor(pf::ui::Color::black());
    auto imageView = std::make_shared<pf::ui::ImageView>(image_);
    imageView->setContentMode(1);  // the whole picture in its own shape, not stretched to the screen's
    addSubview(imageView);
    auto tap = std::make_shared<pf::ui::Button>();
    tap->setAccessibilityIdentifier("PhotoBrowserClose");
    addSubview(tap);
}

void PhotoBrowser::show() {
    auto self = pf::retained(this);
    if (auto w = pf::ui::Window::keyWindow()) w->addOverlay(self, pf::ui::OverlayLevel::Alert);
    auto& application = pf::ui::Application::shared();
    // Saved only when nothing is saved yet: a second show() while open would otherwise record the
    // bar as hidden, and dismiss() would leave it so.
    if (!statusBarWasHidden_) statusBarWasHidden_ = application.isStatusBarHidden();
    application.setStatusBarHidden(true);
    layoutSubviews();
    // A picture known only by its address is loaded now that the view has its size (its spinner centred).
    if (auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(subviews().front()); !image_ && !url_.empty())
        RetinaImage::setRetinaImageWithUrlString(picture, url_);
    if (auto close = std::dynamic_pointer_cast<pf::ui::Button>(subviews().back()))
        close->addAction(pf::weakBind(this, &PhotoBrowser::dismiss));
    visibleBrowserSlot() = self;
}

// The picture and the close cover fill the preview, which fills its window: turned while open, the picture fills the
// turned window as it would have opened there.
void PhotoBrowser::layoutSubviews() {
    for (auto& v : subviews()) v->setFrame(bounds());
}

void PhotoBrowser::dismiss() {
    removeFromSuperview();
    // The exchange empties the saved value as it is used, so a repeated dismiss() leaves the
    // status bar alone and a later show() records it afresh.
    if (statusBarWasHidden_) pf::ui::Application::shared().setStatusBarHidden(*std::exchange(statusBarWasHidden_, std::nullopt));
    visibleBrowserSlot().reset();
}

std::shared_ptr<PhotoBrowser> PhotoBrowser::visibleBrowser() { return visibleBrowserSlot().lock(); }

void previewImage(pf::ui::Image image) { previewLater(std::move(image), {}); }
void previewImageWithURLString(const std::string& url) { previewLater(nullptr, url); }

// Tests from the inside out: the screen itself, its navigation controller, then its tab bar
// controller. A screen without a navigation controller counts as modal.
bool isModal() {
    auto current = currentScreen();
    if (!current) return false;
    if (current->presentingViewController()) return true;
    auto nav = current->navigationController();
    if (!nav) return true;
    // A presenter alone is not enough: it must name this very navigation controller as the one it
    // presents, which rules out a presenter that belongs to an outer container.
    if (auto presenting = nav->presentingViewController(); presenting && presenting->presentedViewController() == nav)
        return true;
    auto tab = current->tabBarController();
    // A tab bar controller counts only when another tab bar controller presented it; a null
    // presenter gives false.
    return tab && std::dynamic_pointer_cast<pf::ui::TabBarController>(tab->presentingViewController()) != nullptr;
}


// ---- button callbacks

namespace Block {
using Townpass::AttachedValues;
namespace {
// Only its address matters, as the owner tag under which addAction() adds and removes targets; the
// value is not read.
const char kBlockOwner = 0;

// The callback stored on each button.
AttachedValues<pf::ui::View, std::shared_ptr<ButtonAction>>& slots() {
    struct Slot {
        AttachedValues<pf::ui::View, std::shared_ptr<ButtonAction>> value;
    };
    return pf::env().get<Slot>().value;
}
}  // namespace

void addAction(pf::ui::Button& button, ButtonAction action) { addAction(button, std::move(action), pf::ui::TouchUpInside); }

// A button has one callback, whatever its events. Removing the old target first means a button set
// for touch-up-inside and then for another event answers to the second alone. The target captures
// nothing and looks the callback up when the event comes.
void addAction(pf::ui::Button& button, ButtonAction action, std::uint32_t forControlEvents) {
    slots().at(button) = std::make_shared<ButtonAction>(std::move(action));
    button.removeActions(&kBlockOwner);
    button.addTarget(
        &kBlockOwner, [](pf::ui::Control& sender) { Block::action(static_cast<pf::ui::Button&>(sender)); },
        forControlEvents);
}

// Returns quietly for a button with no entry, a null pointer or an empty function. The shared
// pointer is copied so that the running function outlives its replacement in the slot.
void action(pf::ui::Button& sender) {
    auto* stored = slots().find(sender);
    if (!stored || !*stored || !**stored) return;
    auto action = *stored;  // the callback may replace itself
    (*action)(sender);
}

}  // namespace Block

}  // namespace Townpass
