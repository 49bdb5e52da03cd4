// Tests of the console's configuration model over a real registry store: loading bindings, the
// commands and their renames and deletions, failed writes and read-only stores.
#include "consolefixture.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "support/unprivileged.h"

namespace {

using Binding = ConsoleConfig::Binding;
// A reference to the model's own key name, so the fixture's seed and dump calls below always
// address the same keys that ConsoleConfig reads and writes.
const QString& AppKey = ConsoleConfig::ApplicationKey;
const QString& GroupKey = ConsoleConfig::GroupKey;
const QString& AddrKey = ConsoleConfig::AddressKey;

const QStringList Lines{"Line 1", "Line 2", "Line 3", "Line 4", "Line 5"};

// Two applications, four groups (bound, empty, wrong case, dangling) and addresses of every kind,
// one of them ("Line 9") not reported by the device.
struct ConfigTest : ConsoleStoreFixture {
    // Replaced by each load(), so a test that reloads works on a new model built from what the
    // store holds at that moment.
    std::unique_ptr<ConsoleConfig> config;

    void SetUp() override
    {
        ConsoleStoreFixture::SetUp();
        seed(AppKey, "Bank", "/flows/bank.svx");
        seed(AppKey, "Shop", "/flows/shop.svx");
        seed(GroupKey, "Sales", "Bank");
        seed(GroupKey, "Night", "");
        seed(GroupKey, "Odd", "bank");
        seed(GroupKey, "Lost", "Ghost");
        seed(AddrKey, "Line 1", "APPLICATION Bank");
        seed(AddrKey, "Line 2", "group Sales");
        seed(AddrKey, "Line 3", "application Shop");
        seed(AddrKey, "Line 4", "APPLICATION Ghost");
        seed(AddrKey, "Line 9", "APPLICATION Bank");
        seed(AddrKey, "Line 5", "GROUP Night");
        load();
    }
    // A failed ASSERT here ends only this helper, not the calling test; the model's error text is
    // printed with the failure.
    void load(const QStringList& lines = Lines)
    {
        config = std::make_unique<ConsoleConfig>(store.get());
        ASSERT_TRUE(config->load(lines)) << qPrintable(config->errorString());
    }

