// Tests of connection strings: the classic syntax, writing back, the File Name rewrite, the driver
// each provider picks, and data-link files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/connectionstring.h"
#include "support/odbcconfig.h"

namespace {

// Converts to std::string so that failing EXPECT_EQ checks print the text itself; toStdString
// gives UTF-8, so non-ASCII names stay readable in the output.
std::string s(const QString& text)
{
    return text.toStdString();
}

// Renders each pair as [key]=[value] and joins them with single blanks, so the brackets show empty
// values and any blanks kept at either end. For example, "A=;B=2" gives "[A]=[] [B]=[2]", and an
// empty list gives "".
QString pairsText(const ConnectionPairs& pairs)
{
    QStringList parts;
    for (const ConnectionPair& p : pairs)
        parts << QLatin1Char('[') + p.key + QStringLiteral("]=[") + p.value + QLatin1Char(']');
    return parts.join(QLatin1Char(' '));
}

// One row of the parse table: either the expected pairs, or null pairs and a fragment the error
// text must hold.
struct ParseCase {
    const char* text;
    // An empty string here means parsing succeeds with no pairs, which is not the same as nullptr,
    // where parsing must fail.
    const char* pairs;  // "[key]=[value] ..." or, for a failure, nullptr
    const char* error;  // part of the error text
};

// The rows pin the syntax. Keys and unquoted values are trimmed, but keys keep their case. A value
// in double or single quotes may hold ';' and doubles its own quote to escape it. A braced ODBC
// value is kept with its braces, and '}}' does not close it. Empty segments are skipped, and only
// the first '=' splits key from value.
const ParseCase parseCases[] = {
    {"Provider=SQLite;Data Source=a.db", "[Provider]=[SQLite] [Data Source]=[a.db]", nullptr},
    {"  Provider = SQLite ;  Data Source =  a b.db  ;", "[Provider]=[SQLite] [Data Source]=[a b.db]", nullptr},
    {"data SOURCE=x", "[data SOURCE]=[x]", nullptr},
    {"Data Source=\"x;y.db\";Mode=Read", "[Data Source]=[x;y.db] [Mode]=[Read]", nullptr},
    {"Data Source=  ' padded ;' ; Mode=1", "[Data Source]=[ padded ;] [Mode]=[1]", nullptr},
    {"Password='it''s';User ID=\"say \"\"hi\"\"\"", "[Password]=[it's] [User ID]=[say \"hi\"]", nullptr},
    {"Password=\"it's\"", "[Password]=[it's]", nullptr},
    {"A=;B=2", "[A]=[] [B]=[2]", nullptr},
    {";;A=1;;", "[A]=[1]", nullptr},
    {"", "", nullptr},
    {"   ", "", nullptr},
    {"A=b=c", "[A]=[b=c]", nullptr},
    {"Extended Properties=\"DSN=x;UID=y\";Data Source=x", "[Extended Properties]=[DSN=x;UID=y] [Data Source]=[x]",
     nullptr},
    {"Driver={SQLite3 ODBC; Driver};Database=x", "[Driver]=[{SQLite3 ODBC; Driver}] [Database]=[x]", nullptr},
    {"PWD={a}}b;c}", "[PWD]=[{a}}b;c}]", nullptr},
    {"Name=a\"b", "[Name]=[a\"b]", nullptr},
    {"junk", nullptr, "\"junk\" has no \"=\""},
    {"A=1; junk ;B=2", nullptr, "\"junk\" has no \"=\""},
    {"=x", nullptr, "a value without a key"},
    {"A=1;  = x", nullptr, "a value without a key"},
    {"A=\"abc", nullptr, "the value of \"A\" has no closing \""},
    {"A='abc''", nullptr, "the value of \"A\" has no closing '"},
    {"A={abc", nullptr, "the value of \"A\" has no closing }"},
    {"A='x' y;B=1", nullptr, "text after the quoted value of \"A\""},
};

// Each row runs under SCOPED_TRACE, so a failure names its text. A failing parse must also begin
// its error with the fixed prefix.
TEST(ConnectionString, ParsesTheClassicSyntax)
{
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.text);
        ConnectionPairs pairs;
        QString error;
        const bool ok = connectionstring::parse(QString::fromUtf8(c.text), &pairs, &error);
        if (c.pairs) {
            // An ASSERT returns from the whole test, so the first bad row hides the rows after it;
            // the trace shows which row that was.
            ASSERT_TRUE(ok) << s(error);
            EXPECT_EQ(s(pairsText(pairs)), c.pairs);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid connection string: "))) << s(error);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << s(error);
        }
    }
}

