// The keeper processes: forking and spawning, /proc scans of a program's family, the report
// channel between keeper and caller, waits, time-outs and kills.
#include "platform/process.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <utility>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/syserror.h"

extern char** environ;

namespace Process {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a waiting run() asks whether it should stop.
constexpr auto kPollStep = 5ms;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// ---- processes as /proc shows them ----
//
// Async-signal-safe: no allocation, no locks, only open, read and close, so a forked keeper can
// use it.

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = 0;
    unsigned long long start = 0;  // clock ticks after boot: with the pid, names one process for good
};

// "/proc/PID/stat" into buffer (at least 32 bytes).
void statPath(pid_t pid, char* buffer)
{
    char digits[16];
    int n = 0;
    unsigned long value = (unsigned long)pid;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 15);
    char* out = buffer;
    for (const char* p = "/proc/"; *p; ++p) *out++ = *p;
    while (n) *out++ = digits[--n];
    for (const char* p = "/stat"; *p; ++p) *out++ = *p;
    *out = 0;
}

bool readProcessInfo(pid_t pid, ProcessInfo& info)
{
    char path[32];
    statPath(pid, path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + size, sizeof text - 1 - size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += n;
        if (size_t(size) >= sizeof text - 1) break;
    }
    ::close(fd);
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    ssize_t i = size - 1;
    while (i >= 0 && text[i] != ')') --i;
    if (i < 0) return false;
    ++i;
    // Fields after the name: state, parent, group, session, ..., the start time is the 20th.
    long long fields[20] = {};
    char state = 0;
    for (int field = 0; field < 20; ++field) {
        while (i < size && text[i] == ' ') ++i;
        if (i >= size) return false;
        if (field == 0) {
            state = text[i];
            while (i < size && text[i] != ' ') ++i;
            continue;
        }
        bool negative = false;
        if (text[i] == '-') {
            negative = true;
            ++i;
        }
        long long value = 0;
        while (i < size && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
        fields[field] = negative ? -value : value;
    }
    info.pid = pid;
    info.state = state;
    info.parent = pid_t(fields[1]);
    info.group = pid_t(fields[2]);
    info.session = pid_t(fields[3]);
    info.start = (unsigned long long)fields[19];
    return true;
}

// ---- the keeper ----
//
// Every program is started by a keeper: a process of ours, forked for that program alone, that
// makes itself the subreaper of what it starts (PR_SET_CHILD_SUBREAPER) before it starts the
// program. So from the first moment, whatever the program starts stays below the keeper: a
// process whose parent ends is handed to the keeper, not to the system's first process, whatever
// group or session it made for itself. The keeper's descendants are exactly the program's family:
// ending the family ends them and nothing else, and the keeper collects each of them, so no zombie
// is left. The keeper ends once nothing of the family is left.
//
// The keeper and the caller talk over a socket pair: the keeper reports the start, the failure to
// start and the program's end; the caller asks it to terminate or to kill the family. When the
// caller's end closes (the caller ended, however it ended), the keeper kills the family.
//
// The keeper is a forked copy of a process that may have many threads: up to its end it uses
// system calls only (no allocation, no locks), as a signal handler would.

enum ReportKind : int32_t { kStarted = 1, kFailed = 2, kEnded = 3 };
struct Report {
    int32_t kind = 0;
    int32_t value = 0;  // kStarted: the program's pid; kFailed: errno; kEnded: the wait status
};
constexpr char kTerminate = 'T';  // the terminate signal to every process of the family, once
constexpr char kKill = 'K';       // the kill signal to every process of the family, until none is left

// What the keeper needs to start the program, made before the fork.
struct Spawn {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

void report(int channel, ReportKind kind, int32_t value)
{
    const Report r{kind, value};
    while (::send(channel, &r, sizeof r, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Closes every descriptor from 3 on but keep.
void closeAllBut(int keep)
{
    auto closeRange = [](unsigned first, unsigned last) {
        if (first > last) return;
        if (::syscall(SYS_close_range, first, last, 0) == 0) return;
        struct rlimit limit = {};
        const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                 ? unsigned(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                                 : 1u << 16;
        for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(int(fd));
    };
    closeRange(3, unsigned(keep) - 1);
    closeRange(unsigned(keep) + 1, ~0u);
}

// The processes of the system as one look at /proc finds them, kept in memory of the keeper's
// own (mapped, never allocated).
class ProcessList {
public:
    ~ProcessList()
    {
        if (entries_ != fallback_) ::munmap(entries_, capacity_ * sizeof(Entry));
    }

    struct Entry {
        ProcessInfo info;
        bool member = false;
    };

    // Reads /proc afresh; false when it cannot be read.
    bool scan()
    {
        size_ = 0;
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return false;
        alignas(8) char buffer[8192];
        for (;;) {
            const ssize_t n = ::getdents64(proc, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                pid_t pid = 0;
                const char* c = entry->d_name;
                for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
                Entry e;
                if (*c || pid <= 0 || !readProcessInfo(pid, e.info) || !add(e)) continue;
            }
        }
        ::close(proc);
        std::sort(entries_, entries_ + size_, [](const Entry& a, const Entry& b) { return a.info.pid < b.info.pid; });
        return true;
    }

    // Marks the descendants of `root`; returns how many there are.
    size_t markDescendantsOf(pid_t root)
    {
        size_t count = 0;
        for (bool more = true; more;) {
            more = false;
            for (Entry* e = entries_; e != entries_ + size_; ++e) {
                if (e->member) continue;
                const Entry* parent = find(e->info.parent);
                if (e->info.parent == root || (parent && parent->member)) {
                    e->member = true;
                    more = true;
                    ++count;
                }
            }
        }
        return count;
    }

    const Entry* begin() const { return entries_; }
    const Entry* end() const { return entries_ + size_; }

private:
    const Entry* find(pid_t pid) const
    {
        const Entry* it =
            std::lower_bound(entries_, entries_ + size_, pid, [](const Entry& e, pid_t p) { return e.info.pid < p; });
        return it != entries_ + size_ && it->info.pid == pid ? it : nullptr;
    }

    bool add(const Entry& e)
    {
        if (size_ == capacity_ && !grow())
            return false;  // out of memory: this look misses some; the next one finds them
        entries_[size_++] = e;
        return true;
    }

    bool grow()
    {
        const size_t capacity = capacity_ * 2;
        void* memory =
            ::mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return false;
        auto* entries = static_cast<Entry*>(memory);
        std::copy(entries_, entries_ + size_, entries);
        if (entries_ != fallback_) ::munmap(entries_, capacity_ * sizeof(Entry));
        entries_ = entries;
        capacity_ = capacity;
        return true;
    }

    static constexpr size_t kFallback = 256;
    Entry fallback_[kFallback];
    Entry* entries_ = fallback_;
    size_t size_ = 0;
    size_t capacity_ = kFallback;
};

// Sends the signal to the process listed, and to no other: through a pidfd opened while the
// process still has the start time the list read, so a pid that was reused in between is left
// alone. Returns whether it was sent.
bool signalListed(const ProcessInfo& listed, int signalNumber)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, listed.pid, 0));
    if (pidfd < 0 && errno != ENOSYS) return false;  // gone
    ProcessInfo now;
    const bool same = readProcessInfo(listed.pid, now) && now.start == listed.start;
    bool sent = false;
    if (same)
        sent = pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0) == 0
                          : ::kill(listed.pid, signalNumber) == 0;
    if (pidfd >= 0) ::close(pidfd);
    return sent;
}

// The signal to every process below the keeper that has not ended; returns how many there were.
// Without /proc to list them, to the program alone (while it is the keeper's uncollected child,
// its pid is its own).
size_t signalFamily(ProcessList& list, int signalNumber, pid_t program)
{
    if (!list.scan()) {
        if (program > 0) ::kill(program, signalNumber);
        return program > 0 ? 1 : 0;
    }
    list.markDescendantsOf(::getpid());
    size_t count = 0;
    for (const ProcessList::Entry& e : list) {
        if (!e.member || e.info.state == 'Z' || e.info.state == 'X') continue;
        ++count;
        signalListed(e.info, signalNumber);
    }
    return count;
}

// Starts the program as the keeper's child, leading a process group of its own, with the
// standard three on /dev/null (the keeper's), no other descriptor (the keeper's own close on
// exec), default signal handling and no blocked signal. Through posix_spawn, which shares the
// keeper's memory until the exec instead of copying it. Returns its pid, or -1 with *error set.
pid_t startProgram(const Spawn& spawn, int* error)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    sigdelset(&signalSet, SIGKILL);
    sigdelset(&signalSet, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, spawn.path, nullptr, &attributes, spawn.argv, spawn.envp);
    posix_spawnattr_destroy(&attributes);
    if (rc == 0) return pid;
    *error = rc;
    return -1;
}

[[noreturn]] void keeperMain(int channel, const Spawn& spawn)
{
    // Signals: what a terminal or a stop of the caller's group sends is the caller's to deal
    // with; it ends the family in order. The end of a child is read from a signalfd.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) ::signal(s, SIG_IGN);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &childEnded, nullptr);
    ::prctl(PR_SET_NAME, "sorvix-keeper", 0, 0, 0);
    // Nothing of the caller's stays open here: no file, no socket, not its output.
    closeAllBut(channel);
    const int null = ::open("/dev/null", O_RDWR);  // inherited by the program where it lands on 0-2
    for (int fd = 0; fd < 3; ++fd)
        if (null >= 0 && null != fd) ::dup3(null, fd, 0);
    if (null > 2) ::close(null);
    const int childSignals = ::signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);

    // Without the subreaper (a system that refuses it), what the program leaves is lost to the
    // system's first process, as with any other parent.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    int error = 0;
    const pid_t program = startProgram(spawn, &error);
    if (program < 0) {
        report(channel, kFailed, error);
        ::_exit(0);
    }
    report(channel, kStarted, program);

    ProcessList list;
    bool programRuns = true;
    bool commandsOpen = true;
    bool killing = false;
    // Between two kill rounds: short at first (what a dying process started in its last moment),
    // longer while something cannot be ended (stuck in the kernel, or another user's).
    int killEvery = 2;
    for (;;) {
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended == program) {
                report(channel, kEnded, status);
                programRuns = false;
            }
            if (ended > 0) continue;
            if (ended < 0 && errno == EINTR) continue;
            if (ended < 0) ::_exit(0);  // nothing of the family is left
            break;
        }
        int timeout = childSignals < 0 ? 20 : -1;
        if (killing) {
            signalFamily(list, SIGKILL, programRuns ? program : -1);
            timeout = killEvery;
            killEvery = std::min(killEvery * 2, 500);
        }
        pollfd watch[2] = {{commandsOpen ? channel : -1, POLLIN, 0}, {childSignals, POLLIN, 0}};
        if (::poll(watch, 2, timeout) <= 0) continue;
        if (watch[1].revents) {
            signalfd_siginfo info;
            while (::read(childSignals, &info, sizeof info) > 0) {
            }
        }
        if (watch[0].revents) {
            char command = 0;
            const ssize_t n = ::recv(channel, &command, 1, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                commandsOpen = false;  // the caller has gone: nothing of its programs outlives it
                killing = true;
            } else if (command == kKill) {
                killing = true;
            } else if (command == kTerminate) {
                signalFamily(list, SIGTERM, programRuns ? program : -1);
            }
        }
    }
}

