/*
 * Draws the home page from a definition the server sends and the settings keep. A definition comes
 * from the settings shortly after loading, or from a request sent after the page appears; both go
 * through updateWithResponseData, which checks it, stores it and posts the rebuild to the main
 * queue. The rebuild first fills grid_, bannerArray_ and numberOfItemsPerRow_, because the button
 * rows, the banner and the header height are worked out from them. Taps on buttons and banner
 * pictures end in functionPressed, which opens a page or passes an action on.
 */
#include "app/shell/HomePage.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/AccountScreens.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/HomePageLinks.h"
#include "app/shell/MessageViewController.h"
#include "app/shell/SecondOperator.h"
#include "app/shell/TabBar.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/gestures.h"

namespace Townpass::shell {

using pf::ui::Rect;
using pf::ui::View;
using pf::ui::ViewPtr;

// ---- Stack and banner views

void HomeStackView::addArrangedSubview(const ViewPtr& view) {
    // A null view is ignored, so the layout code can use each arranged view without checking it.
    if (!view) return;
    arranged_.push_back(view);
    addSubview(view);
    setNeedsLayout();
}

// Takes out every occurrence of the view from the list. The second step does not depend on the
// first: a view that is not arranged here is still taken off its superview.
void HomeStackView::removeArrangedSubview(const ViewPtr& view) {
    std::erase(arranged_, view);
    if (view) view->removeFromSuperview();
    setNeedsLayout();
}

void HomeStackView::removeAllArrangedSubviews() {
    // A copy is walked because each removal erases from arranged_, which would invalidate a loop
    // running over the list itself.
    auto views = arranged_;
    for (auto& v : views) removeArrangedSubview(v);
}

double HomeStackView::contentHeight() const {
    double h = 0;
    for (const auto& v : arranged_) {
        if (axis == Axis::Vertical)
            h += v->frame().height();
        else
            h = std::max(h, v->frame().height());
    }
    return h;
}

// Heights are an input here, not a result: a column reads each view's height from its present
// frame, so callers set it beforehand. Views 50 and 80 high land at y 0 and 50. In a row only the
// count matters: three views in a width of 375 get 125 each, at x 0, 125 and 250, whatever frames
// they had.
void HomeStackView::layoutSubviews() {
    const double w = bounds().width();
    if (axis == Axis::Vertical) {
        double y = 0;
        for (auto& v : arranged_) {
            v->setFrame({0, y, w, v->frame().height()});
            y += v->frame().height();
        }
        return;
    }
    // With no views the share of the width would be a division by zero.
    if (arranged_.empty()) return;
    // A row's parts fill its height (a grid row's cells, the banner), which follows the width.
    const double cw = w / static_cast<double>(arranged_.size());
    double x = 0;
    for (auto& v : arranged_) {
        v->setFrame({x, 0, cw, bounds().height()});
        x += cw;
    }
}

// Makes one image view per address, in the same order, so a page number, an index into urls_ and
// an index into images_ mean the same picture. The image views get no frames here; the layout
// requested at the end places them.
HomeBannerView::HomeBannerView(Rect frame, std::vector<std::string> imageURLs, std::function<void(long)> onSelect,
                               double verticalInset)
    : View(frame), urls_(std::move(imageURLs)), onSelect_(std::move(onSelect)), inset_(verticalInset) {
    setBackgroundColor(pf::ui::Color::white());
    scroll_ = std::make_shared<pf::ui::ScrollView>(bounds());
    scroll_->setPagingEnabled(true);
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setBounces(false);
    addSubview(scroll_);
    for (const auto& url : urls_) {
        auto image = std::make_shared<pf::ui::ImageView>();
        scroll_->addSubview(image);
        HomeLinks::setImageWithUrlString(image, url);
        images_.push_back(image);
    }
    // A page reached by scrolling (the timer's or the user's) is the one shown and tapped.
    scroll_->setOnScroll([this](pf::ui::ScrollView& scroll) {
        // The nearest page counts as the one shown: at a width of 375, an offset of 560 (1.49
        // pages) gives page 1 and 570 (1.52) gives page 2. The clamp keeps an offset past either
        // end on a real picture, and a view without width is left out because the division needs
        // one.
        const double w = scroll.bounds().width();
        if (w <= 0 || images_.empty()) return;
        current_ = std::clamp(static_cast<long>(std::lround(scroll.contentOffset().x / w)), 0L,
                              static_cast<long>(images_.size()) - 1);
        pages_->setCurrentPage(current_);
    });
    pages_ = std::make_shared<pf::ui::PageControl>();
    pages_->setNumberOfPages(static_cast<long>(urls_.size()));
    pages_->setHidesForSinglePage(true);
    pages_->setHidden(urls_.size() < 2);
    pages_->setPageIndicatorTintColor(pf::ui::Color::white());
    pages_->setCurrentPageIndicatorTintColor(Townpass::themeColor());
    // The dots lie over the picture, so they take no touches of their own and a tap on them counts
    // as a tap on the picture.
    pages_->setUserInteractionEnabled(false);
    addSubview(pages_);

    // The view owns the recognisers and the timer: neither outlives it.
    auto tap = std::make_shared<pf::ui::TapGestureRecognizer>([this](pf::ui::GestureRecognizer&) { selectCurrent(); });
    addGestureRecognizer(tap);
    auto next = std::make_shared<pf::ui::SwipeGestureRecognizer>([this](pf::ui::GestureRecognizer&) {
        showNext();
        startRotation();
    });
    next->direction = pf::ui::SwipeLeft;
    addGestureRecognizer(next);
    auto previous = std::make_shared<pf::ui::SwipeGestureRecognizer>([this](pf::ui::GestureRecognizer&) {
        showPrevious();
        startRotation();
    });
    previous->direction = pf::ui::SwipeRight;
    addGestureRecognizer(previous);
    startRotation();
    setNeedsLayout();
}

void HomeBannerView::startRotation() {
    // One picture has nowhere to turn to. With more, assigning rotation_ replaces the earlier
    // schedule, which is how a swipe gives its new picture a full interval.
    if (images_.size() < 2) return;
    rotation_ = pf::RunLoop::main().every(
        pf::Seconds(kRotationInterval),
        [this] {
            if (!pf::ui::Application::shared().isTouchPending()) showNext();
        },
        "banner rotation");
}

void HomeBannerView::showPage(long index) {
    if (images_.empty()) return;
    const long n = static_cast<long>(images_.size());
    // Wraps in both directions. The remainder of a negative number is negative in C++, hence the
    // second step: with 3 pictures, index -1 gives -1, then 2, the last picture; index 3 gives 0,
    // the first.
    current_ = ((index % n) + n) % n;
    pages_->setCurrentPage(current_);
    scroll_->setContentOffset({static_cast<double>(current_) * scroll_->bounds().width(), 0}, true);
}

void HomeBannerView::showNext() { showPage(current_ + 1); }
void HomeBannerView::showPrevious() { showPage(current_ - 1); }

void HomeBannerView::selectCurrent() {
    // Without pictures current_ stays 0 and fails this test, so a tap on an empty banner does
    // nothing.
    if (current_ < static_cast<long>(urls_.size()) && onSelect_) onSelect_(current_);
}

void HomeBannerView::layoutSubviews() {
    const Rect b = bounds();
    // The page shown stays shown at the new width (resized, the scroll view clamps its offset to the content laid
    // out for the old width and told the first page as the one shown).
    const long page = current_;
    scroll_->setFrame({0, 0, b.width(), b.height()});
    // The inset is taken off at top and bottom, and a view lower than both insets gives a height
    // of 0 instead of a negative one. At a height of 150 with an inset of 14 the picture is 122
    // high, and the page control below starts at 14 + 122 - 20 = 116, inside the picture's lower
    // edge.
    const double pictureHeight = std::max(0.0, b.height() - 2 * inset_);
    for (std::size_t i = 0; i < images_.size(); ++i)
        images_[i]->setFrame({static_cast<double>(i) * b.width(), inset_, b.width(), pictureHeight});
    scroll_->setContentSize({static_cast<double>(images_.size()) * b.width(), b.height()});
    current_ = page;
    pages_->setCurrentPage(page);
    scroll_->setContentOffset({static_cast<double>(page) * b.width(), 0});
    constexpr double kPageControlHeight = 20;
    pages_->setFrame({0, inset_ + pictureHeight - kPageControlHeight, b.width(), kPageControlHeight});
}

// ---- Item taps

std::shared_ptr<VerticleButton> founctionButton() {
    auto button = std::make_shared<VerticleButton>();
    button->setBackgroundColor(pf::ui::Color::clear());
    button->setTitleColor(pf::ui::Color::black());
    button->setFont(pf::ui::Font::system(12));
    button->titleLabel()->setTextAlignment(pf::ui::TextAlignment::Center);
    button->titleLabel()->setNumberOfLines(0);
    button->setTitleColor(Townpass::colorWithHexString("090908"));
    Townpass::addGrayBorderToView(*button);
    return button;
}

// Copies onto the button what functionPressed needs, so the tap no longer depends on the item. The
// kind decides which member becomes the data; kinds other than 1, 2 and 3 carry an empty value.
void fillButtonFromItem(TNButton& button, const HomeMenuItem& item) {
    button.actionType = item.kind();
    button.authFlag = item.authFlag;
    button.actionID = item.actionId;
    switch (button.actionType) {
        case 3: button.data = item.webUrl; break;
        case 1: button.data = item.desc; break;
        case 2: button.data = item.action; break;
        default: button.data = pf::Value(); break;
    }
    button.setTitle(item.title);
    // Has to come after the button's creation, since founctionButton sets a dark title colour that
    // this one replaces.
    if (button.actionType == 4) button.setTitleColor(kGreyedTitleColor);
}

void functionPressed(const pf::ui::ViewControllerPtr& screen, const TNButton& button) {
    const std::string data = button.data.stringOr();
    if (button.actionType == 3 || button.actionType == 1) {
        // The flag is checked here for kinds 1 and 3 only. For the other kinds it is handed on to
        // handleAction together with the action id.
        if (pf::text::boolValue(button.authFlag) && !Townpass::isLoginAlready()) {
            Townpass::checkLoginForViewController(screen, false);
            return;  // the page is not opened after signing in
        }
        // A kind 3 address is used as it stands, while the text of kind 1 first goes through
        // checkURLStringForString, as the picture addresses do.
        shell::loadActionPageForURLString(button.actionType == 3 ? data
                                                                    : Townpass::checkURLStringForString(data));
        return;
    }
    shell::handleAction(data, button.actionID, button.authFlag);
}

std::vector<std::string> bannerImageURLs(const std::vector<HomeMenuItem>& banners) {
    // Keeps one address per item, in order, even when an item's address is empty: bannerPressed
    // uses the picture's index to find the item.
    std::vector<std::string> urls;
    for (const auto& item : banners)
        urls.push_back(Townpass::checkURLStringForString(item.iconForScale(pf::Device::scale())));
    return urls;
}

void bannerPressed(const pf::ui::ViewControllerPtr& screen, const std::vector<HomeMenuItem>& banners, long index) {
    if (index < 0 || index >= static_cast<long>(banners.size())) return;
    // The button is never shown. It only carries the item, so that a banner picture and a grid
    // button follow the same path.
    auto button = founctionButton();
    fillButtonFromItem(*button, banners[static_cast<std::size_t>(index)]);
    functionPressed(screen, *button);
}

// ---- The page

namespace {

// The stored definition's text; "" when nothing (or the empty text) is stored.
std::string storedDescription() {
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kHomePageDataKey)) return {};
    const pf::Value stored = TownpassPlartform::setting(kHomePageDataKey);
    if (stored.isString()) return stored.asString();
    // A value stored as a structure is turned into text with the same dump that requestHomeData
    // applies to a reply, so the two can be compared as strings.
    return Townpass::jsonDump(Townpass::jsonFromValue(stored));
}

