// The set list: the sets on sale with their sale status, the cart badge, the leisure orders.
#include <cstdio>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

// Gate for the buttons that need an account: each handler returns at once on false. The press is
// not remembered here, so nothing in this code carries it on after a sign-in.
bool signedInOrAsked(const pf::ui::ViewControllerPtr& screen) {
    return pf::env().get<AccountService>().checkLoginForViewController(screen, false);
}

// Gives the first set list in the navigation stack, or nullptr where there is none. The success
// page pops back to this screen rather than stacking a second list, so callers must handle the
// null case.
std::shared_ptr<LeisureTravelViewController> setListOn(const pf::ui::NavigationController& nav) {
    for (const auto& screen : nav.viewControllers())
        if (auto list = std::dynamic_pointer_cast<LeisureTravelViewController>(screen)) return list;
    return nullptr;
}

void LeisureTravelViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void LeisureTravelViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    navigationItem().setTitle("休闲年卡");
    // The cart at the bar's right end, where its badge shows over the picture's corner; the orders beside it. Both
    // are pictures, named 购物车 and 订单 for the touch driver and a screen reader.
    auto cart = std::make_shared<pf::ui::Button>(Rect{0, 0, 30, 30});
    cart->setAccessibilityIdentifier("cartButton");
    cart->setAccessibilityLabel("购物车");
    cart->setImage(pf::ui::makeImage("cart"));
    // The action holds the screen weakly: the screen owns its navigation item, which owns the
    // button, and a strong hold would close the circle and keep the screen alive.
    cart->addAction(pf::weakly(this, [](LeisureTravelViewController& self, pf::ui::Control&) { self.cartPressed(); }));
    auto orders = std::make_shared<pf::ui::Button>(Rect{0, 0, 30, 30});
    orders->setAccessibilityIdentifier("orderButton");
    orders->setAccessibilityLabel("订单");
    orders->setImage(pf::ui::makeImage("cardOrder_black"));
    orders->addAction(pf::weakly(this, [](LeisureTravelViewController& self, pf::ui::Control&) { self.orderPressed(); }));
    // The first item takes the outermost place on the right. The cart must stay first, because
    // updateCartCount places the badge by the bar's right end and not by the button itself.
    navigationItem().setRightBarButtonItems(
        {pf::ui::BarButtonItem::withCustomView(cart), pf::ui::BarButtonItem::withCustomView(orders)});
    // A list reached from the card list gets no entry leading back to it. Whatever is added below
    // this line is skipped for that case, so setup meant for both cases belongs above it.
    if (input_.isFromCardList) return;
    // Above the sets: the user's own cards with their sets, where a set is renewed and a card renamed or deleted.
    const double w = tableView()->bounds().width() > 0 ? tableView()->bounds().width()
                                                         : pf::ui::Application::shared().screenSize().width;
    // The width falls back to the screen's while the table has no width yet; otherwise the header
    // and its button would be built zero points wide.
    auto header = std::make_shared<pf::ui::View>(Rect{0, 0, w, 44});
    auto cards = std::make_shared<pf::ui::Button>(Rect{0, 0, w, 44});
    cards->setAccessibilityIdentifier("cardListButton");
    cards->setTitle(std::string(kMyCardsEntryTitle));
    cards->setTitleColor(themeColor());
    cards->setFont(pf::ui::Font::system(15));
    cards->setBackgroundColor(pf::ui::Color::white());
    cards->addAction(pf::weakly(this, [](LeisureTravelViewController& self, pf::ui::Control&) { self.cardListPressed(); }));
    header->addSubview(cards);
    tableView()->setTableHeaderView(header);
}

void LeisureTravelViewController::cardListPressed() {
    if (!signedInOrAsked(pf::retained(this))) return;
    push(pf::retained(this), Route{"LeisureCard", "CardListViewController"}, CardListInput{});
}

void LeisureTravelViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Loads only while the list is empty. Coming back from a detail keeps the rows, and a list of
    // one set does not open its detail again, which would trap the user there. A load that brought
    // no rows is tried again at the next appearance.
    if (list().count() > 0) return;
    const std::string phone = TownpassPlartform::setting(perUserKey(kPhoneNumKey));
    // The page number is left unnamed because the request does not use it: the sets are asked for
    // by phone number alone. The number is read once, before loading, and captured by value for
    // the loader.
    list().show(pf::weakly(this, [phone](LeisureTravelViewController& self, long,
                                         PagedList<LeisureSet>::Completion done) {
        (void)call<GroupList>(self, {phone}, {},
                              [done](LeisureTravelViewController& self, CallResult<GroupList> sets) {
                                  // The single set is copied out before the reply is moved into
                                  // pageFrom, as the reply must not be read after that. The detail
                                  // opens only once done has filled the list beneath it.
                                  std::optional<LeisureSet> only;
                                  if (sets && sets.value().size() == 1) only = sets.value().front();
                                  done(pageFrom(std::move(sets)));
                                  // A list of one set opens it at once, under which the list stays.
                                  if (only) self.openDetail(*only, false);
                              });
    }));
}

void LeisureTravelViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Runs at every appearance, since viewWillDisappear has taken the badge away and the cart may
    // have changed on another screen.
    updateCartCount();
}

void LeisureTravelViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // The badge sits on the navigation bar, which the stack's screens share, so it would otherwise
    // stay visible over the next screen. Clearing the pointer makes updateCartCount build a new
    // one.
    if (badgeView_) badgeView_->removeFromSuperview();
    badgeView_ = nullptr;
}

// Builds a fresh cell for each call, with everything placed inside a bordered card inset 10 points
// from both sides. With a table 375 wide the card is 355 wide: the name runs from x 10 to 265, the
// status from 265 to 345, and the price plate from 285 to 345.
pf::ui::TableViewCellPtr LeisureTravelViewController::cellFor(pf::ui::TableView& table, const LeisureSet& set,
                                                              const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("LeisureTravelCell", 10);
    const double w = table.bounds().size.width;
    auto bg = std::make_shared<pf::ui::View>(Rect{10, 10, w - 20, 190});
    bg->setAccessibilityIdentifier("bgView");
    bg->layer().borderWidth = 0.5;
    bg->layer().borderColor = colorWithHexString("D8D8D8");
    cell->contentView()->addSubview(bg);
    auto image = std::make_shared<pf::ui::ImageView>(Rect{0, 0, w - 20, 110});
    image->setAccessibilityIdentifier("mainImageView");
    image->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    RetinaImage::setRetinaImageWithUrlString(image, checkURLStringForString(set.picUrl));
    bg->addSubview(image);
    // The set's name and its sale state share a line that ends above the price's round plate (from y 134).
    auto type = std::make_shared<pf::ui::Label>(Rect{10, 112, w - 120, 20});
    type->setAccessibilityIdentifier("typeLabel");
    type->setText(set.typeName);
    bg->addSubview(type);
    auto status = std::make_shared<pf::ui::Label>(Rect{w - 110, 112, 80, 20});
    status->setAccessibilityIdentifier("statusLabel");
    status->setFont(pf::ui::Font::system(14));
    status->setTextAlignment(pf::ui::TextAlignment::Right);
    // The same test as in didSelect, with the same old card, so the status shown and what a tap
    // does agree. Change both together.
    const bool stopped = isSaleStopped(set, input_.oldCardInfoDict);
    status->setText(stopped ? "停止办理" : "正在办理");
    status->setTextColor(colorWithHexString(stopped ? "fe8703" : "68d8b0"));
    bg->addSubview(status);
    // Ends 10 points short of the price plate: at a table width of 375 it spans x 10 to 275 and
    // the plate begins at 285.
    auto suitable = std::make_shared<pf::ui::Label>(Rect{10, 140, w - 110, 44});
    suitable->setAccessibilityIdentifier("suitablePeopleLabel");
    suitable->setFont(pf::ui::Font::system(12));
    suitable->setTextColor(pf::ui::Color::gray());
    suitable->setNumberOfLines(2);
    suitable->setText("适用于家庭及旅游爱好");
    // The fixed text above stays only where the intro has no plain text left, for example when it
    // is empty.
    if (const std::string intro = plainTextOfHtml(set.intro); !intro.empty()) suitable->setText(intro);
    bg->addSubview(suitable);
    auto price = std::make_shared<pf::ui::Label>(Rect{w - 90, 134, 60, 60});
    price->setAccessibilityIdentifier("priceLabel");
    price->setBackgroundColor(themeColor());
    price->setTextColor(pf::ui::Color::white());
    price->setFont(pf::ui::Font::system(12));
    price->setTextAlignment(pf::ui::TextAlignment::Center);
    price->setText(priceText(set.feeSet));
    // Half of the plate's 60 points, which turns the square into a circle.
    price->layer().cornerRadius = 30;
    price->setClipsToBounds(true);
    bg->addSubview(price);
    return cell;
}

