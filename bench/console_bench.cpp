// The console's main window with many channels bound to the example flow through one group, as
// an operator runs it: the window shows, Start All, the channels wait for and serve calls a
// while, Stop All. Prints how long reading the device's scenario takes (a line of 20 calls each)
// and each step of start-up until the window is on the screen, how long the runner threads take
// to be made once the settings are loaded, the time Start All and Stop All take, the resident
// memory per running channel (its thread included), and that every channel ran and stopped.
//
//   console_bench                    10,000 channels
//   console_bench --channels=1000    another count
// SORVIX_BENCH_SMALL=1 (CI) runs 100 channels. Needs a screen or QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>

#include "args.h"
#include "console/adminmain.h"
#include "channels/admintexts.h"
#include "channels/configmodel.h"
#include "channels/supervisor.h"
#include "ui/sorvixform.h"
#include "engine/runner.h"
#include "engine/texts.h"
#include "platform/registry.h"
#include "platform/resourcelimits.h"
#include "devices/sim/devicefactory.h"
#include "devices/sim/simdevice.h"

namespace {

int gChannels = 10000;

double residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4 : 0;
}

// Every line gets a call now and then: the caller hears the greeting and hangs up.
Scenario scenario(int lines)
{
    Scenario s;
    s.speed = 1;
    s.speechEngine = true;
    s.ringMs = 200;
    for (int i = 1; i <= lines; ++i) {
        ScriptedAddress line;
        line.name = QStringLiteral("Line %1").arg(i);
        for (int c = 0; c < 20; ++c) {
            ScriptedCall call;
            call.caller = QStringLiteral("555%1").arg(c, 4, 10, QLatin1Char('0'));
            call.called = QStringLiteral("8000");
            call.arriveMs = 300 + (i * 7) % 500;
            call.timeline.hangupMs = 300;
            line.calls.push_back(call);
        }
        s.addresses.push_back(line);
    }
    return s;
}

// The scenario as an operator writes it, a call on a line of its own; 10,000 lines make 15.7 MB.
QByteArray scenarioText(const Scenario& s)
{
    QByteArray text = "{\"speed\": " + QByteArray::number(s.speed) +
                      ", \"speech_engine\": " + (s.speechEngine ? "true" : "false") +
                      ", \"ring_ms\": " + QByteArray::number(s.ringMs) + ", \"addresses\": [";
    for (size_t a = 0; a < s.addresses.size(); ++a) {
        const ScriptedAddress& line = s.addresses[a];
        text += (a > 0 ? ", " : "") + QByteArray("{\"name\": \"") + line.name.toUtf8() + "\", \"calls\": [";
        for (size_t c = 0; c < line.calls.size(); ++c) {
            const ScriptedCall& call = line.calls[c];
            text += (c > 0 ? ", " : "") + QByteArray("{\"caller\": \"") + call.caller.toUtf8() + "\", \"called\": \"" +
                    call.called.toUtf8() + "\", \"arrive_ms\": " + QByteArray::number(call.arriveMs);
            if (call.timeline.hangupMs) text += ", \"hangup_ms\": " + QByteArray::number(*call.timeline.hangupMs);
            text += '}';
        }
        text += "]}";
    }
    return text + "]}";
}

