// The declaration dialogs' fields, their name and value checks, and their Edit registrations.
#include "editor/dialogs/declarationdialogs.h"

#include <QLabel>
#include <QLineEdit>

#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/declarations.h"
#include "engine/texts.h"

// ---- TfrmDataCategory ----

TfrmDataCategory::TfrmDataCategory(QWidget* parent) : TStatementDlg(parent)
{
    addNoteField(txt::Note);
    // Only the note is shown, so the width is set on it to keep the dialog usable.
    edtNote->setMinimumWidth(260);
    finishLayout();
}

bool TfrmDataCategory::Edit(TIVRBase& statement, const QString& noteCaption, const QString& helpCategory,
                            const QString& helpTopic)
{
    // The same dialog serves several statements, so the caption and the help page are set on every
    // call.
    lblNote->setText(noteCaption);
    setHelpTopic(helpCategory, helpTopic);
    return execute(statement);
}

// ---- TfrmIVRVariant ----

TfrmIVRVariant::TfrmIVRVariant(QWidget* parent) : TStatementDlg(parent)
{
    edtName = new QLineEdit(this);
    edtName->setMinimumWidth(220);
    lblName = addField(txt::Name, edtName).label;
    edtDefaultValue = new QLineEdit(this);
    lblInitialValue = addField(txt::InitialValue, edtDefaultValue).label;
    addNoteField(txt::Note);
    setHelpTopic(DataDefine, QStringLiteral("IVRVariant.htm"));
    finishLayout();
}

bool TfrmIVRVariant::Edit(IVRVariant& statement)
{
    edtName->setText(statement.Name);
    const TIVRFlow* flow = statement.flow();
    // Without a flow, or while it is stopped, the stored initial value is shown and edited.
    if (flow && flow->Running()) {
        // The runner may be storing into the variable: GetCurrentValueText reads it guarded.
        lblInitialValue->setText(txt::CurrentValue);
        edtDefaultValue->setText(statement.GetCurrentValueText());
    } else {
        lblInitialValue->setText(txt::InitialValue);
        edtDefaultValue->setText(statement.link.GetValueText());
    }
    // The statement is set only after the fields are filled, and it is cleared once the dialog
    // closes, so checkInput can tell which statement owns the name.
    statement_ = &statement;
    const bool confirmed = execute(statement);
    statement_ = nullptr;
    if (!confirmed) return false;
    statement.Name = edtName->text();
    // The error is not asked for here, because checkInput has already converted the same text and
    // refused it on any error.
    statement.link.constant = TIVRFlow::TextToValue(edtDefaultValue->text(), nullptr);
    return true;
}

bool TfrmIVRVariant::checkInput()
{
    const QString name = edtName->text();
    // Only an empty name is refused; blanks pass.
    if (name.isEmpty()) {
        refuse(txt::NameEmpty, lblName, edtName);
        return false;
    }
    // A reference to the variable is stored as its name; a stored name that begins with a
    // double quotation mark reads back as a string constant, so every reference would be lost.
    if (name.startsWith(QLatin1Char('"'))) {
        refuse(txt::VariantNameQuote, lblName, edtName);
        return false;
    }
    const TIVRFlow* flow = statement_ ? statement_->flow() : nullptr;
    // Without a statement or a flow, the check for duplicate names is skipped.
    if (flow && flow->NameExists(name, 0, statement_)) {
        refuse(txt::VariantNameUsed, lblName, edtName);
        return false;
    }
    QString error;
    // The converted value is discarded; the call is made only for its error text.
    TIVRFlow::TextToValue(edtDefaultValue->text(), &error);
    if (!error.isEmpty()) {
        refuse(error, lblInitialValue, edtDefaultValue);
        return false;
    }
    return true;
}

// ---- TfrmLabel ----

TfrmLabel::TfrmLabel(QWidget* parent) : TStatementDlg(parent)
{
    edtLabelName = new QLineEdit(this);
    edtLabelName->setMinimumWidth(220);
    lblName = addField(txt::Name, edtLabelName).label;
    addNoteField(txt::Note);
    setHelpTopic(FlowControl, QStringLiteral("IVRLabel.htm"));
    finishLayout();
}

bool TfrmLabel::Edit(IVRLabel& statement)
{
    edtLabelName->setText(statement.Name);
    statement_ = &statement;
    const bool confirmed = execute(statement);
    statement_ = nullptr;
    if (!confirmed) return false;
    statement.Name = edtLabelName->text();
    return true;
}

bool TfrmLabel::checkInput()
{
    const QString name = edtLabelName->text();
    if (name.isEmpty()) {
        refuse(txt::NameEmpty, lblName, edtLabelName);
        return false;
    }
    const TIVRFlow* flow = statement_ ? statement_->flow() : nullptr;
    // The label's own statement is passed along with the name, and without a flow no duplicate
    // check is made.
    if (flow && flow->NameExists(name, 2, statement_)) {
        refuse(txt::LabelNameUsed, lblName, edtLabelName);
        return false;
    }
    return true;
}

// ---- installation ----

void installDeclarationDialogs()
{
    // The guarded pointers let the lambdas below see a deleted dialog as null, so after
    // uninstalling, those edits return false instead of touching freed memory.
    QPointer<TfrmDataCategory> frmDataCategory = EditRegistry::create<TfrmDataCategory>();
    QPointer<TfrmIVRVariant> frmIVRVariant = EditRegistry::create<TfrmIVRVariant>();
    auto* frmLabel = EditRegistry::create<TfrmLabel>();

    // The category shares the note-only dialog, with the plain note caption and its own help page.
    EditRegistry::registerEditOf<IVRCategory>([frmDataCategory](IVRCategory& s) {
        return frmDataCategory &&
               frmDataCategory->Edit(s, txt::Note, TStatementDlg::DataDefine, QStringLiteral("IVRCategory.htm"));
    });
    EditRegistry::registerEditOf<IVRVariant>(EditRegistry::editWith(frmIVRVariant.data()));
    // The result variable is only looked at, and only while the flow runs.
    EditRegistry::registerEditOf<IVRResult>([frmIVRVariant](IVRResult& s) {
        // The dialog opens only while the flow runs. The lambda reports false whatever was done in
        // the dialog.
        if (frmIVRVariant && s.flow() && s.flow()->Running()) frmIVRVariant->Edit(s);
        return false;
    });
    EditRegistry::registerEditOf<IVRLabel>(EditRegistry::editWith(frmLabel));
}
