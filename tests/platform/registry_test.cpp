// Tests of the registry store: its operations and names, transactions, threads and processes at
// once, locks, replaced, copied, read-only and damaged files.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <climits>
#include <functional>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include "platform/registry.h"
#include "support/damagedstore.h"
#include "support/oddfiles.h"
#include "support/unprivileged.h"

using Status = RegistryStore::Status;

namespace {

// Drives RegistryStore and RegistryKey through a RegistryTest fixture that gives each test a new
// temporary folder and a store on registry.db inside it; Product is the key path most tests use.
// Where a test needs a second party, it uses another RegistryStore on the same file, a raw QSQLITE
// connection, extra threads, helper processes, or direct operations on the store file and its -wal
// and -shm companions. The helpers in the anonymous namespaces return names, text or a readable
// status, so a failed expectation shows what the store answered. Tests that change process-wide
// settings, such as environment variables or the message language, reset them before they end.
const QString Product = QStringLiteral("Software\\Sorvix");

// Each test gets its own temporary folder and a store whose file lies in it, so no test sees
// another's keys.
class RegistryTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("registry.db")); }

    // Wraps valueNames. A failure is recorded as a non-fatal expectation carrying the store's
    // reason, and whatever list the call left is returned, so the caller's comparison still runs.
    QStringList values(const QString& key)
    {
        QStringList names;
        EXPECT_TRUE(store.valueNames(key, &names)) << qPrintable(store.errorString());
        return names;
    }
    QStringList subKeys(const QString& key)
    {
        QStringList names;
        EXPECT_TRUE(store.subKeyNames(key, &names)) << qPrintable(store.errorString());
        return names;
    }
    // Reads a string and folds the outcome into one comparable text. A non-Ok read becomes
    // "<status N>" with the status as an integer, so an expectation on the text also catches a
    // wrong status and shows which one came back.
    QString text(const QString& key, const QString& name)
    {
        QString value = QStringLiteral("<unset>");
        const Status status = store.readString(key, name, &value);
        return status == Status::Ok ? value : QStringLiteral("<status %1>").arg(int(status));
    }

    // dir must stay declared before store: members are initialised in declaration order, and
    // store's initialiser calls file(), which needs dir to exist already.
    QTemporaryDir dir;
    RegistryStore store{file()};
};

// Qt keeps a process-wide list of named SQL connections. The filter keeps the names containing
// this prefix, which tests here read as the store's own connections, so they can count them per
// thread or per store.
QStringList registryConnections()
{
    return QSqlDatabase::connectionNames().filter(QStringLiteral("sorvix-registry-"));
}

}  // namespace

// One store, a script of operations, each with the result it must give.
TEST_F(RegistryTest, OperationTable)
{
    // Each Step names one store call. The loop below runs it and compares the result with the
    // step's expected value.
    enum Op { CreateKey, KeyExists, DeleteKey, WriteStr, WriteInt, ReadStr, ReadInt, DeleteValue, ValueExists };
    struct Step {
        Op op;
        const char* key;
        const char* name;
        const char* text;  // written, or expected when read
        int32_t number;    // written, or expected when read
        // Bool results are compared as 0 or 1. Read statuses are compared through their int value,
        // so one column holds both kinds of result.
        int expected;      // bool result, or the Status of a read
    };
    const int Ok = int(Status::Ok), Missing = int(Status::Missing), WrongType = int(Status::WrongType);
    // The steps run in order against one store, and each depends on what the earlier steps left.
    // For example, the first write fails because no key exists yet, while the same write after
    // CreateKey succeeds.
    const Step steps[] = {
        {KeyExists, "Software\\Sorvix", "", "", 0, false},
        {WriteStr, "Software\\Sorvix", "Address", "Line 1", 0, false},  // the key must exist first
        {ReadStr, "Software\\Sorvix", "Address", "", 0, Missing},
        {CreateKey, "Software\\Sorvix\\Authorizated\\Channel 1", "", "", 0, true},
        {KeyExists, "Software", "", "", 0, true},
        {KeyExists, "\\Software\\Sorvix\\", "", "", 0, true},  // separators at the ends do not matter
        {KeyExists, "Software\\\\Sorvix", "", "", 0, true},
        {KeyExists, "Software\\Sorvix\\Authorizated\\Channel 2", "", "", 0, false},
        {CreateKey, "Software\\Sorvix", "", "", 0, true},  // creating an existing key succeeds
        {WriteStr, "Software\\Sorvix", "Address", "Line 1", 0, true},
        {ReadStr, "Software\\Sorvix", "Address", "Line 1", 0, Ok},
        {WriteStr, "Software\\Sorvix", "Address", "Line 2", 0, true},  // replaced
        {ReadStr, "Software\\Sorvix", "Address", "Line 2", 0, Ok},
        {WriteStr, "Software\\Sorvix", "Gateway", "", 0, true},  // empty text is a value, not a missing one
        {ReadStr, "Software\\Sorvix", "Gateway", "", 0, Ok},
        {ValueExists, "Software\\Sorvix", "Gateway", "", 0, true},
        {WriteInt, "Software\\Sorvix", "HookSwitchMode", "", 4, true},
        {ReadInt, "Software\\Sorvix", "HookSwitchMode", "", 4, Ok},
        {ReadStr, "Software\\Sorvix", "HookSwitchMode", "", 0, WrongType},
        {ReadInt, "Software\\Sorvix", "Address", "", 0, WrongType},
        {WriteInt, "Software\\Sorvix", "Min", "", INT32_MIN, true},
        {ReadInt, "Software\\Sorvix", "Min", "", INT32_MIN, Ok},
        {WriteInt, "Software\\Sorvix", "Max", "", INT32_MAX, true},
        {ReadInt, "Software\\Sorvix", "Max", "", INT32_MAX, Ok},
        {WriteInt, "Software\\Sorvix", "Address", "", -1, true},  // a write may change the type
        {ReadInt, "Software\\Sorvix", "Address", "", -1, Ok},
        {ReadStr, "Software\\Sorvix", "Address", "", 0, WrongType},
        {WriteStr, "Software\\Sorvix", "", "default", 0, true},  // the unnamed value
        {ReadStr, "Software\\Sorvix", "", "default", 0, Ok},
        {ReadStr, "Software\\Nowhere", "Address", "", 0, Missing},
        {ReadInt, "Software\\Sorvix", "Nothing", "", 0, Missing},
        {DeleteValue, "Software\\Sorvix", "Gateway", "", 0, true},
        {ValueExists, "Software\\Sorvix", "Gateway", "", 0, false},
        {ReadStr, "Software\\Sorvix", "Gateway", "", 0, Missing},
        {DeleteValue, "Software\\Sorvix", "Gateway", "", 0, false},  // nothing left to delete
        {DeleteValue, "Software\\Nowhere", "Gateway", "", 0, false},
        {DeleteKey, "Software\\Sorvix\\Authorizated\\Channel 2", "", "", 0, false},
        {DeleteKey, "Software\\Sorvix\\Authorizated", "", "", 0, true},
        {KeyExists, "Software\\Sorvix\\Authorizated\\Channel 1", "", "", 0, false},
        {KeyExists, "Software\\Sorvix", "", "", 0, true},
        {DeleteKey, "", "", "", 0, false},  // the root stays
        {DeleteKey, "\\", "", "", 0, false},
        {KeyExists, "", "", "", 0, true},
    };

    int row = 0;
    for (const Step& s : steps) {
        // The trace puts the step index and its key and name on any failure inside the iteration,
        // since the table rows themselves have no names.
        SCOPED_TRACE(testing::Message() << "step " << row++ << " key " << s.key << " name " << s.name);
        const QString key = QString::fromUtf8(s.key), name = QString::fromUtf8(s.name);
        const QString wantText = QString::fromUtf8(s.text);
        QString readText;
        int32_t readNumber = 0;
        // Starts at -1, which no bool result can produce, so a step that reaches no case cannot
        // match a bool expectation by accident.
        int result = -1;
        switch (s.op) {
        case CreateKey: result = store.createKey(key); break;
        case KeyExists: result = store.keyExists(key); break;
        case DeleteKey: result = store.deleteKey(key); break;
        case WriteStr: result = store.writeString(key, name, wantText); break;
        case WriteInt: result = store.writeInteger(key, name, s.number); break;
        case DeleteValue: result = store.deleteValue(key, name); break;
        case ValueExists: result = store.valueExists(key, name); break;
        case ReadStr:
            result = int(store.readString(key, name, &readText));
            // The text is compared only on Ok. On other statuses the read leaves its output alone
            // (WrongTypeIsNotMissing checks this), so readText says nothing then.
            if (result == Ok) {
                EXPECT_EQ(readText, wantText);
            }
            break;
        case ReadInt:
            result = int(store.readInteger(key, name, &readNumber));
            if (result == Ok) {
                EXPECT_EQ(readNumber, s.number);
            }
            break;
        }
        EXPECT_EQ(result, s.expected);
        // A read counts as failed on any status but Ok, Missing included. Any other call counts as
        // failed when it returned false.
        const bool failed = (s.op == ReadStr || s.op == ReadInt) ? result != Ok : result == 0;
        // A false answer from keyExists or valueExists is a result, not a refusal, so only the
        // other calls must set a reason when they fail.
        if (failed && s.op != KeyExists && s.op != ValueExists) {
            EXPECT_FALSE(store.errorString().isEmpty()) << "a refusal gives its reason";
        }
    }
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    ASSERT_TRUE(store.createKey(QStringLiteral("Software\\Sorvix\\Authorizated\\Channel 1")));
    // The differently cased path reaches the keys made by the call before. Only Sub is new, and
    // the listings below still show the first spelling of every level.
    ASSERT_TRUE(store.createKey(QStringLiteral("SOFTWARE\\sorvix\\AUTHORIZATED\\channel 1\\Sub")));
    EXPECT_EQ(subKeys(QString()), QStringList{QStringLiteral("Software")});
    EXPECT_EQ(subKeys(QStringLiteral("software")), QStringList{QStringLiteral("Sorvix")});
    EXPECT_EQ(subKeys(QStringLiteral("software\\SORVIX\\authorizated")), QStringList{QStringLiteral("Channel 1")});
    EXPECT_TRUE(store.keyExists(QStringLiteral("Software\\Sorvix\\Authorizated\\Channel 1\\SUB")));

    ASSERT_TRUE(store.writeString(Product, QStringLiteral("ModemPlay"), QStringLiteral("Default Line Play")));
    // Writing through an upper-case spelling replaces the data of the existing value. The listing
    // keeps the name "ModemPlay" as it was first written.
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("MODEMPLAY"), QStringLiteral("Speakers")));
    EXPECT_EQ(values(Product), QStringList{QStringLiteral("ModemPlay")});
    EXPECT_EQ(text(Product, QStringLiteral("modemplay")), QStringLiteral("Speakers"));

    // Beyond ASCII too; the data itself keeps its case.
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("Größe Ä"), QStringLiteral("Äpfel")));
    // Matching uses one-character case mapping beyond ASCII too: Ö matches ö and Ä matches ä,
    // while ß stays ß in both spellings.
    EXPECT_EQ(text(Product, QStringLiteral("GRÖßE ä")), QStringLiteral("Äpfel"));
    ASSERT_TRUE(store.createKey(QStringLiteral("Software\\ΣΟΡΒΙΞ")));
    EXPECT_TRUE(store.keyExists(QStringLiteral("software\\σορβιξ")));
    // "SS" is two characters where the stored name has the single character ß.
    // Character-by-character matching cannot pair them, so this delete finds nothing.
    EXPECT_FALSE(store.deleteValue(Product, QStringLiteral("gröSSe ä"))) << "no full case folding";
    EXPECT_TRUE(store.deleteValue(Product, QStringLiteral("GRÖßE Ä")));
}

