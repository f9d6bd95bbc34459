#include "engine/foundation/Resources.h"

#include <string>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

namespace {
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}
} // namespace

std::span<const std::uint8_t> GetResource(std::u16string_view name) {
    for (const TResourceEntry* e = ResourceTable; e->Name; ++e)
        if (SameName(e->Name, name)) return {e->Data, e->Size};
    throw EResNotFound(u"Resource " + std::u16string(name) + u" not found");
}

} // namespace sorvelin::engine
