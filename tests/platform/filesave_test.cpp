// Tests of whole-file saving: in-place saves killed anywhere, journals and what they may mend,
// other users' files and folders, and pipes put in a file's place.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QtEndian>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/filesave.h"
#include "platform/wave.h"
#include "support/files.h"
#include "support/unprivileged.h"

namespace {

using testfiles::bytesOf;
using testfiles::writeFile;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString& path)
{
    struct stat st = {};
    ::lstat(native(path).constData(), &st);
    return st;
}

// The name of the journal of the file at path.
QString journalOf(const QString& path)
{
    const struct stat st = statOf(path);
    return QFileInfo(path).absolutePath() +
           QStringLiteral("/.sorvix-journal-%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// Two versions of a file, of different lengths and with no byte in common at any position, so
// that any mix of the two shows.
QByteArray version(char fill, qsizetype size)
{
    QByteArray bytes(size, fill);
    for (qsizetype i = 0; i < size; i += 4096) bytes[i] = char(fill + 1);
    return bytes;
}

// A file with a second name is saved in place. A saver killed at any moment leaves the file
// whole: the old bytes or the new ones, at the latest once the next reader has mended it.
TEST(FileSave, AnInPlaceSaveKilledAnywhereLeavesOneWholeVersion)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    const QString other = dir.filePath(QStringLiteral("other.svx"));
    const QByteArray a = version('a', 3 * 1024 * 1024);
    const QByteArray b = version('n', 2 * 1024 * 1024 + 123);
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a")), a));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("b")), b));
    ASSERT_TRUE(writeFile(file, a));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);

    int torn = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess saver;
        saver.start(
            QStringLiteral(SORVIX_TEST_HELPER),
            {QStringLiteral("save-loop"), file, dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))});
        ASSERT_TRUE(saver.waitForStarted(10000));
        ASSERT_TRUE(saver.waitForReadyRead(10000));
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(2000, 60000)));
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(10000));
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << saver.readAllStandardError().constData();

        FileSave::recover(other);
        const QByteArray now = bytesOf(file);
        if (now != a && now != b) ++torn;
        EXPECT_EQ(bytesOf(other), now);
    }
    EXPECT_EQ(torn, 0);
    // The mending took the journals with it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// What recover() does with the journal a saver left: a whole one mends the file (here the saver
