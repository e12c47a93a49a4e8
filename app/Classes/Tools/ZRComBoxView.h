// The drop-down selector of a filter row: a bordered button showing the current choice and an arrow; a tap drops a
// list into a host view below a given top line, a row choice sets the title, tells the delegate and closes the list.
// It takes plain titles or two-level entries (an area record {"area": {"str", "id"}, "regions": [{"str", "id"}]}),
// keeping the chosen area's and region's identifiers; asked to, it shows the tapped area's regions in a second
// list beside the first. Opening one box closes the other open boxes of its container. A ZRContainsZRComboxScrollView
// closes every open box among its subviews when it is touched.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

namespace Townpass {

class ZRComBoxView;

class ZRComBoxViewDelegate {
public:
    virtual ~ZRComBoxViewDelegate() = default;
    virtual void selectAtIndex(long index, ZRComBoxView& box) = 0;
};

class ZRComBoxView : public pf::ui::View, public pf::ui::TableViewDataSource, public pf::ui::TableViewDelegate {
public:
    using pf::ui::View::View;

    bool isOpen = false;
    bool hasTabel2 = false;   // the entries are area records
    bool showTabel2 = false;  // the tapped area's regions show in a second list
    std::shared_ptr<pf::ui::TableView> listTable, listTable2;
    pf::Array titlesList;  // texts, or area records
    std::shared_ptr<pf::ui::Label> titleLabel;
    long defaultIndex = 0;
    double tableHeight = 0;  // 0 or less: 150
    pf::Array subDataArray;  // the regions of the last tapped area
    std::shared_ptr<pf::ui::ImageView> arrow;
    std::string arrowImgName, upArrowImgName;
    std::weak_ptr<ZRComBoxViewDelegate> delegate;
    std::weak_ptr<pf::ui::View> supView;          // the lists drop into it
    std::weak_ptr<pf::ui::View> supViewForClose;  // its other boxes close when this opens (none: supView's)
    double tableOriginY = 0;                      // in supView; 0 or less: the box's bottom
    std::optional<std::string> areaID, reginID;   // none: an area entry without "id" was chosen

    // Builds the box once its properties are set; `titlesList` holds the entry at `defaultIndex`.
    void defaultSettings();
    // A new size (the device turned) moves the button, its title and arrow, and the first list's column with it.
    void layoutSubviews() override;
    // Opens a closed box, closes an open one.
    void tapAction();
    void closeOtherCombox();
    void deSelectedRow();
    // Closes the lists over `seconds`.
    void close(double seconds = 0.3);
    // The title shown.
    std::string title() const;
    void setTitle(const std::string& title);

    long numberOfRows(pf::ui::TableView& table, long section) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override {
        return frame().height();
    }
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;

    // The border and separator grey.
    static pf::ui::Color borderGrey() { return pf::ui::Color::rgb(219 / 255.0, 217 / 255.0, 216 / 255.0); }

private:
    std::shared_ptr<pf::ui::View> host() const;
    std::string entryTitle(const pf::Value& entry) const;
    void chosen(long index);
    pf::ScheduledTask deselect_;
};

// A scroll view that closes its open boxes when touched.
class ZRContainsZRComboxScrollView : public pf::ui::ScrollView {
public:
    using pf::ui::ScrollView::ScrollView;
    void touchesBegan();
    void closeAllTheComBoxView(double seconds = 0.3);
};

// Closes every open box among `container`'s subviews over `seconds`.
void closeComboBoxesIn(pf::ui::View& container, double seconds);

}  // namespace Townpass
