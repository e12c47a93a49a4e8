/*
 * Holds the byte counts behind a progress ring and asks for a redraw on each change.
 */
#include "app/Classes/Tools/DownloadIndicator.h"

#include <algorithm>
#include <cmath>

namespace Townpass {

void DownloadIndicator::loadIndicator() {
    loaded_ = true;
    setNeedsDisplay();
}

void DownloadIndicator::updateWithTotalBytes(double total, double downloaded) {
    total_ = total;
    downloaded_ = downloaded;
    setNeedsDisplay();
}

double DownloadIndicator::fraction() const {
    // A zero, negative or NaN total never reaches the division; 50 of 200 gives 0.25.
    if (!(total_ > 0) || !std::isfinite(downloaded_)) return 0;
    return std::clamp(downloaded_ / total_, 0.0, 1.0);
}

}  // namespace Townpass
