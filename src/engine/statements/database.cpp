// What the database statements do: preparing each definition's data set, its cancellation from
// another thread, and each statement's DoIt and caption.
#include "engine/statements/database.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/datetime.h"
#include "engine/flow.h"
#include "engine/texts.h"
#include "platform/codepage.h"
#include "platform/connectionstring.h"
#include "platform/dataset.h"

// ---- values between the data set and the flow ----

namespace dbvalue {

// Branches on the variant's runtime type. A null of any type becomes null, not a zero. A type the
// switch does not list, and a date or time that cannot be encoded, ends as the variant's string
// text.
Value fromField(const QVariant& v)
{
    // This is checked before the type switch, so a null integer column yields null rather than 0.
    if (v.isNull()) return Value::null();
    switch (v.typeId()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    // Every type in this group fits in 32 bits, so each becomes the 32-bit integer kind.
    case QMetaType::UChar: return Value(int32_t(v.toInt()));
    // UInt joins the 64-bit group because values above 2147483647 do not fit the 32-bit kind.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return Value::int64(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // A value up to the int64 maximum stays an integer. Above it, for example
        // 9223372036854775808, it becomes a double, and a double rounds any value above 2^53.
        if (u <= qulonglong(std::numeric_limits<int64_t>::max())) return Value::int64(int64_t(u));
        return Value(double(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return Value(v.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // The value is shifted to local time before encoding. An invalid date-time leaves the
        // switch and ends as text.
        if (dt.isValid()) return Value::dateTime(datetime::fromQDateTime(dt.toLocalTime()));
        break;
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        double days = 0;
        // A bare date encodes as a whole day count with no time part. An invalid date, or one that
        // encodeDate refuses, falls through to the string form.
        if (d.isValid() && datetime::encodeDate(d.year(), d.month(), d.day(), &days)) return Value::dateTime(days);
        break;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        double fraction = 0;
        // A bare time gives only the day fraction, so the date-time has no whole days.
        if (t.isValid() && datetime::encodeTime(t.hour(), t.minute(), t.second(), t.msec(), &fraction))
            return Value::dateTime(fraction);
        break;
    }
    case QMetaType::QByteArray:
        // Binary data: a byte string that keeps every byte, and goes back as binary data.
        return Value::blob(CodePage::decodeKeepingBytes(v.toByteArray()));
    default: break;
    }
    return Value(v.toString());
}

// Every Value kind has a case. Only DateTime can fail, when its conversion yields an invalid
// QDateTime; the kind switch then falls through to the error.
bool toParam(const Value& v, QVariant* out, QString* error)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null: *out = QVariant(); return true;
    // The Integer kind goes as int and Int64 as qlonglong, so the parameter keeps the source
    // width.
    case Value::Kind::Integer: *out = QVariant(int(v.asInt())); return true;
    case Value::Kind::Int64: *out = QVariant(qlonglong(v.asInt64())); return true;
    case Value::Kind::Float: *out = QVariant(v.asFloat()); return true;
    // Currency is held scaled by 10000, so a scaled value of 12345 is sent as 1.2345.
    case Value::Kind::Currency: *out = QVariant(double(v.asCurrencyScaled()) / 10000.0); return true;
    case Value::Kind::String:
        *out = v.isBlob() ? QVariant(CodePage::encodeKeepingBytes(v.asString())) : QVariant(v.asString());
        return true;
    case Value::Kind::WideString: *out = QVariant(v.asString()); return true;
    case Value::Kind::Boolean: *out = QVariant(v.asBool()); return true;
    case Value::Kind::DateTime: {
        const QDateTime dt = datetime::toQDateTime(v.asDateTime());
        // An invalid conversion leaves the switch and reaches the InvalidConversion error below.
        if (!dt.isValid()) break;
        *out = QVariant(dt);
        return true;
    }
    }
    if (error) *error = QString::fromLatin1(values::InvalidConversion);
    return false;
}

}  // namespace dbvalue

