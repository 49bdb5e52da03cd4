// The voice statements' dialogs: wave file picking, creating, clearing and recording in the play
// dialog, the sleep's tenths, checks before OK, and Edit registrations.
#include "editor/dialogs/voicedialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/prompt.h"
#include "ui/sorvixform.h"
#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/voice.h"
#include "engine/texts.h"
#include "platform/wave.h"

namespace {

// The range 0 to 32767 matches TUpDown's bounds, and the record dialog treats 0 as no limit, which
// forces the interruptible box on.
QSpinBox* secondsBox(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, 32767);
    return box;
}

// A widget with the label "(Sec)" after the given control.
QWidget* withSeconds(QWidget* control, QLabel*& lblSecond)
{
    // The row widget is made without a parent and becomes the control's new parent; lblSecond is
    // handed back through the reference so the dialog keeps a pointer to the "(Sec)" label.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    control->setParent(w);
    row->addWidget(control);
    lblSecond = new QLabel(txt::Sec, w);
    row->addWidget(lblSecond);
    row->addStretch();
    return w;
}

// Draws a red filled circle inside a transparent square of the style's small icon size; with size
// 16 the circle starts at 3.2,3.2 and is 9.6 across, leaving a 20% margin on each side.
QIcon recordIcon(const QWidget* w)
{
    const int size = w->style()->pixelMetric(QStyle::PM_SmallIconSize);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 30, 30));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
    return QIcon(pixmap);
}

// Auto-raise is off so the player buttons keep their frames, as a row of transport buttons.
QToolButton* playerButton(QWidget* parent, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setIcon(withDisabledLook(icon));
    b->setAutoRaise(false);
    return b;
}

bool isQuoted(const QString& s)
{
    // A size of at least 2 keeps a lone quote character from counting as both the opening and the
    // closing quote: "\"a.wav\"" is quoted, "\"" is not.
    return s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'));
}

}  // namespace

// ---- TUpDown ----

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    btnUp = new QToolButton(this);
    btnUp->setArrowType(Qt::UpArrow);
    btnDown = new QToolButton(this);
    btnDown->setArrowType(Qt::DownArrow);
    // The arrows take no focus, so clicking them leaves the keyboard focus in the owner's edit;
    // auto-repeat turns a held button into repeated steps.
    for (QToolButton* b : {btnUp, btnDown}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        column->addWidget(b);
    }
    connect(btnUp, &QToolButton::clicked, this, [this] { step(Up); });
    connect(btnDown, &QToolButton::clicked, this, [this] { step(Down); });
}

void TUpDown::setPosition(int p)
{
    // Clamps to 0..32767, so 40000 becomes 32767 and -5 becomes 0.
    position_ = qBound(minimum(), p, maximum());
}

void TUpDown::step(Direction direction)
{
    // The proposal is clamped too, so Up at 32767 proposes 32767 again, and None proposes the
    // current position unchanged.
    const int proposed = qBound(minimum(), position_ + (direction == Up ? 1 : direction == Down ? -1 : 0), maximum());
    bool allow = true;
    // A handler may clear allow and set the position itself, as TfrmSleep does; with no handler
    // every step is applied.
    if (onChanging) onChanging(allow, proposed, direction);
    if (allow) setPosition(proposed);
}

// ---- TfrmPlayWavFile ----

