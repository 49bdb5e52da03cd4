// The list of the platform layer's messages, for table-wide checks.
#include "platform/platformtexts.h"

namespace ptxt {
namespace {

#define SORVIX_PLATFORM_TEXT(name, english, chinese) &name,
const PlatformText* const texts[] = {
#include "platform/platformtexts.def"
};

}  // namespace

std::span<const PlatformText* const> allTexts()
{
    return texts;
}
}  // namespace ptxt
