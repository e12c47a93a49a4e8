#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "platform/foundation/environment.h"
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
    // The store opens on a thread of its own; its first reader waits for it.
    ASSERT_TRUE(TNPersistance::dbQueue());
    // Mended fault: each use of the store opened it again, deriving its pass phrase each time (about 150 ms of the
    // main thread: each cart screen, sign-out). It has one queue, opened once.
    EXPECT_EQ(TNPersistance::dbQueue(), TNPersistance::dbQueue());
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
    auto db = pf::db::Database::open(pf::AppPaths::current().inDocuments("Townpass.db"), databaseKey(pf::env()));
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

// Safe form: the public database (watch top-up trade records with their card numbers) was a plain file. It is
// enciphered now; a plain file of an earlier version is enciphered when the store opens, its rows kept.
TEST_F(Stores, APlainPublicDatabaseIsEncipheredWithItsRowsKept) {
    const std::string path = pf::AppPaths::current().inDocuments("Townpass.db");
    {
        auto plain = pf::db::Database::open(path);
        ASSERT_TRUE(plain.ok());
        ASSERT_TRUE(plain.value()->execute("CREATE TABLE SmartBandTradeRecord (datadict text, cardNumber text, "
                                           "uploaded text)").ok());
        ASSERT_TRUE(plain.value()->execute("INSERT INTO SmartBandTradeRecord VALUES ('{}', '3104000012345678', '0')")
                        .ok());
    }
    TownpassPublicDBHandler::sharedHander();
    const pf::Bytes raw = pf::fs::readFile(path).valueOr(pf::Bytes{});
    ASSERT_GE(raw.size(), 1024u);
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("3104000012345678"), std::string::npos);
    EXPECT_FALSE(pf::db::Database::open(path).ok());
    auto keyed = pf::db::Database::open(path, databaseKey(pf::env()));
    ASSERT_TRUE(keyed.ok());
    auto rows = keyed.value()->query("SELECT cardNumber FROM SmartBandTradeRecord");
    ASSERT_TRUE(rows.ok() && rows->next());
    EXPECT_EQ(rows->stringForColumn(0), "3104000012345678");
    EXPECT_TRUE(keyed.value()->tableExists("codeInputRecords"));
    EXPECT_FALSE(pf::fs::exists(path + ".damaged"));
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

// Mended fault: the log's key is (type, time), so a second entry in the same instant was refused and lost,
// and the lock-out counted one entry too few.
TEST_F(Stores, EntriesInTheSameInstantAreAllCounted) {
    TownpassPublicDBHandler::sharedHander();
    for (const char* code : {"A", "B", "C"}) TownpassPublicDBHandler::addCodeInputRecordWithCode(code, kRedeem, "0");
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType(kRedeem, clock_->now() - 1), 3);
    EXPECT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem));  // three in the last minute
    // Another type at the same instant is its own key.
    TownpassPublicDBHandler::addCodeInputRecordWithCode("A", "other", "0");
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("other", clock_->now() - 1), 1);
}

// Mended fault: a log that could not be read counted 0 and lifted the lock-out; it now refuses (fails closed).
TEST_F(Stores, LockOutRefusesWhenTheLogCannotBeRead) {
    TownpassPublicDBHandler::sharedHander();
    EXPECT_TRUE(TownpassPublicDBHandler::canInputForCodeType(kRedeem));
    const std::string path = pf::AppPaths::current().inDocuments("Townpass.db");
    {
        auto db = pf::db::Database::open(path, databaseKey(pf::env()));
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value()->execute("DROP TABLE codeInputRecords").ok());
    }
    EXPECT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem));
    // A file that is not a database at all.
    ASSERT_TRUE(pf::fs::writeFileAtomic(path, pf::Bytes(4096, 0x5a)).ok());
    EXPECT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem));
}

// Safe form: a damaged database file made the store fail for the whole run (and the lock-out read 0). Each store
// now sets the damaged file aside at start-up (".damaged", kept as it was) and starts afresh.
struct DamageCase {
    const char* file;  // in Documents ("Townpass.db") or Library ("TNPersistanceTable.db")
    const char* damage;
};

class DamagedStore : public AppFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStore, IsSetAsideAtStartUpAndMadeAfresh) {
    const DamageCase c = GetParam();
    const bool isPublic = std::string(c.file) == "Townpass.db";
    const std::string path = isPublic ? pf::AppPaths::current().inDocuments(c.file)
                                      : pf::AppPaths::current().inLibrary(c.file);
    const std::optional<std::string> key = isPublic ? databaseKey(pf::env()) : settings_.persistanceKey;
    {  // the file as an earlier run left it
        auto db = pf::db::Database::open(path, key);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value()->execute("CREATE TABLE earlier (x text)").ok());
        ASSERT_TRUE(db.value()->execute("INSERT INTO earlier VALUES ('kept')").ok());
    }
    pf::Bytes bytes = pf::fs::readFile(path).valueOr(pf::Bytes{});
    ASSERT_GE(bytes.size(), 1024u);
    const std::string damage = c.damage;
    if (damage == "flipped") {
        for (std::size_t i = 0; i < 100; ++i) bytes[i] ^= 0xA5;  // the header (enciphered: its first page)
    } else if (damage == "truncated") {
        bytes.resize(100);
    } else {
        const std::string text = "not a database at all\n";
        bytes.assign(text.begin(), text.end());
    }
    ASSERT_TRUE(pf::fs::writeFileAtomic(path, bytes).ok());

    if (isPublic) {
        TownpassPublicDBHandler::sharedHander();
        auto db = pf::db::Database::open(path, key);
        ASSERT_TRUE(db.ok()) << c.damage;
        EXPECT_TRUE(db.value()->tableExists("codeInputRecords"));
        TownpassPublicDBHandler::addCodeInputRecordWithCode("A", "kCodeTypeRedeem", "0");
        EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 1);
    } else {
        ASSERT_TRUE(TNPersistance::dbQueue());  // waits for the opening, which runs on a thread of its own
        auto db = pf::db::Database::open(path, key);
        ASSERT_TRUE(db.ok()) << c.damage;
        EXPECT_TRUE(db.value()->tableExists("persistance"));
    }
    EXPECT_EQ(pf::fs::readFile(path + ".damaged").valueOr(pf::Bytes{}), bytes) << c.damage;
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore,
                         ::testing::Values(DamageCase{"Townpass.db", "flipped"}, DamageCase{"Townpass.db", "truncated"},
                                           DamageCase{"Townpass.db", "replaced"},
                                           DamageCase{"TNPersistanceTable.db", "flipped"},
                                           DamageCase{"TNPersistanceTable.db", "truncated"},
                                           DamageCase{"TNPersistanceTable.db", "replaced"}),
                         [](const auto& info) {
                             return std::string(info.param.file[0] == 'T' && info.param.file[1] == 'o' ? "Public"
                                                                                                        : "Keyed") +
                                    "_" + info.param.damage;
                         });

}  // namespace