TfrmPlayWavFile::TfrmPlayWavFile(QWidget* parent) : TStatementDlg(parent), preview_(createWavePreview())
{
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRPlay.htm"));
    cmbVariant = new TVariantCombo(this, true);
    btnNew = new QPushButton(txt::PlayNewOrOpen, this);
    btnNew->setAutoDefault(false);
    // The "new or open" button sits beside the combo box in the same field, and the field's label
    // is kept for the checks before OK.
    lblWavFile = addField(txt::PlayWavFile, cmbVariant, btnNew).label;

    playerWavFile = new QWidget(this);
    auto* player = new QHBoxLayout(playerWavFile);
    player->setContentsMargins(0, 0, 0, 0);
    player->setSpacing(2);
    QStyle* s = style();
    btnPlay = playerButton(playerWavFile, s->standardIcon(QStyle::SP_MediaPlay));
    btnPause = playerButton(playerWavFile, s->standardIcon(QStyle::SP_MediaPause));
    btnStop = playerButton(playerWavFile, s->standardIcon(QStyle::SP_MediaStop));
    btnPrevious = playerButton(playerWavFile, s->standardIcon(QStyle::SP_MediaSkipBackward));
    btnNext = playerButton(playerWavFile, s->standardIcon(QStyle::SP_MediaSkipForward));
    btnRecord = playerButton(playerWavFile, recordIcon(this));
    for (QToolButton* b : {btnPlay, btnPause, btnStop, btnPrevious, btnNext, btnRecord}) player->addWidget(b);
    player->addSpacing(12);
    btnClear = new QPushButton(txt::PlayClear, playerWavFile);
    btnClear->setAutoDefault(false);
    player->addWidget(btnClear);
    lblNoSound = new QLabel(txt::NoSoundDevice, playerWavFile);
    lblNoSound->setEnabled(false);
    lblNoSound->setVisible(false);
    player->addSpacing(8);
    player->addWidget(lblNoSound);
    player->addStretch();
    addRow(playerWavFile, {btnPlay, btnPause, btnStop, btnPrevious, btnNext, btnRecord, btnClear});

    ckbInterruptible = new QCheckBox(txt::PlayInterruptible, this);
    addRow(ckbInterruptible, {ckbInterruptible});
    addNoteField(txt::NotePlay);
    finishLayout();

    connect(btnNew, &QPushButton::clicked, this, &TfrmPlayWavFile::btnNewClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmPlayWavFile::btnClearClick);
    connect(btnRecord, &QToolButton::clicked, this, &TfrmPlayWavFile::btnRecordClick);
    // The transport buttons forward straight to the preview; only stop reports a failure, in a
    // message box.
    connect(btnPlay, &QToolButton::clicked, this, [this] { preview_->play(); });
    connect(btnPause, &QToolButton::clicked, this, [this] { preview_->pause(); });
    connect(btnStop, &QToolButton::clicked, this, [this] {
        QString error;
        if (!preview_->stop(&error))
            Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
    });
    connect(btnPrevious, &QToolButton::clicked, this, [this] { preview_->seekToStart(); });
    connect(btnNext, &QToolButton::clicked, this, [this] { preview_->seekToEnd(); });
    // Every mode change of the preview, such as a recording starting or ending, recomputes which
    // buttons are enabled.
    connect(preview_.get(), &WavePreview::modeChanged, this, &TfrmPlayWavFile::UpdateClearButton);
    UpdateClearButton();
}

TfrmPlayWavFile::~TfrmPlayWavFile()
{
    // Disconnecting first keeps close() from emitting modeChanged into UpdateClearButton while the
    // dialog is being destroyed.
    preview_->disconnect(this);
    preview_->close();
}

bool TfrmPlayWavFile::Edit(IVRPlay& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    ckbInterruptible->setChecked(statement.Interruptible);
    // flow_ must be set before execute(): showing the dialog runs FormShow, which resolves the
    // typed file name against this flow.
    flow_ = statement.flow();
    if (!execute(statement)) return false;
    // The link and the flag are written back only when execute() reports OK.
    writeVariantLink(statement.link, *cmbVariant);
    statement.Interruptible = ckbInterruptible->isChecked();
    return true;
}

int TfrmPlayWavFile::Execute(const TIVRFlow* flow)
{
    // An entry point without a statement: only the flow is set, so FormShow resolves names against
    // it and nothing is written back here.
    flow_ = flow;
    return showModal();
}

void TfrmPlayWavFile::showEvent(QShowEvent* event)
{
    TStatementDlg::showEvent(event);
    FormShow();
}

void TfrmPlayWavFile::hideEvent(QHideEvent* event)
{
    FormHide();
    TStatementDlg::hideEvent(event);
}

