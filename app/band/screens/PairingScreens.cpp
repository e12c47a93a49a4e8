/*
 * Takes the user from the pairing instructions through the list of found devices to the bind
 * itself, and holds a separate countdown page. The instructions push the device list; a tapped row
 * there runs connect, a short wait, bind, and then bindSuccess() or bindFailed(), all under one
 * time limit started by the tap. The screens share state through the hub: currentMacAddress names
 * the device, isTimeout tells a running bind to stop, isBinded records the outcome. Replies and
 * timers reach the screens through weak holds, so one that arrives after its screen has gone does
 * nothing.
 */
#include "app/band/screens/PairingScreens.h"

#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/ScreenParts.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/LayoutView.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }

pf::ui::Size screenSize() { return pf::ui::Application::shared().screenSize(); }

std::shared_ptr<pf::ui::ImageView> imageView(Rect frame, const std::string& name) {
    auto view = std::make_shared<pf::ui::ImageView>(frame);
    view->setImage(pf::ui::imageNamed(name));
    return view;
}

// The shown part of an address: its last two bytes and their colon.
std::string shortAddress(const std::string& address) {
    // "AA:BB:CC:DD:EE:FF" has 17 characters, so the part from index 12 is "EE:FF". The size check
    // keeps the subtraction from wrapping round on a text shorter than five.
    return address.size() > 5 ? address.substr(address.size() - 5) : address;
}

}  // namespace

// ---- the pairing instructions

void BindTipsViewController::loadView() {
    const auto size = screenSize();
    auto root = std::make_shared<LayoutView>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto page = ScrollingPage::spanning(root);
    tipImageView_ = imageView(Rect{}, "watchBindIntro1.jpg");
    tipImageView_->setContentMode(1);
    page->addSubview(tipImageView_);
    bindButton_ = std::make_shared<pf::ui::Button>();
    bindButton_->setTitle(std::string(kGoBindText));
    bindButton_->setTitleColor(pf::ui::Color::white());
    bindButton_->setBackgroundColor(colorWithHexString("fe8703"));
    bindButton_->layer().cornerRadius = 5;
    bindButton_->layer().masksToBounds = true;
    bindButton_->addAction(pf::weakBind(this, &BindTipsViewController::bind));
    page->addSubview(bindButton_);
    // Laid out for the room the page has, whenever it changes (turned while open, or opened turned): the picture in
    // its proportions, as wide as the handset's short side and centred, the button across the page below it, and the
    // page scrolling down to it where the room is lower.
    root->setLayout([page = std::weak_ptr(page), picture = std::weak_ptr(tipImageView_),
                     button = std::weak_ptr(bindButton_)](pf::ui::View& room) {
        auto shownPage = page.lock();
        auto shownPicture = picture.lock();
        auto shownButton = button.lock();
        // The layout function holds the views weakly, so it does not prolong their lives; if one
        // of them has gone there is nothing to lay out.
        if (!shownPage || !shownPicture || !shownButton) return;
        const auto screen = screenSize();
        const double shortSide = std::min(screen.width, screen.height);
        const double w = room.bounds().width();
        const double pictureWidth = std::min(w, shortSide);
        const double pictureHeight = pictureWidth * 751 / 540;
        // A 640x1136 screen (4-inch) brings the button up close under the picture.
        const bool fourInch = shortSide == 320 && std::max(screen.width, screen.height) == 568;
        shownPage->setFrame(room.bounds());
        shownPicture->setFrame({(w - pictureWidth) / 2, 0, pictureWidth, pictureHeight});
        // On a 375-point short side the picture is 375 * 751 / 540 = 521.5 high, the button runs
        // from 551.5 to 595.5 and the page ends at 601.5. On the 4-inch screen the picture is 445
        // high and the button runs from 453 to 497. The page end of 80 below the picture has to
        // stay beyond the button's foot, or the button could not be scrolled into view whole.
        shownButton->setFrame({20, pictureHeight + (fourInch ? 8 : 30), w - 40, 44});
        shownPage->endAt(pictureHeight + 80);
    });
    // The picture and the button were made with empty frames, so one pass is run at once to give
    // them their places.
    root->layoutSubviews();
}

void BindTipsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kBindTipsTitle);
}

void BindTipsViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // A watch keeps the single picture and button text from loadView(). For a band the two-step
    // introduction starts here, and starts again at its first picture each time the screen comes
    // back, for instance from the device list.
    if (!TownpassPlartform::isBand()) return;
    tipImageView_->setImage(pf::ui::imageNamed("bandtip1"));
    bindButton_->setTitle(std::string(kBindNextStepText));
}