    // The model's signals from now on, each with the size of its table when it came: "+A2 of 3"
    // (application row 2 appended), "-G0,1 of 2" (group rows 0 and 1 removed), "changed".
    QStringList heard;
    // Each call clears the record, but the signals are connected only on the first call. The same
    // list is returned each time, so a caller's reference keeps seeing later signals, and a call
    // between steps just starts a fresh record.
    const QStringList& listen()
    {
        heard.clear();
        if (listening) return heard;
        listening = true;
        // Reads the table's size when the signal arrives, so "+A2 of 3" shows the row already in
        // the model. Fax appended as row 2 gives three applications.
        auto size = [this](ConsoleConfig::Table t) {
            return t == ConsoleConfig::Table::Applications ? config->applications().size() : config->groups().size();
        };
        auto letter = [](ConsoleConfig::Table t) { return t == ConsoleConfig::Table::Applications ? "A" : "G"; };
        // Copies the two helper lambdas and captures this; the format fills in table letter, row
        // and size in that order.
        QObject::connect(config.get(), &ConsoleConfig::rowAppended, [=, this](ConsoleConfig::Table t, int row) {
            heard << QStringLiteral("+%1%2 of %3").arg(letter(t)).arg(row).arg(size(t));
        });
        QObject::connect(config.get(), &ConsoleConfig::rowsRemoved,
                         [=, this](ConsoleConfig::Table t, const std::vector<int>& rows) {
                             QStringList numbers;
                             for (int r : rows) numbers << QString::number(r);
                             // The two-string arg() fills %1 and %2 in a single pass, so the
                             // joined numbers ("0,1") are inserted as they are; the last arg()
                             // then fills %3 with the table size.
                             heard << QStringLiteral("-%1%2 of %3").arg(letter(t), numbers.join(',')).arg(size(t));
                         });
        // Carries no table, so it is recorded as the bare word "changed".
        QObject::connect(config.get(), &ConsoleConfig::changed, [this] { heard << QStringLiteral("changed"); });
        return heard;
    }

private:
    // Without this guard, a second listen() would connect again and record each signal twice.
    bool listening = false;
};

// Prefixes match in any case ("group Sales", "application Shop"), but the names after them must
// match exactly. So "Odd>bank" and both Ghost references stay unbound.
TEST_F(ConfigTest, LoadBindsByExactNamesAfterAPrefixOfAnyCase)
{
    EXPECT_EQ(describe(*config), (QStringList{
                                     "A:Bank=/flows/bank.svx",
                                     "A:Shop=/flows/shop.svx",
                                     "G:Sales>Bank",
                                     "G:Night>",
                                     "G:Odd>",   // "bank" differs in case: unbound
                                     "G:Lost>",  // names no application
                                     "L:Line 1>Bank/",
                                     "L:Line 2>/Sales",
                                     "L:Line 3>Shop/",
                                     "L:Line 4>/",  // names no application
                                     "L:Line 5>/Night",
                                 }));
    EXPECT_EQ(config->addressFlowFile(0), "/flows/bank.svx");
    EXPECT_EQ(config->addressFlowFile(1), "/flows/bank.svx") << "through the group's application";
    EXPECT_EQ(config->addressFlowFile(3), "");
    EXPECT_EQ(config->addressFlowFile(4), "") << "a group without application reaches no file";
    // Dangling values and the unreported address stay as stored.
    EXPECT_TRUE(dump(AddrKey).contains("Line 4=APPLICATION Ghost"));
    // Loading rewrites nothing, so values for addresses the device did not report survive, and so
    // do values that name missing rows.
    EXPECT_TRUE(dump(AddrKey).contains("Line 9=APPLICATION Bank"));
    EXPECT_TRUE(dump(GroupKey).contains("Lost=Ghost"));
}

TEST_F(ConfigTest, AddressValuesThatBindAndThatDoNot)
{
    // clang-format off
    struct Case {
        const char* data;
        const char* application;
        const char* group;
    } cases[] = {
        {"APPLICATION Bank", "Bank", ""}, {"Application Bank", "Bank", ""}, {"APPLICATION bank", "", ""},
        {"APPLICATIONBank", "", ""},      {"APPLICATION  Bank", "", ""},    {"GROUP Sales", "", "Sales"},
        {"gRoUp Sales", "", "Sales"},     {"GROUP sales", "", ""},          {"GROUP ", "", ""},
        {"Bank", "", ""},                 {"", "", ""},                     {"APPLICATION Sales", "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        seed(AddrKey, "Line 1", c.data);
        load();
        EXPECT_EQ(config->addressApplicationText(0), c.application) << c.data;
        EXPECT_EQ(config->addressGroupText(0), c.group) << c.data;
    }
}

TEST_F(ConfigTest, ValuesOfTheWrongTypeReadAsEmptyAndMissingKeysAreNotCreated)
{
    // An integer under a new name still yields an application ("Numbers", appended last) but with
    // no flow file. Integers replacing a group's or an address's text leave them unbound.
    ASSERT_TRUE(store->writeInteger(AppKey, "Numbers", 7));
    ASSERT_TRUE(store->writeInteger(GroupKey, "Sales", 1));
    ASSERT_TRUE(store->writeInteger(AddrKey, "Line 1", 1));
    load();
    EXPECT_EQ(config->applications().back().name, "Numbers");
    EXPECT_EQ(config->applications().back().flowFile, "");
    EXPECT_EQ(config->groupApplicationText(0), "");
    EXPECT_EQ(config->addresses()[0].binding, Binding::None);

    // The test expects the three keys to be gone with the product key, and loading with them
    // missing to succeed, leaving an empty model apart from the reported addresses.
    ASSERT_TRUE(store->deleteKey(ConsoleConfig::ProductKey));
    load({"Line 1"});
    EXPECT_TRUE(config->applications().empty());
    EXPECT_EQ(describe(*config), QStringList{"L:Line 1>/"});
    // Loading only reads; the first command that writes makes the key it needs.
    for (const QString& key : {AppKey, GroupKey, AddrKey}) EXPECT_FALSE(store->keyExists(key)) << qPrintable(key);
    // The first write recreates the application key that loading left absent.
    ASSERT_TRUE(config->newApplication("Bank", "/b.svx"));
    EXPECT_TRUE(store->keyExists(AppKey));
}

// newGroup takes an application row, or -1 for none; that is stored as an empty value ("Spare=").
// Day gets row 2, which is Fax just after it was appended.
TEST_F(ConfigTest, NewApplicationAndGroupAreAppended)
{
    ASSERT_TRUE(config->newApplication("Fax", "/flows/fax.svx"));
    ASSERT_TRUE(config->newGroup("Day", 2));
    ASSERT_TRUE(config->newGroup("Spare", -1));
    EXPECT_EQ(dump(AppKey), (QStringList{"Bank=/flows/bank.svx", "Shop=/flows/shop.svx", "Fax=/flows/fax.svx"}));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Sales=Bank", "Night=", "Odd=bank", "Lost=Ghost", "Day=Fax", "Spare="}));
    EXPECT_EQ(config->groupApplicationText(4), "Fax");
    // A name that differs only in case is another application's name.
    EXPECT_FALSE(config->newApplication("BANK", "/x.svx"));
    EXPECT_FALSE(config->newGroup("sales", 0));
    EXPECT_EQ(config->applications().size(), 3u);
}

TEST_F(ConfigTest, EditingWithTheSameNameKeepsTheValueInPlace)
{
    ASSERT_TRUE(config->editApplication(0, "Bank", "/flows/bank2.svx"));
    ASSERT_TRUE(config->editGroup(0, "Sales", 1));
    EXPECT_EQ(dump(AppKey), (QStringList{"Bank=/flows/bank2.svx", "Shop=/flows/shop.svx"}));
    EXPECT_EQ(dump(GroupKey).first(), "Sales=Shop");
    EXPECT_EQ(config->addressFlowFile(1), "/flows/shop.svx");
}

TEST_F(ConfigTest, RenamingAnApplicationRewritesTheBindingsThatNameIt)
{
    ASSERT_TRUE(config->editApplication(0, "Savings", "/flows/bank.svx"));
    EXPECT_EQ(dump(AppKey), (QStringList{"Shop=/flows/shop.svx", "Savings=/flows/bank.svx"}));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Sales=Savings", "Night=", "Odd=bank", "Lost=Ghost"}));
    EXPECT_EQ(dump(AddrKey),
              (QStringList{"Line 1=APPLICATION Savings", "Line 2=group Sales", "Line 3=application Shop",
                           "Line 4=APPLICATION Ghost", "Line 9=APPLICATION Savings", "Line 5=GROUP Night"}));
    EXPECT_EQ(config->addressApplicationText(0), "Savings");
    EXPECT_EQ(config->groupApplicationText(0), "Savings");

    // What the window shows is what the next start shows.
    const QStringList shown = describe(*config);
    load();
    QStringList reloaded = describe(*config);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(reloaded.begin(), reloaded.end()));

    // A change of letter case only is a new name too.
    ASSERT_TRUE(config->editApplication(config->findApplication("Savings"), "SAVINGS", "/flows/bank.svx"));
    load();
    EXPECT_EQ(config->addressApplicationText(0), "SAVINGS");
    EXPECT_EQ(config->groupApplicationText(0), "SAVINGS");
}

TEST_F(ConfigTest, RenamingAGroupRewritesTheAddressesThatNameIt)
{
    // Seeded after loading, so it is in the store but not in the model. The rename still rewrites
    // it, and also writes the prefix as "GROUP".
    seed(AddrKey, "Line 8", "Group Sales");  // not reported
    ASSERT_TRUE(config->editGroup(0, "Sales Team", 0));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Night=", "Odd=bank", "Lost=Ghost", "Sales Team=Bank"}));
    EXPECT_TRUE(dump(AddrKey).contains("Line 2=GROUP Sales Team"));
    EXPECT_TRUE(dump(AddrKey).contains("Line 8=GROUP Sales Team"));
    load();
    EXPECT_EQ(config->addressGroupText(1), "Sales Team");
}

TEST_F(ConfigTest, DeletingAnApplicationUnbindsItsAddressesAndEmptiesItsGroups)
{
    ASSERT_TRUE(config->bindAddresses({4}, Binding::Application, 1));  // Line 5 to Shop
    ASSERT_TRUE(config->deleteApplications({0}));
    EXPECT_EQ(dump(AppKey), QStringList{"Shop=/flows/shop.svx"});
    EXPECT_EQ(dump(GroupKey), (QStringList{"Sales=", "Night=", "Odd=bank", "Lost=Ghost"}));
    // Line 1 was bound directly: its value goes; Line 2 keeps its group; the unreported Line 9 stays.
    EXPECT_EQ(dump(AddrKey), (QStringList{"Line 2=group Sales", "Line 3=application Shop", "Line 4=APPLICATION Ghost",
                                          "Line 9=APPLICATION Bank", "Line 5=APPLICATION Shop"}));
    // The rows behind the deleted one moved up and keep their bindings.
    EXPECT_EQ(describe(*config),
              (QStringList{"A:Shop=/flows/shop.svx", "G:Sales>", "G:Night>", "G:Odd>", "G:Lost>", "L:Line 1>/",
                           "L:Line 2>/Sales", "L:Line 3>Shop/", "L:Line 4>/", "L:Line 5>Shop/"}));
    EXPECT_EQ(config->addressFlowFile(2), "/flows/shop.svx");
}

TEST_F(ConfigTest, DeletingSeveralRowsInAnyOrder)
{
    ASSERT_TRUE(config->newApplication("Fax", "/f.svx"));
    ASSERT_TRUE(config->bindAddresses({3}, Binding::Application, 2));
    ASSERT_TRUE(config->deleteApplications({1, 0, 1}));
    EXPECT_EQ(describe(*config).mid(0, 1), QStringList{"A:Fax=/f.svx"});
    EXPECT_EQ(config->addressApplicationText(3), "Fax");
    EXPECT_EQ(config->addressApplicationText(2), "");

    ASSERT_TRUE(config->deleteGroups({3, 0}));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Night=", "Odd=bank"}));
    EXPECT_FALSE(dump(AddrKey).contains("Line 2=group Sales"));
    EXPECT_EQ(config->addressGroupText(4), "Night") << "Night moved up and keeps Line 5";
    EXPECT_FALSE(config->deleteGroups({7}));
}

TEST_F(ConfigTest, BindingMovesAnAddressToItsNewOwner)
{
    // Both addresses get "GROUP Night" (group row 1), written over their old values in place, so
    // the store order is kept.
    ASSERT_TRUE(config->bindAddresses({0, 2}, Binding::Group, 1));
    EXPECT_EQ(dump(AddrKey).mid(0, 3), (QStringList{"Line 1=GROUP Night", "Line 2=group Sales", "Line 3=GROUP Night"}));
    EXPECT_EQ(config->addressApplicationText(0), "");
    EXPECT_EQ(config->addressGroupText(0), "Night");
    ASSERT_TRUE(config->bindAddresses({1}, Binding::Application, 1));
    EXPECT_TRUE(dump(AddrKey).contains("Line 2=APPLICATION Shop"));
    EXPECT_EQ(config->addressGroupText(1), "");
    EXPECT_EQ(config->addressesOf(Binding::Group, 1), (std::vector<int>{0, 2, 4}));
}

TEST_F(ConfigTest, UnbindingAddressesDeletesTheirValues)
{
    ASSERT_TRUE(config->unbindAddresses({0, 3}));
    EXPECT_EQ(dump(AddrKey), (QStringList{"Line 2=group Sales", "Line 3=application Shop", "Line 9=APPLICATION Bank",
                                          "Line 5=GROUP Night"}));
    EXPECT_TRUE(config->unbindAddresses({3})) << "an address without a value is no failure";

    ASSERT_TRUE(config->unbindAllAddresses());
    EXPECT_EQ(dump(AddrKey), QStringList{"<none>"});
    for (const auto& a : config->addresses()) EXPECT_EQ(a.binding, Binding::None);
    load();
    for (const auto& a : config->addresses()) EXPECT_EQ(a.binding, Binding::None);
    // Binding again makes the key again.
    ASSERT_TRUE(config->bindAddresses({2}, Binding::Application, 0));
    EXPECT_EQ(dump(AddrKey), QStringList{"Line 3=APPLICATION Bank"});
}

TEST_F(ConfigTest, GroupsJoinAndLeaveAnApplication)
{
    // Night and Odd join Shop (application row 1); Odd's case-mismatched "bank" is overwritten.
    ASSERT_TRUE(config->addGroupsToApplication({1, 2}, 1));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Sales=Bank", "Night=Shop", "Odd=Shop", "Lost=Ghost"}));
    EXPECT_EQ(config->groupsOf(1), (std::vector<int>{1, 2}));
    ASSERT_TRUE(config->removeGroupsFromApplication({0, 1}));
    EXPECT_EQ(dump(GroupKey), (QStringList{"Sales=", "Night=", "Odd=Shop", "Lost=Ghost"}));
    EXPECT_EQ(config->addressGroupText(1), "Sales") << "the group's addresses keep their group";
    EXPECT_EQ(config->addressFlowFile(1), "");
}

// Every command uses rows of the seeded state; because each one fails, each runs against that same
// state.
TEST_F(ConfigTest, AFailedWriteChangesNeitherTheStoreNorTheModel)
{
    struct Command {
        const char* name;
        std::function<bool(ConsoleConfig&)> run;
    };
    // clang-format off
    const std::vector<Command> commands = {
        {"new application", [](ConsoleConfig& c) { return c.newApplication("Fax", "/f.svx"); }},
        {"edit application", [](ConsoleConfig& c) { return c.editApplication(0, "Bank", "/b2.svx"); }},
        {"rename application", [](ConsoleConfig& c) { return c.editApplication(0, "Savings", "/b.svx"); }},
        {"delete applications", [](ConsoleConfig& c) { return c.deleteApplications({0, 1}); }},
        {"new group", [](ConsoleConfig& c) { return c.newGroup("Day", 0); }},
        {"rename group", [](ConsoleConfig& c) { return c.editGroup(0, "Team", 1); }},
        {"delete groups", [](ConsoleConfig& c) { return c.deleteGroups({0, 1}); }},
        {"bind", [](ConsoleConfig& c) { return c.bindAddresses({0, 1}, Binding::Group, 1); }},
        {"unbind", [](ConsoleConfig& c) { return c.unbindAddresses({0, 1}); }},
        {"unbind all", [](ConsoleConfig& c) { return c.unbindAllAddresses(); }},
        {"add groups", [](ConsoleConfig& c) { return c.addGroupsToApplication({1}, 0); }},
        {"remove groups", [](ConsoleConfig& c) { return c.removeGroupsFromApplication({0}); }},
    };
    // clang-format on
    const QStringList stored = allKeys();
    const QStringList model = describe(*config);
    const QStringList& heard = listen();
    // Installs triggers through a second connection, so each insert, update or delete of a value,
    // and each key deletion, aborts with "disk is full".
    failWrites();
    for (const Command& command : commands) {
        // A command must report failure and give a reason, and leave both the model and the stored
        // keys exactly as they were.
        EXPECT_FALSE(command.run(*config)) << command.name;
        EXPECT_FALSE(config->errorString().isEmpty()) << command.name;
        EXPECT_EQ(describe(*config), model) << command.name;
        EXPECT_EQ(allKeys(), stored) << command.name;
    }
    // Not even a row signal may escape from a command that failed.
    EXPECT_TRUE(heard.isEmpty()) << qPrintable(heard.join(' '));
}

// The steps share one model, so each row number depends on the steps before it. For example,
// deleting rows 1 and 0 after Fax was appended leaves 1 application, reported sorted as "-A0,1 of
// 1".
TEST_F(ConfigTest, CommandsSignalWhatChangedOnceTheModelHasChanged)
{
    const QStringList& heard = listen();
    // clang-format off
    struct Step {
        const char* name;
        std::function<bool(ConsoleConfig&)> run;
        QStringList expected;
    } steps[] = {
        {"new application", [](ConsoleConfig& c) { return c.newApplication("Fax", "/f.svx"); },
         {"+A2 of 3", "changed"}},
        {"rename application", [](ConsoleConfig& c) { return c.editApplication(0, "Savings", "/b.svx"); }, {"changed"}},
        {"delete applications", [](ConsoleConfig& c) { return c.deleteApplications({1, 0}); },
         {"-A0,1 of 1", "changed"}},
        {"delete none", [](ConsoleConfig& c) { return c.deleteApplications({}); }, {"changed"}},
        {"new group", [](ConsoleConfig& c) { return c.newGroup("Day", 0); }, {"+G4 of 5", "changed"}},
        {"delete groups", [](ConsoleConfig& c) { return c.deleteGroups({3}); }, {"-G3 of 4", "changed"}},
        {"edit group", [](ConsoleConfig& c) { return c.editGroup(0, "Sales", 0); }, {"changed"}},
        {"bind", [](ConsoleConfig& c) { return c.bindAddresses({0}, Binding::Group, 0); }, {"changed"}},
        {"unbind", [](ConsoleConfig& c) { return c.unbindAddresses({0}); }, {"changed"}},
        {"add groups", [](ConsoleConfig& c) { return c.addGroupsToApplication({1}, 0); }, {"changed"}},
        {"remove groups", [](ConsoleConfig& c) { return c.removeGroupsFromApplication({1}); }, {"changed"}},
        {"unbind all", [](ConsoleConfig& c) { return c.unbindAllAddresses(); }, {"changed"}},
        {"refused name", [](ConsoleConfig& c) { return !c.newApplication("fax", "/g.svx"); }, {}},
        {"no such row", [](ConsoleConfig& c) { return !c.editGroup(9, "Day", 0); }, {}},
    };
    // clang-format on
    for (const Step& step : steps) {
        // Clears the record so that each step is compared only with its own signals.
        listen();
        EXPECT_TRUE(step.run(*config)) << step.name;
        EXPECT_EQ(heard, step.expected) << step.name;
    }
}

TEST_F(ConfigTest, ARenameWhoseLastWriteFailsLeavesEverythingAsItWas)
{
    // The application's own value is written first; the unreported address comes last.
    const QStringList stored = allKeys();
    const QStringList model = describe(*config);
    failWrites("ROW.name = 'Line 9'");
    EXPECT_FALSE(config->editApplication(0, "Savings", "/flows/bank.svx"));
    // The reason carries the database's abort message.
    EXPECT_TRUE(config->errorString().contains("disk is full")) << qPrintable(config->errorString());
    EXPECT_EQ(allKeys(), stored);
    EXPECT_EQ(describe(*config), model);
}

// The argument is the count used when the store holds no usable ChannelCount. The stored integer 5
// overrides it, but 0, negative values and values above MaxChannels fall back to 3.
TEST_F(ConfigTest, ChannelRowsFollowTheAddressesUnlessACountIsStored)
{
    EXPECT_EQ(ConsoleConfig::channelNames(store.get(), 3), (QStringList{"Channel 1", "Channel 2", "Channel 3"}));
    EXPECT_TRUE(ConsoleConfig::channelNames(store.get(), 0).isEmpty());
    ASSERT_TRUE(store->writeInteger(ConsoleConfig::ProductKey, "ChannelCount", 5));
    EXPECT_EQ(ConsoleConfig::channelNames(store.get(), 3).size(), 5);
    EXPECT_EQ(ConsoleConfig::channelNames(store.get(), 3).last(), "Channel 5");
    for (int bad : {0, -2, ConsoleConfig::MaxChannels + 1}) {
        ASSERT_TRUE(store->writeInteger(ConsoleConfig::ProductKey, "ChannelCount", bad));
        EXPECT_EQ(ConsoleConfig::channelNames(store.get(), 3).size(), 3) << bad;
    }
    // A text value is ignored even if it holds digits.
    ASSERT_TRUE(store->writeString(ConsoleConfig::ProductKey, "ChannelCount", "8"));
    EXPECT_EQ(ConsoleConfig::channelNames(store.get(), 2).size(), 2) << "a text is not a count";
}

}  // namespace

