// The bus-transfer prize draw: its page with the user's card panel and this month's winners, the card search, the
// green-mobility ranking with its ring, the winners of a month, and the user's prize history.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/PagedList.h"
#include "app/promotions/DrawMethods.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/drop_down_menu.h"
#include "platform/ui/gestures.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::promotions {

// The ring of the green-mobility ranking: the share of users a card has beaten, counted up in the middle, or a
// message when there is nothing to count.
class QVCircleChart : public pf::ui::View {
public:
    QVCircleChart(pf::ui::Rect frame, float total, float current, bool clockwise, bool shadow);
    // Draws again from the values below: the label counts to current / total over two seconds.
    void strokeChart();
    void draw(pf::gfx::Canvas& canvas) const override;
    // The label stays over the ring, in the middle of the chart, whatever width the chart is given.
    void layoutSubviews() override;

    pf::ui::Color strokeColor = pf::ui::Color::rgb(0.463, 0.733, 0.196);
    pf::ui::Color labelColor = pf::ui::Color::rgb(0.525, 0.518, 0.549);
    float total = 100, current = 0;
    double lineWidth = 8;
    bool clockwise = false;
    bool shadow = true;
    bool shouldCount = false;
    std::string msg;
    std::shared_ptr<pf::ui::Label> centreLabel;
    // The share drawn now (the arc's end, 0 to 1) and the percentage the label shows now.
    double shownFraction() const { return fraction_; }
    double shownPercent() const { return percent_; }

private:
    double fraction_ = 0, percent_ = 0;
};

// The green-mobility ranking of a card the user picks in the title's menu: its ring and the ranking's pages. It is
// laid over the page that holds it as that page's child screen: the menu drops over the page's view and is the
// page's title while the ranking shows.
class RankingViewController : public pf::ui::ViewController, public Townpass::PagedListScreen<RankRow> {
public:
    struct Input {
        std::weak_ptr<pf::ui::View> fadedByMenu;  // the page's bar, faded out while the menu is down
    };
    RankingViewController() : PagedListScreen(0) {}
    explicit RankingViewController(Input given) : PagedListScreen(0), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Lays the ring and the list out in the view's bounds (once the page that holds it has sized it).
    void layoutInBounds();
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override { return std::nullopt; }
    bool skipsEmptyTableCheck() const override { return true; }

    // The card's own rank, into the ring.
    void requestUserRankWithCardNumber(const std::string& cardNo);
    void sharePressed();

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const RankRow& row, const pf::ui::IndexPath& ip) override;

private:
    const Input input_;
    std::string cardNum_, myOrder_;
    std::shared_ptr<QVCircleChart> circleChart_;
    std::shared_ptr<pf::ui::View> heading_;
    std::shared_ptr<pf::ui::DropDownMenu> menu_;
    std::set<long> slid_;
};

// A month's winners, one row per prize grade with its cards, page by page, with the month picker and a card search;
// or, laid over the prize-draw page (`searchOnly`), the prizes of one card, a row each.
class AwardViewController : public pf::ui::ViewController,
                            public Townpass::PagedListScreen<PrizeEntry>,
                            public pf::ui::TextFieldDelegate {
public:
    struct Input {
        bool searchOnly = false;
        std::string cardNo;
    };
    AwardViewController() : PagedListScreen(0) {}
    explicit AwardViewController(Input given) : PagedListScreen(0), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;

    // Checks the number, keeps it in the search history and shows the card's prizes; nothing while a search is out.
    void searchWithText(std::string text);
    // A card's search is out: its answer has not come back yet.
    bool searching() const { return searching_; }
    bool textFieldShouldReturn(pf::ui::TextField& field) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const PrizeEntry& entry,
                                     const pf::ui::IndexPath& ip) override;

private:
    void yMPressed();
    void chooseMonth(long index);
    void showSearchView();
    // The search panel's "取消".
    void searchDonePressed();
    void hideSearchView();
    void restartList();
    void requestDrawListData(long page, Townpass::PagedList<PrizeEntry>::Completion done);
    bool searchShown() const { return searchView_ != nullptr; }

    const Input input_;
    std::vector<DrawMonth> monthArray_;
    std::string monthID_;
    std::shared_ptr<pf::ui::Label> monthLabel_;
    std::shared_ptr<pf::ui::View> headerView_, searchView_;
    std::shared_ptr<pf::ui::TextField> searchField_;
    bool newMonth_ = false;
    bool searching_ = false;
    pf::ScheduledTask monthRequest_;
};

