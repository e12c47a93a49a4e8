// The paging rules of a list on a small fixture: loaders that keep their completions until the test answers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Classes/Tools/PagedList.h"
#include "support/environment_fixture.h"

using namespace Townpass;

namespace {

// The requests the lists made, answered by hand: page P of list L has the rows "L.P.0" and "L.P.1".
class Pages : public testing_support::EnvironmentFixture {
public:
    using List = PagedList<std::string>;
    struct Asked {
        char list;
        long page;
        List::Completion done;
    };

    List::Loader loader(char list) {
        return [this, list](long page, List::Completion done) { asked_.push_back({list, page, std::move(done)}); };
    }
    static List::Rows rowsOf(char list, long page) {
        const std::string p = std::string(1, list) + "." + std::to_string(page) + ".";
        return {p + "0", p + "1"};
    }

protected:
    void answer(std::size_t request) { asked_.at(request).done(rowsOf(asked_[request].list, asked_[request].page)); }
    void fail(std::size_t request) { asked_.at(request).done(pf::makeError("busy")); }
    // "L.P" for each request made so far.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& a : asked_) out.push_back(std::string(1, a.list) + "." + std::to_string(a.page));
        return out;
    }
    static List::Rows concat(std::initializer_list<List::Rows> parts) {
        List::Rows out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }

    std::vector<Asked> asked_;
};

TEST_F(Pages, PagesAreNumbersFromTheFirstOneAndAppendInOrder) {
    for (long first : {0L, 1L}) {
        SCOPED_TRACE(first);
        asked_.clear();
        List list(first);
        EXPECT_EQ(list.state(), ListState::Idle);
        list.show(loader('a'));
        EXPECT_EQ(list.state(), ListState::Refreshing);
        answer(0);
        EXPECT_EQ(list.state(), ListState::Idle);
        list.loadMore();
        EXPECT_EQ(list.state(), ListState::LoadingMore);
        answer(1);
        EXPECT_EQ(requests(), (std::vector<std::string>{"a." + std::to_string(first), "a." + std::to_string(first + 1)}));
        EXPECT_EQ(list.rows(), concat({rowsOf('a', first), rowsOf('a', first + 1)}));
        EXPECT_EQ(list.nextPage(), first + 2);
        EXPECT_EQ(*list.row(3), "a." + std::to_string(first + 1) + ".1");
        EXPECT_EQ(list.row(4), nullptr);
        EXPECT_EQ(list.row(-1), nullptr);
    }
}

TEST_F(Pages, AFailedPageIsAskedForAgainAndNeverSkipped) {
    List list;
    list.show(loader('a'));
    answer(0);
    list.loadMore();
    fail(1);
    EXPECT_EQ(list.state(), ListState::Idle);
    EXPECT_EQ(list.nextPage(), 2) << "the failed page stays the next one";
    EXPECT_EQ(list.rows(), rowsOf('a', 1));
    list.loadMore();
    answer(2);
    list.loadMore();
    EXPECT_EQ(requests(), (std::vector<std::string>{"a.1", "a.2", "a.2", "a.3"}));
    EXPECT_EQ(list.rows(), concat({rowsOf('a', 1), rowsOf('a', 2)}));

    // A failed first page of a new list leaves it empty, its first page the next to load.
    list.show(loader('b'));
    answer(3);  // a.3 ends, dropped; b.1 goes
    fail(4);
    EXPECT_TRUE(list.rows().empty());
    list.loadMore();
    EXPECT_EQ(requests().back(), "b.1");
}

TEST_F(Pages, ARefreshStartsAgainFromTheFirstPage) {
    List list;
    list.show(loader('a'));
    answer(0);
    list.loadMore();
    answer(1);
    list.refresh();
    EXPECT_EQ(list.rows().size(), 4u) << "the rows stay until the first page is back";
    answer(2);
    EXPECT_EQ(requests().back(), "a.1");
    EXPECT_EQ(list.rows(), rowsOf('a', 1)) << "exactly the first page remains";
    EXPECT_EQ(list.nextPage(), 2);

    // A refresh that fails changes nothing.
    list.loadMore();
    answer(3);
    list.refresh();
    fail(4);
    EXPECT_EQ(list.rows(), concat({rowsOf('a', 1), rowsOf('a', 2)}));
    EXPECT_EQ(list.nextPage(), 3);
}

