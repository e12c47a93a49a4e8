// The merchants: the search around the user with its three filter boxes, and a merchant's detail.
#include <cstdio>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/Theme.h"
#include "app/promotions/PromotionScreens.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::promotions {
namespace {

// Height of the filter row, and also of one title when makeBox works out how tall a box's list may
// be.
constexpr double kFilterHeight = 44;
// Seconds between two looks for the user's location in loadPage.
constexpr double kLocationWait = 1.0;

std::string coordinateText(double degrees) {
    char text[64];
    // Six decimals, so 25.033 becomes "25.033000". snprintf cuts off at the buffer's size instead
    // of writing past it.
    std::snprintf(text, sizeof text, "%lf", degrees);
    return text;
}

// The screen's root: the filter row over the table, laid out by its bounds; the row's boxes share its width
// (turned too).
class FilterAndTable : public pf::ui::View {
public:
    using pf::ui::View::View;
    // These may still be empty when a layout runs: row and table are checked for null, and the
    // boxes are only handed over at the end of viewDidLoad.
    std::shared_ptr<pf::ui::View> row;
    std::shared_ptr<pf::ui::TableView> table;
    std::vector<std::shared_ptr<ZRComBoxView>> boxes;
    void layoutSubviews() override {
        const double width = bounds().width();
        if (row) row->setFrame({0, 0, width, kFilterHeight});
        if (table) table->setFrame({0, kFilterHeight, width, bounds().height() - kFilterHeight});
        // Each an equal share, the last taking what the others leave.
        const double share = boxes.empty() ? 0 : width / static_cast<double>(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // For three boxes on a width of 330 the share is 110, so they start at 0, 110 and 220,
            // and the last one gets 330 - 220 = 110. The boxes are children of the root, not of
            // the row, but cover the same strip.
            const double x = share * static_cast<double>(i);
            boxes[i]->setFrame({x, 0, i + 1 == boxes.size() ? width - x : share, kFilterHeight});
        }
    }
};

}  // namespace

// ---- the search

void MerchantTableViewController::loadView() {
    auto root = std::make_shared<FilterAndTable>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    root->table = attachTable(screenTable(), pf::retained(this));
    root->row = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, root->bounds().width(), kFilterHeight});
    root->addSubview(root->table);
    // Added after the table, so that the row lies above it.
    root->addSubview(root->row);
    setView(root);
    // Gives the table its frame at once, without waiting for the first layout pass.
    root->layoutSubviews();
}

// Needs the view to be set already, because it takes the height from it and adds the box to it;
// viewDidLoad is therefore the place to call it. Only the area box passes true for areas.
std::shared_ptr<ZRComBoxView> MerchantTableViewController::makeBox(const pf::Array& titles, double x, double width,
                                                                   bool areas) {
    auto box = std::make_shared<ZRComBoxView>(pf::ui::Rect{x, 0, width, kFilterHeight});
    box->titlesList = titles;
    box->hasTabel2 = areas;
    box->showTabel2 = false;
    box->setBackgroundColor(pf::ui::Color::white());
    box->arrowImgName = "arrow_down_black";
    box->upArrowImgName = "arrow_up_black";
    box->supView = view();
    box->supViewForClose = view();
    box->tableOriginY = kFilterHeight;
    // One filter height for each title, at least one, capped by the room in the view. Five
    // distances want 5 * 44 = 220; a view 568 high allows up to 568 - 64 - 44 = 460.
    box->tableHeight = std::min(kFilterHeight * static_cast<double>(std::max<std::size_t>(titles.size(), 1)),
                                view()->bounds().height() - 64 - kFilterHeight);
    box->delegate = pf::retained(this);
    view()->addSubview(box);
    box->defaultSettings();
    return box;
}

