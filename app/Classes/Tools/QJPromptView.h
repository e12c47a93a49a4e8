// A short prompt in its own window above the status bar: an optional image above a white message on a dark
// rounded panel, centred on the screen; it fades in, stays 2 seconds, fades out and goes away.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace Townpass {

class QJPromptView : public pf::ui::Window {
public:
    static constexpr double kStatusBarLevel = 1000;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kShowSeconds = 2;

    QJPromptView();

    // Shows a new prompt; it releases itself when it has faded out.
    static std::shared_ptr<QJPromptView> showWithImageName(const std::optional<std::string>& imageName,
                                                           const std::string& message);

    std::shared_ptr<pf::ui::ImageView> imageView() const { return image_; }
    std::shared_ptr<pf::ui::Label> messageLabel() const { return label_; }

private:
    std::shared_ptr<pf::ui::ImageView> image_;
    std::shared_ptr<pf::ui::Label> label_;
};

}  // namespace Townpass
