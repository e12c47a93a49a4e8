#include "sandbox/band_cloud_server.h"

#include <charconv>
#include <map>
#include <mutex>

#include "sandbox/http_host.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

// A dispatch id sent as a JSON integer or as decimal text.
std::optional<long long> idMember(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        auto whole = static_cast<long long>(d);
        if (static_cast<double>(whole) == d) return whole;
        return std::nullopt;
    }
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        long long value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
    }
    return std::nullopt;
}

std::string actionName(const BandAction& a) {
    return std::to_string(a.processorId) + "." + std::to_string(a.jobDispatchId) + "." + std::to_string(a.actionId);
}

// "<processorId>.<jobDispatchId>.<actionId>"
std::optional<BandAction> parseActionName(const std::string& name) {
    BandAction action;
    long long* fields[] = {&action.processorId, &action.jobDispatchId, &action.actionId};
    const char* p = name.data();
    const char* end = name.data() + name.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, ec] = std::from_chars(p, end, *fields[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return action;
}

bool isThirdPartyUserID(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 32 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A band user's record as the cloud keeps it (the keys the handset reads from a sign-in).
Json newUserRecord(long long userId) {
    return Json{{"user_id", userId},        {"user_type", 0},          {"parent_id", -1},
                {"nickname", "quarn_user"}, {"user_mail", ""},         {"user_height", 170},
                {"user_weight", 60},        {"user_sex", 1},           {"birthdate", "1990-01-01"},
                {"register_time", "2026-01-01 08-00"}, {"last_sync_device_id", ""}, {"hand_up_enable", 0},
                {"hand_up_time", "79200-25200"}, {"long_sit", 0},       {"long_sit_time", ""},
                {"alarm_list", "[]"},       {"ancs", 0},               {"enable_sync_log", 0}};
}

}  // namespace

BandReply BandReply::ok(Json returnValue) {
    BandReply reply;
    reply.body = Json{{"success", 1}, {"returnValue", std::move(returnValue)}};
    return reply;
}

BandReply BandReply::failure(std::string message) {
    BandReply reply;
    reply.body = Json{{"success", 0}, {"returnValue", std::move(message)}};
    return reply;
}

struct BandCloudServer::Impl {
    Keys keys;
    std::shared_ptr<const Authority> authority;  // null: the process's
    HttpHost host;

    mutable std::mutex mutex;  // guards what follows
    std::map<BandAction, BandHandler> handlers;
    std::vector<BandReceived> received;
    std::map<std::string, Json> users;  // by the user id the handset signs in with
    long long nextUserId = 2001;

    BandReply signIn(const BandReceived& r) {
        if (!endsWith(r.path, "/thirdpartjson")) return BandReply::failure("sign in at thirdpartjson");
        if (!r.newData.is_object()) return BandReply::failure("newData is required");
        auto userId = r.newData.find("user_id");
        auto channel = r.newData.find("channel");
        if (userId == r.newData.end() || !isThirdPartyUserID(*userId)) return BandReply::failure("user_id refused");
        if (channel == r.newData.end() || *channel != keys.bandChannel) return BandReply::failure("channel refused");
        std::lock_guard lock(mutex);
        auto [it, added] = users.try_emplace(userId->get<std::string>());
        if (added) it->second = newUserRecord(nextUserId++);
        return BandReply::ok(it->second);
    }

    bool keysMatch(const Headers& headers) const {
        const std::pair<const char*, const std::string*> expected[] = {
            {"wr_appkey", &keys.bandAppKey}, {"wr_appsecret", &keys.bandAppSecret}, {"wr_channel", &keys.bandChannel}};
        for (const auto& [name, value] : expected) {
            if (!headers.has(name) || headers.get(name) != *value) return false;
        }
        return true;
    }

    void answer(BandReceived r, httplib::Response& res, const BandReply& reply) {
        res.status = reply.status;
        res.set_content(reply.text ? *reply.text : reply.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                        reply.contentType);
        r.status = reply.status;
        std::lock_guard lock(mutex);
        received.push_back(std::move(r));
    }

    void refuse(BandReceived r, httplib::Response& res, int status, std::string why) {
        BandReply reply;
        reply.status = status;
        reply.text = std::move(why);
        reply.contentType = "text/plain; charset=utf-8";
        answer(std::move(r), res, reply);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        BandReceived r;
        r.path = req.path;
        r.headers = detail::toHeaders(req.headers);
        r.body = req.body;
        r.keysOk = keysMatch(r.headers);
        if (!r.keysOk) return refuse(std::move(r), res, 401, "application key refused");

        r.json = detail::parseJson(r.body);
        if (!r.json.is_object()) {
            r.json = nullptr;
            return refuse(std::move(r), res, 400, "body is not a JSON object");
        }
        auto p = idMember(r.json, "processorId");
        auto j = idMember(r.json, "jobDispatchId");
        auto a = idMember(r.json, "actionId");
        if (!p || !j || !a) return refuse(std::move(r), res, 400, "processorId, jobDispatchId and actionId are required");
        r.action = BandAction{*p, *j, *a};
        if (auto it = r.json.find("newData"); it != r.json.end()) {
            r.newData = *it;
            if (it->is_string()) {
                auto parsed = detail::parseJson(it->get<std::string>());
                if (!parsed.is_null()) r.newData = std::move(parsed);
            }
        }

        BandHandler handler;
        {
            std::lock_guard lock(mutex);
            auto it = handlers.find(*r.action);
            if (it != handlers.end()) handler = it->second;
        }
        BandReply reply;
        if (!handler) {
            reply = BandReply::failure("unknown action " + actionName(*r.action));
        } else {
            try {
                reply = handler(r);
            } catch (const std::exception& e) {
                reply = BandReply::failure(e.what());
                reply.status = 500;
            }
        }
        answer(std::move(r), res, reply);
    }
};

BandCloudServer::BandCloudServer(const Keys& keys, std::shared_ptr<const Authority> authority)
    : impl_(std::make_unique<Impl>()) {
    impl_->keys = keys;
    impl_->authority = std::move(authority);
    Impl* impl = impl_.get();
    impl_->handlers[{9001, 1, 1}] = [impl](const BandReceived& r) { return impl->signIn(r); };
}

BandCloudServer::~BandCloudServer() { stop(); }

pf::Result<void> BandCloudServer::start(int port) {
    Impl* impl = impl_.get();
    return impl->host.start(port, impl->authority, [impl](httplib::Server& server) {
        auto serve = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
        // The endpoints sit under the configured base, which may carry a path of its own.
        server.Post(R"((/[^?]*)?/(MyControllerJSON|thirdpartjson))", serve);
    });
}

void BandCloudServer::stop() { impl_->host.stop(); }
bool BandCloudServer::running() const { return impl_->host.running(); }
int BandCloudServer::port() const { return impl_->host.port(); }
std::string BandCloudServer::base() const { return impl_->host.origin(); }

void BandCloudServer::on(BandAction action, BandHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[action] = std::move(handler);
}

pf::Result<int> BandCloudServer::loadFixtures(const std::string& folder) {
    auto fixtures = detail::readJsonFolder(folder);
    if (!fixtures) return fixtures.error();
    for (const auto& [name, body] : *fixtures) {
        if (!parseActionName(name))
            return pf::makeError("fixture name is not <processorId>.<jobDispatchId>.<actionId>.json: " + name);
    }
    for (auto& [name, body] : *fixtures) {
        on(*parseActionName(name), [body = std::move(body)](const BandReceived&) {
            BandReply reply;
            reply.body = body;
            return reply;
        });
    }
    return static_cast<int>(fixtures->size());
}

std::vector<BandReceived> BandCloudServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void BandCloudServer::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

}  // namespace sandbox