void BindTipsViewController::bind() {
    // The button's text is the only record of the step. While it reads kBindNextStepText a tap
    // shows the second picture and changes the text, and the next tap goes on to the search. The
    // two texts therefore have to differ, or the search would not be reached.
    if (bindButton_->currentTitle() == kBindNextStepText) {
        tipImageView_->setImage(pf::ui::imageNamed("bandtip2"));
        bindButton_->setTitle(std::string(kGoBindText));
        return;
    }
    // Checked at the tap and not when the screen opens, so a user who turns Bluetooth on after the
    // message can simply tap again.
    if (!sharedState().isBluetoothOK) return loadMessage(kBluetoothOffBindText);
    push<SearchingWatchViewController>(pf::retained(this));
}

// ---- the device list and the bind

void SearchingWatchViewController::loadView() {
    const auto size = screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());
    auto bluetooth = imageView(Rect{20, 16, 24, 24}, "blueTooth_Band");
    root->addSubview(bluetooth);
    tipLabel_ = addLabel(root, Rect{52, 10, size.width - 72, 36}, 14, pf::ui::Color::darkGray(),
                         "1. 找到与手表四位ID相同的手表。");
    tipLabel_->setNumberOfLines(0);
    addLabel(root, Rect{20, 50, size.width - 40, 20}, 13, pf::ui::Color::gray(), "正在搜索附近的设备...");
    auto table = attachTable(std::make_shared<pf::ui::TableView>(Rect{0, 76, size.width, size.height - 76}),
                             pf::retained(this));
    // The scan's reports fill the list; there is nothing to pull.
    if (auto header = table->refreshHeader()) header->setHidden(true);
    root->addSubview(table);
    setView(root);
}

void SearchingWatchViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kDeviceListTitle);
    if (auto container = sideMenuContaining(pf::retained(this))) container->navigationItem().setTitle(kDeviceListTitle);
    // The hub's notification carries no rows that are used here; refreshDeviceList() reads the
    // hub's dataArray in full each time, so the list is replaced and not added to.
    deviceListRefresh_ = pf::NotificationCenter::defaultCenter().subscribe(
        kRefreshDeviceListNotification,
        pf::weakly(this, [](SearchingWatchViewController& screen, const pf::Notification&) {
            screen.refreshDeviceList();
        }));
    // The watch pairing picture across the screen, or as high as the screen allows.
    const auto size = screenSize();
    const pf::ui::Image picture = pf::ui::imageNamed("watchBindIntro2.jpg");
    // A missing or empty picture is treated as 3 by 4, which keeps the divisions below away from
    // zero.
    const double pw = picture && picture->size.width > 0 ? picture->size.width : 3;
    const double ph = picture && picture->size.height > 0 ? picture->size.height : 4;
    double w = size.width - 40;
    double h = w * ph / pw;
    // On a 375 by 667 screen a 3 by 4 picture gets 335 by 447 and fits. Turned to 667 by 375 it
    // would be 627 by 836, so the height becomes 335 and the width follows as 251, keeping the
    // proportions.
    if (h > size.height) {
        h = size.height - 40;
        w = h * pw / ph;
    }
    auto tip = std::make_shared<pf::ui::ImageView>(Rect{(size.width - w) / 2, (size.height - h) / 2, w, h});
    tip->setImage(picture);
    tip->layer().cornerRadius = 8;
    tip->layer().masksToBounds = true;
    bindTipView_ = tip;
}

void SearchingWatchViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (TownpassPlartform::isBand()) tipLabel_->setText(kBandFindTipText);
}

void SearchingWatchViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Searches at once and a second time after kRescanDelay. The second search is kept in rescan_
    // so that leaving the screen can cancel it; otherwise it would start a scan that
    // viewWillDisappear() has just stopped.
    hub().searchDevices();
    rescan_ = pf::RunLoop::main().after(
        pf::Seconds(kRescanDelay),
        pf::weakly(this, [](SearchingWatchViewController&) { hub().searchDevices(); }), "device list rescan");
}

void SearchingWatchViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen ends the time limit too, so bindFailed() does not report a failure and
    // start a new search from a screen no longer shown.
    bindTimer_.cancel();
    rescan_.cancel();
    hub().stopSearchingDevices();
}

void SearchingWatchViewController::refreshDeviceList() { list().setRows(hub().dataArray); }