// Lookups ignore case, and value takes the last pair with the key: "a=1" then "A=2" gives "2".
// indexOf counts in parse order, so "DATA source" is at index 1. A missing key gives -1 and an
// empty value.
TEST(ConnectionString, LooksKeysUpWithoutRegardToCaseLastOneWins)
{
    ConnectionPairs pairs;
    ASSERT_TRUE(connectionstring::parse(QStringLiteral("a=1;DATA source=x;A=2"), &pairs));
    EXPECT_EQ(s(connectionstring::value(pairs, u"A")), "2");
    EXPECT_EQ(s(connectionstring::value(pairs, u"Data Source")), "x");
    EXPECT_EQ(connectionstring::indexOf(pairs, u"data source"), 1);
    EXPECT_EQ(connectionstring::indexOf(pairs, u"Missing"), -1);
    EXPECT_TRUE(connectionstring::value(pairs, u"Missing").isEmpty());
}

// Rows show when quoteValue wraps a value: a ';', a blank at either end, or a leading quote or
// brace. A value holding '"' but no '\'' gets single quotes. One holding both gets double quotes,
// with each '"' doubled. "a=b" stays bare, since only the first '=' splits.
TEST(ConnectionString, WriterQuotesWhatNeedsItAndReadsBackTheSame)
{
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "plain"},           {"", ""},
        {"a;b", "\"a;b\""},           {" lead", "\" lead\""},
        {"trail ", "\"trail \""},     {"\"hi\"", "'\"hi\"'"},
        {"'single'", "\"'single'\""}, {"it's \"x\";", "\"it's \"\"x\"\";\""},
        {"{brace", "\"{brace\""},     {"a=b", "a=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(s(connectionstring::quoteValue(value)), c.written);
        // Each value is written between two pairs and parsed again. It must come back unchanged,
        // and "Next" must still read "1", which shows the quoting did not swallow the separator.
        const QString text = connectionstring::write(
            {{QStringLiteral("Key"), value, {}, 0, 0}, {QStringLiteral("Next"), QStringLiteral("1"), {}, 0, 0}});
        ConnectionPairs back;
        ASSERT_TRUE(connectionstring::parse(text, &back)) << s(text);
        ASSERT_EQ(back.size(), 2);
        EXPECT_EQ(s(back[0].value), c.value);
        EXPECT_EQ(s(back[1].value), "1");
    }
    // A braced ODBC value is written as it was read.
    ConnectionPairs pairs;
    // Braces are kept on reading, so writing gives back the same text, spaces inside the braces
    // included.
    ASSERT_TRUE(connectionstring::parse(QStringLiteral("Driver={A; B};X=1"), &pairs));
    EXPECT_EQ(s(connectionstring::write(pairs)), "Driver={A; B};X=1");
}

// Resolves names for the tests. A name beginning with '/' or holding ':' (as in C:\links\db.udl)
// is kept. Any other gets "/flows/" in front, so "a.db" becomes "/flows/a.db".
QString flowFolder(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':'))) return name;
    return QStringLiteral("/flows/") + name;
}

