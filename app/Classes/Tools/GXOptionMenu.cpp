/*
 * Builds a filter bar out of three collections that share one data source, which tells them apart
 * by address. A tapped tab goes through topSelectedIndexPath, which stores its row, schedules a
 * reload of the strip and calls the top block. A tapped option is handled inside its own group
 * cell, which posts a record; the menu's subscription merges that record into the results, one per
 * group title, and calls the bottom block. Row heights derive from the option height in
 * updateFrame, which does nothing until loadViewFromNib has made the views, so setters may be
 * called earlier and reloadData may not.
 */
#include "app/Classes/Tools/GXOptionMenu.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/animation.h"

namespace Townpass {

namespace {

using pf::ui::Color;
using pf::ui::IndexPath;
using pf::ui::Rect;
using pf::ui::Size;

// In seconds. A default tab or option is picked while a collection is in the middle of asking for
// its cells, so the reload that follows is put off until that pass has ended.
constexpr double kReloadDelay = 0.1;
constexpr double kHeightAnimation = 0.5;

// The strips' and the panel's flow from the menu's option sizes now set.
void applyLayouts(GXOptionMenu& menu) {
    for (const auto& strip : {menu.topCollectionView, menu.selectionsCollectionView}) {
        pf::ui::FlowLayout layout;
        layout.scrollDirection = pf::ui::ScrollDirection::Horizontal;
        // Only the height is final for the strips: sizeForItem takes it from here and works out
        // each item's width from its text.
        layout.itemSize = {menu.optionWidth(), menu.optionHeight()};
        layout.minimumLineSpacing = layout.minimumInteritemSpacing = menu.optionSpecing();
        strip->layout() = layout;
        strip->setNeedsLayout();
    }
    pf::ui::FlowLayout panel;
    // This is the panel's width from its last placement. placeSubviews writes the current width
    // into the same flow afterwards, so code that calls this when the menu's width has changed has
    // to go on to updateFrame.
    panel.itemSize = {menu.bottomCollectionView->frame().width(), menu.optionHeight()};
    panel.minimumLineSpacing = panel.minimumInteritemSpacing = menu.optionSpecing();
    menu.bottomCollectionView->layout() = panel;
    menu.bottomCollectionView->setNeedsLayout();
}

Size textSize(const std::string& text, const pf::ui::Font& font) {
    const auto s = pf::gfx::measureText(text, font.size, font.bold);
    return {s.width, s.height};
}

std::shared_ptr<pf::ui::Label> addLabel(pf::ui::View& parent) {
    auto label = std::make_shared<pf::ui::Label>();
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    parent.addSubview(label);
    return label;
}

}  // namespace

// ---- Cells

GXOptionTopCell::GXOptionTopCell() : CollectionViewCell("GXOptionTopCell") {
    titleLabel = addLabel(*contentView());
    bottomMarkView = std::make_shared<pf::ui::View>();
    contentView()->addSubview(bottomMarkView);
}

void GXOptionTopCell::setFrame(Rect frame) {
    CollectionViewCell::setFrame(frame);
    // The two constraints are plain numbers that nothing watches: a changed constant shows only
    // when setFrame runs again. For a cell 60 wide and 40 high with a mark of 30 by 2, the title
    // gets height 38 and the mark sits at x 15, y 38.
    const double h = frame.height(), markH = bottomMarkViewHeightCont->constant;
    titleLabel->setFrame({0, 0, frame.width(), h - markH});
    const double markW = bottomMarkViewWidthCont->constant;
    bottomMarkView->setFrame({(frame.width() - markW) / 2, h - markH, markW, markH});
}

GXOptionSectionsCell::GXOptionSectionsCell() : CollectionViewCell("GXOptionSectionsCell") {
    titleLabel = addLabel(*contentView());
}

void GXOptionSectionsCell::setFrame(Rect frame) {
    CollectionViewCell::setFrame(frame);
    titleLabel->setFrame({0, 0, frame.width(), frame.height()});
}

GXOptionRowCell::GXOptionRowCell() : CollectionViewCell("GXOptionRowCell") { titleLabel = addLabel(*contentView()); }

void GXOptionRowCell::setFrame(Rect frame) {
    CollectionViewCell::setFrame(frame);
    titleLabel->setFrame({0, 0, frame.width(), frame.height()});
}

// The group cell is its options' data source and delegate.
struct GXOptionBottomCell::Source : pf::ui::CollectionViewDataSource, pf::ui::CollectionViewDelegate {
    // Points back without owning: the cell owns this source, and an owning pointer here would keep
    // both alive for good.
    GXOptionBottomCell* cell = nullptr;