// died before its first byte, so the file already is the old one) and goes. One cut off since it
// was written, or one of a file that has been replaced since, is refused: the file's bytes are
// never mixed with a journal that is not whole or not its own, and both stay for a person to see.
TEST(FileSave, RecoverTrustsOnlyAWholeJournalOfTheSameFile)
{
    const QByteArray old = version('o', 50000);
    const QByteArray next = version('n', 20000);
    enum Spoil { Whole, CutOff, OtherFile };
    for (const Spoil spoil : {Whole, CutOff, OtherFile}) {
        SCOPED_TRACE(int(spoil));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("flow.svx"));
        ASSERT_TRUE(writeFile(file, old));
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("other.svx")).constData()),
                  0);
        FileSave::injectInPlaceFault(0, true);
        QString message;
        EXPECT_FALSE(FileSave::replaceContents(file, next, &message));
        const QStringList journals =
            QDir(dir.path()).entryList({QStringLiteral(".sorvix-journal-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(journals.size(), 1);
        const QString journal = dir.filePath(journals.first());
        if (spoil == CutOff) {
            ASSERT_TRUE(writeFile(journal, bytesOf(journal).chopped(7)));
        }
        if (spoil == OtherFile) {
            // The file replaced by another one under the same name: the journal is not its own.
            const QString other = dir.filePath(QStringLiteral("other.svx"));
            ASSERT_TRUE(writeFile(file + QStringLiteral(".new"), next));
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QFile::rename(file + QStringLiteral(".new"), file));
            ASSERT_TRUE(QFile::remove(other));
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
            ASSERT_TRUE(QFile::rename(
                journal,
                dir.filePath(QStringLiteral(".sorvix-journal-%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)))));
        }
        EXPECT_EQ(FileSave::recover(file), spoil == Whole);
        EXPECT_TRUE(bytesOf(file) == (spoil == OtherFile ? next : old));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), spoil == Whole ? 2 : 3);
    }
}

}  // namespace

namespace {

// A file with a second name (so it is saved in place) whose save of next over old stopped after
// 'written' bytes as if its program had died there: the file is cut and the journal stays.
void cutSave(const QString& file, const QByteArray& old, const QByteArray& next, qint64 written)
{
    ASSERT_TRUE(writeFile(file, old));
    ASSERT_EQ(::link(native(file).constData(), native(file + QStringLiteral(".link")).constData()), 0);
    FileSave::injectInPlaceFault(written, true);
    QString message;
    EXPECT_FALSE(FileSave::replaceContents(file, next, &message));
    ASSERT_TRUE(QFile::exists(journalOf(file)));
}

// A journal as earlier versions wrote it: "SORVIXJ1", device, inode, old and new size (64-bit
// little-endian), the SHA-256 of the new bytes, the old bytes, and the SHA-256 of all before.
QByteArray earlierJournal(const struct stat& st, const QByteArray& old, const QByteArray& next)
{
    QByteArray j("SORVIXJ1");
    for (const quint64 v : {quint64(st.st_dev), quint64(st.st_ino), quint64(old.size()), quint64(next.size())}) {
        char b[8];
        qToLittleEndian(v, b);
        j.append(b, 8);
    }
    j += QCryptographicHash::hash(next, QCryptographicHash::Sha256);
    j += old;
    j += QCryptographicHash::hash(j, QCryptographicHash::Sha256);
    return j;
}

}  // namespace

// A journal mends only the very file state its save left. Where the file has changed since (a
// backup copied over it, a newer version saved through a name in another folder) or is another
// file that got the same inode, the journal is refused: the file and the journal stay as they are
// and the reason names the journal.
TEST(FileSave, AJournalMendsOnlyTheFileStateItWasMadeFor)
{
    const QByteArray old = version('o', 50000);
    const QByteArray next = version('n', 20000);
    enum Change { None, BackupCopiedOver, NewerSavedThroughAnotherFolder, InodeReused };
    for (const Change change : {None, BackupCopiedOver, NewerSavedThroughAnotherFolder, InodeReused}) {
        SCOPED_TRACE(int(change));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("flow.svx"));
        cutSave(file, old, next, 10000);
        const QString journal = journalOf(file);
        const QByteArray journalBytes = bytesOf(journal);
        QByteArray expected = old;
        if (change == BackupCopiedOver) {
            expected = version('b', 30000);
            ASSERT_TRUE(writeFile(file, expected));  // as cp does: the same inode, other bytes
        } else if (change == NewerSavedThroughAnotherFolder) {
            const QString other = dir.filePath(QStringLiteral("sub/flow.svx"));
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
            ASSERT_EQ(::link(native(file).constData(), native(other).constData()), 0);
            expected = version('w', 40000);
            QString message;
            ASSERT_TRUE(FileSave::replaceContents(other, expected, &message)) << message.toStdString();
        } else if (change == InodeReused) {
            const ino_t inode = statOf(file).st_ino;
            ASSERT_TRUE(QFile::remove(file) && QFile::remove(file + QStringLiteral(".link")));
            expected = QByteArray("object IVRVar\r\nend\r\nobject IVRBegin\r\nend\r\nobject IVREnd\r\nend\r\n");
            bool reused = false;  // the file system hands the freed inode out again, sooner or later
            for (int i = 0; i < 300 && !reused; ++i) {
                const QString candidate = dir.filePath(QStringLiteral("new%1.svx").arg(i));
                ASSERT_TRUE(writeFile(candidate, expected));
                reused = statOf(candidate).st_ino == inode && QFile::rename(candidate, file);
            }
            if (!reused) {
                std::fprintf(stderr, "the file system gave the inode to no new file; that case was not tried\n");
                continue;
            }
        }
        QString error;
        const bool mended = FileSave::recover(file, &error);
        EXPECT_TRUE(bytesOf(file) == expected);
        if (change == None) {
            EXPECT_TRUE(mended) << error.toStdString();
            EXPECT_FALSE(QFile::exists(journal));
            continue;
        }
        EXPECT_FALSE(mended);
        EXPECT_TRUE(error.contains(journal) && error.contains("both were left as they are")) << error.toStdString();
        EXPECT_TRUE(bytesOf(journal) == journalBytes);
    }
}

