// The environment and what hangs on it: services made once and dropped whole, background queues on the injected
// clock, scheduled-task and subscription handles, weak callbacks, early return from results.
#include "platform/foundation/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/result.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak.h"
#include "tests/platform/foundation/test_support.h"

using namespace pf;
using namespace std::chrono_literals;

namespace {

// The test holds its own shared_ptr to this record, so lines written while the environment is
// being torn down can still be read afterwards.
struct Journal {
    std::vector<std::string> lines;
};

// Asking for the Journal in the constructor makes it a dependency that exists first. The
// destructor writes through the stored reference, so the Journal has to outlive this object.
struct First {
    explicit First(Environment& env) : journal(env.get<Journal>()) {}
    ~First() { journal.lines.push_back("first goes"); }
    Journal& journal;
};

// Reaches the Journal only through First, so its destructor is valid only while First is still
// alive. Tearing down in the wrong order would touch a destroyed object, not just reorder the
// lines.
struct Second {
    explicit Second(Environment& env) : first(env.get<First>()) {}
    ~Second() { first.journal.lines.push_back("second goes"); }
    First& first;
};

TEST(Environment, ServicesAreMadeOnceAndGoInReverseOrderWithTheEnvironment) {
    pftest::TempDir dir;
    auto journal = std::make_shared<Journal>();
    {
        auto env = Environment::make({.clock = std::make_shared<VirtualClock>(), .paths = AppPaths(dir / "App")});
        EXPECT_EQ(&Environment::current(), env.get());
        // Has to come before the first request for Second: First binds its reference to whichever
        // Journal the environment holds at that moment, and the test reads this one.
        env->set(journal);
        // One request builds the chain: Second's constructor asks for First, which asks for
        // Journal. First is therefore complete before Second, and the reverse order drops Second
        // first.
        Second& second = env->get<Second>();
        EXPECT_EQ(&env->get<Second>(), &second);
        EXPECT_EQ(&second.first, &env->get<First>());
        EXPECT_EQ(env->find<Journal>(), journal);
        // A pending task that reaches for the environment as it goes still finds it.
        (void)env->loop().postAfter(10, [keep = std::make_shared<int>(0), &j = *journal] {});
    }
    EXPECT_EQ(journal->lines, (std::vector<std::string>{"second goes", "first goes"}));
    // The next environment starts empty.
    auto next = Environment::make({.clock = std::make_shared<VirtualClock>(), .paths = AppPaths(dir / "Next")});
    // Looks with find rather than get, since get would make the service and hide whether one had
    // been carried over.
    EXPECT_FALSE(next->find<First>());
}

TEST(Environment, ABackgroundTimeoutFiresWhenTheVirtualClockReachesIt) {
    auto clock = std::make_shared<VirtualClock>(1000);
    auto env = Environment::make({.clock = clock});
    SerialQueue worker("worker");
    std::atomic<bool> timedOut{false};
    std::vector<double> seenOnMain;
    // A worker waits 5 s for a reply; its timeout reports to the main loop.
    worker.asyncAfter(5s, [&] {
        // Atomic because the worker's block sets it while the test body reads it. The vector needs
        // no such care, as it is touched only from the block sent to the main loop.
        timedOut = true;
        dispatchMain([&] { seenOnMain.push_back(clock->now() - 1000); });
    });
    // Stops short of the 5 s deadline; the next 0.1 s brings the clock to 1005, which is recorded
    // as 5 after subtracting the starting 1000.
    env->advance(4.9s);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(seenOnMain.empty());
    env->advance(0.1s);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(seenOnMain, (std::vector<double>{5}));  // the main loop ran it within the same advance
}

// A single advance of 10 s has to visit the deadlines 1, 2, 3 and 4 in turn across both queues,
// including the one added while it is under way.
TEST(Environment, BackgroundAndMainDeadlinesInterleaveInOrder) {
    auto clock = std::make_shared<VirtualClock>(0);
    auto env = Environment::make({.clock = clock});
    SerialQueue worker("worker");
    std::vector<std::string> order;  // written on the main loop only
    // Takes the text by value because the block runs after this call has returned.
    auto note = [&](std::string what) { dispatchMain([&order, what] { order.push_back(what); }); };
    worker.asyncAfter(2s, [&] { note("bg@2"); });
    (void)env->loop().postAfter(1, [&] { order.push_back("main@1"); });
    (void)env->loop().postAfter(3, [&] {
        order.push_back("main@3");
        // Counted from the moment the outer task runs: 3 + 1 gives 4, not 1 s after the start of
        // the test.
        worker.asyncAfter(1s, [&] { note("bg@4"); });
    });
    // Left in place, it would have added a line at 3.5, between "main@3" and "bg@4".
    const TaskId dropped = worker.asyncAfter(3.5s, [&] { note("cancelled"); });
    EXPECT_TRUE(worker.cancel(dropped));
    env->advance(10s);
    EXPECT_EQ(order, (std::vector<std::string>{"main@1", "bg@2", "main@3", "bg@4"}));
    EXPECT_DOUBLE_EQ(clock->now(), 10);
}

TEST(Environment, DelayedWorkOnTheSystemClockRunsInRealTime) {
    auto env = Environment::make();
    SerialQueue worker("worker");
    bool ran = false;
    worker.asyncAfter(10ms, [&] { dispatchMain([&] { ran = true; }); });
    // The 5 s is only an upper limit for a 10 ms delay; the loop has to be run here, because the
    // flag is set by a block sent to it.
    EXPECT_TRUE(env->loop().runUntil([&] { return ran; }, 5.0));
}

TEST(Environment, HandlesCancelTheirTaskAndEndTheirObservation) {
    auto env = Environment::make({.clock = std::make_shared<VirtualClock>()});
    int fired = 0, ticks = 0, heard = 0;
    {
        ScheduledTask once = env->loop().after(1s, [&] { ++fired; });
        // The move hands the pending task over, so it is the end of this handle's scope, before
        // any time passes, that cancels it and leaves fired at 0.
        ScheduledTask moved = std::move(once);
        EXPECT_TRUE(moved.isPending());
    }
    ScheduledTask repeating = env->loop().every(1s, [&] { ++ticks; });
    Subscription sub = NotificationCenter::defaultCenter().subscribe("ping", [&](const Notification&) { ++heard; });
    env->advance(2.5s);
    NotificationCenter::defaultCenter().post("ping");
    // Replacing the handle drops the old task. Ticks came at 1 s and 2 s; without this line the
    // next 5 s would add more.
    repeating = ScheduledTask();
    sub.reset();
    env->advance(5s);
    NotificationCenter::defaultCenter().post("ping");
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount("ping"), 0u);
}

