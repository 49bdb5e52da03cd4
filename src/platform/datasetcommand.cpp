// The common statement building: a data set's command as the statement its driver runs, with
// every value bound (or, where PostgreSQL takes none, written in as a literal).
#include <cmath>
#include <limits>

#include "platform/datasetodbc.h"
#include "platform/datasetpostgres.h"
#include "platform/datasetshared.h"
#include "platform/datasetsql.h"

using namespace datasetinternal;

namespace {

// A value as SQLite's bind takes it, of its own storage class.
QVariant sqliteValue(const QVariant& v)
{
    if (v.isNull()) return QVariant();
    switch (v.typeId()) {
    case QMetaType::Bool: return qlonglong(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) return v.toLongLong();
        return v.toDouble();
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        return std::isnan(d) ? QVariant() : QVariant(d);
    }
    case QMetaType::QByteArray: return v;
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    default: return v.toString();
    }
}

}  // namespace

// What building a command needs beside the data set: how its connection takes values. One
// function per command type writes the statement.
struct DataSet::CommandBuilder {
    CommandBuilder(const DataSet& set, Command* command, QString* error)
        : set(set), command(command), error(error), provider(set.connection_->target.provider),
          postgres(provider == ConnectionTarget::Provider::PostgreSQL)
    {
    }

    const DataSet& set;
    Command* command;
    QString* error;
    ConnectionTarget::Provider provider;
    bool postgres;
    PGconn* pg = nullptr;
    SqlDialect dialect;
    bool literals = false;

    bool readSession();
    bool valueOf(qsizetype i, QVariant* v) const;
    bool argument(qsizetype i, const QString& written, QString* out);
    bool sqlText();
    bool table(const QString& text);
    bool storedProc(const QString& text, bool forRows);
    bool postgresCall(const QString& text, bool forRows);
    bool odbcCall(const QString& text);
};

// PostgreSQL reads the text by the session's standard_conforming_strings; a statement that
// takes no parameters there gets its values as literals escaped for the connection.
bool DataSet::CommandBuilder::readSession()
{
    pg = postgresHandle(set.connection_->database());
    if (!pg || !PgApi::get().complete) return fail(error, QStringLiteral("The PostgreSQL connection is not available"));
    const char* standard = PgApi::get().parameterStatus(pg, "standard_conforming_strings");
    dialect.postgres = true;
    dialect.backslashEscapes = standard && qstrcmp(standard, "off") == 0;
    return true;
}

bool DataSet::CommandBuilder::valueOf(qsizetype i, QVariant* v) const
{
    const Param& p = set.params_.at(i);
    if (!p.assigned)
        return fail(error, p.name.isEmpty() ? QStringLiteral("No value given for parameter %1").arg(i + 1)
                                            : QStringLiteral("No value given for parameter '%1'").arg(p.name));
    *v = p.value;
    return true;
}

// Every value is bound, never written into the text, but where the server takes none. On
// PostgreSQL each placeholder is a numbered parameter of its own ($1, $2, ...), so one value
// may stand in places of two types; the others take one '?' each.
bool DataSet::CommandBuilder::argument(qsizetype i, const QString& written, QString* out)
{
    QVariant v;
    if (!valueOf(i, &v)) return false;
    if (postgres && literals) {
        QString literal;
        if (!postgresLiteral(pg, v, &literal, error)) return false;
        *out = QLatin1Char(' ') + literal.trimmed();
    } else if (postgres) {
        command->binds.append(v);
        command->written.append(written);
        // A blank first: a '$' just after a name would continue the name.
        *out = QStringLiteral(" $%1").arg(command->binds.size());
    } else {
        *out = QStringLiteral("?");
        command->binds.append(provider == ConnectionTarget::Provider::SQLite ? sqliteValue(v) : v);
        command->written.append(written);
    }
    return true;
}