// The reply as the settings keep it: the session secrets the server puts in it belong in the keychain (the
// response filter has put them there) and are left out, as every stored value leaves them out.
JSON storableDefinition(const JSON& reply) {
    return Townpass::jsonFromValue(Townpass::withoutSessionValues(Townpass::valueFromJSON(reply)));
}

}  // namespace

std::optional<JSON> storedHomeDefinition() {
    const pf::Value stored = TownpassPlartform::setting(kHomePageDataKey);
    // Leaves before the parse, so that an absent value is not set aside as an unreadable one.
    if (Townpass::isNull(stored)) return std::nullopt;
    JSON definition = Townpass::jsonFromValue(stored);
    // The parse serves as a test only; the caller gets the JSON itself, not the parsed definition.
    if (auto read = parseHomeDefinition(definition); !read) {
        TownpassPlartform::setAsideSetting(kHomePageDataKey.name, read.error().message);
        return std::nullopt;
    }
    return definition;
}

void requestHomeDefinitionForTabBar() {
    // Nothing is shown when it fails: there is no page yet to show it on.
    (void)call<HomeDefinitionQuery>({}, {.errors = ErrorDisplay::Silent}, [](const CallResult<HomeDefinitionQuery>& home) {
        // A failed request or a reply without a bottom menu leaves the stored definition and the
        // tab bar as they are.
        if (!home || home->definition.bottomMenuLst.empty()) return;
        // Stored before the tab bar is built, because the home page looks for the stored
        // definition when it loads.
        TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(storableDefinition(home->reply)));
        JSON bottomMenu = JSON::array();
        for (const auto& item : home->definition.bottomMenuLst) bottomMenu.push_back(item.raw);
        shell::updateTabBarWithDataArray(bottomMenu);
    });
}

