// The redeem code: a set sold for a code is bought with a 16-digit code the server confirms and whose worth is the
// set's price, under the code-input lock-out.
#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

namespace {
// The key under which wrong attempts are stored, counted and deleted. The lock-out check, the
// failure record and the clearing must all use this one key, or failures would pile up where
// nothing reads them.
constexpr const char* kCodeTypeRedeem = "kCodeTypeRedeem";
constexpr const char* kTooManyText = "您的兑换码输入错误次数过多，请稍候再试";

// Turns the field's grouped text into the bare code for the server: "1234 5678 9012 3456", 19
// characters, becomes the 16 digits. Only the plain space is dropped; any other character goes
// through unchanged.
std::string withoutBlanks(const std::string& code) {
    std::string out;
    for (char c : code)
        if (c != ' ') out += c;
    return out;
}
}  // namespace

void RedeemCodeViewController::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("兑换码");
    navigationItem().setBackBarButtonItem(pf::ui::BarButtonItem::withTitle(""));
    // The page scrolls down to its field and button where the room is lower than it (turned).
    auto scrolling = ScrollingPage::install(*this);
    Column column(scrolling);
    // The set's picture, half as high as it is wide, centred in its row: on a wider room (turned) it keeps its size
    // rather than being drawn stretched.
    const double pictureWidth = scrolling->bounds().width() - 2 * Column::kSideMargin;
    auto pictureRow = column.add(std::make_shared<LayoutView>(), "cardSetImgRow", pictureWidth / 2);
    auto picture = std::make_shared<pf::ui::ImageView>();
    picture->setAccessibilityIdentifier("cardSetImgView");
    picture->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    pictureRow->addSubview(picture);
    pictureRow->setLayout([picture](pf::ui::View& row) {
        // The row's height is fixed at half the first width, so twice that height caps the
        // picture. A row of 290 by 145 gives 290 at x 0; widened to 450 by 145 it still gives 290,
        // now at x 80.
        const double width = std::min(row.bounds().width(), 2 * row.bounds().height());
        picture->setFrame({(row.bounds().width() - width) / 2, 0, width, width / 2});
    });
    // Run once by hand so that the picture has its frame before its image is asked for below.
    pictureRow->layoutSubviews();
    // Without an address the light grey background stays as the placeholder.
    if (!input_.dataDict.picUrl.empty())
        RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(input_.dataDict.picUrl));
    column.label("cardsettTitleLabel", input_.dataDict.typeName);
    column.label("cardSetPriceLabel", input_.dataDict.feeSet + "元")->setTextColor(themeColor());
    auto detail = column.label("cardSetDetailtextView", plainTextOfHtml(input_.dataDict.intro));
    detail->setFont(pf::ui::Font::system(13));
    detail->setTextColor(pf::ui::Color::gray());
    txtRedeemCode_ = column.field<QuarnTextField>("txtRedeemCode", "请输入兑换码");
    txtRedeemCode_->setPattern(kRedeemCodePattern);
    txtRedeemCode_->layer().borderWidth = 1;
    txtRedeemCode_->layer().borderColor = themeColor();
    txtRedeemCode_->layer().cornerRadius = 5;
    txtRedeemCode_->addAction(pf::weakly(this, [](RedeemCodeViewController& self, pf::ui::Control&) {
                                 self.redeemCodeInputDone();
                             }),
                             pf::ui::ControlEvent::EditingChanged);
    infoTF_ = column.label("infoTF", "请输入对应套餐的兑换码。");
    infoTF_->setFont(pf::ui::Font::system(13));
    nextButton_ = column.button("nextButton", "下一步", pf::weakBind(this, &RedeemCodeViewController::nextPressed));
    scrolling->endAt(column.bottom());
}

void RedeemCodeViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    updateUI();
}