// Only the value of a key equal, ignoring case, to "File Name" changes; the rest of the text stays
// as written, spacing included. The value is trimmed (" db.udl " becomes "/flows/db.udl") and
// keeps its quote style. Every such key is rewritten, and text that does not parse is returned
// unchanged.
TEST(ConnectionString, RewritesOnlyTheFileNameKey)
{
    const struct {
        const char* text;
        const char* rewritten;
    } cases[] = {
        {"File Name=db.udl", "File Name=/flows/db.udl"},
        {"FILE NAME=db.udl;Persist Security Info=False", "FILE NAME=/flows/db.udl;Persist Security Info=False"},
        {"Provider=X;file name= db.udl ;Mode=Read", "Provider=X;file name=/flows/db.udl;Mode=Read"},
        {"Mode=Read;  File name =db.udl", "Mode=Read;  File name =/flows/db.udl"},
        {"File Name=/abs/db.udl;A=1", "File Name=/abs/db.udl;A=1"},
        {"File Name=C:\\links\\db.udl", "File Name=C:\\links\\db.udl"},
        // A value that holds the words is not the key.
        {"Data Source=\"FILE NAME=x.db\";Mode=1", "Data Source=\"FILE NAME=x.db\";Mode=1"},
        {"Data Source=my file name=x.db", "Data Source=my file name=x.db"},
        {"Password=\"a;File Name=b\";File Name='my;db.udl';X=1",
         "Password=\"a;File Name=b\";File Name='/flows/my;db.udl';X=1"},
        {"File Name=\"it\"\"s.udl\"", "File Name=\"/flows/it\"\"s.udl\""},
        {"File Name=a;b=1;file name=c", "File Name=/flows/a;b=1;file name=/flows/c"},
        {"FileName=db.udl", "FileName=db.udl"},
        {"Provider=SQLite;Data Source=a.db", "Provider=SQLite;Data Source=a.db"},
        // Texts that do not parse are left to fail where they are used.
        {"Provider=SQLite;FILE NAME", "Provider=SQLite;FILE NAME"},
        {"File Name=\"db.udl", "File Name=\"db.udl"},
        {"", ""},
    };
    // Each row passes flowFolder as the resolver. The result must match exactly, so a shift in
    // spacing or quoting fails the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s(connectionstring::rewriteFileName(QString::fromUtf8(c.text), flowFolder)), c.rewritten);
    }
    // A path that would end the value is quoted.
    EXPECT_EQ(s(connectionstring::rewriteFileName(QStringLiteral("File Name=db.udl;A=1"),
                                                  [](const QString& n) { return QStringLiteral("/a;b/") + n; })),
              "File Name=\"/a;b/db.udl\";A=1");
}

// One row of the resolve table: a nullptr target means resolve must fail with an error containing
// the fragment.
struct TargetCase {
    const char* text;
    const char* target;  // driver|database|host|port|user|password|options, or nullptr
    const char* error;
};

// Joins the seven fields with '|' in a fixed order, so one string compares the whole target. A
// port of -1 means none was given, as the rows show.
QString targetText(const ConnectionTarget& t)
{
    return QStringList{t.driver,   t.databaseName, t.hostName,      QString::number(t.port),
                       t.userName, t.password,     t.connectOptions}
        .join(QLatin1Char('|'));
}