HomePageViewController::HomePageViewController() = default;

HomePageViewController::~HomePageViewController() = default;

void HomePageViewController::loadView() {
    table_ = std::make_shared<pf::ui::TableView>(Rect{0, 0, pf::Device::screenWidth(), pf::Device::screenHeight()});
    // The header and the stack start with no height; updateHeaderViewFrame gives them one once
    // there are rows to count.
    header_ = std::make_shared<View>(Rect{0, 0, table_->frame().width(), 0});
    stackView_ = std::make_shared<HomeStackView>(HomeStackView::Axis::Vertical);
    stackView_->setFrame({0, 0, header_->frame().width(), 0});
    header_->addSubview(stackView_);
    table_->setTableHeaderView(header_);
    setView(table_);
}

void HomePageViewController::viewDidLoad() {
    setTitle(kHomePageTitle);
    customBarButtonItems();
    // The way to the personal centre, on the left of the bar.
    auto userButton = std::make_shared<pf::ui::Button>(Rect{0, 0, 44, 44});
    userButton->setImage(pf::ui::makeImage("user"));
    userButton->setAccessibilityIdentifier(kPersonalCentreButtonName);
    userButton->addAction(
        pf::weakBind(this, &HomePageViewController::leftBarButtonItemPressed));
    navigationItem().setLeftBarButtonItem(pf::ui::BarButtonItem::withCustomView(userButton));
    stackView_->axis = HomeStackView::Axis::Vertical;
    numberOfItemsPerRow_ = 3;
    const pf::Value stored = TownpassPlartform::setting(kHomePageDataKey);
    // Only a definition stored as a dictionary is applied. Drawing it here matters even when the
    // server has nothing new, since requestHomeData leaves the page alone when the reply equals
    // the stored definition. The delay of 0.55 s puts it ahead of the request, which
    // viewWillAppear schedules for 0.6 s.
    if (!storedDescription().empty() && stored.isDict()) {
        storedDefinitionTask_ = pf::RunLoop::main().after(
            pf::Seconds(0.55),
            pf::weakly(this, [definition = Townpass::jsonFromValue(stored)](HomePageViewController& self) {
                self.updateWithResponseData(definition);
            }),
            "apply stored home definition");
    }
}

