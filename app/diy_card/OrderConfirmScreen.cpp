// A card order just made: what was ordered and where it goes, its amounts and status, and its payment. A payment
// started here is settled with the server at every moment its outcome may have changed: each return of the handset,
// each answer of the payment application (success, failure or cancel) and each return of the network, and a check
// that failed is tried again. After a return or a success the status is asked each second; after 4 seconds without
// "paid" the user is asked: "支付成功" goes on to the orders of the order's kind, where the server's status shows, and
// "支付失败，重新支付" leaves the order payable. After a failure one check says whether the server has it paid all the
// same. Paid, the screen goes on to the orders of its kind.
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/DownloadIndicator.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/DesignDownload.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/diy_card/MallViews.h"
#include "app/diy_card/OrderModels.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/path.h"
#include "platform/net/network_services.h"
#include "platform/ui/gestures.h"
#include "platform/ui/render.h"

namespace Townpass::diy_card {

using pf::ui::Color;
using pf::ui::Rect;

namespace {

constexpr const char* kCheckingText = "正在检查支付状态，请稍后...";
constexpr double kRecheckDelay = 1.0;
constexpr double kAskAfterSeconds = 4;
// A status check that got no reply is tried again this long after, while the network is there (else when it is
// back).
constexpr double kRetryAfterFailedCheck = 5.0;

double now() { return pf::RunLoop::main().now(); }
void stampNow() {
    char text[32];
    std::snprintf(text, sizeof text, "%0.0lf", now());
    TownpassPlartform::saveSetting(kPayStartTimeKey, text);
}
// Where the order form kept the template an order referred to: under the order's number.
SettingKey<std::string> templateKey(const std::string& orderNo) { return SettingKey<std::string>{orderNo}; }
// The picture with its corners rounded to `radius` points; the picture as it was when no canvas can be made.
pf::gfx::Image roundedCorners(const pf::gfx::Image& image, double radius) {
    auto canvas = pf::gfx::Canvas::create(image.size(), image.scale());
    if (!canvas) return image;
    const pf::gfx::Rect all{0, 0, image.size().width, image.size().height};
    canvas.value().clip(pf::gfx::Path::roundedRect(all, radius));
    canvas.value().drawImage(image, all);
    return std::move(canvas).value().takeImage();
}
double stamp() { return pf::text::doubleValue(TownpassPlartform::setting(kPayStartTimeKey)); }

}  // namespace

void OrderConfirmViewController::loadView() {
    auto scroll = std::make_shared<pf::ui::ScrollView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    scroll->setBackgroundColor(Color::rgb(0.96, 0.96, 0.96));
    scroll->setAccessibilityIdentifier("scrollView");
    setView(scroll);
    navigationItem().setTitle("付款");
    navigationItem().setLeftBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "返回", pf::weakly(this, [](OrderConfirmViewController& self, pf::ui::BarButtonItem&) { self.backPressed(); })));
}

void OrderConfirmViewController::viewWillAppear(bool animated) { TNViewController::viewWillAppear(animated); }

// The pay button is made once the screen is in its window.
void OrderConfirmViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    makePayButton();
    foreground_ = pf::NotificationCenter::defaultCenter().subscribe(
        pf::ui::kApplicationWillEnterForegroundNotification,
        pf::weakly(this, [](OrderConfirmViewController& self, const pf::Notification&) { self.appWillEnterForground(); }));
    auto& center = pf::NotificationCenter::defaultCenter();
    answers_.clear();
    answers_.push_back(center.subscribe(kPaySuccessNotification,
                                        pf::weakly(this, [](OrderConfirmViewController& self, const pf::Notification&) {
                                            if (!self.paymentStarted()) return;
                                            self.payment_ = Payment::Open;
                                            self.settlePayment();
                                        })));
    answers_.push_back(center.subscribe(kPayFailedNotification,
                                        pf::weakly(this, [](OrderConfirmViewController& self, const pf::Notification&) {
                                            if (!self.paymentStarted()) return;
                                            self.payment_ = Payment::AnsweredFailed;
                                            self.settlePayment();
                                        })));
    answers_.push_back(center.subscribe(kNetworkReachableNotification,
                                        pf::weakly(this, [](OrderConfirmViewController& self, const pf::Notification&) {
                                            self.settlePayment();
                                        })));
    // Turned, the blocks are laid out again across the new width.
    answers_.push_back(center.subscribe(pf::ui::kDeviceOrientationDidChangeNotification,
                                        pf::weakly(this, [](OrderConfirmViewController& self, const pf::Notification&) {
                                            self.show();
                                        })));
    show();
}

