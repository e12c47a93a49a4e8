#include "sandbox/server_configuration.h"

#include "sandbox/city.h"
#include "sandbox/host/http_host.h"

namespace sandbox {

pf::Result<void> serveConfiguration(SealedServer& server, const std::string& operatorFixtures, bool offersUpdate) {
    auto fixtures = detail::readJsonFolder(operatorFixtures);
    if (!fixtures) return fixtures.error();
    for (auto& [method, body] : *fixtures) {
        if (method != "base.cfg") continue;
        auto msg = body.find("msg");
        if (msg == body.end() || !msg->is_object()) return pf::makeError("base.cfg.json has no \"msg\" object");
        (*msg)["mchRegionLst"] = city::merchantRegionList();
        if (offersUpdate) {
            (*msg)["versCode"] = kOfferedBuild;
            (*msg)["appChangeLog"] = "1. 新增手表充值\n2. 修复已知问题";
        }
        server.on("base.cfg", [body = std::move(body)](const Received&) {
            Reply reply;
            reply.body = body;
            return reply;
        });
        return {};
    }
    return pf::makeError("no base.cfg.json in " + operatorFixtures);
}

}  // namespace sandbox
