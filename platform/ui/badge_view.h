// A badge: a count laid over a picture or a bar's item. Its value's text in white on a red plate of its own size
// (round at its ends), in the middle of the badge's frame, with a white stroke around the plate `strokeWidth` wide (0:
// none); nothing shows while its value is empty when it hides so. A badge takes no touches.
#pragma once

#include <string>

#include "platform/ui/view.h"

namespace pf::ui {

class BadgeView : public View {
public:
    explicit BadgeView(Rect frame = {});

    const std::string& value() const { return value_; }
    void setValue(std::string value) { screenChanged(); value_ = std::move(value); }
    double strokeWidth = 2;
    bool hidesWhenEmpty = true;
    Font font = Font::boldSystem(16);

    // Whether anything shows: a value, or an empty plate for a badge that does not hide.
    bool showsPlate() const { return !value_.empty() || !hidesWhenEmpty; }
    // Where the plate lies, in the badge's own coordinates: as high as a line of its text with 2 points above and
    // below, as wide as the text with half that height more (never narrower than high), in the middle.
    Rect plateRect() const;

private:
    std::string value_;
};

}  // namespace pf::ui
