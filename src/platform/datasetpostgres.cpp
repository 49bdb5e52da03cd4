// The PostgreSQL path of the data sets: statements go to the server through its client library,
// values as typed or untyped parameters or as literals, results are read by type, errors on one line.
#include "platform/datasetpostgres.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QTime>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include <poll.h>

#include "platform/datasetshared.h"
#include "platform/datasetsql.h"

using namespace datasetinternal;

namespace datasetinternal {

// Statements go to the server with their values as parameters of their own (the extended
// protocol), so no value is ever read as SQL, whatever the session's settings.

namespace {

// Type identifiers of the server's built-in types (pg_type.oid).
// clang-format off
enum PgType : Oid {
    PgBool = 16, PgBytea = 17, PgInt8 = 20, PgInt2 = 21, PgInt4 = 23, PgOid = 26, PgFloat4 = 700, PgFloat8 = 701,
    PgText = 25, PgDate = 1082, PgTime = 1083, PgTimestamp = 1114, PgTimestampTz = 1184, PgTimeTz = 1266, PgNumeric = 1700,
};
// clang-format on

// One parameter as the client library takes it: its bytes, its type (0: the server works it out
// from where the value stands, as it does for a quoted literal) and its format (1: binary).
// `natural` is the type of the value itself, which a number or a truth value is sent as first.
struct PgParam {
    QByteArray bytes;
    bool null = false;
    Oid type = 0;
    Oid natural = 0;
    int format = 0;
};

// A date and time of this host's clock goes with its offset from UTC, so a column with a time
// zone gets the very instant whatever the server's zone, and one without keeps the clock time.
QString postgresDateTime(const QDateTime& dt)
{
    if (dt.timeSpec() != Qt::LocalTime) return dt.toString(Qt::ISODateWithMs);
    return dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

bool postgresParam(const QVariant& v, PgParam* out, QString* error)
{
    if (v.isNull()) {
        out->null = true;
        return true;
    }
    QString text;
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        out->bytes = v.toByteArray();
        out->type = out->natural = PgBytea;
        out->format = 1;
        return true;
    case QMetaType::Bool:
        out->bytes = v.toBool() ? "true" : "false";
        out->natural = PgBool;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        bool fits = false;
        const qlonglong i = v.toLongLong(&fits);
        if (!fits) break;  // beyond 64 bits: as its text
        out->bytes = QByteArray::number(i);
        out->natural = i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() ? PgInt4 : PgInt8;
        return true;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        // The shortest text that reads back as the same double, so a numeric column gets 0.1.
        const double d = v.toDouble();
        out->bytes = std::isnan(d)   ? QByteArray("NaN")
                     : std::isinf(d) ? QByteArray(d > 0 ? "Infinity" : "-Infinity")
                                     : QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
        out->natural = PgFloat8;
        return true;
    }
    case QMetaType::QDateTime: text = postgresDateTime(v.toDateTime()); break;
    case QMetaType::QDate: text = v.toDate().toString(Qt::ISODate); break;
    case QMetaType::QTime: text = v.toTime().toString(Qt::ISODateWithMs); break;
    default: text = v.toString();
    }
    // A text parameter ends at its first NUL.
    if (text.contains(QChar(0))) return fail(error, QString::fromLatin1(NulInParameterMessage));
    out->bytes = text.toUtf8();
    return true;
}

// The significant digits of a decimal text (its sign, point, exponent and leading zeros aside).
int significantDigits(QByteArrayView text)
{
    int digits = 0;
    int pendingZeros = 0;
    bool leading = true;
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c < '0' || c > '9') continue;
        if (c == '0') {
            if (!leading) ++pendingZeros;
            continue;
        }
        leading = false;
        digits += pendingZeros + 1;
        pendingZeros = 0;
    }
    return digits;
}

