// The zip reader on arbitrary bytes: the directory is read and every entry
// opened and read (up to 1 MiB each, two of them in turn); any input either
// reads or raises an engine error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/xlsx/ZippyReader.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream ms(std::vector<std::uint8_t>(data, data + size));
    TZippyReader zip(true);
    try {
        zip.Open(ms);
    } catch (const Exception&) {
        return 0;
    }
    std::uint8_t buf[4096];
    for (std::int32_t i = 0; i < zip.Entries().Count() && i < 64; ++i) {
        try {
            std::unique_ptr<TStream> a = zip.OpenEntry(zip.Entries().Items(i));
            std::unique_ptr<TStream> b = i > 0 ? zip.OpenEntry(zip.Entries().Items(i - 1)) : nullptr;
            std::size_t total = 0;
            for (std::size_t n; total < (1u << 20) && (n = a->Read(buf, 7 + total % 4000)) > 0;) {
                total += n;
                if (b) b->Read(buf, 100);
            }
            a->Seek(0, TSeekOrigin::Beginning);
            a->Read(buf, sizeof buf);
        } catch (const Exception&) {
        }
    }
    return 0;
}
