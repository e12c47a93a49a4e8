/*
 * Answers a client's account requests (sign-in, bank of bound cards, balances, addresses) out of
 * memory. install() registers a handler per method name; it calls State::handle, which does the
 * work under one mutex and returns a Reply, and after a method that may write, the handler runs
 * the change callback with the mutex released. That callback can then call state() for a Json
 * snapshot, which restore() checks in full before putting it in place. Passwords are held as
 * salted hashes and sessions as digests. The remaining public methods let the program set up or
 * look into the same shared State.
 */
#include "sandbox/account_service.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/foundation/text.h"
#include "sandbox/host/http_host.h"
#include "sandbox/state_file.h"
#include "sandbox/time_source.h"

namespace sandbox {
namespace {

// Card numbers are compared through this, so "ab12" and "AB12" are the same card. The cast to
// unsigned char is needed because toupper is undefined for a negative char.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Eleven ASCII digits exactly, with no spaces or country prefix. Only the two code-requesting
// methods check this; later steps look the phone up in `codes` or `phones` instead.
bool isPhone(const std::string& text) {
    return text.size() == 11 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A refusal that carries its code alone: the handset words it itself.
Reply bare(const char* result) {
    Reply reply;
    reply.body = Json{{"result", result}};
    return reply;
}

// The methods that only read the accounts.
bool reads(const std::string& method) {
    // The installed handler runs the change callback for each method not named here. A new method
    // that alters kept state must stay out of this list, or its change goes unreported; one that
    // only reads belongs in it, or each call to it reports a change.
    return method == "user.ck.security.code" || method == "user.info" || method == "user.card.list" ||
           method == "card.bal.query" || method == "card.trade.log.query" || method == "user.address.list" ||
           method == "user.get.default.addr";
}

Reply notSignedIn() { return Reply::failure("ERR_AUTH", "登录已过期，请重新登录"); }
Reply otherUser() { return Reply::failure("EC7", "无权访问其他用户的数据"); }
// The outcome sits inside a successful reply, so a caller has to look at "result" within
// "quyResult" and not at the envelope.
Reply quyResult(const char* code, const char* message) {
    return Reply::ok(Json{{"quyResult", Json{{"result", code}, {"resultMsg", message}}}});
}

// A password as kept: PBKDF2-HMAC-SHA256 of it with a random salt of its own (hexadecimal texts), never the password.
struct KeptPassword {
    // The number of rounds is not written beside the hash. Changing it makes passwords from an
    // already written state stop matching, since matches() would derive a different hash.
    static constexpr int kRounds = 10000;
    std::string salt, hash;

    // The salt is drawn first because the hash depends on it. Its hexadecimal text itself is fed
    // to the derivation, not the bytes it spells, and matches() does the same with the kept text.
    static KeptPassword of(std::string_view password) {
        KeptPassword kept{detail::randomHex(16), {}};
        kept.hash = hashed(password, kept.salt);
        return kept;
    }
    // Derives the candidate's hash with the kept salt and compares the hexadecimal texts in a time
    // that does not depend on where they differ.
    bool matches(std::string_view candidate) const {
        return pf::crypto::equalInConstantTime(hashed(candidate, salt), hash);
    }
    static std::string hashed(std::string_view password, std::string_view salt) {
        return pf::crypto::hex(pf::crypto::pbkdf2Sha256(password, salt, kRounds));
    }
};

// Built as an aggregate by position in user.add.card and issueCard, so inserting or reordering
// members here silently shifts the values those two pass.
struct Card {
    std::string cardNo, alias, trueName, idNo;
    bool isDefault = false;
    std::string epurse, account;
    KeptPassword password;  // the card account password
    // A card whose purse the operator knew before it was bound: its own records (newest first) instead of made-up
    // ones.
    bool keepsRecords = false;
    // Objects whose members are texts, which cardFromState insists on. creditEpurse inserts at the
    // front to keep the newest first, and card.trade.log.query pages through them by index.
    std::vector<Json> records;
};

// `id` repeats the record's "id" so that lookups need not go through Json; the two have to stay
// equal, since the kept state holds the record alone and the id is read back from it.
struct Address {
    std::string id;
    Json record;  // the fields as the client saved them, "id" included
};

// mainCard holds the number of one of `cards`, or is empty. It is stored as a number and not a
// pointer because the vector moves its elements as cards come and go.
struct User {
    std::string id, phone, userName, trueName, avatarPic, mainCard;
    std::string avatar;  // the picture uploaded (a JPEG), served at avatarPic
    KeptPassword password;
    std::vector<Card> cards;
    std::vector<Address> addresses;
};

// The leisure set a card carries (the tourism annual card, function "08").
struct TourismSet {
    // Sets live in a map apart from the cards, so one can be given before its card is bound.
    std::string groupId, groupName, endDate, residue;
};
// By card number.
using TourismSets = std::map<std::string, TourismSet>;

// Both shapes carry the same members. Without a set they are empty texts, "openStatus" "0" and an
// empty function list, so the client finds the same fields either way.
Json cardJson(const Card& card, const TourismSets& tourism) {
    auto set = tourism.find(card.cardNo);
    if (set == tourism.end())
        return Json{{"cardNo", card.cardNo},     {"alias", card.alias},       {"openStatus", "0"},
                    {"groupName", ""},           {"groupId", ""},             {"endDate", ""},
                    {"residueCount", ""},        {"isDefault", card.isDefault ? "1" : "0"},
                    {"userCardOpenFunDtlList", Json::array()}};
    const TourismSet& t = set->second;
    return Json{{"cardNo", card.cardNo},
                {"alias", card.alias},
                {"openStatus", "1"},
                {"groupName", t.groupName},
                {"groupId", t.groupId},
                {"endDate", t.endDate},
                {"residueCount", t.residue},
                {"isDefault", card.isDefault ? "1" : "0"},
                {"userCardOpenFunDtlList",
                 Json::array({{{"funCode", "08"}, {"funName", "旅游年卡"}, {"balanceType", ""}, {"residue", t.residue},
                               {"endDate", t.endDate}, {"openStatus", "1"}}})}};
}

// The order is that of binding, since new cards are appended to the vector.
Json cardList(const User& user, const TourismSets& tourism) {
    Json list = Json::array();
    for (const auto& card : user.cards) list.push_back(cardJson(card, tourism));
    return list;
}

// Record `index` (0 the newest) of a card's list of `queryType`, made on the day `index % 28 + 1` days before `now`
// (seconds since 1970): all within the last month.
Json record(const Card& card, const std::string& queryType, int index, double now) {
    // Every third record is a top-up: indexes 2, 5, 8 and so on. The record depends only on the
    // card, type, index and `now`, so asking for a page again on the same day gives the same one.
    // Index 5, for example, is a top-up of 50.05 at 08:05, six days back.
    const bool topUp = index % 3 == 2;
    char time[32];
    // The index also sets the minute, wrapping at 60 so that the time stays a valid one: index 61
    // gives 08:01.
    std::snprintf(time, sizeof time, "%s 08:%02d:00", TimeSource::dayOf(now - (index % 28 + 1) * 86400.0).c_str(),
                  index % 60);
    char money[16];
    // The index modulo 100 fills the decimals, so amounts run from 2.00 to 2.99 for spending and
    // 50.00 to 50.99 for top-ups.
    std::snprintf(money, sizeof money, "%d.%02d", topUp ? 50 : 2, index % 100);
    Json r{{"tradeType", topUp ? "2" : "1"}, {"tradeTime", time}, {"tradeMoney", money}, {"cardNo", card.cardNo}};
    // The serial number and the top-up's type and status exist on top-ups alone; index 5 is given
    // "TS100005".
    if (topUp) {
        r["tradeUnit"] = queryType == "2" ? "鸿储充值" : "网点充值";
        r["traderSerialNum"] = "TS" + std::to_string(100000 + index);
        r["topupType"] = "现金充值";
        r["topupStatus"] = "成功";
    } else {
        // Where index % 4 is 1 and the record is spending, the unit is left empty (indexes 1, 9
        // and 13, but not 5, a top-up), so lists also contain records without a place.
        r["tradeUnit"] = index % 4 == 1 ? "" : (queryType == "2" ? "鸿储消费" : "公交28路");
    }
    return r;
}

// Kept state: every member a text unless said otherwise, a missing or mistyped one refuses the whole. A password
// is kept as "passwordSalt" and "passwordHash"; an entry with a clear "password" is refused.
Json cardState(const Card& card) {
    // The names and kinds here have to match what cardFromState reads: booleans for "isDefault"
    // and "keepsRecords", an array for "records", texts for the rest. A mismatch makes restore()
    // refuse the state.
    return Json{{"cardNo", card.cardNo},
                {"alias", card.alias},
                {"trueName", card.trueName},
                {"idNo", card.idNo},
                {"isDefault", card.isDefault},
                {"epurse", card.epurse},
                {"account", card.account},
                {"passwordSalt", card.password.salt},
                {"passwordHash", card.password.hash},
                {"keepsRecords", card.keepsRecords},
                {"records", card.records}};
}

// The picture goes through base64 because Json texts must be UTF-8 and a JPEG's bytes are not. Of
// an address the record alone is written, as it already holds the id.
Json userState(const User& user) {
    Json cards = Json::array();
    for (const auto& card : user.cards) cards.push_back(cardState(card));
    Json addresses = Json::array();
    for (const auto& address : user.addresses) addresses.push_back(address.record);
    return Json{{"id", user.id},
                {"phone", user.phone},
                {"passwordSalt", user.password.salt},
                {"passwordHash", user.password.hash},
                {"userName", user.userName},
                {"trueName", user.trueName},
                {"avatarPic", user.avatarPic},
                {"avatar", pf::crypto::base64Encode(std::string_view(user.avatar))},
                {"mainCard", user.mainCard},
                {"cards", std::move(cards)},
                {"addresses", std::move(addresses)}};
}

// Reads back what cardState wrote, giving a card or nothing, never a half-filled one. A refusal
// here passes up through userFromState and makes restore() refuse the whole state.
std::optional<Card> cardFromState(const Json& state) {
    Card card;
    if (!readTexts(state, {{"cardNo", &card.cardNo}, {"alias", &card.alias}, {"trueName", &card.trueName},
                        {"idNo", &card.idNo}, {"epurse", &card.epurse}, {"account", &card.account},
                        {"passwordSalt", &card.password.salt}, {"passwordHash", &card.password.hash}}) ||
        state.contains("password"))
        return std::nullopt;
    // This flag is required and has to be a real boolean; a text such as "1" is refused.
    auto flag = state.find("isDefault");
    if (flag == state.end() || !flag->is_boolean()) return std::nullopt;
    card.isDefault = flag->get<bool>();
    // Its own records: absent in a file from before they were kept.
    if (auto keeps = state.find("keepsRecords"); keeps != state.end()) {
        // When the member is absent keepsRecords stays false, so the card goes on with generated
        // records; a member of the wrong kind is still refused.
        if (!keeps->is_boolean()) return std::nullopt;
        card.keepsRecords = keeps->get<bool>();
    }
    if (auto records = state.find("records"); records != state.end()) {
        if (!records->is_array()) return std::nullopt;
        // Each record is checked down to its members, since the trade log later hands it to the
        // client just as it stands.
        for (const auto& record : *records) {
            if (!record.is_object()) return std::nullopt;
            for (const auto& [name, value] : record.items())
                if (!value.is_string()) return std::nullopt;
            card.records.push_back(record);
        }
    }
    return card;
}

// Reads back what userState wrote. One bad card or address refuses the user, so that no account
// comes back with a part missing.
std::optional<User> userFromState(const Json& state) {
    User user;
    if (!readTexts(state, {{"id", &user.id}, {"phone", &user.phone}, {"passwordSalt", &user.password.salt},
                        {"passwordHash", &user.password.hash}, {"userName", &user.userName},
                        {"trueName", &user.trueName}, {"avatarPic", &user.avatarPic}, {"mainCard", &user.mainCard}}) ||
        state.contains("password"))
        return std::nullopt;
    // The avatar's picture: absent in a file from before it was kept.
    if (auto avatar = state.find("avatar"); avatar != state.end()) {
        // A text that is not base64 refuses the user; an absent member leaves the avatar empty,
        // and restore() then serves no picture for that user.
        if (!avatar->is_string()) return std::nullopt;
        auto bytes = pf::crypto::base64Decode(avatar->get<std::string>());
        if (!bytes) return std::nullopt;
        user.avatar.assign(bytes->begin(), bytes->end());
    }
    // Both lists must be there, even if empty: a missing one is taken for a damaged state and not
    // for a user without cards or addresses.
    auto cards = state.find("cards");
    auto addresses = state.find("addresses");
    if (cards == state.end() || !cards->is_array() || addresses == state.end() || !addresses->is_array())
        return std::nullopt;
    for (const auto& entry : *cards) {
        auto card = cardFromState(entry);
        if (!card) return std::nullopt;
        user.cards.push_back(std::move(*card));
    }
    for (const auto& record : *addresses) {
        if (!record.is_object()) return std::nullopt;
        // The id is taken out of the record, which is then kept whole, so the copy in Address and
        // the one in the record agree from the start.
        auto id = record.find("id");
        if (id == record.end() || !id->is_string()) return std::nullopt;
        for (const auto& [name, value] : record.items())
            if (!value.is_string()) return std::nullopt;
        user.addresses.push_back(Address{id->get<std::string>(), record});
    }
    return user;
}

// A map of texts to texts; none when `state` is not an object of texts.
std::optional<std::map<std::string, std::string>> textMap(const Json& state) {
    // Used for the session digests and the codes. One value that is not a text refuses the whole
    // map.
    if (!state.is_object()) return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : state.items()) {
        if (!value.is_string()) return std::nullopt;
        map[key] = value.get<std::string>();
    }
    return map;
}

// Gives an integer from 1 to 1,000,000,000, else nothing. The value is read as a long long and
// checked before it is narrowed, so a number too large for an int is refused and not cut down to
// some other one.
std::optional<int> positive(const Json& state, const char* name) {
    auto it = state.find(name);
    if (it == state.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < 1 || value > 1'000'000'000) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// Held by shared_ptr, as the installed handlers keep it too. Apart from handle(), which locks
// `mutex` itself, the functions that touch the maps expect the caller to hold the lock; calling
// handle() with it held would lock a non-recursive mutex twice.
struct AccountService::State {
    TourismSets tourism;
    // Null until install() and not owned, so the server has to outlive a later restore(), which
    // serves avatars through it.
    SealedServer* server = nullptr;  // serves the avatars
    Options options;
    mutable std::mutex mutex;
    // Copied out under the lock and called after it is released. It will typically want state(),
    // which takes the same mutex.
    std::function<void()> changed;
    std::map<std::string, User> users;              // by id
    std::map<std::string, std::string> phones;      // phone -> id
    // Looked up through tokenDigest, so neither memory nor the written state holds a session id
    // itself. Several sessions may belong to one user.
    std::map<std::string, std::string> sessions;    // digest of the session id -> signed-in user id
    std::map<std::string, std::string> codes;       // phone -> code on record
    // The next ids to give out. They go into the state with the users, so that an id is not given
    // out twice after a restore.
    int nextUser = 10001;
    int nextAddress = 1;
    int nextIssued = 1;  // the serial of the next card issued

    // The caller holds the lock and has made sure the phone is not yet registered: a second user
    // with it would take over the entry in `phones`, leaving the first reachable by id alone. The
    // user name starts out as the phone.
    std::string addUserLocked(const std::string& phone, const std::string& password, const std::string& trueName) {
        User user;
        user.id = std::to_string(nextUser++);
        user.phone = phone;
        user.password = KeptPassword::of(password);
        user.userName = phone;
        user.trueName = trueName;
        phones[phone] = user.id;
        // Copied before the move, because user.id can no longer be relied on once the user has
        // gone into the map, and the id is both the key and the result.
        std::string id = user.id;
        users.emplace(id, std::move(user));
        return id;
    }

    // The session's user when it is the one the request names (`claimed`; "" names nobody and is not checked).
    User* userFor(const Received& r, const std::string& claimed, Reply& refusal) {
        // On refusal it fills `refusal` and returns null, and the caller returns that reply. The
        // pointer refers into `users`, so it is good only while the lock is held.
        auto session = sessions.find(tokenDigest(r.sessionId));
        if (session == sessions.end()) {
            refusal = notSignedIn();
            return nullptr;
        }
        if (!claimed.empty() && claimed != session->second) {
            refusal = otherUser();
            return nullptr;
        }
        // at() finds the user because login stores the id of an existing one, restore() refuses
        // sessions of unknown users, and no code here removes users. Adding a way to delete a user
        // means ending that user's sessions too.
        return &users.at(session->second);
    }

    // Null when the user has no such card. The pointer refers into the vector, so it must not be
    // used after a card is added or removed.
    static Card* cardOf(User& user, const std::string& cardNo) {
        for (auto& card : user.cards)
            if (upper(card.cardNo) == upper(cardNo)) return &card;
        return nullptr;
    }

    // Decides `keepsRecords` at binding: a card listed in the options has a history of its own,
    // which starts empty here, and another card gets generated records.
    bool knownBeforeBinding(const std::string& cardNo) const {
        for (const auto& [number, balance] : options.knownEpurseBalances)
            if (upper(number) == upper(cardNo)) return true;
        return false;
    }
    // Seconds since 1970 now.
    double now() const { return options.now ? options.now() : TimeSource().now(); }
    // Now, in the city's zone as `format` writes it.
    std::string nowText(const char* format) const { return TimeSource::cityText(now(), format); }

    // The e-purse balance a card is bound with: the one known of it, else the usual one.
    std::string knownEpurse(const std::string& cardNo) const {
        // The first entry that matches wins, compared without regard to case as in
        // knownBeforeBinding, so both give the same verdict on a card.
        for (const auto& [number, balance] : options.knownEpurseBalances)
            if (upper(number) == upper(cardNo)) return balance;
        return options.epurseBalance;
    }

    // Searches across the users, for top-ups that name a card and no user. Both ways of binding
    // ask cardTaken first, which keeps a card from being bound twice.
    Card* boundCard(const std::string& cardNo) {
        for (auto& [id, user] : users)
            if (Card* card = cardOf(user, cardNo)) return card;
        return nullptr;
    }

    bool cardTaken(const std::string& cardNo) const {
        for (const auto& [id, user] : users)
            for (const auto& card : user.cards)
                if (upper(card.cardNo) == upper(cardNo)) return true;
        return false;
    }

    // The code check shared by verification, registration and reset; none when the code is good.
    std::optional<Reply> codeRefusal(const std::string& phone, const std::string& code) const {
        // "P4" means no code was requested for the phone, "P6" that the code differs. The check
        // does not use the code up; registration and reset erase it themselves once they go ahead.
        auto it = codes.find(phone);
        if (it == codes.end()) return bare("P4");
        if (it->second != code) return bare("P6");
        return std::nullopt;
    }

    Reply handle(const std::string& method, const Received& r);
};

Reply AccountService::State::handle(const std::string& method, const Received& r) {
    // Held for the whole request, which keeps the User and Card pointers from the helpers valid
    // throughout and makes each check and the change after it one step for other threads.
    std::lock_guard lock(mutex);
    Reply refusal;

    if (method == "user.register.security.code" || method == "user.pwd.sms") {
        const std::string phone = parameter(r, "str");
        // The two methods want opposite things: registration needs a phone not yet known, a
        // password reset one that is. Both are settled before a code is recorded, so a refused
        // request leaves an earlier code as it was.
        if (!isPhone(phone)) return bare("P3");
        const bool known = phones.count(phone) != 0;
        if (method == "user.register.security.code" && known) return bare("EC0");
        if (method == "user.pwd.sms" && !known) return Reply::failure("EC5", "手机号不存在");
        // The code comes from the options and is only put on record, replacing one already there;
        // issuedCode() reads it back.
        codes[phone] = options.smsCode;
        return Reply::ok();
    }
    if (method == "user.ck.security.code") {
        // The code stays on record after a good check, since the registration or reset that
        // follows sends it again and has it checked again.
        if (auto refused = codeRefusal(parameter(r, "phoneNo"), parameter(r, "securityCode"))) return *refused;
        return Reply::ok();
    }
    if (method == "user.register") {
        const std::string phone = parameter(r, "phoneNo");
        if (auto refused = codeRefusal(phone, parameter(r, "securityCode"))) return *refused;
        // Checked again here because the phone may have been registered between the request for
        // the code and now, for instance through addUser.
        if (phones.count(phone)) return Reply::failure("EC0", "手机号已经存在，请登录");
        const std::string password = parameter(r, "password");
        // The length is counted in bytes, 6 and 16 included, so a character outside ASCII counts
        // more than once.
        if (password.size() < 6 || password.size() > 16) return Reply::failure("EC3", "密码长度不符合要求");
        // The code is used up only after the last check has passed, so a client refused for its
        // password can try again with the same code.
        codes.erase(phone);
        addUserLocked(phone, password, {});
        return Reply::ok();
    }
    if (method == "user.login") {
        auto known = phones.find(parameter(r, "phoneNo"));
        // An unknown phone ("EC5") and a wrong password ("EC2") come back inside a successful
        // envelope, unlike most refusals here, which use Reply::failure.
        if (known == phones.end()) return Reply::ok(Json{{"result", "EC5"}});
        User& user = users.at(known->second);
        if (!user.password.matches(parameter(r, "password"))) return Reply::ok(Json{{"result", "EC2"}});
        // Ties the session id the client sent to this user. Signing in again on the same session
        // replaces the user it stands for; the user's other sessions stay as they are.
        sessions[tokenDigest(r.sessionId)] = user.id;
        Json userObj{{"id", user.id},         {"userName", user.userName}, {"cardNo", user.mainCard},
                     {"avatarPic", user.avatarPic}, {"trueName", user.trueName}, {"sex", "1"},
                     {"idNo", ""},            {"wechatId", ""},            {"address", ""}};
        return Reply::ok(Json{{"result", "OK"},
                              {"userObj", std::move(userObj)},
                              {"userCardLst", cardList(user, tourism)},
                              {"userBuyProdIdLst", Json::array()}});
    }
    if (method == "user.pwd.reset") {
        const std::string phone = parameter(r, "phoneNo");
        if (auto refused = codeRefusal(phone, parameter(r, "securityCode"))) return *refused;
        // A code on record does not prove that the phone is registered, as one requested for
        // registration is on record too, so the phone is looked up again.
        auto known = phones.find(phone);
        if (known == phones.end()) return Reply::failure("EC5", "手机号不存在");
        codes.erase(phone);
        users.at(known->second).password = KeptPassword::of(parameter(r, "newPwd"));
        return Reply::ok();
    }

    // Everything below needs the session's user.
    if (method == "user.logout") {
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        // Ends this session alone; the same user's sessions under other ids go on.
        sessions.erase(tokenDigest(r.sessionId));
        return Reply::ok();
    }
    if (method == "user.info") {
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        return Reply::ok(Json{{"userName", user->userName}, {"cardNo", user->mainCard}, {"trueName", user->trueName}});
    }
    if (method == "user.pwd.change") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        // The session is not enough to change a password: the old one has to match as well.
        if (!user->password.matches(parameter(r, "oldPwd"))) return Reply::failure("EC2", "原密码错误");
        user->password = KeptPassword::of(parameter(r, "newPwd"));
        return Reply::ok();
    }
    if (method == "user.update.truename") {
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        user->trueName = parameter(r, "str");
        return Reply::ok();
    }
    if (method == "user.update.avatar2") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        // Takes exactly one part of at least three bytes that starts with FF D8, the marker that
        // opens a JPEG. The casts matter where char is signed, since 0xFF would otherwise compare
        // as -1.
        if (r.parts.size() != 1 || r.parts[0].size() < 3 || static_cast<unsigned char>(r.parts[0][0]) != 0xFF ||
            static_cast<unsigned char>(r.parts[0][1]) != 0xD8)
            return Reply::failure("EC4", "头像不是JPEG图片");
        // The address is made from the user's id alone, so a new picture takes the place of the
        // old one at the same address: user 10001 has "avatar/10001.jpg".
        user->avatarPic = "avatar/" + user->id + ".jpg";
        // The bytes are kept so that state() can write them and restore() serve them again.
        // Serving them now is left to the handler in install(), which has the server at hand.
        user->avatar = r.parts[0];
        return Reply::ok(Json{{"avatarUrl", user->avatarPic}});
    }
    if (method == "user.card.list") {
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        return Reply::ok(Json{{"userCardLst", cardList(*user, tourism)}});
    }
    if (method == "user.add.card") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        const std::string cardNo = parameter(r, "cardNo");
        if (cardNo.empty()) return Reply::failure("EC6", "卡号不能为空");
        // Looks at all users, not just this one, and comes before the card is built, so a refusal
        // changes nothing.
        if (cardTaken(cardNo)) return Reply::failure("EC3", "该卡已被绑定");
        // The values follow the order of Card's members. The balances and the card password come
        // from the options and not from the request; `records` is left out and starts empty.
        Card card{cardNo,
                  parameter(r, "alias"),
                  parameter(r, "trueName"),
                  parameter(r, "idNo"),
                  parameter(r, "defaultFlag") == "1",
                  knownEpurse(cardNo),
                  options.accountBalance,
                  KeptPassword::of(options.cardPassword),
                  knownBeforeBinding(cardNo)};
        // The old flags are cleared before the new card is added, so the new one ends up as the
        // only default. Without the flag, mainCard and the other cards stay as they are.
        if (card.isDefault) {
            for (auto& other : user->cards) other.isDefault = false;
            user->mainCard = cardNo;
        }
        // Filled from a card only while empty, so a name set earlier through registration data or
        // user.update.truename is not overwritten.
        if (user->trueName.empty()) user->trueName = card.trueName;
        user->cards.push_back(std::move(card));
        return Reply::ok(Json{{"userCardLst", cardList(*user, tourism)}});
    }
    if (method == "user.edit.card") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        Card* card = cardOf(*user, parameter(r, "cardNo"));
        if (!card) return Reply::failure("EC8", "该卡未绑定");
        card->alias = parameter(r, "alias");
        return Reply::ok();
    }
    if (method == "user.del.any.card") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        const std::string cardNo = parameter(r, "cardNo");
        if (!cardOf(*user, cardNo)) return Reply::failure("EC8", "该卡未绑定");
        // Compares as cardOf did, so the card found by the check above is the one removed,
        // whatever the case of the number in the request.
        std::erase_if(user->cards, [&](const Card& c) { return upper(c.cardNo) == upper(cardNo); });
        // If the main card was the one removed, the earliest bound card left takes its place, or
        // an empty text when none is left.
        if (upper(user->mainCard) == upper(cardNo)) user->mainCard = user->cards.empty() ? "" : user->cards[0].cardNo;
        return Reply::ok();
    }
    if (method == "card.bal.query") {
        // The query's own result carries refusals: the envelope stays "OK", as the card server answers.
        auto session = sessions.find(tokenDigest(r.sessionId));
        // Checked by hand with the same rule as userFor, which would give a failed envelope where
        // this method needs a quyResult.
        const std::string claimed = parameter(r, "userId");
        if (session == sessions.end() || (!claimed.empty() && claimed != session->second))
            return quyResult("2001", "该卡未绑定到当前用户");
        Card* card = cardOf(users.at(session->second), parameter(r, "cardNo"));
        if (!card) return quyResult("2001", "该卡未绑定到当前用户");
        const std::string type = parameter(r, "quyType");
        // Only type "2", the account balance, asks for the card password; type "1", the e-purse,
        // needs none. A type other than these two is refused on the next line.
        if (type == "2" && !card->password.matches(parameter(r, "pwd"))) return quyResult("3001", "鸿储密码错误");
        if (type != "1" && type != "2") return quyResult("2002", "查询类型错误");
        return Reply::ok(Json{{"quyResult", Json{{"result", "1000"}, {"resultMsg", "查询成功"}}},
                              {"balance", type == "1" ? card->epurse : card->account},
                              {"quyTime", nowText("%Y-%m-%d %H:%M:%S")}});
    }
    if (method == "card.trade.log.query") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        Card* card = cardOf(*user, parameter(r, "cardNo"));
        if (!card) return Reply::failure("EC8", "该卡未绑定");
        const std::string type = parameter(r, "queryType");
        const std::string pageText = parameter(r, "pageNo");
        int page = 0;
        // from_chars is checked on both counts: `ec` catches a text without a number or one too
        // large for an int, `end` catches trailing characters, as in "2x".
        auto [end, ec] = std::from_chars(pageText.data(), pageText.data() + pageText.size(), page);
        Json list = Json::array();
        // A bad page or type is not refused: the block is skipped and the reply carries an empty
        // list, just as for a page beyond the last record.
        if (ec == std::errc() && end == pageText.data() + pageText.size() && page >= 1 && (type == "1" || type == "2")) {
            // Pages count from 1 and records from 0: page 1 starts at record 0, page 2 at record
            // kPageSize.
            const long first = static_cast<long>(page - 1) * kPageSize;
            if (card->keepsRecords) {
                // The e-purse's own records; its account has none.
                const long count = type == "1" ? static_cast<long>(card->records.size()) : 0;
                // Stops at the page's end or the list's, whichever comes first, so the last page
                // may be short and later ones are empty.
                for (long i = first; i < first + kPageSize && i < count; ++i)
                    list.push_back(card->records[static_cast<std::size_t>(i)]);
            } else {
                // Read once for the page, so that its records count their days back from the same
                // moment even if midnight passes meanwhile.
                const double asked = now();
                for (long i = first; i < first + kPageSize && i < options.recordsPerList; ++i)
                    list.push_back(record(*card, type, static_cast<int>(i), asked));
            }
        }
        return Reply::ok(Json{{"transLogDtlLst", std::move(list)}});
    }
    if (method == "user.change.acc.pwd") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        Card* card = cardOf(*user, parameter(r, "cardNo"));
        if (!card) return Reply::failure("EC8", "该卡未绑定");
        // The old password is checked first, then that the new one is not empty and was typed the
        // same twice; nothing changes until all of it holds.
        if (!card->password.matches(parameter(r, "oldPwd"))) return Reply::failure("EC2", "原密码错误");
        if (parameter(r, "newPwd").empty() || parameter(r, "newPwd") != parameter(r, "reNewPwd"))
            return Reply::failure("EC3", "两次输入的新密码不一致");
        card->password = KeptPassword::of(parameter(r, "newPwd"));
        return Reply::ok();
    }
    if (method == "user.address.list") {
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        // Each address with what delivery to it costs, as the default address's reply has it.
        Json list = Json::array();
        for (const auto& address : user->addresses) {
            // Works on a copy, so the postage goes into the reply and not into the kept address. A
            // record with a postage of its own, as addAddress can give it, keeps that.
            Json record = address.record;
            if (!record.contains("postage")) record["postage"] = options.postage;
            list.push_back(std::move(record));
        }
        return Reply::ok(Json{{"userAddrLst", std::move(list)}});
    }
    if (method == "user.get.default.addr") {
        // The address marked default, with what delivery to it costs; an empty "msg" when none is.
        User* user = userFor(r, parameter(r, "id"), refusal);
        if (!user) return refusal;
        for (const auto& address : user->addresses) {
            // value() falls back to an empty text, so an address without the member counts as not
            // default. The first one marked "1" is the answer.
            if (address.record.value("isDefault", "") != "1") continue;
            Json record = address.record;
            if (!record.contains("postage")) record["postage"] = options.postage;
            return Reply::ok(record);
        }
        return Reply::ok();
    }
    if (method == "user.address.default" || method == "user.address.del") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        const std::string id = parameter(r, "id");
        auto it = std::find_if(user->addresses.begin(), user->addresses.end(),
                               [&](const Address& a) { return a.id == id; });
        // An unknown id has to be refused before the change below: marking the default rewrites
        // the flag on each address, and an id matching none would clear them all.
        if (it == user->addresses.end()) return Reply::failure("EC8", "地址不存在");
        if (method == "user.address.del") {
            user->addresses.erase(it);
        } else {
            // Sets the flag on the chosen address and clears it on the rest in one pass, which
            // leaves exactly one default.
            for (auto& address : user->addresses) address.record["isDefault"] = address.id == id ? "1" : "0";
        }
        return Reply::ok();
    }
    if (method == "user.address.add.edit") {
        User* user = userFor(r, parameter(r, "userId"), refusal);
        if (!user) return refusal;
        // Only the fields named here are taken from the request. "id" is not among them, so an
        // edit cannot change which address this is.
        Json fields = Json::object();
        for (const char* name : {"contact", "mobileNo", "provinceName", "provinceCode", "cityName", "cityCode",
                                 "districtName", "districtCode", "address", "postcode", "isDefault"})
            fields[name] = parameter(r, name);
        const std::string id = parameter(r, "id");
        // An empty id asks for a new address, any other for an edit. The new one gets its id from
        // the counter, written both to the Address and to its record.
        if (id.empty()) {
            Address address{std::to_string(nextAddress++), Json::object()};
            address.record["id"] = address.id;
            address.record.update(fields);
            user->addresses.push_back(std::move(address));
            return Reply::ok();
        }
        for (auto& address : user->addresses) {
            if (address.id != id) continue;
            // Overwrites the fields listed above and leaves the record's other members, such as
            // "id" or a postage, as they were.
            address.record.update(fields);
            return Reply::ok();
        }
        return Reply::failure("EC8", "地址不存在");
    }
    // Reached when no branch above takes the name. A new method needs a branch in handle() and an
    // entry in kMethods, and a place in reads() if it changes nothing.
    return Reply::failure("ERR_METHOD", "unknown method: " + method);
}

