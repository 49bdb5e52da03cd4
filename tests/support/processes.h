// Test helpers for watching other processes: bounded waits, process ids from files, caught
// signals, a user of its own and thread limits.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Other processes as tests watch them: programs that write their process ids into files, and
// waits for them to end with a deadline.
namespace testprocesses {

// Polls the condition until it holds or ms milliseconds have passed.
inline bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

// The process id written in the file, -1 while there is none.
inline qint64 readPid(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

// The fields of /proc/PID/stat after the name in parentheses: the state, the parent, the
// process group ...; empty when there is no such process. `pid` is a number or an entry of /proc.
inline QList<QByteArray> statFields(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return {};
    return text.mid(close + 2).split(' ');
}

inline QList<QByteArray> statFields(qint64 pid)
{
    return statFields(QString::number(pid));
}

// The state letter of the process ('R', 'S', 'Z' ...), or 0 when there is no such process.
inline char processState(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields[0].isEmpty() ? 0 : fields[0].at(0);
}

// True when the process no longer runs (gone, or ended and only waiting to be collected).
inline bool hasEnded(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
    const char state = processState(pid);
    return state == 0 || state == 'Z';
}

// True when the process has a handler of its own for the signal (its SigCgt mask in /proc).
inline bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (signalNumber - 1)) & 1u;
    }
    return false;
}

// A user id of this test alone: no other process of the machine runs under it, so a limit on
// the number of its processes and threads counts only what the program under test makes.
inline uid_t userOfItsOwn()
{
    return uid_t(2000000000u + uint32_t(getpid()));
}

// Whether this process may start programs as userOfItsOwn(): it is root, and the system lets it
// take a user id that is not in its user list (a container may not).
inline bool mayActAsUserOfItsOwn()
{
    if (geteuid() != 0) return false;
    const uid_t uid = userOfItsOwn();
    const pid_t child = fork();
    if (child == 0) _exit(setgroups(0, nullptr) == 0 && setgid(gid_t(uid)) == 0 && setuid(uid) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Has the program start as userOfItsOwn() (needs root), allowed `threads` processes and threads
// in all. The files it needs must be open to that user.
inline void limitToThreads(QProcess& p, rlim_t threads)
{
    const uid_t uid = userOfItsOwn();
    p.setChildProcessModifier([uid, threads] {
        const rlimit limit{threads, threads};
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0 ||
            setuid(uid) != 0)
            _exit(126);
    });
}

// The process starts with its standard output and error on a pipe that nobody reads any more, as
// when its output is piped to a program that has ended.
inline void breakOutput(QProcess& p)
{
    p.setChildProcessModifier([] {
        int fds[2];
        if (::pipe(fds) != 0) _exit(126);
        ::close(fds[0]);
        if (::dup2(fds[1], STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) _exit(126);
    });
}

}  // namespace testprocesses
