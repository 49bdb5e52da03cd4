// Tests of the operation statements' classes: property tables in written order, link resolution,
// node captions in both languages, and the DoIt contract.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <set>

#include "engine/flow.h"
#include "engine/statement.h"
#include "engine/statements/database.h"
#include "engine/statements/declarations.h"
#include "engine/statements/files.h"
#include "engine/statements/line.h"
#include "engine/statements/variables.h"
#include "engine/statements/voice.h"
#include "engine/texts.h"

namespace {

// The persisted properties of every kind, in written order. Each entry is Name:Kind with
// "=default" for a declared default or "!" for an always-written property; strings and variants
// have no declared default (they are left out when empty).
#define COMMON "Note:S Enabled:B=1 BreakPoint:B=0"
// Pairs a registered class name with its expected property table, written in the notation that
// describe produces; the text is compared verbatim, so token order and single spacing matter.
struct TableRow {
    const char* className;
    const char* properties;
};
// One row per registered class. The first test requires the registry to hold exactly as many
// classes as there are rows, so a newly registered class needs a row here. Rows are looked up by
// name, so their order here is free.
const TableRow kTables[] = {
    {"IVRVar", COMMON},
    {"IVRBegin", COMMON},
    {"IVREnd", COMMON},
    {"IVRCategory", COMMON},
    {"IVRBlock", COMMON},
    {"IVRTrue", COMMON},
    {"IVRFalse", COMMON},
    {"IVRDefault", COMMON},
    {"IVRFinish", COMMON},
    {"IVRRestart", COMMON},
    {"IVRAnswer", COMMON},
    {"IVRVariant", "Name:S " COMMON " InitValue:V"},
    {"IVRResult", "Name:S " COMMON " InitValue:V"},
    {"IVRLabel", "Name:S " COMMON},
    {"IVRGoto", COMMON " LabelName:S"},
    {"IVRDataBase", "Name:S " COMMON " ConnectionString:S CommandType:E=cmdUnknown CommandText:S"},
    {"IVRIf", COMMON " Condition:V"},
    {"IVRSwitch", COMMON " Condition:V"},
    {"IVRCase", COMMON " Condition:V"},
    {"IVRWhile", COMMON " Condition:V"},
    {"IVRDateTime", COMMON " Save:V System:B! Operate:E=dtNull Format:S"},
    {"IVROperator", COMMON " Save:V Operate:E=optNull Source:V Dest:V"},
    {"IVRString", COMMON " Save:V Operate:E=strNil SubIndex:I=0 SubCount:I=0"},
    {"IVRDBOperate", COMMON " DataBase:S Operate:E=dbNull Save:V"},
    {"IVRField", COMMON " DataBase:S Field:V Save:V"},
    {"IVRParam", COMMON " DataBase:S Param:V Value:V"},
    {"IVRCommand", COMMON " DataBase:S CommandText:V CommandType:E!"},
    {"IVRTextFile", COMMON " FileName:V WriteText:V WriteLine:B!"},
    {"IVRInitFile", COMMON " FileName:V Section:V Key:V Value:V Default:V Read:B!"},
    {"IVRExecute", COMMON " CommandLine:V TimeOut:I! Terminate:B!"},
    {"IVRPlay", COMMON " Interruptible:B! WavFile:V"},
    {"IVRRecord", COMMON " Interruptible:B! WavFile:V MaxLength:I!"},
    {"IVRSleep", COMMON " Interruptible:B! MaxLength:I!"},
    {"IVRSpeech", COMMON " Interruptible:B! Content:V SupportXML:B! SpeechType:E! XMLTag:S"},
    {"IVRRing", COMMON " Save:V SaveCalled:V Times:I!"},
    {"IVRCall", COMMON " Called:V TimeOut:I! CalledType:E!"},
    {"IVRGateway", COMMON " Called:V TimeOut:I! CalledType:E! ThroughAnotherGateway:V MaxLength:V"},
    {"IVRSpeakerPhone", COMMON " HookSwitchMode:E!"},
    {"IVRSendDTMF", COMMON " DTMF:V"},
    {"IVRReceiveDTMF", COMMON " Save:V MaxLength:I! EndDTMF:C=0 TimeOut:I! TimeOutFirstAdd:I!"},
};
#undef COMMON

// Gives the one-letter kind code used in kTables, e.g. Boolean gives 'B'. A value outside the
// listed cases yields '?', so the table comparison fails rather than printing nothing.
char kindLetter(PropKind k)
{
    switch (k) {
    case PropKind::String: return 'S';
    case PropKind::Boolean: return 'B';
    case PropKind::Integer: return 'I';
    case PropKind::Enum: return 'E';
    case PropKind::Char: return 'C';
    case PropKind::Variant: return 'V';
    }
    return '?';
}

// The table of a class in the notation of kTables.
QString describe(const PropertyList& list)
{
    // Builds one token per descriptor, in the order the list holds them, which is the order the
    // test treats as the written order.
    QStringList out;
    for (const PropertyDesc& d : list) {
        // Every token starts as name, colon and kind letter, e.g. "Enabled:B".
        QString s = QString::fromLatin1(d.name) + u':' + QLatin1Char(kindLetter(d.kind));
        // Strings and variants never get a suffix: kTables gives them no declared default, because
        // they are left out when empty.
        const bool scalar = d.kind != PropKind::String && d.kind != PropKind::Variant;
        // A scalar without a declared default is always written and gets '!', e.g. "System:B!".
        if (scalar && !d.hasDefault) s += u'!';
        // A declared default follows '='. An enum ordinal inside its identifier table prints as
        // the identifier, so CommandType with default 0 gives "CommandType:E=cmdUnknown". Any
        // other scalar prints the number, as in "Enabled:B=1" or "EndDTMF:C=0". An enum default
        // out of range also prints as a number, which makes the mismatch visible.
        if (scalar && d.hasDefault) {
            s += u'=';
            if (d.kind == PropKind::Enum && d.defaultInt >= 0 && d.defaultInt < d.enumCount)
                s += QLatin1String(d.enumIds[d.defaultInt]);
            else
                s += QString::number(d.defaultInt);
        }
        out << s;
    }
    // Joined with single spaces to match the kTables strings character for character.
    return out.join(u' ');
}

// Checks every class's descriptor table against kTables, and checks that each descriptor carries
// both accessors.
TEST(PropertyTables, EveryKindHasItsPropertiesInWrittenOrder)
{
    // The count is checked first, so both a class without a row and a row without a class fail
    // here before any per-row checks run.
    ASSERT_EQ(ClassRegistry::all().size(), std::size(kTables));
    for (const TableRow& row : kTables) {
        SCOPED_TRACE(row.className);
        const ClassInfo* info = ClassRegistry::find(QLatin1String(row.className));
        // ASSERT inside the loop returns from the whole test, so the rows after a missing class go
        // unchecked.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(describe(*info->properties()), QLatin1String(row.properties));
        // The other tests call get and set through these pointers, so a null accessor is caught
        // here instead of crashing them.
        for (const PropertyDesc& d : *info->properties()) {
            EXPECT_NE(d.get, nullptr) << d.name;
            EXPECT_NE(d.set, nullptr) << d.name;
        }
    }
}

TEST(PropertyTables, OperationClassesAreRegisteredAfterTheOthersInOrder)
{
    // The 21 operation classes, in the order they must appear in the registry.
    const char* order[] = {
        "IVROperator", "IVRString",   "IVRDateTime",    "IVRDBOperate", "IVRCommand", "IVRParam",   "IVRField",
        "IVRTextFile", "IVRInitFile", "IVRExecute",     "IVRRing",      "IVRAnswer",  "IVRCall",    "IVRPlay",
        "IVRRecord",   "IVRSpeech",   "IVRReceiveDTMF", "IVRSendDTMF",  "IVRSleep",   "IVRGateway", "IVRSpeakerPhone"};
    const auto& all = ClassRegistry::all();
    // Exactly 19 other classes come first. With the 40 rows of kTables, that is 19 + 21 = 40.
    ASSERT_EQ(all.size(), 19 + std::size(order));
    // Each operation class is compared by name at its position, starting at index 19.
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_STREQ(all[19 + i]->className, order[i]);
}

// Reads enumCount identifiers from enumIds, so index i of the result names ordinal i.
QStringList ids(const PropertyDesc& d)
{
    QStringList out;
    for (int i = 0; i < d.enumCount; ++i) out << QLatin1String(d.enumIds[i]);
    return out;
}

// Pins the identifier list of every enumerated property, so a reordering that would change the
// meaning of stored ordinals fails here.
TEST(PropertyTables, EnumerationIdentifiersInOrdinalOrder)
{
    struct Row {
        const char* className;
        const char* property;
        const char* identifiers;
    } rows[] = {
        {"IVRDateTime", "Operate",
         "dtDateTime dtDate dtYear dtMonth dtDay dtWeek dtTime dtHour dtMinute dtSecond dtMillSecond dtDays "
         "dtHours dtMinutes dtSeconds dtNull"},
        {"IVROperator", "Operate",
         "optAssign optAdd optSubtract optMultiply optRealDivide optIntDivide optModulus optLess optLessEqual "
         "optEquality optInequality optGreatEqual optGreater optAnd optOr optNot optNull"},
        {"IVRString", "Operate",
         "strGetLength strTrimLeft strTrimRight strTrim strSubString strToNumber strToString strNil"},
        {"IVRDBOperate", "Operate", "dbExecute dbOpen dbClose dbFirst dbPrior dbNext dbLast dbNull"},
        {"IVRCommand", "CommandType", "cmdUnknown cmdText cmdTable cmdStoredProc cmdFile cmdTableDirect"},
        {"IVRSpeech", "SpeechType", "stText stFile stContext"},
        {"IVRCall", "CalledType", "ctPhoneNumber ctDomainName ctIPAddress"},
        {"IVRGateway", "CalledType", "ctPhoneNumber ctDomainName ctIPAddress"},
        {"IVRSpeakerPhone", "HookSwitchMode", "hsmOnHook hsmSpeaker hsmMicSpeaker"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.className) + "." + r.property);
        // Looks up the class, then its property by name. The descriptor pointer is checked before
        // use.
        const PropertyDesc* d =
            ClassRegistry::find(QLatin1String(r.className))->findProperty(QLatin1String(r.property));
        ASSERT_NE(d, nullptr);
        // In several lists the last identifier (dtNull, optNull, strNil, dbNull) is the one
        // kTables declares as default. For CommandType, cmdUnknown is ordinal 0.
        EXPECT_EQ(ids(*d).join(u' '), QLatin1String(r.identifiers));
    }
}