    long numberOfItems(pf::ui::CollectionView&, long) override {
        return cell->dataDict ? static_cast<long>(cell->dataDict->options.size()) : 0;
    }

    std::optional<Size> sizeForItem(pf::ui::CollectionView&, const IndexPath& ip) override {
        if (!cell->dataDict || ip.row >= static_cast<long>(cell->dataDict->options.size())) return std::nullopt;
        // An option is as large as its title drawn in optionFont, so the font has to be set before
        // the options are reloaded, as groupCell does.
        return textSize(cell->dataDict->options[ip.row], cell->optionFont);
    }

    pf::ui::CollectionViewCellPtr cellForItem(pf::ui::CollectionView& cv, const IndexPath& ip) override {
        auto row = std::dynamic_pointer_cast<GXOptionRowCell>(cv.dequeueReusableCell("GXOptionRowCell", ip));
        if (!row || !cell->dataDict || ip.row >= static_cast<long>(cell->dataDict->options.size())) return row;
        row->titleLabel->setFont(cell->optionFont);
        row->titleLabel->setText(cell->dataDict->options[ip.row]);
        // Below zero means that nothing has been chosen in this group yet. The index is set at
        // once, so the other rows of this pass, and the reloads that follow the report, do not
        // schedule a second one.
        if (cell->selectedIndex < 0) {
            // The first time the group is shown it reports its first option.
            cell->selectedIndex = 0;
            // The task reads selectedIndex when it runs, so if the user taps another option during
            // the delay, the tapped one is reported and not the first.
            cell->firstReport_ = pf::RunLoop::main().after(
                pf::Seconds(kReloadDelay), pf::weakBind(cell, &GXOptionBottomCell::selectCurrentOption), "first option");
        }
        row->titleLabel->setTextColor(ip.row == cell->selectedIndex ? cell->highlightColor : cell->normalColor);
        return row;
    }

    void didSelectItem(pf::ui::CollectionView&, const IndexPath& ip) override {
        cell->selectedIndex = ip.row;
        cell->selectCurrentOption();
    }
};

GXOptionBottomCell::GXOptionBottomCell() : CollectionViewCell("GXOptionBottomCell"), source_(std::make_shared<Source>()) {
    source_->cell = this;
    typeLabel = addLabel(*contentView());
    pf::ui::FlowLayout layout;
    layout.scrollDirection = pf::ui::ScrollDirection::Horizontal;
    layout.itemSize = {60, 30};
    layout.minimumLineSpacing = 8;
    collectionView = std::make_shared<pf::ui::CollectionView>(Rect{}, layout);
    collectionView->registerCell("GXOptionRowCell", [] { return std::make_shared<GXOptionRowCell>(); });
    collectionView->setDataSource(source_);
    collectionView->setDelegate(source_);
    contentView()->addSubview(collectionView);
    // The base constructor cannot reach this class's setFrame, as virtual calls do not go down to
    // a class not yet constructed. The label and the options get their first frames from this
    // call, which has to come after both are made.
    setFrame(frame());
}

GXOptionBottomCell::~GXOptionBottomCell() = default;

void GXOptionBottomCell::setFrame(Rect frame) {
    CollectionViewCell::setFrame(frame);
    // The group's title takes a third of the row, up to 80 points: a row 300 wide gives it 80 and
    // the options 220, a row 150 wide gives it 50 and the options 100.
    const double labelWidth = std::min(80.0, frame.width() / 3);
    typeLabel->setFrame({0, 0, labelWidth, frame.height()});
    collectionView->setFrame({labelWidth, 0, frame.width() - labelWidth, frame.height()});
    // Only the size of the bounds changes; the origin is handed back as it was, so that a new
    // frame does not move the options' position.
    collectionView->setBounds({collectionView->bounds().origin, {frame.width() - labelWidth, frame.height()}});
}

void GXOptionBottomCell::reloadData() { collectionView->reloadData(); }

// Used by both a tap and the delayed first report. It posts nothing when the cell has no group or
// the index lies outside the group's options. The reload at the end recolours the rows, since the
// colour is picked in cellForItem.
void GXOptionBottomCell::selectCurrentOption() {
    if (!dataDict || selectedIndex < 0 || selectedIndex >= static_cast<long>(dataDict->options.size())) return;
    // The group's title under "type" is the key by which the menu replaces a group's former
    // choice, so two groups with the same title would share one result. The second option "Low" of
    // a group "Price" gives type "Price", title "Low", index 1.
    pf::Dict record{{"type", dataDict->title}, {"title", dataDict->options[selectedIndex]}, {"index", selectedIndex}};
    pf::NotificationCenter::defaultCenter().post(kGXOptionMenuOptionSelectedNotification, this, std::move(record));
    collectionView->reloadData();
}

// ---- The menu as data source and flow-layout delegate of its three collections

struct GXOptionMenu::Source : pf::ui::CollectionViewDataSource, pf::ui::CollectionViewDelegate {
    GXOptionMenu* menu = nullptr;

