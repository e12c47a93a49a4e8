// The shell fixture with web pages served from memory and run by the real script engine: each page runs its own
// <script> blocks in a fresh engine, then the scripts the application sends; page scripts may call record(text).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/script_engine.h"
#include "platform/ui/web_view.h"
#include "shell_fixture.h"

namespace testing_support {

class WebPagesFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        window = delegate().window;
        pf::ui::WebView::setLoader([this](const std::string& url) -> pf::Result<std::string> {
            auto it = pages.find(url);
            if (it == pages.end()) return pf::makeError("no page " + url, -1100);
            return it->second;
        });
        pf::ui::WebView::setScriptEngine([this](pf::ui::WebView& view, const std::string& script) {
            auto& slot = engines[&view];
            if (!slot.engine || slot.html != view.html()) {
                slot.engine = std::make_unique<pf::services::ScriptEngine>();
                slot.html = view.html();
                slot.engine->defineFunction("record", [this](const std::vector<std::string>& args) {
                    recorded.push_back(args.empty() ? std::string() : args[0]);
                    return std::string();
                });
                for (std::size_t pos = 0; (pos = slot.html.find("<script>", pos)) != std::string::npos;) {
                    const auto end = slot.html.find("</script>", pos);
                    if (end == std::string::npos) break;
                    (void)slot.engine->evaluate(slot.html.substr(pos + 8, end - pos - 8));
                    pos = end;
                }
            }
            return slot.engine->evaluate(script);
        });
    }

    void TearDown() override {
        engines.clear();
        ShellFixture::TearDown();
    }

    // Shows `screen` as the root of a navigation stack at the window's root.
    std::shared_ptr<pf::ui::NavigationController> showInNavigation(const pf::ui::ViewControllerPtr& screen) {
        nav = pf::ui::NavigationController::withRoot(screen);
        window->setRootViewController(nav);
        loop_->advance(1.0);
        return nav;
    }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> out;
        for (const auto& a : pf::ui::AlertView::visibleAlerts()) out.push_back(a->message());
        return out;
    }

    struct PageEngine {
        std::unique_ptr<pf::services::ScriptEngine> engine;
        std::string html;
    };
    std::shared_ptr<pf::ui::Window> window;
    std::map<std::string, std::string> pages;
    std::map<const pf::ui::WebView*, PageEngine> engines;
    std::vector<std::string> recorded;
};

}  // namespace testing_support
