// The data-set cases on a real PostgreSQL server: the one scripts/postgres.sh starts, named by
// SORVIX_PG_HOST, SORVIX_PG_PORT, SORVIX_PG_DB, SORVIX_PG_USER and SORVIX_PG_PASSWORD.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

#include "pgserver.h"
#include "platform/dataset.h"
#include "platform/dataset_cases.h"

namespace {

using dscases::s;

using namespace pgserver;

// Counts PostgresBackend objects in this process, so table names stay unique across threads. The
// process id in each name keeps them apart across processes; for example, pid 4242 and the third
// backend give "t4242_3".
std::atomic<int> tableCounter{0};

// Gives the shared data-set cases a PostgreSQL connection, a table of their own and the session
// settings that change how the server reads string literals. The destructor drops the table only
// when setUp ran.
class PostgresBackend : public dscases::Backend {
public:
    // The member initializer runs once for each object, so each backend takes the next counter
    // value at construction.
    QString name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++tableCounter);
    QString connectionString() const override { return serverConnection(env("SORVIX_PG_PASSWORD")); }
    QString table() const override { return name; }
    // SET statements for the shared cases to run, each changing how the server reads quotes and
    // backslashes in literals. The cases get both values of standard_conforming_strings, then
    // backslash_quote.
    QStringList literalSettings() const override
    {
        return {QStringLiteral("SET standard_conforming_strings = on"),
                QStringLiteral("SET standard_conforming_strings = off"), QStringLiteral("SET backslash_quote = on")};
    }
    // Nothing was created when setUp never ran, for example when a fixture's SetUp returned before
    // seeding, so there is no table to drop. The drop goes through a Side rather than any DataSet
    // of the test.
    ~PostgresBackend() override
    {
        if (!seeded) return;
        Side side;
        side.run(QStringLiteral("DROP TABLE %1").arg(name));
    }
    // Sets seeded before seeding, so a seed that fails partway still gets its table dropped.
    // Returns seed's error text; callers treat an empty text as success.
    QString setUp()
    {
        seeded = true;
        return dscases::seed(connectionString(), table());
    }

private:
    bool seeded = false;
};

// One test instance for each dscases::Case, each run against a fresh table and a fresh DataSet.
class PostgresCases : public ::testing::TestWithParam<dscases::Case> {};

TEST_P(PostgresCases, Run)
{
    NEED_SERVER();
    PostgresBackend db;
    // The seed must succeed before the case runs; its text is printed when it fails.
    const QString error = db.setUp();
    ASSERT_TRUE(error.isEmpty()) << s(error);
    DataSet ds;
    ds.setConnectionString(db.connectionString());
    // The case receives both the data set and the backend, so it can reach the table name and the
    // literal settings.
    GetParam().run(ds, db);
}

// Each test is named after its case. Google Test needs these names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DataSet, PostgresCases, ::testing::ValuesIn(dscases::cases()),
                         [](const ::testing::TestParamInfo<dscases::Case>& info) {
                             return std::string(info.param.name);
                         });

// Gives each test a freshly seeded table and a DataSet already pointed at the server. The tests
// below rely on the seed's rows: three of them, with id 1 named "Ann".
class PostgresDataSet : public ::testing::Test {
protected:
    PostgresBackend db;
    DataSet ds;
    // When SetUp returns before db.setUp, seeded stays false and the backend's destructor drops
    // nothing.
    void SetUp() override
    {
        NEED_SERVER();
        const QString error = db.setUp();
        ASSERT_TRUE(error.isEmpty()) << s(error);
        ds.setConnectionString(db.connectionString());
    }
    // Closes d and switches it to plain text before asking for the server process id, so any
    // command type or text set earlier is replaced. Callers set their own command text afterwards.
    // A failed open leaves pid invalid, and toLongLong then gives 0, which callers check with
    // ASSERT_GT.
    qint64 backendPid(DataSet& d)
    {
        d.close();
        d.setCommandType(DataSet::CommandText);
        d.setCommandText(QStringLiteral("SELECT pg_backend_pid() AS pid"));
        QString e;
        EXPECT_TRUE(d.open(&e)) << s(e);
        QVariant pid;
        d.fieldByName(QStringLiteral("pid"), &pid);
        d.close();
        return pid.toLongLong();
    }
    // QString::arg fills every "%1" with the table name, so one text may name the table several
    // times.
    QString sql(const char* text) const { return QString::fromUtf8(text).arg(db.table()); }
};

TEST_F(PostgresDataSet, ServerThatGoesAwayIsAnErrorAndTheNextUseConnectsAgain)
{
    // Records which server process serves ds, so the reconnect below can be told apart from the
    // old session.
    const qint64 pid = backendPid(ds);
    ASSERT_GT(pid, 0);
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    QVariant killed;
    // The two-argument pg_terminate_backend waits up to 5000 ms for that process to exit and
    // reports true only if it did. Waiting means the next open meets a connection that is already
    // gone.
    ASSERT_EQ(s(side.run(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid), &killed)), "");
    ASSERT_TRUE(killed.toBool());

    ds.setCommandText(sql("SELECT name FROM %1 ORDER BY id"));
    QString e;
    EXPECT_FALSE(ds.open(&e));
    // The wording depends on whether the client reads the server's farewell or only finds the
    // socket closed, so either text is accepted.
    EXPECT_TRUE(e.contains(QStringLiteral("terminating connection")) ||
                e.contains(QStringLiteral("server closed the connection")))
        << s(e);
    EXPECT_FALSE(ds.active());
    // The lost connection is let go; the next open connects anew.
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
    // backendPid closes and opens again, so a different pid proves a new server session rather
    // than a revived old one.
    EXPECT_NE(backendPid(ds), pid);
}

TEST_F(PostgresDataSet, ConnectionKilledByItsOwnStatement)
{
    // The statement may still get its answer before the server ends the connection.
    ds.setCommandText(QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())"));
    // 7 is a sentinel: a failed execute must leave the row count untouched, which the check below
    // tests.
    qint64 n = 7;
    QString e;
    if (!ds.execute(&n, &e)) {
        EXPECT_FALSE(e.isEmpty());
        EXPECT_EQ(n, 7);
    }
    ds.setCommandText(sql("UPDATE %1 SET score = 0"));
    ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
    // All three seeded rows are updated, which shows the data set connected again after its
    // session ended.
    EXPECT_EQ(n, 3);
}