void HomePageViewController::viewWillAppear(bool animated) {
    // Makes a new message button with a hidden badge at each appearance; viewDidAppear then asks
    // for the unread count that fills it.
    customBarButtonItems();
    homeRequestTask_ = pf::RunLoop::main().after(
        pf::Seconds(0.6), pf::weakBind(this, &HomePageViewController::requestHomeData), "home request");
    orientationObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        pf::ui::kDeviceOrientationDidChangeNotification,
        pf::weakBind(this, &HomePageViewController::updateHeaderViewFrame));
}

void HomePageViewController::viewDidAppear(bool animated) {
    requestMessage(pf::weakly(this, [](HomePageViewController& self, const pf::Array&, long unread) {
        self.setBadgeValue(std::to_string(unread));
    }));
}

// Ends only the orientation updates. A request already scheduled or running goes on.
void HomePageViewController::viewWillDisappear(bool animated) { orientationObserver_.reset(); }

// Keeps to one request at a time: a running one is cancelled before the next is sent. When the new
// one is refused because the old one is still marked, currentTask_ stays empty, and the cancelled
// request's completion sees that and sends again. If the new one did go out, currentTask_ is set
// and no further request follows.
void HomePageViewController::requestHomeData() {
    if (auto running = currentTask_.lock(); running && running->state() == pf::net::Task::State::Running)
        running->cancel();
    currentTask_ = call<HomeDefinitionQuery>(*this, {}, {}, [](HomePageViewController& self,
                                                              const CallResult<HomeDefinitionQuery>& home) {
        if (!home) {
            // The request this page cancelled to send a newer one ends here. It is no network failure (the road
            // shows nothing), and the newer request, which the in-flight guard refused while this one was still
            // marked, is sent now that the mark is gone, so the page is refreshed after all.
            if (home.error().is(CallError::Kind::Cancelled) && !self.currentTask_.lock()) self.requestHomeData();
            return;
        }
        const HomeDefinition& definition = home->definition;
        // A definition without a bottom menu is not used at all, so neither the page nor the tab
        // bar changes.
        if (definition.bottomMenuLst.empty()) return;
        const std::string stored = storedDescription();
        // Both sides are compared without session values. They were left out when the definition
        // was stored, so a full reply that carried them would differ each time and rebuild the
        // page for nothing. The comparison must come before updateWithResponseData, which
        // overwrites the stored text.
        if (!stored.empty() && stored == Townpass::jsonDump(storableDefinition(home->reply))) return;
        // The full reply may be passed on, because updateWithResponseData leaves the session
        // values out again before saving.
        self.updateWithResponseData(home->reply);
        JSON bottomMenu = JSON::array();
        for (const auto& item : definition.bottomMenuLst) bottomMenu.push_back(item.raw);
        shell::updateTabBarWithDataArray(bottomMenu);
    });
}

