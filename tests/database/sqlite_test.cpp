// The SQLite wrapper: numbered parameters, typed reads, reuse of prepared statements and
// transactions that roll back unless committed.

#include "browser/sqlite.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

using namespace zuvo;
using namespace zuvo::sqlite;

namespace {

// Each column has a different declared type, so a test can point any typed reader at a column of
// the wrong kind.
Connection open_with_table(const std::string& path)
{
    auto db = Connection::open(path);
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.message());
    EXPECT_TRUE(db->execute_batch("CREATE TABLE t (i INTEGER, s TEXT, r REAL, b BLOB);").ok());
    // Moves the connection out of the result, which makes the caller its owner.
    return std::move(db).value();
}

// Returns the bare statement, so a failed prepare is reported here with its SQL text, the one
// thing that tells the calls apart.
Statement prepared(Connection& db, const char* sql)
{
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.ok()) << sql;
    return std::move(statement).value();
}

TEST(Sqlite, BindsNumberedParametersAndReadsTypedColumns)
{
    TempDirectory dir;
    auto db = open_with_table(dir.file("a.sqlite"));
    // The numbers are deliberately out of step with the column list: ?1 goes to i and ?2 to s.
    // Binding by order of appearance would put -7 into s.
    auto insert = db.prepare("INSERT INTO t(s, i) VALUES (?2, ?1)");
    ASSERT_TRUE(insert.ok());
    // The quote and semicolons would end the statement if the text were pasted into the SQL. Bound
    // as a value it is not parsed, so it must come back unchanged.
    ASSERT_TRUE(insert->bind_all(std::int64_t { -7 }, std::string("it's; DROP TABLE t; --")).ok());
    ASSERT_TRUE(insert->run().ok());
    EXPECT_EQ(db.last_insert_rowid(), 1);

    auto select = db.prepare("SELECT i, s, NULL FROM t");
    ASSERT_TRUE(select.ok());
    // The dereference unwraps the result and leaves a bool: true means a row is ready, false that
    // the rows are used up.
    ASSERT_TRUE(*select->step());
    EXPECT_EQ(*select->column_i64(0), -7);
    EXPECT_EQ(*select->column_text(1), "it's; DROP TABLE t; --");
    // A NULL column is no type error for the optional readers; both give an empty optional.
    EXPECT_EQ(*select->column_optional_text(2), std::nullopt);
    EXPECT_EQ(*select->column_optional_i64(2), std::nullopt);
    EXPECT_FALSE(*select->step());
}

TEST(Sqlite, TypedReadsRefuseAnotherStorageTypeWithASentence)
{
    TempDirectory dir;
    auto db = open_with_table(dir.file("a.sqlite"));
    // One value of each storage type, so each refusal below comes from a real mismatch and not
    // from NULL.
    ASSERT_TRUE(db.execute_batch("INSERT INTO t VALUES (1, 'text', 1.5, x'00');").ok());
    auto select = db.prepare("SELECT i, s, r, b FROM t");
    ASSERT_TRUE(select.ok());
    ASSERT_TRUE(*select->step());

    // A read that wrongly succeeds yields a marker text, so it fails the comparison and message()
    // is asked for only on a failed read.
    auto failure = [](const auto& read) { return read.ok() ? std::string("(read succeeded)") : read.message(); };
    EXPECT_EQ(failure(select->column_i64(1)), "Column s holds text where an integer was expected.");
    EXPECT_EQ(failure(select->column_text(0)), "Column i holds an integer where text was expected.");
    EXPECT_EQ(failure(select->column_optional_text(2)), "Column r holds a real number where text was expected.");
    EXPECT_EQ(failure(select->column_optional_i64(3)), "Column b holds a blob where an integer was expected.");

    // The readers that fill a row's fields refuse alike and leave a refused field alone.
    std::string text = "kept";
    // Both fields start with a value, because a reader that cleared or overwrote them before
    // refusing would otherwise go unnoticed.
    std::optional<std::string> optional = "kept";
    EXPECT_EQ(failure(select->read_text(0, text)), "Column i holds an integer where text was expected.");
    EXPECT_EQ(failure(select->read_optional_text(3, optional)), "Column b holds a blob where text was expected.");
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(optional, "kept");
}

