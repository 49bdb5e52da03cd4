// Tests of the file and process statements: text file appends, INI file reads and writes, and
// Execute with its waits, time-outs, stops and command lines that never reach a shell.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/flow.h"
#include "engine/statements/files.h"
#include "engine/texts.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "support/printers.h"
#include "support/processes.h"
#include "support/valueprinter.h"

// Lets gtest show a QByteArray in a failed expectation as its bytes within quotes, so the expected
// and actual file contents can be compared by eye.
static void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

// Short helper that decodes UTF-8 literals, such as the Chinese texts and messages below, into
// QString; ASCII text passes through unchanged.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Collects what one DoIt pass gives back: the returned code and the result and error strings it
// filled in.
struct Outcome {
    int code = -1;
    QString result;
    QString error;
};

// Switches the interface language for one test and back to English afterwards.
struct Language {
    // The destructor sets English again even when an ASSERT leaves the test early, so a failed
    // Chinese test cannot change the language for the tests after it.
    explicit Language(bool chinese) { setTextLanguage(chinese); }
    ~Language() { setTextLanguage(false); }
};

// A flow whose file lies in DIR/flows, so that relative names land there.
class FileStatements : public ::testing::Test {
protected:
    // A failed ASSERT here stops the test before its body runs. Only the folders are made; the
    // flow file itself is not created, so a test that needs it on disk writes it with put.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("flows/data"));
        flow.FileName = path("flows/main.svx");
    }

    // Joins with '/', so an argument such as "flows/data/log.txt" names a file inside the
    // temporary folder on this platform.
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

    // The fixture owns every variable in vars, so the pointer it returns stays valid for
    // statements that link to it until the test ends. The variable is added to the flow before its
    // value is set. With no value given it is empty, which the failure tests use as a missing
    // operand.
    IVRVariant* var(const QString& name, const Value& value = Value())
    {
        auto v = std::make_unique<IVRVariant>(&flow);
        v->Name = name;
        flow.AddVariant(v.get());
        v->setValue(value);
        vars.push_back(std::move(v));
        return vars.back().get();
    }

    // Each pass gets a fresh ExecContext; a null stop pointer means no stop can be requested
    // during the pass.
    Outcome run(TIVRBase& s, const std::atomic<bool>* stop = nullptr)
    {
        ExecContext ctx;
        ctx.flow = &flow;
        ctx.stop = stop;
        Outcome o;
        o.code = s.DoIt(ctx, o.result, o.error);
        return o;
    }

    // Returns nullopt when the file cannot be opened, so a case can tell a missing file from an
    // empty one.
    static std::optional<QByteArray> contents(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    }
    // The ASSERT in this void helper only returns from put; the calling test goes on and fails
    // later on the contents.
    static void put(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Checks the code, that the result string is the flow's result name for that same code, and
    // the error text; on success the error must be empty.
    static void expectCode(const Outcome& o, int code, const QString& error)
    {
        EXPECT_EQ(o.code, code);
        EXPECT_EQ(o.result, TIVRFlow::ResultName(unsigned(code)));
        EXPECT_EQ(o.error, error);
    }
    static void expectSuccess(const Outcome& o) { expectCode(o, 0, QString()); }
    // A missing operand is expected to give code 1 together with the flow's message number 8.
    static void expectNotEnoughParam(const Outcome& o) { expectCode(o, 1, TIVRFlow::ResultMessage(8)); }

    QTemporaryDir dir;
    TIVRFlow flow{nullptr, QString(), true};
    std::vector<std::unique_ptr<IVRVariant>> vars;
};

// ---- IVRTextFile ----

struct TextCase {
    const char* name;  // the FileName text; "$DIR" stands for the temporary folder
    Value text;
    // When true, CR LF follows the text, as the expected bytes of the cases show.
    bool writeLine;
    std::optional<QByteArray> before;  // the file's bytes before; nullopt: missing
    const char* lands;                 // where the file is, relative to the temporary folder
    QByteArray after;
};

