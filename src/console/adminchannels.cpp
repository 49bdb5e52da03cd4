// The main window's side of the channel supervision: the channel commands, their message boxes
// and the channel rows' columns. The work itself is ChannelSupervisor's.
#include "console/adminmain.h"

#include <QAction>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "channels/admintexts.h"
#include "console/consolelist.h"
#include "channels/supervisor.h"
#include "ui/authorizated.h"
#include "ui/prompt.h"
#include "ui/sorvixform.h"
#include "engine/texts.h"
#include "platform/registry.h"

namespace {

// Error texts may span lines with this separator. Prompts join it in as is, and the one-line log
// replaces it with a space.
const QString CrLf = QStringLiteral("\r\n");

std::vector<int> allRows(int count)
{
    // The size is clamped at 0, so a negative count gives an empty vector; a count of 3 gives {0,
    // 1, 2}.
    std::vector<int> rows(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) rows[size_t(i)] = i;
    return rows;
}

// Does its work once, from the event loop, right after the window was first exposed (and so
// painted), or after a second if it never is (a window the window manager keeps hidden).
class WhenExposed : public QObject {
public:
    // With no window, or one already exposed, the work is queued for the next pass of the event
    // loop. Otherwise the window's events are watched, and a one-second timer is set in case no
    // Expose ever comes.
    WhenExposed(QWindow* window, QObject* owner, std::function<void()> work) : QObject(owner), work_(std::move(work))
    {
        if (!window || window->isExposed()) {
            QTimer::singleShot(0, this, &WhenExposed::run);
            return;
        }
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, &WhenExposed::run);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only an Expose that leaves the window exposed counts. The zero timer lets this event
        // reach the window and paint it before the work starts. Returning false passes the event
        // on.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, this, &WhenExposed::run);  // the window paints as it takes the event
        return false;
    }

private:
    void run()
    {
        // Several triggers can fire: the timer, the fallback, and repeated Expose events. The
        // first one takes the work; work_ is emptied before the work runs, so later calls, even
        // those during the work, return here.
        if (!work_) return;
        const std::function<void()> work = std::move(work_);
        work_ = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> work_;
};

}  // namespace

ChannelOptionLists TfrmSorvixAdmin::channelOptionLists() const
{
    // The properties dialog's own lists are used when it exists, so stored names are matched
    // against what that dialog offers. Without the dialog, the lists are collected from the device
    // and the system's wave devices.
    return FDialogs.options ? FDialogs.options->lists()
                            : ChannelOptionLists::collect(TAPI3Device.get(), *WaveDeviceList::system());
}

void TfrmSorvixAdmin::LoadChannelOptions()
{
    QString error;
    bool read = false;
    // One read transaction for every channel's settings.
    const bool together =
        FRegistry->readTogether([&] { return read = FSupervisor->LoadChannelOptions(channelOptionLists(), &error); });
    // A failed transaction that the load itself did not report, because it returned true or gave
    // no text, counts as a failed read. The store's error text is used then.
    if (!together && (read || error.isEmpty())) {
        read = false;
        error = FRegistry->errorString();
    }
    // A store that could not be read: the user chose whether to keep what could.
    if ((!read && !askUnreadableStore(error)) || (FStoreAsked && !FKeepWhatWasRead))
        FSupervisor->ForgetChannelOptions();
}

void TfrmSorvixAdmin::channelRowChanged(int i)
{
    // The signal carries the supervisor's channel index. Rows were made one per channel in the
    // same order, so it is used directly as the row.
    if (i < 0 || i >= lvAllAuthorization->rowCount()) return;
    lvAllAuthorization->setText(i, 1, FSupervisor->addressText(i));
    lvAllAuthorization->setText(i, 2, FSupervisor->gatewayText(i));
    // A channel that stopped by itself, or did not start with the console, says why.
    QString state = FSupervisor->stateText(i);
    const QString why = FSupervisor->stopReason(i);
    // With state text Stop and a reason, the cell reads "Stop (reason)"; with no state text, the
    // reason stands alone. The tooltip below holds the full reason.
    if (!why.isEmpty()) state = state.isEmpty() ? why : state + QStringLiteral(" (") + why + QLatin1Char(')');
    lvAllAuthorization->setText(i, 3, state);
    lvAllAuthorization->setToolTip(i, 3, why);
    if (!why.isEmpty()) lvAllAuthorization->growColumnToContents(3);
    // The channel's running state may just have changed, so Start and Stop are re-enabled to match
    // the selection.
    lvAllAuthorizationChange();
}

bool TfrmSorvixAdmin::StartChannel(int i, QString* error)
{
    // On success error stays empty; starting a channel that already runs also returns true with no
    // error.
    const bool started = FSupervisor->StartChannel(i, error);
    lvAllAuthorizationChange();
    return started;
}

void TfrmSorvixAdmin::StopChannel(int row)
{
    FSupervisor->StopChannel(row);
    lvAllAuthorizationChange();
}

void TfrmSorvixAdmin::CheckAddressInUse(int address, int gateway, QString* error)
{
    FSupervisor->CheckAddressInUse(address, gateway, error);
}