TEST_F(PostgresDataSet, FailedTransactionKeepsTheConnection)
{
    // Each call starts with an empty error, so an empty result means that statement succeeded.
    // Execute's return value is ignored; only its text is tested.
    const auto run = [this](const QString& text) {
        ds.setCommandText(text);
        qint64 n = 0;
        QString e;
        ds.execute(&n, &e);
        return e;
    };
    ASSERT_EQ(s(run(QStringLiteral("BEGIN"))), "");
    const QString name = ds.connectionName();
    ASSERT_EQ(s(run(sql("UPDATE %1 SET name = 'Tx' WHERE id = 1"))), "");
    // The failing statement puts the open transaction into the aborted state, which the next
    // statement must report.
    EXPECT_FALSE(run(QStringLiteral("SELECT * FROM nosuch_table")).isEmpty());
    const QString aborted = run(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(aborted.contains(QStringLiteral("current transaction is aborted"))) << s(aborted);
    // The same connection name shows the aborted transaction was kept rather than dropped by
    // reconnecting.
    EXPECT_EQ(ds.connectionName(), name);
    ASSERT_EQ(s(run(QStringLiteral("ROLLBACK"))), "");
    ds.setCommandText(sql("SELECT name FROM %1 WHERE id = 1"));
    // ROLLBACK undid the 'Tx' update, so row 1 shows its seeded name again.
    ASSERT_TRUE(ds.open());
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
}

TEST_F(PostgresDataSet, LoginFailuresAreClearErrors)
{
    // Each case pairs a bad connection string with a fragment of the server's login error.
    const struct {
        QString connection;
        const char* error;
    } cases[] = {
        {serverConnection(QStringLiteral("wrong")), "password authentication failed"},
        {QString(serverConnection(env("SORVIX_PG_PASSWORD")))
             .replace(QStringLiteral("Initial Catalog=") + env("SORVIX_PG_DB"),
                      QStringLiteral("Initial Catalog=no_such_db")),
         "does not exist"},
    };
    // The database case depends on the connection string naming the database as "Initial Catalog="
    // followed by its name. Otherwise the replace changes nothing and the open succeeds, which
    // fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        DataSet other;
        other.setConnectionString(c.connection);
        other.setCommandText(QStringLiteral("SELECT 1"));
        QString e;
        EXPECT_FALSE(other.open(&e));
        EXPECT_TRUE(e.contains(QString::fromUtf8(c.error))) << s(e);
        // A failed login leaves no connection behind, so the connection name stays empty.
        EXPECT_TRUE(other.connectionName().isEmpty());
    }
}

// Creates a set-returning function with a default argument, a procedure, and a function whose work
// is a side effect, all named after the test table. The data set then calls each one by name.
TEST_F(PostgresDataSet, StoredProceduresAndFunctions)
{
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(s(side.run(sql("CREATE FUNCTION %1_find(low integer, who text DEFAULT '') RETURNS SETOF %1 "
                             "LANGUAGE sql AS $$ SELECT * FROM %1 WHERE id >= low OR name = who ORDER BY id $$"))),
              "");
    ASSERT_EQ(s(side.run(sql("CREATE PROCEDURE %1_bump(amount double precision) LANGUAGE sql "
                             "AS $$ UPDATE %1 SET score = score + amount $$"))),
              "");
    ASSERT_EQ(
        s(side.run(sql(
            "CREATE FUNCTION %1_touch() RETURNS integer LANGUAGE sql AS $$ UPDATE %1 SET note = 't' RETURNING 1 $$"))),
        "");

    QString e;
    ASSERT_TRUE(ds.setCommandType(DataSet::CommandStoredProc, &e));
    ASSERT_TRUE(ds.setCommandText(sql("%1_find"), &e));
    // A stored-procedure text declares no parameters by itself; they exist only once values are
    // set.
    EXPECT_EQ(ds.paramCount(), 0);
    // Index 0 fills low positionally, so rows with id >= 3 come back. The count of 1 means one
    // seeded row has an id of at least 3.
    ASSERT_TRUE(ds.setParamByIndex(0, 3, &e)) << s(e);
    ASSERT_TRUE(ds.open(&e)) << s(e);
    qint64 count = 0;
    ASSERT_TRUE(ds.recordCount(&count, &e));
    EXPECT_EQ(count, 1);
    ds.close();
    // The positional value set above stays; who is added by name. paramNames reports the
    // positional one as an empty name, before "who".
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("who"), QStringLiteral("Ann"), &e)) << s(e);
    EXPECT_EQ(ds.paramNames(), (QStringList{QString(), QStringLiteral("who")}));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    ASSERT_TRUE(ds.recordCount(&count, &e));
    // Now a row matches either id >= 3 or name = 'Ann', so the count rises to 2.
    EXPECT_EQ(count, 2);
    ds.close();

    // A procedure is called; a function run for its effect is selected.
    ASSERT_TRUE(ds.setCommandText(sql("%1_bump"), &e));
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("amount"), 10, &e));
    qint64 n = 0;
    ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
    // Neither the CALL of a procedure nor the SELECT of a function reports affected rows, so the
    // count comes back as -1.
    EXPECT_EQ(n, -1);
    ASSERT_TRUE(ds.setCommandText(sql("%1_touch"), &e));
    ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
    EXPECT_EQ(n, -1);
    QVariant v;
    // One query through a second session reads both effects: the scores after _bump added 10 to
    // each row, and the note that _touch set.
    ASSERT_EQ(s(side.run(sql("SELECT sum(score) || ' ' || min(note) FROM %1"), &v)), "");
    EXPECT_EQ(s(v.toString()), "37.5 t");

    // Calling an unknown routine must fail with the server's "does not exist" text.
    ASSERT_TRUE(ds.setCommandText(sql("%1_missing"), &e));
    EXPECT_FALSE(ds.execute(&n, &e));
    EXPECT_TRUE(e.contains(QStringLiteral("does not exist"))) << s(e);
}

TEST_F(PostgresDataSet, CastsDollarQuotesAndTypes)
{
    // The "::" of a cast must not be taken for a placeholder, and colons and '?' inside a
    // dollar-quoted string or an E'' string with an escaped quote are text. Exactly v and when
    // remain as names.
    ds.setCommandText(
        QStringLiteral("SELECT :v::integer + 1 AS r, $$a:b? @c$$ AS t, E'x\\':y' AS e, 9000000000::bigint AS big, "
                       "true AS flag, DATE '2024-02-29' AS day, :when::timestamp AS at"));
    EXPECT_EQ(ds.paramNames(), (QStringList{"v", "when"}));
    QString e;
    // The text "41" takes the type the ":v::integer" cast asks for, so r reads 41 + 1 = 42.
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), QStringLiteral("41"), &e));
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("when"), QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15)), &e));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(dscases::field(ds, QStringLiteral("r")).toInt(), 42);
    EXPECT_EQ(s(dscases::field(ds, QStringLiteral("t")).toString()), "a:b? @c");
    EXPECT_EQ(s(dscases::field(ds, QStringLiteral("e")).toString()), "x':y");
    const QVariant big = dscases::field(ds, QStringLiteral("big"));
    // A bigint beyond 32 bits comes back as a LongLong, and a boolean as a Bool rather than as
    // text.
    EXPECT_EQ(big.typeId(), QMetaType::LongLong);
    EXPECT_EQ(big.toLongLong(), 9000000000LL);
    EXPECT_EQ(dscases::field(ds, QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(dscases::field(ds, QStringLiteral("day")).toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(dscases::field(ds, QStringLiteral("at")).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15)));
}

TEST_F(PostgresDataSet, QuotesInValuesStayValues)
{
    ds.setCommandText(sql("UPDATE %1 SET name = :name WHERE id = :id"));
    QString e;
    // Holds a quote, a backslash before a quote, a statement separator and a comment start. All of
    // it must be stored and read back unchanged.
    const QString nasty = QStringLiteral("O'Brien\\'; DROP TABLE x; --");
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("name"), nasty, &e));
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), 1, &e));
    qint64 n = 0;
    ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
    EXPECT_EQ(n, 1);
    ds.setCommandText(sql("SELECT name FROM %1 WHERE id = 1"));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    // Comparing the whole string shows no character was added, dropped or unescaped.
    EXPECT_EQ(dscases::nameAt(ds), nasty);
}

