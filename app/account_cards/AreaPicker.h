// The area picker: province, city and district wheels over the areas database "areas.sqlite" of the application
// package. The first picker turns the database into a tree and keeps it under "kAreasKey"; later pickers read
// the tree from there. A database that does not open gives an empty picker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/foundation/value.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view.h"

namespace Townpass::account_cards {

struct AreaEntry {
    std::string no, name;
    std::vector<AreaEntry> children;  // a province's cities, a city's districts
};
using AreaTree = std::vector<AreaEntry>;  // the provinces

// The areas database opened read-only; none (logged) when it does not open.
std::optional<std::shared_ptr<pf::db::Database>> openAreas(const std::string& path);
// The tree of an open areas database.
AreaTree treeOf(pf::db::Database& db);
// Reads the tree from the database at `path`: the provinces, the cities of each, the districts of each city, in
// the order the queries return them. None when the database does not open.
std::optional<AreaTree> readAreaTree(const std::string& path);
// The tree as kept under "kAreasKey" ("no"/"provincename"/"cities", "no"/"cityname"/"areas", "no"/"areaname"),
// and back. Entries that are not dictionaries are left out.
pf::Value areaTreeValue(const AreaTree& tree);
AreaTree areaTreeFromValue(const pf::Value& value);

// The choice: names and codes of province, city and district.
struct VXLocation {
    std::string country, state, city, district, stateNo, cityNO, districtNo, street;
    double latitude = 0, longitude = 0;
};

class VXAreaPickerView;
class VXAreaPickerDelegate {
public:
    virtual ~VXAreaPickerDelegate() = default;
    virtual void pickerDidChaneStatus(VXAreaPickerView& picker) {}
};

class VXAreaPickerView : public pf::ui::View, public pf::ui::PickerViewDataSource, public pf::ui::PickerViewDelegate {
public:
    // Style 1: three wheels (province, city, district); other styles two. Loads the data and makes the first choice.
    static std::shared_ptr<VXAreaPickerView> initWithStyle(int style, const std::shared_ptr<VXAreaPickerDelegate>& delegate);

    void showInView(const pf::ui::ViewPtr& view);
    void cancelPicker();
    // The bar, its "完成" and the wheels across the sheet's width (the screen's, or the view's it shows in).
    void layoutSubviews() override;
    // On a view, the picker keeps to its foot, as wide as it and no higher (turned, the form's room is lower than
    // the picker, which went on below the screen with its 完成); its bar and wheels follow its size.
    void setFrame(pf::ui::Rect frame) override;
    const VXLocation& locate() const { return locate_; }

    long numberOfComponents(pf::ui::PickerView&) override { return pickerStyle == 1 ? 3 : 2; }
    long numberOfRows(pf::ui::PickerView&, long component) override;
    std::string titleForRow(pf::ui::PickerView&, long row, long component) override;
    void didSelectRow(pf::ui::PickerView&, long row, long component) override;

    int pickerStyle = 1;
    std::shared_ptr<pf::ui::PickerView> locatePicker;
    std::weak_ptr<VXAreaPickerDelegate> delegate;

private:
    std::shared_ptr<pf::ui::View> bar_;      // the bar across the top, laid out with the sheet
    std::shared_ptr<pf::ui::View> barFoot_;  // the hairline between the bar and the wheels
    std::shared_ptr<pf::ui::Button> close_;  // "完成" at the bar's right end
    void chooseProvince(std::size_t index);
    void chooseCity(std::size_t index);
    void chooseDistrict(std::size_t index);
    AreaTree provinces_;
    std::vector<AreaEntry> cities_, areas_;
    VXLocation locate_;
};

}  // namespace Townpass::account_cards
