// Writing one paid top-up order into the watch's e-purse, attempt by attempt. Each attempt takes one off the
// attempts left, runs one load (SmartBandChargeCmdHander::topUpWithAmount) and keeps a 60-second balance watchdog
// beside it (verifyBalanceWithOldBalance against the hub's balance of before the load). Only the first outcome of
// the current attempt counts: a later outcome of the same attempt, and any outcome of an earlier attempt (its load
// or its watchdog coming back late), changes nothing. Main loop only; owned by a shared_ptr (its load and watchdog
// hold it weakly).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"

namespace Townpass::band {

class TopUpWrite : public std::enable_shared_from_this<TopUpWrite> {
public:
    static constexpr double kWatchdogSeconds = 60;

    // How an attempt ended: the balance grew by the amount, the load failed (or the balance is wrong), or the
    // balance could not be read after the load.
    enum class Outcome { Written, Failed, Unsure };
    // The status recorded for an outcome: "2" written, "3" failed, "1" unsure.
    static const char* statusOf(Outcome outcome);

    struct Order {
        std::string serialNo;  // the order's serial number, the key of its load and of its outcome
        std::string amount;    // fen, decimal digits
        bool isRetry = false;  // a repeat of a paid order (the operator's re-write flag)
        int attempts = 0;      // attempts left; each attempt takes one (a first write has 3, a re-write 0)
    };
    using Taken = std::function<void(Outcome outcome)>;

    TopUpWrite(Order order, Taken taken);

    // One attempt: the attempt before it is over, whatever of it is still running.
    void topUp();
    // An outcome code of the command layer (0 failed, 1 written, 2 unsure; any other ignored) for `attempt`.
    void take(std::uint64_t attempt, unsigned code);

    const Order& order() const { return order_; }
    int attemptsLeft() const { return order_.attempts; }
    std::uint64_t currentAttempt() const { return attempt_; }
    // Whether an outcome of the current attempt has been taken.
    bool isRechargeCallBack() const { return isRechargeCallBack_; }
    bool watchdogPending() const { return watchdog_.isPending(); }

private:
    Order order_;
    Taken taken_fn_;
    std::uint64_t attempt_ = 0;
    bool isRechargeCallBack_ = false;
    pf::ScheduledTask watchdog_;
};

}  // namespace Townpass::band
