// The band database ("SmartBand.db" in the documents folder) as the rest of the application reaches it.
#pragma once

#include <string>

#include "platform/foundation/value.h"

inline constexpr const char* kSmartBandDBName = "SmartBand.db";

class SmartBandDBHander {
public:
    // The watch top-up records whose upload flag is not set; empty when there is none or the database does not
    // open.
    static pf::Array allUnuploadRechargeRecord();
    static std::string databasePath();
};
