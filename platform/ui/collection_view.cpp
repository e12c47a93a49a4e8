/*
 * Lays items out in wrapped lines and keeps cells and headers as subviews for those in sight.
 * relayout does the central work on a reload, a layout pass or an offset change: it takes frames
 * from computeLayout, drops what left and asks the data source for what came in. Cells that leave
 * wait in pool_ under their reuse identifier until dequeueReusableCell hands them out again.
 * Selection is kept as index paths in selected_, so it outlasts the cells and is applied to them
 * on each pass.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/cell_lookup.h"

namespace pf::ui {

namespace {
// Bounds the number of cells made while the view has no size and there is no viewport to choose
// by.
constexpr std::size_t kMaxItemsWithoutSize = 500;
}

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(Rect{0, 0, 50, 50}), reuseId_(std::move(reuseIdentifier)) {
    content_ = std::make_shared<View>(bounds());
    addSubview(content_);
}

CollectionView::CollectionView(Rect frame, FlowLayout layout) : ScrollView(frame), layout_(layout) {}

long CollectionView::numberOfSections() const {
    auto ds = dataSource();
    // A negative count from the data source is taken as 0. The cast is needed because the data
    // source takes a non-const view even for queries.
    return ds ? std::max<long>(0, ds->numberOfSections(const_cast<CollectionView&>(*this))) : 0;
}

long CollectionView::numberOfItems(long section) const {
    auto ds = dataSource();
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max<long>(0, ds->numberOfItems(const_cast<CollectionView&>(*this), section));
}

void CollectionView::registerCell(const std::string& reuseIdentifier, std::function<CollectionViewCellPtr()> factory) {
    if (factory) factories_[reuseIdentifier] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&) {
    // The pool comes first, then the registered factory, then a plain cell, so the result is never
    // null, even for an identifier that was not registered.
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // A pooled cell still carries the state of its last item, so its selection is cleared
        // before prepareForReuse runs.
        cell->setSelected(false);
        cell->prepareForReuse();
        return cell;
    }
    if (auto it = factories_.find(reuseIdentifier); it != factories_.end())
        if (auto cell = it->second()) return cell;
    return std::make_shared<CollectionViewCell>(reuseIdentifier);
}

// Flow layout: items fill a line across the scroll direction, then wrap to the next line.
std::vector<CollectionView::Slot> CollectionView::computeLayout(Size* content, std::vector<Rect>* headers) const {
    // Nothing is cached: each call walks every section and item and asks the delegate for each
    // size. Both output pointers may be null.
    std::vector<Slot> out;
    auto dg = delegate();
    auto& self = const_cast<CollectionView&>(*this);
    const bool vertical = layout_.scrollDirection == ScrollDirection::Vertical;
    const double across = vertical ? bounds().width() : bounds().height();
    double along = 0;  // position along the scroll direction
    for (long s = 0, sections = numberOfSections(); s < sections; ++s) {
        const Size header = layout_.headerReferenceSize;
        // A place is added for each section, even one whose header has no size, so that the
        // vector's index is the section number.
        if (headers)
            headers->push_back(vertical ? Rect{0, along, bounds().width(), header.height}
                                        : Rect{along, 0, header.width, bounds().height()});
        along += vertical ? header.height : header.width;
        const EdgeInsets& in = layout_.sectionInset;
        along += vertical ? in.top : in.left;
        const double start = vertical ? in.left : in.top;
        const double limit = across - (vertical ? in.right : in.bottom);
        double pos = start, lineExtent = 0;
        bool lineEmpty = true;
        for (long i = 0, n = numberOfItems(s); i < n; ++i) {
            Size size = layout_.itemSize;
            if (dg)
                if (auto sz = dg->sizeForItem(self, {s, i})) size = *sz;
            const double a = vertical ? size.width : size.height;   // across
            const double l = vertical ? size.height : size.width;  // along
            if (!lineEmpty && across > 0 && pos + a > limit + 1e-9) {
                along += lineExtent + layout_.minimumLineSpacing;
                pos = start;
                lineExtent = 0;
            }
            const Rect f = vertical ? Rect{pos, along, size.width, size.height} : Rect{along, pos, size.width, size.height};
            out.push_back({{s, i}, f});
            pos += a + layout_.minimumInteritemSpacing;
            lineExtent = std::max(lineExtent, l);
            lineEmpty = false;
        }
        // The last line adds its extent without line spacing, and a section without items takes up
        // only its header and insets.
        if (!lineEmpty) along += lineExtent;
        along += vertical ? in.bottom : in.right;
    }
    if (content) *content = vertical ? Size{bounds().width(), along} : Size{along, bounds().height()};
    return out;
}

Rect CollectionView::frameForItem(const IndexPath& ip) const {
    // Computes the whole layout to find one frame, so the cost grows with the number of items. An
    // unknown path gives an empty rectangle.
    for (const auto& s : computeLayout(nullptr))
        if (s.ip == ip) return s.frame;
    return {};
}

Rect CollectionView::frameForHeader(long section) const {
    std::vector<Rect> headers;
    computeLayout(nullptr, &headers);
    if (section < 0 || section >= static_cast<long>(headers.size()) || headers[section].isEmpty()) return {};
    return headers[section];
}

ViewPtr CollectionView::headerView(long section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

void CollectionView::relayout() {
    screenChanged();
    if (const double width = bounds().width(); width != cellsWidth_) {
        // The cells and headers were made for another width (the device turned): none of them is used again.
        if (cellsWidth_ >= 0) {
            // These cells are dropped rather than pooled, unlike in reloadData, and the emptied
            // maps make the rest of this pass ask for new ones.
            for (auto& [ip, cell] : visible_) cell->removeFromSuperview();
            for (auto& [section, header] : headers_) header->removeFromSuperview();
            visible_.clear();
            headers_.clear();
            pool_.clear();
        }
        cellsWidth_ = width;
    }
    Size content;
    std::vector<Rect> headerPlaces;
    auto slots = computeLayout(&content, &headerPlaces);
    setContentSize(content);
    const Rect viewport = bounds();
    const bool sized = !viewport.isEmpty();
    // Headers in sight are asked for once and kept while they stay in sight; the others go.
    auto ds = dataSource();
    for (long s = 0; s < static_cast<long>(headerPlaces.size()); ++s) {
        const Rect& place = headerPlaces[s];
        const bool inSight = !place.isEmpty() && (!sized || place.intersects(viewport));
        auto known = headers_.find(s);
        if (!inSight) {
            if (known != headers_.end()) {
                known->second->removeFromSuperview();
                headers_.erase(known);
            }
            continue;
        }
        if (known == headers_.end()) {
            // A section whose data source gives no header is not remembered, so it is asked again
            // on the next pass.
            ViewPtr header = ds ? ds->viewForHeader(*this, s) : nullptr;
            if (!header) continue;
            known = headers_.emplace(s, header).first;
            addSubview(header);
        }
        known->second->setFrame(place);
    }
    // The loop above covers only sections that exist now; this one removes headers left from
    // sections beyond the present count.
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (it->first < static_cast<long>(headerPlaces.size())) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        it = headers_.erase(it);
    }
    std::vector<Slot> shown;
    for (const auto& s : slots) {
        // An item with an empty frame counts as shown wherever it lies. Without a viewport the
        // first items up to the cap are shown.
        if (sized ? s.frame.intersects(viewport) || s.frame.isEmpty() : shown.size() < kMaxItemsWithoutSize)
            shown.push_back(s);
    }
    // Leaving cells are pooled before new ones are requested, so the data source can dequeue them
    // in the same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const bool stays = std::any_of(shown.begin(), shown.end(), [&](const Slot& s) { return s.ip == it->first; });
        if (stays) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        pool_[it->second->reuseIdentifier()].push_back(it->second);
        it = visible_.erase(it);
    }
    for (const auto& s : shown) {
        // A cell already shown for this path is kept and only placed again; new data for it shows
        // after reloadData.
        auto cell = cellForItem(s.ip);
        if (!cell) {
            if (!ds) break;
            cell = ds->cellForItem(*this, s.ip);
            if (!cell) continue;
            visible_[s.ip] = cell;
            addSubview(cell);
        }
        cell->setFrame(s.frame);
        cell->contentView()->setFrame({{0, 0}, s.frame.size});
        // Selection is set from selected_ each time, because a dequeued cell comes back unselected
        // even when its new item is selected.
        cell->setSelected(std::find(selected_.begin(), selected_.end(), s.ip) != selected_.end());
    }
}

void CollectionView::reloadData() {
    screenChanged();
    for (auto& [ip, cell] : visible_) {
        // Cells go to the pool for reuse but headers are discarded, as they have no pool. The
        // selection is cleared too, since the same path may now mean another item.
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    for (auto& [section, header] : headers_) header->removeFromSuperview();
    headers_.clear();
    selected_.clear();
    relayout();
}

void CollectionView::layoutSubviews() { relayout(); }

Point CollectionView::targetContentOffset(Point proposed, Point velocity) {
    return layout_.targetContentOffset ? layout_.targetContentOffset(*this, proposed, velocity) : proposed;
}

// Scrolling changes which items are in sight, so each move of the offset exchanges cells.
void CollectionView::contentOffsetDidChange() { relayout(); }

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() const {
    std::vector<CollectionViewCellPtr> out;
    for (const auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

CollectionViewCellPtr CollectionView::cellForItem(const IndexPath& ip) const { return detail::cellAt(visible_, ip); }

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    return detail::indexOfCell(visible_, cell);
}

void CollectionView::scrollToItem(const IndexPath& ip, bool animated) {
    screenChanged();
    const Rect f = frameForItem(ip);
    const bool vertical = layout_.scrollDirection == ScrollDirection::Vertical;
    // With content 1000 high in a view 400 high the offset ends at 600, even for an item at 900.
    // The floor of 0 keeps the clamp's range valid when the content is shorter than the view. An
    // unknown path has an empty frame and scrolls to the start.
    const double maxOffset = vertical ? std::max(0.0, contentSize().height - bounds().height())
                                      : std::max(0.0, contentSize().width - bounds().width());
    if (vertical)
        setContentOffset({contentOffset().x, std::clamp(f.y(), 0.0, maxOffset)}, animated);
    else
        setContentOffset({std::clamp(f.x(), 0.0, maxOffset), contentOffset().y}, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

// Selects from code: the path is not checked against the data source and the delegate is not told.
// An item out of sight is only recorded, and its cell shows the selection once it appears.
void CollectionView::selectItem(const IndexPath& ip, bool) {
    screenChanged();
    if (!allowsMultipleSelection) {
        for (auto& old : selected_)
            if (auto c = cellForItem(old)) c->setSelected(false);
        selected_.clear();
    }
    if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end()) selected_.push_back(ip);
    if (auto c = cellForItem(ip)) c->setSelected(true);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) {
    screenChanged();
    std::erase(selected_, ip);
    if (auto c = cellForItem(ip)) c->setSelected(false);
}

Result<void> CollectionView::userSelectItem(const IndexPath& ip) {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfItems(ip.section))
        return makeError("no item " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    // Holds the view for the length of the call, since a delegate callback may release its last
    // other owner.
    auto self = weak_from_this().lock();
    auto dg = delegate();
    if (dg && !dg->shouldSelectItem(*this, ip)) return makeError("the item does not take a selection");
    if (!allowsMultipleSelection) {
        // A copy is walked because deselectItem erases from selected_ during the loop.
        auto previous = selected_;
        for (const auto& old : previous) {
            // Picking the selected item again does not deselect it, but didSelectItem is still
            // called.
            if (old == ip) continue;
            deselectItem(old);
            if (dg) dg->didDeselectItem(*this, old);
        }
    }
    selectItem(ip);
    if (dg) dg->didSelectItem(*this, ip);
    return {};
}

}  // namespace pf::ui
