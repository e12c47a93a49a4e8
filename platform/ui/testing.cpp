/*
 * Undoes what a test may have left in the view layer's shared state: hooks first, then open
 * overlays, registries, the default bar appearance and the application object.
 */
#include "platform/ui/testing.h"

#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace pf::ui {

void resetUiState() {
    ViewController::hooks().reset();
    TableView::hooks().reloadData.reset();
    RefreshControl::hooks().beginRefreshing.reset();
    RefreshControl::hooks().endRefreshing.reset();
    AlertView::hooks().show.reset();
    AlertView::hooks().dismiss.reset();
    TextField::hooks().textRect.reset();
    TextField::hooks().editingRect.reset();
    // The alert hooks are already cleared, so closing the leftover alerts does not run a test's
    // own dismiss hook.
    for (auto& a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    for (auto& t : Toast::visibleToasts()) t->dismiss();
    ProgressHUD::reset();
    Storyboard::reset();
    WebView::resetPlugins();
    Label::setTextMeasurer(nullptr);
    NavigationBar::appearance() = BarAppearance{};
    Application::reset();
}

}  // namespace pf::ui
