/*
 * Runs a load and a balance check side by side and lets whichever reports first decide the
 * attempt. topUp() gives both the same callback, which carries the attempt's number, and take()
 * compares that number before it passes an outcome on. Attempt 1's watchdog, firing during attempt
 * 2, still carries 1 and is dropped.
 */
#include "app/band/link/TopUpWrite.h"

#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

const char* TopUpWrite::statusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Written: return "2";
        case Outcome::Failed: return "3";
        case Outcome::Unsure: break;
    }
    return "1";
}

TopUpWrite::TopUpWrite(Order order, Taken taken) : order_(std::move(order)), taken_fn_(std::move(taken)) {}

void TopUpWrite::topUp() {
    // Number and flag are set before the load starts, because a refused amount can report from
    // inside topUpWithAmount.
    const std::uint64_t attempt = ++attempt_;
    isRechargeCallBack_ = false;
    --order_.attempts;
    auto outcome = [weak = weak_from_this(), attempt](LoadResult result) {
        if (auto self = weak.lock()) self->take(attempt, static_cast<unsigned>(result));
    };
    SmartBandChargeCmdHander::sharedInstance().topUpWithAmount(order_.amount, order_.serialNo, order_.isRetry, outcome);
    // The watchdog belongs to this attempt: it judges by the balance of before the load, as the hub has it when the
    // watchdog fires, and the amount.
    const auto amount = parseFen(order_.amount);
    watchdog_ = pf::RunLoop::main().after(
        pf::Seconds(kWatchdogSeconds),
        [outcome, amount] {
            if (!amount) return outcome(LoadFailed);
            SmartBandChargeCmdHander::sharedInstance().verifyBalanceWithOldBalance(
                SmartBandHandler::sharedInstance().smartBandBalance, static_cast<std::int64_t>(*amount), outcome);
        },
        "top-up watchdog");
}

void TopUpWrite::take(std::uint64_t attempt, unsigned code) {
    if (attempt != attempt_ || isRechargeCallBack_) {
        pf::log("a top-up outcome after the attempt's first is ignored");
        return;
    }
    Outcome outcome;
    switch (code) {
        case LoadCredited: outcome = Outcome::Written; break;
        case LoadFailed: outcome = Outcome::Failed; break;
        case LoadUncertain: outcome = Outcome::Unsure; break;
        default: return;
    }
    // Set before the callback: a callback that calls topUp() clears the flag for its new attempt,
    // and setting it afterwards would close that attempt at once.
    isRechargeCallBack_ = true;
    if (taken_fn_) taken_fn_(outcome);
}

}  // namespace Townpass::band
