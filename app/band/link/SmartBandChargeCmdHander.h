// The watch's e-purse: card commands carried to the secure element of the watch, one band frame each (opcode 0x91),
// the card's status words with their messages, the card mode, the read operations (card information, balance, the
// last ten transactions) and the load of a paid top-up with the operator's MAC2 ("card.topup.online").
//
// A card command's payload is 91, CLA, INS, P1, P2, Lc, Le, then Lc bytes of data; the watch answers 91, its result
// byte, SW1, SW2, then the response data. Every reply is read by one parser here (parseCardReply and those built on
// it), bounded by the frame's size; none of them throws.
//
// An environment service (`SmartBandChargeCmdHander::sharedInstance()`), the main loop's: its operations start
// there and complete there, each exactly once (the transaction log once per record answer), also when the link
// drops while one runs. Every command goes through the hub's exchange, at the head of the command queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

class SmartBandHandler;

// Keys of the card information (texts).
inline constexpr const char* kNFCAppIdentiferKey = "kNFCAppIdentiferKey";  // issuer identifier: the card's number
inline constexpr const char* kNFCAppTypeKey = "kNFCAppTypeKey";
inline constexpr const char* kNFCAppVersionKey = "kNFCAppVersionKey";
inline constexpr const char* kNFCSNKey = "kNFCSNKey";
inline constexpr const char* kNFCAppStartTimeKey = "kNFCAppStartTimeKey";
inline constexpr const char* kNFCAppEndTimeKey = "kNFCAppEndTimeKey";
// Keys of the initialize-for-load result (texts of hexadecimal digits).
inline constexpr const char* kNFCCardBalanceKey = "kNFCCardBalanceKey";
inline constexpr const char* kNFCTradNumberKey = "kNFCTradNumberKey";
inline constexpr const char* kNFCSecuVersionKey = "kNFCSecuVersionKey";
inline constexpr const char* kNFCAlgorithmKey = "kNFCAlgorithmKey";
inline constexpr const char* kNFCFakeRandKey = "kNFCFakeRandKey";
inline constexpr const char* kNFCMAC1Key = "kNFCMAC1Key";

// ---- replies of the card
// A card reply payload: the status word and the response data.
struct CardReply {
    std::uint8_t sw1 = 0, sw2 = 0;
    pf::Bytes data;
};
// None for fewer than 4 bytes or more than a frame carries.
std::optional<CardReply> parseCardReply(const pf::Bytes& payload);

// The status-word rule: accepted, and the message to show when refused (none for a pair without one). 90 00 in
// bytes 2 and 3 is accepted; otherwise the last two bytes are the status word: 61xx (xx bytes wait for GET
// RESPONSE) is accepted, except 6181.
struct StatusVerdict {
    bool accepted = false;
    std::optional<std::string> message;
};
StatusVerdict judgeCardReply(const pf::Bytes& payload);
// The message of a refused status word; none when it has none.
std::optional<std::string> statusWordMessage(std::uint8_t sw1, std::uint8_t sw2);
// The number of response bytes waiting: SW1 (byte 2) 0x61, the length SW2 (byte 3). Read as bytes.
std::optional<std::uint8_t> pendingResponseLength(const pf::Bytes& payload);

// The card information from a READ BINARY reply with at least 28 data bytes.
std::optional<pf::Dict> parseCardInfo(const pf::Bytes& payload);
// The balance in fen from a GET BALANCE reply: 1 to 4 data bytes, big-endian.
std::optional<std::uint32_t> parseBalance(const pf::Bytes& payload);
// A trade record from a READ RECORD (or GET RESPONSE) reply with at least 23 data bytes; `empty` for a free slot.
struct TradeRecordParse {
    bool empty = false;
    pf::Dict record;
};
std::optional<TradeRecordParse> parseTradeRecord(const pf::Bytes& payload);
// The initialize-for-load result from the GET RESPONSE reply (91 00 90 00, then 16 data bytes).
std::optional<pf::Dict> parseInitForLoad(const pf::Bytes& payload);
// The text of a transaction type code ("01" 充值, "03" 圈提, "05" and "0A" 消费, else "").
std::string tradeTypeWithTradeCodeString(const std::string& code);

