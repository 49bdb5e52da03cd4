// Tests of the variable statements: operator, date-time and string tables, their failures, and
// their captions in both languages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/datetime.h"
#include "engine/flow.h"
#include "engine/statements/variables.h"
#include "engine/texts.h"
#include "support/printers.h"
#include "support/valueprinter.h"

namespace {

// Encodes a calendar date as the engine's day-number double; the EXPECT flags an invalid date in
// the calling test, which then gets 0.
double date(int y, int m, int d)
{
    double v = 0;
    EXPECT_TRUE(datetime::encodeDate(y, m, d, &v));
    return v;
}

// Builds a date-time by adding a time-of-day fraction (whole minutes, zero seconds and
// milliseconds) to the date's day number.
double at(int y, int m, int d, int h, int n)
{
    double t = 0;
    EXPECT_TRUE(datetime::encodeTime(h, n, 0, 0, &t));
    return datetime::combine(date(y, m, d), t);
}

// Every case resets X to this, so a failed statement shows up as X still holding it.
const Value kOld("old");  // what the saved variable holds before a statement runs

// A flow with the variable X that the statements save into.
class VariableStatements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // X is added to the flow by pointer, and the fixture owns it through the unique_ptr, which
        // lives as long as the flow member.
        x = std::make_unique<IVRVariant>(&flow);
        x->Name = "X";
        flow.AddVariant(x.get());
        x->setValue(kOld);
        // The English locale fixes the month/day order used when text is read as a date
        // ("3/5/2024" gives day 5) and the day and month names in formats.
        datetime::setCurrentLocale(datetime::DateLocale::english());
        // Sunday 7 January 2024, 12:34.
        datetime::setClock([] { return at(2024, 1, 7, 12, 34); });
    }
    // Clears the fixed clock installed in SetUp so it does not leak into other tests.
    void TearDown() override { datetime::setClock({}); }

    // Gathers DoIt's return code and its two output texts so the table loops can check a whole run
    // at once.
    struct Outcome {
        int code;
        QString result;
        QString error;
    };
    Outcome run(TIVRBase& s)
    {
        ExecContext ctx;
        ctx.flow = &flow;
        // The code starts at -1, so a run that leaves it unset matches neither expectSuccess nor
        // expectFailure.
        Outcome o{-1, {}, {}};
        o.code = s.DoIt(ctx, o.result, o.error);
        return o;
    }
    // Success leaves both texts empty, so the flow's result variable keeps its value.
    void expectSuccess(const Outcome& o)
    {
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.result, "");
        EXPECT_EQ(o.error, "");
    }
    // Every failure seen here returns code 1 with the result name "returnFAILED" and a message
    // naming the cause.
    void expectFailure(const Outcome& o, const QString& error)
    {
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.result, "returnFAILED");
        EXPECT_EQ(o.error, error);
    }

    // The flow has no parent and an empty name; all statements and variables in these tests are
    // attached to it.
    TIVRFlow flow{nullptr, QString(), true};
    std::unique_ptr<IVRVariant> x;
};

// ---- IVROperator ----

struct OperatorCase {
    TVariantOperateType op;
    Value dest, source;
    // A case either stores a value and leaves both texts empty, or fails and leaves X unchanged.
    std::optional<Value> stored;  // nullopt: fails with `error` and X keeps its value
    const char* error = "";
};

