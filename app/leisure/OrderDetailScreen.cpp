// One leisure order as the server holds it: its outcome, where it goes, its set applications and what can be done
// with it (pay, update the photos the operator rejected, share). The rejected photos are taken again, cropped and
// sent application by application.
#include <algorithm>

#include "app/Classes/Common/AccountService.h"
#include "app/leisure/LeisureCart.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "app/leisure/OrderCells.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/ui/gestures.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {
constexpr double kRejectedPhotoLimit = 1000;
constexpr long kShareButtonTag = 909890;
// Both photos of an application share one map, so the key joins the id and the kind. Type 2 is the
// identity card, any other value the head: application "7" gives "7/id" and "7/head".
std::string photoKey(const std::string& detailId, int type) { return detailId + (type == 2 ? "/id" : "/head"); }
}  // namespace

void LeisureCardOrderDetailViewController::loadView() {
    auto detail = screenDetail();
    detail->setBackgroundColor(pf::ui::Color::white(0.95));
    // No order has arrived yet, so fillDetail adds no rows until requestData has its reply.
    setView(attachDetail(detail, pf::retained(this)));
    navigationItem().setTitle("订单详情");
}

void LeisureCardOrderDetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    // -1 is no row, so applications start closed, except rejected ones, which fillApplication
    // opens anyway.
    currentDetailIndex_ = -1;
    requestData();
}

void LeisureCardOrderDetailViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    auto& center = pf::NotificationCenter::defaultCenter();
    // Both subscriptions last only while the screen is showing and are dropped together in
    // viewWillDisappear.
    paySuccess_ = center.subscribe(kPaySuccessNotification,
                                   pf::weakBind(this, &LeisureCardOrderDetailViewController::paySuccess));
    imagePicked_ = center.subscribe(
        kImagePickedNotification, pf::weakly(this, [](LeisureCardOrderDetailViewController& self, const pf::Notification& n) {
            // The picker answers by notification and not to the call that opened it, so the
            // picture is matched with the photo tapped through the fields set in choosePhoto.
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
}

void LeisureCardOrderDetailViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    paySuccess_.reset();
    imagePicked_.reset();
    // The list is told each time this screen goes away, with true once a photo upload has been
    // answered by the server.
    if (input_.refreshListWhenShown) input_.refreshListWhenShown(shouldRefreshOrderList_);
}

void LeisureCardOrderDetailViewController::requestData() {
    (void)call<OrderDetail>(*this, {input_.orderID}, {},
                            [](LeisureCardOrderDetailViewController& self, CallResult<OrderDetail> order) {
                                // A failed request leaves the last order and its rows as they
                                // were.
                                if (!order) return;
                                self.order_ = std::move(order).value();
                                self.checkIfShouldShowAddress();
                            });
}

void LeisureCardOrderDetailViewController::checkIfShouldShowAddress() {
    // Must run first: it fills model_.rejected, which the loop reads. With "7" already listed and
    // a reply naming "7" and "9", the list becomes "7", "9". An id is taken off in
    // fixCardWithDetailID once its photos are accepted.
    update();
    // An application still waiting for its photos stays listed once, whatever the replies repeat.
    for (const auto& id : model_.rejected)
        if (std::find(rejectIDArray_.begin(), rejectIDArray_.end(), id) == rejectIDArray_.end())
            rejectIDArray_.push_back(id);
    reloadDetail();
}

void LeisureCardOrderDetailViewController::update() {
    if (!order_) return;
    // The address picked for this order, none picked on another; an order no longer waiting goes where it was paid to.
    if (order_->status != OrderStatus::Unpaid) forgetChosenAddress(order_->orderId);
    // The chosen address is read after the possible forgetting above, so an order that is no
    // longer unpaid gets none. isPaySuccess_ goes in as well, because the model depends on the
    // payment notice and not only on the order.
    model_ = detailModel(*order_, chosenAddress(order_->orderId), isPaySuccess_);
}

void LeisureCardOrderDetailViewController::fillDetail(DetailView& detail) {
    if (!order_) return;
    const double w = detail.width();
    // fillBanner dereferences the optional text, so it may be called only when there is one.
    if (model_.banner) fillBanner(*detail.row("WarningCell", 8), w);
    if (!model_.cardNumbers.empty()) detail.row("cardNumberRow", 0)->addSubview(cardNumberHeader(model_.cardNumbers, w));
    fillOrder(*detail.row("PromotionExpressCell", 12), w);
    for (std::size_t i = 0; i < model_.applications.size(); ++i) fillApplication(*detail.row("PromotionCartCell", 6), i, w);
    fillAction(*detail.row("PromotionCartSubmitCell", 20), w);
}

void LeisureCardOrderDetailViewController::fillBanner(pf::ui::View& banner, double w) {
    auto message = std::make_shared<pf::ui::Label>(Rect{15, 8, w - 30, 48});
    message->setAccessibilityIdentifier("statusLabel");
    message->setFont(pf::ui::Font::system(13));
    message->setNumberOfLines(3);
    message->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    message->setTextColor(pf::ui::Color::rgb(0.318, 0.353, 0.396));
    message->setText(*model_.banner);
    // After payment the whole row is tinted; otherwise a separate plate is added.
    if (isPaySuccess_) {
        banner.setBackgroundColor(pf::ui::Color::white(0.933));
    } else {
        // The rejected order's warning sits on a rounded plate of its own.
        auto plate = std::make_shared<pf::ui::View>(Rect{8, 4, w - 16, 56});
        plate->setBackgroundColor(pf::ui::Color::rgb(1.0, 0.95, 0.88));
        Animations::roundedCorners(plate, 4);
        banner.addSubview(plate);
    }
    // Added after the plate so that the text lies on top of it.
    banner.addSubview(message);
}

void LeisureCardOrderDetailViewController::fillOrder(pf::ui::View& content, double w) {
    content.setBackgroundColor(pf::ui::Color::white());
    // The block starts at 68, below the status (10 to 32) and the amount (36 to 58).
    drawDelivery(content, model_.delivery, w, 68, pf::weakBind(this, &LeisureCardOrderDetailViewController::locationPressed));
    content.addSubview(themeLabel("orderStatusLabel", {15, 10, w - 30, 22}, model_.statusText, 17, themeColor()));
    content.addSubview(themeLabel("totalLabel", {15, 36, w - 30, 22}, model_.amount, 17, pf::ui::Color::black()));
    // The remark follows whatever was drawn above it: at 68 when the delivery block is hidden, at
    // 184 when it is shown, since that block reaches 180, and at 214 with a tracking number as
    // well.
    double remarkTop = 68;
    if (model_.delivery.shown) {
        remarkTop = 68 + 116;
        if (model_.delivery.tracking) {
            content.addSubview(
                themeLabel("expressNumberLabel", {15, remarkTop, w - 30, 22}, *model_.delivery.tracking, 13, pf::ui::Color::black()));
            remarkTop += 30;
        }
    }
    auto remark = std::make_shared<pf::ui::TextField>(Rect{15, remarkTop, w - 30, 36});
    remark->setAccessibilityIdentifier("msgTF");
    remark->setPlaceholder("备注");
    remark->setText(model_.remark);
    // Display only; the remark can't be changed on this screen.
    remark->setEnabled(false);
    content.addSubview(remark);
}

void LeisureCardOrderDetailViewController::fillApplication(pf::ui::View& content, std::size_t index, double w) {
    const ApplicationModel& item = model_.applications[index];
    const long row = static_cast<long>(index);
    // A copy, because the tap handlers below keep the id, while `item` refers into model_, which
    // update() replaces.
    const std::string id = item.detailId;
    // Looks up a photo that was retaken but not yet sent. Without one it returns nullopt, and
    // drawApplication falls back to the server's picture.
    auto fixed = [this, &id](int type) -> std::optional<pf::gfx::Image> {
        auto it = fixedPictures_.find(photoKey(id, type));
        return it == fixedPictures_.end() ? std::nullopt : std::optional<pf::gfx::Image>(it->second);
    };
    // Rejected applications are open whatever the current index is; others only when chosen. Card
    // numbers in the model mean an existing card, so the card's face and fee are left out.
    ApplicationViews views = drawApplication(
        content, item, row, item.rejected || row == currentDetailIndex_, !model_.cardNumbers.empty(), w,
        pf::weakBind(this, &LeisureCardOrderDetailViewController::showDetailPressed),
        pf::weakBind(this, &LeisureCardOrderDetailViewController::hideDetailPressed), fixed(1), fixed(2));
    // Past this point hideDetailButton and both photo views exist, because a warningView is made
    // only for an open, rejected application.
    if (!item.rejected || !views.warningView) return;
    // A rejected application stays open, says why, and takes new photos on its pictures.
    views.hideDetailButton->setHidden(true);
    views.warningView->setHidden(false);
    auto warning = std::make_shared<pf::ui::Label>(views.warningView->bounds());
    warning->setAccessibilityIdentifier("warningLabel");
    warning->setFont(pf::ui::Font::system(11));
    warning->setNumberOfLines(2);
    warning->setTextColor(pf::ui::Color::red());
    // The model's banner serves as the reason for each rejected application; the fixed text stands
    // in when there is none.
    warning->setText(model_.banner.value_or(kRejectedPhotoText));
    views.warningView->addSubview(warning);
    using Tapped = void (LeisureCardOrderDetailViewController::*)(const std::string&, pf::ui::Size);
    // Pairs each picture with its handler so that one loop can set up both.
    const std::pair<std::shared_ptr<pf::ui::ImageView>, Tapped> photos[] = {
        {views.avatarImgView, &LeisureCardOrderDetailViewController::avatarTapped},
        {views.icImgView, &LeisureCardOrderDetailViewController::icImgTapped}};
    for (const auto& photo : photos) {
        const auto& image = photo.first;
        const Tapped tapped = photo.second;
        image->setUserInteractionEnabled(true);
        image->setAccessibilityLabel(image == views.avatarImgView ? "更换头像照片" : "更换身份证照片");
        // The id and handler are captured by value, since the loop's locals are gone when the tap
        // comes. The weak wrapper avoids a cycle in which the screen's own views would keep it
        // alive.
        image->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(pf::weakly(
            this, [id, tapped](LeisureCardOrderDetailViewController& self, pf::ui::GestureRecognizer& tap) {
                // The size is read at the tap and later gives the crop its shape; without a view
                // an empty size is passed.
                const auto view = tap.view();
                (self.*tapped)(id, view ? view->frame().size : pf::ui::Size{});
            })));
    }
}

