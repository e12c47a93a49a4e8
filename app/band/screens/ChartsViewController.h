// The step ranking of the user's band group for a day: a header with the user's own rank, name, steps and praise
// count, and the ranked users page by page, each with a bar of its steps against the largest seen and a praise
// button. The day moves with two buttons or a swipe (not past today).
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Tools/ListScreen.h"
#include "app/band/link/BandCloudMethods.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kRankingTitle = "排行榜";
// The praise button's titles, beside its picture, and their size; the button is at least 44 points wide.
inline constexpr const char* kPraiseTitle = "赞";
inline constexpr const char* kPraisedTitle = "已赞";
inline constexpr double kPraiseTitleSize = 13;
inline constexpr double kPraiseButtonMinWidth = 44;
inline constexpr double kPraiseButtonMargin = 4;  // beside the picture and title, in all

// A ranked user's row ("ChatCell"): the medal and rank, the avatar, the name, the steps, the bar of the steps
// against the largest seen, the praise count and the praise button; `lblSign` stays empty. Laid out for a row of
// `width`; what it shows is the screen's to fill.
class ChartsCell : public ListCell {
public:
    explicit ChartsCell(double width);

    std::shared_ptr<pf::ui::ImageView> rankImage, imageOfHead;
    std::shared_ptr<pf::ui::Label> lblRankNo, lblUserName, lblStepsInCell, lblPraisePeopleInCell, lblSign;
    std::shared_ptr<pf::ui::Button> btnPraise;
    std::shared_ptr<pf::ui::View> progressView;  // the track; its one subview is the bar
    // The bar at `progress` (0 to 1) of the track.
    void setProgress(double progress);
};

class ChartsViewController : public pf::ui::ViewController, public PagedListScreen<BandRankRow> {
public:
    ChartsViewController() : PagedListScreen(1, Paging::Pages) {}

    void loadView() override;
    void viewDidLoad() override;

    void changeToLastDay();
    void changeToNextDay();
    // A swipe on the table: to the right the day before, to the left the day after; other directions nothing.
    void tableViewSwiped(pf::ui::SwipeDirection direction);
    void praise(long row);
    // The header from the hub's own-rank record, the bars' scale, the rows again.
    void redraw();

    // A row's bar: its steps against the largest seen (an empty bar while every value is 0).
    double progressOf(const BandRankRow& row) const;


protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const BandRankRow& row,
                                     const pf::ui::IndexPath& ip) override;

private:
    float maxDistances_ = 0;  // only grows while the screen exists
    std::shared_ptr<pf::ui::View> topBgView_;
    std::shared_ptr<pf::ui::ImageView> peopleImage_;
    std::shared_ptr<pf::ui::Label> lblRank_, lblName_, lblSteps_, lblPraisePeople_, lblDate_;
    std::shared_ptr<pf::ui::Button> btnLastDay_, btnNextDay_;
    void showDay(const std::string& day);
    void myRank(bool headerOnly);
    void headerFromRank();
    pf::ScheduledTask secondReload_;
};

}  // namespace Townpass::band
