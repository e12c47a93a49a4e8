/*
 * Shows a day's step ranking and lets the user praise others. showDay writes the day into the date
 * label and starts the paged list; once a page has come in, the own rank is fetched and redraw
 * updates the header, the bars' scale and the rows. The date label is the only record of the day
 * shown: the own-rank request, the praise request and both day changes read it back. The own rank
 * itself lies in the shared band hub, from which the header is filled.
 */
#include "app/band/screens/ChartsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/DetailViewController.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/ui/gestures.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

constexpr double kHeaderHeight = 150;
// Sent with both the page request and the own-rank request, so that the header and the rows speak
// of the same ranking.
constexpr const char* kRankingType = "0";

// The group both ranking requests ask for; empty text when there is no current user or the user
// has no department.
std::string groupOf(const SmartBandHandler& hub) {
    return hub.curUser && hub.curUser->department_id ? *hub.curUser->department_id : std::string();
}

}  // namespace

void ChartsViewController::loadView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    const double h = pf::ui::Application::shared().screenSize().height;
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, w, h});
    root->setBackgroundColor(pf::ui::Color::white());

    topBgView_ = std::make_shared<pf::ui::View>(Rect{0, 0, w, kHeaderHeight});
    topBgView_->setBackgroundColor(colorWithHexString("fe8703"));
    root->addSubview(topBgView_);
    const auto white = pf::ui::Color::white();
    btnLastDay_ = std::make_shared<pf::ui::Button>(Rect{8, 4, 70, 30});
    btnLastDay_->setTitle("前一天");
    btnLastDay_->addAction(pf::weakBind(this, &ChartsViewController::changeToLastDay));
    btnNextDay_ = std::make_shared<pf::ui::Button>(Rect{w - 78, 4, 70, 30});
    btnNextDay_->setTitle("后一天");
    btnNextDay_->addAction(pf::weakBind(this, &ChartsViewController::changeToNextDay));
    for (const auto& b : {btnLastDay_, btnNextDay_}) {
        b->setTitleColor(white);
        topBgView_->addSubview(b);
    }
    lblDate_ = addLabel(topBgView_, Rect{90, 4, w - 180, 30}, 16, white, {}, pf::ui::TextAlignment::Center);
    peopleImage_ = std::make_shared<pf::ui::ImageView>(Rect{16, 50, 64, 64});
    peopleImage_->setImage(pf::ui::makeImage("default photo"));
    peopleImage_->setBackgroundColor(pf::ui::Color::white(1, 0.3));
    peopleImage_->layer().cornerRadius = 32;  // a circle
    peopleImage_->layer().masksToBounds = true;
    topBgView_->addSubview(peopleImage_);
    lblName_ = addLabel(topBgView_, Rect{92, 46, w - 200, 24}, 17, white);
    lblSteps_ = addLabel(topBgView_, Rect{92, 74, w - 200, 24}, 15, white);
    lblRank_ = addLabel(topBgView_, Rect{w - 100, 46, 84, 30}, 22, white, {}, pf::ui::TextAlignment::Right);
    lblPraisePeople_ = addLabel(topBgView_, Rect{w - 100, 80, 84, 24}, 14, white, {}, pf::ui::TextAlignment::Right);
    addLabel(topBgView_, Rect{92, 112, w - 108, 24}, 13, white)->setText("名次 · 步数 · 获赞");

    auto table = attachTable(screenTable(), pf::retained(this));
    table->setFrame(Rect{0, kHeaderHeight, w, h - kHeaderHeight});
    table->setTableFooterView(std::make_shared<pf::ui::View>());
    root->addSubview(table);
    // One recognizer for each direction. The handler captures its direction by value and holds the
    // screen weakly, so the recognizers do not keep the screen alive.
    for (auto direction : {pf::ui::SwipeRight, pf::ui::SwipeLeft}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](ChartsViewController& self, pf::ui::GestureRecognizer&) {
                self.tableViewSwiped(direction);
            }));
        swipe->direction = direction;
        table->addGestureRecognizer(swipe);
    }
    setView(root);
}

void ChartsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kRankingTitle);
    // Needs the date label, which loadView has made by now.
    showDay(todayText());
}

