// The hub's watch top-up operations with the operator's server.
#include "app/band/screens/TopUpOrders.h"

#include "app/band/link/SmartBandHandler.h"

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandDBHander.h"
#include "platform/foundation/environment.h"

#include <nlohmann/json.hpp>

namespace Townpass::band {

namespace {

// "_[", the records' server texts joined by ",", "]".
std::string writeReportList(const std::vector<RechargeRecord>& records) {
    std::string text = "_[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i) text += ",";
        text += records[i].toServerString();
    }
    return text + "]";
}

}  // namespace

Parameters WriteReport::parameters(const Request& r) {
    return JSON{{"clazz", "TopupUpReqLst"},
                {"userId", currentUserID()},
                {"uuid", UUIDFromVendor()},
                {"topupUpReqs", writeReportList(r.records)}};
}

void SmartBandHandler::uploadRechargeStatus(const std::vector<RechargeRecord>& records) {
    if (records.empty()) return Townpass::hideLoadingView();
    (void)call<WriteReport>({records}, {}, [records](const CallResult<WriteReport>& reported) {
        Townpass::hideLoadingView();
        // Refused: the server's message is shown and the records stay waiting for the next start.
        if (reported) pf::env().get<SmartBandDBHander>().updateUploadStatusForRechargeListFromArray(records);
    });
}

}  // namespace Townpass::band
