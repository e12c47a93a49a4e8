// The paging image view: its pictures from the delegate, swipes and taps reported by index, its page indicator and
// its automatic turns on the virtual clock.
#include "platform/ui/image_player.h"

#include <string>
#include <vector>

#include "platform/ui/driver.h"
#include "ui_fixture.h"

namespace pf::ui::test {
namespace {

// Delegate that serves a changeable number of pictures and writes each load, tap and scroll into
// one log, so a test sees the calls in order. Loading labels the view with its index, as in
// "picture 2".
class Pictures : public ImagePlayerDelegate {
public:
    long count = 3;
    std::vector<std::string> log;
    long numberOfItems(ImagePlayer&) override { return count; }
    void loadImageForItem(ImagePlayer&, ImageView& view, long index) override {
        view.setAccessibilityLabel("picture " + std::to_string(index));
        log.push_back("load " + std::to_string(index));
    }
    void didTapItem(ImagePlayer&, long index) override { log.push_back("tap " + std::to_string(index)); }
    void didScrollToItem(ImagePlayer&, long index) override { log.push_back("scroll " + std::to_string(index)); }
};

class ImagePlayerTest : public UiTest {
protected:
    void SetUp() override {
        auto root = std::make_shared<ViewController>();
        show(root);
        player = std::make_shared<ImagePlayer>(Rect{0, 0, 300, 190});
        root->view()->addSubview(player);
        // The delegate must be in place before the reload, which asks it for the count and the
        // pictures. The three loads this causes are then cleared, so each test's log starts empty.
        player->setDelegate(pictures);
        player->reloadData();
        pictures->log.clear();
    }
    std::shared_ptr<Pictures> pictures = std::make_shared<Pictures>();
    std::shared_ptr<ImagePlayer> player;
};

TEST_F(ImagePlayerTest, ReloadAsksForEveryPictureAndLaysThemOutAcrossThePages) {
    // A new count takes effect through the reload that follows; the fixture has already loaded
    // three pictures.
    pictures->count = 2;
    player->reloadData();
    EXPECT_EQ(pictures->log, (std::vector<std::string>{"load 0", "load 1"}));
    ASSERT_EQ(player->numberOfItems(), 2);
    // Pages lie side by side, so picture 1 begins one page width in, at x 300.
    EXPECT_EQ(player->imageViewAt(1)->frame(), (Rect{300, 0, 300, 190}));
    EXPECT_EQ(player->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(player->currentIndex(), 0);
    EXPECT_EQ(player->imageViewAt(2), nullptr);
    EXPECT_EQ(player->imageViewAt(-1), nullptr);
}

// The swipe before the first picture and the third one to the left, made on the last, move
// nothing: the log holds just two scrolls.
TEST_F(ImagePlayerTest, SwipesTurnOnePageAndStopAtTheEnds) {
    (void)Driver().swipeView(player->imageViewAt(0), SwipeRight);  // before the first: nothing
    EXPECT_EQ(player->currentIndex(), 0);
    // The result is kept so that a failed swipe prints the driver's own message.
    auto swiped = Driver().swipeView(player->imageViewAt(0), SwipeLeft);
    ASSERT_TRUE(swiped.ok()) << swiped.error().message;
    ASSERT_TRUE(Driver().swipeView(player->imageViewAt(1), SwipeLeft).ok());
    ASSERT_TRUE(Driver().swipeView(player->imageViewAt(2), SwipeLeft).ok());
    EXPECT_EQ(player->currentIndex(), 2);
    EXPECT_EQ(player->pageControl()->currentPage(), 2);
    EXPECT_EQ(pictures->log, (std::vector<std::string>{"scroll 1", "scroll 2"}));
}

TEST_F(ImagePlayerTest, ATapIsReportedByThePicturesIndex) {
    // A scroll asked for by the program is reported to the delegate just like a swipe, hence
    // "scroll 1" ahead of the tap.
    player->scrollToItem(1);
    ASSERT_TRUE(Driver().tapView(player->imageViewAt(1)).ok());
    EXPECT_EQ(pictures->log, (std::vector<std::string>{"scroll 1", "tap 1"}));
}

TEST_F(ImagePlayerTest, AnIndexOutsideThePicturesChangesNothing) {
    // With three pictures the valid indexes are 0 to 2, so 3 is the first one past the end.
    player->scrollToItem(3);
    player->scrollToItem(-1);
    EXPECT_EQ(player->currentIndex(), 0);
    EXPECT_TRUE(pictures->log.empty());
}

TEST_F(ImagePlayerTest, AutomaticTurnsComeEveryIntervalAndWrapOnlyWhenOn) {
    loop->advance(30);
    EXPECT_TRUE(pictures->log.empty()) << "no automatic turn by default";
    player->setAutoScrollInterval(5);
    loop->advance(4.9);
    EXPECT_TRUE(pictures->log.empty());
    // This completes the first 5 seconds (4.9 + 0.1). Two more intervals go on to picture 2 and
    // then wrap to 0.
    loop->advance(0.1);
    loop->advance(5);
    loop->advance(5);
    EXPECT_EQ(pictures->log, (std::vector<std::string>{"scroll 1", "scroll 2", "scroll 0"}));
    // An interval of 0 turns the automatic turns off: 20 more seconds leave the log at three
    // entries.
    player->setAutoScrollInterval(0);
    loop->advance(20);
    EXPECT_EQ(pictures->log.size(), 3u);
}

TEST_F(ImagePlayerTest, ThePageIndicatorMayBeHidden) {
    EXPECT_FALSE(player->hidesPageControl());
    // Hiding keeps the indicator object, which can still be asked for its state.
    player->setHidesPageControl(true);
    EXPECT_TRUE(player->pageControl()->isHidden());
}

}  // namespace
}  // namespace pf::ui::test