    // The panel is the fall-through case here and in cellForItem: a collection that is neither of
    // the two strips is taken for it.
    long numberOfItems(pf::ui::CollectionView& cv, long) override {
        if (&cv == menu->topCollectionView.get()) return static_cast<long>(menu->topArray_.size());
        if (&cv == menu->selectionsCollectionView.get()) return static_cast<long>(menu->selectionArray_.size());
        return static_cast<long>(menu->bottomArray_.size());
    }

    std::optional<Size> sizeForItem(pf::ui::CollectionView& cv, const IndexPath& ip) override {
        const double height = cv.layout().itemSize.height;
        // The option width is a minimum for tabs: with 60 set, a title 45 wide gets a 60 point tab
        // and one 82 wide gets 82. The chosen options in the second strip have no such minimum.
        if (&cv == menu->topCollectionView.get() && ip.row < static_cast<long>(menu->topArray_.size()))
            return Size{std::max(textSize(menu->topArray_[ip.row], *menu->topFont).width, menu->optionWidth_), height};
        if (&cv == menu->selectionsCollectionView.get() && ip.row < static_cast<long>(menu->selectionArray_.size()))
            return Size{textSize(menu->selectionArray_[ip.row], *menu->selectionFont).width, height};
        return std::nullopt;
    }

    pf::ui::CollectionViewCellPtr cellForItem(pf::ui::CollectionView& cv, const IndexPath& ip) override {
        if (&cv == menu->topCollectionView.get()) return topCell(cv, ip);
        if (&cv == menu->selectionsCollectionView.get()) {
            auto cell = std::dynamic_pointer_cast<GXOptionSectionsCell>(cv.dequeueReusableCell("GXOptionSectionsCell", ip));
            if (cell && ip.row < static_cast<long>(menu->selectionArray_.size())) {
                cell->titleLabel->setFont(*menu->selectionFont);
                cell->titleLabel->setText(menu->selectionArray_[ip.row]);
                cell->titleLabel->setTextColor(*menu->highlightColor);
            }
            return cell;
        }
        return groupCell(cv, ip);
    }

    // Sets text, colours and mark for both the chosen and the unchosen state, because a reused
    // cell still carries what its former row left in it.
    pf::ui::CollectionViewCellPtr topCell(pf::ui::CollectionView& cv, const IndexPath& ip) {
        auto cell = std::dynamic_pointer_cast<GXOptionTopCell>(cv.dequeueReusableCell("GXOptionTopCell", ip));
        if (!cell || ip.row >= static_cast<long>(menu->topArray_.size())) return cell;
        const std::string& title = menu->topArray_[ip.row];
        cell->titleLabel->setFont(*menu->topFont);
        cell->titleLabel->setText(title);
        cell->bottomMarkView->setBackgroundColor(*menu->highlightColor);
        // No tab chosen yet: the first cell asked for chooses one. The index is set before the
        // call because topSelectedIndexPath returns early while taps are disabled; a tab is then
        // still marked, but the top block is not told.
        if (menu->topSelectedIndex_ < 0) {
            menu->topSelectedIndex_ = 0;
            menu->topSelectedIndexPath(ip);
        }
        cell->bottomMarkViewWidthCont->constant =
            menu->bottomMarkNeedConfig ? menu->optionWidth_ : textSize(title, *menu->topFont).width;
        if (ip.row == menu->topSelectedIndex_) {
            cv.selectItem(ip);  // the collection keeps the chosen tab as its selected item
            cell->bottomMarkView->setHidden(false);
            cell->titleLabel->setTextColor(*menu->highlightColor);
            cell->bottomMarkViewHeightCont->constant = 2;
        } else {
            // A tab's cell is reused for another row: an unchosen tab's hidden mark takes no room from its title.
            cell->bottomMarkView->setHidden(true);
            cell->bottomMarkViewHeightCont->constant = 0;
            cell->titleLabel->setTextColor(*menu->normalColor);
            // With this flag each unchosen tab keeps a line one point high in the normal colour,
            // beside the chosen tab's two points in the highlight colour. The line is as wide as
            // the option width and not as the title.
            if (menu->bottomMarkNeedConfig) {
                cell->bottomMarkView->setHidden(false);
                cell->bottomMarkView->setBackgroundColor(*menu->normalColor);
                cell->bottomMarkViewHeightCont->constant = 1;
            }
        }
        cell->setFrame(cell->frame());  // the title and the mark take the mark's height now
        return cell;
    }

