// The line statements' dialogs: their spin boxes and check boxes, the rules between their fields,
// checks before OK, and Edit registrations.
#include "editor/dialogs/linedialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/line.h"
#include "engine/texts.h"

namespace {

// The upper bound of every spin box built by newSpinBox, the largest 16-bit signed value.
constexpr int kSmallIntMax = 32767;

QSpinBox* newSpinBox(QWidget* parent, int minimum)
{
    auto* box = new QSpinBox(parent);
    // The minimum is 0 for the ring count, call time-out and max length, where 0 is a setting, and
    // 1 for the receive time-outs, where an unchecked box stands for 0.
    box->setRange(minimum, kSmallIntMax);
    box->setMinimumWidth(90);
    return box;
}

// A field whose label is a check box: the box takes the label's place in the grid.
void labelWithCheckBox(QGridLayout* grid, TStatementDlg::Field& field, QCheckBox* box)
{
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // The label's grid row is read before the label is removed; the check box then goes into that
    // row at column 0.
    grid->getItemPosition(grid->indexOf(field.label), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(field.label);
    delete field.label;
    // Cleared so the field keeps no pointer to the deleted label.
    field.label = nullptr;
    // Given the input's parent, so the check box sits in the same content area as its field.
    box->setParent(field.input->parentWidget());
    grid->addWidget(box, row, 0);
}

// The whole tab order, when check boxes stand among the fields.
void chainTabs(std::initializer_list<QWidget*> chain)
{
    // Null entries are skipped and do not break the chain: {a, nullptr, b} sets the order a, then
    // b.
    const QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        if (!w) continue;
        if (previous) QWidget::setTabOrder(const_cast<QWidget*>(previous), w);
        previous = w;
    }
}

}  // namespace

// ---- TfrmRing ----

TfrmRing::TfrmRing(QWidget* parent) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, false);
    lblSaveCalling = addField(txt::RingSaveCaller, cmbVariant).label;
    updownRingNumber = newSpinBox(this, 0);
    lblRingNumber = addField(txt::RingTimes, updownRingNumber).label;
    addNoteField(txt::Note);
    cmbCalledID = new TVariantCombo(this, false);
    lblSaveCalled = addField(txt::RingSaveCalled, cmbCalledID).label;
    finishLayout();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRRing.htm"));
}

bool TfrmRing::Edit(IVRRing& statement)
{
    const TIVRFlow& flow = *statement.flow();
    cmbVariant->fillVariants(flow, statement.link);
    cmbCalledID->fillVariants(flow, statement.SaveCalled);
    updownRingNumber->setValue(statement.Times);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    writeVariantLink(statement.SaveCalled, *cmbCalledID);
    statement.Times = updownRingNumber->value();
    return true;
}

// ---- TfrmCall ----

TfrmCall::TfrmCall(QWidget* parent) : TfrmCall(parent, txt::NoteCall)
{
    // The two-argument constructor leaves the layout open; this constructor and TfrmGateway's
    // close it after their own fields are added.
    finishLayout();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRCall.htm"));
}

TfrmCall::TfrmCall(QWidget* parent, const QString& noteCaption) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, true);
    lblCalledNo = addField(txt::CallCalledNo, cmbVariant).label;
    updownTimeOut = newSpinBox(this, 0);
    lblSecond = new QLabel(txt::Sec, this);
    lblTimeout = addField(txt::CallTimeOut, updownTimeOut, lblSecond).label;
    addNoteField(noteCaption);
    cmbCalledType = new QComboBox(this);
    cmbCalledType->clear();
    cmbCalledType->addItems(txt::CalledTypeNames);
    lblCalledType = addField(txt::CallCalledType, cmbCalledType).label;
    unbindLabel(lblCalledType, txt::CallCalledType);
}

void TfrmCall::fillCall(IVRCall& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    // The enum value is used as the item index, so CalledTypeNames has to list the types in enum
    // order.
    cmbCalledType->setCurrentIndex(int(statement.CalledType));
    updownTimeOut->setValue(statement.TimeOut);
}

