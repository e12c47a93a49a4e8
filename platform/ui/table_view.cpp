/*
 * Shows a data source's rows as cells in a scroll view, making cells just for the rows in sight.
 * Reloads, scrolling and layout passes meet in relayout, which measures all rows with computeRows,
 * moves cells that left the screen from visible_ to reusePool_, asks the data source for the
 * missing ones and then sets the content size. Row actions slide one cell's content aside at a
 * time, and that cell must be closed before it is used for another row. The refresh controls keep
 * their own state, and the header moves the table's offset to show itself.
 */
#include "platform/ui/table_view.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/cell_lookup.h"

namespace pf::ui {

namespace {
// A table with no height yet shows this many rows at most.
constexpr std::size_t kMaxRowsWithoutHeight = 500;
// Used where a section has a header view or title but neither the table nor the delegate sets a
// height.
constexpr double kDefaultSectionHeaderHeight = 22;
// Both the height of the refresh views and how far the table is pulled down while its refresh
// header shows.
constexpr double kRefreshHeight = 54;
}  // namespace

// ---- TableViewCell

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), reuseId_(std::move(reuseIdentifier)), style_(style) {
    // The image and labels sit in content_, while the accessory and the row action buttons are
    // added to the cell itself. That lets the content slide aside without carrying the buttons
    // along.
    content_ = std::make_shared<View>(bounds());
    addSubview(content_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    detailLabel_ = std::make_shared<Label>();
    content_->addSubview(imageView_);
    content_->addSubview(textLabel_);
    // In the default style the detail label exists but stays out of the view tree, and
    // layoutSubviews gives it no frame.
    if (style_ != CellStyle::Default) content_->addSubview(detailLabel_);
    // A value beside its caption ends at the right margin, as on a handset.
    if (style_ == CellStyle::Value1) detailLabel_->setTextAlignment(TextAlignment::Right);
}

void TableViewCell::setAccessoryView(ViewPtr v) {
    screenChanged();
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

// A positive slide moves the content and the accessory view to the left; 0 puts them back. Layout
// runs at once, so the new place holds when this returns.
void TableViewCell::setContentSlide(double slide) {
    screenChanged();
    slide_ = slide;
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    const bool accessory = accessoryView_ || accessory_ != CellAccessory::None;
    // 33 points are kept for any accessory. A 320 point cell with an accessory and a 29 point wide
    // image has 287 points of content; its text starts at 15 + 29 + 15 = 59 and is 287 - 59 - 15 =
    // 213 wide.
    const double contentWidth = b.width() - (accessory ? 33 : 0);
    content_->setFrame({-slide_, 0, contentWidth, b.height()});
    if (accessoryView_) {
        // The accessory view keeps the size it came with, centred vertically and ending 15 points
        // from the right edge before any slide.
        const Size s = accessoryView_->frame().size;
        accessoryView_->setFrame({b.width() - 15 - s.width - slide_, (b.height() - s.height) / 2, s.width, s.height});
    }
    double x = 15;
    if (auto img = imageView_->image()) {
        imageView_->setFrame({x, (b.height() - img->size.height) / 2, img->size.width, img->size.height});
        x += img->size.width + 15;
    } else {
        imageView_->setFrame({});
    }
    const double w = std::max(0.0, contentWidth - x - 15);
    switch (style_) {
        // In a 44 point row the title takes 4 to 22 and the detail 22 to 40.
        case CellStyle::Subtitle:
            textLabel_->setFrame({x, 4, w, b.height() / 2 - 4});
            detailLabel_->setFrame({x, b.height() / 2, w, b.height() / 2 - 4});
            break;
        case CellStyle::Value1:
        case CellStyle::Value2:
            textLabel_->setFrame({x, 0, w / 2, b.height()});
            detailLabel_->setFrame({x + w / 2, 0, w / 2, b.height()});
            break;
        case CellStyle::Default:
            textLabel_->setFrame({x, 0, w, b.height()});
            break;
    }
}

// ---- TableView

TableView::TableView(Rect frame, TableStyle style) : ScrollView(frame), style_(style) {}

TableView::~TableView() = default;

// The hooks belong to the current environment, so tables in the same environment share them.
TableView::Hooks& TableView::hooks() { return Environment::current().get<Hooks>(); }

long TableView::numberOfSections() const {
    auto ds = dataSource();
    if (!ds) return 0;
    // The data source's methods take a table that is not const, hence the cast. Here and in
    // numberOfRows a negative count is taken as 0.
    auto& self = const_cast<TableView&>(*this);
    return std::max<long>(0, ds->numberOfSections(self));
}

long TableView::numberOfRows(long section) const {
    auto ds = dataSource();
    // A section out of range has no rows, and the data source is not asked about it.
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max<long>(0, ds->numberOfRows(const_cast<TableView&>(*this), section));
}

long TableView::totalRows() const {
    long n = 0;
    for (long s = 0, count = numberOfSections(); s < count; ++s) n += numberOfRows(s);
    return n;
}

void TableView::registerCell(const std::string& reuseIdentifier, std::function<TableViewCellPtr()> factory) {
    // An empty factory is ignored and leaves one registered earlier in place.
    if (factory) factories_[reuseIdentifier] = std::move(factory);
}

// Takes the cell pooled last, cleared of its selection before prepareForReuse runs. With an empty
// pool the registered factory makes one; without a factory the result is null, and the caller
// makes the cell.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    auto& pool = reusePool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->setSelected(false);
        cell->prepareForReuse();
        return cell;
    }
    if (auto it = factories_.find(reuseIdentifier); it != factories_.end()) return it->second();
    return nullptr;
}