void TfrmSorvixAdmin::AutoStartChannels()
{
    // Channels marked AutoStart are started in row order with no message box. A failure is logged
    // on one line and kept as the row's stop reason, and the loop goes on with the next channel.
    for (int i = 0; i < FSupervisor->channelCount(); ++i) {
        if (!FSupervisor->FChannels[size_t(i)].AutoStart) continue;
        QString error;
        StartChannel(i, &error);
        if (error.isEmpty()) continue;
        qWarning("SorvixAdmin: %s did not start: %s", qPrintable(FChannelNames.value(i)),
                 qPrintable(QString(error).replace(CrLf, QStringLiteral(" "))));
        FSupervisor->setStartFailure(i, error);
    }
}

void TfrmSorvixAdmin::showThenStartChannels(std::function<bool()> stopped)
{
    show();
    // With thousands of channels, reading their settings and making their runner threads takes
    // seconds: the window is painted first.
    new WhenExposed(windowHandle(), this, [this, stopped = std::move(stopped)] {
        if (!stopped()) LoadChannelOptions();
        if (!stopped()) AutoStartChannels();
    });
}

// ---- property and reset ----

void TfrmSorvixAdmin::acSetAddressExecute()
{
    rereadLockedStore();
    const int i = lvAllAuthorization->firstSelected();
    if (i < 0 || !FDialogs.options) return;
    // A running channel's settings are shown, not changed.
    const bool running = FSupervisor->isRunning(i);
    FDialogs.options->SetCaption(FChannelNames.value(i), running);
    // The dialog edits a copy. FChannels changes only through SetChannelOptions, which also takes
    // the address and gateway from any other channel that holds them.
    TChannelOptions record = FSupervisor->FChannels[size_t(i)];
    if (FDialogs.options->ExecuteOptions(record) != QDialog::Accepted || running) return;
    QString error;
    // A failure that comes without text shows no box.
    if (!FSupervisor->SetChannelOptions(i, record, &error) && !error.isEmpty())
        Prompt::instance().message(this, error, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
}

bool TfrmSorvixAdmin::resetChannels(const std::vector<int>& rows)
{
    // left counts the rows after the current one. A running channel in the last row only gets a
    // warning. Earlier ones ask whether to go on, and No stops the whole reset with the rows
    // before it already done.
    int left = int(rows.size());
    for (int i : rows) {
        --left;
        if (FSupervisor->isRunning(i)) {
            const QString text = FChannelNames.value(i) + adm::ChannelRunning;
            if (left < 1) {
                Prompt::instance().message(this, text, ProductTitle, Prompt::Kind::Warning, Prompt::Buttons::Ok);
            } else if (Prompt::instance().message(this, text + CrLf + txt::Continue, ProductTitle,
                                                  Prompt::Kind::Question, Prompt::Buttons::YesNo) != Prompt::Yes) {
                return false;
            }
            continue;
        }
        QString error;
        // The first failed reset ends the loop; rows handled before it stay reset.
        if (!FSupervisor->ResetChannelOptions(i, &error)) {
            Prompt::instance().message(this, error, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
            return false;
        }
    }
    return true;
}

void TfrmSorvixAdmin::acClearAuthorizationSetExecute()
{
    rereadLockedStore();
    resetChannels(lvAllAuthorization->selectedRows());
}

void TfrmSorvixAdmin::acAuthorizatedResetAllExecute()
{
    rereadLockedStore();
    resetChannels(allRows(lvAllAuthorization->rowCount()));
}

// ---- start and stop ----

void TfrmSorvixAdmin::startChannels(const std::vector<int>& rows)
{
    // This follows the reset's pattern: a failure in the last row is only reported, while earlier
    // ones ask whether to go on. No breaks out and leaves the later rows unstarted.
    int left = int(rows.size());
    for (int i : rows) {
        QString error;
        StartChannel(i, &error);
        --left;
        if (error.isEmpty()) continue;
        const QString text = FChannelNames.value(i) + QLatin1Char(' ') + adm::RunError + CrLf + error;
        if (left < 1) {
            Prompt::instance().message(this, text, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
        } else if (Prompt::instance().message(this, text + CrLf + txt::Continue, ProductTitle, Prompt::Kind::Question,
                                              Prompt::Buttons::YesNo) != Prompt::Yes) {
            break;
        }
    }
    lvAllAuthorizationChange();
}

void TfrmSorvixAdmin::acStartExecute()
{
    startChannels(lvAllAuthorization->selectedRows());
}

void TfrmSorvixAdmin::acStartAllExecute()
{
    startChannels(allRows(lvAllAuthorization->rowCount()));
}

void TfrmSorvixAdmin::acStopExecute()
{
    // StopChannels asks every selected runner to stop before waiting for any, so the waits
    // overlap.
    FSupervisor->StopChannels(lvAllAuthorization->selectedRows());
    lvAllAuthorizationChange();
}

void TfrmSorvixAdmin::acStopAllExecute()
{
    // Closing the window runs this same command.
    FSupervisor->StopAll();
    lvAllAuthorizationChange();
}
