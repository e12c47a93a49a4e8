// The leisure annual card: the set list (the action code YEARCARD), a set's detail with its purchase choice, the new
// card's face, the redeem-code entry, the set order form in its two steps (the applicant with two photos, then the
// discounts and the total, ending in the cart or the order), the photo requirements page and the purchase success
// page with the share sheet. The card list's picks reach the old-card check through the leisure service
// (`LeisureService::checkCard`), which the registration puts into the environment.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/QuarnTextField.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/image.h"
#include "platform/services/media_capture.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace Townpass::leisure {

// ---- the set list

// The set list's entrance to the user's cards, above the sets.
inline constexpr const char* kMyCardsEntryTitle = "我的城市卡 · 开通续费年卡 >";

class LeisureTravelViewController : public pf::ui::ViewController, public PagedListScreen<LeisureSet> {
public:
    using Input = LeisureSetListInput;
    LeisureTravelViewController() : PagedListScreen(0, Paging::OnePage) {}
    explicit LeisureTravelViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void orderPressed();
    void cartPressed();
    // The user's cards with their leisure sets (the card list, to renew a set, rename or delete a card).
    void cardListPressed();
    // The cart badge: the number of applications in the signed-in user's cart, none when it is empty.
    void updateCartCount();
    void openDetail(const LeisureSet& set, bool animated);

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const LeisureSet& set, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const LeisureSet& set, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::shared_ptr<pf::ui::BadgeView> badgeView_;
};

// The sign-in gate of the leisure buttons that need a signed-in user (the orders, the cart, the form's two foot
// buttons): true when one is signed in; otherwise the user is asked ("您需要登录来继续操作", then 登录 opens the
// sign-in screen) and the answer is false.
bool signedInOrAsked(const pf::ui::ViewControllerPtr& screen);

// The first set list on the navigation stack, or null.
std::shared_ptr<LeisureTravelViewController> setListOn(const pf::ui::NavigationController& nav);

// The cart: the applications the signed-in user saved and has not ordered (set, applicant and the amount as the
// form priced it). Each can be ordered as it was saved, its confirmation following, or deleted.
class PromotionCartViewController : public pf::ui::ViewController, public PagedListScreen<CartApplication> {
public:
    PromotionCartViewController() : PagedListScreen(0, Paging::OnePage) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    std::optional<EmptyTableContent> emptyTableContent() override;

    // Sends the saved application as an order (its photos, face and discounts as saved); once the server has it the
    // row leaves the cart and the order's confirmation opens.
    void payItem(const CartApplication& row);
    void deleteItem(const CartApplication& row);
    void reloadItems();

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const CartApplication& row,
                                     const pf::ui::IndexPath& ip) override;
};

// ---- a set's detail and the purchase choice

class LeisureCardSetDetailViewController : public pf::ui::ViewController, public pf::ui::WebViewDelegate {
public:
    using Input = LeisureSetDetailInput;
    LeisureCardSetDetailViewController() = default;
    explicit LeisureCardSetDetailViewController(Input given) : input_(std::move(given)), dataDict_(input_.dataDict) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void showSet();
    // Buys the set as its "sellFlag" says: "1" on a card, "2" with a redeem code; any other value does nothing.
    void nextButtonPressed();
    void sharePressed();

    // The description's page: each load shows the loading indicator; the first finished load measures the page's
    // height, which the description then takes.
    bool shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) override;
    void didFinishLoad(pf::ui::WebView& web) override;
    void didFailLoad(pf::ui::WebView&, const pf::Error&) override;