// A configuration the operator locked (the file read-only, in a folder the console may not
// write) loads whole, and a change is refused with the reason, leaving the file as it was.
TEST_F(ConfigTest, AReadOnlyStoreLoadsWholeAndRefusesChanges)
{
    // Drops the fixture's store before the file and folder permissions change; the read-only store
    // below opens the file on its own.
    store.reset();
    ASSERT_TRUE(QFile::setPermissions(registryFile(),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The folder is made readable but not writable, so no file can be created beside the database.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The results come back as one string, so every check runs after the permissions are restored.
    const QString seen = withoutPrivileges([&] {
        RegistryStore readOnly(registryFile());
        ConsoleConfig c(&readOnly);
        if (!c.load(Lines)) return QStringLiteral("load: ") + c.errorString();
        QString out = describe(c).join(',');
        out += QLatin1Char('|');
        out += c.newApplication(QStringLiteral("Fax"), QStringLiteral("/f.svx")) ? QStringLiteral("written")
                                                                                 : c.errorString();
        return out;
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    // A failed load yields a single part beginning "load:", which fails this check and prints the
    // reason.
    const QStringList parts = seen.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2) << qPrintable(seen);
    // The model loaded read-only must match the one SetUp loaded from the same file.
    EXPECT_EQ(parts[0], describe(*config).join(','));
    // The refusal must name both the cause and the file.
    EXPECT_TRUE(parts[1].contains(QStringLiteral("read-only")) && parts[1].contains(registryFile()))
        << qPrintable(parts[1]);
    // Hidden files are counted too, so the refused write left no other file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("registry.db")});
}
