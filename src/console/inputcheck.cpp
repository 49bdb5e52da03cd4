// Refusing a field's input and filling and reading the row-picking lists.
#include "console/inputcheck.h"

#include <QComboBox>
#include <QWidget>

#include "ui/prompt.h"
#include "ui/sorvixform.h"

// Shows the message as an error box with an OK button only, captioned with the product title. Only
// then does the focus move to the field, so it lands there after the box closes. A null field
// leaves the focus where it is.
void refuseInput(QWidget* dialog, QWidget* field, const QString& message)
{
    Prompt::instance().message(dialog, message, ProductTitle, Prompt::Kind::Error, Prompt::Buttons::Ok);
    if (field) field->setFocus(Qt::OtherFocusReason);
}

void fillRows(QComboBox* box, const QStringList& names)
{
    box->clear();
    // Each entry's data is its index in names, so chosenRow answers a row of the list it was
    // filled from.
    for (int i = 0; i < names.size(); ++i) box->addItem(names[i], i);
    box->setCurrentIndex(-1);
}

int chosenRow(const QComboBox* box)
{
    // Gives -1 when nothing is selected instead of reading the data. With no selection,
    // currentData() is an invalid QVariant, and toInt() of that would give row 0.
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}
