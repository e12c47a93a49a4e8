// The watch's e-purse on virtual time: the simulated band with its secure element, connected and bound, and the
// sandbox's orders issuing the load's MAC2 for the paid order "T100" of 50 yuan (user 1001).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/ui/view_controller.h"
#include "sandbox/order_service.h"
#include "sandbox/secure_element.h"
#include "support/band_rig.h"
#include "support/feature_fixture.h"

namespace Townpass::band {

inline pf::Bytes hex(const std::string& text) {
    pf::Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

class WatchEPurse : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json");
        ASSERT_TRUE(keys.ok());
        keys_ = *keys;
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders_ = std::move(made).value();
        orders_->setCardKeys(keys_);
        orders_->install(operatorServer(), [](const sandbox::Received&) { return std::string("1001"); });
        sandbox::Order order;
        order.userId = "1001";
        order.orderNo = "T100";
        order.amount = "50.00";
        order.status = "2";
        orders_->addOrder(order);
        TownpassPlartform::saveSetting(kUserIDKey, "1001");
        card_ = std::make_shared<sandbox::SecureElement>(keys_);
        card_->install(*rig_.band);
        // A top-up runs inside the band module with the watch bound: each card session connects to it first.
        sharedState().isInSmartBandModle = true;
        auto user = std::make_shared<SmartBandUser>();
        user->lastSyncDevice = rig_.band->macIP();
        hub().curUser = user;
        ASSERT_TRUE(rig_.connect());
        hub().setTerminalNo("0A1B2C3D4E5F");
        show(std::make_shared<pf::ui::ViewController>());  // where the card's messages show
        rig_.band->clearRecords();
    }

    static SmartBandHandler& hub() { return pf::env().get<SmartBandHandler>(); }
    static SmartBandChargeCmdHander& epurse() { return SmartBandChargeCmdHander::sharedInstance(); }

    // Moves time on, with the server's replies, until `done` or a minute has passed.
    void runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            settle();
            loop_->advance(0.1);
        }
        settle();
    }

    std::vector<LoadResult> load(const std::string& amount, bool again = false,
                                 SmartBandChargeCmdHander* handler = nullptr) {
        auto results = std::make_shared<std::vector<LoadResult>>();
        (handler ? *handler : epurse()).topUpWithAmount(amount, "T100", again,
                                                        [results](LoadResult r) { results->push_back(r); });
        runUntil([&] { return !results->empty(); });
        loop_->advance(10);  // anything late would come now
        settle();
        return *results;
    }

    std::vector<std::pair<bool, std::uint32_t>> readBalance() {
        auto results = std::make_shared<std::vector<std::pair<bool, std::uint32_t>>>();
        epurse().readBalance([results](bool ok, std::uint32_t balance) { results->emplace_back(ok, balance); });
        runUntil([&] { return !results->empty(); });
        return *results;
    }

    std::vector<std::uint8_t> loadCommandsSent() const {
        std::vector<std::uint8_t> out;
        for (const auto& p : rig_.band->received())
            if (p.size() > 2 && p[0] == 0x91 && (p[2] == 0x50 || p[2] == 0x52)) out.push_back(p[2]);
        return out;
    }

    // The CREDIT is executed, then the link drops before its answer and the watch goes out of reach, so that the
    // balance check that follows cannot connect: the load's outcome stays unknown.
    void dropLinkAfterCreditOutOfReach() {
        card_->dropLinkAfterCredit = true;
        card_->afterDrop = [band = rig_.band] { band->vanish(true); };
    }

    testing_support::BandRig& rig_ = band();
    sandbox::CardKeys keys_;
    std::shared_ptr<sandbox::OrderService> orders_;
    std::shared_ptr<sandbox::SecureElement> card_;
};

}  // namespace Townpass::band
