/*
 * Runs timed tasks in deadline order on the thread that drives the loop, and serial background
 * queues on threads of their own, by the system's clock or one set by hand. Main-loop work enters
 * through add(), waits in a map and leaves through runOneDue(), which the run functions repeat. A
 * SerialQueue attaches to a virtual clock, which hands it the time on each set() and can wait
 * until it settles. Closures run and are destroyed with these locks free, since they may call back
 * in. Locks nest in one order: the loop's, the clock's, the queue's.
 */
#include "platform/foundation/run_loop.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace pf {

// Wall-clock seconds since the epoch, so the value can jump when the system's time is set; the
// real-time limits below use steady_clock instead.
double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Lock order: the clock's lock, then a sequence's. A sequence never asks the clock anything while it holds its own.
void VirtualClock::set(double t) {
    std::lock_guard lock(mutex_);
    now_ = t;
    for (auto* s : sequences_) s->timeChanged(t);
}

void VirtualClock::attach(TimedSequence* sequence) {
    std::lock_guard lock(mutex_);
    sequences_.push_back(sequence);
}

// Taking the lock waits out a set() that is still calling the sequence, so its owner may go on to
// destroy it. The notification is for settle(): the sequence that left may have been the last busy
// one.
void VirtualClock::detach(TimedSequence* sequence) {
    {
        std::lock_guard lock(mutex_);
        std::erase(sequences_, sequence);
    }
    idle_.notify_all();
}

std::optional<double> VirtualClock::nextBackgroundDeadline() const {
    std::lock_guard lock(mutex_);
    std::optional<double> next;
    for (auto* s : sequences_)
        if (auto d = s->nextDeadline(); d && (!next || *d < *next)) next = d;
    return next;
}

// Waits in real time until the attached sequences are all idle, and returns false when time runs
// out first. A timeout of 0 just tests the present state. The test takes each sequence's lock
// under the clock's, which is the permitted order.
bool VirtualClock::settle(double realTimeout) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(realTimeout));
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, limit, [&] {
        for (auto* s : sequences_)
            if (!s->isIdle()) return false;
        return true;
    });
}

// Passing through the lock closes a gap: a settle() that has just found a sequence busy holds the
// lock until it sleeps, so the notification cannot fall between its test and its wait. The caller
// must not hold its own sequence's lock here.
void VirtualClock::sequenceMayBeIdle() {
    { std::lock_guard lock(mutex_); }
    idle_.notify_all();
}

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    // Pending tasks may own objects whose destructors cancel their own tasks: let them find an empty queue.
    decltype(queue_) doomed;
    {
        std::lock_guard lock(mutex_);
        // The tasks die with the local at the end of the body, when the lock is free again and the
        // members are still alive for a destructor that calls cancel().
        doomed.swap(queue_);
        index_.clear();
    }
}

std::shared_ptr<RunLoop> RunLoop::mainShared() { return Environment::current().loopShared(); }

void yieldThisThreadToForegroundWork() {
    // Linux keeps a nice value per thread: 10 gives about a tenth of a normal thread's share when both want the
    // processor.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

RunLoop& RunLoop::main() { return Environment::current().loop(); }

// An interval of 0 marks a task that runs once. The first deadline is also stored as the origin
// from which later beats are counted.
TaskId RunLoop::add(double deadline, double interval, std::function<void()> fn, const void* target,
                    std::string label) {
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // The sequence number breaks ties, so tasks with equal deadlines run in the order they
        // were added: two posts at 5.0 with numbers 7 and 8 are keyed (5.0, 7) and (5.0, 8).
        auto key = std::make_pair(deadline, nextSeq_++);
        queue_.emplace(key, Task{id, deadline, key.second, interval, deadline, 0, target, std::move(label),
                                 std::make_shared<std::function<void()>>(std::move(fn))});
        index_.emplace(id, key);
    }
    cv_.notify_all();
    return id;
}

// The deadline is the present time, so the task is due at once but still goes behind work that is
// already overdue.
TaskId RunLoop::post(std::function<void()> fn, const void* target, std::string label) {
    return add(now(), 0, std::move(fn), target, std::move(label));
}

TaskId RunLoop::postAfter(double delay, std::function<void()> fn, const void* target, std::string label) {
    return add(now() + std::max(0.0, delay), 0, std::move(fn), target, std::move(label));
}

