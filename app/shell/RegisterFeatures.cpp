/*
 * Sets up what the features find at start-up: it puts the home page service in the environment,
 * lets the shell's pages and each feature add their routes to one table, and last copies the store
 * channel's analytics key to the shared state as the sharing key.
 */
#include "app/shell/RegisterFeatures.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/SharedState.h"
#include "app/account_cards/AccountScreens.h"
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
namespace {

// What the home page does for the features: the account asks for the definition of the user who signed in.
class HomePage final : public HomePageService {
public:
    // Goes through the route table to get a home page controller and has it send the request; when
    // the table gives none, nothing is sent.
    void requestHomeData() override {
        if (auto home = routes().make<HomePageViewController>()) home->requestHomeData();
    }
};

}  // namespace

void registerFeatures(Routes& routes) {
    // Set before the registrations, so the service is already in the environment while they run.
    pf::env().set<HomePageService>(std::make_shared<HomePage>());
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
    // The key is copied at this moment. Deployment settings that a test puts in place must be
    // there before this call, or the shared state keeps the earlier key.
    sharedState().shareAppKey = pf::env().get<DeploymentSettings>().analyticsKeyStore;
}

}  // namespace Townpass::shell
