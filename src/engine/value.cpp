// The variant rules: conversions between kinds, text to number, the general float format, and the
// arithmetic and comparison of every pair of kinds.
#include "engine/value.h"

#include "engine/datetime.h"

#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The message is written only when the caller asked for one. The function always returns false, so
// callers can write return fail(...).
bool fail(QString* error, const char* message)
{
    if (error) *error = QString::fromLatin1(message);
    return false;
}

bool failWith(QString* error, const char* pattern, const QString& text)
{
    // Every "%s" in the pattern is replaced by the text.
    if (error) *error = QString::fromLatin1(pattern).replace(QLatin1String("%s"), text);
    return false;
}

constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();

bool fitsInt32(int64_t v)
{
    return v >= Int32Min && v <= Int32Max;
}

// Rounds to the nearest integer, halves to even, whatever the floating-point rounding mode is.
double roundHalfEven(double v)
{
    // Examples: 2.5 floors to 2, an even number, and stays 2. 3.5 floors to 3, an odd number, and
    // becomes 4. -2.5 floors to -3, which is odd, and becomes -2.
    double r = std::floor(v);
    double diff = v - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

bool doubleToInt32(double v, int32_t* out)
{
    // NaN and infinities are rejected before rounding.
    if (!std::isfinite(v)) return false;
    double r = roundHalfEven(v);
    // The range is checked after rounding. So 2147483647.4 passes, while 2147483647.5 rounds to
    // the even 2147483648 and fails.
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    *out = static_cast<int32_t>(r);
    return true;
}

bool doubleToScaled(double v, int64_t* out)
{
    if (!std::isfinite(v)) return false;
    // The value is scaled to four decimals before rounding. For example, 1.23456 becomes about
    // 12345.6 and rounds to 12346.
    double r = roundHalfEven(v * 10000.0);
    // 2^63 is exact as a double; the int64 range is [-2^63, 2^63).
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    *out = static_cast<int64_t>(r);
    return true;
}

// a / b rounded to the nearest, halves to even (b != 0).
__int128 divRoundHalfEven(__int128 a, __int128 b)
{
    // C++ division truncates toward zero and the remainder takes the dividend's sign. For -7 / 2:
    // q is -3 and r is -1; the half is exact and q is odd, so q becomes -4.
    __int128 q = a / b;
    __int128 r = a % b;
    if (r == 0) return q;
    __int128 absR = r < 0 ? -r : r;
    __int128 absB = b < 0 ? -b : b;
    bool negative = (a < 0) != (b < 0);
    if (2 * absR > absB || (2 * absR == absB && (q % 2) != 0)) q += negative ? -1 : 1;
    return q;
}

bool fitsInt64(__int128 v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

bool isBlank(QChar c)
{
    // Only the ASCII space counts as a blank. Tabs and other white space are kept.
    return c == u' ';
}

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Byte-wise comparison of the texts in the GBK code page: case-sensitive, a proper prefix first.
int compareTexts(const QString& a, const QString& b)
{
    auto ascii = [](const QString& s) {
        for (QChar c : s)
            if (c.unicode() >= 0x80) return false;
        return true;
    };
    // GBK byte order is used only when either text has a non-ASCII character. Pure ASCII texts go
    // straight to QString::compare, which orders them as their bytes would.
    if (!(ascii(a) && ascii(b))) {
        QStringEncoder encoder("GBK");
        QByteArray ba = encoder.encode(a);
        QByteArray bb = encoder.encode(b);
        // The common prefix is compared byte by byte, and when it is equal the shorter text comes
        // first.
        int c = std::memcmp(ba.constData(), bb.constData(), size_t(std::min(ba.size(), bb.size())));
        if (c != 0) return c < 0 ? -1 : 1;
        if (ba.size() != bb.size()) return ba.size() < bb.size() ? -1 : 1;
        // Characters outside the code page encode alike; keep different texts apart.
    }
    // This compare also runs when the GBK bytes are identical, for example when both texts hold
    // characters the code page cannot encode.
    int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The classes in which two-operand operations are done.
enum class Cls { None, Int, Float, Cur, Str, Bool, Date };

// Empty and Null map to None, so any two-operand operation or comparison that involves them fails.
Cls classOf(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Int64: return Cls::Int;
    case Value::Kind::Float: return Cls::Float;
    case Value::Kind::Currency: return Cls::Cur;
    case Value::Kind::String:
    case Value::Kind::WideString: return Cls::Str;
    case Value::Kind::Boolean: return Cls::Bool;
    case Value::Kind::DateTime: return Cls::Date;
    case Value::Kind::Empty:
    case Value::Kind::Null: break;
    }
    return Cls::None;
}

Cls pairClass(Cls d, Cls s)
{
    // The table is symmetric, so swapping the operands never changes the class. Examples: integer
    // with string gives Float, string with Boolean gives Bool, and anything with a date-time gives
    // Date.
    if (d == Cls::None || s == Cls::None) return Cls::None;
    // Row = D, column = S, in the order integer, float, currency, string, Boolean, date-time.
    static constexpr Cls table[6][6] = {
        {Cls::Int, Cls::Float, Cls::Cur, Cls::Float, Cls::Int, Cls::Date},
        {Cls::Float, Cls::Float, Cls::Cur, Cls::Float, Cls::Float, Cls::Date},
        {Cls::Cur, Cls::Cur, Cls::Cur, Cls::Cur, Cls::Cur, Cls::Date},
        {Cls::Float, Cls::Float, Cls::Cur, Cls::Str, Cls::Bool, Cls::Date},
        {Cls::Int, Cls::Float, Cls::Cur, Cls::Bool, Cls::Bool, Cls::Date},
        {Cls::Date, Cls::Date, Cls::Date, Cls::Date, Cls::Date, Cls::Date},
    };
    // Int is the first class after None, so Int through Date map to rows 0 to 5. None was excluded
    // above.
    auto index = [](Cls c) { return int(c) - int(Cls::Int); };
    return table[index(d)][index(s)];
}

// An operand of the integer class: integers exactly (64-bit values included), Boolean true as -1,
// anything else through the 32-bit conversion.
bool intOperand(const Value& v, int64_t* out, QString* error)
{
    switch (v.kind()) {
    case Value::Kind::Integer: *out = v.asInt(); return true;
    case Value::Kind::Int64: *out = v.asInt64(); return true;
    case Value::Kind::Boolean: *out = v.asBool() ? -1 : 0; return true;
    default: break;
    }
    int32_t i = 0;
    // Floats, currency and texts round half to even here. For example, a float 2.5 gives 2.
    if (!v.toInt32(&i, error)) return false;
    *out = i;
    return true;
}

bool int32Operand(const Value& v, int32_t* out, QString* error)
{
    int64_t i = 0;
    if (!intOperand(v, &i, error)) return false;
    // An Int64 beyond 32 bits fails here rather than being truncated.
    if (!fitsInt32(i)) return fail(error, values::InvalidConversion);
    *out = int32_t(i);
    return true;
}

// A date-time operand as a number of days: a text is a number or else a date and time.
bool dateOperand(const Value& v, double* out, QString* error)
{
    if (v.kind() == Value::Kind::DateTime) {
        *out = v.asDateTime();
        return true;
    }
    // A text is tried as a number of days first and, only if that fails, parsed as a date and
    // time.
    if (v.isString()) {
        QString text = v.asString();
        if (values::textToDouble(text, out)) return true;
        if (datetime::parseDateTime(text, out)) return true;
        return fail(error, values::InvalidConversion);
    }
    return v.toDouble(out, error);
}

bool floatOperand(const Value& v, double* out, QString* error)
{
    return v.toDouble(out, error);
}

bool checkFloat(double a, double b, double r, QString* error)
{
    // NaN is always an error. Infinity is an error only when both inputs were finite, so an
    // infinite operand carries through.
    if (std::isnan(r)) return fail(error, values::FloatInvalid);
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) return fail(error, values::FloatOverflow);
    return true;
}

bool floatArith(ValueOp op, double a, double b, double* r, QString* error)
{
    switch (op) {
    case ValueOp::Add: *r = a + b; break;
    case ValueOp::Subtract: *r = a - b; break;
    case ValueOp::Multiply: *r = a * b; break;
    case ValueOp::RealDivide:
        // 0/0 and NaN/0 report an invalid operation, and any other x/0 reports division by zero.
        // No infinity is produced here.
        if (b == 0.0)
            return fail(error, (a == 0.0 || std::isnan(a)) ? values::FloatInvalid : values::FloatDivisionByZero);
        *r = a / b;
        break;
    default: return fail(error, values::InvalidOperation);
    }
    return checkFloat(a, b, *r, error);
}

// intOp and floatOp call each other, so one of them is declared ahead.
bool intOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error);