TaskId RunLoop::scheduleRepeating(double interval, std::function<void()> fn, const void* target,
                                  std::string label) {
    // Written as a negation so that NaN is caught along with zero and negative values. An interval
    // of 0 passed on to add() would make a task that runs once.
    if (!(interval > 0)) interval = 0.0001;
    return add(now() + interval, interval, std::move(fn), target, std::move(label));
}

// Cancelled tasks are destroyed after the lock is released: what they own may cancel further tasks.
bool RunLoop::cancel(TaskId id) {
    // Declared before the lock guard: locals are destroyed in reverse order, so the closure
    // outlives the lock.
    std::shared_ptr<std::function<void()>> doomed;
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    // Also the answer for a one-shot task that has begun to run, because runOneDue() removes its
    // id first. A repeating task is back in the queue by then and can cancel itself.
    if (it == index_.end()) return false;
    auto q = queue_.find(it->second);
    doomed = std::move(q->second.fn);
    queue_.erase(q);
    index_.erase(it);
    return true;
}

std::size_t RunLoop::cancelAll(const void* target) {
    // Null means that a task has no target, so it must not match: otherwise one call would cancel
    // the untargeted work of everybody.
    if (!target) return 0;
    std::vector<std::shared_ptr<std::function<void()>>> doomed;
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->second.target == target) {
            index_.erase(it->second.id);
            doomed.push_back(std::move(it->second.fn));
            it = queue_.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

bool RunLoop::isPending(TaskId id) const {
    std::lock_guard lock(mutex_);
    return index_.count(id) != 0;
}

// A snapshot in running order, since the map is sorted by deadline and then by sequence number.
std::vector<PendingTask> RunLoop::pending() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingTask> out;
    out.reserve(queue_.size());
    for (const auto& [key, t] : queue_) out.push_back({t.id, t.deadline, t.interval, t.target, t.label});
    return out;
}

// Takes the first task if it is due, requeues it when it repeats, then runs it. Returns false when
// nothing is due at `now`.
bool RunLoop::runOneDue(double now) {
    std::shared_ptr<std::function<void()>> fn;
    std::string label;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        auto it = queue_.begin();
        if (it->first.first > now) return false;
        Task task = std::move(it->second);
        queue_.erase(it);
        // A shared hold on the closure: a repeating task that cancels itself while running drops
        // the queue's copy, and this one keeps the code and its captures alive until it returns.
        fn = task.fn;
        label = task.label;
        if (task.interval > 0) {
            // Each beat is computed from the first one, not added to the last, so rounding does not
            // accumulate into drift.
            std::uint64_t beat = task.beat + 1;
            double next = task.origin + static_cast<double>(beat) * task.interval;
            // With origin 10, interval 2 and beat 0 run late at 17, the next beat would be 12,
            // which is not after 15. The beat becomes ceil(7 / 2) = 4 and the next run is at 18.
            // Run at 18 exactly, beat 4 is itself due, so the loop below moves on to beat 5 at 20.
            if (next <= now - task.interval) {  // fell far behind (real clock): skip missed beats
                beat = static_cast<std::uint64_t>(std::ceil((now - task.origin) / task.interval));
                next = task.origin + static_cast<double>(beat) * task.interval;
                while (next <= now) next = task.origin + static_cast<double>(++beat) * task.interval;
            }
            task.beat = beat;
            auto key = std::make_pair(next, nextSeq_++);
            // The id stays the same while the key changes, so the index must follow or cancel()
            // would look in the old place.
            index_[task.id] = key;
            task.deadline = next;
            task.seq = key.second;
            queue_.emplace(key, std::move(task));
        } else {
            index_.erase(task.id);
        }
    }
    // Timed for a watch, whichever way the task ends.
    struct Timing {
        RunLoop& loop;
        std::string label;
        ~Timing() {
            std::chrono::steady_clock::time_point started;
            {
                std::lock_guard lock(loop.mutex_);
                // Tasks can nest, when one of them runs the loop itself. Inner ones have removed
                // their entries by now, so the last entry is this task's.
                started = loop.running_.back().second;
                loop.running_.pop_back();
            }
            if (loop.watch_)
                loop.watch_({std::move(label), Seconds(std::chrono::steady_clock::now() - started).count()});
        }
    } timing{*this, label};
    {
        std::lock_guard lock(mutex_);
        running_.emplace_back(label, std::chrono::steady_clock::now());
    }
    // The task runs with mutex_ free, so it may post, cancel or run the loop again.
    try {
        (*fn)();
    } catch (const std::exception& e) {
        // Reported with the task's name, then passed on: it ends the program (or fails the test), never vanishes.
        log("task \"" + (label.empty() ? std::string("(unnamed)") : label) + "\" threw: " + e.what());
        throw;
    } catch (...) {
        log("task \"" + (label.empty() ? std::string("(unnamed)") : label) + "\" threw");
        throw;
    }
    return true;
}