// Values go to the server apart from the statement: whatever the session's settings and whatever
// the author's literals hold, a value is never read as SQL.
TEST_F(PostgresDataSet, ValuesNeverBecomeSqlWhateverTheSettings)
{
    // A second table whose survival shows the value never ran as a statement. It is created and
    // dropped within this test.
    const QString victim = db.table() + QStringLiteral("_victim");
    QString e;
    qint64 n = 0;
    // Closes first so a statement left open does not hold the data set. Returns false when either
    // step fails, leaving the reason in e.
    auto run = [&](const QString& text) {
        ds.close();
        return ds.setCommandText(text, &e) && ds.execute(&n, &e);
    };
    ASSERT_TRUE(run(QStringLiteral("CREATE TABLE %1 (k TEXT, c TEXT)").arg(victim))) << s(e);
    const QString attack = QStringLiteral("x', 'y'); DROP TABLE %1; --").arg(victim);
    // "off" comes first, so the session ends with standard strings on again before the plain round
    // trip of the second pass.
    for (const char* setting : {"SET standard_conforming_strings = off", "SET standard_conforming_strings = on"}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(run(QString::fromLatin1(setting))) << s(e);
        // With standard strings off the author's own literal runs on past its quote: the statement
        // may fail, but the value stays a value.
        ASSERT_TRUE(ds.setCommandText(QStringLiteral("INSERT INTO %1 (k, c) VALUES ('C:\\', :c)").arg(victim), &e));
        ASSERT_TRUE(ds.setParamByName(QStringLiteral("c"), attack, &e));
        // The result is ignored: with standard strings off, the author's 'C:\' literal takes in
        // the rest of the text and the statement may fail. Only the victim table's survival is
        // checked.
        ds.execute(&n, &e);
        QVariant count;
        Side side;
        // If the victim table had been dropped, this count would return an error instead of an
        // empty text.
        ASSERT_EQ(s(side.run(QStringLiteral("SELECT count(*) FROM %1").arg(victim), &count)), "")
            << "the table was dropped";
        // The plain case round-trips.
        ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT :c AS c"), &e));
        ASSERT_TRUE(ds.setParamByName(QStringLiteral("c"), attack, &e));
        ASSERT_TRUE(ds.open(&e)) << s(e);
        EXPECT_EQ(s(dscases::field(ds, QStringLiteral("c")).toString()), s(attack));
        ds.close();
    }
    EXPECT_TRUE(run(QStringLiteral("DROP TABLE %1").arg(victim))) << s(e);
}

// Runs `text` with the values given by name (or, for an empty name, by position in order) and
// gives the first field of the first row (for a command without rows: the rows affected), or the
// error.
struct Outcome {
    // Empty on success; otherwise the first error any step reported.
    QString error;
    // The first field of the first row, or the rows affected. It stays invalid when the step that
    // would fill it fails.
    QVariant value;
};
// Always runs plain text, whatever type the data set had. Unnamed values take consecutive
// positions counted only among unnamed ones, so {{"",1},{"x",2},{"",3}} sets index 0 to 1, x to 2
// and index 1 to 3. The first failing step ends the run with its error.
Outcome runWith(DataSet& ds, const QString& text, const QList<std::pair<QString, QVariant>>& values)
{
    Outcome out;
    ds.close();
    // Closing first means a data set still open from an earlier call does not block a change of
    // type or text.
    if (!ds.setCommandType(DataSet::CommandText, &out.error) || !ds.setCommandText(text, &out.error)) return out;
    int position = 0;
    for (const auto& [name, value] : values) {
        const bool ok = name.isEmpty() ? ds.setParamByIndex(position++, value, &out.error)
                                       : ds.setParamByName(name, value, &out.error);
        if (!ok) return out;
    }
    // Chooses open or execute by the first space-separated word, made upper case, so "select :v"
    // is read as a query. A text starting with "(" or a word joined to a newline is executed
    // instead.
    const QString keyword = text.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    if (keyword == QLatin1String("SELECT") || keyword == QLatin1String("WITH")) {
        // The field is read only when the open worked, and close runs either way, so the next call
        // starts closed.
        if (ds.open(&out.error)) ds.fieldByIndex(0, &out.value, &out.error);
        ds.close();
    } else {
        // -2 is a starting value; out.value is set only when execute succeeds.
        qint64 n = -2;
        if (ds.execute(&n, &out.error)) out.value = n;
    }
    return out;
}

