// The watch's e-purse: replies, commands and the command layer.
#include "app/band/link/SmartBandChargeCmdHander.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/CmdItem.h"
#include "app/band/link/Command.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace Townpass::band {

namespace {

// The sizes count data bytes after the status words. The fields parseCardInfo takes end at byte
// 28, while readNFCCardInfo wants the full 30 before it accepts the first answer without asking
// again.
constexpr std::size_t kCardInfoSize = 30;
constexpr std::size_t kCardInfoParsed = 28;
constexpr std::size_t kTradeRecordSize = 23;
constexpr std::size_t kInitForLoadSize = 16;
constexpr int kTradeRecordCount = 10;

// The caller has to make sure that at + count lies within the bytes; nothing is checked here. The
// parsers below do so by comparing the data size with their record size first.
std::string hexOf(const pf::Bytes& bytes, std::size_t at, std::size_t count) {
    return bytesString(pf::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count)));
}

// Takes at most four bytes, since with more the first ones would be shifted out of the 32-bit
// result. The bytes 00 00 27 10 give 10000.
std::uint32_t bigEndian(const pf::Bytes& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

using epurse_detail::once;

}  // namespace

// ---- replies

std::optional<CardReply> parseCardReply(const pf::Bytes& payload) {
    // The status words stand at bytes 2 and 3, ahead of the data, and the first two bytes are not
    // looked at. A payload of exactly four bytes is valid and has empty data, so callers that need
    // data must check its size.
    if (payload.size() < 4 || payload.size() > kBandMaxPayload) return std::nullopt;
    return CardReply{payload[2], payload[3], pf::Bytes(payload.begin() + 4, payload.end())};
}

// Gives the text to show for a refusal, or none for a status the table does not know. For 63xx the
// second byte is appended in hexadecimal, so 63 C2 ends in "c2"; for 6Cxx the second byte is
// ignored.
std::optional<std::string> statusWordMessage(std::uint8_t sw1, std::uint8_t sw2) {
    if (sw1 == 0x63) {
        char text[8];
        std::snprintf(text, sizeof text, "%x", sw2);
        return std::string("请重试") + text;
    }
    if (sw1 == 0x6C) return std::string("Le错误");
    static const std::map<std::uint16_t, const char*> kMessages = {
        {0x6181, "回送的数据可能错误"},
        {0x6283, "选择文件无效，文件或密钥校验错误"},
        {0x6400, "状态标识未改变"},
        {0x6581, "写EEPROM不成功"},
        {0x6700, "错误的长度"},
        {0x6900, "CLA与线路保护要求不匹配"},
        {0x6901, "无效的状态"},
        {0x6981, "命令与文件结构不想容"},
        {0x6982, "不满足安全状态"},
        {0x6983, "密钥被锁死"},
        {0x6985, "使用条件不满足"},
        {0x6987, "无安全报文"},
        {0x6988, "安全报文数据项不正确"},
        {0x6A80, "数据域参数错误"},
        {0x6A81, "功能不支持或卡中无MF或卡片已锁定"},
        {0x6A82, "文件未找到"},
        {0x6A83, "记录未找到"},
        {0x6A84, "文件无足够空间"},
        {0x6A86, "参数P1 P2错误"},
        {0x6B00, "在达到Le/Lc字节之前文件结束，偏移量错误"},
        {0x6E00, "无效CLA"},
        {0x6F00, "数据无效"},
        {0x9302, "MAC错误"},
        {0x9303, "应用已被锁定"},
        {0x9401, "余额不足"},
        {0x9403, "密钥未找到"},
        {0x9406, "所需MAC不可用"},
    };
    // The two bytes form one key with sw1 on top: 0x69 and 0x82 look up 0x6982.
    const auto it = kMessages.find(static_cast<std::uint16_t>(sw1 << 8 | sw2));
    if (it == kMessages.end()) return std::nullopt;
    return std::string(it->second);
}