// Unlike the form without an index path, this one does not return null: a plain default cell
// stands in when there is no factory or the factory gives nothing.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&) {
    if (auto cell = dequeueReusableCell(reuseIdentifier)) return cell;
    return std::make_shared<TableViewCell>(CellStyle::Default, reuseIdentifier);
}

// Takes the cell off the screen but leaves its entry in visible_, which the caller must erase or
// clear; otherwise one cell would count both as shown and as free. A cell without a reuse
// identifier is not pooled.
void TableView::enqueue(const TableViewCellPtr& cell) {
    screenChanged();
    // A row that leaves with its actions shown closes them: its cell comes back for another row as made.
    if (revealedCell_.lock() == cell) hideRowActions();
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

TableViewCellPtr TableView::cellForRow(const IndexPath& ip) const { return detail::cellAt(visible_, ip); }

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    return detail::indexOfCell(visible_, cell);
}

std::vector<TableViewCellPtr> TableView::visibleCells() const {
    std::vector<TableViewCellPtr> out;
    for (const auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

// Walks down the sections, adding up heights, and gives every row its place whether in sight or
// not. With a 100 point table header, a 22 point section header, two rows of 44 and a 10 point
// footer, the rows start at 122 and 166 and the next section at 220. When asked, it also records
// each section header's top and height, including those of height 0.
std::vector<TableView::RowSlot> TableView::computeRows(std::map<long, std::pair<double, double>>* headers) const {
    std::vector<RowSlot> rows;
    auto ds = dataSource();
    auto dg = delegate();
    auto& self = const_cast<TableView&>(*this);
    double y = header_ ? header_->frame().height() : 0;
    const long sections = numberOfSections();
    for (long s = 0; s < sections; ++s) {
        const bool hasHeader = (dg && dg->viewForHeader(self, s)) || (ds && ds->titleForHeader(self, s));
        double hh = sectionHeaderHeight > 0 ? sectionHeaderHeight : (hasHeader ? kDefaultSectionHeaderHeight : 0);
        // The delegate's height has the last word, even when it is 0; next comes the table's own
        // sectionHeaderHeight, then the default.
        if (dg)
            if (auto h = dg->heightForHeader(self, s)) hh = *h;
        if (headers) (*headers)[s] = {y, hh};
        y += hh;
        const long n = numberOfRows(s);
        for (long r = 0; r < n; ++r) {
            double h = rowHeight_;
            if (dg)
                if (auto dh = dg->heightForRow(self, {s, r})) h = *dh;
            rows.push_back({{s, r}, y, h});
            y += h;
        }
        double fh = sectionFooterHeight;
        if (dg)
            if (auto h = dg->heightForFooter(self, s)) fh = *h;
        y += fh;
    }
    return rows;
}

// Measures the whole table for each call, so it is costly in a loop. A row that does not exist
// gives an empty rectangle.
Rect TableView::rectForRow(const IndexPath& ip) const {
    for (const auto& slot : computeRows(nullptr))
        if (slot.ip == ip) return {0, slot.y, bounds().width(), slot.height};
    return {};
}

// Brings cells, section views and content size in line with the current bounds and data. The order
// matters: a width change drops old cells before anything is measured, cells going out are pooled
// before new ones are asked for, and the content height is complete only after the section
// footers.
void TableView::relayout() {
    screenChanged();
    auto ds = dataSource();
    std::map<long, std::pair<double, double>> headers;
    const double width = bounds().width();
    std::optional<IndexPath> reopen;
    if (width != cellsWidth_) {
        // The table's header and footer span its width, carrying their parts along: also at its first layout, when
        // the table took another width since they were made (a screen built upright and opened turned).
        for (const auto& v : {header_, footer_}) {
            if (!v || v->frame().width() == width) continue;
            const Size old = v->frame().size;
            v->setFrame({v->frame().origin, {width, old.height}});
            if (!v->resizesSubviews()) resizeSubviews(*v, old);
        }
        // The cells were laid out for another width (the device turned): the rows are made and measured again, and
        // no cell of the old width is used again.
        if (cellsWidth_ >= 0) {
            // A row swiped open stays open on its cell made anew (below).
            reopen = revealed_;
            // This clears revealed_, so the row to reopen had to be copied first.
            hideRowActions();
            for (auto& [ip, cell] : visible_) cell->removeFromSuperview();
            visible_.clear();
            reusePool_.clear();
            // A view that others laid across the table (the notice of an empty list) follows its width, as its rows
            // do, and its height too when it was as high as the table (so it is as the same view laid across the
            // table at its new size), and lays its parts out for it.
            const double oldWidth = cellsWidth_, oldHeight = laidOutHeight_, newHeight = bounds().height();
            // Goes through a copy of the list, so that layout code run from here may add or remove
            // subviews without upsetting the loop.
            for (const auto& v : std::vector<ViewPtr>(subviews())) {
                const bool own = v == header_ || v == footer_ || v == background_ || v == refreshHeader_ ||
                                 v == refreshFooter_;
                const Rect f = v->frame();
                // (The table may have carried its width along already, as it carries its other parts.)
                const bool across = std::abs(f.width() - oldWidth) < 0.5 || std::abs(f.width() - width) < 0.5;
                if (own || f.x() != 0 || !across) continue;
                // When a table turns from 320 by 480 to 480 by 320, a notice of 320 by 480 becomes
                // 480 by 320, while one of 320 by 100 becomes 480 by 100.
                const bool tableHigh = oldHeight > 0 && std::abs(f.height() - oldHeight) < 0.5;
                v->setFrame({f.origin, {width, tableHigh ? newHeight : f.height()}});
                v->layoutIfNeeded();
            }
        }
        cellsWidth_ = width;
        laidOutHeight_ = bounds().height();
    }
    auto rows = computeRows(&headers);
    double contentHeight = rows.empty() ? (header_ ? header_->frame().height() : 0) : rows.back().y + rows.back().height;
    // A last section without rows still needs room for its header: if the last row ends at 300 and
    // that header is 22 high, the content reaches 322.
    if (!headers.empty()) contentHeight = std::max(contentHeight, headers.rbegin()->second.first + headers.rbegin()->second.second);

    // Which rows show now.
    const double top = bounds().origin.y;
    const double height = bounds().height();
    std::vector<RowSlot> shown;
    for (const auto& slot : rows) {
        if (height > 0) {
            // A row that merely touches an edge is not in sight. With rows of 44, a top of 100 and
            // a height of 200, rows 2 (88 to 132) to 6 (264 to 308) are kept.
            if (slot.y + slot.height <= top || slot.y >= top + height) continue;
        } else if (shown.size() >= kMaxRowsWithoutHeight) {
            break;
        }
        shown.push_back(slot);
    }
    // Rows that left the screen give their cells back for reuse.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const bool stays = std::any_of(shown.begin(), shown.end(), [&](const RowSlot& s) { return s.ip == it->first; });
        if (stays) {
            ++it;
        } else {
            enqueue(it->second);
            it = visible_.erase(it);
        }
    }
    auto dg = delegate();
    for (const auto& slot : shown) {
        // A row still in sight keeps its cell, and only its frame and selection are set again.
        // Changed content therefore needs reloadData, refreshCells, reloadRows or reloadSections
        // to show.
        TableViewCellPtr cell = cellForRow(slot.ip);
        const bool fresh = !cell;
        if (fresh) {
            if (!ds) break;
            // The cells that just left are already in the pool, so a data source that dequeues
            // here can get one of them back.
            cell = ds->cellForRow(*this, slot.ip);
            if (!cell) continue;  // a data source without a cell leaves the row blank
        }
        cell->setFrame({0, slot.y, width, slot.height});
        cell->setSelected(selected_ && *selected_ == slot.ip);
        if (fresh) {
            visible_[slot.ip] = cell;
            addSubview(cell);
            // Called once the cell has its frame and is in visible_, so the delegate can already
            // find it with cellForRow.
            if (dg) dg->willDisplayCell(*this, cell, slot.ip);
        }
    }
    // Section headers.
    for (auto& [s, v] : sectionHeaderViews_) v->removeFromSuperview();
    // Header views are made again on every pass, scrolling included, for all sections with a
    // height and not just those in sight. State kept only in such a view is lost.
    sectionHeaderViews_.clear();
    for (const auto& [s, pos] : headers) {
        if (pos.second <= 0) continue;
        // The delegate's view wins over the data source's title.
        ViewPtr v = dg ? dg->viewForHeader(*this, s) : nullptr;
        if (!v && ds) {
            if (auto title = ds->titleForHeader(*this, s)) {
                auto label = std::make_shared<Label>();
                label->setText(*title);
                label->setFont(Font::boldSystem(14));
                v = label;
            }
        }
        if (!v) continue;
        v->setFrame({0, pos.first, width, pos.second});
        sectionHeaderViews_[s] = v;
        addSubview(v);
    }
    // Section footers: the delegate's views in the room their heights keep below each section, the last one's
    // within the content (it scrolls into sight), each made while it is in sight, as the rows are.
    for (auto& [s, v] : sectionFooterViews_) v->removeFromSuperview();
    sectionFooterViews_.clear();
    for (const auto& [s, pos] : headers) {
        double footerTop = pos.first + pos.second;  // below the header, then below the section's last row
        // In a section without rows the footer stays directly below the header.
        for (const auto& slot : rows)
            if (slot.ip.section == s) footerTop = std::max(footerTop, slot.y + slot.height);
        double footerHeight = sectionFooterHeight;
        if (dg)
            if (auto h = dg->heightForFooter(*this, s)) footerHeight = *h;
        // computeRows adds a footer's height only to what follows it, so the last section's footer
        // has to be counted here.
        if (footerHeight > 0) contentHeight = std::max(contentHeight, footerTop + footerHeight);
        if (height > 0 && (footerTop + footerHeight <= top || footerTop >= top + height)) continue;
        ViewPtr v = footerHeight > 0 && dg ? dg->viewForFooter(*this, s) : nullptr;
        if (!v) continue;
        v->setFrame({0, footerTop, width, footerHeight});
        sectionFooterViews_[s] = v;
        addSubview(v);
    }
    if (header_) header_->setFrame({0, 0, width, header_->frame().height()});
    if (footer_) {
        // With content ending at 500 and a 40 point footer, the footer lies at 500 and the refresh
        // footer at 540, just past the content's end.
        footer_->setFrame({0, contentHeight, width, footer_->frame().height()});
        contentHeight += footer_->frame().height();
    }
    if (refreshHeader_) refreshHeader_->setFrame({0, -kRefreshHeight, width, kRefreshHeight});
    if (refreshFooter_) refreshFooter_->setFrame({0, contentHeight, width, kRefreshHeight});
    // The bounds' origin is the scroll offset, so setting it here on each pass holds the
    // background still while the rows move.
    if (background_) background_->setFrame({bounds().origin, bounds().size});
    const double before = contentSize().height;
    setContentSize({width, contentHeight});
    // Content that shrank below the place scrolled to (a reload with fewer or lower rows) is scrolled back to its end,
    // as a handset's table does, rather than leaving an empty page.
    const double end = offsetLimits().maxY();
    // Only content that became shorter pulls the offset back; a table dragged past its end with
    // unchanged content is left alone.
    if (contentHeight < before && height > 0 && top > end + 0.5) setContentOffset({bounds().origin.x, end});
    // Comes last because the actions are laid on the row's new cell, which must already be in
    // visible_. If the row no longer offers actions, it simply stays closed.
    if (reopen && cellForRow(*reopen)) (void)revealRowActions(*reopen);
}

void TableView::reloadData() {
    screenChanged();
    // The work is passed to the environment's reload hook as the body to run.
    hooks().reloadData.call(*this, [](TableView& t) {
        ++t.reloadCount_;
        // Set before relayout, so that later layout passes and scrolling go straight to relayout
        // and do not start another full reload.
        t.laidOut_ = true;
        t.hideRowActions();
        for (auto& [ip, cell] : t.visible_) t.enqueue(cell);
        t.visible_.clear();
        // A full reload forgets the selection; refreshCells, reloadRows and reloadSections keep
        // it.
        t.selected_.reset();
        t.relayout();
        if (t.refreshFooter_ && t.refreshFooter_->automaticallyHidden) t.refreshFooter_->setHidden(t.totalRows() == 0);
    });
}

// Makes the visible cells anew without going through the reload hook or raising reloadCount_. The
// selection survives as long as its row still exists.
void TableView::refreshCells() {
    screenChanged();
    for (auto& [ip, cell] : visible_) enqueue(cell);
    visible_.clear();
    if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRows(selected_->section)))
        selected_.reset();
    relayout();
}

