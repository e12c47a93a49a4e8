// What the smart band feature does for the others: the band module opened from the tab bar's watch item (the band
// cloud's sign-in first) and left for another tab, the user's band data set aside at sign-out and taken back at the
// same user's next sign-in, and the account's profile changes copied to the band cloud. The band feature puts its implementation into the environment when it
// registers (`pf::env().get<BandService>()`); until then nothing opens and a copy is done at once.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/value.h"

namespace Townpass {

// What the user sees while the module signs in, and when it could not.
inline constexpr const char* kWatchLoadingText = "正在初始化智能手表模块，请稍候...";
inline constexpr const char* kWatchLoginFailedText = "登录手表模块失败，请稍后重试。";

class BandService {
public:
    virtual ~BandService() = default;
    // Signs in to the band cloud for the module (at once when a band user is known) and runs `open` once signed in;
    // a failed sign-in is told to the user and opens nothing.
    virtual void openModule(std::function<void()> open) { (void)open; }
    // The user has gone to another tab: the band link's connection is reset and the module is no longer open.
    virtual void leaveModule() {}
    // The account user `userId` has signed in: that user's band data (kept since the user signed out) comes back.
    virtual void userSignedIn(const std::string& userId) { (void)userId; }
    // The account user `userId` signs out: the user's band data is set aside for the next sign-in, the band user
    // is forgotten and every band screen leaves the stacks, so the next user meets none of it.
    virtual void forgetUser(const std::string& userId) { (void)userId; }
    // The account's new avatar (the JPEG it uploaded) and new name, each sent to the band cloud. `done` runs once the
    // copy is made (at once when there is no band user); a name that got no answer from the band cloud does not run
    // it (the network toast shows).
    virtual void copyAvatar(const pf::Bytes& jpeg, std::function<void()> done) {
        (void)jpeg;
        if (done) done();
    }
    virtual void copyName(const std::string& name, std::function<void()> done) {
        (void)name;
        if (done) done();
    }
};

}  // namespace Townpass
