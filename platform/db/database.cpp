#include "platform/db/database.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"

namespace pf::db {

namespace {

Error misuse(std::string message) { return makeError(std::move(message), kErrorMisuse, kErrorDomain); }

// The name the library opens a database file by. A file of the application's is its owner's only (0600; the library
// gives its journal the file's permissions): one opened for writing is made so, through its own descriptor, before
// the library opens it, and one left with wider permissions is narrowed. It is reached with no link on the way
// (pf::fs::fileForLibrary): what stands in its place that is no file is set aside, and nothing is made or changed
// where a link leads.
// Whether `path` names no file of a folder: a temporary or in-memory database, or a URI the library reads itself.
bool namesNoFile(const std::string& path) { return path.empty() || path == ":memory:" || path.starts_with("file:"); }

Result<std::string> nameToOpen(const std::string& path, int sqliteFlags) {
    if (namesNoFile(path)) return path;
    const bool writing = (sqliteFlags & SQLITE_OPEN_READWRITE) != 0;
    return fs::fileForLibrary(path, writing && (sqliteFlags & SQLITE_OPEN_CREATE), writing);
}

// True when what follows a statement holds no further statement: spaces,
// semicolons and comments only.
bool nothingFollows(const char* p, const char* end) {
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
            ++p;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n') ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
            p = p + 1 < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Database

Database::Database(Private, sqlite3* handle, std::string path) : db_(handle), path_(std::move(path)) {}

Database::~Database() {
    // Result sets hold the connection alive, so only the kept statements remain.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close_v2(db_);
}

Result<std::shared_ptr<Database>> Database::open(const std::string& path, std::optional<std::string> key,
                                                 int flags) {
    if (key && key->empty()) return misuse("an empty key was given");
    if (key && key->find('\0') != std::string::npos) return misuse("the key holds a NUL character");

    int sqliteFlags = 0;
    if (flags & kOpenReadOnly) sqliteFlags |= SQLITE_OPEN_READONLY;
    if (flags & kOpenReadWrite) sqliteFlags |= SQLITE_OPEN_READWRITE;
    if (flags & kOpenCreate) sqliteFlags |= SQLITE_OPEN_CREATE;
    if ((sqliteFlags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE)) == 0) sqliteFlags |= SQLITE_OPEN_READWRITE;

    auto name = nameToOpen(path, sqliteFlags);
    if (!name) return makeError(name.error().message, SQLITE_CANTOPEN, kErrorDomain);
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(name->c_str(), &handle, sqliteFlags, nullptr);
    if (rc != SQLITE_OK) {
        Error e = makeError(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc), rc, kErrorDomain);
        sqlite3_close_v2(handle);
        return e;
    }
    auto db = std::make_shared<Database>(Private{}, handle, path);

    if (key) {
        // The key goes in as an escaped SQL literal (%Q doubles any quote); it is never spliced raw.
        char* sql = sqlite3_mprintf("PRAGMA key = %Q;", key->c_str());
        if (!sql) return makeError("out of memory", SQLITE_NOMEM, kErrorDomain);
        rc = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
        std::memset(sql, 0, std::strlen(sql));
        sqlite3_free(sql);
        if (rc != SQLITE_OK) return db->error(rc);
    }

    // Reading the schema decides whether the key is right and the file sound.
    rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return db->error(rc);
    return db;
}

namespace {

// Reads every page: the b-trees' structure and, in an enciphered file, each page's authentication. An error of
// code SQLITE_CORRUPT when the file is damaged.
Result<void> quickCheck(Database& db) {
    auto rows = db.query("PRAGMA quick_check(1)");
    if (!rows) return rows.error();
    if (!rows->next())
        return rows->error() ? *rows->error() : makeError("quick check gave nothing", SQLITE_CORRUPT, kErrorDomain);
    const std::string verdict = rows->stringForColumn(0);
    if (verdict != "ok") return makeError("quick check: " + verdict, SQLITE_CORRUPT, kErrorDomain);
    return {};
}

Result<std::shared_ptr<Database>> openChecked(const std::string& path, const std::optional<std::string>& key,
                                              int flags) {
    auto db = Database::open(path, key, flags);
    if (!db) return db;
    PF_TRY(quickCheck(**db));
    return db;
}

// What SQLite writes at the head of a plain database file; an enciphered file starts with its salt.
constexpr char kPlainHeader[] = "SQLite format 3";

// Whether the file starts as a plain database does.
bool startsPlain(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char head[sizeof kPlainHeader] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kPlainHeader, sizeof head) == 0;
}

// A store's file larger than kStartUpFileLimit, set aside before anything reads it (its quick check would read every
// page while the start waits); where the store is keyed, a plain one goes. Nothing is done to a smaller file, to one
// that is not there, or to what is no file (fileForLibrary sets that aside as the file is opened).
Result<void> refuseFilePastTheBound(const std::string& path, bool keyed) {
    auto name = fs::fileForLibrary(path, false, false);  // no link on the way, a mode taken away made right
    struct stat st {};
    if (!name || ::lstat(name->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) <= kStartUpFileLimit)
        return {};
    const std::string found = path + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                              std::to_string(kStartUpFileLimit) + " a store's file may: not read";
    auto aside = fs::setAside(path);
    if (!aside) {
        log(found + "; it cannot be set aside: " + aside.error().message);
        return aside.error();
    }
    if (keyed && startsPlain(*aside)) {
        auto removed = fs::removeItem(*aside);
        log(found + "; plain where the store is enciphered: " +
            (removed ? std::string("removed") : "cannot be removed from " + *aside + ": " + removed.error().message) +
            ", starting afresh");
        return {};
    }
    log(found + "; set aside as " + *aside + ", starting afresh");
    return {};
}

}  // namespace