// What a statement created from the palette or by the reader holds before any property is set.
TEST(PropertyTables, InitialValuesOfANewStatement)
{
    // clang-format off
    struct Row {
        const char* className;
        const char* property;
        // The expected getter result. Enumerations are expected as int32_t ordinals, because that
        // is the Value form the enum getters return.
        Value value;
    } rows[] = {
        {"IVRDateTime", "System", Value(true)},    {"IVRDateTime", "Operate", Value(int32_t(dtNull))},
        {"IVRDateTime", "Format", Value("")},      {"IVROperator", "Operate", Value(int32_t(optNull))},
        {"IVRString", "Operate", Value(int32_t(strNil))}, {"IVRString", "SubIndex", Value(0)},
        {"IVRString", "SubCount", Value(0)},       {"IVRDBOperate", "Operate", Value(int32_t(dbNull))},
        {"IVRCommand", "CommandType", Value(int32_t(cmdUnknown))},
        {"IVRTextFile", "WriteLine", Value(true)}, {"IVRInitFile", "Read", Value(true)},
        {"IVRExecute", "TimeOut", Value(0)},       {"IVRExecute", "Terminate", Value(false)},
        {"IVRPlay", "Interruptible", Value(true)}, {"IVRRecord", "Interruptible", Value(true)},
        {"IVRRecord", "MaxLength", Value(20)},     {"IVRSleep", "Interruptible", Value(true)},
        {"IVRSleep", "MaxLength", Value(10)},      {"IVRSpeech", "Interruptible", Value(true)},
        {"IVRSpeech", "SupportXML", Value(false)}, {"IVRSpeech", "SpeechType", Value(int32_t(stText))},
        {"IVRSpeech", "XMLTag", Value("")},        {"IVRRing", "Times", Value(1)},
        {"IVRCall", "TimeOut", Value(20)},         {"IVRCall", "CalledType", Value(int32_t(ctPhoneNumber))},
        {"IVRGateway", "TimeOut", Value(20)},      {"IVRGateway", "CalledType", Value(int32_t(ctPhoneNumber))},
        {"IVRSpeakerPhone", "HookSwitchMode", Value(int32_t(hsmMicSpeaker))},
        {"IVRReceiveDTMF", "MaxLength", Value(1)}, {"IVRReceiveDTMF", "EndDTMF", Value(0)},
        {"IVRReceiveDTMF", "TimeOut", Value(0)},   {"IVRReceiveDTMF", "TimeOutFirstAdd", Value(0)},
    };
    // clang-format on
    TIVRFlow flow(nullptr, QString(), true);
    // Each row uses a fresh statement, so rows cannot affect one another.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.className) + "." + r.property);
        const ClassInfo* info = ClassRegistry::find(QLatin1String(r.className));
        // Created through the class info, as the palette and reader do, and owned by unique_ptr
        // for the iteration.
        std::unique_ptr<TIVRBase> s(info->create(&flow));
        const PropertyDesc* d = info->findProperty(QLatin1String(r.property));
        ASSERT_NE(d, nullptr);
        // This compares what the getter reports, not the raw field; the two can differ, as the
        // Format test below shows.
        EXPECT_EQ(d->get(*s), r.value);
    }
    // Every link of every operation starts unassigned, so none is written.
    for (const ClassInfo* info : ClassRegistry::all()) {
        // Only classes carrying the tfOperation bit are checked for unassigned links.
        if (!(info->typeSet & tfOperation)) continue;
        std::unique_ptr<TIVRBase> s(info->create(&flow));
        for (const PropertyDesc& d : *info->properties())
            if (d.kind == PropKind::Variant) {
                // A fresh variant property must read as empty, which under the kTables convention
                // means it is not written.
                EXPECT_TRUE(d.get(*s).isEmpty()) << info->className << "." << d.name;
            }
    }
}

