// The file and process statements' dialogs: their fields, time-out stepping, checks before OK and
// Edit registrations.
#include "editor/dialogs/filedialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/files.h"
#include "engine/texts.h"

namespace {

// A spin box and the label after it.
QWidget* spinWithLabel(QSpinBox* box, QLabel* after)
{
    // Wraps the spin box and its trailing label in one zero-margin row widget, so addField can
    // place them as a single input. The closing stretch keeps both at the left instead of
    // spreading them over the field's width.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    // Reparenting both into the row widget means they are deleted with it, whatever parent they
    // had before.
    box->setParent(w);
    after->setParent(w);
    row->addWidget(box);
    row->addWidget(after);
    row->addStretch();
    return w;
}

}  // namespace

// ---- TfrmExecute ----

TfrmExecute::TfrmExecute(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(DataOperate, QStringLiteral("IVRExecute.htm"));
    cmbVariant = new TVariantCombo(this, true);
    lblCommandLine = addField(txt::ExecuteCommandLine, cmbVariant).label;
    updownTimeOut = new QSpinBox;
    // A time-out of 0 stands for none, and that value disables the terminate check box through
    // updownTimeOutChangingEx and showEvent.
    updownTimeOut->setRange(0, 32767);
    lblSecond = new QLabel(txt::Sec);
    lblTimeOut = addField(txt::CallTimeOut, spinWithLabel(updownTimeOut, lblSecond)).label;
    // addField was given the row widget, so the label's buddy is pointed at the spin box here, and
    // the label's shortcut focuses the number itself.
    lblTimeOut->setBuddy(updownTimeOut);
    ckbTimeOutTerminate = new QCheckBox(txt::ExecuteTimeOutTerminate, this);
    addRow(ckbTimeOutTerminate, {ckbTimeOutTerminate});
    addNoteField(txt::Note);
    finishLayout();

    // Every value change, typed or stepped, re-evaluates whether terminating can be chosen.
    connect(updownTimeOut, &QSpinBox::valueChanged, this, &TfrmExecute::updownTimeOutChangingEx);
}

bool TfrmExecute::Edit(IVRExecute& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    {
        // Blocked so that loading the stored time-out does not run updownTimeOutChangingEx;
        // showEvent sets the check box's enabled state from the value instead.
        const QSignalBlocker block(updownTimeOut);
        updownTimeOut->setValue(statement.TimeOut);
    }
    ckbTimeOutTerminate->setChecked(statement.Terminate);
    // When execute returns false nothing is written back, and the statement keeps every old value.
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    statement.TimeOut = updownTimeOut->value();
    statement.Terminate = ckbTimeOutTerminate->isChecked();
    return true;
}

void TfrmExecute::updownTimeOutChangingEx(int proposed)
{
    // Terminating needs a time-out.
    ckbTimeOutTerminate->setEnabled(proposed != 0);
}

void TfrmExecute::showEvent(QShowEvent* event)
{
    TStatementDlg::showEvent(event);
    // A statement with a stored time-out of 0 and Terminate set shows the box unchecked and
    // disabled, so OK then stores Terminate as false.
    ckbTimeOutTerminate->setEnabled(updownTimeOut->value() >= 1);
    if (updownTimeOut->value() == 0) ckbTimeOutTerminate->setChecked(false);
}

bool TfrmExecute::checkInput()
{
    if (!checkValueInput(cmbVariant, lblCommandLine)) return false;
    // interpretText commits a number that is still being typed, so the zero test below and the
    // TimeOut that Edit stores read the same value.
    updownTimeOut->interpretText();
    if (updownTimeOut->value() == 0) ckbTimeOutTerminate->setChecked(false);
    return true;
}

// ---- TfrmTextFile ----

TfrmTextFile::TfrmTextFile(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(DataOperate, QStringLiteral("IVRTextFile.htm"));
    cmbVariant = new TVariantCombo(this, true);
    lblFileName = addField(txt::TextFileName, cmbVariant).label;
    cmbWriteText = new TVariantCombo(this, true);
    lblWriteText = addField(txt::TextFileAppendText, cmbWriteText).label;
    ckbWriteLine = new QCheckBox(txt::TextFileWriteLine, this);
    addRow(ckbWriteLine, {ckbWriteLine});
    addNoteField(txt::Note);
    finishLayout();
}

bool TfrmTextFile::Edit(IVRTextFile& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    // The text to write gets its own variable-or-constant box, filled from WriteText just as the
    // file name is filled from link.
    cmbWriteText->fillVariants(*statement.flow(), statement.WriteText);
    ckbWriteLine->setChecked(statement.WriteLine);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    writeVariantLink(statement.WriteText, *cmbWriteText);
    statement.WriteLine = ckbWriteLine->isChecked();
    return true;
}

bool TfrmTextFile::checkInput()
{
    // A typed text that does not convert would be stored as nothing.
    return checkValueInput(cmbVariant, lblFileName) && checkValueInput(cmbWriteText, lblWriteText);
}

// ---- TfrmInitFile ----