// ---- the definition's data set ----

namespace {
// Names resolve against the flow's file. With no flow they pass through unchanged. The lambda
// captures the flow pointer, so that flow must still exist whenever the resolver is called.
PathResolver flowResolver(const TIVRFlow* flow)
{
    return [flow](const QString& name) { return flow ? flow->GetFullFileName(name) : name; };
}

// Guards the data set pointers of the definitions: a stop cancels from another thread while the
// runner may be making the data set.
std::mutex& dataSetPointerMutex()
{
    // This is a function-local static, created on first use and shared by every definition.
    static std::mutex mutex;
    return mutex;
}
}  // namespace

bool IVRDataBase::PrepareDataSet(QString* error)
{
    if (error) error->clear();
    const PathResolver resolve = flowResolver(flow());
    // The key parser finds the "File Name" value, so a value that merely contains the words, or
    // a quoted one, is rewritten correctly; the rest of the text stays as written.
    const QString connection = connectionstring::rewriteFileName(ConnectionString, resolve);
    // The data set is built outside the lock, and only the pointer assignment is locked. So
    // CancelDataSet on another thread sees either no data set or a complete one.
    if (!dataSet_) {
        auto made = std::make_shared<DataSet>();
        made->setPathResolver(resolve);
        std::lock_guard lock(dataSetPointerMutex());
        dataSet_ = std::move(made);
    }
    // This runs first so that a cancel left by an earlier stop does not carry into this pass.
    dataSet_->resetCancel();
    // Each run takes the definition as it is now; a different string drops the old connection.
    dataSet_->setConnectionString(connection);
    // Closing here means a data set left open by the previous pass starts this one closed.
    dataSet_->close();
    QString typeError, textError;
    // The type result is kept apart from the text result, so the text is still set even when the
    // type is refused.
    const bool typed = dataSet_->setCommandType(CommandType, &typeError);
    const bool texted =
        dataSet_->setCommandText(QString(), &textError) && dataSet_->setCommandText(CommandText, &textError);
    if (typed && texted) return true;
    // When both steps fail, the type error is the one reported.
    if (error) *error = typed ? textError : typeError;
    return false;
}

void IVRDataBase::ReleaseDataSet()
{
    // The data set object is kept, so the next PrepareDataSet reuses it with a fresh connection.
    if (dataSet_) dataSet_->disconnect();
}

void IVRDataBase::CancelDataSet()
{
    // The shared pointer is copied under the lock, so the data set stays alive through cancel()
    // even if the definition drops or replaces it meanwhile. Only the copy is locked; the cancel
    // itself runs unlocked.
    std::shared_ptr<DataSet> dataSet;
    {
        std::lock_guard lock(dataSetPointerMutex());
        dataSet = dataSet_;
    }
    if (dataSet) dataSet->cancel();
}

void IVRDataBase::CloseDataSet()
{
    // There is nothing to close when no pass has ever prepared this definition.
    if (!dataSet_) return;
    dataSet_->close();
    dataSet_->setCommandText(QString());
}

// ---- database statements ----

using caption::valueOrNull;

namespace {
QString dataBaseName(const TIVRUseDataBase& s)
{
    // An unresolved link shows the NoDataBase text instead of a name.
    return s.link.target() ? s.link.target()->Name : txt::NoDataBase;
}

// The linked definition's data set, prepared now when no pass has prepared it yet (a statement
// run on its own); preparing always leaves one.
DataSet& dataSetOf(IVRDataBase* definition)
{
    // The result is ignored. PrepareDataSet creates the data set before any step can fail, so the
    // dereference below has an object, and a refusal surfaces later as this statement's own error.
    if (!definition->dataSet()) definition->PrepareDataSet(nullptr);
    return *definition->dataSet();
}

// A count or a record number as the flow stores it: an integer, 64 bits only when it needs them.
Value countValue(qint64 n)
{
    // For example, 5 stays a 32-bit integer, while 3000000000 becomes the 64-bit kind.
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) return Value(int32_t(n));
    return Value::int64(n);
}