bool floatOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    case ValueOp::Add:
    case ValueOp::Subtract:
    case ValueOp::Multiply:
    case ValueOp::RealDivide: {
        double a = 0, b = 0, r = 0;
        if (!d.toDouble(&a, error) || !s.toDouble(&b, error) || !floatArith(op, a, b, &r, error)) return false;
        *result = Value(r);
        return true;
    }
    // Every operation other than the four arithmetic ones follows the integer rules.
    default: return intOp(op, d, s, result, error);
    }
}

bool intOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    case ValueOp::Add:
    case ValueOp::Subtract:
    case ValueOp::Multiply: {
        int64_t a = 0, b = 0;
        if (!intOperand(d, &a, error) || !intOperand(s, &b, error)) return false;
        // A 128-bit result cannot overflow, even for the product of two 64-bit operands.
        __int128 r = op == ValueOp::Add ? __int128(a) + b : op == ValueOp::Subtract ? __int128(a) - b : __int128(a) * b;
        // The exact result when it fits in 32 bits; on overflow the operation is done in floating point.
        if (r >= Int32Min && r <= Int32Max) {
            *result = Value(int32_t(r));
            return true;
        }
        // For example, 2000000000 + 2000000000 exceeds 32 bits, so floatOp recomputes it from the
        // original values and gives 4000000000.0.
        return floatOp(op, d, s, result, error);
    }
    case ValueOp::RealDivide: return floatOp(op, d, s, result, error);
    case ValueOp::IntDivide:
    case ValueOp::Modulus:
    case ValueOp::And:
    case ValueOp::Or: {
        int32_t a = 0, b = 0;
        // Both operands must fit in 32 bits. Boolean true enters as -1, so true And 5 gives 5.
        if (!int32Operand(d, &a, error) || !int32Operand(s, &b, error)) return false;
        int32_t r = 0;
        if (op == ValueOp::And) {
            r = a & b;
        } else if (op == ValueOp::Or) {
            r = a | b;
        } else {
            if (b == 0) return fail(error, values::DivisionByZero);
            // INT_MIN divided by -1 overflows, and the same pair is undefined for % in C++, so
            // both operations reject it.
            if (a == std::numeric_limits<int32_t>::min() && b == -1) return fail(error, values::IntegerOverflow);
            // Both operations truncate toward zero: -7 IntDivide 2 gives -3 and -7 Modulus 2 gives
            // -1.
            r = op == ValueOp::IntDivide ? a / b : a % b;
        }
        *result = Value(r);
        return true;
    }
    }
    return fail(error, values::InvalidOperation);
}