struct Screen : std::enable_shared_from_this<Screen> {
    int calls = 0;
    void tick() { ++calls; }
};

TEST(Environment, WeakCallbacksDoNothingOnceTheirObjectHasGone) {
    auto screen = std::make_shared<Screen>();
    auto bound = weakBind(screen.get(), &Screen::tick);
    int seen = 0;
    // The callback receives the live object as its first parameter, followed by the caller's
    // arguments. After one tick, 1 + 10 gives 11.
    auto lambda = weakly(screen.get(), [&](Screen& s, int n) { seen = s.calls + n; });
    bound();
    lambda(10);
    EXPECT_EQ(seen, 11);
    std::weak_ptr<Screen> watch = screen;
    auto keeper = [self = retained(screen.get())] { return self->calls; };
    screen.reset();
    EXPECT_FALSE(watch.expired());  // the retaining callback keeps it
    EXPECT_EQ(keeper(), 1);
    { auto drop = std::move(keeper); }
    // Moving keeper into a local that ends at once releases the last strong reference. Had the
    // callbacks below still run, seen would become 2 + 10 = 12.
    EXPECT_TRUE(watch.expired());
    bound();
    lambda(10);
    EXPECT_EQ(seen, 11);
}

struct Control {};

struct Form : std::enable_shared_from_this<Form> {
    std::vector<std::string> calls;
    void submit() { calls.push_back("submit"); }
    void typed(const std::string& text) { calls.push_back("typed " + text); }
    // std::to_string writes a double with six decimals, hence "0.500000" for 0.5.
    void moved(int row, double by) { calls.push_back("moved " + std::to_string(row) + " " + std::to_string(by)); }
};

// A member taking fewer parameters than the callback is given gets the leading arguments; the rest are dropped,
// so a control's action or a notification's handler binds a member without an adapter.
TEST(Environment, WeakBindingsPassTheLeadingArgumentsAndDropTheRest) {
    auto form = std::make_shared<Form>();
    Control control;
    std::function<void(Control&)> action = weakBind(form.get(), &Form::submit);
    std::function<void(const std::string&, int)> edited = weakBind(form.get(), &Form::typed);
    std::function<void(int, double, const std::string&)> dragged = weakBind(form.get(), &Form::moved);
    action(control);
    edited("abc", 3);
    dragged(2, 0.5, "unused");
    weakBind(form.get(), &Form::submit)();
    EXPECT_EQ(form->calls, (std::vector<std::string>{"submit", "typed abc", "moved 2 0.500000", "submit"}));

    // Too few arguments, or a leading one of the wrong kind, do not bind.
    using Typed = decltype(weakBind(form.get(), &Form::typed));
    static_assert(std::is_invocable_v<Typed, std::string, Control&>);
    static_assert(!std::is_invocable_v<Typed>);
    // Only trailing arguments are dropped: the Control in front is not skipped to reach the string
    // behind it.
    static_assert(!std::is_invocable_v<Typed, Control&, std::string>);
    using Moved = decltype(weakBind(form.get(), &Form::moved));
    static_assert(!std::is_invocable_v<Moved, int>);

    form.reset();
    action(control);  // the object has gone: nothing happens
    dragged(1, 1.0, "");
}

Result<int> parseDigit(char c) {
    // The literal is wrapped in std::string first, since adding a char to a bare literal would
    // move a pointer instead of appending.
    if (c < '0' || c > '9') return parseError(std::string("not a digit: ") + c);
    return c - '0';
}

// The length check comes first so both index reads are valid. PF_TRY either yields the digit or
// returns its error from this function: "42" gives 4 * 10 + 2, while "4x" leaves at the second
// digit with parseDigit's error unchanged.
Result<int> parsePair(const std::string& s) {
    if (s.size() != 2) return makeError("two digits expected");
    const int tens = PF_TRY(parseDigit(s[0]));
    const int ones = PF_TRY(parseDigit(s[1]));
    return tens * 10 + ones;
}

TEST(Result, TryReturnsTheFirstErrorWithItsDomain) {
    EXPECT_EQ(parsePair("42").valueOr(-1), 42);
    auto bad = parsePair("4x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "not a digit: x");
    EXPECT_EQ(bad.error().domain, ErrorDomain::Parse);
    EXPECT_EQ(parsePair("4").error().domain, ErrorDomain::General);
    EXPECT_EQ(systemError(2, "open x").message, "open x: No such file or directory");
}

}  // namespace
