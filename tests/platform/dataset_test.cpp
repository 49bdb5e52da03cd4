// Tests of the data set on SQLite files and through ODBC: the shared cases, connection errors,
// placeholders, cancellation, lock waits and one data set per thread.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dataset.h"
#include "platform/dataset_cases.h"
#include "support/odbcconfig.h"

namespace {

using dscases::s;

// Runs during static initialisation, before any test; the result is kept so that only the tests
// needing a data source name depend on it.
const bool odbcConfigured = odbcconfig::install();

// Opens the file for writing, which creates it or empties it, and closes it when the QFile goes
// out of scope. The result says whether the open worked.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// A SQLite file in a temporary folder, named relative to it as a flow names its files.
class SqliteBackend : public dscases::Backend {
public:
    // Each backend gets its own folder. It is removed with its files when the backend is
    // destroyed, so no test sees another test's rows.
    QTemporaryDir dir;
    QString file = QStringLiteral("test.db");

    // The Data Source is the bare relative name, so this string reaches the right file only
    // through the resolver below.
    QString connectionString() const override { return QStringLiteral("Provider=SQLite;Data Source=") + file; }
    QString table() const override { return QStringLiteral("people"); }
    PathResolver resolver() const override
    {
        // Relative names are joined to the temporary folder: "test.db" becomes "<folder>/test.db".
        // Absolute names pass unchanged. The lambda captures this, so the backend must outlive any
        // data set given the resolver.
        return [this](const QString& name) { return QDir::isRelativePath(name) ? dir.filePath(name) : name; };
    }
    // Returns an empty string on success or the reason for failure. The file is made first,
    // because the data set reports a missing file rather than creating one.
    QString setUp()
    {
        if (!dir.isValid() || !touch(dir.filePath(file))) return QStringLiteral("cannot make the database file");
        // Seeds through the virtual connectionString(), so a subclass seeds through its own route
        // (ODBC, or a data source name).
        return dscases::seed(connectionString(), table(), resolver());
    }
};

// The same file through the ODBC driver manager and its SQLite driver.
class OdbcBackend : public SqliteBackend {
public:
    QString connectionString() const override
    {
        // The path is absolute because ODBC tests give the data set no resolver.
        return QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Database=") + dir.filePath(file);
    }
    // Both the Qt ODBC plugin and a "[SQLite3]" section in the driver manager's registry are
    // needed; without either, the ODBC tests skip.
    static bool available()
    {
        QFile ini(QStringLiteral("/etc/odbcinst.ini"));
        return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")) && ini.open(QIODevice::ReadOnly) &&
               ini.readAll().contains("[SQLite3]");
    }
    // The SQLite ODBC driver reads every value as SQLite's text for it, and SQLite writes a
    // double with 15 significant digits.
    int doubleDigits() const override { return 15; }
};

// The same file through a data source name alone: the data source names the driver, registered
// under a name that does not say it is SQLite's.
class OdbcDsnBackend : public OdbcBackend {
public:
    // Each backend registers a fresh data source name, so instances do not share or overwrite one
    // another's entry.
    QString dsn = odbcconfig::newDataSourceName(QStringLiteral("people"));
    QString more;  // more key=value lines of the data source

