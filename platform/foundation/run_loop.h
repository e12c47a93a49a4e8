// The main run loop, its clock, and the background serial queues.
//
// All application code runs on one main run loop. Its clock is injected: the
// system clock in the simulator, a virtual clock in tests. With a virtual clock
// nothing happens by itself: `advance(seconds)` moves time forward and runs every
// task that falls due, in deadline order (ties in registration order), and
// `runUntilIdle()` runs what is due now. Any thread may post; only the owner
// thread drives the loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf {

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

// Time that moves only when told to. Thread safe.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 1700000000.0) : now_(start) {}
    double now() const override;
    bool isVirtual() const override { return true; }
    void set(double t);

private:
    mutable std::mutex mutex_;
    double now_;
};

using TaskId = std::uint64_t;

struct PendingTask {
    TaskId id = 0;
    double deadline = 0;
    double interval = 0;  // > 0 for a repeating timer
    const void* target = nullptr;
    std::string label;
};

class RunLoop {
public:
    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main loop. Tests install one on a virtual clock; the
    // default one (made on first use) runs on the system clock.
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();
    static void installMain(std::shared_ptr<RunLoop> loop);

    Clock& clock() const { return *clock_; }
    std::shared_ptr<Clock> clockShared() const { return clock_; }
    double now() const { return clock_->now(); }

    // Thread safe. `target` groups tasks for cancelAll (a delayed call per target).
    TaskId post(std::function<void()> fn, const void* target = nullptr, std::string label = {});
    TaskId postAfter(double delay, std::function<void()> fn, const void* target = nullptr,
                     std::string label = {});
    // A repeating task every `interval` seconds, the first after one interval.
    // Deadlines advance by whole intervals from the first, so the timer does not drift.
    TaskId scheduleRepeating(double interval, std::function<void()> fn, const void* target = nullptr,
                             std::string label = {});
    bool cancel(TaskId id);
    std::size_t cancelAll(const void* target);
    bool isPending(TaskId id) const;
    std::vector<PendingTask> pending() const;

    // Driving, on the owner thread.
    // Runs every task whose deadline has come, including ones posted meanwhile. Returns how many ran.
    std::size_t runUntilIdle();
    // Virtual clock only: moves time forward by `seconds`, stopping at each deadline on the way.
    void advance(double seconds);
    // Runs due tasks and waits (real time, at most `realTimeout` seconds) for tasks posted by
    // other threads until `done()` holds. With a virtual clock, time does not move while waiting.
    bool runUntil(const std::function<bool()>& done, double realTimeout = 10.0);
    // System clock: runs until stop(), sleeping until the next deadline or post.
    void run();
    void stop();

    bool isOwnerThread() const;
    void adoptCurrentThread();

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

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::pair<double, std::uint64_t>, Task> queue_;  // ordered by (deadline, seq)
    std::map<TaskId, std::pair<double, std::uint64_t>> index_;
    TaskId nextId_ = 1;
    std::uint64_t nextSeq_ = 1;
    bool stopped_ = false;
    std::thread::id owner_;
};

// The main queue: shorthand for posting to RunLoop::main().
void dispatchMain(std::function<void()> fn);
void dispatchMainAfter(double delay, std::function<void()> fn, const void* target = nullptr);
bool isMainThread();

// A background serial queue on its own thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // finishes queued work, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;
    const std::string& name() const { return name_; }

private:
    void loop();
    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pf
