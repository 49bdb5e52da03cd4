// The registry store's SQLite side: per-thread connections, busy waits, integrity and replaced-file
// checks, transactions, and the key and value operations.
#include "platform/registry.h"

#include "platform/clientlibrary.h"
#include "platform/platformtexts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Type codes in the file; the numbers of the classic string and double-word kinds.
constexpr int StringCode = 1;
constexpr int IntegerCode = 4;
constexpr qint64 RootId = 1;
// Kept in the file's user_version once the tables exist.
constexpr int SchemaVersion = 1;
// Attempts of a transaction whose start or commit stays busy past the busy time-out.
constexpr int BusyAttempts = 5;

std::atomic<uint64_t> nextStoreId{1};

// Qt binds a null QString as SQL NULL; names and texts are never NULL in the file.
QString nonNull(const QString& s)
{
    return s.isNull() ? QString("") : s;
}

QString folded(const QString& name)
{
    return nonNull(name).toCaseFolded();
}

QStringList pathParts(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool isBusy(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    const int primary = code & 0xff;
    return ok && (primary == 5 || primary == 6);  // SQLITE_BUSY, SQLITE_LOCKED
}

int pauseMs(int attempt)
{
    return 20 * (attempt + 1);
}

void pause(int attempt)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(attempt)));
}

// Which file is under a path, and what its size and modification time say of its contents.
// Taken with stat alone: opening and closing a file of our own would drop the locks SQLite holds
// on it in this process.
struct FileStamp {
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool sameFile(const FileStamp& other) const
    {
        return present && other.present && device == other.device && inode == other.inode;
    }
    bool sameContents(const FileStamp& other) const { return size == other.size && modifiedNs == other.modifiedNs; }
};

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.present = true;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

QString sidePath(const QString& path, const char* suffix)
{
    return path + QLatin1String(suffix);
}

std::atomic<bool> chineseMessages{false};

QString say(const PlatformText& text)
{
    return text.text(chineseMessages.load());
}

// SQLite's reason in the language of the messages, without the driver's own words ("Unable to
// execute statement", "Unable to fetch row") after it.
QString reasonOf(const QSqlError& e)
{
    bool isCode = false;
    const int code = e.nativeErrorCode().toInt(&isCode) & 0xff;
    if (isCode && chineseMessages.load()) {
        switch (code) {
        case SQLITE_BUSY: return QString::fromUtf8("数据库被锁定");
        case SQLITE_LOCKED: return QString::fromUtf8("数据库表被锁定");
        case SQLITE_NOMEM: return QString::fromUtf8("内存不足");
        case SQLITE_READONLY: return QString::fromUtf8("试图写入只读数据库");
        case SQLITE_IOERR: return QString::fromUtf8("磁盘读写错误");
        case SQLITE_CORRUPT: return QString::fromUtf8("数据库磁盘映像已损坏");
        case SQLITE_FULL: return QString::fromUtf8("数据库或磁盘已满");
        case SQLITE_CANTOPEN: return QString::fromUtf8("无法打开数据库文件");
        case SQLITE_PROTOCOL: return QString::fromUtf8("数据库锁协议错误");
        case SQLITE_AUTH: return QString::fromUtf8("访问被拒绝");
        case SQLITE_NOTADB: return QString::fromUtf8("文件不是数据库");
        default: break;
        }
    }
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.driverText() : text;
}

}  // namespace

// What a store knows of its file, shared with the store's connections, which look at it when they
// close.
//
// In WAL mode nothing but a checkpoint changes the file, and a checkpoint only copies in what a
// commit put into the log. After each of its own changes the store copies the whole log into the
// file and notes the file's size and time: when they differ later while no other connection
// committed anything (SQLite's data version), something outside SQLite wrote the file, such as a
// backup copied over it. Such a file, like one deleted or moved away, is no longer the store's:
// its connections never copy their log into it, and the log and index beside the path, which
// hold the old contents, are removed so that nothing of them reaches what is there now.
struct RegistryWatch {
    enum class Loss { None, Deleted, Replaced, Overwritten };

    explicit RegistryWatch(const QString& filePath) : path(filePath) {}

    const QString path;
    std::mutex mutex;  // the members below
    bool known = false;
    FileStamp file;        // the file as the store last left it
    bool settled = false;  // its log was all copied into it then
    FileStamp wal, shm;    // the log and index the store's connections opened
    bool overwritten = false;
    bool detached = false;  // the file was found not to be the store's

    // Why the file under the path is not the store's, given its data version as the asking
    // connection sees it now and as it saw it when the file was last noted.
    Loss lookAt(qint64 version, qint64 seenVersion)
    {
        const FileStamp now = stampOf(path);
        std::lock_guard lock(mutex);
        if (!known) return Loss::None;
        Loss loss = Loss::None;
        if (!now.present)
            loss = Loss::Deleted;
        else if (!now.sameFile(file))
            loss = Loss::Replaced;
        else if (overwritten || (settled && !now.sameContents(file) && version >= 0 && version == seenVersion))
            loss = Loss::Overwritten;
        if (loss == Loss::Overwritten) overwritten = true;
        if (loss != Loss::None && !detached) {
            detached = true;
            removeSideFilesLocked();
        }
        return loss;
    }

