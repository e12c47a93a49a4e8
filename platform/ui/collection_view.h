// Collection views with a flow layout: items in lines, reusable cells, selection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"

namespace pf::ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseId_; }
    std::shared_ptr<View> contentView() const { return content_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { screenChanged(); selected_ = s; }
    virtual void prepareForReuse() {}

private:
    std::string reuseId_;
    std::shared_ptr<View> content_;
    bool selected_ = false;
};
using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual long numberOfSections(CollectionView&) { return 1; }
    virtual long numberOfItems(CollectionView&, long section) = 0;
    virtual CollectionViewCellPtr cellForItem(CollectionView&, const IndexPath&) = 0;
    // The header above a section's items (the layout's `headerReferenceSize` high, as wide as the view); none: the
    // header's place stays empty.
    virtual ViewPtr viewForHeader(CollectionView&, long section) { return nullptr; }
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    // Flow layout questions; nullopt: the layout's own value.
    virtual std::optional<Size> sizeForItem(CollectionView&, const IndexPath&) { return std::nullopt; }
    virtual bool shouldSelectItem(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItem(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
};

enum class ScrollDirection { Vertical, Horizontal };

struct FlowLayout {
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    // Where a user's scroll comes to rest (none: where it would); see ScrollView::targetContentOffset.
    std::function<Point(const CollectionView&, Point proposed, Point velocity)> targetContentOffset;
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(Rect frame = {}, FlowLayout layout = {});

    FlowLayout& layout() { return layout_; }
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& d) { screenChanged(); dataSource_ = d; }
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) { screenChanged(); delegate_ = d; }

    void registerCell(const std::string& reuseIdentifier, std::function<CollectionViewCellPtr()> factory);
    // A queued cell, a new one from the registered factory, or (unregistered) a plain cell.
    CollectionViewCellPtr dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&);
    void reloadData();
    long numberOfSections() const;
    long numberOfItems(long section) const;

    // Frames from the flow layout, in content coordinates.
    Rect frameForItem(const IndexPath& ip) const;
    // A section's header place (empty when the layout gives headers no size or there is no such section).
    Rect frameForHeader(long section) const;
    // The header view shown for a section, or null (not asked yet, or out of sight).
    ViewPtr headerView(long section) const;
    std::vector<CollectionViewCellPtr> visibleCells() const;
    CollectionViewCellPtr cellForItem(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    void scrollToItem(const IndexPath& ip, bool animated = false);

    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(const IndexPath& ip, bool animated = false);  // no delegate calls
    void deselectItem(const IndexPath& ip, bool animated = false);
    // A user's tap: asks shouldSelect, selects, tells didSelect.
    Result<void> userSelectItem(const IndexPath& ip);
    bool allowsMultipleSelection = false;

    void layoutSubviews() override;
    // The layout's answer, when it has one.
    Point targetContentOffset(Point proposed, Point velocity) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Slot {
        IndexPath ip;
        Rect frame;
    };
    std::vector<Slot> computeLayout(Size* content, std::vector<Rect>* headers = nullptr) const;
    void relayout();

    FlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::map<std::string, std::function<CollectionViewCellPtr()>> factories_;
    std::map<std::string, std::vector<CollectionViewCellPtr>> pool_;
    std::map<IndexPath, CollectionViewCellPtr> visible_;
    std::map<long, ViewPtr> headers_;
    std::vector<IndexPath> selected_;
    double cellsWidth_ = -1;  // the width the shown and queued cells were made for
};

}  // namespace pf::ui
