#include "platform/db/database.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

namespace pf::db {
namespace {

namespace fs = std::filesystem;

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pfdb-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The database queues' background queues run on its clock.
        env_ = Environment::make(
            {.clock = std::make_shared<VirtualClock>(), .paths = AppPaths((dir_ / "app").string())});
    }
    void TearDown() override {
        env_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    static std::string head(const std::string& path, std::size_t n) {
        std::ifstream in(path, std::ios::binary);
        std::string out(n, '\0');
        in.read(out.data(), static_cast<std::streamsize>(n));
        out.resize(static_cast<std::size_t>(in.gcount()));
        return out;
    }

    static std::shared_ptr<Database> openOk(const std::string& path, std::optional<std::string> key = {}) {
        auto db = Database::open(path, std::move(key));
        EXPECT_TRUE(db) << (db ? "" : db.error().message);
        return db ? *db : nullptr;
    }

    static std::int64_t count(Database& db, const std::string& table) {
        auto rs = db.query("SELECT count(*) FROM " + Database::quoteIdentifier(table));
        EXPECT_TRUE(rs);
        if (!rs || !rs->next()) return -1;
        return rs->intForColumn(0);
    }

    fs::path dir_;
    std::shared_ptr<Environment> env_;
};

const std::string kSqliteMagic("SQLite format 3\0", 16);

TEST_F(DatabaseTest, KeyedFileIsUnreadableWithoutItsKey) {
    // A quote and a statement end in the key: it must reach SQLCipher as one literal.
    const std::string key = "k'ey\"; DROP TABLE t; --";
    const std::string path = file("keyed.db");
    {
        auto db = openOk(path, key);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("CREATE TABLE t (v TEXT)"));
        ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?)", {"kept secret"}));
    }
    const std::string start = head(path, 16);
    ASSERT_EQ(start.size(), 16u);
    EXPECT_NE(start, kSqliteMagic);
    EXPECT_EQ(head(path, 4096).find("kept secret"), std::string::npos);

    const std::optional<std::string> wrongKeys[] = {std::nullopt, std::string("other"), std::string("k'ey")};
    for (const auto& wrong : wrongKeys) {
        auto db = Database::open(path, wrong);
        ASSERT_FALSE(db) << wrong.value_or("(no key)");
        EXPECT_FALSE(db.error().message.empty());
    }

    auto db = openOk(path, key);
    ASSERT_TRUE(db);
    auto rs = db->query("SELECT v FROM t");
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumn("v"), "kept secret");
}

TEST_F(DatabaseTest, PlainFileIsOrdinarySqlite) {
    const std::string path = file("plain.db");
    {
        auto db = openOk(path);
        ASSERT_TRUE(db->execute("CREATE TABLE t (v)"));
    }
    EXPECT_EQ(head(path, 16), kSqliteMagic);
    // A key on a file that has none is refused too.
    EXPECT_FALSE(Database::open(path, std::string("key")));
}

// Safe form: a database file, and the journal beside it, is its owner's only: made so, and narrowed when an
// earlier one was left readable by others and is opened for writing. One opened read-only is left as it is.
TEST_F(DatabaseTest, FilesAreTheOwnersOnly) {
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
    };
    {
        auto db = openOk(file("new.db"), std::string("k"));
        ASSERT_TRUE(db);
        {
            auto wal = db->query("PRAGMA journal_mode=WAL");
            ASSERT_TRUE(wal && wal->next());
            ASSERT_EQ(wal->stringForColumn(0), "wal");
        }
        ASSERT_TRUE(db->execute("CREATE TABLE t (a)"));
        EXPECT_EQ(mode(file("new.db")), 0600u);
        EXPECT_EQ(mode(file("new.db-wal")), 0600u);
    }
    for (const char* name : {"old.db", "shared.db"}) {
        ASSERT_TRUE(openOk(file(name)));
        ASSERT_EQ(::chmod(file(name).c_str(), 0644), 0);
    }
    ASSERT_TRUE(openOk(file("old.db")));
    EXPECT_EQ(mode(file("old.db")), 0600u);
    ASSERT_TRUE(Database::open(file("shared.db"), std::nullopt, kOpenReadOnly));
    EXPECT_EQ(mode(file("shared.db")), 0644u);
}