// Brings the field and hint in line with the stored attempts. It runs on each appearance and after
// each recorded failure, so the failure that reaches the limit disables the field at once, and a
// lock-out that has ended is lifted when the screen is next shown.
void RedeemCodeViewController::updateUI() {
    if (TownpassPublicDBHandler::canInputForCodeType(kCodeTypeRedeem)) {
        txtRedeemCode_->layer().borderColor = themeColor();
        txtRedeemCode_->setEnabled(true);
        infoTF_->setText("请输入对应套餐的兑换码。");
        infoTF_->setTextColor(pf::ui::Color::lightGray());
        return;
    }
    txtRedeemCode_->layer().borderColor = pf::ui::Color::lightGray();
    txtRedeemCode_->setEnabled(false);
    loadMessage(kTooManyText);
    infoTF_->setText(std::string(kTooManyText) + "。");
    infoTF_->setTextColor(themeColor());
}

// Stores the failure before the refresh, because updateUI decides from the stored records.
void RedeemCodeViewController::recordFailure() {
    TownpassPublicDBHandler::addCodeInputRecordWithCode(txtRedeemCode_->text(), kCodeTypeRedeem, "0");
    updateUI();
}

void RedeemCodeViewController::redeemCodeInputDone() {
    const std::string typed = txtRedeemCode_->text();
    // Sixteen digits in four groups with three blanks make 19 units, so the server is asked only
    // at full length and not on every keystroke.
    if (pf::text::utf16Length(typed) != 19) return;
    // The earlier result is dropped before the call starts, so nextPressed refuses until this
    // code's own reply has been accepted.
    redeemCodeDict_ = RedeemRecord{};
    isRedeemCodeAvilable_ = false;
    checkLeisureCardSaleCode(
        *this, withoutBlanks(typed), "1",
        [typed](RedeemCodeViewController& self, const CallResult<SaleCodeCheck>& r) {
            if (!r) {
                // Only an error the server replied with counts towards the lock-out; a call that
                // got no reply costs the user no attempt.
                if (r.error().replied()) self.recordFailure();
                return;
            }
            if (!r.value().isWorthSomething()) {
                self.recordFailure();
                loadMessage("兑换码已失效或使用次数不足，请重新输入兑换码");
                return;
            }
            // Both the record and the flag must be set before checkCodeValid, which returns early
            // without them. The code is kept as typed, blanks included.
            self.redeemCodeDict_ = RedeemRecord{typed, r.value().discount, r.value().expireDate};
            self.isRedeemCodeAvilable_ = true;
            self.checkCodeValid();
        });
}

// The second half of the check, after the server has confirmed the code: its worth is held against
// the set's price. A mismatch withdraws the flag and counts as a failure like a rejected code.
void RedeemCodeViewController::checkCodeValid() {
    if (!isRedeemCodeAvilable_ || !redeemCodeDict_) return;
    if (!codeFitsPrice(input_.dataDict.feeSet, redeemCodeDict_->price)) {
        loadMessage("此兑换码不适用此套餐，请重新输入！");
        isRedeemCodeAvilable_ = false;
        recordFailure();
        return;
    }
    // The lock-out clears only once a code is accepted whole, its worth the set's price included.
    TownpassPublicDBHandler::deleteRecordsForCodeType(kCodeTypeRedeem);
}

void RedeemCodeViewController::nextPressed() {
    if (!isRedeemCodeAvilable_ || !redeemCodeDict_) {
        loadMessage("请检查兑换码是否正确");
        return;
    }
    // Coming from the card list the card is already chosen, so it is checked and the order form
    // opens from that reply. Otherwise the user first chooses between a new card and one already
    // held; both ways carry the accepted code along.
    if (input_.isFromCardList) {
        checkCardNumberWithCardNumber(input_.cardNumber, pf::retained(this), input_.dataDict, *redeemCodeDict_);
        return;
    }
    push<CardSetOperationsVC>(pf::retained(this), {input_.dataDict, *redeemCodeDict_});
}

}  // namespace Townpass::leisure
