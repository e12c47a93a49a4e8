// The hub's watch top-up operations with the operator's server: the method that reports how top-up writes into
// the watch ended.
#pragma once

#include <string_view>
#include <vector>

#include "app/Classes/Common/ServerCall.h"
#include "app/band/data/RechargeRecord.h"

namespace Townpass::band {

// "order.update.for.write": the records as one list text ("topupUpReqs": "_[", their server texts joined by
// ",", "]").
struct WriteReport {
    static constexpr std::string_view name = "order.update.for.write";
    struct Request {
        std::vector<RechargeRecord> records;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

using BandScreensMethods = MethodList<WriteReport>;

}  // namespace Townpass::band