AccountService::AccountService() : AccountService(Options{}) {}
// The options are set without the lock, since nothing else can have hold of the state yet.
AccountService::AccountService(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}
// The installed handlers share the state, so they go on answering after this object is gone.
AccountService::~AccountService() = default;

// Takes the lock for the whole snapshot, so users, sessions and counters belong together. It must
// not be called by code that already holds the lock. The options, the callback and the server are
// not part of it.
Json AccountService::state() const {
    std::lock_guard lock(state_->mutex);
    Json users = Json::array();
    for (const auto& [id, user] : state_->users) users.push_back(userState(user));
    // Parentheses and not braces: with braces the Json library may take the map as the one element
    // of a list and make an array, which textMap would refuse on the way back.
    Json sessions(state_->sessions);
    Json codes(state_->codes);
    Json tourism = Json::object();
    for (const auto& [cardNo, set] : state_->tourism)
        tourism[cardNo] = Json{{"groupId", set.groupId}, {"groupName", set.groupName}, {"endDate", set.endDate},
                               {"residue", set.residue}};
    return Json{{"users", std::move(users)},
                {"sessionDigests", std::move(sessions)},
                {"codes", std::move(codes)},
                {"nextUser", state_->nextUser},
                {"nextAddress", state_->nextAddress},
                {"tourismSets", std::move(tourism)},
                {"nextIssued", state_->nextIssued}};
}

