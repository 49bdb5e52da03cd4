// The console's text rows in English and Chinese, and the language switch that fills them.
#include "channels/admintexts.h"

#include "engine/texts.h"

namespace adm {
#define SORVIX_ADMIN_TEXT(name, english, chinese) QString name;
#include "channels/admintexts.def"

namespace {

#define SORVIX_ADMIN_TEXT(name, english, chinese) Entry{#name, &name, english, chinese},
const Entry entries[] = {
#include "channels/admintexts.def"
};

}  // namespace

std::span<const Entry> allEntries()
{
    return entries;
}
}  // namespace adm

void setAdminTextLanguage(bool chinese)
{
    for (const adm::Entry& e : adm::entries) *e.text = QString::fromUtf8(chinese && e.chinese ? e.chinese : e.english);
}

void initAdminTexts()
{
    setAdminTextLanguage(IsChinese);
}
