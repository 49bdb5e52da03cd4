// What the parts of the data set share: the connection a data set holds, the kind of statement
// that runs now, a command built for its driver, and the way a failure is given.
#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <atomic>

#include <libpq-fe.h>

#include "platform/clientlibrary.h"
#include "platform/connectionstring.h"
#include "platform/dataset.h"

class QSqlError;

// One Qt SQL connection. It belongs to the thread that opened it; the data sets of that thread
// that reach the same database share it, and the last one to let go removes it.
class DataSetConnection {
public:
    QString name;
    ConnectionTarget target;
    QThread* thread = nullptr;
    bool broken = false;                 // lost; the data sets that hold it connect again on their next use
    PGcancel* pgCancel = nullptr;        // PostgreSQL: what a cancel request from another thread needs
    std::atomic<bool> interrupt{false};  // SQLite: set while a cancel stands, read by the progress handler
    std::atomic<bool> lockWait{false};   // the running statement waits for another connection's lock
    QElapsedTimer lockWaitStarted;       // SQLite: when that wait began (the connection's thread only)

    ~DataSetConnection()
    {
        if (pgCancel) {
            if (auto freeCancel = SORVIX_CLIENT_FUNCTION(clientlibrary::PostgreSQL, PQfreeCancel)) freeCancel(pgCancel);
        }
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid()) db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }
};

struct DataSet::Command {
    QString sql;          // a placeholder for every bound value: "?", or "$n" for PostgreSQL
    QVariantList binds;   // in the order of the placeholders (of their numbers)
    QStringList written;  // each placeholder as the author wrote it, for the driver's own names in errors
    QString keyword;      // the statement's first word (past a WITH clause)
    QString fallback;     // PostgreSQL: a function's call form, should the procedure's fail
};

// One statement through Qt SQL (SQLite and ODBC): run, run again through an ODBC lock wait, and
// what came of it.
struct DataSet::QueryRun {
    QueryRun(DataSet& set, const Command& command) : set(set), command(command), query(set.connection_->database())
    {
        query.setForwardOnly(true);
    }

    DataSet& set;
    const Command& command;
    QSqlQuery query;
    bool cancelledBeforeStart = false;
    // A stop between two slices ends the wait with the lock's error, as one within a slice does.
    QString lockError;

    bool run(const QString& sql);
    bool prepareOdbc(const QString& sql);
    bool waitOutOdbcLock();
    // The failure, or empty: the rows read, or *rowsAffected set.
    QString outcome(bool ok, bool forRows, qint64* rowsAffected);
    QString readRows();
};

namespace datasetinternal {

inline bool fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

enum RunningKind { NothingRuns = 0, PostgresRuns, SqliteRuns, OdbcRuns };

// A text parameter would end at its first NUL in the driver: such a value is refused, never cut.
inline constexpr const char* NulInParameterMessage = "A parameter value cannot hold a NUL character";

// The driver's message, without what Qt adds: its own sentence ("Unable to execute statement")
// and, for PostgreSQL, the error code in parentheses.
QString sqlErrorText(const QSqlError& e);

}  // namespace datasetinternal
