// The hub's reports of watch top-up writes to the operator's server, against the sandbox's order service.
#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "sandbox/order_service.h"
#include "support/feature_fixture.h"

namespace Townpass::band {
namespace {

using testing_support::FeatureScreenFixture;

class TopUpReports : public FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders_ = std::move(made).value();
        // The report is taken for the user signed in on the session; here that is whoever `sessionUser_` names.
        orders_->install(operatorServer(), [this](const sandbox::Received&) { return sessionUser_; });
        TownpassPlartform::saveSetting(kUserIDKey, "1001");
        store().setUp();
        show(std::make_shared<pf::ui::ViewController>());  // where the server's message shows
    }

    static SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

    // Reports every stored record not yet reported and waits until the request has ended.
    void reportWaiting() {
        pf::env().get<SmartBandHandler>().uploadRechargeStatus(store().allUnuploadRechargeRecord());
        settle();
    }

    std::vector<std::string> reportTexts() const {
        std::vector<std::string> out;
        for (const auto& r : operator_->received())
            if (r.serMethod == "order.update.for.write") out.push_back(r.envelope["parameters"][0]["topupUpReqs"]);
        return out;
    }

    std::shared_ptr<sandbox::OrderService> orders_;
    std::string sessionUser_ = "1001";
};

TEST_F(TopUpReports, WaitingRecordsGoInOneReportAndAreMarkedOnceAccepted) {
    const RechargeRecord records[] = {{"31000001", "0007", "S1", "2", "A1B2C3D4"},
                                      {"31000001", "0008", "S2", "3", ""},
                                      {"31000001", "0009", "S3", "1", ""}};
    for (const auto& r : records) store().insertRechargeRecord(r, false);
    store().insertRechargeRecord({"31000001", "0006", "S0", "2", "FFFF0000"}, true);

    reportWaiting();
    ASSERT_EQ(reportTexts(), std::vector<std::string>{"_[" + records[0].toServerString() + "," +
                                                      records[1].toServerString() + "," +
                                                      records[2].toServerString() + "]"});
    const auto request = operator_->received().back().envelope["parameters"][0];
    EXPECT_EQ(request["clazz"], "TopupUpReqLst");
    EXPECT_EQ(request["userId"], "1001");
    EXPECT_EQ(request["uuid"], UUIDFromVendor());
    auto reported = orders_->writeReports("1001");
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], (sandbox::WriteReport{"1001", "31000001", "0007", "S1", "2", "A1B2C3D4"}));
    EXPECT_EQ(reported[2].serialNo, "S3");
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());

    // Nothing waits: nothing is sent.
    reportWaiting();
    EXPECT_EQ(reportTexts().size(), 1u);
}

TEST_F(TopUpReports, RefusedOrLostReportLeavesTheRecordsWaiting) {
    const RechargeRecord record{"31000001", "0007", "S1", "2", "A1B2C3D4"};
    store().insertRechargeRecord(record, false);

    // Refused (the session's user is another): the server's message, and the record waits for the next start.
    sessionUser_ = "2002";
    reportWaiting();
    ASSERT_EQ(reportTexts().size(), 1u);
    EXPECT_TRUE(orders_->writeReports("1001").empty());
    EXPECT_EQ(store().allUnuploadRechargeRecord(), std::vector<RechargeRecord>{record});
    auto alerts = pf::ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->message(), "用户不符");

    // Lost on the way: the record still waits.
    operator_->stop();
    reportWaiting();
    EXPECT_EQ(store().allUnuploadRechargeRecord(), std::vector<RechargeRecord>{record});
}

}  // namespace
}  // namespace Townpass::band