// The rows show the rules. Without Provider, SQLite is used, and a relative Data Source goes
// through the resolver, with '\' turned into '/'. PostgreSQL gets connect_timeout=15 unless a
// timeout is given. For ODBC the connection text lands in databaseName, DSN value first. A ';' in
// a value puts it in braces. A SQLite3 driver gets BigInt=1 unless the text gives BigInt, and
// Timeout is always written as 100.
const TargetCase targetCases[] = {
    {"Data Source=a.db", "QSQLITE|/flows/a.db||-1|||", nullptr},
    {"Provider=sqlite;Data Source=/abs/a.db", "QSQLITE|/abs/a.db||-1|||", nullptr},
    {"Provider=SQLite;Data Source=sub\\a.db", "QSQLITE|/flows/sub/a.db||-1|||", nullptr},
    {"Provider=SQLite", nullptr, "names no database file"},
    {"", nullptr, "names no database file"},
    {"Provider=PostgreSQL;Server=h;Port=5433;Database=d;User ID=u;Password=\"p;w\"",
     "QPSQL|d|h|5433|u|p;w|connect_timeout=15", nullptr},
    {"provider=postgresql;Data Source=h;Initial Catalog=d;Connect Timeout=3", "QPSQL|d|h|-1|||connect_timeout=3",
     nullptr},
    {"Provider=PostgreSQL;Data Source=h;Port=abc", nullptr, "Port \"abc\" is not a port number"},
    {"Provider=PostgreSQL;Data Source=h;Port=70000", nullptr, "Port \"70000\" is not a port number"},
    {"Provider=PostgreSQL;Connect Timeout=soon", nullptr, "Connect Timeout \"soon\""},
    // The client library's own keys reach it, quoted its way; Host= and its synonyms name the server.
    {"Provider=PostgreSQL;Host=h;dbname=d;user=u;SSLMode=require;application_name=it's a\\b",
     "QPSQL|d|h|-1|u||connect_timeout=15;sslmode='require';application_name='it\\'s a\\\\b'", nullptr},
    {"Provider=PostgreSQL;Host=h;Persist Security Info=False;connect_timeout=4;sslmode=a;sslmode=disable",
     "QPSQL||h|-1|||connect_timeout=4;sslmode='disable'", nullptr},
    {"Provider=PostgreSQL;Server=h;Data Source=g", "QPSQL||g|-1|||connect_timeout=15", nullptr},
    {"Provider=PostgreSQL;Server=h;host=g", nullptr, "Server and host both name the server: give one of them"},
    {"Provider=PostgreSQL;Host=h;Data Source=h", nullptr,
     "Host and Data Source both name the server: give one of them"},
    {"Provider=PostgreSQL;Host=h;SSL Mode=require", nullptr, "\"SSL Mode\" is not a key PostgreSQL knows"},
    {"Provider=PostgreSQL;Host=h;options=\"-c a=1;b\"", nullptr, "the value of \"options\" cannot hold a ';'"},
    {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=mydsn;User ID=u;Password=p",
     "QODBC|mydsn;Persist Security Info=False;UID=u;PWD=p||-1|||", nullptr},
    // The SQLite driver is asked for 64-bit integers and waits for locks in short slices.
    {"Provider=ODBC;Driver={SQLite3};Database=/x.db",
     "QODBC|Driver={SQLite3};Database=/x.db;BigInt=1;Timeout=100||-1|||", nullptr},
    {"Provider=ODBC;Driver=SQLite3;Database=/x.db;bigint=0;TIMEOUT=30000",
     "QODBC|Driver=SQLite3;Database=/x.db;bigint=0;Timeout=100||-1|||", nullptr},
    {"Provider=ODBC;Driver=SQLite3;Database=/x.db;Timeout=soon", nullptr,
     "Timeout \"soon\" is not a number of milliseconds"},
    {"Provider=ODBC;DSN=x;Timeout=5", "QODBC|x;Timeout=5||-1|||", nullptr},
    {"Provider=MSDASQL;Extended Properties=\"DSN=x;UID=y\";Data Source=x", "QODBC|x;UID=y||-1|||", nullptr},
    {"Provider=ODBC;UID=u;FILEDSN=/etc/a.dsn", "QODBC|/etc/a.dsn;UID=u||-1|||", nullptr},
    {"Provider=ODBC;DSN=x;PWD=\"a;b\"", "QODBC|x;PWD={a;b}||-1|||", nullptr},
    {"Provider=ODBC;UID=u", nullptr, "needs a DSN, FILEDSN or DRIVER key"},
    {"Provider=ODBC;DSN=my.dsnthing", nullptr, "needs a FILEDSN key"},
    {"Provider=SQLOLEDB.1;Data Source=x", nullptr,
     "Unknown provider \"SQLOLEDB.1\": the providers are SQLite, PostgreSQL, MSDASQL and ODBC"},
    {"Provider=Oracle", nullptr, "Unknown provider \"Oracle\""},
    {"Provider=SQLite;Data Source", nullptr, "Invalid connection string"},
};

