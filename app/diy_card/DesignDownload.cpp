/*
 * Fetches a design into its own folder and moves it over the working draft only after it has been
 * read back and parsed. Success, failure and a folder that cannot be made each end in the caller's
 * callback; progress goes to the button's indicator by way of the main loop.
 */
#include "app/diy_card/DesignDownload.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Tools/DownloadIndicator.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DraftDocument.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"

namespace Townpass::diy_card {

void downloadDesignAsWorkingDraft(const std::string& url, const std::weak_ptr<pf::ui::Button>& progressOn,
                                  Townpass::Receiver receiver, std::function<void(bool opened)> done) {
    const std::string folder = documentPath(kDesignDownloadFolder);
    if (auto made = pf::fs::createDirectories(folder); !made) {
        loadMessage(fileErrorText(made.error()));
        return done(false);
    }
    // Same file name as the working draft but in another folder, so a partial download never
    // touches the draft.
    const std::string arrived = pf::fs::join(folder, kDraftFile);
    (void)pf::fs::removeItem(arrived);  // what an earlier, interrupted download left
    // Shared because the success and the failure handler both need the one callback.
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    Network::downloadWithURLString(
        url, arrived,
        [arrived, progressOn, finish](const pf::net::DownloadReply&) {
            auto bytes = pf::fs::readFile(arrived);
            // A draft write still queued could otherwise land after the move and overwrite the new
            // design.
            awaitDesignFiles();  // the draft being written is replaced, not written over what arrived
            // The order matters: the move is tried only once the bytes were read and parse as a
            // draft.
            if (!bytes || !readDraft(*bytes) || !pf::fs::moveItem(arrived, documentPath(kDraftFile))) {
                (void)pf::fs::removeItem(arrived);
                loadMessage(kDamagedDesignText);
                return (*finish)(false);
            }
            if (auto button = progressOn.lock())
                if (auto indicator = button->viewWithTag(DownloadIndicator::kTag)) indicator->removeFromSuperview();
            (*finish)(true);
        },
        [progressOn, loop = pf::RunLoop::mainShared()](std::int64_t, std::int64_t soFar, std::int64_t expected) {
            // The views are touched on the main loop only, and the button is looked up there, as
            // it may be gone by then.
            loop->post([progressOn, soFar, expected] {
                if (auto button = progressOn.lock())
                    addDownloadIndicatorToView(button)->updateWithTotalBytes(static_cast<double>(expected),
                                                                             static_cast<double>(soFar));
            });
        },
        std::move(receiver), [arrived, finish](const pf::net::NetError&) {
            (void)pf::fs::removeItem(arrived);
            (*finish)(false);
        });
}

}  // namespace Townpass::diy_card