void ChartsViewController::showDay(const std::string& day) {
    // Set before anything is requested, because myRank and praise take the day from this label and
    // not from a parameter.
    lblDate_->setText(day);
    // A page, then the own rank, then the redraw. The list ends its refresh indicators when the page is in,
    // whatever the own rank does.
    using Page = std::optional<std::vector<BandRankRow>>;
    // The loader keeps its own copy of the day and is given the page number, so each page it loads
    // is for the day that showDay was called with.
    list().show(pf::weakly(this, [day](ChartsViewController& self, long page, PagedList<BandRankRow>::Completion done) {
        SmartBandHandler::sharedInstance().getRankListFrom(
            day, kRankingType, groupOf(SmartBandHandler::sharedInstance()), static_cast<std::int32_t>(page),
            pf::weakly(&self, [done](ChartsViewController& screen, const Page& rows) {
                // An answer without rows is passed on as an empty page, so the list's completion
                // runs on failure as well. The own rank is asked for only after that.
                done(rows.value_or(std::vector<BandRankRow>{}));
                screen.myRank(false);
            }));
    }));
}

// Fetches the user's own rank for the day in the date label. The answer's value is ignored here;
// the header reads the record from the hub. With headerOnly just the header labels change, which
// suits a change of day whose rows are still loading; without it the whole screen is redrawn, as
// after a page.
void ChartsViewController::myRank(bool headerOnly) {
    auto& hub = SmartBandHandler::sharedInstance();
    hub.getUserRankForDate(lblDate_->text(), kRankingType, groupOf(hub),
                           pf::weakly(this, [headerOnly](ChartsViewController& self, const auto&) {
                               // Without a record too: the screen stops waiting (the rows and indicators were left
                               // as they were before).
                               if (headerOnly) return self.headerFromRank();
                               self.redraw();
                           }));
}

void ChartsViewController::headerFromRank() {
    const auto& hub = SmartBandHandler::sharedInstance();
    const auto& rank = hub.ownRank;
    // Without a record the labels keep the text they had.
    if (!rank) return;
    lblRank_->setText(rank->myRanking);
    lblName_->setText(hub.curUser && hub.curUser->nickName ? *hub.curUser->nickName : std::string());
    lblSteps_->setText(rank->mySteps);
    lblPraisePeople_->setText(rank->zan);
}

// The scale has to be settled before the table reloads, since each cell works out its bar from
// maxDistances_ while it is built.
void ChartsViewController::redraw() {
    headerFromRank();
    if (const auto& user = SmartBandHandler::sharedInstance().curUser)
        RetinaImage::setRetinaImageWithUrlString(peopleImage_,
                                                 SmartBandHandler::getUserAvaterUrlWithId(std::to_string(user->userID)));
    // The user's own steps count towards the scale too, as the user may not be among the loaded
    // rows. With 8000 own steps and 12000 in the first row, the scale becomes 12000.
    if (const auto& rank = SmartBandHandler::sharedInstance().ownRank)
        maxDistances_ = std::max(maxDistances_, static_cast<float>(pf::text::integerValue(rank->mySteps)));
    // Only the first row is looked at, which relies on the list arriving with the most steps
    // first. A larger value further down would not stretch the scale; progressOf would hold its
    // bar at full.
    if (!rows().empty())
        maxDistances_ = std::max(maxDistances_, static_cast<float>(pf::text::integerValue(rows().front().distance)));
    if (auto table = tableView()) table->reloadData();
    // The rows are built a second time 0.05 seconds later. The screen is held weakly, so nothing
    // is reloaded if it has gone by then.
    secondReload_ = pf::RunLoop::main().after(pf::Seconds(0.05), pf::weakly(this, [](ChartsViewController& self) {
        if (auto table = self.tableView()) table->reloadData();
    }));
}

double ChartsViewController::progressOf(const BandRankRow& row) const {
    // Avoids a division by zero while no steps have been seen. Otherwise the bar is the row's
    // share of the scale: 3000 steps against 12000 give 0.25.
    if (!(maxDistances_ > 0)) return 0;
    return std::clamp(static_cast<double>(pf::text::integerValue(row.distance)) / maxDistances_, 0.0, 1.0);
}