void OrderConfirmViewController::makePayButton() {
    if (payButton_) payButton_->removeFromSuperview();
    payButton_ = windowBottomButton(view(), "payButton", "付款", pf::weakBind(this, &OrderConfirmViewController::payButtonPressed));
}

void OrderConfirmViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (payButton_) payButton_->removeFromSuperview();
    foreground_ = {};
    answers_.clear();
    recheck_ = {};
}

void OrderConfirmViewController::show() {
    auto root = view();
    for (const auto& v : std::vector<pf::ui::ViewPtr>(root->subviews())) v->removeFromSuperview();
    const double w = root->bounds().width();
    const CardOrderRecord& o = dataDict_;
    const OrderConfirmModel m = orderConfirmModel(o, TownpassPlartform::setting(kExpressNameKey));
    double y = 8;
    // A white block across the page; `close` makes it as high as its rows and starts the next one below it.
    auto block = [&] {
        auto v = std::make_shared<pf::ui::View>(Rect{0, y, w, 0});
        v->setBackgroundColor(Color::white());
        addGrayBorderToView(*v);
        root->addSubview(v);
        return v;
    };
    auto close = [&](const pf::ui::ViewPtr& v, double height) {
        v->setFrame({0, y, w, height});
        y += height + 8;
    };
    // A caption and its value at `top`, which moves below the row. The value wraps to the lines it needs (a card's
    // name, an address), within the row less `right` points at its end.
    auto row = [](const pf::ui::ViewPtr& in, const std::string& outlet, double& top, const std::string& caption,
                  const std::string& value, double right = 10) {
        const double width = in->bounds().width() - 100 - right;
        auto c = std::make_shared<pf::ui::Label>(Rect{10, top, 90, 24});
        c->setText(caption);
        c->setFont(pf::ui::Font::system(14));
        c->setTextColor(Color::gray());
        in->addSubview(c);
        auto v = std::make_shared<pf::ui::Label>(Rect{100, top, width, 24});
        v->setAccessibilityIdentifier(outlet);
        v->setText(value);
        v->setFont(pf::ui::Font::system(14));
        v->setNumberOfLines(0);
        v->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
        const double height = std::max(24.0, std::ceil(v->sizeThatFits({width, 0}).height) + 6);
        v->setFrame({100, top, width, height});
        in->addSubview(v);
        top += height;
        return v;
    };
    auto receiver = block();
    double top = 6;
    row(receiver, "userNameLabel", top, "收货人", m.receiver);
    row(receiver, "phoneNumLabel", top, "联系电话", m.phone);
    row(receiver, "addressLabel1", top, "收货地址", m.address);
    close(receiver, top + 6);

    auto card = block();
    // The card's picture takes the tap that shows it full screen (no cover over it, which drew nothing while the
    // picture was on its way).
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{w - 110, 8, 100, 64});
    picture->setAccessibilityIdentifier("imgView");
    picture->setAccessibilityLabel("卡片图片");
    picture->setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    picture->setContentMode(2);
    picture->setClipsToBounds(true);
    picture->layer().cornerRadius = 4;
    picture->setUserInteractionEnabled(true);
    picture->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakly(this, [](OrderConfirmViewController& self, pf::ui::GestureRecognizer&) { self.imagePressed(); })));
    RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(o.cardPic));
    card->addSubview(picture);
    imgView = picture;
    // The rows beside the picture leave it its room.
    auto cardRow = [&](const std::string& outlet, const std::string& caption, const std::string& value) {
        return row(card, outlet, top, caption, value, top < picture->frame().maxY() ? 120 : 10);
    };
    top = 6;
    cardRow("cardNameLabel", "卡片名称", m.cardName);
    cardRow("cardTypeLabel", "卡片类型", m.cardType);
    cardRow("moneyLabel", "卡片单价", m.cardPrice);
    top = std::max(top, picture->frame().maxY() + 6);
    cardRow("qtyLabel", "数量", m.quantity);
    cardRow("topupLabel", "充值金额", m.topup);
    cardRow("transFeeLabel", "快递费", m.postage);
    cardRow("totalLabel", "合计", m.total)->setTextColor(themeColor());
    cardRow("transNumLabel", "快递单号", m.transNo);
    close(card, top + 6);

    auto more = block();
    top = 6;
    row(more, "msgLabel", top, "留言", m.message);
    row(more, "refStatusLabel", top, "引用设计", m.reference);
    if (m.showsPublicStatus) row(more, "publicStatus", top, "公开状态", m.publicStatus);
    statusLabel_ = row(more, "statusLabel", top, "订单状态", m.status);
    close(more, top + 6);
    std::static_pointer_cast<pf::ui::ScrollView>(root)->setContentSize({w, std::max(root->bounds().height(), y + 60)});
    navigationItem().setTitle(m.title);

    if (!payButton_) return;
    if (auto indicator = payButton_->viewWithTag(DownloadIndicator::kTag)) indicator->removeFromSuperview();
    payButton_->setHidden(m.button == OrderConfirmModel::Button::None);
    payButton_->setTitle(m.buttonTitle);
}

