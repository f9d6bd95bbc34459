/*
 * Looks up built-in files by name and inflates those stored compressed. GetResource returns a view
 * of the table's own bytes, while InflateResource fills a new buffer chunk by chunk until zlib
 * reports the end of the stream or the output passes the caller's limit.
 */
#include "engine/foundation/Resources.h"

#include <algorithm>
#include <string>

#include <zlib.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {
// Folds ASCII letters only; other characters must match exactly.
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
    throw EDevuRerException(TEngineError::ResourceNotFound,
                            FormatMessage(TEngineError::ResourceNotFound, {std::u16string(name)}));
}

std::vector<std::uint8_t> InflateResource(std::u16string_view name, std::size_t maxSize) {
    const std::span<const std::uint8_t> packed = GetResource(name);
    z_stream z{};
    // 15 + 32: a zlib or a gzip header, told apart by the stream itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw EDevuRerException(TEngineError::ResourceNotInflatable);
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t used = out.size();
        // The buffer starts at 64 KB and doubles, but may grow to one byte past maxSize: that byte
        // tells output that just fits from output that is too long.
        const std::size_t room = std::min<std::size_t>(std::max<std::size_t>(used, 65536), maxSize + 1 - used);
        out.resize(used + room);
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(room);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(used + room - z.avail_out);
        // Ends the loop through the status, so inflateEnd still runs before the exception is
        // thrown.
        if (out.size() > maxSize) status = Z_BUF_ERROR;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) throw EDevuRerException(TEngineError::ResourceNotInflatable);
    return out;
}

} // namespace sorvelin::engine