TEST_F(RegistryTest, ValuesAndSubKeysAreSeparateNameSpaces)
{
    // A sub-key and a value both named Address under Product, to show that the two listings and
    // the two kinds of delete never touch each other.
    const QString address = Product + QStringLiteral("\\Address");
    ASSERT_TRUE(store.createKey(address));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("Address"), QStringLiteral("Line 1")));
    ASSERT_TRUE(store.writeString(address, QStringLiteral("Line 1"), QStringLiteral("APPLICATION Bank")));

    EXPECT_EQ(values(Product), QStringList{QStringLiteral("Address")});
    EXPECT_EQ(subKeys(Product), QStringList{QStringLiteral("Address")});

    ASSERT_TRUE(store.deleteKey(address));
    EXPECT_EQ(text(Product, QStringLiteral("Address")), QStringLiteral("Line 1"));
    ASSERT_TRUE(store.createKey(address));
    // The value is found through an upper-case spelling, and deleting it leaves the sub-key
    // standing.
    ASSERT_TRUE(store.deleteValue(Product, QStringLiteral("ADDRESS")));
    EXPECT_TRUE(store.keyExists(address));
    EXPECT_TRUE(values(address).isEmpty()) << "a re-created key starts empty";
}

TEST_F(RegistryTest, WrongTypeIsNotMissing)
{
    ASSERT_TRUE(store.createKey(Product));
    ASSERT_TRUE(store.writeInteger(Product, QStringLiteral("Address"), 3));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("AutoStart"), QStringLiteral("1")));

    // The out-parameters start with sentinel contents, so the checks below can prove that a
    // WrongType read writes nothing into them.
    QString textValue = QStringLiteral("untouched");
    int32_t number = 77;
    EXPECT_EQ(store.readString(Product, QStringLiteral("Address"), &textValue), Status::WrongType);
    EXPECT_EQ(textValue, QStringLiteral("untouched"));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("Address")));
    EXPECT_EQ(store.readInteger(Product, QStringLiteral("AutoStart"), &number), Status::WrongType);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(store.readInteger(Product, QStringLiteral("Gateway"), &number), Status::Missing);
    // valueExists answers by name alone. A value of the other type still counts as existing.
    EXPECT_TRUE(store.valueExists(Product, QStringLiteral("Address")));

    // valueType tells the two kinds apart without reading the data, and finds the name in any
    // case. A name that was never written gives Missing, not a type.
    RegistryStore::Type type;
    EXPECT_EQ(store.valueType(Product, QStringLiteral("address"), &type), Status::Ok);
    EXPECT_EQ(type, RegistryStore::Type::Integer);
    EXPECT_EQ(store.valueType(Product, QStringLiteral("autostart"), &type), Status::Ok);
    EXPECT_EQ(type, RegistryStore::Type::String);
    EXPECT_EQ(store.valueType(Product, QStringLiteral("gateway"), &type), Status::Missing);
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrder)
{
    ASSERT_TRUE(store.createKey(Product));
    // Listing order follows creation, not the alphabet. After these writes the order is Zulu,
    // alpha, Mike, bravo.
    for (const char* name : {"Zulu", "alpha", "Mike", "bravo"})
        ASSERT_TRUE(store.writeString(Product, QString::fromUtf8(name), QStringLiteral("x")));
    // The write replaces alpha's data and even its type, yet alpha keeps its second place and its
    // lower-case spelling.
    ASSERT_TRUE(store.writeInteger(Product, QStringLiteral("ALPHA"), 1));  // overwriting keeps the place
    ASSERT_TRUE(store.deleteValue(Product, QStringLiteral("Mike")));
    // Deleting Mike and writing mike makes a new entry, so it goes to the end under the new
    // spelling. The expected list is Zulu, alpha, bravo, mike.
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("mike"), QStringLiteral("again")));
    EXPECT_EQ(values(Product), (QStringList{QStringLiteral("Zulu"), QStringLiteral("alpha"), QStringLiteral("bravo"),
                                            QStringLiteral("mike")}));

    for (const char* name : {"Zeta", "Group", "Application", "Address"})
        ASSERT_TRUE(store.createKey(Product + QLatin1Char('\\') + QString::fromUtf8(name)));
    // Same rule for sub-keys: Group is removed, and GROUP is new, so it comes last after Zeta,
    // Application and Address.
    ASSERT_TRUE(store.deleteKey(Product + QStringLiteral("\\Group")));
    ASSERT_TRUE(store.createKey(Product + QStringLiteral("\\GROUP")));
    EXPECT_EQ(subKeys(Product), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Application"),
                                             QStringLiteral("Address"), QStringLiteral("GROUP")}));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree)
{
    const QString channels = Product + QStringLiteral("\\Authorizated");
    // Builds three channels, each with a two-level chain below it and one value at the top and one
    // at the bottom. The deletes below then have whole subtrees to remove.
    for (int i = 1; i <= 3; ++i) {
        const QString channel = channels + QStringLiteral("\\Channel %1").arg(i);
        ASSERT_TRUE(store.createKey(channel + QStringLiteral("\\Deeper\\Deepest")));
        ASSERT_TRUE(store.writeString(channel, QStringLiteral("Address"), QStringLiteral("Line %1").arg(i)));
        ASSERT_TRUE(store.writeInteger(channel + QStringLiteral("\\Deeper\\Deepest"), QStringLiteral("Depth"), i));
    }
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("Address"), QStringLiteral("Debug line")));

    // The path is lower case ("channel 2"), yet it removes "Channel 2" with everything under it.
    // Its siblings and their values stay.
    ASSERT_TRUE(store.deleteKey(channels + QStringLiteral("\\channel 2")));
    EXPECT_EQ(subKeys(channels), (QStringList{QStringLiteral("Channel 1"), QStringLiteral("Channel 3")}));
    EXPECT_EQ(text(channels + QStringLiteral("\\Channel 3"), QStringLiteral("Address")), QStringLiteral("Line 3"));

    // Re-creating the key brings none of its old content back.
    ASSERT_TRUE(store.createKey(channels + QStringLiteral("\\Channel 2")));
    EXPECT_TRUE(values(channels + QStringLiteral("\\Channel 2")).isEmpty());
    EXPECT_TRUE(subKeys(channels + QStringLiteral("\\Channel 2")).isEmpty());

    // Removes the whole Authorizated tree. The string value written directly on Product must
    // survive, as it lies outside that tree.
    ASSERT_TRUE(store.deleteKey(channels));
    EXPECT_FALSE(store.keyExists(channels + QStringLiteral("\\Channel 1\\Deeper")));
    EXPECT_EQ(subKeys(Product), QStringList());
    EXPECT_EQ(text(Product, QStringLiteral("Address")), QStringLiteral("Debug line"));

    // Nothing of the deleted tree is left in the file.
    QStringList none;
    // Re-creating the same path and finding no sub-keys shows that no row of the old subtree is
    // attached to the new key.
    ASSERT_TRUE(store.createKey(channels));
    EXPECT_TRUE(store.subKeyNames(channels, &none) && none.isEmpty());
}