bool curOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    case ValueOp::Add:
    case ValueOp::Subtract:
    case ValueOp::Multiply:
    case ValueOp::RealDivide: break;
    default: return intOp(op, d, s, result, error);
    }
    int64_t a = 0, b = 0;
    // Both operands are taken as 64-bit values scaled by 10000.
    if (!d.toCurrencyScaled(&a, error) || !s.toCurrencyScaled(&b, error)) return false;
    __int128 r = 0;
    switch (op) {
    case ValueOp::Add: r = __int128(a) + b; break;
    case ValueOp::Subtract: r = __int128(a) - b; break;
    // A product of two scaled values carries 10^8, so it is divided back by 10000. For example,
    // 1.5 × 2 gives 15000 × 20000 / 10000 = 30000, which is 3.
    case ValueOp::Multiply: r = divRoundHalfEven(__int128(a) * b, 10000); break;
    default:
        if (b == 0) return fail(error, a == 0 ? values::FloatInvalid : values::FloatDivisionByZero);
        // Two currency values divide to a plain float ratio, not to currency.
        if (d.kind() == Value::Kind::Currency && s.kind() == Value::Kind::Currency) {
            *result = Value(double(a) / double(b));
            return true;
        }
        // The dividend is scaled up so the quotient stays scaled. For example, 3 / 2 gives
        // 300000000 / 20000 = 15000, which is 1.5.
        r = divRoundHalfEven(__int128(a) * 10000, b);
        break;
    }
    // A scaled result outside 64 bits is reported as an overflow instead of being wrapped.
    if (!fitsInt64(r)) return fail(error, values::FloatOverflow);
    *result = Value::currency(int64_t(r));
    return true;
}

