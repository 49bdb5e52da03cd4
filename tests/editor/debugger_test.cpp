// Tests of the editor's debugger and start-up: run, step and stop, the debug options, the
// hand-over from a second start, stop signals and the recovery of unsaved flows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "ui/authorizated.h"
#include "channels/channeloptions.h"
#include "editor/flowform.h"
#include "editor/dialogs/editregistry.h"
#include "editor/mdimain.h"
#include "editor/palette.h"
#include "editor/startup.h"
#include "engine/device.h"
#include "engine/flow.h"
#include "engine/flowfile.h"
#include "engine/statement.h"
#include "engine/statements/voice.h"
#include "engine/texts.h"
#include "ui/fakeprompt.h"
#include "ui/fakewavedevices.h"
#include "platform/registry.h"
#include "devices/sim/devicefactory.h"
#include "platform/singleinstance.h"
#include "support/files.h"
#include "support/drivendialog.h"
#include "support/processes.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Records whether the variable was set at all before touching it, because qgetenv gives an
    // empty array both for an unset variable and for one set to empty, and the destructor must
    // tell the two apart.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        // The old value is read before qputenv overwrites it.
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was unset before is removed again rather than left set to an empty
        // value.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive this object; every use here
    // passes a string literal.
    const char* name_;
    bool had_;
    QByteArray old_;
};

using DrivenOptions = DrivenDialog;

// A device whose server reports no address at all.
class NoAddressDevice : public ITAPI3Device {
public:
    // Opening a channel always fails and hands back a null channel.
    int32_t OpenChannel(int, ChannelPtr& out, int, int, int, int, int) override
    {
        out.reset();
        return ChannelResult::Failed;
    }
    int32_t CloseChannel(int, ChannelPtr) override { return 0; }
    int32_t GetAddressName(int, QString& name) override
    {
        name.clear();
        return 0;
    }
    // Zero addresses: with this device the editor reports that there is no address to debug and
    // never shows the options dialog (see NoDeviceAddressMeansNothingStarts).
    int32_t GetAddressCount(int& count) override
    {
        count = 0;
        return 0;
    }
    // -1 stands for no gateway address.
    int32_t GetGatewayAddress(int& index) override
    {
        index = -1;
        return 0;
    }
};

