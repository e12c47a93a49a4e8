// Small network services of the handset: reachability, the network-activity
// indicator, the shared URL cache and the shared cookie store, one of each per
// environment. They keep what they are told; tests and the simulator set what the
// device would report.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace pf::net {

// Reachability status: -1 unknown, 0 not reachable, 1 mobile data (WWAN), 2 Wi-Fi.
class Reachability {
public:
    enum Status : int { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

    static Reachability& shared();

    int status() const;
    // Tests and the simulator: a change is reported to the monitoring callback on the main run loop.
    void setStatus(int status);
    // Reports the current status once, then every change, on the main run loop.
    void startMonitoring(std::function<void(int)> onChange);
    void stopMonitoring();
    bool isReachable() const { return status() > 0; }
    bool isReachableViaWiFi() const { return status() == ViaWiFi; }
    bool isReachableViaWWAN() const { return status() == ViaWWAN; }

private:
    void report(int status);
    mutable std::mutex mutex_;
    int status_ = ViaWiFi;
    std::uint64_t generation_ = 0;  // a callback from an earlier monitoring is not called
    std::function<void(int)> onChange_;
};

// Counts the running tasks of hooked session clients; visible while any runs.
class ActivityIndicator {
public:
    static ActivityIndicator& shared();

    bool isVisible() const;
    int runningCount() const;
    // Called on the main run loop each time visibility changes.
    void setActivityChanged(std::function<void(bool visible)> onChange);
    void taskStarted();
    void taskEnded();

private:
    void changed(bool visible);
    mutable std::mutex mutex_;
    int running_ = 0;
    std::function<void(bool)> onChange_;
};

// The shared URL cache: records its capacities and disk path.
class URLCache {
public:
    static URLCache& shared();

    void setCapacity(std::int64_t memoryBytes, std::int64_t diskBytes, std::string diskPath);
    std::int64_t memoryCapacity() const;
    std::int64_t diskCapacity() const;
    std::string diskPath() const;
    void removeAll();
    int removeAllCount() const;  // how often removeAll ran

private:
    mutable std::mutex mutex_;
    std::int64_t memory_ = 0, disk_ = 0;
    std::string path_;
    int removals_ = 0;
};

struct Cookie {
    std::string url;  // the URL it was set for
    std::string name, value;
    Dict properties;  // domain, path, expiry ... as given
};

// The shared cookie store: records the cookies it is given, per URL.
class CookieStore {
public:
    enum class AcceptPolicy { Always, Never, OnlyFromMainDocumentDomain };

    static CookieStore& shared();

    // Replaces a cookie of the same name for the same host; ignored when the policy is Never.
    void setCookie(const std::string& url, const std::string& name, const std::string& value, Dict properties = {});
    // The cookies set for URLs of the same host as `url`.
    std::vector<Cookie> cookiesForURL(const std::string& url) const;
    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);

private:
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
    AcceptPolicy policy_ = AcceptPolicy::OnlyFromMainDocumentDomain;
};

}  // namespace pf::net
