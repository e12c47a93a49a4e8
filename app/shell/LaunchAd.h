// The launch advertisement: a full-screen picture over the first screen with a skip button, removed after a
// given time; a tap on it announces the item it stands for.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace Townpass::shell {

// Posted after a tap on the advertisement; its user information is the item given to the show operation and
// its object the environment's monitor.
inline constexpr const char* kShowLaunchAdDetailNotification = "FYShowLaunchAdDetailNotification";
inline constexpr const char* kSkipAdTitle = "跳过";

// What the advertisement shows and has loaded: an environment service, `FYLaunchAdMonitor::defaultMonitor()`.
class FYLaunchAdMonitor {
public:
    // The environment's monitor.
    static FYLaunchAdMonitor& defaultMonitor();
    // Shows the picture at `path` over `onView` for `timeInterval` seconds. Returns once the picture request has
    // finished (the main run loop keeps running meanwhile); at once, showing nothing, when the text makes no URL.
    static void showAdAtPath(const std::string& path, const pf::ui::ViewPtr& onView, double timeInterval,
                             const pf::Dict& detailParameters);
    static bool validatePath(const std::string& path);
    // Builds the overlay on `view` and schedules its removal; returns the overlay.
    static std::shared_ptr<pf::ui::View> showImageOnView(const pf::ui::ViewPtr& view, double forTime);
    static void skipAd(pf::ui::Control& button);
    static void showAdDetail(const std::shared_ptr<pf::ui::View>& container);

    void loadImageAtPath(const std::string& path) { this->path = path; }

    std::string path;
    bool imgLoaded = false;  // the picture request has finished, with or without a picture
    pf::Dict detailParam;
    pf::ScheduledTask removal;  // the overlay's end, when its time is up
};

}  // namespace Townpass::shell
