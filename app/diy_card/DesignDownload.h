// Opening a design from the server in the designer: the working draft is first kept as a named draft, then the
// design is downloaded into a folder of its own and becomes the working draft only once it arrived whole and reads
// as a draft. A failed or damaged download leaves the working draft as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Classes/Common/ReplyCheck.h"
#include "platform/foundation/result.h"
#include "platform/ui/controls.h"

namespace Townpass::diy_card {

inline constexpr const char* kKeepDraftQuestion = "此操作将保存您当前正在定制的作品到草稿，请确定以继续";
inline constexpr const char* kDamagedDesignText = "作品文件已损坏，无法使用";
// Documents/<kDesignDownloadFolder>: where a design arrives before it replaces the working draft.
inline constexpr const char* kDesignDownloadFolder = "DesignDownload";

// Downloads the design at `url` and makes it the working draft. While it runs, `progressOn` shows the download
// indicator. `done` runs with true once the working draft is the design (the indicator is then removed), with false
// after a failed download (the common failure handler on `receiver` has shown it) or a file that is no draft
// (kDamagedDesignText shown); the working draft is unchanged then.
void downloadDesignAsWorkingDraft(const std::string& url, const std::weak_ptr<pf::ui::Button>& progressOn,
                                  Townpass::Receiver receiver, std::function<void(bool opened)> done);

}  // namespace Townpass::diy_card