void LeisureTravelViewController::didSelect(pf::ui::TableView& table, const LeisureSet& set, const pf::ui::IndexPath& ip) {
    // Deselected before the sale check, so the row does not stay highlighted on either path.
    table.deselectRow(ip, false);
    if (isSaleStopped(set, input_.oldCardInfoDict)) {
        loadMessage(kSaleStoppedText);
        return;
    }
    openDetail(set, true);
}

// Passes on the old card and the card list flag, so a purchase begun from the card list keeps its
// context. The set itself is handed over, which is why groupID stays empty. Nothing is pushed when
// the route makes no screen or this one is no longer in a navigation stack, as can happen when the
// reply comes late.
void LeisureTravelViewController::openDetail(const LeisureSet& set, bool animated) {
    auto detail = routes().make<LeisureCardSetDetailViewController>(
        {.isCheckDetailOnly = false, .groupID = {}, .dataDict = set, .isFromCardList = input_.isFromCardList,
         .oldCardInfoDict = input_.oldCardInfoDict});
    if (detail && navigationController()) navigationController()->pushViewController(detail, animated);
}

void LeisureTravelViewController::orderPressed() {
    if (!signedInOrAsked(pf::retained(this))) return;
    // The order list's leisure orders (order type 2).
    push(pf::retained(this), Route{"OrderList", "OrderListViewController"}, OrderListInput{.orderType = 2});
}

void LeisureTravelViewController::cartPressed() {
    if (!signedInOrAsked(pf::retained(this))) return;
    push<PromotionCartViewController>(pf::retained(this));
}

void LeisureTravelViewController::updateCartCount() {
    const std::size_t n = CartManager::sharedInstance().itemsFromCart().size();
    // An empty cart gets no badge. The one from the previous appearance was already removed in
    // viewWillDisappear, so there is none to clear here.
    if (n == 0) return;
    auto nav = navigationController();
    auto bar = nav ? nav->navigationBar() : nullptr;
    if (!bar) return;
    if (!badgeView_) {
        // Its plate in the middle of 44 points square at the bar's right end, over the cart picture's top right.
        const double w = view()->bounds().size.width;
        // With a view 375 wide the frame spans x 335 to 379 and y -15 to 29, which puts its middle
        // at (357, 7). It deliberately reaches past the bar's top and right edges.
        badgeView_ = std::make_shared<pf::ui::BadgeView>(Rect{w - 40, -15, 44, 44});
        badgeView_->setAccessibilityIdentifier("badgeView");
        badgeView_->strokeWidth = 0;
        badgeView_->hidesWhenEmpty = true;
        bar->addSubview(badgeView_);
    }
    char count[32];
    // The buffer of 32 holds the largest 64-bit count, 20 digits, with its terminator.
    std::snprintf(count, sizeof count, "%zu", n);
    badgeView_->setValue(count);
}

}  // namespace Townpass::leisure
