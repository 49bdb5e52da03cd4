// Tests of the voice statements' dialogs on a fake preview: new, clear and record in the play
// dialog, missing sound devices, record, sleep and speech.
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include "dialogfixture.h"
#include "editor/dialogs/voicedialogs.h"
#include "engine/statements/variables.h"
#include "engine/statements/voice.h"
#include "engine/texts.h"
#include "fakewavepreview.h"
#include "ui/iconlook.h"
#include "platform/wave.h"
#include "support/files.h"
#include "support/oddfiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testfiles::bytesOf;

// The voice dialogs on a fake preview.
struct VoiceDialogTest : DialogTest {
    // Non-owning pointer to the preview the dialog gets: the factory gives up ownership through
    // the unique_ptr it returns and keeps only this raw pointer, so tests can steer the fake, for
    // example its sound flag, while the dialog uses it.
    FakeWavePreview* preview = nullptr;
    // Every recording and created wave file of a test lives here; QTemporaryDir removes the folder
    // and its contents when the fixture is destroyed.
    QTemporaryDir dir;

    void SetUp() override
    {
        // The factory has to be in place before the base SetUp runs, since that is when the
        // preview gets built; installed afterwards, preview would stay null and the assertion
        // below would fail.
        setWavePreviewFactory([this] {
            auto p = std::make_unique<FakeWavePreview>();
            preview = p.get();
            return p;
        });
        DialogTest::SetUp();
        ASSERT_NE(preview, nullptr);
    }
    void TearDown() override
    {
        DialogTest::TearDown();
        // The factory lambda captures this, so it is reset once the base teardown is done;
        // otherwise a later call would reach a fixture that no longer exists.
        setWavePreviewFactory({});
    }
    // A wave file holding some samples.
    QString recording(const QString& name, int bytes = 800)
    {
        // Writes telephone-format samples that are all one repeated byte (800 by default) and
        // returns the path even when the write fails. EXPECT rather than ASSERT lets the test go
        // on and fail later on the content.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeWaveFile(path, WaveFormat::telephone(), QByteArray(bytes, '\x22')));
        return path;
    }
    IVRPlay* playOf(const QString& file)
    {
        // The file name is set as a string constant, so showing the dialog opens that file in the
        // preview right away.
        auto* s = addToBegin<IVRPlay>();
        s->link.constant = Value(file);
        return s;
    }
};

TEST_F(VoiceDialogTest, NewCreatesAMissingFileAsTheEmptyWaveAndOpensAnExistingOneUnchanged)
{
    auto* s = addToBegin<IVRPlay>();
    const QString greeting = dir.filePath("greeting");
    const QString existing = recording("hello.wav");
    const QByteArray before = bytesOf(existing);
    // Each click of New takes the next queued name, in order: the first click gets greeting, the
    // second the existing file.
    prompt.fileNames = {greeting, existing};
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        EXPECT_EQ(d.windowTitle(), "Play");
        EXPECT_FALSE(d.btnClear->isEnabled()) << "nothing open yet";
        d.btnNew->click();
        ASSERT_EQ(prompt.dialogs.size(), 1u);
        EXPECT_EQ(prompt.dialogs[0].filter, "Wav Files (*.wav);;All Files (*)");
        EXPECT_TRUE(prompt.dialogs[0].takesNewName);
        // A name picked without an extension gets ".WAV" appended before the file is written, for
        // example greeting becomes greeting.WAV, holding the bytes of an empty wave file.
        const QString created = greeting + ".WAV";
        EXPECT_EQ(bytesOf(created), emptyWaveFileBytes());
        // The combo shows the constant as a quoted string literal, which is how OK later reads it
        // back as a string value.
        EXPECT_EQ(d.cmbVariant->currentText(), '"' + created + '"');
        EXPECT_EQ(d.preview().fileName(), created);
        EXPECT_TRUE(d.btnClear->isEnabled());
        EXPECT_TRUE(d.btnRecord->isEnabled());

        d.btnNew->click();  // an existing file: opened as it is
        EXPECT_EQ(bytesOf(existing), before);
        EXPECT_EQ(d.cmbVariant->currentText(), '"' + existing + '"');
        EXPECT_EQ(d.preview().fileName(), existing);
        d.btnOk->click();
    });
    // Edit returns true only when the dialog closed through OK. The stored constant is whichever
    // file New opened last.
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.constant, Value(existing));
    // Only the fake preview is left to check here, and hiding the dialog must have closed it.
    EXPECT_FALSE(preview->isOpen()) << "hiding closes the preview";
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// A saved flow names a wave file in its own folder relative to it, as it finds it when it runs
// from elsewhere; a file outside that folder keeps its full name.
TEST_F(VoiceDialogTest, NewInASavedFlowsFolderIsNamedRelativeToIt)
{
    // Giving the flow a file name gives it a folder to resolve names against. mkpath creates
    // flows/wav so the new file can be written there.
    flow->FileName = dir.filePath("flows/main.svx");
    QDir().mkpath(dir.filePath("flows/wav"));
    auto* s = addToBegin<IVRPlay>();
    const QString inside = dir.filePath("flows/wav/greeting");
    const QString outside = recording("other.wav");
    // The third name is the inside file again. It now exists, so it is opened rather than created,
    // and it is still stored relative to the flow.
    prompt.fileNames = {inside, outside, inside};
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        d.btnNew->click();
        // Under the flow's folder, the shown name drops that folder: flows/wav/greeting.WAV
        // becomes "wav/greeting.WAV".
        EXPECT_EQ(d.cmbVariant->currentText(), "\"wav/greeting.WAV\"");
        EXPECT_EQ(d.preview().fileName(), inside + ".WAV");
        EXPECT_EQ(bytesOf(inside + ".WAV"), emptyWaveFileBytes());
        d.btnNew->click();
        // other.wav sits outside the flows folder, so it keeps its full path.
        EXPECT_EQ(d.cmbVariant->currentText(), '"' + outside + '"');
        d.btnNew->click();
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.constant, Value("wav/greeting.WAV"));
    // Shown again, the relative name opens the same file.
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        // On the next show the stored "wav/greeting.WAV" is resolved against flows/ again, so the
        // preview reaches the same absolute file.
        EXPECT_EQ(d.preview().fileName(), inside + ".WAV");
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
}