void TfrmPlayWavFile::FormShow()
{
    // PrepareDialog has run: without OK nothing may change the file.
    readOnly_ = !btnOk->isEnabled();
    btnNew->setEnabled(!readOnly_);
    // Scratch files left over from a previous showing are discarded, and the preview and target
    // start empty.
    dropPending();
    preview_->close();
    target_.clear();
    const QString text = cmbVariant->typedText();
    // Only a typed constant names a file; a chosen variable leaves target_ empty, so clear and
    // record stay inert. Example: "\"intro.wav\"" gives intro.wav, which the flow then turns into
    // a full path.
    if (!cmbVariant->hasSelection() && !text.isEmpty()) {
        // Only a string constant is quoted; another constant (a number) names the file as it is.
        const QString name = isQuoted(text) ? text.mid(1, text.size() - 2) : text;
        // Without a flow the stripped name is used as it is.
        target_ = flow_ ? flow_->GetFullFileName(name) : name;
        openInPreview(target_);
    }
    UpdateClearButton();
}

void TfrmPlayWavFile::FormHide()
{
    // Closing and dropping on hide means a cancelled dialog discards a pending clearing or
    // recording, so the target file is never touched.
    preview_->close();
    dropPending();
}

void TfrmPlayWavFile::openInPreview(const QString& path)
{
    // Without a sound device nothing can open; the dialog says so once, beside the player.
    if (!preview_->hasSound()) return;
    QString error;
    if (!preview_->open(path, &error))
        Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
}

void TfrmPlayWavFile::OpenWaveFile(const QString& givenName)
{
    QString name = givenName;
    // The ending is compared case-insensitively: "a.wav" stays, "a" becomes "a.WAV", and "a.wave"
    // becomes "a.wave.WAV".
    if (name.right(4).toUpper() != QLatin1String(".WAV")) name += QLatin1String(".WAV");
    if (!QFileInfo::exists(name)) {
        QString error;
        if (!writeEmptyWaveFile(name, &error)) {
            // The combo box and the preview stay as they were.
            Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
            return;
        }
    }
    // The preview is closed before dropPending deletes the scratch folder, so no file is held open
    // inside it.
    preview_->close();
    dropPending();
    target_ = name;
    // The combo box gets the quoted stored name, which FormShow unquotes on the next showing.
    cmbVariant->setTypedText(QLatin1Char('"') + storedWaveName(name) + QLatin1Char('"'));
    if (preview_->hasSound()) {
        openInPreview(name);
    } else {
        // Nothing can play it, but a picked file that is no wave file is still told as such.
        WaveInfo info;
        QString error;
        if (!readWaveInfo(name, info, &error))
            Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
    }
    UpdateClearButton();
}

QString TfrmPlayWavFile::storedWaveName(const QString& path) const
{
    // A file in a saved flow's folder (or below it) is named relative to it: the flow finds it
    // there wherever the folder is moved to.
    if (!flow_ || flow_->FileName.isEmpty()) return path;
    // Example: flow /p/f.ivr and path /p/sub/a.WAV give "sub/a.WAV"; path /q/a.WAV gives
    // "../q/a.WAV", which starts with "..", so the absolute path is kept.
    const QString relative = QFileInfo(flow_->FileName).absoluteDir().relativeFilePath(path);
    // A path on another drive comes back absolute from relativeFilePath and is kept as given.
    if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative)) return path;
    return relative;
}

void TfrmPlayWavFile::UpdateClearButton()
{
    const bool open = preview_->isOpen();
    const bool recording = preview_->mode() == WavePreview::Mode::Recording;
    // Clear and record need an open file and a writable dialog, and they are blocked while a
    // recording runs so a second one cannot start.
    btnClear->setEnabled(open && !readOnly_ && !recording);
    btnRecord->setEnabled(open && !readOnly_ && !recording);
    btnNew->setEnabled(!readOnly_ && !recording);
    // The transport buttons depend only on whether a file is open.
    for (QToolButton* b : {btnPlay, btnPause, btnStop, btnPrevious, btnNext}) b->setEnabled(open);
    const bool sound = preview_->hasSound();
    lblNoSound->setVisible(!sound);
    for (QWidget* b :
         std::initializer_list<QWidget*>{btnPlay, btnPause, btnStop, btnPrevious, btnNext, btnRecord, btnClear})
        b->setToolTip(sound ? QString() : txt::NoSoundDevice);
}

