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
    tableView = screenTable();
    tableView->setDataSource(std::dynamic_pointer_cast<pf::ui::TableViewDataSource>(pf::retained(this)));
    tableView->setDelegate(std::dynamic_pointer_cast<pf::ui::TableViewDelegate>(pf::retained(this)));
    tableView->setBackgroundColor(pf::ui::Color::white(0.95));
    setView(tableView);
    navigationItem().setTitle("订单详情");
}

void LeisureCardOrderDetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    currentDetailIndex = -1;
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
    if (input.refreshListWhenShown) input.refreshListWhenShown(shouldRefreshOrderList);
}

void LeisureCardOrderDetailViewController::requestData() {
    (void)call<OrderDetail>(*this, {input.orderID}, {},
                            [](LeisureCardOrderDetailViewController& self, const CallResult<OrderDetail>& order) {
                                if (!order) return;
                                self.dataDict = order.value();
                                self.checkIfShouldShowAddress();
                            });
}

void LeisureCardOrderDetailViewController::checkIfShouldShowAddress() {
    if (!dataDict) return;
    state = orderState(*dataDict);
    // An application still waiting for its photos stays listed once, whatever the replies repeat.
    for (const auto& id : state.rejected)
        if (std::find(rejectIDArray.begin(), rejectIDArray.end(), id) == rejectIDArray.end()) rejectIDArray.push_back(id);
    statusStr = bannerText(*dataDict, state, isPaySuccess);
    if (statusStr) {
        const double w = tableView->bounds().width() > 0 ? tableView->bounds().width() : 320;
        auto banner = std::make_shared<pf::ui::View>(Rect{0, 0, w, 64});
        banner->setAccessibilityIdentifier("WarningCell");
        auto message = std::make_shared<pf::ui::Label>(Rect{15, 8, w - 30, 48});
        message->setAccessibilityIdentifier("statusLabel");
        message->setFont(pf::ui::Font::system(13));
        message->setNumberOfLines(3);
        message->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
        message->setTextColor(pf::ui::Color::rgb(0.318, 0.353, 0.396));
        message->setText(*statusStr);
        if (isPaySuccess) {
            banner->setBackgroundColor(pf::ui::Color::white(0.933));
        } else {
            // The rejected order's warning sits on a rounded plate of its own.
            auto plate = std::make_shared<pf::ui::View>(Rect{8, 4, w - 16, 56});
            plate->setBackgroundColor(pf::ui::Color::rgb(1.0, 0.95, 0.88));
            Animations::roundedCorners(plate, 4);
            banner->addSubview(plate);
        }
        banner->addSubview(message);
        tableView->setTableHeaderView(banner);
    }
    updateDelivery();
    tableView->reloadData();
}

void LeisureCardOrderDetailViewController::updateDelivery() {
    if (!dataDict) return;
    isAddressOK = false;
    if (!state.shouldShowAddress) {
        addressDict = Delivery{};
        isAddressOK = true;
    } else if (const auto& picked = pf::env().get<AccountService>().orderAddress()) {
        addressDict = deliveryFromAddress(*picked);
        isAddressOK = true;
    } else {
        addressDict = deliveryFromOrder(*dataDict);
        isAddressOK = !addressDict.receiver.empty();
    }
    totalMoney = detailTotal(*dataDict, addressDict.postage);
}

long LeisureCardOrderDetailViewController::numberOfRows(pf::ui::TableView&, long section) {
    if (!dataDict) return 0;
    return section == 1 ? static_cast<long>(setItems(*dataDict).size()) : 1;
}

std::optional<double> LeisureCardOrderDetailViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (!dataDict) return 0.0;
    if (ip.section == 0) return deliveryRowHeight(*dataDict, state);
    if (ip.section == 2) return actionRowHeight(*dataDict, isPaySuccess);
    const auto items = setItems(*dataDict);
    if (ip.row < 0 || ip.row >= static_cast<long>(items.size())) return 0.0;
    return applicationRowHeight(items[ip.row], ip.row == currentDetailIndex, state);
}

std::optional<double> LeisureCardOrderDetailViewController::heightForHeader(pf::ui::TableView&, long section) {
    return section == 0 && !state.cardNumberStr.empty() ? 44.0 : 0.0;
}

pf::ui::ViewPtr LeisureCardOrderDetailViewController::viewForHeader(pf::ui::TableView& table, long section) {
    if (section != 0 || state.cardNumberStr.empty()) return nullptr;
    return cardNumberHeader(state.cardNumberStr, table.bounds().width());
}