// Accepts 90 00 in the leading status position, then tries the last two bytes of the payload as
// status words. In a four-byte payload both positions are the same bytes. When neither accepts,
// the message comes from the trailing pair.
StatusVerdict judgeCardReply(const pf::Bytes& payload) {
    if (!parseCardReply(payload)) return {};
    if (payload[2] == 0x90 && payload[3] == 0x00) return {true, std::nullopt};
    const std::uint8_t sw1 = payload[payload.size() - 2], sw2 = payload[payload.size() - 1];
    // 61xx means that the card holds more data to fetch, so it is a success. 6181 is left out
    // because the table has it as an error about the returned data.
    if (sw1 == 0x61 && sw2 != 0x81) return {true, std::nullopt};
    if (sw1 == 0x90 && sw2 == 0x00) return {true, std::nullopt};
    return {false, statusWordMessage(sw1, sw2)};
}

std::optional<std::uint8_t> pendingResponseLength(const pf::Bytes& payload) {
    const auto reply = parseCardReply(payload);
    // Only the leading status position counts here, unlike in judgeCardReply. A reply with 61 17
    // there gives 0x17, so 23 bytes are waiting.
    if (!reply || reply->sw1 != 0x61) return std::nullopt;
    return reply->sw2;
}

// Cuts the card information at fixed offsets and checks the length only; the status words are for
// the caller to judge. All fields become hexadecimal text except the type, which is decimal, so a
// type byte of 0x0A reads "10", and a zero type becomes empty text.
std::optional<pf::Dict> parseCardInfo(const pf::Bytes& payload) {
    const auto reply = parseCardReply(payload);
    if (!reply || reply->data.size() < kCardInfoParsed) return std::nullopt;
    const pf::Bytes& d = reply->data;
    const std::uint8_t type = d[8];
    return pf::Dict{{kNFCAppIdentiferKey, hexOf(d, 0, 8)},
                    {kNFCAppTypeKey, type ? std::to_string(type) : std::string()},
                    {kNFCAppVersionKey, hexOf(d, 9, 1)},
                    {kNFCSNKey, hexOf(d, 10, 10)},
                    {kNFCAppStartTimeKey, hexOf(d, 20, 4)},
                    {kNFCAppEndTimeKey, hexOf(d, 24, 4)}};
}

// Accepts one to four data bytes as one big-endian number, so 00 00 03 E8 is 1000. Empty or longer
// data gives none instead of a zero balance, which readBalance would otherwise pass on to settle.
std::optional<std::uint32_t> parseBalance(const pf::Bytes& payload) {
    const auto reply = parseCardReply(payload);
    if (!reply || reply->data.empty() || reply->data.size() > 4) return std::nullopt;
    return bigEndian(reply->data, 0, reply->data.size());
}

// Expects the two-digit hexadecimal text that parseTradeRecord cuts from the record, with capital
// letters. Other codes give empty text, and the record is still kept.
std::string tradeTypeWithTradeCodeString(const std::string& code) {
    if (code == "01") return "充值";
    if (code == "03") return "圈提";
    if (code == "05" || code == "0A") return "消费";
    return "";
}

// The amount is at bytes 5 to 8, the type at 9, the date at 16 to 19 and the time at 20 to 22. The
// remaining bytes are not interpreted but stay available in "TradeOriginalData", which holds the
// whole payload.
std::optional<TradeRecordParse> parseTradeRecord(const pf::Bytes& payload) {
    const auto reply = parseCardReply(payload);
    if (!reply || reply->data.size() < kTradeRecordSize) return std::nullopt;
    const pf::Bytes& d = reply->data;
    TradeRecordParse out;
    const std::string date = hexOf(d, 16, 4);
    // A date of four zero bytes marks an unused record slot. The record is still built, and the
    // caller leaves it out of the list by this flag.
    out.empty = bigEndian(d, 16, 4) == 0;
    const std::uint32_t amount = bigEndian(d, 5, 4);
    const std::string type = hexOf(d, 9, 1);
    char money[40];
    // Only type 01 adds money; every other type, known or not, gets a minus sign. An amount of
    // 1234 with type 01 shows as +12.34.
    std::snprintf(money, sizeof money, "%s%0.2f元", type == "01" ? "+" : "-", amount * 0.01);
    out.record = pf::Dict{{"TradeAmount", std::to_string(static_cast<std::int32_t>(amount))},
                          {"TradeMoney", std::string(money)},
                          {"TradeTypeStr", type},
                          {"TradeType", tradeTypeWithTradeCodeString(type)},
                          {"TradeDate", date},
                          {"TradeTime", hexOf(d, 20, 3)},
                          {"TradeOriginalData", bytesString(payload)}};
    return out;
}

