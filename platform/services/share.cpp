/*
 * Offers content on an action sheet and records where the user sent it. showShareSheet keeps the
 * sheet and its content in a FileState held by the current environment; the sheet's callback later
 * clears that pair and appends the pick to the sent list. The accessors return copies of that
 * state.
 */
#include "platform/services/share.h"

#include <map>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace pf::services {

namespace {

// What this file keeps for the current environment.
struct FileState {
    std::shared_ptr<ui::ActionSheet> sheet;
    std::optional<ShareContent> offered;
    std::vector<ShareService::Sent> sent;
};
FileState& state() { return env().get<FileState>(); }

}  // namespace

std::string ShareService::targetDisplayName(const std::string& target) {
    static const std::map<std::string, std::string> kNames = {
        {"sina", "新浪微博"},     {"tencent", "腾讯微博"},     {"renren", "人人网"},     {"douban", "豆瓣"},
        {"wxsession", "微信好友"}, {"wxtimeline", "微信朋友圈"}, {"wxfavorite", "微信收藏"}, {"qq", "QQ"},
        {"qzone", "QQ空间"},      {"email", "邮件"},           {"sms", "短信"}};
    auto it = kNames.find(target);
    return it != kNames.end() ? it->second : target;
}

void ShareService::showShareSheet(const ShareContent& content) {
    auto& s = state();
    if (s.sheet && s.sheet->isVisible()) s.sheet->dismiss();
    std::vector<std::string> titles;
    // Titles keep the order of content.targets, so the index the sheet reports is also the
    // target's index.
    for (const auto& target : content.targets) titles.push_back(targetDisplayName(target));
    s.offered = content;
    s.sheet = std::make_shared<ui::ActionSheet>(
        std::string(kSheetTitle), std::string(kCancelTitle), std::nullopt, titles,
        [content](ui::ActionSheet& sheet, long index) {
            auto& st = state();
            // A replaced sheet may still report back; the identity check keeps it from clearing
            // the state of the newer one.
            if (st.sheet.get() == &sheet) {
                st.offered.reset();
                st.sheet.reset();
            }
            // With three targets, 0 to 2 are picks and any other index records nothing.
            if (index < 0 || index >= static_cast<long>(content.targets.size())) return;  // cancelled
            const std::string& target = content.targets[static_cast<std::size_t>(index)];
            pf::log("shared to " + target + ": " + content.link);
            st.sent.push_back({target, content});
        });
    // The state is rolled back when no window takes the sheet, so sheet() and offered() report
    // nothing.
    if (!s.sheet->showInView()) {
        pf::log("share sheet: no window to show on");
        s.sheet.reset();
        s.offered.reset();
    }
}

std::shared_ptr<ui::ActionSheet> ShareService::sheet() { return state().sheet; }
std::optional<ShareContent> ShareService::offered() { return state().offered; }
std::vector<ShareService::Sent> ShareService::sent() { return state().sent; }

}  // namespace pf::services