// Each case removes the target and optionally seeds it, then appends once. The cases pin down the
// rules: "a\r\n" plus "b" without a line end gives "a\r\nb"; a file lacking a final line end does
// not get one before the new text; empty text without a line end leaves "kept" as it was, but
// still creates an empty file when none existed; numbers are written as their text; backslashes
// and a leading backslash still resolve inside flows.
TEST_F(FileStatements, TextFileAppendsAtTheEnd)
{
    const TextCase cases[] = {
        {"out.txt", Value("hello"), true, std::nullopt, "flows/out.txt", "hello\r\n"},
        {"out.txt", Value(""), true, std::nullopt, "flows/out.txt", "\r\n"},
        {"out.txt", Value(), false, std::nullopt, "flows/out.txt", ""},
        {"out.txt", Value("b"), false, QByteArray("a\r\n"), "flows/out.txt", "a\r\nb"},
        {"out.txt", Value("c"), true, QByteArray("no line end"), "flows/out.txt", "no line endc\r\n"},
        {"out.txt", Value(""), false, QByteArray("kept"), "flows/out.txt", "kept"},
        {"out.txt", Value(42), true, std::nullopt, "flows/out.txt", "42\r\n"},
        {"out.txt", Value(1.5), false, std::nullopt, "flows/out.txt", "1.5"},
        {"out.txt", Value(u("中文")), true, std::nullopt, "flows/out.txt", "\xD6\xD0\xCE\xC4\r\n"},
        {"data\\log.txt", Value("x"), true, std::nullopt, "flows/data/log.txt", "x\r\n"},
        {"data/log.txt", Value("x"), true, std::nullopt, "flows/data/log.txt", "x\r\n"},
        {"\\top.txt", Value("x"), true, std::nullopt, "flows/top.txt", "x\r\n"},
        {"$DIR/abs.txt", Value("x"), true, std::nullopt, "abs.txt", "x\r\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(c.lands);
        // Without the removal, cases that share out.txt would append to the previous case's bytes.
        QFile::remove(target);
        if (c.before) put(target, *c.before);

        IVRTextFile s(&flow);
        // Only the name text is rewritten; "$DIR" becomes the absolute temporary folder so the
        // last case checks an absolute name is used as it stands.
        s.link.constant = Value(QString(c.name).replace("$DIR", dir.path()));
        s.WriteText.constant = c.text;
        s.WriteLine = c.writeLine;
        expectCode(run(s), 0, QString());
        EXPECT_EQ(contents(target), c.after);
    }
}

// Both operands are read from their variables on every pass: the second pass appends "second" to
// the same file, and after the name changes the next pass writes to other.txt only.
TEST_F(FileStatements, TextFileTakesItsOperandsFromVariables)
{
    IVRVariant* name = var("Name", Value("calls.txt"));
    IVRVariant* text = var("Text", Value("first"));
    IVRTextFile s(&flow);
    s.link.LinkTo(name);
    s.WriteText.LinkTo(text);
    expectSuccess(run(s));
    text->setValue(Value("second"));
    expectCode(run(s), 0, QString());
    EXPECT_EQ(contents(path("flows/calls.txt")), QByteArray("first\r\nsecond\r\n"));

    // The name is read afresh each time.
    name->setValue(Value("other.txt"));
    expectSuccess(run(s));
    EXPECT_EQ(contents(path("flows/other.txt")), QByteArray("second\r\n"));
}

// An unset name constant and a name linked to an empty variable both count as a missing operand.
TEST_F(FileStatements, TextFileFailures)
{
    IVRTextFile s(&flow);
    s.WriteText.constant = Value("x");
    expectNotEnoughParam(run(s));
    s.link.LinkTo(var("Empty"));
    expectNotEnoughParam(run(s));

    s.link.Unlink();
    s.link.constant = Value("missing\\x.txt");
    const QString target = path("flows/missing/x.txt");
    // The error holds the full resolved path and the system's text, and the missing folder is not
    // created.
    expectCode(run(s), 1, u("Cannot open file \"%1\". No such file or directory").arg(target));
    EXPECT_FALSE(QFileInfo::exists(target));

    // A folder in place of the file.
    s.link.constant = Value("data");
    Outcome o = run(s);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.result, "returnFAILED");
    EXPECT_TRUE(o.error.startsWith(u("Cannot open file \"%1\". ").arg(path("flows/data")))) << o.error.toStdString();

    // The language stays Chinese until this object leaves scope at the end of the test.
    Language chinese(true);
    s.link.constant = Value("missing\\x.txt");
    o = run(s);
    expectCode(o, 1, u("无法打开文件“%1”。没有那个文件或目录").arg(target));
    // expectCode already checked the result against ResultName(1), so this shows the result name
    // follows the language too.
    EXPECT_NE(o.result, "returnFAILED");  // the Chinese result name
    s.link.constant = Value();
    expectNotEnoughParam(run(s));
}

