#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "platform/foundation/paths.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

using testing_support::AppFixture;

class Stores : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
    }
    static constexpr const char* kRedeem = "kCodeTypeRedeem";
};

TEST_F(Stores, KeyValueStoreIsEnciphered) {
    TNPersistance::defaultPersistance();
    const std::string path = pf::AppPaths::current().inLibrary("TNPersistanceTable.db");
    auto bytes = pf::fs::readFile(path);
    ASSERT_TRUE(bytes.ok());
    ASSERT_GE(bytes->size(), 16u);
    EXPECT_NE(std::string(bytes->begin(), bytes->begin() + 15), "SQLite format 3");
    EXPECT_FALSE(pf::db::Database::open(path).ok());
    EXPECT_FALSE(pf::db::Database::open(path, std::string("wrong")).ok());
    auto keyed = pf::db::Database::open(path, settings_.persistanceKey);
    ASSERT_TRUE(keyed.ok());
    EXPECT_TRUE(keyed.value()->tableExists("persistance"));
}

TEST_F(Stores, PublicDatabaseTablesAndTradeRecords) {
    TownpassPublicDBHandler::sharedHander();
    auto db = pf::db::Database::open(pf::AppPaths::current().inDocuments("Townpass.db"));
    ASSERT_TRUE(db.ok());
    EXPECT_TRUE(db.value()->tableExists("SmartBandTradeRecord"));
    EXPECT_TRUE(db.value()->tableExists("codeInputRecords"));

    // A user who signs in after launch still gets the record, and number members are left out.
    TownpassPlartform::saveSetting(kUserIDKey, "77\"; DROP TABLE x; --");
    TownpassPublicDBHandler::sharedHander().addSmartBandTradeRecordWithDataDict(
        JSON{{"orderNo", "A1"}, {"amount", 100}}, "3104000012345678", "0");
    auto rows = db.value()->query("SELECT datadict, cardNumber, uploaded FROM " +
                                  pf::db::Database::quoteIdentifier(TownpassPublicDBHandler::tradeTableName()));
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->stringForColumn(0), R"({"orderNo":"A1"})");
    EXPECT_EQ(rows->stringForColumn(1), "3104000012345678");
    EXPECT_EQ(rows->stringForColumn(2), "0");
}

TEST_F(Stores, RedeemCodeLockOut) {
    TownpassPublicDBHandler::sharedHander();
    auto refuse = [&](const std::string& code) { TownpassPublicDBHandler::addCodeInputRecordWithCode(code, kRedeem, "0"); };
    auto can = [&] { return TownpassPublicDBHandler::canInputForCodeType(kRedeem); };

    EXPECT_TRUE(can());
    refuse("AAA");
    loop_->advance(10);
    refuse("it's");  // a quote is recorded like any other code
    EXPECT_TRUE(can());
    loop_->advance(10);
    refuse("CCC");
    EXPECT_FALSE(can());  // three within 60 s
    loop_->advance(45);
    EXPECT_TRUE(can());  // the first has left the last minute: two in 60 s, three in 180 s
    refuse("DDD");
    EXPECT_FALSE(can());  // four within 180 s
    loop_->advance(150);
    EXPECT_TRUE(can());

    // An accepted code lifts the lock-out at once.
    TownpassPublicDBHandler::deleteRecordsForCodeType(kRedeem);
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType(kRedeem, 0), 0);

    // Eleven refusals spread over 43.8 hours block however they are spread.
    for (int i = 0; i < 11; ++i) {
        refuse("E" + std::to_string(i));
        loop_->advance(157680.0 / 12);
    }
    EXPECT_FALSE(can());
    EXPECT_TRUE(TownpassPublicDBHandler::canInputForCodeType("anotherType"));
}

}  // namespace
