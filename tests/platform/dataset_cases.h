// The data set cases shared by every driver (SQLite, ODBC, PostgreSQL), with the helpers they use;
// each backend test runs them on its own connection.
#pragma once

// The data-set cases every driver must pass. The platform tests run them on SQLite files, the
// postgres tests on a PostgreSQL server; each supplies a backend with a seeded table:
//   id INTEGER PRIMARY KEY, name VARCHAR(40), score DOUBLE PRECISION, note VARCHAR(40)
//   (1, 'Ann', 1.5, NULL), (2, 'Bob', 2.5, 'b'), (3, 'Cid', 3.5, 'c')

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset.h"
#include "support/seededtable.h"

namespace dscases {

// Turns a QString into UTF-8 std::string so gtest can stream error texts after a failed assertion
// and compare them with plain string literals in EXPECT_EQ.
inline std::string s(const QString& text)
{
    return text.toStdString();
}

// The part each backend test provides. The cases read only these members: the connection string
// and the seeded table's name, plus the optional hooks below.
class Backend {
public:
    virtual ~Backend() = default;
    virtual QString connectionString() const = 0;
    virtual QString table() const = 0;
    // An empty PathResolver by default; the cases pass it to any extra DataSet they create so that
    // it resolves paths the same way as the DataSet it is given.
    virtual PathResolver resolver() const { return {}; }
    // Statements that change how the session reads literals, each tried in turn; an empty one
    // for none.
    virtual QStringList literalSettings() const { return {QString()}; }
    // The significant digits of a double that the driver reads back (at least; a double has 17).
    virtual int doubleDigits() const { return 17; }
};

using seededtable::seed;

// One named data-set case. `run` gets a DataSet and the backend that seeded its table, and reports
// through gtest assertions rather than a return value.
struct Case {
    const char* name;
    std::function<void(DataSet&, const Backend&)> run;
};

// Sets the command type to text before the text itself, and puts the backend's table name in place
// of %1. The ASSERTs here return only from this helper on failure, so the calling case keeps
// running after the fatal failure is recorded.
inline void setSql(DataSet& ds, const Backend& db, const char* sql)
{
    QString e;
    ASSERT_TRUE(ds.setCommandType(DataSet::CommandText, &e)) << s(e);
    ASSERT_TRUE(ds.setCommandText(QString::fromUtf8(sql).arg(db.table()), &e)) << s(e);
}

// Starts at -99 so that a failed recNo call shows up as -99 in the caller's comparison, alongside
// the recorded non-fatal failure.
inline qint64 recNo(const DataSet& ds)
{
    qint64 n = -99;
    QString e;
    EXPECT_TRUE(ds.recNo(&n, &e)) << s(e);
    return n;
}

// Returns an invalid QVariant when the lookup fails; the failure is an EXPECT, so the case goes
// on.
inline QVariant field(const DataSet& ds, const QString& name)
{
    QVariant v;
    QString e;
    EXPECT_TRUE(ds.fieldByName(name, &v, &e)) << s(e);
    return v;
}

inline QString nameAt(const DataSet& ds)
{
    return field(ds, QStringLiteral("name")).toString();
}

// Returns -99 when execute fails and leaves the count unwritten, as SqlErrorsLeaveTheDataSetUsable
// shows by keeping its own starting value. The failure message includes the SQL before %1 is
// replaced.
inline qint64 execute(DataSet& ds, const Backend& db, const char* sql)
{
    setSql(ds, db, sql);
    qint64 n = -99;
    QString e;
    EXPECT_TRUE(ds.execute(&n, &e)) << s(e) << " for " << sql;
    return n;
}

// Where the data set stands: record number, BOF, EOF and the current name.
inline std::string where(const DataSet& ds)
{
    // For example, right after opening the seeded table ordered by id this gives "1 bof Ann":
    // record number 1, BOF set, EOF clear, name Ann.
    return std::to_string(recNo(ds)) + (ds.bof() ? " bof" : "") + (ds.eof() ? " eof" : "") + " " + s(nameAt(ds));
}

// Each case expects the seeded rows as given in the header comment. Several cases update, insert
// or delete rows, and most of them put back or remove what they added.
inline std::vector<Case> cases()
{
    return {
        {"OpenAndWalk",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT id, name, score, note FROM %1 ORDER BY id");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_TRUE(ds.active());
             qint64 count = 0;
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 3);
             // After open, the data set sits on the first record and reports BOF there, not before
             // it.
             EXPECT_EQ(where(ds), "1 bof Ann");
             // Each step calls one move through a pointer to a DataSet member and then checks
             // where() against the expected text. The trace shows the rules: next past the last
             // row sets EOF but stays on record 3. Prior from that EOF goes to 2, not to 3. Prior
             // onto record 1 does not set BOF; a second prior there does. Last sets EOF and first
             // sets BOF.
             const struct {
                 bool (DataSet::*move)(QString*);
                 const char* after;
             } steps[] = {
                 {&DataSet::next, "2 Bob"},      {&DataSet::next, "3 Cid"},      {&DataSet::next, "3 eof Cid"},
                 {&DataSet::next, "3 eof Cid"},  {&DataSet::prior, "2 Bob"},     {&DataSet::prior, "1 Ann"},
                 {&DataSet::prior, "1 bof Ann"}, {&DataSet::prior, "1 bof Ann"}, {&DataSet::last, "3 eof Cid"},
                 {&DataSet::prior, "2 Bob"},     {&DataSet::first, "1 bof Ann"}, {&DataSet::next, "2 Bob"},
                 {&DataSet::last, "3 eof Cid"},  {&DataSet::first, "1 bof Ann"},
             };
             int i = 0;
             for (const auto& step : steps) {
                 // Tags any failure with the step's index in `steps`.
                 SCOPED_TRACE(i++);
                 ASSERT_TRUE((ds.*step.move)(&e)) << s(e);
                 EXPECT_EQ(where(ds), step.after);
             }
             // Opening an open data set keeps its place.
             ASSERT_TRUE(ds.next(&e));
             ASSERT_TRUE(ds.open(&e));
             EXPECT_EQ(recNo(ds), 2);
             // Closing and opening again starts over at "1 bof Ann", unlike the repeated open
             // above.
             ds.close();
             EXPECT_FALSE(ds.active());
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(where(ds), "1 bof Ann");
         }},
        {"EmptyResult",
         [](DataSet& ds, const Backend& db) {
             // No seeded id is above 100, so the result is empty: BOF and EOF are both set and the
             // record number is 0.
             setSql(ds, db, "SELECT id, name FROM %1 WHERE id > 100");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             qint64 count = -1;
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 0);
             EXPECT_TRUE(ds.bof());
             EXPECT_TRUE(ds.eof());
             EXPECT_EQ(recNo(ds), 0);
             // Every move succeeds on an empty result and leaves BOF, EOF and record 0 as they
             // were.
             for (auto move : {&DataSet::next, &DataSet::prior, &DataSet::first, &DataSet::last}) {
                 ASSERT_TRUE((ds.*move)(&e)) << s(e);
                 EXPECT_TRUE(ds.bof() && ds.eof());
                 EXPECT_EQ(recNo(ds), 0);
             }
             // The fields are there, with no value.
             EXPECT_EQ(ds.fieldCount(), 2);
             EXPECT_TRUE(field(ds, QStringLiteral("name")).isNull());
         }},
        {"FieldsByNameAndPosition",
         [](DataSet& ds, const Backend& db) {
             // Field names come back in select order with the case as written. Lookups by name
             // ignore case ("NAME", "Note").
             setSql(ds, db, "SELECT id, name, score, note FROM %1 ORDER BY id");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             ASSERT_EQ(ds.fieldCount(), 4);
             EXPECT_EQ(ds.fieldNames(), (QStringList{"id", "name", "score", "note"}));
             QVariant v;
             ASSERT_TRUE(ds.fieldByIndex(0, &v, &e)) << s(e);
             // Drivers differ in reporting the integer key as Int or LongLong, so either passes;
             // the type name is printed on failure.
             EXPECT_TRUE(v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) << v.typeName();
             EXPECT_EQ(v.toLongLong(), 1);
             ASSERT_TRUE(ds.fieldByName(QStringLiteral("NAME"), &v, &e)) << s(e);
             EXPECT_EQ(v.typeId(), QMetaType::QString);
             EXPECT_EQ(v.toString(), QStringLiteral("Ann"));
             ASSERT_TRUE(ds.fieldByIndex(2, &v, &e));
             EXPECT_EQ(v.typeId(), QMetaType::Double);
             EXPECT_DOUBLE_EQ(v.toDouble(), 1.5);
             // Ann's note is NULL in the seed, so the value is a null QVariant rather than an
             // empty string.
             ASSERT_TRUE(ds.fieldByName(QStringLiteral("Note"), &v, &e));
             EXPECT_TRUE(v.isNull());
             ASSERT_TRUE(ds.next(&e));
             ASSERT_TRUE(ds.fieldByIndex(3, &v, &e));
             EXPECT_EQ(v.toString(), QStringLiteral("b"));

             // The exact error texts are part of the contract. An index past the last field (4 of
             // 0..3) and a negative index give the same message, with the index in brackets.
             EXPECT_FALSE(ds.fieldByName(QStringLiteral("nosuch"), &v, &e));
             EXPECT_EQ(s(e), "Field 'nosuch' not found");
             EXPECT_FALSE(ds.fieldByIndex(4, &v, &e));
             EXPECT_EQ(s(e), "List index out of bounds (4)");
             EXPECT_FALSE(ds.fieldByIndex(-1, &v, &e));
             EXPECT_EQ(s(e), "List index out of bounds (-1)");
         }},
        {"ClosedDataSetRefuses",
         [](DataSet& ds, const Backend& db) {
             // Command text can be set while closed, and closing a data set that was never opened
             // is allowed.
             setSql(ds, db, "SELECT id, name FROM %1");
             QString e;
             ds.close();
             EXPECT_FALSE(ds.active());
             // Each move on a closed data set fails with the same message. e is cleared before
             // each call so the check sees only that call's text.
             for (auto move : {&DataSet::first, &DataSet::prior, &DataSet::next, &DataSet::last}) {
                 e.clear();
                 EXPECT_FALSE((ds.*move)(&e));
                 EXPECT_EQ(s(e), "Cannot perform this operation on a closed dataset");
             }
             qint64 n = 0;
             EXPECT_FALSE(ds.recordCount(&n, &e));
             EXPECT_EQ(s(e), "Cannot perform this operation on a closed dataset");
             EXPECT_FALSE(ds.recNo(&n, &e));
             EXPECT_EQ(s(e), "Cannot perform this operation on a closed dataset");
             QVariant v;
             // A closed data set has no fields, so lookups fail with the same not-found and index
             // messages an open data set gives for a bad name or position.
             EXPECT_EQ(ds.fieldCount(), 0);
             EXPECT_FALSE(ds.fieldByName(QStringLiteral("name"), &v, &e));
             EXPECT_EQ(s(e), "Field 'name' not found");
             EXPECT_FALSE(ds.fieldByIndex(0, &v, &e));
             EXPECT_EQ(s(e), "List index out of bounds (0)");
             // After an open and a close, the same.
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // A second close in a row is accepted; after it, fields and moves refuse as before.
             ds.close();
             ds.close();
             EXPECT_FALSE(ds.fieldByName(QStringLiteral("name"), &v, &e));
             EXPECT_FALSE(ds.next(&e));
         }},
        {"NamedParameters",
         [](DataSet& ds, const Backend& db) {
             // Both ':' and '@' mark named parameters. paramNames lists them in order of
             // appearance, without the mark and with their case as written.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = :id OR name = @Who ORDER BY id");
             EXPECT_EQ(ds.paramNames(), (QStringList{"id", "Who"}));
             QString e;
             // Setting by name ignores case and accepts the name with or without its mark. With
             // id=2 and Who='none' only Bob matches, so he is record 1 with BOF set.
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("ID"), 2, &e)) << s(e);
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("@who"), QStringLiteral("none"), &e)) << s(e);
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(where(ds), "1 bof Bob");
             ds.close();
             // A new value reaches the next open; a string meets an integer column as the driver converts it.
             ASSERT_TRUE(ds.setParamByName(QStringLiteral(":id"), QStringLiteral("3"), &e)) << s(e);
             ASSERT_TRUE(ds.setParamByIndex(1, QStringLiteral("Ann"), &e)) << s(e);
             ASSERT_TRUE(ds.open(&e)) << s(e);
             qint64 count = 0;
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 2);
             EXPECT_EQ(s(nameAt(ds)), "Ann");
             QVariant v;
             ASSERT_TRUE(ds.paramByName(QStringLiteral("who"), &v, &e));
             EXPECT_EQ(v.toString(), QStringLiteral("Ann"));
         }},
        {"RepeatedNameIsOneParameter",
         [](DataSet& ds, const Backend& db) {
             // ":x" and ":X" differ only in case, so they are one parameter. With x=1 the query
             // matches ids 1 and 2, giving 2 rows.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = :x OR id = :X + 1 ORDER BY id");
             ASSERT_EQ(ds.paramCount(), 1);
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("x"), 1, &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             qint64 count = 0;
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 2);
         }},
        {"OneValueInPlacesOfTwoTypes",
         [](DataSet& ds, const Backend& db) {
             // An integer and its digits as text each meet an integer and a text column.
             for (const QVariant& value : {QVariant(7), QVariant(QStringLiteral("7"))}) {
                 SCOPED_TRACE(value.typeName());
                 // Closes first because setting command text on an open data set is refused, and
                 // the previous pass leaves the count query open.
                 ds.close();
                 setSql(ds, db, "INSERT INTO %1 (id, name, note) VALUES (:v, :v, ?)");
                 QString e;
                 ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), value, &e)) << s(e);
                 // Index 1 is the '?', counted after the single named parameter v, which holds
                 // index 0 for all three of its places.
                 ASSERT_TRUE(ds.setParamByIndex(1, value, &e)) << s(e);
                 qint64 n = 0;
                 ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
                 EXPECT_EQ(n, 1);
                 // AND binds before OR, so this counts the inserted row (name, note and id all
                 // equal to 7). The second branch looks for id 107, which does not exist, so the
                 // count is 1.
                 setSql(ds, db,
                        "SELECT count(*) AS c FROM %1 WHERE name = :v AND note LIKE :v AND id = :v OR id = :v + 100");
                 ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), value, &e)) << s(e);
                 ASSERT_TRUE(ds.open(&e)) << s(e);
                 EXPECT_EQ(field(ds, QStringLiteral("c")).toInt(), 1);
                 ds.close();
                 // Removes row 7 so that the next pass can insert it again and the seeded rows
                 // stay as they were.
                 EXPECT_EQ(execute(ds, db, "DELETE FROM %1 WHERE id = 7"), 1);
             }
         }},
        {"PositionalParameters",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT name FROM %1 WHERE id = ? OR name = ? ORDER BY id");
             // Each '?' is a parameter with an empty name. Here id=1 or name='Cid' selects Ann and
             // Cid.
             ASSERT_EQ(ds.paramNames(), (QStringList{QString(), QString()}));
             QString e;
             ASSERT_TRUE(ds.setParamByIndex(0, qlonglong(1), &e));
             ASSERT_TRUE(ds.setParamByIndex(1, QStringLiteral("Cid"), &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(s(nameAt(ds)), "Ann");
             // last lands on Cid, the second of two rows, so the record number is 2.
             ASSERT_TRUE(ds.last(&e));
             EXPECT_EQ(s(nameAt(ds)), "Cid");
             EXPECT_EQ(recNo(ds), 2);
         }},
        {"PlaceholdersInLiteralsAndCommentsAreText",
         [](DataSet& ds, const Backend& db) {
             // The marks inside a string literal, a double-quoted identifier, a block comment and
             // a line comment are not parameters, so only :id is counted. With id=2 the
             // concatenation gives "Bob:x?" and the quoted alias "n:z" is a plain column name.
             setSql(ds, db,
                    "SELECT name || ':x?' AS tag, 'it''s @y' AS q, \"name\" AS \"n:z\" FROM %1 /* :c ? */ WHERE id = "
                    ":id -- :d ?\n"
                    "ORDER BY id");
             ASSERT_EQ(ds.paramNames(), QStringList{"id"});
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), 2, &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(s(field(ds, QStringLiteral("tag")).toString()), "Bob:x?");
             EXPECT_EQ(s(field(ds, QStringLiteral("q")).toString()), "it's @y");
             EXPECT_EQ(s(field(ds, QStringLiteral("n:z")).toString()), "Bob");
         }},
        {"ParameterValuesNeverChangeTheStatement",
         [](DataSet& ds, const Backend& db) {
             // A table that exists only to show that no value below ran as SQL. The case checks at
             // the end that it is still there, then drops it.
             const QString victim = db.table() + QStringLiteral("v");
             QString e;
             qint64 n = 0;
             // Closes before setting text because an open data set refuses new command text. The
             // call returns false at the first failing step and leaves its message in e.
             auto run = [&](const QString& sql) {
                 ds.close();
                 return ds.setCommandText(sql, &e) && ds.execute(&n, &e);
             };
             ASSERT_TRUE(run(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(victim))) << s(e);
             // Each value is shaped to end a quoted literal early: with a backslash-escaped quote,
             // a doubled quote, dollar quoting, a lone dollar tag or a trailing backslash. Each
             // must be stored and read back unchanged.
             const QString values[] = {
                 QStringLiteral("a\\'); DROP TABLE %1; --").arg(victim),
                 QStringLiteral("a\\''); DROP TABLE %1; --").arg(victim),
                 QStringLiteral("$v$); DROP TABLE %1; --$v$").arg(victim),
                 QStringLiteral("x$v"),
                 QStringLiteral("\\"),
             };
             // Each literal setting is run before all the values. The default single empty entry
             // means one pass with no setting statement.
             for (const QString& setting : db.literalSettings()) {
                 if (!setting.isEmpty()) {
                     ASSERT_TRUE(run(setting)) << s(e);
                 }
                 for (const QString& value : values) {
                     SCOPED_TRACE(s(setting + QStringLiteral(" | ") + value));
                     ASSERT_TRUE(
                         ds.setCommandText(QStringLiteral("UPDATE %1 SET note = :v WHERE id = 2").arg(db.table()), &e));
                     ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), value, &e)) << s(e);
                     ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
                     EXPECT_EQ(n, 1);
                     // Selecting on note = :v finds the row only if the value was stored exactly
                     // as given; the returned note is then compared with it too.
                     ASSERT_TRUE(
                         ds.setCommandText(QStringLiteral("SELECT note FROM %1 WHERE note = :v").arg(db.table()), &e));
                     ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), value, &e)) << s(e);
                     ASSERT_TRUE(ds.open(&e)) << s(e);
                     EXPECT_EQ(s(field(ds, QStringLiteral("note")).toString()), s(value));
                     ds.close();
                 }
             }
             // The victim is still there.
             ds.close();
             // Opening the table succeeds only if it still exists.
             ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT id FROM %1").arg(victim), &e));
             EXPECT_TRUE(ds.open(&e)) << s(e);
             EXPECT_TRUE(run(QStringLiteral("DROP TABLE %1").arg(victim))) << s(e);
         }},
        {"ParameterErrors",
         [](DataSet& ds, const Backend& db) {
             // One named and one positional parameter, so the valid indexes are 0 and 1 and index
             // 2 is out of bounds.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = :id AND name <> ?");
             QString e;
             EXPECT_FALSE(ds.setParamByName(QStringLiteral("zz"), 1, &e));
             EXPECT_EQ(s(e), "Parameter 'zz' not found");
             EXPECT_FALSE(ds.setParamByName(QString(), 1, &e));
             EXPECT_EQ(s(e), "Parameter '' not found");
             EXPECT_FALSE(ds.setParamByIndex(2, 1, &e));
             EXPECT_EQ(s(e), "List index out of bounds (2)");
             QVariant v;
             EXPECT_FALSE(ds.paramByIndex(-1, &v, &e));
             EXPECT_EQ(s(e), "List index out of bounds (-1)");
             // A parameter without a value is reported, not taken as null.
             ASSERT_TRUE(ds.setParamByIndex(1, QStringLiteral("x"), &e));
             EXPECT_FALSE(ds.open(&e));
             EXPECT_EQ(s(e), "No value given for parameter 'id'");
             // Adding "AND 1 = 1" makes the text different, so the parameters start over and only
             // id is set. The '?' is reported by its 1-based position, 2.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = :id AND name <> ? AND 1 = 1");
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), 1, &e));
             EXPECT_FALSE(ds.open(&e));
             EXPECT_EQ(s(e), "No value given for parameter 2");
             // A new command text starts with new parameters.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = :other");
             EXPECT_FALSE(ds.setParamByName(QStringLiteral("id"), 1, &e));
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("other"), QVariant(), &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);  // a null value is a value
             qint64 count = -1;
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 0);
         }},
        {"ExecuteReportsRowsAffected",
         [](DataSet& ds, const Backend& db) {
             // Ids 2 and 3 satisfy id >= 2, so two rows change.
             EXPECT_EQ(execute(ds, db, "UPDATE %1 SET score = score + 1 WHERE id >= 2"), 2);
             // Statements that change no rows never report an earlier count.
             EXPECT_EQ(execute(ds, db, "SELECT * FROM %1"), -1);
             // The SELECT before it must report -1, not the 2 from the previous update. CREATE and
             // DROP report -1 as well.
             EXPECT_EQ(execute(ds, db, "UPDATE %1 SET score = 0 WHERE id >= 2"), 2);
             EXPECT_EQ(execute(ds, db, "CREATE TABLE %1_more (x INTEGER)"), -1);
             EXPECT_EQ(execute(ds, db, "DELETE FROM %1 WHERE id = 99"), 0);
             // Leading spaces and a comment do not hide the DELETE, so it reports 0 rows rather
             // than -1.
             EXPECT_EQ(execute(ds, db, "  /* lead */ DELETE FROM %1_more"), 0);
             EXPECT_EQ(execute(ds, db, "DROP TABLE %1_more"), -1);
             // A name with an apostrophe is bound as a parameter value and read back unchanged.
             setSql(ds, db, "INSERT INTO %1 (id, name, score) VALUES (:id, :name, :score)");
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), 4, &e));
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("name"), QStringLiteral("Dee's"), &e));
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("score"), 4.25, &e));
             qint64 n = 0;
             ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
             EXPECT_EQ(n, 1);
             setSql(ds, db, "SELECT name, score FROM %1 WHERE id = 4");
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(s(nameAt(ds)), "Dee's");
             EXPECT_DOUBLE_EQ(field(ds, QStringLiteral("score")).toDouble(), 4.25);
         }},
        {"ExecuteLeavesOpenRowsAlone",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT id FROM %1");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // A second DataSet with the same resolver and connection string, so it reaches the
             // same database.
             DataSet other;
             other.setPathResolver(db.resolver());
             other.setConnectionString(ds.connectionString());
             EXPECT_EQ(execute(other, db, "INSERT INTO %1 (id, name) VALUES (10, 'Ed')"), 1);
             qint64 count = 0;
             // Rows already fetched by the open data set are not refreshed: the count stays 3
             // after the other insert. Reopening sees 4.
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 3);
             ds.close();
             ASSERT_TRUE(ds.open(&e)) << s(e);
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 4);
             // Executing on an open data set runs the command once more, rows untouched.
             setSql(other, db, "DELETE FROM %1 WHERE id = 10");
             qint64 n = 0;
             ASSERT_TRUE(other.execute(&n, &e)) << s(e);
             EXPECT_EQ(n, 1);
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 4);
         }},
        {"CommandTypes",
         [](DataSet& ds, const Backend& db) {
             QString e;
             qint64 count = 0;
             // With the table command type, the text is a bare table name with no parameters, and
             // opening reads all 3 rows and 4 columns.
             ASSERT_TRUE(ds.setCommandType(DataSet::CommandTable, &e));
             ASSERT_TRUE(ds.setCommandText(db.table(), &e));
             EXPECT_EQ(ds.paramCount(), 0);
             ASSERT_TRUE(ds.open(&e)) << s(e);
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 3);
             EXPECT_EQ(ds.fieldCount(), 4);
             ds.close();
             // An unknown type takes a bare name as a table and anything else as SQL.
             ASSERT_TRUE(ds.setCommandType(DataSet::CommandUnknown, &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             ASSERT_TRUE(ds.recordCount(&count, &e));
             EXPECT_EQ(count, 3);
             ds.close();
             ASSERT_TRUE(ds.setCommandText(QStringLiteral("SELECT name FROM %1 WHERE id = :id").arg(db.table()), &e));
             EXPECT_EQ(ds.paramCount(), 1);
             ASSERT_TRUE(ds.setParamByIndex(0, 3, &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(s(nameAt(ds)), "Cid");
             ds.close();
             ASSERT_TRUE(ds.setCommandType(DataSet::CommandTableDirect, &e));
             ASSERT_TRUE(ds.setCommandText(db.table(), &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             ds.close();
             // The File type is accepted as a setting but refused when opening. The unknown value
             // 6 is rejected and leaves the type at File.
             ASSERT_TRUE(ds.setCommandType(DataSet::CommandFile, &e));
             EXPECT_FALSE(ds.open(&e));
             EXPECT_EQ(s(e), "Saved record sets (command type File) are not supported");
             EXPECT_FALSE(ds.setCommandType(6, &e));
             EXPECT_EQ(s(e), "Unknown command type 6");
             EXPECT_EQ(ds.commandType(), DataSet::CommandFile);
             ASSERT_TRUE(ds.setCommandType(DataSet::CommandText, &e));
             // Empty command text is accepted when set; open and execute both refuse it
             // afterwards.
             ASSERT_TRUE(ds.setCommandText(QString(), &e));
             EXPECT_FALSE(ds.open(&e));
             EXPECT_EQ(s(e), "No command text");
             qint64 n = 0;
             EXPECT_FALSE(ds.execute(&n, &e));
             EXPECT_EQ(s(e), "No command text");
         }},
        {"OpenDataSetRefusesChanges",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT id FROM %1");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // While open, a different command text or type is refused with the open-dataset
             // message.
             EXPECT_FALSE(ds.setCommandText(QStringLiteral("SELECT 1"), &e));
             EXPECT_EQ(s(e), "Cannot perform this operation on an open dataset");
             EXPECT_FALSE(ds.setCommandType(DataSet::CommandTable, &e));
             EXPECT_EQ(s(e), "Cannot perform this operation on an open dataset");
             // No change is no refusal.
             EXPECT_TRUE(ds.setCommandType(DataSet::CommandText, &e)) << s(e);
             EXPECT_TRUE(ds.setCommandText(ds.commandText(), &e)) << s(e);
             EXPECT_EQ(ds.commandType(), DataSet::CommandText);
             EXPECT_TRUE(ds.active());
         }},
        {"OpenWantsRows",
         [](DataSet& ds, const Backend& db) {
             // Open needs a statement that returns rows. An UPDATE makes open fail and leaves the
             // data set inactive.
             setSql(ds, db, "UPDATE %1 SET score = 9 WHERE id = 1");
             QString e;
             EXPECT_FALSE(ds.open(&e));
             EXPECT_EQ(s(e), "CommandText does not return a result set");
             EXPECT_FALSE(ds.active());
         }},
        {"WideIntegersReadWhole",
         [](DataSet& ds, const Backend& db) {
             // Beyond 32 bits, and beyond the integers a double holds exactly.
             setSql(ds, db,
                    "SELECT 9007199254740993 AS big, 3000000000 AS mid, -3000000000 AS low, id FROM %1 WHERE id = :id");
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("id"), qlonglong(1), &e));
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it reads back exact
             // only if the driver never passes it through a double. 3000000000 and -3000000000 lie
             // outside the 32-bit range.
             EXPECT_EQ(field(ds, QStringLiteral("big")).toLongLong(), 9007199254740993LL);
             EXPECT_EQ(field(ds, QStringLiteral("mid")).toLongLong(), 3000000000LL);
             EXPECT_EQ(field(ds, QStringLiteral("low")).toLongLong(), -3000000000LL);
             EXPECT_EQ(field(ds, QStringLiteral("id")).toLongLong(), 1);
         }},
        {"DoublesKeepTheirDigits",
         [](DataSet& ds, const Backend& db) {
             // The sum is just above 0.3. The database's own comparison `score > 0.3` shows that
             // the full value was bound, even if the driver reads back fewer digits.
             const double written = 0.1 + 0.2;  // 0.30000000000000004
             setSql(ds, db, "UPDATE %1 SET score = :v WHERE id = 2");
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), written, &e));
             qint64 n = 0;
             ASSERT_TRUE(ds.execute(&n, &e)) << s(e);
             setSql(ds, db, "SELECT score, score > 0.3 AS beyond FROM %1 WHERE id = 2");
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // Written whole, whatever the reading keeps.
             EXPECT_TRUE(field(ds, QStringLiteral("beyond")).toBool());
             const QVariant read = field(ds, QStringLiteral("score"));
             EXPECT_EQ(read.typeId(), QMetaType::Double) << read.typeName();
             // Both values are printed to the driver's precision; for example, with 15 digits both
             // become "0.3". Exact equality is required only for a driver that reads back 17
             // digits.
             const int digits = db.doubleDigits();
             EXPECT_EQ(s(QString::number(read.toDouble(), 'g', digits)), s(QString::number(written, 'g', digits)));
             if (digits >= 17) {
                 EXPECT_EQ(read.toDouble(), written);
             }
         }},
        {"TextWithANulIsStoredWholeOrRefused",
         [](DataSet& ds, const Backend& db) {
             // Five characters with a NUL in the middle. A driver either stores all five or
             // refuses the value with the message checked below.
             const QString value = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
             setSql(ds, db, "UPDATE %1 SET note = :v WHERE id = 2");
             QString e;
             ASSERT_TRUE(ds.setParamByName(QStringLiteral("v"), value, &e));
             qint64 n = 0;
             const bool stored = ds.execute(&n, &e);
             setSql(ds, db, "SELECT note FROM %1 WHERE id = 2");
             // A separate error string keeps e holding the execute error for the refusal check.
             QString readError;
             ASSERT_TRUE(ds.open(&readError)) << s(readError);
             const QString note = field(ds, QStringLiteral("note")).toString();
             if (stored) {
                 EXPECT_EQ(n, 1);
                 EXPECT_EQ(note.size(), value.size());
                 EXPECT_TRUE(note == value) << s(note);
             } else {
                 EXPECT_EQ(s(e), "A parameter value cannot hold a NUL character");
                 // When the value is refused, Bob's note keeps its seeded value 'b'.
                 EXPECT_EQ(s(note), "b");
             }
         }},
        {"TrailingCommentIsNoStatement",
         [](DataSet& ds, const Backend& db) {
             // With and without parameters, a comment after the last ';' belongs to no statement.
             const char* const texts[] = {
                 "SELECT name FROM %1 WHERE id = 1; -- done",
                 "SELECT name FROM %1 WHERE id = 1; /* done */ ",
                 "SELECT name FROM %1 WHERE id = 1 -- done",
                 "SELECT name FROM %1 WHERE id = 1;\n-- done\n-- and done\n",
                 "SELECT name FROM %1 WHERE id = :id; -- done",
             };
             for (const char* text : texts) {
                 SCOPED_TRACE(text);
                 // Closes first because the previous pass leaves the data set open and new command
                 // text would be refused.
                 ds.close();
                 setSql(ds, db, text);
                 QString e;
                 // Only the last text has a parameter; it gets id 1, so every text selects Ann.
                 if (ds.paramCount()) {
                     ASSERT_TRUE(ds.setParamByIndex(0, 1, &e));
                 }
                 ASSERT_TRUE(ds.open(&e)) << s(e);
                 EXPECT_EQ(s(nameAt(ds)), "Ann");
             }
             ds.close();
             // A trailing comment after ';' on a row-changing statement still reports the 1
             // changed row.
             EXPECT_EQ(execute(ds, db, "UPDATE %1 SET note = 'x' WHERE id = 1; -- done"), 1);
         }},
        {"SqlErrorsLeaveTheDataSetUsable",
         [](DataSet& ds, const Backend& db) {
             QString e;
             // A misspelt keyword fails to open with a message containing "syntax error" in any
             // case, and the data set stays inactive.
             setSql(ds, db, "SELEC name FROM %1");
             EXPECT_FALSE(ds.open(&e));
             EXPECT_TRUE(e.contains(QStringLiteral("syntax error"), Qt::CaseInsensitive)) << s(e);
             EXPECT_FALSE(ds.active());
             setSql(ds, db, "SELECT name FROM %1_missing");
             EXPECT_FALSE(ds.open(&e));
             EXPECT_TRUE(e.contains(db.table() + QStringLiteral("_missing"))) << s(e);
             // Id 1 is already taken, so the insert fails. n stays 5 because a failed execute does
             // not write the count.
             qint64 n = 5;
             setSql(ds, db, "INSERT INTO %1 (id, name) VALUES (1, 'again')");  // a key that is taken
             EXPECT_FALSE(ds.execute(&n, &e));
             EXPECT_FALSE(e.isEmpty());
             EXPECT_EQ(n, 5);
             // After the three failures the same data set still opens and reads Ann.
             setSql(ds, db, "SELECT name FROM %1 WHERE id = 1");
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_EQ(s(nameAt(ds)), "Ann");
         }},
        {"ConnectionIsSharedPerThreadAndRemoved",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT id FROM %1");
             QString e;
             // No connection exists until the first open.
             EXPECT_TRUE(ds.connectionName().isEmpty());  // opened lazily
             ASSERT_TRUE(ds.open(&e)) << s(e);
             const QString name = ds.connectionName();
             ASSERT_FALSE(name.isEmpty());
             EXPECT_TRUE(QSqlDatabase::contains(name));
             DataSet twin;
             twin.setPathResolver(db.resolver());
             // A trailing ';' spells the connection string differently but names the same
             // database, and on the same thread the twin reuses the connection under the same
             // name.
             twin.setConnectionString(ds.connectionString() + QLatin1Char(';'));  // spelt otherwise, same database
             setSql(twin, db, "SELECT id FROM %1");
             ASSERT_TRUE(twin.open(&e)) << s(e);
             EXPECT_EQ(twin.connectionName(), name);
             // Closing keeps the connection for the next open.
             ds.close();
             EXPECT_EQ(ds.connectionName(), name);
             ds.disconnect();
             EXPECT_TRUE(ds.connectionName().isEmpty());
             EXPECT_TRUE(QSqlDatabase::contains(name));
             twin.disconnect();
             EXPECT_FALSE(QSqlDatabase::contains(name));
             // Used again, it connects again.
             ASSERT_TRUE(ds.open(&e)) << s(e);
             EXPECT_FALSE(ds.connectionName().isEmpty());
         }},
        {"ChangedConnectionStringReconnects",
         [](DataSet& ds, const Backend& db) {
             setSql(ds, db, "SELECT id FROM %1");
             QString e;
             ASSERT_TRUE(ds.open(&e)) << s(e);
             const QString name = ds.connectionName();
             // Setting the same string changes nothing and the data set stays open.
             ds.setConnectionString(ds.connectionString());  // no change: nothing happens
             EXPECT_TRUE(ds.active());
             // A different string closes the data set and drops its connection. Since it was the
             // only user, the QSqlDatabase entry is removed.
             ds.setConnectionString(QStringLiteral("Provider=Nowhere"));
             EXPECT_FALSE(ds.active());
             EXPECT_TRUE(ds.connectionName().isEmpty());
             EXPECT_FALSE(QSqlDatabase::contains(name));
             EXPECT_FALSE(ds.open(&e));
             // An unknown provider fails at open, not when the string is set.
             EXPECT_TRUE(e.startsWith(QStringLiteral("Unknown provider \"Nowhere\""))) << s(e);
             ds.setConnectionString(db.connectionString());
             ASSERT_TRUE(ds.open(&e)) << s(e);
             // Reconnecting to the backend's database gives a new connection name.
             EXPECT_NE(ds.connectionName(), name);
         }},
    };
}

