// Replacement files, the journal of in-place overwrites and its mending after a crash, and the
// error texts of file saving in both languages.
#include "platform/filesave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platformtexts.h"
#include "platform/syserror.h"

namespace FileSave {
namespace {

QString named(const QString& fileName, const QString& reason)
{
    const QString name = QDir::toNativeSeparators(fileName);
    if (reason.contains(name) || reason.contains(fileName)) return reason;
    return name + QStringLiteral(": ") + reason;
}

QString errnoText(int e, bool chinese)
{
    const QString text = systemErrorText(e, chinese);
    return text.isEmpty() ? QStringLiteral("error %1").arg(e) : text;
}

QString notRegular(bool chinese)
{
    return ptxt::FileNotRegular.text(chinese);
}

// A message of this layer with the name of a file in it.
QString message(bool chinese, const PlatformText& text, const QByteArray& path)
{
    return text.text(chinese).arg(QDir::toNativeSeparators(QFile::decodeName(path)));
}

std::atomic<qint64> g_faultAfter{-1};
std::atomic<bool> g_faultDies{false};
std::atomic<bool> g_plainFileSystem{false};

int openAt(int folder, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A folder to make, name and rename files in: one that we may write but not read will do.
int openFolder(const QByteArray& path, int flags = 0)
{
    return openAt(AT_FDCWD, path.constData(), O_PATH | O_DIRECTORY | flags);
}

// Makes the names in the folder durable, where we may read it.
void syncFolder(const QByteArray& path)
{
    const int fd = openAt(AT_FDCWD, path.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// renameat2() within one folder; as on a file system that has no such renames in the tests.
int renameWith(int folder, const QByteArray& from, const QByteArray& to, unsigned flags)
{
    if (g_plainFileSystem) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(folder, from.constData(), folder, to.constData(), flags);
}

// The folder of a path and its last name.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// The path with its symbolic links followed to the file they lead to, which need not exist.
QByteArray followLinks(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size()) return path;
        target.truncate(n);
        path = target.startsWith('/') ? target : splitPath(path).first + '/' + target;
    }
    return path;
}

}  // namespace

// ---- files that get their name only once they are whole ----

// A file made in an open folder without a name there (O_TMPFILE) until it is given one: nobody
// else can have made it or open it by a name, and a program that dies leaves nothing behind.
// Where the file system makes no unnamed files, it gets a new name of its own at once (stem, a dot
// and six random letters, made with O_EXCL).
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool create(int folder, const QByteArray& stem, mode_t mode)
    {
        folder_ = folder;
        stem_ = stem;
        fd_ = g_plainFileSystem ? -1 : openAt(folder, ".", O_TMPFILE | O_RDWR, mode);
        if (g_plainFileSystem) errno = EOPNOTSUPP;
        if (fd_ >= 0 || (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)) return fd_ >= 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = freeName();
            fd_ = openAt(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            if (fd_ >= 0) {
                ownName_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int fd() const { return fd_; }

    // Gives the file the name, never replacing anything: false with EEXIST when it is taken.
    bool name(const QByteArray& name)
    {
        if (ownName_.isEmpty()) return linkAs(name);
        if (renameWith(folder_, ownName_, name, RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
            if (::linkat(folder_, ownName_.constData(), folder_, name.constData(), 0) != 0) return false;
            ::unlinkat(folder_, ownName_.constData(), 0);
        }
        ownName_.clear();
        return true;
    }

    // A free name of the file's own (for a rename that replaces something); empty on failure.
    QByteArray ownName()
    {
        for (int attempt = 0; ownName_.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = freeName();
            if (linkAs(name))
                ownName_ = name;
            else if (errno != EEXIST)
                break;
        }
        return ownName_;
    }

    // The file has left its own name (renamed elsewhere): nothing to remove any more.
    void forgetOwnName() { ownName_.clear(); }

    // Closes the file; one that has no name but its own goes.
    void discard()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!ownName_.isEmpty()) ::unlinkat(folder_, ownName_.constData(), 0);
        ownName_.clear();
    }

private:
    QByteArray freeName() const
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QByteArray name = stem_ + '.';
        for (int i = 0; i < 6; ++i) name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        return name;
    }

    bool linkAs(const QByteArray& name)
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != ENOENT) return false;  // no /proc: by the descriptor itself, where we may
        return ::linkat(fd_, "", folder_, name.constData(), AT_EMPTY_PATH) == 0;
    }

