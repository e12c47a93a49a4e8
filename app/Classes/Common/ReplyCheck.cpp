#include "app/Classes/Common/ReplyCheck.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace Townpass {
namespace {
std::mutex gMutex;
LoadingPresenter gPresenter;
std::atomic<bool> gPulling{false};

LoadingPresenter presenter() {
    std::lock_guard lock(gMutex);
    return gPresenter;
}
}  // namespace

void installLoadingPresenter(LoadingPresenter p) {
    std::lock_guard lock(gMutex);
    gPresenter = std::move(p);
}

bool isTableViewPulling() { return gPulling.load(); }
void setTableViewPulling(bool pulling) { gPulling.store(pulling); }

void showLoading() { showLoadingView(std::nullopt, true); }

void showLoadingView(const std::optional<std::string>& text, bool userInteractionEnable) {
    if (isTableViewPulling()) return;
    // Screen work is queued on the main queue, whatever thread asks.
    pf::dispatchMain([text, userInteractionEnable] {
        auto p = presenter();
        if (p.show) p.show(text, userInteractionEnable);
    });
}

void hideLoadingView() {
    pf::dispatchMain([] {
        auto p = presenter();
        if (p.hide) p.hide();
    });
}

void showToastWithMessage(Receiver receiver, const std::string& message) {
    auto p = presenter();
    if (p.toast) p.toast(receiver, message);
}

void handleRequestFailureWithSessionDataTask(Receiver receiver, const pf::net::NetError& error) {
    hideLoadingView();
    pf::log("Error:" + error.description());
    auto p = presenter();
    if (p.endRefreshing) p.endRefreshing(receiver);
    showToastWithMessage(receiver, kNetworkToastText);
}

}  // namespace Townpass
