/*
 * Turns the items of a bottom menu into navigation controllers, gathers them in a tab bar
 * controller and makes that the window's root. Tabs start with a placeholder image; icons come
 * from a PNG on disk or from the network. TabBarGate then answers tab choices:
 * shouldSelectViewController may ask for sign-in or open the band module instead, and
 * didSelectViewController records the selected index. The record lives in TownpassTabBarController
 * and is shared through selectionHistory, so that the web container can read and trim it to find
 * the previous tab.
 */
#include "app/shell/TabBar.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/environment.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/SharedState.h"
#include "app/account_cards/AccountScreens.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HomePageDefinition.h"
#include "app/shell/HomePageLinks.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"

namespace Townpass::shell {

using pf::ui::NavigationController;
using pf::ui::ViewControllerPtr;

// Gives null for a controller of another type, so callers test the result. The pointer leads into
// the controller itself: it is valid only while the controller lives, and changes made through it
// are seen by later readers.
std::vector<long>* selectionHistory(pf::ui::TabBarController& tabBarController) {
    auto* tabs = dynamic_cast<TownpassTabBarController*>(&tabBarController);
    return tabs ? &tabs->selectionHistory_ : nullptr;
}

namespace {

// Sets a loaded icon as the tab's image and selected image.
void setTabIcon(const std::weak_ptr<pf::ui::ViewController>& tab, const std::weak_ptr<pf::ui::TabBarController>& bar,
                const pf::gfx::Image& image, const std::string& url) {
    // The icon may arrive after the tab bar was replaced. A tab that is gone, or a null image,
    // leaves everything as it was.
    auto vc = tab.lock();
    if (!vc || image.isNull()) return;
    auto icon = RetinaImage::uiImage(image, url);
    vc->tabBarItem().image = icon;
    vc->tabBarItem().selectedImage = icon;
    if (auto b = bar.lock()) b->tabBar()->setNeedsLayout();
}

// The tab icons' copies on disk are encoded and written on a queue of their own: the main thread does not wait for
// the disk.
struct TabIconWriter {
    // Being serial, the queue writes one icon after another, so two downloads of the same address
    // do not write one file at the same time.
    pf::SerialQueue queue{"tab icons"};
};

// Tries the disk copy first and makes no request when it decodes. A missing, unreadable or
// undecodable file falls through to the download, which then replaces it. A copy that decodes is
// not checked against the server, so new artwork needs a new address.
void loadTabIcon(const ViewControllerPtr& tab, const std::shared_ptr<pf::ui::TabBarController>& bar,
                 const std::string& url) {
    if (url.empty()) return;
    const double scale = pf::Device::scale();
    const std::string cachePath = shell::tabIconCachePath(url);
    // The download can finish much later; weak references keep it from holding a replaced tab bar
    // alive.
    std::weak_ptr<pf::ui::ViewController> weakTab = tab;
    std::weak_ptr<pf::ui::TabBarController> weakBar = bar;
    if (pf::fs::exists(cachePath)) {
        if (auto bytes = pf::fs::readFile(cachePath)) {
            if (auto image = pf::gfx::decodePng(bytes.value(), scale)) {
                setTabIcon(weakTab, weakBar, image.value(), url);
                return;
            }
        }
    }
    pf::net::ImageLoader::shared().load(url, scale, [weakTab, weakBar, url, cachePath](const pf::Result<pf::gfx::Image>& r) {
        if (!r) return;  // the placeholder stays
        // Image and path are captured by value because the job may outlive this callback. A failed
        // encode or write is ignored: the icon is simply downloaded again next time.
        pf::env().get<TabIconWriter>().queue.async([image = r.value(), cachePath] {
            if (auto png = pf::gfx::encodePng(image)) (void)pf::fs::writeFileAtomic(cachePath, png.value());
        });
        setTabIcon(weakTab, weakBar, r.value(), url);
    });
}

// The icon address for the screen's scale, made absolute; "" when the item has none for this scale.
std::string checkURLIcon(const HomeMenuItem& item) {
    return Townpass::checkURLStringForString(item.iconForScale(pf::Device::scale()));
}

// Tries the delegate's window, then the key window, then makes one of the screen's size. The
// result is stored in the delegate, so later users of that field get the same window.
std::shared_ptr<pf::ui::Window> applicationWindow() {
    auto& delegate = AppDelegate::sharedAppdelegate();
    if (!delegate.window) delegate.window = pf::ui::Application::shared().keyWindow();
    if (!delegate.window) {
        const auto size = pf::ui::Application::shared().screenSize();
        delegate.window = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, size.width, size.height});
    }
    return delegate.window;
}

}  // namespace


// The index is the item's place in the menu array, skipped items included. Building the bar again
// overwrites the same files.
std::string tabHTMLFilePath(std::size_t itemIndex) {
    return pf::AppPaths::current().inDocuments("tempURL-" + std::to_string(itemIndex) + ".html");
}

// The digest gives a name of fixed length without the slashes of the address.
std::string tabIconCachePath(const std::string& iconURL) {
    return pf::AppPaths::current().inLibrary(MD5Digest(iconURL));
}