bool strOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    // The Str class arises only for two texts, so Add joins them. For example, "1" + "2" gives
    // "12".
    case ValueOp::Add: *result = Value(d.asString() + s.asString()); return true;
    case ValueOp::Subtract:
    case ValueOp::Multiply:
    // The other arithmetic goes through floats: "3" - "1" gives 2.0.
    case ValueOp::RealDivide: return floatOp(op, d, s, result, error);
    default: return intOp(op, d, s, result, error);
    }
}

bool boolOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    case ValueOp::And:
    case ValueOp::Or: {
        bool a = false, b = false;
        // Each operand passes through toBool, so a text "True" or any non-zero number counts as
        // true.
        if (!d.toBool(&a, error) || !s.toBool(&b, error)) return false;
        *result = Value(op == ValueOp::And ? (a && b) : (a || b));
        return true;
    }
    case ValueOp::IntDivide:
    case ValueOp::Modulus: return intOp(op, d, s, result, error);
    // The remaining operations, Add among them, go through floats, so true + true gives -2.0.
    default: return floatOp(op, d, s, result, error);
    }
}

bool dateOp(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    switch (op) {
    case ValueOp::Add:
    case ValueOp::Subtract: {
        double a = 0, b = 0, r = 0;
        if (!dateOperand(d, &a, error) || !dateOperand(s, &b, error) || !floatArith(op, a, b, &r, error)) return false;
        // Only two actual date-time values subtract to a plain number of days. A text parsed as a
        // date does not count, and every other Add or Subtract result is a date-time.
        bool bothDates = d.kind() == Value::Kind::DateTime && s.kind() == Value::Kind::DateTime;
        *result = (op == ValueOp::Subtract && bothDates) ? Value(r) : Value::dateTime(r);
        return true;
    }
    case ValueOp::Multiply:
    case ValueOp::RealDivide: return floatOp(op, d, s, result, error);
    default: return intOp(op, d, s, result, error);
    }
}