    // Notes the file as it is now, when it is still the store's.
    void note(bool allCopied)
    {
        const FileStamp now = stampOf(path);
        const FileStamp walNow = stampOf(sidePath(path, "-wal"));
        const FileStamp shmNow = stampOf(sidePath(path, "-shm"));
        std::lock_guard lock(mutex);
        if (detached || !now.present || (known && !now.sameFile(file))) return;
        known = true;
        file = now;
        settled = allCopied;
        if (walNow.present) wal = walNow;
        if (shmNow.present) shm = shmNow;
    }

    bool isDetached()
    {
        std::lock_guard lock(mutex);
        return detached;
    }

private:
    // The log and index beside the path go when they are the ones the store's connections
    // opened; files another program made for what is there now stay.
    void removeSideFilesLocked()
    {
        for (const auto& [suffix, stamp] : {std::pair{"-wal", wal}, std::pair{"-shm", shm}}) {
            const QString side = sidePath(path, suffix);
            if (stamp.present && stampOf(side).sameFile(stamp)) ::unlink(QFile::encodeName(side).constData());
        }
    }
};

struct RegistryConnection {
    QString failure;  // the error that made the open transaction fail
    QString name;
    QString filePath;
    QSqlDatabase db;
    int depth = 0;         // open transaction levels; 0 outside transaction()
    bool reading = false;  // the open transaction is readTogether()'s, where nothing is written
    bool failed = false;   // a database error happened inside the open transaction
    bool busy = false;     // the last failure was a lock held by another connection
    uint64_t errorSerial = 0;
    QString error;

    void setError(const QString& text)
    {
        error = text;
        ++errorSerial;
    }

    bool exec(QSqlQuery& q)
    {
        if (q.exec()) return true;
        fail(q.lastError());
        return false;
    }

    bool exec(const QString& sql)
    {
        QSqlQuery q(db);
        if (q.exec(sql)) return true;
        fail(q.lastError());
        return false;
    }

    void markFailed()
    {
        failed = true;
        failure = error;
    }

    void fail(const QSqlError& e)
    {
        busy = isBusy(e);
        setError(say(ptxt::RegistryUnusable).arg(filePath, reasonOf(e)));
    }

    // Another try after a busy failure, if the call's time allows it: the next statement waits
    // no longer than what is left (at least a little), and the pause before it counts too.
    bool mayRetry(int attempt, const QDeadlineTimer& deadline)
    {
        const qint64 left = deadline.remainingTime() - pauseMs(attempt);
        if (attempt + 1 >= BusyAttempts || left < 20) return false;
        pause(attempt);
        setBusyTimeout(int(left));
        return true;
    }

