#include "platform/ui/web_view.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <cctype>

namespace pf::ui {

namespace {

struct Plugins {
    WebView::Loader loader;
    WebView::ScriptEngine engine;
};
WebView::Loader& loaderSlot() { return Environment::current().get<Plugins>().loader; }
WebView::ScriptEngine& engineSlot() { return Environment::current().get<Plugins>().engine; }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// A pending load holds the view weakly and does nothing once it is gone.
WebView::~WebView() = default;

void WebView::setLoader(Loader l) { loaderSlot() = std::move(l); }
void WebView::setScriptEngine(ScriptEngine e) { engineSlot() = std::move(e); }

void WebView::start(const std::string& url, NavigationType type, std::function<Result<std::string>()> content) {
    history_.push_back(url);
    auto self = std::static_pointer_cast<WebView>(weak_from_this().lock());
    if (auto d = delegate(); d && !d->shouldStartLoad(*this, url, type)) return;
    stopLoading();
    url_ = url;
    if (auto d = delegate()) d->didStartLoad(*this);
    std::weak_ptr<WebView> weak = self;
    task_ = RunLoop::main().post(
        [weak, content = std::move(content)] {
            auto v = weak.lock();
            if (!v) return;
            v->task_ = 0;
            auto page = content();
            if (!page) {
                if (auto d = v->delegate()) d->didFailLoad(*v, page.error());
                return;
            }
            v->html_ = page.value();
            if (auto d = v->delegate()) d->didFinishLoad(*v);
        },
        this, "web load");
}

void WebView::loadRequest(const std::string& url, NavigationType type) {
    lastWasHTML_ = false;
    start(url, type, [url]() -> Result<std::string> {
        if (auto& l = loaderSlot()) return l(url);
        return makeError("no page loader for " + url, -1009);
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    lastWasHTML_ = true;
    lastHTML_ = html;
    start(baseURL.empty() ? "about:blank" : baseURL, NavigationType::Other,
          [html]() -> Result<std::string> { return html; });
}

void WebView::reload() {
    if (url_.empty()) return;
    if (lastWasHTML_)
        loadHTMLString(lastHTML_, url_ == "about:blank" ? std::string() : url_);
    else
        loadRequest(url_, NavigationType::Reload);
}

void WebView::stopLoading() {
    if (task_) RunLoop::main().cancel(task_);
    task_ = 0;
}

std::string WebView::pageTitle() const {
    const std::string l = lower(html_);
    const auto open = l.find("<title");
    if (open == std::string::npos) return {};
    const auto start = l.find('>', open);
    const auto end = l.find("</title", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return html_.substr(start + 1, end - start - 1);
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(Result<std::string>)> completion) {
    Result<std::string> r = makeError("no script engine", -1);
    if (auto& e = engineSlot())
        r = e(*this, script);
    else if (script == "document.title")
        r = pageTitle();
    if (completion) completion(std::move(r));
}

}  // namespace pf::ui