void HomePageViewController::updateWithResponseData(const JSON& responseData) {
    // Checked before anything is saved, so a refused definition cannot replace a good one in the
    // settings.
    auto definition = parseHomeDefinition(responseData);
    if (!definition) {
        pf::log("home definition refused: " + definition.error().message);
        return;
    }
    // Stored at once, applied as one operation on the main queue.
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(storableDefinition(responseData)));
    // The task carries its own parsed copy, since responseData is only a reference held for this
    // call. It sets all the fields before the rebuild that reads them, and does nothing when the
    // page is gone by then.
    pf::RunLoop::main().post(pf::weakly(this,
                                        [d = definition.value()](HomePageViewController& self) {
                                            self.bannerArray_ = d.bannerLst;
                                            self.grid_ = layoutHomeGrid(d);
                                            // A row count of zero or less becomes 0, which later
                                            // means that no rows are built, instead of a negative
                                            // divisor.
                                            self.numberOfItemsPerRow_ = d.rowNo > 0 ? d.rowNo : 0;
                                            // sliderRow counts from 1 and the rebuild from 0: 1
                                            // puts the banner above the first row, 3 above the
                                            // third, and 0 becomes -1, which matches no row and
                                            // leaves the banner out.
                                            self.addFunctionButtonsWithBannerIndex(d.sliderRow - 1);
                                        }),
                             nullptr, "apply home definition");
}

