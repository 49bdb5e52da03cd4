// Tests of the single-instance lock and messages: hand-over from a second instance, order, broken
// frames, and locks and sockets left by a dead process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <memory>
#include <unistd.h>

#include "platform/singleinstance.h"

namespace {

// Serves events until the condition holds or the time is up.
template <class Pred> bool waitFor(Pred pred, int timeoutMs = 10000)
{
    // The deadline starts here, so the time-out covers the whole wait and not each pass. Each pass
    // serves events for at most 10 ms, then sleeps 1 ms so an idle wait does not spin.
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        // The primary's socket is served on this thread, so a sender on another thread only
        // finishes while this loop keeps handing events to it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Every test works under a name of its own: ctest runs them side by side.
QString uniqueAppName()
{
    // Combines the test name with the process id, for example
    // "SorvixTest-MessagesFromAnotherProcessArriveInOrder-4242", so neither two tests nor two runs
    // of one test share a lock or socket.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("SorvixTest-%1-%2")
        .arg(QString::fromUtf8(info->name()))
        .arg(QCoreApplication::applicationPid());
}

// Sends from a thread of its own, since the primary of these tests serves this thread's events.
class Sender {
public:
    Sender(const QString& appName, QList<QByteArray> messages, int timeoutMs = 10000)
    {
        // The lambda copies the name, the messages and the time-out. It sends the messages in
        // order, stops at the first failure and keeps that error text. sent_ counts only
        // successful sends, so sent() shows how far the thread got.
        thread_.reset(QThread::create([=, this] {
            for (const QByteArray& m : messages) {
                QString error;
                if (!SingleInstance::sendToPrimary(appName, m, timeoutMs, &error)) {
                    error_ = error;
                    break;
                }
                sent_.fetch_add(1);
            }
        }));
        thread_->start();
    }
    // Waiting here keeps the thread from outliving sent_ and error_, which it writes.
    ~Sender() { thread_->wait(); }

    bool finished() const { return thread_->isFinished(); }
    int sent() const { return sent_.load(); }
    QString error() const
    {
        // The thread writes error_ with no lock, so reading it is only sound after the thread has
        // ended.
        thread_->wait();
        return error_;
    }

private:
    std::unique_ptr<QThread> thread_;
    // Atomic because the sender thread increments it while the test thread may read it.
    std::atomic<int> sent_{0};
    QString error_;
};

struct Received {
    QList<QByteArray> messages;
    void attach(SingleInstance& instance)
    {
        // Using the instance as context ties the connection to it. Messages are appended in the
        // order the signal fires.
        QObject::connect(&instance, &SingleInstance::messageReceived, &instance,
                         [this](const QByteArray& m) { messages.append(m); });
    }
};

QString helper()
{
    // The helper program is started below with the modes send, lock-and-die and listen-and-die.
    return QStringLiteral(SORVIX_TEST_HELPER);
}

}  // namespace

TEST(SingleInstanceTest, SecondInstanceHandsItsMessagesToTheFirst)
{
    const QString app = uniqueAppName();
    SingleInstance first(app);
    ASSERT_TRUE(first.tryBecomePrimary()) << qPrintable(first.errorString());
    EXPECT_TRUE(first.isPrimary());
    EXPECT_TRUE(first.isListening());
    Received received;
    received.attach(first);

    SingleInstance second(app);
    // The first instance holds the lock, so this one must fail and give a reason in errorString.
    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_FALSE(second.isPrimary());
    EXPECT_FALSE(second.errorString().isEmpty());

    // The length is passed explicitly so the embedded NUL byte does not end the array.
    QByteArray binary("\0\x01\xff\r\n", 5);
    // 3 MiB plus 7 bytes, 3145735 in all, cannot arrive in a single read. The test expects it
    // delivered whole, so it has to stay within MaxMessageSize.
    const QByteArray big(3 * 1024 * 1024 + 7, 'x');
    const QList<QByteArray> messages = {
        QByteArray("/home/user/flows/a b.svx\n/home/user/flows/通道.svx\n"),
        QByteArray(),  // "come to the front" carries nothing
        binary,
        big,
        QByteArray("last"),
    };
    Sender sender(app, messages);
    // Polling here rather than waiting on the thread keeps this thread's events running, which the
    // primary needs in order to answer.
    ASSERT_TRUE(waitFor([&] { return sender.finished(); }, 30000));
    EXPECT_TRUE(sender.error().isEmpty()) << qPrintable(sender.error());
    EXPECT_EQ(sender.sent(), messages.size());
    // The send returns only after the primary handled the message.
    EXPECT_EQ(received.messages, messages);
}

TEST(SingleInstanceTest, MessagesFromAnotherProcessArriveInOrder)
{
    const QString app = uniqueAppName();
    SingleInstance primary(app);
    ASSERT_TRUE(primary.tryBecomePrimary());
    Received received;
    received.attach(primary);

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper sends each argument after the app name as its own message. The first holds two
    // paths on separate lines.
    second.start(helper(), {QStringLiteral("send"), app, QStringLiteral("/tmp/a.svx\n/tmp/b.svx\n"),
                            QStringLiteral("second"), QStringLiteral("third")});
    // waitForFinished would block this thread's event loop. The primary could then never answer
    // and the helper would hang.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(received.messages, (QList<QByteArray>{"/tmp/a.svx\n/tmp/b.svx\n", "second", "third"}));
}

TEST(SingleInstanceTest, AHandlerThatWaitsIsNotEnteredAgain)
{
    const QString app = uniqueAppName();
    SingleInstance primary(app);
    ASSERT_TRUE(primary.tryBecomePrimary());
    QStringList trace;
    // The handler runs a nested event loop for 150 ms. Further messages can arrive meanwhile, and
    // the checks below require that they wait until the handler returns.
    QObject::connect(&primary, &SingleInstance::messageReceived, &primary, [&](const QByteArray& m) {
        trace << QStringLiteral("enter ") + QString::fromUtf8(m);
        // Like a message box while a handed-over file fails to load.
        QEventLoop loop;
        QTimer::singleShot(150, &loop, &QEventLoop::quit);
        loop.exec();
        trace << QStringLiteral("leave ") + QString::fromUtf8(m);
    });

    Sender a(app, {"a1", "a2"});
    Sender b(app, {"b1"});
    ASSERT_TRUE(waitFor([&] { return a.finished() && b.finished(); }, 30000));
    EXPECT_TRUE(a.error().isEmpty()) << qPrintable(a.error());
    EXPECT_TRUE(b.error().isEmpty()) << qPrintable(b.error());
    // Three messages, each leaving an enter and a leave entry: 3 × 2 = 6.
    ASSERT_EQ(trace.size(), 6);
    for (int i = 0; i < trace.size(); i += 2) {
        EXPECT_TRUE(trace[i].startsWith(QStringLiteral("enter ")));
        // mid(6) removes the six characters of "enter ", so each leave must name the message
        // entered just before it.
        EXPECT_EQ(trace[i + 1], QStringLiteral("leave ") + trace[i].mid(6));
    }
    // Only a1 and a2 come from one sender, so only their order is fixed. b1 may fall anywhere.
    EXPECT_LT(trace.indexOf(QStringLiteral("enter a1")), trace.indexOf(QStringLiteral("enter a2")));
}

TEST(SingleInstanceTest, BrokenFramesAreDroppedAndTheNextSenderIsServed)
{
    const QString app = uniqueAppName();
    SingleInstance primary(app);
    ASSERT_TRUE(primary.tryBecomePrimary());
    Received received;
    received.attach(primary);

    // A sender that dies half way through its message.
    QLocalSocket half;
    half.connectToServer(SingleInstance::serverName(app));
    ASSERT_TRUE(half.waitForConnected(5000));
    char head[4];
    // The frame header is a 4-byte big-endian length. It announces 100 bytes, but only 10 follow
    // before the disconnect, leaving 90 short.
    qToBigEndian<quint32>(100, head);
    half.write(head, 4);
    half.write("only ten b");
    ASSERT_TRUE(half.waitForBytesWritten(5000));
    half.disconnectFromServer();

    // One that announces more than a message may hold.
    QLocalSocket huge;
    huge.connectToServer(SingleInstance::serverName(app));
    ASSERT_TRUE(huge.waitForConnected(5000));
    qToBigEndian<quint32>(SingleInstance::MaxMessageSize + 1, head);
    huge.write(head, 4);
    ASSERT_TRUE(huge.waitForBytesWritten(5000));
    ASSERT_TRUE(waitFor([&] { return huge.state() == QLocalSocket::UnconnectedState; }));

    // After both broken frames the primary still serves a new sender, and only this whole message
    // is delivered.
    Sender sender(app, {"whole"});
    ASSERT_TRUE(waitFor([&] { return sender.finished(); }));
    EXPECT_TRUE(sender.error().isEmpty()) << qPrintable(sender.error());
    EXPECT_EQ(received.messages, QList<QByteArray>{"whole"});
}

TEST(SingleInstanceTest, ALockLeftByADeadProcessIsTakenOver)
{
    const QString app = uniqueAppName();
    const QString lockPath = SingleInstance::lockFilePath(app);
    // The user id in the path keeps each user's lock apart.
    EXPECT_TRUE(lockPath.contains(QString::number(::getuid())));

    // A real lock from a process that ended without releasing it.
    ASSERT_EQ(QProcess::execute(helper(), {QStringLiteral("lock-and-die"), lockPath}), 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    {
        SingleInstance primary(app);
        EXPECT_TRUE(primary.tryBecomePrimary()) << qPrintable(primary.errorString());
        EXPECT_TRUE(primary.errorString().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(lockPath)) << "the primary releases its lock when it ends";

    // A lock file naming a process that no longer runs.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForFinished(10000));
    // Uses the id of a process that has already finished, or 999999 when none is reported.
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile stale(lockPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The lines follow the layout QLockFile writes: process id, application name and host name. On
    // the same host, QLockFile's stale check then finds the named process gone.
    stale.write(QByteArray::number(deadPid) + "\nSorvixAdmin\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance again(app);
    EXPECT_TRUE(again.tryBecomePrimary()) << qPrintable(again.errorString());

    // While it lives, nobody else gets the lock, however long it runs.
    QFile held(lockPath);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    // The holder here is alive, so dating the file two days back must not let the lock count as
    // stale.
    ASSERT_TRUE(held.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    held.close();
    SingleInstance later(app);
    EXPECT_FALSE(later.tryBecomePrimary());
}

TEST(SingleInstanceTest, ASocketLeftByADeadProcessIsReplaced)
{
    const QString app = uniqueAppName();
    const QString socketPath = SingleInstance::serverName(app);
    // The helper listens on the socket path and exits without removing it, leaving the socket file
    // behind.
    ASSERT_EQ(QProcess::execute(helper(), {QStringLiteral("listen-and-die"), socketPath}), 0);
    ASSERT_TRUE(QFileInfo::exists(socketPath));

    SingleInstance primary(app);
    // Listening only succeeds once the leftover socket file has been replaced, which isListening
    // confirms.
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_TRUE(primary.isListening()) << qPrintable(primary.errorString());
    Received received;
    received.attach(primary);
    Sender sender(app, {"front"});
    ASSERT_TRUE(waitFor([&] { return sender.finished(); }));
    EXPECT_TRUE(sender.error().isEmpty()) << qPrintable(sender.error());
    EXPECT_EQ(received.messages, QList<QByteArray>{"front"});
}

TEST(SingleInstanceTest, SendingWithoutAPrimaryFailsAtOnce)
{
    const QString app = uniqueAppName();
    QElapsedTimer timer;
    timer.start();
    QString error;
    // Without a lock there is no primary to wait for, so the send fails well inside its 5000 ms.
    EXPECT_FALSE(SingleInstance::sendToPrimary(app, "x", 5000, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LT(timer.elapsed(), 2000) << "no lock, so nothing to wait for";

    // A lock holder that never listens: the sender gives up after its time-out.
    QLockFile lock(SingleInstance::lockFilePath(app));
    // tryLock(0) takes the lock without waiting. A lock holder exists but nothing listens, so the
    // sender keeps trying until its 300 ms run out. The bounds allow 50 ms of timer slack.
    ASSERT_TRUE(lock.tryLock(0));
    timer.restart();
    EXPECT_FALSE(SingleInstance::sendToPrimary(app, "x", 300, &error));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(SingleInstanceTest, APrimaryStillStartingIsWaitedFor)
{
    const QString app = uniqueAppName();
    // The lock is taken but nobody listens yet, as between the lock and the socket.
    auto early = std::make_unique<QLockFile>(SingleInstance::lockFilePath(app));
    ASSERT_TRUE(early->tryLock(0));
    // The sender starts while the lock is held and nothing listens. It must keep trying until the
    // primary below starts listening, well inside its 10 s.
    Sender sender(app, {"a.svx\n"});
    QThread::msleep(200);
    // Destroying the QLockFile releases the lock so the primary below can take it.
    early.reset();

    SingleInstance primary(app);
    ASSERT_TRUE(primary.tryBecomePrimary());
    Received received;
    received.attach(primary);
    ASSERT_TRUE(waitFor([&] { return sender.finished(); }));
    EXPECT_TRUE(sender.error().isEmpty()) << qPrintable(sender.error());
    EXPECT_EQ(received.messages, QList<QByteArray>{"a.svx\n"});
}

TEST(SingleInstanceTest, NamesAreApartPerProgramAndUser)
{
    const QString uid = QString::number(::getuid());
    EXPECT_NE(SingleInstance::lockFilePath(QStringLiteral("SorvixEdit")),
              SingleInstance::lockFilePath(QStringLiteral("SorvixAdmin")));
    EXPECT_NE(SingleInstance::serverName(QStringLiteral("SorvixEdit")),
              SingleInstance::serverName(QStringLiteral("SorvixAdmin")));
    EXPECT_TRUE(SingleInstance::serverName(QStringLiteral("SorvixEdit")).contains(uid));
    // The file name still begins with "sorvix-", so the slashes in "a/../b" are not kept as
    // directory separators.
    EXPECT_TRUE(QFileInfo(SingleInstance::serverName(QStringLiteral("a/../b")))
                    .fileName()
                    .startsWith(QStringLiteral("sorvix-")));

    // Two programs run side by side.
    const QString app = uniqueAppName();
    SingleInstance editor(app + QStringLiteral("-Edit"));
    SingleInstance console(app + QStringLiteral("-Admin"));
    // The two names differ, so each instance becomes primary of its own lock.
    EXPECT_TRUE(editor.tryBecomePrimary());
    EXPECT_TRUE(console.tryBecomePrimary());
}
