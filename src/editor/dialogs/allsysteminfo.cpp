// The result picker's list of result names and its creation.
#include "editor/dialogs/allsysteminfo.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/dialogs/editregistry.h"
#include "engine/texts.h"

// Builds a single-selection list of the result names under a label, then fixes its size so every
// name shows at once without scrolling.
TfrmAllSystemInfo::TfrmAllSystemInfo(QWidget* parent) : TStatementDlg(parent, Buttons::OkCancel)
{
    setWindowTitle(txt::tnResult);
    auto* box = new QWidget(this);
    lblAllSystemInfo = new QLabel(txt::AllResult, box);
    lbAllSystemInfo = new QListWidget(box);
    lbAllSystemInfo->addItems(txt::ResultNames);
    lbAllSystemInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    lblAllSystemInfo->setBuddy(lbAllSystemInfo);
    const int rows = lbAllSystemInfo->count();
    // The height is row height times rows, plus both frames, plus 4 px: for 4 rows of 20 px and a
    // 1 px frame, 80 + 2 + 4 = 86.
    lbAllSystemInfo->setFixedHeight(lbAllSystemInfo->sizeHintForRow(0) * rows + 2 * lbAllSystemInfo->frameWidth() + 4);
    lbAllSystemInfo->setMinimumWidth(lbAllSystemInfo->sizeHintForColumn(0) + 40);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(lblAllSystemInfo);
    column->addWidget(lbAllSystemInfo);
    addRow(box, {lbAllSystemInfo});
    finishLayout();
    // A double click chooses the row, as OK does.
    connect(lbAllSystemInfo, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // A double click does nothing while OK is disabled.
        if (!item || !btnOk->isEnabled()) return;
        lbAllSystemInfo->setCurrentItem(item);
        btnOk->click();
    });
}

void TfrmAllSystemInfo::showEvent(QShowEvent* event)
{
    // Clearing the selection on every show keeps an earlier pick from being returned when the
    // picker opens again.
    lbAllSystemInfo->clearSelection();
    lbAllSystemInfo->setCurrentRow(-1);
    TStatementDlg::showEvent(event);
    lbAllSystemInfo->setFocus(Qt::OtherFocusReason);
}

QString TfrmAllSystemInfo::Execute()
{
    // OK is enabled before showing; a cancel gives empty, and so does OK with no row selected.
    btnOk->setEnabled(true);
    if (showModal() != QDialog::Accepted) return {};
    const QList<QListWidgetItem*> chosen = lbAllSystemInfo->selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

void installResultPicker()
{
    EditRegistry::create<TfrmAllSystemInfo>();
}
