// The data set itself: its command and parameters, opening and running a statement through the
// path of its server, cancelling it from another thread, and moving over the rows read.
#include "platform/dataset.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>
#include <thread>

#include <libpq-fe.h>
#include <sql.h>
#include <sqlite3.h>

#include "platform/clientlibrary.h"
#include "platform/datasetodbc.h"
#include "platform/datasetshared.h"
#include "platform/datasetsql.h"

using namespace datasetinternal;

namespace {

// Fills the %1 of a Latin-1 format with arg, so ParameterNotFound with "id" gives "Parameter 'id'
// not found".
QString message(const char* format, const QString& arg)
{
    return QString::fromLatin1(format).arg(arg);
}

// Qt's drivers warn on standard error about every statement that fails, beside the error the
// data set gives: while a statement of ours runs on a thread, its warnings are dropped there.
thread_local int quietDepth = 0;
// The handler that was installed before ours; every message the quiet handler does not drop is
// passed on to it. It is atomic because any thread may store or read it.
std::atomic<QtMessageHandler> louderHandler{nullptr};

// Drops every message but a fatal one while a guard of this thread is alive. Fatal messages and
// messages from other threads still reach the earlier handler.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (quietDepth > 0 && type != QtFatalMsg) return;
    if (QtMessageHandler next = louderHandler.load()) next(type, context, text);
}

// Guard for the span of one statement. quietDepth counts per thread, so nested guards stay quiet
// until the outermost one ends; copying is deleted so each increment has exactly one decrement.
struct QuietDrivers {
    QuietDrivers()
    {
        // Put back in front whenever another handler has come since.
        const QtMessageHandler current = qInstallMessageHandler(quietHandler);
        // Without this check a second guard would store quietHandler as the earlier handler, and
        // forwarding would then call itself without end.
        if (current != quietHandler) louderHandler.store(current);
        ++quietDepth;
    }
    ~QuietDrivers() { --quietDepth; }
    QuietDrivers(const QuietDrivers&) = delete;
    QuietDrivers& operator=(const QuietDrivers&) = delete;
};

// Only one leading ':' or '@' goes: "::a" gives ":a", and "@" alone gives an empty name, which
// findParam treats as no match.
QString stripPrefix(const QString& name)
{
    if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1Char('@'))) return name.mid(1);
    return name;
}

// Unsigned integers (PostgreSQL's driver gives int8 values so) become signed ones where they fit.
QVariant normalised(const QVariant& v)
{
    // A null stays null, so a SQL NULL reaches the field as a null QVariant. A ULongLong above the
    // qint64 maximum, such as 2^63, is left unsigned; a UInt always fits.
    if (v.isNull()) return v;
    if (v.typeId() == QMetaType::ULongLong && v.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
        return QVariant(v.toLongLong());
    if (v.typeId() == QMetaType::UInt) return QVariant(qlonglong(v.toUInt()));
    return v;
}

}  // namespace

DataSet::DataSet() = default;

DataSet::~DataSet()
{
    disconnect();
}

void DataSet::setPathResolver(PathResolver resolve)
{
    resolve_ = std::move(resolve);
}

void DataSet::setConnectionString(const QString& text)
{
    // The same text keeps the open rows, the connection and the parameter values.
    if (text == connectionString_) return;
    disconnect();
    connectionString_ = text;
    // The placeholders are found as the new server reads the command text.
    ConnectionTarget target;
    // No error is asked for: a string that does not resolve counts as not PostgreSQL.
    const bool postgres = connectionstring::resolve(text, resolve_, &target, nullptr) &&
                          target.provider == ConnectionTarget::Provider::PostgreSQL;
    // Parameters, with their values, are rebuilt only when the PostgreSQL reading changes; going
    // from SQLite to ODBC keeps them.
    if (postgres == postgres_) return;
    postgres_ = postgres;
    rebuildParams();
}

bool DataSet::setCommandType(int type, QString* error)
{
    // The range is checked before the equality, so type 6 fails even on a closed data set, while
    // the same type on an open one succeeds.
    if (type < CommandUnknown || type > CommandTableDirect)
        return fail(error, QStringLiteral("Unknown command type %1").arg(type));
    if (type == commandType_) return true;
    if (active_) return fail(error, QString::fromLatin1(OpenMessage));
    commandType_ = type;
    rebuildParams();
    return true;
}

bool DataSet::setCommandText(const QString& text, QString* error)
{
    if (text == commandText_) return true;
    if (active_) return fail(error, QString::fromLatin1(OpenMessage));
    commandText_ = text;
    rebuildParams();
    return true;
}