// Twelve threads each append 150 lines through their own statement to one shared file, all sharing
// one flow. 12 × 150 = 1800 lines, so splitting on '\n' must give 1801 pieces, the last one empty
// after the final line end.
TEST_F(FileStatements, ConcurrentAppendsKeepEveryLine)
{
    constexpr int kThreads = 12;
    constexpr int kLines = 150;
    std::vector<std::unique_ptr<IVRTextFile>> statements;
    for (int t = 0; t < kThreads; ++t) {
        auto s = std::make_unique<IVRTextFile>(&flow);
        s->link.constant = Value("data\\shared.log");
        statements.push_back(std::move(s));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IVRTextFile& s = *statements[t];
            for (int i = 0; i < kLines; ++i) {
                // Each thread owns its statement, as each channel owns its flow.
                s.WriteText.constant = Value(u("thread %1 line %2 ").arg(t).arg(i) + QString(40, u'x'));
                ExecContext ctx;
                ctx.flow = &flow;
                QString result, error;
                if (s.DoIt(ctx, result, error) != 0) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);

    // value_or turns a missing file into no lines, which then fails the size assertion instead of
    // throwing.
    const QList<QByteArray> lines = contents(path("flows/data/shared.log")).value_or(QByteArray()).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].endsWith('\r')) << i;
        // chopped(1) removes the '\r'. Since there are exactly 1800 lines and all 1800 distinct
        // expected texts must be found, each line appears exactly once.
        seen.insert(lines[i].chopped(1));
    }
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(seen.contains((u("thread %1 line %2 ").arg(t).arg(i) + QString(40, u'x')).toLatin1()));
}

// ---- IVRInitFile ----

struct IniReadCase {
    const char* what;
    std::optional<QByteArray> file;  // nullopt: missing
    // defaultValue is what the read is expected to store when the file, section or key is absent;
    // stored is the value expected in the target.
    Value section, key, defaultValue;
    Value stored;
};

// The cases show the reading rules: section and key match regardless of case and surrounding
// blanks, and values are trimmed; quotes are removed but the blanks inside them are kept; a key
// present with an empty value gives "" rather than the default; a numeric default 5 arrives as the
// string "5"; numeric section and key match their text; a 1000-character value is not cut short.
TEST_F(FileStatements, InitFileReads)
{
    const QString longValue(1000, u'v');
    const IniReadCase cases[] = {
        {"key", QByteArray("[S]\r\nK=v\r\n"), Value("S"), Value("K"), Value("d"), Value("v")},
        {"case and blanks", QByteArray("[ Sect ]\r\n key = some value \r\n"), Value("SECT"), Value("KEY"), Value(),
         Value("some value")},
        {"quotes", QByteArray("[S]\r\nK=\" padded \"\r\n"), Value("S"), Value("K"), Value(), Value(" padded ")},
        {"empty value is no default", QByteArray("[S]\r\nK=\r\n"), Value("S"), Value("K"), Value("d"), Value("")},
        {"missing key", QByteArray("[S]\r\nK=v\r\n"), Value("S"), Value("L"), Value("d"), Value("d")},
        {"missing section", QByteArray("[S]\r\nK=v\r\n"), Value("T"), Value("K"), Value("d"), Value("d")},
        {"missing file", std::nullopt, Value("S"), Value("K"), Value("d"), Value("d")},
        {"numeric default arrives as a string", std::nullopt, Value("S"), Value("K"), Value(5), Value("5")},
        {"empty default", std::nullopt, Value("S"), Value("K"), Value(), Value("")},
        {"numeric section and key", QByteArray("[1]\r\n2=three\r\n"), Value(1), Value(2), Value(), Value("three")},
        {"GBK", QByteArray("[S]\r\nK=\xD6\xD0\xCE\xC4\r\n"), Value("S"), Value("K"), Value(), Value(u("中文"))},
        {"long value is read whole", QByteArray("[S]\r\nK=") + longValue.toLatin1() + "\r\n", Value("S"), Value("K"),
         Value(), Value(longValue)},
    };
    IVRVariant* target = var("Target");
    for (const IniReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("flows/app.ini");
        QFile::remove(file);
        if (c.file) put(file, *c.file);
        // -1 is not a string any case expects, so a pass that stored nothing would be seen.
        target->setValue(Value(-1));

        IVRInitFile s(&flow);
        s.link.constant = Value("app.ini");
        s.Section.constant = c.section;
        s.Key.constant = c.key;
        s.Value.LinkTo(target);
        s.Default.constant = c.defaultValue;
        expectCode(run(s), 0, QString());
        EXPECT_EQ(target->value(), c.stored);
        // Comparing the optionals also checks that a missing file stays missing after the read.
        EXPECT_EQ(contents(file), c.file);  // reading never writes
    }
}