// What is asked for, and what shows, when the user acts while a page is out.
TEST_F(Pages, WhileAPageIsOut) {
    struct Case {
        const char* what;
        void (*act)(List& list, Pages& pages);
        std::vector<std::string> requests;  // after the page out and whatever followed it were answered
        List::Rows rows;
    } cases[] = {
        {"another list: the page out is dropped, then the other list's first page goes",
         [](List& list, Pages& pages) { list.show(pages.loader('b')); }, {"a.2", "b.1"}, rowsOf('b', 1)},
        {"a refresh: the later page is dropped, then the first page goes",
         [](List& list, Pages&) { list.refresh(); }, {"a.2", "a.1"}, rowsOf('a', 1)},
        {"another page: nothing more is asked", [](List& list, Pages&) { list.loadMore(); }, {"a.2"},
         concat({rowsOf('a', 1), rowsOf('a', 2)})},
        {"two switches: only the last list loads",
         [](List& list, Pages& pages) {
             list.show(pages.loader('b'));
             list.show(pages.loader('c'));
         },
         {"a.2", "c.1"}, rowsOf('c', 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        list.show(loader('a'));
        answer(0);
        asked_.clear();
        list.loadMore();  // a.2 out
        c.act(list, *this);
        EXPECT_EQ(requests().size(), 1u) << "one page out at a time";
        for (std::size_t i = 0; i < asked_.size(); ++i) answer(i);
        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(list.rows(), c.rows);
        EXPECT_EQ(list.state(), ListState::Idle);
        asked_.clear();
    }
}

// Mended fault: a list switched while its page was out stayed empty (the old page was dropped and the new one
// never went).
TEST_F(Pages, ASwitchWhileTheFirstPageIsOutLoadsTheNewList) {
    List list;
    list.show(loader('a'));
    list.refresh();  // the first page is out already: no second request
    EXPECT_EQ(requests(), (std::vector<std::string>{"a.1"}));
    list.show(loader('b'));
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.state(), ListState::Refreshing);
    fail(0);  // the old page ends, whatever its outcome
    answer(1);
    EXPECT_EQ(requests(), (std::vector<std::string>{"a.1", "b.1"}));
    EXPECT_EQ(list.rows(), rowsOf('b', 1));
}

TEST_F(Pages, CompletionsAfterTheFirstOrAfterTheListHasGoneChangeNothing) {
    int changes = 0;
    {
        List list;
        list.setOnChange([&] { ++changes; });
        list.show(loader('a'));
        answer(0);
        const int seen = changes;
        answer(0);
        fail(0);
        EXPECT_EQ(changes, seen);
        EXPECT_EQ(list.rows(), rowsOf('a', 1));
        list.loadMore();
    }
    const int before = changes;
    answer(1);
    EXPECT_EQ(changes, before);
}

TEST_F(Pages, ALoaderThatAnswersAtOnceAndRowsSetByTheScreen) {
    List list;
    int changes = 0;
    list.setOnChange([&] { ++changes; });
    list.setRows({"stored"});
    EXPECT_EQ(list.rows(), (List::Rows{"stored"}));
    list.refresh();  // no loader yet: nothing goes, the state stays idle
    EXPECT_EQ(list.state(), ListState::Idle);
    list.show([](long page, List::Completion done) { done(rowsOf('x', page)); });
    EXPECT_EQ(list.rows(), rowsOf('x', 1));
    EXPECT_EQ(list.state(), ListState::Idle);
    list.loadMore();
    EXPECT_EQ(list.rows(), concat({rowsOf('x', 1), rowsOf('x', 2)}));
    EXPECT_GE(changes, 5);
}

// A list of pages of a known size asks for the page its rows reach: a short page is asked for again, and its rows
// take the place of those it gave before (none lost, none twice).
TEST_F(Pages, PagesOfAKnownSizeAskAgainForAShortPage) {
    List list(0);
    list.setPageSize(2);
    std::vector<List::Completion> done;
    std::vector<long> asked;
    list.show([&](long page, List::Completion completion) {
        asked.push_back(page);
        done.push_back(std::move(completion));
    });
    done.back()(List::Rows{"a", "b"});
    EXPECT_EQ(list.nextPage(), 1);
    list.loadMore();
    done.back()(List::Rows{"c"});  // short
    EXPECT_EQ(list.nextPage(), 1);
    list.loadMore();
    done.back()(List::Rows{"c", "d"});
    EXPECT_EQ(list.rows(), (List::Rows{"a", "b", "c", "d"}));
    EXPECT_EQ(list.nextPage(), 2);
    list.refresh();
    done.back()(List::Rows{"e"});
    EXPECT_EQ(list.rows(), (List::Rows{"e"}));
    EXPECT_EQ(asked, (std::vector<long>{0, 1, 1, 0}));
}

// A list that ends on an empty page loads nothing more after one, until it is refreshed or shown again; a page
// that failed does not end it.
TEST_F(Pages, AnEmptyPageEndsAListThatEndsOnOne) {
    List list(0);
    list.setEndsOnEmptyPage();
    list.show(loader('a'));
    answer(0);
    list.loadMore();
    fail(1);
    EXPECT_FALSE(list.ended());
    list.loadMore();
    asked_.at(2).done(List::Rows{});
    EXPECT_TRUE(list.ended());
    list.loadMore();
    EXPECT_EQ(asked_.size(), 3u) << "an ended list asks for nothing";
    EXPECT_EQ(list.rows(), rowsOf('a', 0));
    list.refresh();
    EXPECT_FALSE(list.ended());
    answer(3);
    list.loadMore();
    EXPECT_EQ(requests(), (std::vector<std::string>{"a.0", "a.1", "a.1", "a.0", "a.1"}));
    list.show(loader('b'));
    EXPECT_FALSE(list.ended());
}

// A first page that failed leaves the list failed (not known to be empty) until a first page arrives; a later
// page that fails does not.
TEST_F(Pages, AFailedFirstPageLeavesTheListFailedUntilAFirstPageArrives) {
    List list;
    list.show(loader('a'));
    fail(0);
    EXPECT_TRUE(list.failed());
    EXPECT_TRUE(list.rows().empty());
    list.refresh();
    EXPECT_TRUE(list.failed()) << "still failed while the first page is out again";
    answer(1);
    EXPECT_FALSE(list.failed());
    list.loadMore();
    fail(2);
    EXPECT_FALSE(list.failed()) << "a later page that failed leaves the rows the list has";
    list.refresh();
    fail(3);
    EXPECT_TRUE(list.failed());
    EXPECT_EQ(list.rows(), rowsOf('a', 1)) << "the rows stay";
    list.show(loader('b'));
    EXPECT_FALSE(list.failed()) << "another list starts again";
}

}  // namespace