// A field's text (the server's text form) as the value of its type.
QVariant postgresField(const PgApi& api, const PGresult* result, int row, int column, Oid type)
{
    if (api.getisnull(result, row, column)) return QVariant();
    const char* raw = api.getvalue(result, row, column);
    const QByteArrayView bytes(raw, api.getlength(result, row, column));
    bool ok = false;
    switch (type) {
    case PgBool: return QVariant(bytes == QByteArrayView("t"));
    case PgInt2:
    case PgInt4: {
        const int i = bytes.toByteArray().toInt(&ok);
        if (ok) return QVariant(i);
        break;
    }
    case PgInt8:
    case PgOid: {
        const qlonglong i = bytes.toByteArray().toLongLong(&ok);
        if (ok) return QVariant(i);
        break;
    }
    case PgFloat4:
    case PgFloat8: {
        if (bytes == QByteArrayView("NaN")) return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (bytes == QByteArrayView("Infinity")) return QVariant(std::numeric_limits<double>::infinity());
        if (bytes == QByteArrayView("-Infinity")) return QVariant(-std::numeric_limits<double>::infinity());
        const double d = bytes.toByteArray().toDouble(&ok);
        if (ok) return QVariant(d);
        break;
    }
    case PgNumeric: {
        // A number a double holds exactly enough (15 significant digits) is a float; a longer
        // one keeps its every digit as text.
        if (significantDigits(bytes) <= 15) {
            const double d = bytes.toByteArray().toDouble(&ok);
            if (ok) return QVariant(d);
        }
        break;
    }
    case PgBytea: {
        size_t length = 0;
        unsigned char* unescaped = api.unescapeBytea(reinterpret_cast<const unsigned char*>(raw), &length);
        if (!unescaped) break;
        QByteArray data(reinterpret_cast<const char*>(unescaped), qsizetype(length));
        api.freemem(unescaped);
        return QVariant(data);
    }
    case PgDate: {
        const QDate d = QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate);
        if (d.isValid()) return QVariant(d);
        break;
    }
    case PgTime:
    case PgTimeTz: {
        QString text = QString::fromLatin1(bytes);
        const qsizetype zone = std::max(text.indexOf(QLatin1Char('+')), text.indexOf(QLatin1Char('-')));
        if (zone > 0) text.truncate(zone);
        const QTime t = QTime::fromString(text.left(12), Qt::ISODateWithMs);
        if (t.isValid()) return QVariant(t);
        break;
    }
    case PgTimestamp:
    case PgTimestampTz: {
        QString text = QString::fromLatin1(bytes);
        text.replace(QLatin1Char(' '), QLatin1Char('T'));
        // "+01" is the server's way to write "+01:00".
        if (text.size() > 3 &&
            (text.at(text.size() - 3) == QLatin1Char('+') || text.at(text.size() - 3) == QLatin1Char('-')))
            text += QStringLiteral(":00");
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid()) return QVariant(type == PgTimestampTz ? dt.toLocalTime() : dt);
        break;
    }
    default: break;
    }
    return QVariant(QString::fromUtf8(bytes));
}

}  // namespace

PGconn* postgresHandle(const QSqlDatabase& db)
{
    return static_cast<PGconn*>(clientlibrary::nativeHandle(db.driver()->handle(), {"PGconn*", "pg_conn*"}));
}

// Text on one line: every line break (and the blanks around it) becomes one blank.
QString oneLine(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (const QString kept = line.trimmed(); !kept.isEmpty()) lines << kept;
    return lines.join(QLatin1Char(' '));
}

namespace {

// What a statement gave: an error, or a result that is rows or only a count.
struct PgOutcome {
    QString error;
    QString state;            // SQLSTATE of the error
    bool withinCode = false;  // the error came from within a function the statement called
    bool rows = false;
    qint64 affected = -1;
    QStringList names;
    QList<QVariantList> values;
};

void takeResult(const PgApi& api, PGresult* result, PgOutcome* out)
{
    const ExecStatusType status = api.resultStatus(result);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
        if (!out->error.isEmpty()) return;  // the first error is the one to show
        const auto field = [&](int code) { return QString::fromUtf8(api.resultErrorField(result, code)).trimmed(); };
        // One line: the message with its detail and hint, without the statement's text.
        const QString primary = field(PG_DIAG_MESSAGE_PRIMARY);
        if (primary.isEmpty()) {
            out->error = oneLine(QString::fromUtf8(api.resultErrorMessage(result)));
        } else {
            out->error = field(PG_DIAG_SEVERITY) + QStringLiteral(":  ") + primary;
            if (const QString detail = field(PG_DIAG_MESSAGE_DETAIL); !detail.isEmpty())
                out->error += QStringLiteral(" DETAIL:  ") + detail;
            if (const QString hint = field(PG_DIAG_MESSAGE_HINT); !hint.isEmpty())
                out->error += QStringLiteral(" HINT:  ") + hint;
            out->error = oneLine(out->error);
        }
        out->state = field(PG_DIAG_SQLSTATE);
        out->withinCode = !field(PG_DIAG_CONTEXT).isEmpty();
        if (out->error.isEmpty()) out->error = QStringLiteral("Unknown database error");
        return;
    }
    out->rows = status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
    const char* count = api.cmdTuples(result);
    out->affected = count && *count ? QByteArray(count).toLongLong() : -1;
    if (!out->rows) return;
    const int columns = api.nfields(result);
    out->names.clear();
    for (int c = 0; c < columns; ++c) out->names << QString::fromUtf8(api.fname(result, c));
    const int rows = api.ntuples(result);
    out->values.clear();
    out->values.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) row.append(postgresField(api, result, r, c, api.ftype(result, c)));
        out->values.append(row);
    }
}

