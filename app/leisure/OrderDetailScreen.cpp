// One leisure order as the server holds it: its outcome, where it goes, its set applications and what can be done
// with it (pay, update the photos the operator rejected, share). The rejected photos are taken again, cropped and
// sent application by application.
#include <algorithm>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/ListScreen.h"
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
std::string photoKey(const std::string& detailId, int type) { return detailId + (type == 2 ? "/id" : "/head"); }
}  // namespace

void LeisureCardOrderDetailViewController::loadView() {
    tableView_ = screenTable();
    tableView_->setDataSource(pf::retained(this));
    tableView_->setDelegate(pf::retained(this));
    tableView_->setBackgroundColor(pf::ui::Color::white(0.95));
    setView(tableView_);
    navigationItem().setTitle("订单详情");
}

void LeisureCardOrderDetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    currentDetailIndex_ = -1;
    requestData();
}

void LeisureCardOrderDetailViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    auto& center = pf::NotificationCenter::defaultCenter();
    paySuccess_ = center.subscribe(kPaySuccessNotification,
                                   pf::weakBind(this, &LeisureCardOrderDetailViewController::paySuccess));
    imagePicked_ = center.subscribe(
        kImagePickedNotification, pf::weakly(this, [](LeisureCardOrderDetailViewController& self, const pf::Notification& n) {
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
}

void LeisureCardOrderDetailViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    paySuccess_.reset();
    imagePicked_.reset();
    if (input_.refreshListWhenShown) input_.refreshListWhenShown(shouldRefreshOrderList_);
}

void LeisureCardOrderDetailViewController::requestData() {
    (void)call<OrderDetail>(*this, {input_.orderID}, {},
                            [](LeisureCardOrderDetailViewController& self, CallResult<OrderDetail> order) {
                                if (order) self.orderArrived(std::move(order).value());
                            });
}

void LeisureCardOrderDetailViewController::orderArrived(LeisureOrder order) {
    order_ = std::move(order);
    update();
    // An application still waiting for its photos stays listed once, whatever the replies repeat.
    for (const auto& id : model_.rejected)
        if (std::find(rejectIDArray_.begin(), rejectIDArray_.end(), id) == rejectIDArray_.end())
            rejectIDArray_.push_back(id);
    if (model_.banner) {
        const double w = tableView_->bounds().width() > 0 ? tableView_->bounds().width() : 320;
        auto banner = std::make_shared<pf::ui::View>(Rect{0, 0, w, 64});
        banner->setAccessibilityIdentifier("WarningCell");
        auto message = std::make_shared<pf::ui::Label>(Rect{15, 8, w - 30, 48});
        message->setAccessibilityIdentifier("statusLabel");
        message->setFont(pf::ui::Font::system(13));
        message->setNumberOfLines(3);
        message->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
        message->setTextColor(pf::ui::Color::rgb(0.318, 0.353, 0.396));
        message->setText(*model_.banner);
        if (isPaySuccess_) {
            banner->setBackgroundColor(pf::ui::Color::white(0.933));
        } else {
            // The rejected order's warning sits on a rounded plate of its own.
            auto plate = std::make_shared<pf::ui::View>(Rect{8, 4, w - 16, 56});
            plate->setBackgroundColor(pf::ui::Color::rgb(1.0, 0.95, 0.88));
            Animations::roundedCorners(plate, 4);
            banner->addSubview(plate);
        }
        banner->addSubview(message);
        tableView_->setTableHeaderView(banner);
    }
    tableView_->reloadData();
}

void LeisureCardOrderDetailViewController::update() {
    if (order_) model_ = detailModel(*order_, pf::env().get<AccountService>().orderAddress(), isPaySuccess_);
}

long LeisureCardOrderDetailViewController::numberOfRows(pf::ui::TableView&, long section) {
    if (!order_) return 0;
    return section == 1 ? static_cast<long>(model_.applications.size()) : 1;
}

std::optional<double> LeisureCardOrderDetailViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (!order_) return 0.0;
    if (ip.section == 0) return deliveryRowHeight(model_);
    if (ip.section == 2) return actionRowHeight(model_, isPaySuccess_);
    if (ip.row < 0 || ip.row >= static_cast<long>(model_.applications.size())) return 0.0;
    return applicationRowHeight(model_, model_.applications[ip.row], ip.row == currentDetailIndex_);
}

std::optional<double> LeisureCardOrderDetailViewController::heightForHeader(pf::ui::TableView&, long section) {
    return section == 0 && !model_.cardNumbers.empty() ? 44.0 : 0.0;
}