    // One cell per group, kept with its chosen option for as long as the groups stay the same.
    pf::ui::CollectionViewCellPtr groupCell(pf::ui::CollectionView& cv, const IndexPath& ip) {
        // groupCells_ is given the length of bottomArray_ in setBottomArray, so this one check
        // covers both lookups below.
        if (ip.row >= static_cast<long>(menu->bottomArray_.size())) return nullptr;
        (void)cv.dequeueReusableCell("GXOptionBottomCell", ip);  // keeps the view's reuse queue from growing
        auto& cell = menu->groupCells_[ip.row];
        // Made when the group is first asked for. The cell holds the group's selectedIndex, so
        // handing out a reused cell in its place would show another group's choice or lose this
        // one.
        if (!cell) cell = std::make_shared<GXOptionBottomCell>();
        cell->typeLabel->setFont(*menu->bottomTypeFont);
        cell->optionFont = *menu->bottomFont;
        cell->dataDict = menu->bottomArray_[ip.row];
        cell->typeLabel->setText(menu->bottomArray_[ip.row].title);
        cell->typeLabel->setTextColor(*menu->typeColor);
        cell->normalColor = *menu->normalColor;
        cell->highlightColor = *menu->highlightColor;
        // The options are a collection of their own and take up the new fonts, colours and group
        // only when reloaded. For a new cell this is also what leads to the report of its first
        // option.
        cell->reloadData();
        return cell;
    }

    void didSelectItem(pf::ui::CollectionView& cv, const IndexPath& ip) override {
        // Taps that reach the panel or the chosen-options strip do nothing here; the options
        // inside a group answer to the group cell's own source.
        if (&cv == menu->topCollectionView.get()) menu->topSelectedIndexPath(ip);
    }
};

// The constructor leaves the outlets null. A menu made without this function needs loadViewFromNib
// before reloadData or any direct use of its views.
std::shared_ptr<GXOptionMenu> GXOptionMenu::create(Rect frame) {
    auto menu = std::make_shared<GXOptionMenu>(frame);
    menu->loadViewFromNib();
    return menu;
}

GXOptionMenu::GXOptionMenu(Rect frame) : View(frame), source_(std::make_shared<Source>()) {
    source_->menu = this;
    // The menu starts with taps off. Until setClickEnabled(true), topSelectedIndexPath ignores
    // calls from code as well as taps.
    setUserInteractionEnabled(false);
}

GXOptionMenu::~GXOptionMenu() = default;

void GXOptionMenu::loadViewFromNib() {
    // A second call would add another set of views, so only the first does anything.
    if (isViewLoadedFromNib_) return;
    setClipsToBounds(true);
    // The observation is the menu's own: it ends with the menu.
    optionSelectedObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kGXOptionMenuOptionSelectedNotification, [this](const pf::Notification& n) { optionSelected(n.userInfo); });

    // Colours and fonts set before loading are kept and only the empty ones are filled. This has
    // to happen before the collections ask for cells, because the cell code and updateFrame read
    // these optionals without checking them.
    if (!normalColor) normalColor = Color::black();
    if (!highlightColor) highlightColor = Color::rgb(1, 0.5, 0);  // orange
    if (!typeColor) typeColor = Color::rgb(0.6, 0.4, 0.2);       // brown
    for (auto* font : {&topFont, &selectionFont, &bottomFont, &bottomTypeFont})
        if (!*font) *font = pf::ui::Font::system(15);