private:
    void layoutDescription();
    // Past a scroll of 145 points a floating 我要办理 lies under the bar, on the window; back above, it goes.
    void updateFloatingButton();
    void removeFloatingButton();

    const Input input_{};
    LeisureSet dataDict_;
    std::shared_ptr<pf::ui::Button> floatingButton_;
    std::shared_ptr<pf::ui::ScrollView> scrollView_;
    std::shared_ptr<pf::ui::ImageView> imgView_;
    std::shared_ptr<pf::ui::Label> cardSetLabel_, cardSetPriceLabel_, infoLabel_;
    std::shared_ptr<pf::ui::Button> nextButton_;
    std::shared_ptr<pf::ui::WebView> webView_;
    float detailHeight_ = 0;  // the page's measured height; 0 until measured
};

// The purchase choice: a new card (straight to the order form, or through its face first when no redeem code pays
// the set) or one of the user's cards (the card list picks it).
class CardSetOperationsVC : public pf::ui::ViewController {
public:
    struct Input {
        LeisureSet dataDict;
        RedeemRecord redeemCodeDict;
    };
    CardSetOperationsVC() = default;
    explicit CardSetOperationsVC(Input given) : input_(std::move(given)) {}
    void loadView() override;

    void newCardPressed();
    void cardFacePressed();
    void existingCardPressed();

private:
    const Input input_{};
};

// ---- the new card's face

// A row of the faces' grid: a card type's heading, or up to two of its faces side by side.
struct FaceGridRow {
    std::size_t group = 0;
    std::string heading;             // a heading row: the card type
    std::vector<std::size_t> faces;  // a row of faces: their places in the group
};
// The grid's rows for `groups`: each group's heading, then its faces two to a row.
std::vector<FaceGridRow> faceGridRows(const std::vector<CardFaceGroup>& groups);

// The faces on offer by card type, two to a row, one chosen; the pull asks for them again and shows the reply in
// place of what was shown. Confirming opens the order form with the chosen face, or, opened from an order form
// (`isFromCardSetOrder`), hands the face back and goes.
class SelectNewCardViewController : public pf::ui::ViewController,
                                    public PagedListScreen<FaceGridRow>,
                                    public HandsBack<CardFace> {
public:
    struct Input {
        LeisureSet dataDict;
        RedeemRecord redeemCodeDict;
        bool isFromCardSetOrder = false;
    };
    SelectNewCardViewController() : PagedListScreen(0, Paging::OnePage) {}
    explicit SelectNewCardViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const FaceGridRow& row,
                                     const pf::ui::IndexPath& ip) override;

private:
    void choose(std::size_t group, std::size_t item);
    void selectCardAndSubmit();

    const Input input_{};
    std::vector<CardFaceGroup> groups_;
    std::optional<std::pair<std::size_t, std::size_t>> selected_;
    std::optional<CardFace> cardInfoDict_;
};

// ---- the redeem code

class RedeemCodeViewController : public pf::ui::ViewController {
public:
    struct Input {
        LeisureSet dataDict;
        bool isFromCardList = false;
        std::string cardNumber;
    };
    RedeemCodeViewController() = default;
    explicit RedeemCodeViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The lock-out's state on the field and the hint.
    void updateUI();
    // A complete code (19 characters) goes to the server's check.
    void redeemCodeInputDone();
    // The price test of a confirmed code: worth exactly the set's price, or refused (and counted as a failure).
    void checkCodeValid();
    void nextPressed();

private:
    void recordFailure();

    const Input input_{};
    std::optional<RedeemRecord> redeemCodeDict_;
    bool isRedeemCodeAvilable_ = false;
    std::shared_ptr<QuarnTextField> txtRedeemCode_;
    std::shared_ptr<pf::ui::Label> infoTF_;
    std::shared_ptr<pf::ui::Button> nextButton_;
};

// ---- photos

// A crop editor laid over the whole window with its toolbar (" 取消", the hint, "确定 "): a picked picture is cropped
// to the shape of the photo's view and scaled so that neither side exceeds the limit, then handed to `done`. The
// editor and its toolbar leave the window when the cropper goes.
class PhotoCropper {
public:
    using Done = std::function<void(const pf::gfx::Image& photo)>;
    PhotoCropper() = default;
    PhotoCropper(const PhotoCropper&) = delete;
    PhotoCropper& operator=(const PhotoCropper&) = delete;
    ~PhotoCropper();

