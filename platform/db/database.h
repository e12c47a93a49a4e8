// A thin wrapper over SQLCipher: a connection, its result sets, and a serial
// queue that owns one connection.
//
// Statements take their parameters as pf::Value and bind them by kind: text,
// integer, real, bool (as an integer), bytes (as a blob), null, and a Date (as
// real seconds since 1970). Arrays, dictionaries, sets and objects cannot be bound.
//
// A Database is used by one thread at a time; share a connection between
// threads through a DatabaseQueue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pf {
class SerialQueue;
}

namespace pf::db {

// Open flags (the values SQLite uses).
inline constexpr int kOpenReadOnly = 0x1;
inline constexpr int kOpenReadWrite = 0x2;
inline constexpr int kOpenCreate = 0x4;

// Error codes of this layer; other codes are SQLite's own result codes.
inline constexpr int kErrorMisuse = -1;       // bad argument, unbindable value, more than one statement
inline constexpr int kErrorRolledBack = -2;   // inTransaction: the work asked for a rollback

// What a store's file may hold when it is opened at start-up (Database::openAtStartUp), far past any store the
// application keeps: a larger file is not read page by page but set aside.
inline constexpr std::uint64_t kStartUpFileLimit = 256ull << 20;

// An error of Database::open that says the file is no database of ours: damaged, not a database, or keyed
// otherwise (not one of access, locking, space or memory).
bool isDamagedFileError(const Error& error);

inline constexpr ErrorDomain kErrorDomain = ErrorDomain::Database;

class Database;

// The rows of one query. Owns its statement (finalized on destruction) and
// keeps its connection open while it lives.
class ResultSet {
public:
    ResultSet(ResultSet&& other) noexcept;
    ResultSet& operator=(ResultSet&& other) noexcept;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();

    // Steps to the next row. False at the end, and on an error (see error()).
    bool next();
    // The error that stopped next(), if one did.
    const std::optional<Error>& error() const { return error_; }

    // Columns are known before the first row, even when there is none.
    int columnCount() const;
    std::string columnName(int index) const;
    // Index of a column by name (first match), or -1.
    int columnIndex(std::string_view name) const;

    // Readers of the current row. An index out of range or an unknown name
    // reads as null: "", 0, empty bytes.
    std::string stringForColumn(int index) const;
    std::string stringForColumn(std::string_view name) const;
    std::int64_t intForColumn(int index) const;
    std::int64_t intForColumn(std::string_view name) const;
    double doubleForColumn(int index) const;
    double doubleForColumn(std::string_view name) const;
    Bytes dataForColumn(int index) const;
    Bytes dataForColumn(std::string_view name) const;
    bool isNull(int index) const;
    bool isNull(std::string_view name) const;
    // The stored value as it is: integer, real, text, bytes or null.
    Value valueForColumn(int index) const;
    Value valueForColumn(std::string_view name) const;

private:
    friend class Database;
    ResultSet(std::shared_ptr<Database> db, sqlite3_stmt* stmt, std::vector<Value> params);
    bool validColumn(int index) const;

