// The platform layer's own messages in the two interface languages, listed in platformtexts.def.
#pragma once

#include <QString>

#include <span>

// A message of the platform layer in the two languages of the user interface. The layer keeps no
// language of its own and cannot read the engine's: each message is read in the language its
// caller passes (the registry and the wave files keep a switch the programs set).
struct PlatformText {
    const char* name;
    const char* english;
    const char* chinese;

    QString text(bool inChinese) const { return QString::fromUtf8(inChinese ? chinese : english); }
};

// Every message: one constant a line of platformtexts.def (ptxt::IniKeyEmpty).
namespace ptxt {
#define SORVIX_PLATFORM_TEXT(name, english, chinese) inline constexpr PlatformText name{#name, english, chinese};
#include "platform/platformtexts.def"

// Every message in the order of the list (for table-wide checks).
std::span<const PlatformText* const> allTexts();
}  // namespace ptxt
