// The activity news: the paged list and one activity's detail.
#include <algorithm>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/promotions/PromotionScreens.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/net/image_loader.h"
#include "platform/ui/render.h"

namespace Townpass::promotions {
namespace {

// The whole row is laid out up from this bottom edge: the picture runs from 8 to 220, the shade
// from 140 to 220, the title starts at 146 and the subtitle ends at 212.
constexpr double kActivityRow = 220;

// The picture's shade under the texts: clear at the top, black at the bottom.
class GradientView : public pf::ui::View {
public:
    using pf::ui::View::View;
    // Fills the view's own bounds, so the shade follows whatever frame it is given. Stops are
    // fractions of the height: in the list's 80-point shade the second colour is reached about 26
    // points down.
    void draw(pf::gfx::Canvas& canvas) const override {
        pf::gfx::Path box;
        box.addRect({0, 0, bounds().width(), bounds().height()});
        canvas.fillLinearGradient(box, {0, 0}, {0, bounds().height()},
                                  {{0, {1, 1, 1, 0}},
                                   {0.33, {81 / 255.0, 74 / 255.0, 69 / 255.0, 0.3}},
                                   {0.66, {47 / 255.0, 42 / 255.0, 39 / 255.0, 0.8}},
                                   {1, {0, 0, 0, 1}}});
    }
};

}  // namespace

// ---- the list

void ActivityListViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void ActivityListViewController::viewDidLoad() {
    setTitle("活动资讯");
    tableView()->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    // The closure holds the screen weakly, so a pending page does not keep it alive. When the
    // screen has gone, `done` still gets an error, so that the page asked for does not stay
    // unanswered.
    list().show([weak = pf::weakOf(this)](long page, PagedList<Activity>::Completion done) {
        auto self = weak.lock();
        if (!self) return done(pf::makeError("the list has gone"));
        self->requestActivityList(page, std::move(done));
    });
}

void ActivityListViewController::requestActivityList(long page, PagedList<Activity>::Completion done) {
    (void)call<ActivityNewsList>(*this, {std::to_string(page)}, {},
                                 [done](ActivityListViewController&, const CallResult<ActivityNewsList>& r) {
                                     // Called for a failed reply as well as a good one: `pageFrom`
                                     // turns either into what the list expects, so no separate
                                     // error branch is needed here.
                                     done(pageFrom(r));
                                 });
}

std::optional<EmptyTableContent> ActivityListViewController::emptyTableContent() {
    return EmptyTableContent{.text = "亲，暂时没有活动信息哦"};
}

pf::ui::TableViewCellPtr ActivityListViewController::cellFor(pf::ui::TableView& table, const Activity& a,
                                                            const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("ActivityListCell", 8);
    // A table that has no width yet would give the picture a width of -20, so the screen's width
    // stands in for it.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto content = cell->contentView();
    auto picture = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{10, 8, w - 20, kActivityRow - 8});
    picture->setAccessibilityIdentifier("mainImageView");
    // A grey on which the white texts over it read while no picture has come.
    picture->setBackgroundColor(colorWithHexString("#999999"));
    picture->setContentMode(2);
    picture->setClipsToBounds(true);
    // Without a usable address nothing is requested and the grey background stays as the picture.
    if (const std::string url = checkURLStringForString(a.picUrl); !url.empty())
        RetinaImage::setRetinaImageWithUrlString(picture, url);
    content->addSubview(picture);
    // Added after the picture and before the texts, because later subviews are drawn over earlier
    // ones: the shade darkens the picture but not the words.
    auto shade = std::make_shared<GradientView>(pf::ui::Rect{10, kActivityRow - 80, w - 20, 80});
    shade->setAccessibilityIdentifier("bgGradientView");
    content->addSubview(shade);
    // The title ends where the date begins: on a row 320 wide it takes 20 to 210 and the date 210
    // to 300. A change to one width needs the other changed too.
    content->addSubview(themeLabel("nameLabel", {20, kActivityRow - 74, w - 130, 24}, a.title, 17, pf::ui::Color::white()));
    if (auto date = activityDate(a.createdDate)) {
        auto time = themeLabel("timeLabel", {w - 110, kActivityRow - 72, 90, 20}, *date, 12, pf::ui::Color::white());
        time->setTextAlignment(pf::ui::TextAlignment::Right);
        content->addSubview(time);
    }
    content->addSubview(themeLabel("descriptionLabel", {20, kActivityRow - 44, w - 40, 36}, htmlText(a.subTitle), 13,
                              pf::ui::Color::white(0.9)));
    return cell;
}

void ActivityListViewController::didSelect(pf::ui::TableView& table, const Activity& a, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // Only the id is handed on; the detail screen requests the activity itself.
    push<ActivityDetailViewController>(pf::retained(this), {a.id});
}

// ---- the detail

void ActivityDetailViewController::loadView() {
    // Attached first, since the width read on the next line comes from the detail view. The views
    // made below are only kept in members; `fillDetail` puts them in a row once there is an
    // activity.
    setView(attachDetail(screenDetail(), pf::retained(this)));
    const double w = detailView()->width();
    imageView_ = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, w, 152});
    imageView_->setContentMode(1);
    titleLabel_ = themeLabel("titleLabel", {15, 160, w - 30, 26}, "", 18, pf::ui::Color::black());
    subTitleLabel_ = themeLabel("subTitleLabel", {15, 190, w - 30, 36}, "", 14, pf::ui::Color::darkGray());
    subTitleLabel_->setNumberOfLines(2);
    detailWebView_ = std::make_shared<pf::ui::WebView>(pf::ui::Rect{10, 227, w - 20, 53});
    detailWebView_->setDelegate(pf::retained(this));
    detailWebView_->setBackgroundColor(pf::ui::Color::white());
    detailWebView_->setAccessibilityIdentifier("detailWebView");
}

