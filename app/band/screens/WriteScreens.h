// Writing a paid top-up into the watch: the write page runs the attempts (TopUpWrite) and takes the first outcome
// of each, recorded and reported under the order written; the success page shows the amount written; the failure
// page offers another attempt while attempts are left. The result pages return to the band module's root.
#pragma once

#include <memory>
#include <string>

#include "app/band/link/TopUpWrite.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kWritingText = "正在写入手表，请保持手表在手机附近...";
inline constexpr const char* kPinFailedText =
    "亲爱的用户，非常抱歉，pin码验证失败，请不要再尝试充值，并且为了确保您的手表能正常使用，请尽快拿到网点检查。";

// The write page: an attempt each time it comes into view. Written: the success page; failed: the failure page;
// unsure: back to the first screen of the stack (the band module is left), with nothing shown.
class InRechargingViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string serialNo;  // the order's serial number
        std::string amount;    // fen, decimal digits
        bool isRetry = false;  // a re-write of a paid order from the wallet
        int retryTimes = 0;    // attempts (3 for a first write; a re-write's 0 gives it its one attempt)
    };
    InRechargingViewController() = default;
    explicit InRechargingViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void rechargeSuccess();
    void rechargeFail();
    void rechargeNotSure();
    // Back to the first screen of the stack, its bar shown again. The page hides the bar, so it has no back item:
    // only the unsure outcome leaves this way.
    void back();

private:
    const Input input_{};
    std::shared_ptr<TopUpWrite> write_;
    void take(TopUpWrite::Outcome outcome);
};

// "成功充值%.2f元到手表余额" with the amount written.
std::string topUpSucceededText(const std::string& amountFen);

class RechargeSuccessViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string amount;  // fen
    };
    RechargeSuccessViewController() = default;
    explicit RechargeSuccessViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Back to the band module's root.
    void back();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Label> lblRechargeMoney_;
    std::shared_ptr<pf::ui::View> successBg_;
};

// The failure page is handed what it reads of the write page that pushes it (the order written and whether an
// attempt is left), not the write page itself: `tryAgain` returns to it by popping.
class RechargeFailedViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string serialNo;  // the order written
        bool canRetry = false;
    };
    RechargeFailedViewController() = default;
    explicit RechargeFailedViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Another attempt: back to the write page.
    void tryAgain();
    // Records the failure again and returns to the band module's root.
    void back();
    // The form for a PIN that failed its check: no retry, the advice to have the watch checked.
    void rechargeFailedCannotRetry();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Button> btnRetry_;
    std::shared_ptr<pf::ui::Label> lblDescription_;
    std::shared_ptr<pf::ui::View> failedBg_;
};

// Pops to the band module's root on the stack; nothing when it is not there.
void popToModuleRoot(pf::ui::ViewController& screen);

}  // namespace Townpass::band