std::shared_ptr<TownpassTabBarController> updateTabBarWithDataArray(const JSON& dataArray) {
    auto tabBarController = std::make_shared<TownpassTabBarController>();
    std::vector<ViewControllerPtr> tabs;
    std::vector<std::pair<ViewControllerPtr, std::string>> icons;
    // Anything but an array counts as an empty menu: a bar without tabs is still built and shown.
    const std::size_t count = dataArray.is_array() ? dataArray.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const HomeMenuItem item = homeMenuItemFromJSON(dataArray[i]);
        ViewControllerPtr screen;
        switch (item.kind()) {
            case 1: {
                // Each HTML tab has a file of its own, so two such tabs do not show the same text.
                const std::string path = tabHTMLFilePath(i);
                // A failed write is only logged; the tab is made all the same, with the same file
                // address.
                if (auto written = pf::fs::writeFileAtomic(path, std::string_view(item.desc)); !written)
                    pf::log("tab page not written: " + written.error().message);
                screen = TNWebViewController::initWithURLString("file://" + path, false);
                break;
            }
            case 2: screen = viewControllerWithAction(item.action, item.actionId, "0"); break;
            case 3: screen = TNWebViewController::initWithURLString(item.webUrl, false); break;
            default: break;
        }
        // A skipped item shifts the tabs after it: if item 1 of items 0 to 2 has no screen, item 2
        // becomes tab 1, while its HTML file would still be numbered 2.
        if (!screen) continue;
        auto nav = NavigationController::withRoot(screen);
        nav->setHidesBottomBarWhenPushed(false);
        nav->tabBarItem().title = item.title;
        nav->tabBarItem().image = pf::ui::makeImage(kTabPlaceholderImage);
        nav->tabBarItem().selectedImage = nullptr;
        tabs.push_back(nav);
        icons.emplace_back(nav, checkURLIcon(item));
    }
    tabBarController->setViewControllers(tabs);
    tabBarController->setDelegate(pf::env().getShared<TabBarGate>());
    tabBarController->setHidesBottomBarWhenPushed(false);
    // Runs after the tabs are in the bar, because a cached icon is set within this call and asks
    // the bar for a new layout.
    for (auto& [tab, url] : icons) loadTabIcon(tab, tabBarController, url);

    auto window = applicationWindow();
    // This replaces the previous root screen. The new controller starts with an empty selection
    // history.
    window->setRootViewController(tabBarController);
    window->makeKeyAndVisible();
    return tabBarController;
}

// Goes through JSON so that both overloads read the items in the same way.
std::shared_ptr<TownpassTabBarController> updateTabBarWithDataArray(const pf::Array& dataArray) {
    return updateTabBarWithDataArray(jsonFromValue(pf::Value(dataArray)));
}


// Judges the screen on top of the tab's stack, not its root, so a tab left on a deeper screen is
// judged by that one. Without a top screen or a behaviour, no sign-in is needed.
bool TabBarGate::needSignInForTabBarSelectedViewController(const ViewControllerPtr& viewController) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(viewController);
    auto top = nav ? nav->topViewController() : viewController;
    auto* behaviour = top ? Townpass::screenBehaviour(*top) : nullptr;
    return behaviour && behaviour->needsSignedInUserAtTab();
}

bool TabBarGate::shouldSelectViewController(pf::ui::TabBarController&,
                                            const ViewControllerPtr& viewController) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(viewController);
    if (!nav) return true;
    auto top = nav->topViewController();
    // The login check runs only when the top screen asks for a user, and it comes before the band
    // module test.
    if (needSignInForTabBarSelectedViewController(viewController) && !Townpass::checkLoginForViewController(top, false))
        return false;
    // The watch tab is known by its own first screen, the band module's root. The module opened from another tab
    // lies on top of that tab's stack: that tab stays an ordinary tab, so choosing it leaves the module (for 首页,
    // back to the home page) instead of opening the module once more.
    const auto& stack = nav->viewControllers();
    // front() on an empty stack is undefined, so an empty one yields no first screen and the tab
    // counts as ordinary.
    auto first = stack.empty() ? nullptr : stack.front();
    auto* behaviour = first ? Townpass::screenBehaviour(*first) : nullptr;
    if (!behaviour || !behaviour->opensBandModuleFromTab()) return true;

    // The watch tab opens the band module on the current tab and is never selected itself.
    pf::env().get<BandService>().openModule([] { shell::handleAction("smartwatch", "", "0"); });
    return false;
}

void TabBarGate::didSelectViewController(pf::ui::TabBarController& tabBarController, const ViewControllerPtr&) {
    tabBarController.setTabBarHidden(false);
    // Choosing the same tab again appends its index again; indexForPreviousPage in the web
    // container drops such repeats.
    if (auto* history = selectionHistory(tabBarController)) history->push_back(tabBarController.selectedIndex());
    pf::env().get<BandService>().leaveModule();
    AppDelegate::sharedAppdelegate().saveWatchCommandLog();
    auto selected = tabBarController.selectedViewController();
    // The home tab is known by its title alone, so a tab with another title keeps its stack.
    if (selected && selected->tabBarItem().title == kHomeTabTitle) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(selected)) nav->popToRootViewController(false);
    }
}

}  // namespace Townpass::shell