// Reports the innermost task when runs are nested, with the real time it has taken so far.
std::optional<TaskTiming> RunLoop::runningTask() const {
    std::lock_guard lock(mutex_);
    if (running_.empty()) return std::nullopt;
    return TaskTiming{running_.back().first, Seconds(std::chrono::steady_clock::now() - running_.back().second).count()};
}

// The watch is called from a destructor, so an exception leaving it would end the program. It is
// called without mutex_ held and may use the loop.
void RunLoop::setTaskWatch(std::function<void(const TaskTiming&)> watch) { watch_ = std::move(watch); }

// Reads the time again before each task, so work posted meanwhile with no delay runs in the same
// call. A task that keeps posting such a successor keeps this from returning.
std::size_t RunLoop::runUntilIdle() {
    std::size_t n = 0;
    while (runOneDue(now())) ++n;
    return n;
}

std::optional<double> RunLoop::firstDeadline() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

// Moves time from deadline to deadline instead of in one jump, so each task sees its own time:
// from 0, advance(5) with tasks at 2 and 4 stops at 2, 4 and 5. A deadline exactly at the end is
// included.
void RunLoop::advance(double seconds) {
    auto* vc = dynamic_cast<VirtualClock*>(clock_.get());
    if (!vc) throw std::logic_error("RunLoop::advance needs a virtual clock");
    const double end = vc->now() + std::max(0.0, seconds);
    // At one instant: background work settles, then the main loop runs, until neither has anything left.
    auto quiesce = [&] {
        for (;;) {
            if (!vc->settle()) log("advance: a background queue did not settle within 10 s");
            // The second settle() is needed because main-loop tasks may have handed work to a
            // queue; a full round with nothing run and nothing busy is what ends the loop.
            if (runUntilIdle() == 0 && vc->settle(0)) return;
        }
    };
    quiesce();
    for (;;) {
        std::optional<double> next = firstDeadline();
        if (auto bg = vc->nextBackgroundDeadline(); bg && (!next || *bg < *next)) next = bg;
        if (!next || *next > end) break;
        if (*next > vc->now()) vc->set(*next);
        quiesce();
    }
    // A task that advanced the clock itself (a nested advance) may have moved past `end`: time never goes back.
    if (end > vc->now()) vc->set(end);
    quiesce();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
    using Steady = std::chrono::steady_clock;
    // The time given is time spent waiting: a task of this loop that runs long (one that waits for a store another
    // thread opens, on a loaded machine) does not use up what the other threads were given to post their work.
    auto left = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(realTimeout));
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Tested under mutex_, which add() also takes: a task posted after runUntilIdle() is
        // either seen here or wakes the wait below. The clock's lock is taken inside the loop's,
        // so code holding the clock's lock must not call into a loop.
        bool ready = !queue_.empty() && queue_.begin()->first.first <= clock_->now();
        if (ready) continue;
        if (left <= Steady::duration::zero()) {
            // The last attempt needs the lock free, since running tasks takes it again. Work that
            // arrived just as the time ran out still counts.
            lock.unlock();
            runUntilIdle();
            return done();
        }
        const auto waitFrom = Steady::now();
        auto wakeAt = waitFrom + left;
        // By the system's clock the next deadline can come before the limit, so the sleep is cut
        // short for it. Waiting does not move a virtual clock, so there the sleep lasts until a
        // notification or the limit.
        if (!clock_->isVirtual() && !queue_.empty()) {
            auto dt = std::chrono::duration<double>(queue_.begin()->first.first - clock_->now());
            wakeAt = std::min(wakeAt, waitFrom + std::chrono::duration_cast<Steady::duration>(dt));
        }
        cv_.wait_until(lock, wakeAt);
        left -= Steady::now() - waitFrom;
    }
}

