// The band hub: one shared instance that the band screens, the watch top-up and the application shell use.
// The command procedures, the cloud sync and the screens fill it in; the shell needs only what is here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Network.h"
#include "app/band/link/BTLECentralController.h"
#include "app/band/link/CmdItem.h"
#include "platform/foundation/value.h"

// "SmartBandNumKey" + user id: the number of the city card inside the watch.
inline const Townpass::SettingKey<std::string> kSmartBandNumKey{"SmartBandNumKey"};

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

    // The band link, made on first use and kept for the life of the environment. Any thread.
    std::shared_ptr<BTLECentralController> bleManager();

    // Bluetooth became powered on while a user is signed in.
    void prepare();
    // Every tab selection.
    void resetConnection();

    // Signs in to the band server for the signed-in user; the completion runs on the main queue.
    void login(std::function<void(bool success, const Townpass::Reply& reply)> completion);
    // Uploads the results of writing top-ups into the watch ("order.update.for.write").
    void uploadRechargeStatus(const pf::Array& records);

private:
    std::mutex bleMutex_;
    std::shared_ptr<BTLECentralController> bleManager_;
};

// Hands a command to the hub's band link, at the head of the queue when immediate. A command the link refuses
// (it is not ready) ends without a completion.
void sendCmd(const CmdItemPtr& item, bool Immdeiate);
