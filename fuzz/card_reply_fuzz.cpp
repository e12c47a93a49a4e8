// Feeds arbitrary bytes to the parsers of the watch card's replies as the band link would deliver a reply payload:
// the status-word rule, the waiting length of 61xx, the card information, the balance, a trade record and the
// initialize-for-load result. Nothing may crash or read outside the reply; what parses is checked for its shape.
#include <cstddef>
#include <cstdint>

#include "app/band/link/SmartBandChargeCmdHander.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::makeEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Townpass::band;
    const pf::Bytes reply(data, data + size);
    (void)judgeCardReply(reply);
    if (auto waiting = pendingResponseLength(reply); waiting && reply[2] != 0x61) __builtin_trap();
    if (auto info = parseCardInfo(reply); info && info->find(kNFCSNKey)->asString().size() != 20) __builtin_trap();
    (void)parseBalance(reply);
    if (auto record = parseTradeRecord(reply); record && record->record.find("TradeDate")->asString().size() != 8)
        __builtin_trap();
    if (auto init = parseInitForLoad(reply); init && init->find(kNFCMAC1Key)->asString().size() != 8) __builtin_trap();
    return 0;
}
