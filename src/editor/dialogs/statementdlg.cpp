// The statement dialog frame: field rows and layout, the modal run and its test driver, help,
// refusals, and the declaration drop-downs.
#include "editor/dialogs/statementdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/help.h"
#include "ui/prompt.h"
#include "engine/flow.h"
#include "engine/statement.h"
#include "engine/statements/declarations.h"
#include "engine/texts.h"

// ---- TVariantCombo ----

TVariantCombo::TVariantCombo(QWidget* parent, bool typing) : QComboBox(parent)
{
    // The box stays at least 24 characters wide whatever its items, so an empty or freshly filled
    // drop-down does not shrink the fixed-size dialog.
    setMinimumContentsLength(24);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setTyping(typing);
}

void TVariantCombo::setTyping(bool typing)
{
    // Asking for the mode already in effect does nothing; for example, the constructor's call with
    // typing false on a new, non-editable box returns here.
    if (typing == isEditable()) return;
    // The row is remembered before setEditable and restored through select(), which also empties
    // the text of a box that ends up with no row.
    const int selectedRow = currentIndex();
    setEditable(typing);
    if (typing) {
        // The typed text is a constant, never a new item.
        setInsertPolicy(QComboBox::NoInsert);
        // With no completer, typing a prefix of a name is not filled out to that name, so only
        // text that exactly equals an item counts as selecting it.
        setCompleter(nullptr);
    }
    select(selectedRow);
}

void TVariantCombo::setNames(const QStringList& names)
{
    // Every row gets a null declaration, so selected<Decl>() answers null for these rows; row -1
    // with empty text leaves nothing selected.
    fillItems(names, std::vector<void*>(size_t(names.size()), nullptr), -1, QString());
}

void TVariantCombo::fillItems(const QStringList& names, std::vector<void*> items, int selectedRow, const QString& text)
{
    clear();
    // items_ runs parallel to the rows: row i's declaration is items_[i], and selected() answers
    // null for a row past its end.
    items_ = std::move(items);
    addItems(names);
    // A linked declaration selects its row; otherwise the given text is typed, which only an
    // editable box shows.
    if (selectedRow >= 0)
        select(selectedRow);
    else
        setTypedText(text);
}

void TVariantCombo::fillVariants(const TIVRFlow& flow, const TIVRVariantLink& link)
{
    fill(flow.FillVariantCombo(link));
}

void TVariantCombo::fillDataBases(const TIVRFlow& flow, const TIVRDataBaseLink& link)
{
    fill(flow.FillDataBaseCombo(link));
}

void TVariantCombo::fillLabels(const TIVRFlow& flow, const TIVRLabelLink& link)
{
    fill(flow.FillLabelCombo(link));
}

int TVariantCombo::selectedIndex() const
{
    if (!isEditable()) return currentIndex();
    // An editable box keeps its current index while the user types other text.
    const QString text = currentText();
    const int current = currentIndex();
    // The current row still matching the text is the common case; otherwise a typed text equal to
    // any item selects it. For example, with items "a" and "b", current row 0 and typed "b", the
    // answer is 1; typed "c" gives -1.
    if (current >= 0 && itemText(current) == text) return current;
    for (int i = 0; i < count(); ++i)
        if (itemText(i) == text) return i;
    return -1;
}

void TVariantCombo::select(int index)
{
    // An out-of-range index, such as 5 in a three-item box, selects no row.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    // Without this, a box with no row would keep its old text, which selectedIndex() could still
    // match to an item.
    if (isEditable() && currentIndex() < 0) setEditText(QString());
}

void TVariantCombo::setTypedText(const QString& text)
{
    // The index is cleared first so the text is not tied to an earlier row; a list ignores the
    // text and simply ends with no selection.
    setCurrentIndex(-1);
    if (isEditable()) setEditText(text);
}

QString TVariantCombo::typedText() const
{
    return isEditable() ? currentText() : QString();
}

// ---- link write-back ----

void writeVariantLink(TIVRVariantLink& link, const TVariantCombo& combo)
{
    if (IVRVariant* v = combo.selected<IVRVariant>()) {
        link.LinkTo(v);
        return;
    }
    // With no declaration chosen, the link refers to nothing, and only an editable box can supply
    // a constant.
    link.Unlink();
    // A list with nothing chosen shows no constant, so it keeps none.
    link.constant = combo.typing() ? TIVRFlow::TextToValue(combo.typedText(), nullptr) : Value();
}

void writeDataBaseLink(TIVRDataBaseLink& link, const TVariantCombo& combo)
{
    // Database and label links carry no constant, so an unselected combo only unlinks.
    if (IVRDataBase* d = combo.selected<IVRDataBase>())
        link.LinkTo(d);
    else
        link.Unlink();
}

