// Test printing of flow values.
#pragma once

#include <ostream>

#include "engine/value.h"

// How a failed check shows a flow value: its kind and its text.
inline void PrintTo(const Value& v, std::ostream* os)
{
    *os << "kind " << int(v.kind()) << " \"" << v.displayText().toStdString() << '"';
}
