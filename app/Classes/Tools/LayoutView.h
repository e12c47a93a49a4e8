// A screen's root view that lays its subviews out by its bounds each time it is laid out or resized: for a screen
// whose room is known only once its container places it (below a navigation bar, above a tab bar).
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// The lowest bottom of the shown subviews of `view` (those in `skip` aside); none when it shows none. What a row or
// cell that is as high as its content measures.
inline std::optional<double> contentBottom(const pf::ui::View& view,
                                           std::initializer_list<const pf::ui::View*> skip = {}) {
    std::optional<double> bottom;
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden() || std::find(skip.begin(), skip.end(), sub.get()) != skip.end()) continue;
        bottom = std::max(bottom.value_or(0.0), sub->frame().maxY());
    }
    return bottom;
}

class LayoutView : public pf::ui::View {
public:
    using pf::ui::View::View;
    // The layout holds what the screen owns (it runs only while the view lives, and the screen owns the view).
    void setLayout(std::function<void(pf::ui::View&)> layout) { layout_ = std::move(layout); }
    void layoutSubviews() override {
        if (layout_) layout_(*this);
    }
    void setFrame(pf::ui::Rect frame) override {
        pf::ui::View::setFrame(frame);
        if (layout_) layout_(*this);
    }

private:
    std::function<void(pf::ui::View&)> layout_;
};

// A page that scrolls down to its lowest part where its room is lower than it (a form on a turned handset): its
// content is as wide as itself and as high as its shown subviews reach plus `bottomMargin`, measured each time it
// is laid out or resized. Its rows follow its width as a screen's root view's do (their side margins kept); their
// heights and places down the page are its own. `spanning` puts one over the whole of a screen's root view, which
// carries it along when the screen is resized and can hold what should not scroll (a picker at its foot); `install`
// makes one the screen's view itself (a page written as a Column, nothing at its foot), and `becomeView` does so in
// a screen's loadView.
class ScrollingPage : public pf::ui::ScrollView {
public:
    explicit ScrollingPage(pf::ui::Rect frame = {}, double bottomMargin = 20) : ScrollView(frame), margin_(bottomMargin) {}
    static std::shared_ptr<ScrollingPage> spanning(const pf::ui::ViewPtr& view) {
        auto page = std::make_shared<ScrollingPage>(view->bounds());
        view->addSubview(page);
        return page;
    }
    static std::shared_ptr<ScrollingPage> install(pf::ui::ViewController& screen) {
        const auto view = screen.view();
        auto page = becomeView(screen, view->frame());
        page->setBackgroundColor(view->backgroundColor());
        return page;
    }
    // A page of `frame` made the screen's view (in its loadView, a page the screen then fills).
    static std::shared_ptr<ScrollingPage> becomeView(pf::ui::ViewController& screen, pf::ui::Rect frame) {
        auto page = std::make_shared<ScrollingPage>(frame);
        screen.setView(page);
        // A screen's view carries its parts down as well as across when resized; the page's rows keep their places
        // down it (setFrame), so that a turned page does not move the middle ones up over the others.
        page->setResizesSubviews(false);
        return page;
    }
    // Ends the content at `bottom` (plus the margin) rather than where the shown subviews reach: a page written as a
    // Column ends below its last row (Column::bottom()).
    void endAt(double bottom) {
        end_ = bottom;
        fit();
    }
    void layoutSubviews() override { fit(); }
    void setFrame(pf::ui::Rect frame) override {
        const double oldWidth = bounds().width();
        ScrollView::setFrame(frame);
        pf::ui::resizeSubviews(*this, {oldWidth, bounds().height()});  // across only
        fit();
    }

private:
    // The content measured again; a page scrolled further than its content now reaches scrolls back to its end.
    void fit() {
        setContentSize({bounds().width(), (end_ ? *end_ : contentBottom(*this).value_or(0)) + margin_});
        const double end = std::max(0.0, contentSize().height - bounds().height());
        if (contentOffset().y > end) setContentOffset({contentOffset().x, end});
    }
    double margin_;
    std::optional<double> end_;
};

}  // namespace Townpass