// Builds the fixed parts of a row; cellFor fills in the values. Positions on the right are counted
// back from the row's width, so the cell has to be made for the width it will be shown at.
ChartsCell::ChartsCell(double w) : ListCell("ChatCell", 8) {
    auto content = contentView();
    rankImage = std::make_shared<pf::ui::ImageView>(Rect{8, 16, 30, 30});
    content->addSubview(rankImage);
    // Has the same frame as the medal and is added after it, so the number is drawn on top of the
    // picture.
    lblRankNo = addLabel(content, Rect{8, 16, 30, 30}, 17, pf::ui::Color::black(), {}, pf::ui::TextAlignment::Center);
    imageOfHead = std::make_shared<pf::ui::ImageView>(Rect{44, 12, 40, 40});
    imageOfHead->setImage(pf::ui::makeImage("default photo"));
    imageOfHead->setBackgroundColor(pf::ui::Color::white(0.9));
    imageOfHead->layer().cornerRadius = 20;
    imageOfHead->layer().masksToBounds = true;
    content->addSubview(imageOfHead);
    lblUserName = addLabel(content, Rect{92, 8, w - 200, 20}, 15, pf::ui::Color::black());
    lblStepsInCell = addLabel(content, Rect{w - 150, 8, 60, 20}, 15, pf::ui::Color::darkGray(), {},
                              pf::ui::TextAlignment::Right);
    lblSign = addLabel(content, Rect{92, 46, w - 190, 14}, 11, pf::ui::Color::gray());
    // The bar, its ends rounded.
    progressView = std::make_shared<pf::ui::View>(Rect{92, 36, w - 190, 8});
    progressView->setBackgroundColor(pf::ui::Color::white(0.88));
    progressView->layer().cornerRadius = 4;
    progressView->layer().masksToBounds = true;
    // Starts with no width; setProgress gives it one. It must stay the track's first subview,
    // because setProgress finds it by that position.
    auto bar = std::make_shared<pf::ui::View>(Rect{0, 0, 0, 8});
    bar->setBackgroundColor(colorWithHexString("fe8703"));
    bar->layer().cornerRadius = 4;
    progressView->addSubview(bar);
    content->addSubview(progressView);
    // The praise button holds its picture and the wider of its two titles beside it, as the platform draws them:
    // the package's picture and the text measured in the button's font (at 44 points, 已赞 showed as "···"). The
    // count stands left of it.
    btnPraise = std::make_shared<pf::ui::Button>();
    btnPraise->setFont(pf::ui::Font::system(kPraiseTitleSize));
    const pf::gfx::Image* picture = pf::ui::imagePixels(pf::ui::makeImage("good"));
    double width = kPraiseButtonMinWidth;
    // Both titles are measured, so the button keeps its size when 赞 turns into 已赞. With a picture
    // 20 wide and a title measuring 25.3, the width is 20 + 26 + 4 = 50, above the minimum of 44.
    // A missing picture counts as 0.
    for (const char* title : {kPraiseTitle, kPraisedTitle}) {
        const auto text = pf::gfx::measureText(title, kPraiseTitleSize, false);
        width = std::max(width, (picture ? picture->size().width : 0) + std::ceil(text.width) + kPraiseButtonMargin);
    }
    // The right edge stays 8 points from the row's end and a wider button grows to the left. In a
    // row of 320 with a button of 50, the button starts at 262 and the count fills 228 to 258, a
    // gap of 4.
    btnPraise->setFrame(Rect{w - 8 - width, 14, width, 34});
    lblPraisePeopleInCell = addLabel(content, Rect{w - 8 - width - 34, 36, 30, 20}, 13, pf::ui::Color::gray(), {},
                                     pf::ui::TextAlignment::Right);
    content->addSubview(btnPraise);
}

void ChartsCell::setProgress(double progress) {
    const auto& bar = progressView->subviews().front();
    // The bar's width is a share of the track: at 0.25 of a track 130 wide it is 32.5. Values
    // outside 0 to 1 are clamped, so the bar never runs past its track.
    bar->setFrame(Rect{0, 0, progressView->bounds().width() * std::clamp(progress, 0.0, 1.0), 8});
}