    int folder_ = -1;
    int fd_ = -1;
    QByteArray stem_;
    QByteArray ownName_;
};

// ---- a new version that replaces the file ----

Replacement::Replacement(const QString& fileName) : fileName_(fileName) {}

Replacement::~Replacement()
{
    cancel();
}

bool Replacement::fail(int error)
{
    cancel();
    error_ = error;
    errno = error < 0 ? EINVAL : error;
    return false;
}

bool Replacement::open()
{
    cancel();
    error_ = 0;
    const auto [folder, name] = splitPath(followLinks(QFile::encodeName(fileName_)));
    if (name.isEmpty()) return fail(EISDIR);
    name_ = name;
    folderPath_ = folder;
    folder_ = openFolder(folder);
    if (folder_ < 0) return fail(errno);
    struct stat st = {};
    exists_ = ::fstatat(folder_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists_ && errno != ENOENT) return fail(errno);
    if (exists_ && !S_ISREG(st.st_mode)) return fail(-1);
    if (exists_ && ::faccessat(folder_, name_.constData(), W_OK, AT_EACCESS) != 0) return fail(errno);
    file_ = std::make_unique<NewFile>();
    // Until it takes the target's place, an old file's new version is ours alone.
    if (!file_->create(folder_, name_, exists_ ? 0600 : 0666)) return fail(errno);
    ownerKept_ = true;
    if (exists_) {
        struct stat mine = {};
        ownerKept_ = (::fstat(file_->fd(), &mine) == 0 && mine.st_uid == st.st_uid && mine.st_gid == st.st_gid) ||
                     ::fchown(file_->fd(), st.st_uid, st.st_gid) == 0;
        mode_ = st.st_mode & (ownerKept_ ? 07777 : 01777);
    }
    return true;
}

bool Replacement::write(QByteArrayView bytes)
{
    if (!file_) return fail(error_ ? error_ : EBADF);
    return writeAll(file_->fd(), bytes) || fail(errno);
}

bool Replacement::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (!file_) return fail(error_ ? error_ : EBADF);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(file_->fd(), bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        done += qsizetype(n);
    }
    return true;
}

