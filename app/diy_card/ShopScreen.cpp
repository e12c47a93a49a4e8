// The mall's home: the base information, the type tabs and the sort choice, the cards in a two-column grid, paged
// (a page that did not arrive stays the next one to load).
#include <cmath>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/MallViews.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::diy_card {

using pf::ui::Rect;

namespace {
constexpr double kOptionHeight = 40;
constexpr double kBarHeight = 44;
}  // namespace

void requestCardShopBaseInfo(const std::shared_ptr<pf::ui::ViewController>& shownOn) {
    // A refused reply shows the server's message, a failed request the network toast, on the screen that asked.
    const CallOptions options{.shownOn = shownOn};
    (void)call<CardMallBase>({}, options, [options](const CallResult<CardMallBase>& base) {
        if (!base) return;
        TownpassPlartform::saveSetting(kCardMallInfoKey, base.value().stored);
        pf::NotificationCenter::defaultCenter().post(kCardShopBaseUpdatedNotification);
        (void)call<CardDiyDetail>({}, options, [](const CallResult<CardDiyDetail>& topup) {
            if (!topup) return;
            TownpassPlartform::saveSetting(kCardTopupKey, topup.value().stored);
            pf::NotificationCenter::defaultCenter().post(kCardTopupUpdatedNotification);
        });
    });
}

void ShopViewController::loadView() {
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    // Laid out for its bounds each time they change (the room its container gives it, a turn): the filter bar at the
    // top, the grid under it down to the two buttons, which share the bottom.
    auto root = std::make_shared<LayoutView>(Rect{{0, 0}, screen});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto grid = attachTable(std::make_shared<pf::ui::TableView>(Rect{}), pf::retained(this));
    grid->setAccessibilityIdentifier("collectionView");
    root->addSubview(grid);
    // The filter bar over the grid: its sort panel opens downwards across the grid's top (the bar keeps the height
    // it takes for it).
    optionView_ = GXOptionMenu::create({0, 0, screen.width, kOptionHeight});
    optionView_->setAccessibilityIdentifier("optionView");
    root->addSubview(optionView_);
    // The designer and the order list, under the grid.
    const char* titles[] = {"我要定制", "我的订单"};
    std::vector<std::shared_ptr<pf::ui::Button>> buttons;
    for (int i = 0; i < 2; ++i) {
        auto b = std::make_shared<pf::ui::Button>();
        b->setTitle(titles[i]);
        b->setTitleColor(pf::ui::Color::white());
        b->setBackgroundColor(i == 0 ? themeColor() : colorWithHexString("f5a623"));
        b->addAction(i == 0 ? std::function<void(pf::ui::Control&)>(pf::weakBind(this, &ShopViewController::diyPressed))
                            : std::function<void(pf::ui::Control&)>(pf::weakBind(this, &ShopViewController::orderListPressed)));
        root->addSubview(b);
        buttons.push_back(b);
    }
    root->setLayout([grid, option = optionView_, buttons](pf::ui::View& v) {
        const double w = v.bounds().width(), h = v.bounds().height();
        option->setFrame({0, 0, w, option->frame().height()});
        grid->setFrame({0, kOptionHeight, w, h - kOptionHeight - kBarHeight});
        for (std::size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setFrame({w / 2 * static_cast<double>(i), h - kBarHeight, w / 2, kBarHeight});
    });
    root->layoutSubviews();
}

void ShopViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    navigationItem().setTitle("卡片商城");
    optionView_->setOptionViewHeightCont(std::make_shared<LayoutConstraint>(LayoutConstraint{kOptionHeight}));
    optionView_->setShowSelectionInTopRightOnly(true);
    optionView_->setOptionSpecing(15);
    cardShopBaseInfoUpdated();  // what is stored already
}

void ShopViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // Page 0 again at every appearance, through the pull-down's indicator; the cards shown stay until it arrives.
    auto header = tableView()->refreshHeader();
    if (!listed_ || !header)
        requestData();
    else
        header->beginRefreshing();
    requestCardShopBaseInfo(pf::retained(this));
    baseUpdated_ = pf::NotificationCenter::defaultCenter().subscribe(
        kCardShopBaseUpdatedNotification, pf::weakly(this, [](ShopViewController& s, const pf::Notification&) {
            s.cardShopBaseInfoUpdated();
        }));
    orientation_ = pf::NotificationCenter::defaultCenter().subscribe(pf::ui::kDeviceOrientationDidChangeNotification,
                                                                     pf::weakBind(this, &ShopViewController::updateLayout));
}

void ShopViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    baseUpdated_ = {};
    orientation_ = {};
}

void ShopViewController::requestData() {
    listed_ = true;
    const std::string type = cardType_, sort = sorting_;
    list().show(pf::weakly(this, [type, sort](ShopViewController& self, long page, PagedList<MallCard>::Completion done) {
        (void)call<CardMallHome>(self, {sort, type, page}, {}, [done, page](ShopViewController& self, CallResult<CardMallHome> cards) {
            const bool arrived = cards.ok();
            done(pageFrom(std::move(cards)));
            // The cards came while the mall's base information never did (it failed with the first load): it is
            // asked for again, so that the filter bar is drawn and takes touches (重新加载 or a pull after a
            // failed load brought the cards alone).
            if (arrived && page == 0 && self.optionView_ && !self.optionView_->clickEnabled())
                requestCardShopBaseInfo(pf::retained(&self));
        });
    }));
}

void ShopViewController::cardShopBaseInfoUpdated() {
    auto info = storedMallBaseInfo();
    if (!info || !optionView_) return;
    std::vector<std::string> tabs{"全部"};
    for (const auto& t : info->cardTypes) tabs.push_back(t.name);
    GXOptionGroup sort{"排序", {"默认"}};
    for (const auto& s : info->sorts) sort.options.push_back(s.name);
    optionView_->setTopArray(tabs);
    optionView_->setBottomArray({sort});
    optionView_->highlightColor = themeColor();
    optionView_->typeColor = themeColor();
    optionView_->setClickEnabled(true);
    const auto types = info->cardTypes;
    const auto sorts = info->sorts;
    optionView_->setTriggerTopBlock(
        pf::weakly(this, [types](ShopViewController& self, const std::string&, long index) {
            self.cardType_ = index <= 0 || index > static_cast<long>(types.size()) ? std::string()
                                                                                   : types[static_cast<std::size_t>(index - 1)].code;
            self.requestData();
        }),
        pf::weakly(this, [sorts](ShopViewController& self, const pf::Array&, const std::vector<long>& indexes,
                                 const std::vector<std::string>&) {
            const long k = indexes.empty() ? 0 : indexes.front();
            self.sorting_ = k <= 0 || k > static_cast<long>(sorts.size()) ? std::string()
                                                                         : sorts[static_cast<std::size_t>(k - 1)].code;
            self.requestData();
        }));
    optionView_->reloadData();
}

// The grid's tiles follow the screen's width (itemSize): drawn again for it.
void ShopViewController::updateLayout() { tableView()->reloadData(); }

pf::ui::Size ShopViewController::itemSize() const {
    const double w = (pf::ui::Application::shared().screenSize().width - 4) / 2;
    return {w, w * 224 / 369 + 72};
}

void ShopViewController::drawTile(pf::ui::View& tile, const MallCard& card, pf::ui::Size size) {
    tile.setAccessibilityLabel(card.name);
    tile.layer().borderWidth = 1;
    tile.layer().borderColor = colorWithHexString("d8d8d8");
    const ShopCell cell(tile, size);
    RetinaImage::setRetinaImageWithUrlString(cell.itemImageView, checkURLStringForString(card.defaultPic));
    cell.titleLabel->setText(card.name);
    cell.priceLabel->setText("￥" + card.currentCost);
}

void ShopViewController::didSelectItem(const MallCard& card) {
    push<CardDetailViewController>(pf::retained(this), {.cardID = card.id,
                                                       .isNew = pf::text::boolValue(card.newFlag),
                                                       .isLimit = pf::text::boolValue(card.limitFlag)});
}

void ShopViewController::diyPressed() { push<CustomCardViewController>(pf::retained(this)); }

void ShopViewController::orderListPressed() {
    push(pf::retained(this), Route{"OrderList", "OrderListViewController"}, OrderListInput{.orderType = 0});
}

}  // namespace Townpass::diy_card
