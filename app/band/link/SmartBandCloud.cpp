// The hub's calls to the band cloud (BandCloudMethods.h).
#include "app/band/link/SmartBandHandler.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/LoggedFields.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/net/url.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/net/http.h"
#include "platform/net/image_loader.h"

namespace Townpass::band {

// Turns requests for sign-in, server time, band binding and profile saving into dictionaries,
// reads the replies into typed results, and runs these calls for the hub. login stores the user
// record in the settings, and storedCloudUserID reads the id back from there, so the bind call
// depends on an earlier sign-in. requestServerTime leads into syncBindDataToServer, and both
// report through the same BindDone. The avatar upload goes its own way: it builds a multipart
// request by hand and sends it through a plain client, with the picture either handed in or
// fetched first.
pf::Dict BandSignIn::newData(const Request& r) { return pf::Dict{{"user_id", r.userId}, {"channel", r.channel}}; }

pf::Result<BandCloudUser> BandSignIn::parse(const Townpass::Reply& reply) {
    const JSON* record = reply.object("returnValue");
    // Without a record object the sign-in counts as an error, so login stores nothing and leaves
    // the present user as it was.
    if (!record) return replyError(name, "no user record");
    const pf::Value value = valueFromJSON(*record);
    return BandCloudUser{value.isDict() ? value.asDict() : pf::Dict{}};
}

pf::Dict BandServerTime::newData(const Request&) { return pf::Dict{}; }

pf::Result<BandServerTime::Reply> BandServerTime::parse(const Townpass::Reply& reply) {
    const auto text = reply.text("returnValue");
    // A missing or unreadable time is still a successful reply, with an empty time in it.
    // requestServerTime therefore carries on to the bind step instead of ending there.
    return Reply{text ? SmartBandHandler::getDateTimeFromStringForServer2(*text) : std::nullopt};
}

pf::Dict BandBindRecord::newData(const Request& r) {
    return pf::Dict{
        {"user_id", r.userId}, {"bounded_device_id", r.boundedDeviceId}, {"bounded_device_id2", r.boundedDeviceId2}};
}

pf::Result<BandBindRecord::Reply> BandBindRecord::parse(const Townpass::Reply& reply) {
    // The answer stays optional text: syncBindDataToServer needs its length as well as its number,
    // and reads a missing answer as a failed bind.
    return Reply{reply.text("returnValue")};
}

pf::Dict BandProfileUpdate::newData(const Request& r) { return r.profile; }

pf::Result<BandProfileSaved> BandProfileUpdate::parse(const Townpass::Reply& reply) {
    const auto success = reply.text("success");
    // Both spellings of success count: "true" and a non-zero number such as "1". "0" or a missing
    // member gives a result whose flag is false, not an error, so the caller must look at the
    // flag.
    return BandProfileSaved{success && (*success == "true" || pf::text::integerValue(*success) != 0)};
}

Parameters RemoveWatchCard::parameters(const Request& r) {
    // The user here is currentUserID(), not the band user id that the band calls above carry.
    return JSON{{"clazz", "CommonIdCardNo"}, {"uuid", UUIDFromVendor()}, {"userId", currentUserID()}, {"cardNo", r.cardNo}};
}

namespace {

// The most an avatar picture fetched from the account's address may weigh.
constexpr std::size_t kMaxAvatarBytes = 4 * 1024 * 1024;

// A client whose replies reach the caller as they came (no decoding, no loading indicator).
std::shared_ptr<pf::net::SessionClient> plainClient() { return pf::net::SessionClient::create({.hooked = false}); }

// multipart/form-data with one file part.
pf::Bytes multipartBody(const std::string& boundary, const std::string& field, const std::string& fileName,
                        const pf::Bytes& data) {
    // The blank line at the end closes the part's headers; the picture's bytes must start right
    // after it.
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                             "\"; filename=\"" + fileName + "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    // The leading line break belongs to the boundary, not to the picture, and the two closing
    // dashes mark the end of the whole body.
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    pf::Bytes body(head.begin(), head.end());
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

}  // namespace

// Reads the id from the record login saved, so it needs no loaded user object. It stays a
// pf::Value, in whatever type the record holds, and is a null value when there is no record or no
// "user_id" in it.
pf::Value SmartBandHandler::storedCloudUserID() {
    const pf::Value record = TownpassPlartform::setting(kSmartBandUserDataKey);
    if (!record.isDict()) return pf::Value();
    const auto& dict = record.asDict();
    const pf::Value* id = dict.find("user_id");
    return id ? *id : pf::Value();
}

void SmartBandHandler::login(SignInCompletion completion) {
    (void)call<BandSignIn>(
        {userIDForThirdParty(), pf::env().get<AppSettings>().bandChannel}, {},
        [completion](const CallResult<BandSignIn>& signedIn) {
            // A transport failure has run the common failure handler (the road's network toast); the sign-in ends
            // there.
            if (!signedIn && !signedIn.error().replied()) return;
            if (signedIn) {
                const pf::Value record(signedIn->record);
                // Saved first, because storedCloudUserID takes the id for later calls from this
                // setting.
                TownpassPlartform::saveSetting(kSmartBandUserDataKey, record);
                // A reference, so that a user created on the next line becomes the shared current
                // user. An existing user object is updated in place, and whoever holds it sees the
                // new values.
                auto& user = currentBandUser();
                if (!user) user = std::make_shared<SmartBandUser>();
                user->updateByDictionary(record);
                pf::log(loggedText(BandSignIn::name, "login responseObject-----------" + json(record)));
                user->save();
                // Posted after the save, and only while the user still has the default nick name.
                if (user->nickName == kDefaultBandNickName)
                    pf::NotificationCenter::defaultCenter().post(kModifyUserInfoNotification);
            }
            // A sign-in the cloud answered but refused also gets here, so the completion must
            // check the result before using it.
            if (completion) completion(signedIn);
        });
}

// First step of the bind exchange: it takes the cloud's time, then hands done on to
// syncBindDataToServer, which reports the outcome.
void SmartBandHandler::requestServerTime(BindDone done) {
    sequence_.check("SmartBandHandler::requestServerTime");
    // Taken before the call goes out, so that the time spent waiting can be added to the cloud's
    // time.
    const double sent = pf::env().clock().now();
    (void)call<BandServerTime>({}, {}, pf::weakly(this, [sent, done](SmartBandHandler& self,
                                                                      const CallResult<BandServerTime>& time) {
        if (!time) return;  // a transport failure: the pairing screen's own time-out ends the wait
        const auto elapsed = static_cast<std::int64_t>(pf::env().clock().now() - sent);
        // The whole seconds of the round trip are added to the time received. Sent at 1000.2 and
        // answered at 1002.9, elapsed is 2.7, cut to 2, so a server time of 5000 is kept as 5002.
        // An empty time counts as 0.
        self.lastServerTime = static_cast<std::uint32_t>(elapsed + static_cast<std::int64_t>(time->time.value_or(0)));
        self.syncBindDataToServer(done);
    }));
}

void SmartBandHandler::syncBindDataToServer(BindDone done) {
    sequence_.check("SmartBandHandler::syncBindDataToServer");
    // Copied now, so the address saved on success is the one the cloud was asked about, even if
    // currentMacAddress changes before the answer.
    const std::string address = currentMacAddress;
    (void)call<BandBindRecord>(
        {storedCloudUserID(), address, UUIDFromVendor()}, {},
        pf::weakly(this, [done, address](SmartBandHandler& self, const CallResult<BandBindRecord>& record) {
            if (!record && !record.error().replied()) return;  // a transport failure: nothing further
            const std::optional<std::string> answer = record ? record->answer : std::nullopt;
            if (!answer) {
                if (done) done(false, 0);
                return;
            }
            // An answer longer than one character shows this text and cannot end in success: "1"
            // is accepted below only at length one. For example, "12" shows the message, falls to
            // the default case and reports false.
            if (answer->size() > 1) loadMessage(kBandOfAnotherUserText);
            switch (pf::text::integerValue(*answer)) {
                case 0:
                    loadMessageAfterAlerts(kBoundToAnotherBandText);
                    if (done) done(false, 0);
                    return;
                case 1:
                    // Success needs the exact one-character answer and a loaded user to record the
                    // band on. If either is missing, the switch is left and done gets false.
                    if (answer->size() == 1 && self.curUser) {
                        // The band is recorded and saved before done runs, so the caller already
                        // finds it on the user.
                        self.curUser->lastSyncDevice = address;
                        self.curUser->save();
                        if (done) done(true, self.batteryLevel());
                        return;
                    }
                    break;
                default: break;
            }
            if (done) done(false, 0);
        }));
}

void SmartBandHandler::updateUserInfoToServerSuccess(std::function<void(const std::optional<BandProfileSaved>& reply)> block) {
    sequence_.check("SmartBandHandler::updateUserInfoToServerSuccess");
    const std::shared_ptr<SmartBandUser> user = curUser;
    // Without a user nothing is sent, and the block runs at once, before this method returns. It
    // gets the same empty reply as after a failed call.
    if (!user) {
        if (block) block(std::nullopt);
        return;
    }
    (void)call<BandProfileUpdate>({user->toServerParams()}, {}, [block](const CallResult<BandProfileUpdate>& reply) {
        // After a transport failure (the road showed the network toast) the caller hears of it with no reply.
        if (block) block(reply ? std::optional<BandProfileSaved>(*reply) : std::nullopt);
    });
}

std::string SmartBandHandler::userAvatarName() const {
    // The name is derived from the stored avatar address, so it stays the same until that address
    // changes.
    return MD5Digest(TownpassPlartform::setting(perUserKey(kAvatarPicKey)));
}

std::string SmartBandHandler::getUserAvaterUrlWithId(const std::string& userId) {
    // The address names the band user: it goes to the band cloud over https only, as every other call does.
    const std::string base = TownpassPlartform::setting(kSmartBandServerKey);
    // An empty text means there is no usable address; callers must be ready for it.
    if (!pf::net::isHttpsAddress(base)) return {};
    return base + "/UserAvatarDownloadController?action=ad&user_uid=" + userId +
           "&user_local_cached_avatar=&enforceDawnload=0";
}

// Sends the picture passed in or, failing that, the one at the stored avatar address. Both ways
// end in the upload lambda below, and each outcome, early exits included, reaches done if it is
// set.
void SmartBandHandler::uploadUserAvatarDone(std::function<void(bool ok)> done, std::optional<pf::Bytes> picData) {
    sequence_.check("SmartBandHandler::uploadUserAvatarDone");
    const std::shared_ptr<SmartBandUser> user = curUser;
    if (!user) {
        if (done) done(false);
        return;
    }
    const std::string url = TownpassPlartform::setting(kSmartBandServerKey) +
                            "/UserAvatarUploadController?user_uid=" + std::to_string(user->userID) +
                            "&file_name=" + userAvatarName();
    // The same name goes into the address and into the file part of the body.
    const std::string fileName = userAvatarName();
    // Made directly, not through the request builder: the operator's session cookie goes to the operator only,
    // and the band cloud's keys are not part of this request.
    // Once the band cloud holds the new picture, what the application kept of the old one at the avatar's address
    // (the same for every picture of the user) is forgotten: the menu and the ranking fetch the new one.
    const std::string shown = getUserAvaterUrlWithId(std::to_string(user->userID));
    // Captures by value, because on the fetch path it runs after this method has returned.
    auto upload = [url, fileName, done, shown](const pf::Bytes& picture) {
        // The header and the body must carry the same boundary, or the receiver cannot find the
        // file part; hence one constant for both.
        static constexpr const char* kBoundary = "Boundary+0xTownpassAvatar";
        pf::net::Request request;
        request.method = "POST";
        request.url = url;
        Network::applyRequestLimits(request);
        request.setHeader("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
        request.body = multipartBody(kBoundary, "uploadedfile", fileName, picture);
        auto task = plainClient()->dataTask(std::move(request), [done, shown](const pf::net::DataResult& result) {
            if (!result) pf::log("avatar upload failed: " + result.error().description());
            // The image loader is reached through the main thread, while done is called straight
            // from the task's callback. A caller that touches views in done has to see to its own
            // thread.
            if (result) pf::dispatchMain([shown] { pf::net::ImageLoader::shared().forget(shown); });
            if (done) done(result.ok());
        });
        task->resume();
    };
    // A picture that is present but empty is treated like none, and the stored address is tried
    // instead.
    if (picData && !picData->empty()) return upload(*picData);
    // Without a picture: the one at the account's stored avatar address.
    const std::string stored = TownpassPlartform::setting(perUserKey(kAvatarPicKey));
    if (stored.empty()) {
        if (done) done(false);
        return;
    }
    pf::net::Request fetch;
    fetch.url = checkURLStringForString(stored);
    fetch.secretBearing = false;  // a picture of the operator's picture server
    Network::applyRequestLimits(fetch);
    // The limit is 4 * 1024 * 1024 = 4194304 bytes, and it is set on this fetch only, not on the
    // upload.
    fetch.maxReplyBytes = kMaxAvatarBytes;
    auto task = plainClient()->dataTask(std::move(fetch), [upload, done](const pf::net::DataResult& result) {
        if (!result) pf::log("avatar picture not fetched: " + result.error().description());
        const nlohmann::ordered_json* body = result ? result->object.get() : nullptr;
        // The picture arrives as a binary value inside the result's object. A failed fetch, a
        // reply that was read as something other than binary, and an empty one all end here, so no
        // such body is uploaded.
        if (!body || !body->is_binary() || body->get_binary().empty()) {
            if (done) done(false);
            return;
        }
        upload(pf::Bytes(body->get_binary().begin(), body->get_binary().end()));
    });
    task->resume();
}

}  // namespace Townpass::band
