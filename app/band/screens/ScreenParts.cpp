#include "app/band/screens/ScreenParts.h"

#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

std::shared_ptr<pf::ui::Label> addLabel(const pf::ui::ViewPtr& parent, pf::ui::Rect frame, double size,
                                        pf::ui::Color colour, const std::string& text, pf::ui::TextAlignment alignment) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setFont(pf::ui::Font::system(size));
    label->setTextColor(colour);
    label->setTextAlignment(alignment);
    label->setText(text);
    parent->addSubview(label);
    return label;
}

std::string todayText() { return pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd", pf::TimeZone::device()); }

}  // namespace Townpass::band
