// The seeded table that the data-set and database statement tests read.
#pragma once

#include <QString>

#include "platform/dataset.h"

// The table the data-set and database statement cases read, made through a data set of the
// test's own:
//   id INTEGER PRIMARY KEY, name VARCHAR(40), score DOUBLE PRECISION, note VARCHAR(40)
//   (1, 'Ann', 1.5, NULL), (2, 'Bob', 2.5, 'b'), (3, 'Cid', 3.5, 'c')
namespace seededtable {

inline const char* seedStatements[] = {
    "CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(40), score DOUBLE PRECISION, note VARCHAR(40))",
    "INSERT INTO %1 VALUES (1, 'Ann', 1.5, NULL), (2, 'Bob', 2.5, 'b'), (3, 'Cid', 3.5, 'c')",
};

// Runs the seed statements through a data set; an empty text on success.
inline QString seed(const QString& connectionString, const QString& table, const PathResolver& resolve = {})
{
    DataSet ds;
    ds.setPathResolver(resolve);
    ds.setConnectionString(connectionString);
    QString error;
    for (const char* sql : seedStatements) {
        qint64 n = 0;
        if (!ds.setCommandText(QString::fromLatin1(sql).arg(table), &error) || !ds.execute(&n, &error)) return error;
    }
    return {};
}

}  // namespace seededtable