void LeisureCardOrderDetailViewController::showDetailPressed(long row) {
    // Only applications that are not rejected react to this index; the rejected ones stay open
    // beside the chosen one.
    currentDetailIndex_ = row;
    reloadDetail();
}

void LeisureCardOrderDetailViewController::hideDetailPressed() {
    currentDetailIndex_ = -1;
    reloadDetail();
}

void LeisureCardOrderDetailViewController::fillAction(pf::ui::View& content, double w) {
    const OrderAction action = model_.action;
    content.setBackgroundColor(pf::ui::Color::white());
    PaymentViews p = drawPayment(content, 0, model_.totalFen, action == OrderAction::UpdatePhotos ? "更新照片" : "支 付",
                                 pf::weakBind(this, &LeisureCardOrderDetailViewController::payButtonPressed), w, false);
    // The button is hidden, not left out, when there is nothing to pay or update, because its
    // frame still places the share button below.
    p.payButton->setHidden(action != OrderAction::Pay && action != OrderAction::UpdatePhotos);
    if (action != OrderAction::Share) return;
    // The share button takes the pay button's place and more.
    auto share = std::make_shared<pf::ui::Button>(Rect{15, p.payButton->frame().y(), w - 30, 60});
    share->setAccessibilityIdentifier("shareButton");
    share->setTag(kShareButtonTag);
    share->setTitle(std::string("分享给朋友"));
    share->setTitleColor(pf::ui::Color::white());
    share->setBackgroundColor(themeColor());
    Animations::roundedCorners(share);
    // Uses the same handler as the pay button; payButtonPressed decides from the order's state
    // what the tap does.
    share->addAction(pf::weakBind(this, &LeisureCardOrderDetailViewController::payButtonPressed));
    content.addSubview(share);
}