template <typename T> int threeWay(T a, T b)
{
    // Only < is used. NaN would give 0 here, and compare rejects NaN before calling this.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// ---- Value ----

bool Value::isNumeric() const
{
    switch (kind()) {
    case Kind::Integer:
    case Kind::Int64:
    case Kind::Float:
    case Kind::Currency: return true;
    default: return false;
    }
}

QString Value::asString() const
{
    // A Blob alternative gives its text whatever kind() reports.
    if (const auto* blob = std::get_if<Blob>(&data_)) return blob->text;
    if (kind() == Kind::String) return std::get<QString>(data_);
    if (kind() == Kind::WideString) return std::get<Wide>(data_).text;
    // Numbers and other kinds give an empty text here; toText gives their text form.
    return QString();
}

bool Value::toText(QString* out, QString* error) const
{
    switch (kind()) {
    case Kind::Empty: *out = QString(); return true;
    // Empty converts to an empty text, while Null fails the conversion.
    case Kind::Null: return fail(error, values::InvalidConversion);
    case Kind::Integer: *out = QString::number(asInt()); return true;
    case Kind::Int64: *out = QString::number(asInt64()); return true;
    case Kind::Float: *out = formatFloatGeneral(asFloat()); return true;
    case Kind::Currency: *out = values::currencyText(asCurrencyScaled()); return true;
    case Kind::String:
    case Kind::WideString: *out = asString(); return true;
    // A Boolean gives "True" or "False" whichever language the texts are in.
    case Kind::Boolean: *out = asBool() ? QStringLiteral("True") : QStringLiteral("False"); return true;
    case Kind::DateTime: {
        QString text;
        // An empty pattern is passed to datetime::format.
        if (!datetime::format(QString(), asDateTime(), &text, error)) return false;
        *out = text;
        return true;
    }
    }
    return fail(error, values::InvalidConversion);
}

QString Value::displayText() const
{
    QString text;
    if (toText(&text)) return text;
    // A date-time the formatter rejects is shown as its number of days.
    if (kind() == Kind::DateTime) return formatFloatGeneral(asDateTime());
    return QString();
}

bool Value::toDouble(double* out, QString* error) const
{
    switch (kind()) {
    case Kind::Empty: *out = 0; return true;
    case Kind::Null: break;
    case Kind::Integer: *out = asInt(); return true;
    case Kind::Int64: *out = double(asInt64()); return true;
    case Kind::Float: *out = asFloat(); return true;
    // For example, the scaled value 12345 gives 1.2345.
    case Kind::Currency: *out = double(asCurrencyScaled()) / 10000.0; return true;
    case Kind::String:
    case Kind::WideString: {
        double d = 0;
        if (!values::textToDouble(asString(), &d)) break;
        *out = d;
        return true;
    }
    case Kind::Boolean: *out = asBool() ? -1.0 : 0.0; return true;
    case Kind::DateTime: *out = asDateTime(); return true;
    }
    return fail(error, values::InvalidConversion);
}

bool Value::toInt32(int32_t* out, QString* error) const
{
    int32_t r = 0;
    bool ok = false;
    // clang-format off
    switch (kind()) {
    case Kind::Empty: r = 0; ok = true; break;
    case Kind::Null: break;
    case Kind::Integer: r = asInt(); ok = true; break;
    case Kind::Int64:
        // An Int64 outside 32 bits fails rather than wrapping.
        ok = fitsInt32(asInt64());
        r = ok ? int32_t(asInt64()) : 0;
        break;
    case Kind::Float: ok = doubleToInt32(asFloat(), &r); break;
    case Kind::DateTime: ok = doubleToInt32(asDateTime(), &r); break;
    case Kind::Currency: {
        // Currency rounds half to even: 2.5 gives 2 and 3.5 gives 4.
        __int128 q = divRoundHalfEven(asCurrencyScaled(), 10000);
        ok = q >= Int32Min && q <= Int32Max;
        r = ok ? int32_t(q) : 0;
        break;
    }
    case Kind::Boolean: r = asBool() ? -1 : 0; ok = true; break;
    case Kind::String:
    case Kind::WideString: {
        // A text is read as an exact integer first, and otherwise as a float that is then rounded.
        // For example, " 2.5 " gives 2.
        QString text = trimBlanks(asString());
        ok = values::textToInt32(text, &r);
        double d = 0;
        if (!ok && values::textToDouble(text, &d))
            ok = doubleToInt32(d, &r);
        break;
    }
    }
    // clang-format on
    if (!ok) return fail(error, values::InvalidConversion);
    *out = r;
    return true;
}

bool Value::toBool(bool* out, QString* error) const
{
    switch (kind()) {
    case Kind::Empty: *out = false; return true;
    case Kind::Null: break;
    case Kind::Integer: *out = asInt() != 0; return true;
    case Kind::Int64: *out = asInt64() != 0; return true;
    case Kind::Float: *out = asFloat() != 0.0; return true;
    case Kind::Currency: *out = asCurrencyScaled() != 0; return true;
    case Kind::Boolean: *out = asBool(); return true;
    case Kind::DateTime: *out = asDateTime() != 0.0; return true;
    case Kind::String:
    case Kind::WideString: {
        QString text = trimBlanks(asString());
        // True and False match in any letter case. After that, any number counts, so "0" is false
        // and "0.1" is true.
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            *out = true;
            return true;
        }
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            *out = false;
            return true;
        }
        double d = 0;
        if (!values::textToDouble(text, &d)) break;
        *out = d != 0.0;
        return true;
    }
    }
    return fail(error, values::InvalidConversion);
}

