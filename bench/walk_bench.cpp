// The walk against Lua 5.4, side by side in one run: a While loop of N turns (1,000,000 unless
// --turns=N says otherwise) with an add and a compare per turn, 3N + 1 statements, timed
//   - as the whole sorvix-run process with --quiet (when this build's sorvix-run has it),
//   - in this process (the runner thread alone, from Run to OnFinish),
//   - as the whole `lua5.4` process running the same loop on a table of variables,
// and the ratios to Lua. The figures are wall-clock seconds, the best of --repeat=R runs (3).

#include "args.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/flow.h"
#include "engine/runner.h"
#include "engine/statements/declarations.h"
#include "engine/statements/flowcontrol.h"
#include "engine/statements/variables.h"
#include "engine/texts.h"

namespace {

// Owns the built flow; counter points at the variable i, which the flow's tree owns, so it stays
// valid only while flow lives and is read after the walk to check where the loop stopped.
struct LoopFlow {
    std::unique_ptr<TIVRFlow> flow;
    IVRVariant* counter = nullptr;
};

// i := 0, c := true; While c { i := i + 1; c := i < turns }
LoopFlow makeFlow(int turns)
{
    LoopFlow lf;
    lf.flow = std::make_unique<TIVRFlow>(nullptr, QString(), false);
    TIVRFlow* flow = lf.flow.get();
    // Registers each variable with AddVariant and moves its ownership into the tree under VarRoot;
    // the returned raw pointer is what the operators link to.
    auto declare = [&](const char* name, Value initial) {
        auto var = std::make_unique<IVRVariant>(flow);
        IVRVariant* v = var.get();
        v->Name = QString::fromLatin1(name);
        v->link.constant = initial;
        flow->AddVariant(v);
        flow->tree().addLast(flow->VarRoot, std::move(var));
        return v;
    };
    IVRVariant* i = declare("i", Value(0));
    IVRVariant* c = declare("c", Value(true));
    lf.counter = i;

    auto loop = std::make_unique<IVRWhile>(flow);
    IVRWhile* w = loop.get();
    w->link.LinkTo(c);
    flow->tree().addLast(flow->BeginRoot, std::move(loop));
    auto add = std::make_unique<IVROperator>(flow);
    add->link.LinkTo(i);
    add->Operate = optAdd;
    add->Dest.LinkTo(i);
    add->Source.constant = Value(1);
    flow->tree().addLast(w->node(), std::move(add));
    // Stores i < turns into c, as the comment above makeFlow puts it. With turns = 3, i reaches 3
    // on the third turn, c turns false and the While stops: 3 turns of While, add and compare plus
    // the last While check give 3N + 1 = 10 statements.
    auto compare = std::make_unique<IVROperator>(flow);
    compare->link.LinkTo(c);
    compare->Operate = optLess;
    compare->Dest.LinkTo(i);
    compare->Source.constant = Value(turns);
    flow->tree().addLast(w->node(), std::move(compare));
    return lf;
}

// Seconds for one walk of the flow on the runner thread, without a device (one pass).
std::optional<double> walkInProcess(int turns)
{
    LoopFlow lf = makeFlow(turns);
    QEventLoop loop;
    // OnFinish is set before Run, so the nested event loop below has its quit ready when the walk
    // ends.
    lf.flow->OnFinish = [&] { loop.quit(); };
    QElapsedTimer clock;
    clock.start();
    lf.flow->Run({});
    // Blocks here until OnFinish quits the loop, so the time covers only Run to OnFinish.
    loop.exec();
    const double s = double(clock.nsecsElapsed()) / 1e9;
    int32_t done = 0;
    // A counter that is not an int32 or is not equal to turns gives no figure. best then gives
    // none either, and main exits with 1.
    if (!lf.counter->value().toInt32(&done) || done != turns) {
        std::fprintf(stderr, "walk_bench: the loop ended at %d, not %d\n", done, turns);
        return std::nullopt;
    }
    return s;
}

// Seconds for a whole process; nothing when it fails.
std::optional<double> timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    // Keeps the child's error output visible but discards its standard output, so printed text
    // takes no part in the timing.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    // Allows 10 s to start and 10 minutes to finish; a timeout gives no figure, the same as a
    // failed exit.
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000)) return std::nullopt;
    const double s = double(clock.nsecsElapsed()) / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "walk_bench: %s ended with status %d\n", qPrintable(program), p.exitCode());
        return std::nullopt;
    }
    return s;
}

