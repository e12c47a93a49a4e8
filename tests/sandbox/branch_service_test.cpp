/*
 * Drives the branch, merchant and activity news calls over a running server, as a handset does,
 * and checks the JSON that comes back. The fixture installs an account service and a branch
 * service on one server; the branch service learns who is signed in through a callback into the
 * account service, so the favourites need both. Tests put favourites straight into the service,
 * then read them back through a signed-in handset.
 */
#include "sandbox/branch_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sandbox/account_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

// googletest builds a new fixture for each test, so favourites and sessions do not carry over from
// one test to the next.
class BranchServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts_.install(server_);
        // Turns a request's session id into its user at the time of the call, so a sign-in made
        // after installation is seen.
        branches_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
        first_ = accounts_.addUser("13800000001", "secret1");
    }
    // Entries of `extra` replace the defaults of the same key, so a test can move the position as
    // well as add a filter.
    Json list(Handset& h, Json extra) {
        Json params = {{"clazz", "SerOfficesReq"}, {"latitude", "24.521600"}, {"longitude", "119.603200"}};
        for (auto& [k, v] : extra.items()) params[k] = v;
        return h.call("ser.offices.bytag", params)["msg"]["serOfficelst"];
    }
    OperatorServer server_{testKeys()};
    AccountService accounts_;
    BranchService branches_;
    std::string first_;
};

TEST_F(BranchServiceTest, TheListIsNearestFirstInPagesOfFifteenAndFiltered) {
    Handset h{server_.port(), {}};
    const Json first = list(h, {{"pageNum", "0"}});
    ASSERT_EQ(first.size(), 15u);
    EXPECT_EQ(first[0]["id"], branches_.branchIDs()[0]);
    // The distances are text and are compared as numbers, since as text "1000" would sort before
    // "200". Equal distances are allowed.
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_LE(std::stod(first[i - 1]["dis"].get<std::string>()), std::stod(first[i]["dis"].get<std::string>()));
    // Pages count from 0: 15 on the first and 3 on the second make the 18 branches, and a page
    // past the end is empty rather than an error.
    EXPECT_EQ(list(h, {{"pageNum", "1"}}).size(), 3u);
    EXPECT_TRUE(list(h, {{"pageNum", "2"}}).empty());
    // By service, category, radius and keyword.
    for (const auto& b : list(h, {{"tagValBusi", "售卡"}})) EXPECT_NE(b["serviceDetails"].get<std::string>().find("售卡"), std::string::npos);
    for (const auto& b : list(h, {{"tagValNb", "1000"}})) EXPECT_LE(std::stod(b["dis"].get<std::string>()), 1000);
    const Json keyword = list(h, {{"keywords", "机场"}});
    ASSERT_EQ(keyword.size(), 1u);
    EXPECT_EQ(keyword[0]["name"], "白湾机场服务台");
    // The two categories together must give the same 18 that the pages add up to.
    EXPECT_EQ(list(h, {{"tagValCate", "1"}}).size() + list(h, {{"tagValCate", "2"}}).size(), 18u);
}

TEST_F(BranchServiceTest, TheMapAnswersTheBranchesWithinItsRadius) {
    Handset h{server_.port(), {}};
    auto around = [&](const char* radius) {
        return h.call("ser.offices.map.list", {{"clazz", "SerOfficeObj"}, {"latitude", "24.521600"},
                                               {"longitude", "119.603200"}, {"radius", radius}})["msg"]["serOfficelst"];
    };
    EXPECT_TRUE(around("100").empty());
    const Json near = around("1000");
    ASSERT_EQ(near.size(), 2u);  // SO01 and SO02 lie within a kilometre
    EXPECT_FALSE(near[0]["latitude"].get<std::string>().empty());
    // All 18 come in one answer: the map is not cut into pages of fifteen as the list is.
    EXPECT_EQ(around("10000").size(), 18u);
    const Json detail = h.call("ser.offices.detail", {{"clazz", "SerOfficeDtlObj"}, {"serOfficeId", "SO01"}});
    EXPECT_EQ(detail["msg"]["serviceDtl"], "充值,售卡");
    EXPECT_EQ(h.call("ser.offices.detail", {{"serOfficeId", "nope"}})["result"], "EC1");
}