// Renames the new file over the target by exchanging the two, so that whatever had the name is
// still there to be looked at: a regular file goes, anything else gets its name back.
bool Replacement::place()
{
    const QByteArray own = file_->ownName();
    if (own.isEmpty()) return fail(errno);
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (renameWith(folder_, own, name_, RENAME_EXCHANGE) == 0) {
            struct stat was = {};
            if (::fstatat(folder_, own.constData(), &was, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(was.st_mode)) {
                if (renameWith(folder_, own, name_, RENAME_EXCHANGE) != 0) {
                    file_->forgetOwnName();  // the other thing has that name now: it stays
                    return fail(errno);
                }
                // What came back may be what took the name meanwhile, not our file: it stays too.
                struct stat mine {
                }, back{};
                if (::fstat(file_->fd(), &mine) != 0 ||
                    ::fstatat(folder_, own.constData(), &back, AT_SYMLINK_NOFOLLOW) != 0 ||
                    mine.st_dev != back.st_dev || mine.st_ino != back.st_ino)
                    file_->forgetOwnName();
                return fail(-1);
            }
            ::unlinkat(folder_, own.constData(), 0);  // the old version
            file_->forgetOwnName();
            return true;
        }
        if (errno == ENOENT) {  // nothing has the name (yet)
            if (renameWith(folder_, own, name_, RENAME_NOREPLACE) == 0) {
                file_->forgetOwnName();
                return true;
            }
            if (errno == EEXIST) continue;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
        // A file system without those renames: a look at the name just before a plain one.
        struct stat now = {};
        if (::fstatat(folder_, name_.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode))
            return fail(-1);
        if (::renameat(folder_, own.constData(), folder_, name_.constData()) != 0) return fail(errno);
        file_->forgetOwnName();
        return true;
    }
    return fail(EBUSY);
}

bool Replacement::commit()
{
    if (!file_) return fail(error_ ? error_ : EBADF);
    // The mode last: a write by its owner would take a set-user-ID bit away again.
    if (exists_ && ::fchmod(file_->fd(), mode_) != 0) return fail(errno);
    if (::fsync(file_->fd()) != 0) return fail(errno);
    if (!place()) return false;
    syncFolder(folderPath_);
    cancel();
    return true;
}

void Replacement::cancel()
{
    file_.reset();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

QString Replacement::reason(bool chinese) const
{
    return error_ < 0 ? notRegular(chinese) : errnoText(error_, chinese);
}

QString Replacement::errorText(bool chinese) const
{
    return named(fileName_, reason(chinese));
}

namespace {

// ---- the journal of an in-place save ----
//
// "SORVIXJ2", then the device, the inode and the time of birth of the file (seconds and
// nanoseconds, 0 where the file system keeps none), its old and its new size (all 64-bit
// little-endian), the old bytes, the new bytes, and last the SHA-256 of everything before it.
// The journal is written without a name and named only once whole, so one that fails its check
// was changed later, and the file it was made for may be torn.
//
// Journals of earlier versions ("SORVIXJ1": device, inode, old and new size, the SHA-256 of the
// new bytes, the old bytes, the SHA-256 of all before) hold too little to check a cut file
// against: they are only ever removed when the file is the whole old or the whole new version.

constexpr char kMagic[8] = {'S', 'O', 'R', 'V', 'I', 'X', 'J', '2'};
constexpr char kEarlierMagic[8] = {'S', 'O', 'R', 'V', 'I', 'X', 'J', '1'};
constexpr qsizetype kHashBytes = 32;
constexpr qsizetype kHeadBytes = 8 + 6 * 8;
constexpr qsizetype kEarlierHeadBytes = 8 + 4 * 8 + kHashBytes;

QByteArray sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void putU64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

quint64 getU64(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<quint64>(in.constData() + at);
}

struct Birth {
    quint64 seconds = 0;
    quint64 nanoseconds = 0;
    bool known() const { return seconds != 0 || nanoseconds != 0; }
    bool operator==(const Birth&) const = default;
};

// When the open file was made, where the file system says: a file that got the inode of a removed
// one was born later.
Birth birthOf(int fd)
{
    struct statx sx = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return {};
    return {quint64(sx.stx_btime.tv_sec), quint64(sx.stx_btime.tv_nsec)};
}

struct Journal {
    enum Kind { Damaged, Whole, Earlier } kind = Damaged;
    quint64 device = 0;
    quint64 inode = 0;
    Birth birth;
    QByteArray old;
    QByteArray next;  // empty in an earlier version's journal, which has only:
    quint64 nextSize = 0;
    QByteArray nextHash;
};

QByteArray journalBytes(const struct stat& st, const Birth& birth, const QByteArray& old, const QByteArray& next)
{
    QByteArray content;
    content.reserve(kHeadBytes + old.size() + next.size() + kHashBytes);
    content.append(kMagic, sizeof kMagic);
    for (const quint64 v : {quint64(st.st_dev), quint64(st.st_ino), birth.seconds, birth.nanoseconds,
                            quint64(old.size()), quint64(next.size())})
        putU64(content, v);
    content += old;
    content += next;
    content += sha256(content);
    return content;
}

Journal parseJournal(const QByteArray& bytes)
{
    Journal j;
    const qsizetype size = bytes.size();
    if (size < kHashBytes || sha256(QByteArrayView(bytes).first(size - kHashBytes)) != bytes.right(kHashBytes))
        return j;
    j.device = size >= 24 ? getU64(bytes, 8) : 0;
    j.inode = size >= 24 ? getU64(bytes, 16) : 0;
    if (bytes.startsWith(QByteArrayView(kMagic, 8)) && size >= kHeadBytes + kHashBytes) {
        const quint64 oldSize = getU64(bytes, 40);
        const quint64 nextSize = getU64(bytes, 48);
        const quint64 room = quint64(size - kHeadBytes - kHashBytes);
        if (oldSize > room || nextSize != room - oldSize) return j;
        j.birth = {getU64(bytes, 24), getU64(bytes, 32)};
        j.old = bytes.mid(kHeadBytes, qsizetype(oldSize));
        j.next = bytes.mid(kHeadBytes + qsizetype(oldSize), qsizetype(nextSize));
        j.nextSize = nextSize;
        j.kind = Journal::Whole;
    } else if (bytes.startsWith(QByteArrayView(kEarlierMagic, 8)) && size >= kEarlierHeadBytes + kHashBytes) {
        const quint64 oldSize = getU64(bytes, 24);
        if (oldSize != quint64(size - kEarlierHeadBytes - kHashBytes)) return j;
        j.nextSize = getU64(bytes, 32);
        j.nextHash = bytes.mid(40, kHashBytes);
        j.old = bytes.mid(kEarlierHeadBytes, qsizetype(oldSize));
        j.kind = Journal::Earlier;
    }
    return j;
}

// Whether the bytes are what a save of next over old leaves when it is cut off anywhere (or when
// its blocks reach the disk in any order): every byte the old or the new one at its place, or a
// zero where the old file had none (the room reserved for the new bytes), and a size between the
// two.
bool isCutSave(const QByteArray& now, const QByteArray& old, const QByteArray& next)
{
    if (now.size() < std::min(old.size(), next.size()) || now.size() > std::max(old.size(), next.size())) return false;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const char c = now.at(i);
        if (i < next.size() && c == next.at(i)) continue;
        if (i < old.size() ? c != old.at(i) : c != 0) return false;
    }
    return true;
}

// The name of the journal of a file: by its device and inode, which all its names share.
QByteArray journalName(const struct stat& st)
{
    return ".sorvix-journal-" + QByteArray::number(quint64(st.st_dev)) + '-' + QByteArray::number(quint64(st.st_ino));
}

// The folder of the file's real place (through symbolic links), where its journal goes.
QByteArray besideFolder(const QString& fileName)
{
    QFileInfo info(fileName);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty()) info.setFile(real);
    return QFile::encodeName(info.absolutePath());
}

QByteArray userFolderPath()
{
    return QFile::encodeName(QDir::tempPath() + QStringLiteral("/sorvix-journals-%1").arg(::geteuid()));
}

// A folder of this user that nobody else may open or write.
bool isPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The journal in this user's folder for the files whose folder takes no new file; empty when that
// folder is not there or is not this user's private folder.
QByteArray userJournalPath(const struct stat& st)
{
    const QByteArray folder = userFolderPath();
    struct stat fs = {};
    if (::lstat(folder.constData(), &fs) != 0 || !isPrivateFolder(fs)) return {};
    return folder + '/' + journalName(st);
}

// Opens this user's folder of journals, making it where it is missing. -1 when it cannot be had,
// with *reason naming it when something else has its name.
int openUserFolder(QString* reason, bool chinese)
{
    const QByteArray folder = userFolderPath();
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = openFolder(folder, O_NOFOLLOW);
    struct stat st = {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && isPrivateFolder(st)) return fd;
    if (fd >= 0) ::close(fd);
    *reason = message(chinese, ptxt::JournalFolderNotPrivate, folder);
    errno = EACCES;
    return -1;
}

// Why the journal cannot have its name: what another user or an earlier run put there.
QString journalNameTaken(const QByteArray& path, bool chinese)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return message(chinese, ptxt::JournalNameIsFolder, path);
    if (::lstat(path.constData(), &st) == 0 && st.st_uid != ::geteuid())
        return message(chinese, ptxt::JournalNameOtherUser, path);
    return message(chinese, ptxt::JournalNameInTheWay, path);
}