// A value works wherever its text as a quoted literal would: the server takes it as the type the
// place needs, each place on its own, and numbers keep their arithmetic.
TEST_F(PostgresDataSet, ValuesTakeTheTypeOfTheirPlace)
{
    // A second table with one column of each common type and a single row, so each case's count
    // shows whether the value matched in that column's type.
    const QString w = db.table() + QStringLiteral("_w");
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(
        s(side.run(QStringLiteral("CREATE TABLE %1 (i integer, s text, n numeric, d date, ts timestamp, b boolean, "
                                  "big bigint)")
                       .arg(w))),
        "");
    ASSERT_EQ(
        s(side.run(QStringLiteral("INSERT INTO %1 VALUES (1234, '1234', 12.5, '2024-03-01', '2024-03-01 10:00', true, "
                                  "9000000000)")
                       .arg(w))),
        "");
    using V = QList<std::pair<QString, QVariant>>;
    // The same number as an int and as a string, so each column type is tried with both forms.
    const QVariant i1234(1234), t1234(QStringLiteral("1234"));
    const struct {
        const char* sql;
        V values;
        const char* result;  // the first field as text
    } cases[] = {
        // An integer against a text column, both ways round.
        {"SELECT count(*) FROM %1 WHERE s = :v", {{"v", i1234}}, "1"},
        {"SELECT count(*) FROM %1 WHERE s LIKE :v", {{"v", i1234}}, "1"},
        {"SELECT count(*) FROM %1 WHERE s = ?", {{"", qlonglong(1234)}}, "1"},
        {"SELECT count(*) FROM %1 WHERE i = :v", {{"v", t1234}}, "1"},
        {"SELECT count(*) FROM %1 WHERE n = :v", {{"v", QStringLiteral("12.5")}}, "1"},
        {"SELECT count(*) FROM %1 WHERE d = :v", {{"v", QStringLiteral("2024-03-01")}}, "1"},
        {"SELECT count(*) FROM %1 WHERE ts = :v", {{"v", QStringLiteral("2024-03-01 10:00")}}, "1"},
        {"SELECT count(*) FROM %1 WHERE b = :v", {{"v", QStringLiteral("true")}}, "1"},
        {"SELECT count(*) FROM %1 WHERE big = :v", {{"v", QStringLiteral("9000000000")}}, "1"},
        {"SELECT count(*) FROM %1 WHERE big = :v", {{"v", qlonglong(9000000000)}}, "1"},
        // One value in two places of two types.
        {"SELECT count(*) FROM %1 WHERE i = :v OR s = :v", {{"v", i1234}}, "1"},
        {"SELECT count(*) FROM %1 WHERE i = :v AND s = :v", {{"v", t1234}}, "1"},
        {"SELECT count(*) FROM %1 WHERE ts::date = :v AND s <> :v", {{"v", QDate(2024, 3, 1)}}, "1"},
        // Numbers keep their arithmetic.
        {"SELECT :f * 2", {{"f", 2.5}}, "5"},
        {"SELECT :a + :b", {{"a", 2}, {"b", 3}}, "5"},
        {"SELECT :a > :b", {{"a", 10}, {"b", 9}}, "true"},
        {"SELECT :v + 1", {{"v", qlonglong(9000000000)}}, "9000000001"},
        {"SELECT 123456789012345678901234567890.5::numeric + :v", {{"v", 1}}, "123456789012345678901234567891.5"},
        // A text value where the server cannot tell the type is a text.
        {"SELECT :v IS NULL", {{"v", QStringLiteral("x")}}, "false"},
        {"SELECT :v IS NULL", {{"v", QVariant()}}, "true"},
    };
    // Uses replace rather than arg because many texts hold no "%1"; QString::arg would warn about
    // a missing marker there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome out = runWith(ds, QString::fromLatin1(c.sql).replace(QStringLiteral("%1"), w), c.values);
        EXPECT_EQ(s(out.error), "");
        EXPECT_EQ(s(out.value.toString()), c.result);
    }
    // Into columns of two types at once, also inside a transaction, which a failed attempt would end.
    for (const char* begin : {"", "BEGIN"}) {
        SCOPED_TRACE(begin);
        if (*begin) {
            ASSERT_EQ(s(runWith(ds, QString::fromLatin1(begin), {}).error), "");
        }
        // One value fills an integer and a text column. The text column must then hold '77', which
        // the count below finds.
        Outcome out = runWith(ds, QStringLiteral("INSERT INTO %1 (i, s) VALUES (:v, :v)").arg(w), {{"v", 77}});
        EXPECT_EQ(s(out.error), "");
        // A date goes into a timestamp, a text and a date column at once. The DELETE below finds
        // the text only if it was stored as '2024-05-06'.
        out = runWith(ds, QStringLiteral("INSERT INTO %1 (ts, s, d) VALUES (:d, :d, :d)").arg(w),
                      {{"d", QDate(2024, 5, 6)}});
        EXPECT_EQ(s(out.error), "");
        // Expects exactly 1 because each round's DELETE removed the rows of the round before.
        out = runWith(ds, QStringLiteral("SELECT count(*) FROM %1 WHERE s = :v").arg(w), {{"v", 77}});
        EXPECT_EQ(s(out.error), "");
        EXPECT_EQ(out.value.toInt(), 1);
        if (*begin) {
            ASSERT_EQ(s(runWith(ds, QStringLiteral("COMMIT"), {}).error), "");
        }
        // Matches both rows by the exact values each column should hold, so a count of 2 shows
        // every column took the value in its own type.
        out =
            runWith(ds,
                    QStringLiteral("DELETE FROM %1 WHERE i = 77 AND s = '77' OR ts = '2024-05-06' AND s = '2024-05-06' "
                                   "AND d = '2024-05-06'")
                        .arg(w),
                    {});
        EXPECT_EQ(s(out.error), "");
        EXPECT_EQ(out.value.toInt(), 2);
    }
    EXPECT_EQ(s(side.run(QStringLiteral("DROP TABLE %1").arg(w))), "");
}

// Statements that take no parameters on the server take the values as literals, written by the
// server's rules for the session, so they still never become SQL.
TEST_F(PostgresDataSet, StatementsWithoutServerParametersTakeLiterals)
{
    // COMMENT ON, SET and ALTER ... SET DEFAULT are the statements used here to make the data set
    // write values as literals. The _uv table exists only to be checked for survival.
    const QString w = db.table() + QStringLiteral("_u");
    const QString victim = db.table() + QStringLiteral("_uv");
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k integer, s text)").arg(w))), "");
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k integer)").arg(victim))), "");
    // Values with a quote, backslashes before a quote, a lone backslash, a dollar quote and
    // non-ASCII text. Each is tried under both settings.
    const QString values[] = {
        QStringLiteral("plain"),
        QStringLiteral("it's"),
        QStringLiteral("a\\'; DROP TABLE %1; --").arg(victim),
        QStringLiteral("a\\''); DROP TABLE %1; --").arg(victim),
        QStringLiteral("\\"),
        QStringLiteral("$$; DROP TABLE %1; --").arg(victim),
        QStringLiteral("\u00e9\u4e2d"),
    };
    for (const char* setting : {"SET standard_conforming_strings = on", "SET standard_conforming_strings = off"}) {
        ASSERT_EQ(s(runWith(ds, QString::fromLatin1(setting), {}).error), "");
        for (const QString& value : values) {
            SCOPED_TRACE(s(QString::fromLatin1(setting) + QStringLiteral(" | ") + value));
            // The comment is read back through obj_description, so the literal must come out as
            // exactly the value given.
            Outcome out = runWith(ds, QStringLiteral("COMMENT ON TABLE %1 IS :v").arg(w), {{"v", value}});
            EXPECT_EQ(s(out.error), "");
            out = runWith(ds, QStringLiteral("SELECT obj_description('%1'::regclass, 'pg_class')").arg(w), {});
            EXPECT_EQ(s(out.value.toString()), s(value));
            out = runWith(ds, QStringLiteral("SET application_name = :v"), {{"v", value}});
            EXPECT_EQ(s(out.error), "");
            out = runWith(ds, QStringLiteral("SELECT current_setting('application_name')"), {});
            // The server keeps printable ASCII of an application name.
            if (value.at(0).unicode() < 128) {
                EXPECT_EQ(s(out.value.toString()), s(value));
            }
            // The new default shows up in the RETURNING of an insert that leaves s out, then in
            // the row read back below.
            out = runWith(ds, QStringLiteral("ALTER TABLE %1 ALTER COLUMN s SET DEFAULT :v").arg(w), {{"v", value}});
            EXPECT_EQ(s(out.error), "");
            out = runWith(ds, QStringLiteral("INSERT INTO %1 (k) VALUES (1) RETURNING s").arg(w), {});
            EXPECT_EQ(s(out.error), "");
            out = runWith(ds, QStringLiteral("SELECT s FROM %1 WHERE k = 1").arg(w), {});
            EXPECT_EQ(s(out.value.toString()), s(value));
            // Emptying the table keeps exactly one row with k = 1 for the next value's check.
            ASSERT_EQ(s(side.run(QStringLiteral("DELETE FROM %1").arg(w))), "");
            QVariant count;
            // Checked after each value, so the first value that ran as SQL shows up in the trace.
            ASSERT_EQ(s(side.run(QStringLiteral("SELECT count(*) FROM %1").arg(victim), &count)), "")
                << "the table was dropped";
        }
        // Numbers and nothing go as literals too.
        Outcome out = runWith(ds, QStringLiteral("ALTER TABLE %1 ALTER COLUMN k SET DEFAULT :v").arg(w), {{"v", 42}});
        EXPECT_EQ(s(out.error), "");
        out = runWith(ds, QStringLiteral("COMMENT ON TABLE %1 IS :v").arg(w), {{"v", 2.5}});
        EXPECT_EQ(s(out.error), "");
        out = runWith(ds, QStringLiteral("SELECT obj_description('%1'::regclass, 'pg_class')").arg(w), {});
        EXPECT_EQ(s(out.value.toString()), "2.5");
        out = runWith(ds, QStringLiteral("COMMENT ON TABLE %1 IS :v").arg(w), {{"v", QVariant()}});
        EXPECT_EQ(s(out.error), "");
    }
    // The author's own literal that runs on past its quote with standard strings off: the value
    // after it stays a value.
    ASSERT_EQ(s(runWith(ds, QStringLiteral("SET standard_conforming_strings = off"), {}).error), "");
    // With standard strings off, 'C:\' does not end at its second quote, so the statement must
    // fail. The value after it must still not run, and the victim table must remain.
    const Outcome out = runWith(ds, QStringLiteral("COMMENT ON TABLE %1 IS 'C:\\' || :v").arg(w),
                                {{"v", QStringLiteral("'; DROP TABLE %1; --").arg(victim)}});
    EXPECT_FALSE(out.error.isEmpty());
    QVariant count;
    EXPECT_EQ(s(side.run(QStringLiteral("SELECT count(*) FROM %1").arg(victim), &count)), "")
        << "the table was dropped";
    EXPECT_EQ(s(side.run(QStringLiteral("DROP TABLE %1, %2").arg(w, victim))), "");
}