// A name that is not registered records a non-fatal failure that names the class, and the lookup
// result is still returned.
const ClassInfo* cls(const char* name)
{
    const ClassInfo* c = ClassRegistry::find(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// QTest::qWaitFor serves events while it polls, so queued signals from the runner are handled
// during the wait; the result is false if `done` is still false after `ms`.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

// What the run commands and the palette show.
struct Enabling {
    // The field order matches the order in which enabling() reads the actions and the palette.
    bool run, step, execute, stop, palette;
    // The defaulted comparison is member by member, so EXPECT_EQ can compare whole states.
    bool operator==(const Enabling&) const = default;
};
// GoogleTest uses this operator to print both states when an EXPECT_EQ on Enabling fails.
std::ostream& operator<<(std::ostream& os, const Enabling& e)
{
    return os << "run " << e.run << " step " << e.step << " execute " << e.execute << " stop " << e.stop << " palette "
              << e.palette;
}
// No flow window is open, so every command and the palette are off.
constexpr Enabling NoFlow{false, false, false, false, false};
// A flow is open and nothing runs: every command is on except Stop.
constexpr Enabling Idle{true, true, true, false, true};
// While the runner works, only Stop is on.
constexpr Enabling Running{false, false, false, true, false};
// When paused, Run and Step resume the run; Execute stays off and the palette stays off.
constexpr Enabling Paused{true, true, false, true, false};

// Four lines at full speed; a line may be told to fail its waits.
QByteArray scenario(double speed, bool sleepFails = false)
{
    const QByteArray first =
        sleepFails ? QByteArray(R"({"name": "Line 1", "force": {"Sleep": 1}})") : QByteArray(R"("Line 1")");
    return R"({"speed": )" + QByteArray::number(speed) + R"(, "addresses": [)" + first +
           R"(, "Line 2", "Line 3", "Line 4"]})";
}

// Each test gets a fresh temporary folder with its own registry file, a recording prompt, fake
// wave devices and a shown main window whose Option dialog is driven by `options->user`.
struct Debugger : ::testing::Test {
    // Records every message, caption and file dialog the editor shows, and hands back the answers
    // and file names the tests queue in it.
    FakePrompt prompt;
    QTemporaryDir dir;
    // Kept behind a pointer so that it is set in SetUp, after `dir` exists, and put back in
    // TearDown only once the window has gone.
    std::unique_ptr<ScopedEnv> registry;
    FakeWaveDevices waves{{"Speakers"}, {"Microphone"}};
    std::unique_ptr<TfrmSorvixEdit> main;
    // Owned by the main window, which is its Qt parent; useDevice replaces it each time the device
    // changes.
    DrivenOptions* options = nullptr;

    void SetUp() override
    {
        // The product texts are set up before any window is made, as the captions and messages the
        // tests compare come from `txt`.
        initProductTexts();
        // Points the editor's registry store at registry.db in the test folder, so the tests can
        // open the same file with RegistryStore and check what was saved. It must be set before
        // the window is made.
        registry = std::make_unique<ScopedEnv>("SORVIX_REGISTRY", dir.filePath("registry.db").toLocal8Bit());
        // The window starts with a default device; useScenario below replaces it with a simulated
        // one.
        main = std::make_unique<TfrmSorvixEdit>(createTelephonyDevice());
        installStatementDialogs(main.get());
        main->resize(1000, 700);
        main->show();
        // Every test starts at speed 0, so waits take no time; tests that need a wait still going
        // on switch to scenario(1).
        useScenario(scenario(0));
    }
    void TearDown() override
    {
        // Any running flow is stopped before the window is destroyed, so no run is left going
        // while the window goes away.
        if (main)
            for (TfrmFlow* w : main->flowWindows())
                if (w->FFlow->Running()) w->FFlow->Stop();
        // Clearing Modified keeps the window from asking to save changes while it is torn down.
        if (main)
            for (TfrmFlow* w : main->flowWindows()) w->FFlow->Modified = false;
        // A QPointer becomes null when its object is destroyed, so after main.reset() it shows
        // whether the dialog was deleted together with the window.
        const QPointer<TfrmAuthorizated> frmAuthorizated = main ? main->debugOptionsDialog() : nullptr;
        main.reset();
        EXPECT_EQ(frmAuthorizated, nullptr) << "the dialog went with its window";
        // The registry variable is put back only after the window, which may still use the store
        // while it is destroyed.
        registry.reset();
    }

    // A simulated device on the scenario, with an Option dialog that lists its addresses. The
    // dialog's user picks Line 1 and confirms.
    void useScenario(const QByteArray& json)
    {
        // Truncate makes sure that a shorter scenario leaves no tail of an earlier, longer one in
        // the file.
        const QString file = dir.filePath(QStringLiteral("scenario.json"));
        QFile f(file);
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        QString error;
        TelephonyDeviceOptions o;
        o.scenarioFile = file;
        // When the device cannot be made, `error` holds the reason, which the assertion below
        // prints.
        auto device = createTelephonyDevice(o, &error);
        ASSERT_TRUE(device) << qPrintable(error);
        useDevice(device);
    }
    void useDevice(std::shared_ptr<ITAPI3Device> device)
    {
        // The device is moved into the window, which now holds it; the dialog below is built from
        // the window's copy.
        main->setTelephonyDevice(std::move(device));
        // The old dialog was built for the old device, so it is deleted and a new one is made for
        // the new device; deleting a null pointer does nothing.
        delete main->debugOptionsDialog();
        // main.get() as parent makes the window own the dialog; the fixture keeps only a raw
        // pointer.
        options = new DrivenOptions(main->TAPI3Device.get(), waves, main.get());
        main->adoptDebugOptionsDialog(options);
        options->user = [](DrivenOptions& d) {
            d.cmbAddress->setCurrentIndex(0);
            emit d.cmbAddress->activated(0);
            d.btnOK->click();
        };
    }

    // An empty file name opens a new, untitled flow, and it becomes the active window.
    TfrmFlow* newFlow()
    {
        main->OpenFlowFile(QString());
        return main->activeFlowWindow();
    }
    // Sleeps under the call flow; each waits `tenths` on the line (no time at speed 0).
    std::vector<FlowNode*> sleeps(TfrmFlow* w, int count, int tenths = 10)
    {
        // Each sleep is appended as the last child of BeginRoot, so the sleeps run in the order
        // they were made. Tests pass 600 when the run must still be waiting while they act on it.
        std::vector<FlowNode*> nodes;
        for (int i = 0; i < count; ++i) {
            FlowNode* n = w->AddStatement(w->FFlow->BeginRoot, cls("IVRSleep"), pcLastChild);
            EXPECT_NE(n, nullptr);
            // The cast relies on cls("IVRSleep") having created an IVRSleep statement.
            static_cast<IVRSleep*>(n->statement())->MaxLength = tenths;
            nodes.push_back(n);
        }
        return nodes;
    }
    // Only the first palette is read as the palette's state.
    Enabling enabling() const
    {
        return {main->acRun->isEnabled(), main->acStep->isEnabled(), main->acExecute->isEnabled(),
                main->acStop->isEnabled(), main->FPalette[0]->isEnabled()};
    }
    // The runner puts txt::RunMark in front of the text of the node it is stopped at.
    static bool marked(const FlowNode* n) { return n->text().startsWith(txt::RunMark); }
    // A mark alone is not enough: Run is off while the runner works and on only once it waits, so
    // both together mean a pause at this node.
    bool pausedAt(const FlowNode* n) const { return marked(n) && main->acRun->isEnabled(); }
    // The run is over once no window is the debug window and Run is on again.
    bool finished() const { return main->FDebugWindow == nullptr && main->acRun->isEnabled(); }
};

// ---- enabling ----

TEST_F(Debugger, RunCommandsAndPaletteFollowTheStateTable)
{
    // No flow window has been opened yet.
    EXPECT_EQ(enabling(), NoFlow);

    TfrmFlow* w = newFlow();
    EXPECT_EQ(enabling(), Idle);

    // Running: a long wait on the line, no breakpoint.
    useScenario(scenario(1));
    // One long wait and no breakpoint, so Run goes straight into the wait and stays Running.
    const auto nodes = sleeps(w, 1, 600);
    main->acRun->trigger();
    ASSERT_TRUE(w->FFlow->Running());
    // FDebugWindow records which window is being debugged.
    EXPECT_EQ(main->FDebugWindow, w);
    EXPECT_EQ(enabling(), Running);

    // Another window gets the palette back; the run commands stay as they are.
    TfrmFlow* other = newFlow();
    ASSERT_NE(other, w);
    EXPECT_EQ(main->activeFlowWindow(), other);
    // Stop stays on because `w` still runs; the palette comes back on because the active window is
    // not the one being run.
    EXPECT_EQ(enabling(), (Enabling{false, false, false, true, true}));
    main->acRun->trigger();
    EXPECT_FALSE(other->FFlow->Running()) << "a second flow cannot start while one runs";

    // Stop acts on the debug window `w` even though `other` is active.
    main->acStop->trigger();
    EXPECT_FALSE(w->FFlow->Running());
    EXPECT_EQ(enabling(), Idle);

    // Paused: a step run waits before its first statement.
    main->mdiArea->setActiveSubWindow(main->mdiArea->subWindowList().first());
    ASSERT_EQ(main->activeFlowWindow(), w);
    // Step on an idle flow starts the run and pauses it before its first statement.
    main->acStep->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(nodes[0]); }));
    EXPECT_EQ(enabling(), Paused);
    main->acStop->trigger();
    EXPECT_EQ(enabling(), Idle);

    // Execute: no pause at a breakpoint, and Run and Step stay off while it runs.
    nodes[0]->statement()->setBreakPoint(true);
    main->acExecute->trigger();
    EXPECT_EQ(enabling(), Running);
    // Gives the runner 100 ms to reach the breakpoint, so a wrong pause would show up as a mark.
    QTest::qWait(100);
    EXPECT_FALSE(marked(nodes[0]));
    EXPECT_EQ(enabling(), Running);
    main->acStop->trigger();
    EXPECT_EQ(enabling(), Idle);

    // Unmodified flows close without being asked about, which CloseAllFlows needs here.
    for (TfrmFlow* f : main->flowWindows()) f->FFlow->Modified = false;
    EXPECT_TRUE(main->CloseAllFlows());
    EXPECT_EQ(enabling(), NoFlow);
}

// ---- running, stepping, stopping ----