// Reads everything into locals first and touches the shared state only after the last check, so a
// false return leaves the service as it was. A null state is accepted and starts afresh, without
// users, sessions or codes and with the counters at their first values.
bool AccountService::restore(const Json& state) {
    std::map<std::string, User> users;
    std::map<std::string, std::string> phones;
    std::map<std::string, std::string> sessions, codes;
    TourismSets tourism;
    int nextUser = 10001, nextAddress = 1, nextIssued = 1;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        auto list = state.find("users");
        auto keptSessions = state.find("sessionDigests");
        auto keptCodes = state.find("codes");
        auto user = positive(state, "nextUser");
        auto address = positive(state, "nextAddress");
        if (list == state.end() || !list->is_array() || keptSessions == state.end() || keptCodes == state.end() ||
            !user || !address)
            return false;
        for (const auto& entry : *list) {
            auto kept = userFromState(entry);
            // Two users with one id or one phone refuse the state, as either would make a user
            // unreachable through the maps.
            if (!kept || users.count(kept->id) || phones.count(kept->phone)) return false;
            phones[kept->phone] = kept->id;
            // Copied out first because the user is moved into the map in the same call.
            std::string id = kept->id;
            users.emplace(std::move(id), std::move(*kept));
        }
        auto sessionMap = textMap(*keptSessions);
        auto codeMap = textMap(*keptCodes);
        if (!sessionMap || !codeMap) return false;
        // A session naming an unknown user refuses the state; userFor relies on this when it looks
        // the user up with at().
        for (const auto& [session, userId] : *sessionMap)
            if (!users.count(userId)) return false;
        sessions = std::move(*sessionMap);
        codes = std::move(*codeMap);
        // The sets the cards carry and the next issued card: absent in a file from before they were kept.
        if (auto kept = state.find("tourismSets"); kept != state.end()) {
            if (!kept->is_object()) return false;
            for (const auto& [cardNo, entry] : kept->items()) {
                TourismSet set;
                if (!readTexts(entry, {{"groupId", &set.groupId}, {"groupName", &set.groupName},
                                       {"endDate", &set.endDate}, {"residue", &set.residue}}))
                    return false;
                tourism[cardNo] = std::move(set);
            }
        }
        if (state.contains("nextIssued")) {
            auto issued = positive(state, "nextIssued");
            // Absent, the counter starts at 1, which works because issueCard passes over numbers
            // already bound. Present but not a valid counter, it refuses the state.
            if (!issued) return false;
            nextIssued = *issued;
        }
        // New ids follow every kept one, whatever the counters say.
        nextUser = *user;
        nextAddress = *address;
        // Raises a counter past an id that is a plain number: with next at 10001 and a kept id
        // "10005", next becomes 10006. Ids that are not wholly digits are ignored, as they cannot
        // collide with a counted one, and the upper bound keeps value + 1 within the range
        // positive() accepts.
        auto above = [](int& next, const std::string& id) {
            int value = 0;
            auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
            if (ec == std::errc() && end == id.data() + id.size() && value >= next && value < 1'000'000'000)
                next = value + 1;
        };
        for (const auto& [id, kept] : users) {
            above(nextUser, id);
            for (const auto& address : kept.addresses) above(nextAddress, address.id);
        }
    }
    // Locked only now that nothing can fail any more, so requests are answered from the old state
    // while the new one is read.
    std::lock_guard lock(state_->mutex);
    state_->users = std::move(users);
    state_->phones = std::move(phones);
    state_->sessions = std::move(sessions);
    state_->codes = std::move(codes);
    state_->nextUser = nextUser;
    state_->nextAddress = nextAddress;
    state_->nextIssued = nextIssued;
    // A set given by the program before the state was read (a test card's) stays unless the state names the card.
    for (auto& [cardNo, set] : tourism) state_->tourism[cardNo] = std::move(set);
    // The avatars are served again where the users' records name them.
    if (state_->server)
        for (const auto& [id, user] : state_->users)
            if (!user.avatar.empty()) state_->server->serveFile("/" + user.avatarPic, user.avatar);
    return true;
}

