// The console's own text table (namespace adm): its captions and messages as named globals beside
// the engine's tables.
#pragma once

#include <QString>

#include <span>

// The console's own captions and messages: one global text a line of admintexts.def, read by its
// name (adm::StartAll).
namespace adm {
#define SORVIX_ADMIN_TEXT(name, english, chinese) extern QString name;
#include "channels/admintexts.def"

struct Entry {
    const char* name;
    QString* text;
    const char* english;
    const char* chinese;  // null: the English text in both languages
};
// Every entry in table order (for table-wide checks).
std::span<const Entry> allEntries();
}  // namespace adm

// Fills the console's table in the language the engine's tables chose (IsChinese); call after
// initTexts(). setAdminTextLanguage is for tests that switch the language.
void initAdminTexts();
void setAdminTextLanguage(bool chinese);