// The dialog behind "New or Open..." itself: a name that does not exist is accepted as it is, and
// an existing one without a question about replacing it.
TEST(NewOrOpenDialog, AcceptsANewNameAndAnExistingFile)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("hello.wav");
    ASSERT_TRUE(writeEmptyWaveFile(existing, nullptr));
    for (const QString& name : {dir.filePath("greeting"), existing}) {
        SCOPED_TRACE(name.toStdString());
        const auto d = QtPrompt::newOrOpenDialog(nullptr, QString(), dir.path(), Prompt::qtFilter(txt::WavFileFilter));
        // AnyFile lets a name that does not exist yet be accepted. AcceptOpen means picking an
        // existing file asks nothing about replacing it.
        EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        d->open();
        d->selectFile(name);
        // accept is virtual, so the call still reaches QFileDialog's own accept and its checks on
        // the selected name.
        static_cast<QDialog*>(d.get())->accept();  // the file dialog's own check of the name
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->selectedFiles(), QStringList{name});
        // No second modal window, such as a confirmation, may sit on top of the file dialog after
        // accepting.
        EXPECT_FALSE(QApplication::activeModalWidget() && QApplication::activeModalWidget() != d.get());
    }
    // Accepting only returns the name: creating the file is left to the play dialog's New.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("greeting"))) << "the dialog only names the file";
}

TEST_F(VoiceDialogTest, WithoutASoundDeviceTheDialogSaysSoOnceBesideThePlayer)
{
    // With sound cleared, the fake preview acts as if no sound device were available.
    preview->sound = false;
    auto* s = playOf(recording("hello.wav"));
    const QString greeting = dir.filePath("greeting");
    prompt.fileNames = {greeting};
    // The dialog is shown twice. The notice must appear beside the player on each show and never
    // as a prompt message, which the check after the loop confirms.
    for (int show = 0; show < 2; ++show) {
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            EXPECT_TRUE(d.lblNoSound->isVisible());
            EXPECT_EQ(d.lblNoSound->text(), txt::NoSoundDevice);
            // Every player button, and also Record and Clear, is disabled and carries the
            // no-device notice as its tooltip.
            for (QWidget* b : std::initializer_list<QWidget*>{d.btnPlay, d.btnPause, d.btnStop, d.btnPrevious,
                                                              d.btnNext, d.btnRecord, d.btnClear}) {
                EXPECT_FALSE(b->isEnabled());
                EXPECT_EQ(b->toolTip(), txt::NoSoundDevice);
            }
            // Drawn plainly disabled: the player's images fade.
            for (QToolButton* b : {d.btnPlay, d.btnPause, d.btnStop, d.btnPrevious, d.btnNext, d.btnRecord})
                EXPECT_TRUE(looksPlainlyDisabled(b->icon()));
            // A new prompt is still made.
            if (show == 0) {
                // Only the first show clicks New, because just one name is queued; the second show
                // confirms the value stored by the first OK is kept.
                d.btnNew->click();
                EXPECT_EQ(bytesOf(greeting + ".WAV"), emptyWaveFileBytes());
            }
            d.btnOk->click();
        });
        ASSERT_TRUE(s->Edit());
    }
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('|').toStdString();
    EXPECT_EQ(s->link.constant, Value(greeting + ".WAV"));

    // Sound comes back for the third show: the label hides, Play is enabled and the tooltip is
    // empty, so nothing from the earlier shows lingers.
    preview->sound = true;
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        EXPECT_FALSE(d.lblNoSound->isVisible());
        EXPECT_TRUE(d.btnPlay->isEnabled());
        EXPECT_TRUE(d.btnPlay->toolTip().isEmpty());
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
}

