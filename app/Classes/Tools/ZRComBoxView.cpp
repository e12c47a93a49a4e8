/*
 * Joins a button to one or two tables that live in a host view instead of in the box, so that they
 * can drop below its frame. defaultSettings reads the public properties and builds the parts and
 * the closed lists, so it has to run after those are set and before the first tap. A tap goes to
 * tapAction, which closes the neighbouring boxes and then opens or closes this one. The tables
 * call back into the same object for their rows, and didSelectRow records the choice, tells the
 * delegate and closes. Opening and closing switch isOpen when their animation completes.
 */
#include "app/Classes/Tools/ZRComBoxView.h"

#include <algorithm>

#include "app/Classes/Common/Reply.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"
#include "platform/ui/render.h"

namespace Townpass {
namespace {

constexpr double kDefaultListHeight = 150;

// Only the height goes to 0; place and width stay, so opening again needs nothing but a new
// height. A box without a second list passes null here.
void shrink(const std::shared_ptr<pf::ui::TableView>& table) {
    if (!table) return;
    const auto f = table->frame();
    table->setFrame({f.x(), f.y(), f.width(), 0});
}

// The box serves both lists as data source and delegate, so its callbacks tell them apart by
// comparing the table's address with listTable2.
std::shared_ptr<pf::ui::TableView> makeList(pf::ui::Rect frame, const std::shared_ptr<ZRComBoxView>& box) {
    auto table = std::make_shared<pf::ui::TableView>(frame);
    table->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    table->setDataSource(box);
    table->setDelegate(box);
    table->setBackgroundColor(pf::ui::Color::white());
    table->layer().borderWidth = 0.5;
    table->layer().borderColor = ZRComBoxView::borderGrey();
    return table;
}

}  // namespace

std::shared_ptr<pf::ui::View> ZRComBoxView::host() const { return supView.lock(); }

// In a plain list an entry that is not a string gives an empty title.
std::string ZRComBoxView::entryTitle(const pf::Value& entry) const {
    if (!hasTabel2) return entry.isString() ? entry.asString() : std::string();
    return memberText(entry["area"], "str");
}

std::string ZRComBoxView::title() const { return titleLabel ? titleLabel->text() : std::string(); }

void ZRComBoxView::setTitle(const std::string& title) {
    if (titleLabel) titleLabel->setText(title);
}

// Does nothing until defaultSettings has made the title. The list keeps its top and height, so an
// open list stays open through a change of size.
void ZRComBoxView::layoutSubviews() {
    if (!titleLabel) return;
    const double w = frame().width(), h = frame().height();
    // The button is not kept in a member; it is reached as the view that holds the title.
    if (auto button = titleLabel->superview()) button->setFrame({0, 0, w, h});
    titleLabel->setFrame({0, 0, w, h});
    if (arrow) arrow->setFrame({w - 8 - 12, (h - 8) / 2, 12, 8});
    if (listTable) {
        const pf::ui::Rect f = listTable->frame();
        listTable->setFrame({frame().x(), f.y(), w, f.height()});
    }
}

void ZRComBoxView::defaultSettings() {
    const double w = frame().width(), h = frame().height();
    auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, w, h});
    button->layer().borderWidth = 0.5;
    button->layer().borderColor = borderGrey();
    button->setClipsToBounds(true);
    // The box's own button: its action may hold the box.
    button->addAction([this](pf::ui::Control&) { tapAction(); });
    addSubview(button);
    titleLabel = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, w, h});
    titleLabel->setFont(pf::ui::Font::system(14));
    titleLabel->setBackgroundColor(pf::ui::Color::clear());
    titleLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    titleLabel->setTextColor(pf::ui::Color::darkGray());
    titleLabel->setUserInteractionEnabled(false);
    button->addSubview(titleLabel);
    // The arrow stands against the right edge of (0, 0, width - 8, height), in the middle of its height.
    arrow = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{w - 8 - 12, (h - 8) / 2, 12, 8});
    arrow->setImage(pf::ui::imageNamed(arrowImgName));
    arrow->setContentMode(4);
    arrow->setUserInteractionEnabled(false);
    button->addSubview(arrow);
    // A box at y = 10 and 30 high gets its lists at 40, unless a top line was set beforehand.
    if (tableOriginY <= 0) tableOriginY = frame().y() + h;
    isOpen = false;
    auto self = pf::retained(this);
    // The closed lists wait in the host, hidden (their rows take no touch and show nowhere).
    listTable = makeList({frame().x(), tableOriginY, w, 0}, self);
    listTable->setHidden(true);
    if (auto into = host()) into->addSubview(listTable);
    if (hasTabel2 && showTabel2) {
        // The second list fills what the first leaves of a width of 320: beside a box 120 wide it
        // starts at 120 and is 200 wide.
        listTable2 = makeList({w, tableOriginY, 320 - w, 0}, self);
        listTable2->setHidden(true);
        if (auto into = host()) into->addSubview(listTable2);
    }
    // An index outside the list leaves the title empty. The delegate is not told of this first
    // choice.
    if (defaultIndex >= 0 && defaultIndex < static_cast<long>(titlesList.size()))
        setTitle(entryTitle(titlesList[static_cast<std::size_t>(defaultIndex)]));
    areaID = "";
    reginID = "";
}