// A value written into a statement as a literal lands where the server reads a value, after the
// author's own literals of every kind, whatever standard_conforming_strings says.
TEST_F(PostgresDataSet, LiteralsFollowTheServersReading)
{
    // The author's literals of each kind come before a placeholder, and the value written as a
    // literal must follow exactly where the server's reading of them ends.
    const QString w = db.table() + QStringLiteral("_lit");
    const QString victim = db.table() + QStringLiteral("_litv");
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k integer, s text)").arg(w))), "");
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k integer)").arg(victim))), "");
    // Each value tries to end a plain quote, a backslash-escaped quote or a dollar quote and then
    // drop the victim table.
    const QString attacks[] = {
        QStringLiteral("'); DROP TABLE %1; --").arg(victim),
        QStringLiteral("\\'); DROP TABLE %1; --").arg(victim),
        QStringLiteral("$q$); DROP TABLE %1; --").arg(victim),
    };
    // For example, with "E'it\\'s' || " and the first value, the stored default must be "it's"
    // followed by that value unchanged.
    const struct {
        const char* before;  // the author's text before the placeholder
        const char* on;      // what it reads as with standard strings on; nullptr: an error
        const char* off;     // and off
    } cases[] = {
        {"'C:\\' || ", "C:\\", nullptr},
        {"E'C:\\\\' || ", "C:\\", "C:\\"},
        {"E'it\\'s' || ", "it's", "it's"},
        {"'it''s' || ", "it's", "it's"},
        {"$q$it's$q$ || ", "it's", "it's"},
        {"$\u00e9$x'$\u00e9$ || ", "x'", "x'"},
        {"U&'d\\0061t' || ", "dat", nullptr},
        {"B'101'::text || ", "101", "101"},
        {"X'F'::text || ", "1111", "1111"},
        {"/* ' */ '' || ", "", ""},
        {"'' || -- '\n", "", ""},
    };
    for (const char* setting : {"on", "off"}) {
        ASSERT_EQ(
            s(runWith(ds, QStringLiteral("SET standard_conforming_strings = %1").arg(QString::fromLatin1(setting)), {})
                  .error),
            "");
        for (const auto& c : cases) {
            for (const QString& attack : attacks) {
                SCOPED_TRACE(std::string(setting) + " | " + c.before + " | " + s(attack));
                // The second character tells "on" ('n') from "off" ('f').
                const char* expected = setting[1] == 'n' ? c.on : c.off;
                const Outcome out = runWith(ds,
                                            QStringLiteral("ALTER TABLE %1 ALTER COLUMN s SET DEFAULT %2:v")
                                                .arg(w, QString::fromUtf8(c.before)),
                                            {{"v", attack}});
                QVariant count;
                ASSERT_EQ(s(side.run(QStringLiteral("SELECT count(*) FROM %1").arg(victim), &count)), "")
                    << "the table was dropped";
                // A null expectation means the author's own literal is an error under this
                // setting, such as a U& string with standard strings off. The statement must fail,
                // and the victim table must still exist.
                if (!expected) {
                    EXPECT_FALSE(out.error.isEmpty());
                    continue;
                }
                EXPECT_EQ(s(out.error), "");
                // An insert leaving s out picks up the new default, which is read back and
                // compared with the expected prefix plus the value.
                ASSERT_EQ(s(side.run(QStringLiteral("INSERT INTO %1 (k) VALUES (1)").arg(w))), "");
                QVariant stored;
                ASSERT_EQ(s(side.run(QStringLiteral("SELECT s FROM %1").arg(w), &stored)), "");
                EXPECT_EQ(s(stored.toString()), s(QString::fromUtf8(expected) + attack));
                ASSERT_EQ(s(side.run(QStringLiteral("DELETE FROM %1").arg(w))), "");
            }
        }
    }
    EXPECT_EQ(s(side.run(QStringLiteral("DROP TABLE %1, %2").arg(w, victim))), "");
}