Result<std::shared_ptr<Database>> Database::openAtStartUp(const std::string& path, std::optional<std::string> key,
                                                          int flags) {
    if (!namesNoFile(path)) PF_TRY(refuseFilePastTheBound(path, key.has_value()));
    // A file refused here is closed again before it moves.
    auto db = openChecked(path, key, flags);
    if (db || !isDamagedFileError(db.error()) || !fs::exists(path)) return db;
    if (key) {
        // A plain file, as the store was before it was keyed: its content is kept, enciphered.
        auto enciphered = encipherPlainFile(path, *key);
        if (!enciphered) log(path + " cannot be enciphered: " + enciphered.error().message);
        if (enciphered && *enciphered) {
            log(path + " was plain; enciphered");
            db = openChecked(path, key, flags);
            if (db || !isDamagedFileError(db.error())) return db;
        }
    }
    const Error damage = db.error();
    auto aside = fs::setAside(path);
    if (!aside) {
        log(path + " is damaged (" + damage.message + ") and cannot be set aside: " + aside.error().message);
        return damage;
    }
    log(path + " is damaged (" + damage.message + "); set aside as " + *aside + ", starting afresh");
    return open(path, std::move(key), flags);
}

Result<bool> Database::encipherPlainFile(const std::string& path, const std::string& key) {
    if (!fs::exists(path)) return false;
    if (key.empty() || key.find('\0') != std::string::npos) return misuse("the key cannot key a database");
    const std::string keyed = path + ".keyed";
    {
        // Created by the attachment below: the connection may create files.
        auto plain = openChecked(path, std::nullopt, kOpenReadWrite | kOpenCreate);
        if (!plain) return false;
        if (fs::exists(keyed)) PF_TRY(fs::removeItem(keyed));  // what an interrupted run left
        PF_TRY((*plain)->execute("ATTACH DATABASE ? AS keyed KEY ?", {keyed, key}));
        auto exported = (*plain)->execute("SELECT sqlcipher_export('keyed')");
        auto detached = (*plain)->execute("DETACH DATABASE keyed");
        if (!exported || !detached) {
            (void)fs::removeItem(keyed);
            return exported ? detached.error() : exported.error();
        }
    }
    PF_TRY(fs::fileForLibrary(keyed, false, true));
    PF_TRY(fs::moveItem(keyed, path));
    return true;
}

bool isDamagedFileError(const Error& error) {
    if (error.domain != kErrorDomain) return false;
    const int primary = error.code & 0xFF;
    // Reading the schema at open fails with these when the file's contents are at fault ("file is not a database",
    // "database disk image is malformed", "unsupported file format", "malformed database schema").
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT || primary == SQLITE_ERROR;
}

Error Database::error(int code) const {
    return makeError(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code), code, kErrorDomain);
}

std::string Database::lastErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : std::string(); }

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

Result<sqlite3_stmt*> Database::prepare(const char*& sql, const char* end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, static_cast<int>(end - sql), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return error(rc);
    }
    sql = tail ? tail : end;
    return stmt;  // null when only spaces or comments remained
}

