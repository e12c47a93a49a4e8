// Remote notifications and the push channel service. The platform side registers for notifications and hands
// the application a device token and arriving payloads; the simulator or a test plays the platform's part.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf::push {

// Badge, sound and alert.
inline constexpr int kNotificationTypesAll = 7;

// The text form of a device token: "<" + groups of 4 bytes in lower-case hex separated by spaces + ">".
std::string tokenDescription(const Bytes& token);

class RemoteNotifications {
public:
    struct Delegate {
        std::function<void()> didRegisterUserNotificationSettings;
        std::function<void(const Bytes& deviceToken)> didRegisterForRemoteNotifications;
        std::function<void(const std::string& error)> didFailToRegister;
        std::function<void(const Dict& payload)> didReceiveRemoteNotification;
    };

    static RemoteNotifications& shared();

    void setDelegate(Delegate delegate);
    // Whether the platform has user-notification settings (otherwise the older registration is used).
    bool offersUserNotificationSettings() const;
    // Asks permission for these types; the delegate hears of it on the main loop.
    void registerUserNotificationSettings(int types);
    void registerForRemoteNotificationTypes(int types);
    void registerForRemoteNotifications();
    int registeredTypes() const;
    bool isRegisteredForRemoteNotifications() const;

    // The platform's side (simulator, tests): each reaches the delegate on the main loop.
    void setOffersUserNotificationSettings(bool offers);
    void deliverDeviceToken(const Bytes& token);
    void failRegistration(const std::string& error);
    void deliverNotification(const Dict& payload);

private:
    Delegate delegateCopy() const;
    mutable std::mutex mutex_;
    Delegate delegate_;
    bool offersSettings_ = true;
    int types_ = 0;
    bool registered_ = false;
};

// The push channel service: binds the device to a channel and issues the identifiers the application sends on
// to its own push registration server.
class PushChannel {
public:
    struct Registration {
        std::string apiKey;
        int mode = 0;
        std::string actionTitle;
        std::string category;
        bool debug = false;
    };
    using BindCompletion = std::function<void(const std::optional<Dict>& result, const std::optional<Error>& error)>;

    static PushChannel& shared();

    void registerChannel(const Dict& launchOptions, Registration registration);
    std::optional<Registration> registration() const;
    void registerDeviceToken(const Bytes& token);
    std::optional<Bytes> deviceToken() const;
    void handleNotification(const Dict& payload);
    std::vector<Dict> handledNotifications() const;

    // Binds the channel; the completion runs on the main loop with the service's answer.
    void bindChannel(BindCompletion completion);
    std::string getUserId() const;
    std::string getChannelId() const;
    void listTags(std::function<void(const Array& tags)> completion);
    void setTag(const std::string& tag, std::function<void(bool ok)> completion);
    std::vector<std::string> tags() const;

    // What the service answers (simulator, tests). By default the bind succeeds with "error_code" 0.
    void setBindAnswer(std::optional<Dict> result, std::optional<Error> error);
    void setIdentifiers(std::string userId, std::string channelId);

private:
    mutable std::mutex mutex_;
    std::optional<Registration> registration_;
    std::optional<Bytes> token_;
    std::vector<Dict> handled_;
    std::optional<Dict> bindResult_ = Dict{{"error_code", 0}};
    std::optional<Error> bindError_;
    std::string userId_ = "push-user";
    std::string channelId_ = "push-channel";
    std::vector<std::string> tags_;
};

}  // namespace pf::push
