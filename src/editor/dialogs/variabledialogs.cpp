// The variable statements' dialogs: their operation lists, checks before OK, and Edit
// registrations.
#include "editor/dialogs/variabledialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "editor/dialogs/allsysteminfo.h"
#include "editor/dialogs/editregistry.h"
#include "engine/flow.h"
#include "engine/statements/variables.h"
#include "engine/texts.h"

namespace {
// The list row of an enumeration value; its no-operation value has no row.
int rowOf(int value, int noOperation)
{
    // The list row is the enumeration value itself; for example, rowOf(optNull, optNull) gives -1,
    // so select() shows no row.
    return value == noOperation ? -1 : value;
}

constexpr int kNotRow = 15;       // "Not": one operand
constexpr int kSubStringRow = 4;  // "SubString"
}  // namespace

// ---- TfrmIVRVariantOperate ----

TfrmIVRVariantOperate::TfrmIVRVariantOperate(TfrmAllSystemInfo* picker, QWidget* parent)
    : TStatementDlg(parent), picker_(picker)
{
    // The result is a plain list: it must name a variable. Dest and Source are boxes that also
    // take typed constants.
    cmbResult = new TVariantCombo(this, false);
    lblSaveVariant = addField(txt::OperatorSaveVariant, cmbResult).label;
    cmbOperate = new TVariantCombo(this, false);
    cmbOperate->setNames(txt::OperatorNames);
    lblOperatorType = addField(txt::OperatorType, cmbOperate).label;
    cmbDest = new TVariantCombo(this, true);
    btnGetResult = new QPushButton(txt::OperatorResult, this);
    // Not auto-default, so focusing the button does not take the default away from OK.
    btnGetResult->setAutoDefault(false);
    lblDestVariant = addField(txt::OperatorDest, cmbDest, btnGetResult).label;
    cmbSource = new TVariantCombo(this, true);
    Field& source = addField(txt::OperatorSource, cmbSource);
    // Source is enabled only for operations with two operands; with no operation selected, it
    // counts as used.
    source.enabledWhen = [this] { return sourceUsed(); };
    lblSourceVariant = source.label;
    addNoteField(txt::Note);
    setHelpTopic(DataOperate, QStringLiteral("IVROperator.htm"));
    finishLayout();

    // activated fires only on the user's choice, not on select(), so Edit calls cmbOperateChange
    // itself after selecting.
    connect(cmbOperate, &QComboBox::activated, this, &TfrmIVRVariantOperate::cmbOperateChange);
    connect(btnGetResult, &QPushButton::clicked, this, &TfrmIVRVariantOperate::btnGetResultClick);
}

bool TfrmIVRVariantOperate::sourceUsed() const
{
    const int row = cmbOperate->selectedIndex();
    return row != optAssign && row != kNotRow;
}

bool TfrmIVRVariantOperate::Edit(IVROperator& statement)
{
    // The statement must belong to a flow; flow() is dereferenced without a check.
    const TIVRFlow& flow = *statement.flow();
    cmbResult->fillVariants(flow, statement.link);
    cmbOperate->select(rowOf(statement.Operate, optNull));
    cmbOperateChange();
    cmbDest->fillVariants(flow, statement.Dest);
    cmbSource->fillVariants(flow, statement.Source);
    // On Cancel nothing is written back to the statement.
    if (!execute(statement)) return false;

    writeVariantLink(statement.link, *cmbResult);
    const int row = cmbOperate->selectedIndex();
    // Row -1 gives optNull; any other row is cast to the enumeration value of the same number.
    statement.Operate = row < 0 ? optNull : TVariantOperateType(row);
    writeVariantLink(statement.Dest, *cmbDest);
    // Assign and Not take no source, so both its link and its constant are cleared rather than
    // keeping a stale value.
    if (statement.Operate == optAssign || row == kNotRow) {
        statement.Source.Unlink();
        statement.Source.constant = Value();
    } else {
        writeVariantLink(statement.Source, *cmbSource);
    }
    return true;
}

void TfrmIVRVariantOperate::btnGetResultClick()
{
    // Without a picker, or with an empty name, Dest is left unchanged; the focus still returns to
    // it.
    const QString name = picker_ ? picker_->Execute() : QString();
    // Quoted: Dest becomes the result name as text.
    if (!name.isEmpty()) cmbDest->setTypedText(QLatin1Char('"') + name + QLatin1Char('"'));
    cmbDest->setFocus(Qt::OtherFocusReason);
}

bool TfrmIVRVariantOperate::checkInput()
{
    if (!checkValueInput(cmbDest, lblDestVariant)) return false;
    // Source is checked only when it is used, so leftover text in a disabled Source does not block
    // OK.
    if (sourceUsed() && !checkValueInput(cmbSource, lblSourceVariant)) return false;
    return true;
}

// ---- TfrmStringOperate ----