Result<void> Database::bindAll(sqlite3_stmt* stmt, const std::vector<Value>& params) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size()))
        return misuse("the statement takes " + std::to_string(expected) + " parameters, " +
                      std::to_string(params.size()) + " were given");
    for (int i = 0; i < expected; ++i) {
        const int at = i + 1;
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Value::Null>) {
                    return sqlite3_bind_null(stmt, at);
                } else if constexpr (std::is_same_v<T, bool>) {
                    return sqlite3_bind_int64(stmt, at, v ? 1 : 0);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(stmt, at, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(stmt, at, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // The value outlives the statement's execution, so SQLite need not copy it.
                    return sqlite3_bind_text64(stmt, at, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    // A null pointer would bind NULL; an empty blob stays a blob.
                    static const std::uint8_t empty = 0;
                    return sqlite3_bind_blob64(stmt, at, v.empty() ? &empty : v.data(), v.size(), SQLITE_STATIC);
                } else if constexpr (std::is_same_v<T, Date>) {
                    return sqlite3_bind_double(stmt, at, v.seconds);
                } else {
                    return -1;
                }
            },
            params[i].storage());
        if (rc == -1) return misuse("parameter " + std::to_string(at) + " has a kind that cannot be stored");
        if (rc != SQLITE_OK) return error(rc);
    }
    return {};
}

// Binds, steps through every row, then resets so that the statement holds no
// lock and no pointer into `params` once this returns.
Result<void> Database::run(sqlite3_stmt* stmt, const std::vector<Value>& params) {
    Result<void> result = bindAll(stmt, params);
    if (result) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) result = error(rc);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
}

Result<void> Database::execute(const std::string& sql, std::vector<Value> params) {
    if (auto kept = statements_.find(sql); kept != statements_.end()) return run(kept->second, params);

    const char* p = sql.c_str();
    const char* end = p + sql.size();
    auto prepared = prepare(p, end);
    if (!prepared) return prepared.error();
    if (!*prepared) return {};  // nothing but spaces or comments
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(*prepared, sqlite3_finalize);

    if (nothingFollows(p, end)) {
        // A single statement: run it and keep it prepared.
        auto result = run(stmt.get(), params);
        if (statements_.size() >= 64) {
            for (auto& [text, kept] : statements_) sqlite3_finalize(kept);
            statements_.clear();
        }
        statements_.emplace(sql, stmt.release());
        return result;
    }

    // A script: each statement is prepared after the one before has run (it may
    // create what the next one uses), and the first failure stops it. Parameters
    // belong to exactly one statement, so none are taken here.
    if (!params.empty()) return misuse("parameters were given for more than one statement");
    static const std::vector<Value> none;
    if (auto r = run(stmt.get(), none); !r) return r;
    while (p < end) {
        auto more = prepare(p, end);
        if (!more) return more.error();
        if (!*more) break;
        stmt.reset(*more);
        if (auto r = run(stmt.get(), none); !r) return r;
    }
    return {};
}

Result<ResultSet> Database::query(const std::string& sql, std::vector<Value> params) {
    const char* p = sql.c_str();
    const char* end = p + sql.size();
    auto prepared = prepare(p, end);
    if (!prepared) return prepared.error();
    if (!*prepared) return misuse("no statement to run");
    ResultSet rs(shared_from_this(), *prepared, std::move(params));
    auto next = prepare(p, end);
    if (!next) return next.error();
    if (*next) {
        sqlite3_finalize(*next);
        return misuse("a query takes one statement");
    }
    if (auto bound = bindAll(rs.stmt_, rs.params_); !bound) return bound.error();
    return rs;
}

bool Database::tableExists(const std::string& name) {
    auto rs = query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)", {name});
    return rs && rs->next();
}

Result<void> Database::inTransaction(const std::function<bool(Database&)>& work) {
    if (auto begun = execute("BEGIN"); !begun) return begun;
    if (work(*this)) {
        auto committed = execute("COMMIT");
        if (committed) return committed;
        // A failed COMMIT may leave the transaction open; end it so the connection stays usable.
        if (!sqlite3_get_autocommit(db_)) (void)execute("ROLLBACK");
        return committed;
    }
    if (!sqlite3_get_autocommit(db_)) {
        if (auto rolled = execute("ROLLBACK"); !rolled) return rolled;
    }
    return makeError("the transaction was rolled back", kErrorRolledBack, kErrorDomain);
}

std::string Database::quoteIdentifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// ---------------------------------------------------------------- ResultSet

ResultSet::ResultSet(std::shared_ptr<Database> db, sqlite3_stmt* stmt, std::vector<Value> params)
    : db_(std::move(db)), stmt_(stmt), params_(std::move(params)) {}