struct IniWriteCase {
    const char* what;
    std::optional<QByteArray> before;
    Value section, key, value;
    std::optional<QByteArray> after;  // the file afterwards (nullopt: still missing)
    const char* error = nullptr;      // nullptr: success
};

// The cases show the writing rules: section and key match regardless of case, and an existing line
// keeps its spelling and spacing with only the value replaced ("K = old" becomes "K = new");
// comments and other keys are untouched; a new section is appended at the end; an empty or unset
// value writes "K=". A value, key or section holding CR or LF is refused, leaving the file byte
// for byte as it was, or still missing; a section of blanks is refused as empty.
TEST_F(FileStatements, InitFileWrites)
{
    const IniWriteCase cases[] = {
        {"creates the file", std::nullopt, Value("S"), Value("K"), Value("v"), QByteArray("[S]\r\nK=v\r\n")},
        {"replaces in place", QByteArray("; note\r\n[S]\r\nK = old\r\nL=1\r\n"), Value("s"), Value("k"), Value("new"),
         QByteArray("; note\r\n[S]\r\nK = new\r\nL=1\r\n")},
        {"adds the section", QByteArray("[A]\r\nX=1\r\n"), Value("S"), Value("K"), Value("v"),
         QByteArray("[A]\r\nX=1\r\n[S]\r\nK=v\r\n")},
        {"empty value keeps the key", QByteArray("[S]\r\nK=old\r\n"), Value("S"), Value("K"), Value(""),
         QByteArray("[S]\r\nK=\r\n")},
        {"an empty constant too", std::nullopt, Value("S"), Value("K"), Value(), QByteArray("[S]\r\nK=\r\n")},
        {"number", std::nullopt, Value("S"), Value("K"), Value(5), QByteArray("[S]\r\nK=5\r\n")},
        {"GBK", std::nullopt, Value("S"), Value("K"), Value(u("中文")), QByteArray("[S]\r\nK=\xD6\xD0\xCE\xC4\r\n")},
        {"line break in the value", QByteArray("[S]\r\nK=v\r\n"), Value("S"), Value("K"),
         Value("x\r\n[Admin]\r\nPassword=1"), QByteArray("[S]\r\nK=v\r\n"),
         "The INI value must not hold a line break or a zero character."},
        {"line feed in the value, no file", std::nullopt, Value("S"), Value("K"), Value("x\nY=1"), std::nullopt,
         "The INI value must not hold a line break or a zero character."},
        {"line break in the key", QByteArray("[S]\r\nK=v\r\n"), Value("S"), Value("K\r\nY"), Value("1"),
         QByteArray("[S]\r\nK=v\r\n"), "The INI key name must not hold a line break or a zero character."},
        {"line break in the section", std::nullopt, Value("S]\r\n[T"), Value("K"), Value("1"), std::nullopt,
         "The INI section name must not hold a line break or a zero character."},
        {"blank section", std::nullopt, Value("  "), Value("K"), Value("1"), std::nullopt,
         "The INI section name is empty."},
    };
    for (const IniWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("flows/data/w.ini");
        QFile::remove(file);
        if (c.before) put(file, *c.before);

        IVRInitFile s(&flow);
        s.link.constant = Value("data\\w.ini");
        s.Section.constant = c.section;
        s.Key.constant = c.key;
        s.Value.constant = c.value;
        // Given a value only to show that writing ignores Default.
        s.Default.constant = Value("not used");
        // Read false selects writing.
        s.Read = false;
        if (c.error)
            expectCode(run(s), 1, u(c.error));
        else
            expectCode(run(s), 0, QString());
        EXPECT_EQ(contents(file), c.after);
    }
}