// Setters either refuse or clamp values outside a property's range, instead of storing them as
// given.
TEST(PropertyTables, SettersKeepValuesInTheirRange)
{
    TIVRFlow flow(nullptr, QString(), true);
    IVRString s(&flow);
    const ClassInfo& info = IVRString::info;
    // A valid ordinal is stored as the enum value.
    info.findProperty(u"Operate")->set(s, Value(int32_t(strSubString)));
    EXPECT_EQ(s.Operate, strSubString);
    // An out-of-range ordinal is refused, and the previous value stays.
    info.findProperty(u"Operate")->set(s, Value(99));  // not an ordinal of the type: refused
    EXPECT_EQ(s.Operate, strSubString);
    // 70000 is capped at 32767.
    info.findProperty(u"SubIndex")->set(s, Value(70000));
    EXPECT_EQ(s.SubIndex, 32767);
    // A negative count is raised to 0.
    info.findProperty(u"SubCount")->set(s, Value(-5));
    EXPECT_EQ(s.SubCount, 0);

    IVRReceiveDTMF r(&flow);
    // The char property takes the character's code as an int. It is stored as a QChar and read
    // back as the same code.
    IVRReceiveDTMF::info.findProperty(u"EndDTMF")->set(r, Value(int32_t('#')));
    EXPECT_EQ(r.EndDTMF, QChar(u'#'));
    EXPECT_EQ(IVRReceiveDTMF::info.findProperty(u"EndDTMF")->get(r), Value(int32_t('#')));
}

