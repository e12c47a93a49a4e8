#include "app/shell/ActionRouter.h"

#include <array>
#include <set>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/AccountScreens.h"
#include "app/band/screens/BandScreens.h"
#include "app/branches/BranchScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/hospital/HospitalScreens.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/PaymentScreens.h"
#include "app/promotions/PromotionScreens.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Feedback.h"
#include "app/shell/FixedPages.h"
#include "app/shell/AboutPage.h"
#include "app/shell/MessageViewController.h"
#include "app/shell/ServerConfig.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak.h"

namespace Townpass::shell {

using namespace branches;
using namespace diy_card;
using namespace hospital;
using namespace leisure;
using namespace promotions;

namespace {

constexpr std::array<const char*, 16> kStoryboards = {
    "HomePage", "Townpass",    "Shop",    "SmartWatch",   "Award",     "CustomCard", "LeisureCard",       "Merchant",
    "Hospital", "ServiceCenter", "GreenTravel", "Message", "OrderList", "SignIn",     "VEXLO_Differences", "Activity"};

const std::set<std::string>& knownCodes() {
    static const std::set<std::string> codes = {
        "HOMEPAGE",     "SERVICEOFFICE",  "ADVANCESEROFF",    "TOPUPSEROFF", "TRANSSEROFF",    "SMARTWATCH",
        "SHOPDEPART",   "COUPON",         "GOODS",            "CARD",        "CARDPRODUCT",    "BUS",
        "AWARDS",       "GREENTRAVEL",    "MESSAGE",          "LOGIN",       "REGISTER",       "USERORDERCARDBUY",
        "DIYCARD",      "PERSONALCENTER", "USERCARDNO",       "USERCARDPRODUCT", "HOSPITAL",   "ACTIVITYNEWS",
        "YEARCARD",     "QUERYBALANCE",   "TRADERECORD",      "NEWS",        "WEATHER"};
    return codes;
}

template <class T>
std::shared_ptr<T> make(long type, const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(viewControllerWithStoryboardType(type, identifier));
}

// A branch list with its filter; a list that already holds rows loads again.
pf::ui::ViewControllerPtr branchList(const std::string& serviceType) {
    auto list = make<BranchesViewController>(9, "BranchesViewController");
    if (!list) return nullptr;
    list->serviceType = serviceType;
    if (list->dataArray && !list->dataArray->empty()) {
        list->dataArray.reset();
        list->requestBranchesData();
    }
    return list;
}

pf::ui::ViewControllerPtr branchDetailOrList(const std::string& ID, const std::string& serviceType) {
    if (ID.empty()) return branchList(serviceType);
    auto detail = make<BranchDetailViewController>(9, "BranchDetailViewController");
    if (detail) detail->branchID = ID;
    return detail;
}

// The first card of the signed-in user's cached card list; none (and maybe the no-card alert) otherwise.
std::optional<pf::Value> firstCachedCard() {
    const auto key = perUserKey(kCardListKey);
    if (!TownpassPlartform::hasSetting(key)) return std::nullopt;
    const pf::Array list = TownpassPlartform::setting(key);
    if (list.empty()) {
        loadMessage(kNoCardText, AlertHandler{});
        return std::nullopt;
    }
    return list.front();
}

}  // namespace

std::optional<std::string> storyBoardWithType(long type) {
    if (type < 0 || type >= static_cast<long>(kStoryboards.size())) return std::nullopt;
    return std::string(kStoryboards[static_cast<std::size_t>(type)]);
}

pf::ui::ViewControllerPtr viewControllerWithStoryboardType(long type, const std::string& identifier) {
    auto storyboard = storyBoardWithType(type);
    if (!storyboard) return nullptr;
    auto vc = pf::ui::Storyboard::instantiate(*storyboard, identifier);
    return vc ? vc.value() : nullptr;
}

bool isKnownActionCode(const std::string& upperCaseCode) { return knownCodes().count(upperCaseCode) > 0; }

pf::ui::ViewControllerPtr viewControllerWithAction(const std::string& action, const std::string& ID,
                                                   const std::string& authFlag) {
    if (pf::text::boolValue(authFlag) && !isLoginAlready()) {
        return viewControllerWithStoryboardType(13, "LoginViewController");
    }
    const std::string code = pf::text::toUpperAscii(action);
    if (!isKnownActionCode(code)) {
        loadMessage(kUpgradeOfferText, [] { updateApp(); });
        return nullptr;
    }

    if (code == "HOMEPAGE") return viewControllerWithStoryboardType(0, "HomePageViewController");
    if (code == "ADVANCESEROFF" || code == "TOPUPSEROFF") return branchDetailOrList(ID, "现金充值");
    if (code == "SERVICEOFFICE") return branchDetailOrList(ID, "");
    if (code == "TRANSSEROFF") return branchList("售卡");
    if (code == "SMARTWATCH") return viewControllerWithStoryboardType(3, "RootViewController");
    if (code == "SHOPDEPART" || code == "COUPON") {
        auto merchants = make<MerchantTableViewController>(7, "MerchantTableViewController");
        if (merchants) merchants->isCoupon = code == "COUPON";
        return merchants;
    }
    if (code == "CARD") {
        if (ID.empty()) return viewControllerWithStoryboardType(2, "ShopViewController");
        auto detail = make<CardDetailViewController>(2, "CardDetailViewController");
        if (detail) detail->cardID = ID;
        return detail;
    }
    if (code == "CARDPRODUCT") {
        if (!ID.empty()) return nullptr;
        auto works = make<ProductionViewController>(5, "ProductionViewController");
        if (works) works->isFromSlider = true;
        return works;
    }
    if (code == "BUS" || code == "AWARDS") return viewControllerWithStoryboardType(10, "GreenTravelViewController");
    if (code == "GREENTRAVEL") {
        auto draw = make<GreenTravelViewController>(10, "GreenTravelViewController");
        if (!draw) return nullptr;
        draw->selectSegmentLater(1);
        return draw;
    }
    if (code == "MESSAGE") {
        auto messages = make<MessageViewController>(11, "MessageViewController");
        if (messages && !ID.empty()) messages->jumpID = ID;
        return messages;
    }
    if (code == "LOGIN") return viewControllerWithStoryboardType(13, "LoginViewController");
    if (code == "REGISTER") return viewControllerWithStoryboardType(13, "BindStep1ViewController");
    if (code == "USERORDERCARDBUY") return viewControllerWithStoryboardType(12, "OrderListViewController");
    if (code == "DIYCARD") return viewControllerWithStoryboardType(5, "CustomCardViewController");
    if (code == "PERSONALCENTER") return viewControllerWithStoryboardType(0, "UserInfoViewController");
    if (code == "USERCARDNO") return viewControllerWithStoryboardType(1, "TownpassViewController");
    if (code == "USERCARDPRODUCT") {
        auto works = make<ProductionViewController>(5, "ProductionViewController");
        if (works) works->isDraft = true;
        return works;
    }
    if (code == "HOSPITAL") return viewControllerWithStoryboardType(8, "HospitalUserViewController");
    if (code == "ACTIVITYNEWS") return viewControllerWithStoryboardType(15, "ActivityListViewController");
    if (code == "YEARCARD") return viewControllerWithStoryboardType(6, "LeisureTravelViewController");
    if (code == "QUERYBALANCE") {
        auto card = firstCachedCard();
        if (!card) return nullptr;
        auto balance = make<account_cards::InquiryBalanceViewController>(14, "InquiryBalanceViewController");
        if (balance) {
            balance->cardNo = (*card)["cardNo"].stringOr();
            balance->name = (*card)["alias"].stringOr();
        }
        return balance;
    }
    if (code == "TRADERECORD") {
        auto card = firstCachedCard();
        if (!card) return nullptr;
        auto records = make<account_cards::TradeRecordViewController>(1, "TradeRecordViewController");
        if (records) records->cardNumber = (*card)["cardNo"].stringOr();
        return records;
    }
    return nullptr;  // GOODS, NEWS, WEATHER
}

void handleAction(const std::string& action, const std::string& withID, const std::string& authFlag) {
    if (action.empty()) return;
    auto current = AppDelegate::sharedAppdelegate().currentScreen();
    auto nav = current ? current->navigationController() : nullptr;
    auto vc = viewControllerWithAction(action, withID, authFlag);
    if (vc && nav) nav->pushViewController(vc, true);
}

void registerStoryboards() {
    registerPaymentScreens();
    band::registerBandScreens();
    registerLeisureScreens();
    registerCardMallScreens();
    registerPromotionScreens();
    registerBranchScreens();
    registerHospitalScreens();
    account_cards::registerAccountScreens();
    registerMessageScreens();
    registerAboutScreens();
    registerFeedbackScreens();
    registerFixedPageScreens();
}

}  // namespace Townpass::shell