void TfrmPlayWavFile::btnNewClick()
{
    if (readOnly_) return;
    // A new name makes the empty wave file, so the dialog must take names that do not exist.
    const QString name = Prompt::instance().newOrOpenFileName(this, QString(), QFileInfo(target_).absolutePath(),
                                                              Prompt::qtFilter(txt::WavFileFilter));
    // The absolute path is passed on so storedWaveName can compare it with the flow's folder.
    if (!name.isEmpty()) OpenWaveFile(QFileInfo(name).absoluteFilePath());
}

QString TfrmPlayWavFile::scratchFile(const QString& name)
{
    // The temporary folder is made on first use, and the counter gives each file a new name
    // ("clear-1.wav", then "record-2.wav"); dropPending resets the folder but not the counter.
    if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
    return scratch_->filePath(QStringLiteral("%1-%2.wav").arg(name).arg(++scratchCounter_));
}

void TfrmPlayWavFile::btnClearClick()
{
    // A clearing needs a named target, because on OK it is written over target_.
    if (readOnly_ || !preview_->isOpen() || target_.isEmpty()) return;
    // The empty file is held aside; it replaces the target only on OK.
    preview_->close();
    const QString empty = scratchFile(QStringLiteral("clear"));
    QString error;
    if (!writeEmptyWaveFile(empty, &error)) {
        Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
    } else {
        // The pending flag is set before opening, so savePending on OK copies the empty file even
        // if the preview could not open it.
        pending_ = true;
        openInPreview(empty);
    }
    UpdateClearButton();
}

void TfrmPlayWavFile::btnRecordClick()
{
    if (readOnly_ || !preview_->isOpen() || target_.isEmpty()) return;
    // Recorded aside; it replaces the target only on OK.
    QString error;
    // The recording goes into a new scratch file; the pending flag is set only when recording
    // starts.
    if (preview_->record(scratchFile(QStringLiteral("record")), &error))
        pending_ = true;
    else
        Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
    UpdateClearButton();
}

bool TfrmPlayWavFile::savePending()
{
    QString error;
    // A running recording is stopped first so its file is complete; if stopping fails, OK is
    // refused.
    if (preview_->mode() == WavePreview::Mode::Recording && !preview_->stop(&error)) {
        Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
        return false;
    }
    if (!pending_) return true;
    // The preview's current file is the scratch file to copy; it is closed before its bytes are
    // read.
    const QString source = preview_->fileName();
    preview_->close();
    // The target keeps its owner and mode, and what is no regular file any more is left alone.
    QFile in(source);
    bool ok = in.open(QIODevice::ReadOnly);
    if (!ok)
        error = waveCannotWriteText(target_, in.errorString());
    else
        ok = writeWaveFileBytes(target_, in.readAll(), &error);
    if (!ok) {
        Prompt::instance().message(this, error, QString(), Prompt::Kind::Error, Prompt::Buttons::Ok);
        // On a failed write the scratch file reopens in the preview and pending_ stays set, so the
        // user can press OK again or cancel.
        openInPreview(source);
        UpdateClearButton();
        return false;
    }
    // After a successful write the scratch folder and its files are removed.
    dropPending();
    return true;
}

void TfrmPlayWavFile::dropPending()
{
    pending_ = false;
    // The preview is closed only when it holds a scratch file; a target file opened from elsewhere
    // stays open.
    if (preview_->isOpen() && scratch_ && preview_->fileName().startsWith(scratch_->path())) preview_->close();
    scratch_.reset();
}

bool TfrmPlayWavFile::checkInput()
{
    // The short-circuit writes the target only after the file value has passed its check.
    return checkValueInput(cmbVariant, lblWavFile) && savePending();
}