TfrmStringOperate::TfrmStringOperate(QWidget* parent) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, false);
    lblConvertVariant = addField(txt::StringConvertVariant, cmbVariant).label;
    cmbOperate = new TVariantCombo(this, false);
    cmbOperate->setNames(txt::StringOperateNames);
    lblStringType = addField(txt::StringConvertType, cmbOperate).label;
    auto upDown = [this] {
        auto* s = new QSpinBox(this);
        // Values outside 1..32767 are clamped by QSpinBox, so a stored 0 shows as 1.
        s->setRange(1, 32767);
        s->setWrapping(false);
        s->setAlignment(Qt::AlignLeft);
        return s;
    };
    // Both substring fields share one rule: enabled only while SubString is selected.
    const auto subString = [this] { return cmbOperate->selectedIndex() == kSubStringRow; };
    edtSubIndex = upDown();
    Field& index = addField(txt::StringSubIndex, edtSubIndex);
    index.enabledWhen = subString;
    lblSubIndex = index.label;
    edtSubCount = upDown();
    Field& count = addField(txt::StringSubCount, edtSubCount);
    count.enabledWhen = subString;
    lblSubCount = count.label;
    addNoteField(txt::Note);
    setHelpTopic(DataOperate, QStringLiteral("IVRString.htm"));
    finishLayout();

    connect(cmbOperate, &QComboBox::activated, this, &TfrmStringOperate::cmbOperateChange);
}

bool TfrmStringOperate::Edit(IVRString& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    cmbOperate->select(rowOf(statement.Operate, strNil));
    cmbOperateChange();
    const bool subString = statement.Operate == strSubString;
    // Other operations store 0, which is below the range, so the boxes show 1 instead.
    edtSubIndex->setValue(subString ? statement.SubIndex : 1);
    edtSubCount->setValue(subString ? statement.SubCount : 1);
    if (!execute(statement)) return false;

    writeVariantLink(statement.link, *cmbVariant);
    const int row = cmbOperate->selectedIndex();
    statement.Operate = row < 0 ? strNil : TStringOperateType(row);
    if (statement.Operate == strSubString) {
        statement.SubIndex = edtSubIndex->value();
        statement.SubCount = edtSubCount->value();
    } else {
        // Only SubString keeps an index and count; every other operation stores zeros.
        statement.SubIndex = 0;
        statement.SubCount = 0;
    }
    return true;
}

// ---- TfrmDateOperate ----

TfrmDateOperate::TfrmDateOperate(QWidget* parent) : TStatementDlg(parent)
{
    cmbVariant = new TVariantCombo(this, false);
    lblDateVariant = addField(txt::DateTimeVariant, cmbVariant).label;

    auto* from = new QWidget(this);
    rbtnSystemDate = new QRadioButton(txt::DateTimeSystemOption, from);
    rbtnVariantDate = new QRadioButton(txt::DateTimeFromVariantOption, from);
    auto* row = new QHBoxLayout(from);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rbtnSystemDate);
    row->addSpacing(16);
    row->addWidget(rbtnVariantDate);
    row->addStretch();
    // The row has no label; its two radio buttons share a parent, are mutually exclusive, and are
    // its tab stops in order.
    addRow(from, {rbtnSystemDate, rbtnVariantDate});

    // The operation box is editable: text that matches none of the names is kept as a custom
    // format.
    cmbOperate = new TVariantCombo(this, true);
    cmbOperate->setNames(txt::DateOperateNames);
    lblDateOperateType = addField(txt::DateTimeType, cmbOperate).label;
    addNoteField(txt::Note);
    setHelpTopic(DataOperate, QStringLiteral("IVRDateTime.htm"));
    finishLayout();
}

bool TfrmDateOperate::Edit(IVRDateTime& statement)
{
    cmbVariant->fillVariants(*statement.flow(), statement.link);
    // With no operation the stored format is typed into the box; otherwise the operation value is
    // used directly as its row.
    if (statement.Operate == dtNull)
        cmbOperate->setTypedText(statement.Format);
    else
        cmbOperate->select(statement.Operate);
    // Both buttons are set explicitly, so exactly one of them is checked whichever dialog state
    // came before.
    rbtnSystemDate->setChecked(statement.System);
    rbtnVariantDate->setChecked(!statement.System);
    if (!execute(statement)) return false;

    writeVariantLink(statement.link, *cmbVariant);
    const int row = cmbOperate->selectedIndex();
    // Typed text that equals a name selects that operation, and its format is cleared.
    if (row < 0) {
        // A custom pattern; an empty one means no operation.
        statement.Operate = dtNull;
        statement.Format = cmbOperate->typedText();
    } else {
        statement.Operate = TDateOperateType(row);
        statement.Format.clear();
    }
    // System is true only while the system-date button is checked.
    statement.System = rbtnSystemDate->isChecked();
    return true;
}

// ---- installation ----

void installVariableDialogs()
{
    using namespace EditRegistry;
    // The operator dialog is built with the all-system-info dialog as the picker for its result
    // button.
    registerEditOf<IVROperator>(editWith(create<TfrmIVRVariantOperate>(dialog<TfrmAllSystemInfo>())));
    registerEditOf<IVRString>(editWith(create<TfrmStringOperate>()));
    registerEditOf<IVRDateTime>(editWith(create<TfrmDateOperate>()));
}
