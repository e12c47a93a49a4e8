// The main run loop, its clock, and the background serial queues.
//
// All application code runs on one main run loop, owned by the environment (environment.h). Its clock is
// injected: the system clock in the simulator, a virtual clock in tests. With a virtual clock nothing happens by
// itself: `advance(seconds)` moves time forward and runs every task that falls due, in deadline order (ties in
// registration order), on the main loop and on the background queues alike, and waits for the background work
// that became ready to settle. `runUntilIdle()` runs what is due now on the main loop. Any thread may post; only
// the owner thread drives the loop.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pf {

// A length of time. Chrono literals convert to it (5s, 300ms).
using Seconds = std::chrono::duration<double>;

class TimedSequence;

// Wall-clock time in seconds since 1970.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isVirtual() const { return false; }
};

class SystemClock final : public Clock {
public:
    double now() const override;
};

// Time that moves only when told to. Thread safe. Background sequences that wait for time attach themselves, so
// that moving the clock wakes them and a test can wait for them to settle.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 1700000000.0) : now_(start) {}
    double now() const override;
    bool isVirtual() const override { return true; }
    // Moves time (never backwards is the caller's business) and tells every attached sequence.
    void set(double t);

    void attach(TimedSequence* sequence);
    void detach(TimedSequence* sequence);
    // The earliest deadline of the attached sequences' delayed work.
    std::optional<double> nextBackgroundDeadline() const;
    // Waits (real time, at most `realTimeout` seconds) until no attached sequence runs or has work ready.
    bool settle(double realTimeout = 10.0);
    // An attached sequence calls this when it may have become idle.
    void sequenceMayBeIdle();

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    double now_;
    std::vector<TimedSequence*> sequences_;
};

// What a virtual clock needs of a background sequence.
class TimedSequence {
public:
    virtual ~TimedSequence() = default;
    virtual std::optional<double> nextDeadline() const = 0;
    // Time moved to `now`: work due by then becomes ready.
    virtual void timeChanged(double now) = 0;
    // Nothing runs and nothing is ready.
    virtual bool isIdle() const = 0;
};

using TaskId = std::uint64_t;

// A task of a run loop as a watch sees it: its label, and how long it has run (real time).
struct TaskTiming {
    std::string label;
    double seconds = 0;
};

struct PendingTask {
    TaskId id = 0;
    double deadline = 0;
    double interval = 0;  // > 0 for a repeating timer
    const void* target = nullptr;
    std::string label;
};

class ScheduledTask;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The environment's main loop.
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();

    Clock& clock() const { return *clock_; }
    std::shared_ptr<Clock> clockShared() const { return clock_; }
    double now() const { return clock_->now(); }

    // Thread safe. `target` groups tasks for cancelAll (a delayed call per target). A delayed or repeating task is
    // the caller's to cancel: its id is kept (owners keep the handles of after/every instead).
    TaskId post(std::function<void()> fn, const void* target = nullptr, std::string label = {});
    [[nodiscard]] TaskId postAfter(double delay, std::function<void()> fn, const void* target = nullptr,
                                   std::string label = {});
    // A repeating task every `interval` seconds, the first after one interval.
    // Deadlines advance by whole intervals from the first, so the timer does not drift.
    [[nodiscard]] TaskId scheduleRepeating(double interval, std::function<void()> fn, const void* target = nullptr,
                                           std::string label = {});
    bool cancel(TaskId id);
    std::size_t cancelAll(const void* target);
    bool isPending(TaskId id) const;
    std::vector<PendingTask> pending() const;

    // The same, as handles that cancel the task when they go (owners keep them as members).
    [[nodiscard]] ScheduledTask after(Seconds delay, std::function<void()> fn, std::string label = {});
    [[nodiscard]] ScheduledTask every(Seconds interval, std::function<void()> fn, std::string label = {});

    // Driving, on the owner thread.
    // Runs every task whose deadline has come, including ones posted meanwhile. Returns how many ran.
    std::size_t runUntilIdle();
    // Virtual clock only: moves time forward by `seconds`, stopping at each deadline on the way (the main loop's
    // and the attached background sequences'); at each stop the background work settles before the main loop
    // runs on.
    void advance(double seconds);
    void advance(Seconds delta) { advance(delta.count()); }
    // Runs due tasks and waits (real time, at most `realTimeout` seconds) for tasks posted by
    // other threads until `done()` holds. With a virtual clock, time does not move while waiting.
    bool runUntil(const std::function<bool()>& done, double realTimeout = 10.0);
    // A nested run of the loop until `done` holds: what is due runs, then the loop waits for the next post or
    // timer; on a virtual clock, waiting for a timer is moving the clock to it. False when `done` still does not
    // hold once no timer is left and nothing has been posted for `realTimeout` seconds.
    bool spinUntil(const std::function<bool()>& done, double realTimeout = 10.0);
    // System clock: runs until stop(), sleeping until the next deadline or post.
    void run();
    void stop();
    // Destroys every pending task (outside the loop's locks). The environment's teardown.
    void clear();

    bool isOwnerThread() const;
    void adoptCurrentThread();

    // Watching for a stuck loop. The task running now (the innermost, when a task runs the loop itself), with how
    // long it has run so far; none between tasks. Any thread (a watchdog asks).
    std::optional<TaskTiming> runningTask() const;
    // Called on the owner thread after each task with how long it ran; an empty function removes it. Set on the
    // owner thread.
    void setTaskWatch(std::function<void(const TaskTiming&)> watch);

