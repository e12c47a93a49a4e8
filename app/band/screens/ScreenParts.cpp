/*
 * Small building blocks for the band screens: labels and switches that are created, styled and
 * added to a parent in one call, a pop-up label style, and short text helpers. The view builders
 * add the new view to the parent and also return it, so the caller can keep it to change later.
 */
#include "app/band/screens/ScreenParts.h"

#include <cstdio>

#include "app/Classes/Tools/Theme.h"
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

std::shared_ptr<pf::ui::Switch> themedSwitch(const pf::ui::ViewPtr& parent, pf::ui::Rect frame, bool on) {
    auto s = std::make_shared<pf::ui::Switch>(frame);
    s->setOnTintColor(themeColor());
    s->setOn(on);
    parent->addSubview(s);
    return s;
}

// Builds a row 44 high from the parent's present width, so the parent needs its frame first. The
// switch is centred by (44 - 31) / 2 = 6.5 and ends 15 short of the right edge; the line fills the
// row's last half point, so the next row can start at y + 44.
std::shared_ptr<pf::ui::Switch> addSwitchRow(const pf::ui::ViewPtr& parent, double y, const std::string& title,
                                             bool on, std::function<void(pf::ui::Switch&)> changed) {
    const double w = parent->bounds().width();
    addLabel(parent, pf::ui::Rect{15, y, w - 90, 44}, 16, pf::ui::Color::black(), title);
    auto s = themedSwitch(parent, pf::ui::Rect{w - 66, y + 6.5, 51, 31}, on);
    s->setAccessibilityLabel(title + "开关");
    s->addAction([changed = std::move(changed)](pf::ui::Control& sender) {
                     // An empty callback is allowed and ignored. The cast holds because this
                     // action is attached only to the switch made above.
                     if (changed) changed(static_cast<pf::ui::Switch&>(sender));
                 },
                 pf::ui::ValueChanged);
    auto line = std::make_shared<pf::ui::View>(pf::ui::Rect{15, y + 43.5, w - 15, 0.5});
    line->setBackgroundColor(pf::ui::Color::lightGray());
    parent->addSubview(line);
    return s;
}

// The format must take exactly one double. The result is cut at 63 characters, the last byte being
// kept for the terminator.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void stylePopUp(pf::ui::Label& popUp) {
    popUp.setNumberOfLines(0);
    popUp.setBackgroundColor(pf::ui::Color::white(1, 0.7));
    popUp.setTextColor(pf::ui::Color::gray());
    popUp.setFont(pf::ui::Font::system(10));
    popUp.setTextAlignment(pf::ui::TextAlignment::Justified);
    popUp.setAdjustsFontSizeToFitWidth(true);
    popUp.layer().borderWidth = 0.5;
    popUp.layer().borderColor = pf::ui::Color::lightGray();
    popUp.layer().cornerRadius = 5;
    // Without the mask, content could show outside the rounded corners.
    popUp.layer().masksToBounds = true;
}

// Uses the device's time zone, so the date changes at the user's local midnight.
std::string todayText() { return pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd", pf::TimeZone::device()); }

}  // namespace Townpass::band
