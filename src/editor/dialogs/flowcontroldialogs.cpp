// The flow-control dialogs' fields, their condition checks, and their Edit registrations.
#include "editor/dialogs/flowcontroldialogs.h"

#include <QLabel>
#include <QPushButton>

#include "editor/dialogs/allsysteminfo.h"
#include "editor/dialogs/declarationdialogs.h"
#include "editor/dialogs/editregistry.h"
#include "engine/statements/flowcontrol.h"
#include "engine/texts.h"

// ---- TConditionDlg ----

TConditionDlg::TConditionDlg(QWidget* parent, QWidget* conditionButton) : TStatementDlg(parent)
{
    // The condition is the first field added, and TfrmCase finds its button through
    // fields().front() because of this.
    cmbVariant = new TVariantCombo(this, true);
    lblCondition = addField(txt::Condition, cmbVariant, conditionButton).label;
    // No finishLayout call here: each subclass closes the layout after adding what it needs.
    addNoteField(txt::Note);
}

bool TConditionDlg::Edit(TIVRCondition& statement, const QString& helpTopic)
{
    // One dialog serves several statement kinds, so the help page is set on every Edit rather than
    // in the constructor.
    setHelpTopic(FlowControl, helpTopic);
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    if (!execute(statement)) return false;
    writeVariantLink(statement.link, *cmbVariant);
    return true;
}

bool TConditionDlg::checkInput()
{
    return checkValueInput(cmbVariant, lblCondition);
}

// ---- TfrmIVRProcess ----

TfrmIVRProcess::TfrmIVRProcess(QWidget* parent) : TConditionDlg(parent, nullptr)
{
    // Nothing stands beside the condition, so the layout is closed at once.
    finishLayout();
}

// ---- TfrmCase ----

TfrmCase::TfrmCase(TfrmAllSystemInfo* picker, QWidget* parent)
    : TConditionDlg(parent, new QPushButton(txt::OperatorResult)), picker_(picker)
{
    // The button that the base constructor received became the companion of the first field, the
    // condition.
    btnGetResult = static_cast<QPushButton*>(fields().front().companion);
    // Not auto-default, so while the button has focus it does not take the Enter key as the
    // default button.
    btnGetResult->setAutoDefault(false);
    setOkFirstInTabOrder();
    finishLayout();
    connect(btnGetResult, &QPushButton::clicked, this, &TfrmCase::btnGetResultClick);
}

void TfrmCase::btnGetResultClick()
{
    // Without a picker, or when nothing is picked, the name is empty and the text stays as it is;
    // focus still moves to the box. For example, picking Foo sets the text "Foo" with its quotes.
    const QString name = picker_ ? picker_->Execute() : QString();
    // Quoted: a string constant, so the Case matches the name stored in the result variable,
    // even when a variable of that name exists.
    if (!name.isEmpty()) cmbVariant->setTypedText(QLatin1Char('"') + name + QLatin1Char('"'));
    cmbVariant->setFocus(Qt::OtherFocusReason);
}

// ---- TfrmGoto ----

TfrmGoto::TfrmGoto(QWidget* parent) : TStatementDlg(parent)
{
    cmbLabel = new TVariantCombo(this, false);
    lblLabel = addField(txt::GotoLabel, cmbLabel).label;
    addNoteField(txt::Note);
    setHelpTopic(FlowControl, QStringLiteral("IVRGoto.htm"));
    finishLayout();
}

bool TfrmGoto::Edit(IVRGoto& statement)
{
    // Goto's box lists the flow's labels instead of variables, and writeLabelLink stores the
    // choice.
    cmbLabel->fillLabels(*statement.flow(), statement.link);
    if (!execute(statement)) return false;
    writeLabelLink(statement.link, *cmbLabel);
    return true;
}

// ---- installation ----

void installFlowControlDialogs()
{
    QPointer<TfrmIVRProcess> frmIVRProcess = EditRegistry::create<TfrmIVRProcess>();
    // The picker comes from an earlier installer; if none created it, dialog returns null and the
    // result button picks nothing.
    QPointer<TfrmCase> frmCase = EditRegistry::create<TfrmCase>(EditRegistry::dialog<TfrmAllSystemInfo>());
    QPointer<TfrmGoto> frmGoto = EditRegistry::create<TfrmGoto>();
    // A block is described in the declarations' note dialog.
    QPointer<TfrmDataCategory> frmDataCategory = EditRegistry::dialog<TfrmDataCategory>();

    // TfrmDataCategory is not created here, so if no earlier installer created it, Block's Edit
    // returns false. Each QPointer capture makes its Edit return false once that dialog is freed.
    EditRegistry::registerEditOf<IVRIf>(
        [frmIVRProcess](IVRIf& s) { return frmIVRProcess && frmIVRProcess->Edit(s, QStringLiteral("IVRIf.htm")); });
    EditRegistry::registerEditOf<IVRSwitch>([frmIVRProcess](IVRSwitch& s) {
        return frmIVRProcess && frmIVRProcess->Edit(s, QStringLiteral("IVRSwitch.htm"));
    });
    EditRegistry::registerEditOf<IVRWhile>([frmIVRProcess](IVRWhile& s) {
        return frmIVRProcess && frmIVRProcess->Edit(s, QStringLiteral("IVRWhile.htm"));
    });
    EditRegistry::registerEditOf<IVRCase>(
        [frmCase](IVRCase& s) { return frmCase && frmCase->Edit(s, QStringLiteral("IVRCase.htm")); });
    EditRegistry::registerEditOf<IVRGoto>([frmGoto](IVRGoto& s) { return frmGoto && frmGoto->Edit(s); });
    EditRegistry::registerEditOf<IVRBlock>([frmDataCategory](IVRBlock& s) {
        return frmDataCategory &&
               frmDataCategory->Edit(s, txt::Note, TStatementDlg::FlowControl, QStringLiteral("IVRBlock.htm"));
    });
}