TEST_F(RegistryTest, AnyCharacterMayAppearInAName)
{
    ASSERT_TRUE(store.createKey(Product));
    QString nul = QStringLiteral("nul");
    // An embedded NUL character in the middle of the name, which must not cut the name short.
    nul.insert(1, QChar(0));
    QString lone = QStringLiteral("half ");
    // 0xD800 is a high surrogate with no low surrogate after it, so this name is not well-formed
    // UTF-16. It must still round-trip exactly.
    lone += QChar(0xD800);
    // clang-format off
    const QStringList names = {
        QStringLiteral("back\\slash"), QStringLiteral("\\"), QStringLiteral("trailing\\"), nul, lone,
        QStringLiteral("通道 1"), QStringLiteral("emoji 😀"), QStringLiteral("quote ' \" %1 ?"),
        QStringLiteral("line\r\nbreak"), QStringLiteral(" spaced "),
    };
    // clang-format on
    for (const QString& name : names)
        ASSERT_TRUE(store.writeString(Product, name, name + QStringLiteral(" data")))
            << qPrintable(store.errorString());
    // The listing must equal the input list exactly, in order and in every code unit, so no name
    // was altered, merged or dropped.
    EXPECT_EQ(values(Product), names);
    for (const QString& name : names) EXPECT_EQ(text(Product, name), name + QStringLiteral(" data"));
    EXPECT_TRUE(subKeys(Product).isEmpty()) << "a value name is not a path";

    // Key names may hold anything but the separator.
    const QString key = Product + QStringLiteral("\\通道 😀 ' \" ") + nul;
    ASSERT_TRUE(store.createKey(key));
    EXPECT_EQ(subKeys(Product), QStringList{QStringLiteral("通道 😀 ' \" ") + nul});
    // The path already has no leading, trailing or doubled separators. Normalising it must return
    // it unchanged, with its NUL and non-ASCII characters intact.
    EXPECT_EQ(RegistryKey::normalizedPath(key), key);
}

TEST_F(RegistryTest, DataSurvivesReopeningTheFile)
{
    {
        // The inner scope destroys the first store before the second opens, so the data must come
        // from the file, not from a live connection.
        RegistryStore first(file());
        ASSERT_TRUE(first.createKey(Product + QStringLiteral("\\Application")));
        ASSERT_TRUE(first.writeString(Product + QStringLiteral("\\Application"), QStringLiteral("Bank"),
                                      QStringLiteral("/srv/flows/bank.svx")));
    }
    RegistryStore second(file());
    QString flow;
    // The reopened store finds the key and the value under differently cased spellings.
    EXPECT_EQ(second.readString(Product + QStringLiteral("\\application"), QStringLiteral("BANK"), &flow), Status::Ok);
    EXPECT_EQ(flow, QStringLiteral("/srv/flows/bank.svx"));
}

TEST_F(RegistryTest, KeyHandleForwardsToItsPath)
{
    // The handle normalises its path, so the separators at both ends are dropped and path() equals
    // Product.
    RegistryKey product(&store, QStringLiteral("\\Software\\Sorvix\\"));
    EXPECT_EQ(product.path(), Product);
    EXPECT_FALSE(product.exists());
    // Creating the handle does not create the key. Writing into a key that does not exist yet
    // fails, and the reason can be read through the handle.
    EXPECT_FALSE(product.writeString(QStringLiteral("Address"), QStringLiteral("x")));
    EXPECT_FALSE(product.errorString().isEmpty());
    ASSERT_TRUE(product.create());

    // subKey joins the relative path onto the handle's path. The new handle again exists only as a
    // path until create is called.
    const RegistryKey channel = product.subKey(QStringLiteral("Authorizated\\Channel 1"));
    EXPECT_EQ(channel.path(), Product + QStringLiteral("\\Authorizated\\Channel 1"));
    ASSERT_TRUE(channel.create());
    ASSERT_TRUE(channel.writeString(QStringLiteral("Address"), QStringLiteral("Line 1")));
    ASSERT_TRUE(channel.writeInteger(QStringLiteral("AutoStart"), 1));
    int32_t autoStart = 0;
    EXPECT_EQ(channel.readInteger(QStringLiteral("autostart"), &autoStart), Status::Ok);
    EXPECT_EQ(autoStart, 1);
    QStringList names;
    ASSERT_TRUE(channel.valueNames(&names));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Address"), QStringLiteral("AutoStart")}));

    // "\\" normalises to an empty relative path. Deleting it would mean deleting the key itself,
    // which deleteSubKey refuses.
    EXPECT_FALSE(product.deleteSubKey(QStringLiteral("\\"))) << "an empty sub-path is not the key itself";
    EXPECT_TRUE(product.exists());
    ASSERT_TRUE(product.deleteSubKey(QStringLiteral("Authorizated")));
    // A handle keeps only its path, so the channel handle outlives its key and now reports that
    // the key does not exist.
    EXPECT_FALSE(channel.exists());

    const RegistryKey none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none.create());
    // The out-pointer passed is nullptr. The test relies on the null handle returning Failed
    // without ever using it.
    EXPECT_EQ(none.readString(QStringLiteral("x"), nullptr), Status::Failed);
}