// The lists leave the host only in the completion, so that they can be seen shrinking. The members
// still hold them, and tapAction adds the same tables again. The completion refers to the box
// weakly and is skipped if the box has gone by then.
void ZRComBoxView::close(double seconds) {
    pf::ui::animate(
        seconds,
        [this] {
            shrink(listTable);
            shrink(listTable2);
        },
        pf::weakly(this, [](ZRComBoxView& box, bool) {
            if (box.listTable) box.listTable->removeFromSuperview();
            if (box.listTable2) box.listTable2->removeFromSuperview();
            box.isOpen = false;
            if (box.arrow) box.arrow->setImage(pf::ui::imageNamed(box.arrowImgName));
        }));
}

// Looks only at the direct subviews of the container; a box nested deeper is not found.
void ZRComBoxView::closeOtherCombox() {
    std::shared_ptr<pf::ui::View> container = supViewForClose.lock();
    if (!container) container = host();
    if (!container) return;
    for (const auto& view : container->subviews()) {
        auto other = std::dynamic_pointer_cast<ZRComBoxView>(view);
        if (other && other.get() != this && other->isOpen) other->close(0.3);
    }
}

void ZRComBoxView::tapAction() {
    closeOtherCombox();
    if (isOpen) return close(0.3);
    auto into = host();
    if (!into || !listTable) return;
    // `into` is captured by reference, so this relies on animate running its first block before it
    // returns. The completion runs later and therefore captures nothing local.
    pf::ui::animate(
        0.3,
        [this, &into] {
            // An empty list has no row 0 to scroll to.
            if (!titlesList.empty()) listTable->scrollToRow({0, 0}, true);
            for (const auto& list : {listTable, listTable2}) {
                if (!list) continue;
                // Closing took the lists out of the host, so each opening adds them again and puts
                // them above the views that are there by now.
                into->addSubview(list);
                into->bringSubviewToFront(list);
                list->setHidden(false);
            }
            double height = tableHeight > 0 ? tableHeight : kDefaultListHeight;
            const double screenHeight = pf::ui::Application::shared().screenSize().height;
            // The list is cut at the bottom of the screen: with its top at 400 and a screen 480
            // high, the default 150 becomes 80.
            if (tableOriginY + height > screenHeight) height = screenHeight - tableOriginY;
            for (const auto& list : {listTable, listTable2}) {
                if (!list) continue;
                const auto f = list->frame();
                list->setFrame({f.x(), f.y(), f.width(), height});
                // Entries may have been replaced while the box was closed, so the rows are read
                // anew.
                list->reloadData();
            }
        },
        pf::weakly(this, [](ZRComBoxView& box, bool) {
            box.isOpen = true;
            if (box.arrow) box.arrow->setImage(pf::ui::imageNamed(box.upArrowImgName));
        }));
}

void ZRComBoxView::deSelectedRow() {
    if (!listTable) return;
    if (auto selected = listTable->indexPathForSelectedRow()) listTable->deselectRow(*selected, true);
}

// Any table other than listTable2 counts as the first list; without a second list the comparison
// is with null and cannot match.
long ZRComBoxView::numberOfRows(pf::ui::TableView& table, long) {
    if (&table == listTable2.get()) return static_cast<long>(subDataArray.size());
    return static_cast<long>(titlesList.size());
}