void ActivityDetailViewController::viewDidLoad() {
    setTitle("活动详情");
    requestActivityDetail();
}

void ActivityDetailViewController::requestActivityDetail() {
    showLoadingView(std::nullopt);
    (void)call<ActivityNewsDetail>(*this, {idString_}, {},
                                   [](ActivityDetailViewController& self, const CallResult<ActivityNewsDetail>& r) {
                                       // Taken down before the result is looked at, so a failed
                                       // request does not leave the loading view up.
                                       hideLoadingView();
                                       if (!r) return;
                                       self.dataDict_ = r.value();
                                       self.updateView();
                                       self.reloadDetail();
                                   });
}

// Fills in the texts, then lets the picture go before the description: with an address, the
// description is loaded only when the picture's request has ended, otherwise at once.
void ActivityDetailViewController::updateView() {
    if (!dataDict_) return;
    titleLabel_->setText(dataDict_->title);
    subTitleLabel_->setText(htmlText(dataDict_->subTitle));
    const std::string url = checkURLStringForString(dataDict_->picUrl);
    if (url.empty()) return loadDescription();
    pf::net::ImageLoader::shared().load(
        url, pf::Device::scale(),
        pf::weakly(this, [url](ActivityDetailViewController& self, const pf::Result<pf::gfx::Image>& image) {
            // A picture that did not come, or has no width, adds nothing; the description loads all the same.
            if (image) {
                const auto size = image.value().size();
                const double w = self.detailView()->width();
                if (auto shown = self.heights_.pictureArrived(w, size.width, size.height)) {
                    self.imageView_->setImage(RetinaImage::uiImage(image.value(), url));
                    // The height set here is what lasts: `fillDetail` reads it back from the frame
                    // and places everything below the picture by it.
                    self.imageView_->setFrame({0, 0, w, *shown});
                }
            }
            self.loadDescription();
            self.reloadDetail();
        }));
}

// Loads the description at most once. The flag is set before the load starts, so a further call
// returns early even while no height has been measured.
void ActivityDetailViewController::loadDescription() {
    if (descriptionLoaded_ || heights_.detailHeight() > 0 || !dataDict_) return;
    descriptionLoaded_ = true;
    detailWebView_->loadHTMLString(goodHtmlString(dataDict_->description));
}

bool ActivityDetailViewController::shouldStartLoad(pf::ui::WebView&, const std::string&, pf::ui::NavigationType) {
    showLoadingView(std::nullopt);
    return true;
}

// The first load to give a positive height settles it; a later one only takes the loading view
// down. The label made here is never shown, it serves to measure the text.
void ActivityDetailViewController::didFinishLoad(pf::ui::WebView&) {
    if (heights_.detailHeight() > 0 || !dataDict_) return hideLoadingView();
    // The description's height as its text measures at the web view's width.
    auto measure = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, detailWebView_->bounds().width(), 0});
    measure->setNumberOfLines(0);
    measure->setFont(pf::ui::Font::system(14));
    measure->setText(htmlText(dataDict_->description));
    // The large height leaves the text room to wrap freely. The greater measure wins: text of 180
    // points and a page of 240 give 240.
    double height = measure->sizeThatFits({detailWebView_->bounds().width(), 100000}).height;
    // The page as the web view laid it out, when it runs longer than the plain text: none of it is cut off.
    if (auto page = detailWebView_->scrollView()) height = std::max(height, page->contentSize().height);
    if (heights_.descriptionMeasured(height)) hideLoadingView();
    reloadDetail();
}

void ActivityDetailViewController::didFailLoad(pf::ui::WebView&, const pf::Error&) { hideLoadingView(); }

// One row as long as the picture, the title, the subtitle and the description (53 points until it is measured), once
// the activity has come (before, a turn laid out an empty row that was not there before it).
void ActivityDetailViewController::fillDetail(DetailView& detail) {
    if (!imageView_ || !dataDict_) return;  // not made yet, or nothing to show
    const double w = detail.width();
    auto row = detail.row("activityView", 0);
    const double picture = imageView_->frame().height();
    imageView_->setFrame({0, 0, w, picture});
    // The offsets repeat those of `loadView`: a picture 152 high puts the title at 160, the
    // subtitle at 190 and the web view at 227. With a description of 240, the web view ends at
    // 467.
    titleLabel_->setFrame({15, picture + 8, w - 30, 26});
    subTitleLabel_->setFrame({15, picture + 38, w - 30, 36});
    const double description = heights_.detailHeight() > 0 ? heights_.detailHeight() : 53;
    detailWebView_->setFrame({10, picture + 75, w - 20, description});
    // The same four views are used again at each fill, so they leave the row they were in before
    // joining the new one.
    for (const pf::ui::ViewPtr& v : std::initializer_list<pf::ui::ViewPtr>{imageView_, titleLabel_, subTitleLabel_, detailWebView_}) {
        v->removeFromSuperview();
        row->addSubview(v);
    }
}

}  // namespace Townpass::promotions
