#include "app/band/screens/WalletScreens.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/RechargeMethodViewController.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/WriteScreens.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

constexpr double kPanelHeight = 150;
constexpr double kSegmentTop = kPanelHeight + 10;
constexpr double kTableTop = kSegmentTop + 40;
// The balance in large figures; the connection failure's sentence in a size at which it shows whole.
constexpr double kBalanceFontSize = 30;
constexpr double kFailureFontSize = 15;

SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }
SmartBandChargeCmdHander& epurse() { return SmartBandChargeCmdHander::sharedInstance(); }

bool watchBound() {
    const auto& user = hub().curUser;
    return user && user->haveBindDevice();
}

// Today in the device's calendar as the number yyyyMMdd.
std::int64_t todayNumber() {
    return pf::text::integerValue(pf::formatDate(pf::env().clock().now(), "yyyyMMdd", pf::TimeZone::device()));
}

}  // namespace

void RechargeViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    // Laid out for its bounds each time they change (the room under the bar, a turn): see layOut.
    auto root = std::make_shared<LayoutView>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());

    bgView_ = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, kPanelHeight});
    bgView_->setBackgroundColor(colorWithHexString("fe8703"));
    root->addSubview(bgView_);
    balanceCaption_ = addLabel(bgView_, Rect{20, 16, size.width - 40, 20}, 14, pf::ui::Color::white(), "手表余额（元）");
    lblBalance_ = addLabel(bgView_, Rect{20, 40, size.width - 40, 56}, kBalanceFontSize, pf::ui::Color::white());
    lblBalance_->setNumberOfLines(0);
    lblBalance_->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    btnRecharge_ = std::make_shared<pf::ui::Button>(Rect{size.width - 110, 104, 90, 32});
    btnRecharge_->setTitle(std::string(kRechargeButtonTitle));
    btnRecharge_->setTitleColor(colorWithHexString("fe8703"));
    btnRecharge_->setBackgroundColor(pf::ui::Color::white());
    Animations::roundedCorners(btnRecharge_);
    btnRecharge_->addAction(pf::weakBind(this, &RechargeViewController::btnRechargePressed));
    btnRecharge_->setEnabled(false);
    bgView_->addSubview(btnRecharge_);

    consumeOrRechargeSegment_ = std::make_shared<pf::ui::SegmentedControl>(
        std::vector<std::string>{"消费记录", "充值订单"}, Rect{20, kSegmentTop, size.width - 40, 30});
    consumeOrRechargeSegment_->setTintColor(colorWithHexString("fe8703"));
    consumeOrRechargeSegment_->setSelectedSegmentIndex(0);
    consumeOrRechargeSegment_->addAction(pf::weakBind(this, &RechargeViewController::changeModel),
                                         pf::ui::ControlEvent::ValueChanged);
    root->addSubview(consumeOrRechargeSegment_);

    auto table = std::make_shared<pf::ui::TableView>(Rect{0, kTableTop, size.width, size.height - kTableTop});
    table->setTableFooterView(std::make_shared<pf::ui::View>());
    root->addSubview(attachTable(table, pf::retained(this)));
    root->setLayout(pf::weakly(this, [](RechargeViewController& self, pf::ui::View& v) { self.layOut(v); }));
    setView(root);
}

// Where the view is high enough (the design), the balance's panel across the top, the switch under it and the
// records under that; on a low, wide view (the handset turned), the panel in the left part as high as the view, the
// switch and the records beside it, the records as high as the room under the switch (under the panel they had a
// strip too low to show a row).
void RechargeViewController::layOut(pf::ui::View& root) {
    const double w = root.bounds().width(), h = root.bounds().height();
    const bool beside = w > h && h < kTableTop + 3 * 60;
    const double panelW = beside ? std::floor(w * 0.4) : w;
    bgView_->setFrame({0, 0, panelW, beside ? h : kPanelHeight});
    balanceCaption_->setFrame({20, 16, panelW - 40, 20});
    lblBalance_->setFrame({20, 40, panelW - 40, 56});
    btnRecharge_->setFrame({panelW - 110, 104, 90, 32});
    const double x = beside ? panelW : 0, top = beside ? 10 : kSegmentTop;
    consumeOrRechargeSegment_->setFrame({x + 20, top, w - x - 40, 30});
    if (auto table = tableView()) table->setFrame({x, top + 40, w - x, std::max(0.0, h - top - 40)});
}

void RechargeViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kTopUpTitle);
    if (auto container = sideMenuContaining(pf::retained(this))) container->setTitle(kTopUpTitle);
}

void RechargeViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    list().show({});
    firstOrders_.clear();
    chosenWhileAppearing_ = 0;
    // Shown again, the screen takes a press of the recharge button at once: the press waits for the watch read
    // again (see refreshData).
    if (isReadTradeRecordAlready_) {
        refreshDue_ = true;
        btnRecharge_->setEnabled(true);
    }
}

void RechargeViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    refreshData();
    // The module's menu button, then the refresh item, on the module root's bar (or the screen's own outside it).
    auto container = sideMenuContaining(pf::retained(this));
    auto* root = dynamic_cast<RootViewController*>(container.get());
    if (root) root->resetTopRightItem();
    auto items = root ? root->navigationItem().rightBarButtonItems() : std::vector<pf::ui::BarButtonItemPtr>{};
    auto refresh = pf::ui::BarButtonItem::withSystemItem(
        pf::ui::SystemItem::Refresh,
        pf::weakly(this, [](RechargeViewController& self, pf::ui::BarButtonItem&) { self.refreshData(); }));
    refresh->title = "刷新";
    items.push_back(refresh);
    (root ? root->navigationItem() : navigationItem()).setRightBarButtonItems(items);
}

void RechargeViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    epurse().unLoadNFCChip();
    connectionCheck_.cancel();
    updateEnded_ = {};
    rechargeRepeat_.cancel();
    refreshDue_ = false;
    ++reading_;
    list().show({});
    firstOrders_.clear();
    hideLoadingView();
}

void RechargeViewController::refreshData() {
    // Mended fault: a tap while the screen appeared again (back from the amount screen) was lost: the refresh its
    // appearance ran put the segment back on 消费记录, and the recharge button stayed off until the watch was read
    // again. The segment chosen meanwhile stays chosen; once the transactions were read on this screen, the button
    // stays on and a press waits for this refresh's transactions (the amount screen is built on what it reads).
    if (!isReadTradeRecordAlready_) btnRecharge_->setEnabled(false);
    if (std::exchange(chosenWhileAppearing_, 0) != 1) {
        segmentSelectedIndex_ = 0;
        consumeOrRechargeSegment_->setSelectedSegmentIndex(0);
        showSegment();
    }
    consumeOrRechargeSegment_->setEnabled(false);
    refreshDue_ = false;
    // With Bluetooth off a balance read earlier on this screen stays shown; a read that fails is told whatever
    // an earlier refresh read.
    balanceReadNow_ = !sharedState().isBluetoothOK && isBandConnected_;
    if (!sharedState().isBluetoothOK) {
        btnRecharge_->setEnabled(false);  // no read comes
        return checkBandConnectStatus();
    }
    if (!watchBound()) {
        btnRecharge_->setEnabled(false);
        return loadMessage(kWatchNotBoundText);
    }
    // Mended fault: while a firmware update held the band link the reads waited in vain and the screen said
    // 连接手表失败 (then 固件升级成功 came over it). The screen says what is happening and reads once the update
    // has let the link go.
    // An update that starts during the read takes the link from it: the read starts again at the update's end.
    awaitFirmwareUpdateEnd();
    if (hub().firmwareHoldsLink()) return waitForFirmwareUpdate();
    refreshDue_ = true;
    showLoadingView(std::string(), true);
    const std::uint64_t reading = ++reading_;
    connectionCheck_ = pf::RunLoop::main().after(pf::Seconds(kConnectionCheckDelay),
                                                 pf::weakBind(this, &RechargeViewController::checkBandConnectStatus),
                                                 "wallet connection check");
    // Card information, then the balance (whether or not the information could be analysed), then the
    // transactions. A failed read stops the chain; the connection check tells.
    auto stillReading = [reading](RechargeViewController& self) { return self.reading_ == reading; };
    epurse().readNFCCardInfo(pf::weakly(this, [stillReading](RechargeViewController& self, bool ok,
                                                             const std::optional<pf::Bytes>& reply) {
        if (!ok || !stillReading(self)) return;
        epurse().analyceCardInfoData(reply, [weak = pf::weakOf(&self), stillReading](
                                                bool analysed, const std::optional<pf::Dict>& info) {
            hub().cardInfoDict = analysed && info ? *info : pf::Dict{};
            epurse().readBalance([weak, stillReading](bool read, std::uint32_t balance) {
                auto self = weak.lock();
                if (!read || !self || !stillReading(*self)) return;
                self->balanceRead(balance);
                epurse().readTradeRecords([weak, stillReading](bool, const std::vector<pf::Dict>& records) {
                    if (auto screen = weak.lock(); screen && stillReading(*screen)) screen->recordsRead(records);
                });
            });
        });
    }));
}