// Unlike the card information and balance parsers, this one insists on 90 00 in the leading
// position as well as on 16 data bytes. The fields are cut in the order balance (4), transaction
// number (2), version (1), algorithm (1), random number (4) and MAC1 (4).
std::optional<pf::Dict> parseInitForLoad(const pf::Bytes& payload) {
    const auto reply = parseCardReply(payload);
    if (!reply || reply->sw1 != 0x90 || reply->sw2 != 0x00 || reply->data.size() < kInitForLoadSize) return std::nullopt;
    const pf::Bytes& d = reply->data;
    return pf::Dict{{kNFCCardBalanceKey, hexOf(d, 0, 4)}, {kNFCTradNumberKey, hexOf(d, 4, 2)},
                    {kNFCSecuVersionKey, hexOf(d, 6, 1)}, {kNFCAlgorithmKey, hexOf(d, 7, 1)},
                    {kNFCFakeRandKey, hexOf(d, 8, 4)},    {kNFCMAC1Key, hexOf(d, 12, 4)}};
}

// The length must match exactly, so the callers can rely on a fixed number of bytes after
// conversion. The cast to unsigned char is needed because the character tests are undefined for
// negative values, which bytes of non-ASCII text can have.
bool isDigits(const std::string& text, std::size_t size, bool hex) {
    return text.size() == size && std::all_of(text.begin(), text.end(), [hex](char c) {
               return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                          : std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::optional<std::uint32_t> parseFen(const std::string& text) {
    // Ten digits at most keep the conversion far from the 64-bit limit, so it cannot throw. The
    // digit test also refuses signs and spaces, which the conversion alone would accept.
    // 4294967295 passes and 4294967296 is refused below.
    if (text.empty() || text.size() > 10 || !isDigits(text, text.size())) return std::nullopt;
    const std::uint64_t value = std::stoull(text);
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Pads to eight digits but does not cut: 1000 gives "000003E8", while a value above 32 bits gives
// more digits. A caller that needs four bytes therefore has to limit the value first.
std::string ToHex(std::int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIX64, static_cast<std::uint64_t>(value));
    return text;
}

// ---- commands

namespace CardCommand {

namespace {
// Puts 0x91 in front of the card command and appends the data. In the six-byte headers below, the
// fifth byte is the number of data bytes and the sixth the answer length expected; readBinaryAgain
// differs, with 0x40 and no data. The count is written by hand, so a change to the data must
// change it too.
pf::Bytes apdu(std::initializer_list<std::uint8_t> header, const pf::Bytes& data = {}) {
    pf::Bytes out;
    out.reserve(1 + header.size() + data.size());
    out.push_back(0x91);
    for (std::uint8_t b : header) out.push_back(b);
    for (std::uint8_t b : data) out.push_back(b);
    return out;
}
}  // namespace

pf::Bytes selectMF() { return apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x00}, {0x3F, 0x00}); }
pf::Bytes selectDF01() { return apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x00}, {0xDF, 0x01}); }
pf::Bytes selectEF0015() { return apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x00}, {0x00, 0x15}); }

// Six decimal digits pack into three bytes, two digits to a byte, so "123456" would go out as 12
// 34 56. That matches the count of 3 in the header.
std::optional<pf::Bytes> verify(const std::string& pin) {
    if (!isDigits(pin, 6, false)) return std::nullopt;
    auto bcd = hexValue(pin);
    if (!bcd) return std::nullopt;
    return apdu({0x00, 0x20, 0x00, 0x00, 0x03, 0x00}, *bcd);
}