// ---- commands
namespace CardCommand {
pf::Bytes selectMF();
pf::Bytes selectDF01();
pf::Bytes selectEF0015();
// None unless the PIN is six decimal digits.
std::optional<pf::Bytes> verify(const std::string& pin);
pf::Bytes readBinary();
pf::Bytes readBinaryAgain();  // after a short answer: the 30 bytes again
pf::Bytes getBalance();
pf::Bytes getResponse(std::uint8_t le);
pf::Bytes readRecord(std::uint8_t index);  // record index + 1
// None for an amount of 2^32 fen or more, or a terminal number other than 12 hexadecimal digits.
std::optional<pf::Bytes> initializeForLoad(std::uint64_t amount, const std::string& terminalNo);
// None unless the date has 8 digits, the time 6 and MAC2 8 hexadecimal digits.
std::optional<pf::Bytes> creditForLoad(const std::string& hostDate, const std::string& hostTime,
                                       const std::string& mac2);
}  // namespace CardCommand

// The amount as at least 8 upper-case hexadecimal digits.
std::string ToHex(std::int64_t value);
// An amount in fen as decimal text (at most 10 digits) below 2^32; none otherwise.
std::optional<std::uint32_t> parseFen(const std::string& text);
// `size` decimal (or hexadecimal) digits.
bool isDigits(const std::string& text, std::size_t size, bool hex = false);

namespace epurse_detail {
// A completion that runs once: later calls are dropped.
template <class... A>
std::function<void(A...)> once(std::function<void(A...)> fn) {
    auto held = std::make_shared<std::function<void(A...)>>(std::move(fn));
    return [held](A... args) {
        if (!*held) return;
        auto run = std::move(*held);
        *held = nullptr;
        run(args...);
    };
}
}  // namespace epurse_detail

// ---- the operator's MAC2 for a load
struct TopUpOnline {
    static constexpr std::string_view name = "card.topup.online";
    static constexpr std::string_view personalFields[] = {"asn", "cardTradeNo", "mac1", "mac2", "rndnumber2"};
    struct Request {
        pf::Dict cardInfo, initForLoad;
        std::string oldBalance, hostDate, hostTime, serialNo, tradeMoney, supplyTime;
    };
    struct Reply {
        std::string hostDate, hostTime, mac2;
    };
    static Parameters parameters(const Request& request);
    // Refused unless "msg" has "hostDate" of 8 digits, "hostTime" of 6 and "mac2" of 8 hexadecimal digits.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
using WatchEPurseMethods = MethodList<TopUpOnline>;

// What a load reports.
enum LoadResult : unsigned { LoadFailed = 0, LoadCredited = 1, LoadUncertain = 2 };

class SmartBandChargeCmdHander {
public:
    using Done = std::function<void(bool ok)>;
    using ReplyDone = std::function<void(bool ok, const std::optional<pf::Bytes>& reply)>;
    using CardInfoDone = std::function<void(bool ok, const std::optional<pf::Dict>& info)>;
    using BalanceDone = std::function<void(bool ok, std::uint32_t balance)>;
    using RecordsDone = std::function<void(bool ok, const std::vector<pf::Dict>& records)>;
    using LoadDone = std::function<void(LoadResult result)>;
    using PrepareDone = std::function<void(bool ok, const std::string& hostDate, const std::string& hostTime,
                                           const std::string& mac2, std::uint32_t oldBalance)>;
    using Mac2Done = std::function<void(bool ok, const std::string& hostDate, const std::string& hostTime,
                                        const std::string& mac2)>;

    SmartBandChargeCmdHander();
    SmartBandChargeCmdHander(const SmartBandChargeCmdHander&) = delete;
    SmartBandChargeCmdHander& operator=(const SmartBandChargeCmdHander&) = delete;

    // The environment's one command layer.
    static SmartBandChargeCmdHander& sharedInstance();
    // The environment's hub, looked up at each use: there is no setter, a test puts another hub in the environment.
    static SmartBandHandler& bandHander();

    // ---- the command layer
    void chargeNFCChipDone(Done done);  // 90 01
    void unLoadNFCChip();               // 90 00, no completion
    void sendCommand(const pf::Bytes& payload, ReplyDone done);  // judged by isNFCommandResponseOK
    // The status-word rule on a reply payload (judgeCardReply): whether it means success; a refused status word
    // that has a message shows it in the one-button alert.
    bool isNFCommandResponseOK(const pf::Bytes& reply);
    void openDirectroy(int level, Done done);                    // 0 MF, 1 + DF01, 2 + EF 0015
    void verifyPin(Done done);
    void readNFCCardInfo(ReplyDone done);
    void readNFCCardInfoType2WithData(const pf::Bytes& first, ReplyDone done);
    // Parses the card information; the issuer identifier becomes the hub's smartBandNum.
    void analyceCardInfoData(const std::optional<pf::Bytes>& data, CardInfoDone done);
    // A successful read also settles a load left uncertain (uncertainLoad()).
    void readBalance(BalanceDone done);
    void getResponse(std::uint8_t le, ReplyDone done);
    void readTradeRecordsWithIndex(int index, ReplyDone done);
    void readTradeRecords(RecordsDone done);