void MerchantTableViewController::viewDidLoad() {
    setTitle("商户");
    // The same value that discountFilterValue gives for row 1. The box's title is set to match
    // further down, since no selection has been made that would do it.
    coupon_ = input_.isCoupon ? "1" : "";
    seachBar_ = std::make_shared<pf::ui::TextField>(pf::ui::Rect{0, 0, view()->bounds().width() - 100, 30});
    seachBar_->setPlaceholder("请输入商户关键字");
    seachBar_->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    seachBar_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    seachBar_->setBackgroundColor(pf::ui::Color::white());
    seachBar_->setDelegate(pf::retained(this));
    navigationItem().setTitleView(seachBar_);
    const double w = view()->bounds().width() / 3;
    // The first entry, for all areas, has the shape of the stored records but no regions. It is
    // there even when nothing has been stored.
    pf::Array areas{pf::Value(pf::Dict{{"area", pf::Dict{{"str", "全部商圈"}}}, {"regions", pf::Array{}}})};
    const pf::Value stored = TownpassPlartform::setting(kMerchantRegionListKey);
    // A setting that is not an array adds nothing, and records that are not dictionaries are left
    // out.
    if (stored.isArray())
        for (const auto& record : stored.asArray())
            if (record.isDict()) areas.push_back(record);
    pf::Array distances, discounts;
    for (const auto& t : kMerchantDistances) distances.emplace_back(t);
    for (const auto& t : kMerchantDiscounts) discounts.emplace_back(t);
    areaBox_ = makeBox(areas, 0, w, true);
    nearbyBox_ = makeBox(distances, w, w, false);
    // Takes what the first two leave, so the three widths add up to the view's width.
    couponBox_ = makeBox(discounts, 2 * w, view()->bounds().width() - 2 * w, false);
    // From here on the root lays the boxes out itself, which keeps their shares right when the
    // width changes.
    if (auto root = std::dynamic_pointer_cast<FilterAndTable>(view())) root->boxes = {areaBox_, nearbyBox_, couponBox_};
    if (input_.isCoupon) couponBox_->setTitle("有折扣");
    // The list gets only a way to load a page. Keyword and filters are not passed along: loadPage
    // reads them from the members when its request goes out.
    list().show(pf::weakly(this, [](MerchantTableViewController& self, long page, PagedList<Merchant>::Completion done) {
        self.loadPage(page, std::move(done));
    }));
}

// Coming back to a list that has rows, for instance from a merchant's detail, keeps them and asks
// for nothing.
void MerchantTableViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Nothing shown yet: the pull-down's indicator runs until the first page arrives (its refresh joins the one that
    // may be waiting for a location already).
    if (!rows().empty()) return;
    if (auto header = tableView()->refreshHeader())
        header->beginRefreshing();
    else
        refresh();
}

void MerchantTableViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    closeComboBoxesIn(*view(), 0.1);
    // The wait for a location ends with the screen on show: the page it held fails (and is asked again later).
    locationWait_ = {};
    // The completion is taken out of waiting_ before it is called, so a new wait started from
    // inside it would not be wiped afterwards.
    if (auto done = std::exchange(waiting_, {})) done(pf::makeError("no location yet"));
}

// Asks for one page, or puts the question off while the user's location is unknown. The completion
// then stays in waiting_, and the same page is tried again after each wait until a location is
// there or the screen goes away.
void MerchantTableViewController::loadPage(long page, PagedList<Merchant>::Completion done) {
    const auto& location = sharedState().currentUserLocation;
    if (!location) {
        waiting_ = std::move(done);
        // The timer captures the page but not the completion. That one stays in the member, where
        // viewWillDisappear can reach it and fail it.
        locationWait_ = pf::RunLoop::main().after(
            pf::Seconds(kLocationWait), pf::weakly(this, [page](MerchantTableViewController& self) {
                // Emptied before the call, because loadPage stores the completion in waiting_
                // again if there is still no location.
                if (auto waiting = std::exchange(self.waiting_, {})) self.loadPage(page, std::move(waiting));
            }),
            "merchant location wait");
        return;
    }
    // Noted when a request really goes out, so emptyTableContent speaks of the search that was
    // sent and not of text still being typed.
    isSearch_ = !seachBar_->text().empty();
    // Filled by position in the order of Request. All its fields are strings, so the compiler
    // would not notice two of them exchanged.
    MerchantSearch::Request request{seachBar_->text(), coordinateText(location->latitude), coordinateText(location->longitude),
                                    std::to_string(page), area_, region_, distance_, coupon_};
    (void)call<MerchantSearch>(*this, request, {}, [done = std::move(done)](MerchantTableViewController&, const CallResult<MerchantSearch>& r) {
        // Success and failure both go through pageFrom, so the list hears about a failed request
        // as well.
        done(pageFrom(r));
    });
}

void MerchantTableViewController::requestData() { refresh(); }

// Without rows, anything but an idle list counts as loading.
bool MerchantTableViewController::stillLoadingTable() const { return rows().empty() && list().state() != ListState::Idle; }