// The user's prizes by month, under the header of the user, with a share.
class UserAwardDetialViewController : public pf::ui::ViewController, public Townpass::DetailScreen {
public:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void sharePressed();

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    struct Win {
        std::string cardNum, awardName;
    };
    void fillHeader();

    std::vector<std::pair<std::string, std::vector<Win>>> months_;  // each month's wins, the months ascending
    std::shared_ptr<pf::ui::Label> nameLabel_, cardNoLabel_, awardCountLabel_;
    std::shared_ptr<pf::ui::ImageView> userImgView_;
    long shownWins_ = 0;  // the number of wins the header shows (0: none)
    pf::ScheduledTask header_;
};

// The bus-transfer prize draw page: the card search over the card panel, its buttons and this month's winners;
// segment 1 is the ranking, laid over it.
class GreenTravelViewController : public pf::ui::ViewController,
                                  public Townpass::DetailScreen,
                                  public pf::ui::TextFieldDelegate {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Builds the control and shows `index` a tenth of a second from now, unless the screen has gone by then.
    void selectSegmentLater(long index);
    // The card panel from the sign-in, the stored profile and the prize history; while the screen's requests run (its
    // title's loading dots), again a second later instead.
    void checkBindStatus();
    void placePanelTexts();

    // The search field: editing it hides the bars above it and shows the numbers searched before; its keyboard's
    // search key searches.
    bool textFieldShouldBeginEditing(pf::ui::TextField& field) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    bool textFieldShouldEndEditing(pf::ui::TextField& field) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    // The segment bar, the search row, the rows and the search history, for the view's bounds (the bars hidden
    // while the search field is edited).
    void layoutPage(pf::ui::View& root);
    // Builds the segment control (once).
    void configSegmentView();
    // Shows the segment that the control selects.
    void segmentViewValueChanged(pf::ui::SegmentedControl& control);
    // The prize history and the page again.
    void requestList();
    void sharePressed();
    void rulePressed();
    // The search field's parts: editing begins (the bars go, the history shows), its text changes (the side button
    // cancels while it is empty and searches otherwise), the search (the winners page over this one for a valid
    // number, else "请输入正确卡号"), the cancel (the text emptied, editing ended), editing ends (the bars back).
    bool searchBarShouldBeginEditing();
    void searchBarTextDidChange();
    void searchBarSearchButtonClicked();
    void searchBarCancelButtonClicked();
    bool searchBarShouldEndEditing();
    void searchBarTextDidEndEditing();
    void closePressed();
    // A row of the search history: a number goes into the search field (the user then searches), the last row
    // clears the history.
    void searchHistoryPressed(long row);
    void fillSearchHistory(Townpass::DetailView& list);
    // A swipe to the left shows the ranking, one to the right the prize draw.
    void swipeGestureHandler(pf::ui::SwipeDirection direction);
    // The prize history, for a signed-in user with prizes; the sign-in for anybody else.
    void awardDetailPressed();
    void winnersPressed();

    std::shared_ptr<pf::ui::SegmentedControl> segmentView_;
    std::vector<TopWinner> dataArray_;
    std::shared_ptr<RankingViewController> rankingVC_;
    std::shared_ptr<AwardViewController> awardsVC_;
    std::shared_ptr<pf::ui::View> navigationCustomView_, content_;
    std::shared_ptr<pf::ui::TextField> searchBar_;
    std::shared_ptr<pf::ui::Button> searchButton_;  // beside the field: 搜索, or 取消 while it is edited empty
    std::shared_ptr<pf::ui::View> rows_;
    bool barsHidden_ = false;  // the search field is edited: the navigation and segment bars are hidden
    std::shared_ptr<pf::ui::ImageView> avatarImgView_;
    std::shared_ptr<pf::ui::Label> userInfoLabel_, userCardNoLabel_, awardCountLabel_;
    std::shared_ptr<pf::ui::Label> winnersHeading_;  // the month of the winners listed
    std::shared_ptr<pf::ui::View> awardStatusView_, userButton_;
    std::shared_ptr<pf::ui::Button> closeButton_;
    std::shared_ptr<Townpass::DetailView> searchHistory_;  // the numbers searched, under the search field
    pf::ScheduledTask segmentSelection_;
    pf::ScheduledTask overlayClose_;
    pf::ScheduledTask bindCheck_, historyReload_;
    std::set<long> slid_;
};

// What the draw's screens share: the one-row notice of an empty list, the prize draw's share sheet with the number
// of prizes won.
inline constexpr const char* kNoRecordText = "没有找到中奖记录";
void shareDraw(long prizes);

// Registers the draw's screens (the prize-draw page is registered with the promotions' action codes).
void registerDrawScreens(Townpass::Routes& routes);

}  // namespace Townpass::promotions