bool Value::toCurrencyScaled(int64_t* out, QString* error) const
{
    int64_t r = 0;
    bool ok = false;
    // clang-format off
    switch (kind()) {
    case Kind::Empty: ok = true; break;
    case Kind::Null: break;
    // An Integer times 10000 always fits in 64 bits. An Int64 is checked for overflow.
    case Kind::Integer: r = int64_t(asInt()) * 10000; ok = true; break;
    case Kind::Int64: ok = !__builtin_mul_overflow(asInt64(), int64_t(10000), &r); break;
    case Kind::Float: ok = doubleToScaled(asFloat(), &r); break;
    case Kind::DateTime: ok = doubleToScaled(asDateTime(), &r); break;
    case Kind::Currency: r = asCurrencyScaled(); ok = true; break;
    // Boolean true becomes -1.0000 in scaled form.
    case Kind::Boolean: r = asBool() ? -10000 : 0; ok = true; break;
    case Kind::String:
    case Kind::WideString: {
        double d = 0;
        // A text passes through a double, so its precision is the double's.
        ok = values::textToDouble(asString(), &d) && doubleToScaled(d, &r);
        break;
    }
    }
    // clang-format on
    if (!ok) return fail(error, values::InvalidConversion);
    *out = r;
    return true;
}

// ---- text forms of numbers ----

QString formatFloatGeneral(double v, int precision)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0.0) return QStringLiteral("0");
    // Precision is clamped to between 1 and 18 significant digits.
    precision = std::clamp(precision, 1, 18);

    // Eighteen significant digits first, then rounded half away from zero to the precision,
    // as the classic decimal conversion does (so 100000000000000.5 gives ...001).
    char buf[64];
    // The %.17e format gives one digit before the point and seventeen after. The loop collects
    // those digits, and the exponent is read after the 'e'.
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    int exp10 = std::atoi(p + 1);
    if (precision < digits.size()) {
        // For example, 9995 at precision 3 has digits 9995..., rounds up through "999" to "000"
        // with a carry, becomes "100" with exp10 4, and ends as "1E4".
        bool up = digits[precision] >= '5';
        digits.truncate(precision);
        for (int i = precision - 1; up && i >= 0; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                digits[i] = char(digits[i] + 1);
                up = false;
            }
        }
        if (up) {
            digits.prepend('1');
            digits.truncate(precision);
            ++exp10;
        }
    }
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);

    QByteArray text;
    if (v < 0) text.append('-');
    int point = exp10 + 1;  // the value is 0.digits times ten to the power point
    // Exponent form is used when the point lies beyond the precision or below -4. So 0.00001
    // prints as 0.00001, while 0.000001 prints as 1E-6.
    if (point > precision || point < -4) {
        text.append(digits[0]);
        if (digits.size() > 1) text.append('.').append(digits.mid(1));
        text.append('E');
        if (exp10 < 0) text.append('-');
        text.append(QByteArray::number(std::abs(exp10)));
    } else if (point <= 0) {
        text.append("0.").append(QByteArray(-point, '0')).append(digits);
    } else if (digits.size() <= point) {
        // For example, 1500 has digits "15" and point 4, so two zeros are padded to give 1500.
        text.append(digits).append(QByteArray(point - digits.size(), '0'));
    } else {
        text.append(digits.left(point)).append('.').append(digits.mid(point));
    }
    return QString::fromLatin1(text);
}