// Rows out of sight have no cell to replace and are skipped, but relayout still measures every
// row, so changed heights take effect too. The second argument is not used.
void TableView::reloadRows(const std::vector<IndexPath>& rows, bool) {
    screenChanged();
    for (const auto& ip : rows) {
        if (auto it = visible_.find(ip); it != visible_.end()) {
            enqueue(it->second);
            visible_.erase(it);
        }
    }
    relayout();
}

void TableView::reloadSections(const std::vector<long>& sections, bool) {
    screenChanged();
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::find(sections.begin(), sections.end(), it->first.section) != sections.end()) {
            enqueue(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    relayout();
}

// The first layout is a full reload, through the hook; later ones keep the cells and the
// selection.
void TableView::layoutSubviews() {
    if (!laidOut_)
        reloadData();
    else
        relayout();
}

void TableView::contentOffsetDidChange() {
    // Relayout comes before didScroll, so the delegate sees the rows of the new offset. Until the
    // first layout, scrolling makes no cells, but the delegate is still told.
    if (laidOut_) relayout();
    if (auto dg = delegate()) dg->didScroll(*this);
}

void TableView::boundsDidChange() {
    ScrollView::boundsDidChange();
    // The height the table has at the width its rows were made for, until a width change lays them out anew.
    if (std::abs(bounds().width() - cellsWidth_) < 0.5) laidOutHeight_ = bounds().height();
    setNeedsLayout();
}

void TableView::scrollToRow(const IndexPath& ip, bool animated) {
    screenChanged();
    // Without a height there is no page to place the row in.
    if (bounds().height() <= 0) return;
    const Rect r = rectForRow(ip);
    const double maxY = std::max(0.0, contentSize().height - bounds().height());
    // The row goes to the top of the table where the content allows: with 1000 points of content
    // in a 400 point table, a row at 800 stops at offset 600. A row that does not exist counts as
    // 0 and scrolls to the top.
    setContentOffset({bounds().origin.x, std::clamp(r.y(), 0.0, maxY)}, animated);
}

// Selects from code, without telling the delegate; no index path clears the selection. A row out
// of sight is only remembered in selected_, and relayout marks its cell when it appears.
void TableView::selectRow(const std::optional<IndexPath>& ip, bool) {
    screenChanged();
    if (selected_)
        if (auto c = cellForRow(*selected_)) c->setSelected(false);
    selected_ = ip;
    if (ip)
        if (auto c = cellForRow(*ip)) c->setSelected(true);
}

void TableView::deselectRow(const IndexPath& ip, bool) {
    screenChanged();
    if (selected_ && *selected_ == ip) selected_.reset();
    if (auto c = cellForRow(ip)) c->setSelected(false);
}

// Acts as a tap on the row: it checks the row and the table's permission, asks the delegate,
// brings the row into sight if it has no cell, and then moves the selection. A refusal changes
// nothing. Tapping the selected row again sends didSelectRow but no didDeselectRow.
Result<void> TableView::userSelectRow(const IndexPath& ip) {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRows(ip.section))
        return makeError("no row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    if (!allowsSelection_) return makeError("the table does not allow selection");
    // Holds on to the table while the delegate's callbacks run, in case one of them drops its last
    // other owner.
    auto self = weak_from_this().lock();
    auto dg = delegate();
    if (dg && !dg->shouldHighlightRow(*this, ip)) return makeError("the row does not take a selection");
    if (!cellForRow(ip)) scrollToRow(ip);
    if (selected_ && *selected_ != ip) {
        // Copied because deselectRow resets selected_, while the delegate still needs the old row
        // afterwards.
        const IndexPath old = *selected_;
        deselectRow(old);
        if (dg) dg->didDeselectRow(*this, old);
    }
    selectRow(ip);
    if (dg) dg->didSelectRow(*this, ip);
    return {};
}

void TableView::setEditing(bool e, bool) {
    screenChanged();
    editing_ = e;
    if (!e) hideRowActions();
}

std::string deleteActionTitle() {
    // Tests the start of the language code, so both "zh" and "zh-Hans" give the Chinese title.
    return pf::Device::info().language.rfind("zh", 0) == 0 ? "删除" : "Delete";
}

Result<void> TableView::revealRowActions(const IndexPath& ip) {
    screenChanged();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRows(ip.section))
        return makeError("no row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    auto ds = dataSource();
    auto dg = delegate();
    std::vector<RowAction> actions;
    if (dg) actions = dg->editActionsForRow(*this, ip);
    // Without actions from the delegate, a row the data source lets be edited gets one delete
    // action, unless the delegate names another editing style.
    if (actions.empty() && ds && ds->canEditRow(*this, ip) &&
        (!dg || dg->editingStyleForRow(*this, ip) == CellEditingStyle::Delete)) {
        std::string title = deleteActionTitle();
        if (dg)
            if (auto t = dg->titleForDeleteConfirmation(*this, ip)) title = *t;
        // A weak pointer, because the table holds the button and the button holds this handler; an
        // owning one would keep the table alive in a circle.
        std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(weak_from_this().lock());
        actions.push_back({title, Color::red(), [weak](const IndexPath& p) {
                               auto t = weak.lock();
                               if (!t) return;
                               // The table removes no row itself; that is left to the data source,
                               // which gets the delete style and the row.
                               if (auto d = t->dataSource()) d->commitEditing(*t, CellEditingStyle::Delete, p);
                           }});
    }
    if (actions.empty()) return makeError("the row has no actions");
    // Done only once this row is known to have actions, so a refused request leaves another open
    // row as it was.
    hideRowActions();
    if (!cellForRow(ip)) scrollToRow(ip);
    auto cell = cellForRow(ip);
    if (!cell) return makeError("the row is not on screen");
    revealed_ = ip;
    revealedCell_ = cell;
    // The actions in the order given from left to right, each as wide as its title needs (74 points at least) and
    // as high as the row, at the row's right end; the row's content slides aside by their width, as a handset's
    // table slides a swiped row.
    std::vector<std::shared_ptr<Button>> buttons;
    double total = 0;
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(weak_from_this().lock());
    for (const RowAction& action : actions) {
        auto b = std::make_shared<Button>();
        b->setTitle(action.title);
        b->sizeToFit();
        // A title button 30 points wide comes out at the least width of 74, one of 60 at 90.
        b->setFrame({0, 0, std::max(74.0, b->frame().width() + 30), cell->bounds().height()});
        total += b->frame().width();
        if (action.backgroundColor) b->setBackgroundColor(*action.backgroundColor, ControlState::Normal);
        b->addAction([weak, handler = action.handler, ip](Control&) {
            // The row closes before the handler runs, so a handler that reloads the table finds no
            // actions open.
            if (auto t = weak.lock()) t->hideRowActions();
            if (handler) handler(ip);
        });
        buttons.push_back(b);
    }
    // Buttons of 74 and 90 points in a 320 point cell start at 156 and 230, and the content slides
    // by 164.
    double x = cell->bounds().width() - total;
    for (const auto& b : buttons) {
        b->setFrame({x, 0, b->frame().width(), b->frame().height()});
        x += b->frame().width();
        cell->addSubview(b);
        actionButtons_.push_back(b);
    }
    cell->setContentSlide(total);
    return {};
}

void TableView::hideRowActions() {
    screenChanged();
    for (auto& b : actionButtons_) b->removeFromSuperview();
    actionButtons_.clear();
    // The stored cell is emptied before the cell is laid out again, so a nested call finds nothing
    // left to close. A cell that is already gone is skipped.
    if (auto cell = std::exchange(revealedCell_, {}).lock()) cell->setContentSlide(0);
    revealed_.reset();
}

void TableView::setTableHeaderView(ViewPtr v) {
    screenChanged();
    if (header_) header_->removeFromSuperview();
    header_ = std::move(v);
    if (header_) addSubview(header_);
    // The rows start below the header, so a table already laid out has to move them now; otherwise
    // the first layout does it. Null just removes the old header.
    if (laidOut_) relayout();
}

void TableView::setTableFooterView(ViewPtr v) {
    screenChanged();
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(v);
    if (footer_) addSubview(footer_);
    if (laidOut_) relayout();
}

void TableView::setBackgroundView(ViewPtr v) {
    screenChanged();
    if (background_) background_->removeFromSuperview();
    background_ = std::move(v);
    if (background_) {
        background_->setFrame(bounds());
        // Index 0 keeps the background behind the other subviews.
        insertSubview(background_, 0);
    }
}

// Knows only the views made by the last relayout; a section without a header view gives null.
ViewPtr TableView::headerViewForSection(long section) const {
    auto it = sectionHeaderViews_.find(section);
    return it == sectionHeaderViews_.end() ? nullptr : it->second;
}

void TableView::setRefreshHeader(std::shared_ptr<RefreshHeader> h) {
    screenChanged();
    if (refreshHeader_) refreshHeader_->removeFromSuperview();
    refreshHeader_ = std::move(h);
    if (refreshHeader_) {
        refreshHeader_->setFrame({0, -kRefreshHeight, bounds().width(), kRefreshHeight});
        addSubview(refreshHeader_);
    }
}

void TableView::setRefreshFooter(std::shared_ptr<RefreshFooter> f) {
    screenChanged();
    if (refreshFooter_) refreshFooter_->removeFromSuperview();
    refreshFooter_ = std::move(f);
    if (refreshFooter_) {
        refreshFooter_->setFrame({0, contentSize().height, bounds().width(), kRefreshHeight});
        addSubview(refreshFooter_);
        // Checked here and after each reloadData, but not by refreshCells or reloadRows.
        if (refreshFooter_->automaticallyHidden) refreshFooter_->setHidden(totalRows() == 0);
    }
}

// ---- Pull-to-refresh

RefreshControl::RefreshControl(std::function<void()> refreshing) : refreshing_(std::move(refreshing)) {}

RefreshControl::Hooks& RefreshControl::hooks() { return Environment::current().get<Hooks>(); }

std::string RefreshControl::titleForState(RefreshState s) const {
    // A title set for the state wins over the built-in English one.
    if (auto it = titles_.find(s); it != titles_.end()) return it->second;
    switch (s) {
        case RefreshState::Idle: return "Pull to refresh";
        case RefreshState::Pulling: return "Release to refresh";
        case RefreshState::Refreshing:
        case RefreshState::WillRefresh: return "Loading...";
        case RefreshState::NoMoreData: return "No more data";
    }
    return {};
}

void RefreshControl::beginRefreshing() {
    screenChanged();
    hooks().beginRefreshing.call(*this, [](RefreshControl& r) {
        // A second start during a refresh is ignored, so the callback does not run twice for one
        // refresh.
        if (r.isRefreshing()) return;
        // The state changes before the callback runs, so a callback that ends the refresh at once
        // leaves the control ended.
        r.state_ = RefreshState::Refreshing;
        r.didBeginRefreshing();
        if (auto cb = r.refreshing_) cb();
    });
}

void RefreshControl::endRefreshing() {
    screenChanged();
    hooks().endRefreshing.call(*this, [](RefreshControl& r) { r.endRefreshingState(); });
}

void RefreshControl::simulatePull() {
    // A pull does nothing at "no more data", whereas beginRefreshing called directly still starts
    // from there.
    if (isRefreshing() || state_ == RefreshState::NoMoreData) return;
    state_ = RefreshState::Pulling;
    beginRefreshing();
}

void RefreshHeader::didBeginRefreshing() {
    auto t = table();
    // Without a table nothing is revealed, and ending the refresh later moves no offset.
    if (!t) return;
    t->setContentOffset({t->contentOffset().x, -kRefreshHeight});
    revealed_ = true;
}

void RefreshHeader::endRefreshingState() {
    screenChanged();
    RefreshControl::endRefreshingState();
    if (!revealed_) return;
    revealed_ = false;
    // Scrolls back only if the table is still above its content's top; someone who has already
    // scrolled down keeps their place.
    if (auto t = table(); t && t->contentOffset().y < 0) t->setContentOffset({t->contentOffset().x, 0});
}

void RefreshFooter::endRefreshingState() {
    screenChanged();
    // An ordinary end that comes after "no more data" must not clear it; resetNoMoreData does
    // that.
    if (state() != RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void RefreshFooter::endRefreshingWithNoMoreData() {
    screenChanged();
    // Ends the refresh (through the end hook) and then stays at "no more data".
    hooks().endRefreshing.call(*this, [](RefreshControl& r) {
        // Sets the state directly instead of calling endRefreshingState, which would make it idle.
        // The cast holds because the object passed in is this footer.
        static_cast<RefreshFooter&>(r).setState(RefreshState::NoMoreData);
    });
}

void RefreshFooter::resetNoMoreData() {
    screenChanged();
    // Only "no more data" goes back to idle, so a refresh under way is not cut short.
    if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

}  // namespace pf::ui