    void setBusyTimeout(int ms)
    {
        if (ms == busyTimeout) return;
        if (pollsLock) {
            busyTimeout = ms;
            return;
        }
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms))) busyTimeout = ms;
    }

    // A lock held by another connection is asked for again every millisecond until busyTimeout
    // has passed since the first refusal. SQLite's own wait backs off to a tenth of a second
    // between tries, and between two programs that write in turn a waiter can then miss every
    // moment the file is free until its time is up.
    void pollLockWhileBusy()
    {
        auto handler = SORVIX_CLIENT_FUNCTION(clientlibrary::SQLite, sqlite3_busy_handler);
        auto* handle = static_cast<sqlite3*>(clientlibrary::nativeHandle(db.driver()->handle(), {"sqlite3*"}));
        pollsLock = handler && handle && handler(handle, &RegistryConnection::askAgain, this) == SQLITE_OK;
    }

    static int askAgain(void* self, int refusals)
    {
        auto* c = static_cast<RegistryConnection*>(self);
        if (refusals == 0) c->waited.start();
        if (c->waited.elapsed() >= c->busyTimeout || c->callDeadline.hasExpired()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }

    int busyTimeout = 0;
    bool pollsLock = false;
    QElapsedTimer waited;
    // The end of the whole call's wait, however many statements it runs.
    QDeadlineTimer callDeadline{QDeadlineTimer::Forever};
    int64_t lockGaveUpAtMs = -1;  // when a call of this thread last gave up on a lock; -1 none since

    // How long a call may wait for another connection's lock: the full bound, or only one try
    // right after a call of this thread waited that long in vain. A window reading line after
    // line while another program holds the file waits once, not once a line.
    int lockWaitMs() const
    {
        return lockGaveUpAtMs >= 0 && steadyMs() - lockGaveUpAtMs < RegistryStore::BusyTimeoutMs
                   ? 0
                   : RegistryStore::BusyTimeoutMs;
    }
    void noteLockWait(bool done) { lockGaveUpAtMs = done ? -1 : steadyMs(); }
    static int64_t steadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::shared_ptr<RegistryWatch> watch;
    qint64 seenVersion = -1;  // the data version when this connection last noted the file

    // The lookups every read makes, prepared once per connection rather than parsed anew for
    // each of the thousands of reads a start-up makes. Finished after each use, so that none
    // keeps the file's read lock.
    enum Lookup { FindKey, ReadValue, LookupCount };
    std::unique_ptr<QSqlQuery> lookups[LookupCount];

    QSqlQuery& lookup(Lookup which, const QString& sql)
    {
        std::unique_ptr<QSqlQuery>& q = lookups[which];
        if (q) return *q;
        auto fresh = std::make_unique<QSqlQuery>(db);
        if (fresh->prepare(sql)) {
            q = std::move(fresh);
            return *q;
        }
        // Not kept: its exec fails with the reason, and the next use prepares it again.
        spare = std::move(fresh);
        return *spare;
    }
    std::unique_ptr<QSqlQuery> spare;
    // Inside readTogether() the file cannot change under the reads: the keys found so far, by
    // parent and folded name.
    QHash<QPair<qint64, QString>, qint64> keysRead;

    // Changes that other connections committed make it grow; -1 when it cannot be read.
    qint64 dataVersion()
    {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
    }

    // Copies the log into the file, as far as no reader still needs it, and notes the file.
    void settle()
    {
        seenVersion = dataVersion();
        bool allCopied = false;
        {
            QSqlQuery q(db);
            // busy, frames in the log, frames copied; -1 for both without a log
            if (q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && q.next())
                allCopied = q.value(0).toInt() == 0 && q.value(1).toLongLong() == q.value(2).toLongLong();
        }
        watch->note(allCopied);
    }

    // SQLite copies the log into the file when the last connection closes, and removes the log
    // by its name; neither may happen to a file that is no longer the store's.
    void keepLogOnClose()
    {
        auto config = SORVIX_CLIENT_FUNCTION(clientlibrary::SQLite, sqlite3_db_config);
        auto* handle = static_cast<sqlite3*>(clientlibrary::nativeHandle(db.driver()->handle(), {"sqlite3*"}));
        if (config && handle) config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }

    void close()
    {
        if (name.isEmpty()) return;
        if (watch && db.isOpen() &&
            (watch->isDetached() || watch->lookAt(dataVersion(), seenVersion) != RegistryWatch::Loss::None))
            keepLogOnClose();
        for (auto& q : lookups) q.reset();
        spare.reset();
        db.close();
        db = QSqlDatabase();
        pollsLock = false;
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
};

namespace {

// One call's wait for other connections' locks, however many statements the call runs: as long
// as lockWaitMs() says; the usual bound again once the call is over.
struct CallWait {
    explicit CallWait(RegistryConnection* connection) : c(connection), deadline(connection->lockWaitMs())
    {
        c->setBusyTimeout(int(deadline.remainingTime()));
        c->callDeadline = deadline;
    }
    ~CallWait() { c->setBusyTimeout(RegistryStore::BusyTimeoutMs); }
    CallWait(const CallWait&) = delete;
    CallWait& operator=(const CallWait&) = delete;

    RegistryConnection* c;
    const QDeadlineTimer deadline;
};

// The calling thread's connections, one per store; closed when the thread ends.
struct ThreadConnections {
    std::unordered_map<uint64_t, std::unique_ptr<RegistryConnection>> byStore;
    ~ThreadConnections()
    {
        for (auto& [id, c] : byStore) c->close();
    }
};

}  // namespace

// QThreadStorage rather than thread_local: a QThread's data goes in QThread::finish, before
// wait() returns, so its connections are gone by the time the thread counts as ended.
static QThreadStorage<ThreadConnections*>& perThread()
{
    static QThreadStorage<ThreadConnections*> storage;
    return storage;
}

static ThreadConnections& threadConnections()
{
    if (!perThread().hasLocalData()) perThread().setLocalData(new ThreadConnections);
    return *perThread().localData();
}

// The struct of a thread that no longer uses any store is freed at once, the main thread's too.
static void dropThreadConnectionsIfUnused()
{
    if (perThread().hasLocalData() && perThread().localData()->byStore.empty()) perThread().setLocalData(nullptr);
}

QString RegistryStore::defaultFilePath()
{
    const QString fromEnv = qEnvironmentVariable("SORVIX_REGISTRY");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/sorvix/registry.db");
}

// One writing turn per file and process, shared by every store on that file: a flag under a
// mutex, waited for with a time limit.
struct RegistryStore::WriteTurn {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;

    bool take(qint64 ms)
    {
        std::unique_lock lock(mutex);
        if (!freed.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(ms, 0)), [this] { return !taken; }))
            return false;
        taken = true;
        return true;
    }
    void give()
    {
        {
            std::lock_guard lock(mutex);
            taken = false;
        }
        freed.notify_one();
    }
};

// Gives the turn back when it goes out of scope.
class RegistryStore::TurnHolder {
public:
    ~TurnHolder()
    {
        if (turn_) turn_->give();
    }
    void hold(WriteTurn* turn) { turn_ = turn; }

private:
    WriteTurn* turn_ = nullptr;
};

std::shared_ptr<RegistryStore::WriteTurn> RegistryStore::writeTurnFor(const QString& filePath)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<RegistryStore::WriteTurn>> turns;
    const QString key = filePath.isEmpty() ? QString() : QFileInfo(filePath).absoluteFilePath();
    std::lock_guard lock(mutex);
    std::shared_ptr<RegistryStore::WriteTurn> turn = turns[key].lock();
    if (!turn) {
        turn = std::make_shared<RegistryStore::WriteTurn>();
        turns[key] = turn;
    }
    return turn;
}

RegistryStore::RegistryStore(const QString& filePath)
    : filePath_(filePath), id_(nextStoreId.fetch_add(1)), writeTurn_(writeTurnFor(filePath)),
      watch_(std::make_shared<RegistryWatch>(filePath))
{
}

bool RegistryStore::takeWriteTurn(TurnHolder& turn, RegistryConnection& c, qint64 leftMs)
{
    if (writeTurn_->take(leftMs)) {
        turn.hold(writeTurn_.get());
    } else {
        c.busy = true;
        c.setError(say(ptxt::RegistryLockedByThread).arg(filePath_));
        return false;
    }
    c.setBusyTimeout(int(std::max<qint64>(leftMs, 20)));
    return true;
}