TEST_F(RegistryTest, TransactionCommitsTogetherOrLeavesNothing)
{
    ASSERT_TRUE(store.createKey(Product));
    // Uses its own connection, so it sees only what store has committed.
    RegistryStore other(file());  // another connection sees only committed data

    const QString group = Product + QStringLiteral("\\Group");
    // transaction runs the lambda and commits only when it returns true. Here it returns false, so
    // every write inside is undone and transaction itself returns false with a reason.
    const bool rolledBack = store.transaction([&] {
        EXPECT_TRUE(store.createKey(group));
        EXPECT_TRUE(store.writeString(group, QStringLiteral("Sales"), QStringLiteral("Bank")));
        EXPECT_TRUE(store.writeString(Product, QStringLiteral("Address"), QStringLiteral("Line 1")));
        EXPECT_EQ(text(group, QStringLiteral("Sales")), QStringLiteral("Bank")) << "the transaction sees its writes";
        QString seen;
        // The group key was never committed, so for the other connection it simply does not exist,
        // and the read reports Missing.
        EXPECT_EQ(other.readString(group, QStringLiteral("Sales"), &seen), Status::Missing)
            << "nothing is visible before the commit: " << qPrintable(other.errorString());
        return false;
    });
    EXPECT_FALSE(rolledBack);
    EXPECT_FALSE(store.errorString().isEmpty());
    EXPECT_FALSE(store.keyExists(group));
    EXPECT_TRUE(values(Product).isEmpty());

    const bool committed = store.transaction([&] {
        // A refused call inside does not undo the rest; the work decides.
        EXPECT_FALSE(store.deleteValue(Product, QStringLiteral("ModemPlay")));
        store.releaseThreadConnection();  // ignored while the transaction is open
        // The && chain stops at the first refusal and returns false, so a failing step rolls back
        // the key and the values written before it.
        return store.createKey(group) && store.writeString(group, QStringLiteral("Sales"), QStringLiteral("Bank")) &&
               store.writeInteger(Product, QStringLiteral("TransmitDTMF"), 1);
    });
    EXPECT_TRUE(committed) << qPrintable(store.errorString());
    QString app;
    EXPECT_EQ(other.readString(group, QStringLiteral("Sales"), &app), Status::Ok);
    EXPECT_EQ(app, QStringLiteral("Bank"));

    // A nested transaction is a save point: its rollback keeps the outer work.
    EXPECT_TRUE(store.transaction([&] {
        EXPECT_TRUE(store.writeString(group, QStringLiteral("Kept"), QStringLiteral("")));
        EXPECT_FALSE(store.transaction([&] {
            EXPECT_TRUE(store.deleteKey(group));
            return false;
        }));
        EXPECT_TRUE(store.keyExists(group));
        return true;
    }));
    EXPECT_EQ(values(group), (QStringList{QStringLiteral("Sales"), QStringLiteral("Kept")}));

    // An exception rolls back too, and the store stays usable.
    EXPECT_THROW(store.transaction([&]() -> bool {
        store.deleteKey(group);
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_TRUE(store.keyExists(group));
    EXPECT_TRUE(store.writeString(group, QStringLiteral("After"), QStringLiteral("x")));
}

TEST_F(RegistryTest, AnUnusableFileFailsWithAReason)
{
    // A folder where the file should be, and a file where a folder should be.
    const QString folder = dir.filePath(QStringLiteral("folder.db"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Three unusable paths: a folder in place of the file, a path under a plain file, and an empty
    // path. Every call on them must fail and say why.
    for (const QString& path : {folder, dir.filePath(QStringLiteral("plain/registry.db")), QString()}) {
        SCOPED_TRACE(qPrintable(path));
        RegistryStore broken(path);
        EXPECT_FALSE(broken.createKey(Product));
        EXPECT_FALSE(broken.errorString().isEmpty());
        if (!path.isEmpty()) {
            // The reason names the path, so the operator sees which file is at fault. The empty
            // path has no text to look for.
            EXPECT_TRUE(broken.errorString().contains(path)) << qPrintable(broken.errorString());
        }
        EXPECT_FALSE(broken.writeString(QString(), QStringLiteral("x"), QStringLiteral("y")));
        QString value;
        EXPECT_EQ(broken.readString(Product, QStringLiteral("x"), &value), Status::Failed);
        EXPECT_FALSE(broken.transaction([] { return true; }));
        // The list starts non-empty to prove that a failed valueNames clears the caller's list
        // instead of leaving stale names in it.
        QStringList names = {QStringLiteral("stale")};
        EXPECT_FALSE(broken.valueNames(QString(), &names));
        EXPECT_TRUE(names.isEmpty());
    }
    // Every broken store is destroyed by now, and none may leave a named SQL connection behind in
    // Qt's list.
    EXPECT_TRUE(registryConnections().isEmpty()) << "failed opens leave no connection behind";
}

TEST_F(RegistryTest, DefaultFileComesFromTheEnvironment)
{
    // qgetenv returns a null byte array for an unset variable. The restore at the end uses that to
    // unset again instead of setting an empty value.
    const QByteArray savedRegistry = qgetenv("SORVIX_REGISTRY");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // SORVIX_REGISTRY, when set, is the whole path and takes precedence over XDG_CONFIG_HOME.
    qputenv("SORVIX_REGISTRY", file().toUtf8());
    EXPECT_EQ(RegistryStore::defaultFilePath(), file());
    qunsetenv("SORVIX_REGISTRY");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // Without SORVIX_REGISTRY, the path is sorvix/registry.db under XDG_CONFIG_HOME. The config
    // folder does not exist yet at this point.
    EXPECT_EQ(RegistryStore::defaultFilePath(), dir.filePath(QStringLiteral("config/sorvix/registry.db")));
    {
        RegistryStore byDefault;  // the folder is made on first use
        EXPECT_TRUE(byDefault.createKey(Product)) << qPrintable(byDefault.errorString());
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("config/sorvix/registry.db"))));
    // Only non-fatal EXPECTs come before this point, so the environment is restored even when a
    // check fails.
    savedRegistry.isNull() ? qunsetenv("SORVIX_REGISTRY") : qputenv("SORVIX_REGISTRY", savedRegistry);
    savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST_F(RegistryTest, ConnectionsBelongToTheirThread)
{
    ASSERT_TRUE(store.createKey(Product));
    const QStringList before = registryConnections();
    // The createKey above opened exactly one connection, for this thread.
    EXPECT_EQ(before.size(), 1);

    // One store shared by several threads: each thread gets its own connection, removed when it ends.
    QThread* worker = QThread::create([&] {
        EXPECT_TRUE(store.writeString(Product, QStringLiteral("FromWorker"), QStringLiteral("x")));
        EXPECT_EQ(registryConnections().size(), 2);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(30000));
    delete worker;
    // The thread's connection goes with the thread's own storage, which Qt frees as the thread
    // ends; give that a moment rather than racing it.
    QDeadlineTimer gone(10000);
    while (registryConnections() != before && !gone.hasExpired()) QThread::msleep(5);
    EXPECT_EQ(registryConnections(), before);
    // The worker's write went through its own connection, and the main thread's connection sees
    // it.
    EXPECT_EQ(text(Product, QStringLiteral("FromWorker")), QStringLiteral("x"));

    {
        // A second store on the same file in the same thread gets its own connection. Leaving the
        // scope must remove it again.
        RegistryStore second(file());
        EXPECT_TRUE(second.keyExists(Product));
        EXPECT_EQ(registryConnections().size(), 2);
    }
    EXPECT_EQ(registryConnections(), before) << "a store removes its connection when it goes";
    // Releasing drops the main thread's connection, so none of the store's connections remain.
    store.releaseThreadConnection();
    EXPECT_TRUE(registryConnections().isEmpty());
    EXPECT_TRUE(store.keyExists(Product)) << "the next call opens a new one";
}

namespace {

// Each writer adds COUNT names (a string and an integer in one transaction, then a string in a
// shared deep key that all of them create at once). Afterwards every value must be there, each
// writer's in its own order.
void expectAllWrites(RegistryStore& store, const QStringList& prefixes, int count)
{
    // Each writer stores a string "prefix-i" and an integer "prefix-i-n" under Load, and a string
    // "prefix-i" under Shared\\Deep. With 4 prefixes and 60 each, that is 480 names under Load and
    // 240 under Shared\\Deep.
    const QString load = Product + QStringLiteral("\\Load");
    QStringList names;
    ASSERT_TRUE(store.valueNames(load, &names)) << qPrintable(store.errorString());
    QStringList shared;
    ASSERT_TRUE(store.valueNames(load + QStringLiteral("\\Shared\\Deep"), &shared));
    EXPECT_EQ(names.size(), prefixes.size() * count * 2);
    EXPECT_EQ(shared.size(), prefixes.size() * count);
    for (const QString& prefix : prefixes) {
        int last = -1;
        for (const QString& name : names) {
            // Keeps only this writer's string names. Because the '-' is part of the match, another
            // prefix cannot be taken for this one, and the "-n" integers are skipped.
            if (!name.startsWith(prefix + QLatin1Char('-')) || name.endsWith(QStringLiteral("-n"))) continue;
            // Parses the number after the prefix and its dash. For "own1-17", the text after
            // position 5 is "17", and the name before it in the listing must have been "own1-16".
            const int i = name.mid(prefix.size() + 1).toInt();
            EXPECT_EQ(i, last + 1) << qPrintable(name);
            last = i;
            int32_t number = -1;
            // The integer companion must hold the same i. Its string and integer were written in
            // one transaction, so a lost half shows up here.
            EXPECT_EQ(store.readInteger(load, name + QStringLiteral("-n"), &number), Status::Ok);
            EXPECT_EQ(number, i);
        }
        // The counter must end at count - 1, so no name is missing after the last one checked in
        // order.
        EXPECT_EQ(last, count - 1) << qPrintable(prefix);
    }
}

bool writeLoad(RegistryStore& store, const QString& prefix, int count, QString* error)
{
    const QString key = Product + QStringLiteral("\\Load");
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(prefix).arg(i);
        // Every writer creates the same shared key on each round. Creating an existing key
        // succeeds, so losing the race is not an error. The transaction then pairs the string with
        // its integer, and the shared write follows it.
        const bool ok = store.createKey(key + QStringLiteral("\\Shared\\Deep")) && store.transaction([&] {
            return store.writeString(key, name, name) && store.writeInteger(key, name + QStringLiteral("-n"), i);
        }) && store.writeString(key + QStringLiteral("\\Shared\\Deep"), name, prefix);
        if (!ok) {
            *error = store.errorString();
            return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int Count = 60;
    const QStringList prefixes = {QStringLiteral("own0"), QStringLiteral("own1"), QStringLiteral("shared0"),
                                  QStringLiteral("shared1")};
    // One error slot per thread, written only by that thread, so the threads never share a
    // QString.
    std::vector<QString> errors(prefixes.size());
    std::vector<QThread*> threads;
    for (int t = 0; t < prefixes.size(); ++t) {
        // t is captured by value so each thread keeps its own index. Everything else is captured
        // by reference and outlives the threads, because they are joined before this test returns.
        threads.push_back(QThread::create([&, t] {
            if (prefixes[t].startsWith(QStringLiteral("own"))) {
                RegistryStore own(file());
                writeLoad(own, prefixes[t], Count, &errors[t]);
            } else {
                // Two threads use the fixture's store. That store must give each of them its own
                // connection, as ConnectionsBelongToTheirThread shows for one thread.
                writeLoad(store, prefixes[t], Count, &errors[t]);  // the fixture's store, from two threads
            }
        }));
    }
    for (QThread* t : threads) t->start();
    for (QThread* t : threads) {
        EXPECT_TRUE(t->wait(120000));
        delete t;
    }
    for (const QString& e : errors) EXPECT_TRUE(e.isEmpty()) << qPrintable(e);
    expectAllWrites(store, prefixes, Count);
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing)
{
    constexpr int Count = 60;
    const QStringList prefixes = {QStringLiteral("procA"), QStringLiteral("procB"), QStringLiteral("here")};
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int p = 0; p < 2; ++p) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper binary comes from the SORVIX_TEST_HELPER macro. Its arguments are the
        // command, the store file, the writer's prefix and the count, matching the writeLoad
        // parameters.
        process->start(QStringLiteral(SORVIX_TEST_HELPER),
                       {QStringLiteral("registry-write"), file(), prefixes[p], QString::number(Count)});
        ASSERT_TRUE(process->waitForStarted(10000));
        processes.push_back(std::move(process));
    }
    QString error;
    // This process writes the third prefix while both helpers are running, so three programs
    // compete for the file.
    EXPECT_TRUE(writeLoad(store, prefixes[2], Count, &error)) << qPrintable(error);
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }
    expectAllWrites(store, prefixes, Count);
}

TEST_F(RegistryTest, ALockHeldElsewhereIsWaitedForOnlyBriefly)
{
    ASSERT_TRUE(store.createKey(Product));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("before")));
    {
        // A raw connection outside the store. BEGIN IMMEDIATE takes the write lock, and the UPDATE
        // gives it an uncommitted change.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(file());
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE registry_values SET data = data")));

        // A single write, a transaction and a new key: each gives up within the bound, with the reason.
        const std::vector<std::function<bool()>> writes = {
            [&] { return store.writeString(Product, QStringLiteral("x"), QStringLiteral("after")); },
            [&] { return store.transaction([&] { return store.writeInteger(Product, QStringLiteral("n"), 1); }); },
            [&] { return store.createKey(Product + QStringLiteral("\\New")); },
        };
        for (const auto& write : writes) {
            QElapsedTimer timer;
            timer.start();
            EXPECT_FALSE(write());
            // Each refused write must return within 2 s, so the store's wait for a busy file is
            // bounded well below that.
            EXPECT_LT(timer.elapsed(), 2000);
            EXPECT_TRUE(store.errorString().contains(QStringLiteral("locked"))) << qPrintable(store.errorString());
        }
        // Reading goes on meanwhile.
        EXPECT_EQ(text(Product, QStringLiteral("x")), QStringLiteral("before"));
        // Ending the holder's transaction frees the lock, so the write after this block can
        // succeed.
        q.exec(QStringLiteral("ROLLBACK"));
    }
    // removeDatabase comes after the scope, so other and q no longer hold the connection when Qt
    // drops it.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("after")))
        << qPrintable(store.errorString());
    EXPECT_EQ(text(Product, QStringLiteral("x")), QStringLiteral("after"));
}

// Another program holds the file locked when a program starts and reads line after line: the
// first read waits out the bound, the ones right after it do not wait all over again, and once
// the lock is gone reading and writing work at once.
TEST_F(RegistryTest, ALockHeldAtStartCostsOneWaitForManyReads)
{
    ASSERT_TRUE(store.createKey(Product));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(store.writeString(Product, QStringLiteral("Line %1").arg(i), QStringLiteral("x")));
    // Drops the fixture's connection, so only the holder and the new store below have the file
    // open while the lock is held.
    store.releaseThreadConnection();

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(file());
    ASSERT_TRUE(other.open());
    {
        QSqlQuery q(other);
        // Exclusive locking mode with an exclusive transaction and a change keeps readers out too,
        // unlike the write lock in the test before this one.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE registry_values SET data = data")));

        RegistryStore starting(file());
        QElapsedTimer timer;
        timer.start();
        int failed = 0;
        for (int i = 0; i < 40; ++i) {
            QString value;
            if (starting.readString(Product, QStringLiteral("Line %1").arg(i), &value) == Status::Failed) ++failed;
        }
        // Every read fails while the lock is held, none of them gives a stale answer.
        EXPECT_EQ(failed, 40);
        EXPECT_TRUE(starting.errorString().contains(QStringLiteral("locked"))) << qPrintable(starting.errorString());
        // One busy wait in total: 40 reads that each waited the full bound would take about 40 ×
        // BusyTimeoutMs.
        EXPECT_LT(timer.elapsed(), RegistryStore::BusyTimeoutMs + 1000);

        q.exec(QStringLiteral("ROLLBACK"));
        q.exec(QStringLiteral("PRAGMA locking_mode = NORMAL"));
        q.exec(QStringLiteral("SELECT 1 FROM registry_keys"));  // gives the lock back
        // The query is released before close, so no statement still holds the connection.
        q = QSqlQuery();
        other.close();
        QString value;
        // Once the lock is gone, the store that failed 40 times reads and then writes at once, so
        // nothing of the earlier refusals lingers.
        EXPECT_EQ(starting.readString(Product, QStringLiteral("Line 1"), &value), Status::Ok)
            << qPrintable(starting.errorString());
        EXPECT_TRUE(starting.writeString(Product, QStringLiteral("Line 1"), QStringLiteral("y")))
            << qPrintable(starting.errorString());
    }
    // The last QSqlDatabase handle is dropped so removeDatabase finds the connection unused.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_EQ(text(Product, QStringLiteral("Line 1")), QStringLiteral("y"));
}

TEST_F(RegistryTest, AFileDeletedOrReplacedSinceItWasOpenedIsNotWrittenInto)
{
    ASSERT_TRUE(store.createKey(Product));
    auto removeFile = [&] {
        // Removes the main file and its -wal and -shm companions, as a delete by an operator
        // would.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file() + QLatin1String(suffix));
    };
    removeFile();
    EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("y")));
    // The reason says the file was deleted and gives its path.
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("deleted"))) << qPrintable(store.errorString());
    EXPECT_TRUE(store.errorString().contains(file()));
    EXPECT_FALSE(store.transaction([] { return true; }));
    // Neither the refused write nor the refused transaction may create a new file under the old
    // name.
    EXPECT_FALSE(QFile::exists(file())) << "nothing made a file again";

    // Another file under the same name: still not the store's.
    {
        RegistryStore other(file());
        ASSERT_TRUE(other.createKey(Product)) << qPrintable(other.errorString());
    }
    // Even after releasing its connection, the store still refuses the file: it tells the new file
    // from the one it opened.
    store.releaseThreadConnection();  // even a fresh connection does not make it the store's file
    EXPECT_FALSE(store.createKey(Product + QStringLiteral("\\More")));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("replaced"))) << qPrintable(store.errorString());
    EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("y")));

    // A store opened on the new file works with it.
    RegistryStore fresh(file());
    EXPECT_TRUE(fresh.writeString(Product, QStringLiteral("x"), QStringLiteral("y")))
        << qPrintable(fresh.errorString());
}

