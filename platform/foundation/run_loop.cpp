#include "platform/foundation/run_loop.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace pf {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::set(double t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    // Pending tasks may own objects whose destructors cancel their own tasks: let them find an empty queue.
    decltype(queue_) doomed;
    {
        std::lock_guard lock(mutex_);
        doomed.swap(queue_);
        index_.clear();
    }
}

namespace {
// Never destroyed: objects torn down while the process exits may still cancel their tasks.
std::mutex& gMainMutex = *new std::mutex;
std::shared_ptr<RunLoop>& gMain = *new std::shared_ptr<RunLoop>;
}  // namespace

std::shared_ptr<RunLoop> RunLoop::mainShared() {
    std::lock_guard lock(gMainMutex);
    if (!gMain) gMain = std::make_shared<RunLoop>(std::make_shared<SystemClock>());
    return gMain;
}

RunLoop& RunLoop::main() { return *mainShared(); }

void RunLoop::installMain(std::shared_ptr<RunLoop> loop) {
    std::shared_ptr<RunLoop> previous;
    {
        std::lock_guard lock(gMainMutex);
        previous = std::exchange(gMain, std::move(loop));
    }
    // The old loop goes outside the lock: what it owns may reach for the main loop while it goes.
}

TaskId RunLoop::add(double deadline, double interval, std::function<void()> fn, const void* target,
                    std::string label) {
    TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto key = std::make_pair(deadline, nextSeq_++);
        queue_.emplace(key, Task{id, deadline, key.second, interval, deadline, 0, target, std::move(label),
                                 std::make_shared<std::function<void()>>(std::move(fn))});
        index_.emplace(id, key);
    }
    cv_.notify_all();
    return id;
}

TaskId RunLoop::post(std::function<void()> fn, const void* target, std::string label) {
    return add(now(), 0, std::move(fn), target, std::move(label));
}

TaskId RunLoop::postAfter(double delay, std::function<void()> fn, const void* target, std::string label) {
    return add(now() + std::max(0.0, delay), 0, std::move(fn), target, std::move(label));
}

TaskId RunLoop::scheduleRepeating(double interval, std::function<void()> fn, const void* target,
                                  std::string label) {
    if (!(interval > 0)) interval = 0.0001;
    return add(now() + interval, interval, std::move(fn), target, std::move(label));
}

// Cancelled tasks are destroyed after the lock is released: what they own may cancel further tasks.
bool RunLoop::cancel(TaskId id) {
    std::shared_ptr<std::function<void()>> doomed;
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    auto q = queue_.find(it->second);
    doomed = std::move(q->second.fn);
    queue_.erase(q);
    index_.erase(it);
    return true;
}

std::size_t RunLoop::cancelAll(const void* target) {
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

std::vector<PendingTask> RunLoop::pending() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingTask> out;
    out.reserve(queue_.size());
    for (const auto& [key, t] : queue_) out.push_back({t.id, t.deadline, t.interval, t.target, t.label});
    return out;
}

bool RunLoop::runOneDue(double now) {
    std::shared_ptr<std::function<void()>> fn;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        auto it = queue_.begin();
        if (it->first.first > now) return false;
        Task task = std::move(it->second);
        queue_.erase(it);
        fn = task.fn;
        if (task.interval > 0) {
            // Each beat is computed from the first one, not added to the last, so rounding does not
            // accumulate into drift.
            std::uint64_t beat = task.beat + 1;
            double next = task.origin + static_cast<double>(beat) * task.interval;
            if (next <= now - task.interval) {  // fell far behind (real clock): skip missed beats
                beat = static_cast<std::uint64_t>(std::ceil((now - task.origin) / task.interval));
                next = task.origin + static_cast<double>(beat) * task.interval;
                while (next <= now) next = task.origin + static_cast<double>(++beat) * task.interval;
            }
            task.beat = beat;
            auto key = std::make_pair(next, nextSeq_++);
            index_[task.id] = key;
            task.deadline = next;
            task.seq = key.second;
            queue_.emplace(key, std::move(task));
        } else {
            index_.erase(task.id);
        }
    }
    (*fn)();
    return true;
}

std::size_t RunLoop::runUntilIdle() {
    std::size_t n = 0;
    while (runOneDue(now())) ++n;
    return n;
}

void RunLoop::advance(double seconds) {
    auto* vc = dynamic_cast<VirtualClock*>(clock_.get());
    if (!vc) throw std::logic_error("RunLoop::advance needs a virtual clock");
    const double end = vc->now() + std::max(0.0, seconds);
    runUntilIdle();
    for (;;) {
        double next;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            next = queue_.begin()->first.first;
        }
        if (next > end) break;
        if (next > vc->now()) vc->set(next);
        runUntilIdle();
    }
    // A task that advanced the clock itself (a nested advance) may have moved past `end`: time never goes back.
    if (end > vc->now()) vc->set(end);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(realTimeout));
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        bool ready = !queue_.empty() && queue_.begin()->first.first <= clock_->now();
        if (ready) continue;
        auto wakeAt = limit;
        if (!clock_->isVirtual() && !queue_.empty()) {
            auto dt = std::chrono::duration<double>(queue_.begin()->first.first - clock_->now());
            wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(dt));
        }
        if (std::chrono::steady_clock::now() >= limit) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
        cv_.wait_until(lock, wakeAt);
    }
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(mutex_);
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

bool RunLoop::isOwnerThread() const { return std::this_thread::get_id() == owner_; }

void RunLoop::adoptCurrentThread() { owner_ = std::this_thread::get_id(); }

// Background threads hold the loop while they post, so a test installing a new main loop cannot free it under them.
void dispatchMain(std::function<void()> fn) { RunLoop::mainShared()->post(std::move(fn)); }

void dispatchMainAfter(double delay, std::function<void()> fn, const void* target) {
    RunLoop::mainShared()->postAfter(delay, std::move(fn), target);
}

bool isMainThread() { return RunLoop::mainShared()->isOwnerThread(); }

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

void SerialQueue::sync(const std::function<void()>& fn) {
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
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            fn = std::move(tasks_.front());
            tasks_.pop_front();
        }
        fn();
    }
}

}  // namespace pf