bool isInteger(const Value& v)
{
    return v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Int64;
}

// A 0-based position from an integer value; one beyond int gives the out-of-bounds message.
bool positionOf(const Value& v, int* index, QString* error)
{
    // Any kind other than Integer is read as int64. Callers pass only values that isInteger
    // accepts.
    const int64_t i = v.kind() == Value::Kind::Integer ? v.asInt() : v.asInt64();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
        // For example, 5000000000 exceeds int and yields the out-of-bounds message with that
        // number.
        if (error) *error = QString::fromLatin1(DataSet::IndexOutOfBounds).arg(i);
        return false;
    }
    *index = int(i);
    return true;
}
}  // namespace

QString IVRDBOperate::GetDescription() const
{
    // The caption is the definition, then the operation's name, then the Save variable's name when
    // one is linked.
    QString d = txt::Colon + dataBaseName(*this) + QLatin1Char(' ') +
                caption::nameAt(txt::DataBaseOperateNames, Operate, txt::NoOperate);
    if (variantLink.variable()) d += QLatin1Char(' ') + variantLink.variable()->Name;
    return d;
}

int IVRDBOperate::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    // The whole body runs as a lambda through operation::guarded, which receives its return code.
    return operation::guarded(resultText, errorText, [&] {
        IVRDataBase* definition = link.target();
        if (!definition) return operation::notEnoughParam(resultText, errorText);
        QString error;
        DataSet* ds = &dataSetOf(definition);

        // This stays -1 unless execute reports a count.
        qint64 rows = -1;
        bool done = true;
        switch (Operate) {
        case dbExecute: done = ds->execute(&rows, &error); break;
        case dbOpen: done = ds->open(&error); break;
        // close reports no failure, so done stays true.
        case dbClose: ds->close(); break;
        case dbFirst: done = ds->first(&error); break;
        case dbPrior: done = ds->prior(&error); break;
        case dbNext: done = ds->next(&error); break;
        case dbLast: done = ds->last(&error); break;
        case dbNull: break;
        }
        // A failure that brings no message of its own gets the generic failure text.
        if (!done) return operation::fail(resultText, errorText, error.isEmpty() ? operation::failedMessage() : error);

        IVRVariant* save = variantLink.variable();
        if (!save) return int(rcSuccess);
        // Save is cleared first. So for close and null, or when recordCount or recNo fails, the
        // variable ends empty rather than keeping its old value.
        save->setValue(Value());
        qint64 n = 0;
        switch (Operate) {
        case dbExecute: save->setValue(countValue(rows)); break;
        case dbOpen:
            // For example, opening a set of 12 records stores 12 in Save.
            if (ds->recordCount(&n)) save->setValue(countValue(n));
            break;
        case dbFirst:
        case dbPrior:
        case dbNext:
        case dbLast:
            if (ds->recNo(&n)) save->setValue(countValue(n));
            break;
        case dbClose:
        case dbNull: break;
        }
        return int(rcSuccess);
    });
}

QString IVRField::GetDescription() const
{
    // The caption is the definition, the Field link's value (or null), and the Save variable (or
    // none).
    return txt::Colon + dataBaseName(*this) + QLatin1Char(' ') + valueOrNull(Field) + QLatin1Char(' ') +
           caption::variableOrNone(variantLink);
}