// The Format getter depends on Operate, while the field itself keeps whatever was set.
TEST(PropertyTables, DateTimeFormatIsWrittenOnlyWithTheFormattingOperation)
{
    TIVRFlow flow(nullptr, QString(), true);
    IVRDateTime d(&flow);
    const PropertyDesc* format = IVRDateTime::info.findProperty(u"Format");
    // With the initial dtNull operation, the getter reports the format as set.
    format->set(d, Value("yyyy-mm-dd"));
    EXPECT_EQ(format->get(d), Value("yyyy-mm-dd"));
    d.Operate = dtHour;
    // After switching to dtHour, the getter reports an empty string, so the format would not be
    // written.
    EXPECT_EQ(format->get(d), Value(""));
    EXPECT_EQ(d.Format, "yyyy-mm-dd");  // the field keeps it
}

// A flow with variables A, B, C, D, E declared, for link tests.
class LinkFixture : public ::testing::Test {
protected:
    // Creates variables A to E, registers each with the flow and keeps ownership in vars.
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            auto v = std::make_unique<IVRVariant>(&flow);
            v->Name = QLatin1String(name);
            // The flow receives only a raw pointer; destroying the unique_ptr in vars is what
            // removes a variable in the tests.
            flow.AddVariant(v.get());
            vars.push_back(std::move(v));
        }
    }
    // Returns the variable with that name, or nullptr once it has been erased from vars.
    IVRVariant* var(const char* name)
    {
        for (auto& v : vars)
            if (v->Name == QLatin1String(name)) return v.get();
        return nullptr;
    }

    // Declared before vars, so the members are destroyed in reverse order: the variables go first,
    // while the flow still exists.
    TIVRFlow flow{nullptr, QString(), true};
    std::vector<std::unique_ptr<IVRVariant>> vars;
};

// Sets the named variant properties to variable names, resolves the links and checks that each
// property refers to its variable, that WhetherUse sees every one of them and nothing else.
struct LinkCase {
    const char* className;
    std::vector<std::pair<const char*, const char*>> links;  // property -> variable
};

