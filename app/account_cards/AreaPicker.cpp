/*
 * Offers provinces, cities and districts on the wheels of a sheet. The tree is read from a bundled
 * SQLite database when no copy is in the settings, and is then stored there as nested dictionaries
 * for later pickers. A choice runs downwards: a province brings its cities and selects the first,
 * which in turn brings its districts. The result gathers in locate_, and the delegate is told once
 * it is complete and reads it from the picker.
 */
#include "app/account_cards/AreaPicker.h"

#include <algorithm>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/db/database.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/weak.h"

namespace Townpass::account_cards {
namespace {

constexpr const char* kAreasDatabase = "areas.sqlite";
constexpr const char* kProvincesQuery = "SELECT no,areaname FROM quan_prov_city_area where arealevel='1'";
// The parent's code is bound, not written into the statement.
constexpr const char* kChildrenQuery = "SELECT no,areaname FROM quan_prov_city_area where topno=?";
// The bar takes 44 of these 260 points, which leaves 216 for the wheels.
constexpr double kPickerHeight = 260;
const pf::ui::Color kWheelPanel = pf::ui::Color::rgb(0.91, 0.91, 0.92);
constexpr double kCloseBarHeight = 44;

// A failed query is logged and gives an empty list, so a caller cannot tell it from an area
// without children. The children of each entry are left empty for treeOf to fill.
std::vector<AreaEntry> rows(pf::db::Database& db, const char* sql, std::vector<pf::Value> params) {
    std::vector<AreaEntry> out;
    auto result = db.query(sql, std::move(params));
    if (!result) {
        pf::log(std::string("areas: ") + result.error().message);
        return out;
    }
    while (result->next()) out.push_back({result->stringForColumn("no"), result->stringForColumn("areaname"), {}});
    return out;
}

// Reads one level of the stored tree and calls itself for the next, because the name has a
// different key on each level. For cities the keys are "cityname", "areas" and "areaname"; the
// inner call then reads the districts with no children key, which ends the recursion. A value that
// is not a list gives no entries, and an item that is not a dictionary is skipped.
std::vector<AreaEntry> entries(const pf::Value& list, const char* nameKey, const char* childrenKey,
                               const char* childNameKey) {
    std::vector<AreaEntry> out;
    if (!list.isArray()) return out;
    for (const auto& item : list.asArray()) {
        if (!item.isDict()) continue;
        AreaEntry entry{memberText(item, "no"), memberText(item, nameKey), {}};
        if (childrenKey)
            if (const pf::Value* children = item.asDict().find(childrenKey))
                entry.children = entries(*children, childNameKey, nullptr, nullptr);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

std::optional<std::shared_ptr<pf::db::Database>> openAreas(const std::string& path) {
    auto opened = pf::db::Database::open(path, std::nullopt, pf::db::kOpenReadOnly);
    if (!opened) {
        pf::log("areas: " + opened.error().message);
        return std::nullopt;
    }
    return opened.value();
}

// No value means that the database did not open; an empty tree means that it opened but gave no
// provinces.
std::optional<AreaTree> readAreaTree(const std::string& path) {
    auto opened = openAreas(path);
    if (!opened) return std::nullopt;
    return treeOf(**opened);
}

// Runs one query for the provinces, one for each province and one for each city: two provinces
// with three cities each take 1 + 2 + 6 = 9. The loops go by reference because they write the
// children into the tree itself.
AreaTree treeOf(pf::db::Database& db) {
    AreaTree tree = rows(db, kProvincesQuery, {});
    for (auto& province : tree) {
        province.children = rows(db, kChildrenQuery, {pf::Value(province.no)});
        for (auto& city : province.children) city.children = rows(db, kChildrenQuery, {pf::Value(city.no)});
    }
    return tree;
}

// The keys written here, with another name key on each level, are the ones areaTreeFromValue looks
// for, so the two must change together. Each inner list is filled before it is moved into its
// parent.
pf::Value areaTreeValue(const AreaTree& tree) {
    pf::Array provinces;
    for (const auto& province : tree) {
        pf::Array cities;
        for (const auto& city : province.children) {
            pf::Array areas;
            for (const auto& area : city.children) areas.push_back(pf::Dict{{"no", area.no}, {"areaname", area.name}});
            cities.push_back(pf::Dict{{"no", city.no}, {"cityname", city.name}, {"areas", std::move(areas)}});
        }
        provinces.push_back(pf::Dict{{"no", province.no}, {"provincename", province.name}, {"cities", std::move(cities)}});
    }
    return pf::Value(std::move(provinces));
}

// The reverse of areaTreeValue. A province without "cities" is kept with no children, and a value
// of another shape gives an empty tree.
AreaTree areaTreeFromValue(const pf::Value& value) {
    AreaTree tree;
    if (!value.isArray()) return tree;
    for (const auto& item : value.asArray()) {
        if (!item.isDict()) continue;
        AreaEntry province{memberText(item, "no"), memberText(item, "provincename"), {}};
        if (const pf::Value* cities = item.asDict().find("cities"))
            province.children = entries(*cities, "cityname", "areas", "areaname");
        tree.push_back(std::move(province));
    }
    return tree;
}

std::shared_ptr<VXAreaPickerView> VXAreaPickerView::initWithStyle(int style,
                                                                  const std::shared_ptr<VXAreaPickerDelegate>& delegate) {
    auto picker = std::make_shared<VXAreaPickerView>();
    picker->pickerStyle = style;
    picker->delegate = delegate;
    // The picker has no superview and no parts yet, so this frame is taken as given and the layout
    // it sets off passes over the missing parts.
    picker->setFrame({0, 0, pf::ui::Application::shared().screenSize().width, kPickerHeight});
    picker->setAccessibilityIdentifier("VXAreaPickerView");
    // An opaque sheet: a light bar with "完成" at its right end, sized to its title, a hairline at its foot, and
    // right under it the wheels on their own grey panel down to the sheet's foot, each wheel's chosen row in the
    // panel's middle. So nothing of the form shows through or takes the bar's touches, and the wheels read as one
    // picker under its bar (on white, the blank above a first row chosen looked like the form's, the wheel beginning
    // half way down under a bar that seemed to float above it).
    picker->setBackgroundColor(pf::ui::Color::white());
    auto bar = std::make_shared<pf::ui::View>();
    bar->setBackgroundColor(pf::ui::Color::rgb(0.97, 0.97, 0.97));
    bar->setAccessibilityIdentifier("pickerBar");
    picker->addSubview(bar);
    picker->bar_ = bar;
    auto close = std::make_shared<pf::ui::Button>();
    close->setTitle(std::string("完成"));
    close->setTitleColor(themeColor());
    close->setAccessibilityIdentifier("cancelPicker");
    close->sizeToFit();
    close->setFrame({0, 0, close->bounds().width() + 10, kCloseBarHeight});
    picker->close_ = close;
    // The picker owns this button, so the handler holds the picker weakly; a strong hold would be
    // a cycle that never frees either.
    close->addAction([weak = std::weak_ptr<VXAreaPickerView>(picker)](pf::ui::Control&) {
        if (auto self = weak.lock()) self->cancelPicker();
    });
    picker->addSubview(close);
    picker->locatePicker = std::make_shared<pf::ui::PickerView>();
    picker->locatePicker->setBackgroundColor(kWheelPanel);
    picker->locatePicker->setDataSource(picker);
    picker->locatePicker->setDelegate(picker);
    picker->addSubview(picker->locatePicker);
    picker->barFoot_ = separatorLine("pickerBarFoot", {}, separatorColor());
    picker->addSubview(picker->barFoot_);
    // The parts were added after the frame was set, so they are placed now. The wheels must also
    // exist before chooseProvince below, which moves and reloads them.
    picker->layoutSubviews();

    // A database that does not open gives an empty picker; the cache is not consulted then.
    auto db = openAreas(pf::AppPaths::current().inBundle(kAreasDatabase));
    if (!db) return picker;
    if (TownpassPlartform::isUserDefaultHasValueForKey(kAreasKey)) {
        picker->provinces_ = areaTreeFromValue(TownpassPlartform::setting(kAreasKey));
    } else {
        // The many queries of treeOf run only while nothing is stored under kAreasKey. Once a tree
        // is stored, the rows of the database are no longer read here, even if the file has
        // changed.
        picker->provinces_ = treeOf(**db);
        TownpassPlartform::saveSetting(kAreasKey, areaTreeValue(picker->provinces_));
    }
    picker->chooseProvince(0);
    return picker;
}

void VXAreaPickerView::chooseProvince(std::size_t index) {
    if (index >= provinces_.size()) return;
    const AreaEntry& province = provinces_[index];
    // The new cities must be in place before the reload below, since numberOfRows and titleForRow
    // read this list.
    cities_ = province.children;
    locate_.state = province.name;
    locate_.stateNo = province.no;
    // The city wheel goes back to its first row to agree with chooseCity(0) below; otherwise it
    // could stand on row 5 while locate_ holds the first city.
    locatePicker->selectRow(0, 1, true);
    locatePicker->reloadAllComponents();
    chooseCity(0);
}

void VXAreaPickerView::chooseCity(std::size_t index) {
    // This is also the path of a province without cities: chooseCity(0) finds an empty list and
    // blanks the city, so none is left over from the province before.
    if (index >= cities_.size()) {
        locate_.city = locate_.cityNO = "";
        areas_.clear();
    } else {
        locate_.city = cities_[index].name;
        locate_.cityNO = cities_[index].no;
        areas_ = cities_[index].children;
    }
    // Only style 1 goes on to choose a district; in other styles locate_ keeps its district fields
    // as they are.
    if (pickerStyle != 1) return;
    locatePicker->selectRow(0, 2, true);
    locatePicker->reloadAllComponents();
    chooseDistrict(0);
}

void VXAreaPickerView::chooseDistrict(std::size_t index) {
    // A city without districts ends up here and blanks both fields, so the former city's district
    // is not sent with the new one.
    if (index >= areas_.size()) {
        locate_.district = locate_.districtNo = "";
        return;
    }
    locate_.district = areas_[index].name;
    locate_.districtNo = areas_[index].no;
}

long VXAreaPickerView::numberOfRows(pf::ui::PickerView&, long component) {
    if (component == 0) return static_cast<long>(provinces_.size());
    if (component == 1) return static_cast<long>(cities_.size());
    return static_cast<long>(areas_.size());
}

std::string VXAreaPickerView::titleForRow(pf::ui::PickerView&, long row, long component) {
    const auto& list = component == 0 ? provinces_ : component == 1 ? cities_ : areas_;
    // A row outside the list gets an empty title: a wheel asking for row 5 of a list that now has
    // three entries reads nothing past its end.
    return row >= 0 && static_cast<std::size_t>(row) < list.size() ? list[static_cast<std::size_t>(row)].name : std::string();
}

void VXAreaPickerView::didSelectRow(pf::ui::PickerView&, long row, long component) {
    // Cast to an unsigned index, -1 would become a huge number, which chooseCity would take for a
    // missing city and blank the choice.
    if (row < 0) return;
    const auto index = static_cast<std::size_t>(row);
    if (component == 0) chooseProvince(index);
    else if (component == 1) chooseCity(index);
    else if (pickerStyle == 1) chooseDistrict(index);
    // The delegate is told last, after the lower levels have been chosen too, so one turn of the
    // province wheel gives one report with a matching city and district.
    if (auto d = delegate.lock()) d->pickerDidChaneStatus(*this);
}

void VXAreaPickerView::showInView(const pf::ui::ViewPtr& view) {
    if (!view) return;
    view->addSubview(pf::retained(this));
    // The view is added first because setFrame looks at the superview; the frame passed is then
    // replaced by the place at the holder's foot.
    setFrame(frame());
}

void VXAreaPickerView::setFrame(pf::ui::Rect frame) {
    if (auto holder = superview()) {
        const pf::ui::Rect room = holder->bounds();
        // In a holder of 320 by 568 the sheet lies at y 308 and is 260 high; in one only 200 high
        // it fills the whole height.
        const double height = std::min(kPickerHeight, room.height());
        frame = {room.x(), room.maxY() - height, room.width(), height};
    }
    pf::ui::View::setFrame(frame);
    // The layout reads bounds(), so it has to follow the base class's setFrame.
    layoutSubviews();
}

void VXAreaPickerView::layoutSubviews() {
    const double width = bounds().width();
    if (bar_) bar_->setFrame({0, 0, width, kCloseBarHeight});
    if (barFoot_) barFoot_->setFrame({0, kCloseBarHeight - 0.5, width, 0.5});
    // The button keeps the width it got from its title and ends 15 points before the edge: 60 wide
    // in a sheet of 320, it starts at 245.
    if (close_) close_->setFrame({width - 15 - close_->bounds().width(), 0, close_->bounds().width(), kCloseBarHeight});
    if (locatePicker)
        locatePicker->setFrame({0, kCloseBarHeight, width, std::max(0.0, bounds().height() - kCloseBarHeight)});
}

// Only the sheet is taken off its view. The tree and locate_ stay, so the next showInView opens
// with the same choice.
void VXAreaPickerView::cancelPicker() { removeFromSuperview(); }

}  // namespace Townpass::account_cards