namespace {

QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    // An unreadable file gives a fixed marker instead of a digest, so a comparison with a real
    // digest fails visibly.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// What `cp from to` does: the bytes of from written into to, which keeps its inode. With
// keepTimes, to also gets from's modification time, as `cp -p` gives it.
bool copyInto(const QString& from, const QString& to, bool keepTimes)
{
    QFile in(from), out(to);
    // Truncate on an open for reading and writing rewrites the existing file in place, so its
    // inode is kept, unlike a new file moved over it.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadWrite | QIODevice::Truncate)) return false;
    const QByteArray bytes = in.readAll();
    if (out.write(bytes) != bytes.size() || !out.flush()) return false;
    if (!keepTimes) return true;
    struct stat st = {};
    if (::stat(QFile::encodeName(from).constData(), &st) != 0) return false;
    // Copies the source's access and modification times onto the target through its open handle,
    // so a check of size and modification time alone cannot see the copy.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(out.handle(), times) == 0;
}

QStringList groupNames(const QString& path)
{
    RegistryStore reader(path);
    QStringList names;
    // On failure the reason becomes the single list entry, so a comparison against expected names
    // prints why the read failed.
    if (!reader.valueNames(Product + QStringLiteral("\\Group"), &names)) return {reader.errorString()};
    return names;
}

// A complete, closed store file holding one group.
void makeStoreWith(const QString& path, const QString& group)
{
    // The store is destroyed at the end of the function, so the file is closed and complete before
    // anyone copies or renames it.
    RegistryStore s(path);
    ASSERT_TRUE(s.createKey(Product + QStringLiteral("\\Group"))) << qPrintable(s.errorString());
    ASSERT_TRUE(s.writeString(Product + QStringLiteral("\\Group"), group, QString()));
}

}  // namespace

