// The editor's debugger commands: run, step, execute and stop the active flow on the device
// address of the debug options, and edit those options.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <unistd.h>

#include "ui/authorizated.h"
#include "channels/channeloptions.h"
#include "ui/prompt.h"
#include "editor/flowform.h"
#include "editor/mdimain.h"
#include "editor/startup.h"
#include "engine/flow.h"
#include "engine/flowfile.h"
#include "engine/runner.h"
#include "engine/texts.h"
#include "platform/registry.h"

TfrmAuthorizated* TfrmSorvixEdit::debugOptionsDialog()
{
    if (!options_) {
        const std::unique_ptr<WaveDeviceList> waves = WaveDeviceList::system();
        adoptDebugOptionsDialog(new TfrmAuthorizated(TAPI3Device.get(), *waves, this));
    }
    return options_;
}

void TfrmSorvixEdit::adoptDebugOptionsDialog(TfrmAuthorizated* dialog)
{
    options_ = dialog;
    if (dialog) dialog->chkAutoStart->hide();
}

void TfrmSorvixEdit::StartFlow(bool debug, bool step)
{
    if (FDebugWindow) {
        // Run and Step are enabled only while the run is paused; anything else would release the
        // runner's next pause before it comes.
        if (!acRun->isEnabled()) return;
        FlowPaused(false);
        FDebugWindow->FFlow->Run({.debug = debug, .step = step});
        return;
    }
    TfrmFlow* w = activeFlowWindow();
    if (!w) return;

    TfrmAuthorizated* options = debugOptionsDialog();
    if (!FOptionsConfirmed || options->cmbAddress->currentIndex() < 0) {
        if (options->cmbAddress->count() == 0) {
            Prompt::instance().message(this, txt::NoDebugAddress, ProductTitle, Prompt::Kind::Information,
                                       Prompt::Buttons::Ok);
            return;
        }
        if (ShowDebugOptions() != QDialog::Accepted) return;
    }

    TIVRFlow* flow = w->FFlow;
    // The runner asks on the main thread and waits for the answer. A run being stopped gets no
    // question: its answer would not be used.
    flow->OnErrorQuestion = [this, flow](const QString& text, const QString& caption) {
        if (const TFlowThread* runner = flow->FlowThread(); !runner || runner->terminateRequested()) return false;
        return Prompt::instance().message(this, text, caption, Prompt::Kind::Question, Prompt::Buttons::YesNo) ==
               Prompt::Yes;
    };
    flow->Run({.debug = debug,
               .step = step,
               .addressIndex = DebugOptions.Address,
               .gatewayIndex = DebugOptions.Gateway,
               .waveOut = DebugOptions.ModemPlay - 1,
               .waveIn = DebugOptions.ModemRecord - 1,
               .hookMode = DebugOptions.HookSwitchMode,
               .transmitDtmf = DebugOptions.TransmitDTMF});

    FDebugWindow = w;
    w->UpdateCaption(flow->Modified);
    EnablePalette(!flow->Running());
    SetRunActions(false);
}

int TfrmSorvixEdit::ShowDebugOptions()
{
    TfrmAuthorizated* options = debugOptionsDialog();
    const bool running = FDebugWindow != nullptr;
    options->SetCaption(txt::OptionCaption, running);
    if (running) {
        // Read-only: whatever the dialog answers, the running options stay as they are.
        TChannelOptions copy = DebugOptions;
        return options->ExecuteOptions(copy);
    }
    const int result = options->ExecuteOptions(DebugOptions);
    if (result == QDialog::Accepted) {
        FOptionsConfirmed = true;
        RegistryStore store;
        // The save creates the key in its own transaction: one bounded wait when another
        // program holds the store. A failed write is shown by SaveOptions; the confirmed
        // options still hold for this run.
        const RegistryKey key(&store, productKeyPath());
        options->SaveOptions(key, DebugOptions, false);
    }
    return result;
}

void TfrmSorvixEdit::FlowPaused(bool paused)
{
    if (!FDebugWindow) return;
    acRun->setEnabled(paused);
    acStep->setEnabled(paused);
    showFlowWindow(FDebugWindow);
}