void LeisureCardOrderDetailViewController::payButtonPressed() {
    if (!order_) return;
    // Tested before the status, because until the reply to requestData arrives the model may still
    // say Unpaid, and a tap would start a second payment.
    if (isPaySuccess_) {
        shareLeisureCard(pf::retained(this));
        return;
    }
    if (model_.status == OrderStatus::Unpaid) {
        if (!model_.payTo) {
            loadMessage("请选择收货地址");
            return;
        }
        // Shared by the direct path and the alert. It reads the order and model when it runs and
        // does nothing if the screen is gone by then.
        auto pay = pf::weakly(this, [](LeisureCardOrderDetailViewController& self) {
            if (self.order_)
                pf::env().get<PaymentService>().payLeisureOrder(leisurePayment(*self.order_, self.model_, self.model_.remark));
        });
        // Without card numbers there is nothing to confirm and payment starts at once; with them
        // the user must first accept the number.
        if (model_.cardNumbers.empty()) {
            pay();
            return;
        }
        loadMessage("您正在开通" + (model_.applications.empty() ? std::string() : model_.applications.front().setName) +
                        ",卡号为:\n" + model_.cardNumbers + "\n请认真核对卡号,一旦订单支付成功，将无法修改卡号。",
                    "取消", {}, "支付", pay);
        return;
    }
    if (model_.status != OrderStatus::Rejected || rejectIDArray_.empty()) return;
    // Nothing is sent until each listed application has both new photos. If "7" is complete and
    // "9" lacks its identity card photo, the message appears and "7" is not sent either.
    for (const auto& id : rejectIDArray_) {
        if (!avatarFixImageDict_.count(id) || !icFixImageDict_.count(id)) {
            loadMessage("请修正全部有问题图片");
            return;
        }
    }
    // Starts a chain: each successful upload sends the next one itself.
    fixCardWithDetailID(rejectIDArray_.front());
}

// Sends one application's two photos and, on success, calls itself for the next id left. For "7"
// and "9": "7" is sent and taken off, then "9"; the list is now empty, so the toast appears and
// the order is requested again.
void LeisureCardOrderDetailViewController::fixCardWithDetailID(const std::string& detailId) {
    auto head = avatarFixImageDict_.find(detailId);
    auto id = icFixImageDict_.find(detailId);
    if (head == avatarFixImageDict_.end() || id == icFixImageDict_.end()) return;
    showLoadingView(std::string("正在更新订单照片..."), false);
    (void)call<CardReject>(*this, {detailId, head->second, id->second}, {},
                           [detailId](LeisureCardOrderDetailViewController& self, const CallResult<CardReject>& sent) {
                               hideLoadingView();
                               // Whatever came back, the order list beneath shows the order as it now is.
                               if (sent || sent.error().replied()) self.shouldRefreshOrderList_ = true;
                               // A failure ends the chain but keeps this id, its photos and those
                               // after it, so pressing the button again resumes here.
                               if (!sent) return;
                               // The handler holds its own copy of the id. The parameter may refer
                               // to an element of this very list, which the erase removes.
                               std::erase(self.rejectIDArray_, detailId);
                               self.avatarFixImageDict_.erase(detailId);
                               self.icFixImageDict_.erase(detailId);
                               // With the local pictures gone, the next fill shows the server's
                               // photos again.
                               self.fixedPictures_.erase(photoKey(detailId, 1));
                               self.fixedPictures_.erase(photoKey(detailId, 2));
                               if (!self.rejectIDArray_.empty()) {
                                   self.fixCardWithDetailID(self.rejectIDArray_.front());
                                   return;
                               }
                               showToastWithMessage(pf::retained(&self), "更新图片成功!");
                               self.requestData();
                           });
}