// An operator restores a backup with cp while the program runs: the file keeps its inode but is no
// longer what the store last saw. Nothing is written into it, now or when the program ends, and
// the log of the old contents does not reach it.
TEST_F(RegistryTest, AFileCopiedOverWhileOpenIsNeverWrittenInto)
{
    const QString backup = dir.filePath(QStringLiteral("backup.db"));
    makeStoreWith(backup, QStringLiteral("Sales"));
    // The backup must carry all its data in the main file, without a log beside it that a copy
    // would leave behind.
    ASSERT_FALSE(QFile::exists(backup + QStringLiteral("-wal")));
    const QByteArray backupSum = sha256Of(backup);
    const QString group = Product + QStringLiteral("\\Group");

    // Runs once with a plain copy and once with the times preserved, each on its own file.
    for (const bool keepTimes : {false, true}) {
        SCOPED_TRACE(keepTimes ? "cp -p" : "cp");
        const QString path = dir.filePath(keepTimes ? QStringLiteral("kept.db") : QStringLiteral("plain.db"));
        {
            RegistryStore live(path);
            ASSERT_TRUE(live.createKey(group)) << qPrintable(live.errorString());
            ASSERT_TRUE(live.writeString(group, QStringLiteral("Support"), QString()));
            ASSERT_TRUE(copyInto(backup, path, keepTimes));
            // After the copy, the next write is refused. The reason says the file was overwritten
            // and names it.
            EXPECT_FALSE(live.writeString(group, QStringLiteral("Billing"), QString()));
            EXPECT_TRUE(live.errorString().contains(QStringLiteral("overwritten")) && live.errorString().contains(path))
                << qPrintable(live.errorString());
            // A transaction is refused the same way, so no path through the store writes into the
            // copied file.
            EXPECT_FALSE(live.transaction([&] { return live.deleteValue(group, QStringLiteral("Sales")); }));
            EXPECT_TRUE(live.errorString().contains(QStringLiteral("overwritten"))) << qPrintable(live.errorString());
        }  // the program ends
        // After the store is destroyed, the file must still be byte for byte the backup, so the
        // store's close wrote nothing into it and its log reached nothing.
        EXPECT_EQ(sha256Of(path), backupSum);
        EXPECT_EQ(groupNames(path), QStringList{QStringLiteral("Sales")});
        EXPECT_EQ(sha256Of(path), backupSum) << "reading it back changes nothing either";
    }
}

// Other programs that write through SQLite change the file too, checkpoints included: that is no
// replacement, and writing goes on.
TEST_F(RegistryTest, ChangesOthersMakeThroughSQLiteAreNoReplacement)
{
    ASSERT_TRUE(store.createKey(Product));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("1")));
    {
        RegistryStore other(file());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(other.writeString(Product, QStringLiteral("other"), QString::number(i)));
    }
    EXPECT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("2")))
        << qPrintable(store.errorString());
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(file());
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE registry_values SET data = 'raw' WHERE name = 'other'")));
        // A full checkpoint moves the log into the main file, so the main file's bytes change
        // under store.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)")));
        EXPECT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("3")))
            << qPrintable(store.errorString());
        // A checkpoint alone, after this store's own write.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        EXPECT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("4")))
            << qPrintable(store.errorString());
        q = QSqlQuery();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // Its permissions changed by the operator: still the same file.
    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("5")))
        << qPrintable(store.errorString());
    EXPECT_EQ(text(Product, QStringLiteral("x")), QStringLiteral("5"));
    // The raw update is visible to store, so store kept reading the same file throughout.
    EXPECT_EQ(text(Product, QStringLiteral("other")), QStringLiteral("raw"));
}

