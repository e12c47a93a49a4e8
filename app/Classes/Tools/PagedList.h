// A list that arrives page by page: the rows loaded so far, the page to load next and what is loading now. It
// knows nothing of tables or of the server: a loader fetches page N of the list now shown and completes once
// with its rows or a failure. PagedListScreen (ListScreen.h) shows one in a table.
//
// The rules:
// - one page is out at a time; pages are numbers, the first one given when the list is made (0 or 1);
// - `refresh()` loads the first page again and, when it arrives, its rows replace the list's; a refresh asked while
//   the first page is already out waits for that page (one reply ends both);
// - `loadMore()` loads the next page and appends its rows (or joins them as `setJoin` says); a page that arrived
//   moves the next page on by one, a page that failed stays the next page to load (it is never skipped);
// - `show(loader)` switches to another list (another kind, another card): its rows go at once and its first page
//   loads; a page of the previous list still out is dropped when it comes back, and only then does the new list's
//   first page go (one request of a list at a time, so the server road never refuses the second);
// - a refresh asked while a later page is out drops that page the same way;
// - a completion called again, or after the list has gone, changes nothing;
// - a list that ends on an empty page (`setEndsOnEmptyPage`) has ended once a page arrives without rows: it loads no
//   next page until it is refreshed or shown again;
// - a list of pages of a known size (`setPageSize(n)`) asks for the page its rows reach: a short page is the next
//   page to load again, and its rows, when they come back, take the place of the rows it gave before;
// - a first page that failed leaves the list `failed()` until a first page arrives: a list without rows that failed
//   is not known to be empty (its screen offers to load it again rather than saying there is nothing).
// Main thread only, as the loaders' completions are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/result.h"

namespace Townpass {

enum class ListState { Idle, Refreshing, LoadingMore };

template <class Row>
class PagedList {
    struct State;

public:
    using Rows = std::vector<Row>;
    using Page = pf::Result<Rows>;
    using Completion = std::function<void(Page page)>;
    // Loads page `page` of the list and calls `done` once with its rows or a failure.
    using Loader = std::function<void(long page, Completion done)>;
    // How a later page's rows join the list's; none: appended. A grid whose rows hold several items fills its last
    // row first.
    using Join = std::function<void(Rows& rows, Rows page)>;

    explicit PagedList(long firstPage = 1) : state_(std::make_shared<State>()) {
        state_->first = state_->next = firstPage;
    }
    PagedList(const PagedList&) = delete;
    PagedList& operator=(const PagedList&) = delete;

    // Switches to the list `loader` loads: its rows go now, its first page loads (none without a loader).
    void show(Loader loader) {
        State& s = *state_;
        s.loader = std::move(loader);
        s.rows.clear();
        ++s.version;
        s.next = s.first;
        s.ended = false;
        s.failed = false;
        if (s.out) return dropOutPageThenRefresh(state_);
        start(state_, false);
    }
    // Loads the first page again.
    void refresh() { refresh(state_); }
    // Loads the next page; nothing while a page is out or after the list has ended.
    void loadMore() { loadMore(state_); }
    // What a control of the list's view may keep (a pull's action): it refreshes and loads while the list lives, and
    // does nothing after.
    class Handle {
    public:
        void refresh() const {
            if (auto s = state_.lock()) PagedList::refresh(s);
        }
        void loadMore() const {
            if (auto s = state_.lock()) PagedList::loadMore(s);
        }

    private:
        friend class PagedList;
        std::weak_ptr<State> state_;
    };
    Handle handle() const {
        Handle h;
        h.state_ = state_;
        return h;
    }
    // Rows known before a page arrives (a stored copy), or changed by the screen; the next page stays.
    void setRows(Rows rows) {
        state_->rows = std::move(rows);
        ++state_->version;
        notify(state_);
    }
    void setJoin(Join join) { state_->join = std::move(join); }
    // A page that arrives without rows ends the list (the server says no more by an empty page).
    void setEndsOnEmptyPage() { state_->endsOnEmptyPage = true; }
    // Pages of `rows` rows: page P holds the rows from (P - first) * rows on.
    void setPageSize(long rows) { state_->pageSize = rows > 0 ? rows : 0; }
    // Told after each change of the rows or of the state.
    void setOnChange(std::function<void()> onChange) { state_->onChange = std::move(onChange); }

