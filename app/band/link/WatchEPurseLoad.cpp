// The load of a paid top-up into the watch's e-purse: INITIALIZE FOR LOAD, its result through GET RESPONSE, the
// operator's MAC2 ("card.topup.online"), CREDIT FOR LOAD, and the balance read that tells the outcome.
//
// The load never credits twice: from the moment CREDIT FOR LOAD goes out until a balance read tells, the load is
// open (uncertainLoad()); a CREDIT whose answer never came ends the load as uncertain unless the balance read
// right after it tells, and a later load of the same order first settles it by the balance.
#include "app/band/link/SmartBandChargeCmdHander.h"

#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass::band {

namespace {

std::string text(const pf::Dict& dict, const char* key) {
    const pf::Value* value = dict.find(key);
    return value ? value->stringOr("") : std::string();
}

using epurse_detail::once;

}  // namespace

Parameters TopUpOnline::parameters(const Request& r) {
    return JSON{{"clazz", "TopupReq"},
                {"uuid", UUIDFromVendor()},
                {"userId", currentUserID()},
                {"password", ""},
                {"asn", text(r.cardInfo, kNFCSNKey)},
                {"cardNo", text(r.cardInfo, kNFCAppIdentiferKey)},
                {"cardType", text(r.cardInfo, kNFCAppTypeKey)},
                {"arithIndex", text(r.initForLoad, kNFCAlgorithmKey)},
                {"cardTradeNo", text(r.initForLoad, kNFCTradNumberKey)},
                {"keyVersion", text(r.initForLoad, kNFCSecuVersionKey)},
                {"mac1", text(r.initForLoad, kNFCMAC1Key)},
                {"rndnumber2", text(r.initForLoad, kNFCFakeRandKey)},
                {"cardOldBal", r.oldBalance},
                {"hostDate", r.hostDate},
                {"hostTime", r.hostTime},
                {"serialNo", r.serialNo},
                {"tradeMoney", r.tradeMoney},
                {"payModle", "2"},
                {"supplyTime", r.supplyTime}};
}

pf::Result<TopUpOnline::Reply> TopUpOnline::parse(const Townpass::Reply& reply) {
    Reply out{reply.msgText("hostDate").value_or(""), reply.msgText("hostTime").value_or(""),
              reply.msgText("mac2").value_or("")};
    if (!isDigits(out.hostDate, 8, false) || !isDigits(out.hostTime, 6, false))
        return replyError(name, "no host date and time");
    if (!isDigits(out.mac2, 8, true)) return replyError(name, "no MAC2");
    return out;
}

void SmartBandChargeCmdHander::topUpWithAmount(const std::string& amountText, const std::string& serialNo,
                                               bool isTopUpAgain, LoadDone given) {
    // The order's load runs here until it reports: its write takes the outcome.
    ++(*running_)[serialNo];
    LoadDone done = once(LoadDone([running = running_, serialNo, given = std::move(given)](LoadResult result) {
        if (--(*running)[serialNo] <= 0) running->erase(serialNo);
        given(result);
    }));
    // An amount the command cannot carry (2^32 fen or more, or no number) ends here, nothing sent.
    const auto amount = parseFen(amountText);
    if (!amount || !CardCommand::initializeForLoad(*amount, bandHander().terminalNo())) {
        pf::log("top-up refused: the amount or the terminal number does not fit the load command");
        return done(LoadFailed);
    }
    if (settledLoad(serialNo) == LoadCredited) return done(LoadCredited);
    chargeNFCChipDone([this, amount = *amount, amountText, serialNo, isTopUpAgain, done](bool ok) {
        if (!ok) return done(LoadFailed);
        // The preparation settles a load left open before it asks for a MAC2, and stops short when that load was
        // this order's and credited, or cannot be settled.
        prepareForTopUpAmount(amountText, serialNo, isTopUpAgain,
                              [this, amount, serialNo, done](bool prepared, const std::string& hostDate,
                                                             const std::string& hostTime, const std::string& mac2,
                                                             std::uint32_t oldBalance) {
                                  if (settledLoad(serialNo) == LoadCredited) return done(LoadCredited);
                                  if (!prepared) {
                                      // Still open, this order's load is not known; another order's was not made.
                                      const auto open = uncertainLoad();
                                      return done(open && open->serialNo == serialNo ? LoadUncertain : LoadFailed);
                                  }
                                  credit(amount, serialNo, hostDate, hostTime, mac2, oldBalance, done);
                              });
    });
}

void SmartBandChargeCmdHander::credit(std::uint64_t amount, const std::string& serialNo, const std::string& hostDate,
                                      const std::string& hostTime, const std::string& mac2, std::uint32_t oldBalance,
                                      LoadDone done) {
    const auto command = CardCommand::creditForLoad(hostDate, hostTime, mac2);
    if (!command) return done(LoadFailed);
    // Open from here until a read tells, across a restart too: on disk before the CREDIT goes, so that an
    // application ended during it finds the load at its next start.
    keepUncertain(UncertainLoad{serialNo, oldBalance, static_cast<std::uint32_t>(amount), bandHander().smartBandNum,
                                text(bandHander().initForLoadDict, kNFCTradNumberKey)});
    if (auto written = pf::UserDefaults::standard().synchronize(); !written)
        pf::log("top-up: the open load could not be written: " + written.error().message);
    send(*command, [this, amount, oldBalance, done](std::uint32_t status, const std::optional<pf::Bytes>& reply) {
        if (status == BLECmd_State_OK && reply) {
            if (!isNFCommandResponseOK(*reply)) {
                // The card refused it: nothing was credited.
                keepUncertain(std::nullopt);
                return done(LoadFailed);
            }
        }
        // Accepted, or no answer (the command may have been executed): the balance tells. A load that ends
        // uncertain stays open, marked as left so.
        bandHander().smartBandBalance = oldBalance;
        verifyBalanceWithOldBalance(oldBalance, static_cast<std::int64_t>(amount), [this, done](LoadResult result) {
            if (result == LoadUncertain)
                if (auto open = uncertainLoad()) {
                    open->left = true;
                    keepUncertain(open);
                }
            done(result);
        });
    });
}

