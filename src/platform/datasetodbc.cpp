// The ODBC path of the data sets: values a driver would cut, a text a driver would take for two
// statements, the rest of a lock wait in slices, and the cancel that repeats until it lands.
#include "platform/datasetodbc.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlResult>
#include <chrono>
#include <mutex>

#include <sql.h>

#include "platform/datasetshared.h"
#include "platform/datasetsql.h"

using namespace datasetinternal;

namespace datasetinternal {

// ODBC drivers end a text parameter at its first NUL: such a value is refused, never cut.
bool odbcBindable(const QVariantList& binds, QString* error)
{
    for (const QVariant& v : binds)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            return fail(error, QString::fromLatin1(NulInParameterMessage));
    return true;
}

// The text without the comments and blanks at its end: an ODBC driver that runs one statement
// at a time takes a comment after the last ';' for a second statement.
QString withoutTrailingComments(const QString& s)
{
    qsizetype end = 0;  // just past the last character that is neither blank nor in a comment
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype next = skipOpaque(s, i);
        if (next > i) {
            const bool comment = s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('/');
            if (!comment) end = next;
            i = next;
            continue;
        }
        if (!s.at(i).isSpace()) end = i + 1;
        ++i;
    }
    return s.left(end);
}

}  // namespace datasetinternal

// An ODBC cancel that comes just before the driver starts the statement is lost: cancel again
// every 100 ms until the statement has ended.
void DataSet::repeatOdbcCancel()
{
    auto odbcCancel = SORVIX_CLIENT_FUNCTION(clientlibrary::ODBC, SQLCancel);
    std::unique_lock lock(running_.mutex);
    while (odbcCancel && running_.kind == OdbcRuns) {
        if (running_.ended.wait_for(lock, std::chrono::milliseconds(100), [this] { return running_.kind != OdbcRuns; }))
            break;
        // A lock wait stops between its slices by itself (cancel()).
        const bool inLockWait = running_.connection && running_.connection->lockWait.load();
        if (running_.handle && !inLockWait) odbcCancel(static_cast<SQLHSTMT>(running_.handle));
    }
}

// Preparing again frees the statement handle that a cancel from another thread would use:
// nothing may be cancelled through it from here on.
bool DataSet::QueryRun::prepareOdbc(const QString& sql)
{
    {
        std::lock_guard lock(set.running_.mutex);
        set.running_.handle = nullptr;
    }
    if (!query.prepare(sql)) return false;
    if (!set.arm(OdbcRuns, clientlibrary::nativeHandle(query.result()->handle(), {"SQLHANDLE", "void*"}))) {
        cancelledBeforeStart = true;
        return false;
    }
    return true;
}

// The SQLite ODBC driver waits for a lock one slice at a time: the rest of the wait is here, where
// a cancel ends it.
bool DataSet::QueryRun::waitOutOdbcLock()
{
    const int lockWaitMs = set.connection_->target.lockWaitMs;
    if (lockWaitMs <= 0) return false;
    bool ok = false;
    QElapsedTimer waited;
    waited.start();
    while (!ok && !cancelledBeforeStart && query.lastError().databaseText().contains(QLatin1String("is locked")) &&
           waited.elapsed() + connectionstring::OdbcLockSliceMs <= lockWaitMs) {
        {
            std::lock_guard lock(set.running_.mutex);
            if (set.running_.cancelled) break;
        }
        set.connection_->lockWait.store(true);
        lockError = sqlErrorText(query.lastError());
        ok = run(command.sql);
    }
    return ok;
}