// ---- TfrmRecordWavFile ----

TfrmRecordWavFile::TfrmRecordWavFile(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRRecord.htm"));
    cmbVariant = new TVariantCombo(this, true);
    lblWavFile = addField(txt::PlayWavFile, cmbVariant).label;
    updownMaxLength = secondsBox(this);
    // The spin box is wrapped with its "(Sec)" label, and the label's buddy stays the spin box
    // itself so its shortcut focuses it.
    lblMaxLength = addField(txt::RecordMaxLength, withSeconds(updownMaxLength, lblSecond)).label;
    lblMaxLength->setBuddy(updownMaxLength);
    ckbInterruptible = new QCheckBox(txt::PlayInterruptible, this);
    addRow(ckbInterruptible, {ckbInterruptible});
    addNoteField(txt::NoteRecord);
    finishLayout();

    connect(ckbInterruptible, &QCheckBox::clicked, this, &TfrmRecordWavFile::ckbInterruptibleClick);
    // Any change to 0, typed or stepped, ticks the interruptible box.
    connect(updownMaxLength, &QSpinBox::valueChanged, this, &TfrmRecordWavFile::updownMaxLengthChangingEx);
}

bool TfrmRecordWavFile::Edit(IVRRecord& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    {
        // The blocker keeps a stored 0 from ticking the box here; the stored flag is set next, and
        // checkInput applies the rule on OK.
        const QSignalBlocker block(updownMaxLength);
        updownMaxLength->setValue(statement.MaxLength);
    }
    ckbInterruptible->setChecked(statement.Interruptible);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    statement.Interruptible = ckbInterruptible->isChecked();
    // The length is read after OK, when checkInput has already committed any typed text.
    statement.MaxLength = updownMaxLength->value();
    return true;
}

void TfrmRecordWavFile::ckbInterruptibleClick()
{
    // No limit must stay interruptible.
    if (!ckbInterruptible->isChecked() && updownMaxLength->value() == 0) updownMaxLength->setValue(1);
}

void TfrmRecordWavFile::updownMaxLengthChangingEx(int proposed)
{
    if (proposed == 0) ckbInterruptible->setChecked(true);
}

bool TfrmRecordWavFile::checkInput()
{
    if (!checkValueInput(cmbVariant, lblWavFile)) return false;
    // Commits text still being typed in the spin box, so a typed "0" counts before the
    // interruptible rule is applied.
    updownMaxLength->interpretText();
    if (updownMaxLength->value() == 0) ckbInterruptible->setChecked(true);
    return true;
}

// ---- TfrmSleep ----