// Looks for the text "--quiet" in the runner's --help output. A runner that does not finish within
// 10 s counts as lacking it.
bool runnerHasQuiet(const QString& runner)
{
    QProcess p;
    p.start(runner, {QStringLiteral("--help")});
    if (!p.waitForFinished(10000)) return false;
    return p.readAllStandardOutput().contains("--quiet");
}

// Keeps the smallest of repeat figures, so with 1.2, 1.0 and 1.1 s it gives 1.0 s. One failed run
// makes the whole result empty.
template <class F> std::optional<double> best(int repeat, F&& f)
{
    std::optional<double> b;
    for (int r = 0; r < repeat; ++r) {
        const std::optional<double> s = f();
        if (!s) return std::nullopt;
        b = b ? std::min(*b, *s) : *s;
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv, "walk_bench",
                  "Times a While loop walked by the runner, in this process and as sorvix-run, beside Lua.\n"
                  "  --turns=N    turns of the loop, 1000000 by default\n"
                  "  --repeat=N   runs of each, the best counts, 3 by default\n",
                  false))
        return 0;
    QCoreApplication app(argc, argv);
    setTextLanguage(false);
    const int turns = argValue(argc, argv, "--turns", 1000000);
    const int repeat = std::max(1, argValue(argc, argv, "--repeat", 3));
    // argValue accepts any int, so a count below 1 is refused here with exit code 2 before
    // anything is built.
    if (turns < 1) {
        std::fputs("walk_bench: --turns needs a number of 1 or more\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    const QString luaFile = dir.filePath(QStringLiteral("loop.lua"));
    {
        QFile f(luaFile);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("local n = tonumber(arg[1])\n"
                "local v = { i = 0, c = true }\n"
                "while v.c do\n"
                "  v.i = v.i + 1\n"
                "  v.c = v.i < n\n"
                "end\n"
                "if v.i ~= n then error('the loop ended at ' .. v.i) end\n");
    }
    const QString flowFile = dir.filePath(QStringLiteral("loop.svx"));
    {
        QString error;
        // The same loop as the in-process walk, saved to a file so that sorvix-run walks an
        // identical flow.
        if (!makeFlow(turns).flow->SaveAs(flowFile, &error)) {
            std::fprintf(stderr, "walk_bench: %s\n", qPrintable(error));
            return 1;
        }
    }

    // 3LL keeps the statement count from overflowing int. For example, 1,000,000,000 turns gives
    // 3,000,000,001 statements.
    std::printf("While loop of %d turns, %lld statements; best of %d runs\n", turns, 3LL * turns + 1, repeat);
    const std::optional<double> walk = best(repeat, [&] { return walkInProcess(turns); });
    if (!walk) return 1;

    const QString lua = QStandardPaths::findExecutable(QStringLiteral("lua5.4"));
    std::optional<double> luaSeconds;
    // A missing lua5.4 only drops the Lua column and the ratios; it is not an error.
    if (lua.isEmpty())
        std::puts("lua5.4 not found (scripts/install-deps.sh installs it)");
    else
        luaSeconds = best(repeat, [&] { return timeProcess(lua, {luaFile, QString::number(turns)}); });

    const QString runner = QStringLiteral(SORVIX_RUN_PROGRAM);
    std::optional<double> process;
    // Without --quiet, process stays empty and only the in-process walk is printed.
    if (!runnerHasQuiet(runner)) {
        std::puts("sorvix-run has no --quiet here: only the walk in this process is timed");
    } else {
        const QStringList args{QStringLiteral("--quiet"), QStringLiteral("--speed"), QStringLiteral("0"), flowFile};
        process = best(repeat, [&] { return timeProcess(runner, args); });
        if (!process) return 1;
    }

    // Gives 0 when there is no Lua figure or it is 0. For example, 2.4 s against Lua's 0.8 s
    // prints 3.00x.
    auto ratio = [&](double s) { return luaSeconds && *luaSeconds > 0 ? s / *luaSeconds : 0.0; };
    if (process) std::printf("sorvix-run --quiet  %8.3f s   %6.2fx lua\n", *process, ratio(*process));
    std::printf("walk in process     %8.3f s   %6.2fx lua\n", *walk, ratio(*walk));
    if (luaSeconds) std::printf("lua5.4              %8.3f s\n", *luaSeconds);
    // The closing ratio prefers the whole-process time and falls back to the in-process walk.
    if (luaSeconds) std::printf("ratio %.2f\n", ratio(process ? *process : *walk));
    // Exits 0 when Lua was timed or not installed, and 1 when lua5.4 was found but one of its runs
    // failed.
    return luaSeconds || lua.isEmpty() ? 0 : 1;
}