void DataSet::rebuildParams()
{
    params_.clear();
    // Only SQL text yields parameters. A table, a stored procedure, or a bare name under
    // CommandUnknown gives none; a stored procedure's list grows through the setters instead.
    const bool sql = commandType_ == CommandText || (commandType_ == CommandUnknown && !looksLikeName(commandText_));
    if (!sql) return;
    QList<SqlPiece> pieces;
    QStringList names;
    SqlDialect dialect;
    dialect.postgres = postgres_;
    scanSql(commandText_, &pieces, &names, false, dialect);
    for (const QString& name : names) params_.append({name, QVariant(), false});
}

QStringList DataSet::paramNames() const
{
    QStringList names;
    for (const Param& p : params_) names << p.name;
    return names;
}

// Case-insensitive; the first match wins. '?' parameters have empty names, so they are never found
// by name, only by index.
qsizetype DataSet::findParam(const QString& name) const
{
    const QString bare = stripPrefix(name);
    if (bare.isEmpty()) return -1;
    for (qsizetype i = 0; i < params_.size(); ++i)
        if (params_.at(i).name.compare(bare, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool DataSet::setParamByName(const QString& name, const QVariant& value, QString* error)
{
    qsizetype i = findParam(name);
    if (i < 0) {
        // For a stored procedure an unknown name becomes a new parameter at the end of the list;
        // any other command type fails.
        if (commandType_ != CommandStoredProc || stripPrefix(name).isEmpty())
            return fail(error, message(ParameterNotFound, name));
        params_.append({stripPrefix(name), QVariant(), false});
        i = params_.size() - 1;
    }
    params_[i].value = value;
    params_[i].assigned = true;
    return true;
}

bool DataSet::setParamByIndex(int index, const QVariant& value, QString* error)
{
    // For a stored procedure, setting index 3 on an empty list first adds unnamed, unassigned
    // parameters at 0 to 2. Building the command refuses those until they get values.
    if (index < 0 || (index >= params_.size() && commandType_ != CommandStoredProc))
        return fail(error, message(IndexOutOfBounds, QString::number(index)));
    while (index >= params_.size()) params_.append({QString(), QVariant(), false});
    params_[index].value = value;
    params_[index].assigned = true;
    return true;
}

bool DataSet::paramByName(const QString& name, QVariant* value, QString* error) const
{
    const qsizetype i = findParam(name);
    if (i < 0) return fail(error, message(ParameterNotFound, name));
    if (value) *value = params_.at(i).value;
    return true;
}

bool DataSet::paramByIndex(int index, QVariant* value, QString* error) const
{
    // Reading never extends the list, even for a stored procedure.
    if (index < 0 || index >= params_.size()) return fail(error, message(IndexOutOfBounds, QString::number(index)));
    if (value) *value = params_.at(index).value;
    return true;
}

QString DataSet::connectionName() const
{
    return connection_ ? connection_->name : QString();
}

void DataSet::disconnect()
{
    // Closing first drops the rows. Resetting the pointer gives up this data set's share of the
    // connection.
    close();
    connection_.reset();
}

bool DataSet::QueryRun::run(const QString& sql)
{
    // ODBC always goes through prepareOdbc, even without values. Other drivers execute the text
    // directly when nothing is bound. Values are added in order, one for each '?' in the text.
    if (set.connection_->target.provider == ConnectionTarget::Provider::ODBC) {
        if (!prepareOdbc(sql)) return false;
    } else if (command.binds.isEmpty()) {
        return query.exec(sql);
    } else if (!query.prepare(sql)) {
        return false;
    }
    for (const QVariant& v : command.binds) query.addBindValue(v);
    return query.exec();
}

QString DataSet::QueryRun::outcome(bool ok, bool forRows, qint64* rowsAffected)
{
    // The checks run in this order: a refusal before the start wins, with the lock's error if
    // there is one. Next comes a failure during a cancelled lock wait, then the driver's error,
    // then the rows.
    if (cancelledBeforeStart && !lockError.isEmpty()) return lockError;
    if (cancelledBeforeStart) return QString::fromLatin1(CancelledMessage);
    if (!ok && !lockError.isEmpty()) {
        // A stop that interrupts a slice of a lock wait ends it with the lock's error, as a stop
        // between two slices does.
        std::lock_guard lock(set.running_.mutex);
        if (set.running_.cancelled) return lockError;
    }
    if (!ok) return sqlErrorText(query.lastError());
    if (forRows) return readRows();
    qint64 n = -1;
    if (changesRows(command.keyword)) {
        // A statement with RETURNING counts its rows once it has run to the end.
        if (query.isSelect())
            while (query.next()) {
            }
        n = query.numRowsAffected();
    }
    if (rowsAffected) *rowsAffected = n;
    return {};
}

// Names and rows are gathered locally and stored only once reading ends without error, so a failed
// read leaves the earlier fields and rows in place.
QString DataSet::QueryRun::readRows()
{
    if (!query.isSelect()) return QString::fromLatin1(NoResultSet);
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i) row.append(normalised(query.value(i)));
        rows.append(row);
    }
    if (query.lastError().isValid()) return sqlErrorText(query.lastError());
    set.fieldNames_ = names;
    set.rows_ = rows;
    return {};
}

bool DataSet::runCommand(const Command& command, bool forRows, qint64* rowsAffected, QString* error)
{
    // PostgreSQL has its own path. ODBC values are checked before anything is armed.
    if (connection_->target.provider == ConnectionTarget::Provider::PostgreSQL)
        return runPostgres(command, forRows, rowsAffected, error);
    if (connection_->target.provider == ConnectionTarget::Provider::ODBC && !odbcBindable(command.binds, error))
        return false;
    QString failure;
    {
        const QuietDrivers quiet;
        QueryRun statement(*this, command);
        // A cancel from another thread reaches the statement through the driver: PostgreSQL and
        // SQLite through the connection, ODBC through the statement, which preparing makes.
        const ConnectionTarget::Provider provider = connection_->target.provider;
        // Only SQLite arms with a handle here. Other providers arm with none, so running() stays
        // false at this point. Arming still fails when a cancel came first.
        bool armed = false;
        if (provider == ConnectionTarget::Provider::SQLite) {
            armed =
                arm(SqliteRuns, clientlibrary::nativeHandle(connection_->database().driver()->handle(), {"sqlite3*"}));
        } else {
            armed = arm(NothingRuns, nullptr);
        }
        if (!armed) return fail(error, QString::fromLatin1(CancelledMessage));
        struct Disarm {
            DataSet* self;
            ~Disarm() { self->disarm(); }
        } disarmAtEnd{this};
        bool ok = statement.run(command.sql);
        if (!ok && !statement.cancelledBeforeStart) ok = statement.waitOutOdbcLock();
        failure = statement.outcome(ok, forRows, rowsAffected);
    }
    if (connection_->target.provider == ConnectionTarget::Provider::SQLite)
        failure = asWritten(failure, command.written, QLatin1Char(':'), 0);
    // afterError runs on a failure only, before the message is given.
    if (failure.isEmpty()) return true;
    afterError();
    return fail(error, failure);
}

bool DataSet::arm(int kind, void* handle)
{
    // Under the mutex, a concurrent cancel either lands before this arm, which then refuses, or
    // finds the handle stored here.
    std::lock_guard lock(running_.mutex);
    if (running_.cancelled) return false;
    // A null handle gives NothingRuns, so busy stays false whatever kind was asked for.
    running_.kind = handle ? kind : NothingRuns;
    running_.handle = handle;
    running_.connection = connection_.get();
    running_.busy.store(running_.kind != NothingRuns);
    return true;
}

void DataSet::disarm()
{
    {
        std::lock_guard lock(running_.mutex);
        if (running_.connection) {
            running_.connection->interrupt.store(false);
            running_.connection->lockWait.store(false);
        }
        running_.kind = NothingRuns;
        running_.handle = nullptr;
        running_.connection = nullptr;
        running_.busy.store(false);
    }
    // The notify comes after the mutex is released and before the join, so a thread waiting on
    // ended can wake and end before join waits for it.
    running_.ended.notify_all();
    if (running_.repeater.joinable()) running_.repeater.join();
}

void DataSet::cancel()
{
    std::lock_guard lock(running_.mutex);
    // Set first and never cleared here, so every later arm refuses until resetCancel().
    running_.cancelled = true;
    switch (running_.kind) {
    case PostgresRuns: {
        char why[256];
        // The cancel is sent only when the client library provides PQcancel.
        if (auto cancelRequest = SORVIX_CLIENT_FUNCTION(clientlibrary::PostgreSQL, PQcancel))
            cancelRequest(static_cast<PGcancel*>(running_.handle), why, int(sizeof why));
        break;
    }
    case SqliteRuns:
        running_.connection->interrupt.store(true);
        if (auto interrupt = SORVIX_CLIENT_FUNCTION(clientlibrary::SQLite, sqlite3_interrupt))
            interrupt(static_cast<sqlite3*>(running_.handle));
        break;
    case OdbcRuns:
        // In a lock wait the statement runs in short slices and the wait stops before the next
        // one: no call into the driver from this thread, which the driver manager does not guard
        // against the statement's own diagnostics.
        if (running_.connection && running_.connection->lockWait.load()) break;
        if (auto odbcCancel = SORVIX_CLIENT_FUNCTION(clientlibrary::ODBC, SQLCancel); odbcCancel && running_.handle)
            odbcCancel(static_cast<SQLHSTMT>(running_.handle));
        // At most one repeater is started per statement; disarm joins it.
        if (!running_.repeater.joinable()) running_.repeater = std::thread([this] { repeatOdbcCancel(); });
        break;
    default: break;
    }
}

bool DataSet::waitingForLock() const
{
    std::lock_guard lock(running_.mutex);
    return running_.connection && running_.connection->lockWait.load();
}

void DataSet::resetCancel()
{
    std::lock_guard lock(running_.mutex);
    running_.cancelled = false;
}

bool DataSet::open(QString* error)
{
    // An open data set is not run again; close() first to reread its rows.
    if (active_) return true;
    if (commandText_.trimmed().isEmpty()) return fail(error, QStringLiteral("No command text"));
    if (!connect(error)) return false;
    Command command;
    if (!buildCommand(true, &command, error)) return false;
    if (!runCommand(command, true, nullptr, error)) return false;
    // The set turns active only after the rows are read. On an empty result bof and eof are both
    // true and position is -1.
    active_ = true;
    bof_ = true;
    eof_ = rows_.isEmpty();
    position_ = rows_.isEmpty() ? -1 : 0;
    return true;
}

void DataSet::close()
{
    active_ = false;
    bof_ = eof_ = true;
    position_ = -1;
    fieldNames_.clear();
    rows_.clear();
}

bool DataSet::execute(qint64* rowsAffected, QString* error)
{
    // This does not check active_: running the command for its effect leaves the open rows as they
    // are.
    if (commandText_.trimmed().isEmpty()) return fail(error, QStringLiteral("No command text"));
    if (!connect(error)) return false;
    Command command;
    if (!buildCommand(false, &command, error)) return false;
    return runCommand(command, false, rowsAffected, error);
}

bool DataSet::first(QString* error)
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    position_ = rows_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.isEmpty();
    return true;
}

