#include "app/Classes/Tools/TNButton.h"

namespace Townpass {

namespace {
pf::ui::Size imageSize(const pf::ui::Button& b) {
    auto image = b.currentImage();
    return image ? image->size : pf::ui::Size{};
}

pf::ui::Size titleSize(const pf::ui::Button& b) {
    const std::string title = b.currentTitle();
    if (title.empty()) return {};
    return pf::ui::Label::textMeasurer()(title, b.font(), 0, 1);
}
}  // namespace

pf::ui::Rect VerticleButton::plainImageRect(pf::ui::Rect c) const {
    const auto image = imageSize(*this);
    const auto title = titleSize(*this);
    const double startX = c.x() + (c.width() - image.width - title.width) / 2;
    return {startX, c.y() + (c.height() - image.height) / 2, image.width, image.height};
}

pf::ui::Rect VerticleButton::plainTitleRect(pf::ui::Rect c) const {
    const auto image = imageSize(*this);
    const auto title = titleSize(*this);
    const double startX = c.x() + (c.width() - image.width - title.width) / 2;
    return {startX + image.width, c.y() + (c.height() - title.height) / 2, title.width, title.height};
}

pf::ui::Rect VerticleButton::imageRectForContentRect(pf::ui::Rect contentRect) const {
    const pf::ui::Rect plain = plainImageRect(contentRect);
    return {(contentRect.width() - plain.width()) / 2, plain.y() - 10, plain.width(), plain.height()};
}

pf::ui::Rect VerticleButton::titleRectForContentRect(pf::ui::Rect contentRect) const {
    const pf::ui::Rect plain = plainTitleRect(contentRect);
    return {0, plain.y() + 30, contentRect.width(), plain.height()};
}

}  // namespace Townpass
