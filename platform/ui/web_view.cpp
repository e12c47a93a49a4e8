/*
 * Turns a page's HTML into a flat list of blocks and shows each as a label in a scroll view, with
 * loads driven through the main run loop. A load goes from start(), which asks the delegate and
 * posts a task, to the page source, then to finishLoad(), which stores the HTML, has showPage()
 * parse it and build the labels, and tells the delegate. layoutSubviews() stacks those labels and
 * sets the content height that script evaluation reports. A load number and a fetching flag decide
 * whether a page that arrives late is still wanted. The page fetcher and script engine live in the
 * current Environment, not in a view.
 */
#include "platform/ui/web_view.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>

namespace pf::ui {

namespace {

// Both are empty until set, and callers test for that: without a fetcher a request fails, without
// an engine the built-in script answers apply.
struct Plugins {
    WebView::Fetcher fetcher;
    WebView::ScriptEngine engine;
};
WebView::Fetcher& fetcherSlot() { return Environment::current().get<Plugins>().fetcher; }
WebView::ScriptEngine& engineSlot() { return Environment::current().get<Plugins>().engine; }

// Works byte by byte, so the result has the length of the input. Callers rely on this: they search
// the lowered copy and use the offsets in the original text. The cast to unsigned char is needed
// because tolower is undefined for negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Text with its character references decoded (the named ones a page's text uses, and numeric ones).
std::string decodeEntities(std::string_view s) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"#39", "'"}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
        // An ampersand with no semicolon within the next 10 characters is ordinary text, so "a &
        // b" comes through unchanged.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        for (const auto& [n, text] : kNamed)
            if (name == n) {
                out += text;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            // Seven digits at most keep the value within 32 bits even in hexadecimal (16 to the
            // 7th is 2 to the 28th). "&#x41;" gives the digits "41", so 4 * 16 + 1 = 65, the
            // letter A.
            bool valid = !digits.empty() && digits.size() <= 7;
            for (char d : digits) {
                const int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(d))
                                  ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                                  : -1;
                if (v < 0) valid = false;
                else code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            if (valid) {
                // A surrogate, nothing, or beyond the last code point: the replacement character.
                if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0) code = 0xFFFD;
                pf::text::appendUtf8(out, code);
                done = true;
            }
        }
        // An unknown or malformed reference keeps its ampersand, and the scan goes on with the
        // character after it, so the rest is copied as text.
        if (!done) {
            out += s[i];
            continue;
        }
        // Jumps past the whole reference, so decoded text is not decoded again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

// An attribute's value in a tag's text ("a href=\"x\" ..."), decoded; empty when absent.
std::string attribute(std::string_view tag, std::string_view name) {
    const std::string lowered = lower(std::string(tag));
    for (std::size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at + 1)) {
        // The name must follow a blank, so a search for "href" passes over "data-href" and goes on
        // to the next match.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lowered[at - 1]))) continue;
        std::size_t i = at + name.size();
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        // A name followed by something other than "=" is a longer name or has no value; the search
        // continues behind it.
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size()) return {};
        const char quote = tag[i] == '"' || tag[i] == '\'' ? tag[i] : 0;
        const std::size_t start = quote ? i + 1 : i;
        std::size_t end = quote ? tag.find(quote, start) : tag.find_first_of(" \t\r\n/", start);
        if (end == std::string_view::npos) end = tag.size();
        return decodeEntities(tag.substr(start, end - start));
    }
    return {};
}

bool isBlockTag(std::string_view name) {
    static const char* const kBlocks[] = {"p", "div", "li", "br", "tr", "ul", "ol", "section", "article", "header",
                                          "footer", "table", "hr", "blockquote", "dt", "dd", "body", "main", "nav"};
    return std::find_if(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) { return name == b; }) !=
           std::end(kBlocks);
}

}  // namespace