// Runs the data set's command (open, then execute) while another thread cancels it once
// `running` (asked on that thread) says the statement is under way: each fails at once with a
// text `check` accepts, and the data set refuses statements until its cancel is reset.
inline void cancelsTheRunningCommand(DataSet& ds, const std::function<bool()>& running,
                                     const std::function<void(const QString&)>& check)
{
    // Runs twice, first with open and then with execute. The data set must be reset by resetCancel
    // at the end of each pass before the next statement can run.
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "open" : "execute");
        std::atomic<bool> seen{false};
        // Polls `running` every 5 ms for up to 60000 ms, then cancels whether or not the statement
        // was seen. The thread captures locals by reference, which stay valid because it is joined
        // before they go out of scope.
        std::thread stopper([&] {
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Records whether `running` turned true before the deadline; false means the cancel
            // was sent blind.
            seen = !deadline.hasExpired();
            ds.cancel();
        });
        QString e;
        qint64 n = 0;
        // Blocks on this thread until the statement finishes or the stopper's cancel ends it.
        const bool ok = rows ? ds.open(&e) : ds.execute(&n, &e);
        // Joining before the checks makes `seen` final and ensures the cancel has been issued.
        stopper.join();
        EXPECT_TRUE(seen.load()) << "the statement was never seen running";
        EXPECT_FALSE(ok);
        check(e);
        // A separate string keeps e holding the cancel error passed to `check`. Any statement
        // before resetCancel is refused with DataSet::CancelledMessage.
        QString refused;
        EXPECT_FALSE(ds.execute(&n, &refused));
        EXPECT_EQ(refused.toStdString(), DataSet::CancelledMessage);
        ds.resetCancel();
    }
}

}  // namespace dscases