// Cases pin down conversions. "12" + 3 adds as numbers and gives the float 15.0, while "12" + "3"
// joins text. 7 div -2 truncates to -3 and -7 mod 2 keeps the dividend's sign. "B" < "a" is true
// because the comparison is case-sensitive. Not complements bits, so 5 becomes -6 and 0 becomes
// -1. optNull fails with "NotEnoughParam".
TEST_F(VariableStatements, OperatorTable)
{
    const Value empty;
    const OperatorCase cases[] = {
        {optAssign, Value("x"), empty, Value("x")},
        {optAssign, Value(1.5), empty, Value(1.5)},
        {optAssign, empty, Value(1), empty},
        {optEquality, empty, empty, Value(true)},
        {optEquality, empty, Value(5), std::nullopt, "Invalid variant operation"},
        {optInequality, empty, empty, std::nullopt, "Invalid variant operation"},
        {optEquality, Value(5), Value(5.0), Value(true)},
        {optEquality, Value("5"), Value(5), Value(true)},
        // A result name equals the same result's name in the other language, and only that.
        {optEquality, Value(QString::fromUtf8("返回失败")), Value("returnFAILED"), Value(true)},
        {optEquality, Value("returnSUCCESS"), Value(QString::fromUtf8("返回失败")), Value(false)},
        {optInequality, Value("returnHANGUP"), Value(QString::fromUtf8("返回挂机")), Value(false)},
        {optInequality, Value("returnFAILED"), Value("FAILED"), Value(true)},
        {optAdd, Value("12"), Value(3), Value(15.0)},
        {optAdd, Value("12"), Value("3"), Value("123")},
        {optAdd, Value(2147483647), Value(1), Value(2147483648.0)},
        {optAdd, empty, Value(1), std::nullopt, "Invalid variant operation"},
        {optAdd, Value("abc"), Value(1), std::nullopt, "Invalid variant type conversion"},
        {optSubtract, Value(3), Value(5), Value(-2)},
        {optMultiply, Value(6), Value(7), Value(42)},
        {optRealDivide, Value(7), Value(2), Value(3.5)},
        {optRealDivide, Value(1), Value(0), std::nullopt, "Floating point division by zero"},
        {optIntDivide, Value(7), Value(-2), Value(-3)},
        {optModulus, Value(-7), Value(2), Value(-1)},
        {optIntDivide, Value(7), Value(0), std::nullopt, "Division by zero"},
        {optModulus, Value(7), Value(0), std::nullopt, "Division by zero"},
        {optAnd, Value(6), Value(3), Value(2)},
        {optOr, Value(true), Value(false), Value(true)},
        {optLess, Value("abc"), Value("abd"), Value(true)},
        {optLess, Value("B"), Value("a"), Value(true)},
        {optLess, Value("ab"), Value("abc"), Value(true)},
        {optLess, Value("abd"), Value("abc"), Value(false)},
        {optLessEqual, Value(2), Value(2), Value(true)},
        {optGreatEqual, Value(1), Value(2), Value(false)},
        {optGreater, Value(2.5), Value(2), Value(true)},
        {optGreater, Value(false), Value(true), Value(false)},
        // Two integers: exact orderings, and a sum, difference or product beyond 32 bits as a float.
        {optLess, Value(1), Value(2), Value(true)},
        {optLess, Value(2), Value(2), Value(false)},
        {optLessEqual, Value(3), Value(2), Value(false)},
        {optEquality, Value(-3), Value(-3), Value(true)},
        {optInequality, Value(-3), Value(-3), Value(false)},
        {optGreatEqual, Value(2), Value(2), Value(true)},
        {optGreater, Value(3), Value(-2147483647 - 1), Value(true)},
        {optAdd, Value(2147483646), Value(1), Value(2147483647)},
        {optSubtract, Value(-2147483647 - 1), Value(1), Value(-2147483649.0)},
        {optMultiply, Value(65536), Value(-65536), Value(-4294967296.0)},
        {optNot, Value(true), empty, Value(false)},
        {optNot, Value(0), empty, Value(-1)},
        {optNot, Value(5), Value("ignored"), Value(-6)},
        {optNot, empty, empty, std::nullopt, "Invalid variant operation"},
        {optNull, Value(1), Value(2), std::nullopt, "NotEnoughParam"},
    };
    // Each case builds a fresh operator on a reset X, so no operands or stored results carry over
    // between rows.
    for (const OperatorCase& c : cases) {
        // The trace names the operation and operands, so a failing row in the loop can be told
        // apart.
        SCOPED_TRACE(::testing::Message() << VariantOperateTypeIds[c.op] << " " << c.dest.displayText().toStdString()
                                          << ", " << c.source.displayText().toStdString());
        x->setValue(kOld);
        IVROperator op(&flow);
        // The link is the Save variable that receives the result; Dest and Source are operands
        // given as constants here.
        op.link.LinkTo(x.get());
        op.Operate = c.op;
        op.Dest.constant = c.dest;
        op.Source.constant = c.source;
        const Outcome o = run(op);
        if (c.stored) {
            expectSuccess(o);
            EXPECT_EQ(x->value(), *c.stored);
        } else {
            expectFailure(o, QLatin1String(c.error));
            EXPECT_EQ(x->value(), kOld);
        }
    }
}