// Unlike the parse test, failures here check only the fragment, since errors come from several
// stages, from parsing to provider checks.
TEST(ConnectionString, ChoosesTheDriverByProvider)
{
    for (const TargetCase& c : targetCases) {
        SCOPED_TRACE(c.text);
        ConnectionTarget target;
        QString error;
        const bool ok = connectionstring::resolve(QString::fromUtf8(c.text), flowFolder, &target, &error);
        if (c.target) {
            ASSERT_TRUE(ok) << s(error);
            EXPECT_EQ(s(targetText(target)), c.target);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << s(error);
        }
    }
}

// The SQLite ODBC driver's lock wait (its Timeout, 100 s when not given) is the data set's to
// wait, so a stop can end it.
TEST(ConnectionString, SqliteOdbcLockWaitIsTheDataSets)
{
    // The expected wait is lockWaitMs. It takes the string's Timeout, or 100000 for a SQLite ODBC
    // driver given none, and is -1 for any other target.
    const struct {
        const char* text;
        int wait;
    } cases[] = {
        {"Provider=ODBC;Driver=SQLite3;Database=/x.db", 100000},
        {"Provider=ODBC;Driver={SQLite3 ODBC Driver};Database=/x.db;timeout=2500", 2500},
        {"Provider=ODBC;DSN=x", -1},
        {"Data Source=a.db", -1},
    };
    // A null error pointer is passed, since every row here must resolve.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectionTarget t;
        ASSERT_TRUE(connectionstring::resolve(QString::fromUtf8(c.text), flowFolder, &t, nullptr));
        EXPECT_EQ(t.lockWaitMs, c.wait);
    }
}

// A string that names only a data source gets what one that names the driver gets, from the
// data source's driver, recognised by its library whatever it is registered as; the settings the
// string leaves out may come from the data source.
TEST(ConnectionString, SqliteOdbcThroughADataSourceName)
{
    // The static local makes install run once per process, even if the test repeats. The test is
    // skipped when no SQLite driver library is found or ODBCSYSINI is unset.
    static const bool configured = odbcconfig::install();
    if (!configured || odbcconfig::sqliteLibrary().isEmpty() || qEnvironmentVariableIsEmpty("ODBCSYSINI"))
        GTEST_SKIP() << "no SQLite3 ODBC driver registered (package libsqliteodbc)";
    // csPlain has no settings of its own, csOwn sets Timeout and BigInt, and csBad holds a Timeout
    // that is not a number.
    ASSERT_TRUE(odbcconfig::addDataSource(QStringLiteral("csPlain"), QStringLiteral("/x.db")));
    ASSERT_TRUE(odbcconfig::addDataSource(QStringLiteral("csOwn"), QStringLiteral("/x.db"),
                                          QStringLiteral("Timeout=2500\nBigInt=0\n")));
    ASSERT_TRUE(
        odbcconfig::addDataSource(QStringLiteral("csBad"), QStringLiteral("/x.db"), QStringLiteral("Timeout=soon\n")));
    // Appends a raw section whose Driver is a library other than SQLite's. Its Timeout must be
    // ignored, since the driver is not recognised.
    QFile other(odbcconfig::dataSourceFile());
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write("\n[csOther]\nDriver=/usr/lib/libnothing.so\nTimeout=2500\n");
    other.close();
    // The wait column is lockWaitMs. It takes the string's Timeout first, then the data source's,
    // then 100000, while the written Timeout stays 100. csOwn's BigInt=0 is why no BigInt is added
    // for it.
    const struct {
        const char* text;
        const char* target;  // null: refused with `error`
        int wait;
        const char* error;
    } cases[] = {
        {"Provider=ODBC;DSN=csPlain", "QODBC|csPlain;BigInt=1;Timeout=100||-1|||", 100000, nullptr},
        {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=csPlain",
         "QODBC|csPlain;Persist Security Info=False;BigInt=1;Timeout=100||-1|||", 100000, nullptr},
        {"Provider=ODBC;DSN={csPlain};Timeout=700", "QODBC|{csPlain};BigInt=1;Timeout=100||-1|||", 700, nullptr},
        // The data source's own settings hold where the string has none.
        {"Provider=ODBC;DSN=csOwn", "QODBC|csOwn;Timeout=100||-1|||", 2500, nullptr},
        {"Provider=ODBC;DSN=csOwn;BigInt=1", "QODBC|csOwn;BigInt=1;Timeout=100||-1|||", 2500, nullptr},
        {"Provider=ODBC;DSN=csBad", nullptr, -1, "Timeout \"soon\" is not a number of milliseconds"},
        // The driver reads the data source's settings also when the string names the driver.
        {"Provider=ODBC;Driver=SQLite3;DSN=csOwn", "QODBC|Driver=SQLite3;DSN=csOwn;Timeout=100||-1|||", 2500, nullptr},
        // A driver registered under a name that does not say it is SQLite's.
        {"Provider=ODBC;Driver={Lite};Database=/x.db", "QODBC|Driver={Lite};Database=/x.db;BigInt=1;Timeout=100||-1|||",
         100000, nullptr},
        // Other drivers and unknown data sources are left as they are.
        {"Provider=ODBC;DSN=csOther", "QODBC|csOther||-1|||", -1, nullptr},
        {"Provider=ODBC;DSN=csNowhere", "QODBC|csNowhere||-1|||", -1, nullptr},
        {"Provider=ODBC;DSN=", "QODBC|||-1|||", -1, nullptr},
    };
    // Refused rows check the error and move on with continue, so the success checks below never
    // see a null target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectionTarget target;
        QString error;
        const bool ok = connectionstring::resolve(QString::fromUtf8(c.text), flowFolder, &target, &error);
        if (!c.target) {
            ASSERT_FALSE(ok);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << s(error);
            continue;
        }
        ASSERT_TRUE(ok) << s(error);
        EXPECT_EQ(s(targetText(target)), c.target);
        EXPECT_EQ(target.lockWaitMs, c.wait);
    }
}