// A picked file that is no wave file says so, also where no sound device could open it.
TEST_F(VoiceDialogTest, APickedFileThatIsNoWaveFileSaysSo)
{
    const QString text = dir.filePath("notes.wav");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are notes, not sound\n");
    file.close();
    QString why;
    WaveInfo info;
    // Confirms the text file is refused by the wave reader and keeps its reason, which is the
    // message expected below when there is no sound device.
    ASSERT_FALSE(readWaveInfo(text, info, &why));
    // Both sound states must give exactly one message. The message text is compared only without
    // sound, where it must equal the reader's reason.
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound);
        preview->sound = sound;
        // Messages are cleared on each pass so the count applies to that pass alone; each pass
        // also gets a fresh statement.
        prompt.messages.clear();
        auto* s = addToBegin<IVRPlay>();
        prompt.fileNames = {text};
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            d.btnNew->click();
            d.btnCancel->click();
        });
        EXPECT_FALSE(s->Edit());
        ASSERT_EQ(prompt.messages.size(), 1);
        if (!sound) {
            EXPECT_EQ(prompt.messages[0], why);
        }
    }
}

TEST_F(VoiceDialogTest, NewIntoAMissingFolderChangesNothing)
{
    // keep.wav is relative and does not exist, so showing the dialog already reports one failure
    // to open it.
    auto* s = playOf("keep.wav");
    // The folder does not exist, so writing the new empty wave file fails and nothing is opened.
    prompt.fileNames = {dir.filePath("no/such/folder/x")};
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        d.btnNew->click();
        EXPECT_EQ(prompt.messages.size(), 2);  // the preview could not open keep.wav, then the write
        // After the failed write the combo still holds the old name and Clear stays disabled,
        // because no file was opened.
        EXPECT_EQ(d.cmbVariant->currentText(), "\"keep.wav\"");
        EXPECT_FALSE(d.btnClear->isEnabled());
    });
    EXPECT_FALSE(s->Edit());
}

TEST_F(VoiceDialogTest, ClearAndRecordingReplaceTheFileOnlyOnOk)
{
    const QString file = recording("prompt.wav");
    const QByteArray original = bytesOf(file);
    auto* s = playOf(file);

    struct Case {
        const char* what;
        std::function<void(TfrmPlayWavFile&)> act;
        bool ok;
        QByteArray expected;
    };
    // The expected bytes come from writing the fake's recorded samples in the same format, so they
    // match what OK saves after a recording.
    QByteArray recorded;
    {
        const QString r = dir.filePath("expected-recording.wav");
        ASSERT_TRUE(writeWaveFile(r, WaveFormat::telephone(), preview->recordedSamples));
        recorded = bytesOf(r);
    }
    // Cancel keeps the original in each case. OK saves either the empty wave (after Clear) or the
    // recording, and OK while still recording saves what was recorded so far.
    const std::vector<Case> cases = {
        {"clear, cancel", [](TfrmPlayWavFile& d) { d.btnClear->click(); }, false, original},
        {"record, stop, cancel",
         [](TfrmPlayWavFile& d) {
             d.btnRecord->click();
             d.btnStop->click();
         },
         false, original},
        {"record, cancel while recording", [](TfrmPlayWavFile& d) { d.btnRecord->click(); }, false, original},
        {"record, stop, OK",
         [](TfrmPlayWavFile& d) {
             d.btnRecord->click();
             d.btnStop->click();
         },
         true, recorded},
        {"clear, OK", [](TfrmPlayWavFile& d) { d.btnClear->click(); }, true, emptyWaveFileBytes()},
        {"record, OK while recording", [](TfrmPlayWavFile& d) { d.btnRecord->click(); }, true, recorded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same statement and file, so each must start from the original
        // content restored at the end of the previous pass.
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            EXPECT_EQ(d.preview().fileName(), file);
            EXPECT_TRUE(d.btnClear->isEnabled());
            c.act(d);
            EXPECT_EQ(bytesOf(file), original) << "untouched before OK";
            if (c.ok)
                d.btnOk->click();
            else
                d.btnCancel->click();
            EXPECT_FALSE(d.isVisible());
        });
        // Edit reports true only for the OK cases, and after either button the preview is closed.
        EXPECT_EQ(s->Edit(), c.ok);
        EXPECT_EQ(bytesOf(file), c.expected);
        EXPECT_FALSE(preview->isOpen());
        // Back to the original for the next case.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("|").toStdString();
}