pf::ui::TableViewCellPtr LeisureCardOrderDetailViewController::cellForRow(pf::ui::TableView& table,
                                                                         const pf::ui::IndexPath& ip) {
    if (!dataDict) return std::make_shared<pf::ui::TableViewCell>();
    const pf::Dict& order = *dataDict;
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    const std::string status = text(order, "status");
    if (ip.section == 0) {
        DeliveryCell d = deliveryCell(w, 68, pf::weakBind(this, &LeisureCardOrderDetailViewController::locationPressed));
        auto& content = *d.cell->contentView();
        d.cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        auto orderStatus = std::make_shared<pf::ui::Label>(Rect{15, 10, w - 30, 22});
        orderStatus->setAccessibilityIdentifier("orderStatusLabel");
        orderStatus->setText(text(order, "orderStatus"));
        orderStatus->setTextColor(themeColor());
        auto total = std::make_shared<pf::ui::Label>(Rect{15, 36, w - 30, 22});
        total->setAccessibilityIdentifier("totalLabel");
        total->setText("￥" + yuanText(fenOf(text(order, "setsTotal")) - fenOf(text(order, "salesTotal")) +
                                      fenOf(text(order, "materialTotal"))));
        content.addSubview(orderStatus);
        content.addSubview(total);
        double remarkTop = 68;
        if (!state.shouldShowAddress) {
            for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{d.nameLabel, d.phoneLabel, d.addrLabel1,
                                                                        d.addrLabel2, d.expressLabel, d.addressButton})
                v->setHidden(true);
        } else {
            fillDelivery(d, order);
            const bool shipped = status == "3";
            d.expressLabel->setText((shipped ? text(order, "trackingName") : std::string("快递")) +
                                    yuanText(fenOf(addressDict.postage)) + "元");
            remarkTop = 68 + 116;
            if (shipped) {
                auto tracking = std::make_shared<pf::ui::Label>(Rect{15, remarkTop, w - 30, 22});
                tracking->setAccessibilityIdentifier("expressNumberLabel");
                tracking->setFont(pf::ui::Font::system(13));
                tracking->setText("运单号：" + text(order, "trackingNo"));
                content.addSubview(tracking);
                remarkTop += 30;
            }
            d.addressButton->setHidden(status != "0");
        }
        auto remark = std::make_shared<pf::ui::TextField>(Rect{15, remarkTop, w - 30, 36});
        remark->setAccessibilityIdentifier("msgTF");
        remark->setPlaceholder("备注");
        remark->setText(text(order, "remark"));
        remark->setEnabled(false);
        content.addSubview(remark);
        return d.cell;
    }
    if (ip.section == 1) {
        const auto items = setItems(order);
        if (ip.row < 0 || ip.row >= static_cast<long>(items.size())) return std::make_shared<pf::ui::TableViewCell>();
        const pf::Dict& item = items[ip.row];
        const std::string id = text(item, "detailId");
        const bool rejected = pf::text::integerValue(text(item, "cardStatus")) == 6;
        auto fixed = [this, &id](int type) -> std::optional<pf::gfx::Image> {
            auto it = fixedPictures.find(photoKey(id, type));
            return it == fixedPictures.end() ? std::nullopt : std::optional<pf::gfx::Image>(it->second);
        };
        ApplicationCell row = applicationCell(
            item, ip.row, rejected || ip.row == currentDetailIndex, !state.cardNumberStr.empty(), w,
            pf::weakly(this, [](LeisureCardOrderDetailViewController& self, long r) {
                self.currentDetailIndex = r;
                self.tableView->reloadData();
            }),
            pf::weakly(this, [](LeisureCardOrderDetailViewController& self) {
                self.currentDetailIndex = -1;
                self.tableView->reloadData();
            }),
            fixed(1), fixed(2));
        if (rejected && row.warningView) {
            // A rejected application stays open, says why, and takes new photos on its pictures.
            row.hideDetailButton->setHidden(true);
            row.warningView->setHidden(false);
            auto warning = std::make_shared<pf::ui::Label>(row.warningView->bounds());
            warning->setAccessibilityIdentifier("warningLabel");
            warning->setFont(pf::ui::Font::system(11));
            warning->setTextColor(pf::ui::Color::red());
            warning->setText(statusStr.value_or(kRejectedPhotoText));
            row.warningView->addSubview(warning);
            int type = 1;
            for (const auto& image : {row.avatarImgView, row.icImgView}) {
                for (const auto& old : std::vector(image->gestureRecognizers())) image->removeGestureRecognizer(old);
                image->setUserInteractionEnabled(true);
                image->setAccessibilityLabel(type == 1 ? "更换头像照片" : "更换身份证照片");
                image->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
                    pf::weakly(this, [id, type](LeisureCardOrderDetailViewController& self, pf::ui::GestureRecognizer&) {
                        self.photoTapped(id, type);
                    })));
                ++type;
            }
        }
        return row.cell;
    }
    const OrderAction action = orderAction(order, state, isPaySuccess);
    PaymentCell p = paymentCell(totalMoney, action == OrderAction::UpdatePhotos ? "更新照片" : "支 付",
                                pf::weakBind(this, &LeisureCardOrderDetailViewController::payButtonPressed), w, false);
    p.payButton->setHidden(action != OrderAction::Pay && action != OrderAction::UpdatePhotos);
    if (action == OrderAction::Share) {
        const double h = actionRowHeight(order, isPaySuccess);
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
    if (!dataDict) return;
    if (isPaySuccess) {
        shareLeisureCard(pf::retained(this));
        return;
    }
    const std::string status = text(*dataDict, "status");
    if (status == "0") {
        if (!isAddressOK) {
            loadMessage("请选择收货地址");
            return;
        }
        auto pay = pf::weakly(this, [](LeisureCardOrderDetailViewController& self) {
            if (!self.dataDict) return;
            const Delivery& d = self.addressDict;
            pf::env().get<PaymentService>().payLeisureOrder({paymentTypeFor(self.totalMoney), *self.dataDict,
                                                             d.receiver, d.address, d.phone, d.postage,
                                                             text(*self.dataDict, "remark")});
        });
        if (state.cardNumberStr.empty()) {
            pay();
            return;
        }
        const auto items = setItems(*dataDict);
        loadMessage("您正在开通" + (items.empty() ? std::string() : text(items.front(), "setName")) + ",卡号为:\n" +
                        state.cardNumberStr + "\n请认真核对卡号,一旦订单支付成功，将无法修改卡号。",
                    "取消", {}, "支付", pay);
        return;
    }
    if (status != "6" || rejectIDArray.empty()) return;
    for (const auto& id : rejectIDArray) {
        if (!avatarFixImageDict.count(id) || !icFixImageDict.count(id)) {
            loadMessage("请修正全部有问题图片");
            return;
        }
    }
    fixCardWithDetailID(rejectIDArray.front());
}