pf::Bytes readBinary() { return apdu({0x00, 0xB0, 0x95, 0x00, 0x00, 0x1E}); }
pf::Bytes readBinaryAgain() { return apdu({0x00, 0xB0, 0x95, 0x00, 0x40, 0x1E}); }
pf::Bytes getBalance() { return apdu({0x80, 0x5C, 0x00, 0x01, 0x00, 0x04}); }
pf::Bytes getResponse(std::uint8_t le) { return apdu({0x00, 0xC0, 0x00, 0x00, 0x00, le}); }
// The index counts from 0 but the card's records count from 1, so index 0 reads record 1. The
// expected length 0x17 is the 23 bytes of kTradeRecordSize.
pf::Bytes readRecord(std::uint8_t index) {
    return apdu({0x00, 0xB2, static_cast<std::uint8_t>(index + 1), 0xC4, 0x00, 0x17});
}

// The amount is limited to 32 bits so that ToHex yields exactly eight digits. The data is 1 byte,
// 4 amount bytes and 6 terminal bytes, which makes the 0x0B in the header; the 0x10 is the 16-byte
// answer that parseInitForLoad reads.
std::optional<pf::Bytes> initializeForLoad(std::uint64_t amount, const std::string& terminalNo) {
    if (amount > 0xFFFFFFFFull || !isDigits(terminalNo, 12, true)) return std::nullopt;
    auto amountBytes = hexValue(ToHex(static_cast<std::int64_t>(amount)));
    auto terminal = hexValue(terminalNo);
    if (!amountBytes || amountBytes->size() != 4 || !terminal) return std::nullopt;
    pf::Bytes data{0x01};
    data.insert(data.end(), amountBytes->begin(), amountBytes->end());
    data.insert(data.end(), terminal->begin(), terminal->end());
    return apdu({0x80, 0x50, 0x00, 0x01, 0x0B, 0x10}, data);
}

std::optional<pf::Bytes> creditForLoad(const std::string& hostDate, const std::string& hostTime,
                                       const std::string& mac2) {
    // The three texts have 8, 6 and 8 digits, 22 in all, which become the 11 bytes (0x0B) the
    // header announces. One digit too few would shift every later field, so each length is checked
    // separately.
    if (!isDigits(hostDate, 8, false) || !isDigits(hostTime, 6, false) || !isDigits(mac2, 8, true)) return std::nullopt;
    auto data = hexValue(hostDate + hostTime + mac2);
    if (!data) return std::nullopt;
    return apdu({0x80, 0x52, 0x00, 0x00, 0x0B, 0x04}, *data);
}

}  // namespace CardCommand

// ---- the command layer

SmartBandChargeCmdHander::SmartBandChargeCmdHander() = default;

SmartBandChargeCmdHander& SmartBandChargeCmdHander::sharedInstance() {
    return pf::env().get<SmartBandChargeCmdHander>();
}

SmartBandHandler& SmartBandChargeCmdHander::bandHander() { return SmartBandHandler::sharedInstance(); }

void SmartBandChargeCmdHander::send(const pf::Bytes& payload,
                                    std::function<void(std::uint32_t, const std::optional<pf::Bytes>&)> done) {
    // The exchange gets a function that builds the item, not a finished item. The payload is
    // copied into that function, so it does not depend on the caller's reference still being
    // alive.
    bandHander().exchange([payload](CmdItem::Callback cb) { return CmdItem::initWithCommand(payload, std::move(cb)); },
                          true, std::move(done));
}

// Puts the watch into card mode, the first step of each card read below. The radio must be on and
// the band connected before the command goes out. Success means that the link reported the command
// as answered; the content of the answer is not examined.
void SmartBandChargeCmdHander::chargeNFCChipDone(Done given) {
    Done done = once(std::move(given));
    const auto link = bandHander().bleManager();
    if (!link || !link->centralManager() || link->centralManager()->state() != pf::ble::ManagerState::PoweredOn) {
        done(false);
        return;
    }
    bandHander().connectBandAndPrepare([done](bool ok) {
        if (!ok) return done(false);
        bandHander().exchange(
            [](CmdItem::Callback cb) { return Command::NFCtype(BandCommandNFC, std::move(cb)); }, true,
            [done](std::uint32_t status, const std::optional<pf::Bytes>&) { done(status == BLECmd_State_OK); });
    });
}

