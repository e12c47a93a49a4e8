// The promotions screens that the rest of the application opens.
#pragma once

#include <memory>
#include <optional>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_player.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/ZRComBoxView.h"
#include "app/promotions/DrawScreens.h"
#include "app/promotions/MerchantMethods.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace Townpass::promotions {

// The merchants that take the card, around the user: keyword, area, distance and discount, paged.
class MerchantTableViewController : public pf::ui::ViewController,
                                    public Townpass::PagedListScreen<Merchant>,
                                    public Townpass::ZRComBoxViewDelegate,
                                    public pf::ui::TextFieldDelegate {
public:
    struct Input {
        bool isCoupon = false;  // the merchants with a discount
    };
    MerchantTableViewController() : PagedListScreen(0) {}
    explicit MerchantTableViewController(Input given) : PagedListScreen(0), input_(given) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Search results: the reload text without its button; otherwise the default.
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    // Until the first page of a list arrives (a location awaited, a request out), the refresh indicator shows alone.
    bool stillLoadingTable() const override;
    void selectAtIndex(long index, Townpass::ZRComBoxView& box) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    // The list scrolls: an open filter list closes (the filter row stands above the list, at its top already).
    void didScroll(pf::ui::TableView& table) override;
    void scrollViewDidScroll();
    // Loads the first page for the current filters and keyword.
    void requestData();
    // What the opener gave.
    const Input& input() const { return input_; }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Merchant& row, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Merchant& row, const pf::ui::IndexPath& ip) override;

private:
    void loadPage(long page, Townpass::PagedList<Merchant>::Completion done);
    std::shared_ptr<Townpass::ZRComBoxView> makeBox(const pf::Array& titles, double x, double width, bool areas);

    const Input input_{};
    bool isSearch_ = false;  // the list shows the results of a search
    std::string area_, region_, distance_, coupon_;
    std::shared_ptr<Townpass::ZRComBoxView> areaBox_, nearbyBox_, couponBox_;
    std::shared_ptr<pf::ui::TextField> seachBar_;
    pf::ScheduledTask locationWait_;
    Townpass::PagedList<Merchant>::Completion waiting_;  // the page waiting for a location
};

// One merchant: name, flags, address, telephone, the map, and its coupons' pictures.
class ShopDetailTableViewController : public pf::ui::ViewController,
                                      public Townpass::DetailScreen,
                                      public pf::ui::ImagePlayerDelegate {
public:
    struct Input {
        std::string shopID;
        std::vector<std::string> iconNameArray;
        bool isFav = false;
    };
    ShopDetailTableViewController() = default;
    explicit ShopDetailTableViewController(Input given)
        : shopID(std::move(given.shopID)), iconNameArray(std::move(given.iconNameArray)), isFav(given.isFav) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    void locationPressed();
    void callPressed();
    // The coupons' player: one picture a page, a tap shows it full screen.
    long numberOfItems(pf::ui::ImagePlayer& player) override;
    void loadImageForItem(pf::ui::ImagePlayer& player, pf::ui::ImageView& imageView, long index) override;
    void didTapItem(pf::ui::ImagePlayer& player, long index) override;
    // The address of coupon `index`'s picture; "" outside the coupons.
    std::string couponURL(long index) const;

    std::string shopID, shopOrgID;
    std::vector<std::string> iconNameArray;
    bool isFav = false;
    std::optional<MerchantDetail> dataDict;
    std::shared_ptr<pf::ui::ImagePlayer> imagePlayerView;  // the coupons, one page each
};

// The activity news list.
class ActivityListViewController : public pf::ui::ViewController, public Townpass::PagedListScreen<Activity> {
public:
    ActivityListViewController() : PagedListScreen(0) {}
    void loadView() override;
    void viewDidLoad() override;
    // The news page `page`.
    void requestActivityList(long page, Townpass::PagedList<Activity>::Completion done);
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Activity& row, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Activity& row, const pf::ui::IndexPath& ip) override;
};

// One activity: picture, title, subtitle and its description, the row as long as they are.
class ActivityDetailViewController : public pf::ui::ViewController,
                                     public Townpass::DetailScreen,
                                     public pf::ui::WebViewDelegate {
public:
    struct Input {
        std::string idString;
    };
    ActivityDetailViewController() = default;
    explicit ActivityDetailViewController(Input given) : idString_(std::move(given.idString)) {}
    void loadView() override;
    void viewDidLoad() override;
    void requestActivityDetail();

    bool shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) override;
    void didFinishLoad(pf::ui::WebView& web) override;
    void didFailLoad(pf::ui::WebView&, const pf::Error&) override;

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    void updateView();
    void loadDescription();

    std::string idString_;
    std::optional<ActivityDetail> dataDict_;
    ActivityRowHeight heights_;
    std::shared_ptr<pf::ui::ImageView> imageView_;
    std::shared_ptr<pf::ui::Label> titleLabel_, subTitleLabel_;
    std::shared_ptr<pf::ui::WebView> detailWebView_;
    bool descriptionLoaded_ = false;
};

// The promotions screens, and their action codes: BUS and AWARDS (the prize draw), GREENTRAVEL (its ranking),
// SHOPDEPART and COUPON (the merchants, all or those with coupons), ACTIVITYNEWS (the activity news).
// The merchant's map is the branch map's route (ServiceCenter, NearbyViewController).
void registerPromotions(Townpass::Routes& routes);

}  // namespace Townpass::promotions