TEST_F(DatabaseTest, DamagedOrMissingFilesAreErrors) {
    const std::string sound = file("sound.db");
    {
        auto db = openOk(sound);
        ASSERT_TRUE(db->execute("CREATE TABLE t (v); INSERT INTO t VALUES (1);"));
    }
    const std::string garbage = file("garbage.db");
    std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
    const std::string badHeader = file("bad-header.db");
    fs::copy_file(sound, badHeader);
    {
        std::fstream f(badHeader, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.write("NOT A DATABASE!!", 16);
    }
    const std::string text = file("text.db");
    std::ofstream(text) << "hello\n";

    struct Case {
        std::string path;
        std::optional<std::string> key;
        int flags;
    };
    const Case cases[] = {
        {garbage, std::nullopt, kOpenReadWrite | kOpenCreate},
        {garbage, std::string("key"), kOpenReadWrite | kOpenCreate},
        {badHeader, std::nullopt, kOpenReadWrite},
        {text, std::nullopt, kOpenReadWrite},
        {file("absent.db"), std::nullopt, kOpenReadWrite},
        {file("absent.db"), std::nullopt, kOpenReadOnly},
        {file("no-such-folder/x.db"), std::nullopt, kOpenReadWrite | kOpenCreate},
        {sound, std::string(), kOpenReadWrite},
        {sound, std::string("a\0b", 3), kOpenReadWrite},
    };
    for (const auto& c : cases) {
        auto db = Database::open(c.path, c.key, c.flags);
        EXPECT_FALSE(db) << c.path;
    }
    EXPECT_FALSE(fs::exists(file("absent.db")));
}

// A stored file whose damage lies past the schema opens (open() reads the first page only) and fails later, at the
// statement that reaches the damaged page: for the whole run. At start-up every page is read, so such a file is set
// aside (kept as it was) and made afresh; a sound file is opened as it is, with its rows.
TEST_F(DatabaseTest, StartUpOpenSetsAsideFilesDamagedAnywhere) {
    const std::string key = "k3y";
    auto make = [&](const std::string& path, std::optional<std::string> k) {
        auto db = openOk(path, k);
        ASSERT_TRUE(db->execute("CREATE TABLE t (v text)"));
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?)", {std::string(100, 'a' + i % 26)}));
    };
    struct Case {
        const char* name;
        bool keyed;
        bool damage;  // false: left sound
    };
    for (const Case c : {Case{"plain", false, true}, Case{"keyed", true, true}, Case{"sound", false, false},
                         Case{"sound-keyed", true, false}}) {
        const std::string path = file(std::string(c.name) + ".db");
        const std::optional<std::string> k = c.keyed ? std::optional<std::string>(key) : std::nullopt;
        make(path, k);
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(bytes.size(), 3u * 4096);
        if (c.damage) {
            // A b-tree page's header (plain) or any byte of a later page (enciphered: its authentication fails).
            bytes[2 * 4096 + (c.keyed ? 700 : 0)] ^= 0x5A;
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            auto plain = Database::open(path, k);
            ASSERT_TRUE(plain) << c.name << ": the damage lies past what open() reads";
            EXPECT_FALSE((*plain)->execute("SELECT count(v) FROM t WHERE v <> ''")) << c.name;
        }
        auto db = Database::openAtStartUp(path, k);
        ASSERT_TRUE(db) << c.name << ": " << db.error().message;
        EXPECT_EQ((*db)->tableExists("t"), !c.damage) << c.name;
        EXPECT_EQ(fs::exists(path + ".damaged"), c.damage) << c.name;
        if (c.damage) {
            EXPECT_EQ(head(path + ".damaged", bytes.size()), bytes) << c.name;
        } else {
            EXPECT_EQ(count(**db, "t"), 200) << c.name;
        }
    }
    // A file that cannot be opened for another reason than its contents is left alone.
    EXPECT_FALSE(Database::openAtStartUp(file("no-such-folder/x.db")));
    EXPECT_FALSE(fs::exists(file("no-such-folder/x.db.damaged")));
}