// Unlike runUntil(), this moves a virtual clock forward to the next deadline when the condition
// does not hold yet. The timeout applies once nothing is scheduled; while a task is pending the
// loop goes on.
bool RunLoop::spinUntil(const std::function<bool()>& done, double realTimeout) {
    auto* vc = dynamic_cast<VirtualClock*>(clock_.get());
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::optional<double> next = firstDeadline();
        if (vc) {
            if (auto bg = vc->nextBackgroundDeadline(); bg && (!next || *bg < *next)) next = bg;
            if (next) {
                advance(std::max(0.0, *next - now()));
                continue;
            }
            if (!runUntil(done, realTimeout)) return done();
            continue;
        }
        // A task due in 0.25 s gives a wait of 0.25 s; one that is overdue gives 1 ms, not a zero
        // or negative time. When such a wait runs out, the next turn runs the task.
        const double wait = next ? std::max(0.001, *next - now()) : realTimeout;
        if (!runUntil(done, wait) && !next) return done();
    }
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        // Cleared on entry, so a stop() made before run() has no effect on it.
        stopped_ = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(mutex_);
        // Looked at after the due tasks have run, so a stop() from inside a task lets the rest of
        // the due work finish first.
        if (stopped_) return;
        if (!queue_.empty() && queue_.begin()->first.first <= clock_->now()) continue;
        if (queue_.empty() || clock_->isVirtual()) {
            cv_.wait(lock);
        } else {
            auto dt = std::chrono::duration<double>(queue_.begin()->first.first - clock_->now());
            cv_.wait_for(lock, dt);
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void RunLoop::clear() {
    // Destroyed tasks may post or cancel others: repeat until the queue stays empty.
    for (;;) {
        // Local to each turn, so a batch is destroyed, with mutex_ free, before the queue is
        // examined again.
        decltype(queue_) doomed;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            doomed.swap(queue_);
            index_.clear();
        }
    }
}

bool RunLoop::isOwnerThread() const { return std::this_thread::get_id() == owner_.load(); }

// The owner is at first the thread that built the loop; a loop driven by another thread needs this
// call for isOwnerThread() to answer for that one.
void RunLoop::adoptCurrentThread() { owner_ = std::this_thread::get_id(); }

// The handle holds the loop weakly, so it does not keep it alive; the loop must be owned by a
// shared_ptr, or the handle is empty and cannot cancel. The task has no target, so cancelAll()
// does not reach it.
ScheduledTask RunLoop::after(Seconds delay, std::function<void()> fn, std::string label) {
    return ScheduledTask(weak_from_this(), postAfter(delay.count(), std::move(fn), nullptr, std::move(label)));
}

ScheduledTask RunLoop::every(Seconds interval, std::function<void()> fn, std::string label) {
    return ScheduledTask(weak_from_this(), scheduleRepeating(interval.count(), std::move(fn), nullptr, std::move(label)));
}

ScheduledTask& ScheduledTask::operator=(ScheduledTask&& other) noexcept {
    if (this != &other) {
        // The task held so far is cancelled, not forgotten. The source is left with id 0, so its
        // own cancel() does nothing to the task it gave away.
        cancel();
        loop_ = std::move(other.loop_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ScheduledTask::cancel() {
    if (id_ == 0) return;
    // A loop that is gone took its tasks with it, so there is nothing to cancel.
    if (auto loop = loop_.lock()) loop->cancel(id_);
    id_ = 0;
    loop_.reset();
}

bool ScheduledTask::isPending() const {
    auto loop = loop_.lock();
    return id_ != 0 && loop && loop->isPending(id_);
}

void ScheduledTasks::add(ScheduledTask task) {
    // Handles of finished or cancelled tasks are dropped on each addition, so the list does not
    // grow with every task ever added.
    std::erase_if(tasks_, [](const ScheduledTask& t) { return !t.isPending(); });
    tasks_.push_back(std::move(task));
}

std::size_t ScheduledTasks::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const ScheduledTask& t) { return t.isPending(); }));
}

// Background threads hold the loop while they post, so an environment going away cannot free it under them.
void dispatchMain(std::function<void()> fn) { RunLoop::mainShared()->post(std::move(fn)); }

bool isMainThread() { return RunLoop::mainShared()->isOwnerThread(); }