// Runs one statement with its values and waits for its results. While a cancel stands
// (`cancelled`), a cancel request goes to the server every 200 ms until the statement ends: one
// sent before the statement reached the server would otherwise be lost.
PgOutcome runOnServer(PGconn* connection, PGcancel* canceller, const QString& sql, const std::vector<PgParam>& params,
                      const std::function<bool()>& cancelled)
{
    const PgApi& api = PgApi::get();
    PgOutcome out;
    if (!api.complete) {
        out.error = QStringLiteral("The PostgreSQL client library is not available");
        return out;
    }
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const PgParam& p : params) {
        types.push_back(p.type);
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.format);
    }
    const QByteArray text = sql.toUtf8();
    if (!api.sendQueryParams(connection, text.constData(), int(params.size()), types.data(), values.data(),
                             lengths.data(), formats.data(), 0)) {
        out.error = oneLine(QString::fromUtf8(api.errorMessage(connection)));
        return out;
    }
    QElapsedTimer sinceCancel;
    while (true) {
        if (!api.consumeInput(connection)) break;  // the connection is gone: the result says so
        if (!api.isBusy(connection)) break;
        if (cancelled() && canceller && (!sinceCancel.isValid() || sinceCancel.hasExpired(200))) {
            if (sinceCancel.isValid()) {
                char why[256];
                api.cancel(canceller, why, int(sizeof why));
            }
            sinceCancel.start();  // the first request is cancel()'s own
        }
        pollfd wait{api.socket(connection), POLLIN, 0};
        if (wait.fd < 0) break;
        ::poll(&wait, 1, 50);
    }
    while (PGresult* result = api.getResult(connection)) {
        takeResult(api, result, &out);
        api.clear(result);
    }
    if (out.error.isEmpty() && api.status(connection) != CONNECTION_OK)
        out.error = oneLine(QString::fromUtf8(api.errorMessage(connection)));
    return out;
}

// The attempts of runTyped, from the most typed to the least: numbers and truth values as their
// own types; then integers and truth values untyped; then every value untyped.
void typeParams(std::vector<PgParam>* params, int level, bool unknownAsText)
{
    for (PgParam& p : *params) {
        if (p.natural == PgBytea)
            p.type = PgBytea;
        else if (!p.null && p.natural && (level == 0 || (level == 1 && p.natural == PgFloat8)))
            p.type = p.natural;
        else
            p.type = unknownAsText ? Oid(PgText) : Oid(0);
    }
}

bool sameTypes(const std::vector<PgParam>& a, const std::vector<PgParam>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type) return false;
    return true;
}

// Runs a statement with its values typed no more than it needs. Numbers and truth values go
// first as their own types, so 2.5 * 2 is 5 and :a + :b adds; where the server then finds no
// operator, function or column for that type (an integer against a text column), integers and
// truth values, then every value, go untyped and take the type of their place, as a quoted
// literal does; a value whose type the server cannot tell at all goes as a text. Inside a
// transaction block a failed attempt is undone to a savepoint, so the block goes on. The error
// shown is the last attempt's, or the first one's when every attempt failed on its types.
PgOutcome runTyped(PGconn* connection, PGcancel* canceller, const QString& sql, std::vector<PgParam> params,
                   const std::function<bool()>& cancelled)
{
    const PgApi& api = PgApi::get();
    int level = 0;
    bool asText = false;
    typeParams(&params, level, asText);
    const QString savepoint = QStringLiteral("sorvix_value_types");
    const bool inBlock = api.complete && !params.empty() && api.transactionStatus(connection) == PQTRANS_INTRANS;
    if (inBlock) {
        const PgOutcome set =
            runOnServer(connection, canceller, QStringLiteral("SAVEPOINT ") + savepoint, {}, cancelled);
        if (!set.error.isEmpty()) return set;
    }
    const auto typeError = [](const PgOutcome& o) {
        return o.state == QLatin1String("42883") || o.state == QLatin1String("42804") ||
               o.state == QLatin1String("42P18");
    };
    PgOutcome first;
    PgOutcome out;
    for (int attempt = 0;; ++attempt) {
        out = runOnServer(connection, canceller, sql, params, cancelled);
        if (attempt == 0) first = out;
        if (out.error.isEmpty() || out.withinCode || !typeError(out)) break;
        std::vector<PgParam> next = params;
        int nextLevel = level;
        bool nextText = asText;
        if (out.state == QLatin1String("42P18")) {
            nextText = true;
            typeParams(&next, nextLevel, nextText);
        } else {
            while (nextLevel < 2 && sameTypes(next, params)) typeParams(&next, ++nextLevel, nextText);
        }
        if (sameTypes(next, params)) break;
        if (inBlock) {
            const PgOutcome back =
                runOnServer(connection, canceller, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint, {}, cancelled);
            if (!back.error.isEmpty()) break;
        }
        params = std::move(next);
        level = nextLevel;
        asText = nextText;
    }
    if (inBlock && out.error.isEmpty()) {
        const PgOutcome release =
            runOnServer(connection, canceller, QStringLiteral("RELEASE SAVEPOINT ") + savepoint, {}, cancelled);
        if (!release.error.isEmpty()) return release;
    }
    return !out.error.isEmpty() && typeError(out) ? first : out;
}

}  // namespace

