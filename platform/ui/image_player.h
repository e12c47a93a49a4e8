// A paging image view: one picture per page across its width, a page indicator of its own (which may be hidden),
// a swipe left or right turning one page, a tap on a picture reported by its index, and an optional automatic
// turn to the next page (the last turning to the first) every few seconds on the main run loop. The delegate gives
// the number of pictures and fills each picture's view when the player is reloaded. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"

namespace pf::ui {

class ImagePlayer;

class ImagePlayerDelegate {
public:
    virtual ~ImagePlayerDelegate() = default;
    virtual long numberOfItems(ImagePlayer& player) = 0;
    // Fills the view of picture `index` (its image, its content mode); it is the player's own.
    virtual void loadImageForItem(ImagePlayer& player, ImageView& imageView, long index) = 0;
    virtual void didTapItem(ImagePlayer&, long /*index*/) {}
    // The page shown changed by a swipe, an automatic turn or scrollToItem.
    virtual void didScrollToItem(ImagePlayer&, long /*index*/) {}
};

class ImagePlayer : public View {
public:
    explicit ImagePlayer(Rect frame = {});

    std::shared_ptr<ImagePlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ImagePlayerDelegate>& d) { screenChanged(); delegate_ = d; }

    // Asks the delegate again: the pictures are made anew, the first page shows (nothing is reported).
    void reloadData();
    long numberOfItems() const { return static_cast<long>(items_.size()); }
    long currentIndex() const { return current_; }
    // Shows page `index` and reports it; an index outside the pictures changes nothing.
    void scrollToItem(long index);
    // The view of picture `index`; null outside the pictures.
    std::shared_ptr<ImageView> imageViewAt(long index) const;

    std::shared_ptr<PageControl> pageControl() const { return pageControl_; }
    bool hidesPageControl() const { return pageControl_->isHidden(); }
    void setHidesPageControl(bool hidden) { screenChanged(); pageControl_->setHidden(hidden); }
    // Seconds between automatic turns; 0 (the default) turns none. A turn falling due while a touch is pending
    // (Application::isTouchPending) is left out.
    double autoScrollInterval() const { return interval_; }
    void setAutoScrollInterval(double seconds);

    void layoutSubviews() override;

private:
    void swiped(long step);
    void restartTimer();

    std::weak_ptr<ImagePlayerDelegate> delegate_;
    std::shared_ptr<ScrollView> scroll_;
    std::shared_ptr<PageControl> pageControl_;
    std::vector<std::shared_ptr<ImageView>> items_;
    long current_ = 0;
    double interval_ = 0;
    pf::ScheduledTask autoScroll_;
};

}  // namespace pf::ui