// A byte that is no GBK character, as the flow file reader keeps it, leaves the flow as the same
// byte, through the text file and the INI file, and an INI value read in comes out again whole.
TEST_F(FileStatements, BytesThatAreNotGbkLeaveTheFlowAsTheyCame)
{
    const QByteArray bytes("caf\xE9 \xD6\xD0\xCE\xC4 \xFF");  // Western bytes beside Chinese
    // The value made from the bytes here is expected to reach both files as the very same bytes.
    const Value kept(CodePage::decodeKeepingBytes(bytes));

    IVRTextFile text(&flow);
    text.link.constant = Value("out.txt");
    text.WriteText.constant = kept;
    expectSuccess(run(text));
    // Comparing hex strings makes a failure list each byte value.
    EXPECT_EQ(contents(path("flows/out.txt")).value_or("missing").toHex(' '), (bytes + "\r\n").toHex(' '));

    IVRInitFile write(&flow);
    write.link.constant = Value("w.ini");
    write.Section.constant = Value("S");
    write.Key.constant = Value("K");
    write.Value.constant = kept;
    write.Read = false;
    expectSuccess(run(write));
    EXPECT_EQ(contents(path("flows/w.ini")).value_or("missing").toHex(' '), ("[S]\r\nK=" + bytes + "\r\n").toHex(' '));

    // Reading the same bytes from an INI file must give a value equal to kept, and writing that
    // value back out as text must give the original bytes with nothing added.
    put(path("flows/in.ini"), "[S]\r\nK=" + bytes + "\r\n");
    IVRVariant* back = var("Back");
    IVRInitFile read(&flow);
    read.link.constant = Value("in.ini");
    read.Section.constant = Value("S");
    read.Key.constant = Value("K");
    read.Value.LinkTo(back);
    expectSuccess(run(read));
    EXPECT_EQ(back->value(), kept);
    text.WriteText.LinkTo(back);
    text.WriteLine = false;
    text.link.constant = Value("again.txt");
    expectSuccess(run(text));
    EXPECT_EQ(contents(path("flows/again.txt")).value_or("missing").toHex(' '), bytes.toHex(' '));
}

// The write names the file with a leading backslash, which lands in flows/conf.ini; the read names
// it by its full path and uses other letter case for section and key, yet gets "12 34" back
// unchanged, blank included.
TEST_F(FileStatements, InitFileWritesAVariableAndReadsItBack)
{
    IVRVariant* value = var("Value", Value(u("12 34")));
    IVRVariant* back = var("Back");
    IVRInitFile write(&flow);
    write.link.constant = Value("\\conf.ini");
    write.Section.constant = Value("Caller");
    write.Key.constant = Value("Digits");
    write.Value.LinkTo(value);
    write.Read = false;
    expectSuccess(run(write));

    IVRInitFile read(&flow);
    read.link.constant = Value(path("flows/conf.ini"));  // the same file by its full name
    read.Section.constant = Value("caller");
    read.Key.constant = Value("digits");
    read.Value.LinkTo(back);
    expectSuccess(run(read));
    EXPECT_EQ(back->value(), Value(u("12 34")));
}