    bool isOpen() const { return editor_ != nullptr; }
    // Nothing when an editor is open already or there is no window.
    void open(const pf::gfx::Image& image, pf::ui::Size viewSize, double limit, Done done);
    void crop();
    void cancel();

private:
    void close();
    std::shared_ptr<pf::services::CropEditorController> editor_;
    std::shared_ptr<pf::ui::View> toolBar_;
    std::shared_ptr<pf::ui::View> cover_;  // over the window: the editor and the toolbar at its foot
};

// ---- the set order form

// What step 1 hands step 2: the applicant and the two photos.
struct Step1Record {
    std::string phone, name, idNo;
    pf::gfx::Image avatar, idImage;
};

class CardSetOrderViewController : public pf::ui::ViewController, public pf::ui::TextFieldDelegate {
public:
    struct Input {
        LeisureSet dataDict;
        std::optional<CardFace> cardInfoDict;  // the new card's face; none for none or an old card
        bool isOldCard = false;
        std::string oldCardNum;
        CardHolder oldCardHolder;  // the existing card's applicant
        RedeemRecord redeemCodeDict;
        std::optional<Step1Record> step1InfoDict;  // set in step 2
    };
    CardSetOrderViewController() = default;
    explicit CardSetOrderViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    // The fields' editing-began action: a field that begins editing while it is hidden gives the keyboard up a
    // moment later.
    void textFieldDidBeginEding(pf::ui::Control& sender);

    bool isStep2() const { return input_.step1InfoDict.has_value(); }
    // The applicant's checks (the phone's in step 1 only); the first failure shows its message.
    bool isUserInfoReady();
    void nextButtonPressed();
    void goToStep2();

    // ---- photos
    void avatarUploadButtonPressed();
    void icUploadButtonPressed();
    void setIsAvatarIntroOK(bool ok) { isAvatarIntroOK_ = ok; }
    void imagePicked(const pf::gfx::Image& image);
    void cropDonePressed();
    void cropCancelPressed();

    // ---- discounts (step 2)
    void selectSaleTypePromotion();
    void selectSaleTypeRedeem();
    void updateFromPromotion(const Coupon& coupon);
    void promotionCodeInputDone();
    void scoreInputDone();
    // While the score box is ticked the points used follow the field as it is typed, when the limits take them.
    void scoreChanged();
    void useScoreButtonPressed();
    void updateUI();
    void updateFee();
    void clearSaleCodeAndID();
    // A new discount mode: no code, coupon or score points chosen.
    void clearDiscount(const std::string& saleType);

    void selectPromotionPressed();

    // ---- leaving step 2
    // Saves the application in the cart and, a second later, offers to go on buying (back to the set list) or to
    // pay (the cart).
    void addToCartPressed();
    // Sends the order (a redeem code checked once more first).
    void BuyButtonPressed();
    // A redeem code is checked again before the order goes; `done` hears whether the order may go.
    void checkSaleCodeJestBeforeSubmitDone(std::function<void(bool)> done);
    void submitOrder();
    // The checks before the application leaves the form: a visible redeem code of 16 digits, the applicant; the
    // phone is kept for the next form.
    bool isAllFieldsReady();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> phoneTF_, nameTF_, icTF_;
    std::shared_ptr<QuarnTextField> promotionTF_, scoreTF_;
    std::shared_ptr<pf::ui::ImageView> avatarImgView_, icImgView_;
    std::shared_ptr<pf::ui::Button> avatarUploadButton_, icUploadButton_, nextButton_, btnToSelectPromotion_,
        ifUseScoreButton_, shopCartButton_, payButton_;
    std::shared_ptr<pf::ui::Label> cardNameLabel_, cardPriceLabel_, orderSummaryLabel_, totalLabel_,
        lblGoChangePromotion_;
    std::shared_ptr<GXOptionMenu> saleTypeOptionView_;
    std::shared_ptr<pf::ui::View> promotionBackgroundView_, belowPromotionView_;