// Dest is linked to X rather than copied, so each run reads X's current value: 41 + 1 stores 42,
// and the next run reads 42 and stores 43.
TEST_F(VariableStatements, OperatorReadsVariablesAfreshAndNeedsASaveVariable)
{
    IVROperator op(&flow);
    op.Operate = optAdd;
    op.Dest.LinkTo(x.get());
    op.Source.constant = Value(1);
    // The Save link is checked even though Dest and Source are set.
    expectFailure(run(op), "NotEnoughParam");  // no Save variable

    op.link.LinkTo(x.get());
    x->setValue(Value(41));
    expectSuccess(run(op));
    EXPECT_EQ(x->value(), Value(42));
    expectSuccess(run(op));
    EXPECT_EQ(x->value(), Value(43));
}

// Subtracting two date-times stores a plain Float day count, 1/24 here. Reading that back as a
// variant date-time in minutes gives 1/24 × 1440 = 60.
TEST_F(VariableStatements, DifferenceOfDateTimesInWholeMinutes)
{
    IVROperator op(&flow);
    op.link.LinkTo(x.get());
    op.Operate = optSubtract;
    op.Dest.constant = Value::dateTime(at(2024, 1, 7, 10, 0));
    op.Source.constant = Value::dateTime(at(2024, 1, 7, 9, 0));
    expectSuccess(run(op));
    // ASSERT stops the test here, because the minute conversion below depends on the stored value
    // being a Float.
    ASSERT_EQ(x->value().kind(), Value::Kind::Float);

    IVRDateTime dt(&flow);
    dt.link.LinkTo(x.get());
    // System false makes the statement read X instead of the clock.
    dt.System = false;
    dt.Operate = dtMinutes;
    expectSuccess(run(dt));
    EXPECT_EQ(x->value(), Value(60));
}

// ---- IVRDateTime ----

struct DateCase {
    bool system;
    Value held;  // X before the run
    TDateOperateType op;
    const char* format;
    std::optional<Value> stored;
    const char* error = "";
};

// With System true, values come from the fixed clock (Sunday, so dtWeek gives 1). With System
// false, X is read: 1.5 days is hour 12, 2.75 days is 66 hours, and true counts as -1 days. A
// format with dtNull stores the formatted text, and an empty format stores nothing.
TEST_F(VariableStatements, DateTimeTable)
{
    // Matches the clock set in SetUp, so the system date-time case can compare exactly.
    const double sunday = at(2024, 1, 7, 12, 34);
    const DateCase cases[] = {
        {true, kOld, dtWeek, "", Value(1)},
        {true, kOld, dtDateTime, "", Value::dateTime(sunday)},
        {true, kOld, dtDate, "", Value(date(2024, 1, 7))},
        {true, kOld, dtYear, "", Value(2024)},
        {true, kOld, dtMonth, "", Value(1)},
        {true, kOld, dtDay, "", Value(7)},
        {true, kOld, dtHour, "", Value(12)},
        {true, kOld, dtMinute, "", Value(34)},
        {true, kOld, dtSecond, "", Value(0)},
        {true, kOld, dtMillSecond, "", Value(0)},
        {true, kOld, dtDays, "", Value(int32_t(date(2024, 1, 7)))},
        {true, kOld, dtNull, "yyyy-mm-dd hh:nn", Value("2024-01-07 12:34")},
        {true, kOld, dtNull, "", kOld},  // no pattern: nothing stored
        {false, Value("3/5/2024"), dtDay, "", Value(5)},
        {false, Value("3/5/2024 10:15:00"), dtMinute, "", Value(15)},
        {false, Value(), dtYear, "", Value(1899)},  // empty reads as day 0
        {false, Value(1.5), dtHour, "", Value(12)},
        {false, Value(2.75), dtHours, "", Value(66)},
        {false, Value(-1.0), dtDays, "", Value(-1)},
        {false, Value::dateTime(date(2024, 2, 29)), dtNull, "dddd d mmmm", Value("Thursday 29 February")},
        {false, Value("not a date"), dtYear, "", std::nullopt, "'not a date' is not a valid date and time"},
        {false, Value(true), dtDays, "", Value(-1)},
    };
    // X is set to each case's held value, which is both the input for variant reads and the value
    // a failure must leave behind.
    for (const DateCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << DateOperateTypeIds[c.op] << (c.system ? " system " : " variant ")
                                          << c.held.displayText().toStdString());
        x->setValue(c.held);
        IVRDateTime dt(&flow);
        dt.link.LinkTo(x.get());
        dt.System = c.system;
        dt.Operate = c.op;
        // The format is used only with dtNull; other operations ignore it.
        dt.Format = QLatin1String(c.format);
        const Outcome o = run(dt);
        if (c.stored) {
            expectSuccess(o);
            EXPECT_EQ(x->value(), *c.stored);
        } else {
            expectFailure(o, QLatin1String(c.error));
            EXPECT_EQ(x->value(), c.held);
        }
    }
}