TEST_F(FileStatements, InitFileMissingOperands)
{
    IVRVariant* target = var("Target", Value("kept"));
    // Builds a statement whose empty strings stand for missing operands; toVariable chooses
    // between a linked target and a constant value.
    auto statement = [&](const char* file, const char* section, const char* key, bool read, bool toVariable) {
        auto s = std::make_unique<IVRInitFile>(&flow);
        s->link.constant = Value(file);
        s->Section.constant = Value(section);
        s->Key.constant = Value(key);
        if (toVariable)
            s->Value.LinkTo(target);
        else
            s->Value.constant = Value("constant");
        s->Read = read;
        return s;
    };
    // An empty file name, section or key is a missing operand for both reading and writing.
    for (bool read : {true, false}) {
        SCOPED_TRACE(read);
        expectNotEnoughParam(run(*statement("", "S", "K", read, true)));
        expectNotEnoughParam(run(*statement("a.ini", "", "K", read, true)));
        expectNotEnoughParam(run(*statement("a.ini", "S", "", read, true)));
    }
    // Reading needs a variable to read into; writing takes a constant.
    expectNotEnoughParam(run(*statement("a.ini", "S", "K", true, false)));
    // The refused read neither changed the variable nor created the file.
    EXPECT_EQ(target->value(), Value("kept"));
    EXPECT_FALSE(QFileInfo::exists(path("flows/a.ini")));
    expectSuccess(run(*statement("a.ini", "S", "K", false, false)));
    EXPECT_EQ(contents(path("flows/a.ini")), QByteArray("[S]\r\nK=constant\r\n"));
}

// Unlike the text file, a failed INI write gives only the system's text, with no file name; that
// text is translated in Chinese too.
TEST_F(FileStatements, InitFileWriteFailuresInBothLanguages)
{
    IVRInitFile s(&flow);
    s.link.constant = Value("missing\\w.ini");
    s.Section.constant = Value("S");
    s.Key.constant = Value("K");
    s.Value.constant = Value("v");
    s.Read = false;
    expectCode(run(s), 1, u("No such file or directory"));

    Language chinese(true);
    expectCode(run(s), 1, u("没有那个文件或目录"));
    s.link.constant = Value("w.ini");
    s.Value.constant = Value("a\nb");
    // A line feed in the value is refused before any file is created, as the check after it shows.
    expectCode(run(s), 1, u("INI 值中不能含有换行符或零字符。"));
    EXPECT_FALSE(QFileInfo::exists(path("flows/w.ini")));
}

// Eight threads write 25 keys each to one file; odd threads share the section "Shared", even ones
// have their own, e.g. thread 2 uses "Own2". Every key is then read back with the default
// "missing", so a key lost by a concurrent write shows up as "missing" instead of "value 2007" for
// thread 2, key 7.
TEST_F(FileStatements, ConcurrentInitFileWritesKeepEveryKey)
{
    constexpr int kThreads = 8;
    constexpr int kKeys = 25;
    std::vector<std::unique_ptr<IVRInitFile>> statements;
    for (int t = 0; t < kThreads; ++t) {
        auto s = std::make_unique<IVRInitFile>(&flow);
        s->link.constant = Value("shared.ini");
        // Half the threads share one section, the others have one each.
        s->Section.constant = Value(t % 2 ? u("Shared") : u("Own%1").arg(t));
        s->Read = false;
        statements.push_back(std::move(s));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IVRInitFile& s = *statements[t];
            for (int k = 0; k < kKeys; ++k) {
                s.Key.constant = Value(u("T%1K%2").arg(t).arg(k));
                s.Value.constant = Value(u("value %1").arg(t * 1000 + k));
                ExecContext ctx;
                ctx.flow = &flow;
                QString result, error;
                if (s.DoIt(ctx, result, error) != 0) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);

    IVRVariant* back = var("Back");
    IVRInitFile read(&flow);
    read.link.constant = Value("shared.ini");
    read.Value.LinkTo(back);
    read.Default.constant = Value("missing");
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            read.Section.constant = Value(t % 2 ? u("Shared") : u("Own%1").arg(t));
            read.Key.constant = Value(u("T%1K%2").arg(t).arg(k));
            expectSuccess(run(read));
            EXPECT_EQ(back->value(), Value(u("value %1").arg(t * 1000 + k))) << t << ' ' << k;
        }
}

// ---- IVRExecute ----

