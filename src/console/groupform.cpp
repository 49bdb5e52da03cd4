// The group dialog's fields, its list of applications, and its checks before OK closes.
#include "console/groupform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "channels/admintexts.h"
#include "channels/configmodel.h"
#include "console/inputcheck.h"
#include "engine/texts.h"

// A null config gives an empty application list and skips the duplicate-name check.
TfrmGroup::TfrmGroup(const ConsoleConfig* config, QWidget* parent) : TSorvixDlg(parent), config_(config)
{
    setObjectName(QStringLiteral("frmGroup"));
    setWindowTitle(adm::Group);

    lblName = new QLabel(txt::Name, this);
    edtGroupName = new QLineEdit(this);
    edtGroupName->setMinimumWidth(240);
    lblName->setBuddy(edtGroupName);
    lblApplication = new QLabel(adm::ApplicationLabel, this);
    cmbApplication = new QComboBox(this);
    cmbApplication->setEditable(false);
    lblApplication->setBuddy(cmbApplication);
    btnOk = new QPushButton(txt::Ok, this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(txt::Cancel, this);

    auto* grid = new QGridLayout;
    grid->addWidget(lblName, 0, 0);
    grid->addWidget(edtGroupName, 0, 1);
    grid->addWidget(lblApplication, 1, 0);
    grid->addWidget(cmbApplication, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addSpacing(8);
    all->addLayout(buttons);

    // Down the fields, then the buttons: Tab from the name reaches the application.
    setTabOrder(edtGroupName, cmbApplication);
    // OK follows the application list and Cancel comes last.
    setTabOrder(cmbApplication, btnOk);
    setTabOrder(btnOk, btnCancel);

    connect(btnOk, &QPushButton::clicked, this, &TfrmGroup::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmGroup::setValues(int editedItem, const ConsoleConfig::Group& values)
{
    EditedItem = editedItem;
    edtGroupName->setText(values.name);
    // The list is filled afresh from the config on each call, so applications added since the last
    // time appear. It must come before the selection below.
    fillApplications();
    // findData returns -1 when no entry carries this application, and setCurrentIndex(-1) then
    // leaves nothing chosen, so OK asks for an application.
    cmbApplication->setCurrentIndex(cmbApplication->findData(values.application));
}

ConsoleConfig::Group TfrmGroup::values() const
{
    // The reverse of setValues: the typed name and the chosen application's row.
    return {edtGroupName->text(), chosenApplication()};
}

void TfrmGroup::fillApplications()
{
    fillRows(cmbApplication, config_ ? config_->applicationNames() : QStringList());
}

int TfrmGroup::chosenApplication() const
{
    return chosenRow(cmbApplication);
}

void TfrmGroup::showEvent(QShowEvent* event)
{
    TSorvixDlg::showEvent(event);
    // The base class handles the show first; focus then goes to the name on every show of the
    // reused dialog.
    edtGroupName->setFocus(Qt::OtherFocusReason);
}

void TfrmGroup::btnOkClick()
{
    // The checks run in field order, and the first failure keeps the dialog open at its field: the
    // name is empty, the name is used by another group (case ignored, the edited row excepted), or
    // no application is chosen.
    const QString name = edtGroupName->text();
    if (name.isEmpty()) return refuseInput(this, edtGroupName, txt::NameEmpty);
    const int found = config_ ? config_->findGroup(name, Qt::CaseInsensitive) : -1;
    if (found >= 0 && found != EditedItem) return refuseInput(this, edtGroupName, adm::GroupNameUsed);
    if (chosenApplication() < 0) return refuseInput(this, cmbApplication, adm::SelectApplication);
    accept();
}