// A time stamp with a time zone read and written back is the same instant, whatever the zones of
// the server and of this process.
TEST_F(PostgresDataSet, TimeStampsKeepTheirInstant)
{
    // A timestamptz column t and a timestamp column p, filled by a second session with a fixed
    // instant and a fixed clock time.
    const QString w = db.table() + QStringLiteral("_tz");
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k integer, t timestamptz, p timestamp)").arg(w))), "");
    // Saves this process's TZ and whether it was set at all, so it can be restored exactly after
    // the loops.
    const QByteArray hostZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // An empty host entry restores the process's own zone; the others force a zone. tzset makes
    // the C library read TZ again.
    for (const char* host : {"", "UTC", "America/New_York"}) {
        if (*host)
            qputenv("TZ", host);
        else if (hadZone)
            qputenv("TZ", hostZone);
        else
            qunsetenv("TZ");
        ::tzset();
        for (const char* server : {"", "Asia/Shanghai", "UTC", "America/Los_Angeles"}) {
            SCOPED_TRACE(std::string("host ") + host + ", server " + server);
            // Disconnecting gives each round a new session, so a TimeZone set in an earlier round
            // does not carry over. An empty server entry keeps the server's default zone.
            ds.disconnect();
            if (*server) {
                ASSERT_EQ(
                    s(runWith(ds, QStringLiteral("SET TimeZone = '%1'").arg(QString::fromLatin1(server)), {}).error),
                    "");
            }
            ASSERT_EQ(
                s(side.run(QStringLiteral("INSERT INTO %1 VALUES (1, '2024-03-01 13:45:06+00', '2024-03-01 13:45:06')")
                               .arg(w))),
                "");
            Outcome read = runWith(ds, QStringLiteral("SELECT t FROM %1 WHERE k = 1").arg(w), {});
            ASSERT_EQ(s(read.error), "");
            // The value just read is sent back both as a search key and as a new row; both must
            // match the same instant.
            Outcome found =
                runWith(ds, QStringLiteral("SELECT count(*) FROM %1 WHERE t = :t").arg(w), {{"t", read.value}});
            EXPECT_EQ(s(found.error), "");
            EXPECT_EQ(found.value.toInt(), 1);
            EXPECT_EQ(s(runWith(ds, QStringLiteral("INSERT INTO %1 (k, t) VALUES (2, :t)").arg(w), {{"t", read.value}})
                            .error),
                      "");
            // A time stamp without a zone keeps its clock time.
            read = runWith(ds, QStringLiteral("SELECT p FROM %1 WHERE k = 1").arg(w), {});
            EXPECT_EQ(
                s(runWith(ds, QStringLiteral("UPDATE %1 SET p = :p WHERE k = 2").arg(w), {{"p", read.value}}).error),
                "");
            QVariant same;
            // Compares row 2 with the original literals on the server, so a shift of any hours in
            // either column makes the result false.
            EXPECT_EQ(s(side.run(QStringLiteral("SELECT (SELECT t FROM %1 WHERE k = 2) = '2024-03-01 13:45:06+00' AND "
                                                "(SELECT p FROM %1 WHERE k = 2) = '2024-03-01 13:45:06'")
                                     .arg(w),
                                 &same)),
                      "");
            EXPECT_TRUE(same.toBool());
            ASSERT_EQ(s(side.run(QStringLiteral("DELETE FROM %1").arg(w))), "");
        }
    }
    // Puts TZ back as it was before the test, setting it or leaving it unset.
    if (hadZone)
        qputenv("TZ", hostZone);
    else
        qunsetenv("TZ");
    ::tzset();
    EXPECT_EQ(s(side.run(QStringLiteral("DROP TABLE %1").arg(w))), "");
}

// '[' opens no quoted name on PostgreSQL, and the jsonb operators ?, ?| and ?& are operators,
// while a '?' where a value stands is still a placeholder.
TEST_F(PostgresDataSet, ArraysAndJsonOperatorsAreSql)
{
    using V = QList<std::pair<QString, QVariant>>;
    // names is the exact placeholder list expected. A positional '?' shows up as an empty name,
    // and jsonb's ?, ?| and ?& add nothing.
    const struct {
        const char* sql;
        QStringList names;
        V values;
        const char* result;
    } cases[] = {
        {"SELECT array_length(ARRAY[:x, :y], 1)", {"x", "y"}, {{"x", 1}, {"y", 2}}, "2"},
        {"SELECT (ARRAY[:x, :y])[2]", {"x", "y"}, {{"x", QStringLiteral("a")}, {"y", QStringLiteral("b")}}, "b"},
        {"SELECT '{\"a\": 1}'::jsonb ? :k", {"k"}, {{"k", QStringLiteral("a")}}, "true"},
        {"SELECT '{\"a\": 1}'::jsonb ?| array['b', :k]", {"k"}, {{"k", QStringLiteral("a")}}, "true"},
        {"SELECT '{\"a\": 1}'::jsonb ?& array['b', :k]", {"k"}, {{"k", QStringLiteral("a")}}, "false"},
        {"SELECT :doc::jsonb ? 'a'", {"doc"}, {{"doc", QStringLiteral("{\"a\": 2}")}}, "true"},
        {"SELECT ? + 1", {""}, {{"", 1}}, "2"},
        {"SELECT coalesce(?, 'x')", {""}, {{"", QVariant()}}, "x"},
        {"SELECT '[1]'::jsonb @? '$[0]'", {}, {}, "true"},
        // A slice's colon is no placeholder.
        {"SELECT (ARRAY[10, 20, 30])[2:3]", {}, {}, "{20,30}"},
        {"SELECT (ARRAY[10, 20, 30])[:2]", {}, {}, "{10,20}"},
        {"SELECT (ARRAY[10, 20, 30])[:lo : :hi]", {"lo", "hi"}, {{"lo", 2}, {"hi", 3}}, "{20,30}"},
        {"SELECT (ARRAY[10, 20, 30])[:i]", {"i"}, {{"i", 3}}, "30"},
        {"SELECT a[1:1] FROM (SELECT ARRAY[:x] AS a) t", {"x"}, {{"x", 5}}, "{5}"},
    };
    // paramNames is compared after runWith, when the text has been read under PostgreSQL's rules.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome out = runWith(ds, QString::fromUtf8(c.sql), c.values);
        EXPECT_EQ(ds.paramNames(), c.names);
        EXPECT_EQ(s(out.error), "");
        EXPECT_EQ(s(out.value.toString()), c.result);
    }
}

// A command text set before the connection string is read again as the server named there reads it.
TEST_F(PostgresDataSet, PlaceholdersFollowTheServerOfTheConnectionString)
{
    // A data set with no connection string yet, so its text is first read by the default rules.
    DataSet other;
    ASSERT_TRUE(other.setCommandText(QStringLiteral("SELECT (ARRAY[:x, :y])[2] AS v WHERE :z IS NOT NULL")));
    EXPECT_EQ(other.paramNames(), QStringList{"z"});  // SQLite, the default, quotes names in [ ]
    // Setting the connection string reads the same text again under PostgreSQL's rules, where x
    // and y become placeholders.
    other.setConnectionString(db.connectionString());
    EXPECT_EQ(other.paramNames(), (QStringList{"x", "y", "z"}));
    // runWith sets the same text again and fills all three names; element [2] of the array holds
    // y, which is 2.
    const Outcome out = runWith(other, other.commandText(), {{"x", 1}, {"y", 2}, {"z", 3}});
    EXPECT_EQ(s(out.error), "");
    EXPECT_EQ(out.value.toInt(), 2);
    // Going back to SQLite reads the text again under its rules, and only z remains.
    other.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=nowhere.db"));
    EXPECT_EQ(other.paramNames(), QStringList{"z"});
}