    // ---- the load
    // Amount in fen as decimal text. An amount that is not a number below 2^32 fen fails before any command.
    // A load first settles a load left uncertain (uncertainLoad()), by the balance and then by the card's online
    // transaction number, before any MAC2 is asked for: when it was the same order's and the money is on the
    // card, it reports LoadCredited without loading again; when it cannot be settled, it loads nothing (one load
    // open at a time) and reports LoadUncertain for that order, LoadFailed for another.
    void topUpWithAmount(const std::string& amount, const std::string& serialNo, bool isTopUpAgain, LoadDone done);
    void prepareForTopUpAmount(const std::string& amount, const std::string& serialNo, bool isTopUpAgain,
                               PrepareDone done);
    void requestMac2WithSerialNo(const std::string& serialNo, const std::string& tradeMoney,
                                 const std::string& oldBalance, const pf::Dict& cardInfoDict,
                                 const pf::Dict& initForLoadDict, bool isTopUpAgain, Mac2Done done);
    // Fetches and parses the result of INITIALIZE FOR LOAD (its reply: 61xx, then GET RESPONSE).
    void dictionaryForMAC2WithData(const pf::Bytes& initReply, CardInfoDone done);
    void verifyBalanceWithOldBalance(std::int64_t oldBalance, std::int64_t topUpAmount, LoadDone done);

    // A CREDIT FOR LOAD that may have been executed without its outcome being known: the order, the balance
    // before it, the amount, and the card with its online transaction number before it. Kept in the settings
    // store for the signed-in user (kUncertainWatchLoadKey), so that it outlives a restart, until it is settled:
    // by a balance read that tells (the balance before it, or before it plus the amount), or by the card's online
    // transaction number that the next INITIALIZE FOR LOAD of the same card gives (unchanged: not credited; one
    // more: credited). Every load first settles it. A load whose outcome no write took (it ended uncertain, or the
    // application ended during it) has its settled outcome put into the band store as a write outcome not yet
    // reported ("2" written, "3" failed), which the next report to the operator carries (the wallet's, after the
    // read that settled it; at the latest the one of the next start).
    struct UncertainLoad {
        std::string serialNo;
        std::uint32_t oldBalance = 0;
        std::uint32_t amount = 0;
        std::string cardNo;       // the card's issuer identifier
        std::string cardTradeNo;  // its online transaction number at INITIALIZE FOR LOAD, four hexadecimal digits
        bool left = false;        // its load reported it uncertain (a later settlement is recorded for the operator)
    };
    std::optional<UncertainLoad> uncertainLoad() const;
    // How the last uncertain load was settled, by order: LoadCredited or LoadFailed.
    std::optional<LoadResult> settledLoad(const std::string& serialNo) const;

private:
    void send(const pf::Bytes& payload, std::function<void(std::uint32_t status, const std::optional<pf::Bytes>&)> done);
    void settle(std::uint32_t balance);
    void settleByTradeNumber(const std::string& cardNo, const std::string& tradeNo);
    void settleAs(const UncertainLoad& open, LoadResult result);
    void keepUncertain(const std::optional<UncertainLoad>& load);
    void readTradeRecordsFrom(int index, const std::shared_ptr<std::vector<pf::Dict>>& list, RecordsDone done);
    void credit(std::uint64_t amount, const std::string& serialNo, const std::string& hostDate,
                const std::string& hostTime, const std::string& mac2, std::uint32_t oldBalance, LoadDone done);

    std::map<std::string, LoadResult> settled_;
    // The orders whose load runs in this process (a count each): the write that runs it takes its outcome.
    std::shared_ptr<std::map<std::string, int>> running_ = std::make_shared<std::map<std::string, int>>();
};

// Where the watch load whose outcome is not known is kept (per user; see UncertainLoad).
inline const SettingKey<pf::Value> kUncertainWatchLoadKey{"kUncertainWatchLoadKey"};

}  // namespace Townpass::band