RegistryStore::~RegistryStore()
{
    releaseThreadConnection();
}

void RegistryStore::releaseThreadConnection()
{
    if (!perThread().hasLocalData()) return;
    auto& map = threadConnections().byStore;
    auto it = map.find(id_);
    // Inside transaction() the connection carries the open transaction; it stays.
    if (it == map.end() || it->second->depth > 0) return;
    it->second->close();
    map.erase(it);
    dropThreadConnectionsIfUnused();
}

QString RegistryStore::errorString() const
{
    if (!perThread().hasLocalData()) return QString();
    auto& map = threadConnections().byStore;
    auto it = map.find(id_);
    return it == map.end() ? QString() : it->second->error;
}

void RegistryStore::setChinese(bool chinese)
{
    chineseMessages.store(chinese);
}

bool RegistryStore::lastFailureWasLock() const
{
    if (!perThread().hasLocalData()) return false;
    auto& map = threadConnections().byStore;
    auto it = map.find(id_);
    return it != map.end() && it->second->busy;
}

RegistryConnection* RegistryStore::connection()
{
    auto& slot = threadConnections().byStore[id_];
    if (!slot) slot = std::make_unique<RegistryConnection>();
    RegistryConnection& c = *slot;
    if (!c.name.isEmpty() && c.db.isOpen()) return &c;
    c.busy = false;
    if (open(c, c.lockWaitMs())) return &c;
    if (c.busy) c.noteLockWait(false);
    return nullptr;
}

bool RegistryStore::open(RegistryConnection& c, int waitMs)
{
    c.close();
    c.filePath = filePath_;
    c.watch = watch_;
    if (filePath_.isEmpty()) {
        c.setError(say(ptxt::RegistryNoFile));
        return false;
    }
    const QFileInfo info(filePath_);
    // SQLite would open a device or a pipe, and make its journal beside it.
    struct stat st = {};
    if (::stat(QFile::encodeName(filePath_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        c.setError(say(ptxt::RegistryNotRegular).arg(filePath_));
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        c.setError(say(ptxt::RegistryFolderNotMade).arg(filePath_));
        return false;
    }
    c.name = QStringLiteral("sorvix-registry-%1-%2")
                 .arg(id_)
                 .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    c.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.name);
    // A file this program may not write, or one in a folder where it may not make the log and
    // index beside it, is read as it is: opened read-only, and unless its writer's log and index
    // are there already, as a file nothing else changes, so that no log or index of this
    // program's making is left beside it.
    const bool readOnly = !readOnlyReason().isEmpty();
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs);
    if (readOnly) {
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        if (!QFileInfo::exists(sidePath(filePath_, "-wal")) || !QFileInfo::exists(sidePath(filePath_, "-shm"))) {
            options += QStringLiteral(";QSQLITE_OPEN_URI");
            c.db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                                 QStringLiteral("?immutable=1"));
        } else {
            c.db.setDatabaseName(filePath_);
        }
        refuseWrites(readOnlyReason());
    } else {
        c.db.setDatabaseName(filePath_);
    }
    c.db.setConnectOptions(options);
    c.busyTimeout = waitMs;
    const QDeadlineTimer deadline(waitMs);
    c.callDeadline = deadline;
    if (!c.db.open()) {
        c.setError(say(ptxt::RegistryCannotOpen).arg(filePath_, reasonOf(c.db.lastError())));
        c.close();
        return false;
    }
    c.pollLockWhileBusy();

    // UTF-16 keeps every QString intact, lone surrogates and NULs included; it only takes effect
    // while the file is still empty.
    if (!c.exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'"))) {
        c.close();
        return false;
    }
    if (!checkIntegrity(c)) {
        c.close();
        return false;
    }
    // A file that has the tables already needs no write lock to open, so a connection can open
    // while another holds a transaction. A file that lacks them is set up under this process's
    // write turn, so that the threads of this program opening it together, or writing to it
    // while one of them opens it, queue instead of racing for the file's lock.
    int version = -1;
    {
        QSqlQuery q(c.db);
        if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) {
            version = q.value(0).toInt();
        } else {
            c.fail(q.lastError());
            if (!c.busy) {
                c.close();
                return false;
            }
        }
    }
    if (version == SchemaVersion) {
        // Set up already: the journal is WAL unless another program switched it back, and
        // asking again is then a no-op that takes no lock.
        QSqlQuery(c.db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    } else if (!setUp(c, deadline)) {
        c.close();
        return false;
    }
    // With the WAL journal, commits need no flush to disk of their own: a writer holds the lock
    // for a moment only, so the others' bounded waits are enough. The file stays consistent
    // whatever happens; a power cut may take back the last changes.
    c.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    c.setBusyTimeout(BusyTimeoutMs);
    c.settle();
    return true;
}

QString RegistryStore::readOnlyReason() const
{
    const QByteArray file = QFile::encodeName(filePath_);
    if (::access(file.constData(), F_OK) != 0) return {};
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath_).absolutePath());
    const bool sideFiles =
        QFileInfo::exists(sidePath(filePath_, "-wal")) && QFileInfo::exists(sidePath(filePath_, "-shm"));
    if (::access(file.constData(), W_OK) == 0 && (sideFiles || ::access(folder.constData(), W_OK) == 0)) return {};
    return say(ptxt::RegistryReadOnly).arg(filePath_);
}