// Keys compare the resolved targets, not the text. "a.db" through flowFolder equals "/flows/a.db"
// despite the other key case and the trailing ';'.
TEST(ConnectionString, EqualTargetsShareAKey)
{
    ConnectionTarget a, b, c;
    ASSERT_TRUE(connectionstring::resolve(QStringLiteral("Data Source=a.db"), flowFolder, &a, nullptr));
    ASSERT_TRUE(
        connectionstring::resolve(QStringLiteral("Provider=SQLite;data source=/flows/a.db;"), flowFolder, &b, nullptr));
    ASSERT_TRUE(connectionstring::resolve(QStringLiteral("Data Source=b.db"), flowFolder, &c, nullptr));
    EXPECT_EQ(a.key(), b.key());
    EXPECT_NE(a.key(), c.key());
}

// Each test gets a fresh temporary directory, removed when the fixture is destroyed, so files
// never leak between tests.
class DataLinkFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // Relative names go into the temporary directory, and absolute ones are kept. The lambda
    // captures this, so it must not outlive the fixture.
    PathResolver resolver() const
    {
        return [this](const QString& name) { return QDir::isRelativePath(name) ? dir.filePath(name) : name; };
    }
    // An ASSERT inside a void helper returns only from the helper, so a failed open still lets the
    // test go on. The QFile destructor closes and flushes the file.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes little-endian UTF-16 behind the FF FE byte-order mark, low byte first. For example,
    // 'A' becomes 41 00, and a surrogate pair is written as its two code units.
    static QByteArray utf16(const QString& text)
    {
        QByteArray bytes("\xFF\xFE", 2);
        for (QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes;
    }
    // Builds the data link layout with CRLF line ends: a section header, a comment line, then the
    // connection string on the third line.
    static QString classic(const QString& connection)
    {
        return QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + connection +
               QStringLiteral("\r\n");
    }
};

