// The bound on what the entries of one archive inflate to together, on arbitrary bytes: entries
// are opened again and again (a part named by many sheets or pictures) and read in part. Whatever
// opens counts toward the bound (100 MiB, beyond that 100 times the archive's size), and no
// opening past it succeeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    const std::uint64_t bound = std::max<std::uint64_t>(100ull << 20, 100ull * size);
    const std::int32_t count = std::min<std::int32_t>(zip.Entries().Count(), 16);
    std::uint64_t opened = 0;
    std::uint8_t buf[4096];
    // Each entry up to 64 times, in turns, as long as openings succeed.
    for (int round = 0; round < 64 && count > 0; ++round) {
        for (std::int32_t i = 0; i < count; ++i) {
            const TZipFileInfo& info = zip.Entries().Items(i);
            try {
                std::unique_ptr<TStream> s = zip.OpenEntry(info);
                opened += info.CompressionMethod == 0 ? info.CompressedSize : info.UncompressedSize;
                if (opened > bound || zip.InflatedTotal() > bound) std::abort();
                s->Read(buf, 1 + (round * 977 + i) % sizeof buf);
            } catch (const Exception&) {
            }
        }
    }
    return 0;
}
