// How writing a paid top-up into the watch ended, kept until the operator's server has it.
#pragma once

#include <string>

namespace Townpass::band {

struct RechargeRecord {
    std::string cardNo;       // the card application's number
    std::string cardTradeNo;  // the card's transaction counter
    std::string serialNo;     // the top-up order's serial number
    std::string status;       // "1" not sure, "2" success, "3" failed
    std::string tac;          // transaction authorisation code; empty unless status is "2"

    // {"cardNo":"…","cardTradeNo":"…","clazz":"TopupUpReq","serialNo":"…","status":"…","tac":"…"}, every value
    // escaped as a JSON string.
    std::string toServerString() const;
    bool operator==(const RechargeRecord&) const = default;
};

}  // namespace Townpass::band