void SmartBandChargeCmdHander::prepareForTopUpAmount(const std::string& amountText, const std::string& serialNo,
                                                     bool isTopUpAgain, PrepareDone given) {
    PrepareDone done = once(std::move(given));
    const auto fail = [done] { done(false, "", "", "", 0); };
    const auto amount = parseFen(amountText);
    const auto init = amount ? CardCommand::initializeForLoad(*amount, bandHander().terminalNo()) : std::nullopt;
    if (!init) return fail();
    readNFCCardInfo([=, this](bool read, const std::optional<pf::Bytes>& reply) {
        if (!read) return fail();
        analyceCardInfoData(reply, [=, this](bool parsed, const std::optional<pf::Dict>& cardInfo) {
            if (!parsed) return fail();
            readBalance([=, this](bool balanceRead, std::uint32_t oldBalance) {
                if (!balanceRead) return fail();
                sendCommand(*init, [=, this](bool initialised, const std::optional<pf::Bytes>& initReply) {
                    if (!initialised || !initReply) return fail();
                    dictionaryForMAC2WithData(*initReply, [=, this](bool ok, const std::optional<pf::Dict>& initForLoad) {
                        if (!ok) return fail();
                        // The card's online transaction number tells what became of a load left open; until it
                        // is settled no other MAC2 is asked for, and a load of this order that credited is not
                        // asked for again.
                        settleByTradeNumber(text(*cardInfo, kNFCAppIdentiferKey), text(*initForLoad, kNFCTradNumberKey));
                        if (uncertainLoad() || settledLoad(serialNo) == LoadCredited) return fail();
                        bandHander().initForLoadDict = *initForLoad;
                        requestMac2WithSerialNo(
                            serialNo, amountText, std::to_string(oldBalance), *cardInfo, *initForLoad, isTopUpAgain,
                            [done, fail, oldBalance](bool issued, const std::string& hostDate,
                                                     const std::string& hostTime, const std::string& mac2) {
                                if (!issued) return fail();
                                done(true, hostDate, hostTime, mac2, oldBalance);
                            });
                    });
                });
            });
        });
    });
}

void SmartBandChargeCmdHander::dictionaryForMAC2WithData(const pf::Bytes& initReply, CardInfoDone done) {
    // SW1 0x61 in byte 2 and the waiting length in byte 3, read as bytes.
    const auto waiting = pendingResponseLength(initReply);
    if (!waiting) return done(false, std::nullopt);
    getResponse(*waiting, [done](bool ok, const std::optional<pf::Bytes>& reply) {
        const auto parsed = ok && reply ? parseInitForLoad(*reply) : std::nullopt;
        if (!parsed) return done(false, std::nullopt);
        done(true, parsed);
    });
}

void SmartBandChargeCmdHander::requestMac2WithSerialNo(const std::string& serialNo, const std::string& tradeMoney,
                                                       const std::string& oldBalance, const pf::Dict& cardInfoDict,
                                                       const pf::Dict& initForLoadDict, bool isTopUpAgain,
                                                       Mac2Done done) {
    const double now = pf::env().clock().now();
    std::string supplyTime;
    if (isTopUpAgain) {
        char millis[24];
        std::snprintf(millis, sizeof millis, "%" PRIu64, static_cast<std::uint64_t>(now * 1000));
        supplyTime = millis;
    }
    TopUpOnline::Request request{cardInfoDict,
                                 initForLoadDict,
                                 oldBalance,
                                 pf::formatDate(now, "yyyyMMdd"),
                                 pf::formatDate(now, "HHmmss"),
                                 serialNo,
                                 tradeMoney,
                                 supplyTime};
    // Every field name ends in "Key": the log shows the names, never the card's values.
    pf::logRedacted("card info " + json(pf::Value(cardInfoDict)) + " initialize for load " +
                    json(pf::Value(initForLoadDict)));
    // A transport failure ends the load with nothing shown; a refusal shows the server's message.
    (void)call<TopUpOnline>(request, {.errors = ErrorDisplay::AlertNoToast},
                            [done = once(std::move(done))](const CallResult<TopUpOnline>& issued) {
                                if (!issued) return done(false, "", "", "");
                                done(true, issued->hostDate, issued->hostTime, issued->mac2);
                            });
}

void SmartBandChargeCmdHander::verifyBalanceWithOldBalance(std::int64_t oldBalance, std::int64_t topUpAmount,
                                                           LoadDone given) {
    LoadDone done = once(std::move(given));
    readBalance([oldBalance, topUpAmount, done](bool ok, std::uint32_t balance) {
        if (!ok) return done(LoadUncertain);
        done(static_cast<std::int64_t>(balance) == oldBalance + topUpAmount ? LoadCredited : LoadFailed);
    });
}

}  // namespace Townpass::band
