// The band hub: one shared instance that the band screens, the watch top-up and the application shell use.
// The command procedures, the cloud sync and the screens fill it in; the shell needs only what is here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Network.h"
#include "platform/foundation/value.h"

// "SmartBandNumKey" + user id: the number of the city card inside the watch.
inline const SettingKey<std::string> kSmartBandNumKey{"SmartBandNumKey"};

// The band account profile.
class SmartBandUser {
public:
    const std::string& nickName() const { return nickName_; }
    void setNickName(std::string name) { nickName_ = std::move(name); }
    // Keeps the profile locally.
    void save();

private:
    std::string nickName_;
};

class SmartBandHandler {
public:
    static SmartBandHandler& sharedInstance();

    // The current band user; null when none is loaded.
    std::shared_ptr<SmartBandUser> curUser;

    // Bluetooth became powered on while a user is signed in.
    void prepare();
    // Every tab selection.
    void resetConnection();

    // Signs in to the band server for the signed-in user; the completion runs on the main queue.
    void login(std::function<void(bool success, const Townpass::Reply& reply)> completion);
    // Uploads the results of writing top-ups into the watch ("order.update.for.write").
    void uploadRechargeStatus(const pf::Array& records);
};