void HomePageViewController::addFunctionButtonsWithBannerIndex(long bannerIndex) {
    // An empty grid keeps what is on the page instead of clearing it.
    if (grid_.cells.empty()) return;
    // Asking for the view loads it, which creates stackView_ and table_; the steps below use them
    // without a check.
    if (!isViewLoaded()) (void)view();
    stackView_->removeAllArrangedSubviews();
    if (bannerView_) bannerView_->removeFromSuperview();
    bannerView_.reset();
    banner_.reset();
    bannerMargin_ = 0;

    const long c = numberOfItemsPerRow_;
    // Whole rows only: 9 cells in 3 columns make 3 rows. Since the division drops a remainder, the
    // index r * c + col below stays inside the list; row 1, column 2 is cell 5.
    const long rows = c > 0 ? static_cast<long>(grid_.cells.size()) / c : 0;
    const double w = view()->frame().width();
    const double cellW = c > 0 ? w / static_cast<double>(c) : 0;
    const double cellH = cellW * kCellHeightRatio;
    for (long r = 0; r < rows; ++r) {
        if (r == bannerIndex) addBanner();
        auto row = std::make_shared<HomeStackView>(HomeStackView::Axis::Horizontal);
        row->setFrame({0, 0, w, cellH});
        for (long col = 0; col < c; ++col) {
            const auto& cell = grid_.cells[static_cast<std::size_t>(r * c + col)];
            ViewPtr v;
            if (!cell) {
                // An empty cell still needs a view. The row divides its width by the number of its
                // views, so leaving one out would widen the others and break the columns.
                v = std::make_shared<View>();
                Townpass::addGrayBorderToView(*v);
            } else {
                auto button = founctionButton();
                fillButtonFromItem(*button, *cell);
                RetinaImage::setRetinaImageWithUrlString(
                    button, Townpass::checkURLStringForString(cell->iconForScale(pf::Device::scale())));
                // The button keeps this handler, so the handler holds the button weakly; a strong
                // reference would make the two keep each other alive.
                button->addTarget(
                    this,
                    pf::weakly(this,
                               [weakButton = std::weak_ptr<VerticleButton>(button)](HomePageViewController& page,
                                                                                   pf::ui::Control&) {
                                   if (auto b = weakButton.lock()) functionPressed(pf::retained(&page), *b);
                               }),
                    pf::ui::TouchUpInside);
                v = button;
            }
            v->setFrame({0, 0, cellW, cellH});
            row->addArrangedSubview(v);
        }
        stackView_->addArrangedSubview(row);
        // Covers a banner below the last row, which the test at the top of the loop never reaches:
        // with 3 rows and an index of 3, it is added after row 2. For an index between rows both
        // tests succeed, and the second call to addBanner replaces the first banner at the same
        // place.
        if (r + 1 == bannerIndex) addBanner();
        updateHeaderViewFrame();
    }
    headerHeightTask_ = pf::RunLoop::main().after(
        pf::Seconds(0.5), pf::weakBind(this, &HomePageViewController::updateHeaderViewFrame), "header height");
}

double HomePageViewController::bannerHeight() const {
    return shell::bannerHeight(table_ ? table_->frame().width() : pf::Device::screenWidth());
}

void HomePageViewController::addBanner() {
    // Takes the previous banner out first, so the stack holds at most one however often this is
    // called during a rebuild.
    if (bannerView_) {
        stackView_->removeArrangedSubview(bannerView_);
        bannerView_->removeFromSuperview();
    }
    const double w = view()->frame().width();
    // A horizontal stack with a single view gives it the full width and height, so the rotating
    // banner follows this row when the row is resized.
    bannerView_ = std::make_shared<HomeStackView>(HomeStackView::Axis::Horizontal);
    bannerMargin_ = kBannerMargin;
    bannerView_->setFrame({0, 0, w, bannerHeight() + 2 * kBannerMargin});
    stackView_->addArrangedSubview(bannerView_);

    // The tap handler looks the item up in bannerArray_ when the tap comes, so the list has to
    // stay in step with the pictures; the rebuild replaces both together.
    banner_ = std::make_shared<HomeBannerView>(
        bannerView_->bounds(), bannerImageURLs(bannerArray_),
        pf::weakly(this, [](HomePageViewController& page, long index) {
            bannerPressed(pf::retained(&page), page.bannerArray_, index);
        }));
    // Each picture is known by its item's title (what a screen reader says, and what a scenario taps).
    for (std::size_t i = 0; i < banner_->imageViews().size() && i < bannerArray_.size(); ++i)
        banner_->imageViews()[i]->setAccessibilityLabel(bannerArray_[i].title);
    bannerView_->addArrangedSubview(banner_);
}

