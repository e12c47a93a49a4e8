// The leisure screens on a virtual clock against the loopback operator server with the account state and the
// leisure state: the account screens (the card list, the sign-in) and the leisure screens registered, a signed-in
// user with a bound card, and pictures to pick.
#pragma once

#include <string>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Stores.h"
#include "app/account_cards/account_fixture.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "sandbox/leisure_service.h"

namespace Townpass::leisure {

inline constexpr const char* kCard = "3104000012345678";

class LeisureFixture : public account_testing::AccountFixture {
protected:
    void SetUp() override {
        account_testing::AccountFixture::SetUp();
        registerLeisure(routes());
        (void)pf::env().get<TownpassPublicDBHandler>();  // the code-input log, made at launch
        leisure_.install(operatorServer(),
                         [this](const sandbox::Received& r) { return accounts_.sessionUser(r.sessionId); });
    }

    // A signed-in user with one bound card.
    void signInWithCard() {
        signIn();
        bindCard(kCard);
    }

    CartManager& cart() { return pf::env().get<CartManager>(); }

    static pf::gfx::Image picture(double w, double h) {
        return pf::gfx::solidImage({w, h}, {0.2, 0.4, 0.6, 1}).value();
    }
    static void pick(const pf::gfx::Image& image) {
        pf::NotificationCenter::defaultCenter().post(kImagePickedNotification, nullptr,
                                                     pf::Dict{{"image", pf::Value::object(image)}});
    }
    // A picture picked for the form's photo `type` (1 head, 2 identity card) and cropped.
    void takePhoto(CardSetOrderViewController& form, int type, double w = 1200, double h = 900) {
        form.currentImageViewType = type;
        pick(picture(w, h));
        settle();
        form.cropDonePressed();
        settle();
    }

    static SetDict set(const std::string& id, const std::string& fee, const std::string& sellFlag = "1",
                       const std::string& activityEnd = "2027-12-31") {
        SetDict out;
        out.set("gourpId", pf::Value(id));
        out.set("typeName", pf::Value(std::string("惠民休闲年卡")));
        out.set("feeSet", pf::Value(fee));
        out.set("sellFlag", pf::Value(sellFlag));
        out.set("activityEnd", pf::Value(activityEnd));
        out.set("intro", pf::Value(std::string("<p>适用于家庭</p>")));
        return out;
    }
    static pf::Dict face(const std::string& cost) {
        pf::Dict out;
        out.set("id", pf::Value(std::string("11")));
        out.set("title", pf::Value(std::string("城市风光")));
        out.set("currentCost", pf::Value(cost));
        out.set("CardTypeName", pf::Value(std::string("标准卡")));
        return out;
    }

    sandbox::LeisureService leisure_{{.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); }}};
};

}  // namespace Townpass::leisure