// Replaces the callback set before; an empty function turns reporting off, as callers test it
// before the call.
void AccountService::onChange(std::function<void()> changed) {
    std::lock_guard lock(state_->mutex);
    state_->changed = std::move(changed);
}

// Call it before restore() if kept avatars are to be served again, since restore() does so only
// once a server is known.
void AccountService::install(SealedServer& server) {
    {
        std::lock_guard lock(state_->mutex);
        state_->server = &server;
    }
    static const char* const kMethods[] = {
        "user.register.security.code", "user.pwd.sms",       "user.ck.security.code", "user.register",
        "user.login",                  "user.pwd.reset",     "user.logout",           "user.info",
        "user.pwd.change",             "user.update.truename", "user.update.avatar2", "user.card.list",
        "user.add.card",               "user.edit.card",     "user.del.any.card",     "card.bal.query",
        "card.trade.log.query",        "user.change.acc.pwd", "user.address.list",    "user.address.default",
        "user.address.del",            "user.address.add.edit", "user.get.default.addr"};
    for (const char* method : kMethods) {
        // The handler owns a reference to the state and its own copy of the method's name, and
        // does not refer to the AccountService itself.
        server.on(method, [state = state_, name = std::string(method), serving = &server](const Received& r) {
            // handle() has released the lock by the time it returns, so serving the picture and
            // running the callback below do not hold up other requests.
            Reply reply = state->handle(name, r);
            // An accepted avatar is served at the address its reply names, so the handset loads what it sent.
            if (name == "user.update.avatar2" && reply.body.value("result", "") == "OK" && r.parts.size() == 1)
                serving->serveFile("/" + reply.body["msg"].value("avatarUrl", ""), r.parts[0]);
            // Goes by the method's name and not by the outcome, so a refused request to a writing
            // method runs the callback as well.
            if (!reads(name)) {
                std::function<void()> changed;
                {
                    std::lock_guard lock(state->mutex);
                    // Copied under the lock because onChange may replace it at the same time, then
                    // called without the lock, since a callback that calls state() would otherwise
                    // wait on itself.
                    changed = state->changed;
                }
                if (changed) changed();
            }
            return reply;
        });
    }
}

