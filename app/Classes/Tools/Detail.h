// A detail screen: sections of rows in a scroll view, one under another. The screen derives from DetailScreen beside
// its view controller base, attaches the kit's view once its view is made, and fills the rows whenever what it shows
// changes:
//
//     class BranchDetail : public TNViewController, public DetailScreen {
//         void loadView() override { setView(attachDetail(screenDetail(), pf::retained(this))); }
//         void fillDetail(DetailView& detail) override {
//             auto head = detail.row("head");                 // a view as wide as the screen
//             head->addSubview(themeLabel("name", {15, 8, detail.width() - 30, 28}, branch.name, 20));
//             detail.section("services", "服务项目");           // a section's title band
//             Column services(detail.row("serviceView"), 0);   // rows of controls from the row's top
//             ...
//         }
//     };                                                       // reloadDetail() when the data arrives
//
// A row is as high as the lowest view shown in it plus its bottom margin, measured from the row itself each time the
// rows are laid out (nothing computes a row's height apart from its content), so rows never overlap; the scroll
// view's content is as high as its rows. A new width (the device turned) makes the rows again.
//
// A menu (the personal centre, a settings page) is made of menu rows: a title, a value at the right, the arrow of a
// row that opens something, a tap anywhere on the row:
//
//     detail.menuRow("version", {.title = "版本更新", .value = "有更新", .tapped = pf::weakly(this, ...)});
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace Townpass {

// What a menu row shows and does. A row without `tapped` takes no touches.
struct MenuItem {
    std::string title;
    std::string value = {};  // at the right, before the arrow
    bool opens = true;       // the disclosure arrow
    std::function<void()> tapped = {};
    double height = 44;
};

// The parts of a menu row: the row; its cover, the button across it that takes the tap (lit while touched) and is
// named by the title, null for a row that takes none; the title and the value (which the screen may colour).
struct MenuRow {
    pf::ui::ViewPtr row;
    std::shared_ptr<pf::ui::Button> cover;
    std::shared_ptr<pf::ui::Label> title, value;
};

class DetailView : public pf::ui::ScrollView {
public:
    static constexpr double kSectionHeight = 36;

    using pf::ui::ScrollView::ScrollView;

    // What makes the rows: run by reload() on an empty view.
    void setFill(std::function<void(DetailView&)> fill) { fill_ = std::move(fill); }
    // Drops every row, makes them again with the fill and lays them out.
    void reload();

    // A new row at the end, as wide as the view; what it shows is placed in its own coordinates.
    pf::ui::ViewPtr row(const std::string& outlet, double bottomMargin = 10);
    // A section's title band: its title on a light grey band, before the rows that follow.
    std::shared_ptr<pf::ui::Label> section(const std::string& outlet, const std::string& title);
    // A menu row at the end, `item.height` high (higher for a value on two lines), drawn as a table's row: the title
    // at the left margin, the value right-aligned before the arrow, a hairline at its foot from the left margin. What
    // the screen adds to the row lies over the cover.
    MenuRow menuRow(const std::string& outlet, MenuItem item);
    // The rows' width.
    double width() const { return bounds().width() > 0 ? bounds().width() : 320; }

    void layoutSubviews() override;
    void setFrame(pf::ui::Rect frame) override;

private:
    struct Row {
        pf::ui::ViewPtr view;
        double bottomMargin = 0;
        bool band = false;  // a section's title band: its own height
    };
    std::vector<Row> rows_;
    std::function<void(DetailView&)> fill_;
};

// A detail view the size of the screen on white: a detail screen's root view.
std::shared_ptr<DetailView> screenDetail();

class DetailScreen {
public:
    virtual ~DetailScreen() = default;
    std::shared_ptr<DetailView> detailView() const { return detail_; }

protected:
    // Makes `detail` this screen's: its rows come from fillDetail. Returns the view.
    std::shared_ptr<DetailView> attachDetail(std::shared_ptr<DetailView> detail,
                                             const std::shared_ptr<DetailScreen>& self);
    // Makes the rows again (what the screen shows has changed).
    void reloadDetail() {
        if (detail_) detail_->reload();
    }
    // Fills the rows of `detail`, which is empty.
    virtual void fillDetail(DetailView& detail) = 0;

private:
    std::shared_ptr<DetailView> detail_;
};

}  // namespace Townpass