// Mended fault: a store's file had no size bound, so a file of any size was read page by page at start-up. One past
// kStartUpFileLimit (sparse here: nothing written) is now not read but set aside, logged, and the store made afresh;
// where the store is keyed, a plain one is removed rather than kept in the clear beside it. One at the bound opens.
TEST_F(DatabaseTest, StartUpOpenSetsAsideAFilePastTheBoundUnread) {
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    const std::string key = "k3y";
    struct Case {
        const char* name;
        bool madeKeyed, openedKeyed;
        std::uint64_t size;
        const char* outcome;  // "opened": its rows kept; "aside": kept as ".damaged"; "removed"
    };
    for (const Case c : {Case{"plain", false, false, kStartUpFileLimit + 1, "aside"},
                         Case{"keyed", true, true, kStartUpFileLimit + 1, "aside"},
                         Case{"plain-for-keyed", false, true, kStartUpFileLimit + 1, "removed"},
                         Case{"at-the-bound", true, true, kStartUpFileLimit, "opened"}}) {
        SCOPED_TRACE(c.name);
        lines.clear();
        const std::string path = file(std::string(c.name) + ".db");
        const std::optional<std::string> made = c.madeKeyed ? std::optional<std::string>(key) : std::nullopt;
        ASSERT_TRUE(openOk(path, made)->execute("CREATE TABLE t (v text); INSERT INTO t VALUES ('x')"));
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);

        auto db = Database::openAtStartUp(path, c.openedKeyed ? std::optional<std::string>(key) : std::nullopt);
        ASSERT_TRUE(db) << db.error().message;
        const std::string outcome = c.outcome;
        EXPECT_EQ((*db)->tableExists("t"), outcome == "opened");
        std::error_code ec;
        EXPECT_EQ(fs::file_size(path + ".damaged", ec), outcome == "aside" ? c.size : static_cast<std::uintmax_t>(-1));
        if (outcome != "opened") {
            EXPECT_LT(fs::file_size(path), 1u << 20) << "not made afresh";
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(path + " holds " + std::to_string(c.size) + " bytes"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(outcome == "aside" ? "set aside as" : "removed"), std::string::npos) << lines[0];
        }
    }
    setLogSink(nullptr);
}

TEST_F(DatabaseTest, ParametersAreDataOfTheirKind) {
    auto db = openOk(file("values.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE x (k TEXT, v)"));
    const std::string injection = "'; DROP TABLE x; --";
    const Bytes blob{0x00, 0xff, 0x00, 0x27};
    const std::vector<std::pair<std::string, Value>> rows = {
        {"quotes", Value("it's \"quoted\"")},
        {"injection", Value(injection)},
        {"chinese", Value("登录 ✓")},
        {"empty", Value("")},
        {"null", Value()},
        {"int", Value(std::numeric_limits<long long>::min())},
        {"real", Value(2.5)},
        {"bool", Value(true)},
        {"blob", Value(blob)},
        {"empty blob", Value(Bytes{})},
        {"date", Value(Date{1700000000.25})},
    };
    for (const auto& [k, v] : rows) ASSERT_TRUE(db->execute("INSERT INTO x (k, v) VALUES (?, ?)", {k, v})) << k;
    EXPECT_TRUE(db->tableExists("x"));

    auto rs = db->query("SELECT k, v, typeof(v) AS type FROM x ORDER BY rowid");
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->columnCount(), 3);
    const std::pair<Value, std::string> expected[] = {
        {Value("it's \"quoted\""), "text"},
        {Value(injection), "text"},
        {Value("登录 ✓"), "text"},
        {Value(""), "text"},
        {Value(), "null"},
        {Value(std::numeric_limits<long long>::min()), "integer"},
        {Value(2.5), "real"},
        {Value(1), "integer"},
        {Value(blob), "blob"},
        {Value(Bytes{}), "blob"},
        {Value(1700000000.25), "real"},
    };
    for (const auto& [value, type] : expected) {
        ASSERT_TRUE(rs->next());
        const std::string k = rs->stringForColumn(0);
        EXPECT_EQ(rs->valueForColumn("v"), value) << k;
        EXPECT_EQ(rs->stringForColumn("type"), type) << k;
        EXPECT_EQ(rs->isNull("v"), type == "null") << k;
    }
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->error());

    // Typed readers, and names that do not exist.
    auto one = db->query("SELECT v FROM x WHERE k = ?", {"blob"});
    ASSERT_TRUE(one && one->next());
    EXPECT_EQ(one->dataForColumn("v"), blob);
    auto real = db->query("SELECT v FROM x WHERE k = ?", {"date"});
    ASSERT_TRUE(real && real->next());
    EXPECT_DOUBLE_EQ(real->doubleForColumn(0), 1700000000.25);
    EXPECT_EQ(real->intForColumn("missing"), 0);
    EXPECT_TRUE(real->isNull("missing"));
    EXPECT_TRUE(real->valueForColumn(7).isNull());
}