SerialQueue::SerialQueue(std::string name, std::shared_ptr<Clock> clock)
    : name_(std::move(name)), clock_(clock ? std::move(clock) : Environment::current().clockShared()) {
    virtual_ = dynamic_cast<VirtualClock*>(clock_.get());
    // Attached before the thread starts, and the thread starts last because loop() reads virtual_
    // without a lock. The raw pointer stays valid as long as clock_ holds the clock.
    if (virtual_) virtual_->attach(this);
    thread_ = std::thread([this] { loop(); });
}

// Tasks already queued still run before the join returns; delayed ones do not. A task of this
// queue must not destroy it, since a thread cannot join itself.
SerialQueue::~SerialQueue() {
    if (virtual_) virtual_->detach(this);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Delayed work that never came due is dropped here, outside the lock.
    decltype(delayed_) doomed;
    {
        std::lock_guard lock(mutex_);
        doomed.swap(delayed_);
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

TaskId SerialQueue::asyncAfter(Seconds delay, std::function<void()> fn) {
    const double deadline = clock_->now() + std::max(0.0, delay.count());  // before the lock: see VirtualClock::set
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // The id in the key keeps work with equal deadlines in the order it was given.
        delayed_.emplace(std::make_pair(deadline, id), std::move(fn));
    }
    cv_.notify_all();
    return id;
}

// Finds work that is still delayed; once promoted to the ready list it can no longer be cancelled
// and the answer is false. The search is linear because the map is ordered by deadline, not by id.
bool SerialQueue::cancel(TaskId id) {
    std::function<void()> doomed;
    std::lock_guard lock(mutex_);
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->first.second == id) {
            doomed = std::move(it->second);
            delayed_.erase(it);
            return true;
        }
    }
    return false;
}

void SerialQueue::sync(const std::function<void()>& fn) {
    // Run directly on the queue's own thread, where waiting for a queued task would wait for
    // itself forever.
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    async([&] {
        fn();
        std::lock_guard lock(m);
        finished = true;
        // Notified with the lock held, so the waiter cannot return and destroy the mutex and
        // condition variable, which live on its stack, before the call is over.
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

std::optional<double> SerialQueue::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (delayed_.empty()) return std::nullopt;
    return delayed_.begin()->first.first;
}

// The caller holds mutex_. Due work goes behind what is already ready, in deadline order: with
// deadlines 1, 2 and 5 at time 2, the first two move.
void SerialQueue::promoteDueLocked(double now) {
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        tasks_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

// Called under the clock's lock, so it must not ask the clock anything. Promoting here and not on
// the worker means that the queue already counts as busy when set() returns, so a following
// settle() waits for this work.
void SerialQueue::timeChanged(double now) {
    {
        std::lock_guard lock(mutex_);
        promoteDueLocked(now);
        if (tasks_.empty()) return;
    }
    cv_.notify_all();
}

// Delayed work does not count as busy: under a virtual clock it waits for time to be set, and
// settle() would wait for it in vain.
bool SerialQueue::isIdle() const {
    std::lock_guard lock(mutex_);
    return !running_ && tasks_.empty();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!tasks_.empty() || stopping_) break;
                if (virtual_ || delayed_.empty()) {
                    // A virtual clock promotes due work itself (timeChanged).
                    cv_.wait(lock);
                    continue;
                }
                // The system clock: sleep until the first deadline, then promote what is due.
                const double deadline = delayed_.begin()->first.first;
                lock.unlock();
                const double now = clock_->now();
                lock.lock();
                if (deadline > now) {
                    cv_.wait_for(lock, Seconds(deadline - now));
                    lock.unlock();
                    const double later = clock_->now();
                    lock.lock();
                    // Promotes by the time just read, so an early wake-up moves nothing that is
                    // not due.
                    promoteDueLocked(later);
                } else {
                    promoteDueLocked(now);
                }
            }
            if (tasks_.empty()) return;  // stopping, and nothing ready is left
            fn = std::move(tasks_.front());
            tasks_.pop_front();
            // Set under the same lock as the removal, so isIdle() cannot see an empty list while a
            // task is about to run.
            running_ = true;
        }
        fn();
        fn = nullptr;  // what the task owned goes before the queue counts as idle
        bool idle;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            idle = tasks_.empty();
        }
        // Called with mutex_ released, because the clock takes its own lock first and a queue's
        // second.
        if (idle && virtual_) virtual_->sequenceMayBeIdle();
    }
}

}  // namespace pf
