// What every caller does with a reply or a failure: the envelope check, the loading indicator shown for every
// request and hidden for every reply, the per-screen toast and the common failure handler.
//
// The loading indicator is drawn by the screen layer through an installable presenter (installScreenHooks()
// wires the real one: the progress HUD and the title loading dots); until one is installed the indicator is
// not drawn, so the server road also works headless.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Classes/Common/Reply.h"
#include "platform/net/http.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// The object an operation is called on: the screen that made the request (held until its callbacks have run,
// as a screen outlives its requests), or null for objects that are not screens. It selects the toast slot
// and, for a table screen, the pull-to-refresh to end.
using Receiver = std::shared_ptr<pf::ui::ViewController>;

inline constexpr const char* kNetworkToastText = "网络不给力，请稍后再试";
inline constexpr const char* kGenericErrorText = "非常抱歉\n出现了未知错误，请稍后再试。";
inline constexpr double kGenericErrorDelay = 0.6;
inline constexpr long kToastDurationMs = 1000;

struct LoadingPresenter {
    // Both run on the main queue. `show` gets the status text (none: the title loading dots).
    std::function<void(const std::optional<std::string>& text, bool userInteractionEnabled)> show;
    std::function<void()> hide;
    // Told of every toast shown (after it is on screen).
    std::function<void(const Receiver&, const std::string& text)> toast;
};
void installLoadingPresenter(LoadingPresenter presenter);

// A pull-to-refresh is running: the loading indicator stays hidden meanwhile. Any thread.
bool isTableViewPulling();
void setTableViewPulling(bool pulling);

// How a call shows what went wrong: a transport failure and a reply the envelope check refuses.
enum class ErrorDisplay {
    Alert,   // the network toast for a transport failure; the server's message in an alert (every screen so far)
    Toast,   // the network toast for a transport failure; the server's message as a toast on the receiver
    Silent,  // nothing shown (the update prompt of "OR3"/"OR9" excepted: the user must be able to update)
    // The server's message in an alert, as Alert; a transport failure shows nothing (the loading indicator is
    // hidden and the pull-to-refresh ended all the same).
    AlertNoToast,
};

// The envelope check: true when the reply is a success; otherwise it has already shown what it shows (the
// server's message, or the generic message 0.6 s later). Main thread.
bool isResponseObjectOK(const Receiver& receiver, const Reply& reply, bool showErrorMsg = true);
// The same check, showing what it shows the way `display` says (Alert is the check above with messages on).
bool isResponseObjectOK(const Receiver& receiver, const Reply& reply, ErrorDisplay display);

// The loading indicator. Any thread; the screen work is queued on the main queue.
void showLoading();
void showLoadingView(const std::optional<std::string>& text, bool userInteractionEnable = true);
void hideLoadingView();

// A short message that goes away by itself. A receiver shows one toast at a time; the same text is not shown
// again while the receiver's toast with that text is still on screen. Main thread.
void showToastWithMessage(const Receiver& receiver, const std::string& message);
// The receiver's last toast (none at first).
std::shared_ptr<pf::ui::Toast> toast(const Receiver& receiver);
void setToast(const Receiver& receiver, std::shared_ptr<pf::ui::Toast> toast);

// Hides the loading indicator, logs the error, ends the pull-to-refresh of the receiver's and the current
// screen's tables and shows the network toast on the receiver.
void handleRequestFailureWithSessionDataTask(const Receiver& receiver, const pf::net::NetError& error);
// The same without the log line (the caller logged the failure itself); Silent shows no toast.
void showRequestFailure(const Receiver& receiver, ErrorDisplay display = ErrorDisplay::Alert);

// Every object's answer when an alert it is the delegate of is about to close: the keyboard manager is
// switched back on (queued on the main queue).
void alertView(pf::ui::AlertView& alertView, long willDismissWithButtonIndex);
// The delegate that gives that answer; the application's alert helpers (Alerts.h) give it to every alert they
// show, so a screen that switches the keyboard manager off while its alert is up gets it back when it closes.
std::shared_ptr<pf::ui::AlertViewDelegate> alertDelegate();

// What the button of the "please update" alert (results "OR3" and "OR9") runs; installed by the shell.
void setUpdateApp(std::function<void()> updateApp);
// Runs that update (opens the stored update address); nothing before the shell installed it.
void updateApp();

// The table of a table screen (a screen whose root view is a table), or null. Does not load the view.
std::shared_ptr<pf::ui::TableView> tableViewOf(const pf::ui::ViewController* screen);
// Ends the table's pull-to-refresh, header and footer (nothing for no table). Main thread.
void endRefreshing(const std::shared_ptr<pf::ui::TableView>& table);

}  // namespace Townpass
