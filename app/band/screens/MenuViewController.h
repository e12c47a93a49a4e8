// The band module's right-hand menu: the band user's avatar and nickname, five rows that each make a new page the
// module's content (the main page, the monthly statistics, the watch wallet, the step ranking, the settings), and
// the unbind button. After an unbind the content becomes a new main page, which shows the unbound page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Tools/ListScreen.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

struct MenuRow {
    const char* name;        // the row's text
    const char* imageName;   // the row's icon
    const char* identifier;  // the page's screen name
    std::function<pf::ui::ViewControllerPtr()> make;
    const char* title;  // the title the page gets
};

// The rows are a list of the kit that the menu fills itself (no pull), each row as high as the room allows.
class MenuViewController : public pf::ui::ViewController, public PagedListScreen<MenuRow> {
public:
    using Row = MenuRow;
    MenuViewController() : PagedListScreen(0, Paging::OnePage) {}
    // The five rows, in order.
    static const std::vector<Row>& menuArray();

    // Where the parts go in a root `height` points high (the room the module root gives the menu, between the
    // navigation bar and the tab bar): the head, then the rows, then the unbind button 20 points above the bottom.
    // The rows are 64 high where there is room and shrink to no less than 44 where there is not; then the head
    // shrinks to no less than 120; what still does not fit scrolls in the table. Where that would scroll and the
    // rows' panel is `panelWidth` of 300 points or more (the handset turned), the head stands as a column at the
    // panel's left instead, with the unbind button at its foot, and the rows take the whole height beside it, no less
    // than 36 high each.
    struct Layout {
        double head = 0, row = 0, table = 0, button = 0;  // heights, and the button's y
        bool scrolls = false;
        double headWidth = 0;  // the head's column beside the rows; 0: the head across the panel, over the rows
    };
    static Layout layoutFor(double height, double panelWidth = 0);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A new page of row `row` becomes the module's content under its title; then the menu closes (any row).
    void choose(long row);
    // The unbind button: the hub unbinds (showing its own progress and failure).
    void unbind();
    void unbindSuccess();

    // The band user's avatar and nickname under it, as the menu opens (also when it opens before the module's
    // screen has finished appearing, which tells the menu nothing of its own appearance).
    void showUser();

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const MenuRow& row, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const MenuRow& row, const pf::ui::IndexPath& ip) override;

private:
    std::shared_ptr<pf::ui::Button> btnPersonal_, btnUnbind_;
    std::shared_ptr<pf::ui::TableView> menuTableView_;
    std::shared_ptr<pf::ui::Label> lblName_;
    std::shared_ptr<pf::ui::ImageView> headImage_;
    void loadAvatar();
    void layOut(pf::ui::View& root);
    Layout layout_ = layoutFor(0);
    std::shared_ptr<pf::ui::ImageView> sky_;
    pf::Subscription unbound_;
};

// A page of the module's that no row opens: it gives the module root the title 朋友圈 when it loads, and shows
// nothing else.
inline constexpr const char* kFriendsTitle = "朋友圈";
class FriendsViewController : public pf::ui::ViewController {
public:
    void viewDidLoad() override;
};

}  // namespace Townpass::band