    // Neither the driver nor the file is named here: both must come from the registered data
    // source.
    QString connectionString() const override { return QStringLiteral("Provider=ODBC;DSN=") + dsn; }
    QString setUp()
    {
        // The data source must exist before the base setUp, because seeding goes through this DSN
        // connection string.
        if (!odbcconfig::addDataSource(dsn, dir.filePath(file), more))
            return QStringLiteral("cannot write the data source");
        return OdbcBackend::setUp();
    }
    static bool available()
    {
        // Adds to the ODBC checks the static install result and a located SQLite library.
        return odbcConfigured && OdbcBackend::available() && !odbcconfig::sqliteLibrary().isEmpty();
    }
};

class SqliteCases : public ::testing::TestWithParam<dscases::Case> {};

// Each shared case gets a freshly seeded file.
TEST_P(SqliteCases, Run)
{
    SqliteBackend db;
    const QString error = db.setUp();
    ASSERT_TRUE(error.isEmpty()) << s(error);
    DataSet ds;
    // Without the resolver, the relative "test.db" would not point into the temporary folder.
    ds.setPathResolver(db.resolver());
    ds.setConnectionString(db.connectionString());
    // The case gets the backend as well, so it can ask for the table name, the resolver or the
    // double precision to expect.
    GetParam().run(ds, db);
}

class OdbcCases : public ::testing::TestWithParam<dscases::Case> {};

// No path resolver is set: the ODBC connection string already holds an absolute path.
TEST_P(OdbcCases, Run)
{
    if (!OdbcBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    OdbcBackend db;
    const QString error = db.setUp();
    ASSERT_TRUE(error.isEmpty()) << s(error);
    DataSet ds;
    ds.setConnectionString(db.connectionString());
    GetParam().run(ds, db);
}

// gtest builds test names from this, so each case name must be unique and contain only letters,
// digits and underscores.
std::string caseName(const ::testing::TestParamInfo<dscases::Case>& info)
{
    return info.param.name;
}

// The same list of cases runs once per backend, under the suite prefix DataSet.
INSTANTIATE_TEST_SUITE_P(DataSet, SqliteCases, ::testing::ValuesIn(dscases::cases()), caseName);
INSTANTIATE_TEST_SUITE_P(DataSet, OdbcCases, ::testing::ValuesIn(dscases::cases()), caseName);

class OdbcDsnCases : public ::testing::TestWithParam<dscases::Case> {};

TEST_P(OdbcDsnCases, Run)
{
    if (!OdbcDsnBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    OdbcDsnBackend db;
    const QString error = db.setUp();
    ASSERT_TRUE(error.isEmpty()) << s(error);
    DataSet ds;
    ds.setConnectionString(db.connectionString());
    GetParam().run(ds, db);
}

INSTANTIATE_TEST_SUITE_P(DataSet, OdbcDsnCases, ::testing::ValuesIn(dscases::cases()), caseName);

class SqliteDataSet : public ::testing::Test {
protected:
    SqliteBackend db;
    DataSet ds;
    void SetUp() override
    {
        const QString error = db.setUp();
        ASSERT_TRUE(error.isEmpty()) << s(error);
        ds.setPathResolver(db.resolver());
        ds.setConnectionString(db.connectionString());
    }
    // Uses a second data set with the same resolver and a query that only touches sqlite_master,
    // so only the connection can fail. Records a failure if open succeeds, and returns the open
    // error text.
    QString openError(const QString& connection)
    {
        DataSet other;
        other.setPathResolver(db.resolver());
        other.setConnectionString(connection);
        other.setCommandText(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        QString e;
        EXPECT_FALSE(other.open(&e));
        return e;
    }
};

// Both open and execute must report the resolved absolute path. The CREATE TABLE would leave a
// file behind if connecting created one, and the last check catches that.
TEST_F(SqliteDataSet, MissingFileIsReportedNeverMade)
{
    const QString missing = db.dir.filePath(QStringLiteral("nope.db"));
    EXPECT_EQ(s(openError(QStringLiteral("Data Source=nope.db"))), "Database file not found: " + s(missing));
    DataSet other;
    other.setPathResolver(db.resolver());
    other.setConnectionString(QStringLiteral("Data Source=nope.db"));
    other.setCommandText(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    qint64 n = 0;
    QString e;
    EXPECT_FALSE(other.execute(&n, &e));
    EXPECT_EQ(s(e), "Database file not found: " + s(missing));
    EXPECT_FALSE(QFile::exists(missing));
    // A folder is no database file either.
    EXPECT_EQ(s(openError(QStringLiteral("Data Source=."))),
              "The database file " + s(db.dir.path()) + "/. is not a file");
}

TEST_F(SqliteDataSet, FileThatIsNoDatabase)
{
    // 4096 bytes of 'x' cannot pass as a SQLite file header, so the open must fail with the
    // driver's "not a database" text.
    QFile f(db.dir.filePath(QStringLiteral("junk.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    const QString e = openError(QStringLiteral("Data Source=junk.db"));
    EXPECT_TRUE(e.contains(QStringLiteral("not a database"))) << s(e);
}

// Prefixes are compared because some messages go on with more text, such as the resolved path of
// the missing data link file.
TEST_F(SqliteDataSet, BadConnectionStringsGiveClearErrors)
{
    const struct {
        const char* connection;
        const char* error;
    } cases[] = {
        {"Provider=SQLite;junk", "Invalid connection string: \"junk\" has no \"=\""},
        {"Data Source=\"test.db", "Invalid connection string: the value of \"Data Source\" has no closing \""},
        {"Provider=SQLOLEDB;Data Source=test.db",
         "Unknown provider \"SQLOLEDB\": the providers are SQLite, PostgreSQL, MSDASQL and ODBC"},
        {"Provider=SQLite", "The connection string names no database file (Data Source)"},
        {"File Name=none.udl", "Data link file not found: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        const QString e = openError(QString::fromUtf8(c.connection));
        EXPECT_TRUE(e.startsWith(QString::fromUtf8(c.error))) << s(e);
    }
}

// The data link file is UTF-16 text after a two-byte byte-order mark. The Data Source inside it is
// relative, so it too goes through the fixture's resolver.
TEST_F(SqliteDataSet, DataLinkFileNamesTheDatabase)
{
    QFile f(db.dir.filePath(QStringLiteral("link.udl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral(
        "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite;Data Source=test.db\r\n");
    f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    f.close();
    ds.setConnectionString(QStringLiteral("File Name=link.udl"));
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT name FROM people ORDER BY id")));
    QString e;
    ASSERT_TRUE(ds.open(&e)) << s(e);
    // "Ann" is the seeded name of the first row by id.
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
}

// A second seeded file has row 1 renamed "Other" by a data set that is destroyed at the end of its
// block. Reading "Ann" and then "Other" shows the changed connection string reaches the new file
// rather than reusing the old connection.
TEST_F(SqliteDataSet, ChangedConnectionStringReachesTheOtherFile)
{
    SqliteBackend second;
    ASSERT_TRUE(second.dir.isValid());
    ASSERT_TRUE(touch(second.dir.filePath(second.file)));
    const QString other = second.dir.filePath(second.file);
    // No resolver is passed here because the path is already absolute.
    ASSERT_TRUE(dscases::seed(QStringLiteral("Data Source=") + other, QStringLiteral("people")).isEmpty());
    {
        DataSet w;
        w.setConnectionString(QStringLiteral("Data Source=") + other);
        w.setCommandText(QStringLiteral("UPDATE people SET name = 'Other' WHERE id = 1"));
        qint64 n = 0;
        ASSERT_TRUE(w.execute(&n));
    }
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT name FROM people WHERE id = 1")));
    QString e;
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
    ds.close();
    ds.setConnectionString(QStringLiteral("Data Source=") + other);
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(s(dscases::nameAt(ds)), "Other");
}

TEST_F(SqliteDataSet, IntegersStay64Bit)
{
    // 1099511627776 is 1 << 40, too big for 32 bits, so any narrowing on the way would show.
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT id, 1099511627776 AS big FROM people ORDER BY id")));
    QString e;
    ASSERT_TRUE(ds.open(&e)) << s(e);
    QVariant v;
    ASSERT_TRUE(ds.fieldByIndex(0, &v));
    // The type must be LongLong, even for a value as small as 1.
    EXPECT_EQ(v.typeId(), QMetaType::LongLong);
    EXPECT_EQ(v.toLongLong(), 1);
    ASSERT_TRUE(ds.fieldByName(QStringLiteral("big"), &v));
    EXPECT_EQ(v.toLongLong(), 1099511627776LL);
    // Bound 64-bit values arrive whole.
    ds.close();
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT :v + 1 AS r")));
    // The named placeholder :v is also reachable by position, at index 0.
    ASSERT_TRUE(ds.setParamByIndex(0, qlonglong(1) << 40));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    ASSERT_TRUE(ds.fieldByName(QStringLiteral("r"), &v));
    // 2^40 + 1 = 1099511627777 must arrive without losing bits.
    EXPECT_EQ(v.toLongLong(), (qlonglong(1) << 40) + 1);
}

TEST_F(SqliteDataSet, StoredProceduresAreNotThere)
{
    // Both open and execute must refuse a stored procedure on SQLite, with the same text.
    ASSERT_TRUE(ds.setCommandType(DataSet::CommandStoredProc));
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("refresh")));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    EXPECT_EQ(s(e), "SQLite has no stored procedures");
    qint64 n = 0;
    EXPECT_FALSE(ds.execute(&n, &e));
    EXPECT_EQ(s(e), "SQLite has no stored procedures");
}

TEST_F(SqliteDataSet, TransactionSurvivesAnSqlError)
{
    // A failed statement must not cost the connection, or an open transaction would be lost.
    const auto run = [this](const char* sql) {
        ds.setCommandText(QString::fromLatin1(sql));
        qint64 n = 0;
        QString e;
        ds.execute(&n, &e);
        return s(e);
    };
    ASSERT_EQ(run("BEGIN"), "");
    // The connection name is taken after BEGIN. If it is still the same after the failed UPDATE,
    // the connection and its transaction were kept.
    const QString name = ds.connectionName();
    ASSERT_EQ(run("UPDATE people SET name = 'Tx' WHERE id = 1"), "");
    EXPECT_EQ(run("UPDATE nosuch SET x = 1"), "no such table: nosuch");
    EXPECT_EQ(ds.connectionName(), name);
    ASSERT_EQ(run("ROLLBACK"), "");
    ds.setCommandText(QStringLiteral("SELECT name FROM people WHERE id = 1"));
    ASSERT_TRUE(ds.open());
    // Reading "Ann" again shows the 'Tx' update stayed inside the transaction and was rolled back
    // with it.
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
}

// The driver's own message, without what Qt adds; a second statement is named as such.
TEST_F(SqliteDataSet, ErrorTextsAreTheDrivers)
{
    // Each command is tried through both open and execute, and both must give the exact driver
    // text.
    const struct {
        const char* sql;
        const char* error;
    } cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT nosuch FROM people", "no such column: nosuch"},
        {"SELECT 1; SELECT 2", "The command text holds more than one statement: give one statement per command"},
        {"UPDATE people SET name = 'x'; DELETE FROM people",
         "The command text holds more than one statement: give one statement per command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(ds.setCommandText(QString::fromLatin1(c.sql)));
        QString e;
        EXPECT_FALSE(ds.open(&e));
        EXPECT_EQ(s(e), c.error);
        qint64 n = 0;
        EXPECT_FALSE(ds.execute(&n, &e));
        EXPECT_EQ(s(e), c.error);
    }
    // The data set goes on working.
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT name FROM people WHERE id = 1")));
    ASSERT_TRUE(ds.open());
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
}

// An error names the placeholders as the author wrote them, never the numbered ones the values
// are bound to.
TEST_F(SqliteDataSet, ErrorsNameTheAuthorsPlaceholders)
{
    const struct {
        const char* sql;
        const char* error;
    } cases[] = {
        {"SELECT name FROM :tbl", "near \":tbl\": syntax error"},
        {"SELECT name FROM people WHERE id = :id AND name = @who ORDER BY :id :id", "near \":id\": syntax error"},
        {"SELECT name FROM people WHERE id = ? ORDER BY ? ?", "near \"?\": syntax error"},
        {"SELECT :a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k FROM :people", "near \":people\": syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ds.close();
        ASSERT_TRUE(ds.setCommandText(QString::fromLatin1(c.sql)));
        // Every placeholder is bound first, so a missing value cannot hide the syntax error being
        // checked.
        for (int i = 0; i < ds.paramCount(); ++i) ASSERT_TRUE(ds.setParamByIndex(i, i));
        QString e;
        EXPECT_FALSE(ds.open(&e));
        EXPECT_EQ(s(e), c.error);
    }
}

// '[' quotes a name on SQLite: a placeholder in it is part of the name.
TEST_F(SqliteDataSet, BracketsQuoteNames)
{
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT name AS [a:b ?], ? AS x FROM people WHERE id = :id")));
    // The "?" and ":" inside the brackets belong to the column name. Only the bare "?", which has
    // no name, and ":id" count, in that order.
    EXPECT_EQ(ds.paramNames(), (QStringList{QString(), QStringLiteral("id")}));
    ASSERT_TRUE(ds.setParamByIndex(0, 5));
    // Binds 5 to the positional "?" and 2 to :id, so the row is "Bob" with x = 5.
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), 2));
    QString e;
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(s(dscases::field(ds, QStringLiteral("a:b ?")).toString()), "Bob");
    EXPECT_EQ(dscases::field(ds, QStringLiteral("x")).toInt(), 5);
}

// A comment after the one statement is part of it, not a second statement.
TEST_F(SqliteDataSet, CommentAfterTheStatementIsNoSecondStatement)
{
    for (const char* sql :
         {"SELECT name FROM people WHERE id = 1; -- the first", "SELECT name FROM people WHERE id = 1 -- the first",
          "SELECT name FROM people WHERE id = 1; /* the first */ ",
          "SELECT name FROM people WHERE id = :id; -- by :id"}) {
        SCOPED_TRACE(sql);
        ds.close();
        ASSERT_TRUE(ds.setCommandText(QString::fromLatin1(sql)));
        // Only the first parameter, if there is one, is bound to 1, so each form selects the row
        // named "Ann".
        if (ds.paramCount()) {
            ASSERT_TRUE(ds.setParamByIndex(0, 1));
        }
        QString e;
        ASSERT_TRUE(ds.open(&e)) << s(e);
        EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
    }
    ds.close();
    // A comment between two statements does not join them into one.
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT 1; /* a */ SELECT 2")));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    EXPECT_EQ(s(e), "The command text holds more than one statement: give one statement per command");
}

// The driver's complaints go into the statement's error, not beside it on standard error.
TEST(DataSetOdbc, DriverWarningsStayOutOfTheLog)
{
    if (!OdbcBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    OdbcBackend db;
    ASSERT_TRUE(db.setUp().isEmpty());
    DataSet ds;
    ds.setConnectionString(db.connectionString());
    // The handler must be a capture-free lambda to convert to a function pointer, so the collected
    // texts live in a static list. It is cleared because it outlives the test.
    static QStringList said;
    said.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELEC 1")));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    EXPECT_TRUE(e.contains(QStringLiteral("syntax error"))) << s(e);
    // The previous handler is put back before the final check, so later tests log normally.
    qInstallMessageHandler(previous);
    // Joined into one string so any message that was logged shows up in the failure.
    EXPECT_EQ(s(said.join(QStringLiteral(" | "))), "");
}

// A statement that would run for ever, cancelled from another thread, fails at once with the
// driver's text; the data set refuses statements until its cancel is reset.
void cancelsALongStatement(DataSet& ds, const char* driverText)
{
    // Counts far beyond what a test could wait for.
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                                                 "x < 1000000000000) SELECT count(*) FROM c")));
    // Gets the running state as the condition to wait for before cancelling, and a check that the
    // error carries the driver's text.
    dscases::cancelsTheRunningCommand(
        ds, [&] { return ds.running(); },
        [&](const QString& e) { EXPECT_TRUE(e.contains(QString::fromLatin1(driverText))) << s(e); });
    // The open after the shared case shows the data set is usable again once that case is done.
    ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT count(*) FROM people")));
    QString e;
    EXPECT_TRUE(ds.open(&e)) << s(e);
}

TEST_F(SqliteDataSet, CancelEndsARunningStatement)
{
    // SQLite's own interrupt message contains "interrupted". The ODBC test matches only
    // "interrupt".
    cancelsALongStatement(ds, "interrupted");
}

TEST(DataSetOdbc, CancelEndsARunningStatement)
{
    if (!OdbcBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    OdbcBackend db;
    const QString error = db.setUp();
    ASSERT_TRUE(error.isEmpty()) << s(error);
    DataSet ds;
    ds.setConnectionString(db.connectionString());
    cancelsALongStatement(ds, "interrupt");
}

// A statement that waits for another connection's write lock ends as soon as it is cancelled,
// well before the lock wait would give up by itself.
void stopsALockWait(DataSet& ds, const QString& file, int lockWaitMs, int stopWithinMs = -1)
{
    // A separate Qt connection, under its own name, holds the write lock that the data set must
    // wait on.
    const QString side = QStringLiteral("lock-holder");
    {
        // The block ends the holder and the query before removeDatabase, because Qt warns when a
        // connection is removed while still in use.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), side);
        holder.setDatabaseName(file);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // BEGIN EXCLUSIVE plus a write keeps the lock until the ROLLBACK below, so the INSERT of
        // id 50 has to wait.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(lock.exec(QStringLiteral("UPDATE people SET note = 'held'")));
        ASSERT_TRUE(ds.setCommandText(QStringLiteral("INSERT INTO people (id, name) VALUES (50, 'W')")));
        std::atomic<bool> seen{false};
        // Polls every 5 ms, for up to a minute, until the data set reports it is waiting for the
        // lock. It cancels either way, so execute cannot hang, and "seen" records whether the wait
        // was actually observed.
        std::thread stopper([&] {
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !ds.waitingForLock())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = !deadline.hasExpired();
            ds.cancel();
        });
        QElapsedTimer timer;
        timer.start();
        QString e;
        qint64 n = 0;
        const bool ok = ds.execute(&n, &e);
        // The time is read before the join, so only the execute is measured.
        const qint64 took = timer.elapsed();
        stopper.join();
        EXPECT_TRUE(seen.load());
        EXPECT_FALSE(ok);
        EXPECT_FALSE(e.isEmpty());
        // A stop that came in the lock wait ends it long before the wait would end by itself.
        EXPECT_LT(took, lockWaitMs / 2) << s(e);
        // An optional tighter bound: a non-positive value, the default -1, skips it.
        if (stopWithinMs > 0) {
            EXPECT_LT(took, stopWithinMs) << s(e);
        }
        EXPECT_TRUE(e.contains(QStringLiteral("locked"))) << s(e);
        lock.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(side);
    // Without resetting the cancel, the data set would refuse the retry. The INSERT is still the
    // command text, so it runs again.
    ds.resetCancel();
    // Once the lock is gone the statement runs.
    qint64 n = 0;
    QString e;
    EXPECT_TRUE(ds.execute(&n, &e)) << s(e);
    // Exactly one row, id 50, goes in once the lock is gone.
    EXPECT_EQ(n, 1);
}

TEST_F(SqliteDataSet, StopEndsALockWait)
{
    stopsALockWait(ds, db.dir.filePath(db.file), 5000);
}

TEST(DataSetOdbc, StopEndsALockWait)
{
    if (!OdbcBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    OdbcBackend db;
    ASSERT_TRUE(db.setUp().isEmpty());
    DataSet ds;
    // The Timeout makes the driver's own lock wait a minute, so ending within the bound can only
    // come from the stop.
    ds.setConnectionString(db.connectionString() + QStringLiteral(";Timeout=60000"));
    stopsALockWait(ds, db.dir.filePath(db.file), 60000);
}

// Named by its data source alone, the driver's lock wait is the data set's all the same: the
// data source's own time-out, or the driver's default without one. A stop ends it within a
// slice of the wait (a tenth of a second; the bound leaves room for a loaded machine).
TEST(DataSetOdbc, StopEndsALockWaitThroughADataSourceName)
{
    if (!OdbcDsnBackend::available()) GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    // One data source sets its own Timeout and the other sets none, leaving the driver's default.
    // Both must stop within 3000 ms.
    for (const char* more : {"Timeout=60000\n", ""}) {
        SCOPED_TRACE(more);
        OdbcDsnBackend db;
        db.more = QString::fromLatin1(more);
        ASSERT_TRUE(db.setUp().isEmpty());
        DataSet ds;
        ds.setConnectionString(db.connectionString());
        stopsALockWait(ds, db.dir.filePath(db.file), 60000, 3000);
    }
}

TEST(DataSetServer, UnreachableServerIsAClearError)
{
    DataSet ds;
    // Nothing listens on port 1 of the loopback address, so the connection is refused at once
    // rather than timing out.
    ds.setConnectionString(QStringLiteral(
        "Provider=PostgreSQL;Data Source=127.0.0.1;Port=1;Initial Catalog=x;User ID=u;Connect Timeout=5"));
    ds.setCommandText(QStringLiteral("SELECT 1"));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    EXPECT_TRUE(e.contains(QStringLiteral("Connection refused"))) << s(e);
    // Server errors can span several lines; the data set must give one.
    EXPECT_FALSE(e.contains(QLatin1Char('\n'))) << "one line: " << s(e);
    // A failed open must leave no connection behind, and execute then fails for the same reason.
    EXPECT_TRUE(ds.connectionName().isEmpty());
    qint64 n = 0;
    EXPECT_FALSE(ds.execute(&n, &e));
    EXPECT_TRUE(e.contains(QStringLiteral("Connection refused"))) << s(e);
}

TEST(DataSetOdbc, DriverManagerMessageForAnUnknownSource)
{
    DataSet ds;
    ds.setConnectionString(QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Data Source=NoSuchSource"));
    ds.setCommandText(QStringLiteral("SELECT 1"));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    // Either wording is accepted, because the driver manager's message for an unknown source can
    // vary.
    EXPECT_TRUE(e.contains(QStringLiteral("NoSuchSource")) || e.contains(QStringLiteral("not found"))) << s(e);
}

// One data set per thread, several threads at once: each on its own file for writes and all on
// one shared file for reads.
TEST(DataSetThreads, OneDataSetPerThread)
{
    // One shared file is read by every thread while each thread writes only its own file, so
    // writes never contend for a lock.
    SqliteBackend shared;
    ASSERT_TRUE(shared.setUp().isEmpty());
    const QString sharedFile = shared.dir.filePath(shared.file);
    constexpr int threads = 6;
    constexpr int rounds = 15;
    std::vector<std::unique_ptr<SqliteBackend>> own;
    for (int i = 0; i < threads; ++i) {
        // Backends are held by pointer, so growing the vector never moves them.
        own.push_back(std::make_unique<SqliteBackend>());
        ASSERT_TRUE(own.back()->setUp().isEmpty());
    }
    std::atomic<int> failures{0};
    // Each thread writes only its own slot. The failure count is atomic because all threads add to
    // it.
    std::vector<std::string> errors(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Counts the failure and keeps the text, so that "return failed(...)" ends the worker
            // at once.
            auto failed = [&](const QString& e) {
                ++failures;
                errors[t] = s(e);
            };
            DataSet reader, writer;
            reader.setConnectionString(QStringLiteral("Data Source=") + sharedFile);
            writer.setConnectionString(QStringLiteral("Data Source=") + own[t]->dir.filePath(own[t]->file));
            QString e;
            for (int r = 0; r < rounds; ++r) {
                reader.setCommandText(QStringLiteral("SELECT id, name FROM people WHERE id >= :from ORDER BY id"));
                // "from" cycles 1, 2, 3, so the count of the three seeded rows goes 3, 2, 1. For
                // example, round 4 reads from id 2 and expects 2 rows.
                reader.setParamByName(QStringLiteral("from"), 1 + r % 3);
                qint64 count = 0, n = 0;
                if (!reader.open(&e) || !reader.recordCount(&count, &e)) return failed(e);
                if (count != 3 - r % 3) return failed(QStringLiteral("count %1 in round %2").arg(count).arg(r));
                while (!reader.eof()) reader.next();
                reader.close();
                writer.setCommandText(QStringLiteral("INSERT INTO people (id, name) VALUES (:id, 'T')"));
                // The id 100 + r differs each round, so none of the 15 inserts collides with a
                // seeded row or an earlier insert.
                writer.setParamByName(QStringLiteral("id"), 100 + r);
                if (!writer.execute(&n, &e)) return failed(e);
                if (n != 1) return failed(QStringLiteral("rows affected %1").arg(n));
            }
            writer.setCommandText(QStringLiteral("SELECT COUNT(*) AS c FROM people"));
            QVariant c;
            if (!writer.open(&e) || !writer.fieldByName(QStringLiteral("c"), &c, &e)) return failed(e);
            // 3 seeded rows plus one per round gives 18.
            if (c.toInt() != 3 + rounds) return failed(QStringLiteral("total %1").arg(c.toInt()));
            // The names are taken before disconnect, then checked against Qt's registry to show
            // disconnect removed both connections.
            const QString a = reader.connectionName(), b = writer.connectionName();
            reader.disconnect();
            writer.disconnect();
            if (QSqlDatabase::contains(a) || QSqlDatabase::contains(b))
                return failed(QStringLiteral("connection left behind"));
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    for (const auto& e : errors) EXPECT_EQ(e, "");
}

// A data set kept between runs: each run's thread connects for itself.
TEST(DataSetThreads, NextRunOnAnotherThreadConnectsAgain)
{
    // One data set is used by two threads in turn, with a join between them, so it is never used
    // from two threads at once.
    SqliteBackend db;
    ASSERT_TRUE(db.setUp().isEmpty());
    DataSet ds;
    ds.setConnectionString(QStringLiteral("Data Source=") + db.dir.filePath(db.file));
    ds.setCommandText(QStringLiteral("SELECT name FROM people ORDER BY id"));
    QString names[2];
    for (int run = 0; run < 2; ++run) {
        // A Qt database connection may only be used from the thread that made it, so each run must
        // connect anew under a new name.
        std::thread runner([&] {
            QString e;
            if (!ds.open(&e)) {
                // On failure the error text takes the place of the name, so the prefix check shows
                // it.
                names[run] = e;
                return;
            }
            names[run] = ds.connectionName();
            ds.disconnect();
        });
        runner.join();
    }
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("sorvix-dataset-"))) << s(names[0]);
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("sorvix-dataset-"))) << s(names[1]);
    EXPECT_NE(names[0], names[1]);
    // Disconnect at the end of each run must have removed its connection from Qt's registry.
    EXPECT_FALSE(QSqlDatabase::contains(names[0]));
    EXPECT_FALSE(QSqlDatabase::contains(names[1]));
}

}  // namespace