void LeisureCardOrderDetailViewController::fixCardWithDetailID(const std::string& detailId) {
    auto head = avatarFixImageDict.find(detailId);
    auto id = icFixImageDict.find(detailId);
    if (head == avatarFixImageDict.end() || id == icFixImageDict.end()) return;
    showLoadingView(std::string("正在更新订单照片..."), false);
    (void)call<CardReject>(*this, {detailId, head->second, id->second}, {},
                           [detailId](LeisureCardOrderDetailViewController& self, const CallResult<CardReject>& sent) {
                               hideLoadingView();
                               // Whatever came back, the order list beneath shows the order as it now is.
                               if (sent || sent.error().replied()) self.shouldRefreshOrderList = true;
                               if (!sent) return;
                               std::erase(self.rejectIDArray, detailId);
                               self.avatarFixImageDict.erase(detailId);
                               self.icFixImageDict.erase(detailId);
                               self.fixedPictures.erase(photoKey(detailId, 1));
                               self.fixedPictures.erase(photoKey(detailId, 2));
                               if (!self.rejectIDArray.empty()) {
                                   self.fixCardWithDetailID(self.rejectIDArray.front());
                                   return;
                               }
                               showToastWithMessage(pf::retained(&self), "更新图片成功!");
                               self.requestData();
                           });
}

void LeisureCardOrderDetailViewController::photoTapped(const std::string& detailId, int type) {
    currentDetailId_ = detailId;
    currentImageViewType_ = type;
    ImagePicker::showImagePicker(pf::retained(this), false);
}

void LeisureCardOrderDetailViewController::imagePicked(const pf::gfx::Image& image) {
    if (currentDetailId_.empty()) return;
    // The crop area has the shape of the photo's place on the card: the applicant's portrait, the card's landscape.
    const pf::ui::Size shape = currentImageViewType_ == 2 ? pf::ui::Size{85.6, 54} : pf::ui::Size{3, 4};
    cropper_.open(image, shape, kRejectedPhotoLimit,
                  pf::weakly(this, [id = currentDetailId_, type = currentImageViewType_](
                                       LeisureCardOrderDetailViewController& self, const pf::gfx::Image& photo) {
                      auto jpeg = pf::gfx::encodeJpeg(photo, 0.8);
                      if (!jpeg) {
                          pf::log("leisure photo: not encoded: " + jpeg.error().message);
                          return;
                      }
                      (type == 2 ? self.icFixImageDict : self.avatarFixImageDict)[id] = jpeg.value();
                      self.fixedPictures[photoKey(id, type)] = photo;
                      self.tableView->reloadData();
                  }));
}

void LeisureCardOrderDetailViewController::locationPressed() {
    push<DeliveryAddress>(this, Route{"CustomCard", "AddressViewController"}, {},
                          [](LeisureCardOrderDetailViewController& self, const DeliveryAddress&) {
                              self.updateDelivery();
                              self.tableView->reloadData();
                          });
}

void LeisureCardOrderDetailViewController::paySuccess() {
    isPaySuccess = true;
    requestData();
    if (dataDict) push<ShareViewController>(pf::retained(this), {*dataDict});
}

bool LeisureCardOrderDetailViewController::navigationShouldPopOnBackButton() {
    auto nav = navigationController();
    if (!nav) return true;
    const auto& stack = nav->viewControllers();
    if (stack.size() < 2 || !std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(stack[stack.size() - 2]))
        return true;
    if (!state.cardNumberStr.empty()) {
        nav->popToRootViewController(false);
        if (auto root = nav->topViewController()) push(root, Route{"LeisureCard", "CardListViewController"});
        return false;
    }
    return !popToSetList(*this);
}

}  // namespace Townpass::leisure
