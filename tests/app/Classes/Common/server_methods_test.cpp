// Every declared server method's parser against the replies every parser must survive: a reply without "msg", a
// "msg" of each wrong kind and a refused envelope. What a parser reads from a good reply is its feature's own
// test. Every method declared in app/ must be in its feature's list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/LoggedFields.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/account_cards/AccountReplies.h"
#include "app/band/link/BandCloudMethods.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/screens/TopUpOrders.h"
#include "app/branches/BranchMethods.h"
#include "app/diy_card/DesignMethods.h"
#include "app/diy_card/MallMethods.h"
#include "app/hospital/HospitalMethods.h"
#include "app/leisure/LeisureMethods.h"
#include "app/payment/PaymentScreens.h"
#include "app/promotions/DrawMethods.h"
#include "app/promotions/MerchantMethods.h"
#include "app/shell/ShellMethods.h"
#include "support/test_environment.h"

namespace Townpass {
namespace {

// Decides: a band cloud method read without the envelope check whose own parser judges the reply (a settings
// upload's "success"); it may refuse these replies, but only with its reply error.
enum class Outcome { Refuses, Reads, Decides };

struct Row {
    std::string_view method;
    // The method's parser, its reply type left out: the error when it refuses.
    std::function<std::optional<pf::Error>(const Reply&)> parse;
    // What it decides for a reply without "msg", a "msg" of a wrong kind and a refused envelope: a method that
    // only needs its reply accepted, and one whose parser reads the reply without the envelope check, read them
    // all; every other parser refuses them.
    Outcome expected;
    // The fields of its request and reply that its declaration names as secrets or personal data.
    std::span<const std::string_view> personal;
};

template <class M>
Row rowOf() {
    const bool reads = std::is_same_v<typename M::Reply, Accepted> || !call_detail::checksEnvelopeOf<M>();
    const bool decides =
        !call_detail::checksEnvelopeOf<M>() && requires(const Reply& reply) { M::parse(reply); };
    return Row{M::name,
               [](const Reply& reply) -> std::optional<pf::Error> {
                   auto parsed = call_detail::parse<M>(reply);
                   if (parsed) return std::nullopt;
                   return parsed.error();
               },
               decides ? Outcome::Decides : reads ? Outcome::Reads : Outcome::Refuses, call_detail::personalFieldsOf<M>()};
}

template <class... M>
void add(std::vector<Row>& rows, MethodList<M...>) {
    (rows.push_back(rowOf<M>()), ...);
}

// Every feature's list of the methods it declares.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        add(out, CommonMethods{});
        add(out, account_cards::AccountMethods{});
        add(out, shell::ShellMethods{});
        add(out, payment::PaymentMethods{});
        add(out, band::BandLinkMethods{});
        add(out, band::FirmwareMethods{});
        add(out, band::BandScreensMethods{});
        add(out, band::WatchEPurseMethods{});
        add(out, hospital::HospitalMethods{});
        add(out, branches::BranchMethods{});
        add(out, promotions::PromotionMethods{});
        add(out, promotions::DrawMethods{});
        add(out, leisure::LeisureMethods{});
        add(out, diy_card::DiyCardMethods{});
        add(out, diy_card::MallMethods{});
        return out;
    }();
    return rows;
}

Reply reply(const char* text) { return Reply(JSON::parse(text)); }

TEST(ServerMethods, EveryParserDecidesTheRepliesEveryParserMustSurvive) {
    const Reply withoutMsg = reply(R"({"result":"OK","resultMsg":""})");
    const std::vector<Reply> msgOfWrongKind = {reply(R"({"result":"OK","resultMsg":"","msg":"x"})"),
                                               reply(R"({"result":"OK","resultMsg":"","msg":["x"]})"),
                                               reply(R"({"result":"OK","resultMsg":"","msg":null})"),
                                               reply(R"({"result":"OK","resultMsg":"","msg":7})")};
    const Reply refused = reply(R"({"result":"EC5","resultMsg":"拒绝"})");
    auto check = [](const Row& row, const Reply& given, Outcome expected, const char* what) {
        const auto error = row.parse(given);
        if (expected != Outcome::Decides) {
            EXPECT_EQ(error ? Outcome::Refuses : Outcome::Reads, expected) << row.method << ": " << what;
        }
        if (!error) return;
        // A refusal is the method's reply error, named by the method.
        EXPECT_EQ(error->domain, pf::ErrorDomain::Reply) << row.method;
        EXPECT_EQ(error->message.rfind(std::string(row.method) + ": ", 0), 0u) << row.method << ": " << error->message;
    };
    for (const Row& row : table()) {
        check(row, withoutMsg, row.expected, "without \"msg\"");
        for (const Reply& wrong : msgOfWrongKind) check(row, wrong, row.expected, "\"msg\" of a wrong kind");
        check(row, refused, row.expected, "a refused envelope");
    }
}

