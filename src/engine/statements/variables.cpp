// What the variable statements do: date-time parts, operators over values, string operations,
// and their captions.
#include "engine/statements/variables.h"

#include "engine/datetime.h"
#include "engine/statements/flowcontrol.h"
#include "engine/texts.h"
#include "platform/codepage.h"

using caption::valueOrNull;
using caption::variableOrNone;

namespace {

bool isTrimmed(QChar c)
{
    // Any code up to 32 counts as trimmable: space and all the control characters, not only
    // whitespace. Characters above 32 are kept, including non-ASCII spaces.
    return c.unicode() <= 32;
}

QString trimLeft(const QString& t)
{
    // Example: "\t ab " gives b == 2, so the result is "ab ". An all-blank text gives b == size,
    // so the result is empty.
    qsizetype b = 0;
    while (b < t.size() && isTrimmed(t[b])) ++b;
    return t.mid(b);
}

QString trimRight(const QString& t)
{
    // e counts down past trailing trimmable characters; "ab \r" stops at e == 2, so the result is
    // "ab".
    qsizetype e = t.size();
    while (e > 0 && isTrimmed(t[e - 1])) --e;
    return t.left(e);
}

// A variable's value as the statements see it: a null from a database field reads as empty.
Value currentValue(const IVRVariant& v)
{
    Value value = v.value();
    // A null value is swapped for an empty Value, so the conversions below never see a database
    // null.
    return value.isNull() ? Value() : value;
}

// Two 32-bit integers under an arithmetic or ordering operator, the loop counter's case, worked
// out where they are and stored in `target`: the general rules give the same. False, with
// nothing stored, for any other case and for a sum, difference or product beyond 32 bits.
bool integerCase(TVariantOperateType op, const Value* d, const Value* s, IVRVariant* target)
{
    // A missing operand (a null pointer from PeekLinkValue) or any kind other than Integer falls
    // through to the general path in DoIt, which is where errors are reported.
    if (!d || !s || d->kind() != Value::Kind::Integer || s->kind() != Value::Kind::Integer) return false;
    const int32_t a = d->asInt(), b = s->asInt();
    ValueOp arithmetic = ValueOp::Add;
    switch (op) {
    case optAdd: break;
    case optSubtract: arithmetic = ValueOp::Subtract; break;
    case optMultiply: arithmetic = ValueOp::Multiply; break;
    // Comparisons cannot overflow, so they store a Boolean and return at once. Only Add, Subtract
    // and Multiply reach the checked arithmetic below.
    case optLess: target->setBoolean(a < b); return true;
    case optLessEqual: target->setBoolean(a <= b); return true;
    case optEquality: target->setBoolean(a == b); return true;
    case optInequality: target->setBoolean(a != b); return true;
    case optGreatEqual: target->setBoolean(a >= b); return true;
    case optGreater: target->setBoolean(a > b); return true;
    default: return false;
    }
    int32_t r = 0;
    // Example: 2147483647 + 1 exceeds 32 bits, so integerArithmetic refuses it. Nothing is stored,
    // and the general values::binary rules then compute the sum.
    if (!values::integerArithmetic(arithmetic, a, b, &r)) return false;
    target->setInteger(r);
    return true;
}

}  // namespace

// ---- IVRDateTime ----

QString IVRDateTime::GetDescription() const
{
    QString d = txt::Colon + variableOrNone(link) + QLatin1Char(' ') +
                (System ? txt::DateTimeSystem : txt::DateTimeFromVariant);
    // A set Operate takes precedence in the caption, so Format is shown only when Operate is
    // dtNull.
    if (Operate != dtNull)
        d += QLatin1Char(' ') + caption::nameAt(txt::DateOperateNames, Operate, txt::NoOperate);
    else if (!Format.isEmpty())
        d += QStringLiteral(" '") + Format + QLatin1Char('\'');
    else
        d += QLatin1Char(' ') + txt::NoOperate;
    return d;
}