TEST_F(BranchServiceTest, FavouritesAreTheSessionUsersOnly) {
    branches_.setFavourites(first_, {"SO03"});
    Handset h{server_.port(), {}};
    // The right user id in the parameters is not enough; without a session the call is refused.
    EXPECT_EQ(h.call("ser.offices.fav.list", {{"userId", first_}})["result"], "ERR_AUTH");  // nobody signed in
    ASSERT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
    const Json mine = h.call("ser.offices.fav.list", {{"clazz", "SerOfficeFavObj"}, {"userId", first_}});
    ASSERT_EQ(mine["msg"]["serOfficelst"].size(), 1u);
    EXPECT_EQ(mine["msg"]["serOfficelst"][0]["id"], "SO03");
    // Still signed in as the first user, so it is the mismatch between the session's user and
    // `userId` that is refused.
    EXPECT_EQ(h.call("ser.offices.fav.list", {{"userId", "someone-else"}})["result"], "ERR_AUTH");
}

// A favourite is as far away as the list measures it from where the handset stands (it was measured from the city's
// centre: 白湾客服中心 361 m away among the favourites, 78 m in the list).
TEST_F(BranchServiceTest, AFavouriteIsAsFarAsTheListMeasuresItFromTheHandset) {
    const auto ids = branches_.branchIDs();
    // Every branch is made a favourite, so whichever ones the list returns have a favourite to be
    // compared with.
    branches_.setFavourites(first_, ids);
    Handset h{server_.port(), {}};
    ASSERT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
    std::map<std::string, std::string> listed;
    // Replaces the default position with the handset's own, because the favourites call below
    // sends no position.
    for (const auto& b : list(h, {{"latitude", std::to_string(city::kHandsetLatitude)},
                                   {"longitude", std::to_string(city::kHandsetLongitude)}, {"pageNum", "0"}}))
        listed[b["id"].get<std::string>()] = b["dis"].get<std::string>();
    // With nothing listed, the loop below would compare nothing and still pass.
    ASSERT_FALSE(listed.empty());
    const Json favourites =
        h.call("ser.offices.fav.list", {{"clazz", "SerOfficeFavObj"}, {"userId", first_}})["msg"]["serOfficelst"];
    ASSERT_EQ(favourites.size(), ids.size());
    // The first page lists 15 of the 18 branches, so favourites beyond it are skipped. The
    // distances are compared as text, so their formatting must agree too.
    for (const auto& b : favourites)
        if (const auto it = listed.find(b["id"].get<std::string>()); it != listed.end())
            EXPECT_EQ(b["dis"].get<std::string>(), it->second) << b["name"].get<std::string>();
}

TEST_F(BranchServiceTest, MerchantsAndActivityNews) {
    Handset h{server_.port(), {}};
    auto search = [&](Json extra) {
        // The merchant search names its position `lat` and `lng`, where the branch calls use
        // `latitude` and `longitude`.
        Json params = {{"clazz", "ShoDepsReq"}, {"lat", "24.521600"}, {"lng", "119.603200"}};
        for (auto& [k, v] : extra.items()) params[k] = v;
        return h.call("shop.search.list", params)["msg"]["shoDepList"];
    };
    EXPECT_EQ(search({{"pageNum", "0"}}).size(), 10u);
    // Merchants come ten to a page, so 10 and 2 make twelve in all.
    EXPECT_EQ(search({{"pageNum", "1"}}).size(), 2u);
    for (const auto& m : search({{"tagValCoup", "1"}})) EXPECT_FALSE(m["saleDiscount"].get<std::string>().empty());
    for (const auto& m : search({{"tagValCoup", "0"}})) EXPECT_TRUE(m["saleDiscount"].get<std::string>().empty());
    EXPECT_EQ(search({{"tagValArea", "A3"}}).size(), 4u);
    const Json shop = h.call("shop.dept.detail", {{"clazz", "CommonIdStr"}, {"str", "M01"}});
    EXPECT_EQ(shop["msg"]["coupons"].size(), 1u);
    EXPECT_EQ(shop["msg"]["isCupon"], "1");
    const Json news = h.call("activity.news.list", {{"clazz", "CommonIdPage"}, {"pageIndex", "1"}});
    EXPECT_EQ(news["msg"]["activityNewsLst"].size(), 2u);
    EXPECT_EQ(h.call("activity.news.dtl", {{"id", "A2"}})["msg"]["title"], "城市卡活动第2期");
}

}  // namespace
}  // namespace sandbox