// Every method declared in app/ is in its feature's list, once.
TEST(ServerMethods, TheTableNamesEveryDeclaredMethod) {
    // A declaration's line (not a comment that shows one).
    const std::regex declaration(R"re(^\s*static constexpr std::string_view name = "([^"]+)";)re");
    std::multiset<std::string> declared;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(TOWNPASS_SOURCE_DIR) + "/app")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
        std::ifstream file(entry.path());
        std::smatch found;
        for (std::string line; std::getline(file, line);)
            if (std::regex_search(line, found, declaration)) declared.insert(found[1]);
    }
    std::multiset<std::string> listed;
    for (const Row& row : table()) listed.insert(std::string(row.method));
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(listed, declared);
}

// Every declared method's request and reply, as the log writes them: what the method declares personal is masked
// whole, card, identity and phone numbers are masked wherever they stand, and the name of a place or thing under a
// field no declaration claims stays readable (a branch's "name", a payment mode's).
TEST(ServerMethods, TheLogOfEveryMethodsRequestAndReplyHoldsNoSecret) {
    testing_support::TestEnvironment environment;
    // Numbers the log knows by their shape, under fields of no particular meaning.
    const std::vector<std::pair<std::string, std::string>> shaped = {
        {"str", "13912345678"}, {"ref", "690102199001011234"}, {"no", "6222020000000001234"}};
    const std::string place = "白湾客服中心";
    for (const Row& row : table()) {
        declarePersonalFields(row.method, row.personal);
        JSON parameters = {{"clazz", "SampleReq"}};
        std::vector<std::string> secrets;
        for (const auto& [field, value] : shaped) {
            parameters[field] = value;
            secrets.push_back(value);
        }
        bool namesAPerson = false;
        for (const std::string_view field : row.personal) {
            const std::string value = "s3cret-" + std::string(field) + "-" + std::string(row.method);
            parameters[std::string(field)] = value;
            secrets.push_back(value);
            namesAPerson = namesAPerson || field == "name";
        }
        if (!namesAPerson) parameters["name"] = place;
        const JSON request = {{"clazz", "RqstMsg"}, {"serMethod", row.method}, {"parameters", JSON::array({parameters})}};
        JSON reply = {{"result", "OK"}, {"resultMsg", ""}, {"msg", parameters}};
        reply["msg"]["list"] = JSON::array({parameters});
        // A reply's "msg" may carry JSON as text (the band cloud's records do).
        reply["msg"]["data"] = parameters.dump();
        for (const JSON& sample : {request, reply}) {
            const std::string logged = loggedText(row.method, sample.dump());
            for (const auto& secret : secrets) {
                EXPECT_EQ(logged.find(secret), std::string::npos) << row.method << " logs " << secret << ": " << logged;
            }
            if (!namesAPerson) {
                EXPECT_NE(logged.find("\"name\":\"" + place + "\""), std::string::npos) << row.method << ": " << logged;
            }
        }
    }
}

// Safe form: the e-purse load's card serial, MACs, random and card trade number went out in clear in its request
// and reply; they are its declared personal fields.
TEST(ServerMethods, TheEPurseLoadsSerialsMACsAndRandomsAreMasked) {
    testing_support::TestEnvironment environment;
    for (const Row& row : table()) declarePersonalFields(row.method, row.personal);
    const JSON request = {{"serMethod", "card.topup.online"},
                          {"parameters", JSON::array({{{"asn", "31040000A0000001"},
                                                       {"cardTradeNo", "0007"},
                                                       {"mac1", "1A2B3C4D"},
                                                       {"rndnumber2", "9F8E7D6C"},
                                                       {"tradeMoney", "5000"}}})}};
    const JSON reply = {{"result", "OK"}, {"msg", {{"mac2", "5E6F7A8B"}, {"hostDate", "20261214"}}}};
    const std::string logged = loggedText("card.topup.online", request.dump() + reply.dump());
    for (const char* secret : {"31040000A0000001", "\"0007\"", "1A2B3C4D", "9F8E7D6C", "5E6F7A8B"}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret << ": " << logged;
    }
    EXPECT_NE(logged.find("\"tradeMoney\":\"5000\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"hostDate\":\"20261214\""), std::string::npos) << logged;
}

}  // namespace
}  // namespace Townpass