// The label and separator are made once for each new cell, and a reused cell only gets a new text.
// Rows are as high as the box itself, and the tag 1000 is how the label is found again.
pf::ui::TableViewCellPtr ZRComBoxView::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    const bool second = &table == listTable2.get();
    const std::string identifier = second ? "cellIndentifier2" : "cellIndentifier";
    auto cell = table.dequeueReusableCell(identifier);
    const double w = table.bounds().width(), h = frame().height();
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, identifier);
        cell->setFrame({0, 0, w, h});
        cell->setBackgroundColor(pf::ui::Color::clear());
        auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{8, 0, w - 4, h});
        label->setBackgroundColor(pf::ui::Color::clear());
        label->setTextAlignment(pf::ui::TextAlignment::Left);
        label->setFont(pf::ui::Font::system(14));
        label->setTextColor(pf::ui::Color::darkGray());
        label->setTag(1000);
        cell->contentView()->addSubview(label);
        auto separator = std::make_shared<pf::ui::View>(pf::ui::Rect{0, h - 0.5, w, 0.5});
        separator->setBackgroundColor(borderGrey());
        cell->contentView()->addSubview(separator);
    }
    // A row beyond the current data shows an empty text instead of reading past the end.
    std::string text;
    const auto row = static_cast<std::size_t>(ip.row);
    if (second) {
        if (row < subDataArray.size()) text = memberText(subDataArray[row], "str");
    } else if (row < titlesList.size()) {
        text = entryTitle(titlesList[row]);
    }
    if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(1000)))
        label->setText(text);
    return cell;
}

// Called after the title and the identifiers have been set, so the delegate can read them from the
// box. If the delegate has gone, the choice still shows in the box.
void ZRComBoxView::chosen(long index) {
    if (auto d = delegate.lock()) d->selectAtIndex(index, *this);
}

void ZRComBoxView::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    const long row = ip.row;
    const auto at = static_cast<std::size_t>(row);
    auto closeAfterChoice = [this] {
        // tapAction opens or closes according to isOpen, which is still false while the opening
        // animation runs. Setting it here makes a row tapped that early close the box too.
        isOpen = true;
        tapAction();
        // The row stays highlighted for 0.2 seconds after the choice; the weak binding drops the
        // task if the box goes first.
        deselect_ = pf::RunLoop::main().after(pf::Seconds(0.2), pf::weakBind(this, &ZRComBoxView::deSelectedRow),
                                              "combo box deselection");
    };
    if (&table == listTable2.get()) {
        if (subDataArray.empty() || at >= subDataArray.size()) return;
        reginID = memberText(subDataArray[at], "id");
        setTitle(memberText(subDataArray[at], "str"));
        // This index counts regions in the second list, whereas the calls further down pass rows
        // of the first.
        chosen(row);
        return closeAfterChoice();
    }
    // A negative row turns into a very large unsigned number, so this one test refuses it as well.
    if (at >= titlesList.size()) return;
    // Refers into titlesList, so it must not be read once the delegate has been told, as the
    // delegate may replace the list.
    const pf::Value& entry = titlesList[at];
    setTitle(entryTitle(entry));
    if (!hasTabel2) {
        chosen(row);
        return closeAfterChoice();
    }
    // The first row of a two-level list clears both identifiers and its own "id" is not read, so a
    // real area should not stand there.
    if (row == 0) {
        areaID = "";
        reginID = "";
        chosen(0);
        return closeAfterChoice();
    }
    const pf::Value& regions = entry["regions"];
    subDataArray = regions.isArray() ? regions.asArray() : pf::Array{};
    // The box stays open for a second tap. The title already shows the area, but the delegate
    // hears nothing until a region is chosen.
    if (showTabel2 && listTable2 && !subDataArray.empty()) {
        const auto f = listTable2->frame();
        listTable2->setFrame({f.x(), f.y(), f.width(), listTable->frame().height()});
        listTable2->reloadData();
        return;
    }
    // Reached when there is no second list to show or the area has no regions, so the area alone
    // is the choice.
    areaID = textMember(entry["area"], "id");
    chosen(row);
    closeAfterChoice();
}

void closeComboBoxesIn(pf::ui::View& container, double seconds) {
    for (const auto& view : container.subviews())
        if (auto box = std::dynamic_pointer_cast<ZRComBoxView>(view); box && box->isOpen) box->close(seconds);
}

void ZRContainsZRComboxScrollView::touchesBegan() { closeAllTheComBoxView(); }

void ZRContainsZRComboxScrollView::closeAllTheComBoxView(double seconds) { closeComboBoxesIn(*this, seconds); }

}  // namespace Townpass
