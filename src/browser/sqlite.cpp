/*
 * Wraps SQLite handles in objects that own them and turns its result codes into Error values. A
 * connection prepares statements; each is bound, stepped and read, then reset for its next use,
 * which StatementUse does at both ends of an operation. Text reads all go through
 * column_optional_view, which checks the type and leaves it to its callers whether NULL is
 * allowed. A transaction borrows prepared statements and rolls back in its destructor unless its
 * commit succeeded.
 */
#include "browser/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace zuvo::sqlite {

namespace {

std::string_view type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_FLOAT:
        return "a real number";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "a blob";
    case SQLITE_NULL:
        return "NULL";
    }
    return "an unknown value";
}

Error error_of(sqlite3* db)
{
    // SQLite keeps the message with the connection until its next call, so this must run right
    // after the call that failed.
    return Error { db ? sqlite3_errmsg(db) : "out of memory" };
}

// A text value's bytes; null only when SQLite ran out of memory making them.
const char* text_of(sqlite3_value* value)
{
    return reinterpret_cast<const char*>(sqlite3_value_text(value));
}

Error no_memory()
{
    // Uses the fixed text for the code, since a failed value read comes with no result code of its
    // own.
    return Error { sqlite3_errstr(SQLITE_NOMEM) };
}

} // namespace

// The source is left with null handles, and finalising null does nothing, so the statement is
// finalised once.
Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_handle(std::exchange(other.m_handle, nullptr)),
      m_sql(std::move(other.m_sql))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalised first, or its handle would be lost.
        sqlite3_finalize(m_handle);
        m_db = std::exchange(other.m_db, nullptr);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_handle);
}

Error Statement::last_error() const
{
    return error_of(m_db);
}

Status Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_handle, index, value) != SQLITE_OK)
        return last_error();
    return {};
}

