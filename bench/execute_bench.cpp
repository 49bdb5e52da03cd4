// What starting a program costs the caller: one waited Execute of `true` (the keeper is a forked
// copy of the caller, so the time grows with the caller's memory), and what a keeper holds while
// its program runs on: its own memory, and what the caller changes in the meantime.
//
//   execute_bench [--benchmark_...]; SORVIX_BENCH_SMALL=1 (CI): a caller without ballast only.
#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "args.h"
#include "engine/texts.h"
#include "platform/process.h"

namespace {

// The caller's ballast: state.range(0) MiB, every page touched.
std::vector<char> ballastOf(const benchmark::State& state)
{
    return std::vector<char>(size_t(state.range(0)) << 20, 1);
}

// A figure of /proc/PID/smaps_rollup in KiB ("Private_Dirty", "Rss"), -1 when it cannot be read.
double rollup(qint64 pid, const char* field)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// The parent of a process, -1 when there is none.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

void BM_WaitedExecute(benchmark::State& state)
{
    std::vector<char> ballast = ballastOf(state);
    for (auto _ : state) {
        const Process::Result r = Process::run(QStringLiteral("true"), 10000, false, {}, false);
        if (r.status != Process::Result::Status::Finished) state.SkipWithError("true did not finish");
    }
    state.counters["caller_MiB"] = double(state.range(0));
    benchmark::DoNotOptimize(ballast.data());
}

// A program left running while the caller rewrites its ballast: the keeper's private memory
// before and after (what the caller changed is then held by the keeper as it was).
void BM_KeeperMemory(benchmark::State& state)
{
    std::vector<char> ballast = ballastOf(state);
    for (auto _ : state) {
        const Process::Result r = Process::run(QStringLiteral("sleep 30"), 0, false, {}, false);
        const qint64 keeper = parentOf(r.pid);
        state.counters["keeper_private_KiB"] = rollup(keeper, "Private_Dirty");
        std::memset(ballast.data(), 2, ballast.size());
        state.counters["keeper_private_after_caller_wrote_KiB"] = rollup(keeper, "Private_Dirty");
        state.counters["keeper_rss_KiB"] = rollup(keeper, "Rss");
        Process::endLeftRunning(0);
    }
    state.counters["caller_MiB"] = double(state.range(0));
    benchmark::DoNotOptimize(ballast.data());
}

}  // namespace

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv, "execute_bench",
                  "Times a waited Execute of `true` from a caller of 0, 64 and 512 MiB, and measures what a\n"
                  "program's keeper holds while its program runs on.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    setTextLanguage(false);
    const bool small = !qEnvironmentVariableIsEmpty("SORVIX_BENCH_SMALL");
    auto* waited = benchmark::RegisterBenchmark("BM_WaitedExecute", BM_WaitedExecute);
    auto* memory = benchmark::RegisterBenchmark("BM_KeeperMemory", BM_KeeperMemory);
    for (int mib : {0, 64, 512}) {
        if (small && mib > 0) continue;
        waited->Arg(mib);
        memory->Arg(mib);
    }
    waited->Unit(benchmark::kMillisecond)->UseRealTime();
    memory->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    return runBenchmarks(argc, argv);
}