// A saver killed while its journal is there leaves the journal behind. A backup copied over the
// file afterwards is never reverted by it: the journal is refused until a person removes it.
TEST(FileSave, AKilledSavesJournalNeverRevertsAFileCopiedOverSince)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    const QString other = dir.filePath(QStringLiteral("other.svx"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a")), version('a', 3 * 1024 * 1024)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("b")), version('n', 2 * 1024 * 1024 + 123)));
    ASSERT_TRUE(writeFile(file, "first"));
    ASSERT_EQ(::link(native(file).constData(), native(other).constData()), 0);
    const QString journal = journalOf(file);

    int left = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QProcess saver;
        saver.start(
            QStringLiteral(SORVIX_TEST_HELPER),
            {QStringLiteral("save-loop"), file, dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))});
        ASSERT_TRUE(saver.waitForStarted(10000));
        ASSERT_TRUE(saver.waitForReadyRead(10000));
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(journal) && !deadline.hasExpired()) {
        }
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(10000));
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << saver.readAllStandardError().constData();

        const QByteArray backup = version('k', 1024 * 1024 + round);  // no version the saver wrote
        ASSERT_TRUE(writeFile(file, backup));                         // as cp does
        QString error;
        const bool mended = FileSave::recover(other, &error);
        EXPECT_TRUE(bytesOf(file) == backup);
        if (!QFile::exists(journal)) continue;  // the save had ended before the kill
        ++left;
        EXPECT_FALSE(mended);
        EXPECT_TRUE(error.contains(journal)) << error.toStdString();
        ASSERT_TRUE(QFile::remove(journal));
    }
    EXPECT_GT(left, 0) << "no saver was killed while its journal was there";
}

// A journal is named only once it is whole, so one that fails its own check was changed since;
// an earlier version's journal holds too little to check a cut file against. Either way the file
// may be torn: both are left for a person to look at, and the reason says so. An earlier
// version's journal whose save never touched the file just goes.
TEST(FileSave, ADamagedOrUncheckableJournalIsRefusedAndSaysTheFileMayBeTorn)
{
    const QByteArray old = version('o', 50000);
    const QByteArray next = version('n', 20000);
    const QByteArray torn = next.left(8192) + old.mid(8192);
    enum Journal { ByteChanged, CutShort, EarlierOverATornFile, EarlierOverAnUntouchedFile };
    for (const Journal kind : {ByteChanged, CutShort, EarlierOverATornFile, EarlierOverAnUntouchedFile}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("flow.svx"));
        QString journal;
        if (kind == ByteChanged || kind == CutShort) {
            cutSave(file, old, next, 8192);
            journal = journalOf(file);
            QByteArray bytes = bytesOf(journal);
            if (kind == ByteChanged)
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
            else
                bytes.chop(7);
            ASSERT_TRUE(writeFile(journal, bytes));
        } else {
            ASSERT_TRUE(writeFile(file, kind == EarlierOverATornFile ? torn : old));
            journal = journalOf(file);
            ASSERT_TRUE(writeFile(journal, earlierJournal(statOf(file), old, next)));
            ASSERT_EQ(::chmod(native(journal).constData(), 0600), 0);
        }
        const QByteArray fileBefore = bytesOf(file);
        const QByteArray journalBefore = bytesOf(journal);
        QString english, chinese;
        const bool mended = FileSave::recover(file, &english);
        EXPECT_TRUE(bytesOf(file) == fileBefore);
        if (kind == EarlierOverAnUntouchedFile) {
            EXPECT_TRUE(mended) << english.toStdString();
            EXPECT_FALSE(QFile::exists(journal));
            continue;
        }
        EXPECT_FALSE(mended);
        EXPECT_FALSE(FileSave::recover(file, &chinese, true));
        EXPECT_TRUE(english.contains(journal) && english.contains("the file may be torn")) << english.toStdString();
        EXPECT_TRUE(chinese.contains(journal) && chinese.contains(QString::fromUtf8("文件可能不完整")))
            << chinese.toStdString();
        EXPECT_TRUE(bytesOf(journal) == journalBefore);
        EXPECT_TRUE(bytesOf(file) == fileBefore);
    }
}

