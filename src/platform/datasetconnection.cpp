// A data set's connection: one Qt SQL connection per thread and database, shared by that thread's
// data sets, opened with the hooks through which a cancel from another thread reaches a statement.
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "platform/datasetpostgres.h"
#include "platform/datasetshared.h"

using namespace datasetinternal;

namespace {

// The connections of this thread, to share. Entries expire when their last data set lets go.
thread_local std::vector<std::weak_ptr<DataSetConnection>> threadConnections;

std::atomic<quint64> connectionCounter{0};

// How long a SQLite statement waits for another connection's lock (Qt's default).
constexpr int SqliteLockWaitMs = 5000;

// Waits for another connection's lock in short sleeps, so a cancel ends the wait at once:
// SQLite's own busy wait sleeps on through an interrupt.
int sqliteBusy(void* data, int count)
{
    auto* connection = static_cast<DataSetConnection*>(data);
    if (count == 0) connection->lockWaitStarted.start();
    if (connection->interrupt.load() || connection->lockWaitStarted.hasExpired(SqliteLockWaitMs)) return 0;
    connection->lockWait.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
}

// Ends a SQLite statement whose interrupt came before it began to step.
int sqliteProgress(void* flag)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Adds and opens the Qt SQL connection, with the hooks through which a cancel from another thread
// reaches a statement: the reason when it cannot be opened, else empty.
QString openDatabase(DataSetConnection* connection)
{
    const ConnectionTarget& target = connection->target;
    QString openError;
    QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, connection->name);
    if (!db.isValid()) {
        openError = QStringLiteral("The %1 database driver is not available").arg(target.driver);
    } else {
        if (target.provider == ConnectionTarget::Provider::SQLite) {
            // mode=rw opens an existing file only: a file removed since connect() checked it is
            // reported, not made anew.
            db.setDatabaseName(QUrl::fromLocalFile(target.databaseName).toString(QUrl::FullyEncoded) +
                               QStringLiteral("?mode=rw"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        } else {
            db.setDatabaseName(target.databaseName);
            db.setHostName(target.hostName);
            if (target.port > 0) db.setPort(target.port);
            db.setUserName(target.userName);
            db.setPassword(target.password);
            db.setConnectOptions(target.connectOptions);
        }
        if (!db.open()) {
            openError = sqlErrorText(db.lastError());
            // The client library says why over several lines.
            if (target.provider == ConnectionTarget::Provider::PostgreSQL) openError = oneLine(openError);
        } else if (target.provider == ConnectionTarget::Provider::PostgreSQL) {
            auto getCancel = SORVIX_CLIENT_FUNCTION(clientlibrary::PostgreSQL, PQgetCancel);
            auto noticeProcessor = SORVIX_CLIENT_FUNCTION(clientlibrary::PostgreSQL, PQsetNoticeProcessor);
            if (auto* pg = postgresHandle(db)) {
                if (getCancel) connection->pgCancel = getCancel(pg);
                if (noticeProcessor) noticeProcessor(pg, dropNotice, nullptr);
            }
        } else if (target.provider == ConnectionTarget::Provider::SQLite) {
            auto progressHandler = SORVIX_CLIENT_FUNCTION(clientlibrary::SQLite, sqlite3_progress_handler);
            auto busyHandler = SORVIX_CLIENT_FUNCTION(clientlibrary::SQLite, sqlite3_busy_handler);
            if (auto* lite = static_cast<sqlite3*>(clientlibrary::nativeHandle(db.driver()->handle(), {"sqlite3*"}))) {
                if (progressHandler) progressHandler(lite, 1000, sqliteProgress, &connection->interrupt);
                if (busyHandler) busyHandler(lite, sqliteBusy, connection);
            }
        }
    }
    return openError;
}

}  // namespace

namespace datasetinternal {

QString sqlErrorText(const QSqlError& e)
{
    QString text = e.databaseText().trimmed();
    const QString code = e.nativeErrorCode();
    if (!code.isEmpty() && text.endsWith(QLatin1Char('(') + code + QLatin1Char(')')))
        text = text.left(text.size() - code.size() - 2).trimmed();
    // SQLite reports "not an error" when Qt refuses a text that holds a second statement.
    if (text.compare(QLatin1String("not an error"), Qt::CaseInsensitive) == 0 && code == QLatin1String("21"))
        return QStringLiteral("The command text holds more than one statement: give one statement per command");
    if (text.isEmpty() || text.compare(QLatin1String("not an error"), Qt::CaseInsensitive) == 0)
        text = e.driverText().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown database error") : text;
}

}  // namespace datasetinternal

bool DataSet::connect(QString* error)
{
    if (connection_ && (connection_->broken || connection_->thread != QThread::currentThread())) connection_.reset();
    // A connection the driver already knows to be gone is replaced before it is used.
    if (connection_ && !connection_->database().isOpen()) {
        connection_->broken = true;
        connection_.reset();
    }
    if (connection_) return true;

    ConnectionTarget target;
    if (!connectionstring::resolve(connectionString_, resolve_, &target, error)) return false;
    const QString key = target.key();
    std::erase_if(threadConnections, [](const std::weak_ptr<DataSetConnection>& w) { return w.expired(); });
    for (const auto& weak : threadConnections) {
        auto shared = weak.lock();
        if (shared && !shared->broken && shared->target.key() == key) {
            connection_ = shared;
            return true;
        }
    }

    if (target.provider == ConnectionTarget::Provider::SQLite) {
        const QFileInfo file(target.databaseName);
        if (!file.exists()) return fail(error, QStringLiteral("Database file not found: %1").arg(target.databaseName));
        if (!file.isFile())
            return fail(error, QStringLiteral("The database file %1 is not a file").arg(target.databaseName));
    }

    auto connection = std::make_shared<DataSetConnection>();
    connection->name = QStringLiteral("sorvix-dataset-%1").arg(++connectionCounter);
    connection->target = target;
    connection->thread = QThread::currentThread();
    const QString openError = openDatabase(connection.get());
    if (!openError.isEmpty()) return fail(error, openError);  // the connection goes with `connection`
    threadConnections.push_back(connection);
    connection_ = connection;
    return true;
}

void DataSet::afterError()
{
    if (!connection_ || connection_->target.provider == ConnectionTarget::Provider::SQLite) return;
    bool lost = false;
    {
        QSqlDatabase db = connection_->database();
        if (!db.isOpen()) {
            lost = true;
        } else if (connection_->target.provider == ConnectionTarget::Provider::PostgreSQL) {
            // A failed statement or transaction leaves the connection alive; the client library
            // knows when it is gone.
            const PgApi& api = PgApi::get();
            auto* pg = postgresHandle(db);
            if (!pg || !api.complete || api.status(pg) != CONNECTION_OK) lost = true;
        }
    }
    if (lost) {
        connection_->broken = true;
        connection_.reset();
    }
}