void writeLabelLink(TIVRLabelLink& link, const TVariantCombo& combo)
{
    if (IVRLabel* l = combo.selected<IVRLabel>())
        link.LinkTo(l);
    else
        link.Unlink();
}

// ---- TStatementDlg ----

const QString TStatementDlg::DataDefine = QStringLiteral("DataDefine");
const QString TStatementDlg::DataOperate = QStringLiteral("DataOperate");
const QString TStatementDlg::FlowControl = QStringLiteral("FlowControl");
const QString TStatementDlg::TelephoneOperate = QStringLiteral("TelephoneOperate");

void TStatementDlg::Field::setEnabled(bool on) const
{
    // Null parts are skipped, so a field without a companion toggles only its label and input.
    if (label) label->setEnabled(on);
    if (input) input->setEnabled(on);
    if (companion) companion->setEnabled(on);
}

TStatementDlg::TStatementDlg(QWidget* parent, Buttons buttons) : TSorvixDlg(parent)
{
    pnlContent = new QWidget(this);
    grid_ = new QGridLayout(pnlContent);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
    // Only the input column stretches; column 2 holds the companions, such as a button beside a
    // box.
    grid_->setColumnStretch(1, 1);

    btnOk = new QPushButton(txt::Ok, this);
    // OK is the default button; Cancel and Help are not auto-default, so focusing them does not
    // take the default away from OK.
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    btnCancel = new QPushButton(txt::Cancel, this);
    btnCancel->setAutoDefault(false);
    if (buttons == Buttons::OkCancelHelp) {
        btnHelp = new QPushButton(txt::Help, this);
        btnHelp->setAutoDefault(false);
    }

    buttonRow_ = new QHBoxLayout;
    buttonRow_->addStretch();
    buttonRow_->addWidget(btnOk);
    buttonRow_->addWidget(btnCancel);
    if (btnHelp) buttonRow_->addWidget(btnHelp);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(14);
    outer->addWidget(pnlContent);
    outer->addLayout(buttonRow_);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, &TStatementDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (btnHelp) {
        connect(btnHelp, &QPushButton::clicked, this, &TStatementDlg::btnHelpClick);
        setHelpButton(btnHelp);
    }
}

QString TStatementDlg::withoutAccelerator(const QString& caption)
{
    // A parenthesised accelerator such as "(&Y)" is removed whole. The loop then drops each single
    // "&": "T&ype: " gives "Type: ", "A&&B" gives "A&B", and a trailing "&" is dropped.
    static const QRegularExpression chinese(QStringLiteral("\\(&[^&]\\)"));
    QString text = caption;
    text.remove(chinese);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;  // "&&" is a plain "&"
        else if (text[i] == QLatin1Char('&'))
            continue;
        plain += text[i];
    }
    return plain;
}

void TStatementDlg::unbindLabel(QLabel* label, const QString& caption)
{
    label->setBuddy(nullptr);
    label->setText(withoutAccelerator(caption));
}

TStatementDlg::Field& TStatementDlg::addField(const QString& caption, QWidget* input, QWidget* companion)
{
    const int row = grid_->rowCount();
    Field f;
    f.label = new QLabel(caption, pnlContent);
    f.label->setBuddy(input);
    f.input = input;
    f.companion = companion;
    input->setParent(pnlContent);
    grid_->addWidget(f.label, row, 0);
    if (companion) {
        companion->setParent(pnlContent);
        grid_->addWidget(input, row, 1);
        grid_->addWidget(companion, row, 2);
    } else {
        // A field without a companion spans columns 1 and 2.
        grid_->addWidget(input, row, 1, 1, 2);
    }
    // Tab order follows declaration order, with a companion right after its input.
    tabChain_.push_back(input);
    if (companion) tabChain_.push_back(companion);
    // fields_ is a deque, so the returned reference stays valid while later fields are pushed
    // back; constructors set enabledWhen through it.
    fields_.push_back(std::move(f));
    return fields_.back();
}

void TStatementDlg::addRow(QWidget* widget, std::initializer_list<QWidget*> tabStops)
{
    widget->setParent(pnlContent);
    // The row spans all three columns. Its tab stops are given explicitly, since the row widget
    // may be a plain container of several inputs.
    grid_->addWidget(widget, grid_->rowCount(), 0, 1, 3);
    tabChain_.insert(tabChain_.end(), tabStops.begin(), tabStops.end());
}

void TStatementDlg::addNoteField(const QString& caption)
{
    edtNote = new QLineEdit(pnlContent);
    lblNote = addField(caption, edtNote).label;
}

