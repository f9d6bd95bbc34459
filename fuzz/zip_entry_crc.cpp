// The zip reader's CRC check on arbitrary bytes: every entry is read whole (up to 4 MiB) strictly
// and in recovery mode. An entry read whole without an error has the bytes its directory's CRC-32
// stands for; in recovery mode it reads the same bytes, traced once when they do not match.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/xlsx/ZippyReader.h"

using namespace sorvelin::engine;

namespace {
// The entry's bytes; false when it raised or is longer than the cap.
bool ReadWhole(TZippyReader& zip, const TZipFileInfo& info, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    try {
        std::unique_ptr<TStream> s = zip.OpenEntry(info);
        std::uint8_t buf[8192];
        for (std::size_t n; (n = s->Read(buf, 1 + bytes.size() % sizeof buf)) > 0;) {
            bytes.insert(bytes.end(), buf, buf + n);
            if (bytes.size() > (4u << 20)) return false;
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream ms(std::vector<std::uint8_t>(data, data + size));
    TZippyReader strict(true), recovering(true);
    try {
        strict.Open(ms);
        recovering.Open(ms);
    } catch (const Exception&) {
        return 0;
    }
    recovering.SetRecovering(true, u"fuzz.xlsx");
    int traced = 0;
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::XlsxDamagedPart) ++traced;
    });
    std::vector<std::uint8_t> a, b;
    for (std::int32_t i = 0; i < strict.Entries().Count() && i < 32; ++i) {
        const TZipFileInfo& info = strict.Entries().Items(i);
        const bool whole = ReadWhole(strict, info, a);
        const int before = traced;
        const bool recovered = ReadWhole(recovering, recovering.Entries().Items(i), b);
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, a.data(), a.size()));
        // Entries past the package bound or cut off by the cap are not compared.
        if (whole && (crc != info.Crc32 || !recovered || a != b || traced != before)) std::abort();
        if (recovered && traced != before && static_cast<std::uint32_t>(crc32_z(0, b.data(), b.size())) == info.Crc32)
            std::abort();
    }
    SetOnTrace({});
    return 0;
}