TEST_F(LinkFixture, EveryLinkIsResolvedAndReportedByWhetherUse)
{
    // For each class, every variant property is linked to a distinct variable, so each link can be
    // told apart.
    const LinkCase cases[] = {
        {"IVROperator", {{"Save", "A"}, {"Source", "B"}, {"Dest", "C"}}},
        {"IVRDateTime", {{"Save", "A"}}},
        {"IVRString", {{"Save", "A"}}},
        {"IVRRing", {{"Save", "A"}, {"SaveCalled", "B"}}},
        {"IVRCall", {{"Called", "A"}}},
        {"IVRGateway", {{"Called", "A"}, {"ThroughAnotherGateway", "B"}, {"MaxLength", "C"}}},
        {"IVRSendDTMF", {{"DTMF", "A"}}},
        {"IVRReceiveDTMF", {{"Save", "A"}}},
        {"IVRPlay", {{"WavFile", "A"}}},
        {"IVRRecord", {{"WavFile", "A"}}},
        {"IVRSpeech", {{"Content", "A"}}},
        {"IVRTextFile", {{"FileName", "A"}, {"WriteText", "B"}}},
        {"IVRInitFile", {{"FileName", "A"}, {"Section", "B"}, {"Key", "C"}, {"Value", "D"}, {"Default", "E"}}},
        {"IVRExecute", {{"CommandLine", "A"}}},
        {"IVRDBOperate", {{"Save", "A"}}},
        {"IVRField", {{"Field", "A"}, {"Save", "B"}}},
        {"IVRParam", {{"Param", "A"}, {"Value", "B"}}},
        {"IVRCommand", {{"CommandText", "A"}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.className);
        const ClassInfo* info = ClassRegistry::find(QLatin1String(c.className));
        std::unique_ptr<TIVRBase> s(info->create(&flow));
        // Each property is set to a variable's name as a string; nothing is resolved yet.
        for (auto [prop, name] : c.links) info->findProperty(QLatin1String(prop))->set(*s, Value(name));
        // Resolves the stored names against the flow's variables.
        s->BuildLink();
        std::set<const IVRVariant*> used;
        for (auto [prop, name] : c.links) {
            // After resolution, the getter still reports the name, so what is written is
            // unchanged.
            EXPECT_EQ(info->findProperty(QLatin1String(prop))->get(*s), Value(name)) << prop;
            // The test expects true when the first argument is 0, and false when it is 1.
            EXPECT_TRUE(s->WhetherUse(0, var(name))) << prop;
            EXPECT_FALSE(s->WhetherUse(1, var(name))) << prop;
            used.insert(var(name));
        }
        // Variables not linked must not be reported, so a WhetherUse that always says yes fails
        // here.
        for (auto& v : vars)
            if (!used.count(v.get())) {
                EXPECT_FALSE(s->WhetherUse(0, v.get())) << v->Name.toStdString();
            }
    }
}

TEST_F(LinkFixture, DeletingAVariableOrAStatementLeavesNoDanglingLink)
{
    auto op = std::make_unique<IVRGateway>(&flow);
    // SetSaveValue stores names for BuildLink to resolve. B is used by two links, so one variable
    // holds two links of one statement.
    op->link.SetSaveValue(Value("A"));
    op->ThroughAnotherGateway.SetSaveValue(Value("B"));
    op->MaxLength.SetSaveValue(Value("B"));
    op->BuildLink();
    ASSERT_EQ(op->MaxLength.variable(), var("B"));
    // The variable goes first: every link forgets it.
    std::erase_if(vars, [](const auto& v) { return v->Name == QLatin1String("B"); });
    EXPECT_EQ(op->ThroughAnotherGateway.variable(), nullptr);
    EXPECT_EQ(op->MaxLength.variable(), nullptr);
    // The link to A is untouched by B's removal.
    EXPECT_EQ(op->link.variable(), var("A"));
    // The statement goes first: the variable's chain no longer holds its links.
    op.reset();
    auto other = std::make_unique<IVROperator>(&flow);
    other->Source.SetSaveValue(Value("A"));
    other->BuildLink();
    // A second statement links to A and is destroyed too, so A's chain has held and lost two
    // entries.
    other.reset();
    // Setting A's value walks its chain of links; nothing destroyed above may still be reached.
    var("A")->setValue(Value(1));  // walks nothing freed (checked under the address sanitizer)
    EXPECT_EQ(var("A")->value(), Value(1));
}

TEST_F(LinkFixture, StringConstantsLoseTheirQuotesAndNumbersStayConstants)
{
    IVROperator op(&flow);
    const ClassInfo& info = IVROperator::info;
    // A double-quoted text is treated as a string constant.
    info.findProperty(u"Source")->set(op, Value("\"abc\""));
    info.findProperty(u"Dest")->set(op, Value(-3));
    // A name that matches no declared variable is kept as a constant instead of failing.
    info.findProperty(u"Save")->set(op, Value("Nobody"));  // names no variable: stays a constant
    op.BuildLink();
    EXPECT_EQ(op.Source.variable(), nullptr);
    // The value used at run time has the quotes stripped, while the getter below keeps the written
    // form with quotes.
    EXPECT_EQ(op.Source.GetLinkValue(), Value("abc"));
    EXPECT_EQ(info.findProperty(u"Source")->get(op), Value("\"abc\""));
    // A numeric value stays a numeric constant.
    EXPECT_EQ(op.Dest.GetLinkValue(), Value(-3));
    EXPECT_EQ(op.link.variable(), nullptr);
}

TEST(OperationStatements, AnswerAndSpeakerPhoneHaveNoDialogBitAndAnswerNoDialog)
{
    TIVRFlow flow(nullptr, QString(), true);
    // The handler accepts every edit, so the Edit results below come from the statements
    // themselves.
    setEditHandler([](TIVRBase&) { return true; });
    IVRAnswer answer(&flow);
    IVRSpeakerPhone phone(&flow);
    // Answer refuses to edit even with an accepting handler; SpeakerPhone still edits.
    EXPECT_FALSE(answer.Edit());
    EXPECT_TRUE(phone.Edit());  // a double click still opens its dialog
    // The handler is cleared before the flag checks, so it does not stay set for later tests.
    setEditHandler(nullptr);
    // Neither class carries tfDialog, although SpeakerPhone's Edit succeeds.
    EXPECT_FALSE(answer.hasFlag(tfDialog));
    EXPECT_FALSE(phone.hasFlag(tfDialog));
}

// ---- captions of the line, voice, database and file statements ----

class Captions : public LinkFixture {
protected:
    // Adds a database named DB1 to the flow, after the fixture's variables.
    void SetUp() override
    {
        LinkFixture::SetUp();
        db = std::make_unique<IVRDataBase>(&flow);
        db->Name = "DB1";
        flow.AddDataBase(db.get());
    }
    // Restores English after each test, so a test that switches to Chinese cannot change later
    // captions.
    void TearDown() override { setTextLanguage(false); }
    // Sets the database name, then resolves it against the flow's databases.
    void useDataBase(TIVRUseDataBase& s)
    {
        s.link.name = "DB1";
        s.BuildLink();
    }
    std::unique_ptr<IVRDataBase> db;
};

TEST_F(Captions, LineStatements)
{
    IVRCall call(&flow);
    // An unassigned link reads "Null", and the default TimeOut of 20 reads "20Second".
    EXPECT_EQ(call.GetNodeText(), "Call : Null Phone Number 20Second");
    call.link.LinkTo(var("A"));
    EXPECT_EQ(call.GetNodeText(), "Call : A Phone Number 20Second");
    call.TimeOut = 0;
    call.CalledType = ctIPAddress;
    // A TimeOut of 0 reads "Persist", and the called type shows its own words.
    EXPECT_EQ(call.GetNodeText(), "Call : A IP Address Persist");

    IVRGateway gateway(&flow);
    gateway.link.constant = Value("123");
    // A string constant is shown in double quotes.
    EXPECT_EQ(gateway.GetNodeText(), "Gateway : \"123\" Phone Number 20Second");
    gateway.ThroughAnotherGateway.constant = Value("10.0.0.1");
    gateway.MaxLength.constant = Value(60);
    gateway.CalledType = ctDomainName;
    // The second gateway is shown with an "Another Gateway:" prefix. The numeric MaxLength is
    // shown unquoted with a "MaxLength:" prefix.
    EXPECT_EQ(gateway.GetNodeText(),
              "Gateway : \"123\" Another Gateway:\"10.0.0.1\" Domain Name 20Second MaxLength:60");

    IVRRing ring(&flow);
    EXPECT_EQ(ring.GetNodeText(), "Ring : 1 Times");
    ring.link.LinkTo(var("A"));
    ring.SaveCalled.LinkTo(var("B"));  // not shown
    ring.Times = 3;
    // The count comes before the Save variable, and SaveCalled is never part of the caption.
    EXPECT_EQ(ring.GetNodeText(), "Ring : 3 Times A");

    IVRSpeakerPhone phone(&flow);
    // The initial mode is hsmMicSpeaker, as the initial-values test requires.
    EXPECT_EQ(phone.GetNodeText(), "SpeakerPhone : MicSpeaker");
    phone.HookSwitchMode = hsmOnHook;
    EXPECT_EQ(phone.GetNodeText(), "SpeakerPhone : OnHook");
    phone.HookSwitchMode = hsmSpeaker;
    EXPECT_EQ(phone.GetNodeText(), "SpeakerPhone : Speaker");

    IVRSendDTMF send(&flow);
    EXPECT_EQ(send.GetNodeText(), "SendDTMF : Null");
    send.link.constant = Value(123);
    EXPECT_EQ(send.GetNodeText(), "SendDTMF : 123");

    IVRReceiveDTMF receive(&flow);
    EXPECT_EQ(receive.GetNodeText(), "ReceiveDTMF : NoVariant  1");
    receive.link.LinkTo(var("A"));
    receive.MaxLength = 0;
    receive.EndDTMF = u'#';
    // A MaxLength of 0 reads "Persist", and the end digit is shown in single quotes.
    EXPECT_EQ(receive.GetNodeText(), "ReceiveDTMF : A Persist '#'");

    IVRAnswer answer(&flow);
    EXPECT_EQ(answer.GetNodeText(), "Answer");
}

TEST_F(Captions, VoiceStatements)
{
    IVRPlay play(&flow);
    play.link.SetSaveValue(Value("\"hello.wav\""));
    play.BuildLink();
    // The quoted name becomes a constant through BuildLink and keeps its quotes in the caption.
    EXPECT_EQ(play.GetNodeText(), "Play : \"hello.wav\" Interruptible");
    play.Interruptible = false;
    EXPECT_EQ(play.GetNodeText(), "Play : \"hello.wav\" UnInterruptible");

    IVRRecord record(&flow);
    EXPECT_EQ(record.GetNodeText(), "Record : Null 20 Second Interruptible");
    record.MaxLength = 0;
    record.link.LinkTo(var("A"));
    // A MaxLength of 0 reads "Persist"; the default of 20 read "20 Second".
    EXPECT_EQ(record.GetNodeText(), "Record : A Persist Interruptible");

    IVRSleep sleep(&flow);
    // Sleep's MaxLength counts tenths of a second: the default 10 shows "1.0", and 15 shows "1.5".
    EXPECT_EQ(sleep.GetNodeText(), "Sleep : 1.0 Second Interruptible");
    sleep.MaxLength = 15;
    EXPECT_EQ(sleep.GetNodeText(), "Sleep : 1.5 Second Interruptible");
    sleep.MaxLength = 0;
    // Zero reads "Persist", as in the other statements.
    EXPECT_EQ(sleep.GetNodeText(), "Sleep : Persist Interruptible");

    struct Row {
        bool supportXml;
        TSpeechType type;
        const char* tag;
        const char* caption;
        // The TagIndex expected after BuildLink; -1 means the tag matched no known entry.
        int tagIndex;
    } rows[] = {
        {false, stText, "", "Speech : Null Interruptible Text", -1},
        {false, stText, "409", "Speech : Null Interruptible Text", -1},  // the tag is ignored
        {true, stText, "409", "Speech : Null Interruptible SupportXML American_English", 1},
        {true, stText, "", "Speech : Null Interruptible SupportXML Default_Language", 0},
        {true, stText, "804", "Speech : Null Interruptible SupportXML Language '804'", -1},
        {true, stFile, "409", "Speech : Null Interruptible SupportXML FileName", -1},
        {true, stContext, "Currency", "Speech : Null Interruptible SupportXML Currency", 13},
        {true, stContext, "currency", "Speech : Null Interruptible SupportXML Context 'currency'", -1},
        {true, stContext, "", "Speech : Null Interruptible SupportXML ", -1},
        {false, stContext, "Time", "Speech : Null Interruptible Context 'Time'", -1},
    };
    // Without SupportXML the tag is ignored for stText, and a context is shown as "Context 'tag'".
    // With XML, "409" gives index 1 and an empty tag gives index 0. Context names are matched
    // case-sensitively: "Currency" gives 13, "currency" gives none.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        IVRSpeech speech(&flow);
        // The index is -1 until BuildLink computes it.
        EXPECT_EQ(speech.TagIndex, -1);
        speech.SupportXML = r.supportXml;
        speech.SpeechType = r.type;
        speech.XMLTag = QLatin1String(r.tag);
        speech.BuildLink();
        EXPECT_EQ(speech.TagIndex, r.tagIndex);
        EXPECT_EQ(speech.GetNodeText(), QLatin1String(r.caption));
    }
}