void RechargeViewController::balanceRead(std::int64_t balance) {
    hub().smartBandBalance = balance;
    isBandConnected_ = true;
    balanceReadNow_ = true;
    connectionFailed_ = false;
    shownBalance_ = balance;
    lblBalance_->setFont(pf::ui::Font::system(kBalanceFontSize));
    lblBalance_->setText(yuanText(balance));
    consumeOrRechargeSegment_->setEnabled(true);
    // Mended fault: after the application ended during a write whose load the watch holds, the order was listed
    // 待写卡 with 重新写卡 beside the new balance, and the server never heard of the write. The read has settled
    // that load by what the watch holds: its outcome is reported before the orders are asked for.
    hub().reportWaitingWriteOutcomes();
    askForFirstOrders();
}

void RechargeViewController::askForFirstOrders() {
    if (firstOrdersOut_) return;
    firstOrders_.clear();
    firstOrdersOut_ = true;
    // What the server lists includes the write outcomes reported meanwhile.
    hub().afterWriteReports(pf::weakBind(this, &RechargeViewController::sendFirstOrdersRequest));
}

void RechargeViewController::sendFirstOrdersRequest() {
    (void)call<TopUpOrderList>(*this, {0}, {}, [](RechargeViewController& self, const CallResult<TopUpOrderList>& orders) {
        self.firstOrdersOut_ = false;
        if (orders) self.firstOrders_ = *orders;
        if (auto waiting = std::exchange(self.waitingForFirstOrders_, nullptr)) {
            if (!orders) return waiting(pf::makeError("the page did not arrive"));
            waiting(std::vector<WalletRow>(orders->begin(), orders->end()));
        }
    });
}

void RechargeViewController::recordsRead(std::vector<pf::Dict> records) {
    consumeArray_ = std::move(records);
    refreshDue_ = false;
    btnRecharge_->setEnabled(true);
    hideLoadingView();
    isReadTradeRecordAlready_ = true;
    if (segmentSelectedIndex_ == 0) showSegment();
}

void RechargeViewController::waitForFirmwareUpdate() {
    ++reading_;  // a read under way ends here
    refreshDue_ = false;
    btnRecharge_->setEnabled(false);
    connectionCheck_.cancel();
    hideLoadingView();
    if (!balanceReadNow_) showBalanceMessage(kUpdatingFirmwareText);
    awaitFirmwareUpdateEnd();
}

void RechargeViewController::awaitFirmwareUpdateEnd() {
    updateEnded_ = pf::NotificationCenter::defaultCenter().subscribe(
        kFirmwareUpdateEndedNotification, pf::weakly(this, [](RechargeViewController& self, const pf::Notification&) {
            self.updateEnded_ = {};
            if (!self.balanceReadNow_) self.refreshData();
        }));
}

void RechargeViewController::checkBandConnectStatus() {
    hideLoadingView();
    // Mended fault: once a balance was read on this screen a later refresh whose read failed (the link still
    // failing after a failed write) said nothing and left the controls locked over the old balance. The check
    // looks at this refresh's read.
    if (balanceReadNow_) return;
    // An update that began during the read holds the link: not a failure; the read starts again after it.
    if (hub().firmwareHoldsLink()) return waitForFirmwareUpdate();
    connectionFailed_ = true;
    refreshDue_ = false;
    btnRecharge_->setEnabled(false);
    showBalanceMessage(kWatchConnectionFailedText);
}