pf::ui::TableViewCellPtr SearchingWatchViewController::cellFor(pf::ui::TableView& table, const std::string& address,
                                                               const pf::ui::IndexPath&) {
    // A table not yet laid out has no width, and the label's w - 180 would be negative; the
    // screen's width stands in for it.
    const double w = table.bounds().width() > 0 ? table.bounds().width() : screenSize().width;
    // 70 points high: the picture's 13-point margin below it as above.
    auto cell = std::make_shared<ListCell>("WatchCell", 13);
    auto content = cell->contentView();
    auto picture = imageView(Rect{20, 13, 44, 44}, "watchSmall_Band");
    picture->setTag(2);
    content->addSubview(picture);
    addLabel(content, Rect{80, 15, w - 180, 40}, 17, pf::ui::Color::black(), shortAddress(address))->setTag(3);
    addLabel(content, Rect{w - 90, 15, 70, 40}, 15, colorWithHexString("fe8703"), "绑定", pf::ui::TextAlignment::Right)
        ->setTag(4);
    return cell;
}

void SearchingWatchViewController::didSelect(pf::ui::TableView&, const std::string& address, const pf::ui::IndexPath&) {
    auto& h = hub();
    // Set before the connect below, which is not given an address and so depends on the hub
    // already holding it.
    h.currentMacAddress = address;
    pf::log("macAddress-------" + h.currentMacAddress);
    // The attempt has 30 s from the tap, whatever stage it reaches.
    bindTimer_ = pf::RunLoop::main().after(pf::Seconds(kBindTimeLimit),
                                           pf::weakBind(this, &SearchingWatchViewController::bindFailed), "bind limit");
    // A failed attempt leaves this flag true, so it has to be cleared before a new one starts, or
    // the new bind would count as timed out from its beginning.
    h.isTimeout = false;
    h.connectSmartBandDone(pf::weakly(this, [](SearchingWatchViewController& screen, bool ok) { screen.connected(ok); }),
                           true);
    // The table keeps showing the list until the next scan report refills it.
}

void SearchingWatchViewController::connected(bool ok) {
    if (!ok) {
        // The hub has reported the failure; the time limit ends the attempt.
        dismissBindTip();
        return;
    }
    // The bind is not sent straight after the connection but kBindDelay later. That wait counts
    // against the limit that began with the tap.
    bindStart_ = pf::RunLoop::main().after(
        pf::Seconds(kBindDelay),
        pf::weakly(this, [](SearchingWatchViewController& screen) {
            auto done = pf::weakly(&screen, [](SearchingWatchViewController& s, bool bound, float) {
                if (bound) s.bindSuccess();
                else s.bindFailed();
            });
            // Both kinds of device end in the same reply function, where the third argument is not
            // used. A watch also gets the picture that shows how to confirm; a band binds without
            // it.
            if (TownpassPlartform::isBand()) return hub().bindSmartBandDone(done);
            screen.showBindTip();
            hub().bindSmartWatchDone(done);
        }),
        "bind start");
}

void SearchingWatchViewController::bindSuccess() {
    // Has to come before the wait below. If the limit ran out during it, bindFailed() would set
    // isBinded back to false and report a failure after the success.
    bindTimer_.cancel();
    hub().isBinded = true;
    showBandOutcome(true, kBindSucceededText);
    leave_ = pf::RunLoop::main().after(
        pf::Seconds(kLeaveDelay),
        pf::weakly(this, [](SearchingWatchViewController& screen) {
            screen.dismissBindTip();
            auto stack = screen.navigationController();
            if (!stack) return;
            // Goes back past the instructions to the first RootViewController in the stack.
            // Without one, the screen stays where it is.
            for (const auto& vc : stack->viewControllers())
                if (std::dynamic_pointer_cast<RootViewController>(vc)) {
                    stack->popToViewController(vc, true);
                    return;
                }
        }),
        "bind success");
}

void SearchingWatchViewController::bindFailed() {
    // Reached both from the time limit and from a failed reply. The id is tested as well because a
    // limit that has just run out may no longer be pending, and the hub still has to be told to
    // stop.
    if (bindTimer_.isPending() || bindTimer_.id() != 0) {
        bindTimer_.cancel();
        // Stops the bind's polling.
        hub().isTimeout = true;
        bindTimer_ = {};
    }
    dismissBindTip();
    hub().isBinded = false;
    showBandOutcome(false, kBindFailedTryAgainText);
    // Scans again so that the user can choose a device for another try without leaving the list.
    hub().searchDevices();
}