    view = std::make_shared<pf::ui::View>(Rect{0, 0, frame().width(), frame().height()});
    addSubview(view);
    pf::ui::FlowLayout horizontal;
    horizontal.scrollDirection = pf::ui::ScrollDirection::Horizontal;
    topCollectionView = std::make_shared<pf::ui::CollectionView>(Rect{}, horizontal);
    selectionsCollectionView = std::make_shared<pf::ui::CollectionView>(Rect{}, horizontal);
    bottomCollectionView = std::make_shared<pf::ui::CollectionView>();
    bottomCollectionView->setBackgroundColor(Color::white());  // the open panel hides what lies under the menu
    optionButton = std::make_shared<pf::ui::Button>();
    optionButton->setAccessibilityIdentifier("optionButton");
    arrowImgView = std::make_shared<pf::ui::ImageView>();
    arrowImgView->setContentMode(4);  // the small arrow at its own size
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{topCollectionView, selectionsCollectionView,
                                                                 bottomCollectionView, optionButton})
        view->addSubview(v);
    optionButton->addSubview(arrowImgView);
    optionButton->addTarget(this, [this](pf::ui::Control&) { optionPressed(); }, pf::ui::TouchUpInside);
    for (const auto& cv : {topCollectionView, selectionsCollectionView, bottomCollectionView}) {
        cv->setDataSource(source_);
        cv->setDelegate(source_);
    }
    topCollectionView->registerCell("GXOptionTopCell", [] { return std::make_shared<GXOptionTopCell>(); });
    selectionsCollectionView->registerCell("GXOptionSectionsCell", [] { return std::make_shared<GXOptionSectionsCell>(); });

    // Makes the next tab cell that is asked for pick the default tab, in topCell.
    topSelectedIndex_ = -1;
    topCollectionView->reloadData();
    bottomCollectionView->reloadData();
    // Set last, so that an updateFrame reached during loading returns at once and does not work
    // with half the views.
    isViewLoadedFromNib_ = true;
}

void GXOptionMenu::setBottomArray(std::vector<GXOptionGroup> bottomArray) {
    bottomArray_ = std::move(bottomArray);
    // Drops the kept cells and with them each group's chosen option. New cells start with nothing
    // chosen and report their first option once shown, even if the new groups equal the old ones.
    groupCells_.assign(bottomArray_.size(), nullptr);
}

void GXOptionMenu::setTriggerTopBlock(TopBlock topBlock, BottomBlock andBottomBlock) {
    // Both blocks are replaced together, and each is tested before it is called, so an empty one
    // simply switches that callback off.
    topBlock_ = std::move(topBlock);
    bottomBlock_ = std::move(andBottomBlock);
}

// Call it after setting new tabs or groups, which are only stored by their setters. The chosen
// tab's row number is kept, so with new titles the same position stays chosen.
void GXOptionMenu::reloadData() {
    // Mended: the strips were reloaded with the flow of their first load (default item sizes and spacing), so the
    // tabs of a menu set up after loading stood taller than the strip and past its content.
    if (optionHeight_ > 0.0001 && optionWidth_ > 0.0001) applyLayouts(*this);
    topCollectionView->reloadData();
    bottomCollectionView->reloadData();
    if (!topArray_.empty() && topSelectedIndex_ >= 0) topCollectionView->scrollToItem({0, topSelectedIndex_}, true);
    updateFrame();
}

// Takes the same path as a tap: the top block is called, and nothing happens while taps are
// disabled.
void GXOptionMenu::selectTopOptionWithIndex(long index, const std::vector<long>&) { topSelectedIndexPath({0, index}); }

void GXOptionMenu::topSelectedIndexPath(const IndexPath& indexPath) {
    if (!clickEnabled()) return;
    topSelectedIndex_ = indexPath.row;
    topReload_ = pf::RunLoop::main().after(
        pf::Seconds(kReloadDelay),
        pf::weakly(this, [](GXOptionMenu& self) { self.topCollectionView->reloadData(); }), "top options reload");
    // The range check protects the title lookup: the row comes from the caller and the tabs may be
    // empty or fewer by now.
    if (topBlock_ && topSelectedIndex_ >= 0 && topSelectedIndex_ < static_cast<long>(topArray_.size()))
        topBlock_(topArray_[topSelectedIndex_], topSelectedIndex_);
}