pf::ui::ViewPtr LeisureCardOrderDetailViewController::viewForHeader(pf::ui::TableView& table, long section) {
    if (section != 0 || model_.cardNumbers.empty()) return nullptr;
    return cardNumberHeader(model_.cardNumbers, table.bounds().width());
}

pf::ui::TableViewCellPtr LeisureCardOrderDetailViewController::cellForRow(pf::ui::TableView& table,
                                                                         const pf::ui::IndexPath& ip) {
    if (!order_) return std::make_shared<pf::ui::TableViewCell>();
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    if (ip.section == 0) {
        DeliveryCell d = deliveryCell(model_.delivery, w, 68,
                                      pf::weakBind(this, &LeisureCardOrderDetailViewController::locationPressed));
        auto& content = *d.cell->contentView();
        d.cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        auto orderStatus = std::make_shared<pf::ui::Label>(Rect{15, 10, w - 30, 22});
        orderStatus->setAccessibilityIdentifier("orderStatusLabel");
        orderStatus->setText(model_.statusText);
        orderStatus->setTextColor(themeColor());
        auto total = std::make_shared<pf::ui::Label>(Rect{15, 36, w - 30, 22});
        total->setAccessibilityIdentifier("totalLabel");
        total->setText(model_.goods);
        content.addSubview(orderStatus);
        content.addSubview(total);
        double remarkTop = 68;
        if (model_.delivery.shown) {
            remarkTop = 68 + 116;
            if (model_.delivery.tracking) {
                auto tracking = std::make_shared<pf::ui::Label>(Rect{15, remarkTop, w - 30, 22});
                tracking->setAccessibilityIdentifier("expressNumberLabel");
                tracking->setFont(pf::ui::Font::system(13));
                tracking->setText(*model_.delivery.tracking);
                content.addSubview(tracking);
                remarkTop += 30;
            }
        }
        auto remark = std::make_shared<pf::ui::TextField>(Rect{15, remarkTop, w - 30, 36});
        remark->setAccessibilityIdentifier("msgTF");
        remark->setPlaceholder("备注");
        remark->setText(model_.remark);
        remark->setEnabled(false);
        content.addSubview(remark);
        return d.cell;
    }
    if (ip.section == 1) {
        if (ip.row < 0 || ip.row >= static_cast<long>(model_.applications.size()))
            return std::make_shared<pf::ui::TableViewCell>();
        const ApplicationModel& item = model_.applications[ip.row];
        const std::string id = item.detailId;
        auto fixed = [this, &id](int type) -> std::optional<pf::gfx::Image> {
            auto it = fixedPictures_.find(photoKey(id, type));
            return it == fixedPictures_.end() ? std::nullopt : std::optional<pf::gfx::Image>(it->second);
        };
        ApplicationCell row = applicationCell(
            item, ip.row, item.rejected || ip.row == currentDetailIndex_, !model_.cardNumbers.empty(), w,
            pf::weakly(this, [](LeisureCardOrderDetailViewController& self, long r) {
                self.currentDetailIndex_ = r;
                self.tableView_->reloadData();
            }),
            pf::weakly(this, [](LeisureCardOrderDetailViewController& self) {
                self.currentDetailIndex_ = -1;
                self.tableView_->reloadData();
            }),
            fixed(1), fixed(2));
        if (item.rejected && row.warningView) {
            // A rejected application stays open, says why, and takes new photos on its pictures.
            row.hideDetailButton->setHidden(true);
            row.warningView->setHidden(false);
            auto warning = std::make_shared<pf::ui::Label>(row.warningView->bounds());
            warning->setAccessibilityIdentifier("warningLabel");
            warning->setFont(pf::ui::Font::system(11));
            warning->setTextColor(pf::ui::Color::red());
            warning->setText(model_.banner.value_or(kRejectedPhotoText));
            row.warningView->addSubview(warning);
            int type = 1;
            for (const auto& image : {row.avatarImgView, row.icImgView}) {
                for (const auto& old : std::vector(image->gestureRecognizers())) image->removeGestureRecognizer(old);
                image->setUserInteractionEnabled(true);
                image->setAccessibilityLabel(type == 1 ? "更换头像照片" : "更换身份证照片");
                image->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
                    pf::weakly(this, [id, type](LeisureCardOrderDetailViewController& self, pf::ui::GestureRecognizer& tap) {
                        const auto tapped = tap.view();
                        self.photoTapped(id, type, tapped ? tapped->frame().size : pf::ui::Size{});
                    })));
                ++type;
            }
        }
        return row.cell;
    }
    const OrderAction action = model_.action;
    PaymentCell p = paymentCell(model_.totalFen, action == OrderAction::UpdatePhotos ? "更新照片" : "支 付",
                                pf::weakBind(this, &LeisureCardOrderDetailViewController::payButtonPressed), w, false);
    p.payButton->setHidden(action != OrderAction::Pay && action != OrderAction::UpdatePhotos);
    if (action == OrderAction::Share) {
        const double h = actionRowHeight(model_, isPaySuccess_);
        auto share = std::make_shared<pf::ui::Button>(Rect{15, h - 80, w - 30, 60});
        share->setAccessibilityIdentifier("shareButton");
        share->setTag(kShareButtonTag);
        share->setTitle(std::string("分享给朋友"));
        share->setTitleColor(pf::ui::Color::white());
        share->setBackgroundColor(themeColor());
        Animations::roundedCorners(share);
        share->addAction(pf::weakBind(this, &LeisureCardOrderDetailViewController::payButtonPressed));
        p.cell->contentView()->addSubview(share);
    }
    return p.cell;
}