TEST_F(Debugger, FirstRunAsksForTheOptionsThenRunsToTheBreakpointAndSteps)
{
    TfrmFlow* w = newFlow();
    const auto n = sleeps(w, 4);
    // A breakpoint on the second of the four sleeps, so Run pauses there.
    n[1]->statement()->setBreakPoint(true);
    // The flow is marked modified so that the caption must carry both txt::Modified and
    // txt::Debugging, in that order.
    w->FFlow->Modified = true;
    w->UpdateCaption(true);

    main->acRun->trigger();
    // `shows` counts how often the dialog was shown: once for this first run.
    EXPECT_EQ(options->shows, 1) << "the first run of a program run asks, though options were loaded";
    EXPECT_TRUE(main->FOptionsConfirmed);
    EXPECT_EQ(main->DebugOptions.Address, 0);
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[1]); }));
    // A pause also selects the paused node in the tree.
    EXPECT_EQ(w->FFlow->tree().selected(), n[1]);
    EXPECT_EQ(w->windowTitle(), w->FFlow->FlowName + txt::Modified + txt::Debugging);
    for (FlowNode* other : {n[0], n[2], n[3]}) EXPECT_FALSE(marked(other));

    main->acStep->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[2]); }));
    EXPECT_FALSE(marked(n[1])) << "the mark goes when the runner goes on";

    main->acStep->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[3]); }));

    // Run from the last sleep carries the flow to its end.
    main->acRun->trigger();
    ASSERT_TRUE(waitFor([&] { return finished(); }));
    EXPECT_FALSE(w->FFlow->Running());
    EXPECT_EQ(w->windowTitle(), w->FFlow->FlowName + txt::Modified);
    EXPECT_EQ(enabling(), Idle);
    for (FlowNode* node : n) EXPECT_FALSE(marked(node));

    // Later runs start at once; Step on an idle flow pauses before its first statement.
    main->acStep->trigger();
    // FOptionsConfirmed stays set for the rest of the program run, so the dialog is not shown
    // again.
    EXPECT_EQ(options->shows, 1);
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[0]); }));
    main->acRun->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[1]); }));
    main->acRun->trigger();
    ASSERT_TRUE(waitFor([&] { return finished(); }));
}

TEST_F(Debugger, CancelInTheOptionsStartsNothingAndAsksAgainNextTime)
{
    TfrmFlow* w = newFlow();
    sleeps(w, 1);
    // This user answers the dialog with Cancel.
    options->user = [](DrivenOptions& d) { d.btnCancel->click(); };
    main->acRun->trigger();
    EXPECT_EQ(options->shows, 1);
    EXPECT_FALSE(w->FFlow->Running());
    EXPECT_FALSE(main->FOptionsConfirmed);
    EXPECT_EQ(enabling(), Idle);
    // The test opens the registry file the editor uses to check that no Address value was written.
    RegistryStore store(dir.filePath("registry.db"));
    EXPECT_FALSE(store.valueExists(productKeyPath(), "Address")) << "nothing saved on Cancel";

    // Because nothing was confirmed, Execute shows the dialog again.
    main->acExecute->trigger();
    EXPECT_EQ(options->shows, 2);
}

// Stop on a paused run must release the pause and wait for the runner to end before it returns.
TEST_F(Debugger, StopWhilePausedReturnsAfterTheRunHasFinished)
{
    TfrmFlow* w = newFlow();
    const auto n = sleeps(w, 2);
    main->acStep->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[0]); }));

    bool finishedBeforeStopReturned = false;
    // The window's own OnFinish is kept and still called, and the flag is set after it, so the
    // flag is true only if the run ended inside Stop.
    const auto finish = w->FFlow->OnFinish;
    w->FFlow->OnFinish = [&] {
        finish();
        finishedBeforeStopReturned = true;
    };
    main->acStop->trigger();
    // No event has been served since: everything below happened inside Stop.
    EXPECT_TRUE(finishedBeforeStopReturned);
    EXPECT_FALSE(w->FFlow->Running());
    EXPECT_EQ(main->FDebugWindow, nullptr);
    EXPECT_EQ(enabling(), Idle);
    EXPECT_FALSE(marked(n[0])) << "the pause was released and its mark taken away";
    EXPECT_EQ(w->windowTitle(), w->FFlow->FlowName + txt::Modified);
}

TEST_F(Debugger, StopEndsALongWaitOnTheLine)
{
    useScenario(scenario(1));
    TfrmFlow* w = newFlow();
    const auto n = sleeps(w, 1, 600);
    main->acExecute->trigger();
    // Once the sleep is selected, the runner is inside its long wait on the line.
    ASSERT_TRUE(waitFor([&] { return w->FFlow->tree().selected() == n[0]; }));
    QElapsedTimer timer;
    timer.start();
    main->acStop->trigger();
    // The wait would last far longer; Stop has to end it within five seconds.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(w->FFlow->Running());
    EXPECT_EQ(enabling(), Idle);
}

// ---- the error question ----

TEST_F(Debugger, ErrorQuestionIsAskedOnTheMainThreadAndItsAnswerDecides)
{
    useScenario(scenario(0, true));
    TfrmFlow* w = newFlow();
    // Two sleeps make at most two errors, hence at most two questions per run.
    sleeps(w, 2);
    // A blank line separates the parts of the error message.
    const QString crlf2 = QStringLiteral("\r\n\r\n");

    struct Case {
        std::deque<int> answers;
        int questions;
    };
    // No to the first error ends the run after 1 question; Yes then No gives 2; Yes then Yes lets
    // the second sleep fail too, so 2 again.
    const Case cases[] = {{{Prompt::No}, 1}, {{Prompt::Yes, Prompt::No}, 2}, {{Prompt::Yes, Prompt::Yes}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        prompt.messages.clear();
        prompt.captions.clear();
        // One queued answer is taken for each question asked.
        prompt.answers = c.answers;
        main->acRun->trigger();
        ASSERT_TRUE(waitFor([&] { return finished(); }));
        ASSERT_EQ(prompt.messages.size(), c.questions);
        for (int i = 0; i < c.questions; ++i) {
            EXPECT_TRUE(prompt.messages[i].startsWith(txt::ErrorContent + txt::Colon + crlf2))
                << qPrintable(prompt.messages[i]);
            EXPECT_TRUE(prompt.messages[i].endsWith(crlf2 + txt::Continue));
            // For example, the caption is txt::Error, a space, then the type name of the sleep
            // statement.
            EXPECT_EQ(prompt.captions[i], txt::Error + QLatin1Char(' ') + cls("IVRSleep")->GetTypeName());
        }
    }

    // Execute asks nothing.
    prompt.messages.clear();
    main->acExecute->trigger();
    ASSERT_TRUE(waitFor([&] { return finished(); }));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// ---- options ----

TEST_F(Debugger, NoDeviceAddressMeansNothingStarts)
{
    // A device without addresses; the Option dialog is rebuilt for it.
    useDevice(std::make_shared<NoAddressDevice>());
    TfrmFlow* w = newFlow();
    sleeps(w, 1);
    main->acRun->trigger();
    // With no address to choose, the dialog is never shown.
    EXPECT_EQ(options->shows, 0);
    EXPECT_FALSE(w->FFlow->Running());
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0], "There isn't an device address to debug.");
    EXPECT_EQ(prompt.captions[0], ProductTitle);
    EXPECT_EQ(enabling(), Idle);
}

