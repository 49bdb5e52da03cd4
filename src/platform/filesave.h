// Whole-file saving that never leaves a half-written file: replacement through a new file beside
// the target, and in-place overwrites guarded by a journal.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <sys/types.h>

// Saving a whole file so that it survives any folder and any kind of target.
namespace FileSave {

// Makes the file hold exactly the bytes.
//
// Where the folder lets us create files, the bytes go to a new file beside the target that
// replaces it only once all of them are written (Replacement): a failure leaves the old file
// untouched. A symbolic link is followed (the link stays and its target gets the bytes) and a file
// with more than one hard link is written in place, so every name keeps meaning the same file.
// Where the folder allows no new file but the file exists and may be written, it is written in
// place too, and so is a file of another owner or group that a new file could not be given to.
// An in-place write is safe as well (overwriteInPlace): the old file comes back whole on failure.
//
// A target that is not a regular file (a device, a pipe, a folder), before the save or when the
// new file would take its place, is refused and left alone. On failure *error names the file and
// says what failed, in Chinese when asked.
bool replaceContents(const QString& fileName, const QByteArray& bytes, QString* error, bool chinese = false);

class NewFile;

// A new version of a file, written into a file without a name in the target's folder that takes
// the target's name only in commit(), and only while a regular file or nothing has that name
// then: what the rename would replace is checked as it is replaced, not the name some time before,
// so a pipe or a device put there meanwhile stays. A symbolic link is followed. The new file gets
// the target's owner, group and mode (set-user-ID and set-group-ID only while the owner and group
// are kept, as chmod would allow); ownerKept() says whether it could. Destroyed without commit(),
// it leaves the target alone and nothing behind.
class Replacement {
public:
    explicit Replacement(const QString& fileName);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool open();
    bool ownerKept() const { return ownerKept_; }
    bool write(QByteArrayView bytes);
    bool writeAt(qint64 offset, QByteArrayView bytes);
    bool commit();
    void cancel();

    // The target was no regular file: it was refused and left as it is.
    bool refused() const { return error_ < 0; }
    // Why the last step failed (the system's reason, or the refusal), without the file's name.
    QString reason(bool chinese) const;
    // The same, naming the file.
    QString errorText(bool chinese) const;

private:
    bool fail(int error);
    bool place();

    QString fileName_;
    QByteArray folderPath_;  // the target's folder and name in it, after symbolic links
    QByteArray name_;
    int folder_ = -1;
    std::unique_ptr<NewFile> file_;
    bool exists_ = false;
    bool ownerKept_ = true;
    mode_t mode_ = 0;
    int error_ = 0;  // errno of the last failure, negative for a refusal
};

// False, with *error naming the file, when the file exists and is no regular file: what a
// save through a new file would replace rather than write into.
bool mayReplace(const QString& fileName, QString* error, bool chinese = false);

// Overwrites the open regular file fd (the caller holds an exclusive flock on it) with the bytes,
// so that it ends up holding either all of them or, on any failure, all of its old bytes: the
// final size is reserved first, and the old bytes are kept in a journal (".sorvix-journal-" and
// the file's device and inode, beside the file, or in a private folder of this user where the
// file's folder takes no new file) until the new ones are all on the disk. The journal is this
// user's alone (mode 0600) and gets its name only once it is whole, never through a name that is
// already taken. A program that dies halfway leaves the journal; recover() of any name of the file
// in that folder puts the old bytes back. False with errno set on failure, and *error (when given)
// saying why, also when the journal's name or the folder of journals is taken.
bool overwriteInPlace(int fd, const QString& fileName, const QByteArray& bytes, QString* error = nullptr,
                      bool chinese = false);

// Mends a file whose in-place save was cut off (the program died): when a journal of such a save
// is there, the file gets back its old bytes (or keeps the new ones when they all arrived) and
// the journal goes. Cheap when there is none. Call before reading a file that is saved in place.
//
// The journal records the file it was made for (device, inode, time of birth) and both the old
// and the new bytes: it is applied only while every byte of the file is one that save could have
// left at its place. When the file has changed since (a backup copied over it, a newer version
// written through another name, another file that got the inode), or the journal is damaged or of
// an earlier version that cannot be checked, both are left as they are and the result is false,
// with *error naming the journal and saying why (and whether the file may be torn).
bool recover(const QString& fileName, QString* error = nullptr, bool chinese = false);

// open() with O_CLOEXEC, again after signals.
int openFile(const char* path, int flags, mode_t mode = 0);
// The whole content of the open file, from its start, whatever its position.
bool readWhole(int fd, QByteArray* content);
// Writes all the bytes to the descriptor, going on after signals and short writes. False with
// errno set when a write fails (ENOSPC when the device takes no more).
bool writeAll(int fd, QByteArrayView bytes);

// For tests: the next in-place overwrite stops after that many bytes of the new content, as on a
// full disk (dies false: the old bytes are put back) or as if the program died there (dies true:
// the file stays cut and the journal stays, for recover()).
void injectInPlaceFault(qint64 afterBytes, bool dies);
// For tests: saves work as on a file system that has no unnamed files and no renames that
// exchange two names or refuse to replace one (the named-file and plain-rename ways).
void imitatePlainFileSystem(bool plain);

}  // namespace FileSave