// A single pass that collects text until a tag ends the block. `current` holds the kind, link
// target and level that the collected text will get, so a tag that opens a heading or link flushes
// first and sets them afterwards. Inline tags such as <b> match no branch and leave the text
// running on: "a<b>b</b>" gives "ab".
std::vector<WebBlock> parseWebPage(std::string_view html) {
    html = html.substr(0, std::min(html.size(), kMaxWebPageBytes));
    std::vector<WebBlock> blocks;
    WebBlock current;
    std::string text;  // the current block's text, blanks collapsed
    auto flush = [&] {
        // Entities are decoded here, after the tags have been recognised, so "&lt;p&gt;" shows as
        // the text "<p>" and does not start a block.
        const std::string t = pf::text::trim(decodeEntities(text));
        text.clear();
        if (!t.empty() && blocks.size() < kMaxWebBlocks) {
            current.text = t;
            blocks.push_back(current);
        }
        // Reset even when nothing was added, so an empty heading or link does not pass its kind on
        // to the text after it.
        current = WebBlock{};
    };
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            const char c = html[i++];
            if (std::isspace(static_cast<unsigned char>(c))) {
                // A run of blanks adds one space, and none at the start of a block.
                if (!text.empty() && text.back() != ' ') text += ' ';
            } else {
                text += c;
            }
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const std::size_t close = html.find('>', i);
        // An unfinished tag ends the parse; the text before it is still flushed below.
        if (close == std::string_view::npos) break;
        std::string_view tag = html.substr(i + 1, close - i - 1);
        i = close + 1;
        const bool closing = !tag.empty() && tag.front() == '/';
        if (closing) tag.remove_prefix(1);
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd]))) ++nameEnd;
        const std::string name = lower(std::string(tag.substr(0, nameEnd)));
        if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
            // Nothing of these shows in the page.
            const std::string lowered = lower(std::string(html.substr(i)));
            // `end` counts from `i`, since the lowered copy starts there, hence `i + end` in the
            // next search. An element that is not closed swallows the rest of the page.
            const std::size_t end = lowered.find("</" + name);
            const std::size_t after = end == std::string::npos ? std::string_view::npos : html.find('>', i + end);
            i = after == std::string_view::npos ? html.size() : after + 1;
            continue;
        }
        // The digit test keeps "hr" out of this branch; for "h3" the level is '3' - '0' = 3.
        // Closing tags flush too, which is what ends the heading.
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            flush();
            if (!closing) {
                current.kind = WebBlock::Kind::Heading;
                current.level = name[1] - '0';
            }
        } else if (name == "a") {
            flush();
            if (!closing) {
                current.kind = WebBlock::Kind::Link;
                current.href = attribute(tag, "href");
            }
        } else if (name == "img") {
            // A picture inside a link or a heading breaks its text; what follows it is still the link's or the
            // heading's.
            const WebBlock around = current;
            flush();
            const std::string alt = pf::text::trim(attribute(tag, "alt"));
            if (!alt.empty() && blocks.size() < kMaxWebBlocks)
                blocks.push_back({WebBlock::Kind::Picture, alt, {}, 0});
            current = around;
        } else if (isBlockTag(name)) {
            flush();
        }
    }
    flush();
    return blocks;
}

// A pending load holds the view weakly and does nothing once it is gone.
WebView::~WebView() = default;

void WebView::setLoader(Loader l) {
    screenChanged();
    if (!l) return setFetcher({});
    // Wraps the immediate loader as a fetcher that calls `done` before it returns, so loads have
    // one path for both kinds.
    setFetcher([l = std::move(l)](const std::string& url, std::function<void(Result<std::string>)> done) {
        done(l(url));
    });
}
void WebView::setFetcher(Fetcher f) { screenChanged(); fetcherSlot() = std::move(f); }
void WebView::setScriptEngine(ScriptEngine e) { screenChanged(); engineSlot() = std::move(e); }

// The URL enters the history before the delegate is asked. A refusal returns before stopLoading(),
// so a load already under way carries on and url_ keeps its value. The view must be owned by a
// shared_ptr, since the posted task reaches it through a weak pointer.
void WebView::start(const std::string& url, NavigationType type, Content content) {
    screenChanged();
    history_.push_back(url);
    auto self = std::static_pointer_cast<WebView>(weak_from_this().lock());
    if (auto d = delegate(); d && !d->shouldStartLoad(*this, url, type)) return;
    stopLoading();
    url_ = url;
    const std::uint64_t load = ++load_;
    if (auto d = delegate()) d->didStartLoad(*this);
    std::weak_ptr<WebView> weak = self;
    task_ = RunLoop::main().post(
        [weak, load, content = std::move(content)] {
            auto v = weak.lock();
            if (!v) return;
            v->task_ = 0;
            // Set before `content` runs, because a loader may answer inside that call and its page
            // would otherwise be dropped. It also keeps isLoading() true now that task_ is 0.
            v->fetching_ = true;
            content([weak, load](Result<std::string> page) {
                auto v = weak.lock();
                // Both tests are needed: the number drops a page from an earlier load while a
                // newer one is fetching, and the flag drops one after a stop, which leaves the
                // number unchanged, as well as a second answer to the same load.
                if (!v || v->load_ != load || !v->fetching_) return;
                v->fetching_ = false;
                v->finishLoad(std::move(page));
            });
        },
        this, "web load");
}

// On an error the previous page stays, both its HTML and its labels. On success the delegate hears
// of it after showPage(), so it can already read the blocks and the laid-out height.
void WebView::finishLoad(Result<std::string> page) {
    if (!page) {
        if (auto d = delegate()) d->didFailLoad(*this, page.error());
        return;
    }
    html_ = std::move(page.value());
    showPage();
    if (auto d = delegate()) d->didFinishLoad(*this);
}