// Writes the journal of a save of 'bytes' over the open file fd that holds 'old'; its path on
// success. On failure errno is set, and *reason too where a name is in the way.
bool writeJournal(const QString& fileName, int fd, const struct stat& st, const QByteArray& old,
                  const QByteArray& bytes, QByteArray* path, QString* reason, bool chinese)
{
    const QByteArray content = journalBytes(st, birthOf(fd), old, bytes);
    const QByteArray name = journalName(st);
    QByteArray folderPath = besideFolder(fileName);
    int folder = openFolder(folderPath);
    NewFile journal;
    bool made = folder >= 0 && journal.create(folder, name, 0600);
    if (!made && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        if (folder >= 0) ::close(folder);
        folderPath = userFolderPath();
        folder = openUserFolder(reason, chinese);
        made = folder >= 0 && journal.create(folder, name, 0600);
    }
    *path = folderPath + '/' + name;
    bool ok = made && writeAll(journal.fd(), content) && ::fsync(journal.fd()) == 0;
    if (ok && !journal.name(name)) {
        if (errno == EEXIST) *reason = journalNameTaken(*path, chinese);
        ok = false;
    }
    const int error = errno;
    journal.discard();
    if (ok) syncFolder(folderPath);
    if (folder >= 0) ::close(folder);
    errno = error;
    return ok;
}