TfrmSleep::TfrmSleep(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRSleep.htm"));
    edtMaxLength = new QLineEdit(this);
    edtMaxLength->setMaximumWidth(90);
    auto* lengthRow = new QWidget;
    auto* row = new QHBoxLayout(lengthRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edtMaxLength->setParent(lengthRow);
    row->addWidget(edtMaxLength);
    updownMaxLength = new TUpDown(lengthRow);
    row->addWidget(updownMaxLength);
    row->addSpacing(4);
    lblSecond = new QLabel(txt::Sec, lengthRow);
    row->addWidget(lblSecond);
    row->addStretch();
    lblTimeLength = addField(txt::SleepTime, lengthRow).label;
    // The up-down counts tenths of a second: position 15 is shown as "1.5", and the maximum of
    // 32767 is 3276.7 seconds.
    lblTimeLength->setBuddy(edtMaxLength);
    ckbInterruptible = new QCheckBox(txt::PlayInterruptible, this);
    addRow(ckbInterruptible, {ckbInterruptible});
    addNoteField(txt::NoteSleep);
    finishLayout();

    // Every step of the up-down, whether from the arrows or from the edit's arrow keys, goes
    // through updownMaxLengthChangingEx.
    updownMaxLength->onChanging = [this](bool& allow, int proposed, TUpDown::Direction direction) {
        updownMaxLengthChangingEx(allow, proposed, direction);
    };
    // The filter lets the Up and Down keys in the edit step the value.
    edtMaxLength->installEventFilter(this);
    connect(ckbInterruptible, &QCheckBox::clicked, this, &TfrmSleep::ckbInterruptibleClick);
}

QString TfrmSleep::tenthsText(int position)
{
    // 15 gives "1.5", 0 gives "0.0" and 32767 gives "3276.7"; positions are never negative, since
    // TUpDown clamps them.
    return QString::number(position / 10) + QLatin1Char('.') + QString::number(position % 10);
}

bool TfrmSleep::Edit(IVRSleep& statement)
{
    // A stored value outside 0..32767 is clamped, and the edit shows the clamped value.
    updownMaxLength->setPosition(statement.MaxLength);
    edtMaxLength->setText(tenthsText(updownMaxLength->position()));
    ckbInterruptible->setChecked(statement.Interruptible);
    if (!execute(statement)) return false;
    statement.Interruptible = ckbInterruptible->isChecked();
    statement.MaxLength = updownMaxLength->position();
    return true;
}

void TfrmSleep::updownMaxLengthChangingEx(bool& allow, int proposed, TUpDown::Direction direction)
{
    // busy_ guards against re-entering while this handler sets the position and the text.
    if (busy_) return;
    busy_ = true;
    // The step is always refused here; the handler sets the position itself, based on the typed
    // text rather than on the stored position.
    allow = false;
    int n = proposed;
    bool isNumber = false;
    // Example: "2.5" is 25 tenths, and Up makes it 26, shown as "2.6". A value like "2.55" is not
    // a whole number of tenths, so n keeps the proposed position.
    const double seconds = edtMaxLength->text().trimmed().toDouble(&isNumber);
    if (isNumber && std::isfinite(seconds)) {
        const double tenths = seconds * 10;
        const double whole = std::round(tenths);
        // The 1e9 bound keeps the conversion to int in range; setPosition then clamps, so "5000"
        // (50000 tenths) ends at 3276.7.
        if (std::abs(tenths - whole) < 1e-6 && std::abs(whole) < 1e9) n = int(whole);
    }
    if (direction == TUpDown::Up && n < updownMaxLength->maximum())
        ++n;
    else if (direction == TUpDown::Down && n > updownMaxLength->minimum())
        --n;
    updownMaxLength->setPosition(n);
    if (updownMaxLength->position() == 0) ckbInterruptible->setChecked(true);
    // The edit is rewritten from the clamped position, so it always shows one decimal.
    edtMaxLength->setText(tenthsText(updownMaxLength->position()));
    busy_ = false;
}

void TfrmSleep::ckbInterruptibleClick()
{
    // No length must stay interruptible; the shortest one can be uninterruptible.
    if (!ckbInterruptible->isChecked() && updownMaxLength->position() == 0) {
        // One tenth, "0.1", is the shortest length that may be uninterruptible.
        updownMaxLength->setPosition(1);
        edtMaxLength->setText(tenthsText(1));
    }
}

bool TfrmSleep::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtMaxLength && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            updownMaxLength->step(key == Qt::Key_Up ? TUpDown::Up : TUpDown::Down);
            // The key is consumed so the line edit does not also handle it.
            return true;
        }
    }
    return TStatementDlg::eventFilter(watched, event);
}

bool TfrmSleep::checkInput()
{
    bool allow = true;
    // With None nothing is stepped: typed text such as "3" is committed as 30 tenths, and text
    // that cannot be read brings back the current position in the edit.
    updownMaxLengthChangingEx(allow, updownMaxLength->position(), TUpDown::None);
    if (updownMaxLength->position() == 0) ckbInterruptible->setChecked(true);
    // The sleep length is never refused; bad text is replaced instead.
    return true;
}

// ---- TfrmSpeakString ----