TEST_F(Debugger, OptionsWhileRunningAreReadOnly)
{
    TfrmFlow* w = newFlow();
    const auto n = sleeps(w, 1);
    main->acStep->trigger();
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[0]); }));
    // A snapshot of the options confirmed by the first run, to show that the read-only dialog
    // changes nothing.
    const TChannelOptions before = main->DebugOptions;
    RegistryStore store(dir.filePath("registry.db"));
    QString stored;
    // The first Step's OK saved the address name.
    ASSERT_EQ(store.readString(productKeyPath(), "Address", &stored), RegistryStore::Status::Ok);

    QString title;
    bool okEnabled = true;
    options->user = [&](DrivenOptions& d) {
        title = d.windowTitle();
        okEnabled = d.btnOK->isEnabled();
        // The user tries to choose another address and confirm while the flow runs.
        d.cmbAddress->setCurrentIndex(2);
        emit d.cmbAddress->activated(2);
        d.btnOK->click();  // disabled: does nothing
        d.btnCancel->click();
    };
    // The dialog can only be closed with Cancel, so the result is not Accepted.
    EXPECT_NE(main->ShowDebugOptions(), QDialog::Accepted);
    EXPECT_EQ(title, "Debug Option [Running - ReadOnly]");
    EXPECT_FALSE(okEnabled);
    // Neither the options in memory nor the stored address changed.
    EXPECT_EQ(main->DebugOptions, before);
    QString after;
    store.readString(productKeyPath(), "Address", &after);
    EXPECT_EQ(after, stored);

    main->acStop->trigger();
    // Once idle the caption is the plain one and OK works again.
    options->user = [&](DrivenOptions& d) {
        title = d.windowTitle();
        okEnabled = d.btnOK->isEnabled();
        d.btnCancel->click();
    };
    // The menu's Debug Option command opens the same dialog, now with its plain caption.
    main->acDebugOption->trigger();
    EXPECT_EQ(title, "Debug Option");
    EXPECT_TRUE(okEnabled);
}

TEST_F(Debugger, OptionsAreSavedAfterOkAndLoadedAtTheNextStart)
{
    // A scenario that names address 2 as its gateway.
    useScenario(R"({"speed": 0, "gateway": 2, "addresses": ["Line 1", "Line 2", "Gateway", "Line 4"]})");
    options->user = [](DrivenOptions& d) {
        d.cmbAddress->setCurrentIndex(1);
        emit d.cmbAddress->activated(1);
        // The gateway check box is turned on by a click, as a user would do it.
        d.chkGateway->click();
        d.cmbModemPlay->setCurrentIndex(1);
        emit d.cmbModemPlay->activated(1);
        d.cmbModemRecord->setCurrentIndex(1);
        emit d.cmbModemRecord->activated(1);
        // The speaker radio button gives HookSwitchMode 1, checked below.
        d.radSpeaker->click();
        d.btnOK->click();
    };
    EXPECT_EQ(main->ShowDebugOptions(), QDialog::Accepted);
    EXPECT_TRUE(prompt.messages.isEmpty()) << qPrintable(prompt.messages.join("; "));
    const TChannelOptions chosen = main->DebugOptions;
    EXPECT_EQ(chosen.Address, 1);
    EXPECT_TRUE(chosen.UseGateway);
    EXPECT_EQ(chosen.Gateway, 2);
    EXPECT_EQ(chosen.ModemPlay, 1);
    EXPECT_EQ(chosen.HookSwitchMode, 1);

    {
        RegistryStore store(dir.filePath("registry.db"));
        QString text;
        EXPECT_EQ(store.readString(productKeyPath(), "Address", &text), RegistryStore::Status::Ok);
        EXPECT_EQ(text, "Line 2");
        EXPECT_FALSE(store.valueExists(productKeyPath(), "AutoStart")) << "the editor has no auto start";
    }

    // The next program run reads them back; its first Run still asks.
    auto device = main->TAPI3Device;
    // Destroys the window as at the end of a program run; the local copy of the device pointer
    // keeps the device alive for the next window.
    main.reset();
    // A new window stands for the next start of the program.
    main = std::make_unique<TfrmSorvixEdit>(createTelephonyDevice());
    installStatementDialogs(main.get());
    useDevice(device);
    // Until the options are loaded, a new window has default options.
    EXPECT_EQ(main->DebugOptions, TChannelOptions{});
    loadDebugOptions(main.get());
    EXPECT_EQ(main->DebugOptions, chosen);
    // Loaded options are not confirmed, so the first Run of this start shows the dialog again.
    EXPECT_FALSE(main->FOptionsConfirmed);
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(Debugger, WrongTypedOrUnreadableStoredOptionsDoNotStopTheStart)
{
    {
        RegistryStore store(dir.filePath("registry.db"));
        ASSERT_TRUE(store.createKey(productKeyPath()));
        // A number is stored where an address name belongs; the loader treats it as no address.
        ASSERT_TRUE(store.writeInteger(productKeyPath(), "address", 3));
        ASSERT_TRUE(store.writeString(productKeyPath(), "Gateway", "Line 2"));
        // A hook switch mode stored as the text "4" loads as 0.
        ASSERT_TRUE(store.writeString(productKeyPath(), "HookSwitchMode", "4"));
    }
    loadDebugOptions(main.get());
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(main->DebugOptions.Address, -1) << "a number where a name belongs counts as missing";
    EXPECT_TRUE(main->DebugOptions.UseGateway);
    EXPECT_EQ(main->DebugOptions.Gateway, 1);
    EXPECT_EQ(main->DebugOptions.HookSwitchMode, 0);

    // A store that cannot be opened is reported, and the editor goes on with empty options.
    ScopedEnv broken("SORVIX_REGISTRY", dir.path().toLocal8Bit());
    loadDebugOptions(main.get());
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.captions[0], ProductTitle);
    // After the failed load the options stay empty, with no address.
    EXPECT_EQ(main->DebugOptions.Address, -1);
}

TEST_F(Debugger, AFailedSaveAfterOkIsReportedAndTheRunStillStarts)
{
    // The store points at a folder, so saving the options after OK fails.
    ScopedEnv broken("SORVIX_REGISTRY", dir.path().toLocal8Bit());
    TfrmFlow* w = newFlow();
    const auto n = sleeps(w, 1);
    main->acStep->trigger();
    // The failed save is reported once, but the options still count as confirmed and the step run
    // goes on.
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.captions[0], ProductTitle);
    EXPECT_TRUE(main->FOptionsConfirmed);
    ASSERT_TRUE(waitFor([&] { return pausedAt(n[0]); }));
}