bool RegistryStore::setUp(RegistryConnection& c, const QDeadlineTimer& deadline)
{
    TurnHolder turn;
    if (!takeWriteTurn(turn, c, deadline.remainingTime())) return false;
    // Switching to WAL needs a moment alone with the file; another process may be creating it too.
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(c.db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next() &&
            q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            break;
        if (!c.mayRetry(attempt, deadline)) break;  // a rollback journal still works, only with less concurrency
    }
    const QStringList schema = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS registry_keys ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, "
                       "name TEXT NOT NULL, folded TEXT NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS registry_keys_name ON registry_keys (parent, folded)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS registry_values ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, "
                       "name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS registry_values_name ON registry_values (key, folded)"),
        QStringLiteral("INSERT OR IGNORE INTO registry_keys (id, parent, name, folded) VALUES (1, NULL, '', '')"),
        QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion),
    };
    for (int attempt = 0;; ++attempt) {
        c.busy = false;
        bool ok = c.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 0; ok && i < schema.size(); ++i) ok = c.exec(schema[i]);
        if (ok && c.exec(QStringLiteral("COMMIT"))) return true;
        const bool busy = c.busy;
        const QString error = c.error;
        c.exec(QStringLiteral("ROLLBACK"));
        c.error = error;
        if (!busy || !c.mayRetry(attempt, deadline)) return false;
    }
}

bool RegistryStore::checkIntegrity(RegistryConnection& c)
{
    std::lock_guard lock(checkMutex_);
    if (checked_ && damage_.isEmpty()) return true;
    if (!damage_.isEmpty()) {
        c.setError(damage_);
        return false;
    }
    // A damaged page can make lookups answer "no such key" without any error, and writing on
    // from there would bury the old keys for good: the whole file is checked once, before any use.
    QSqlQuery q(c.db);
    QStringList problems;
    if (q.exec(QStringLiteral("PRAGMA integrity_check(3)"))) {
        while (q.next()) problems << q.value(0).toString();
        if (problems == QStringList{QStringLiteral("ok")})
            problems.clear();
        else
            problems.prepend(say(ptxt::RegistryMalformed));
    } else {
        bool isCode = false;
        const int code = q.lastError().nativeErrorCode().toInt(&isCode) & 0xff;
        if (!isCode || (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)) {
            c.fail(q.lastError());  // not known to be damaged: asked again next time
            return false;
        }
        problems << reasonOf(q.lastError());
    }
    checked_ = true;
    if (problems.isEmpty()) return true;
    damage_ = say(ptxt::RegistryDamaged).arg(filePath_, problems.join(QStringLiteral("; ")));
    refuseWrites(damage_);
    c.setError(damage_);
    return false;
}

void RegistryStore::refuseWrites(const QString& reason)
{
    std::lock_guard lock(mutex_);
    refusal_ = reason;
}

bool RegistryStore::writesRefused() const
{
    std::lock_guard lock(mutex_);
    return !refusal_.isEmpty();
}

bool RegistryStore::mayWrite(RegistryConnection& c)
{
    {
        std::lock_guard lock(mutex_);
        if (!refusal_.isEmpty()) {
            c.setError(refusal_);
            return false;
        }
    }
    QString why;
    switch (watch_->lookAt(c.dataVersion(), c.seenVersion)) {
    case RegistryWatch::Loss::None: return true;
    case RegistryWatch::Loss::Deleted: why = say(ptxt::RegistryDeleted); break;
    case RegistryWatch::Loss::Replaced: why = say(ptxt::RegistryReplaced); break;
    case RegistryWatch::Loss::Overwritten: why = say(ptxt::RegistryOverwritten); break;
    }
    c.setError(why.arg(filePath_));
    return false;
}

void RegistryStore::rollBackKeepingError(RegistryConnection& c)
{
    const QString error = c.error;
    const uint64_t serial = c.errorSerial;
    c.exec(QStringLiteral("ROLLBACK"));
    c.error = error;
    c.errorSerial = serial;
}

bool RegistryStore::refused()
{
    std::lock_guard lock(mutex_);
    if (refusal_.isEmpty()) return false;
    auto& slot = threadConnections().byStore[id_];
    if (!slot) slot = std::make_unique<RegistryConnection>();
    slot->setError(refusal_);
    return true;
}

bool RegistryStore::run(bool write, const Body& body)
{
    // Refused writes do not even open the file.
    if (write && refused()) return false;
    RegistryConnection* c = connection();
    if (!c) return false;
    if (c->depth > 0) {
        if (c->failed) {
            c->setError(say(ptxt::RegistryTransactionFailed).arg(c->failure));
            return false;
        }
        if (write && c->reading) {
            c->setError(QStringLiteral("Nothing may be written while the registry is read together."));
            return false;
        }
        const Outcome outcome = body(*c);
        if (outcome == Outcome::Error) c->markFailed();
        return outcome == Outcome::Done;
    }

    // Writers take the write lock at the start, so two writers queue up instead of failing
    // when one of them would have to upgrade a read lock.
    const QString begin = write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    const CallWait wait(c);
    const QDeadlineTimer& deadline = wait.deadline;
    TurnHolder turn;
    if (write && !takeWriteTurn(turn, *c, deadline.remainingTime())) return false;
    // A lock that outlasted one call's wait makes the calls right after it try without waiting
    // all over again: a window reading line after line waits once, not once a line.
    struct NoteLock {
        RegistryConnection* c;
        bool done = false;
        ~NoteLock()
        {
            if (done || c->busy) c->noteLockWait(done);
        }
    } noteLock{c};
    for (int attempt = 0;; ++attempt) {
        c->busy = false;
        if (!c->exec(begin)) {
            if (c->busy && c->mayRetry(attempt, deadline)) continue;
            return false;
        }
        // Looked at under the write lock, where no other commit can come between.
        if (write && !mayWrite(*c)) {
            rollBackKeepingError(*c);
            return false;
        }
        const Outcome outcome = body(*c);
        if (outcome == Outcome::Done && c->exec(QStringLiteral("COMMIT"))) {
            if (write) c->settle();
            noteLock.done = true;
            return true;
        }
        const bool busy = outcome != Outcome::Refused && c->busy;
        rollBackKeepingError(*c);
        if (!busy || !c->mayRetry(attempt, deadline)) return false;
    }
}