// The Save link is checked before X or the clock is read.
TEST_F(VariableStatements, DateTimeFailures)
{
    IVRDateTime dt(&flow);
    dt.Operate = dtYear;
    expectFailure(run(dt), "NotEnoughParam");

    // A number without a calendar date fails with the date layer's message; X keeps it.
    dt.link.LinkTo(x.get());
    dt.System = false;
    // 1e12 days has no calendar date, so the read fails. Only a non-empty message is checked,
    // because the text comes from the date layer.
    x->setValue(Value(1e12));
    const Outcome o = run(dt);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.result, "returnFAILED");
    EXPECT_FALSE(o.error.isEmpty());
    EXPECT_EQ(x->value(), Value(1e12));
}

// ---- IVRString ----

struct StringCase {
    TStringOperateType op;
    Value held;
    int subIndex, subCount;
    std::optional<Value> stored;
    const char* error = "";
};

// SubIndex is 1-based and counts bytes of the GBK form. For "中文ab" (bytes 中 1-2, 文 3-4, a 5, b 6):
// 1,2 gives 中; 1,3 stops before the half of 文; 2,2 starts inside 中 and gives ""; 2,4 skips the cut
// 中 and gives 文a. Lengths past the end are clamped, as with 5,10 giving "ef". A conversion failure
// names the integer parse unless the text has a dot. Out-of-range integers like "99999999999" also
// fail.
TEST_F(VariableStatements, StringTable)
{
    // Six GBK bytes, while QString::size() would give 4; strGetLength expects 6.
    const QString chinese = QStringLiteral("中文ab");  // GBK bytes: 2 + 2 + 1 + 1
    // clang-format off
    const StringCase cases[] = {
        {strGetLength, Value(), 0, 0, Value(0)},
        {strGetLength, Value("abc"), 0, 0, Value(3)},
        {strGetLength, Value(chinese), 0, 0, Value(6)},
        {strGetLength, Value(12345), 0, 0, Value(5)},
        {strTrimLeft, Value(" \t\x01" "a b \r\n"), 0, 0, Value("a b \r\n")},
        {strTrimRight, Value(" \t\x01" "a b \r\n"), 0, 0, Value(" \t\x01" "a b")},
        {strTrim, Value(" \t\x01" "a b \r\n"), 0, 0, Value("a b")},
        {strTrim, Value(), 0, 0, Value("")},
        {strSubString, Value("abcdef"), 2, 3, Value("bcd")},
        {strSubString, Value("abcdef"), 5, 10, Value("ef")},
        {strSubString, Value("abcdef"), 7, 1, Value("")},
        {strSubString, Value("abcdef"), 1, 0, Value("")},
        {strSubString, Value(chinese), 1, 2, Value(QStringLiteral("中"))},
        {strSubString, Value(chinese), 3, 3, Value(QStringLiteral("文a"))},
        {strSubString, Value(chinese), 1, 3, Value(QStringLiteral("中"))},  // never half a character
        {strSubString, Value(chinese), 2, 2, Value("")},
        {strSubString, Value(chinese), 2, 4, Value(QStringLiteral("文a"))},  // starts after the cut character
        {strToNumber, Value("3.50"), 0, 0, Value(3.5)},
        {strToNumber, Value("42"), 0, 0, Value(42)},
        {strToNumber, Value("-7"), 0, 0, Value(-7)},
        {strToNumber, Value("1 2"), 0, 0, std::nullopt, "'1 2' is not a valid integer value"},
        {strToNumber, Value("1.2.3"), 0, 0, std::nullopt, "'1.2.3' is not a valid floating point value"},
        {strToNumber, Value(), 0, 0, std::nullopt, "'' is not a valid integer value"},
        {strToNumber, Value("99999999999"), 0, 0, std::nullopt, "'99999999999' is not a valid integer value"},
        {strToString, Value(5), 0, 0, Value("5")},
        {strToString, Value(1.5), 0, 0, Value("1.5")},
        {strToString, Value(true), 0, 0, Value("True")},
        {strNil, Value(5), 0, 0, Value(5)},
    };
    // clang-format on
    for (const StringCase& c : cases) {
        // Index and count are part of the trace, since the substring rows differ only in them.
        SCOPED_TRACE(::testing::Message() << StringOperateTypeIds[c.op] << " " << c.held.displayText().toStdString()
                                          << " " << c.subIndex << " " << c.subCount);
        x->setValue(c.held);
        IVRString s(&flow);
        s.link.LinkTo(x.get());
        s.Operate = c.op;
        // Every case sets both fields; only strSubString uses them.
        s.SubIndex = c.subIndex;
        s.SubCount = c.subCount;
        const Outcome o = run(s);
        if (c.stored) {
            expectSuccess(o);
            EXPECT_EQ(x->value(), *c.stored);
        } else {
            expectFailure(o, QLatin1String(c.error));
            EXPECT_EQ(x->value(), c.held);
        }
    }
}

