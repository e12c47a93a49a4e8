/*
 * Simulates remote notifications and a push channel service in memory. RemoteNotifications records
 * what the application registered for and passes tokens, failures and payloads to its delegate;
 * PushChannel stores what it is given and answers bind and tag calls from values that can be set
 * beforehand. Each object guards its fields with its own mutex. Callbacks are queued on the main
 * loop with copies of their data, so they run after the lock is released and may call back into
 * the same object.
 */
#include "platform/services/push.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <memory>

#include "platform/foundation/run_loop.h"

namespace pf::push {

// The space goes in front of bytes 4, 8 and so on, so none trails at the end. The bytes 01 23 45
// 67 89 give "<01234567 89>", and an empty token gives "<>".
std::string tokenDescription(const Bytes& token) {
    static const char* digits = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (i > 0 && i % 4 == 0) out.push_back(' ');
        // The high half of the byte comes first, so 0x1f is written "1f".
        out.push_back(digits[token[i] >> 4]);
        out.push_back(digits[token[i] & 0x0f]);
    }
    out.push_back('>');
    return out;
}

RemoteNotifications& RemoteNotifications::shared() { return Environment::current().get<RemoteNotifications>(); }

void RemoteNotifications::setDelegate(Delegate delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Returns a copy so that callers can test and queue a callback without holding the lock.
RemoteNotifications::Delegate RemoteNotifications::delegateCopy() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

bool RemoteNotifications::offersUserNotificationSettings() const {
    std::lock_guard lock(mutex_);
    return offersSettings_;
}

void RemoteNotifications::setOffersUserNotificationSettings(bool offers) {
    std::lock_guard lock(mutex_);
    offersSettings_ = offers;
}

void RemoteNotifications::registerUserNotificationSettings(int types) {
    {
        // This lock has its own scope because delegateCopy locks the same mutex, which is not
        // recursive; holding it any longer would deadlock.
        std::lock_guard lock(mutex_);
        types_ = types;
    }
    if (auto d = delegateCopy(); d.didRegisterUserNotificationSettings)
        pf::dispatchMain(d.didRegisterUserNotificationSettings);
}

// Only records the request. No delegate call follows from here; a token reaches the application
// when deliverDeviceToken is called.
void RemoteNotifications::registerForRemoteNotificationTypes(int types) {
    std::lock_guard lock(mutex_);
    types_ = types;
    registered_ = true;
}

// Leaves the types as they were, since they are set separately through
// registerUserNotificationSettings.
void RemoteNotifications::registerForRemoteNotifications() {
    std::lock_guard lock(mutex_);
    registered_ = true;
}

int RemoteNotifications::registeredTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

bool RemoteNotifications::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

// Does not look at the registered flag, so a token goes out even to an application that never
// registered.
void RemoteNotifications::deliverDeviceToken(const Bytes& token) {
    // The callback and the token are captured by value, because the caller's reference may be gone
    // when the main loop gets to it. A delegate set after this point does not receive the queued
    // call.
    if (auto d = delegateCopy(); d.didRegisterForRemoteNotifications)
        pf::dispatchMain([f = d.didRegisterForRemoteNotifications, token] { f(token); });
}

void RemoteNotifications::failRegistration(const std::string& error) {
    if (auto d = delegateCopy(); d.didFailToRegister) pf::dispatchMain([f = d.didFailToRegister, error] { f(error); });
}

void RemoteNotifications::deliverNotification(const Dict& payload) {
    if (auto d = delegateCopy(); d.didReceiveRemoteNotification)
        pf::dispatchMain([f = d.didReceiveRemoteNotification, payload] { f(payload); });
}

PushChannel& PushChannel::shared() { return Environment::current().get<PushChannel>(); }

// A later registration replaces the earlier one.
void PushChannel::registerChannel(const Dict& launchOptions, Registration registration) {
    std::lock_guard lock(mutex_);
    registration_ = std::move(registration);
}

std::optional<PushChannel::Registration> PushChannel::registration() const {
    std::lock_guard lock(mutex_);
    return registration_;
}

void PushChannel::registerDeviceToken(const Bytes& token) {
    std::lock_guard lock(mutex_);
    token_ = token;
}

std::optional<Bytes> PushChannel::deviceToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// Keeps the payload for handledNotifications and triggers nothing else.
void PushChannel::handleNotification(const Dict& payload) {
    std::lock_guard lock(mutex_);
    handled_.push_back(payload);
}

std::vector<Dict> PushChannel::handledNotifications() const {
    std::lock_guard lock(mutex_);
    return handled_;
}

// The answer is copied when the bind is requested, so a setBindAnswer made before the main loop
// runs the completion does not change it.
void PushChannel::bindChannel(BindCompletion completion) {
    std::optional<Dict> result;
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        result = bindResult_;
        error = bindError_;
    }
    if (completion) pf::dispatchMain([completion, result, error] { completion(result, error); });
}

std::string PushChannel::getUserId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

std::string PushChannel::getChannelId() const {
    std::lock_guard lock(mutex_);
    return channelId_;
}

// The completion gets the tags as they stood at the call, in the order they were first added.
void PushChannel::listTags(std::function<void(const Array&)> completion) {
    Array tags;
    {
        std::lock_guard lock(mutex_);
        for (const auto& t : tags_) tags.emplace_back(t);
    }
    if (completion) pf::dispatchMain([completion, tags] { completion(tags); });
}

void PushChannel::setTag(const std::string& tag, std::function<void(bool)> completion) {
    {
        std::lock_guard lock(mutex_);
        // Adding a tag that is already present changes nothing, yet the completion still reports
        // true.
        if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) tags_.push_back(tag);
    }
    if (completion) pf::dispatchMain([completion] { completion(true); });
}

std::vector<std::string> PushChannel::tags() const {
    std::lock_guard lock(mutex_);
    return tags_;
}

// Replaces both halves together: setting only an error also clears the default success result.
void PushChannel::setBindAnswer(std::optional<Dict> result, std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    bindResult_ = std::move(result);
    bindError_ = std::move(error);
}

void PushChannel::setIdentifiers(std::string userId, std::string channelId) {
    std::lock_guard lock(mutex_);
    userId_ = std::move(userId);
    channelId_ = std::move(channelId);
}

}  // namespace pf::push