TEST_F(Debugger, OptionsSavedWhileAnotherProgramLocksTheStoreFailFast)
{
    {
        // The key is made beforehand so that the table exists and holds rows that the other
        // connection can update.
        RegistryStore store(dir.filePath("registry.db"));
        ASSERT_TRUE(store.createKey(productKeyPath()));
    }
    // A second, named connection to the same SQLite file stands for another program.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
    other.setDatabaseName(dir.filePath("registry.db"));
    ASSERT_TRUE(other.open());
    {
        QSqlQuery q(other);
        // BEGIN IMMEDIATE takes SQLite's write lock and the UPDATE holds it, so the editor's save
        // cannot write until the ROLLBACK.
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
        ASSERT_TRUE(q.exec("UPDATE registry_values SET data = data"));
        useScenario(R"({"speed": 0, "addresses": ["Line 1", "Line 2"]})");
        QElapsedTimer timer;
        timer.start();
        // The dialog is still accepted; only the save fails.
        EXPECT_EQ(main->ShowDebugOptions(), QDialog::Accepted);
        // The save must give up within two seconds instead of waiting for the lock to be released.
        EXPECT_LT(timer.elapsed(), 2000);
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.captions[0], ProductTitle);
        EXPECT_TRUE(prompt.messages[0].contains("locked")) << qPrintable(prompt.messages[0]);
        // Rolling back releases the lock before the connection is closed.
        q.exec("ROLLBACK");
    }
    // Qt warns if removeDatabase runs while a QSqlDatabase handle to the connection still exists,
    // so the handle is closed and cleared first.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
}

// ---- hand-over from a second start ----

TEST(EditorHandOver, MessageHoldsAbsolutePathsOnePerLine)
{
    // Relative names are resolved against the current folder.
    const QString cwd = QDir::currentPath();
    // For example, "" is skipped, "/x/../y/b.svx" is cleaned to "/y/b.svx", and every path ends
    // with CR LF.
    EXPECT_EQ(TEditorHandOver::buildMessage({"a.svx", "", "/x/../y/b.svx", "sub/c.svx"}),
              (cwd + "/a.svx\r\n/y/b.svx\r\n" + cwd + "/sub/c.svx\r\n").toUtf8());
    // An empty list gives an empty message.
    EXPECT_EQ(TEditorHandOver::buildMessage({}), QByteArray());
    EXPECT_EQ(TEditorHandOver::fileNames("/a.svx\r\n/b c.svx\r\n"), QStringList({"/a.svx", "/b c.svx"}));
    // Empty lines are skipped, and a last line without CR LF is still read.
    EXPECT_EQ(TEditorHandOver::fileNames("/a.svx\r\n\r\n/b.svx"), QStringList({"/a.svx", "/b.svx"}));
    EXPECT_TRUE(TEditorHandOver::fileNames("").isEmpty());
}

struct HandOver : Debugger {
    // Flow files in the test folder, relative to it.
    QString flowFile(const QString& relative)
    {
        // Parent folders are made so that names such as "sub/b.svx" work.
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(SORVIX_FIXTURES "/flows/sample.svx"), path));
        return path;
    }
    QStringList openFiles() const
    {
        QStringList names;
        // File names in the order of the window's flow list; untitled flows give empty names.
        for (TfrmFlow* w : main->flowWindows()) names << w->FFlow->FileName;
        return names;
    }
};

TEST_F(HandOver, NamesThatArriveBeforeTheWindowAreKeptAndOpenedInOrder)
{
    const QString a = flowFile("a.svx"), b = flowFile("b.svx"), c = flowFile("c.svx");
    // No window is set yet, so received names are kept in `pending`.
    TEditorHandOver handOver;
    handOver.received(TEditorHandOver::buildMessage({b, dir.filePath("missing.svx")}));
    handOver.received(TEditorHandOver::buildMessage({a}));
    EXPECT_EQ(handOver.pending().size(), 2);
    EXPECT_TRUE(openFiles().isEmpty());

    // Setting the window opens what was kept, in the order it arrived.
    handOver.setWindow(main.get());
    EXPECT_EQ(openFiles(), QStringList({b, a})) << "a missing file opens nothing";
    EXPECT_TRUE(handOver.pending().isEmpty());
    EXPECT_TRUE(prompt.messages.isEmpty());

    // Once the window is there a message opens at once; an open file comes forward instead.
    handOver.received(TEditorHandOver::buildMessage({c, b}));
    // `c` opens and `b`, open already, is only made active again.
    EXPECT_EQ(openFiles(), QStringList({b, a, c}));
    EXPECT_EQ(main->activeFlowWindow()->FFlow->FileName, b);

    // A start without files only brings the editor forward.
    handOver.received(TEditorHandOver::buildMessage({}));
    // An empty message opens no file.
    EXPECT_EQ(openFiles().size(), 3);
}

TEST_F(HandOver, ASecondStartRestoresTheEditorAsItWasWithItsTitleBarOnScreen)
{
    TEditorHandOver handOver;
    handOver.setWindow(main.get());
    // Maximised, then minimised: maximised again.
    main->showMaximized();
    main->showMinimized();
    ASSERT_TRUE(main->isMinimized());
    handOver.received(TEditorHandOver::buildMessage({}));
    EXPECT_FALSE(main->isMinimized());
    EXPECT_TRUE(main->isMaximized());

    // A normal window moved off every screen comes back with its title bar on one.
    main->showNormal();
    // A normal-sized window far outside every screen.
    main->resize(600, 400);
    main->move(-5000, -4000);
    // Gives the window system time to apply the move before the size is read.
    QTest::qWait(50);
    const QSize size = main->size();
    main->showMinimized();
    handOver.received(TEditorHandOver::buildMessage({}));
    EXPECT_FALSE(main->isMinimized());
    EXPECT_FALSE(main->isMaximized());
    // The frame's top-left corner, and so the title bar, must lie in the available area of a
    // screen, with the size unchanged.
    const QRect avail = main->screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(main->frameGeometry().topLeft()))
        << main->frameGeometry().x() << "," << main->frameGeometry().y();
    EXPECT_EQ(main->size(), size);
}