void TfrmCall::writeCall(IVRCall& statement) const
{
    writeVariantLink(statement.link, *cmbVariant);
    const int type = cmbCalledType->currentIndex();
    // currentIndex is -1 when the combo has no selection, and the stored CalledType then stays as
    // it was.
    if (type >= 0) statement.CalledType = TCalledType(type);
    statement.TimeOut = updownTimeOut->value();
}

bool TfrmCall::Edit(IVRCall& statement)
{
    fillCall(statement);
    if (!execute(statement)) return false;
    writeCall(statement);
    return true;
}

bool TfrmCall::checkInput()
{
    return checkValueInput(cmbVariant, lblCalledNo);
}

// ---- TfrmGateway ----

TfrmGateway::TfrmGateway(QWidget* parent) : TfrmCall(parent, txt::NoteGateway)
{
    cmbMaxLength = new TVariantCombo(this, true);
    lblSecond1 = new QLabel(txt::Sec, this);
    lblMaxLength = addField(txt::RecordMaxLength, cmbMaxLength, lblSecond1).label;
    cmbAnotherGateway = new TVariantCombo(this, true);
    // Kept as a reference so that enabledWhen can be set on the field after addField returns.
    Field& another = addField(txt::GatewayAnother, cmbAnotherGateway);
    lblAnotherGateway = another.label;
    chkAnotherGateway = new QCheckBox(txt::GatewayThroughAnother, this);
    // The rule reads the check box each time it is evaluated, so the another-gateway field is
    // enabled only while the box is checked.
    another.enabledWhen = [this] { return chkAnotherGateway->isChecked(); };
    addRow(chkAnotherGateway, {chkAnotherGateway});
    finishLayout();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRGateway.htm"));
    connect(chkAnotherGateway, &QCheckBox::clicked, this, &TfrmGateway::chkAnotherGatewayClick);
}

void TfrmGateway::chkAnotherGatewayClick()
{
    // Refreshes the fields so the another-gateway field follows the check box through its
    // enabledWhen rule, then relabels the called-type field for the chosen mode.
    updateFields();
    unbindLabel(lblCalledType, chkAnotherGateway->isChecked() ? txt::GatewayType : txt::CallCalledType);
}

bool TfrmGateway::Edit(IVRGateway& statement)
{
    fillCall(statement);
    const TIVRFlow& flow = *statement.flow();
    cmbMaxLength->fillVariants(flow, statement.MaxLength);
    cmbAnotherGateway->fillVariants(flow, statement.ThroughAnotherGateway);
    // The check box follows whether the filled combo shows any text, so an empty link and constant
    // leave it unchecked. setChecked emits no clicked signal, so the handler is called next by
    // hand.
    chkAnotherGateway->setChecked(!cmbAnotherGateway->currentText().isEmpty());
    chkAnotherGatewayClick();
    if (!execute(statement)) return false;
    writeCall(statement);
    writeVariantLink(statement.MaxLength, *cmbMaxLength);
    if (chkAnotherGateway->isChecked()) {
        writeVariantLink(statement.ThroughAnotherGateway, *cmbAnotherGateway);
    } else {
        // With the box unchecked, both the variable link and the constant are cleared, so nothing
        // of the other gateway stays stored.
        statement.ThroughAnotherGateway.Unlink();
        statement.ThroughAnotherGateway.constant = Value();
    }
    return true;
}

bool TfrmGateway::checkInput()
{
    // The called number is checked first through the base class, then the fields this dialog adds.
    if (!TfrmCall::checkInput()) return false;
    if (!checkValueInput(cmbMaxLength, lblMaxLength)) return false;
    // The other gateway's text is checked only while its check box is on.
    return !chkAnotherGateway->isChecked() || checkValueInput(cmbAnotherGateway, lblAnotherGateway);
}

// ---- TfrmPutDTMF ----

TfrmPutDTMF::TfrmPutDTMF(QWidget* parent) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, true);
    lblSendDTMF = addField(txt::SendDTMFDigits, cmbVariant).label;
    addNoteField(txt::NoteSendDTMF);
    finishLayout();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRSend.htm"));
}