// Saved by root, the new content keeps the file's owner, group and mode.
TEST_F(VoiceDialogTest, OkKeepsTheFilesOwnerGroupAndMode)
{
    // chown to another user works only for root, so the test is skipped otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const struct {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {{65534, 65534, 0444}, {0, 0, 0400}, {65534, 65534, 0640}, {65534, 0, 0600}};
    for (const auto& c : cases) {
        // The mode is printed in octal (base 8), so the trace reads like the mode table, for
        // example 0:0 400.
        SCOPED_TRACE(QStringLiteral("%1:%2 %3").arg(c.uid).arg(c.gid).arg(c.mode, 0, 8).toStdString());
        // A fresh file is made on each pass, because the previous one is removed at the end of its
        // pass.
        const QString file = recording("owned.wav");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        auto* s = playOf(file);
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            d.btnClear->click();
            d.btnOk->click();
        });
        EXPECT_TRUE(s->Edit());
        EXPECT_EQ(bytesOf(file), emptyWaveFileBytes());
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_TRUE(QFile::remove(file));
    }
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("|").toStdString();
}

// A pipe, a device or a folder put in the file's place while the dialog is open stays there: OK
// says so and the dialog stays open.
TEST_F(VoiceDialogTest, OkNeverReplacesWhatTookTheFilesPlace)
{
    QTemporaryDir other;
    // The odd entries are made in a separate folder, each named with a .wav ending, and each
    // records its path and file type.
    const OddFiles odd(other, QStringLiteral(".wav"));
    ASSERT_GE(odd.entries.size(), 2u);
    for (const auto& e : odd.entries) {
        SCOPED_TRACE(e.path.toStdString());
        const QString file = recording("swapped.wav");
        auto* s = playOf(file);
        prompt.messages.clear();
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            d.btnClear->click();
            // While the dialog is open, the regular file is deleted and an odd entry is renamed
            // into its place. OK must then refuse to write over it.
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_EQ(::rename(QFile::encodeName(e.path).constData(), QFile::encodeName(file).constData()), 0);
            d.btnOk->click();
            // The refused OK leaves the dialog open, with a single message that names the file and
            // says it is not a regular file.
            EXPECT_TRUE(d.isVisible());
            ASSERT_EQ(prompt.messages.size(), 1);
            EXPECT_TRUE(prompt.messages.first().contains(file)) << prompt.messages.first().toStdString();
            EXPECT_TRUE(prompt.messages.first().contains("not a regular file"))
                << prompt.messages.first().toStdString();
            d.btnCancel->click();
        });
        EXPECT_FALSE(s->Edit());
        struct stat st = {};
        // lstat looks at the entry itself without following a link, so the check sees the type
        // that was put in place.
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, e.type);
        // The entry is moved back so unchanged() can confirm that no odd entry was written to or
        // replaced.
        ASSERT_EQ(::rename(QFile::encodeName(file).constData(), QFile::encodeName(e.path).constData()), 0);
    }
    EXPECT_TRUE(odd.unchanged());
}

TEST_F(VoiceDialogTest, ClearedOrRecordedFileIsUntouchedBeforeOk)
{
    const QString file = recording("prompt.wav");
    const QByteArray original = bytesOf(file);
    auto* s = playOf(file);
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        // Clear works on a copy: the file on disk keeps its bytes and the preview now plays
        // another file.
        d.btnClear->click();
        EXPECT_EQ(bytesOf(file), original);
        EXPECT_NE(d.preview().fileName(), file) << "the preview plays the cleared copy";
        EXPECT_TRUE(d.btnClear->isEnabled());
        // While recording, Clear and New are disabled. Stopping still leaves the file untouched
        // until OK.
        d.btnRecord->click();
        EXPECT_FALSE(d.btnClear->isEnabled()) << "not while recording";
        EXPECT_FALSE(d.btnNew->isEnabled());
        d.btnStop->click();
        EXPECT_EQ(bytesOf(file), original);
        d.btnCancel->click();
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(bytesOf(file), original);
}

