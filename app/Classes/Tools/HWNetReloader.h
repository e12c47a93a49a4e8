// The placeholder shown in a table without rows: an image, a line of text and a button.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace Townpass {

inline constexpr const char* kNoRecordIcon = "noRecordIcon";
inline constexpr const char* kReloaderDefaultText = "没有数据或网络不太顺畅喔~";
inline constexpr const char* kReloaderDefaultButton = "重新加载";

// Each part is made on first use by its getter, which also adds it back when it has no superview;
// layoutSubviews goes through the getters too.
class HWNetReloader : public pf::ui::View {
public:
    HWNetReloader(pf::ui::Rect frame, std::function<void()> reloadBlock);

    std::shared_ptr<pf::ui::ImageView> nowifiImgView();
    std::shared_ptr<pf::ui::Label> lb();
    std::shared_ptr<pf::ui::Button> bt();
    // Run by buttonClicked from a copy, so the callback may replace it while running; an empty one
    // does nothing.
    std::function<void()> buttonClickBlock;

    // Replaces the callback as well, and an empty buttonTitle hides the button.
    void setImage(const std::string& image, const std::string& text, const std::string& buttonTitle,
                  std::function<void()> buttonClickBlock);
    void layoutSubviews() override;
    void buttonClicked();
    // Does nothing when view is null.
    void showInView(const pf::ui::ViewPtr& view);
    void dismiss();

private:
    void setup();
    std::shared_ptr<pf::ui::ImageView> image_;
    std::shared_ptr<pf::ui::Label> label_;
    std::shared_ptr<pf::ui::Button> button_;
};

}  // namespace Townpass
