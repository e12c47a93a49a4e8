#include "app/band/data/RechargeRecord.h"

#include "platform/foundation/json_text.h"

namespace Townpass::band {

std::string RechargeRecord::toServerString() const {
    // Values come from the watch and the server: each is escaped, so a quote in one cannot change the text's shape.
    std::string out = "{\"cardNo\":\"";
    pf::text::appendJSONEscaped(out, cardNo);
    out += "\",\"cardTradeNo\":\"";
    pf::text::appendJSONEscaped(out, cardTradeNo);
    out += "\",\"clazz\":\"TopupUpReq\",\"serialNo\":\"";
    pf::text::appendJSONEscaped(out, serialNo);
    out += "\",\"status\":\"";
    pf::text::appendJSONEscaped(out, status);
    out += "\",\"tac\":\"";
    pf::text::appendJSONEscaped(out, tac);
    out += "\"}";
    return out;
}

}  // namespace Townpass::band