// Leaves card mode with 90 00. The command is tried whatever the connection's outcome, and nobody
// is told the result.
void SmartBandChargeCmdHander::unLoadNFCChip() {
    bandHander().connectBandAndPrepare([](bool) {
        bandHander().exchange(
            [](CmdItem::Callback cb) { return CmdItem::initWithCommand({0x90, 0x00}, std::move(cb)); }, true, nullptr);
    });
}

// Adds the card's verdict to send: a refusal by status words shows its message and arrives as a
// failure without the reply. Steps that must see the raw reply, or must fail without a message,
// use send directly.
void SmartBandChargeCmdHander::sendCommand(const pf::Bytes& payload, ReplyDone done) {
    send(payload, [this, done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
        if (status != BLECmd_State_OK || !reply) return done(false, std::nullopt);
        if (isNFCommandResponseOK(*reply))
            done(true, reply);
        else
            done(false, std::nullopt);
    });
}

bool SmartBandChargeCmdHander::isNFCommandResponseOK(const pf::Bytes& reply) {
    const StatusVerdict verdict = judgeCardReply(reply);
    // Judging a reply can put a message on screen, so this should be called once for a reply and
    // not as a silent test.
    if (verdict.message) loadMessage(*verdict.message);
    return verdict.accepted;
}

// Selects the levels from the top down by calling itself for the level above first. Level 2 sends
// selectMF, selectDF01 and selectEF0015 in that order, and the first refusal ends the chain with
// false.
void SmartBandChargeCmdHander::openDirectroy(int level, Done done) {
    if (level < 0 || level > 2) return done(false);
    const pf::Bytes select = level == 0   ? CardCommand::selectMF()
                             : level == 1 ? CardCommand::selectDF01()
                                          : CardCommand::selectEF0015();
    const auto own = [this, select, done] {
        sendCommand(select, [done](bool ok, const std::optional<pf::Bytes>&) { done(ok); });
    };
    if (level == 0) return own();
    openDirectroy(level - 1, [own, done](bool ok) {
        if (!ok) return done(false);
        own();
    });
}

// The PIN comes from the application's settings. readBalance calls this after selecting level 1
// and before asking for the balance; a PIN that is not six digits fails here without anything
// being sent to the card.
void SmartBandChargeCmdHander::verifyPin(Done done) {
    const auto command = CardCommand::verify(pf::env().get<AppSettings>().cardPin);
    if (!command) {
        pf::log("card PIN setting is not six digits");
        return done(false);
    }
    sendCommand(*command, [done](bool ok, const std::optional<pf::Bytes>&) { done(ok); });
}

void SmartBandChargeCmdHander::readNFCCardInfo(ReplyDone given) {
    ReplyDone done = once(std::move(given));
    chargeNFCChipDone([this, done](bool ok) {
        if (!ok) return done(false, std::nullopt);
        openDirectroy(2, [this, done](bool selected) {
            if (!selected) return done(false, std::nullopt);
            send(CardCommand::readBinary(), [this, done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
                // Judged by its length only.
                if (status != BLECmd_State_OK || !reply) return done(false, reply);
                const auto card = parseCardReply(*reply);
                if (!card || card->data.empty()) return done(false, reply);
                // Thirty or more data bytes are taken as complete, 1 to 29 lead to a second read
                // with the other command form, and none is a failure. On failure the raw reply, if
                // there was one, is still handed to the caller.
                if (card->data.size() >= kCardInfoSize) return done(true, reply);
                readNFCCardInfoType2WithData(*reply, done);
            });
        });
    });
}