// The journal holds the old bytes: it is made by the saver alone, readable by it alone, and never
// through a name another user made. In a sticky folder that anyone may write, whatever another
// user put at the journal's name stays as it was (and gets no byte of the flow); the save fails
// and says what is in the way.
TEST(FileSave, AJournalIsNeverMadeThroughAnotherUsersName)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const QByteArray old = version('o', 50000);
    const QByteArray next = version('n', 20000);
    enum Planted { File, Folder, SymbolicLink };
    for (const Planted planted : {File, Folder, SymbolicLink}) {
        SCOPED_TRACE(int(planted));
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(native(dir.path()).constData(), 01777), 0);
        const QString file = dir.filePath(QStringLiteral("flow.svx"));
        ASSERT_TRUE(writeFile(file, old));
        ASSERT_EQ(::chmod(native(file).constData(), 0600), 0);
        ASSERT_EQ(::link(native(file).constData(), native(dir.filePath(QStringLiteral("other.svx"))).constData()), 0);
        const QString journal = journalOf(file);
        const QString aside = dir.filePath(QStringLiteral("aside"));
        const QString made = withoutPrivileges([&] {
            const QByteArray name = native(journal);
            bool ok = false;
            if (planted == File) {
                const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY, 0666);
                ok = fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
            } else if (planted == Folder) {
                ok = ::mkdir(name.constData(), 0777) == 0;
            } else {
                const int fd = ::open(native(aside).constData(), O_CREAT | O_EXCL | O_WRONLY, 0666);
                ok = fd >= 0 && ::close(fd) == 0 && ::symlink(native(aside).constData(), name.constData()) == 0;
            }
            return ok ? QStringLiteral("made") : QStringLiteral("not made");
        });
        ASSERT_EQ(made, "made");

        QString error, chinese;
        EXPECT_FALSE(FileSave::replaceContents(file, next, &error));
        EXPECT_TRUE(error.contains(journal)) << error.toStdString();
        EXPECT_FALSE(FileSave::replaceContents(file, next, &chinese, true));
        EXPECT_TRUE(chinese.contains(journal) && chinese.contains(QString::fromUtf8("无法建立保存日志")))
            << chinese.toStdString();
        EXPECT_TRUE(bytesOf(file) == old);
        const struct stat st = statOf(journal);
        EXPECT_EQ(st.st_uid, 65534u);
        if (planted == File) {
            EXPECT_EQ(st.st_size, 0);
        }
        if (planted == Folder) {
            EXPECT_TRUE(QDir(journal).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
        if (planted == SymbolicLink) {
            EXPECT_EQ(statOf(aside).st_size, 0);
        }
    }

    // Whatever the creation mask, the journal a dead save left is the saver's alone.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    const mode_t mask = ::umask(0);
    cutSave(file, old, next, 100);
    ::umask(mask);
    const struct stat st = statOf(journalOf(file));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Where the file's folder takes no new file, the journal goes to a folder of the user's own in the
// temporary folder. When another user has put something at that folder's name, the save fails and
// names it.
TEST(FileSave, ATakenJournalFolderIsNamed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const QByteArray old = version('o', 50000);
    const QByteArray next = version('n', 20000);
    enum Squat { Nothing, FolderOfAnotherUser, FolderOpenToAll, SymbolicLink };
    for (const Squat squat : {Nothing, FolderOfAnotherUser, FolderOpenToAll, SymbolicLink}) {
        SCOPED_TRACE(int(squat));
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
        const QString temp = dir.filePath(QStringLiteral("tmp"));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkdir(temp) && QDir().mkdir(locked));
        ASSERT_EQ(::chmod(native(temp).constData(), 01777), 0);
        const QString file = locked + QStringLiteral("/flow.svx");
        ASSERT_TRUE(writeFile(file, old));
        ASSERT_EQ(::chmod(native(file).constData(), 0666), 0);
        ASSERT_EQ(::chmod(native(locked).constData(), 0555), 0);
        const QString journals = temp + QStringLiteral("/sorvix-journals-65534");
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if (squat == FolderOfAnotherUser) {
            ASSERT_TRUE(QDir().mkdir(journals));
        }
        if (squat == FolderOpenToAll) {
            ASSERT_TRUE(QDir().mkdir(journals));
            ASSERT_EQ(::chown(native(journals).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(native(journals).constData(), 0777), 0);
        }
        if (squat == SymbolicLink) {
            ASSERT_TRUE(QDir().mkdir(elsewhere));
            ASSERT_EQ(::chown(native(elsewhere).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(native(elsewhere).constData(), 0700), 0);
            ASSERT_EQ(::symlink(native(elsewhere).constData(), native(journals).constData()), 0);
        }
        const QString answer = withoutPrivileges([&] {
            ::setenv("TMPDIR", native(temp).constData(), 1);
            QString error;
            return FileSave::replaceContents(file, next, &error) ? QStringLiteral("saved") : error;
        });
        ::chmod(native(locked).constData(), 0755);
        if (squat == Nothing) {
            EXPECT_EQ(answer, "saved");
            EXPECT_TRUE(bytesOf(file) == next);
            continue;
        }
        EXPECT_TRUE(answer.contains(journals)) << answer.toStdString();
        EXPECT_TRUE(bytesOf(file) == old);
        if (squat == SymbolicLink) {
            EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
    }
}

// A save writes a new file and renames it over the target once it is whole. Should a pipe take
// the target's place meanwhile, the save fails and the pipe stays: what the rename would replace
// is checked, not the name some time before.
TEST(FileSave, ASaveNeverReplacesAPipePutInItsPlaceMeanwhile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    const QByteArray big = version('b', 24 * 1024 * 1024);
    int refused = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(file);
        ASSERT_TRUE(writeFile(file, QByteArray("old")));
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        ASSERT_EQ(::mkfifo(native(pipe).constData(), 0600), 0);
        std::atomic<bool> done{false};
        bool saved = false;
        QString error;
        std::thread saver([&] {
            saved = FileSave::replaceContents(file, big, &error);
            done = true;
        });
        // Once the new file is being written, the pipe takes the target's place.
        const QDeadlineTimer deadline(20000);
        while (!done && testfiles::unnamedFilesOpenIn(::getpid(), dir.path()) == 0 && !deadline.hasExpired()) {
        }
        ASSERT_EQ(::rename(native(pipe).constData(), native(file).constData()), 0);
        saver.join();
        EXPECT_TRUE(S_ISFIFO(statOf(file).st_mode));
        if (!saved) {
            ++refused;
            EXPECT_TRUE(error.contains(file) && error.contains("not a regular file")) << error.toStdString();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList({"flow.svx"}));
    }
    EXPECT_GT(refused, 0) << "the pipe never came before the rename";
}

// A wave file being recorded is refused in the same way when a pipe takes its place.
TEST(FileSave, ARecordingNeverReplacesAPipePutInItsPlaceMeanwhile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("message.wav"));
    ASSERT_TRUE(writeFile(file, emptyWaveFileBytes()));
    WaveWriter writer(file, WaveFormat::telephone());
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write(QByteArray(16000, 1)));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(native(pipe).constData(), 0600), 0);
    ASSERT_EQ(::rename(native(pipe).constData(), native(file).constData()), 0);
    QString error;
    EXPECT_FALSE(writer.commit(&error));
    EXPECT_TRUE(error.contains(file) && error.contains("not a regular file")) << error.toStdString();
    EXPECT_TRUE(S_ISFIFO(statOf(file).st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"message.wav"}));
}