// The store's file moved over by another, or deleted, while the program runs: the old file's
// write-ahead log and index must not stay beside whatever takes the name, where the next start
// would read the old keys into the new file.
TEST_F(RegistryTest, NothingOfAReplacedStoreReachesTheFileThatTakesItsName)
{
    const QString other = dir.filePath(QStringLiteral("other.db"));
    const QString group = Product + QStringLiteral("\\Group");
    struct Case {
        const char* what;
        // Either the other file is renamed over the live one, or the live one is deleted.
        bool replace;     // else deleted
        bool writeAfter;  // the program tries a write before it ends
    };
    const Case cases[] = {{"moved over, then a write", true, true},
                          {"moved over", true, false},
                          {"deleted, then a write", false, true},
                          {"deleted", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("live.db"));
        // Clears the file and companions left by the previous case.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
        // Made afresh on every round, because the rename consumes it.
        makeStoreWith(other, QStringLiteral("Fresh"));
        const QByteArray otherSum = sha256Of(other);
        {
            RegistryStore live(path);
            ASSERT_TRUE(live.createKey(group)) << qPrintable(live.errorString());
            ASSERT_TRUE(live.writeString(group, QStringLiteral("Old"), QString()));
            // The write just made left a write-ahead log beside the live file. This is what must
            // not stay beside the file that takes the name.
            ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
            if (c.replace)
                ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            else
                ASSERT_TRUE(QFile::remove(path));
            if (c.writeAfter) {
                EXPECT_FALSE(live.writeString(group, QStringLiteral("Later"), QString()));
                EXPECT_TRUE(
                    live.errorString().contains(c.replace ? QStringLiteral("replaced") : QStringLiteral("deleted")))
                    << qPrintable(live.errorString());
            }
        }  // the program ends
        // After the program ends, neither a -wal nor a -shm may sit at the path, whatever happened
        // to the file.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
        if (c.replace) {
            EXPECT_EQ(sha256Of(path), otherSum);
            // The file that took the name still has exactly its own bytes and only its own group.
            EXPECT_EQ(groupNames(path), QStringList{QStringLiteral("Fresh")});
        } else {
            EXPECT_FALSE(QFile::exists(path));
            // With nothing at the path, the reader reports that the group key does not exist, so
            // none of the old store's keys came back.
            EXPECT_EQ(groupNames(path),
                      QStringList{QStringLiteral("The registry key \"Software\\Sorvix\\Group\" does not exist.")});
        }
    }
}

// An operator locks the configuration: the store file read-only, in a folder the program may not
// write. It opens read-only and reads everything; a change is refused with a clear reason; and no
// log or index is left behind, in that folder or, when the folder is writable, beside the file.
TEST_F(RegistryTest, AReadOnlyStoreIsReadAndNeverWritten)
{
    struct Case {
        const char* what;
        bool folderWritable;
        // When set, a store owned by the file's owner opens the file before the folder is locked
        // and keeps it open through the read below.
        bool ownerRuns;  // the owner's program has the file open meanwhile, its log and index beside it
    };
    for (const Case& c : {Case{"locked folder", false, false}, Case{"writable folder", true, false},
                          Case{"locked folder, the owner's program running", false, true}}) {
        SCOPED_TRACE(c.what);
        const bool folderWritable = c.folderWritable;
        QTemporaryDir locked;
        const QString path = locked.filePath(QStringLiteral("registry.db"));
        makeStoreWith(path, QStringLiteral("Sales"));
        // Read-only for owner, group and others.
        ASSERT_TRUE(
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        std::unique_ptr<RegistryStore> owner;
        if (c.ownerRuns) {
            owner = std::make_unique<RegistryStore>(path);
            QString value;
            ASSERT_EQ(owner->readString(Product + QStringLiteral("\\Group"), QStringLiteral("Sales"), &value),
                      Status::Ok);
            // The owner's open has created the -shm index beside the file.
            ASSERT_TRUE(QFile::exists(path + QStringLiteral("-shm")));
        }
        // 01777 lets anyone create files in the folder (with the sticky bit), while 0755 lets only
        // the owner do so.
        ASSERT_EQ(::chmod(QFile::encodeName(locked.path()).constData(), folderWritable ? 01777 : 0755), 0);
        const QByteArray before = sha256Of(path);

        // The lambda runs through withoutPrivileges and returns one string: the listing or its
        // reason, a '|', then the write's outcome or its reason.
        const QString seen = withoutPrivileges([&] {
            RegistryStore s(path);
            QStringList names;
            QString out = s.valueNames(Product + QStringLiteral("\\Group"), &names) ? names.join(',') : s.errorString();
            out += QLatin1Char('|');
            out += s.writeString(Product + QStringLiteral("\\Group"), QStringLiteral("Night"), QString())
                       ? QStringLiteral("written")
                       : s.errorString();
            return out;
        });
        const QStringList parts = seen.split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 2) << qPrintable(seen);
        EXPECT_EQ(parts[0], QStringLiteral("Sales"));
        // The write is refused with a reason that says read-only and names the file.
        EXPECT_TRUE(parts[1].contains(QStringLiteral("read-only")) && parts[1].contains(path)) << qPrintable(parts[1]);
        EXPECT_EQ(sha256Of(path), before);
        // Ends the owner's store before the folder is listed, so its own companions are gone too.
        owner.reset();
        QStringList left = QDir(locked.path()).entryList(QDir::Files | QDir::Hidden);
        // Only the store file may remain: the read left no log or index in the folder.
        EXPECT_EQ(left, QStringList{QStringLiteral("registry.db")});
        ::chmod(QFile::encodeName(locked.path()).constData(), 0700);
    }
}

// With a Chinese interface the store says why in Chinese, and the reason is SQLite's own words
// without the driver's "Unable to execute statement" or "Unable to fetch row" after them. English
// stays the default.
TEST_F(RegistryTest, MessagesFollowTheLanguageWithoutTheDriversWords)
{
    ASSERT_TRUE(store.createKey(Product));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("1")));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(file());
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    // Holds the write lock for the whole first loop, so every write below is refused as locked.
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));

    struct Case {
        bool chinese;
        QString locked, deleted;
    };
    const Case cases[] = {
        {false, QStringLiteral("database is locked"), QStringLiteral("was deleted while the program ran")},
        {true, QStringLiteral("数据库被锁定"), QStringLiteral("在程序运行期间被删除")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chinese ? "Chinese" : "English");
        // setChinese is called on the class, so it changes messages for every store until it is
        // reset at the end of this test.
        RegistryStore::setChinese(c.chinese);
        EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("2")));
        const QString locked = store.errorString();
        EXPECT_TRUE(locked.contains(c.locked) && locked.contains(file())) << qPrintable(locked);
        // Both capitalisations are checked, since the driver's wording may appear with either.
        for (const char* driverWords : {"Unable to", "unable to"})
            EXPECT_FALSE(locked.contains(QLatin1String(driverWords))) << qPrintable(locked);
        QString value;
        // The missing-value reason contains one of the two Chinese phrases only when Chinese is
        // chosen, so the bool is compared with the case's flag.
        EXPECT_EQ(store.readString(Product, QStringLiteral("none"), &value), Status::Missing);
        EXPECT_EQ(store.errorString().contains(QStringLiteral("不存在")) ||
                      store.errorString().contains(QStringLiteral("没有")),
                  c.chinese)
            << qPrintable(store.errorString());
    }
    q.exec(QStringLiteral("ROLLBACK"));
    q = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    // Deleting the file and its companions sets up the second loop, which checks the deleted-file
    // reason in both languages.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file() + QLatin1String(suffix));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chinese ? "Chinese" : "English");
        RegistryStore::setChinese(c.chinese);
        EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("3")));
        EXPECT_TRUE(store.errorString().contains(c.deleted)) << qPrintable(store.errorString());
    }
    // Back to English, so later tests see the default messages.
    RegistryStore::setChinese(false);
}