namespace values {

QString currencyText(int64_t scaled)
{
    // Negation is done in unsigned arithmetic, so the smallest int64 still gets its magnitude.
    uint64_t magnitude = scaled < 0 ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    QString text = QString::number(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        // The fraction is padded to four digits and its trailing zeros dropped. So 12500 gives
        // "1.25" and 500 gives "0.05".
        QString f = QString::number(fraction).rightJustified(4, u'0');
        while (f.endsWith(u'0')) f.chop(1);
        text += u'.' + f;
    }
    return scaled < 0 ? u'-' + text : text;
}

bool textToInt32(const QString& text, int32_t* out, QString* error)
{
    // Leading blanks are skipped but trailing ones are not, so "12 " fails. toInt32 trims the text
    // before calling.
    qsizetype i = 0, n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // An empty text or a lone sign fails.
    if (i == n) return failWith(error, NotAnInteger, text);
    int64_t v = 0;
    for (; i < n; ++i) {
        char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return failWith(error, NotAnInteger, text);
        v = v * 10 + (c - u'0');
        // Accumulation stops past 2^31, so a long digit string cannot overflow int64. 2^31 itself
        // is kept so that "-2147483648" passes.
        if (v > Int32Max + 1) return failWith(error, NotAnInteger, text);
    }
    if (negative) v = -v;
    if (!fitsInt32(v)) return failWith(error, NotAnInteger, text);
    *out = int32_t(v);
    return true;
}

bool textToDouble(const QString& text, double* out, QString* error)
{
    // Both ends are trimmed, and an ASCII copy is built for from_chars. The sign is taken off
    // first because from_chars does not accept a leading '+'.
    qsizetype i = 0, n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    while (n > i && isBlank(text[n - 1])) --n;
    std::string ascii;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    auto digit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    int intDigits = 0, leadingFractionZeros = 0, mantissaDigits = 0;
    bool significant = false;
    // intDigits counts integer digits from the first non-zero one, so "007" counts 1.
    for (; digit(i); ++i, ++mantissaDigits) {
        ascii += char(text[i].unicode());
        if (text[i] != u'0') significant = true;
        if (significant) ++intDigits;
    }
    if (i < n && text[i] == u'.') {
        ascii += '.';
        for (++i; digit(i); ++i, ++mantissaDigits) {
            ascii += char(text[i].unicode());
            if (text[i] != u'0')
                significant = true;
            else if (!significant)
                ++leadingFractionZeros;
        }
    }
    // At least one mantissa digit is required: "." and "e5" fail, while "5." and ".5" pass.
    if (mantissaDigits == 0) return failWith(error, NotAFloat, text);
    long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) {
            negExp = text[i] == u'-';
            ascii += char(text[i].unicode());
            ++i;
        }
        if (!digit(i)) return failWith(error, NotAFloat, text);
        for (; digit(i); ++i) {
            ascii += char(text[i].unicode());
            // The exponent stops growing once it reaches 100000, so a huge exponent cannot
            // overflow long yet still reads as out of range.
            if (exponent < 100000) exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (negExp) exponent = -exponent;
    }
    // Anything left over, such as letters or inner spaces, fails the whole text.
    if (i != n) return failWith(error, NotAFloat, text);

    double v = 0;
    auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // The decimal magnitude tells an overflow from an underflow (which reads as zero).
        long magnitude = exponent + (intDigits > 0 ? intDigits : -leadingFractionZeros);
        if (magnitude > 0) return failWith(error, NotAFloat, text);
        v = 0;
    } else if (ec != std::errc() || ptr != ascii.data() + ascii.size()) {
        return failWith(error, NotAFloat, text);
    }
    *out = negative ? -v : v;
    return true;
}

