// The watch wallet: the watch card's balance and transactions read over the band link, the user's top-up orders
// with their re-write and upload offers, and the way to a new top-up (RechargeMethodViewController).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Classes/Tools/ListScreen.h"
#include "app/band/screens/TopUpOrders.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kWatchNotBoundText = "您还没有绑定手表";
inline constexpr const char* kFirstTopUpText =
    "这是您的首次充值，充值以后您的手表将不再享受7天内退货的售后服务，但仍旧可以享受更换、维修等售后服务。";
inline constexpr const char* kRechargeButtonTitle = "我要充值";
inline constexpr const char* kRewriteTitle = "重新写卡";
inline constexpr const char* kUploadRecordsTitle = "上传交易记录";
inline constexpr const char* kRecordsUploadedText = "上传交易记录成功！";

// A row of the wallet's list: a transaction read from the watch (segment 0) or a top-up order (segment 1).
using WalletRow = std::variant<pf::Dict, TopUpOrder>;

// The watch wallet. Each appearance reads the watch card (information, balance, transactions) over the band link;
// a read that has brought no balance 30 s after it started shows the connection failure text in the balance's place
// (whatever an earlier read of the screen brought). The transactions show at once; the orders page by page (from
// page 0) when their segment is chosen. The recharge button opens the amount and channel screen for a card within
// its validity dates, once the transactions are read.
class RechargeViewController : public pf::ui::ViewController, public Townpass::PagedListScreen<WalletRow> {
public:
    static constexpr double kConnectionCheckDelay = 30;
    static constexpr double kRechargeRepeatDelay = 0.05;

    RechargeViewController() : PagedListScreen(0) {}

    bool skipsEmptyTableCheck() const override { return true; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Reads the watch again: the transactions segment (or the one chosen while the screen appeared), the recharge
    // button off until the transactions are read (once read on this screen, on, a press waiting for the read).
    void refreshData();
    // The segmented control's choice.
    void changeModel();
    // The recharge button.
    void btnRechargePressed();
    // An order row's offers.
    void retryCard(long row);
    void uploadTradeRecord();

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const WalletRow& row, const pf::ui::IndexPath& ip) override;

private:
    std::shared_ptr<pf::ui::Label> lblBalance_;
    std::shared_ptr<pf::ui::Button> btnRecharge_;
    std::shared_ptr<pf::ui::SegmentedControl> consumeOrRechargeSegment_;
    std::shared_ptr<pf::ui::View> bgView_;
    std::shared_ptr<pf::ui::Label> balanceCaption_;
    void layOut(pf::ui::View& root);

    std::vector<pf::Dict> consumeArray_;
    long segmentSelectedIndex_ = 0;
    bool isBandConnected_ = false;
    // The balance on the label stands for the current refresh: read by it (or, with Bluetooth off, read earlier on
    // this screen). Otherwise the connection check tells the failure.
    bool balanceReadNow_ = false;
    bool isReadTradeRecordAlready_ = false;
    // The balance read on this screen (fen); none until then.
    std::optional<std::int64_t> shownBalance_;
    // The first page of orders, asked for as soon as the balance is read: while it is out, the orders segment's own
    // first page waits for it (a second request of the method would be refused as busy); once back, the segment
    // shows it at once while its pull reads it again.
    std::vector<TopUpOrder> firstOrders_;
    bool firstOrdersOut_ = false;
    PagedList<WalletRow>::Completion waitingForFirstOrders_;
    void askForFirstOrders();
    void sendFirstOrdersRequest();

    void checkBandConnectStatus();
    // A firmware update holds the band link: the balance says so, and the read starts again at the update's end.
    void waitForFirmwareUpdate();
    void awaitFirmwareUpdateEnd();
    // The connection failure or the update's text, in the size in which it shows whole.
    void showBalanceMessage(const char* text);
    void balanceRead(std::int64_t balance);
    void recordsRead(std::vector<pf::Dict> records);
    void showSegment();
    void pushAmountScreen();
    bool connectionFailed_ = false;
    pf::ScheduledTask connectionCheck_;
    pf::Subscription updateEnded_;  // the read that waits for a firmware update's end
    pf::ScheduledTask rechargeRepeat_;
    std::uint64_t reading_ = 0;  // the read chain of the current refresh
    // A refresh is due (the screen shown again) or reads the watch: a press of the recharge button waits for it.
    bool refreshDue_ = false;
    // The segment a person chose while the screen appeared, which the refresh of its appearance keeps.
    long chosenWhileAppearing_ = 0;
};

}  // namespace Townpass::band
