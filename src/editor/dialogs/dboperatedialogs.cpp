// The database statements' dialogs: their fields, checks before OK, and the Edit of IVRDBOperate,
// IVRField, IVRParam and IVRCommand.
#include "editor/dialogs/dboperatedialogs.h"

#include <QLabel>

#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/database.h"
#include "engine/texts.h"

namespace {
// While this row is selected, the position variable field is disabled.
constexpr int kCloseRow = 2;         // "Close"
// Only the first four names of CommandTypeNames are taken for this dialog's list.
constexpr int kCommandTypeRows = 4;  // the command types the dialog offers
}  // namespace

// ---- TfrmDataBaseOperate ----

TfrmDataBaseOperate::TfrmDataBaseOperate(QWidget* parent) : TStatementDlg(parent)
{
    cmbDataBase = new TVariantCombo(this, false);
    lblDataBase = addField(txt::DBOperateDataBase, cmbDataBase).label;
    cmbOperateType = new TVariantCombo(this, false);
    cmbOperateType->setNames(txt::DataBaseOperateNames);
    lblOperateType = addField(txt::DBOperateType, cmbOperateType).label;
    cmbVariant = new TVariantCombo(this, false);
    Field& position = addField(txt::DBOperatePositionVariant, cmbVariant);
    // This is evaluated again whenever cmbOperateTypeChange runs updateFields: at the start of
    // Edit and on each choice the user makes.
    position.enabledWhen = [this] { return cmbOperateType->selectedIndex() != kCloseRow; };
    lblPositionVariant = position.label;
    // This label is no accelerator of its list.
    unbindLabel(lblPositionVariant, txt::DBOperatePositionVariant);
    addNoteField(txt::Note);
    setHelpTopic(DataOperate, QStringLiteral("IVRDBOperate.htm"));
    finishLayout();

    // activated fires only on a user's choice and not on select, which is why Edit calls
    // cmbOperateTypeChange itself.
    connect(cmbOperateType, &QComboBox::activated, this, &TfrmDataBaseOperate::cmbOperateTypeChange);
}

bool TfrmDataBaseOperate::Edit(IVRDBOperate& statement)
{
    const TIVRFlow& flow = *statement.flow();
    cmbDataBase->fillDataBases(flow, statement.link);
    // dbNull maps to no selection (-1), the reverse of the mapping applied after OK.
    cmbOperateType->select(statement.Operate == dbNull ? -1 : statement.Operate);
    // This sets the position field's enabled state for the operation just selected.
    cmbOperateTypeChange();
    cmbVariant->fillVariants(flow, statement.variantLink);
    if (!execute(statement)) return false;

    writeDataBaseLink(statement.link, *cmbDataBase);
    const int row = cmbOperateType->selectedIndex();
    // Rows are taken as the enum's values in order, and no selection is stored as dbNull.
    statement.Operate = row < 0 ? dbNull : TDataBaseOperateType(row);
    // Also for Close: the disabled list is written back as it stands.
    writeVariantLink(statement.variantLink, *cmbVariant);
    return true;
}

// ---- TfrmFieldOperate ----

TfrmFieldOperate::TfrmFieldOperate(QWidget* parent) : TStatementDlg(parent)
{
    cmbDataBase = new TVariantCombo(this, false);
    lblDataBase = addField(txt::DBOperateDataBase, cmbDataBase).label;
    cmbField = new TVariantCombo(this, true);
    lblFieldName = addField(txt::FieldNameOrIndex, cmbField).label;
    cmbVariant = new TVariantCombo(this, false);
    lblSaveVariant = addField(txt::SaveVariant, cmbVariant).label;
    addNoteField(txt::Note);
    finishLayout();
}

void TfrmFieldOperate::prepareFor(const QString& fieldCaption, const QString& variantCaption, bool typing,
                                  const QString& topic)
{
    lblFieldName->setText(fieldCaption);
    lblSaveVariant->setText(variantCaption);
    // The field statement saves into a variable, so its list allows no typing; a parameter's value
    // may be typed.
    cmbVariant->setTyping(typing);
    // Kept in a field as well, because the one dialog switches topic between the two statements.
    HelpTopic = topic;
    setHelpTopic(DataOperate, HelpTopic);
}

