// The hub's watch top-up operations with the operator's server.
#include "app/band/link/SmartBandHandler.h"

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandDBHander.h"
#include "platform/foundation/environment.h"

#include <nlohmann/json.hpp>

namespace Townpass::band {

namespace {

constexpr const char* kWriteReportMethod = "order.update.for.write";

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

void SmartBandHandler::uploadRechargeStatus(const std::vector<RechargeRecord>& records) {
    if (records.empty()) return Townpass::hideLoadingView();
    JSON parameter{{"clazz", "TopupUpReqLst"},
                   {"userId", currentUserID()},
                   {"uuid", UUIDFromVendor()},
                   {"topupUpReqs", writeReportList(records)}};
    (void)Network::POST(
        pf::env().get<AppSettings>().operatorJSONEndpoint(),
        Network::requestEnvelope(kWriteReportMethod, std::move(parameter)),
        [records](const Townpass::Reply& reply) {
            Townpass::hideLoadingView();
            // Refused: the server's message is shown and the records stay waiting for the next start.
            if (Townpass::isResponseObjectOK(nullptr, reply))
                pf::env().get<SmartBandDBHander>().updateUploadStatusForRechargeListFromArray(records);
        },
        [](const pf::net::NetError& error) { Townpass::handleRequestFailureWithSessionDataTask(nullptr, error); });
}

}  // namespace Townpass::band