int IVRField::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        IVRDataBase* definition = link.target();
        if (!definition) return operation::notEnoughParam(resultText, errorText);
        const Value f = Field.GetLinkValue();
        IVRVariant* save = variantLink.variable();
        // Both a field and a Save variable are required, and an empty field value counts as
        // missing.
        if (f.isEmpty() || !save) return operation::notEnoughParam(resultText, errorText);

        QString error;
        DataSet* ds = &dataSetOf(definition);
        QVariant value;
        bool found = false;
        // An integer of any width is a position: SQLite gives its integers as 64-bit values.
        if (isInteger(f)) {
            // For example, a field value of 2 reads the third column, while the string "2" takes
            // the name route below.
            int index = 0;
            found = positionOf(f, &index, &error) && ds->fieldByIndex(index, &value, &error);
        } else {
            QString name;
            // If the field value cannot be converted to text, the lookup is skipped and the
            // conversion error is reported.
            found = f.toText(&name, &error) && ds->fieldByName(name, &value, &error);
        }
        if (!found) return operation::fail(resultText, errorText, error);
        // The conversion is done by dbvalue::fromField, so the stored kind follows the driver's
        // type.
        save->setValue(dbvalue::fromField(value));
        return int(rcSuccess);
    });
}

QString IVRParam::GetDescription() const
{
    return txt::Colon + dataBaseName(*this) + QLatin1Char(' ') + valueOrNull(Param) + QLatin1Char(' ') +
           valueOrNull(variantLink);
}

int IVRParam::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        IVRDataBase* definition = link.target();
        if (!definition) return operation::notEnoughParam(resultText, errorText);
        const Value v = variantLink.GetLinkValue();
        const Value p = Param.GetLinkValue();
        // The parameter needs both a value to send and a position or name.
        if (v.isEmpty() || p.isEmpty()) return operation::notEnoughParam(resultText, errorText);

        QString error;
        DataSet* ds = &dataSetOf(definition);
        QVariant value;
        // The value is converted first. If that fails, neither branch runs and error holds the
        // conversion message.
        bool set = dbvalue::toParam(v, &value, &error);
        if (set && isInteger(p)) {
            int index = 0;
            set = positionOf(p, &index, &error) && ds->setParamByIndex(index, value, &error);
        } else if (set) {
            QString name;
            set = p.toText(&name, &error) && ds->setParamByName(name, value, &error);
        }
        if (set) return int(rcSuccess);
        // Every failure, including a failed conversion, gets a hint appended after a CRLF. The
        // hint names the text command type and the CommandType property caption.
        const QString hint = txt::ParamOnly + txt::CommandTypeNames.value(cmdText) + QLatin1Char(' ') +
                             TIVRFlow::CaptionToName(txt::CommandType) + txt::ParamCanBeSet;
        return operation::fail(resultText, errorText, error + QStringLiteral("\r\n") + hint);
    });
}

QString IVRCommand::GetDescription() const
{
    // The two later command types have no display name; their identifiers stand in.
    const QString type = caption::nameAt(txt::CommandTypeNames, CommandType,
                                         QString::fromLatin1(CommandTypeIds[std::clamp<int>(CommandType, 0, 5)]));
    return txt::Colon + dataBaseName(*this) + QLatin1Char(' ') + type + QLatin1Char(' ') + valueOrNull(variantLink);
}

int IVRCommand::DoIt(ExecContext&, QString& resultText, QString& errorText)
{
    return operation::guarded(resultText, errorText, [&] {
        IVRDataBase* definition = link.target();
        if (!definition) return operation::notEnoughParam(resultText, errorText);
        const Value t = variantLink.GetLinkValue();
        // A command statement needs both a definition and command text.
        if (t.isEmpty()) return operation::notEnoughParam(resultText, errorText);

        QString error;
        DataSet* ds = &dataSetOf(definition);
        // In this order; a refusal leaves the steps already taken in place.
        QString text;
        // The steps run as a short-circuit chain: type, clear, convert, set. For example, if the
        // text cannot be converted, the data set keeps the new type with an empty command text.
        const bool done = ds->setCommandType(CommandType, &error) && ds->setCommandText(QString(), &error) &&
                          t.toText(&text, &error) && ds->setCommandText(text, &error);
        if (!done) return operation::fail(resultText, errorText, error);
        return int(rcSuccess);
    });
}
