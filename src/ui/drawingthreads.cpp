// Makes the drawing threads of the global thread pool at start-up and keeps them.
#include "ui/drawingthreads.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// How many threads, up to `wanted`, can be made now. Each is made and held until all are, then
// let go; returns once the system counts them no more, so their room is free again.
int threadsToBeHad(int wanted)
{
    const int before = threadsOfThisProcess();
    std::mutex mutex;
    std::condition_variable counted;
    bool done = false;
    std::vector<std::thread> held;
    for (int i = 0; i < wanted; ++i) {
        try {
            held.emplace_back([&] {
                std::unique_lock lock(mutex);
                counted.wait(lock, [&] { return done; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    counted.notify_all();
    for (std::thread& t : held) t.join();
    const QDeadlineTimer deadline(2000);
    while (threadsOfThisProcess() > before && !deadline.hasExpired()) QThread::msleep(1);
    return int(held.size());
}

}  // namespace

int keepDrawingThreads(int count)
{
    // The pool cannot be told a thread failed: it is only asked for threads that can be made,
    // with one to spare for whatever else the program makes meanwhile.
    const int made = std::min(count, threadsToBeHad(count + 1) - 1);
    if (made <= 0) return 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);  // a thread once made is kept
    pool->setMaxThreadCount(made);
    // Each part holds its thread until all have begun, so each gets a thread of its own.
    struct Gate {
        QSemaphore begun, open;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < made; ++i)
        pool->start([gate] {
            gate->begun.release();
            gate->open.acquire();
        });
    gate->begun.tryAcquire(made, 10000);
    gate->open.release(made);
    return made;
}