bool TfrmPutDTMF::Edit(IVRSendDTMF& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    return true;
}

bool TfrmPutDTMF::checkInput()
{
    return checkValueInput(cmbVariant, lblSendDTMF);
}

// ---- TfrmIVRGetDTMF ----

TfrmIVRGetDTMF::TfrmIVRGetDTMF(QWidget* parent) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, false);
    // Captions are left empty here; setCaptions fills every one at the end of the constructor.
    lblSaveVariant = addField(QString(), cmbVariant).label;
    addNoteField(QString());
    updownMaxLength = newSpinBox(this, 0);
    lblMaxLength = addField(QString(), updownMaxLength).label;

    ckbEndChar = new QCheckBox(this);
    cmbEndChar = new QComboBox(this);
    // The item order fixes the index: index 0 is "*", the end digit chosen by requireEndDigit and
    // maxLengthChanged.
    cmbEndChar->addItems({"*", "#", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    labelWithCheckBox(grid(), addField(QString(), cmbEndChar), ckbEndChar);

    ckbTimeOut = new QCheckBox(this);
    // The time-outs start at 1 because an unchecked box stands for 0, and Edit stores 0 in that
    // case.
    updownTimeOut = newSpinBox(this, 1);
    lblSecond1 = new QLabel(this);
    labelWithCheckBox(grid(), addField(QString(), updownTimeOut, lblSecond1), ckbTimeOut);

    ckbTimeOutFirstAdd = new QCheckBox(this);
    updownTimeOutFirstAdd = newSpinBox(this, 1);
    lblSecond2 = new QLabel(this);
    labelWithCheckBox(grid(), addField(QString(), updownTimeOutFirstAdd, lblSecond2), ckbTimeOutFirstAdd);

    finishLayout();
    // Set after finishLayout so the tab order runs row by row through the check boxes that
    // labelWithCheckBox put in the label places.
    chainTabs({cmbVariant, edtNote, updownMaxLength, ckbEndChar, cmbEndChar, ckbTimeOut, updownTimeOut,
               ckbTimeOutFirstAdd, updownTimeOutFirstAdd, btnOk, btnCancel, btnHelp});
    setCaptions();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRGain.htm"));
    // Mouse presses on the content panel reach eventFilter, which reapplies the captions.
    pnlContent->installEventFilter(this);

    connect(ckbEndChar, &QCheckBox::clicked, this, &TfrmIVRGetDTMF::ckbEndCharClick);
    connect(ckbTimeOut, &QCheckBox::clicked, this, &TfrmIVRGetDTMF::ckbTimeOutClick);
    connect(ckbTimeOutFirstAdd, &QCheckBox::clicked, this, &TfrmIVRGetDTMF::ckbTimeOutFirstAddClick);
    // Every change of the max length, typed or stepped; filling blocks the signal and applies
    // the rule itself.
    connect(updownMaxLength, &QSpinBox::valueChanged, this, &TfrmIVRGetDTMF::maxLengthChanged);
}

void TfrmIVRGetDTMF::setCaptions()
{
    lblSaveVariant->setText(txt::SaveVariant);
    lblNote->setText(txt::Note);
    lblMaxLength->setText(txt::RecordMaxLength);
    ckbEndChar->setText(txt::ReceiveDTMFEndChar);
    ckbTimeOut->setText(txt::ReceiveDTMFTimeOut);
    lblSecond1->setText(txt::Sec);
    ckbTimeOutFirstAdd->setText(txt::ReceiveDTMFFirstAdd);
    lblSecond2->setText(txt::Sec);
}

bool TfrmIVRGetDTMF::eventFilter(QObject* watched, QEvent* event)
{
    // The event always goes on to the base filter, and its result is returned, so the press is not
    // swallowed here.
    if (watched == pnlContent && event->type() == QEvent::MouseButtonPress) setCaptions();
    return TStatementDlg::eventFilter(watched, event);
}

void TfrmIVRGetDTMF::updateEnabled()
{
    cmbEndChar->setEnabled(ckbEndChar->isChecked());
    const bool timeOut = ckbTimeOut->isChecked();
    updownTimeOut->setEnabled(timeOut);
    lblSecond1->setEnabled(timeOut);
    ckbTimeOutFirstAdd->setEnabled(timeOut);
    // First-add also needs the time-out: with the time-out unchecked and first-add checked, the
    // first-add spin box and its label stay disabled.
    const bool firstAdd = timeOut && ckbTimeOutFirstAdd->isChecked();
    updownTimeOutFirstAdd->setEnabled(firstAdd);
    lblSecond2->setEnabled(firstAdd);
}

void TfrmIVRGetDTMF::requireEndDigit()
{
    // For example, a max length of 0 with no end digit checked checks the box and selects "*". A
    // max length above 0, or an end digit that is checked and selected, leaves everything as it
    // is.
    if (updownMaxLength->value() != 0) return;
    if (ckbEndChar->isChecked() && cmbEndChar->currentIndex() >= 0) return;
    ckbEndChar->setChecked(true);
    cmbEndChar->setCurrentIndex(0);
    updateEnabled();
}

void TfrmIVRGetDTMF::maxLengthChanged(int value)
{
    if (value != 0) return;
    // As the rule has it: the end digit is checked and the first one selected.
    ckbEndChar->setChecked(true);
    cmbEndChar->setCurrentIndex(0);
    updateEnabled();
}

void TfrmIVRGetDTMF::ckbEndCharClick()
{
    // Unchecking the end digit while the max length is 0 raises it to 1, so input can still end.
    // That setValue runs maxLengthChanged, which returns at once for 1.
    if (!ckbEndChar->isChecked() && updownMaxLength->value() == 0) updownMaxLength->setValue(1);
    updateEnabled();
}

void TfrmIVRGetDTMF::ckbTimeOutClick()
{
    updateEnabled();
}

void TfrmIVRGetDTMF::ckbTimeOutFirstAddClick()
{
    updateEnabled();
}

bool TfrmIVRGetDTMF::Edit(IVRReceiveDTMF& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    {
        // Blocked so that loading a max length of 0 does not run maxLengthChanged; requireEndDigit
        // below applies the rule but keeps an end digit that is already selected.
        const QSignalBlocker block(updownMaxLength);
        updownMaxLength->setValue(statement.MaxLength);
    }
    const QChar end = statement.EndDTMF;
    ckbEndChar->setChecked(!end.isNull());
    // An end digit missing from the list gives findText -1, which leaves the box checked with no
    // selection; requireEndDigit corrects this only when the max length is 0.
    cmbEndChar->setCurrentIndex(end.isNull() ? 0 : cmbEndChar->findText(QString(end)));
    ckbTimeOut->setChecked(statement.TimeOut > 0);
    // An unused time-out shows 3, and an unused first-add shows 2, as starting values; with their
    // boxes unchecked these values are not stored.
    updownTimeOut->setValue(statement.TimeOut > 0 ? statement.TimeOut : 3);
    ckbTimeOutFirstAdd->setChecked(statement.TimeOutFirstAdd > 0);
    updownTimeOutFirstAdd->setValue(statement.TimeOutFirstAdd > 0 ? statement.TimeOutFirstAdd : 2);
    // A statement read from a file may hold a max length of 0 without an end digit.
    requireEndDigit();
    updateEnabled();
    if (!execute(statement)) return false;

    writeVariantLink(statement.link, *cmbVariant);
    statement.MaxLength = updownMaxLength->value();
    const int endIndex = cmbEndChar->currentIndex();
    // The stored end digit is the first character of the selected item, or null when the box is
    // off or nothing is selected.
    statement.EndDTMF = ckbEndChar->isChecked() && endIndex >= 0 ? cmbEndChar->itemText(endIndex).at(0) : QChar();
    // A checked time-out stores at least 1 because of the spin box minimum; an unchecked one
    // stores 0.
    statement.TimeOut = ckbTimeOut->isChecked() ? updownTimeOut->value() : 0;
    statement.TimeOutFirstAdd = ckbTimeOutFirstAdd->isChecked() ? updownTimeOutFirstAdd->value() : 0;
    return true;
}

bool TfrmIVRGetDTMF::checkInput()
{
    // The spin box keeps its last valid value while its text is being typed; the rule holds for
    // what will be stored.
    updownMaxLength->interpretText();
    // Always accepts: the end-digit rule is applied to the fields rather than reported as an
    // error.
    requireEndDigit();
    return true;
}

// ---- TfrmSpeakerPhone ----

TfrmSpeakerPhone::TfrmSpeakerPhone(QWidget* parent) : TStatementDlg(parent)
{
    grpMode = new QGroupBox(txt::SpeakerPhoneMode, this);
    radOnHook = new QRadioButton(txt::SpeakerPhoneOnHook, grpMode);
    radSpeaker = new QRadioButton(txt::SpeakerPhoneSpeaker, grpMode);
    radMicSpeaker = new QRadioButton(txt::SpeakerPhoneMicSpeaker, grpMode);
    auto* modes = new QVBoxLayout(grpMode);
    modes->addWidget(radOnHook);
    modes->addWidget(radSpeaker);
    modes->addWidget(radMicSpeaker);
    // The three buttons share the group box as parent, so they are auto-exclusive.
    addRow(grpMode, {radOnHook, radSpeaker, radMicSpeaker});
    addNoteField(txt::NoteSpeakerPhone);
    finishLayout();
    setHelpTopic(TelephoneOperate, QStringLiteral("IVRSpeakerPhone.htm"));
}

bool TfrmSpeakerPhone::Edit(IVRSpeakerPhone& statement)
{
    // Any stored mode other than the two listed here shows as on-hook.
    switch (statement.HookSwitchMode) {
    case hsmSpeaker: radSpeaker->setChecked(true); break;
    case hsmMicSpeaker: radMicSpeaker->setChecked(true); break;
    default: radOnHook->setChecked(true); break;
    }
    if (!execute(statement)) return false;
    // If no button is checked, the stored mode is left unchanged.
    if (radOnHook->isChecked())
        statement.HookSwitchMode = hsmOnHook;
    else if (radSpeaker->isChecked())
        statement.HookSwitchMode = hsmSpeaker;
    else if (radMicSpeaker->isChecked())
        statement.HookSwitchMode = hsmMicSpeaker;
    return true;
}

void TfrmSpeakerPhone::showEvent(QShowEvent* event)
{
    TStatementDlg::showEvent(event);
    // The first field is the checked mode.
    if (!btnOk->isEnabled()) return;
    // When OK is disabled, the return above leaves focus where the base class put it.
    for (QRadioButton* r : {radOnHook, radSpeaker, radMicSpeaker})
        if (r->isChecked()) r->setFocus(Qt::OtherFocusReason);
}

// ---- installation ----

void installLineDialogs()
{
    // Each dialog is created and registered in turn; editWith's QPointer makes each Edit return
    // false once its dialog is freed.
    EditRegistry::registerEditOf<IVRRing>(EditRegistry::editWith(EditRegistry::create<TfrmRing>()));
    EditRegistry::registerEditOf<IVRCall>(EditRegistry::editWith(EditRegistry::create<TfrmCall>()));
    EditRegistry::registerEditOf<IVRGateway>(EditRegistry::editWith(EditRegistry::create<TfrmGateway>()));
    EditRegistry::registerEditOf<IVRSendDTMF>(EditRegistry::editWith(EditRegistry::create<TfrmPutDTMF>()));
    EditRegistry::registerEditOf<IVRReceiveDTMF>(EditRegistry::editWith(EditRegistry::create<TfrmIVRGetDTMF>()));
    EditRegistry::registerEditOf<IVRSpeakerPhone>(EditRegistry::editWith(EditRegistry::create<TfrmSpeakerPhone>()));
}