// Puts the bytes over the file from its start and cuts it to their length.
bool putBytes(int fd, const QByteArray& bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 &&
           ::fsync(fd) == 0;
}

// Mends the open, locked file from the journal at path, if that is a journal of ours, and removes
// it once the file is whole again. False, with *reason, when the journal does not fit the file as
// it is: then both stay as they are.
bool mendFrom(int fd, const struct stat& st, const QByteArray& path, QString* reason, bool chinese)
{
    if (path.isEmpty()) return true;
    const int jfd = openFile(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (jfd < 0) return true;  // none, or a link or something else that no save of ours made
    struct stat js = {};
    // Only our own journals: another user's file in a shared folder could be a trap.
    const bool ours = ::fstat(jfd, &js) == 0 && S_ISREG(js.st_mode) && js.st_uid == ::geteuid() && js.st_nlink == 1;
    QByteArray bytes;
    const bool read = ours && readWhole(jfd, &bytes);
    const int readError = errno;
    ::close(jfd);
    if (!ours) return true;
    QByteArray now;
    if (!read || !readWhole(fd, &now)) {
        *reason = named(QFile::decodeName(path), errnoText(read ? errno : readError, chinese));
        return false;
    }
    const Journal j = parseJournal(bytes);
    if (j.kind == Journal::Damaged) {
        *reason = message(chinese, ptxt::JournalDamaged, path);
        return false;
    }
    const bool sameFile = j.device == quint64(st.st_dev) && j.inode == quint64(st.st_ino);
    const bool newArrived =
        quint64(now.size()) == j.nextSize && (j.kind == Journal::Whole ? now == j.next : sha256(now) == j.nextHash);
    if (j.kind == Journal::Earlier && !(sameFile && (now == j.old || newArrived))) {
        *reason = message(chinese, ptxt::JournalFromEarlierVersion, path);
        return false;
    }
    const Birth birth = birthOf(fd);
    const bool sameBirth = !birth.known() || !j.birth.known() || birth == j.birth;
    if (j.kind == Journal::Whole && !(sameFile && sameBirth && isCutSave(now, j.old, j.next))) {
        *reason = message(chinese, ptxt::JournalNotOfTheFile, path);
        return false;
    }
    if (!newArrived && now != j.old && !putBytes(fd, j.old)) {
        *reason = errnoText(errno, chinese);
        return false;
    }
    ::unlink(path.constData());
    return true;
}

bool mendLocked(int fd, const QString& fileName, const struct stat& st, QString* reason, bool chinese)
{
    return mendFrom(fd, st, besideFolder(fileName) + '/' + journalName(st), reason, chinese) &&
           mendFrom(fd, st, userJournalPath(st), reason, chinese);
}

}  // namespace

int openFile(const char* path, int flags, mode_t mode)
{
    return openAt(AT_FDCWD, path, flags, mode);
}

bool readWhole(int fd, QByteArray* content)
{
    content->clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content->append(buffer, n);
        at += n;
    }
}

bool writeAll(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += qsizetype(n);
    }
    return true;
}

void imitatePlainFileSystem(bool plain)
{
    g_plainFileSystem = plain;
}

void injectInPlaceFault(qint64 afterBytes, bool dies)
{
    g_faultDies = dies;
    g_faultAfter = afterBytes;
}