void HomePageViewController::updateHeaderViewFrame() {
    // There is no table before the view is loaded, and then nothing to measure.
    if (!table_) return;
    const double w = table_->frame().width();
    // Rows are counted from what is in the stack, not from grid_, so the height is right in the
    // middle of a rebuild too, when this is called after each added row.
    long gridRows = 0;
    bool bannerShown = false;
    for (const auto& v : stackView_->arrangedSubviews()) {
        if (v == bannerView_)
            bannerShown = true;
        else
            ++gridRows;
    }
    // The banner row keeps its place in the stack; only its height follows the width. So do the grid's rows, as tall
    // as the header counts them (turned, rows and a banner left at their upright height left a white band in the
    // header).
    if (bannerShown) bannerView_->setFrame({0, bannerView_->frame().y(), w, bannerRowHeight(w)});
    // Guards the division below against a column count of 0. With 3 columns and a width of 375, a
    // row is 125 * kCellHeightRatio high.
    const long columns = numberOfItemsPerRow_ == 0 ? 3 : numberOfItemsPerRow_;
    for (const auto& row : stackView_->arrangedSubviews())
        if (row != bannerView_) row->setFrame({0, row->frame().y(), w, w / static_cast<double>(columns) * kCellHeightRatio});
    const double total = homeHeaderHeight(w, numberOfItemsPerRow_, gridRows, bannerShown);
    header_->setFrame({0, 0, w, total});
    stackView_->setFrame({0, 0, w, total});
    // Laid out at once, so the rows have their new positions before the header is handed to the
    // table.
    stackView_->setNeedsLayout();
    stackView_->layoutIfNeeded();
    // Set again although it is the same view, because its frame has changed since the table was
    // last given it.
    table_->setTableHeaderView(header_);
}

// Each call builds a new button and badge and points messageBadge_ at the new one, so a count
// shown before is lost until setBadgeValue is called again.
void HomePageViewController::customBarButtonItems() {
    auto button = std::make_shared<pf::ui::Button>(Rect{0, 0, 64, 64});
    button->setImage(pf::ui::makeImage("mail"));
    button->setAccessibilityIdentifier(kMessageButtonName);
    // Read as what its picture means: a badge of unread messages on it would otherwise name it by its count.
    button->setAccessibilityLabel(kMessageButtonName);
    button->addAction(
        pf::weakBind(this, &HomePageViewController::messagePressed));
    // The unread count: white on a red plate at the top right of the mail picture, inside the button.
    messageBadge_ = std::make_shared<pf::ui::Label>(Rect{40, 12, 20, 16});
    messageBadge_->setBackgroundColor(pf::ui::Color::red());
    messageBadge_->setTextColor(pf::ui::Color::white());
    messageBadge_->setFont(pf::ui::Font::system(11));
    messageBadge_->setTextAlignment(pf::ui::TextAlignment::Center);
    // Half the badge's height of 16, which rounds its short sides fully; clipping makes the red
    // background follow the curve.
    messageBadge_->layer().cornerRadius = 8;
    messageBadge_->setClipsToBounds(true);
    messageBadge_->setHidden(true);
    button->addSubview(messageBadge_);
    messageButton_ = pf::ui::BarButtonItem::withCustomView(button);
    navigationItem().setRightBarButtonItem(messageButton_);
}

std::string HomePageViewController::badgeValue() const {
    return messageBadge_ && !messageBadge_->isHidden() ? messageBadge_->text() : std::string();
}

void HomePageViewController::setBadgeValue(const std::string& value) {
    // The badge exists only once customBarButtonItems has run, and a count given earlier is
    // dropped.
    if (!messageBadge_) return;
    messageBadge_->setText(value);
    messageBadge_->setHidden(value.empty() || value == "0");
}

void HomePageViewController::messagePressed() {
    auto vc = shell::viewControllerWithStoryboardType(11, "MessageViewController");
    // Pushes only when the screen could be made and this page sits in a navigation controller;
    // otherwise the press does nothing.
    if (auto nav = navigationController(); vc && nav) nav->pushViewController(vc, true);
}

void HomePageViewController::gotoUserInfo() {
    auto vc = shell::viewControllerWithStoryboardType(0, "UserInfoViewController");
    if (auto nav = navigationController(); vc && nav) nav->pushViewController(vc, true);
}

void registerHomePageScreens(Routes& routes) {
    routes.screen<HomePageViewController>({"HomePage", "HomePageViewController"});
    routes.screen<UglyHomePageViewController>({"HomePage", "UglyHomePageViewController"});
    const Routes& table = routes;
    // The action keeps a reference to the route table, not a copy, so the table has to outlive the
    // registered action. The text passed to the action is not used.
    routes.action("HOMEPAGE", [&table](const std::string&) { return table.make<HomePageViewController>(); });
}

}  // namespace Townpass::shell