bool RegistryStore::readTogether(const std::function<bool()>& work)
{
    RegistryConnection* c = connection();
    if (!c) return false;
    if (c->depth > 0) return work();
    const CallWait wait(c);
    c->busy = false;
    if (!c->exec(QStringLiteral("BEGIN"))) return false;
    c->depth = 1;
    c->reading = true;
    c->failed = false;
    c->keysRead.clear();
    auto end = [c] {
        c->depth = 0;
        c->reading = false;
        c->keysRead.clear();
        const bool failed = c->failed;
        c->failed = false;
        const bool busy = c->busy;
        rollBackKeepingError(*c);  // nothing was written
        c->busy = busy;
        if (busy || !failed) c->noteLockWait(!failed);
        return failed;
    };
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        end();
        throw;
    }
    const bool failed = end();
    return ok && !failed;
}

bool RegistryStore::transaction(const std::function<bool()>& work)
{
    if (refused()) return false;
    RegistryConnection* c = connection();
    if (!c) return false;
    if (c->reading) {
        c->setError(QStringLiteral("Nothing may be written while the registry is read together."));
        return false;
    }

    if (c->depth > 0) {
        if (c->failed) {
            c->setError(say(ptxt::RegistryTransactionFailed).arg(c->failure));
            return false;
        }
        const QString point = QStringLiteral("level%1").arg(c->depth);
        if (!c->exec(QStringLiteral("SAVEPOINT ") + point)) {
            c->markFailed();
            return false;
        }
        ++c->depth;
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            --c->depth;
            c->exec(QStringLiteral("ROLLBACK TO ") + point);
            c->exec(QStringLiteral("RELEASE ") + point);
            throw;
        }
        --c->depth;
        if (ok && !c->failed) {
            if (c->exec(QStringLiteral("RELEASE ") + point)) return true;
            c->markFailed();
            return false;
        }
        const QString error = c->error;
        c->exec(QStringLiteral("ROLLBACK TO ") + point);
        c->exec(QStringLiteral("RELEASE ") + point);
        c->error = error;
        return false;
    }

    // Held until the transaction has committed or rolled back.
    TurnHolder turn;
    {
        const CallWait wait(c);
        const QDeadlineTimer& deadline = wait.deadline;
        if (!takeWriteTurn(turn, *c, deadline.remainingTime())) return false;
        for (int attempt = 0;; ++attempt) {
            c->busy = false;
            if (c->exec(QStringLiteral("BEGIN IMMEDIATE"))) break;
            if (!c->busy || !c->mayRetry(attempt, deadline)) {
                if (c->busy) c->noteLockWait(false);
                return false;
            }
        }
    }
    if (!mayWrite(*c)) {
        rollBackKeepingError(*c);
        return false;
    }

    c->depth = 1;
    c->failed = false;
    const uint64_t serialBefore = c->errorSerial;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        c->depth = 0;
        c->failed = false;
        c->exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    c->depth = 0;
    const bool failed = c->failed;
    c->failed = false;
    if (ok && !failed && c->exec(QStringLiteral("COMMIT"))) {
        c->settle();
        c->noteLockWait(true);
        return true;
    }

    const QString error = c->error;
    const bool explained = c->errorSerial != serialBefore;
    c->exec(QStringLiteral("ROLLBACK"));
    if (explained)
        c->error = error;
    else
        c->setError(say(ptxt::RegistryRolledBack));
    return false;
}

namespace {

enum class Find { Found, Missing, Error };

// Walks the path from the root. With create, missing keys are made on the way.
Find findKey(RegistryConnection& c, const QStringList& parts, bool create, qint64* id)
{
    qint64 current = RootId;
    for (const QString& part : parts) {
        if (c.reading) {
            const auto known = c.keysRead.constFind({current, folded(part)});
            if (known != c.keysRead.constEnd()) {
                current = *known;
                continue;
            }
        }
        QSqlQuery& q = c.lookup(RegistryConnection::FindKey,
                                QStringLiteral("SELECT id FROM registry_keys WHERE parent = ? AND folded = ?"));
        q.bindValue(0, current);
        q.bindValue(1, folded(part));
        if (!c.exec(q)) {
            q.finish();
            return Find::Error;
        }
        const bool found = q.next();
        if (found) {
            const qint64 parent = current;
            current = q.value(0).toLongLong();
            if (c.reading) c.keysRead.insert({parent, folded(part)}, current);
        }
        q.finish();
        if (found) continue;
        if (!create) return Find::Missing;
        QSqlQuery insert(c.db);
        insert.prepare(QStringLiteral("INSERT INTO registry_keys (parent, name, folded) VALUES (?, ?, ?)"));
        insert.addBindValue(current);
        insert.addBindValue(part);
        insert.addBindValue(folded(part));
        if (!c.exec(insert)) return Find::Error;
        current = insert.lastInsertId().toLongLong();
    }
    *id = current;
    return Find::Found;
}

QString missingKey(const QString& path)
{
    return say(ptxt::RegistryNoKey).arg(RegistryKey::normalizedPath(path));
}

}  // namespace