void SearchingWatchViewController::showBindTip() {
    // A second call while the picture is up changes nothing, so one popup at most is open. A tap
    // outside does not close it; dismissBindTip() does.
    if (!bindTipView_ || (bindTipPopup_ && bindTipPopup_->isShowing())) return;
    bindTipPopup_ = pf::ui::Popup::show(bindTipView_);
    bindTipPopup_->dismissesOnMaskTap = false;
}

void SearchingWatchViewController::dismissBindTip() {
    // May be called with no popup open, as happens for a band. The picture view itself is kept, so
    // the next attempt can show it again.
    if (bindTipPopup_) bindTipPopup_->dismiss();
    bindTipPopup_.reset();
}

// ---- the countdown page

void BindViewController::loadView() {
    const auto size = screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());
    secondsBgImg_ = imageView(Rect{(size.width - 120) / 2, 40, 120, 120}, "secondsBg_Band");
    root->addSubview(secondsBgImg_);
    lblSec_ = addLabel(root, Rect{(size.width - 120) / 2, 40, 120, 120}, 36, pf::ui::Color::black(), {},
                       pf::ui::TextAlignment::Center);
    touchWatchImg_ = imageView(Rect{(size.width - 200) / 2, 180, 200, 160}, "touchWatch_Band");
    root->addSubview(touchWatchImg_);
    lblDescription_ = addLabel(root, Rect{20, 350, size.width - 40, 40}, 15, pf::ui::Color::darkGray(),
                               "请轻触手表屏幕完成绑定", pf::ui::TextAlignment::Center);
    lblDescription_->setNumberOfLines(0);
    bindSuccesImg_ = imageView(Rect{(size.width - 160) / 2, 80, 160, 160}, "bindSuccess_Band");
    bindSuccesImg_->setHidden(true);
    root->addSubview(bindSuccesImg_);
    // Shares its place with the description, 360 to 404 against 350 to 390, so the two must not be
    // visible together. It starts hidden and takes no touches until bindSucces() swaps the two
    // sets of views.
    btnBack_ = std::make_shared<pf::ui::Button>(Rect{20, 360, size.width - 40, 44});
    btnBack_->setTitle(std::string("返回"));
    btnBack_->setBackgroundColor(colorWithHexString("fe8703"));
    btnBack_->setHidden(true);
    btnBack_->setUserInteractionEnabled(false);
    root->addSubview(btnBack_);
    setView(root);
}

void BindViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("未绑定");
    setPreferredStatusBarStyle(pf::ui::StatusBarStyle::Default);
    if (auto stack = navigationController()) {
        // The bar belongs to the navigation stack and not to this page, so the colours set here
        // also apply to other pages of the same stack.
        auto& style = stack->navigationBar()->style();
        style.barTintColor = colorWithHexString("fe8703");
        style.tintColor = pf::ui::Color::white();
        style.titleColor = pf::ui::Color::white();
    }
    fullSeconds_ = kFullSeconds;
    lblSec_->setText(std::to_string(fullSeconds_));
    timer_ = pf::RunLoop::main().every(pf::Seconds(1.0), pf::weakBind(this, &BindViewController::configSeconds),
                                       "bind countdown");
    dismiss_ = pf::NotificationCenter::defaultCenter().subscribe(
        kDismissBindViewNotification,
        pf::weakly(this, [](BindViewController& page, const pf::Notification&) { page.dismissSelf(); }));
}

void BindViewController::configSeconds() {
    // Counts down first and then shows the result. A count starting at 3 would show 3 on loading,
    // then 2, 1 and 0, and the page would end on the tick that shows 0. The text is held at 0 or
    // above.
    lblSec_->setText(std::to_string(std::max<std::int64_t>(--fullSeconds_, 0)));
    if (fullSeconds_ > 0) return;
    // The timer repeats, so it is stopped before anything else; another tick would show the
    // message and dismiss the page a second time.
    timer_.cancel();
    hub().isTimeout = true;
    showToastWithMessage(nullptr, kBindFailedText);
    dismissViewController(true);
}

void BindViewController::dismissSelf() {
    // Stopped first, so that the countdown cannot run out during or after the dismissal and mark
    // the bind as timed out.
    timer_.cancel();
    dismissViewController(true);
}

void BindViewController::bindSucces() {
    // The number, its background, the touch picture and the description give way together, because
    // the success picture and the button lie over the same area.
    for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{secondsBgImg_, lblSec_, touchWatchImg_,
                                                                              lblDescription_})
        v->setHidden(true);
    bindSuccesImg_->setHidden(false);
    btnBack_->setHidden(false);
    btnBack_->setUserInteractionEnabled(true);
    dismissViewController(true);
}

}  // namespace Townpass::band