// In Chinese, the context and language tables are a different set, so the same tags resolve
// differently.
TEST_F(Captions, ChineseSpeechContextsAreAnotherSet)
{
    setTextLanguage(true);
    IVRSpeech speech(&flow);
    speech.SupportXML = true;
    speech.SpeechType = stContext;
    speech.XMLTag = "Currency";
    speech.BuildLink();
    // "Currency" is not in the Chinese context set, so it is described as a generic context with
    // the tag quoted.
    EXPECT_EQ(speech.TagIndex, -1);
    EXPECT_TRUE(speech.GetDescription().endsWith(txt::SpeechContext + QStringLiteral(" 'Currency'")));
    speech.SpeechType = stText;
    speech.XMLTag = "804";
    speech.BuildLink();
    // "804" is entry 1 of the Chinese language table, and the description ends with that entry's
    // text.
    EXPECT_EQ(speech.TagIndex, 1);
    EXPECT_TRUE(speech.GetDescription().endsWith(QStringLiteral("简体中文")));
}

TEST_F(Captions, DataBaseStatements)
{
    IVRDBOperate op(&flow);
    // Before a database is linked, the caption shows NoDataBase and the operation word for dbNull.
    EXPECT_EQ(op.GetNodeText(), "DBOperate : NoDataBase NoOperate");
    useDataBase(op);
    op.Operate = dbOpen;
    op.variantLink.LinkTo(var("A"));
    // Once linked, the caption shows the database's name, the operation and the save variable.
    EXPECT_EQ(op.GetNodeText(), "DBOperate : DB1 Open A");

    IVRField field(&flow);
    EXPECT_EQ(field.GetNodeText(), "Field : NoDataBase Null NoVariant");
    useDataBase(field);
    // Numeric constants are unquoted and string constants are quoted, as in the line captions.
    field.Field.constant = Value(0);
    field.variantLink.LinkTo(var("B"));
    EXPECT_EQ(field.GetNodeText(), "Field : DB1 0 B");

    IVRParam param(&flow);
    EXPECT_EQ(param.GetNodeText(), "Param : NoDataBase Null Null");
    useDataBase(param);
    param.Param.constant = Value("id");
    param.variantLink.LinkTo(var("C"));
    EXPECT_EQ(param.GetNodeText(), "Param : DB1 \"id\" C");

    IVRCommand command(&flow);
    EXPECT_EQ(command.GetNodeText(), "Command : NoDataBase Unknown Null");
    useDataBase(command);
    command.CommandType = cmdText;
    command.variantLink.constant = Value("select 1");
    EXPECT_EQ(command.GetNodeText(), "Command : DB1 SQLStatement \"select 1\"");

    // The definition goes away: the statements fall back to the word.
    db.reset();
    EXPECT_EQ(command.GetNodeText(), "Command : NoDataBase SQLStatement \"select 1\"");
}