void SmartBandChargeCmdHander::readNFCCardInfoType2WithData(const pf::Bytes&, ReplyDone done) {
    // A short first answer: the 30 bytes are asked for again.
    send(CardCommand::readBinaryAgain(), [this, done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
        if (status != BLECmd_State_OK || !reply) return done(false, reply);
        const bool accepted = isNFCommandResponseOK(*reply);
        // More than four bytes means at least one data byte after the status words. The full
        // length is not demanded here; parseCardInfo refuses data under 28 bytes later.
        done(accepted && reply->size() > 4, reply);
    });
}

// Besides parsing, this stores the card number in the band handler's smartBandNum, so calling it
// changes shared state. When the data is absent or too short, the stored number stays as it was.
void SmartBandChargeCmdHander::analyceCardInfoData(const std::optional<pf::Bytes>& data, CardInfoDone done) {
    const auto info = data ? parseCardInfo(*data) : std::nullopt;
    if (!info) return done(false, std::nullopt);
    bandHander().smartBandNum = info->find(kNFCAppIdentiferKey)->stringOr("");
    // Every field name ends in "Key": the log shows the names, never the card's values.
    pf::logRedacted("card info " + json(pf::Value(*info)));
    done(true, info);
}

// The binding's read of the watch card's number (declared with the binding).
void readWatchCardNumber(std::function<void(const std::optional<std::string>& cardNo)> done) {
    // The number is the first eight data bytes as hexadecimal text. A failed read and an
    // unreadable answer both arrive as none, which the binding takes as a reason to store nothing.
    pf::env().get<SmartBandChargeCmdHander>().readNFCCardInfo([done](bool ok, const std::optional<pf::Bytes>& reply) {
        if (!ok) return done(std::nullopt);
        pf::env().get<SmartBandChargeCmdHander>().analyceCardInfoData(
            reply, [done](bool parsed, const std::optional<pf::Dict>& info) {
                if (!parsed || !info) return done(std::nullopt);
                const pf::Value* number = info->find(kNFCAppIdentiferKey);
                done(number ? std::optional<std::string>(number->stringOr("")) : std::nullopt);
            });
    });
}

// The steps depend on each other: card mode, then directory level 1, then the PIN, then the
// balance. Each starts in the completion of the one before, and a failure at any point ends with
// false and 0, so the 0 must not be read as a balance.
void SmartBandChargeCmdHander::readBalance(BalanceDone given) {
    BalanceDone done = once(std::move(given));
    chargeNFCChipDone([this, done](bool ok) {
        if (!ok) return done(false, 0);
        openDirectroy(1, [this, done](bool selected) {
            if (!selected) return done(false, 0);
            verifyPin([this, done](bool verified) {
                if (!verified) return done(false, 0);
                sendCommand(CardCommand::getBalance(), [this, done](bool read, const std::optional<pf::Bytes>& reply) {
                    const auto balance = read && reply ? parseBalance(*reply) : std::nullopt;
                    if (!balance) return done(false, 0);
                    // Every balance read also tries to close an open uncertain load. It runs
                    // before the completion, so a caller that asks settledLoad from there already
                    // finds the outcome.
                    settle(*balance);
                    done(true, *balance);
                });
            });
        });
    });
}

// Only the link's status decides here. The card's status words are not judged, so the caller has
// to check the content, as parseTradeRecord does by length.
void SmartBandChargeCmdHander::getResponse(std::uint8_t le, ReplyDone done) {
    send(CardCommand::getResponse(le), [done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
        if (status != BLECmd_State_OK || !reply) return done(false, std::nullopt);
        done(true, reply);
    });
}

void SmartBandChargeCmdHander::readTradeRecordsWithIndex(int index, ReplyDone done) {
    if (index < 0 || index >= kTradeRecordCount) return done(false, std::nullopt);
    send(CardCommand::readRecord(static_cast<std::uint8_t>(index)),
         [this, done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
             // The raw send is used so that a slot the card refuses, such as one answered 6A83,
             // fails quietly instead of showing a message for each such record.
             const auto card = status == BLECmd_State_OK && reply ? parseCardReply(*reply) : std::nullopt;
             if (!card) return done(false, std::nullopt);
             if (card->sw1 == 0x90 && card->sw2 == 0x00) return done(true, reply);
             // The card has the record ready but did not send it; sw2 is the length to ask for, so
             // 61 17 fetches 23 bytes.
             if (card->sw1 == 0x61) return getResponse(card->sw2, done);
             done(false, std::nullopt);
         });
}