    std::shared_ptr<Database> db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<Value> params_;  // bound without copies, so kept as long as the statement
    bool hasRow_ = false;
    std::optional<Error> error_;
    mutable std::unordered_map<std::string, int> names_;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens (and with kOpenCreate, creates) the file at `path`. With a key, the
    // key is set before any other statement. The file is then read (its schema)
    // so that a wrong key, a missing key or a damaged file is an error here.
    // An empty key or a key holding a NUL character is refused.
    static Result<std::shared_ptr<Database>> open(const std::string& path, std::optional<std::string> key = {},
                                                  int flags = kOpenReadWrite | kOpenCreate);
    // Opens a store the application keeps, as it starts: a stored file is untrusted input. Beyond what open()
    // checks, every page is read (SQLite's quick check; with a key, every page's authentication), so damage
    // anywhere in the file is found now rather than by a later statement. A file found damaged, or keyed
    // otherwise, is logged, set aside (pf::fs::setAside: ".damaged", ".damaged-2" ...; never overwritten) and
    // made afresh. Other failures (access, locking, space) are errors and leave the file alone. With a key, a plain
    // file (the store before it was keyed) is enciphered first (encipherPlainFile), its content kept. A file larger
    // than kStartUpFileLimit is not read: set aside (logged) and made afresh; where the store is keyed, one that is
    // plain is removed instead, so that nothing the store keeps enciphered is kept in the clear beside it.
    static Result<std::shared_ptr<Database>> openAtStartUp(const std::string& path,
                                                           std::optional<std::string> key = {},
                                                           int flags = kOpenReadWrite | kOpenCreate);
    // Makes a plain database file a keyed one, as a store moves to a key: the file's content is exported into a
    // new file beside it under `key` (SQLCipher's export), which then takes its place. True when it did; false
    // when there is no file or it does not open plain (keyed already, or damaged: openAtStartUp judges it).
    static Result<bool> encipherPlainFile(const std::string& path, const std::string& key);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs every statement of `sql` in turn, stepping through any rows. Parameters
    // are allowed only when `sql` is a single statement, and must match its count.
    Result<void> execute(const std::string& sql, std::vector<Value> params = {});
    // One statement, whose rows the result set reads.
    Result<ResultSet> query(const std::string& sql, std::vector<Value> params = {});

    bool tableExists(const std::string& name);
    std::int64_t lastInsertRowId() const;
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    int changes() const;
    std::string lastErrorMessage() const;

    // BEGIN, then `work`: COMMIT when it returns true, ROLLBACK when it returns
    // false. A rollback asked for by `work` is reported as kErrorRolledBack.
    Result<void> inTransaction(const std::function<bool(Database&)>& work);

    // An identifier in double quotes, with embedded quotes doubled.
    static std::string quoteIdentifier(std::string_view name);

    const std::string& path() const { return path_; }

private:
    struct Private {};

public:
    Database(Private, sqlite3* handle, std::string path);

private:
    friend class ResultSet;
    Result<sqlite3_stmt*> prepare(const char*& sql, const char* end);
    Result<void> bindAll(sqlite3_stmt* stmt, const std::vector<Value>& params);
    Result<void> run(sqlite3_stmt* stmt, const std::vector<Value>& params);
    Error error(int code) const;

    sqlite3* db_ = nullptr;
    std::string path_;
    // Single statements run by execute(), kept prepared for the next call with the same text.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// A serial queue owning one connection. Every call runs the work on the
// queue's thread, one piece of work at a time.
class DatabaseQueue {
public:
    static Result<std::shared_ptr<DatabaseQueue>> open(const std::string& path,
                                                       std::optional<std::string> key = {},
                                                       int flags = kOpenReadWrite | kOpenCreate);
    // Database::openAtStartUp, on a queue.
    static Result<std::shared_ptr<DatabaseQueue>> openAtStartUp(const std::string& path,
                                                                std::optional<std::string> key = {});
    ~DatabaseQueue();  // finishes the queued work first
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Runs `work` on the queue and waits for it. Safe from any thread, including
    // from work already running on the queue.
    void inDatabase(const std::function<void(Database&)>& work);
    // Database::inTransaction on the queue, waited for.
    Result<void> inTransaction(const std::function<bool(Database&)>& work);
    // Queues `work` and returns at once. Work must not hold the last reference to
    // its own queue: a queue cannot be closed from its own thread.
    void async(std::function<void(Database&)> work);

    const std::string& path() const;

private:
    DatabaseQueue(std::shared_ptr<Database> db, std::unique_ptr<SerialQueue> queue);

    std::shared_ptr<Database> db_;
    std::unique_ptr<SerialQueue> queue_;  // declared last: joined before the connection closes
};

}  // namespace pf::db