// A file saved by root keeps its owner, group and mode, set-user-ID and set-group-ID bits too
// (its owner stays the same, so chmod would let them stay); a wave file recorded over one as well.
TEST(FileSave, ASaveAsRootKeepsTheFilesOwnerGroupAndMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const struct {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {{65534, 65534, 0444}, {0, 0, 0400},     {65534, 65534, 04755}, {65534, 65534, 02775},
                 {0, 65534, 0640},     {65534, 0, 0600}, {65534, 65534, 01644}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
        for (const bool wave : {false, true}) {
            const QString file = dir.filePath(wave ? QStringLiteral("message.wav") : QStringLiteral("flow.svx"));
            QFile::remove(file);
            ASSERT_TRUE(writeFile(file, wave ? emptyWaveFileBytes() : QByteArray("old")));
            ASSERT_EQ(::chown(native(file).constData(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(native(file).constData(), c.mode), 0);
            QString error;
            if (wave)
                EXPECT_TRUE(writeWaveFile(file, WaveFormat::telephone(), QByteArray(800, 2), &error))
                    << error.toStdString();
            else
                EXPECT_TRUE(FileSave::replaceContents(file, "new", &error)) << error.toStdString();
            const struct stat st = statOf(file);
            EXPECT_EQ(st.st_uid, c.uid);
            EXPECT_EQ(st.st_gid, c.gid);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            if (!wave) {
                EXPECT_EQ(bytesOf(file), "new");
            }
        }
    }
}

// Someone else's file that the user may write, in a folder the user may write, keeps its owner
// too: it is written in place, since a new file would be the saver's.
TEST(FileSave, AnotherUsersFileIsSavedInPlaceAndKeepsItsOwner)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0777), 0);
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    ASSERT_TRUE(writeFile(file, version('o', 5000)));
    ASSERT_EQ(::chmod(native(file).constData(), 0666), 0);
    const ino_t inode = statOf(file).st_ino;
    const QString answer = withoutPrivileges([&] {
        QString error;
        return FileSave::replaceContents(file, version('n', 3000), &error) ? QStringLiteral("saved") : error;
    });
    EXPECT_EQ(answer, "saved");
    EXPECT_TRUE(bytesOf(file) == version('n', 3000));
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"flow.svx"}));
}

