// The pick list's layout, its entries with their configuration rows, and the rows chosen.
#include "console/addform.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/texts.h"

// The list allows extended selection, so Shift and Ctrl pick several entries at once. chosenRows
// later returns all of them together, and OK and Cancel close the dialog without any check.
TfrmAdd::TfrmAdd(QWidget* parent) : TSorvixDlg(parent)
{
    setObjectName(QStringLiteral("frmAdd"));
    lbAdd = new QListWidget(this);
    lbAdd->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbAdd->setFixedSize(300, 240);
    btnOk = new QPushButton(txt::Ok, this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(txt::Cancel, this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(lbAdd);
    all->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAdd::setEntries(const QString& caption, const std::vector<std::pair<QString, int>>& entries)
{
    setWindowTitle(caption);
    // The one dialog serves both addresses and groups, so the entries of an earlier run are
    // dropped before the new ones are added.
    lbAdd->clear();
    for (const auto& [name, row] : entries) addEntry(name, row);
}

void TfrmAdd::addEntry(const QString& name, int row)
{
    auto* item = new QListWidgetItem(name, lbAdd);
    // The model row travels as item data, so list order need not match model order; chosenRows
    // reads the row back from here.
    item->setData(Qt::UserRole, row);
}

std::vector<int> TfrmAdd::chosenRows() const
{
    // Every item is walked, not just the selected ones, so the result keeps list order: entries
    // carrying rows 7, 2, 9 with the first and last selected give {7, 9}.
    std::vector<int> rows;
    for (int i = 0; i < lbAdd->count(); ++i)
        if (lbAdd->item(i)->isSelected()) rows.push_back(lbAdd->item(i)->data(Qt::UserRole).toInt());
    return rows;
}