bool TfrmFieldOperate::Edit(IVRField& statement)
{
    const TIVRFlow& flow = *statement.flow();
    // One instance serves both IVRField and IVRParam, so each Edit resets the captions, the typing
    // and the help topic before filling the lists.
    prepareFor(txt::FieldNameOrIndex, txt::SaveVariant, false, QStringLiteral("IVRField.htm"));
    cmbDataBase->fillDataBases(flow, statement.link);
    cmbField->fillVariants(flow, statement.Field);
    cmbVariant->fillVariants(flow, statement.variantLink);
    if (!execute(statement)) return false;

    writeDataBaseLink(statement.link, *cmbDataBase);
    // A typed number selects the field by position, a quoted text by name.
    writeVariantLink(statement.Field, *cmbField);
    writeVariantLink(statement.variantLink, *cmbVariant);
    return true;
}

bool TfrmFieldOperate::Edit(IVRParam& statement)
{
    const TIVRFlow& flow = *statement.flow();
    // A parameter takes a value, so here the second box accepts typed text.
    prepareFor(txt::ParamNameOrIndex, txt::ParamValue, true, QStringLiteral("IVRParam.htm"));
    cmbDataBase->fillDataBases(flow, statement.link);
    cmbField->fillVariants(flow, statement.Param);
    cmbVariant->fillVariants(flow, statement.variantLink);
    if (!execute(statement)) return false;

    writeDataBaseLink(statement.link, *cmbDataBase);
    writeVariantLink(statement.Param, *cmbField);
    writeVariantLink(statement.variantLink, *cmbVariant);
    return true;
}

bool TfrmFieldOperate::checkInput()
{
    // As a list the variable has no typed text, which always passes.
    return checkValueInput(cmbField, lblFieldName) && checkValueInput(cmbVariant, lblSaveVariant);
}

// ---- TfrmCommandOperate ----

TfrmCommandOperate::TfrmCommandOperate(QWidget* parent) : TStatementDlg(parent)
{
    cmbDataBase = new TVariantCombo(this, false);
    lblDataBase = addField(txt::DBOperateDataBase, cmbDataBase).label;
    cmbCommandType = new TVariantCombo(this, false);
    // This is the same name list as the definition dialog's, cut to its first four rows; a row's
    // index is stored as the TCommandType.
    cmbCommandType->setNames(txt::CommandTypeNames.mid(0, kCommandTypeRows));
    lblCommandType = addField(txt::CommandType, cmbCommandType).label;
    cmbVariant = new TVariantCombo(this, true);
    lblCommandText = addField(txt::CommandText, cmbVariant).label;
    addNoteField(txt::Note);
    setHelpTopic(DataOperate, QStringLiteral("IVRCommand.htm"));
    finishLayout();
}

bool TfrmCommandOperate::Edit(IVRCommand& statement)
{
    const TIVRFlow& flow = *statement.flow();
    cmbDataBase->fillDataBases(flow, statement.link);
    cmbCommandType->select(statement.CommandType);
    cmbVariant->fillVariants(flow, statement.variantLink);
    if (!execute(statement)) return false;

    writeDataBaseLink(statement.link, *cmbDataBase);
    // A type the list does not offer (from a file) stays as it was unless another is chosen.
    if (const int row = cmbCommandType->selectedIndex(); row >= 0) statement.CommandType = TCommandType(row);
    writeVariantLink(statement.variantLink, *cmbVariant);
    return true;
}

bool TfrmCommandOperate::checkInput()
{
    return checkValueInput(cmbVariant, lblCommandText);
}

// ---- installation ----

void installDataBaseOperateDialogs()
{
    using namespace EditRegistry;
    registerEditOf<IVRDBOperate>(editWith(create<TfrmDataBaseOperate>()));
    // The same dialog is registered for both statements; its two Edit overloads reconfigure it
    // each time.
    auto* field = create<TfrmFieldOperate>();
    registerEditOf<IVRField>(editWith(field));
    registerEditOf<IVRParam>(editWith(field));
    registerEditOf<IVRCommand>(editWith(create<TfrmCommandOperate>()));
}