TEST_F(VoiceDialogTest, ReadOnlyWhileRunningDisablesNewClearAndRecord)
{
    const QString file = recording("prompt.wav");
    const QByteArray original = bytesOf(file);
    auto* s = playOf(file);
    // With the flow paused at this statement, the dialog opens read-only.
    ASSERT_TRUE(runUntilPausedAt(s));
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        EXPECT_EQ(d.windowTitle(), "Play [Running - ReadOnly]");
        EXPECT_FALSE(d.btnOk->isEnabled());
        EXPECT_TRUE(d.preview().isOpen()) << "the preview still plays";
        EXPECT_TRUE(d.btnPlay->isEnabled());
        EXPECT_FALSE(d.btnNew->isEnabled());
        EXPECT_FALSE(d.btnClear->isEnabled());
        EXPECT_FALSE(d.btnRecord->isEnabled());
        // In read-only mode the preview can still play.
        d.btnPlay->click();
        EXPECT_EQ(d.preview().mode(), WavePreview::Mode::Playing);
        // Calling the handlers directly gets past the disabled buttons; they must still refuse. OK
        // keeps the dialog open, and no file dialog is opened.
        d.btnClearClick();
        d.btnRecordClick();
        d.btnNewClick();
        d.btnOkClick();
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_FALSE(s->Edit());
    EXPECT_EQ(bytesOf(file), original);
    EXPECT_TRUE(prompt.dialogs.empty());
    // The paused flow is stopped so the fixture ends with nothing running.
    ASSERT_TRUE(flow->Stop());
}

TEST_F(VoiceDialogTest, ShowingOpensTheNamedFileOnlyAQuotedStringLosesItsQuotes)
{
    recording("voice.wav");
    flow->FileName = dir.filePath("flow.svx");
    struct Case {
        Value constant;
        QString target;
    };
    // A string is resolved against the flow's folder. A number names a file by its digits,
    // unquoted. An empty value names nothing and opens nothing.
    const std::vector<Case> cases = {
        {Value("voice.wav"), dir.filePath("voice.wav")},  // a string, resolved against the flow
        {Value(55), dir.filePath("55")},                  // a number names the file 55, unquoted
        {Value(), QString()},                             // nothing named, nothing opened
    };
    auto* s = addToBegin<IVRPlay>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        s->link.constant = c.constant;
        prompt.messages.clear();
        driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
            EXPECT_EQ(d.targetFile(), c.target);
            // The preview is open exactly when the target exists. A named file that is missing
            // gives one message.
            EXPECT_EQ(d.preview().isOpen(), QFileInfo::exists(c.target));
            EXPECT_EQ(prompt.messages.size(), !c.target.isEmpty() && !QFileInfo::exists(c.target) ? 1 : 0);
        });
        EXPECT_FALSE(s->Edit());
    }
    // The missing file 55 could not be opened (the last case opened nothing).
    EXPECT_TRUE(prompt.messages.isEmpty());

    // A variable names no file: the preview stays closed.
    IVRVariant* v = variable("w", Value("voice.wav"));
    // Linked to a variable, the statement names no file, so nothing is opened and Clear stays
    // disabled. OK keeps the link.
    s->link.LinkTo(v);
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        EXPECT_FALSE(d.preview().isOpen());
        EXPECT_FALSE(d.btnClear->isEnabled());
        d.btnOk->click();
    });
    EXPECT_TRUE(s->Edit());
    EXPECT_EQ(s->link.variable(), v);
}