TEST_F(HandOver, ASecondStartOfTheProgramHandsItsFilesToTheRunningEditor)
{
    // The built editor program; the test is skipped when it is not there.
    const QString program = QStringLiteral(SORVIX_BINARY_DIR "/src/apps/SorvixEdit");
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "SorvixEdit is not built";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // This process and the second start use the same private runtime folder.
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString a = flowFile("a.svx"), b = flowFile("sub/b.svx");

    // This test is the running editor.
    SingleInstance instance(EditorInstanceName);
    // This process takes the primary role, so the second start is the one that must hand over.
    ASSERT_TRUE(instance.tryBecomePrimary());
    ASSERT_TRUE(instance.isListening()) << qPrintable(instance.errorString());
    TEditorHandOver handOver;
    // Messages from a second start reach the hand-over, which opens them in the window set below.
    QObject::connect(&instance, &SingleInstance::messageReceived, &handOver, &TEditorHandOver::received);
    handOver.setWindow(main.get());

    // The second start names its files relative to its own folder.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // The offscreen platform lets the second start run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A separate registry path for the second start; the file's absence at the end shows it made
    // no window.
    env.insert("SORVIX_REGISTRY", dir.filePath("second.db"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(dir.path());
    // "sub/../a.svx" resolves to a.svx, which is already named, so only `a` and `b` are expected.
    second.start(program, {"a.svx", "sub/b.svx", "sub/../a.svx"});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Events are served while waiting, so this process can receive and open the hand-over message;
    // a blocking waitForFinished would hold it up.
    const bool ended = waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000);
    // A second start that hangs is killed so that it does not outlive the test.
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    EXPECT_EQ(openFiles(), QStringList({a, b}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("second.db"))) << "the second start made no windows";
}

}  // namespace

// ---- stop signals ----

using testfiles::bytesOf;

TEST_F(HandOver, AStopSignalStopsTheRunAndKeepsUnsavedFlowsInRecoveryCopies)
{
    // Copies of flows without a file go under this data folder, inside the test folder.
    ScopedEnv data("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    const QString file = flowFile("flow.svx");
    // The saved bytes, to show later that the signal left the flow's own file alone.
    const QByteArray saved = bytesOf(file);
    main->OpenFlowFile(file);
    TfrmFlow* w = main->activeFlowWindow();
    ASSERT_NE(w, nullptr);
    // A new flow with a sleep is modified and has no file, so it gets a copy in the data folder.
    TfrmFlow* fresh = newFlow();
    sleeps(fresh, 1);
    // A new flow left unedited gets no copy, which is why the report has two entries.
    TfrmFlow* untouched = newFlow();
    ASSERT_NE(untouched, nullptr);

    // The edited flow runs a long wait on the line when the signal comes.
    main->OpenFlowFile(file);
    useScenario(scenario(1));
    sleeps(w, 1, 600);
    main->acRun->trigger();
    ASSERT_TRUE(w->FFlow->Running());
    // A copy left by an earlier signal is kept.
    const QString earlier = dir.filePath("flow.recovered.svx");
    // A file with the plain recovery name is already there, so the new copy takes the "-2" name
    // checked below.
    ASSERT_TRUE(QFile::copy(file, earlier));

    // Returns one report line for each recovery copy made.
    const QStringList report = main->StopForSignal();
    EXPECT_FALSE(w->FFlow->Running());
    ASSERT_EQ(report.size(), 2) << report.join('\n').toStdString();
    EXPECT_EQ(bytesOf(file), saved) << "the flow's own file is not touched";
    EXPECT_EQ(bytesOf(earlier), saved);
    const QString copy = dir.filePath("flow.recovered-2.svx");
    // The copy holds the flow as it was edited.
    EXPECT_EQ(bytesOf(copy), flowfile::write(*w->FFlow));
    // A flow without a file is copied under its flow name in the data folder.
    const QString freshCopy = dir.filePath("data/Sorvix/recovered/" + fresh->FFlow->FlowName + ".recovered.svx");
    EXPECT_EQ(bytesOf(freshCopy), flowfile::write(*fresh->FFlow));
    EXPECT_TRUE(report[0].contains(copy)) << report[0].toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << "nothing is asked";
}

// Out of the maximised state the main window fits the screen, frame and all, in its middle.
TEST(MainWindowPlace, TheNormalPlaceFitsTheScreenWithRoomForAFrame)
{
    // A plain screen, one offset from the origin, and a small one.
    for (const QRect& available : {QRect(0, 0, 1280, 1024), QRect(1920, 30, 1600, 870), QRect(0, 0, 640, 480)}) {
        const QRect place = normalMainWindowGeometry(available);
        EXPECT_TRUE(available.contains(place));
        // At least 40 pixels are left in each direction, room for the window frame.
        EXPECT_GE(available.width() - place.width(), 40);
        EXPECT_GE(available.height() - place.height(), 40);
        // The centre may be off by one pixel, as sizes are whole numbers.
        EXPECT_LE(std::abs(place.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(place.center().y() - available.center().y()), 1);
    }
}

// After a stop signal the next start offers the recovery copies. Yes brings each flow back as the
// flow it was (its own file, or a flow without one), with its changes unsaved; a copy goes only
// once its flow is saved or its changes are declined.
struct Recovery : HandOver {
    // The data folder variable is set in SetUp once `dir` exists, and put back only after the
    // window has gone.
    std::unique_ptr<ScopedEnv> data;
    QString demo;
    QByteArray demoSaved;

    void SetUp() override
    {
        HandOver::SetUp();
        data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        // The upper-case extension is kept in the flow's name, while its copy is named
        // demo.recovered.svx.
        demo = flowFile("demo.SVX");
        demoSaved = bytesOf(demo);
    }
    void TearDown() override
    {
        // The window is torn down first, while the data folder variable still points at the test
        // folder.
        HandOver::TearDown();
        data.reset();
    }
    // Writes the editor's list of recovery copies as `text`.
    void writeCopiesList(const QString& text)
    {
        // The list of copies lives in the data folder under Sorvix/recovered.
        const QString list = dir.filePath("data/Sorvix/recovered/copies.txt");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(list).absolutePath()));
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when `file` goes out of scope.
        file.write(text.toUtf8());
    }
    // demo.SVX and a new flow edited when the signal comes; the editor ends. Returns the bytes of
    // the two edited flows: demo's, then the new flow's.
    std::pair<QByteArray, QByteArray> signalAndEnd()
    {
        // Two sleeps make demo.SVX differ from its saved file.
        main->OpenFlowFile(demo);
        sleeps(main->activeFlowWindow(), 2);
        // The bytes are taken before the signal, to compare with what recovery brings back.
        const QByteArray demoEdited = flowfile::write(*main->activeFlowWindow()->FFlow);
        TfrmFlow* fresh = newFlow();
        sleeps(fresh, 3);
        const QByteArray freshEdited = flowfile::write(*fresh->FFlow);
        EXPECT_EQ(main->StopForSignal().size(), 2);
        // Clearing Modified lets CloseAllFlows close every window without asking.
        for (TfrmFlow* w : main->flowWindows()) w->FFlow->Modified = false;
        EXPECT_TRUE(main->CloseAllFlows());
        return {demoEdited, freshEdited};
    }
    TfrmFlow* windowOf(const QString& fileName) const
    {
        for (TfrmFlow* w : main->flowWindows())
            if (w->FFlow->FileName == fileName) return w;
        return nullptr;
    }
};