TfrmInitFile::TfrmInitFile(QWidget* parent) : TStatementDlg(parent)
{
    setHelpTopic(DataOperate, QStringLiteral("IVRInitFile.htm"));
    cmbFileName = new TVariantCombo(this, true);
    lblFileName = addField(txt::TextFileName, cmbFileName).label;
    cmbSection = new TVariantCombo(this, true);
    lblSection = addField(txt::InitFileSection, cmbSection).label;
    // Read and Write share one row widget as parent; as siblings they are auto-exclusive radio
    // buttons.
    auto* mode = new QWidget;
    auto* modeRow = new QHBoxLayout(mode);
    modeRow->setContentsMargins(0, 0, 0, 0);
    radRead = new QRadioButton(txt::InitFileRead, mode);
    radWrite = new QRadioButton(txt::InitFileWrite, mode);
    modeRow->addWidget(radRead);
    modeRow->addSpacing(16);
    modeRow->addWidget(radWrite);
    modeRow->addStretch();
    addRow(mode, {radRead, radWrite});
    cmbKey = new TVariantCombo(this, true);
    lblKey = addField(txt::InitFileKey, cmbKey).label;
    cmbValue = new TVariantCombo(this, true);
    lblValue = addField(txt::InitFileValue, cmbValue).label;
    cmbDefault = new TVariantCombo(this, true);
    lblDefault = addField(txt::InitFileDefault, cmbDefault).label;
    addNoteField(txt::Note);
    finishLayout();

    // Both buttons run the same handler, which reads only radRead's state, so a click on either
    // updates the mode.
    connect(radRead, &QRadioButton::clicked, this, &TfrmInitFile::radReadClick);
    connect(radWrite, &QRadioButton::clicked, this, &TfrmInitFile::radReadClick);
}

bool TfrmInitFile::Edit(IVRInitFile& statement)
{
    TIVRFlow& flow = *statement.flow();
    // The value box takes typed text while it is filled; read mode then makes it a list.
    cmbValue->setTyping(true);
    cmbFileName->fillVariants(flow, statement.link);
    cmbSection->fillVariants(flow, statement.Section);
    cmbKey->fillVariants(flow, statement.Key);
    cmbValue->fillVariants(flow, statement.Value);
    cmbDefault->fillVariants(flow, statement.Default);
    (statement.Read ? radRead : radWrite)->setChecked(true);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbFileName);
    writeVariantLink(statement.Section, *cmbSection);
    // Read is stored before the Default branch below, so that branch follows the mode chosen in
    // the dialog, not the mode that was loaded.
    statement.Read = radRead->isChecked();
    writeVariantLink(statement.Key, *cmbKey);
    writeVariantLink(statement.Value, *cmbValue);
    // Writing has no default: only its variable is let go, a constant stays.
    if (statement.Read)
        writeVariantLink(statement.Default, *cmbDefault);
    else
        statement.Default.Unlink();
    return true;
}

void TfrmInitFile::radReadClick()
{
    const bool read = radRead->isChecked();
    // Reading needs a variable to receive the value.
    cmbValue->setTyping(!read);
    // In write mode the default field is disabled, which also makes checkInput skip it.
    lblDefault->setEnabled(read);
    cmbDefault->setEnabled(read);
}

void TfrmInitFile::showEvent(QShowEvent* event)
{
    // Applies the mode that Edit loaded, because setChecked there emits no clicked signal and
    // radReadClick has not run yet.
    radReadClick();
    TStatementDlg::showEvent(event);
}

bool TfrmInitFile::checkInput()
{
    // A box that the mode disabled is not used; its text is not checked.
    const std::pair<TVariantCombo*, QLabel*> boxes[] = {
        {cmbFileName, lblFileName}, {cmbSection, lblSection}, {cmbKey, lblKey},
        {cmbValue, lblValue},       {cmbDefault, lblDefault},
    };
    // For example, in write mode cmbDefault is disabled, so a default text that does not convert
    // does not block OK.
    for (const auto& [box, label] : boxes)
        if (box->isEnabled() && !checkValueInput(box, label)) return false;
    return true;
}

// ---- TfrmTransfer ----

TfrmTransfer::TfrmTransfer(QWidget* parent) : TStatementDlg(parent, Buttons::OkCancel)
{
    // Its captions are its own, in Chinese; the text tables do not set them.
    setWindowTitle(QStringLiteral("转接"));
    btnOk->setText(QStringLiteral("确定(&O)"));
    btnCancel->setText(QStringLiteral("取消(&C)"));
    cmbVariant = new TVariantCombo(this, true);
    lblVariant = addField(QStringLiteral("被叫号码(&V)："), cmbVariant).label;
    grpTimeOut = new QGroupBox(this);
    auto* row = new QHBoxLayout(grpTimeOut);
    Label1 = new QLabel(QStringLiteral("超时(&T)："), grpTimeOut);
    updownTimeOut = new QSpinBox(grpTimeOut);
    // The time-out is limited to 1 through 255 and starts at 10; the group that holds it is hidden
    // below.
    updownTimeOut->setRange(1, 255);
    updownTimeOut->setValue(10);
    Label1->setBuddy(updownTimeOut);
    Label2 = new QLabel(QStringLiteral("(秒)"), grpTimeOut);
    row->addWidget(Label1);
    row->addWidget(updownTimeOut);
    row->addWidget(Label2);
    row->addStretch();
    addRow(grpTimeOut, {updownTimeOut});
    // Hidden after addRow, so the row is in the layout but is not shown.
    grpTimeOut->hide();
    addNoteField(QStringLiteral("说明(&N)："));
    finishLayout();
}

bool TfrmTransfer::checkInput()
{
    // Only the called number is checked; the hidden time-out is not read here.
    return checkValueInput(cmbVariant, lblVariant);
}

// ---- installation ----

void installFileDialogs()
{
    using namespace EditRegistry;
    // editWith holds each dialog through a QPointer, so each of these Edits returns false once its
    // dialog is freed.
    registerEditOf<IVRExecute>(editWith(create<TfrmExecute>()));
    registerEditOf<IVRTextFile>(editWith(create<TfrmTextFile>()));
    registerEditOf<IVRInitFile>(editWith(create<TfrmInitFile>()));
    // Created and kept by the registry with no Edit registration; it can be reached through
    // EditRegistry::dialog<TfrmTransfer>() or dialogs().
    create<TfrmTransfer>();
}