void RechargeViewController::showBalanceMessage(const char* text) {
    // The whole sentence, which says what to do, in the label's two lines: the balance's large figures would cut it.
    lblBalance_->setFont(pf::ui::Font::system(kFailureFontSize));
    lblBalance_->setText(text);
}

void RechargeViewController::changeModel() {
    segmentSelectedIndex_ = consumeOrRechargeSegment_->selectedSegmentIndex();
    if (isAppearing()) chosenWhileAppearing_ = segmentSelectedIndex_;
    showSegment();
}

void RechargeViewController::showSegment() {
    auto table = tableView();
    const bool orders = segmentSelectedIndex_ == 1;
    if (auto header = table->refreshHeader()) header->setHidden(!orders);
    if (auto footer = table->refreshFooter()) footer->setHidden(!orders);
    if (!orders) {
        list().show({});
        list().setRows(std::vector<WalletRow>(consumeArray_.begin(), consumeArray_.end()));
        return;
    }
    // A page is asked for again until it arrives: a failed one stays the next to load. The first page asked for
    // after the balance, while it is out, answers the segment's first page too.
    list().show(pf::weakly(this, [](RechargeViewController& self, long page, PagedList<WalletRow>::Completion done) {
        if (page == 0 && self.firstOrdersOut_) {
            self.waitingForFirstOrders_ = std::move(done);
            return;
        }
        (void)call<TopUpOrderList>(self, {page}, {.refresh = self.tableView()},
                                   [done](RechargeViewController&, const CallResult<TopUpOrderList>& orders) {
                                       if (!orders) return done(pf::makeError("the page did not arrive"));
                                       done(std::vector<WalletRow>(orders->begin(), orders->end()));
                                   });
    }));
    if (list().count() == 0 && !firstOrders_.empty())
        list().setRows(std::vector<WalletRow>(firstOrders_.begin(), firstOrders_.end()));
}

pf::ui::TableViewCellPtr RechargeViewController::cellFor(pf::ui::TableView& table, const WalletRow& row,
                                                         const pf::ui::IndexPath& ip) {
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    if (const auto* record = std::get_if<pf::Dict>(&row)) {
        auto cell = std::make_shared<ListCell>("RechargeCell", 8);
        auto content = cell->contentView();
        auto money = std::make_shared<pf::ui::ImageView>(Rect{15, 14, 26, 26});
        money->setImage(pf::ui::imageNamed("blue￥_Band"));
        content->addSubview(money);
        addLabel(content, Rect{50, 8, w - 170, 22}, 16, pf::ui::Color::black(), memberText(*record, "TradeMoney"));
        addLabel(content, Rect{50, 32, w - 65, 18}, 12, pf::ui::Color::gray(),
                 transactionTime(memberText(*record, "TradeDate"), memberText(*record, "TradeTime"), '.'));
        addLabel(content, Rect{w - 115, 8, 100, 22}, 14, pf::ui::Color::darkGray(), memberText(*record, "TradeType"),
                 pf::ui::TextAlignment::Right);
        return cell;
    }
    const auto& order = std::get<TopUpOrder>(row);
    auto cell = std::make_shared<ListCell>("RechargeListCell", 8);
    auto content = cell->contentView();
    const pf::ui::Color grey = pf::ui::Color::darkGray();
    const std::string today = pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd", pf::TimeZone::device());
    const WalletOrderRow shown = walletOrderRow(order, today, connectionFailed_ ? std::nullopt : shownBalance_,
                                                isPaidTopUpUnwritten(order.serialNo));
    addLabel(content, Rect{15, 8, w - 30, 18}, 13, grey, shown.time);
    addLabel(content, Rect{15, 30, w - 30, 18}, 13, grey, shown.cardNo);
    addLabel(content, Rect{15, 52, w - 30, 18}, 13, grey, shown.amountText);
    addLabel(content, Rect{15, 74, w - 30, 18}, 13, grey, shown.status);
    addLabel(content, Rect{15, 96, w - 140, 18}, 13, colorWithHexString("fe8703"), shown.writeStatus);
    const OrderOffer offer = shown.offer;
    if (offer == OrderOffer::None) return cell;
    auto button = std::make_shared<pf::ui::Button>(Rect{w - 125, 92, 110, 28});
    Animations::roundedCorners(button);
    button->setBackgroundColor(colorWithHexString("fe8703"));
    button->setTitleColor(pf::ui::Color::white());
    button->setTag(ip.row);
    if (offer == OrderOffer::Rewrite) {
        button->setTitle(std::string(kRewriteTitle));
        const long index = ip.row;
        button->addAction(pf::weakly(this, [index](RechargeViewController& self, pf::ui::Control&) { self.retryCard(index); }));
    } else {
        button->setTitle(std::string(kUploadRecordsTitle));
        button->addAction(pf::weakBind(this, &RechargeViewController::uploadTradeRecord));
    }
    content->addSubview(button);
    return cell;
}