int IVRDateTime::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        IVRVariant* variable = link.variable();
        // Without a linked Save variable there is nowhere to read from or store to, so the
        // statement fails with NotEnoughParam.
        if (!variable) return operation::notEnoughParam(resultText, errorText);
        QString error;
        double x = 0;
        // With System set, the variable's current value is ignored. Otherwise that value must
        // convert to a date-time, or the conversion's error becomes the failure text.
        if (System)
            x = datetime::now();
        else if (!datetime::fromValue(currentValue(*variable), &x, &error))
            return operation::fail(resultText, errorText, error);

        if (Operate == dtNull) {
            // dtNull with an empty Format succeeds and leaves the variable untouched. With a
            // Format, the variable is replaced by the formatted text.
            if (Format.isEmpty()) return int(rcSuccess);
            QString text;
            if (!datetime::format(Format, x, &text, &error)) return operation::fail(resultText, errorText, error);
            variable->setValue(Value(text));
            return int(rcSuccess);
        }
        // dtNull has been handled above, so only ordinals beyond the enumeration get here.
        if (Operate > dtSeconds) return operation::notEnoughParam(resultText, errorText);
        Value part;
        // The ordinal is passed unchanged, cast to datetime::Part.
        if (!datetime::part(x, static_cast<datetime::Part>(Operate), &part, &error))
            return operation::fail(resultText, errorText, error);
        variable->setValue(part);
        return int(rcSuccess);
    });
}

// ---- IVROperator ----

QString IVROperator::GetDescription() const
{
    QString d = txt::Colon + variableOrNone(link) + QStringLiteral(" = ");
    if (Operate == optNot) d += caption::nameAt(txt::OperatorNames, optNot) + QLatin1Char(' ');
    d += valueOrNull(Dest);
    // The range optAdd..optOr covers every binary operator, comparisons included, so each of them
    // shows Source. optAssign and optNot show Dest alone.
    if (Operate >= optAdd && Operate <= optOr)
        d += QLatin1Char(' ') + caption::nameAt(txt::OperatorNames, Operate) + QLatin1Char(' ') + valueOrNull(Source);
    else if (Operate == optNull)
        d += QLatin1Char(' ') + txt::NoOperate + QLatin1Char(' ') + valueOrNull(Source);
    return d;
}

int IVROperator::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    // This integer fast path runs outside guarded and before it. When it declines, nothing has
    // been stored, and the full evaluation below starts from the same operands.
    if (IVRVariant* variable = link.variable();
        variable && integerCase(Operate, Dest.PeekLinkValue(), Source.PeekLinkValue(), variable))
        return int(rcSuccess);
    return operation::guarded(resultText, errorText, [&] {
        IVRVariant* variable = link.variable();
        // optNull and any higher ordinal fail here, so the optNull case in the switch below is
        // never reached.
        if (!variable || Operate >= optNull) return operation::notEnoughParam(resultText, errorText);
        const Value d = Dest.GetLinkValue();
        QString error;
        Value result;
        bool ok = true;
        // Source is read inside the lambdas, only by the operators that use it; optAssign and
        // optNot never read it.
        auto arithmetic = [&](ValueOp op) { ok = values::binary(op, d, Source.GetLinkValue(), &result, &error); };
        auto comparison = [&](ValueCompare cmp) {
            bool b = false;
            ok = values::compare(cmp, d, Source.GetLinkValue(), &b, &error);
            result = Value(b);
        };
        auto equality = [&](bool negate) {
            bool b = false;
            ok = conditionEquals(d, Source.GetLinkValue(), &b, &error);
            result = Value(b != negate);
        };
        switch (Operate) {
        case optAssign: result = d; break;
        case optAdd: arithmetic(ValueOp::Add); break;
        case optSubtract: arithmetic(ValueOp::Subtract); break;
        case optMultiply: arithmetic(ValueOp::Multiply); break;
        case optRealDivide: arithmetic(ValueOp::RealDivide); break;
        case optIntDivide: arithmetic(ValueOp::IntDivide); break;
        case optModulus: arithmetic(ValueOp::Modulus); break;
        case optAnd: arithmetic(ValueOp::And); break;
        case optOr: arithmetic(ValueOp::Or); break;
        case optLess: comparison(ValueCompare::Less); break;
        case optLessEqual: comparison(ValueCompare::LessEqual); break;
        case optEquality:
            // Two empty operands are equal; any other empty operand does not compare.
            if (d.isEmpty() && Source.GetLinkValue().isEmpty())
                result = Value(true);
            else
                equality(false);
            break;
        // Inequality has no empty-operand shortcut; both operands go to conditionEquals, and its
        // answer is negated.
        case optInequality: equality(true); break;
        case optGreatEqual: comparison(ValueCompare::GreaterEqual); break;
        case optGreater: comparison(ValueCompare::Greater); break;
        case optNot: ok = values::logicalNot(d, &result, &error); break;
        case optNull: break;
        }
        // On failure the variable keeps its previous value, because result is stored only after
        // every check has passed.
        if (!ok) return operation::fail(resultText, errorText, error);
        variable->setValue(std::move(result));
        return int(rcSuccess);
    });
}