    bool isAvatarReady_ = false, isICImgReady_ = false, isAvatarIntroOK_ = false;
    int currentImageViewType_ = 0;
    pf::gfx::Image avatarImage_, icImage_;

    std::string mySaleType_ = "0", saleCode_, saleCodeID_, saleCodeExpireDate_, promotionName_;
    std::optional<std::string> promotionPrice_;
    bool isPromotionSelected_ = false, useScore_ = false;
    std::string myUseScore_, myAllScore_, maxAvailableScore_;
    std::optional<std::string> cardPrice_;

    void buildStep1(pf::ui::View& content, double& y);
    void buildStep2(pf::ui::View& content, double& y);
    void loadOldCardPhotos();
    // Step 2's parts as the view loads: the card row, the choice of a coupon or a redeem code, the score field (again
    // with each discount list), and a redeem code handed over, which locks the form to it.
    void updateCardInfoView();
    void configSaleTypeOptionView();
    void configScoreTF();
    void configRedeemCode();
    // The discount's view grows over 0.2 s to show its button or field; `whenOpen` runs when it has.
    void openPromotionBackground(std::function<void()> whenOpen);
    // The applicant's coupons and points for this order: the score field is set up, then `callback` gets the reply
    // (a refused reply changes nothing).
    void requestPromotionsSuccess(std::function<void(const DiscountList::Reply&)> callback);
    // The automatic choice: coupon mode, and half a second later the best coupon not already in the cart.
    void choosePromotion(const DiscountList::Reply& reply);
    bool isPromotionInCart(const Coupon& coupon) const;
    Pricing pricing() const;
    OrderFormModel formModel() const;
    std::vector<SalesEntry> salesArray() const;
    Applicant applicant() const;

    std::shared_ptr<pf::ui::ScrollView> scroll_;
    PhotoCropper cropper_;
    pf::Subscription imageObserver_;
    pf::ScheduledTasks delayed_;
    pf::ScheduledTask resign_;
    bool promotionsRequested_ = false;
};

// The head photo's requirements, accepted once per form before the picker opens: the acceptance is handed back.
class AvatarIntroViewController : public pf::ui::ViewController, public HandsBack<bool> {
public:
    void loadView() override;
    void agreePressed();
    void uploadPressed();

private:
    bool agreed_ = false;
    std::shared_ptr<pf::ui::Button> agreeButton_, uploadButton_;
};

// ---- the coupons

// A row of the coupon list: a sales group's heading, or one of its coupons.
struct CouponListRow {
    std::string heading;
    std::optional<Coupon> coupon;
};

// The applicant's coupons grouped by their sales group (the group of a coupon of sales type 2 last, the others in
// ascending order), each group under its heading; only a usable coupon can be chosen, which is handed back to the
// order form. The pull asks for them again and shows the reply in place of what was shown.
class PromotionListViewController : public pf::ui::ViewController,
                                    public PagedListScreen<CouponListRow>,
                                    public HandsBack<Coupon> {
public:
    struct Input {
        DiscountList::Request request;  // the applicant the coupons are asked for
    };
    PromotionListViewController() : PagedListScreen(0, Paging::OnePage) {}
    explicit PromotionListViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;

    // The groups of a reply's coupons, in the order the list shows them.
    static std::vector<std::pair<std::string, std::vector<Coupon>>> grouped(const std::vector<Coupon>& coupons);
    // The list's rows: each group's heading followed by its coupons.
    static std::vector<CouponListRow> rowsOf(const std::vector<Coupon>& coupons);

    bool shouldHighlightRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const CouponListRow& row,
                                     const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const CouponListRow& row, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
};

// ---- the order's confirmation and payment

