// The card mall and the card orders: the mall's home (the cards on sale in a two-column grid under the type tabs
// and the sort choice, paged), a card's detail (its faces in the image player, the quantity within the stock, the
// top-up, the description), the order form for a mall card or an own design (address, quantity, top-up, postage,
// totals, message, publication), and the order's confirmation (payment, and the status asked of the server until
// it says paid). The action codes: CARD (a card's detail by the link's identifier, else the mall), CARDPRODUCT (the
// works, only without an identifier), USERCARDPRODUCT (the drafts), DIYCARD (the designer).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/diy_card/MallMethods.h"
#include "app/diy_card/OrderModels.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_player.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace Townpass::diy_card {

// Asks for the mall's base information and, once it is stored (kCardShopBaseUpdatedNotification is posted), for
// the top-up amounts (kCardTopupUpdatedNotification once stored); a refused or failed first request leaves both stored values as they were.
void requestCardShopBaseInfo(const std::shared_ptr<pf::ui::ViewController>& shownOn = nullptr);
// True for a signed-in user; otherwise the question whether to sign in ("登录" opens the sign-in screen), and false.
bool checkLogin(const pf::ui::ViewControllerPtr& screen);

// ---- the mall's home

class ShopViewController : public TNViewController, public PagedGridScreen<MallCard> {
public:
    ShopViewController() : PagedGridScreen(0) { list().setEndsOnEmptyPage(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool skipsEmptyTableCheck() const override { return true; }

protected:
    // The grid's tiles: width (screen width - 4) / 2, height width * 224 / 369 + 72.
    pf::ui::Size itemSize() const override;
    void drawTile(pf::ui::View& tile, const MallCard& card, pf::ui::Size size) override;
    void didSelectItem(const MallCard& card) override;

private:
    void updateLayout();
    void requestData();
    void cardShopBaseInfoUpdated();
    void diyPressed();
    void orderListPressed();

    std::string cardType_, sorting_;
    bool listed_ = false;  // a list of cards was asked for: an appearance pulls its first page again
    std::shared_ptr<GXOptionMenu> optionView_;
    pf::Subscription baseUpdated_, orientation_;
};

// ---- a card's detail

class CardDetailViewController : public TNViewController,
                                 public DetailScreen,
                                 public pf::ui::ImagePlayerDelegate,
                                 public pf::ui::WebViewDelegate {
public:
    struct Input {
        std::string cardID;
        bool isNew = false, isLimit = false;
    };
    CardDetailViewController() = default;
    explicit CardDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void requestCardDetailData();
    void minusQty();
    void plusQty();
    void selectPressed();
    void topupPressed();
    void submitPressed();

    long numberOfItems(pf::ui::ImagePlayer&) override;
    void loadImageForItem(pf::ui::ImagePlayer&, pf::ui::ImageView& imageView, long index) override;
    void didTapItem(pf::ui::ImagePlayer&, long index) override;
    void didScrollToItem(pf::ui::ImagePlayer&, long index) override;

    // The description page: each load shows the loading indicator; the finished page is measured, and measured
    // again at each new width, and the row takes its height.
    bool shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) override;
    void didFinishLoad(pf::ui::WebView& webView) override;
    void measureDescription(bool loaded);
    void didFailLoad(pf::ui::WebView&, const pf::Error&) override;

    // The card its opener asked for.
    const Input& input() const { return input_; }

protected:
    // The faces, the rows under them, then the description as high as its text.
    void fillDetail(DetailView& detail) override;

private:
    const Input input_{};
    std::optional<CardProduct> dataDict_;
    long selectedIndex_ = -1;
    // What the person chose, kept here and shown again by every layout: the quantity, the face turned to, the top-up.
    long quantity_ = 1;
    long shownFace_ = 0;
    std::string topup_ = "0";
    std::string cardPicUTLStr_;
    std::shared_ptr<pf::ui::ImagePlayer> imagePlayer_;
    std::shared_ptr<pf::ui::Button> buyButton_, selectionButton_;
    std::shared_ptr<pf::ui::TextField> qtyTF_;
    std::shared_ptr<pf::ui::Label> topupLabel_, currentCardNameLbl_;
    std::shared_ptr<pf::ui::ImageView> selectImgView_;  // whether the face shown is the one chosen
    std::shared_ptr<pf::ui::PageControl> pageControl_;
    std::shared_ptr<pf::ui::WebView> webView_;  // the description, kept while the screen shows
    float webViewHeight_ = -1;                  // the description's measured height; -1 until measured
    double webViewWidth_ = 0;                   // the width it was measured at
};

// ---- the order form

class OrderViewController : public TNViewController, public DetailScreen {
public:
    // A mall card from its detail, or (isFromMall false) the design the preview shows, with its template reference.
    struct Input {
        bool isFromMall = false;
        std::optional<pf::Dict> refDict;
        std::string qty = "1", topup, cardPicUTLStr, cardID, cardPicID, cardName, mallCardPrice, mallPostType,
                    mallPostFee, stock;
        std::vector<std::string> topUpArray;
    };
    OrderViewController() = default;
    explicit OrderViewController(Input given)
        : input_(std::move(given)), refDict_(input_.refDict), qty_(input_.qty), topup_(input_.topup) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void minusQty();
    void plusQty();
    void topupPressed();
    void leaveMsgPressed();
    // The message editor's buttons: the text kept, or no message.
    void msgConfirmPressed(const std::string& text);
    void msgCancelPressed();
    void publicSwitchPressed();
    void publicPressed();
    void freePublicPressed();
    void readDeclarePressed();
    // The disclaimer page of the operator's server.
    void declarePressed();
    void submitPressed();
    // What the form shows now, as last worked out from what is stored and chosen.
    const OrderFormModel& model() const { return model_; }

protected:
    // The card, the address, the rows from quantity to message, the amounts and the publication, each a plate.
    void fillDetail(DetailView& detail) override;

private:
    const Input input_{};
    std::optional<pf::Dict> refDict_;
    std::string qty_, topup_, msg_;
    std::optional<std::string> productPrice_;
    bool isFreePublic_ = false, publishing_ = false, declareAccepted_ = true;
    bool submitted_ = false;  // its order was sent: the form sends no other
    std::shared_ptr<pf::ui::Button> submitButton_;
    std::shared_ptr<pf::ui::TextField> productNameTF_;
    OrderFormFacts facts() const;
    // Works the model out again and draws it.
    void refresh();
    pf::Result<OrderDelivery> delivery() const;
    // "正在提交订单..." over the form, touches blocked, until the reply.
    static void showBlackLoadingView();
    void submitMall();
    void submitDiy(const std::string& price);
    // Sends the design order whose picture and design file were read (submitDiy).
    void sendDiy(const DiyOrderSubmit::Request& request);
    void succeeded(const CardOrderRecord& order);
    OrderFormModel model_;
    pf::ui::Image cardPicture_;
    pf::Subscription baseUpdated_, topupUpdated_;
};

// ---- the order's confirmation

class OrderConfirmViewController : public TNViewController {
public:
    struct Input {
        CardOrderRecord dataDict;
    };
    OrderConfirmViewController() = default;
    explicit OrderConfirmViewController(Input given) : input_(std::move(given)), dataDict_(input_.dataDict) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // "付     款" for a payable order; "再次定制" for a DIY order that is not: the working draft is kept as a named
    // draft and the order's design is opened in the designer.
    void payButtonPressed();
    void backPressed();
    // The card's picture full screen, rounded and turned upright.
    void imagePressed();
    // The handset is back (from the payment application, or from anywhere while a payment is open): the payment's
    // outcome is checked with the server.
    void appWillEnterForground();
    void checkOrderStatus();
    // A payment open on this order is settled with the server: after a return or a success by the checks each second
    // (then the question), after a failure by one check.
    void settlePayment();
    // The order is paid, as the server said or the user answered: the orders of its kind (a design's, else the card
    // orders) on the fourth tab.
    void paySuccessHandler();
    // The order's status asked for again and shown as the server says it (after a payment the server refused, as one
    // paid meanwhile: the screen said 等待付款 while the server said paid).
    void refreshStatus();