Status Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go away.
    if (sqlite3_bind_text64(m_handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return last_error();
    return {};
}

Status Statement::bind(int index, const std::optional<std::string>& text)
{
    // An empty optional is bound as NULL, while an empty string stays a text value of length 0.
    if (!text)
        return bind(index, std::nullopt);
    return bind(index, std::string_view(*text));
}

Status Statement::bind(int index, std::nullopt_t)
{
    if (sqlite3_bind_null(m_handle, index) != SQLITE_OK)
        return last_error();
    return {};
}

Result<bool> Statement::step()
{
    int rc = sqlite3_step(m_handle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any code other than a row or the end counts as a failure, a busy database among them.
    return last_error();
}

Status Statement::run()
{
    // Steps once and ignores whether a row came, so a statement that gives rows is not run to its
    // end.
    auto stepped = step();
    if (!stepped)
        return stepped.error();
    return {};
}

void Statement::reset()
{
    // A default-made or moved-from statement has no handle and is left alone.
    if (!m_handle)
        return;
    // The result is dropped: it only repeats the error of the last step, which step has already
    // returned.
    sqlite3_reset(m_handle);
    // sqlite3_reset keeps the bound values, so without this a parameter left unbound next time
    // would carry the old one.
    sqlite3_clear_bindings(m_handle);
}

Error Statement::wrong_type(int index, int actual, std::string_view wanted) const
{
    const char* name = sqlite3_column_name(m_handle, index);
    std::string message = "Column ";
    // The name can be null when memory runs out; the column's number stands in for it.
    message += name ? name : std::to_string(index);
    message += " holds ";
    message += type_name(actual);
    message += " where ";
    message += wanted;
    message += " was expected.";
    return Error { std::move(message) };
}

// Each read looks the column up once (sqlite3_column_value) and asks the value for its type
// and contents: the column_* calls would look it up again for each question, which is most
// of what reading a long list of rows costs beyond SQLite's own work. The statement belongs
// to one thread at a time, which is all an unprotected value asks of its reader.
Result<std::int64_t> Statement::column_i64(int index) const
{
    sqlite3_value* value = sqlite3_column_value(m_handle, index);
    int type = sqlite3_value_type(value);
    // A stored real or text is refused rather than converted, though SQLite would convert it when
    // asked for an integer.
    if (type != SQLITE_INTEGER)
        return wrong_type(index, type, "an integer");
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

Result<std::optional<std::string_view>> Statement::column_optional_view(int index) const
{
    sqlite3_value* value = sqlite3_column_value(m_handle, index);
    int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return std::optional<std::string_view>();
    if (type != SQLITE_TEXT)
        return wrong_type(index, type, "text");
    const char* data = text_of(value);
    if (!data)
        return no_memory();
    // The length is asked for after the text, so it counts the UTF-8 bytes just made, and text
    // holding a zero byte keeps its full length.
    return std::optional<std::string_view>(
        std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(value))));
}

Result<std::string> Statement::column_text(int index) const
{
    const auto text = TRY(column_optional_view(index));
    // NULL passed the view's check, so it is refused here, where the column must hold text.
    if (!text)
        return wrong_type(index, SQLITE_NULL, "text");
    return std::string(*text);
}

Status Statement::read_text(int index, std::string& into) const
{
    const auto text = TRY(column_optional_view(index));
    if (!text)
        return wrong_type(index, SQLITE_NULL, "text");
    // Assigning lets the string reuse the memory it has. On an error it keeps its old contents.
    into.assign(*text);
    return {};
}

Status Statement::read_optional_text(int index, std::optional<std::string>& into) const
{
    const auto text = TRY(column_optional_view(index));
    if (text)
        into.emplace(*text);
    else
        into.reset();
    return {};
}

Result<std::optional<std::int64_t>> Statement::column_optional_i64(int index) const
{
    // NULL is taken out first because column_i64 would report it as a wrong type.
    if (sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::optional<std::int64_t>();
    auto value = column_i64(index);
    if (!value)
        return value.error();
    return std::optional<std::int64_t>(*value);
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const
{
    const auto text = TRY(column_optional_view(index));
    if (!text)
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(*text));
}

Result<Connection> Connection::open(const std::string& path, Access access)
{
    sqlite3* db = nullptr;
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. Its message is copied before the
        // close, which would free it.
        Error error = db ? Error { sqlite3_errmsg(db) } : Error { sqlite3_errstr(rc) };
        sqlite3_close(db);
        return error;
    }
    // Later errors then carry the detailed code, such as which constraint failed.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) { }

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

// close_v2 defers the close until every statement of the connection is finalised, so the
// order in which an owner destroys its members does not matter.
Connection::~Connection()
{
    sqlite3_close_v2(m_db);
}

Status Connection::execute_batch(const std::string& sql)
{
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is SQLite's own memory, so it is copied into the error before being freed.
        Error error { message ? message : sqlite3_errmsg(m_db) };
        sqlite3_free(message);
        return error;
    }
    return {};
}

Result<Statement> Connection::prepare(std::string sql)
{
    sqlite3_stmt* handle = nullptr;
    // The length includes the closing zero byte, which spares SQLite a copy of the text. The
    // persistent flag tells it the statement will be kept and reused.
    int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT, &handle,
                                nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        return error_of(m_db);
    }
    return Statement(m_db, handle, std::move(sql));
}

std::int64_t Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

Result<Transaction> Transaction::begin(Statement& begin, Statement& commit, Statement& rollback)
{
    StatementUse use(begin);
    TRY(use->run());
    // Reached only when the begin statement ran, so a failed begin leaves nothing to roll back.
    // Both borrowed statements must outlive the transaction and stay at the same address.
    return Transaction(commit, rollback);
}

// The source is marked closed, so only the new object rolls back.
Transaction::Transaction(Transaction&& other) noexcept
    : m_commit(other.m_commit),
      m_rollback(other.m_rollback),
      m_open(std::exchange(other.m_open, false))
{
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    // A destructor cannot report a failure, so the rollback's result is dropped.
    StatementUse use(*m_rollback);
    (void)use->run();
}

Status Transaction::commit()
{
    StatementUse use(*m_commit);
    TRY(use->run());
    // Set only after the commit ran: if it fails, for example on a busy database, the destructor
    // still rolls back.
    m_open = false;
    return {};
}

} // namespace zuvo::sqlite