// The same text is stored four ways: UTF-16LE with a mark, UTF-8 with a mark, plain UTF-8, and
// UTF-16LE with no mark. All four must give back the connection without its trailing CRLF. The
// Chinese file name checks that decoding is right, not just that bytes pass through.
TEST_F(DataLinkFile, ReadsUtf16AndUtf8Files)
{
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=数据.db");
    write(QStringLiteral("wide.udl"), utf16(classic(connection)));
    write(QStringLiteral("bom8.udl"), QByteArray("\xEF\xBB\xBF") + classic(connection).toUtf8());
    write(QStringLiteral("plain.udl"), classic(connection).toUtf8());
    QByteArray noBom = utf16(classic(connection));
    // Drops the two mark bytes, so the UTF-16 text must be recognised without them.
    noBom.remove(0, 2);
    write(QStringLiteral("nobom.udl"), noBom);
    for (const char* name : {"wide.udl", "bom8.udl", "plain.udl", "nobom.udl"}) {
        SCOPED_TRACE(name);
        QString read, error;
        ASSERT_TRUE(connectionstring::readDataLinkFile(path(QString::fromLatin1(name)), &read, &error)) << s(error);
        EXPECT_EQ(read, connection);
    }
}

TEST_F(DataLinkFile, NamedByFileNameItGivesTheConnection)
{
    // The link names data.db by a relative name, so the expected path shows the inner name went
    // through the same resolver.
    write(QStringLiteral("link.udl"), utf16(classic(QStringLiteral("Provider=SQLite;Data Source=data.db;Mode=Read"))));
    ConnectionTarget target;
    QString error;
    ASSERT_TRUE(connectionstring::resolve(QStringLiteral("File Name=link.udl"), resolver(), &target, &error))
        << s(error);
    EXPECT_EQ(target.driver, QStringLiteral("QSQLITE"));
    // The database file named inside is resolved like the link itself.
    EXPECT_EQ(target.databaseName, path(QStringLiteral("data.db")));
    // Keys of the string itself go over those of the file.
    ASSERT_TRUE(connectionstring::resolve(QStringLiteral("file name=link.udl;Data Source=other.db"), resolver(),
                                          &target, &error))
        << s(error);
    // Data Source in the string overrides the one read from the link file.
    EXPECT_EQ(target.databaseName, path(QStringLiteral("other.db")));
}

TEST_F(DataLinkFile, FailuresNameTheFile)
{
    // The rows show that each failure names the file involved. A link whose only connection is
    // another File Name is refused. A parse error inside a link is tagged with its path. An empty
    // File Name and "." (the directory itself, reported as not found) are refused too.
    write(QStringLiteral("empty.udl"), utf16(QStringLiteral("[oledb]\r\n; nothing here\r\n\r\n")));
    write(QStringLiteral("nested.udl"), utf16(classic(QStringLiteral("File Name=empty.udl"))));
    write(QStringLiteral("bad.udl"), utf16(classic(QStringLiteral("Provider=SQLite;Data Source"))));
    // C3 followed by 28 is not valid UTF-8, and there is no UTF-16 mark, so the file must be
    // refused as not text.
    write(QStringLiteral("binary.udl"), QByteArray("\xC3\x28\xA0\xA1 not text"));
    const struct {
        const char* text;
        QString error;
    } cases[] = {
        {"File Name=missing.udl", QStringLiteral("Data link file not found: ") + path(QStringLiteral("missing.udl"))},
        {"File Name=empty.udl",
         QStringLiteral("Data link file holds no connection string: ") + path(QStringLiteral("empty.udl"))},
        {"File Name=nested.udl",
         QStringLiteral("Data link file %1 names another data link file").arg(path(QStringLiteral("nested.udl")))},
        {"File Name=bad.udl", QStringLiteral("(in data link file %1)").arg(path(QStringLiteral("bad.udl")))},
        {"File Name=binary.udl", QStringLiteral("it is not UTF-16 or UTF-8 text")},
        {"File Name=", QStringLiteral("File Name is empty")},
        {"File Name=.", QStringLiteral("Data link file not found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectionTarget target;
        QString error;
        // Every row must fail to resolve; the check needs only a fragment of the error, so the
        // wording around it may differ.
        ASSERT_FALSE(connectionstring::resolve(QString::fromUtf8(c.text), resolver(), &target, &error));
        EXPECT_TRUE(error.contains(c.error)) << s(error);
    }
}

}  // namespace
