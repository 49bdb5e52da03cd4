// The ODBC path of the data sets: values a driver would cut, a text a driver would take for two
// statements, the rest of a lock wait in slices, and the cancel that repeats until it lands.
#pragma once

#include <QString>
#include <QVariantList>

namespace datasetinternal {

// False, with the reason, when a value would be cut by the driver.
bool odbcBindable(const QVariantList& binds, QString* error);
// The text without the comments and blanks at its end.
QString withoutTrailingComments(const QString& s);

}  // namespace datasetinternal