// Reads made together see one state of the file, whatever another program writes meanwhile, and
// nothing may be written among them.
TEST_F(RegistryTest, ReadsMadeTogetherSeeOneStateOfTheFile)
{
    ASSERT_TRUE(store.createKey(Product + QStringLiteral("\\Channel 1")));
    ASSERT_TRUE(store.writeString(Product + QStringLiteral("\\Channel 1"), QStringLiteral("Address"),
                                  QStringLiteral("Line 1")));
    QStringList seen;
    // Reads inside the lambda see the file as it was when the first read began, even after another
    // store commits changes.
    const bool ok = store.readTogether([&] {
        seen << text(Product + QStringLiteral("\\Channel 1"), QStringLiteral("Address"));
        RegistryStore other(file());
        // The other store's write and delete must commit while store is reading. Reading does not
        // block them.
        EXPECT_TRUE(other.writeString(Product + QStringLiteral("\\Channel 1"), QStringLiteral("Address"),
                                      QStringLiteral("Line 2")));
        EXPECT_TRUE(other.deleteKey(Product + QStringLiteral("\\Channel 1")));
        seen << text(Product + QStringLiteral("\\Channel 1"), QStringLiteral("Address"));
        // Writes and transactions are refused inside the reading lambda.
        EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("y")));
        EXPECT_FALSE(store.transaction([] { return true; }));
        return true;
    });
    EXPECT_TRUE(ok) << qPrintable(store.errorString());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Line 1"), QStringLiteral("Line 1")}));
    // After the lambda, reads see the current state. The key deleted by the other store and the
    // value never written both give the same status, shown as 1.
    EXPECT_EQ(text(Product + QStringLiteral("\\Channel 1"), QStringLiteral("Address")), QStringLiteral("<status 1>"));
    EXPECT_EQ(text(Product, QStringLiteral("x")), QStringLiteral("<status 1>"));
}

TEST_F(RegistryTest, RefusedWritesLeaveTheFileAlone)
{
    ASSERT_TRUE(store.createKey(Product));
    ASSERT_TRUE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("kept")));
    // refuseWrites stores the given reason. The calls below must return it unchanged as the error.
    store.refuseWrites(QStringLiteral("no writes here"));
    EXPECT_TRUE(store.writesRefused());
    EXPECT_FALSE(store.writeString(Product, QStringLiteral("x"), QStringLiteral("changed")));
    EXPECT_EQ(store.errorString(), QStringLiteral("no writes here"));
    EXPECT_FALSE(store.deleteKey(Product));
    EXPECT_FALSE(store.transaction([] { return true; }));
    // Reads still work, and the value is still the one written before the refusal.
    EXPECT_EQ(text(Product, QStringLiteral("x")), QStringLiteral("kept"));
}

namespace {

// A device or a pipe is no store: it is refused before SQLite opens it, so no journal appears
// beside it and the device stays what it was.
TEST_F(RegistryTest, ADeviceOrAPipeIsNoStoreFile)
{
    // The device is like /dev/null.
    const OddFiles odd(dir, QStringLiteral(".db"), makedev(1, 3));
    // At least two odd entries are needed, so the loop covers both a device and a pipe.
    ASSERT_GE(odd.entries.size(), 2u);
    for (const auto& c : odd.entries) {
        SCOPED_TRACE(qPrintable(c.path));
        RegistryStore refused(c.path);
        EXPECT_FALSE(refused.createKey(Product));
        EXPECT_TRUE(refused.errorString().contains(c.path) && refused.errorString().contains("not a regular file"))
            << qPrintable(refused.errorString());
        QString value;
        EXPECT_EQ(refused.readString(Product, QStringLiteral("x"), &value), Status::Failed);
    }
    EXPECT_TRUE(odd.unchanged());
    // System is needed to list devices and pipes, and Hidden catches any journal starting with a
    // dot.
    QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    // The fixture's own store file, if it exists at all, is not one of the odd entries.
    left.removeAll(QStringLiteral("registry.db"));
    EXPECT_EQ(left.size(), qsizetype(odd.entries.size())) << qPrintable(left.join(' '));  // no journal beside them
}

// A file whose key index is damaged answers every lookup with "no such key". It is checked when it
// opens: every call fails with the reason, nothing is written, and the file keeps its bytes.
TEST_F(RegistryTest, ADamagedFileIsFoundWhenItOpensAndNeverWritten)
{
    ASSERT_TRUE(store.createKey(Product + QStringLiteral("\\Application")));
    ASSERT_TRUE(
        store.writeString(Product + QStringLiteral("\\Application"), QStringLiteral("Bank"), QStringLiteral("/b.svx")));
    // Releasing the connection closes the file. The next assertion checks that no -wal remains, so
    // the damage below hits the main file that holds all the data.
    store.releaseThreadConnection();
    ASSERT_FALSE(QFile::exists(file() + QStringLiteral("-wal")));
    // Damages the index page named registry_keys_name. The test's own comment says a damaged index
    // answers every lookup with "no such key".
    ASSERT_TRUE(emptyIndexPage(file(), QStringLiteral("registry_keys_name")));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray damaged = f.readAll();
    f.close();

    RegistryStore again(file());
    // keyExists returns false, but the reason names the file and says it is damaged, so the answer
    // is not taken for a key that simply does not exist.
    EXPECT_FALSE(again.keyExists(Product));
    EXPECT_TRUE(again.errorString().contains(file()) && again.errorString().contains("damaged"))
        << qPrintable(again.errorString());
    QString value;
    EXPECT_EQ(again.readString(Product + QStringLiteral("\\Application"), QStringLiteral("Bank"), &value),
              Status::Failed);
    EXPECT_FALSE(again.createKey(Product));
    EXPECT_FALSE(again.createKey(QStringLiteral("Other")));
    // Finding the damage switches the store to refusing writes for its lifetime, as refuseWrites
    // does.
    EXPECT_TRUE(again.writesRefused());
    // Releasing the connection lets the file be read back with any pending change written out.
    again.releaseThreadConnection();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == damaged) << "the damaged file is never written";
    // A side file may exist if empty, but it may hold nothing that could later be written into the
    // damaged file.
    for (const char* suffix : {"-wal", "-journal"}) {
        QFile side(file() + QLatin1String(suffix));
        EXPECT_TRUE(!side.exists() || side.size() == 0) << suffix;
    }
}

}  // namespace

// A value's name is shown as written in every message about it, whatever it holds.
TEST_F(RegistryTest, MessagesShowValueNamesAsWritten)
{
    ASSERT_TRUE(store.createKey(Product));
    // Names shaped like QString::arg markers. Each must appear literally in every message, never
    // replaced or swallowed.
    for (const QString name : {"a%1b", "%2", "%1%2", "x%L1", "100%", "%99"}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(store.writeString(Product, name, QStringLiteral("v")));
        int32_t number = 0;
        EXPECT_EQ(store.readInteger(Product, name, &number), Status::WrongType);
        EXPECT_EQ(store.errorString().toStdString(),
                  ("The registry value \"" + name + "\" is not an integer.").toStdString());
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(file());
            ASSERT_TRUE(raw.open());
            QSqlQuery q(raw);
            // A raw write sets the value's type code to 7, one the store does not know.
            ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE registry_values SET type = 7 WHERE name = ?")));
            q.addBindValue(name);
            ASSERT_TRUE(q.exec());
            q = QSqlQuery();
            raw.close();
        }
        // Done after the scope, when raw and q no longer hold the connection.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        QString text;
        EXPECT_EQ(store.readString(Product, name, &text), Status::WrongType);
        EXPECT_EQ(store.errorString().toStdString(),
                  ("The registry value \"" + name + "\" has an unknown type 7.").toStdString());
        ASSERT_TRUE(store.deleteValue(Product, name));
        EXPECT_EQ(store.readString(Product, name, &text), Status::Missing);
        // Deleted, the value is Missing. The reason names the key, then the value exactly as
        // written.
        EXPECT_EQ(store.errorString().toStdString(),
                  ("The registry key \"Software\\Sorvix\" has no value \"" + name + "\".").toStdString());
    }
}
