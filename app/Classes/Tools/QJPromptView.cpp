/*
 * Measures the optional image and the wrapped message first, sizes the window round them, and only
 * then places it on the screen. The factory both builds and shows the prompt, and leaves behind a
 * delayed task that fades it out and removes it from the application. The pointer it returns is
 * therefore a handle to a prompt that is already showing and will go by itself.
 */
#include "app/Classes/Tools/QJPromptView.h"

#include <algorithm>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"

namespace Townpass {

QJPromptView::QJPromptView() {
    setWindowLevel(kStatusBarLevel + 1);
    setBackgroundColor(pf::ui::Color::rgb(23 / 255.0, 23 / 255.0, 23 / 255.0, 0.9));
    layer().cornerRadius = 4;
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
}

std::shared_ptr<QJPromptView> QJPromptView::showWithImageName(const std::optional<std::string>& imageName,
                                                              const std::string& message) {
    auto prompt = std::make_shared<QJPromptView>();
    auto& app = pf::ui::Application::shared();
    const pf::ui::Size screen = app.screenSize();

    // `y` is the top edge of the next part: without an image the label starts at 15, and with one
    // 40 points high at 15 + 40 + 10 = 65.
    double imageWidth = 0, y = 15;
    if (imageName && !imageName->empty()) {
        prompt->image_ = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(*imageName));
        const pf::ui::Size s = prompt->image_->sizeThatFits({});
        imageWidth = s.width;
        prompt->image_->setFrame({0, y, s.width, s.height});
        prompt->addSubview(prompt->image_);
        y += s.height + 10;
    }
    prompt->label_ = std::make_shared<pf::ui::Label>();
    prompt->label_->setText(message);
    prompt->label_->setFont(pf::ui::Font::system(14));
    prompt->label_->setTextColor(pf::ui::Color::white());
    prompt->label_->setTextAlignment(pf::ui::TextAlignment::Center);
    prompt->label_->setNumberOfLines(0);
    // On a screen 320 points wide the text wraps at 260, so the panel is at most 280 wide unless
    // the image is wider than the text.
    const pf::ui::Size text = prompt->label_->sizeThatFits({screen.width - 60, 0});
    const double width = std::max(imageWidth, text.width) + 20;
    const double height = y + text.height + 15;
    prompt->label_->setFrame({10, y, width - 20, text.height});
    prompt->addSubview(prompt->label_);
    // The image was placed at x = 0 because the panel's width is known only once the text has been
    // measured.
    if (prompt->image_) {
        auto f = prompt->image_->frame();
        prompt->image_->setFrame({(width - f.width()) / 2, f.y(), f.width(), f.height()});
    }
    prompt->setFrame({(screen.width - width) / 2, (screen.height - height) / 2, width, height});

    app.addWindow(prompt);
    prompt->setAlpha(0);
    // The task below is due 2.3 seconds from here and this fade takes 0.3 of them, which leaves
    // the full 2 seconds opaque.
    pf::ui::animate(kFadeDuration, [prompt] { prompt->setAlpha(1); });
    // The application holds the prompt, and the prompt its fade-out, until it has faded out; then the application
    // lets it go.
    prompt->runAfter(pf::Seconds(kFadeDuration + kShowSeconds), pf::weakly(prompt, [](QJPromptView& shown) {
        // The task refers to the prompt weakly; this strong reference, copied into both closures,
        // keeps it alive until removeWindow has used its raw pointer.
        auto faded = pf::retained(&shown);
        pf::ui::animate(kFadeDuration, [faded] { faded->setAlpha(0); },
                        [faded](bool) { pf::ui::Application::shared().removeWindow(faded.get()); });
    }), "prompt fade-out");
    return prompt;
}

}  // namespace Townpass