    // The order as last told by the server (its status follows the checks).
    const CardOrderRecord& order() const { return dataDict_; }

private:
    const Input input_{};
    CardOrderRecord dataDict_;
    std::shared_ptr<pf::ui::Button> payButton_;
    std::shared_ptr<pf::ui::Label> statusLabel_;
    void show();
    std::weak_ptr<pf::ui::ImageView> imgView;
    void makePayButton();
    void designAgain();
    pf::Subscription foreground_;
    std::vector<pf::Subscription> answers_;  // the payment application's answers, the network back
    pf::ScheduledTask recheck_;
    std::weak_ptr<pf::ui::AlertView> question_;  // 请选择需要的操作, while it is asked
    bool serverSaidPaid_ = false;  // the last status check found the order paid
    // The payment of this order as the screen knows it: none open, open (handed over, or answered paid: the server
    // must say paid), or answered failed (the server is asked once whether it has it paid all the same).
    enum class Payment { None, Open, AnsweredFailed };
    Payment payment_ = Payment::None;
    // A payment application was handed this order (the payment's stamp) or a payment of it is open.
    bool paymentStarted() const;
    void checkOnce();
    void checkFailed(const CallError& error);
    // The server's status other than "1": paid goes on to the orders, any other is shown.
    void settled(const std::string& code);
};

// The card mall screens and the designer's (registerDesigner), and their action codes.
void registerDiyCard(Townpass::Routes& routes);

}  // namespace Townpass::diy_card