// The process id a test program wrote into its file, once it is there.
qint64 waitForPid(const QString& file)
{
    // Polls up to 2000 times at 5 ms, about 10 seconds; an empty file means the shell has made it
    // but not yet written the id, so polling goes on. Gives -1 if no id appears.
    for (int i = 0; i < 2000; ++i) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll().trimmed();
            if (!text.isEmpty()) return text.toLongLong();
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

bool alive(qint64 pid)
{
    // A state of 0 or 'Z' counts as not running; any other state counts as alive.
    const char state = testprocesses::processState(pid);
    return state != 0 && state != 'Z';
}

bool goneSoon(qint64 pid)
{
    // Polls /proc/<pid> for up to 1000 × 5 ms, about 5 seconds, and reports whether the entry has
    // gone by then.
    for (int i = 0; i < 1000 && QFileInfo::exists(u("/proc/%1").arg(pid)); ++i) std::this_thread::sleep_for(5ms);
    return !QFileInfo::exists(u("/proc/%1").arg(pid));
}

// A program that writes its process id and sleeps; ended by the test if it is still running.
class Sleeper {
public:
    explicit Sleeper(const QString& pidFile) : pidFile_(pidFile) {}
    ~Sleeper()
    {
        // Kills only a program whose id was read and that still runs, so tests that expect it to
        // survive do not leave a 60-second sleep behind.
        if (pid_ > 0 && alive(pid_)) ::kill(pid_t(pid_), SIGKILL);
    }
    // sh writes its own id with $$, then exec replaces the shell with sleep under the same id, so
    // the id in the file is that of the sleeping program. The double quotes keep the script one
    // argument of sh.
    QString commandLine() const { return u("sh -c \"echo $$ > %1; exec sleep 60\"").arg(pidFile_); }
    qint64 pid()
    {
        // A successful read is cached; after a -1 the next call polls again.
        if (pid_ <= 0) pid_ = waitForPid(pidFile_);
        return pid_;
    }

private:
    QString pidFile_;
    qint64 pid_ = -1;
};

struct ExecuteCase {
    const char* commandLine;  // "$DIR" stands for the temporary folder
    int timeOut;
    int code;
    const char* error;
};

// Each case runs one command line with a time-out. A program that ended within the time gives code
// 0 even when its own exit code is 1 or 3. A program that cannot start gives code 1 with the
// system's text, also with a time-out of 0. The last case names the flow file, which exists but
// cannot be run, so it expects "Permission denied".
TEST_F(FileStatements, ExecuteWaitsForThePrograms)
{
    const ExecuteCase cases[] = {
        {"true", 5, 0, ""},
        {"touch $DIR/ran", 5, 0, ""},
        {"\"touch\" \"$DIR/with blank\"", 5, 0, ""},
        // The program ended within the time: its exit code is not the statement's result.
        {"false", 5, 0, ""},
        {"sh -c \"exit 3\"", 5, 0, ""},
        {"false", 0, 0, ""},
        {"sorvix-no-such-program", 5, 1, "No such file or directory"},
        {"sorvix-no-such-program", 0, 1, "No such file or directory"},
        {"$DIR/missing/program arg", 5, 1, "No such file or directory"},
        {"$DIR/flows/main.svx", 5, 1, "Permission denied"},
    };
    // Creates the flow file that the last case tries to run.
    put(path("flows/main.svx"), "object");
    for (const ExecuteCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        IVRExecute s(&flow);
        s.link.constant = Value(QString(c.commandLine).replace("$DIR", dir.path()));
        s.TimeOut = c.timeOut;
        expectCode(run(s), c.code, u(c.error));
    }
    // Waited for: the files are there as soon as the statement returns.
    EXPECT_TRUE(QFileInfo::exists(path("ran")));
    EXPECT_TRUE(QFileInfo::exists(path("with blank")));
}

TEST_F(FileStatements, ExecuteMissingOperandAndChineseSystemText)
{
    IVRExecute s(&flow);
    s.TimeOut = 5;
    // Without a command line, or with one linked to an empty variable, the statement reports a
    // missing operand.
    expectNotEnoughParam(run(s));
    s.link.LinkTo(var("Empty"));
    expectNotEnoughParam(run(s));

    Language chinese(true);
    s.link.Unlink();
    s.link.constant = Value("sorvix-no-such-program");
    // In Chinese the system's text for a missing program is translated too.
    expectCode(run(s), 1, u("没有那个文件或目录"));
}

TEST_F(FileStatements, ExecuteTimeOutLeavesOrEndsTheProgram)
{
    // Both passes time out after 1 against a 60-second sleep and report code 1 with "Failed"; only
    // Terminate decides whether the program is ended or left running.
    for (bool terminate : {false, true}) {
        SCOPED_TRACE(terminate);
        // Each pass has its own id file, so the second pass cannot read the first program's id.
        Sleeper sleeper(path(u("pid%1").arg(terminate)));
        IVRExecute s(&flow);
        s.link.constant = Value(sleeper.commandLine());
        s.TimeOut = 1;
        s.Terminate = terminate;
        expectCode(run(s), 1, u("Failed"));
        const qint64 pid = sleeper.pid();
        ASSERT_GT(pid, 0);
        if (terminate)
            EXPECT_TRUE(goneSoon(pid));
        else
            EXPECT_TRUE(alive(pid));
    }
}

// Without a time-out set, the statement returns success at once and the program keeps running,
// even though Terminate is set.
TEST_F(FileStatements, ExecuteWithoutWaitLeavesTheProgramRunning)
{
    Sleeper sleeper(path("pid"));
    IVRExecute s(&flow);
    s.link.constant = Value(sleeper.commandLine());
    s.Terminate = true;  // no wait, so nothing to end
    expectSuccess(run(s));
    ASSERT_GT(sleeper.pid(), 0);
    EXPECT_TRUE(alive(sleeper.pid()));
}

// The helper thread waits until the program has written its id, so the statement is already
// waiting, then requests a stop. The pass must end with code 4 and no error, and the program must
// still be running although Terminate is set; the Sleeper kills it at the end.
TEST_F(FileStatements, StopWhileWaitingEndsThePassAndLeavesTheProgram)
{
    Sleeper sleeper(path("pid"));
    IVRExecute s(&flow);
    s.link.constant = Value(sleeper.commandLine());
    s.TimeOut = 60;
    s.Terminate = true;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        sleeper.pid();  // the program runs and the statement waits for it
        stop.store(true);
    });
    const Outcome o = run(s, &stop);
    stopper.join();
    expectCode(o, 4, QString());
    EXPECT_EQ(o.result, TIVRFlow::ResultName(4));
    ASSERT_GT(sleeper.pid(), 0);
    EXPECT_TRUE(alive(sleeper.pid()));
}