// The completion runs once for each record, up to ten times, so the screen can fill while reading
// goes on; a caller must not treat the first call as the end. If card mode fails, it runs once
// with an empty list. The list is shared by the completions and lives as long as they do.
void SmartBandChargeCmdHander::readTradeRecords(RecordsDone done) {
    auto list = std::make_shared<std::vector<pf::Dict>>();
    chargeNFCChipDone([this, list, done](bool ok) {
        if (!ok) return done(false, *list);
        readTradeRecordsFrom(0, list, done);
    });
}

// One record after the other: a record answered 61xx is fetched by the GET RESPONSE right after it, before the
// next READ RECORD reaches the card (which would drop the waiting response).
void SmartBandChargeCmdHander::readTradeRecordsFrom(int index, const std::shared_ptr<std::vector<pf::Dict>>& list,
                                                    RecordsDone done) {
    // Reading stops here without a further call of the completion; the last one came with record
    // index 9.
    if (index >= kTradeRecordCount) return;
    readTradeRecordsWithIndex(index, [this, index, list, done](bool read, const std::optional<pf::Bytes>& reply) {
        const auto parsed = read && reply ? parseTradeRecord(*reply) : std::nullopt;
        if (!parsed) {
            // An unreadable record is reported with what has been collected so far, in reading
            // order, and reading continues with the next index.
            done(false, *list);
        } else {
            // Records are compared whole, including the original payload, so only byte-for-byte
            // repeats are dropped. Two payments of the same amount at different times both stay.
            if (!parsed->empty && std::find(list->begin(), list->end(), parsed->record) == list->end())
                list->push_back(parsed->record);
            std::vector<pf::Dict> sorted = *list;
            // Date and time have fixed widths, 8 and 6 digits, so comparing the joined text orders
            // them as the record's bytes do. The newest comes first, and the stable sort keeps
            // equal times in reading order.
            const auto when = [](const pf::Dict& r) {
                return r.find("TradeDate")->stringOr("") + r.find("TradeTime")->stringOr("");
            };
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&when](const pf::Dict& a, const pf::Dict& b) { return when(a) > when(b); });
            done(true, sorted);
        }
        readTradeRecordsFrom(index + 1, list, done);
    });
}

// ---- uncertain loads

std::optional<SmartBandChargeCmdHander::UncertainLoad> SmartBandChargeCmdHander::uncertainLoad() const {
    // The record is stored under a key for each user, so without a signed-in user there is nothing
    // to look up.
    if (currentUserID().empty()) return std::nullopt;
    const pf::Value stored = TownpassPlartform::setting(perUserKey(kUncertainWatchLoadKey));
    if (!stored.isDict()) return std::nullopt;
    const pf::Dict& d = stored.asDict();
    const auto whole = [&d](const char* key) -> std::optional<std::uint32_t> {
        const pf::Value* v = d.find(key);
        if (!v || !v->isNumber()) return std::nullopt;
        const double n = v->numberOr(-1);
        // The range is tested before the cast, because converting a double outside the target's
        // range is undefined. Writing the test as a negation also refuses NaN, and the comparison
        // after it refuses fractions such as 1.5.
        if (!(n >= 0 && n <= 0xFFFFFFFFu) || n != static_cast<double>(static_cast<std::uint32_t>(n))) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    };
    const auto text = [&d](const char* key) {
        const pf::Value* v = d.find(key);
        return v ? v->stringOr("") : std::string();
    };
    UncertainLoad open;
    open.serialNo = text("serialNo");
    open.cardNo = text("cardNo");
    open.cardTradeNo = text("cardTradeNo");
    const pf::Value* left = d.find("left");
    open.left = left && left->numberOr(0) != 0;
    const auto oldBalance = whole("oldBalance"), amount = whole("amount");
    // A damaged record is no load: nothing could be settled by it.
    if (open.serialNo.empty() || !oldBalance || !amount) return std::nullopt;
    open.oldBalance = *oldBalance;
    open.amount = *amount;
    return open;
}