// Type 1 is the head photo and 2 the identity card, the same numbers that photoKey and imagePicked
// use.
void LeisureCardOrderDetailViewController::avatarTapped(const std::string& detailId, pf::ui::Size viewSize) {
    choosePhoto(detailId, 1, viewSize);
}

void LeisureCardOrderDetailViewController::icImgTapped(const std::string& detailId, pf::ui::Size viewSize) {
    choosePhoto(detailId, 2, viewSize);
}

void LeisureCardOrderDetailViewController::choosePhoto(const std::string& detailId, int type, pf::ui::Size viewSize) {
    // Remembers which photo was tapped before the picker opens, as its notification carries no id
    // of the application.
    currentDetailId_ = detailId;
    currentImageViewType_ = type;
    currentViewSize_ = viewSize;
    ImagePicker::showImagePicker(pf::retained(this), false);
}

void LeisureCardOrderDetailViewController::imagePicked(const pf::gfx::Image& image) {
    // Without an earlier tap on a photo there is no application to give the picture to.
    if (currentDetailId_.empty()) return;
    // The crop area has the shape of the photo view that was tapped.
    cropper_.open(image, currentViewSize_, kRejectedPhotoLimit,
                  pf::weakly(this, [id = currentDetailId_, type = currentImageViewType_](
                                       LeisureCardOrderDetailViewController& self, const pf::gfx::Image& photo) {
                      auto jpeg = pf::gfx::encodeJpeg(photo, 0.8);
                      // Returning before either map is touched keeps them in step: a photo that
                      // could not be encoded is neither shown as replaced nor counted as ready to
                      // send.
                      if (!jpeg) {
                          pf::log("leisure photo: not encoded: " + jpeg.error().message);
                          return;
                      }
                      (type == 2 ? self.icFixImageDict_ : self.avatarFixImageDict_)[id] = jpeg.value();
                      // The JPEG bytes are for the upload and the picture itself for display; the
                      // reload then draws it through `fixed`.
                      self.fixedPictures_[photoKey(id, type)] = photo;
                      self.reloadDetail();
                  }));
}

void LeisureCardOrderDetailViewController::locationPressed() {
    push<DeliveryAddress>(this, Route{"CustomCard", "AddressViewController"}, {},
                          [](LeisureCardOrderDetailViewController& self, const DeliveryAddress& picked) {
                              if (self.order_) chooseAddress(self.order_->orderId, picked);
                              // Rebuilds the model with the address just stored; the redraw must
                              // follow it.
                              self.update();
                              self.reloadDetail();
                          });
}

void LeisureCardOrderDetailViewController::paySuccess() {
    // Set before the request so that the model built from its reply already knows of the payment.
    isPaySuccess_ = true;
    requestData();
    // Uses the order already held, without waiting for the reply; if none has arrived, no share
    // screen opens.
    if (order_) push<ShareViewController>(pf::retained(this), {order_->setName});
}

// True lets the ordinary one-step back happen; false means that the screen has moved the stack
// itself.
bool LeisureCardOrderDetailViewController::navigationShouldPopOnBackButton() {
    auto nav = navigationController();
    if (!nav) return true;
    const auto& stack = nav->viewControllers();
    // The special way back is only for a detail opened on top of the confirmation, so that the
    // user does not land on that screen again. The size is tested first, since size() - 2 would
    // wrap around on a shorter stack.
    if (stack.size() < 2 || !std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(stack[stack.size() - 2]))
        return true;
    if (!model_.cardNumbers.empty()) {
        // For an existing card the stack is cut to its root without animation and the card list is
        // pushed from there, so the confirmation is no longer beneath it.
        nav->popToRootViewController(false);
        if (auto root = nav->topViewController()) push(root, Route{"LeisureCard", "CardListViewController"});
        return false;
    }
    // If the set list is in the stack the pop is done and the answer is false; if not, the
    // ordinary back is allowed, so the button still works.
    return !popToSetList(*this);
}

}  // namespace Townpass::leisure