// Adds a user without a code or a length check on the password, and without running the change
// callback. The phone should be new; hasPhone tells.
std::string AccountService::addUser(const std::string& phone, const std::string& password,
                                    const std::string& trueName) {
    std::lock_guard lock(state_->mutex);
    return state_->addUserLocked(phone, password, trueName);
}

// Does nothing for an unknown user, and does not run the change callback. `fields` has to be an
// object of texts without an "id": update() would put that over the one given here, and a value
// that is not a text would make restore() refuse the state later.
void AccountService::addAddress(const std::string& userId, const Json& fields) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->users.find(userId);
    if (it == state_->users.end()) return;
    Address address{std::to_string(state_->nextAddress++), Json::object()};
    address.record["id"] = address.id;
    address.record.update(fields);
    it->second.addresses.push_back(std::move(address));
}

bool AccountService::hasPhone(const std::string& phone) const {
    std::lock_guard lock(state_->mutex);
    return state_->phones.count(phone) != 0;
}

// An empty text when the phone is not registered.
std::string AccountService::userOfPhone(const std::string& phone) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->phones.find(phone);
    return it == state_->phones.end() ? std::string() : it->second;
}

// None when no code was requested, or once a registration or reset has used it up.
std::optional<std::string> AccountService::issuedCode(const std::string& phone) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->codes.find(phone);
    if (it == state_->codes.end()) return std::nullopt;
    return it->second;
}