// The picture shown, rounded and turned upright, full screen. A design's picture is 2048 x 1300: it is rounded and
// turned on the design files' queue (a tenth of a second of the main loop), and shows when ready if the screen is
// still there.
void OrderConfirmViewController::imagePressed() {
    auto shown = imgView.lock();
    const auto* pixels = shown ? pf::ui::imagePixels(shown->image()) : nullptr;
    if (!pixels) return;  // nothing shown yet
    onDesignFilesQueue([pixels = *pixels, screen = pf::weakOf(this)] {
        auto upright = cardImageWithImage(roundedCorners(pixels, 4), 3);
        if (!upright) return;
        pf::dispatchMain([screen, upright = std::move(upright).value()] {
            if (screen.lock()) previewImage(RetinaImage::uiImage(upright));
        });
    });
}

void OrderConfirmViewController::payButtonPressed() {
    if (dataDict_.orderStatus != "1") {
        if (dataDict_.isDiy()) designAgain();
        return;
    }
    pf::env().get<PaymentService>().payCardOrder({kChannelChoose, {dataDict_.id, dataDict_.orderNo}, dataDict_.totalPrice,
                                                  dataDict_.cardTitle, dataDict_.isDiy() ? "DIY" : "乐途通"},
                                                 pf::weakBind(this, &OrderConfirmViewController::refreshStatus));
}

void OrderConfirmViewController::refreshStatus() {
    (void)call<CardOrderStatus>(*this, {dataDict_.orderNo}, {.errors = ErrorDisplay::Silent},
                                [](OrderConfirmViewController& self, CallResult<CardOrderStatus> status) {
                                    if (!status || status.value() == self.dataDict_.orderStatus) return;
                                    self.dataDict_.orderStatus = status.value();
                                    self.show();
                                });
}

void OrderConfirmViewController::designAgain() {
    loadMessage(kKeepDraftQuestion, "取消", {}, "确定", pf::weakly(this, [](OrderConfirmViewController& self) {
                    // The working draft is kept first; one that cannot be kept is not replaced by the download.
                    if (auto kept = keepWorkingDraftAsNamed(now()); !kept)
                        return loadMessage(fileErrorText(kept.error()));
                    downloadDesignAsWorkingDraft(checkURLStringForString(self.dataDict_.cardVectorUrl), self.payButton_,
                                                 pf::retained(&self),
                                                 pf::weakly(&self, [](OrderConfirmViewController& s, bool opened) {
                                                     if (opened) push<CustomCardViewController>(pf::retained(&s));
                                                 }));
                }));
}

void OrderConfirmViewController::backPressed() {
    auto nav = navigationController();
    if (!nav) return;
    const auto stack = nav->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const auto& screen = *it;
        // The designer or the mall it was ordered from; else the stack's root (the home page, the order list's tab).
        if (std::dynamic_pointer_cast<CustomCardViewController>(screen) || std::dynamic_pointer_cast<ShopViewController>(screen)) {
            nav->popToViewController(screen, true);
            return;
        }
    }
    nav->popToRootViewController(true);
}

void OrderConfirmViewController::appWillEnterForground() {
    // Back from the payment application, or from anywhere while a payment is open: its outcome is asked again. A
    // payment application handed the order since (the stamp) has an outcome not known yet.
    if (stamp() < 0) payment_ = Payment::Open;
    if (stamp() < 0 || payment_ != Payment::None) {
        stampNow();
        return settlePayment();
    }
    stampNow();
}

bool OrderConfirmViewController::paymentStarted() const { return payment_ != Payment::None || stamp() < 0; }

void OrderConfirmViewController::settlePayment() {
    if (payment_ == Payment::None || dataDict_.orderStatus != "1") return;
    if (payment_ == Payment::AnsweredFailed) return checkOnce();
    if (stamp() >= 0) stampNow();  // the 4 seconds before the question count from now
    checkOrderStatus();
}