bool DataSet::CommandBuilder::sqlText()
{
    const QString& commandText = set.commandText_;
    const QList<Param>& params = set.params_;
    if (postgres) literals = !postgresTakesParameters(statementKeyword(commandText));
    QList<SqlPiece> pieces;
    QStringList names;
    // Binding reads placeholders of its own in comments, and SQLite takes a comment after
    // the statement's ';' for a second statement: leave them out there.
    scanSql(commandText, &pieces, &names,
            provider == ConnectionTarget::Provider::SQLite || (!postgres && !params.isEmpty()), dialect);
    // The parameters found now, among the data set's: by name, and each '?' by its order.
    QList<qsizetype> paramOf;
    qsizetype positional = 0;
    for (const QString& name : names) {
        qsizetype index = name.isEmpty() ? -1 : set.findParam(name);
        for (qsizetype k = 0, seen = 0; name.isEmpty() && k < params.size(); ++k)
            if (params.at(k).name.isEmpty() && seen++ == positional) index = k;
        if (name.isEmpty()) ++positional;
        paramOf.append(index);
    }
    QString sql;
    for (const SqlPiece& piece : pieces) {
        if (piece.param < 0) {
            sql += piece.text;
            continue;
        }
        if (piece.param >= paramOf.size() || paramOf.at(piece.param) < 0)
            return fail(error, QStringLiteral("The parameters do not match the command text"));
        QString arg;
        if (!argument(paramOf.at(piece.param), piece.text, &arg)) return false;
        sql += arg;
    }
    command->sql = sql;
    if (provider == ConnectionTarget::Provider::ODBC) command->sql = withoutTrailingComments(sql);
    command->keyword = statementKeyword(sql);
    return true;
}

bool DataSet::CommandBuilder::table(const QString& text)
{
    command->sql = QStringLiteral("SELECT * FROM ") + text;
    command->keyword = QStringLiteral("SELECT");
    return true;
}

bool DataSet::CommandBuilder::storedProc(const QString& text, bool forRows)
{
    if (provider == ConnectionTarget::Provider::SQLite)
        return fail(error, QStringLiteral("SQLite has no stored procedures"));
    return postgres ? postgresCall(text, forRows) : odbcCall(text);
}

bool DataSet::CommandBuilder::postgresCall(const QString& text, bool forRows)
{
    const QList<Param>& params = set.params_;
    QStringList args;
    // Positional arguments go before named ones.
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < params.size(); ++i) {
            if (params.at(i).name.isEmpty() != (pass == 0)) continue;
            QString arg;
            if (!argument(i, params.at(i).name.isEmpty() ? QStringLiteral("?") : params.at(i).name, &arg)) return false;
            args << (pass == 0 ? arg : postgresName(params.at(i).name) + QStringLiteral(" =>") + arg);
        }
    const QString call = text + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (forRows) {
        command->sql = QStringLiteral("SELECT * FROM ") + call;
        command->keyword = QStringLiteral("SELECT");
    } else {
        command->sql = QStringLiteral("CALL ") + call;
        command->keyword = QStringLiteral("CALL");
        command->fallback = QStringLiteral("SELECT ") + call;
    }
    return true;
}

bool DataSet::CommandBuilder::odbcCall(const QString& text)
{
    QStringList args;
    for (qsizetype i = 0; i < set.params_.size(); ++i) {
        QString arg;
        if (!argument(i, QString(), &arg)) return false;
        args << arg;
    }
    command->sql = QStringLiteral("{call ") + text +
                   (args.isEmpty() ? QString() : QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')')) +
                   QLatin1Char('}');
    command->keyword = QStringLiteral("CALL");
    return true;
}

bool DataSet::buildCommand(bool forRows, Command* command, QString* error) const
{
    const QString text = commandText_.trimmed();
    CommandBuilder builder(*this, command, error);
    if (builder.postgres && !builder.readSession()) return false;

    int type = commandType_;
    if (type == CommandUnknown) type = looksLikeName(commandText_) ? CommandTable : CommandText;
    switch (type) {
    case CommandText: return builder.sqlText();
    case CommandTable:
    case CommandTableDirect: return builder.table(text);
    case CommandStoredProc: return builder.storedProc(text, forRows);
    case CommandFile: return fail(error, QStringLiteral("Saved record sets (command type File) are not supported"));
    }
    return fail(error, QStringLiteral("Unknown command type %1").arg(commandType_));
}