void GXOptionMenu::setOptionHeight(double v) {
    // Stores and places the rows only. The item sizes inside the strips follow when applyLayouts
    // next runs, from reloadData or a layout pass.
    optionHeight_ = v;
    updateFrame();
}

void GXOptionMenu::setOptionWidth(double v) {
    optionWidth_ = v;
    // The width is chosen for the strip as it stands now, laid out or not yet (a screen built and then turned).
    laidOutWidth_ = frame().width();
    updateFrame();
}

void GXOptionMenu::setOptionSpecing(double v) {
    optionSpecing_ = v;
    updateFrame();
}

void GXOptionMenu::setHideTopRightButton(bool v) {
    hideTopRightButton_ = v;
    updateFrame();
}

void GXOptionMenu::setShowSelectionInTopRightOnly(bool v) {
    showSelectionInTopRightOnly_ = v;
    updateFrame();
}

void GXOptionMenu::setOptionViewHeightCont(LayoutConstraintPtr c) {
    optionViewHeightCont_ = std::move(c);
    updateFrame();
}

void GXOptionMenu::optionPressed() {
    // The panel itself is not shown or hidden: the flag only decides whether its height counts in
    // the total that updateFrame works out.
    isBottomViewShowing_ = !isBottomViewShowing_;
    updateFrame();
}

void GXOptionMenu::layoutSubviews() {
    View::layoutSubviews();
    // Comes first because it may change the option width, which configViewLayout then puts into
    // the flows and frames.
    keepTabsFillingTheStrip();
    configViewLayout();
}

void GXOptionMenu::keepTabsFillingTheStrip() {
    const double width = frame().width(), before = laidOutWidth_;
    // Stored ahead of the early returns, so that the next layout compares with this width even
    // when the tabs are left alone.
    laidOutWidth_ = width;
    const auto tabs = static_cast<double>(topArray_.size());
    // No earlier layout, an unchanged width, no tabs to divide by, or an option width not yet set:
    // nothing to adapt.
    if (before <= 0 || width == before || tabs == 0 || optionWidth_ <= 0) return;
    const double button = hideTopRightButton_ ? 0 : optionHeight_, gaps = optionSpecing_ * (tabs - 1);
    // Tabs count as filling the strip when they come within one point of it. Four tabs of 64 with
    // gaps of 8 make 280, which fills a menu 320 wide less a button of 40. Turned to 568, each tab
    // becomes (568 - 40 - 24) / 4 = 126.
    if (std::abs(optionWidth_ * tabs + gaps - (before - button)) >= 1) return;  // tabs of their own width
    optionWidth_ = (width - button - gaps) / tabs;
    applyLayouts(*this);
    topCollectionView->reloadData();
}

void GXOptionMenu::configViewLayout() {
    if (!isViewLoadedFromNib_) return;
    // A height or width of zero means not set and gets a default. A spacing of zero is a valid
    // choice and also the initial value, so only a negative one is replaced.
    if (optionHeight_ < 0.0001) setOptionHeight(40);
    if (optionWidth_ < 0.0001) setOptionWidth(60);
    if (optionSpecing_ < -0.0001) setOptionSpecing(8);
    applyLayouts(*this);
    updateFrame();
}

// Lays the rows out one under the other (the panel is always its full height; the menu clips it).
void GXOptionMenu::placeSubviews(double total) {
    const double width = frame().width();
    double buttonWidth = hideTopRightButton_ ? 0 : optionHeight_;
    // A chosen option shown as the button's title: the button is as wide as its title with 8 points at each side
    // (no more than half the bar), so that the title shows whole.
    if (const std::string title = optionButton->currentTitle(); !hideTopRightButton_ && !title.empty()) {
        const double needed = std::ceil(pf::ui::Label::fontMeasure(title, optionButton->font(), 0, 1).width) + 16;
        // Takes the greater of the option height and half the bar as upper limit, since std::clamp
        // needs a limit no lower than its minimum. With height 40 and a bar of 320, a title 51
        // wide gives a button of 67, and one 200 wide is held at 160.
        buttonWidth = std::clamp(needed, optionHeight_, std::max(optionHeight_, width / 2));
    }
    const double top = topCollectionViewHeightCont->constant, rows = selectionCollectionViewHeightCont->constant;
    view->setFrame({0, 0, width, total});
    topCollectionView->setFrame({0, 0, width - buttonWidth, top});
    optionButton->setFrame({width - buttonWidth, 0, buttonWidth, top});
    optionButton->setHidden(hideTopRightButton_);
    // The arrow under the chosen option's title, which fills the square button's width.
    arrowImgView->setFrame({0, std::max(0.0, top - 10), buttonWidth, std::min(top, 8.0)});
    selectionsCollectionView->setFrame({0, top, width, rows});
    bottomCollectionView->setFrame({0, top + rows, width, optionHeight_ * static_cast<double>(bottomArray_.size())});
    // Puts right the width that applyLayouts took from the panel's former frame, so that each
    // group's row spans the menu.
    bottomCollectionView->layout().itemSize.width = width;
}

