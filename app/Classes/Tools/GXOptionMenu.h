// The filter bar of list screens: a strip of tabs, an optional row repeating the chosen options, and a top-right
// button that opens a panel of option groups. Callbacks tell the screen which tab and which options are chosen.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"

namespace Townpass {

// Posted by an option group cell when one of its options becomes chosen; the option record (keys "type",
// "title", "index") is the notification's user information and the cell is its sender.
inline constexpr const char* kGXOptionMenuOptionSelectedNotification = "GXOptionMenuOptionSelectedNotification";

// A height the menu drives (the screen's own constraint, or one of the menu's rows).
struct LayoutConstraint {
    double constant = 0;
};
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

// One group of the option panel: its title and its option titles.
struct GXOptionGroup {
    std::string title;
    std::vector<std::string> options;
};

class GXOptionTopCell : public pf::ui::CollectionViewCell {
public:
    GXOptionTopCell();
    void setFrame(pf::ui::Rect frame) override;

    std::shared_ptr<pf::ui::Label> titleLabel;
    std::shared_ptr<pf::ui::View> bottomMarkView;
    LayoutConstraintPtr bottomMarkViewWidthCont = std::make_shared<LayoutConstraint>();
    LayoutConstraintPtr bottomMarkViewHeightCont = std::make_shared<LayoutConstraint>();
};

class GXOptionSectionsCell : public pf::ui::CollectionViewCell {
public:
    GXOptionSectionsCell();
    void setFrame(pf::ui::Rect frame) override;  // the title fills the cell
    std::shared_ptr<pf::ui::Label> titleLabel;
};

class GXOptionRowCell : public pf::ui::CollectionViewCell {
public:
    GXOptionRowCell();
    void setFrame(pf::ui::Rect frame) override;  // the title fills the cell
    std::shared_ptr<pf::ui::Label> titleLabel;
};

class GXOptionBottomCell : public pf::ui::CollectionViewCell {
public:
    GXOptionBottomCell();
    ~GXOptionBottomCell() override;
    void setFrame(pf::ui::Rect frame) override;

    std::optional<GXOptionGroup> dataDict;
    std::shared_ptr<pf::ui::Label> typeLabel;
    std::shared_ptr<pf::ui::CollectionView> collectionView;
    pf::ui::Color normalColor = pf::ui::Color::black();
    pf::ui::Color highlightColor = pf::ui::Color::black();
    pf::ui::Font optionFont = pf::ui::Font::system(15);
    long selectedIndex = -1;

    void reloadData();
    // Posts the chosen option's record, then reloads.
    void selectCurrentOption();

private:
    struct Source;
    std::shared_ptr<Source> source_;
    pf::ScheduledTask firstReport_;  // the first option's report, the first time the group is shown
};

class GXOptionMenu : public pf::ui::View {
public:
    using TopBlock = std::function<void(const std::string& title, long index)>;
    using BottomBlock = std::function<void(const pf::Array& records, const std::vector<long>& indexes,
                                           const std::vector<std::string>& titles)>;

    // A menu with its content loaded (what the interface file holds).
    static std::shared_ptr<GXOptionMenu> create(pf::ui::Rect frame = {});
    explicit GXOptionMenu(pf::ui::Rect frame = {});
    ~GXOptionMenu() override;

    // Store only; the screen calls reloadData afterwards.
    void setTopArray(std::vector<std::string> topArray) { topArray_ = std::move(topArray); }
    const std::vector<std::string>& topArray() const { return topArray_; }
    void setBottomArray(std::vector<GXOptionGroup> bottomArray);
    const std::vector<GXOptionGroup>& bottomArray() const { return bottomArray_; }
    void setTriggerTopBlock(TopBlock topBlock, BottomBlock andBottomBlock);

    void reloadData();
    // Selects the tab; the option indexes are accepted and not used (options are chosen by the user only).
    void selectTopOptionWithIndex(long index, const std::vector<long>& andBottomOptionWithIndexes = {});
    void topSelectedIndexPath(const pf::ui::IndexPath& indexPath);

    double optionHeight() const { return optionHeight_; }
    void setOptionHeight(double v);
    double optionWidth() const { return optionWidth_; }
    void setOptionWidth(double v);
    double optionSpecing() const { return optionSpecing_; }
    void setOptionSpecing(double v);
    bool hideTopRightButton() const { return hideTopRightButton_; }
    void setHideTopRightButton(bool v);
    bool showSelectionInTopRightOnly() const { return showSelectionInTopRightOnly_; }
    void setShowSelectionInTopRightOnly(bool v);
    LayoutConstraintPtr optionViewHeightCont() const { return optionViewHeightCont_; }
    void setOptionViewHeightCont(LayoutConstraintPtr c);
    // Tabs react to taps only when enabled; it is also the menu's answer to isUserInteractionEnabled().
    bool clickEnabled() const { return isUserInteractionEnabled(); }
    void setClickEnabled(bool v) { setUserInteractionEnabled(v); }
    bool bottomMarkNeedConfig = false;

    std::optional<pf::ui::Color> normalColor, highlightColor, typeColor;
    std::optional<pf::ui::Font> topFont, selectionFont, bottomFont, bottomTypeFont;

    long topSelectedIndex() const { return topSelectedIndex_; }
    bool isBottomViewShowing() const { return isBottomViewShowing_; }
    const std::vector<std::string>& selectionArray() const { return selectionArray_; }
    const pf::Array& bottomResultArray() const { return bottomResultArray_; }
    bool isViewLoadedFromNib() const { return isViewLoadedFromNib_; }

    void optionPressed();
    // Lays the rows out; tabs that filled the strip's width fill the new width when the menu's width changes (the
    // device turned).
    void layoutSubviews() override;
    void loadViewFromNib();
    void configViewLayout();
    void updateFrame();

    // Outlets.
    std::shared_ptr<pf::ui::View> view;
    std::shared_ptr<pf::ui::CollectionView> topCollectionView, selectionsCollectionView, bottomCollectionView;
    std::shared_ptr<pf::ui::Button> optionButton;
    std::shared_ptr<pf::ui::ImageView> arrowImgView;
    LayoutConstraintPtr topCollectionViewHeightCont = std::make_shared<LayoutConstraint>();
    LayoutConstraintPtr selectionCollectionViewHeightCont = std::make_shared<LayoutConstraint>();

private:
    struct Source;
    friend struct Source;
    void optionSelected(const pf::Dict& record);
    void placeSubviews(double total);
    void keepTabsFillingTheStrip();

    std::shared_ptr<Source> source_;
    std::vector<std::string> topArray_;
    std::vector<GXOptionGroup> bottomArray_;
    std::vector<std::shared_ptr<GXOptionBottomCell>> groupCells_;
    TopBlock topBlock_;
    BottomBlock bottomBlock_;
    double optionHeight_ = 0, optionWidth_ = 0, optionSpecing_ = 0;
    bool hideTopRightButton_ = false, showSelectionInTopRightOnly_ = false;
    LayoutConstraintPtr optionViewHeightCont_;
    long topSelectedIndex_ = -1;
    bool isBottomViewShowing_ = false;
    std::vector<std::string> selectionArray_;
    pf::Array bottomResultArray_;
    bool isViewLoadedFromNib_ = false;
    pf::Subscription optionSelectedObserver_;
    pf::ScheduledTask topReload_;
    double laidOutWidth_ = 0;  // the menu's width at its last layout
};

}  // namespace Townpass
