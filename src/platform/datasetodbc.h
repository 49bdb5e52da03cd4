// The ODBC path of the data sets: values a driver would cut, a text a driver would take for two
// statements, the rest of a lock wait in slices, and the cancel that repeats until it lands.
#pragma once

#include <QString>
#include <QVariantList>

namespace datasetinternal {

bool odbcBindable(const QVariantList& binds, QString* error);
QString withoutTrailingComments(const QString& s);

}  // namespace datasetinternal