// Only a search by keyword gets a text for an empty result; a list that is empty because of the
// filters alone gets none.
std::optional<EmptyTableContent> MerchantTableViewController::emptyTableContent() {
    if (isSearch_) return EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

// Stores the choice of whichever box reports it, then shows the list anew. The boxes are told
// apart by address, and one that is neither the area nor the distance box is taken for the
// discount box.
void MerchantTableViewController::selectAtIndex(long index, ZRComBoxView& box) {
    if (&box == areaBox_.get()) {
        // The area box is read through its own ids, not through index. A missing id becomes "",
        // which means no restriction.
        area_ = box.areaID.value_or("");
        region_ = box.reginID.value_or("");
    } else if (&box == nearbyBox_.get()) {
        // Row 0 and rows out of range mean any distance. Otherwise the unit is cut off by its
        // length in bytes, not characters: "1000米" is 7 bytes in UTF-8, less 3 for the unit, which
        // leaves "1000".
        distance_ = index <= 0 || index >= static_cast<long>(kMerchantDistances.size())
                       ? std::string()
                       : kMerchantDistances[static_cast<std::size_t>(index)].substr(
                             0, kMerchantDistances[static_cast<std::size_t>(index)].size() - std::string("米").size());
    } else {
        coupon_ = discountFilterValue(index);
    }
    // Has to come after the assignments above, because loadPage reads these members.
    list().show(pf::weakly(this, [](MerchantTableViewController& self, long page, PagedList<Merchant>::Completion done) {
        self.loadPage(page, std::move(done));
    }));
}

// Only gives up the focus. The search itself starts in textFieldDidEndEditing, so starting it here
// too would ask twice.
bool MerchantTableViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Refreshes whenever editing ends, even if the text is the same as before.
void MerchantTableViewController::textFieldDidEndEditing(pf::ui::TextField&) { refresh(); }

void MerchantTableViewController::didScroll(pf::ui::TableView& table) {
    if (&table == tableView().get()) scrollViewDidScroll();
}

void MerchantTableViewController::scrollViewDidScroll() { closeComboBoxesIn(*view(), 0.1); }

pf::ui::TableViewCellPtr MerchantTableViewController::cellFor(pf::ui::TableView& table, const Merchant& m,
                                                             const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("VEXLOShopListCell");
    // A table that has not been laid out has no width, and the screen's width stands in so that
    // the labels do not get negative sizes.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto content = cell->contentView();
    content->addSubview(themeLabel("nameLabel", {15, 8, w - 90, 22}, m.name, 16, themeColor()));
    // Starts where the name ends: on a width of 320 the name covers 15 to 245 and the discount 245
    // to 305, leaving 15 at the right. Without a discount the label stays empty.
    auto discount = themeLabel("discountLabel", {w - 75, 8, 60, 22}, discountText(m.saleDiscount), 14, themeColor());
    discount->setTextAlignment(pf::ui::TextAlignment::Right);
    content->addSubview(discount);
    content->addSubview(themeLabel("addressLabel", {15, 32, w - 30, 20}, m.addr, 13));
    content->addSubview(themeLabel("workTimeLabel", {15, 54, w - 30, 20}, m.businessHours, 13));
    content->addSubview(themeLabel("phoneLabel", {15, 76, w - 30, 20}, "联系电话：" + m.tel, 13));
    return cell;
}

void MerchantTableViewController::didSelect(pf::ui::TableView& table, const Merchant& m, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    closeComboBoxesIn(*view(), 0.1);
    // The search already knows the icons and the collect flag, so they go along with the id. The
    // detail screen replaces them when its own reply arrives.
    push<ShopDetailTableViewController>(pf::retained(this), {m.depUid, flagIcons(m.flags), m.flags.isCollect});
}

// ---- a merchant

void ShopDetailTableViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void ShopDetailTableViewController::viewDidLoad() {
    setTitle("商户详情");
    (void)call<MerchantDetailQuery>(*this, {shopOrgID, shopID}, {},
                                    [](ShopDetailTableViewController& self, const CallResult<MerchantDetailQuery>& r) {
                                        // A failed query leaves dataDict empty: the page stays
                                        // blank, and the map and call buttons do nothing.
                                        if (!r) return;
                                        // Data, icons and flag must all be in place before
                                        // reloadDetail, since fillDetail draws from the members.
                                        self.dataDict = r.value();
                                        self.iconNameArray = flagIcons(r.value().flags);
                                        self.isFav = r.value().flags.isCollect;
                                        self.reloadDetail();
                                    });
}

void ShopDetailTableViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Rebuilds the coupon player that viewWillDisappear threw away. Before the first reply there
    // is nothing to rebuild.
    if (dataDict) reloadDetail();
}

void ShopDetailTableViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // The player does not outlive the time on show, so it does not go on turning pages behind
    // another screen.
    if (imagePlayerView) imagePlayerView->removeFromSuperview();
    imagePlayerView.reset();
}

void ShopDetailTableViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    // May run before the reply has come; an empty record then gives blank labels and no coupons.
    const MerchantDetail d = dataDict.value_or(MerchantDetail{});
    auto content = detail.row("merchantView", 22);
    content->addSubview(themeLabel("nameLabelVEXLO", {15, 12, w - 30, 26}, d.name, 18, themeColor()));
    auto status = std::make_shared<pf::ui::View>(pf::ui::Rect{15, 44, w - 30, 20});
    status->setAccessibilityIdentifier("statusView");
    for (std::size_t i = 0; i < iconNameArray.size(); ++i) {
        // Icons 20 wide at steps of 24, which leaves gaps of 4: the third one starts at 48.
        auto icon = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{24.0 * static_cast<double>(i), 0, 20, 20});
        icon->setImage(pf::ui::imageNamed(iconNameArray[i]));
        icon->setContentMode(4);
        icon->setAccessibilityIdentifier(iconNameArray[i]);
        status->addSubview(icon);
    }
    content->addSubview(status);
    auto address = themeLabel("addressTextView", {15, 70, w - 100, 40}, d.addr, 14);
    address->setNumberOfLines(2);
    content->addSubview(address);
    auto map = borderedButton("mapButton", "地图", {w - 80, 74, 65, 30});
    map->setFont(pf::ui::Font::system(15));
    map->addAction(pf::weakly(this, [](ShopDetailTableViewController& self, pf::ui::Control&) { self.locationPressed(); }));
    content->addSubview(map);
    content->addSubview(themeLabel("phoneLabel", {15, 122, w - 100, 22}, d.tel, 14));
    auto call = borderedButton("callButton", "拨打", {w - 80, 118, 65, 30});
    call->setFont(pf::ui::Font::system(15));
    call->addAction(pf::weakly(this, [](ShopDetailTableViewController& self, pf::ui::Control&) { self.callPressed(); }));
    content->addSubview(call);
    if (d.coupons.empty()) return;
    // The coupons: one picture a page with the page dots at the bottom, turning every 5 s.
    auto container = detail.row("couponContainerView", 17);
    // A second fill must not leave the earlier player in the view, so it is taken out before a new
    // one replaces it.
    if (imagePlayerView) imagePlayerView->removeFromSuperview();
    imagePlayerView = std::make_shared<pf::ui::ImagePlayer>(pf::ui::Rect{15, 0, w - 30, 150});
    imagePlayerView->setAccessibilityIdentifier("couponPlayer");
    imagePlayerView->setDelegate(pf::retained(this));
    imagePlayerView->setAutoScrollInterval(5);
    container->addSubview(imagePlayerView);
    // Comes after the delegate is set, because the number of pages and their pictures are supplied
    // by the delegate methods below.
    imagePlayerView->reloadData();
}

long ShopDetailTableViewController::numberOfItems(pf::ui::ImagePlayer&) {
    return dataDict ? static_cast<long>(dataDict->coupons.size()) : 0;
}

// Gives "" before the data has arrived and for an index outside the coupons. Both the loading of a
// page and the tap go through here, so the range is checked in one place.
std::string ShopDetailTableViewController::couponURL(long index) const {
    if (!dataDict || index < 0 || index >= static_cast<long>(dataDict->coupons.size())) return {};
    return checkURLStringForString(dataDict->coupons[static_cast<std::size_t>(index)]);
}

void ShopDetailTableViewController::loadImageForItem(pf::ui::ImagePlayer&, pf::ui::ImageView& imageView, long index) {
    // Counted from 1, so the page at index 0 is called "coupon 1".
    imageView.setAccessibilityIdentifier("coupon " + std::to_string(index + 1));
    imageView.setContentMode(2);
    imageView.setClipsToBounds(true);
    RetinaImage::setRetinaImageWithUrlString(pf::retained(&imageView), couponURL(index));
}

// A tap shows the coupon full screen: the picture as it arrived, or its address while it is on its way.
void ShopDetailTableViewController::didTapItem(pf::ui::ImagePlayer& player, long index) {
    // There may be no view for this page, or one whose picture has not loaded; in both cases the
    // address is used instead, and an empty address shows nothing.
    auto shown = player.imageViewAt(index);
    if (shown && shown->image()) return previewImage(shown->image());
    if (const std::string url = couponURL(index); !url.empty()) previewImageWithURLString(url);
}

void ShopDetailTableViewController::locationPressed() {
    if (!dataDict) return;  // nothing to show before the merchant has arrived
    const MerchantDetail& d = *dataDict;
    // The map takes a list of points and gets just this merchant. The coordinates are passed on as
    // the texts the server sent, without being turned into numbers.
    push(pf::retained(this), Route{"ServiceCenter", "NearbyViewController"},
         MapPointsInput{{{d.lat, d.lng, d.name, d.addr, d.pic, ""}}, "商家地图", false});
}

void ShopDetailTableViewController::callPressed() {
    // A merchant without a telephone number is ignored, so no empty number is ever dialled.
    if (dataDict && !dataDict->tel.empty()) callWithNumber(dataDict->tel);
}

}  // namespace Townpass::promotions