void RechargeViewController::btnRechargePressed() {
    rechargeRepeat_.cancel();
    if (connectionFailed_) return;
    if (!watchBound()) return loadMessage(kWatchNotBoundText);
    const std::int64_t today = todayNumber();
    const std::int64_t start = pf::text::integerValue(memberText(hub().cardInfoDict, kNFCAppStartTimeKey));
    const std::int64_t end = pf::text::integerValue(memberText(hub().cardInfoDict, kNFCAppEndTimeKey));
    if (!(start <= today && today <= end)) return;
    if (!isReadTradeRecordAlready_ || refreshDue_) {
        // Pressed again until the transactions are read, unless the refresh turned the button off (it could not read).
        rechargeRepeat_ = pf::RunLoop::main().after(pf::Seconds(kRechargeRepeatDelay), pf::weakly(this, [](RechargeViewController& self) {
            if (self.btnRecharge_->isEnabled() || !self.isReadTradeRecordAlready_) self.btnRechargePressed();
        }), "recharge press again");
        return;
    }
    if (!consumeArray_.empty()) return pushAmountScreen();
    loadMessage(kFirstTopUpText, "取消", AlertHandler{}, "确定",
                pf::weakly(this, [](RechargeViewController& self) { self.pushAmountScreen(); }));
}

void RechargeViewController::pushAmountScreen() {
    btnRecharge_->setEnabled(false);
    push<RechargeMethodViewController>(moduleStackOwner(*this));
}

void RechargeViewController::retryCard(long index) {
    const auto* row = list().row(index);
    const auto* order = row ? std::get_if<TopUpOrder>(row) : nullptr;
    if (!order) return;
    const TopUpOrder chosen = *order;
    (void)call<SupplyRightsCheck>(
        *this, {chosen.orderNo}, {},
        [chosen](RechargeViewController& self, const CallResult<SupplyRightsCheck>& rights) {
            if (!rights) return;
            if (!rights->granted) return loadMessage(rights->message);
            // The order's own amount, read as a decimal ("50.00" is 5000 fen), written once: no retry.
            push<InRechargingViewController>(moduleStackOwner(self),
                                             {.serialNo = chosen.serialNo,
                                              .amount = std::to_string(fenFromYuan(chosen.transMoney).value_or(0)),
                                              .isRetry = true,
                                              .retryTimes = 0});
        });
}

void RechargeViewController::uploadTradeRecord() {
    const WalletTransLogUpload::Request request{consumeArray_, memberText(hub().cardInfoDict, kNFCAppIdentiferKey)};
    // The whole envelope is kept first, as not uploaded; the row stays as it is whatever the server answers.
    (void)TownpassPublicDBHandler::sharedHander().addSmartBandTradeRecordWithDataDict(
        Network::requestEnvelope(std::string(WalletTransLogUpload::name),
                                 WalletTransLogUpload::parameters(request).json()),
        request.cardNo, "0");
    // A refusal shows the server's message; a transport failure nothing.
    (void)call<WalletTransLogUpload>(*this, request, {.errors = ErrorDisplay::AlertNoToast},
                                     [](RechargeViewController& self, const CallResult<WalletTransLogUpload>& uploaded) {
                                         if (uploaded) showToastWithMessage(pf::retained(&self), kRecordsUploadedText);
                                     });
}

}  // namespace Townpass::band