// A folder that the user may write but not list still takes the new file: the file is replaced,
// not written in place.
TEST(FileSave, AFolderThatMayBeWrittenButNotReadTakesTheNewFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
    const QString dropBox = dir.filePath(QStringLiteral("drop"));
    ASSERT_TRUE(QDir().mkdir(dropBox));
    const QString file = dropBox + QStringLiteral("/flow.svx");
    ASSERT_TRUE(writeFile(file, "old"));
    ASSERT_EQ(::chown(native(file).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(native(dropBox).constData(), 0333), 0);
    const ino_t inode = statOf(file).st_ino;
    const QString answer = withoutPrivileges([&] {
        QString error;
        return FileSave::replaceContents(file, "new", &error) ? QStringLiteral("saved") : error;
    });
    EXPECT_EQ(answer, "saved");
    EXPECT_EQ(bytesOf(file), "new");
    EXPECT_NE(statOf(file).st_ino, inode);
    EXPECT_EQ(statOf(file).st_uid, 65534u);
    ASSERT_EQ(::chmod(native(dropBox).constData(), 0755), 0);
    EXPECT_EQ(QDir(dropBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"flow.svx"}));
}

// On a file system without unnamed files and without renames that exchange two names or refuse
// to replace one, the new files and journals have names of their own while they are written:
// saves, recordings and journals still work, and leave no stray name behind.
TEST(FileSave, OnAPlainFileSystemSavesAndJournalsStillWork)
{
    struct Plain {
        Plain() { FileSave::imitatePlainFileSystem(true); }
        ~Plain() { FileSave::imitatePlainFileSystem(false); }
    } plain;
    const auto entries = [](const QTemporaryDir& dir) {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flow.svx"));
    QString error;
    ASSERT_TRUE(FileSave::replaceContents(file, "first", &error)) << error.toStdString();
    ASSERT_EQ(::chmod(native(file).constData(), 0640), 0);
    ASSERT_TRUE(FileSave::replaceContents(file, "second", &error)) << error.toStdString();
    EXPECT_EQ(bytesOf(file), "second");
    EXPECT_EQ(statOf(file).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), QStringList({"flow.svx"}));

    // A recording given up, and one whose target became a pipe meanwhile.
    const QString wave = dir.filePath(QStringLiteral("message.wav"));
    {
        WaveWriter writer(wave, WaveFormat::telephone());
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(QByteArray(1600, 1)));
    }
    EXPECT_EQ(entries(dir), QStringList({"flow.svx"}));
    ASSERT_TRUE(writeFile(wave, emptyWaveFileBytes()));
    WaveWriter writer(wave, WaveFormat::telephone());
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write(QByteArray(1600, 1)));
    ASSERT_EQ(::unlink(native(wave).constData()), 0);
    ASSERT_EQ(::mkfifo(native(wave).constData(), 0600), 0);
    EXPECT_FALSE(writer.commit(&error));
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    EXPECT_TRUE(S_ISFIFO(statOf(wave).st_mode));
    ASSERT_EQ(::unlink(native(wave).constData()), 0);

    // The journal of a save that died, mended on the next look; then one whose name is taken.
    const QByteArray old = version('o', 50000);
    cutSave(file, old, version('n', 20000), 10000);
    EXPECT_EQ(entries(dir), QStringList({journalOf(file).section('/', -1), "flow.svx", "flow.svx.link"}));
    EXPECT_TRUE(FileSave::recover(file, &error)) << error.toStdString();
    EXPECT_TRUE(bytesOf(file) == old);
    ASSERT_TRUE(QDir(dir.path()).mkdir(journalOf(file).section('/', -1)));
    EXPECT_FALSE(FileSave::replaceContents(file, "third", &error));
    EXPECT_TRUE(error.contains(journalOf(file))) << error.toStdString();
    EXPECT_TRUE(bytesOf(file) == old);
    EXPECT_EQ(entries(dir).size(), 3);
}