// There is one slot for each user, so storing a load replaces the one before it, and passing none
// removes it. Without a signed-in user nothing is written.
void SmartBandChargeCmdHander::keepUncertain(const std::optional<UncertainLoad>& load) {
    if (currentUserID().empty()) return;
    const auto key = perUserKey(kUncertainWatchLoadKey);
    if (!load) return TownpassPlartform::removeUserDefaultKey(key);
    TownpassPlartform::saveSetting(key, pf::Value(pf::Dict{{"serialNo", load->serialNo},
                                                           {"oldBalance", static_cast<std::int64_t>(load->oldBalance)},
                                                           {"amount", static_cast<std::int64_t>(load->amount)},
                                                           {"cardNo", load->cardNo},
                                                           {"cardTradeNo", load->cardTradeNo},
                                                           {"left", load->left}}));
}

// With an old balance of 500 and an amount of 1000, a balance of 1500 settles as credited, 500 as
// failed, and 1200 leaves the load open. The sum is made in 64 bits so that it cannot wrap and
// match a small balance by accident.
void SmartBandChargeCmdHander::settle(std::uint32_t balance) {
    const auto open = uncertainLoad();
    if (!open) return;
    // The balance tells only when it is the one before or the one after the load; anything else (the card was
    // used meanwhile) leaves the load open.
    if (std::uint64_t{open->oldBalance} + open->amount == balance)
        settleAs(*open, LoadCredited);
    else if (open->oldBalance == balance)
        settleAs(*open, LoadFailed);
}

// Decides by the transaction number, which still tells the outcome when other use has changed the
// balance. The card must be the one the load was made to, since another card's number says nothing
// about it. The four-digit test also keeps the conversion from throwing.
void SmartBandChargeCmdHander::settleByTradeNumber(const std::string& cardNo, const std::string& tradeNo) {
    const auto open = uncertainLoad();
    if (!open || open->cardNo.empty() || open->cardNo != cardNo || !isDigits(open->cardTradeNo, 4, true) ||
        !isDigits(tradeNo, 4, true))
        return;
    // A load that credits moves the card's online transaction number on by one; one that does not leaves it.
    const auto before = std::stoul(open->cardTradeNo, nullptr, 16), now = std::stoul(tradeNo, nullptr, 16);
    // Starting from 00FF, 00FF means failed and 0100 credited. The mask lets FFFF be followed by
    // 0000. Any other number leaves the load open.
    if (now == before)
        settleAs(*open, LoadFailed);
    else if (now == ((before + 1) & 0xFFFF))
        settleAs(*open, LoadCredited);
}

void SmartBandChargeCmdHander::settleAs(const UncertainLoad& open, LoadResult result) {
    // The outcome is remembered by serial number before the stored record goes, so settledLoad can
    // still answer for it in this process. The memory does not survive a restart; the outcome
    // saved below is for the operator's report.
    settled_[open.serialNo] = result;
    keepUncertain(std::nullopt);
    pf::log(std::string("uncertain load settled: ") + (result == LoadCredited ? "credited" : "not credited"));
    // A load whose outcome no write takes: it ended uncertain, or the application ended during it (no load of that
    // order runs in this process). The operator hears its outcome with the next report of write outcomes.
    if (open.left || !running_->contains(open.serialNo))
        pf::env().get<SmartBandDBHander>().saveRechargeOutcome(
            RechargeRecord{open.cardNo, open.cardTradeNo, open.serialNo, result == LoadCredited ? "2" : "3", ""});
}

// None means that no outcome is held for this serial number, which is not the same as a failed
// load: that one returns LoadFailed.
std::optional<LoadResult> SmartBandChargeCmdHander::settledLoad(const std::string& serialNo) const {
    const auto it = settled_.find(serialNo);
    if (it == settled_.end()) return std::nullopt;
    return it->second;
}

}  // namespace Townpass::band