TEST_F(Recovery, YesBringsEachFlowBackAsItWasWithItsChangesUnsaved)
{
    // The editor window is kept, and the closed windows stand for the end of the program.
    const auto [demoEdited, freshEdited] = signalAndEnd();
    const QStringList copies = TfrmSorvixEdit::RecoveredCopies();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(bytesOf(demo), demoSaved) << "the signal left the file as it was";

    // One Yes answers the single question that offers every copy.
    prompt.answers = {Prompt::Yes};
    main->OfferRecoveredCopies();
    ASSERT_EQ(prompt.messages.size(), 1);
    const QString text = prompt.messages[0];
    EXPECT_TRUE(text.startsWith(txt::RecoveredCopiesFound)) << text.toStdString();
    // The copies are listed with native separators.
    for (const QString& copy : copies) EXPECT_TRUE(text.contains(QDir::toNativeSeparators(copy))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(txt::OpenRecoveredCopies));
    EXPECT_EQ(prompt.captions[0], ProductTitle);

    // demo.SVX under its own name and caption; the new flow without a file.
    ASSERT_EQ(main->flowWindows().size(), 2);
    TfrmFlow* d = windowOf(demo);
    ASSERT_NE(d, nullptr) << openFiles().join(", ").toStdString();
    // A recovered flow with a file takes the file's full path as its name.
    EXPECT_EQ(d->FFlow->FlowName, demo);
    EXPECT_TRUE(d->FFlow->Modified);
    EXPECT_EQ(d->windowTitle(), demo + txt::Modified);
    EXPECT_EQ(flowfile::write(*d->FFlow), demoEdited);
    TfrmFlow* f = windowOf(QString());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->FFlow->FlowName.startsWith(txt::NewFlow)) << f->FFlow->FlowName.toStdString();
    EXPECT_TRUE(f->FFlow->Modified);
    EXPECT_EQ(f->windowTitle(), f->FFlow->FlowName + txt::Modified);
    EXPECT_EQ(flowfile::write(*f->FFlow), freshEdited);
    // Recovery alone deletes no copy.
    EXPECT_EQ(TfrmSorvixEdit::RecoveredCopies(), copies) << "the copies stay until their work is saved";

    // Save writes demo.SVX itself; its copy goes.
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(d->parentWidget()));
    ASSERT_EQ(main->activeFlowWindow(), d);
    prompt.messages.clear();
    main->acSave->trigger();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('\n').toStdString();
    // demo.SVX has its own file, so Save asks for no name.
    EXPECT_TRUE(prompt.dialogs.empty()) << "no name is asked for";
    EXPECT_EQ(bytesOf(demo), demoEdited);
    EXPECT_FALSE(d->FFlow->Modified);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("demo.recovered.svx")));
    ASSERT_EQ(TfrmSorvixEdit::RecoveredCopies().size(), 1);
    // The copy still left is the new flow's.
    const QString freshCopy = TfrmSorvixEdit::RecoveredCopies()[0];

    // Closing the new flow asks; Cancel keeps window and copy, No declines the work.
    prompt.answers = {Prompt::Cancel};
    // Cancel keeps the window open and its copy in place.
    EXPECT_FALSE(main->CloseFlow(f));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0], txt::SaveChangesTo + f->FFlow->FlowName + " ?");
    EXPECT_TRUE(QFileInfo::exists(freshCopy));
    prompt.answers = {Prompt::No};
    // No closes the window without saving and deletes its copy.
    EXPECT_TRUE(main->CloseFlow(f));
    EXPECT_FALSE(QFileInfo::exists(freshCopy));
    EXPECT_TRUE(TfrmSorvixEdit::RecoveredCopies().isEmpty());

    // Nothing is left to offer.
    prompt.messages.clear();
    main->OfferRecoveredCopies();
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(Recovery, ANewFlowSavedUnderANameLeavesNoCopy)
{
    const auto edited = signalAndEnd().second;
    prompt.answers = {Prompt::Yes};
    main->OfferRecoveredCopies();
    TfrmFlow* f = windowOf(QString());
    ASSERT_NE(f, nullptr);
    main->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));
    const QString target = dir.filePath("kept.svx");
    // The name that the save dialog hands back.
    prompt.fileNames = {target};
    main->acSave->trigger();
    // The recovered new flow has no file, so Save asks for a name.
    ASSERT_EQ(prompt.dialogs.size(), 1u) << "a flow without a file asks for a name";
    EXPECT_EQ(bytesOf(target), edited);
    ASSERT_EQ(TfrmSorvixEdit::RecoveredCopies().size(), 1) << "demo's copy is still there";
    EXPECT_TRUE(TfrmSorvixEdit::RecoveredCopies()[0].endsWith("demo.recovered.svx"));
}

TEST_F(Recovery, NoDeletesTheCopiesAndCancelAsksAgainAtTheNextStart)
{
    signalAndEnd();
    const QStringList copies = TfrmSorvixEdit::RecoveredCopies();
    ASSERT_EQ(copies.size(), 2);

    // Cancel opens nothing and leaves the copies, so they are offered again at the next start.
    prompt.answers = {Prompt::Cancel};
    main->OfferRecoveredCopies();
    EXPECT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(main->flowWindows().isEmpty());
    EXPECT_EQ(TfrmSorvixEdit::RecoveredCopies(), copies);

    // No deletes every copy and still opens nothing.
    prompt.answers = {Prompt::No};
    main->OfferRecoveredCopies();
    EXPECT_EQ(prompt.messages.size(), 2);
    EXPECT_TRUE(main->flowWindows().isEmpty());
    for (const QString& copy : copies) EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
    EXPECT_TRUE(TfrmSorvixEdit::RecoveredCopies().isEmpty());
    EXPECT_EQ(bytesOf(demo), demoSaved);

    // With no copies left, nothing is asked.
    main->OfferRecoveredCopies();
    EXPECT_EQ(prompt.messages.size(), 2) << "nothing more to offer";
}

// A recovered flow that is still unsaved at the next signal keeps one copy, its newest work.
TEST_F(Recovery, ASecondSignalRewritesTheRecoveredFlowsOwnCopy)
{
    signalAndEnd();
    const QStringList copies = TfrmSorvixEdit::RecoveredCopies();
    prompt.answers = {Prompt::Yes};
    main->OfferRecoveredCopies();
    TfrmFlow* d = windowOf(demo);
    ASSERT_NE(d, nullptr);
    // The recovered demo is edited again before a second signal.
    sleeps(d, 1);
    // demo and the still-unsaved new flow again give two copies.
    EXPECT_EQ(main->StopForSignal().size(), 2);
    EXPECT_EQ(TfrmSorvixEdit::RecoveredCopies(), copies);
    // The copy under its existing name is rewritten instead of a "-2" copy being made.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("demo.recovered-2.svx")));
    EXPECT_EQ(bytesOf(dir.filePath("demo.recovered.svx")), flowfile::write(*d->FFlow));
}