// Resolves the key of a body and turns a missing key into a refusal with its message.
#define SORVIX_FIND_KEY(c, path, create, id)                                                                           \
    switch (findKey((c), pathParts(path), (create), &(id))) {                                                          \
    case Find::Error: return Outcome::Error;                                                                           \
    case Find::Missing: (c).setError(missingKey(path)); return Outcome::Refused;                                       \
    case Find::Found: break;                                                                                           \
    }

bool RegistryStore::keyExists(const QString& keyPath)
{
    return keyState(keyPath) == Status::Ok;
}

RegistryStore::Status RegistryStore::keyState(const QString& keyPath)
{
    bool exists = false;
    const bool ok = run(false, [&](RegistryConnection& c) {
        qint64 id = 0;
        const Find found = findKey(c, pathParts(keyPath), false, &id);
        exists = found == Find::Found;
        return found == Find::Error ? Outcome::Error : Outcome::Done;
    });
    return !ok ? Status::Failed : exists ? Status::Ok : Status::Missing;
}

bool RegistryStore::createKey(const QString& keyPath)
{
    return run(true, [&](RegistryConnection& c) {
        qint64 id = 0;
        SORVIX_FIND_KEY(c, keyPath, true, id);
        return Outcome::Done;
    });
}

bool RegistryStore::deleteKey(const QString& keyPath)
{
    return run(true, [&](RegistryConnection& c) {
        qint64 id = 0;
        SORVIX_FIND_KEY(c, keyPath, false, id);
        if (id == RootId) {
            c.setError(say(ptxt::RegistryRootUndeletable));
            return Outcome::Refused;
        }
        const QString tree = QStringLiteral("WITH RECURSIVE tree (id) AS (SELECT ? UNION ALL "
                                            "SELECT k.id FROM registry_keys k JOIN tree t ON k.parent = t.id) ");
        for (const QString& del : {QStringLiteral("DELETE FROM registry_values WHERE key IN tree"),
                                   QStringLiteral("DELETE FROM registry_keys WHERE id IN tree")}) {
            QSqlQuery q(c.db);
            q.prepare(tree + del);
            q.addBindValue(id);
            if (!c.exec(q)) return Outcome::Error;
        }
        return Outcome::Done;
    });
}

bool RegistryStore::subKeyNames(const QString& keyPath, QStringList* names)
{
    return listNames(keyPath, QStringLiteral("SELECT name FROM registry_keys WHERE parent = ? ORDER BY id"), names);
}

bool RegistryStore::valueNames(const QString& keyPath, QStringList* names)
{
    return listNames(keyPath, QStringLiteral("SELECT name FROM registry_values WHERE key = ? ORDER BY id"), names);
}

// The names a query gives for one key, in creation order.
bool RegistryStore::listNames(const QString& keyPath, const QString& sql, QStringList* names)
{
    QStringList result;
    const bool ok = run(false, [&](RegistryConnection& c) {
        qint64 id = 0;
        SORVIX_FIND_KEY(c, keyPath, false, id);
        QSqlQuery q(c.db);
        q.prepare(sql);
        q.addBindValue(id);
        if (!c.exec(q)) return Outcome::Error;
        while (q.next()) result << q.value(0).toString();
        return Outcome::Done;
    });
    *names = ok ? result : QStringList();
    return ok;
}

RegistryStore::Status RegistryStore::readValue(const QString& keyPath, const QString& name, Type wanted, QString* text,
                                               int32_t* number)
{
    Status status = Status::Failed;
    run(false, [&](RegistryConnection& c) {
        qint64 id = 0;
        switch (findKey(c, pathParts(keyPath), false, &id)) {
        case Find::Error: return Outcome::Error;
        case Find::Missing:
            status = Status::Missing;
            c.setError(missingKey(keyPath));
            return Outcome::Refused;
        case Find::Found: break;
        }
        QSqlQuery& q = c.lookup(RegistryConnection::ReadValue,
                                QStringLiteral("SELECT type, data FROM registry_values WHERE key = ? AND folded = ?"));
        struct Finish {
            QSqlQuery& q;
            ~Finish() { q.finish(); }
        } finish{q};
        q.bindValue(0, id);
        q.bindValue(1, folded(name));
        if (!c.exec(q)) return Outcome::Error;
        if (!q.next()) {
            status = Status::Missing;
            c.setError(say(ptxt::RegistryNoValue).arg(RegistryKey::normalizedPath(keyPath), name));
            return Outcome::Refused;
        }
        const int code = q.value(0).toInt();
        const Type type = code == IntegerCode ? Type::Integer : Type::String;
        if (code != StringCode && code != IntegerCode) {
            status = Status::WrongType;
            c.setError(say(ptxt::RegistryUnknownType).arg(name, QString::number(code)));
            return Outcome::Refused;
        }
        if (wanted != type) {
            status = Status::WrongType;
            c.setError(say(ptxt::RegistryWrongType)
                           .arg(name, say(wanted == Type::String ? ptxt::RegistryString : ptxt::RegistryInteger)));
            return Outcome::Refused;
        }
        if (text) *text = nonNull(q.value(1).toString());
        if (number) *number = static_cast<int32_t>(q.value(1).toLongLong());
        status = Status::Ok;
        return Outcome::Done;
    });
    return status;
}