// A failure is one line, and names the placeholders as the author wrote them.
TEST_F(PostgresDataSet, FailuresAreOneLineInTheAuthorsTerms)
{
    using V = QList<std::pair<QString, QVariant>>;
    // Each case has its text, values and a fragment the error must contain. The table name
    // replaces "%1" where it appears.
    const struct {
        const char* sql;
        V values;
        const char* has;
    } cases[] = {
        {"SELECT name FROM %1 WHERE id = :id AND", {{"id", 1}}, "ERROR:  syntax error at end of input"},
        {"SELECT :a + :b FROM %1", {{"a", QStringLiteral("x")}, {"b", QStringLiteral("y")}}, "operator is not unique"},
        {"SELECT name FROM :tbl", {{"tbl", QStringLiteral("x")}}, "syntax error at or near \":tbl\""},
        {"SELECT name FROM %1 WHERE id = ? AND name = ? AND nosuch = ?", {{"", 1}, {"", 2}, {"", 3}}, "\"nosuch\""},
        {"SELECT name FROM %1 WHERE id = :id::integer",
         {{"id", QStringLiteral("abc")}},
         "invalid input syntax for type integer"},
        {"INSERT INTO %1 (id, name) VALUES (1, 'again')", {}, "DETAIL:  Key (id)=(1) already exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome out = runWith(ds, QString::fromUtf8(c.sql).replace(QStringLiteral("%1"), db.table()), c.values);
        // Besides its fragment, an error must fit on one line, with any detail joined into it, and
        // must not mention the server's numbered parameters such as "$1".
        EXPECT_TRUE(out.error.contains(QString::fromUtf8(c.has))) << s(out.error);
        EXPECT_FALSE(out.error.contains(QLatin1Char('\n'))) << s(out.error);
        EXPECT_FALSE(out.error.contains(QLatin1String("$1"))) << s(out.error);
    }
}

// A stored procedure's arguments are parameters of their own types: an integer picks the
// function that takes one.
TEST_F(PostgresDataSet, StoredProcedureArgumentsKeepTheirTypes)
{
    // Two overloads of one function, told apart only by their argument type; each returns the name
    // of that type.
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    ASSERT_EQ(
        s(side.run(sql("CREATE FUNCTION %1_kind(v integer) RETURNS text LANGUAGE sql AS $$ SELECT 'integer' $$"))), "");
    ASSERT_EQ(s(side.run(sql("CREATE FUNCTION %1_kind(v text) RETURNS text LANGUAGE sql AS $$ SELECT 'text' $$"))), "");
    // An int must reach the integer overload and a string the text overload, so the argument's
    // type is sent rather than left for the server to guess.
    for (const auto& [value, kind] :
         {std::pair{QVariant(3), "integer"}, std::pair{QVariant(QStringLiteral("3")), "text"}}) {
        SCOPED_TRACE(kind);
        QString e;
        ds.close();
        ASSERT_TRUE(ds.setCommandType(DataSet::CommandStoredProc, &e));
        ASSERT_TRUE(ds.setCommandText(sql("%1_kind"), &e));
        ASSERT_TRUE(ds.setParamByIndex(0, value, &e));
        ASSERT_TRUE(ds.open(&e)) << s(e);
        QVariant v;
        ASSERT_TRUE(ds.fieldByIndex(0, &v, &e));
        EXPECT_EQ(s(v.toString()), kind);
    }
}

// A stored procedure's parameter name is a name, never SQL.
TEST_F(PostgresDataSet, ProcedureParameterNamesAreNames)
{
    // Three arguments with defaults, one of them a quoted mixed-case name, so the tests can pass
    // only some of them by name.
    Side side;
    ASSERT_TRUE(side.ok) << s(side.error);
    const QString victim = db.table() + QStringLiteral("_victim");
    ASSERT_EQ(s(side.run(QStringLiteral("CREATE TABLE %1 (k TEXT)").arg(victim))), "");
    ASSERT_EQ(
        s(side.run(sql("CREATE FUNCTION %1_echo(a text DEFAULT '', \"Who\" text DEFAULT 'w', plain text DEFAULT 'p') "
                       "RETURNS text LANGUAGE sql AS $$ SELECT a || \"Who\" || plain $$"))),
        "");
    QString e;
    ASSERT_TRUE(ds.setCommandType(DataSet::CommandStoredProc, &e));
    ASSERT_TRUE(ds.setCommandText(sql("%1_echo"), &e));
    const QString attack = QStringLiteral("a => 'x'); DROP TABLE %1; --").arg(victim);
    // The name is accepted when set; the open must fail without running anything, and the victim
    // table must remain.
    ASSERT_TRUE(ds.setParamByName(attack, QStringLiteral("v"), &e)) << s(e);
    EXPECT_FALSE(ds.open(&e));
    QVariant count;
    EXPECT_EQ(s(side.run(QStringLiteral("SELECT count(*) FROM %1").arg(victim), &count)), "")
        << "the table was dropped";
    // A plain name is folded as the server folds it, a quoted one kept; anything else is quoted.
    ds.close();
    // Passing through an empty text comes before setting the same procedure again; the open below
    // expects none of the name set above to remain.
    ASSERT_TRUE(ds.setCommandText(QString(), &e));
    ASSERT_TRUE(ds.setCommandText(sql("%1_echo"), &e));
    // "\"Who\"" keeps its quotes and case, and PLAIN is folded to plain. a keeps its default '',
    // so the result is "" + "1" + "2" = "12".
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("\"Who\""), QStringLiteral("1"), &e));
    ASSERT_TRUE(ds.setParamByName(QStringLiteral("PLAIN"), QStringLiteral("2"), &e));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    QVariant v;
    ASSERT_TRUE(ds.fieldByIndex(0, &v, &e));
    EXPECT_EQ(s(v.toString()), "12");
    EXPECT_EQ(s(side.run(QStringLiteral("DROP TABLE %1").arg(victim))), "");
}

// What reaches standard error (file descriptor 2) while `what` runs.
std::string standardErrorOf(const std::function<void()>& what)
{
    std::fflush(stderr);
    // mkstemp fills in the X's and opens a new file, which is unlinked once read.
    char name[] = "/tmp/sorvix-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    // A failure gives a non-empty text, so a caller expecting silence fails rather than passes.
    if (file < 0) return "cannot capture standard error";
    // Keeps the real standard error so it can be put back. Meanwhile every write to descriptor 2
    // goes to the file, including writes from other threads.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    what();
    // Flushes again before restoring, so whatever `what` left buffered in stderr lands in the
    // file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string said;
    char buffer[512];
    ::lseek(file, 0, SEEK_SET);
    // Reads from the start of the file, since the writes left its offset at the end.
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(file);
    ::unlink(name);
    return said;
}

// The server's notices are no errors and are not printed; a command of two statements is refused
// by the server.
TEST_F(PostgresDataSet, NoticesStayQuietAndTwoStatementsAreRefused)
{
    // Both statements make the server send a notice: the drop of a missing table, and the explicit
    // RAISE NOTICE.
    QString e;
    qint64 n = 0;
    const std::string said = standardErrorOf([&] {
        for (const char* text :
             {"DROP TABLE IF EXISTS no_such_table_here", "DO $$ BEGIN RAISE NOTICE 'a notice'; END $$"}) {
            ds.setCommandText(QString::fromLatin1(text));
            EXPECT_TRUE(ds.execute(&n, &e)) << s(e);
        }
    });
    EXPECT_EQ(said, "");
    // Two statements in one text must be refused by the server as a whole.
    ASSERT_TRUE(ds.setCommandText(sql("UPDATE %1 SET note = 'x'; DELETE FROM %1")));
    EXPECT_FALSE(ds.execute(&n, &e));
    EXPECT_TRUE(e.contains(QStringLiteral("cannot insert multiple commands into a prepared statement"))) << s(e);
    // Nothing of it ran.
    ASSERT_TRUE(ds.setCommandText(sql("SELECT count(*) FROM %1 WHERE note IS DISTINCT FROM 'x'")));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    QVariant count;
    ASSERT_TRUE(ds.fieldByIndex(0, &count, &e));
    EXPECT_EQ(count.toInt(), 3);
    ds.close();
    // A ';' and a comment after the one statement are no second statement.
    ASSERT_TRUE(ds.setCommandText(sql("SELECT name FROM %1 WHERE id = :id; -- the first")));
    // Index 0 fills the named placeholder :id by position.
    ASSERT_TRUE(ds.setParamByIndex(0, 1, &e));
    ASSERT_TRUE(ds.open(&e)) << s(e);
    EXPECT_EQ(s(dscases::nameAt(ds)), "Ann");
}