// Takes the session id itself and digests it as userFor does; an empty text means not signed in.
std::string AccountService::sessionUser(const std::string& sessionId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->sessions.find(tokenDigest(sessionId));
    return it == state_->sessions.end() ? std::string() : it->second;
}

// Replaces the card's whole set and does not ask whether the card is bound. The next card list
// shows it.
void AccountService::setTourismSet(const std::string& cardNo, const std::string& groupId, const std::string& groupName,
                                   const std::string& endDate, const std::string& residue) {
    std::function<void()> changed;
    {
        std::lock_guard lock(state_->mutex);
        state_->tourism[cardNo] = {groupId, groupName, endDate, residue};
        changed = state_->changed;
    }
    if (changed) changed();
}

// Adds `fen` to the e-purse of a bound card, whoever owns it; false, with nothing changed and no
// callback, when the card is not bound. A balance of "12.30" and 500 fen give 1230 + 500 = 1730,
// written as "17.30".
bool AccountService::creditEpurse(const std::string& cardNo, long long fen, const std::string& serialNo) {
    std::function<void()> changed;
    {
        std::lock_guard lock(state_->mutex);
        Card* card = state_->boundCard(cardNo);
        if (!card) return false;
        // Kept in fen while it moves, written with two decimals as every balance is.
        const double yuan = pf::text::doubleValue(card->epurse);
        // Rounds to the nearest fen, because the cast alone cuts off: 19.99 * 100 comes out just
        // below 1999 and would become 1998. The half is subtracted for a negative balance as the
        // cast cuts towards zero.
        const long long before = static_cast<long long>(yuan * 100 + (yuan < 0 ? -0.5 : 0.5));
        const long long after = before + fen;
        char text[40];
        // The sign is written apart from the digits. Dividing a negative amount directly would put
        // a minus into the decimals and lose it from the whole part: -5 fen has to come out as
        // "-0.05".
        std::snprintf(text, sizeof text, "%s%lld.%02lld", after < 0 ? "-" : "", std::llabs(after) / 100,
                      std::llabs(after) % 100);
        card->epurse = text;
        // Only a card that keeps its own records gets an entry, and only for an amount added; a
        // deduction changes the balance alone.
        if (card->keepsRecords && fen > 0) {
            // The buffer is used again for the amount, which is fine because the balance has
            // already been copied into card->epurse.
            std::snprintf(text, sizeof text, "%lld.%02lld", fen / 100, fen % 100);
            // Inserted at the front, as the trade log takes index 0 for the newest.
            card->records.insert(card->records.begin(), Json{{"tradeType", "2"},
                                                             {"tradeTime", state_->nowText("%Y-%m-%d %H:%M:%S")},
                                                             {"tradeMoney", text},
                                                             {"cardNo", card->cardNo},
                                                             {"tradeUnit", "手表充值"},
                                                             {"traderSerialNum", serialNo},
                                                             {"topupType", "在线充值"},
                                                             {"topupStatus", "成功"}});
        }
        changed = state_->changed;
    }
    if (changed) changed();
    return true;
}

