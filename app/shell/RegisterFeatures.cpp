#include "app/shell/RegisterFeatures.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/SharedState.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/CardCache.h"
#include "app/band/screens/BandScreens.h"
#include "app/branches/BranchScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/hospital/HospitalScreens.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/PaymentScreens.h"
#include "app/promotions/PromotionScreens.h"
#include "app/shell/AboutPage.h"
#include "app/shell/Feedback.h"
#include "app/shell/FixedPages.h"
#include "app/shell/HomePage.h"
#include "app/shell/LaunchServices.h"
#include "app/shell/MessageViewController.h"

namespace Townpass::shell {

void registerFeatures(Routes& routes) {
    registerHomePageScreens(routes);
    registerMessageScreens(routes);
    registerAboutScreens(routes);
    registerFeedbackScreens(routes);
    registerFixedPageScreens(routes);
    // Links of this version that open nothing (and offer no upgrade).
    for (const char* code : {"GOODS", "NEWS", "WEATHER"})
        routes.action(code, [](const std::string&) -> pf::ui::ViewControllerPtr { return nullptr; });

    payment::registerPayment(routes);
    band::registerBand(routes);
    leisure::registerLeisure(routes);
    diy_card::registerDiyCard(routes);
    promotions::registerPromotions(routes);
    branches::registerBranches(routes);
    hospital::registerHospital(routes);
    account_cards::registerAccountCards(routes);
    sharedState().shareAppKey = pf::env().get<DeploymentSettings>().analyticsKeyStore;
    // The watch's card joins the account after a band sync.
    sharedState().addCard = [](const std::string& cardNumber, const std::string& idCardNo, const std::string& nickName,
                               bool isDefault) {
        account_cards::addTownpassDone(nullptr, [] {}, cardNumber, idCardNo, nickName, isDefault);
    };
}

}  // namespace Townpass::shell
