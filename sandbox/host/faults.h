// The faults a loopback server is told to meet, shared by the servers of the sandbox.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace sandbox {

// The faults a server is told to meet (the simulator's "server fail", "server slow" and "network off"): the next
// `count` requests answer HTTP 500, the next `count` replies leave `seconds` late (real time), and while down every
// request answers 503. Any thread.
class InjectedFaults {
public:
    void failNext(int count);
    void slowNext(int count, double seconds);
    void setDown(bool down);
    // The fault the request now served meets: a status to refuse it with (0: none), and how late its reply leaves.
    std::pair<int, double> take();
    // Holds a slowed reply back for `seconds`, or until the server stops serving, whichever comes first.
    void holdLate(double seconds);
    // The server starts serving, or stops: then replies held back go at once and none is held until it serves
    // again, so that its end waits for no reply's time.
    void setServing(bool serving);
    // How many replies are held back now.
    int held();

private:
    std::mutex mutex_;
    std::condition_variable lateEnded_;
    bool serving_ = true;
    int held_ = 0;
    int failing_ = 0;
    int slow_ = 0;
    double slowSeconds_ = 0;
    bool down_ = false;
};

}  // namespace sandbox