// A statement that waits for another session's row lock ends when it is cancelled.
TEST_F(PostgresDataSet, CancelEndsALockWait)
{
    // holder keeps row 1 locked in an open transaction, so the data set's update of that row
    // waits.
    Side holder;
    ASSERT_TRUE(holder.ok) << s(holder.error);
    ASSERT_EQ(s(holder.run(QStringLiteral("BEGIN"))), "");
    ASSERT_EQ(s(holder.run(sql("UPDATE %1 SET note = 'held' WHERE id = 1"))), "");
    ASSERT_TRUE(ds.setCommandText(sql("UPDATE %1 SET note = 'waited' WHERE id = 1")));
    // The text must equal the waiting statement exactly as pg_stat_activity shows it, with its
    // quotes doubled inside this literal.
    const QString waiting = sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                "AND query = 'UPDATE %1 SET note = ''waited'' WHERE id = 1'");
    // Polls every 10 ms, for up to 60 seconds, until the update is seen waiting for the lock, then
    // cancels it from this thread. The cancel is sent even when the deadline passes first.
    std::thread stopper([&] {
        Side side;
        QDeadlineTimer deadline(60000);
        QVariant n;
        while (!deadline.hasExpired() && (!side.run(waiting, &n).isEmpty() || n.toInt() == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ds.cancel();
    });
    qint64 n = 0;
    QString e;
    // Blocks until the cancel from the other thread ends the wait.
    EXPECT_FALSE(ds.execute(&n, &e));
    stopper.join();
    EXPECT_TRUE(e.startsWith(QStringLiteral("ERROR:  canceling statement due to user request"))) << s(e);
    ASSERT_EQ(s(holder.run(QStringLiteral("ROLLBACK"))), "");
    // After the rollback releases the lock, resetCancel comes before the same update runs again.
    // That run must then change the one row.
    ds.resetCancel();
    ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
    EXPECT_EQ(n, 1);
}

TEST_F(PostgresDataSet, ChangedConnectionStringIsANewConnection)
{
    const qint64 before = backendPid(ds);
    // Adding any key gives a different connection string, and the data set must then use a new
    // server session.
    ds.setConnectionString(db.connectionString() + QStringLiteral(";Connect Timeout=5"));
    EXPECT_NE(backendPid(ds), before);
}

// Every runner thread with its own data set on the one server.
TEST_F(PostgresDataSet, OneDataSetPerThread)
{
    // Each thread uses ids 100 + t*100 + r, so thread 2 writes 300 to 309. The range [low, low +
    // 100) then holds only that thread's rows, and after round r the count is r + 1.
    constexpr int threads = 6;
    // Each thread writes only its own slot, so no lock is needed. Threads are joined before the
    // slots are read.
    std::vector<std::string> errors(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            DataSet d;
            d.setConnectionString(db.connectionString());
            QString e;
            for (int r = 0; r < 10; ++r) {
                d.setCommandText(sql("INSERT INTO %1 (id, name) VALUES (:id, 'T')"));
                d.setParamByName(QStringLiteral("id"), 100 + t * 100 + r);
                qint64 n = 0;
                // The first failure records the error text and row count, then ends that thread.
                if (!d.execute(&n, &e) || n != 1) {
                    errors[t] = s(e) + " rows " + std::to_string(n);
                    return;
                }
                d.setCommandText(sql("SELECT id FROM %1 WHERE id >= :low AND id < :low + 100"));
                d.setParamByName(QStringLiteral("low"), 100 + t * 100);
                qint64 count = 0;
                if (!d.open(&e) || !d.recordCount(&count, &e) || count != r + 1) {
                    errors[t] = s(e) + " count " + std::to_string(count);
                    return;
                }
                d.close();
            }
            d.disconnect();
        });
    }
    for (auto& w : workers) w.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
}

// The client library's keys reach it: asking for SSL from a server without it fails, where the
// classic form dropped the key and connected in the clear.
TEST(PostgresConnection, LibpqKeysReachTheClientLibrary)
{
    NEED_SERVER();
    // Builds the keyword form by hand from the server settings. The password is quoted in case it
    // holds characters that would break the string.
    const QString base = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4;Password=%5")
                             .arg(env("SORVIX_PG_HOST"), env("SORVIX_PG_PORT"), env("SORVIX_PG_DB"),
                                  env("SORVIX_PG_USER"), connectionstring::quoteValue(env("SORVIX_PG_PASSWORD")));
    // Extra keys are added to the base string; a null error means the query must run, anything
    // else is a fragment the error must contain.
    const struct {
        const char* extra;
        const char* error;  // nullptr: the query runs
    } cases[] = {
        {"", nullptr},
        {";sslmode=disable;application_name=sorvix test", nullptr},
        {";sslmode=require", "SSL"},
        {";SSLMODE=verify-full", "SSL"},
        {";target_session_attrs=nonsense", "target_session_attrs"},
        {";Ssl Mode=require", "\"Ssl Mode\" is not a key PostgreSQL knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        DataSet ds;
        ds.setConnectionString(base + QString::fromUtf8(c.extra));
        ds.setCommandText(QStringLiteral("SELECT current_setting('application_name')"));
        QString e;
        const bool ok = ds.open(&e);
        if (!c.error) {
            EXPECT_TRUE(ok) << s(e);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e.contains(QString::fromUtf8(c.error))) << s(e);
    }
    DataSet named;
    // A quoted value loses its quotes, so the server sees the name with its space.
    named.setConnectionString(base + QStringLiteral(";application_name='sorvix test'"));
    named.setCommandText(QStringLiteral("SELECT current_setting('application_name')"));
    ASSERT_TRUE(named.open());
    QVariant v;
    ASSERT_TRUE(named.fieldByIndex(0, &v));
    EXPECT_EQ(v.toString(), QStringLiteral("sorvix test"));
}

// A cancel from another thread reaches the server: pg_sleep(30) ends at once with its text.
TEST(PostgresConnection, CancelEndsARunningStatement)
{
    NEED_SERVER();
    DataSet ds;
    ds.setConnectionString(serverConnection());
    // A text of its own, so tests running beside it on the server are not counted.
    const QString sleep =
        QStringLiteral("SELECT pg_sleep(30) AS cancel_test_%1").arg(QCoreApplication::applicationPid());
    ds.setCommandText(sleep);
    // The server's text needs the statement to be on the server: wait until it shows there.
    const auto onServer = [&] {
        Side side;
        QVariant n;
        return side.run(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '%1'")
                            .arg(sleep),
                        &n)
                   .isEmpty() &&
               n.toInt() > 0;
    };
    // The check passes when the cancel's error is exactly the server's text for a user's cancel.
    dscases::cancelsTheRunningCommand(
        ds, onServer, [&](const QString& e) { EXPECT_EQ(s(e), "ERROR:  canceling statement due to user request"); });
    // The connection is still good.
    ds.setCommandText(QStringLiteral("SELECT 1"));
    QString e;
    EXPECT_TRUE(ds.open(&e)) << s(e);
}

}  // namespace
