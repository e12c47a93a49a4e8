// The social-sharing stand-in: the share sheet that lists the sharing targets over the screen. A target the user
// picks takes the shared content (kept in `sent()`, as the target application would receive it); "取消" closes
// the sheet. What the user picks is the test's or the simulator's choice (a tap on the sheet). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/overlays.h"

namespace pf::services {

struct ShareContent {
    std::string appKey;  // the sharing service's application key
    std::string text;
    std::string link;
    std::string imageName;
    std::vector<std::string> targets;  // target identifiers ("sina", "wxsession", "sms" ...), in the sheet's order
};

class ShareService {
public:
    static constexpr const char* kSheetTitle = "分享到";
    static constexpr const char* kCancelTitle = "取消";

    // The name a target shows in the sheet ("wxsession": "微信好友"); an unknown identifier shows as itself.
    static std::string targetDisplayName(const std::string& target);

    // Shows the sheet with one button per target; a sheet already showing is replaced.
    static void showShareSheet(const ShareContent& content);
    // The sheet now showing, and the content it offers.
    static std::shared_ptr<ui::ActionSheet> sheet();
    static std::optional<ShareContent> offered();

    struct Sent {
        std::string target;
        ShareContent content;
    };
    // What the targets received, in order.
    static std::vector<Sent> sent();
};

}  // namespace pf::services