pf::ui::TableViewCellPtr ChartsViewController::cellFor(pf::ui::TableView& table, const BandRankRow& row,
                                                       const pf::ui::IndexPath& ip) {
    // The table may not have a width yet; the screen's width then stands in, as the cell's layout
    // is computed from this number.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    // A new cell for each call, so no medal or button action from another row has to be cleared.
    auto cell = std::make_shared<ChartsCell>(w);
    const long rank = pf::text::integerValue(row.rank);
    const char* medals[] = {"first_Band", "second_Band", "third_Band"};
    // The test on the rank also keeps the index within the three medals: rank 1 takes entry 0 and
    // rank 3 entry 2. Other ranks show the number alone.
    if (rank >= 1 && rank <= 3) cell->rankImage->setImage(pf::ui::makeImage(medals[rank - 1]));
    cell->lblRankNo->setText(row.rank);
    cell->lblRankNo->setTextColor(rank >= 1 && rank <= 3 ? colorWithHexString("fe8703") : pf::ui::Color::black());
    RetinaImage::setRetinaImageWithUrlString(cell->imageOfHead, SmartBandHandler::getUserAvaterUrlWithId(row.userId));
    cell->lblUserName->setText(row.nickname);
    char steps[32];
    std::snprintf(steps, sizeof steps, "%.0f", static_cast<double>(pf::text::integerValue(row.distance)));
    cell->lblStepsInCell->setText(steps);
    cell->setProgress(progressOf(row));
    cell->lblPraisePeopleInCell->setText(row.zan);
    const bool praised = row.praised();
    cell->btnPraise->setImage(pf::ui::makeImage(praised ? "good" : "praise_Band"));
    cell->btnPraise->setTitle(praised ? kPraisedTitle : kPraiseTitle);
    cell->btnPraise->setTitleColor(praised ? pf::ui::Color::gray() : colorWithHexString("fe8703"));
    // The tag carries the row's index to the action below, which passes it to praise.
    cell->btnPraise->setTag(ip.row);
    cell->btnPraise->addAction(pf::weakly(this, [](ChartsViewController& self, pf::ui::Control& sender) {
        self.praise(sender.tag());
    }));
    return cell;
}

void ChartsViewController::praise(long index) {
    const BandRankRow* row = list().row(index);
    // Nothing is sent for an index without a row or for a row that already has the user's praise.
    if (!row || row->praised()) return;
    auto& hub = SmartBandHandler::sharedInstance();
    // The user and the day are copied into the request now, so the answer does not depend on the
    // row pointer. Without a current user the sender's id is 0.
    BandPraise::Request request{pf::Value(row->userId), lblDate_->text(), hub.curUser ? hub.curUser->userID : 0};
    // A transport failure shows the network toast; a refusal the envelope check's message.
    (void)call<BandPraise>(*this, request, {},
                           [index](ChartsViewController& self, const CallResult<BandPraise>& done) {
                               if (!done) return pf::log("zan failed");
                               pf::log("zan seccess");
                               // Works on a copy that is handed back whole through setRows. The
                               // index is tested again because the list may have been replaced by
                               // a shorter one while the answer was on its way.
                               std::vector<BandRankRow> rows = self.rows();
                               if (index < 0 || index >= static_cast<long>(rows.size())) return;
                               BandRankRow& praised = rows[static_cast<std::size_t>(index)];
                               // A string, not = "1": gcc 12 warns of a false overlap (-Wrestrict) there.
                               praised.yizan = std::string("1");
                               // The new count is worked out here without reloading the page: "12"
                               // becomes "13".
                               praised.zan = std::to_string(pf::text::integerValue(praised.zan) + 1);
                               self.list().setRows(std::move(rows));
                               self.redraw();
                           });
}

void ChartsViewController::tableViewSwiped(pf::ui::SwipeDirection direction) {
    if (direction == pf::ui::SwipeRight) changeToLastDay();
    else if (direction == pf::ui::SwipeLeft) changeToNextDay();
}

void ChartsViewController::changeToLastDay() {
    const auto date = pf::parseDate(lblDate_->text(), "yyyy-MM-dd", pf::TimeZone::device());
    if (!date) return;
    showDay(pf::formatDate(*date - 86400, "yyyy-MM-dd", pf::TimeZone::device()));
    // Comes after showDay, which has just put the new day in the label that myRank reads. The
    // header can then change without waiting for the new rows.
    myRank(true);
}

void ChartsViewController::changeToNextDay() {
    // The screen opens on today and moves one day at a time, so comparing with today's text is
    // enough to stop it; the user gets a message and no request is sent.
    if (lblDate_->text() == todayText()) return showBandOutcome(false, kNoTomorrowText);
    const auto date = pf::parseDate(lblDate_->text(), "yyyy-MM-dd", pf::TimeZone::device());
    if (!date) return;
    showDay(pf::formatDate(*date + 86400, "yyyy-MM-dd", pf::TimeZone::device()));
    myRank(true);
}

}  // namespace Townpass::band
