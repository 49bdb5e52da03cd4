// Test printing of QString values.
#pragma once

#include <QString>
#include <ostream>

// How a failed check shows a text: quoted, in UTF-8, rather than as a list of characters.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