class PromotionOrderConfirmViewController : public pf::ui::ViewController, public DetailScreen {
public:
    struct Input {
        LeisureOrder order;  // the order the server accepted
        bool isOldCard = false;
        std::string oldCardNum;
    };
    PromotionOrderConfirmViewController() = default;
    explicit PromotionOrderConfirmViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool navigationShouldPopOnBackButton() override;

protected:
    // The card number (an existing card's), the delivery (a new card's), an application each (the one opened with
    // its applicant and photos) and the payment with its remark.
    void fillDetail(DetailView& detail) override;

private:
    // The model again from the order and the address picked in this run.
    void update();
    void payButtonPressed();
    void pay();
    void addressPressed();
    // Opens one application (its applicant and photos), closing the one open; closes it.
    void showDetailPressed(long row);
    void hideDetailPressed();
    void paySuccessAlready();
    // Leaving the order: back to the set list (a new card's) or to the card list (an existing card's), when the
    // stack holds it; otherwise the screen stays.
    void backToLeisureCardMainPage();
    void backToCardList();

    const Input input_{};
    OrderModel model_;
    long currentDetailIndex_ = -1;
    std::shared_ptr<pf::ui::TextField> msgTF_;
    pf::Subscription paySuccess_;
};

// ---- the order's detail, with the update of rejected photos

class LeisureCardOrderDetailViewController : public pf::ui::ViewController, public DetailScreen {
public:
    using Input = LeisureOrderDetailInput;
    LeisureCardOrderDetailViewController() = default;
    explicit LeisureCardOrderDetailViewController(Input given)
        : input_(std::move(given)), isPaySuccess_(input_.isPaySuccess) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool navigationShouldPopOnBackButton() override;

protected:
    // Nothing until the order has arrived; then the banner (a payment just made, rejected photos), the card
    // numbers (an existing card's order), the order's state with its delivery and remark, an application each and
    // the action with the amount.
    void fillDetail(DetailView& detail) override;

private:
    void fillBanner(pf::ui::View& row, double width);
    void fillOrder(pf::ui::View& row, double width);
    void fillApplication(pf::ui::View& row, std::size_t index, double width);
    void fillAction(pf::ui::View& row, double width);
    void requestData();
    // The order of a new reply read: the model (where it goes, the card numbers), the applications waiting for
    // photos, the banner.
    void checkIfShouldShowAddress();
    void update();
    void showDetailPressed(long row);
    void hideDetailPressed();
    void payButtonPressed();
    void locationPressed();
    void paySuccess();
    // ---- rejected photos
    // A rejected application's head photo or identity card photo was tapped: a picture is picked, and the crop area
    // takes the tapped view's shape.
    void avatarTapped(const std::string& detailId, pf::ui::Size viewSize);
    void icImgTapped(const std::string& detailId, pf::ui::Size viewSize);
    void choosePhoto(const std::string& detailId, int type, pf::ui::Size viewSize);
    void imagePicked(const pf::gfx::Image& image);
    void fixCardWithDetailID(const std::string& detailId);

    const Input input_{};
    bool isPaySuccess_ = false;
    std::optional<LeisureOrder> order_;
    OrderModel model_;
    std::vector<std::string> rejectIDArray_;
    std::map<std::string, pf::Bytes> avatarFixImageDict_, icFixImageDict_;  // JPEG by "detailId"
    std::map<std::string, pf::gfx::Image> fixedPictures_;                   // shown in place of the server's
    long currentDetailIndex_ = -1;
    bool shouldRefreshOrderList_ = false;
    std::string currentDetailId_;
    int currentImageViewType_ = 0;
    pf::ui::Size currentViewSize_;
    PhotoCropper cropper_;
    pf::Subscription paySuccess_, imagePicked_;
};

// ---- the leisure card's visit record