void GXOptionMenu::updateFrame() {
    if (!isViewLoadedFromNib_) return;
    arrowImgView->setTintColor(*highlightColor);
    if (hideTopRightButton_) {
        arrowImgView->setHidden(true);
    } else {
        arrowImgView->setHidden(false);
        arrowImgView->setImage(pf::ui::makeImage(isBottomViewShowing_ ? "gxArrowUp" : "gxArrowDown"));
    }
    pf::ui::animate(kHeightAnimation, [this] {
        topCollectionViewHeightCont->constant = optionHeight_;
        // The row of chosen options folds to nothing while no option is chosen, or when the choice
        // is shown on the button instead.
        selectionCollectionViewHeightCont->constant =
            showSelectionInTopRightOnly_ ? 0 : (selectionArray_.empty() ? 0 : optionHeight_);
        // With an option height of 40, a row of chosen options and three groups, the menu is 80
        // high when closed and 200 when open.
        const double total = topCollectionViewHeightCont->constant + selectionCollectionViewHeightCont->constant +
                             (isBottomViewShowing_ ? optionHeight_ * static_cast<double>(bottomArray_.size()) : 0);
        // The screen's height constraint is the menu's own height: the open panel takes its room below the tabs
        // (over what lies under the menu, which the screen keeps behind it).
        if (optionViewHeightCont_) {
            optionViewHeightCont_->constant = total;
            // The frame is set only when the height differs, because layoutSubviews itself ends in
            // this method. Without a height constraint the menu leaves its own frame alone, and
            // the screen has to give it the room.
            if (Rect grown = frame(); grown.size.height != total) {
                grown.size.height = total;
                setFrame(grown);
            }
        }
        placeSubviews(total);
    });
    bottomCollectionView->reloadData();
    if (topSelectedIndex_ >= 0) topCollectionView->scrollToItem({0, topSelectedIndex_}, true);
}

void GXOptionMenu::optionSelected(const pf::Dict& record) {
    const pf::Value* type = record.find("type");
    const pf::Value* title = record.find("title");
    // A record needs both keys: one to find its group, the other to show.
    if (!type || !title) return;
    // The titles run parallel to the records, one per group: the replaced record's own title goes with it
    // (another group's choice with the same title stays).
    for (std::size_t i = 0; i < bottomResultArray_.size(); ++i) {
        // Each new record first removes its group's former one, so there is at most one match and
        // the search can stop there. The new record goes to the end: after Price and Area, a new
        // choice in Price leaves the order Area, Price.
        if (bottomResultArray_[i]["type"] == *type) {
            bottomResultArray_.erase(bottomResultArray_.begin() + static_cast<long>(i));
            if (i < selectionArray_.size()) selectionArray_.erase(selectionArray_.begin() + static_cast<long>(i));
            break;
        }
    }
    bottomResultArray_.push_back(record);
    selectionArray_.push_back(title->stringOr());
    if (showSelectionInTopRightOnly_ && !selectionArray_.empty())
        optionButton->setTitle(selectionArray_.front());
    else
        selectionsCollectionView->reloadData();
    // Comes after the arrays and the button's title have changed, as the height of the
    // chosen-options row and the button's width are worked out from them.
    updateFrame();
    // The block gets the current choices of all groups that have reported, not just the new one.
    // Indexes and titles run parallel to the records, and -1 stands for a record without a numeric
    // index.
    if (bottomBlock_) {
        std::vector<long> indexes;
        std::vector<std::string> titles;
        for (const auto& r : bottomResultArray_) {
            indexes.push_back(static_cast<long>(r["index"].numberOr(-1)));
            titles.push_back(r["title"].stringOr());
        }
        bottomBlock_(bottomResultArray_, indexes, titles);
    }
}

}  // namespace Townpass