RegistryStore::Status RegistryStore::valueType(const QString& keyPath, const QString& name, Type* type)
{
    Status status = readValue(keyPath, name, Type::String, nullptr, nullptr);
    if (status == Status::Ok) {
        *type = Type::String;
    } else if (status == Status::WrongType) {
        status = readValue(keyPath, name, Type::Integer, nullptr, nullptr);
        if (status == Status::Ok) *type = Type::Integer;
    }
    return status;
}

bool RegistryStore::valueExists(const QString& keyPath, const QString& name)
{
    Type type;
    return valueType(keyPath, name, &type) == Status::Ok;
}

RegistryStore::Status RegistryStore::readString(const QString& keyPath, const QString& name, QString* value)
{
    return readValue(keyPath, name, Type::String, value, nullptr);
}

RegistryStore::Status RegistryStore::readInteger(const QString& keyPath, const QString& name, int32_t* value)
{
    return readValue(keyPath, name, Type::Integer, nullptr, value);
}

bool RegistryStore::writeValue(const QString& keyPath, const QString& name, Type type, const QString& text,
                               int32_t number)
{
    return run(true, [&](RegistryConnection& c) {
        qint64 id = 0;
        SORVIX_FIND_KEY(c, keyPath, false, id);
        // An existing value keeps its place and its first spelling.
        QSqlQuery q(c.db);
        q.prepare(QStringLiteral("INSERT INTO registry_values (key, name, folded, type, data) VALUES (?, ?, ?, ?, ?) "
                                 "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"));
        q.addBindValue(id);
        q.addBindValue(nonNull(name));
        q.addBindValue(folded(name));
        if (type == Type::String) {
            q.addBindValue(StringCode);
            q.addBindValue(nonNull(text));
        } else {
            q.addBindValue(IntegerCode);
            q.addBindValue(number);
        }
        return c.exec(q) ? Outcome::Done : Outcome::Error;
    });
}

bool RegistryStore::writeString(const QString& keyPath, const QString& name, const QString& value)
{
    return writeValue(keyPath, name, Type::String, value, 0);
}

bool RegistryStore::writeInteger(const QString& keyPath, const QString& name, int32_t value)
{
    return writeValue(keyPath, name, Type::Integer, QString(), value);
}

bool RegistryStore::deleteValue(const QString& keyPath, const QString& name)
{
    return run(true, [&](RegistryConnection& c) {
        qint64 id = 0;
        SORVIX_FIND_KEY(c, keyPath, false, id);
        QSqlQuery q(c.db);
        q.prepare(QStringLiteral("DELETE FROM registry_values WHERE key = ? AND folded = ?"));
        q.addBindValue(id);
        q.addBindValue(folded(name));
        if (!c.exec(q)) return Outcome::Error;
        if (q.numRowsAffected() == 0) {
            c.setError(say(ptxt::RegistryNoValue).arg(RegistryKey::normalizedPath(keyPath), name));
            return Outcome::Refused;
        }
        return Outcome::Done;
    });
}

#undef SORVIX_FIND_KEY

// ---------------------------------------------------------------------------------------------

RegistryKey::RegistryKey(RegistryStore* store, const QString& path) : store_(store), path_(normalizedPath(path)) {}

QString RegistryKey::normalizedPath(const QString& path)
{
    return pathParts(path).join(QLatin1Char('\\'));
}

bool RegistryKey::exists() const
{
    return store_ && store_->keyExists(path_);
}

bool RegistryKey::create() const
{
    return store_ && store_->createKey(path_);
}

RegistryKey RegistryKey::subKey(const QString& subPath) const
{
    return RegistryKey(store_, path_ + QLatin1Char('\\') + subPath);
}

bool RegistryKey::subKeyNames(QStringList* names) const
{
    if (!store_) {
        names->clear();
        return false;
    }
    return store_->subKeyNames(path_, names);
}

bool RegistryKey::deleteSubKey(const QString& subPath) const
{
    // An empty sub-path would name this key itself.
    return store_ && !pathParts(subPath).isEmpty() && store_->deleteKey(path_ + QLatin1Char('\\') + subPath);
}

bool RegistryKey::valueNames(QStringList* names) const
{
    if (!store_) {
        names->clear();
        return false;
    }
    return store_->valueNames(path_, names);
}

bool RegistryKey::valueExists(const QString& name) const
{
    return store_ && store_->valueExists(path_, name);
}

RegistryStore::Status RegistryKey::readString(const QString& name, QString* value) const
{
    return store_ ? store_->readString(path_, name, value) : RegistryStore::Status::Failed;
}

RegistryStore::Status RegistryKey::readInteger(const QString& name, int32_t* value) const
{
    return store_ ? store_->readInteger(path_, name, value) : RegistryStore::Status::Failed;
}

bool RegistryKey::writeString(const QString& name, const QString& value) const
{
    return store_ && store_->writeString(path_, name, value);
}

bool RegistryKey::writeInteger(const QString& name, int32_t value) const
{
    return store_ && store_->writeInteger(path_, name, value);
}

bool RegistryKey::deleteValue(const QString& name) const
{
    return store_ && store_->deleteValue(path_, name);
}