TEST_F(Captions, FileStatements)
{
    IVRTextFile text(&flow);
    // "Write Line" appears only while WriteLine is true.
    EXPECT_EQ(text.GetNodeText(), "TextFile : Null Write Line");
    text.link.constant = Value("a.txt");
    text.WriteText.LinkTo(var("A"));
    text.WriteLine = false;
    EXPECT_EQ(text.GetNodeText(), "TextFile : \"a.txt\" A");

    IVRInitFile ini(&flow);
    EXPECT_EQ(ini.GetNodeText(), "InitFile : Null Null Null Null Null Read");
    ini.link.constant = Value("x.ini");
    ini.Section.constant = Value("S");
    ini.Key.LinkTo(var("B"));
    ini.Value.constant = Value(5);
    ini.Read = false;
    // The five links are shown in order FileName, Section, Key, Value, Default, followed by Read
    // or Write.
    EXPECT_EQ(ini.GetNodeText(), "InitFile : \"x.ini\" \"S\" B 5 Null Write");

    IVRExecute execute(&flow);
    EXPECT_EQ(execute.GetNodeText(), "Execute : Null 0 Second");
    execute.link.constant = Value("ls -l");
    execute.TimeOut = 5;
    execute.Terminate = true;
    // With Terminate true, the caption gains "TimeOut Terminate" after the seconds.
    EXPECT_EQ(execute.GetNodeText(), "Execute : \"ls -l\" 5 Second TimeOut Terminate");
}