TfrmSpeakString::TfrmSpeakString(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRSpeech.htm"));
    cmbVariant = new TVariantCombo(this, true);
    lblContent = addField(txt::SpeechContent, cmbVariant).label;
    auto* options = new QWidget;
    auto* optionRow = new QHBoxLayout(options);
    optionRow->setContentsMargins(0, 0, 0, 0);
    ckbInterruptible = new QCheckBox(txt::PlayInterruptible, options);
    ckbSupportXML = new QCheckBox(txt::SpeechSupportXmlOption, options);
    optionRow->addWidget(ckbInterruptible);
    optionRow->addSpacing(16);
    optionRow->addWidget(ckbSupportXML);
    optionRow->addStretch();
    addRow(options, {ckbInterruptible, ckbSupportXML});

    grpType = new QGroupBox(txt::SpeechContentType, this);
    auto* type = new QGridLayout(grpType);
    type->setColumnStretch(1, 1);
    rbtnText = new QRadioButton(txt::SpeechTextOption, grpType);
    cmbSayText = new TVariantCombo(grpType, true);
    // The language list fills cmbSayText; a typed entry instead becomes a custom tag.
    cmbSayText->setNames(txt::SpeechLanguageNames);
    rbtnFile = new QRadioButton(txt::SpeechFileNameOption, grpType);
    rbtnContext = new QRadioButton(txt::SpeechContextOption, grpType);
    cmbContext = new TVariantCombo(grpType, true);
    cmbContext->setNames(txt::SpeechContextNames);
    type->addWidget(rbtnText, 0, 0);
    type->addWidget(cmbSayText, 0, 1);
    type->addWidget(rbtnFile, 1, 0, 1, 2);
    type->addWidget(rbtnContext, 2, 0);
    type->addWidget(cmbContext, 2, 1);
    addRow(grpType, {rbtnText, cmbSayText, rbtnFile, rbtnContext, cmbContext});
    addNoteField(txt::NoteSpeech);
    finishLayout();

    // Each option click re-enables the combo box that belongs to the chosen option.
    for (QRadioButton* r : {rbtnText, rbtnFile, rbtnContext})
        connect(r, &QRadioButton::clicked, this, &TfrmSpeakString::rbtnSayTypeClick);
    connect(ckbSupportXML, &QCheckBox::clicked, this, &TfrmSpeakString::ckbSupportXMLClick);
}

void TfrmSpeakString::rbtnSayTypeClick()
{
    cmbContext->setEnabled(rbtnContext->isChecked());
    // A language can be chosen only for text that is spoken with XML support.
    cmbSayText->setEnabled(rbtnText->isChecked() && ckbSupportXML->isChecked());
}

void TfrmSpeakString::ckbSupportXMLClick()
{
    const bool xml = ckbSupportXML->isChecked();
    rbtnContext->setEnabled(xml);
    cmbSayText->setEnabled(xml && rbtnText->isChecked());
    if (!xml) {
        // Without XML support the context option is disabled, so a checked context falls back to
        // text, and the language goes back to the first entry.
        if (rbtnContext->isChecked()) rbtnText->setChecked(true);
        cmbSayText->select(0);
    }
    cmbContext->setEnabled(rbtnContext->isChecked());
}

void TfrmSpeakString::showEvent(QShowEvent* event)
{
    TStatementDlg::showEvent(event);
    // Edit sets the checks in code, which emits no clicked signals, so the enabling rules are
    // applied here once the dialog is shown.
    ckbSupportXMLClick();
}

