/*
 * Lays pictures side by side in a paging scroll view and keeps one index, current_, which the
 * scroll offset, the page indicator and the delegate's reports follow. reloadData rebuilds the
 * picture views from the delegate; afterwards swipes and timer turns both go through scrollToItem,
 * which alone reports a page change. A page's offset is the width times its index, so
 * layoutSubviews works it out again from current_.
 */
#include "platform/ui/image_player.h"

#include "platform/foundation/weak.h"
#include "platform/ui/gestures.h"

namespace pf::ui {

namespace {
constexpr double kPageControlHeight = 20;
}

ImagePlayer::ImagePlayer(Rect frame) : View(frame) {
    setClipsToBounds(true);
    scroll_ = std::make_shared<ScrollView>(Rect{{0, 0}, frame.size});
    scroll_->setPagingEnabled(true);
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setAccessibilityIdentifier("imagePlayerScroll");
    addSubview(scroll_);
    pageControl_ = std::make_shared<PageControl>();
    // The indicator lies over the bottom of the pictures, so it must not take the touches meant
    // for them.
    pageControl_->setUserInteractionEnabled(false);
    addSubview(pageControl_);
}

void ImagePlayer::reloadData() {
    screenChanged();
    // The swipes are added on the first load only; a second pair could turn two pages for one
    // swipe.
    if (scroll_->gestureRecognizers().empty()) {
        for (auto [direction, step] : {std::pair{SwipeLeft, 1L}, std::pair{SwipeRight, -1L}}) {
            auto swipe = std::make_shared<SwipeGestureRecognizer>(
                weakly(this, [step = step](ImagePlayer& self, GestureRecognizer&) { self.swiped(step); }));
            swipe->direction = direction;
            scroll_->addGestureRecognizer(swipe);
        }
    }
    for (auto& item : items_) item->removeFromSuperview();
    items_.clear();
    current_ = 0;
    auto d = delegate();
    // Without a delegate the count is 0, so the loop never uses a null d; a negative count is
    // raised to 0.
    const long count = d ? std::max(0L, d->numberOfItems(*this)) : 0;
    for (long i = 0; i < count; ++i) {
        auto item = std::make_shared<ImageView>();
        item->setAccessibilityIdentifier("imagePlayerItem" + std::to_string(i));
        item->setClipsToBounds(true);
        item->setUserInteractionEnabled(true);  // its tap
        auto tap = std::make_shared<TapGestureRecognizer>(weakly(this, [i](ImagePlayer& self, GestureRecognizer&) {
            if (auto del = self.delegate()) del->didTapItem(self, i);
        }));
        item->addGestureRecognizer(tap);
        scroll_->addSubview(item);
        // Stored before the delegate is asked, so that imageViewAt(i) already finds the view
        // during loadImageForItem.
        items_.push_back(item);
        d->loadImageForItem(*this, *item, i);
        if (delegate() != d) break;  // the delegate went while filling
    }
    // Counts the views made, not `count`, since the loop may have stopped early.
    pageControl_->setNumberOfPages(static_cast<long>(items_.size()));
    pageControl_->setCurrentPage(0);
    setNeedsLayout();
    layoutSubviews();
    restartTimer();
}

std::shared_ptr<ImageView> ImagePlayer::imageViewAt(long index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

void ImagePlayer::scrollToItem(long index) {
    screenChanged();
    if (index < 0 || index >= numberOfItems()) return;
    current_ = index;
    pageControl_->setCurrentPage(index);
    scroll_->setContentOffset({bounds().width() * static_cast<double>(index), 0});
    if (auto d = delegate()) d->didScrollToItem(*this, index);
}

void ImagePlayer::swiped(long step) {
    screenChanged();
    const long next = current_ + step;
    // A swipe does not wrap as the timer does: on page 0 a step of -1 gives -1 and nothing
    // changes.
    if (next < 0 || next >= numberOfItems()) return;
    scrollToItem(next);
    restartTimer();  // a user's turn starts the wait again
}

void ImagePlayer::setAutoScrollInterval(double seconds) {
    screenChanged();
    interval_ = seconds > 0 ? seconds : 0;
    restartTimer();
}

void ImagePlayer::restartTimer() {
    // Cleared before the check, so an interval of 0 or fewer than two pictures leaves no turn
    // scheduled.
    autoScroll_ = {};
    if (interval_ <= 0 || numberOfItems() < 2) return;
    autoScroll_ = RunLoop::main().every(Seconds(interval_), weakly(this, [](ImagePlayer& self) {
        if (Application::shared().isTouchPending()) return;  // held still for the touch on its way
        // The remainder wraps the last page to the first: with 3 pictures, page 2 gives 3 % 3 = 0.
        self.scrollToItem((self.current_ + 1) % self.numberOfItems());
    }), "image player");
}

void ImagePlayer::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    scroll_->setFrame({0, 0, w, h});
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setFrame({w * static_cast<double>(i), 0, w, h});
    scroll_->setContentSize({w * static_cast<double>(items_.size()), h});
    // Keeps the same page when the width changes: page 2 sits at 640 for a width of 320 and at 750
    // for 375.
    scroll_->setContentOffset({w * static_cast<double>(current_), 0});
    pageControl_->setFrame({0, h - kPageControlHeight, w, kPageControlHeight});
}

}  // namespace pf::ui