void OrderConfirmViewController::checkFailed(const CallError& error) {
    // No reply (the network, the server): the outcome is still open and asked again, by a return or the network's,
    // or a moment from now while the network is there. A refusal is the server's answer: it waits for the next return.
    if (!error.is(CallError::Kind::Transport) && !error.is(CallError::Kind::Busy)) return;
    if (!pf::net::Reachability::shared().isReachable()) return;
    recheck_ = pf::RunLoop::main().after(pf::Seconds(kRetryAfterFailedCheck),
                                         pf::weakBind(this, &OrderConfirmViewController::settlePayment),
                                         "card order status again");
}

void OrderConfirmViewController::settled(const std::string& code) {
    payment_ = Payment::None;
    // The server has settled it: the question asked meanwhile is answered.
    if (auto asked = question_.lock(); asked && asked->isVisible()) asked->dismissWithClickedButtonIndex(asked->cancelButtonIndex, false);
    if (code == "2") {
        serverSaidPaid_ = true;
        return paySuccessHandler();
    }
    dataDict_.orderStatus = code;
    show();
}

void OrderConfirmViewController::checkOnce() {
    recheck_ = {};
    (void)call<CardOrderStatus>(*this, {dataDict_.orderNo}, {.errors = ErrorDisplay::Silent},
                                [](OrderConfirmViewController& self, CallResult<CardOrderStatus> status) {
                                    if (!status) return self.checkFailed(status.error());
                                    if (status.value() != "1") self.settled(status.value());
                                });
}

void OrderConfirmViewController::checkOrderStatus() {
    recheck_ = {};
    showLoadingView(std::string(kCheckingText), false);
    (void)call<CardOrderStatus>(*this, {dataDict_.orderNo}, {}, [](OrderConfirmViewController& self, CallResult<CardOrderStatus> status) {
        if (!status) return self.checkFailed(status.error());
        const std::string code = status.value();
        if (code != "1") return self.settled(code);
        if (stamp() < 0) {
            stampNow();
        } else if (now() - stamp() > kAskAfterSeconds) {
            hideLoadingView();
            self.question_ = loadMessage("请选择需要的操作", "支付失败，重新支付", {}, "支付成功",
                                         pf::weakBind(&self, &OrderConfirmViewController::paySuccessHandler));
            return;
        }
        showLoadingView(std::string(kCheckingText), false);
        self.recheck_ = pf::RunLoop::main().after(pf::Seconds(kRecheckDelay),
                                                  pf::weakBind(&self, &OrderConfirmViewController::checkOrderStatus));
    });
}

void OrderConfirmViewController::paySuccessHandler() {
    hideLoadingView();
    if (payButton_) payButton_->removeFromSuperview();
    // The template this order referred to is the user's now, once the server has said the order is paid: the user's
    // own "支付成功" does not make it so (the sign-in brings the server's list of what the user has paid for).
    const std::string template_ = TownpassPlartform::setting(templateKey(dataDict_.orderNo));
    if (serverSaidPaid_) dataDict_.orderStatus = std::string("2");
    if (serverSaidPaid_ && !template_.empty()) {
        pf::TextSet bought = userBoughtProductIDSet();
        bought.insert(template_);
        TownpassPlartform::saveSetting(kUserBuyProdIdLstKey, pf::Value(bought));
    }
    auto self = pf::retained(this);
    auto nav = navigationController();
    if (!nav) return;
    auto window = view()->window();  // before the screen leaves it
    nav->popToRootViewController(false);
    pf::ui::ViewControllerPtr from = nav->topViewController();
    long cameFrom = -1;
    if (window)
        if (auto tabs = std::dynamic_pointer_cast<pf::ui::TabBarController>(window->rootViewController());
            tabs && tabs->viewControllers().size() > 3) {
            if (tabs->selectedIndex() != 3) cameFrom = tabs->selectedIndex();
            tabs->setSelectedIndex(3);
            from = tabs->viewControllers()[3];
            if (auto tabNav = std::dynamic_pointer_cast<pf::ui::NavigationController>(from)) from = tabNav->topViewController();
        }
    // The orders of the kind just paid for: the card orders leave designs out, so a design goes on to the design
    // orders, where it is listed. Their back button goes back to the tab the order was paid on.
    const std::int64_t kind = dataDict_.isDiy() ? 3 : 1;
    if (from)
        push(from, Route{"OrderList", "OrderListViewController"}, OrderListInput{.orderType = kind, .returnsToTab = cameFrom});
}

}  // namespace Townpass::diy_card
