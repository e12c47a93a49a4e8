// What every caller does with a reply or a failure: the loading indicator shown for every request and hidden
// for every reply, and the common failure handler.
//
// The indicator and the toast are drawn by the screen layer, which installs its presenter at start-up; until
// one is installed they are recorded only (the server road works headless).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/net/http.h"

namespace Townpass {

// The object the operation is called on (a screen, a cell, a handler); identifies its toast and, for screens
// with tables, which pull-to-refresh to end. May be null.
using Receiver = const void*;

inline constexpr const char* kNetworkToastText = "网络不给力，请稍后再试";

struct LoadingPresenter {
    std::function<void(const std::optional<std::string>& text, bool userInteractionEnabled)> show;
    std::function<void()> hide;
    std::function<void(Receiver, const std::string& text)> toast;
    std::function<void(Receiver)> endRefreshing;  // ends the receiver's and the current screen's pull-to-refresh
};
void installLoadingPresenter(LoadingPresenter presenter);

// A pull-to-refresh is running: the loading indicator stays hidden meanwhile. Any thread.
bool isTableViewPulling();
void setTableViewPulling(bool pulling);

void showLoading();
void showLoadingView(const std::optional<std::string>& text, bool userInteractionEnable = true);
void hideLoadingView();
void showToastWithMessage(Receiver receiver, const std::string& message);

// Hides the loading indicator, ends pull-to-refresh, logs the error and shows the network toast.
void handleRequestFailureWithSessionDataTask(Receiver receiver, const pf::net::NetError& error);

}  // namespace Townpass
