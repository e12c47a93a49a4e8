// The new card's face: the faces on offer by card type, two to a row, one chosen.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {
// The grid's frame ends this many points above the bottom of the room, so the button never covers
// the last row of faces.
constexpr double kConfirmHeight = 50;
}  // namespace

// Flattens the groups into table rows: a heading row for each group, then its faces in pairs. A
// group of five cards gives the heading, then {0, 1}, {2, 3} and {4}; a group without cards still
// gives its heading. Rows hold indices and not cards, so they mean something only beside the
// groups they were built from.
std::vector<FaceGridRow> faceGridRows(const std::vector<CardFaceGroup>& groups) {
    std::vector<FaceGridRow> rows;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The empty list of faces is what marks a heading: `cellFor` tests it to tell the two
        // kinds of row apart.
        rows.push_back({g, groups[g].cardTypeName, {}});
        for (std::size_t i = 0; i < groups[g].cards.size(); i += 2) {
            FaceGridRow row{g, {}, {i}};
            if (i + 1 < groups[g].cards.size()) row.faces.push_back(i + 1);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void SelectNewCardViewController::loadView() {
    // The confirm button keeps to the bottom of the room and the grid takes what is above it, upright and turned.
    auto root = std::make_shared<LayoutView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto grid = screenTable();
    grid->setAccessibilityIdentifier("collectionView");
    grid->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    grid->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    view()->addSubview(attachTable(grid, pf::retained(this)));
    auto confirm = std::make_shared<pf::ui::Button>();
    confirm->setAccessibilityIdentifier("selectCardAndSubmit");
    confirm->setTitle("确定");
    confirm->setTitleColor(pf::ui::Color::white());
    confirm->setBackgroundColor(themeColor());
    confirm->addAction(pf::weakly(this, [](SelectNewCardViewController& self, pf::ui::Control&) {
        self.selectCardAndSubmit();
    }));
    view()->addSubview(confirm);
    // The closure is handed the room as an argument and captures only the two subviews, so the
    // root does not hold itself alive through its own layout.
    root->setLayout([grid, confirm](pf::ui::View& room) {
        const double width = room.bounds().width(), buttonTop = room.bounds().height() - kConfirmHeight;
        grid->setFrame(Rect{0, 0, width, buttonTop});
        confirm->setFrame(Rect{0, buttonTop, width, kConfirmHeight});
    });
    root->layoutSubviews();
    navigationItem().setTitle("选择卡面");
}

void SelectNewCardViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    // Each reply shows its groups in place of those shown (appending showed them twice); a choice still on offer
    // stays chosen.
    list().show(pf::weakly(this, [](SelectNewCardViewController& self, long, PagedList<FaceGridRow>::Completion done) {
        (void)call<CardFaceSelect>(self, {}, {}, [done](SelectNewCardViewController& screen, CallResult<CardFaceSelect> r) {
            // A failed call returns before `groups_` is touched, so the faces and the choice from
            // an earlier reply stay as they were.
            if (!r) {
                done(pf::makeError("the faces did not arrive"));
                return;
            }
            // The groups are replaced before `done` passes on the new rows, because `cellFor`
            // looks the rows' indices up in `groups_`.
            screen.groups_ = std::move(r).value();
            // The choice is a pair of positions, group then card. The group is tested first so
            // that the second test never indexes past the end. With {1, 3} chosen and only three
            // cards now in group 1, 3 >= 3 drops the choice.
            const auto& chosen = screen.selected_;
            if (chosen && (chosen->first >= screen.groups_.size() ||
                           chosen->second >= screen.groups_[chosen->first].cards.size()))
                screen.selected_.reset();
            done(faceGridRows(screen.groups_));
        });
    }));
}

// Builds a new cell on each call, so nothing is left over from another row. The chosen look is
// read from `selected_` here, which is why a change of choice has to rebuild the rows.
pf::ui::TableViewCellPtr SelectNewCardViewController::cellFor(pf::ui::TableView& table, const FaceGridRow& row,
                                                              const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>(row.faces.empty() ? "CardModelHeader" : "CardModelCell", 0);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    cell->setBackgroundColor(pf::ui::Color::clear());
    auto& content = *cell->contentView();
    // A table not yet laid out has no width, and the item sizes below would come out negative; the
    // screen's width stands in.
    const double width =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    if (row.faces.empty()) {
        auto header = std::make_shared<pf::ui::Label>(Rect{10, 0, width - 20, 50});
        header->setAccessibilityIdentifier("headerLabel");
        header->setText(row.heading);
        content.addSubview(header);
        return cell;
    }
    if (row.group >= groups_.size()) return cell;
    const auto& cards = groups_[row.group].cards;
    // Two items share the width with 4 points between them, and 72 points under the picture's area
    // hold the title and price. A width of 373 gives items 184.5 wide, a picture area 112 high and
    // items 184 high.
    const double itemW = (width - 4) / 2, itemH = itemW * 224 / 369 + 72;
    for (std::size_t place = 0; place < row.faces.size(); ++place) {
        const std::size_t i = row.faces[place];
        if (i >= cards.size()) continue;
        const std::size_t g = row.group;
        const bool chosen = selected_ && selected_->first == g && selected_->second == i;
        auto item = std::make_shared<pf::ui::Button>(Rect{static_cast<double>(place) * (itemW + 4), 0, itemW, itemH});
        item->setAccessibilityIdentifier("CardModelCell");
        item->setAccessibilityLabel(cards[i].title);  // a person knows the face by its name
        item->setBackgroundColor(chosen ? pf::ui::Color::white() : pf::ui::Color::clear());
        item->layer().borderWidth = 1;
        item->layer().borderColor = colorWithHexString(chosen ? "fe8703" : "d8d8d8");
        // The two indices are captured by value because the tap comes long after `row` has gone.
        item->addAction(pf::weakly(this, [g, i](SelectNewCardViewController& self, pf::ui::Control&) {
            self.choose(g, i);
        }));
        auto picture = std::make_shared<pf::ui::ImageView>(Rect{4, 4, itemW - 8, itemW * 224 / 369 - 8});
        picture->setAccessibilityIdentifier("itemImageView");
        // The picture lies over the button, so it must let touches through for a tap on it to
        // choose the face; the labels below do the same.
        picture->setUserInteractionEnabled(false);
        RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(cards[i].picUrl));
        item->addSubview(picture);
        auto title = std::make_shared<pf::ui::Label>(Rect{6, itemH - 66, itemW - 12, 30});
        title->setAccessibilityIdentifier("titleLabel");
        title->setText(cards[i].title);
        title->setUserInteractionEnabled(false);
        item->addSubview(title);
        auto price = std::make_shared<pf::ui::Label>(Rect{6, itemH - 34, itemW - 12, 28});
        price->setAccessibilityIdentifier("priceLabel");
        price->setText("￥" + cards[i].currentCost);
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
        content.addSubview(item);
    }
    // The line between two rows of faces.
    auto gap = std::make_shared<pf::ui::View>(Rect{0, itemH, width, 4});
    gap->setBackgroundColor(pf::ui::Color::clear());
    content.addSubview(gap);
    return cell;
}