    const Rows& rows() const { return state_->rows; }
    long count() const { return static_cast<long>(state_->rows.size()); }
    // The row at `index`; null outside the list (the one bounds check of a list's rows).
    const Row* row(long index) const {
        return index >= 0 && index < count() ? &state_->rows[static_cast<std::size_t>(index)] : nullptr;
    }
    ListState state() const {
        const auto& out = state_->out;
        if (!out) return ListState::Idle;
        return out->more && !out->dropped ? ListState::LoadingMore : ListState::Refreshing;
    }
    long firstPage() const { return state_->first; }
    long nextPage() const { return state_->next; }
    // Whether an empty page has ended the list (setEndsOnEmptyPage).
    bool ended() const { return state_->ended; }
    // Whether the last first page asked for failed (none has arrived since).
    bool failed() const { return state_->failed; }
    // Grows by one at every change of the rows.
    std::uint64_t version() const { return state_->version; }

private:
    struct Out {
        std::uint64_t serial = 0;
        long page = 0;
        bool more = false;
        bool dropped = false;  // its rows will not be taken: a refresh or another list waits for it to end
    };
    struct State {
        Loader loader;
        Rows rows;
        long first = 1, next = 1;
        std::optional<Out> out;
        std::uint64_t serial = 0, version = 0;
        std::function<void()> onChange;
        Join join;
        bool endsOnEmptyPage = false, ended = false;
        bool failed = false;  // the last first page failed
        long pageSize = 0;
    };

    static void refresh(const std::shared_ptr<State>& s) {
        if (!s->loader) return notify(s);
        if (!s->out) return start(s, false);
        if (s->out->more && !s->out->dropped) return dropOutPageThenRefresh(s);
        notify(s);  // the first page is on its way already
    }
    static void loadMore(const std::shared_ptr<State>& s) {
        if (!s->loader || s->out || s->ended) return notify(s);
        start(s, true);
    }
    static void dropOutPageThenRefresh(const std::shared_ptr<State>& s) {
        s->out->dropped = true;
        notify(s);
    }

    static void notify(const std::shared_ptr<State>& s) {
        if (auto onChange = s->onChange) onChange();
    }

    static void start(const std::shared_ptr<State>& s, bool more) {
        if (!s->loader) return notify(s);  // a list that has nothing to load stays empty
        const long page = more ? s->next : s->first;
        if (!more) s->ended = false;
        const std::uint64_t serial = ++s->serial;
        s->out = Out{serial, page, more, false};
        notify(s);
        Loader loader = s->loader;  // the loader may show another list before it returns
        std::weak_ptr<State> weak = s;
        loader(page, [weak, serial](Page arrived) {
            if (auto state = weak.lock()) finished(state, serial, std::move(arrived));
        });
    }

    static void append(Rows& rows, Rows page) {
        rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }

    static void finished(const std::shared_ptr<State>& s, std::uint64_t serial, Page arrived) {
        if (!s->out || s->out->serial != serial) return;  // called again, or not the page out now
        const Out out = *s->out;
        s->out.reset();
        if (out.dropped) return start(s, false);
        if (arrived) {
            Rows rows = std::move(arrived).value();
            if (s->endsOnEmptyPage && rows.empty()) s->ended = true;
            if (s->pageSize > 0 && out.more) {
                const auto before = static_cast<std::size_t>((out.page - s->first) * s->pageSize);
                if (s->rows.size() > before) s->rows.erase(s->rows.begin() + static_cast<std::ptrdiff_t>(before), s->rows.end());
                append(s->rows, std::move(rows));
            } else if (out.more && s->join) {
                s->join(s->rows, std::move(rows));
            } else if (out.more) {
                append(s->rows, std::move(rows));
            } else {
                s->rows = std::move(rows);
            }
            if (!out.more) s->failed = false;
            ++s->version;
            s->next = s->pageSize > 0 ? s->first + static_cast<long>(s->rows.size()) / s->pageSize : out.page + 1;
        } else if (!out.more) {
            s->failed = true;
        }
        notify(s);
    }

    std::shared_ptr<State> state_;
};

}  // namespace Townpass