void TStatementDlg::finishLayout()
{
    std::vector<QWidget*> chain;
    std::vector<QWidget*> buttons = {btnOk, btnCancel};
    if (btnHelp) buttons.push_back(btnHelp);
    // With OK first the order is OK, the content, then Cancel and Help (begin() + 1 skips the OK
    // already placed); otherwise it is the content, then OK, Cancel and Help.
    if (okFirst_) {
        chain.push_back(btnOk);
        chain.insert(chain.end(), tabChain_.begin(), tabChain_.end());
        chain.insert(chain.end(), buttons.begin() + 1, buttons.end());
    } else {
        chain = tabChain_;
        chain.insert(chain.end(), buttons.begin(), buttons.end());
    }
    // Consecutive pairs are chained; a chain shorter than two sets nothing.
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TStatementDlg::setHelpTopic(const QString& category, const QString& topic)
{
    helpCategory_ = category;
    helpTopic_ = topic;
}

QString TStatementDlg::helpPath() const
{
    // For example, category DataOperate with topic IVROperator.htm gives
    // StatementHelpRoot/DataOperate/IVROperator.htm.
    return txt::StatementHelpRoot + QLatin1Char('/') + helpCategory_ + QLatin1Char('/') + helpTopic_;
}

void TStatementDlg::btnHelpClick()
{
    ShowHtmlHelp(this, helpPath(), 0, 0);
}

void TStatementDlg::btnOkClick()
{
    // A disabled OK, as in a read-only run, never accepts, even when this is called directly.
    if (!btnOk->isEnabled()) return;
    // A failing check leaves the dialog open; the check has already shown its message and moved
    // the focus.
    if (checkInput()) accept();
}

void TStatementDlg::updateFields()
{
    // A field without a rule is left in whatever state it has.
    for (const Field& f : fields_)
        if (f.enabledWhen) f.setEnabled(f.enabledWhen());
}

void TStatementDlg::refuse(const QString& message, const QLabel* label, QWidget* focus)
{
    // The caption's name comes from the label text; with no label the caption ends after the
    // colon.
    const QString name = label ? TIVRFlow::CaptionToName(label->text()) : QString();
    Prompt::instance().message(this, message, txt::Error + txt::Colon + name, Prompt::Kind::Error, Prompt::Buttons::Ok);
    if (focus) focus->setFocus(Qt::OtherFocusReason);
}

bool TStatementDlg::checkValueInput(const TVariantCombo* combo, const QLabel* label)
{
    // The selection and the typed text go to the flow's check; the label's text lets its message
    // name the field.
    const ValueInputCheck check =
        TIVRFlow::CheckValueInput(combo->hasSelection(), combo->typedText(), label ? label->text() : QString());
    if (check.accepted) return true;
    Prompt::instance().message(this, check.message, check.caption, Prompt::Kind::Error, Prompt::Buttons::Ok);
    // The combo arrives const, and focusing it does not change its contents.
    const_cast<TVariantCombo*>(combo)->setFocus(Qt::OtherFocusReason);
    return false;
}

QWidget* TStatementDlg::firstInput() const
{
    // The first enabled tab stop, or Cancel when every input is disabled.
    for (QWidget* w : tabChain_)
        if (w->isEnabled()) return w;
    return btnCancel;
}

void TStatementDlg::prepare(const TIVRFlow* flow, const QString& caption)
{
    // Without a flow, p keeps its default settings and the given caption; with one, PrepareDialog
    // replaces all of p.
    DialogPreparation p;
    p.caption = caption;
    if (flow) p = flow->PrepareDialog(caption);
    setWindowTitle(p.caption);
    btnOk->setEnabled(p.okEnabled);
    // In a running flow the focus goes to Cancel, since OK is off; otherwise it goes to the first
    // enabled input, which depends on the fields already being filled and enabled.
    focusOnShow_ = p.focus == DialogPreparation::Focus::RunningControl ? btnCancel : firstInput();
    focusOnShow_->setFocus(Qt::OtherFocusReason);
}

bool TStatementDlg::execute(TIVRBase& statement)
{
    if (edtNote) edtNote->setText(statement.Note);
    prepare(statement.flow(), statement.GetTypeName());
    // Any result other than Accepted leaves the statement's note unchanged.
    if (showModal() != QDialog::Accepted) return false;
    if (edtNote) statement.Note = edtNote->text();
    return true;
}

int TStatementDlg::showModal()
{
    return runModal();
}

void TStatementDlg::showEvent(QShowEvent* event)
{
    TSorvixDlg::showEvent(event);
    // The focus chosen by prepare() is applied again once the dialog is visible.
    if (focusOnShow_) focusOnShow_->setFocus(Qt::OtherFocusReason);
}
