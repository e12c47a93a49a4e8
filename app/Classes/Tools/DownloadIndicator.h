// The circular download progress indicator: a ring that fills as the progress grows.
#pragma once

#include <memory>

#include "platform/ui/view.h"

namespace Townpass {

class DownloadIndicator : public pf::ui::View {
public:
    enum class Kind { Closed, Filled, Mixed };  // ring only, filling only, ring plus filling

    static constexpr long kTag = 100000;

    explicit DownloadIndicator(pf::ui::Rect frame = {}, Kind kind = Kind::Mixed) : View(frame), kind_(kind) {}

    Kind kind() const { return kind_; }
    pf::ui::Color strokeColor = pf::ui::Color::black();
    pf::ui::Color fillColor = pf::ui::Color::black();

    // Draws the empty ring.
    void loadIndicator();
    bool isLoaded() const { return loaded_; }

    // `downloaded` of `total`; the filled fraction is clamped to 0...1.
    void updateWithTotalBytes(double total, double downloaded);
    double total() const { return total_; }
    double downloaded() const { return downloaded_; }
    double fraction() const;

private:
    Kind kind_;
    bool loaded_ = false;
    double total_ = 0;
    double downloaded_ = 0;
};

}  // namespace Townpass