// The statements that take parameters on the PostgreSQL server. The others (SET, COMMENT,
// ALTER, CREATE, ...) get their values written in as literals.
bool postgresTakesParameters(const QString& keyword)
{
    static const char* const words[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "VALUES", "TABLE", "CALL"};
    for (const char* w : words)
        if (keyword == QLatin1String(w)) return true;
    return false;
}

// A value as a quoted, untyped literal (or NULL), escaped by the client library for the live
// connection: by its standard_conforming_strings (a '\' makes it an E'' literal with every '\'
// doubled) and its encoding, which must be the UTF-8 the text is sent in.
bool postgresLiteral(PGconn* connection, const QVariant& v, QString* out, QString* error)
{
    const PgApi& api = PgApi::get();
    if (!api.complete) return fail(error, QStringLiteral("The PostgreSQL client library is not available"));
    PgParam p;
    if (!postgresParam(v, &p, error)) return false;
    if (p.null) {
        *out = QStringLiteral("NULL");
        return true;
    }
    const QByteArray text = p.format == 1 ? QByteArray("\\x") + p.bytes.toHex() : p.bytes;
    const char* encoding = api.parameterStatus(connection, "client_encoding");
    const QString name =
        QString::fromLatin1(encoding ? encoding : "").toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (name != QLatin1String("UTF8") && name != QLatin1String("UNICODE"))
        return fail(error,
                    QStringLiteral("A value cannot be written into this statement: the connection's client encoding "
                                   "is %1, not UTF8")
                        .arg(QString::fromLatin1(encoding ? encoding : "unknown")));
    char* quoted = api.escapeLiteral(connection, text.constData(), size_t(text.size()));
    if (!quoted) return fail(error, oneLine(QString::fromUtf8(api.errorMessage(connection))));
    *out = QString::fromUtf8(quoted);
    api.freemem(quoted);
    return true;
}

// Server notices ("table does not exist, skipping", RAISE NOTICE) are not errors: they are not
// written anywhere, where the client library would print them on standard error.
void dropNotice(void*, const char*) {}

// A parameter's name as it stands in a PostgreSQL call: a plain name as written (the server folds
// it to lower case), a quoted one as written, anything else quoted, so no name is read as SQL.
QString postgresName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_$]*\\z"));
    static const QRegularExpression quoted(QStringLiteral("\\A\"([^\"]|\"\")+\"\\z"));
    if (plain.match(name).hasMatch() || quoted.match(name).hasMatch()) return name;
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

}  // namespace datasetinternal

bool DataSet::runPostgres(const Command& command, bool forRows, qint64* rowsAffected, QString* error)
{
    PGconn* pg = postgresHandle(connection_->database());
    if (!pg) return fail(error, QStringLiteral("The PostgreSQL connection is not available"));
    std::vector<PgParam> params(command.binds.size());
    for (qsizetype i = 0; i < command.binds.size(); ++i)
        if (!postgresParam(command.binds.at(i), &params[size_t(i)], error)) return false;
    if (!arm(PostgresRuns, connection_->pgCancel)) return fail(error, QString::fromLatin1(CancelledMessage));
    PgOutcome out;
    {
        struct Disarm {
            DataSet* self;
            ~Disarm() { self->disarm(); }
        } disarmAtEnd{this};
        const auto cancelled = [this] {
            std::lock_guard lock(running_.mutex);
            return running_.cancelled;
        };
        out = runTyped(pg, connection_->pgCancel, command.sql, params, cancelled);
        // CALL names procedures only; a function is run with SELECT.
        if (!out.error.isEmpty() && !command.fallback.isEmpty() && out.state == QLatin1String("42809"))
            out = runTyped(pg, connection_->pgCancel, command.fallback, params, cancelled);
    }
    QString failure = out.error;
    if (!out.withinCode) failure = asWritten(failure, command.written, QLatin1Char('$'), 1);
    if (failure.isEmpty() && forRows) {
        if (!out.rows) {
            failure = QString::fromLatin1(NoResultSet);
        } else {
            fieldNames_ = out.names;
            rows_ = out.values;
        }
    } else if (failure.isEmpty() && rowsAffected) {
        *rowsAffected = changesRows(command.keyword) ? out.affected : -1;
    }
    if (failure.isEmpty()) return true;
    afterError();
    return fail(error, failure);
}