// Sets the position and the card together, so a set `selected_` implies a card in `cardInfoDict_`.
// Indices outside the present groups are ignored and leave the earlier choice standing.
void SelectNewCardViewController::choose(std::size_t group, std::size_t item) {
    if (group >= groups_.size() || item >= groups_[group].cards.size()) return;
    selected_ = std::make_pair(group, item);
    cardInfoDict_ = groups_[group].cards[item];
    // Rebuilding the rows also clears the mark and orange border from the face chosen before.
    rowsChanged();
}

// Without a choice it only shows a message. Otherwise the card goes back to the order screen that
// asked for it, or a new order screen is opened with it.
void SelectNewCardViewController::selectCardAndSubmit() {
    if (!selected_) {
        loadMessage("亲，您还没有选择卡片哦！");
        return;
    }
    if (input_.isFromCardSetOrder) {
        // The dereference relies on `choose` having filled the card whenever `selected_` is set.
        handBack(*cardInfoDict_);
        if (auto nav = navigationController()) nav->popViewController(true);
        return;
    }
    push<CardSetOrderViewController>(pf::retained(this), {.dataDict = input_.dataDict,
                                                          .cardInfoDict = cardInfoDict_,
                                                          .isOldCard = false,
                                                          .redeemCodeDict = input_.redeemCodeDict});
}

}  // namespace Townpass::leisure
