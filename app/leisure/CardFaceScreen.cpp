// The new card's face: the faces on offer by card type, two to a row, one chosen.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

void SelectNewCardViewController::loadView() {
    pf::ui::ViewController::loadView();
    const auto size = pf::ui::Application::shared().screenSize();
    collectionView = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, size.width, size.height - 64 - 50});
    collectionView->setAccessibilityIdentifier("collectionView");
    collectionView->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    view()->addSubview(collectionView);
    auto confirm = std::make_shared<pf::ui::Button>(Rect{0, size.height - 64 - 50, size.width, 50});
    confirm->setAccessibilityIdentifier("selectCardAndSubmit");
    confirm->setTitle("确定");
    confirm->setTitleColor(pf::ui::Color::white());
    confirm->setBackgroundColor(themeColor());
    confirm->addAction(pf::weakly(this, [](SelectNewCardViewController& self, pf::ui::Control&) {
        self.selectCardAndSubmit();
    }));
    view()->addSubview(confirm);
    navigationItem().setTitle("选择卡面");
}

void SelectNewCardViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    requestData();
}

void SelectNewCardViewController::requestData() {
    (void)call<CardFaceSelect>(*this, {}, {}, [](SelectNewCardViewController& self, const CallResult<CardFaceSelect>& r) {
        if (!r) return;
        // A refresh shows the groups once: the reply replaces what was shown (appending showed them twice).
        self.dataArray = r.value();
        if (self.selected && (self.selected->first >= self.dataArray.size() ||
                              self.selected->second >= self.dataArray[self.selected->first].cards.size()))
            self.selected.reset();
        self.layoutGrid();
    });
}

void SelectNewCardViewController::layoutGrid() {
    if (!collectionView) return;
    const auto shown = collectionView->subviews();
    for (const auto& sub : shown) sub->removeFromSuperview();
    const double width = collectionView->bounds().size.width;
    const double itemW = (width - 4) / 2, itemH = itemW * 224 / 369 + 72;
    double y = 0;
    for (std::size_t g = 0; g < dataArray.size(); ++g) {
        auto header = std::make_shared<pf::ui::Label>(Rect{10, y, width - 20, 50});
        header->setAccessibilityIdentifier("headerLabel");
        header->setText(dataArray[g].cardTypeName);
        collectionView->addSubview(header);
        y += 50;
        const auto& cards = dataArray[g].cards;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const double x = (i % 2) * (itemW + 4);
            const double top = y + static_cast<double>(i / 2) * (itemH + 4);
            const bool chosen = selected && selected->first == g && selected->second == i;
            auto item = std::make_shared<pf::ui::Button>(Rect{x, top, itemW, itemH});
            item->setAccessibilityIdentifier("CardModelCell");
            item->setBackgroundColor(chosen ? pf::ui::Color::white() : pf::ui::Color::clear());
            item->layer().borderWidth = 1;
            item->layer().borderColor = colorWithHexString(chosen ? "fe8703" : "d8d8d8");
            item->addAction(pf::weakly(this, [g, i](SelectNewCardViewController& self, pf::ui::Control&) {
                self.choose(g, i);
            }));
            auto picture = std::make_shared<pf::ui::ImageView>(Rect{4, 4, itemW - 8, itemW * 224 / 369 - 8});
            picture->setAccessibilityIdentifier("itemImageView");
            picture->setUserInteractionEnabled(false);
            RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(text(cards[i], "picUrl")));
            item->addSubview(picture);
            auto title = std::make_shared<pf::ui::Label>(Rect{6, itemH - 66, itemW - 12, 30});
            title->setAccessibilityIdentifier("titleLabel");
            title->setText(text(cards[i], "title"));
            title->setUserInteractionEnabled(false);
            item->addSubview(title);
            auto price = std::make_shared<pf::ui::Label>(Rect{6, itemH - 34, itemW - 12, 28});
            price->setAccessibilityIdentifier("priceLabel");
            price->setText("￥" + text(cards[i], "currentCost"));
            price->setTextColor(colorWithHexString("fe8703"));
            price->setUserInteractionEnabled(false);
            item->addSubview(price);
            if (chosen) {
                auto mark = std::make_shared<pf::ui::Label>(Rect{itemW - 30, itemH - 34, 24, 28});
                mark->setAccessibilityIdentifier("selectButton");
                mark->setText("✓");
                mark->setTextColor(themeColor());
                mark->setUserInteractionEnabled(false);
                item->addSubview(mark);
            }
            collectionView->addSubview(item);
        }
        y += static_cast<double>((cards.size() + 1) / 2) * (itemH + 4);
    }
    collectionView->setContentSize({width, y});
}

void SelectNewCardViewController::choose(std::size_t group, std::size_t item) {
    if (group >= dataArray.size() || item >= dataArray[group].cards.size()) return;
    selected = std::make_pair(group, item);
    cardInfoDict = dataArray[group].cards[item];
    cardInfoDict.set("CardTypeName", pf::Value(dataArray[group].cardTypeName));
    layoutGrid();
}

void SelectNewCardViewController::selectCardAndSubmit() {
    if (!selected) {
        loadMessage("亲，您还没有选择卡片哦！");
        return;
    }
    push<CardSetOrderViewController>(pf::retained(this), {.dataDict = input.dataDict,
                                                          .cardInfoDict = cardInfoDict,
                                                          .isOldCard = false,
                                                          .redeemCodeDict = input.redeemCodeDict});
}

}  // namespace Townpass::leisure