private:
    struct Task {
        TaskId id;
        double deadline;
        std::uint64_t seq;
        double interval;
        double origin;          // repeating: the first deadline; beat n falls at origin + n * interval
        std::uint64_t beat;     // repeating: the index of the beat at `deadline` (0 = the first)
        const void* target;
        std::string label;
        std::shared_ptr<std::function<void()>> fn;
    };
    TaskId add(double deadline, double interval, std::function<void()> fn, const void* target,
               std::string label);
    bool runOneDue(double now);
    std::optional<double> firstDeadline() const;

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::pair<double, std::uint64_t>, Task> queue_;  // ordered by (deadline, seq)
    std::map<TaskId, std::pair<double, std::uint64_t>> index_;
    TaskId nextId_ = 1;
    std::uint64_t nextSeq_ = 1;
    bool stopped_ = false;
    std::atomic<std::thread::id> owner_;
    // The tasks running now, outermost first, with their real start (guarded by mutex_).
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> running_;
    std::function<void(const TaskTiming&)> watch_;  // owner thread
};

// A task on a run loop, cancelled when the handle goes or is reset. Movable, not copyable. A handle outliving its
// loop does nothing.
class ScheduledTask {
public:
    ScheduledTask() = default;
    ScheduledTask(std::weak_ptr<RunLoop> loop, TaskId id) : loop_(std::move(loop)), id_(id) {}
    ScheduledTask(ScheduledTask&& other) noexcept { *this = std::move(other); }
    ScheduledTask& operator=(ScheduledTask&& other) noexcept;
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    void cancel();
    // Still waiting to run (a repeating task until cancelled).
    bool isPending() const;
    TaskId id() const { return id_; }

private:
    std::weak_ptr<RunLoop> loop_;
    TaskId id_ = 0;
};

// The delayed tasks of an owner that may have several waiting at once: each is forgotten once it has run, the
// rest are cancelled when the owner (whose member this is) goes. An owner with at most one keeps a ScheduledTask.
// Not thread safe: the owner's thread adds.
class ScheduledTasks {
public:
    ScheduledTasks() = default;
    ScheduledTasks(ScheduledTasks&&) noexcept = default;
    ScheduledTasks& operator=(ScheduledTasks&&) noexcept = default;

    // Keeps `task` until it has run or is cancelled.
    void add(ScheduledTask task);
    void cancelAll() { tasks_.clear(); }
    // How many are still waiting.
    std::size_t pendingCount() const;

private:
    std::vector<ScheduledTask> tasks_;
};

// For work nothing waits for yet (a store made ready at start): the calling thread gives way to the threads of normal
// priority, taking the processor mostly when they leave it idle. Lasts for the thread's life.
void yieldThisThreadToForegroundWork();

// The main queue: shorthand for posting to RunLoop::main().
// A delayed call is a ScheduledTask its owner keeps: RunLoop::main().after(delay, fn).
void dispatchMain(std::function<void()> fn);
bool isMainThread();

// A background serial queue on its own thread. Its delayed tasks wait on the clock it was made with (the
// environment's by default): on a virtual clock they run when a test moves time past their deadline.
class SerialQueue final : private TimedSequence {
public:
    explicit SerialQueue(std::string name, std::shared_ptr<Clock> clock = nullptr);
    ~SerialQueue() override;  // finishes ready work, drops delayed work, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    // Runs `fn` on the queue once `delay` has passed on the queue's clock.
    TaskId asyncAfter(Seconds delay, std::function<void()> fn);
    // A delayed task that has not started yet is dropped.
    bool cancel(TaskId id);
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;
    const std::string& name() const { return name_; }
    Clock& clock() const { return *clock_; }

private:
    void loop();
    std::optional<double> nextDeadline() const override;
    void timeChanged(double now) override;
    bool isIdle() const override;
    void promoteDueLocked(double now);

    std::string name_;
    std::shared_ptr<Clock> clock_;
    VirtualClock* virtual_ = nullptr;  // the clock, when it is virtual
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::pair<double, TaskId>, std::function<void()>> delayed_;  // by (deadline, id)
    TaskId nextId_ = 1;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pf