bool overwriteInPlace(int fd, const QString& fileName, const QByteArray& bytes, QString* error, bool chinese)
{
    QString reason;
    auto fail = [&](int e) {
        if (error) *error = reason.isEmpty() ? errnoText(e, chinese) : reason;
        errno = e;
        return false;
    };
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    if (!mendLocked(fd, fileName, st, &reason, chinese)) return fail(EEXIST);  // what an earlier save that died left
    QByteArray old;
    if (!readWhole(fd, &old)) return fail(errno);
    if (old == bytes) return ::fsync(fd) == 0 || fail(errno);

    QByteArray journal;
    if (!writeJournal(fileName, fd, st, old, bytes, &journal, &reason, chinese)) return fail(errno);
    auto failKeepingOld = [&](int e) {
        // Shrunk first where the new bytes took more room, so that a full disk still takes the old.
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if ((size <= off_t(old.size()) || ::ftruncate(fd, off_t(old.size())) == 0) && putBytes(fd, old))
            ::unlink(journal.constData());
        return fail(e);
    };
    // Room for all of it first, so that a full disk fails before any old byte is overwritten.
    if (bytes.size() > old.size()) {
        const int r = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL && r != ENODEV) return failKeepingOld(r);
    }
    const qint64 faultAfter = g_faultAfter.exchange(-1);
    if (faultAfter >= 0) {
        const bool dies = g_faultDies;
        if (::lseek(fd, 0, SEEK_SET) == 0) (void)writeAll(fd, bytes.left(faultAfter));
        if (dies) return fail(ENOSPC);  // as a program that died: the cut file and the journal stay
        return failKeepingOld(ENOSPC);
    }
    if (!putBytes(fd, bytes)) return failKeepingOld(errno);
    ::unlink(journal.constData());
    syncFolder(splitPath(journal).first);
    return true;
}

bool recover(const QString& fileName, QString* error, bool chinese)
{
    if (error) error->clear();
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    struct stat js = {};
    const QByteArray beside = besideFolder(fileName) + '/' + journalName(st);
    const QByteArray user = userJournalPath(st);
    if (::lstat(beside.constData(), &js) != 0 && (user.isEmpty() || ::lstat(user.constData(), &js) != 0)) return true;
    const int fd = openFile(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return true;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    QString reason;
    const bool mended =
        rc != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || mendLocked(fd, fileName, st, &reason, chinese);
    ::close(fd);
    if (!mended && error) *error = reason;
    return mended;
}

bool mayReplace(const QString& fileName, QString* error, bool chinese)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = named(fileName, notRegular(chinese));
        return false;
    }
    return true;
}

namespace {

// Writes the bytes over the existing file, safely (overwriteInPlace): for targets that cannot be
// replaced.
bool writeInPlace(const QString& fileName, const QByteArray& bytes, QString* error, bool chinese)
{
    const QByteArray native = QFile::encodeName(fileName);
    // Non-blocking, so that a pipe put in the file's place meanwhile cannot hang the open.
    const int fd = openFile(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = named(fileName, errnoText(errno, chinese));
        return false;
    }
    auto fail = [&](const QString& reason) {
        ::close(fd);
        *error = named(fileName, reason);
        return false;
    };
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return fail(errnoText(errno, chinese));
    if (!S_ISREG(st.st_mode)) return fail(notRegular(chinese));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errnoText(errno, chinese));
    QString reason;
    if (!overwriteInPlace(fd, fileName, bytes, &reason, chinese)) return fail(reason);
    if (::close(fd) != 0) {
        *error = named(fileName, errnoText(errno, chinese));
        return false;
    }
    return true;
}

}  // namespace

bool replaceContents(const QString& fileName, const QByteArray& bytes, QString* error, bool chinese)
{
    if (!mayReplace(fileName, error, chinese)) return false;
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st = {};
    const bool exists = ::stat(native.constData(), &st) == 0;  // through symbolic links
    // A replacement would part the file from its other names.
    if (exists && st.st_nlink > 1) return writeInPlace(fileName, bytes, error, chinese);

    Replacement file(fileName);
    if (!file.open()) {
        // No new file beside it (a folder we may not create files in): write the file itself.
        if (!file.refused() && exists && ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) == 0)
            return writeInPlace(fileName, bytes, error, chinese);
        *error = file.errorText(chinese);
        return false;
    }
    // A new file that cannot be given the owner and group of the old one would take them away.
    if (!file.ownerKept()) {
        file.cancel();
        return writeInPlace(fileName, bytes, error, chinese);
    }
    if (!file.write(bytes) || !file.commit()) {
        *error = file.errorText(chinese);
        return false;
    }
    return true;
}

}  // namespace FileSave
