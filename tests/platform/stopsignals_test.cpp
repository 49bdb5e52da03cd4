// Tests of stop signals: the first reaches the event loop, a second ends the process, and a
// repeated broken pipe is no second signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/stopsignals.h"

namespace {

TEST(StopSignals, FirstSignalReachesTheEventLoopOnceAndHandlersAreRestored)
{
    {
        StopSignals stop({SIGUSR1, SIGUSR2});
        QList<int> seen;
        QObject::connect(&stop, &StopSignals::received, [&](int s) { seen << s; });
        EXPECT_EQ(stop.exitStatus(), 0);

        ASSERT_EQ(raise(SIGUSR2), 0);
        QDeadlineTimer deadline(5000);
        while (seen.isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(seen, QList<int>{SIGUSR2});
        EXPECT_EQ(stop.firstSignal(), SIGUSR2);
        EXPECT_EQ(stop.exitStatus(), 128 + SIGUSR2);
    }
    // With the object gone the old disposition (ignored here) is back.
    struct sigaction now = {};
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_TRUE(now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN);
}

TEST(StopSignals, SecondSignalEndsTheProcessAtOnce)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StopSignals stop({SIGUSR1});
        raise(SIGUSR1);  // handed over, nobody reads it
        raise(SIGUSR1);  // ends the process
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGUSR1);
}

// Every write to an output whose reader has gone raises SIGPIPE again: only the first is handed
// over, the others are no second signal, nor is one after another signal; a real second signal
// still ends the process at once.
TEST(StopSignals, RepeatedBrokenPipeIsNoSecondSignal)
{
    const struct {
        std::vector<int> raised;
        int status;  // 0: the process went on to its own end
    } cases[] = {
        {{SIGPIPE, SIGPIPE, SIGPIPE}, 0},
        {{SIGUSR1, SIGPIPE, SIGPIPE}, 0},
        {{SIGPIPE, SIGPIPE, SIGUSR1}, 128 + SIGUSR1},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StopSignals stop({SIGPIPE, SIGUSR1});
            for (int s : c.raised) raise(s);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.raised.size();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.raised.front() << " first";
    }
}

}  // namespace