// ---- the caller's side ----

// One program with its keeper.
struct Family {
    pid_t keeper = -1;  // our child
    int channel = -1;   // our end of the socket pair
    pid_t program = -1;
    bool programEnded = false;
    int programStatus = 0;
    bool keeperCollected = false;
    bool handedOver = false;  // run() no longer waits for it
};

// A socket pair whose descriptors are above the standard three, so the keeper can put /dev/null
// there without closing its own.
bool openChannel(int ends[2])
{
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (ends[i] > 2) continue;
        const int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        ::close(ends[i]);
        ends[i] = moved;
    }
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) ::close(ends[i]);
    return false;
}

// Reads the keeper's reports that have come, waiting up to waitMs for the first; false when the
// keeper has gone without saying more.
bool readReports(Family& family, int waitMs)
{
    if (family.channel < 0) return false;
    pollfd watch{family.channel, POLLIN, 0};
    if (waitMs > 0 && ::poll(&watch, 1, waitMs) <= 0) return true;
    for (;;) {
        Report r;
        const ssize_t n = ::recv(family.channel, &r, sizeof r, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN;
        if (n == 0) return false;
        if (n != sizeof r) continue;
        if (r.kind == kStarted) {
            family.program = pid_t(r.value);
        } else if (r.kind == kEnded) {
            family.programEnded = true;
            family.programStatus = r.value;
        } else if (r.kind == kFailed) {
            family.programStatus = r.value;
        }
    }
}

bool command(const Family& family, char c)
{
    if (family.channel < 0) return false;
    ssize_t n;
    while ((n = ::send(family.channel, &c, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

// Collects the keeper once it has ended (the family with it). True when it has.
bool collectKeeper(Family& family)
{
    if (family.keeperCollected) return true;
    pid_t rc;
    while ((rc = ::waitpid(family.keeper, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (rc == 0) return false;
    readReports(family, 0);
    family.keeperCollected = true;
    ::close(family.channel);
    family.channel = -1;
    return true;
}

// Keeps the families of the programs and collects their keepers once they end.
class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }

    // Starts the program through a keeper. Null with *error set when it could not be started;
    // it may throw std::bad_alloc before anything was started.
    std::shared_ptr<Family> start(const Spawn& spawn, int* error)
    {
        // In the list before the fork, so nothing that can fail is left for after it; the reaper
        // leaves it alone until run() hands it over.
        auto family = std::make_shared<Family>();
        {
            std::lock_guard lock(mutex_);
            collectEnded();
            families_.push_back(family);
        }
        if (!startKeeper(*family, spawn, error)) {
            std::lock_guard lock(mutex_);
            std::erase(families_, family);
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        startThread();
        wake_.notify_one();
        return family;
    }

    // run() no longer waits for the program: the reaper collects its keeper once the family ends.
    void handOver(const std::shared_ptr<Family>& family)
    {
        std::lock_guard lock(mutex_);
        family->handedOver = true;
        wake_.notify_one();
    }

    // Ends every family handed over: the terminate signal to each of its processes, the kill
    // signal to what is still there after the grace time. Returns how many families had something
    // running.
    int endAll(std::chrono::milliseconds grace)
    {
        std::vector<std::shared_ptr<Family>> left;
        {
            std::lock_guard lock(mutex_);
            collectEnded();
            for (const std::shared_ptr<Family>& family : families_)
                if (family->handedOver) left.push_back(family);
        }
        tell(left, kTerminate);
        waitForKeepers(left, grace);
        tell(left, kKill);
        // Killed processes end at once unless stuck in the kernel; then the reaper's loop takes
        // what is left.
        waitForKeepers(left, 1s);
        return int(left.size());
    }

    ~Reaper()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    Reaper() = default;

    // Forks the keeper and reads its first report: the program started, or why not.
    static bool startKeeper(Family& family, const Spawn& spawn, int* error)
    {
        int ends[2];
        if (!openChannel(ends)) {
            *error = errno;
            return false;
        }
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            ::close(ends[0]);
            keeperMain(ends[1], spawn);
        }
        const int forkError = errno;
        ::close(ends[1]);
        if (keeper < 0) {
            ::close(ends[0]);
            *error = forkError;
            return false;
        }
        family.keeper = keeper;
        family.channel = ends[0];
        while (family.program < 0 && family.programStatus == 0 && readReports(family, 1000)) {
        }
        if (family.program >= 0) return true;
        *error = family.programStatus ? family.programStatus : EAGAIN;
        while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(family.channel);
        family.channel = -1;
        return false;
    }

    // Collects the keepers of the handed-over families that have ended; the mutex is held.
    void collectEnded()
    {
        for (const std::shared_ptr<Family>& family : families_)
            if (family->handedOver) collectKeeper(*family);
        std::erase_if(families_, [](const std::shared_ptr<Family>& f) { return f->handedOver && f->keeperCollected; });
    }

    // The command to every keeper of these still there. Under the mutex, so a channel is never
    // closed (and its descriptor reused) in between.
    void tell(const std::vector<std::shared_ptr<Family>>& families, char c)
    {
        std::lock_guard lock(mutex_);
        for (const std::shared_ptr<Family>& family : families)
            if (!family->keeperCollected) command(*family, c);
    }

    void waitForKeepers(const std::vector<std::shared_ptr<Family>>& families, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            bool left = false;
            {
                std::lock_guard lock(mutex_);
                for (const std::shared_ptr<Family>& family : families) left = !collectKeeper(*family) || left;
                collectEnded();
            }
            if (!left || Clock::now() >= deadline) return;
            std::this_thread::sleep_for(2ms);
        }
    }

    // The mutex is held. Without a thread (none can be made now) the families are collected at
    // the next start and at the end.
    void startThread()
    {
        if (thread_.joinable()) return;
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
        }
    }

    // Allocates nothing: it keeps running when memory runs out.
    void loop() noexcept
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            collectEnded();
            if (families_.empty())
                wake_.wait(lock, [this] { return quit_ || !families_.empty(); });
            else
                wake_.wait_for(lock, 50ms, [this] { return quit_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Family>> families_;
    bool quit_ = false;
    std::thread thread_;
};

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool isExecutableFile(const QByteArray& path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

Result failedToStart(int error, bool chinese)
{
    Result result;
    result.status = Result::Status::FailedToStart;
    result.error = error;
    result.errorText = systemErrorText(error, chinese);
    return result;
}

}  // namespace

QStringList splitCommandLine(const QString& commandLine)
{
    QStringList items;
    const qsizetype size = commandLine.size();
    qsizetype i = 0;
    while (i < size && isBlank(commandLine.at(i))) ++i;
    if (i == size) return items;

    // The program name.
    if (commandLine.at(i) == u'"') {
        const qsizetype start = ++i;
        while (i < size && commandLine.at(i) != u'"') ++i;
        items.append(commandLine.mid(start, i - start));
        if (i < size) ++i;
    } else {
        const qsizetype start = i;
        while (i < size && !isBlank(commandLine.at(i))) ++i;
        items.append(commandLine.mid(start, i - start));
    }

    // The arguments.
    QString current;
    bool inItem = false;
    bool quoted = false;
    qsizetype backslashes = 0;
    for (; i < size; ++i) {
        const QChar c = commandLine.at(i);
        if (isBlank(c) && !quoted) {
            current += QString(backslashes, u'\\');
            backslashes = 0;
            if (inItem) items.append(current);
            current.clear();
            inItem = false;
            continue;
        }
        inItem = true;
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c != u'"') {
            current += QString(backslashes, u'\\');
            backslashes = 0;
            current += c;
            continue;
        }
        current += QString(backslashes / 2, u'\\');
        const bool escaped = backslashes % 2 == 1;
        backslashes = 0;
        if (escaped) {
            current += u'"';
        } else if (!quoted) {
            quoted = true;
        } else {
            quoted = false;
            if (i + 1 < size && commandLine.at(i + 1) == u'"') {
                current += u'"';
                ++i;
            }
        }
    }
    current += QString(backslashes, u'\\');
    if (inItem) items.append(current);
    return items;
}

QString findProgram(const QString& program, int* error)
{
    auto notFound = [&](int code) {
        if (error) *error = code;
        return QString();
    };
    if (program.isEmpty()) return notFound(ENOENT);
    if (program.contains(u'/')) {
        struct stat info;
        if (::stat(QFile::encodeName(program).constData(), &info) != 0) return notFound(errno);
        return program;
    }
    QString path = qEnvironmentVariable("PATH");
    if (path.isNull()) path = QStringLiteral("/bin:/usr/bin");
    bool foundOther = false;
    for (QString folder : path.split(u':')) {
        if (folder.isEmpty()) folder = QStringLiteral(".");
        const QString candidate = folder + u'/' + program;
        const QByteArray encoded = QFile::encodeName(candidate);
        if (isExecutableFile(encoded)) {
            if (error) *error = 0;
            return candidate;
        }
        if (::access(encoded.constData(), F_OK) == 0) foundOther = true;
    }
    return notFound(foundOther ? EACCES : ENOENT);
}

Result run(const QString& commandLine, qint64 timeoutMs, bool killOnTimeout, const std::function<bool()>& stopRequested,
           bool chinese)
{
    const QStringList items = splitCommandLine(commandLine);
    if (items.isEmpty()) return failedToStart(ENOENT, chinese);
    int error = 0;
    const QString program = findProgram(items.first(), &error);
    if (program.isEmpty()) return failedToStart(error, chinese);

    // Everything the keeper needs is made here: after the fork it allocates nothing.
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> arguments;
    for (const QString& item : items) arguments.append(QFile::encodeName(item));
    std::vector<char*> argv;
    argv.reserve(size_t(arguments.size()) + 1);
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    Spawn spawn;
    spawn.path = path.constData();
    spawn.argv = argv.data();
    spawn.envp = environ;

    Reaper& reaper = Reaper::instance();
    const std::shared_ptr<Family> family = reaper.start(spawn, &error);
    if (!family) return failedToStart(error, chinese);
    Result result;
    result.pid = family->program;
    if (timeoutMs <= 0) {
        result.status = Result::Status::Started;
        reaper.handOver(family);
        return result;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopRequested && stopRequested()) {
            result.status = Result::Status::Stopped;
            reaper.handOver(family);
            return result;
        }
        const auto now = Clock::now();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(kPollStep, deadline - now));
        const bool keeperThere = readReports(*family, int(std::max<qint64>(left.count(), 0)));
        if (family->programEnded || !keeperThere) {
            // What the program started may run on; the keeper looks after it.
            result.status = Result::Status::Finished;
            result.exitCode = family->programEnded ? exitCodeOf(family->programStatus) : -1;
            reaper.handOver(family);
            return result;
        }
        if (Clock::now() >= deadline) break;
    }

    result.status = Result::Status::TimedOut;
    if (killOnTimeout) {
        // The program with everything it started; the keeper collects the program and says so.
        command(*family, kKill);
        result.killed = true;
        // Back once the family is gone and its keeper collected, unless something is stuck in
        // the kernel; the reaper then takes what is left.
        const auto giveUp = Clock::now() + 1s;
        while (!family->programEnded && Clock::now() < giveUp && readReports(*family, 10)) {
        }
        while (!collectKeeper(*family) && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    }
    reaper.handOver(family);
    return result;
}

int endLeftRunning(int graceMs)
{
    return Reaper::instance().endAll(std::chrono::milliseconds(std::max(graceMs, 0)));
}

}  // namespace Process
