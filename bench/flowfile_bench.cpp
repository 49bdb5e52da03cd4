// Load and save times of generated flows of 1,000, 10,000 and 100,000 statements, saved through a
// new file and, with a second hard link, in place.
// "per_statement" is the time per statement: equal figures across sizes mean linear scaling.
#include <benchmark/benchmark.h>

#include "args.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "engine/flow.h"
#include "engine/flowfile.h"
#include "engine/statement.h"
#include "engine/statements/declarations.h"
#include "engine/texts.h"

namespace {

// Twenty variables are declared first; each group's If tests Var g%20, so the groups cycle through
// all of them.
constexpr int kVariables = 20;
// Five labels come first under Begin; each group's Goto names Label g%5.
constexpr int kLabels = 5;

// Sets a property by name through the statement's class info, and does nothing when the class has
// no such property or it has no setter, so a fallback block keeps its defaults.
void set(TIVRBase& s, const char* property, const Value& v)
{
    if (const PropertyDesc* d = s.classInfo().findProperty(QLatin1String(property)); d && d->set) d->set(s, v);
}

// A statement of the class, or a block when the class is not registered.
std::unique_ptr<TIVRBase> make(TIVRFlow& flow, const char* className)
{
    TIVRBase* s = ClassRegistry::create(QLatin1String(className), &flow);
    // The unique_ptr takes ownership of the statement the registry returns.
    return std::unique_ptr<TIVRBase>(s ? s : ClassRegistry::create(u"IVRBlock", &flow));
}

FlowNode* add(TIVRFlow& flow, FlowNode* parent, std::unique_ptr<TIVRBase> s)
{
    // The raw pointer is taken before the move, because s is empty afterwards while the tree owns
    // the statement.
    TIVRBase* raw = s.get();
    FlowNode* node = flow.tree().addLast(parent, std::move(s));
    // The flow's variable and label lists get plain pointers; the tree stays the owner.
    if (raw->hasFlag(tfVariable)) flow.AddVariant(static_cast<IVRVariant*>(raw));
    if (raw->hasFlag(tfLabel)) flow.AddLabel(static_cast<IVRLabel*>(raw));
    return node;
}

// Declarations, then groups of seven statements under Begin: an If with its two branches holding
// a play and an operator, a jump and a commented block.
std::unique_ptr<TIVRFlow> generate(int statements)
{
    auto flow = std::make_unique<TIVRFlow>(nullptr, QString(), true);
    // count includes the 25 declarations, so they are part of the requested size.
    int count = 0;
    for (int i = 0; i < kVariables; ++i, ++count) {
        auto v = std::make_unique<IVRVariant>(flow.get());
        v->Name = QStringLiteral("Var%1").arg(i);
        v->link.constant = i % 2 ? Value(i) : Value(QStringLiteral("value %1").arg(i));
        add(*flow, flow->VarRoot, std::move(v));
    }
    for (int i = 0; i < kLabels; ++i, ++count) {
        auto l = std::make_unique<IVRLabel>(flow.get());
        l->Name = QStringLiteral("Label%1").arg(i);
        add(*flow, flow->BeginRoot, std::move(l));
    }
    // Groups are added while count is below the request, seven at a time, so the total can pass it
    // by up to six: for 1,000 it is 25 plus 140 groups, 1,005 statements.
    for (int g = 0; count < statements; ++g) {
        // One Value naming the group's variable serves as the If's condition and as the operator's
        // Save and Source.
        const Value var(QStringLiteral("Var%1").arg(g % kVariables));
        auto cond = make(*flow, "IVRIf");
        set(*cond, "Condition", var);
        FlowNode* ifNode = add(*flow, flow->BeginRoot, std::move(cond));
        FlowNode* yes = add(*flow, ifNode, make(*flow, "IVRTrue"));
        FlowNode* no = add(*flow, ifNode, make(*flow, "IVRFalse"));
        auto play = make(*flow, "IVRPlay");
        set(*play, "Interruptible", Value(true));
        set(*play, "WavFile", Value(QStringLiteral("\"voice\\prompt%1.wav\"").arg(g)));
        add(*flow, yes, std::move(play));
        auto op = make(*flow, "IVROperator");
        set(*op, "Save", var);
        set(*op, "Operate", Value(1));
        set(*op, "Source", var);
        set(*op, "Dest", Value(1.5 + g));
        add(*flow, no, std::move(op));
        auto jump = make(*flow, "IVRGoto");
        set(*jump, "LabelName", Value(QStringLiteral("Label%1").arg(g % kLabels)));
        add(*flow, flow->BeginRoot, std::move(jump));
        auto block = make(*flow, "IVRBlock");
        block->Note =
            QStringLiteral("step %1: a note long enough to be cut over two lines of the flow file text").arg(g);
        block->setEnabled(false);
        add(*flow, flow->BeginRoot, std::move(block));
        count += 7;
    }
    // BuildLink runs on every statement only after the whole tree, variables and labels included,
    // is in place.
    for (FlowNode* n = flow->tree().first(); n; n = n->nextInTree()) n->statement()->BuildLink();
    return flow;
}

void report(benchmark::State& state, qsizetype bytes)
{
    state.counters["statements"] = double(state.range(0));
    state.counters["bytes"] = double(bytes);
    // An inverted, iteration-invariant rate: the time divided by iterations times the requested
    // size; 10,000 statements in 50 ms give 5 µs. The divisor is the requested size, not the
    // generated count.
    state.counters["per_statement"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Save(benchmark::State& state)
{
    QTemporaryDir dir;
    // The flow is generated once, outside the timed loop, so only SaveToFile is measured.
    auto flow = generate(int(state.range(0)));
    flow->FileName = dir.filePath("flow.svx");
    QString error;
    for (auto _ : state) {
        if (!flow->SaveToFile(&error)) state.SkipWithError(error.toUtf8().constData());
    }
    // The byte count comes from serializing once more after timing, so it never adds to the
    // measured time.
    report(state, flowfile::write(*flow).size());
}

// A flow file with a second name is saved in place, its old and new bytes kept in a journal
// meanwhile; each save changes one note, so that each one writes the journal and the file.
void BM_SaveInPlace(benchmark::State& state)
{
    QTemporaryDir dir;
    auto flow = generate(int(state.range(0)));
    flow->FileName = dir.filePath("flow.svx");
    QString error;
    // The link is made only after the first save has succeeded, since it needs the file to exist.
    if (!flow->SaveToFile(&error) || ::link(QFile::encodeName(flow->FileName).constData(),
                                            QFile::encodeName(dir.filePath("other.svx")).constData()) != 0)
        state.SkipWithError("no hard-linked flow file");
    // The five labels were added under Begin before any group, so child(0) is Label0.
    TIVRBase* first = flow->BeginRoot->child(0)->statement();
    int saves = 0;
    for (auto _ : state) {
        // The counter makes each note differ from the last one: 1, 2, 3 and so on.
        first->Note = QString::number(++saves);
        if (!flow->SaveToFile(&error)) state.SkipWithError(error.toUtf8().constData());
    }
    report(state, flowfile::write(*flow).size());
}

void load(benchmark::State& state, bool debug)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("flow.svx");
    QString error;
    qsizetype bytes = 0;
    {
        auto flow = generate(int(state.range(0)));
        flow->FileName = file;
        flow->SaveToFile(&error);
        bytes = flowfile::write(*flow).size();
    }
    for (auto _ : state) {
        // debug is true for the editor's load and false for the console's; a failure is reported
        // through error.
        auto flow = std::make_unique<TIVRFlow>(nullptr, file, debug, &error);
        if (!error.isEmpty()) state.SkipWithError(error.toUtf8().constData());
        state.PauseTiming();  // freeing the flow is not part of loading
        flow.reset();
        state.ResumeTiming();
    }
    report(state, bytes);
}

void BM_LoadEditor(benchmark::State& state)
{
    load(state, true);
}
void BM_LoadConsole(benchmark::State& state)
{
    load(state, false);
}

}  // namespace

// Each of the four cases runs at 1,000, 10,000 and 100,000 statements, timed by wall clock.
BENCHMARK(BM_LoadEditor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadConsole)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveInPlace)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv, "flowfile_bench",
                  "Loads and saves flow files of 1,000, 10,000 and 100,000 statements; no options of its own.\n"))
        return 0;
    QCoreApplication app(argc, argv);
    setTextLanguage(false);
    // Returns 1 when any case called SkipWithError, else 0.
    return runBenchmarks(argc, argv);
}
