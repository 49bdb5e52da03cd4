// The application dialog's fields, its flow file picker, and its checks before OK closes.
#include "console/applicationform.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "channels/admintexts.h"
#include "channels/configmodel.h"
#include "console/inputcheck.h"
#include "ui/prompt.h"
#include "engine/flow.h"
#include "engine/texts.h"

// A null config is allowed: the dialog then offers no duplicate-name check in btnOKClick, and
// every name that is not empty passes.
TfrmApplication::TfrmApplication(const ConsoleConfig* config, QWidget* parent) : TSorvixDlg(parent), config_(config)
{
    setObjectName(QStringLiteral("frmApplication"));
    setWindowTitle(adm::Application);

    lblName = new QLabel(txt::Name, this);
    edtApplicationName = new QLineEdit(this);
    lblName->setBuddy(edtApplicationName);
    lblFlowFile = new QLabel(adm::FlowFileLabel, this);
    edtApplicationFile = new QLineEdit(this);
    lblFlowFile->setBuddy(edtApplicationFile);
    edtApplicationName->setMinimumWidth(320);
    btnSelectFile = new QPushButton(adm::SelectFile, this);
    btnOK = new QPushButton(txt::Ok, this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(txt::Cancel, this);

    auto* grid = new QGridLayout;
    grid->addWidget(lblName, 0, 0);
    grid->addWidget(edtApplicationName, 0, 1, 1, 2);
    grid->addWidget(lblFlowFile, 1, 0);
    grid->addWidget(edtApplicationFile, 1, 1);
    grid->addWidget(btnSelectFile, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addSpacing(8);
    all->addLayout(buttons);

    setTabOrder(edtApplicationName, edtApplicationFile);
    setTabOrder(edtApplicationFile, btnSelectFile);
    setTabOrder(btnSelectFile, btnOK);
    setTabOrder(btnOK, btnCancel);

    // OK is wired to the checks, not to accept, so the dialog closes with Accepted only when
    // btnOKClick reaches its last line.
    connect(btnOK, &QPushButton::clicked, this, &TfrmApplication::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelectFile, &QPushButton::clicked, this, &TfrmApplication::btnSelectFileClick);
}

void TfrmApplication::setValues(int editedItem, const ConsoleConfig::Application& values)
{
    // Stored so that btnOKClick can tell a clash with another application from the edited
    // application finding its own name.
    EditedItem = editedItem;
    edtApplicationName->setText(values.name);
    edtApplicationFile->setText(values.flowFile);
}

ConsoleConfig::Application TfrmApplication::values() const
{
    return {edtApplicationName->text(), edtApplicationFile->text()};
}

void TfrmApplication::showEvent(QShowEvent* event)
{
    TSorvixDlg::showEvent(event);
    // The base class handles the show first; focus then moves to the name on every show, so a
    // dialog that is reused opens at the name again.
    edtApplicationName->setFocus(Qt::OtherFocusReason);
}

void TfrmApplication::btnOKClick()
{
    const QString name = edtApplicationName->text();
    // The checks run in field order: the name is empty, the name is used by another application
    // (case ignored), the flow file is empty. The first that fails calls refuseInput on its field
    // and returns, so the dialog stays open.
    if (name.isEmpty()) return refuseInput(this, edtApplicationName, txt::NameEmpty);
    const int found = config_ ? config_->findApplication(name, Qt::CaseInsensitive) : -1;
    // Example: editing row 2 "Sales" and typing "sales" finds row 2 again and passes; a new
    // application (EditedItem -1) named "SALES" finds row 2 and is refused.
    if (found >= 0 && found != EditedItem) return refuseInput(this, edtApplicationName, adm::ApplicationNameUsed);
    if (edtApplicationFile->text().isEmpty()) return refuseInput(this, edtApplicationFile, adm::InputFlowFile);
    accept();
}

void TfrmApplication::btnSelectFileClick()
{
    const QString current = edtApplicationFile->text();
    // The picker starts in the folder of the file already entered; with an empty field, dir stays
    // empty.
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString file = Prompt::instance().openFileName(this, TIVRFlow::CaptionToName(txt::mnuOpen), dir,
                                                         Prompt::qtFilter(txt::FlowFileFilter));
    // A cancelled picker gives an empty name and leaves the field as it was; a chosen file is
    // stored with its absolute path.
    if (!file.isEmpty()) edtApplicationFile->setText(QFileInfo(file).absoluteFilePath());
}