TEST_F(DatabaseTest, MisusedStatementsAreErrorsAndRunNothing) {
    auto db = openOk(file("misuse.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (a, b)"));

    struct Case {
        std::string sql;
        std::vector<Value> params;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (?, ?)", {1}},
        {"INSERT INTO t VALUES (?, ?)", {1, 2, 3}},
        {"INSERT INTO t VALUES (?, ?)", {1, Value(Array{Value(1)})}},
        {"INSERT INTO t VALUES (?, ?)", {1, Value(Dict{{"a", Value(1)}})}},
        {"INSERT INTO t VALUES (1, ?); INSERT INTO t VALUES (2, ?)", {1}},
        {"INSERT INTO t VALUES (1, 1); INSERT INTO t VALUES (2, ?)", {}},
        {"INSERT INTO nowhere VALUES (1)", {}},
        {"INSERT INTO t VALUES (1, 2", {}},
    };
    for (const auto& c : cases) {
        auto r = db->execute(c.sql, c.params);
        EXPECT_FALSE(r) << c.sql;
    }
    // Only the script's first statement ran: a script stops at its first failing statement.
    EXPECT_EQ(count(*db, "t"), 1);
    EXPECT_FALSE(db->query("SELECT 1; SELECT 2"));
    EXPECT_FALSE(db->query("   "));
    auto bad = db->query("SELECT nothing FROM t");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("nothing"), std::string::npos);
    EXPECT_NE(db->lastErrorMessage().find("nothing"), std::string::npos);

    // A failure while stepping ends the rows and is kept, not taken for the end.
    auto overflow = db->query("SELECT abs(-9223372036854775807 - 1)");
    ASSERT_TRUE(overflow);
    EXPECT_FALSE(overflow->next());
    ASSERT_TRUE(overflow->error());
    EXPECT_NE(overflow->error()->message.find("overflow"), std::string::npos);
    EXPECT_FALSE(db->execute("SELECT abs(-9223372036854775807 - 1)"));
}