ResultSet::ResultSet(ResultSet&& other) noexcept
    : db_(std::move(other.db_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      params_(std::move(other.params_)),
      hasRow_(std::exchange(other.hasRow_, false)),
      error_(std::move(other.error_)),
      names_(std::move(other.names_)) {}

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::move(other.db_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        params_ = std::move(other.params_);
        hasRow_ = std::exchange(other.hasRow_, false);
        error_ = std::move(other.error_);
        names_ = std::move(other.names_);
    }
    return *this;
}

ResultSet::~ResultSet() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool ResultSet::next() {
    if (!stmt_ || error_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return hasRow_ = true;
    hasRow_ = false;
    if (rc != SQLITE_DONE) error_ = db_->error(rc);
    // Done: release the statement's read lock now rather than at destruction.
    sqlite3_reset(stmt_);
    return false;
}

int ResultSet::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string ResultSet::columnName(int index) const {
    if (!stmt_ || index < 0 || index >= columnCount()) return {};
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

int ResultSet::columnIndex(std::string_view name) const {
    if (names_.empty()) {
        const int n = columnCount();
        for (int i = 0; i < n; ++i) names_.try_emplace(columnName(i), i);
    }
    auto it = names_.find(std::string(name));
    return it == names_.end() ? -1 : it->second;
}

bool ResultSet::validColumn(int index) const { return stmt_ && hasRow_ && index >= 0 && index < columnCount(); }

std::string ResultSet::stringForColumn(int index) const {
    if (!validColumn(index)) return {};
    const auto* text = sqlite3_column_text(stmt_, index);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t ResultSet::intForColumn(int index) const {
    return validColumn(index) ? sqlite3_column_int64(stmt_, index) : 0;
}

double ResultSet::doubleForColumn(int index) const {
    return validColumn(index) ? sqlite3_column_double(stmt_, index) : 0.0;
}

Bytes ResultSet::dataForColumn(int index) const {
    if (!validColumn(index)) return {};
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return blob ? Bytes(blob, blob + size) : Bytes();
}

bool ResultSet::isNull(int index) const {
    return !validColumn(index) || sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Value ResultSet::valueForColumn(int index) const {
    if (!validColumn(index)) return Value();
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(stmt_, index)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, index));
        case SQLITE_TEXT: return Value(stringForColumn(index));
        case SQLITE_BLOB: return Value(dataForColumn(index));
        default: return Value();
    }
}

std::string ResultSet::stringForColumn(std::string_view name) const { return stringForColumn(columnIndex(name)); }
std::int64_t ResultSet::intForColumn(std::string_view name) const { return intForColumn(columnIndex(name)); }
double ResultSet::doubleForColumn(std::string_view name) const { return doubleForColumn(columnIndex(name)); }
Bytes ResultSet::dataForColumn(std::string_view name) const { return dataForColumn(columnIndex(name)); }
bool ResultSet::isNull(std::string_view name) const { return isNull(columnIndex(name)); }
Value ResultSet::valueForColumn(std::string_view name) const { return valueForColumn(columnIndex(name)); }

// ---------------------------------------------------------------- DatabaseQueue

DatabaseQueue::DatabaseQueue(std::shared_ptr<Database> db, std::unique_ptr<SerialQueue> queue)
    : db_(std::move(db)), queue_(std::move(queue)) {}

DatabaseQueue::~DatabaseQueue() = default;

Result<std::shared_ptr<DatabaseQueue>> DatabaseQueue::open(const std::string& path, std::optional<std::string> key,
                                                           int flags) {
    auto db = Database::open(path, std::move(key), flags);
    if (!db) return db.error();
    auto queue = std::make_unique<SerialQueue>("pf.db.queue");
    return std::shared_ptr<DatabaseQueue>(new DatabaseQueue(std::move(db).value(), std::move(queue)));
}

Result<std::shared_ptr<DatabaseQueue>> DatabaseQueue::openAtStartUp(const std::string& path,
                                                                    std::optional<std::string> key) {
    auto db = Database::openAtStartUp(path, std::move(key));
    if (!db) return db.error();
    auto queue = std::make_unique<SerialQueue>("pf.db.queue");
    return std::shared_ptr<DatabaseQueue>(new DatabaseQueue(std::move(db).value(), std::move(queue)));
}

void DatabaseQueue::inDatabase(const std::function<void(Database&)>& work) {
    queue_->sync([&] { work(*db_); });
}

Result<void> DatabaseQueue::inTransaction(const std::function<bool(Database&)>& work) {
    Result<void> result;
    queue_->sync([&] { result = db_->inTransaction(work); });
    return result;
}

void DatabaseQueue::async(std::function<void(Database&)> work) {
    queue_->async([db = db_, work = std::move(work)] { work(*db); });
}

const std::string& DatabaseQueue::path() const { return db_->path(); }

}  // namespace pf::db