// Each text is appended to "true " as one command line. If any of it reached a shell, rm would
// delete x/keep or touch would make pwned; the test expects every pass to succeed with both left
// as they were. The line with "\n" and the $() and backquote forms are covered as well.
TEST_F(FileStatements, CallerDigitsInACommandLineNeverReachAShell)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("x"));
    put(path("x/keep"), "kept");
    // What a flow builds from a caller's digits, appended to a fixed program name.
    const QString digits[] = {
        u("1;rm -rf %1/x"), u("1&&rm -rf %1/x"),   u("1|rm -rf %1/x"), u("1\nrm -rf %1/x"),    u("$(rm -rf %1/x)"),
        u("`rm -rf %1/x`"), u("1;touch %1/pwned"), u("1>%1/pwned"),    u("\"1;rm -rf %1/x\""), u("1 \";rm -rf %1/x;\""),
    };
    IVRVariant* commandLine = var("CommandLine");
    IVRExecute s(&flow);
    s.link.LinkTo(commandLine);
    s.TimeOut = 5;
    for (const QString& d : digits) {
        // arg puts the temporary folder's path into each text in place of %1.
        const QString line = u("true ") + d.arg(dir.path());
        SCOPED_TRACE(line.toStdString());
        commandLine->setValue(Value(line));
        expectSuccess(run(s));
        EXPECT_EQ(contents(path("x/keep")), QByteArray("kept"));
        EXPECT_FALSE(QFileInfo::exists(path("pwned")));
    }
    // The digits arrive as one argument, unchanged.
    commandLine->setValue(Value(u("touch \"%1/1;rm -rf x\"").arg(dir.path())));
    expectSuccess(run(s));
    EXPECT_TRUE(QFileInfo::exists(path("1;rm -rf x")));
    EXPECT_EQ(contents(path("x/keep")), QByteArray("kept"));
}

}  // namespace