bool binary(ValueOp op, const Value& d, const Value& s, Value* result, QString* error)
{
    // The loop counter's case, taken first: two integers whose sum, difference or product fits.
    int32_t integer = 0;
    // Two Integers take the shortcut when integerArithmetic succeeds. Every other case, and any
    // failure, goes through the class table below.
    if (d.kind() == Value::Kind::Integer && s.kind() == Value::Kind::Integer &&
        integerArithmetic(op, d.asInt(), s.asInt(), &integer)) {
        *result = Value(integer);
        return true;
    }
    // The result is built in r, so *result is left untouched when the operation fails.
    Value r;
    bool ok = false;
    switch (pairClass(classOf(d), classOf(s))) {
    case Cls::None: return fail(error, InvalidOperation);
    case Cls::Int: ok = intOp(op, d, s, &r, error); break;
    case Cls::Float: ok = floatOp(op, d, s, &r, error); break;
    case Cls::Cur: ok = curOp(op, d, s, &r, error); break;
    case Cls::Str: ok = strOp(op, d, s, &r, error); break;
    case Cls::Bool: ok = boolOp(op, d, s, &r, error); break;
    case Cls::Date: ok = dateOp(op, d, s, &r, error); break;
    }
    if (ok) *result = std::move(r);
    return ok;
}

bool compare(ValueCompare cmp, const Value& d, const Value& s, bool* result, QString* error)
{
    int order = 0;
    // Two integers, the common case, compare without the class table.
    const Cls cls = d.kind() == Value::Kind::Integer && s.kind() == Value::Kind::Integer
                        ? Cls::Int
                        : pairClass(classOf(d), classOf(s));
    switch (cls) {
    case Cls::None: return fail(error, InvalidOperation);
    case Cls::Int: {
        // Integers compare exactly, 64-bit values from databases included.
        int64_t a = 0, b = 0;
        if (!intOperand(d, &a, error) || !intOperand(s, &b, error)) return false;
        order = threeWay(a, b);
        break;
    }
    case Cls::Float:
    case Cls::Date: {
        double a = 0, b = 0;
        bool (*number)(const Value&, double*, QString*) = cls == Cls::Date ? dateOperand : floatOperand;
        if (!number(d, &a, error) || !number(s, &b, error)) return false;
        // A NaN operand fails instead of comparing as equal.
        if (std::isnan(a) || std::isnan(b)) return fail(error, FloatInvalid);
        order = threeWay(a, b);
        break;
    }
    case Cls::Cur: {
        int64_t a = 0, b = 0;
        if (!d.toCurrencyScaled(&a, error) || !s.toCurrencyScaled(&b, error)) return false;
        order = threeWay(a, b);
        break;
    }
    // Texts compare by GBK bytes, case-sensitive, and this branch never fails.
    case Cls::Str: order = compareTexts(d.asString(), s.asString()); break;
    case Cls::Bool: {
        bool a = false, b = false;
        if (!d.toBool(&a, error) || !s.toBool(&b, error)) return false;
        order = threeWay(int(a), int(b));
        break;
    }
    }
    switch (cmp) {
    case ValueCompare::Less: *result = order < 0; break;
    case ValueCompare::LessEqual: *result = order <= 0; break;
    case ValueCompare::Equal: *result = order == 0; break;
    case ValueCompare::NotEqual: *result = order != 0; break;
    case ValueCompare::GreaterEqual: *result = order >= 0; break;
    case ValueCompare::Greater: *result = order > 0; break;
    }
    return true;
}

bool logicalNot(const Value& d, Value* result, QString* error)
{
    // Empty and Null fail, as in the two-operand operations.
    if (classOf(d) == Cls::None) return fail(error, InvalidOperation);
    if (d.kind() == Value::Kind::Boolean) {
        *result = Value(!d.asBool());
        return true;
    }
    int32_t i = 0;
    if (!int32Operand(d, &i, error)) return false;
    *result = Value(~i);
    return true;
}

}  // namespace values