TEST(Sqlite, FieldReadersFillTextAndNull)
{
    // A UTF-16 database too: SQLite converts its text, and the length read must be the
    // converted text's.
    for (const char* encoding : { "UTF-8", "UTF-16le" }) {
        SCOPED_TRACE(encoding);
        TempDirectory dir;
        auto db = Connection::open(dir.file("a.sqlite"));
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->execute_batch(std::string("PRAGMA encoding = '") + encoding
                                      + "'; CREATE TABLE t (s TEXT, o TEXT);"
                                        "INSERT INTO t VALUES ('Zürich 🌍', NULL), ('', 'ß');")
                        .ok());
        auto select = db->prepare("SELECT s, o FROM t ORDER BY rowid");
        ASSERT_TRUE(select.ok());

        std::string text = "old";
        std::optional<std::string> optional = "old";
        ASSERT_TRUE(*select->step());
        ASSERT_TRUE(select->read_text(0, text).ok());
        ASSERT_TRUE(select->read_optional_text(1, optional).ok());
        // This text is 12 bytes in UTF-8 but 18 in UTF-16, so a length taken before the conversion
        // would read too far.
        EXPECT_EQ(text, "Zürich 🌍");
        EXPECT_EQ(optional, std::nullopt);

        // The same variables are filled again: the empty string must replace the first row's text,
        // and the optional must go from empty to filled.
        ASSERT_TRUE(*select->step());
        ASSERT_TRUE(select->read_text(0, text).ok());
        ASSERT_TRUE(select->read_optional_text(1, optional).ok());
        EXPECT_EQ(text, "");
        EXPECT_EQ(optional, "ß");
    }
}

TEST(Sqlite, StatementsAreReusedAfterReset)
{
    TempDirectory dir;
    auto db = open_with_table(dir.file("a.sqlite"));
    auto insert = db.prepare("INSERT INTO t(i) VALUES (?1)");
    ASSERT_TRUE(insert.ok());
    for (std::int64_t i = 0; i < 3; ++i) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so each round
        // needs its own use of it.
        StatementUse use(*insert);
        ASSERT_TRUE(use->bind(1, i).ok());
        ASSERT_TRUE(use->run().ok());
    }
    auto count = db.prepare("SELECT COUNT(*), SUM(i) FROM t");
    ASSERT_TRUE(count.ok());
    ASSERT_TRUE(*count->step());
    EXPECT_EQ(*count->column_i64(0), 3);
    // The bound values add up as 0 + 1 + 2 = 3. A binding left over from the first round would
    // give 0 with the same row count.
    EXPECT_EQ(*count->column_i64(1), 3);
}

TEST(Sqlite, ErrorsCarrySqliteOwnMessage)
{
    TempDirectory dir;
    auto db = open_with_table(dir.file("a.sqlite"));
    auto bad = db.prepare("SELECT nope FROM t");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "no such column: nope");

    // SQLite creates a missing file but not missing parent directories, so this open has to fail.
    auto missing = Connection::open(dir.file("no/such/dir/a.sqlite"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "unable to open database file");
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted)
{
    TempDirectory dir;
    auto db = open_with_table(dir.file("a.sqlite"));
    auto begin = prepared(db, "BEGIN DEFERRED");
    auto commit = prepared(db, "COMMIT");
    auto rollback = prepared(db, "ROLLBACK");
    auto insert = prepared(db, "INSERT INTO t(i) VALUES (1)");
    {
        // Left without a commit, so the end of the block must undo the insert. The use is declared
        // after the transaction and therefore ends before it.
        auto transaction = Transaction::begin(begin, commit, rollback);
        ASSERT_TRUE(transaction.ok());
        StatementUse use(insert);
        ASSERT_TRUE(use->run().ok());
    }
    {
        auto transaction = Transaction::begin(begin, commit, rollback);
        ASSERT_TRUE(transaction.ok());
        {
            // The inner block ends the use of the insert before commit() runs.
            StatementUse use(insert);
            ASSERT_TRUE(use->run().ok());
        }
        ASSERT_TRUE(transaction->commit().ok());
    }
    auto count = prepared(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(*count.step());
    // Two inserts ran and one was committed. A count of 2 would mean the first was not rolled
    // back, 0 that the commit did not hold.
    EXPECT_EQ(*count.column_i64(0), 1);
}

} // namespace