// A constant in the link is not a variable, so the statement fails before the operation is looked
// at.
TEST_F(VariableStatements, StringNeedsASaveVariable)
{
    IVRString s(&flow);
    s.Operate = strTrim;
    s.link.constant = Value(" a ");
    expectFailure(run(s), "NotEnoughParam");
    // Even the operation that changes nothing fails here, which shows the Save check comes first.
    s.Operate = strNil;  // the variable is checked first
    expectFailure(run(s), "NotEnoughParam");
}

// BuildLink resolves the saved name "X" to the flow's variable and normalises the fields. For
// SubString an index or count of 0 becomes 1 (0,0 → 1,1 and 3,0 → 3,1). Other operations reset
// both to 0.
TEST_F(VariableStatements, StringLoadNormalisesPositionAndCount)
{
    struct Row {
        TStringOperateType op;
        int index, count;
        int wantIndex, wantCount;
        const char* caption;
    } rows[] = {
        {strSubString, 0, 0, 1, 1, "String : X SubString  1 1"},
        {strSubString, 3, 0, 3, 1, "String : X SubString  3 1"},
        {strSubString, 2, 5, 2, 5, "String : X SubString  2 5"},
        {strTrim, 3, 4, 0, 0, "String : X Trim "},
        {strNil, 1, 1, 0, 0, "String : X NoOperate "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(StringOperateTypeIds[r.op]);
        IVRString s(&flow);
        s.Operate = r.op;
        s.SubIndex = r.index;
        s.SubCount = r.count;
        // Only the variable's name is stored, as a saved statement would hold it; BuildLink must
        // find it in the flow.
        s.link.SetSaveValue(Value("X"));
        s.BuildLink();
        EXPECT_EQ(s.link.variable(), x.get());
        EXPECT_EQ(s.SubIndex, r.wantIndex);
        EXPECT_EQ(s.SubCount, r.wantCount);
        // A SubString caption puts two spaces before the index; other operations end with a single
        // trailing space.
        EXPECT_EQ(s.GetNodeText(), QLatin1String(r.caption));
    }
}

// ---- captions ----

TEST_F(VariableStatements, Captions)
{
    // The second variable makes the caption show a name other than X.
    auto total = std::make_unique<IVRVariant>(&flow);
    total->Name = "Total";
    flow.AddVariant(total.get());

    IVROperator add(&flow);
    add.Operate = optAdd;
    add.link.LinkTo(total.get());
    add.Dest.LinkTo(total.get());
    add.Source.constant = Value(1);
    // The caption reads Save = Dest, operation name, Source, with variables shown by name and
    // numeric constants bare.
    EXPECT_EQ(add.GetNodeText(), "Operator : Total = Total Add 1");

    IVROperator negate(&flow);
    negate.Operate = optNot;
    negate.link.LinkTo(x.get());
    negate.Dest.LinkTo(x.get());
    // Not takes one operand, so this Source must not appear in the caption.
    negate.Source.constant = Value(7);  // not shown
    EXPECT_EQ(negate.GetNodeText(), "Operator : X = Not X");

    IVROperator assign(&flow);
    assign.Operate = optAssign;
    assign.link.LinkTo(x.get());
    assign.Dest.constant = Value("a b");
    // A string constant is shown in double quotes, keeping its inner space.
    EXPECT_EQ(assign.GetNodeText(), "Operator : X = \"a b\"");

    IVROperator fresh(&flow);
    // Defaults render as "NoVariant" for the missing Save link and "Null" for each empty operand.
    EXPECT_EQ(fresh.GetNodeText(), "Operator : NoVariant = Null NoOperate Null");
    fresh.Operate = optGreatEqual;
    EXPECT_EQ(fresh.GetNodeText(), "Operator : NoVariant = Null GreaterEqual Null");

    IVRDateTime dt(&flow);
    // A new date-time statement reads the system clock and has no operation.
    EXPECT_EQ(dt.GetNodeText(), "DateTime : NoVariant System NoOperate");
    dt.link.LinkTo(x.get());
    dt.System = false;
    dt.Format = "yyyy";
    // With no operation, the caption shows the format in single quotes.
    EXPECT_EQ(dt.GetNodeText(), "DateTime : X Variant 'yyyy'");
    dt.Operate = dtMillSecond;
    // Once an operation is set, its name replaces the format in the caption.
    EXPECT_EQ(dt.GetNodeText(), "DateTime : X Variant MillSecond");

    IVRString s(&flow);
    EXPECT_EQ(s.GetNodeText(), "String : NoVariant NoOperate ");
    s.link.LinkTo(x.get());
    s.Operate = strGetLength;
    EXPECT_EQ(s.GetNodeText(), "String : X GetLength ");
    s.Operate = strSubString;
    s.SubIndex = 2;
    s.SubCount = 3;
    // The substring caption shows index then count, after two spaces.
    EXPECT_EQ(s.GetNodeText(), "String : X SubString  2 3");
}

TEST_F(VariableStatements, ChineseCaptions)
{
    // Both descriptions are built while Chinese texts are active. The language is switched back
    // before the checks so later tests get English captions.
    setTextLanguage(true);
    IVROperator add(&flow);
    add.Operate = optAdd;
    add.link.LinkTo(x.get());
    add.Dest.LinkTo(x.get());
    add.Source.constant = Value(1);
    // Unlike GetNodeText, the description has no statement-name prefix; it starts at the
    // full-width colon.
    const QString op = add.GetDescription();
    IVRDateTime dt(&flow);
    dt.Operate = dtWeek;
    const QString date = dt.GetDescription();
    // Built from the txt constants, so this check follows those texts rather than repeating their
    // wording.
    const QString expectedDate =
        QStringLiteral("：") + txt::NoVariant + u' ' + txt::DateTimeSystem + QStringLiteral(" 星期");
    setTextLanguage(false);
    EXPECT_EQ(op, QStringLiteral("：X = X 加 1"));
    EXPECT_EQ(date, expectedDate);
}

}  // namespace