void TfrmSorvixEdit::FlowFinished()
{
    if (FDebugWindow) FDebugWindow->UpdateCaption(FDebugWindow->FFlow->Modified);
    FDebugWindow = nullptr;
    TfrmFlow* active = activeFlowWindow();
    EnablePalette(active && !active->FFlow->Running());
    SetRunActions(true);
}

namespace {

using RecoveredFlow = TfrmSorvixEdit::RecoveredFlow;

QString recoveredFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sorvix/recovered");
}

// The list of the recovery copies whose work is neither saved nor declined: one copy a line, each
// followed by a line of a tab and the file of its flow (a tab alone: a flow without a file). A
// copy without that line (an older list) counts as a flow without a file.
QString recoveryListFile()
{
    return recoveredFolder() + QStringLiteral("/copies.txt");
}

QList<RecoveredFlow> readRecoveryList()
{
    QFile file(recoveryListFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<RecoveredFlow> list;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('\t'))) {
            if (!list.isEmpty()) list.last().original = line.mid(1);
        } else if (!line.isEmpty()) {
            list.append({line, QString()});
        }
    }
    return list;
}

bool writeRecoveryList(const QList<RecoveredFlow>& list)
{
    if (list.isEmpty()) return !QFileInfo::exists(recoveryListFile()) || QFile::remove(recoveryListFile());
    if (!QDir().mkpath(recoveredFolder())) return false;
    QByteArray bytes;
    for (const RecoveredFlow& r : list) bytes += r.copy.toUtf8() + "\n\t" + r.original.toUtf8() + '\n';
    QString error;
    return flowfile::saveBytes(recoveryListFile(), bytes, &error);
}

// A copy is a file of this user's with a recovery copy's name: one that another user put in its
// place (the flow's folder may be shared), or a list entry naming some other file, is neither
// offered nor deleted.
bool isOwnCopy(const QString& copy)
{
    static const QRegularExpression copyName(QStringLiteral(R"(\.recovered(-[0-9]+)?\.svx$)"));
    const QFileInfo fi(copy);
    return fi.isFile() && !fi.isSymLink() && fi.ownerId() == uint(geteuid()) &&
           copyName.match(fi.fileName()).hasMatch();
}

// The list with the copy's entry in place of an earlier one of the same copy.
void putEntry(QList<RecoveredFlow>& list, const RecoveredFlow& entry)
{
    for (RecoveredFlow& r : list)
        if (r.copy == entry.copy) {
            r = entry;
            return;
        }
    list.append(entry);
}

}  // namespace

QString TfrmSorvixEdit::RecoveryFileName(const TIVRFlow& flow)
{
    QString folder, base;
    if (!flow.FileName.isEmpty()) {
        const QFileInfo fi(flow.FileName);
        folder = fi.absolutePath();
        base = fi.completeBaseName();
    } else {
        folder = recoveredFolder();
        base = QFileInfo(flow.FlowName).fileName();
    }
    // An earlier copy is not overwritten: it may be the only one of other work.
    QString name = QDir(folder).filePath(base + QStringLiteral(".recovered.svx"));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(base + QStringLiteral(".recovered-%1.svx").arg(n));
    return name;
}

QStringList TfrmSorvixEdit::StopForSignal()
{
    // The runner first: it reads the tree that is written below.
    for (TfrmFlow* w : flowWindows())
        if (w->FFlow->Running()) w->FFlow->Stop();
    QStringList report;
    QList<RecoveredFlow> kept = readRecoveryList();
    for (TfrmFlow* w : flowWindows()) {
        const TIVRFlow& flow = *w->FFlow;
        if (!flow.Modified) continue;
        // Work that came from a copy replaces that copy: it is the newer state of the same work.
        const QString copy = w->recoveryCopy.isEmpty() ? RecoveryFileName(flow) : w->recoveryCopy;
        QString message;
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()))
            message = QStringLiteral("cannot make the folder %1").arg(QFileInfo(copy).absolutePath());
        else if (flowfile::saveBytes(copy, flowfile::write(flow), &message)) {
            message.clear();
            putEntry(kept, {QFileInfo(copy).absoluteFilePath(), flow.FileName});
        }
        report << (message.isEmpty() ? QStringLiteral("unsaved changes of %1 kept in %2").arg(flow.FlowName, copy)
                                     : QStringLiteral("unsaved changes of %1 lost: %2").arg(flow.FlowName, message));
    }
    // The next start offers them.
    if (!writeRecoveryList(kept))
        report << QStringLiteral("cannot note the recovery copies in %1").arg(recoveryListFile());
    return report;
}