// The detail of one visit made with the leisure card (the transaction records' segue "gotoLeisureCardRecordDetail  ").
class LeisureCardRecordDetailViewController : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override;

protected:
    void fillDetail(DetailView& detail) override;
};

// ---- the purchase's success

class ShareViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string setName;  // the paid order's
    };
    ShareViewController() = default;
    explicit ShareViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    bool navigationShouldPopOnBackButton() override;

private:
    void gotoLeisureTravel();
    void share();
    // The two questions open the operator's answer, a page each.
    void howToCheckMyProduct();
    void howToGetScore();

    const Input input_{};
};

// The operator's pages that answer the purchase success page's two questions.
inline constexpr const char* kHowToCheckMyProductPath = "s/leisure/my-sets.html";
inline constexpr const char* kHowToGetScorePath = "s/leisure/score.html";

// The share sheet that promotes the leisure card, with a slogan chosen at random (`sloganIndex` for tests).
void shareLeisureCard(const pf::ui::ViewControllerPtr& from, std::optional<std::size_t> sloganIndex = std::nullopt);
std::string shareText(std::size_t sloganIndex);

// ---- the leisure requests a screen makes on itself

// Sends the order of the applications of `setArray` with the applicant's photos (`andImageArray`: the head photo's
// JPEG, then the identity card photo's) and an existing card's photo addresses, as an upload. `success` gets the
// screen and the order the server accepted; `failure` runs after a refusal or a transport failure, which the road
// has shown. A list without applications is refused with "套餐不能为空！": nothing is sent and neither runs. The
// loading indicator ends with the reply.
void submitLeisureCardWithSetArray(pf::ui::ViewController& from, std::vector<SetApplication> setArray,
                                   std::vector<pf::Bytes> andImageArray, const std::string& oldHeadUrl,
                                   const std::string& oldIdUrl,
                                   std::function<void(pf::ui::ViewController&, const LeisureOrder&)> success,
                                   std::function<void()> failure = {});
// The confirmation of an order the server has just accepted, above `from`.
void openOrderConfirmation(pf::ui::ViewController& from, const LeisureOrder& order, bool isOldCard,
                           const std::string& oldCardNum);

// A redeem code's (or a coupon code's) check with the server: `success` is the call's handler (the screen, while
// it lives, and the result). A check asked while another is out sends nothing.
template <class Screen, class Handler>
void checkLeisureCardSaleCode(Screen& screen, const std::string& code, const std::string& saleType, Handler success) {
    (void)call<SaleCodeCheck>(screen, {code, saleType}, {}, std::move(success));
}

// Whether the person matches the existing card: `success` gets the screen and the server's answer, accepted or
// refused (the server's message is not shown); a transport failure is the common failure handler's alone.
template <class Screen, class Handler>
void checkIdCardNo(Screen& screen, const std::string& idNo, const std::string& cardNo, const std::string& custName,
                   const std::string& mobile, const std::string& userId, Handler success) {
    (void)call<UserInfoCheck>(screen, {idNo, cardNo, custName, mobile, userId}, {.errors = ErrorDisplay::Silent},
                              [success = std::move(success)](Screen& self, const CallResult<UserInfoCheck>& r) {
                                  if (!r && !r.error().replied()) {
                                      showRequestFailure(pf::retained(&self));
                                      return;
                                  }
                                  success(self, r);
                              });
}

// The old-card check: the server's record of the card opens the order form for it on `forTargetVC`'s stack.
void checkCardNumberWithCardNumber(const std::string& cardNumber, const pf::ui::ViewControllerPtr& forTargetVC,
                                   const LeisureSet& withDataDict, const RedeemRecord& andRedeemDict);

// The leisure screens, the action code YEARCARD and the shared state's leisure operations.
void registerLeisure(Townpass::Routes& routes);

// HTML as plain text (tags dropped, the common entities and line breaks kept).
std::string plainTextOfHtml(const std::string& html);

}  // namespace Townpass::leisure
