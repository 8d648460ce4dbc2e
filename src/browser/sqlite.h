#pragma once
// A small RAII layer over SQLite's C API: one connection, statements prepared once and
// reused, numbered parameters, and typed column reads that refuse a value of another type.
// Not thread-safe: the owner serialises every use (the connection is opened without
// SQLite's own mutex).

#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zuvo::sqlite {

class Connection;

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as ?1, ?2, ... in the SQL text.
    Status bind(int index, std::int64_t value);
    Status bind(int index, std::string_view text);
    Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Status bind(int index, const std::optional<std::string>& text);
    Status bind(int index, std::nullopt_t);

    template<typename... Values>
    Status bind_all(const Values&... values)
    {
        int index = 0;
        Status status;
        ((status = status ? bind(++index, values) : status), ...);
        return status;
    }

    // True when a row is ready to be read, false when the statement has finished.
    Result<bool> step();
    // Runs a statement that answers no rows.
    Status run();
    // Makes the statement ready for the next use and drops its parameters.
    void reset();

    // Columns are numbered from 0. Each read refuses a value of another storage type.
    Result<std::int64_t> column_i64(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::int64_t>> column_optional_i64(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    // The same reads into a field of a row being filled, for reads of many rows: no value is
    // made and moved on for each column.
    Status read_text(int index, std::string& into) const;
    Status read_optional_text(int index, std::optional<std::string>& into) const;
    // A text column's bytes where SQLite holds them, for a comparison: valid until the next
    // step or reset.
    Result<std::optional<std::string_view>> column_optional_view(int index) const;

    const std::string& sql() const { return m_sql; }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* handle, std::string sql)
        : m_db(db),
          m_handle(handle),
          m_sql(std::move(sql)) { }
    Error last_error() const;
    Error wrong_type(int index, int actual, std::string_view wanted) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_handle = nullptr;
    std::string m_sql;
};

// Resets a reused statement when the operation that holds it is done, so no statement
// keeps a read transaction open between operations.
class StatementUse {
public:
    explicit StatementUse(Statement& statement) : m_statement(statement) { m_statement.reset(); }
    ~StatementUse() { m_statement.reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    Statement* operator->() { return &m_statement; }
    Statement& operator*() { return m_statement; }

private:
    Statement& m_statement;
};

class Connection {
public:
    enum class Access { ReadWrite, ReadOnly };
    // Opens with SQLITE_OPEN_READWRITE | CREATE | URI | NOMUTEX, or READONLY | URI | NOMUTEX.
    static Result<Connection> open(const std::string& path, Access access = Access::ReadWrite);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements separated by semicolons.
    Status execute_batch(const std::string& sql);
    Result<Statement> prepare(std::string sql);
    std::int64_t last_insert_rowid() const;
    sqlite3* handle() const { return m_db; }

private:
    explicit Connection(sqlite3* db) : m_db(db) { }
    sqlite3* m_db = nullptr;
};

// A deferred transaction that rolls back unless committed.
class Transaction {
public:
    static Result<Transaction> begin(Statement& begin, Statement& commit, Statement& rollback);
    Transaction(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

private:
    Transaction(Statement& commit, Statement& rollback) : m_commit(&commit), m_rollback(&rollback) { }
    Statement* m_commit;
    Statement* m_rollback;
    bool m_open = true;
};

} // namespace zuvo::sqlite
