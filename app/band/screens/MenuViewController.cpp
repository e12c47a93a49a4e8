/*
 * Builds the menu in the right-hand 60% of its room and turns a chosen row into a new content page
 * of the module root. Control starts in layOut(), which measures the room, gets the sizes from
 * layoutFor() and keeps them in layout_; cellFor() reads its row height from there, so layout_ has
 * to be current before rows are rebuilt. Both a tap and the notice of a finished unbind end in
 * choose(), the one place that talks to the module root. The user shown is read from the shared
 * SmartBandHandler each time, not stored here.
 */
#include "app/band/screens/MenuViewController.h"

#include <algorithm>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/ChartsViewController.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/SettingsViewController.h"
#include "app/band/screens/SmartBandMainPageViewController.h"
#include "app/band/screens/StatusViewController.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// The rows stand in the right-hand part of the menu, which slides in from the right.
constexpr double kRowsLeft = 0.4;
// Five rows under the head, each of them on screen without scrolling where the room allows.
constexpr double kRowHeight = 64, kMinRowHeight = 44;
constexpr double kHeadHeight = 150, kMinHeadHeight = 120;
// The unbind button: 40 high, 20 above the bottom, at least 10 below the rows.
constexpr double kButtonHeight = 40, kButtonBottom = 20, kButtonGap = 10;
// Has to equal the number of entries in menuArray(). layoutFor() sizes the table and decides on
// scrolling from this number, so a sixth row added there alone would lie below a table that does
// not scroll. It is a double so that the divisions keep their fractions.
constexpr double kRowCount = 5;
// The head beside the rows, in a low and wide room: its column's width, the least panel that takes it, the least row.
constexpr double kHeadColumnWidth = 130, kBesidePanelWidth = 300, kMinBesideRowHeight = 36;

}  // namespace

const std::vector<MenuViewController::Row>& MenuViewController::menuArray() {
    // Built once and handed out by reference. Each entry holds a function and not a page, so every
    // choice makes a fresh page. The order matters: unbindSuccess() picks index 0 and relies on it
    // being the main page.
    static const std::vector<Row> rows = {
        {"主页", "mainPage_Band", "SmartBandMainPageViewController",
         [] { return routes().make<SmartBandMainPageViewController>(); }, "智能手表"},
        {"状态", "status_Band", "StatusViewController", [] { return routes().make<StatusViewController>(); }, "状态"},
        {"充值", "top up_Band", "RechargeViewController", [] { return routes().make<RechargeViewController>(); }, "充值"},
        {"排行榜", "charts_Band", "ChartsViewController", [] { return routes().make<ChartsViewController>(); }, "排行榜"},
        {"设置", "setting_Band", "SettingsViewController", [] { return routes().make<SettingsViewController>(); },
         "设置"},
    };
    return rows;
}

// Plain arithmetic that touches no view, so layout_ can start as layoutFor(0). The guards against
// negative sizes serve that case: row 44, head 120, table 0 and the button at y 0.
MenuViewController::Layout MenuViewController::layoutFor(double height, double panelWidth) {
    Layout l;
    const double room = std::max(0.0, height - kButtonHeight - kButtonBottom - kButtonGap);  // above the button
    // The rows give way first, with the head still counted at its full 150. A height of 450 leaves
    // 380 above the button, so a row gets (380 - 150) / 5 = 46 and the head keeps 150.
    l.row = std::clamp((room - kHeadHeight) / kRowCount, kMinRowHeight, kRowHeight);
    // Once the rows have reached 44 the head gives way. A height of 410 leaves 340: the rows take
    // 220 and the head 120, which just fits. At 400 the head stays at 120 and the table gets 210
    // of its 220, so it scrolls.
    l.head = std::clamp(room - kRowCount * l.row, kMinHeadHeight, kHeadHeight);
    l.table = std::max(0.0, std::min(kRowCount * l.row, room - l.head));
    l.scrolls = l.table < kRowCount * l.row;
    l.button = std::max(0.0, height - kButtonBottom - kButtonHeight);
    // The column is tried after the stacked form has failed. With a height of 350 and a panel of
    // 400 the stacked table would get 160 for 220 of rows; beside the head the rows are min(350 /
    // 5, 64) = 64 high and their 320 fit. Below a height of 180 even rows of 36 scroll. The
    // button's y from above stays valid in both forms.
    if (l.scrolls && panelWidth >= kBesidePanelWidth) {
        l.headWidth = kHeadColumnWidth;
        l.head = height;
        l.row = std::clamp(height / kRowCount, kMinBesideRowHeight, kRowHeight);
        l.table = height;
        l.scrolls = l.table < kRowCount * l.row;
    }
    return l;
}

void MenuViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::rgb(0.16, 0.18, 0.24));
    // The module's night sky behind the menu (the colour above shows where it has no picture).
    sky_ = std::make_shared<pf::ui::ImageView>(pf::ui::imageNamed("Stars"));
    sky_->setClipsToBounds(true);
    root->addSubview(sky_);
    btnPersonal_ = std::make_shared<pf::ui::Button>();
    root->addSubview(btnPersonal_);
    headImage_ = std::make_shared<pf::ui::ImageView>(Rect{0, 0, 64, 64});
    headImage_->setImage(pf::ui::makeImage("default photo"));
    headImage_->setBackgroundColor(pf::ui::Color::white(0.9));
    headImage_->setAccessibilityLabel("头像");
    root->addSubview(headImage_);
    lblName_ = addLabel(root, Rect{}, 15, pf::ui::Color::white(), {}, pf::ui::TextAlignment::Center);
    menuTableView_ = attachTable(std::make_shared<pf::ui::TableView>(Rect{}), pf::retained(this));
    menuTableView_->setBackgroundColor(pf::ui::Color::clear());
    if (auto header = menuTableView_->refreshHeader()) header->setHidden(true);  // nothing to pull
    root->addSubview(menuTableView_);
    btnUnbind_ = std::make_shared<pf::ui::Button>();
    btnUnbind_->setTitle("解绑");
    btnUnbind_->setTitleColor(pf::ui::Color::white());
    btnUnbind_->layer().borderColor = pf::ui::Color::white(1, 0.6);
    btnUnbind_->layer().borderWidth = 1;
    btnUnbind_->layer().cornerRadius = 5;
    btnUnbind_->addAction(pf::weakBind(this, &MenuViewController::unbind));
    root->addSubview(btnUnbind_);
    // The menu takes the module root's room, known only once the root places it.
    root->setLayout(pf::weakly(this, [](MenuViewController& self, pf::ui::View& v) { self.layOut(v); }));
    // A first pass at the screen's size, so that the parts have frames before the module root
    // places the menu. It has to follow the creation of all the views, since layOut() uses them
    // without checking for null.
    layOut(*root);
    setView(root);
}

void MenuViewController::layOut(pf::ui::View& root) {
    const Rect b = root.bounds();
    const double left = b.width() * kRowsLeft, width = b.width() - left;
    const Layout l = layoutFor(b.height(), width);
    sky_->setFrame(b);
    if (l.headWidth > 0) {
        // The head's column: the avatar and the name from its top, the unbind button at its foot; the rows beside it.
        btnPersonal_->setFrame({left, 0, l.headWidth, l.head});
        headImage_->setFrame({left + (l.headWidth - 64) / 2, 16, 64, 64});
        lblName_->setFrame({left, 88, l.headWidth, 24});
        menuTableView_->setFrame({left + l.headWidth, 0, width - l.headWidth, l.table});
        btnUnbind_->setFrame({left + 10, l.button, l.headWidth - 20, kButtonHeight});
    } else {
        btnPersonal_->setFrame({left, 0, width, l.head});
        // The avatar and the name keep their places from the head's bottom.
        headImage_->setFrame({left + (width - 64) / 2, l.head - 114, 64, 64});
        // With the full head of 150 the avatar starts at 36 and the name at 108; with the least
        // head of 120 they start at 6 and 78. A head lower than 114 would push the avatar over the
        // top edge.
        lblName_->setFrame({left, l.head - 42, width, 24});
        menuTableView_->setFrame({left, l.head, width, l.table});
        btnUnbind_->setFrame({left + 20, l.button, width - 40, kButtonHeight});
    }
    menuTableView_->setScrollEnabled(l.scrolls);
    // Compared before layout_ is overwritten. Cells take their height from layout_.row when they
    // are made, so a changed row height needs new cells, while a change of width or head alone
    // does not trigger a rebuild here.
    const bool resized = l.row != layout_.row;
    layout_ = l;
    if (resized && isViewLoaded()) {
        // The selection is read before the rows are rebuilt and set again afterwards, so the
        // highlighted row stays the same when the screen is turned.
        const auto selected = menuTableView_->indexPathForSelectedRow();
        rowsChanged();
        if (selected) menuTableView_->selectRow(*selected, false);
    }
}

void MenuViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    pf::log("MenuViewController");
    btnPersonal_->setBackgroundColor(themeColor());
    list().setRows(menuArray());
    menuTableView_->selectRow(pf::ui::IndexPath{0, 0}, false);
    // Half the width of the 64-point square makes the avatar a circle, and the mask below cuts the
    // picture to it. Both layouts keep the avatar at 64, so the radius holds after a turn.
    headImage_->layer().cornerRadius = headImage_->frame().width() / 2;
    headImage_->layer().masksToBounds = true;
    loadAvatar();
    // The subscription is kept in a member and its handler holds the menu weakly, so the
    // notification centre does not keep the menu alive.
    unbound_ = pf::NotificationCenter::defaultCenter().subscribe(
        kUnBindSuccessNotification,
        pf::weakly(this, [](MenuViewController& self, const pf::Notification&) { self.unbindSuccess(); }));
}

void MenuViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    showUser();
}

void MenuViewController::showUser() {
    loadAvatar();
    const auto& user = SmartBandHandler::sharedInstance().curUser;
    // No user or no nickname gives an empty text, which also clears the name of an earlier user.
    lblName_->setText(user && user->nickName ? *user->nickName : std::string());
}

void MenuViewController::loadAvatar() {
    const auto& user = SmartBandHandler::sharedInstance().curUser;
    // Without a user the picture already in the view stays, at first the default photo from
    // loadView().
    if (!user) return;
    RetinaImage::setRetinaImageWithUrlString(headImage_,
                                             SmartBandHandler::getUserAvaterUrlWithId(std::to_string(user->userID)));
}

pf::ui::TableViewCellPtr MenuViewController::cellFor(pf::ui::TableView& table, const MenuRow& row,
                                                     const pf::ui::IndexPath&) {
    // As high as the room gives a row: its name spans the whole height.
    auto cell = std::make_shared<ListCell>("MenuCell", 0);
    cell->setBackgroundColor(pf::ui::Color::clear());
    const double width = table.bounds().width();
    auto icon = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(row.imageName));
    const double height = layout_.row;
    icon->setFrame(Rect{16, (height - 28) / 2, 28, 28});
    icon->setTag(1);
    cell->contentView()->addSubview(icon);
    auto name = addLabel(cell->contentView(), Rect{56, 0, width - 64, height}, 17, pf::ui::Color::white(), row.name);
    name->setTag(2);
    auto selected = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage("menuSelected_Band"));
    selected->setBackgroundColor(pf::ui::Color::white(1, 0.12));
    cell->setSelectedBackgroundView(selected);
    return cell;
}

void MenuViewController::didSelect(pf::ui::TableView&, const MenuRow&, const pf::ui::IndexPath& ip) { choose(ip.row); }

void MenuViewController::choose(long row) {
    // Without a module root around the menu there is nothing to show a page in, and the choice is
    // dropped. An index outside the list opens no page and just closes the menu.
    auto root = moduleRoot(*this);
    if (!root) return;
    const auto& rows = menuArray();
    if (row >= 0 && row < static_cast<long>(rows.size())) {
        const Row& chosen = rows[static_cast<std::size_t>(row)];
        root->showContent(chosen.make(), chosen.title);
    } else {
        root->hideMenuViewController(true);
    }
}

// Nothing is returned here. The menu moves on when kUnBindSuccessNotification arrives, which calls
// unbindSuccess().
void MenuViewController::unbind() { SmartBandHandler::sharedInstance().unBindSmartBand(); }

void MenuViewController::unbindSuccess() { choose(0); }

void FriendsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::ui::Color::white());
    if (auto root = moduleRoot(*this)) root->setTitle(kFriendsTitle);
}

}  // namespace Townpass::band