TEST_F(VoiceDialogTest, AFileThePreviewCannotOpenIsReported)
{
    QFile bad(dir.filePath("bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a wave file");
    bad.close();
    // Showing the dialog tries to open the bad file and reports that once with an empty caption.
    // Clear and Record stay disabled, while New can still pick another file.
    auto* s = playOf(bad.fileName());
    driver.then<TfrmPlayWavFile>([&](TfrmPlayWavFile& d) {
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.captions[0], QString());
        EXPECT_FALSE(d.btnClear->isEnabled());
        EXPECT_FALSE(d.btnRecord->isEnabled());
        EXPECT_TRUE(d.btnNew->isEnabled());
        // A typed name that does not convert is refused.
        user::type(d.cmbVariant, "greeting");
        d.btnOk->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(prompt.captions.back(), "Error : Wav File");
        // A quoted name converts; OK stores it as a string along with the cleared Interruptible
        // box.
        user::type(d.cmbVariant, "\"other.wav\"");
        d.ckbInterruptible->setChecked(false);
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->link.constant, Value("other.wav"));
    EXPECT_FALSE(s->Interruptible);
}

TEST_F(VoiceDialogTest, RecordLengthZeroStaysInterruptible)
{
    auto* s = addToBegin<IVRRecord>();
    s->link.constant = Value("r.wav");
    // The rule kept here: a length of 0 always goes with Interruptible ticked. Clearing the box at
    // 0 raises the length to 1, and returning to 0 ticks it again.
    s->MaxLength = 0;
    s->Interruptible = true;
    driver.then<TfrmRecordWavFile>([&](TfrmRecordWavFile& d) {
        EXPECT_EQ(d.updownMaxLength->value(), 0);
        EXPECT_EQ(d.lblMaxLength->text(), "&MaxLength: ");
        EXPECT_EQ(d.lblSecond->text(), "(Sec)");
        d.ckbInterruptible->click();  // cleared at 0: the length becomes 1
        EXPECT_FALSE(d.ckbInterruptible->isChecked());
        EXPECT_EQ(d.updownMaxLength->value(), 1);
        d.updownMaxLength->stepDown();  // back to 0: ticked again
        EXPECT_TRUE(d.ckbInterruptible->isChecked());
        // At a nonzero length the box can be cleared freely, and the length stays at 30.
        d.updownMaxLength->setValue(30);
        d.ckbInterruptible->click();
        EXPECT_EQ(d.updownMaxLength->value(), 30);
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->MaxLength, 30);
    EXPECT_FALSE(s->Interruptible);

    // OK at 0 ticks the box even when it was filled cleared.
    s->MaxLength = 0;
    // Filled with the box cleared at length 0, OK still saves Interruptible as true and keeps the
    // length at 0.
    s->Interruptible = false;
    driver.then<TfrmRecordWavFile>([&](TfrmRecordWavFile& d) {
        EXPECT_FALSE(d.ckbInterruptible->isChecked());
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_TRUE(s->Interruptible);
    EXPECT_EQ(s->MaxLength, 0);
}

TEST_F(VoiceDialogTest, SleepTextInTenthsAndBack)
{
    auto* s = addToBegin<IVRSleep>();
    struct Case {
        // Lengths are stored in tenths of a second and shown with one decimal, for example 15 is
        // shown as 1.5.
        int stored;
        QString shown;
        QString typed;
        TUpDown::Direction step;  // None: OK right after typing
        int result;
        QString after;
    };
    // A value not in whole tenths (2.55) or not a number keeps the previous 15. Spaces are
    // trimmed, so "  3 " gives 30. Values are clamped to 0..32767, so 99999 gives 3276.7 and -2
    // gives 0.0. Stepping first applies the typed text, so 2.5 Up gives 26.
    const std::vector<Case> cases = {
        {15, "1.5", "2.5", TUpDown::None, 25, "2.5"},
        {15, "1.5", "2.55", TUpDown::None, 15, "1.5"},  // not whole tenths: the previous position
        {15, "1.5", "word", TUpDown::None, 15, "1.5"},
        {15, "1.5", "2.5", TUpDown::Up, 26, "2.6"},
        {15, "1.5", "2.5", TUpDown::Down, 24, "2.4"},
        {0, "0.0", "0", TUpDown::Down, 0, "0.0"},
        {0, "0.0", "  3 ", TUpDown::None, 30, "3.0"},
        {32767, "3276.7", "3276.7", TUpDown::Up, 32767, "3276.7"},
        {5, "0.5", "99999", TUpDown::None, 32767, "3276.7"},
        {5, "0.5", "-2", TUpDown::None, 0, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        s->MaxLength = c.stored;
        s->Interruptible = false;
        driver.then<TfrmSleep>([&](TfrmSleep& d) {
            EXPECT_EQ(d.edtMaxLength->text(), c.shown);
            user::type(d.edtMaxLength, c.typed);
            if (c.step != TUpDown::None) {
                (c.step == TUpDown::Up ? d.updownMaxLength->btnUp : d.updownMaxLength->btnDown)->click();
                EXPECT_EQ(d.edtMaxLength->text(), c.after);
            }
            d.btnOk->click();
            // OK rewrites the edit in the normalized form, for example 2.55 becomes 1.5 again.
            EXPECT_EQ(d.edtMaxLength->text(), c.after);
        });
        ASSERT_TRUE(s->Edit());
        EXPECT_EQ(s->MaxLength, c.result);
        // Interruptible is saved as true exactly when the length is 0, even though it is filled as
        // false here.
        EXPECT_EQ(s->Interruptible, c.result == 0);
    }
}

TEST_F(VoiceDialogTest, SleepClearingInterruptibleAtZeroGivesTheShortestPause)
{
    auto* s = addToBegin<IVRSleep>();
    s->MaxLength = 0;
    s->Interruptible = true;
    driver.then<TfrmSleep>([&](TfrmSleep& d) {
        EXPECT_EQ(d.lblTimeLength->text(), "&Time: ");
        EXPECT_EQ(d.lblTimeLength->buddy(), d.edtMaxLength);
        // Clearing Interruptible at 0 gives the shortest pause, one tenth, shown as 0.1.
        d.ckbInterruptible->click();
        EXPECT_EQ(d.updownMaxLength->position(), 1);
        EXPECT_EQ(d.edtMaxLength->text(), "0.1");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->MaxLength, 1);
    EXPECT_FALSE(s->Interruptible);
}

TEST_F(VoiceDialogTest, SpeechEnablingFollowsSupportXmlAndTheContentType)
{
    auto* s = addToBegin<IVRSpeech>();
    s->link.constant = Value("hello");
    struct Case {
        bool xml;
        TSpeechType type;
        bool sayText, context, contextOption;
    };
    // Only Support XML enables the Context option. The language combo needs XML and Text; the
    // context combo needs XML and Context.
    const std::vector<Case> cases = {
        {false, stText, false, false, false}, {true, stText, true, false, true},    {true, stFile, false, false, true},
        {false, stFile, false, false, false}, {true, stContext, false, true, true},
    };
    for (const Case& c : cases) {
        // Type and XML flag are packed into one number so a failing case shows in the trace.
        SCOPED_TRACE(int(c.type) * 10 + c.xml);
        s->SupportXML = c.xml;
        s->SpeechType = c.type;
        driver.then<TfrmSpeakString>([&](TfrmSpeakString& d) {
            EXPECT_EQ(d.cmbSayText->isEnabled(), c.sayText);
            EXPECT_EQ(d.cmbContext->isEnabled(), c.context);
            EXPECT_EQ(d.rbtnContext->isEnabled(), c.contextOption);
        });
        EXPECT_FALSE(s->Edit());
    }

    // Clearing Support XML while Context is chosen: Text with the default language.
    s->SupportXML = true;
    s->SpeechType = stContext;
    s->XMLTag = "Currency";
    // The stored tag's index in the context list selects Currency when the dialog fills.
    s->TagIndex = int(txt::SpeechContextIds.indexOf("Currency"));
    driver.then<TfrmSpeakString>([&](TfrmSpeakString& d) {
        EXPECT_EQ(d.cmbContext->currentText(), "Currency");
        d.rbtnText->click();
        EXPECT_TRUE(d.cmbSayText->isEnabled());
        EXPECT_FALSE(d.cmbContext->isEnabled());
        // Going back to Context and picking a language, then clearing Support XML, must force
        // Text, disable Context, reset the language to index 0, and save an empty tag.
        d.rbtnContext->click();
        user::choose(d.cmbSayText, 1);
        d.ckbSupportXML->click();
        EXPECT_TRUE(d.rbtnText->isChecked());
        EXPECT_FALSE(d.rbtnContext->isEnabled());
        EXPECT_FALSE(d.cmbSayText->isEnabled());
        EXPECT_EQ(d.cmbSayText->selectedIndex(), 0);
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->SpeechType, stText);
    EXPECT_FALSE(s->SupportXML);
    EXPECT_EQ(s->TagIndex, 0);
    EXPECT_EQ(s->XMLTag, "");
}

TEST_F(VoiceDialogTest, SpeechTagsPickedTypedOrRefused)
{
    auto* s = addToBegin<IVRSpeech>();
    s->link.constant = Value("hello");
    s->SupportXML = true;
    s->SpeechType = stText;
    // The tag 409 is stored with its list index, so the combo shows its language name.
    s->XMLTag = "409";
    s->TagIndex = int(txt::SpeechLanguageIds.indexOf("409"));
    driver.then<TfrmSpeakString>([&](TfrmSpeakString& d) {
        EXPECT_EQ(d.cmbSayText->currentText(), "American_English");
        // Each bad text contains a quote, an angle bracket or an apostrophe. Each is refused with
        // the Text caption and the invalid-tag message, and the dialog stays open.
        for (const QString bad : {"409\"", "<x", "a>b", "it's"}) {
            user::type(d.cmbSayText, bad);
            d.btnOk->click();
            EXPECT_TRUE(d.isVisible()) << bad.toStdString();
            EXPECT_EQ(prompt.captions.back(), "Error : Text");
            EXPECT_EQ(prompt.messages.back(), txt::SpeechTagInvalid);
        }
        // After the refusals focus is back on the language combo.
        EXPECT_TRUE(user::focused(&d, d.cmbSayText));
        // A tag not in the list is saved as typed, with index -1, and shown again as typed with no
        // list entry selected.
        user::type(d.cmbSayText, "411");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->XMLTag, "411");
    EXPECT_EQ(s->TagIndex, -1);

    // A typed tag is shown again as typed; a typed context is checked too.
    driver.then<TfrmSpeakString>([&](TfrmSpeakString& d) {
        EXPECT_EQ(d.cmbSayText->currentText(), "411");
        EXPECT_FALSE(d.cmbSayText->hasSelection());
        d.rbtnContext->click();
        // A typed context with a quote is refused under the Context caption.
        user::type(d.cmbContext, "Date\"");
        d.btnOk->click();
        EXPECT_EQ(prompt.captions.back(), "Error : Context");
        user::type(d.cmbContext, "Phone");
        // With File chosen the typed context is ignored and the saved tag is empty.
        d.rbtnFile->click();  // the context box is not used for a file
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->SpeechType, stFile);
    EXPECT_EQ(s->XMLTag, "");

    // The content is the common typed-value check.
    driver.then<TfrmSpeakString>([&](TfrmSpeakString& d) {
        // Unquoted content fails the shared value check under the Content caption; a quoted string
        // is accepted.
        user::type(d.cmbVariant, "hello");
        d.btnOk->click();
        EXPECT_EQ(prompt.captions.back(), "Error : Content");
        d.rbtnContext->click();
        user::choose(d.cmbContext, "Currency");
        user::type(d.cmbVariant, "\"hi\"");
        d.btnOk->click();
    });
    ASSERT_TRUE(s->Edit());
    EXPECT_EQ(s->SpeechType, stContext);
    EXPECT_EQ(s->XMLTag, "Currency");
    EXPECT_EQ(s->link.constant, Value("hi"));
}

TEST_F(VoiceDialogTest, CaptionsAndHelpPages)
{
    auto* frmPlayWavFile = EditRegistry::dialog<TfrmPlayWavFile>();
    auto* frmSpeakString = EditRegistry::dialog<TfrmSpeakString>();
    struct Case {
        TStatementDlg* dialog;
        QString path;
    };
    const std::vector<Case> cases = {
        {frmPlayWavFile, "/TelephoneOperate/IVRPlay.htm"},
        {EditRegistry::dialog<TfrmRecordWavFile>(), "/TelephoneOperate/IVRRecord.htm"},
        {EditRegistry::dialog<TfrmSleep>(), "/TelephoneOperate/IVRSleep.htm"},
        {frmSpeakString, "/TelephoneOperate/IVRSpeech.htm"},
    };
    // Each help path must also exist as a page on disk, under the help tree next to the test
    // fixtures.
    const QString pages = QStringLiteral(SORVIX_FIXTURES "/../../help/StatementReference");
    for (const Case& c : cases) {
        ASSERT_NE(c.dialog, nullptr);
        EXPECT_EQ(c.dialog->helpPath(), txt::StatementHelpRoot + c.path);
        EXPECT_TRUE(QFileInfo::exists(pages + c.path)) << c.path.toStdString();
    }
    EXPECT_EQ(frmPlayWavFile->btnNew->text(), "N&ew or Open...");
    EXPECT_EQ(frmPlayWavFile->btnClear->text(), "C&Lear");
    EXPECT_EQ(frmPlayWavFile->ckbInterruptible->text(), "&Interruptible when press key");
    EXPECT_EQ(frmSpeakString->grpType->title(), "Content Type");
    EXPECT_EQ(frmSpeakString->rbtnFile->text(), "&File Name (Speak File Content)");
    EXPECT_EQ(frmSpeakString->cmbSayText->count(), txt::SpeechLanguageNames.size());
    // The context combo lists 18 entries.
    EXPECT_EQ(frmSpeakString->cmbContext->count(), 18);
    for (IVRPlay* p : {addToBegin<IVRPlay>()}) EXPECT_TRUE(EditRegistry::hasEdit(&p->classInfo()));
    // Each of the four voice statement classes must have an edit dialog registered.
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRRecord::info));
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRSleep::info));
    EXPECT_TRUE(EditRegistry::hasEdit(&IVRSpeech::info));
}

}  // namespace