TEST_F(DatabaseTest, ScriptsCountersAndQuotedNames) {
    auto db = openOk(file("script.db"));
    ASSERT_TRUE(db);
    const std::string table = "we\"ird name";
    const std::string q = Database::quoteIdentifier(table);
    EXPECT_EQ(q, "\"we\"\"ird name\"");
    EXPECT_EQ(Database::quoteIdentifier("plain"), "\"plain\"");
    ASSERT_TRUE(db->execute("CREATE TABLE " + q + " (id INTEGER PRIMARY KEY, v);\n"
                            "INSERT INTO " + q + " (v) VALUES ('a');  -- first\n"
                            "INSERT INTO " + q + " (v) VALUES ('b');\n/* trailing comment */ "));
    EXPECT_TRUE(db->tableExists(table));
    EXPECT_FALSE(db->tableExists("we"));
    EXPECT_EQ(db->lastInsertRowId(), 2);
    ASSERT_TRUE(db->execute("UPDATE " + q + " SET v = 'c'"));
    EXPECT_EQ(db->changes(), 2);

    // A statement kept from an earlier call follows the schema as it is now.
    const std::string insert = "INSERT INTO s (a) VALUES (?)";
    ASSERT_TRUE(db->execute("CREATE TABLE s (a)"));
    ASSERT_TRUE(db->execute(insert, {1}));
    ASSERT_TRUE(db->execute("DROP TABLE s"));
    EXPECT_FALSE(db->execute(insert, {2}));
    ASSERT_TRUE(db->execute("CREATE TABLE s (a, b DEFAULT 'x')"));
    ASSERT_TRUE(db->execute(insert, {3}));
    auto s = db->query("SELECT a, b FROM s");
    ASSERT_TRUE(s && s->next());
    EXPECT_EQ(s->intForColumn("a"), 3);
    EXPECT_EQ(s->stringForColumn("b"), "x");
    EXPECT_FALSE(s->next());

    // Columns are known before any row is read, and without rows.
    auto probe = db->query("SELECT * FROM " + q + " LIMIT 0, 0");
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->columnCount(), 2);
    EXPECT_EQ(probe->columnName(0), "id");
    EXPECT_EQ(probe->columnName(1), "v");
    EXPECT_EQ(probe->columnName(2), "");
    EXPECT_FALSE(probe->next());
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBack) {
    auto db = openOk(file("tx.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER UNIQUE)"));

    auto committed = db->inTransaction([](Database& d) {
        return d.execute("INSERT INTO t VALUES (1)").ok() && d.execute("INSERT INTO t VALUES (2)").ok();
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(count(*db, "t"), 2);

    // The second insert breaks the unique rule: the first must not stay.
    auto failed = db->inTransaction([](Database& d) {
        return d.execute("INSERT INTO t VALUES (3)").ok() && d.execute("INSERT INTO t VALUES (1)").ok();
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, kErrorRolledBack);
    EXPECT_EQ(count(*db, "t"), 2);

    // Nested use is refused and leaves the outer transaction to decide.
    auto outer = db->inTransaction([](Database& d) {
        EXPECT_TRUE(d.execute("INSERT INTO t VALUES (4)"));
        EXPECT_FALSE(d.inTransaction([](Database&) { return true; }));
        return false;
    });
    EXPECT_FALSE(outer);
    EXPECT_EQ(count(*db, "t"), 2);
    EXPECT_TRUE(db->execute("INSERT INTO t VALUES (5)"));  // not left inside a transaction
    EXPECT_EQ(count(*db, "t"), 3);
}

TEST_F(DatabaseTest, ResultSetKeepsItsConnection) {
    auto db = openOk(file("alive.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (v); INSERT INTO t VALUES ('a'), ('b');"));
    auto rs = db->query("SELECT v FROM t ORDER BY v");
    ASSERT_TRUE(rs);
    db.reset();
    ResultSet moved = std::move(rs).value();
    ASSERT_TRUE(moved.next());
    EXPECT_EQ(moved.stringForColumn(0), "a");
    ASSERT_TRUE(moved.next());
    EXPECT_EQ(moved.stringForColumn(0), "b");
    EXPECT_FALSE(moved.next());
}

TEST_F(DatabaseTest, QueueSerialisesWritersFromManyThreads) {
    auto opened = DatabaseQueue::open(file("queue.db"), std::string("queue key"));
    ASSERT_TRUE(opened) << opened.error().message;
    auto queue = *opened;
    queue->inDatabase([](Database& db) {
        ASSERT_TRUE(db.execute("PRAGMA synchronous = OFF; CREATE TABLE t (thread, n)"));
    });

    constexpr int kThreads = 8;
    constexpr int kRows = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([queue, t] {
            for (int n = 0; n < kRows; ++n) {
                if (n % 2 == 0) {
                    queue->inDatabase([&](Database& db) {
                        // Work may call back into the queue it runs on.
                        queue->inDatabase([&](Database& inner) {
                            EXPECT_TRUE(inner.execute("INSERT INTO t VALUES (?, ?)", {t, n}));
                        });
                    });
                } else if (n % 3 == 0) {
                    queue->async([t, n](Database& db) { EXPECT_TRUE(db.execute("INSERT INTO t VALUES (?, ?)", {t, n})); });
                } else {
                    EXPECT_TRUE(queue->inTransaction(
                        [&](Database& db) { return db.execute("INSERT INTO t VALUES (?, ?)", {t, n}).ok(); }));
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    // Queued work runs in order: this read comes after every async insert.
    std::int64_t rows = -1, distinct = -1;
    queue->inDatabase([&](Database& db) {
        auto rs = db.query("SELECT count(*), count(DISTINCT thread * 1000 + n) FROM t");
        ASSERT_TRUE(rs && rs->next());
        rows = rs->intForColumn(0);
        distinct = rs->intForColumn(1);
    });
    EXPECT_EQ(rows, kThreads * kRows);
    EXPECT_EQ(distinct, kThreads * kRows);

    // A rollback through the queue is reported and leaves nothing.
    auto rolled = queue->inTransaction([](Database& db) {
        EXPECT_TRUE(db.execute("DELETE FROM t"));
        return false;
    });
    EXPECT_FALSE(rolled);
    queue->inDatabase([&](Database& db) { EXPECT_EQ(count(db, "t"), kThreads * kRows); });

    EXPECT_FALSE(DatabaseQueue::open(file("queue.db"), std::string("wrong")));
}

TEST_F(DatabaseTest, QueueFinishesQueuedWorkBeforeClosing) {
    const std::string path = file("drain.db");
    {
        auto queue = *DatabaseQueue::open(path);
        queue->inDatabase([](Database& db) { ASSERT_TRUE(db.execute("PRAGMA synchronous = OFF; CREATE TABLE t (n)")); });
        for (int n = 0; n < 50; ++n)
            queue->async([n](Database& db) { EXPECT_TRUE(db.execute("INSERT INTO t VALUES (?)", {n})); });
    }
    auto db = openOk(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, "t"), 50);
}

}  // namespace
}  // namespace pf::db
