// Starting programs without a shell, each under a keeper process that collects and can end its
// whole family; the classic command-line splitting and PATH lookup.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starting programs without a shell: the command line is split into the program and its
// arguments by the classic Windows rules, the program is looked up on PATH and started directly,
// so no character of the command line (';', '|', '$', '>' ...) has a meaning of its own.
//
// The child gets the caller's environment and current folder, standard input, output and error
// on /dev/null (what a program writes is discarded, never mixed into the caller's output), and no
// other open file. It leads a process group of its own, so a stop signal typed at the terminal
// reaches the caller alone, which ends its programs in order.
//
// Each program is started by a keeper of its own: a small process of the caller's (a forked copy,
// named "sorvix-keeper") that makes itself the subreaper of what it starts before it starts the
// program. Whatever the program starts therefore stays below the keeper from its first moment,
// also a process that makes a group or a session of its own and whose parent ends at once: it is
// handed to the keeper, never to the system's first process. The keeper collects every one of
// them, so no zombie is left, and it ends once nothing of the family is left; the caller collects
// the keepers in the background and never blocks on them, nor does it ever wait for a child it
// did not start this way.
//
// Ending a program (a time-out with the kill asked for, endLeftRunning) ends exactly its family:
// every process below its keeper, each signalled through a pidfd opened while it is still the
// process that was listed, never a process group (a program can join a group it does not own).
// When the caller ends in any way, even killed, its keepers kill their families.
//
// What still escapes: a process started through another service (a job scheduler, a service
// manager), a keeper killed with SIGKILL (its family is left to the system's first process), and
// on a system that refuses the subreaper, what is orphaned. A program that runs as another user
// (setuid) is ended only when the caller may signal it.
//
// Thread-safe; needs no event loop.
namespace Process {

// Splits a command line as the classic Windows parser does:
//   - the program name (first item) ends at the next blank, or, when it begins with a double
//     quote, at the next double quote; backslashes mean nothing in it;
//   - the arguments are separated by blanks (spaces, tabs) outside double quotes;
//   - 2n backslashes before a double quote give n backslashes and the quote opens or closes a
//     quoted part; 2n+1 backslashes before a double quote give n backslashes and a literal quote;
//     backslashes before anything else are literal;
//   - inside a quoted part, two double quotes give one literal quote and end the quoted part;
//   - "" alone is an empty argument.
QStringList splitCommandLine(const QString& commandLine);

// The file that starting 'program' runs: a name holding '/' as it is, else the first executable
// file of that name in the folders of PATH. Empty when there is none; *error (when given) is
// then ENOENT, or EACCES when a file of that name was found that is not executable.
QString findProgram(const QString& program, int* error = nullptr);

struct Result {
    enum class Status {
        FailedToStart,  // errorText says why
        Started,        // no wait asked for; the program runs on by itself
        Finished,       // the program ended within the time-out; exitCode holds its code
        TimedOut,       // the time-out ran out; killed tells whether the program was ended
        Stopped,        // the stop predicate became true while waiting; the program runs on
    };
    Status status = Status::FailedToStart;
    qint64 pid = -1;
    // Finished: the exit code, or 128 + the signal number when a signal ended the program;
    // -1 when its keeper was lost (killed) before it could say.
    int exitCode = -1;
    bool killed = false;
    // FailedToStart: the system's text for the error in the language asked for; empty when the
    // system has none (the caller then supplies its general failure text).
    QString errorText;
    int error = 0;  // FailedToStart: the errno value
};

// Starts the command line and waits up to timeoutMs milliseconds for the program to end
// (0: no wait), polling stopRequested (when set) every few milliseconds; when the time runs out
// and killOnTimeout is set, the program and what it started are killed (SIGKILL) and the program
// is collected. Fails to start (errno in the result) also when no keeper can be made.
Result run(const QString& commandLine, qint64 timeoutMs, bool killOnTimeout, const std::function<bool()>& stopRequested,
           bool chinese);

// Ends every program that was left running (no wait, a time-out without kill, a stop) with
// everything it started: the terminate signal to each of its processes, the kill signal to what
// is still there after graceMs milliseconds, and waits (up to a second more) until they are
// collected, so none is left behind when the caller exits. Returns the number of programs that
// still had something running.
int endLeftRunning(int graceMs = 2000);

}  // namespace Process