// The scenario of the lines in a file of the folder; its path, empty when it cannot be written.
QString writeScenario(const QString& folder, int lines)
{
    QFile file(folder + QStringLiteral("/scenario.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(scenarioText(scenario(lines))) < 0) return {};
    return file.fileName();
}

// The example flow and its prompts, one application, one group with every line in it, and a
// channel on each line, set to start with the console when autoStart is true.
bool configure(const QString& folder, int lines, QString* error, bool autoStart = false)
{
    QDir().mkpath(folder + QStringLiteral("/wav"));
    const QDir wav(QStringLiteral(SORVIX_EXAMPLES "/wav"));
    for (const QString& name : wav.entryList(QDir::Files)) QFile::copy(wav.filePath(name), folder + "/wav/" + name);
    const QString flow = folder + QStringLiteral("/welcome.svx");
    QFile::copy(QStringLiteral(SORVIX_EXAMPLES "/welcome.svx"), flow);
    RegistryStore store(folder + QStringLiteral("/registry.db"));
    const bool ok = store.transaction([&] {
        if (!store.createKey(ConsoleConfig::ApplicationKey) ||
            !store.writeString(ConsoleConfig::ApplicationKey, QStringLiteral("Welcome"), flow) ||
            !store.createKey(ConsoleConfig::GroupKey) ||
            !store.writeString(ConsoleConfig::GroupKey, QStringLiteral("Everyone"), QStringLiteral("Welcome")) ||
            !store.createKey(ConsoleConfig::AddressKey))
            return false;
        for (int i = 1; i <= lines; ++i) {
            const QString line = QStringLiteral("Line %1").arg(i);
            const QString channel = channelKeyPath(QStringLiteral("Channel %1").arg(i));
            if (!store.writeString(ConsoleConfig::AddressKey, line, QStringLiteral("GROUP Everyone")) ||
                !store.createKey(channel) || !store.writeString(channel, QStringLiteral("Address"), line))
                return false;
            if (autoStart && !store.writeInteger(channel, QStringLiteral("AutoStart"), 1)) return false;
        }
        return true;
    });
    if (!ok) *error = store.errorString();
    return ok;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The configuration in dir and a device with its lines; none, with the case failed, when the
// configuration cannot be written.
std::shared_ptr<SimDevice> prepare(benchmark::State& state, const QTemporaryDir& dir, int channels)
{
    QString error;
    if (!configure(dir.path(), channels, &error)) {
        state.SkipWithError(qPrintable(error));
        return nullptr;
    }
    auto device = std::make_shared<SimDevice>(scenario(channels));
    device->setKeepLog(false);
    return device;
}

// The device's scenario as the programs read it at start-up.
void BM_ScenarioRead(benchmark::State& state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = writeScenario(dir.path(), lines);
        if (file.isEmpty()) return state.SkipWithError("the scenario cannot be written");
        const auto begun = Clock::now();
        Scenario s;
        QString error;
        if (!loadScenario(file, s, &error)) return state.SkipWithError(qPrintable(error));
        const double read = seconds(begun);
        const double megabytes = double(QFileInfo(file).size()) / 1e6;
        state.counters["lines"] = lines;
        state.counters["MB"] = megabytes;
        state.counters["read_s"] = read;
        std::printf("scenario of %d lines, %.1f MB: read in %.2f s\n", lines, megabytes, read);
    }
}

// Start-up as the program makes it, every channel set to start with the console: the window with
// its lists from the store, the dialogs, the window on the screen, then from the event loop the
// channels' settings and their start. Prints how long each step takes.
void BM_ConsoleStartUp(benchmark::State& state)
{
    const int channels = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        QString error;
        if (!configure(dir.path(), channels, &error, true)) return state.SkipWithError(qPrintable(error));
        TelephonyDeviceOptions options;
        options.scenarioFile = writeScenario(dir.path(), channels);
        const auto begun = Clock::now();
        std::shared_ptr<ITAPI3Device> device = createTelephonyDevice(options, &error);
        if (!device) return state.SkipWithError(qPrintable(error));
        const double scenarioRead = seconds(begun);
        auto window = std::make_unique<TfrmSorvixAdmin>(device, dir.filePath(QStringLiteral("registry.db")));
        const double made = seconds(begun);
        createConsoleDialogs(window.get());
        const double dialogs = seconds(begun);
        double settings = 0;
        QObject::connect(&window->supervisor(), &ChannelSupervisor::channelOptionsChanged, window.get(), [&](int row) {
            if (row == channels - 1) settings = seconds(begun);
        });
        window->showThenStartChannels([] { return false; });
        auto exposed = [&] { return window->windowHandle() && window->windowHandle()->isExposed(); };
        while (!exposed() && seconds(begun) < 60) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double shown = seconds(begun);
        auto running = [&] {
            int n = 0;
            for (int i = 0; i < channels; ++i) n += window->supervisor().isRunning(i) ? 1 : 0;
            return n;
        };
        while (running() < channels && seconds(begun) < 120) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double started = seconds(begun);
        const int startedCount = running();
        state.counters["channels"] = channels;
        state.counters["scenario_read_s"] = scenarioRead;
        state.counters["window_made_s"] = made;
        state.counters["dialogs_made_s"] = dialogs;
        state.counters["window_shown_s"] = shown;
        state.counters["settings_loaded_s"] = settings;
        state.counters["channels_started_s"] = started;
        std::printf("console start-up, %d lines: scenario %.2f s, window %.2f s, dialogs %.2f s: shown at %.2f s; "
                    "then channel settings at %.2f s, every channel started at %.2f s\n",
                    channels, scenarioRead, made - scenarioRead, dialogs - made, shown, settings, started);
        window.reset();
        if (startedCount != channels) state.SkipWithError("not every channel started with the console");
    }
}

void BM_ConsoleStartStopAll(benchmark::State& state)
{
    const int channels = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        std::shared_ptr<SimDevice> device = prepare(state, dir, channels);
        if (!device) return;
        TfrmSorvixAdmin window(device, dir.filePath(QStringLiteral("registry.db")));
        createConsoleDialogs(&window);
        const double idleKb = residentKb();
        // Loading the channels' settings has their runner threads made in the background, while
        // the window shows; Start All is clicked once they are there.
        const auto loading = Clock::now();
        window.LoadChannelOptions();
        window.show();
        window.selectNode(window.FChannelsNode);
        QApplication::processEvents();
        while (TFlowThread::waitingThreads() < size_t(channels) && seconds(loading) < 120)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double madeAhead = seconds(loading);

        const auto starting = Clock::now();
        window.acStartAll->trigger();
        QApplication::processEvents();
        const double startAll = seconds(starting);
        int running = 0;
        for (int i = 0; i < channels; ++i) running += window.supervisor().isRunning(i) ? 1 : 0;

        // The channels serve their calls a while; the window takes their state changes.
        const auto serving = Clock::now();
        while (seconds(serving) < 2) QApplication::processEvents(QEventLoop::AllEvents, 20);
        const double runningKb = residentKb();

        const auto stopping = Clock::now();
        window.acStopAll->trigger();
        QApplication::processEvents();
        const double stopAll = seconds(stopping);
        int stillRunning = 0;
        for (int i = 0; i < channels; ++i) stillRunning += window.supervisor().isRunning(i) ? 1 : 0;

        state.counters["channels"] = channels;
        state.counters["threads_made_ahead_s"] = madeAhead;
        state.counters["start_all_s"] = startAll;
        state.counters["stop_all_s"] = stopAll;
        state.counters["started"] = running;
        state.counters["running_after_stop"] = stillRunning;
        state.counters["rss_KiB_per_channel"] = (runningKb - idleKb) / channels;
        std::printf("console, %d channels through one group: runner threads made in %.2f s after the settings "
                    "load, Start All %.2f s (%d running), Stop All %.2f s\n",
                    channels, madeAhead, startAll, running, stopAll);
        if (running != channels || stillRunning != 0) state.SkipWithError("not every channel started and stopped");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv, "console_bench",
                  "Starts and stops every channel of the console's window over a simulated device.\n"
                  "  --channels=N   channels (and device lines), 10000 by default (100 with SORVIX_BENCH_SMALL)\n"))
        return 0;
    QApplication app(argc, argv);
    raiseOpenFileLimit();
    setTextLanguage(false);
    setAdminTextLanguage(false);
    initProductTexts();
    gChannels = qEnvironmentVariableIsEmpty("SORVIX_BENCH_SMALL") ? argValue(argc, argv, "--channels", 10000) : 100;
    auto* read = benchmark::RegisterBenchmark("BM_ScenarioRead", BM_ScenarioRead);
    read->Arg(std::max(1, gChannels))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    auto* startUp = benchmark::RegisterBenchmark("BM_ConsoleStartUp", BM_ConsoleStartUp);
    startUp->Arg(std::max(1, gChannels))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    auto* bm = benchmark::RegisterBenchmark("BM_ConsoleStartStopAll", BM_ConsoleStartStopAll);
    bm->Arg(std::max(1, gChannels))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    return runBenchmarks(argc, argv);
}