// Compares without regard to case, and tells an unbound card (none) from a balance that is an
// empty text.
std::optional<std::string> AccountService::epurseBalance(const std::string& cardNo) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, user] : state_->users)
        for (const auto& card : user.cards)
            if (upper(card.cardNo) == upper(cardNo)) return card.epurse;
    return std::nullopt;
}

// Binds a freshly numbered card to the user and returns its number, or an empty text for an
// unknown user, in which case no serial is used up.
std::string AccountService::issueCard(const std::string& userId, const std::string& trueName, const std::string& idNo,
                                      const std::string& alias) {
    std::function<void()> changed;
    std::string cardNo;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->users.find(userId);
        if (it == state_->users.end()) return {};
        do {
            char number[24];
            // The serial is padded to ten digits after a fixed prefix, so serial 7 gives
            // 3104880000000007. The counter moves on at each try, so a number already bound is
            // passed over and not tried again.
            std::snprintf(number, sizeof number, "310488%010d", state_->nextIssued++);
            cardNo = number;
        } while (state_->cardTaken(cardNo));
        User& user = it->second;
        // Taken before the card is added, as the list is not empty afterwards. A user's first card
        // becomes the default and main card; later ones leave that choice alone.
        const bool first = user.cards.empty();
        user.cards.push_back(Card{cardNo, alias, trueName, idNo, first, state_->options.epurseBalance,
                                  state_->options.accountBalance, KeptPassword::of(state_->options.cardPassword)});
        if (first) user.mainCard = cardNo;
        changed = state_->changed;
    }
    if (changed) changed();
    return cardNo;
}

// In the order of binding; empty for an unknown user as well as for one without cards.
std::vector<std::string> AccountService::cardsOf(const std::string& userId) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    auto it = state_->users.find(userId);
    if (it != state_->users.end())
        for (const auto& card : it->second.cards) out.push_back(card.cardNo);
    return out;
}

// False for an unknown phone too, so the result does not tell the two cases apart.
bool AccountService::passwordMatches(const std::string& phone, const std::string& candidate) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->phones.find(phone);
    return it != state_->phones.end() && state_->users.at(it->second).password.matches(candidate);
}

}  // namespace sandbox