bool DataSet::last(QString* error)
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    // With 3 rows: position 2, eof true, bof false, so a following next() does nothing. With none:
    // position -1 and both flags true.
    position_ = rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.isEmpty();
    return true;
}

bool DataSet::next(QString* error)
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    if (eof_) return true;
    bof_ = false;
    // With 2 rows at position 1, next() sets eof and keeps position 1, so the fields still read
    // the last row.
    if (position_ + 1 < rows_.size())
        ++position_;
    else
        eof_ = true;
    return true;
}

bool DataSet::prior(QString* error)
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    if (bof_) return true;
    eof_ = false;
    // Mirrors next(): at row 0, prior() sets bof and stays on row 0.
    if (position_ > 0)
        --position_;
    else
        bof_ = true;
    return true;
}

bool DataSet::recordCount(qint64* count, QString* error) const
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    if (count) *count = rows_.size();
    return true;
}

bool DataSet::recNo(qint64* number, QString* error) const
{
    if (!active_) return fail(error, QString::fromLatin1(ClosedMessage));
    // A position of -1 gives 0, as an empty data set should.
    if (number) *number = position_ + 1;
    return true;
}

int DataSet::findField(const QString& name) const
{
    if (!active_) return -1;
    for (int i = 0; i < fieldNames_.size(); ++i)
        if (fieldNames_.at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool DataSet::fieldByName(const QString& name, QVariant* value, QString* error) const
{
    const int i = findField(name);
    if (i < 0) return fail(error, message(FieldNotFound, name));
    return fieldByIndex(i, value, error);
}

bool DataSet::fieldByIndex(int index, QVariant* value, QString* error) const
{
    // A closed data set is reported as an index out of bounds, not with ClosedMessage. At position
    // -1 every field reads as null.
    if (!active_ || index < 0 || index >= fieldNames_.size())
        return fail(error, message(IndexOutOfBounds, QString::number(index)));
    if (value) *value = position_ >= 0 ? rows_.at(position_).at(index) : QVariant();
    return true;
}