bool TfrmSpeakString::Edit(IVRSpeech& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    ckbInterruptible->setChecked(statement.Interruptible);
    ckbSupportXML->setChecked(statement.SupportXML);
    // All three off, then the one of the type.
    for (QRadioButton* r : {rbtnText, rbtnFile, rbtnContext}) r->setAutoExclusive(false);
    // While auto-exclusive is on, a checked radio button cannot be unchecked by setChecked(false),
    // so exclusivity is switched off to clear all three.
    for (QRadioButton* r : {rbtnText, rbtnFile, rbtnContext}) r->setChecked(false);
    // Exclusivity is restored before the stored type is checked, so the user still picks only one
    // option.
    for (QRadioButton* r : {rbtnText, rbtnFile, rbtnContext}) r->setAutoExclusive(true);
    cmbSayText->select(0);
    // By default the language is the first entry and no context is chosen.
    cmbContext->select(-1);
    switch (statement.SpeechType) {
    case stText:
        rbtnText->setChecked(true);
        // A TagIndex of -1 means a typed tag; with -1 and an empty tag the first language stays
        // selected.
        if (statement.TagIndex != -1)
            cmbSayText->select(statement.TagIndex);
        else if (!statement.XMLTag.isEmpty())
            cmbSayText->setTypedText(statement.XMLTag);
        break;
    case stFile: rbtnFile->setChecked(true); break;
    case stContext:
        rbtnContext->setChecked(true);
        if (statement.TagIndex == -1)
            cmbContext->setTypedText(statement.XMLTag);
        else
            cmbContext->select(statement.TagIndex);
        break;
    }
    if (!execute(statement)) return false;

    writeVariantLink(statement.link, *cmbVariant);
    statement.Interruptible = ckbInterruptible->isChecked();
    statement.SupportXML = ckbSupportXML->isChecked();
    // The tag is reset first, so the file type keeps no tag.
    statement.XMLTag.clear();
    statement.TagIndex = -1;
    if (rbtnText->isChecked()) {
        statement.SpeechType = stText;
        statement.TagIndex = cmbSayText->selectedIndex();
        if (statement.TagIndex < 0) {
            statement.XMLTag = cmbSayText->typedText();
            // An empty typed tag is stored as index 0 with an empty XMLTag.
            if (statement.XMLTag.isEmpty()) statement.TagIndex = 0;
        } else {
            // The tag of a listed entry comes from the parallel id list; value() gives an empty
            // string for an index past its end.
            statement.XMLTag = txt::SpeechLanguageIds.value(statement.TagIndex);
        }
    } else if (rbtnFile->isChecked()) {
        statement.SpeechType = stFile;
    } else if (rbtnContext->isChecked()) {
        statement.SpeechType = stContext;
        statement.TagIndex = cmbContext->selectedIndex();
        if (statement.TagIndex < 0)
            statement.XMLTag = cmbContext->typedText();
        else
            statement.XMLTag = txt::SpeechContextIds.value(statement.TagIndex);
    }
    return true;
}

bool TfrmSpeakString::checkTag(const TVariantCombo* combo, const QRadioButton* option)
{
    // Only the checked option's typed text is checked; an entry chosen from the list always
    // passes.
    if (!option->isChecked() || combo->hasSelection()) return true;
    static const QString forbidden = QStringLiteral("\"'<>");
    const QString text = combo->typedText();
    for (QChar c : text)
        if (forbidden.contains(c)) {
            // The option's caption names the field ("&Text" gives Text).
            const QString name = TIVRFlow::CaptionToName(option->text());
            Prompt::instance().message(this, txt::SpeechTagInvalid, txt::Error + txt::Colon + name, Prompt::Kind::Error,
                                       Prompt::Buttons::Ok);
            // Focus moves to the offending combo box so the user can correct the tag; the cast is
            // needed only because the parameter is const.
            const_cast<TVariantCombo*>(combo)->setFocus(Qt::OtherFocusReason);
            return false;
        }
    return true;
}

bool TfrmSpeakString::checkInput()
{
    // The file value is checked first, then the language tag, then the context tag; the first
    // failure stops OK.
    return checkValueInput(cmbVariant, lblContent) && checkTag(cmbSayText, rbtnText) &&
           checkTag(cmbContext, rbtnContext);
}

// ---- installation ----

void installVoiceDialogs()
{
    using namespace EditRegistry;
    // Each statement type gets its own dialog, and the registry calls that dialog's Edit for it.
    registerEditOf<IVRPlay>(editWith(create<TfrmPlayWavFile>()));
    registerEditOf<IVRRecord>(editWith(create<TfrmRecordWavFile>()));
    registerEditOf<IVRSleep>(editWith(create<TfrmSleep>()));
    registerEditOf<IVRSpeech>(editWith(create<TfrmSpeakString>()));
}