// ---- IVRString ----

QString IVRString::GetDescription() const
{
    QString d = txt::Colon + variableOrNone(link) + QLatin1Char(' ') +
                caption::nameAt(txt::StringOperateNames, Operate, txt::NoOperate) + QLatin1Char(' ');
    if (Operate == strSubString)
        d += QLatin1Char(' ') + QString::number(SubIndex) + QLatin1Char(' ') + QString::number(SubCount);
    return d;
}

void IVRString::BuildLink()
{
    TIVROperateVariant::BuildLink();
    // Example: a substring with SubIndex 0 and SubCount 5 becomes 1 and 5. Any other operation
    // resets both fields to 0, whatever was loaded.
    if (Operate == strSubString) {
        if (SubIndex == 0) SubIndex = 1;
        if (SubCount == 0) SubCount = 1;
    } else {
        SubIndex = 0;
        SubCount = 0;
    }
}

int IVRString::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        IVRVariant* variable = link.variable();
        if (!variable) return operation::notEnoughParam(resultText, errorText);
        // strNil, or any higher ordinal, succeeds without reading or changing the variable.
        if (Operate >= strNil) return int(rcSuccess);
        QString error;
        QString t;
        // The current value must have a text form; a database null reads as empty text.
        if (!currentValue(*variable).toText(&t, &error)) return operation::fail(resultText, errorText, error);

        Value result;
        switch (Operate) {
        // The length is counted in bytes of the code page, not in characters, and SubIndex and
        // SubCount in byteMid below use the same byte units.
        case strGetLength: result = Value(int32_t(CodePage::byteLength(t))); break;
        case strTrimLeft: result = Value(trimLeft(t)); break;
        case strTrimRight: result = Value(trimRight(t)); break;
        case strTrim: result = Value(trimLeft(trimRight(t))); break;
        case strSubString: result = Value(CodePage::byteMid(t, SubIndex, SubCount)); break;
        case strToNumber:
            // A '.' anywhere picks the double conversion. Example: "3.5" stores the double 3.5 and
            // "42" stores the integer 42, while a text such as "1e3" goes to the integer
            // conversion.
            if (t.contains(QLatin1Char('.'))) {
                double v = 0;
                if (!values::textToDouble(t, &v, &error)) return operation::fail(resultText, errorText, error);
                result = Value(v);
            } else {
                int32_t v = 0;
                if (!values::textToInt32(t, &v, &error)) return operation::fail(resultText, errorText, error);
                result = Value(v);
            }
            break;
        // The value is replaced by the text form produced by toText above, so a number becomes
        // text.
        case strToString: result = Value(t); break;
        case strNil: break;
        }
        variable->setValue(result);
        return int(rcSuccess);
    });
}