void LeisureCardOrderDetailViewController::payButtonPressed() {
    if (!order_) return;
    if (isPaySuccess_) {
        shareLeisureCard(pf::retained(this));
        return;
    }
    if (model_.status == OrderStatus::Unpaid) {
        if (!model_.payTo) {
            loadMessage("请选择收货地址");
            return;
        }
        auto pay = pf::weakly(this, [](LeisureCardOrderDetailViewController& self) {
            if (self.order_)
                pf::env().get<PaymentService>().payLeisureOrder(leisurePayment(*self.order_, self.model_, self.model_.remark));
        });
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
    for (const auto& id : rejectIDArray_) {
        if (!avatarFixImageDict_.count(id) || !icFixImageDict_.count(id)) {
            loadMessage("请修正全部有问题图片");
            return;
        }
    }
    fixCardWithDetailID(rejectIDArray_.front());
}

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
                               if (!sent) return;
                               std::erase(self.rejectIDArray_, detailId);
                               self.avatarFixImageDict_.erase(detailId);
                               self.icFixImageDict_.erase(detailId);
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

void LeisureCardOrderDetailViewController::photoTapped(const std::string& detailId, int type,
                                                       pf::ui::Size viewSize) {
    currentDetailId_ = detailId;
    currentImageViewType_ = type;
    currentViewSize_ = viewSize;
    ImagePicker::showImagePicker(pf::retained(this), false);
}

void LeisureCardOrderDetailViewController::imagePicked(const pf::gfx::Image& image) {
    if (currentDetailId_.empty()) return;
    // The crop area has the shape of the photo view that was tapped.
    cropper_.open(image, currentViewSize_, kRejectedPhotoLimit,
                  pf::weakly(this, [id = currentDetailId_, type = currentImageViewType_](
                                       LeisureCardOrderDetailViewController& self, const pf::gfx::Image& photo) {
                      auto jpeg = pf::gfx::encodeJpeg(photo, 0.8);
                      if (!jpeg) {
                          pf::log("leisure photo: not encoded: " + jpeg.error().message);
                          return;
                      }
                      (type == 2 ? self.icFixImageDict_ : self.avatarFixImageDict_)[id] = jpeg.value();
                      self.fixedPictures_[photoKey(id, type)] = photo;
                      self.tableView_->reloadData();
                  }));
}

void LeisureCardOrderDetailViewController::locationPressed() {
    push<DeliveryAddress>(this, Route{"CustomCard", "AddressViewController"}, {},
                          [](LeisureCardOrderDetailViewController& self, const DeliveryAddress&) {
                              self.update();
                              self.tableView_->reloadData();
                          });
}

void LeisureCardOrderDetailViewController::paySuccess() {
    isPaySuccess_ = true;
    requestData();
    if (order_) push<ShareViewController>(pf::retained(this), {order_->setName});
}

bool LeisureCardOrderDetailViewController::navigationShouldPopOnBackButton() {
    auto nav = navigationController();
    if (!nav) return true;
    const auto& stack = nav->viewControllers();
    if (stack.size() < 2 || !std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(stack[stack.size() - 2]))
        return true;
    if (!model_.cardNumbers.empty()) {
        nav->popToRootViewController(false);
        if (auto root = nav->topViewController()) push(root, Route{"LeisureCard", "CardListViewController"});
        return false;
    }
    return !popToSetList(*this);
}

}  // namespace Townpass::leisure