QList<TfrmSorvixEdit::RecoveredFlow> TfrmSorvixEdit::RecoveredFlows()
{
    QList<RecoveredFlow> flows;
    for (const RecoveredFlow& r : readRecoveryList())
        if (isOwnCopy(r.copy)) putEntry(flows, r);
    return flows;
}

QStringList TfrmSorvixEdit::RecoveredCopies()
{
    QStringList copies;
    for (const RecoveredFlow& r : RecoveredFlows()) copies << r.copy;
    return copies;
}

void TfrmSorvixEdit::OfferRecoveredCopies()
{
    const QList<RecoveredFlow> flows = RecoveredFlows();
    // Entries of copies that went meanwhile are done with.
    writeRecoveryList(flows);
    if (flows.isEmpty()) return;
    QStringList lines;
    for (const RecoveredFlow& r : flows) lines << QDir::toNativeSeparators(r.copy);
    const QString text = txt::RecoveredCopiesFound + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\n") + txt::OpenRecoveredCopies;
    const int answer =
        Prompt::instance().message(this, text, ProductTitle, Prompt::Kind::Question, Prompt::Buttons::YesNoCancel);
    if (answer == Prompt::No) {
        // Declined: the work goes.
        for (const RecoveredFlow& r : flows)
            if (isOwnCopy(r.copy)) QFile::remove(r.copy);
        writeRecoveryList({});
        return;
    }
    if (answer != Prompt::Yes) return;
    QList<RecoveredFlow> unreadable;
    for (const RecoveredFlow& r : flows)
        if (!OpenRecoveredFlow(r)) unreadable << r;
    // A copy that cannot be read is not offered again; it stays where it is, and its error
    // message named it.
    if (!unreadable.isEmpty()) {
        QList<RecoveredFlow> rest = readRecoveryList();
        for (const RecoveredFlow& r : unreadable) rest.removeAll(r);
        writeRecoveryList(rest);
    }
}

TfrmFlow* TfrmSorvixEdit::OpenRecoveredFlow(const RecoveredFlow& recovered)
{
    QString error;
    auto* w = new TfrmFlow(this, recovered.copy, &error);
    if (!error.isEmpty()) {
        showError(error);
        CloseFlow(w);
        return nullptr;
    }
    TIVRFlow* flow = w->FFlow;
    // Another window on the original file would be overwritten by this one's save, and the other
    // way round: the work then comes back without a file.
    const TfrmFlow* holder = recovered.original.isEmpty() ? nullptr : findFlowWindow(recovered.original);
    if (!recovered.original.isEmpty() && (!holder || holder == w)) {
        flow->FileName = recovered.original;
        flow->FlowName = recovered.original;
    } else {
        ++TIVRFlow::NewFlowCounter;
        flow->FileName.clear();
        flow->FlowName = txt::NewFlow + QString::number(TIVRFlow::NewFlowCounter);
    }
    w->recoveryCopy = recovered.copy;
    w->UpdateCaption(true);
    if (flowWindows().size() == 1) EnableFlowActions(true);
    return w;
}

void TfrmSorvixEdit::DropRecoveryCopy(TfrmFlow* w)
{
    if (!w || w->recoveryCopy.isEmpty()) return;
    QList<RecoveredFlow> list = readRecoveryList();
    list.removeIf([&](const RecoveredFlow& r) { return r.copy == w->recoveryCopy; });
    writeRecoveryList(list);
    if (isOwnCopy(w->recoveryCopy)) QFile::remove(w->recoveryCopy);
    w->recoveryCopy.clear();
}