void WebView::loadRequest(const std::string& url, NavigationType type) {
    lastWasHTML_ = false;
    start(url, type, [url](std::function<void(Result<std::string>)> done) {
        // The slot is read when the task runs, not when the load is requested, so a fetcher set in
        // between is the one used.
        if (auto& f = fetcherSlot()) return f(url, std::move(done));
        done(makeError("no page loader for " + url, -1009));
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    lastWasHTML_ = true;
    // Kept so that reload() can show the same HTML again without asking the fetcher.
    lastHTML_ = html;
    start(baseURL.empty() ? "about:blank" : baseURL, NavigationType::Other,
          [html](std::function<void(Result<std::string>)> done) { done(html); });
}

void WebView::reload() {
    if (url_.empty()) return;
    if (lastWasHTML_)
        loadHTMLString(lastHTML_, url_ == "about:blank" ? std::string() : url_);
    else
        loadRequest(url_, NavigationType::Reload);
}

// Cancels a task that has not run yet. A fetch already begun is not interrupted; clearing the flag
// makes its answer be ignored. The delegate is not told.
void WebView::stopLoading() {
    if (task_) RunLoop::main().cancel(task_);
    task_ = 0;
    fetching_ = false;
}

namespace {

// Margins and gaps of the laid-out page, in points.
constexpr double kPageMargin = 12, kBlockGap = 8;

}  // namespace

// The scroll view is made for the first page and reused, while its labels are replaced for each
// page.
void WebView::showPage() {
    blocks_ = parseWebPage(html_);
    if (!scroll_) {
        scroll_ = std::make_shared<ScrollView>(bounds());
        scroll_->setAccessibilityIdentifier("webPage");
        addSubview(scroll_);
    }
    // Goes over a copy, as removing a view changes the list being walked.
    for (const auto& s : std::vector<ViewPtr>(scroll_->subviews())) s->removeFromSuperview();
    for (const auto& block : blocks_) {
        auto label = std::make_shared<Label>();
        label->setText(block.text);
        label->setNumberOfLines(0);
        switch (block.kind) {
            case WebBlock::Kind::Heading:
                // Level 1 gets 22 points, level 2 gets 19, and levels 3 to 6 share 17.
                label->setFont(Font::boldSystem(block.level <= 1 ? 22 : block.level == 2 ? 19 : 17));
                break;
            case WebBlock::Kind::Text:
                label->setFont(Font::system(15));
                break;
            case WebBlock::Kind::Picture:
                label->setFont(Font::system(14));
                label->setTextColor(Color::gray());
                label->setText("[" + block.text + "]");
                break;
            case WebBlock::Kind::Link: {
                label->setFont(Font::system(15));
                label->setTextColor(Color::rgb(0.0, 0.38, 0.85));
                // Underlined: a line of its colour under it (laid out with it).
                auto line = std::make_shared<View>();
                line->setBackgroundColor(label->textColor());
                line->setUserInteractionEnabled(false);
                label->addSubview(line);
                // A tap follows the link as a browser does.
                label->setUserInteractionEnabled(true);
                // Weak, because the view owns the label through its scroll view and a strong
                // pointer in the tap handler would close a cycle that keeps them all alive.
                std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
                label->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak, href = block.href](GestureRecognizer&) {
                    if (auto v = weak.lock(); v && !href.empty()) v->loadRequest(href, NavigationType::LinkClicked);
                }));
                break;
            }
        }
        scroll_->addSubview(label);
    }
    scroll_->setContentOffset({0, 0});
    setNeedsLayout();
    // Lays out at once, so the content size is right before finishLoad() tells the delegate.
    layoutIfNeeded();
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    if (!scroll_) return;
    scroll_->setFrame(bounds());
    // Never negative, even when the view is narrower than its two margins.
    const double width = std::max(0.0, bounds().width() - 2 * kPageMargin);
    double y = kPageMargin;
    for (const auto& s : scroll_->subviews()) {
        auto label = std::dynamic_pointer_cast<Label>(s);
        if (!label) continue;
        const Size fitted = label->sizeThatFits({width, 0});
        label->setFrame({kPageMargin, y, width, fitted.height});
        // A link's underline is its label's subview: one point high at the bottom edge, and no
        // wider than the fitted text.
        for (const auto& line : label->subviews())
            line->setFrame({0, fitted.height - 1, std::min(width, fitted.width), 1});
        y += fitted.height + kBlockGap;
    }
    // The last block also added a gap, which is taken back so that the page ends with a plain
    // margin. One block 20 high gives y = 12 + 20 + 8 = 40 and a height of 40 + 12 - 8 = 44.
    scroll_->setContentSize({bounds().width(), y + kPageMargin - kBlockGap});
}

std::string WebView::pageTitle() const {
    // Tags are found in the lowered copy, so their case does not matter, and the title is cut from
    // the original at the same offsets.
    const std::string l = lower(html_);
    const auto open = l.find("<title");
    if (open == std::string::npos) return {};
    const auto start = l.find('>', open);
    const auto end = l.find("</title", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return html_.substr(start + 1, end - start - 1);
}

// An installed engine answers every script, including the two handled here. The completion runs
// before this returns and may be empty.
void WebView::evaluateJavaScript(const std::string& script, std::function<void(Result<std::string>)> completion) {
    Result<std::string> r = makeError("no script engine", -1);
    if (auto& e = engineSlot())
        r = e(*this, script);
    else if (script == "document.title")
        r = pageTitle();
    else if (script == "document.body.scrollHeight")
        r = std::to_string(std::lround(scroll_ ? scroll_->contentSize().height : 0.0));
    if (completion) completion(std::move(r));
}

}  // namespace pf::ui