TEST_F(Captions, ChineseWordsComeFromTheTextTable)
{
    // The captions and the expected strings are all built while Chinese is selected; English is
    // restored before the assertions.
    setTextLanguage(true);
    IVRCall call(&flow);
    IVRSpeakerPhone phone(&flow);
    IVRTextFile text(&flow);
    const QString callCaption = call.GetDescription();
    const QString phoneCaption = phone.GetDescription();
    const QString textCaption = text.GetDescription();
    const QString expectedCall =
        QStringLiteral("：") + txt::Null + u' ' + txt::CalledTypeNames[0] + u' ' + QStringLiteral("20") + txt::Second;
    const QString expectedPhone = QStringLiteral("：") + TIVRFlow::CaptionToName(txt::SpeakerPhoneMicSpeaker);
    setTextLanguage(false);
    EXPECT_EQ(callCaption, expectedCall);
    EXPECT_EQ(phoneCaption, expectedPhone);
    // Menu captions reused as words must have their '&' markers and any parenthesised part
    // removed.
    EXPECT_FALSE(phoneCaption.contains(u'&'));
    EXPECT_FALSE(textCaption.contains(u'&'));
    EXPECT_FALSE(textCaption.contains(u'('));
}

}  // namespace

namespace {
// A std::exception thrown by the body becomes return value 1, "returnFAILED" and its message. Any
// other thrown value gives the text "Failed". A normal return passes through and leaves both
// strings untouched.
TEST(OperationContract, NothingEscapesADoItBody)
{
    QString result, error;
    EXPECT_EQ(operation::guarded(result, error, []() -> int { throw std::runtime_error("disk full"); }), 1);
    EXPECT_EQ(result, "returnFAILED");
    EXPECT_EQ(error, "disk full");
    // The strings are reused between calls, so they are cleared first; otherwise leftover text
    // could satisfy the next check.
    result.clear();
    error.clear();
    EXPECT_EQ(operation::guarded(result, error, []() -> int { throw 42; }), 1);
    EXPECT_EQ(result, "returnFAILED");
    EXPECT_EQ(error, "Failed");
    result.clear();
    error.clear();
    EXPECT_EQ(operation::guarded(result, error, [] { return 0; }), 0);
    EXPECT_TRUE(result.isEmpty() && error.isEmpty());
}

// Statuses 0 to 4 keep their code; 4 still reports returnFAILED with no text. Statuses 5, 6, 8 and
// 9 become code 1 with a named error. Unknown statuses, like -3 and 10, become code 1 with the
// number in the text.
TEST(OperationContract, ChannelStatusesBecomeCodesAndTexts)
{
    // clang-format off
    struct Row {
        int status, code;
        const char* result;
        const char* error;
    } rows[] = {
        {0, 0, "returnSUCCESS", ""},     {1, 1, "returnFAILED", "Failed"},
        {2, 2, "returnHANGUP", ""},      {3, 3, "returnCALLFAILED", "CallFailed"},
        {4, 4, "returnFAILED", ""},      {5, 1, "returnFAILED", "Connected"},
        {6, 1, "returnFAILED", "Disconnected"}, {8, 1, "returnFAILED", "NotEnoughParam"},
        {9, 1, "returnFAILED", "ParamError"},   {-3, 1, "returnFAILED", "Unknown device status: -3"},
        {10, 1, "returnFAILED", "Unknown device status: 10"},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        QString result, error;
        // Each row starts from empty strings, so the texts checked here come from this call alone.
        EXPECT_EQ(operation::finish(r.status, result, error), r.code);
        EXPECT_EQ(result, QLatin1String(r.result));
        EXPECT_EQ(error, QLatin1String(r.error));
    }
}
}  // namespace