// A file that is open already when the copies are offered is not taken over by the recovered
// work: that comes back without a file, so no save overwrites the other window's flow.
TEST_F(Recovery, AnOriginalOpenAlreadyComesBackWithoutAFile)
{
    const QByteArray edited = signalAndEnd().first;
    // The original is opened before the copies are offered.
    main->OpenFlowFile(demo);
    prompt.answers = {Prompt::Yes};
    main->OfferRecoveredCopies();
    // The open original, the recovered demo without a file, and the recovered new flow.
    ASSERT_EQ(main->flowWindows().size(), 3);
    EXPECT_EQ(openFiles().count(demo), 1);
    int withoutFile = 0;
    for (TfrmFlow* w : main->flowWindows())
        if (w->FFlow->FileName.isEmpty() && flowfile::write(*w->FFlow) == edited) ++withoutFile;
    EXPECT_EQ(withoutFile, 1);
}

// A copy that another user put in its place (the flow's folder may be shared) is not offered
// and not deleted.
TEST_F(Recovery, ACopyOfAnotherUserIsNotOffered)
{
    // Only root can hand a file to another owner.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    signalAndEnd();
    const QString copy = dir.filePath("demo.recovered.svx");
    ASSERT_EQ(TfrmSorvixEdit::RecoveredCopies().size(), 2);
    // The copy is handed to a different owner and group.
    ASSERT_EQ(chown(QFile::encodeName(copy).constData(), 65534, 65534), 0);
    // A copy owned by someone else drops out of the list.
    ASSERT_EQ(TfrmSorvixEdit::RecoveredCopies().size(), 1);
    EXPECT_FALSE(TfrmSorvixEdit::RecoveredCopies().contains(copy));
    prompt.answers = {Prompt::No};
    main->OfferRecoveredCopies();
    EXPECT_FALSE(prompt.messages.value(0).contains(copy));
    // Even after No, the other owner's copy is left in place.
    EXPECT_TRUE(QFileInfo::exists(copy));
}

// A list entry that names some other file of the user's (the list is a plain text file) never
// makes No delete it.
TEST_F(Recovery, OnlyRecoveryCopiesAreOfferedOrDeleted)
{
    // The list names demo.SVX itself and a line holding only a tab; neither is a recovery copy.
    ASSERT_NO_FATAL_FAILURE(writeCopiesList(demo + "\n\t\n"));
    EXPECT_TRUE(TfrmSorvixEdit::RecoveredCopies().isEmpty());
    prompt.answers = {Prompt::No};
    main->OfferRecoveredCopies();
    EXPECT_TRUE(prompt.messages.isEmpty());
    // No deletes nothing, and demo.SVX keeps its saved bytes.
    EXPECT_EQ(bytesOf(demo), demoSaved);
}

// The list of copies kept by an earlier version names each copy alone; those come back as flows
// without a file.
TEST_F(Recovery, ACopyListedWithoutItsFlowComesBackWithoutAFile)
{
    // A file with a recovery name, listed without the flow it came from.
    const QString copy = dir.filePath("old.recovered.svx");
    ASSERT_TRUE(QFile::copy(demo, copy));
    ASSERT_NO_FATAL_FAILURE(writeCopiesList(copy + "\n"));
    EXPECT_EQ(TfrmSorvixEdit::RecoveredCopies(), QStringList{copy});
    prompt.answers = {Prompt::Yes};
    main->OfferRecoveredCopies();
    ASSERT_EQ(main->flowWindows().size(), 1);
    TfrmFlow* w = main->flowWindows()[0];
    EXPECT_TRUE(w->FFlow->FileName.isEmpty());
    // It comes back as modified work without a file.
    EXPECT_TRUE(w->FFlow->Modified);
}

// An output whose reader has gone (the editor piped to head, say) does not end the editor.
TEST_F(HandOver, TheProgramOutlivesABrokenOutput)
{
    const QString program = QStringLiteral(SORVIX_BINARY_DIR "/src/apps/SorvixEdit");
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "SorvixEdit is not built";
    QTemporaryDir runtime;
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SORVIX_REGISTRY", dir.filePath("editor.db"));
    // Debug output on, so the editor writes from its first moment.
    env.insert("QT_LOGGING_RULES", "*.debug=true");  // writes from the first moment
    editor.setProcessEnvironment(env);
    testprocesses::breakOutput(editor);
    editor.start(program, {flowFile("flow.svx")});
    ASSERT_TRUE(editor.waitForStarted(10000));
    // Up once it made its registry store (after every window).
    ASSERT_TRUE(waitFor(
        [&] { return QFileInfo::exists(dir.filePath("editor.db")) || editor.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(editor.state(), QProcess::Running) << "the editor ended";
    ::kill(pid_t(editor.processId()), SIGTERM);
    const bool ended = editor.waitForFinished(20000);
    if (!ended) editor.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    // 128 plus the signal number, here returned from a normal exit rather than by death from the
    // signal.
    EXPECT_EQ(editor.exitCode(), 128 + SIGTERM);
}

TEST_F(HandOver, TheProgramEndsOnATermSignalAndAtOnceOnASecond)
{
    const QString program = QStringLiteral(SORVIX_BINARY_DIR "/src/apps/SorvixEdit");
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "SorvixEdit is not built";
    QTemporaryDir runtime;
    const QString file = flowFile("flow.svx");
    const QByteArray saved = bytesOf(file);
    // First one SIGTERM, then two in a row.
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        QProcess editor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SORVIX_REGISTRY", dir.filePath("editor.db"));
        editor.setProcessEnvironment(env);
        editor.start(program, {file});
        ASSERT_TRUE(editor.waitForStarted(10000));
        // Up once it made its registry store (after every window).
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(dir.filePath("editor.db")); }, 20000));
        // An extra moment after the store appears before the signal is sent.
        QTest::qWait(300);
        for (int i = 0; i < count; ++i) ::kill(pid_t(editor.processId()), SIGTERM);
        const bool ended = editor.waitForFinished(20000);
        if (!ended) editor.kill();
        ASSERT_TRUE(ended);
        EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(editor.exitCode(), 128 + SIGTERM) << editor.readAllStandardError().constData();
        // The flow was not modified, so its file is unchanged and no copy is made.
        EXPECT_EQ(bytesOf(file), saved);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("flow.recovered.svx"))) << "nothing was unsaved";
        // Removing the store lets the next round wait for the new editor to make it again.
        QFile::remove(dir.filePath("editor.db"));
    }
}
