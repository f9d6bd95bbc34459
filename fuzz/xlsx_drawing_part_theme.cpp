// Fuzzes the theme part reader with its colour, fill and line readers: the
// input is the theme part. What was read is written, and the written part must
// read back and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/formats/ThemeRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/XlsxThemeReader.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> Write(TXlsxThemePartIO& io, const TThemeRecord& record) {
    TMemoryStream out;
    io.WriteThemePart(out, record);
    return out.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXlsxThemePartIO io;
    std::vector<std::uint8_t> first;
    try {
        TThemeRecord record;
        TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
        io.ReadThemePart(in, record);
        first = Write(io, record);
    } catch (const EDevuRerException&) {
        return 0;
    }
    // What this engine wrote is well formed and settles: kept XML may have its
    // namespace declarations respelled once, after which every round trip is
    // the same bytes.
    std::vector<std::uint8_t> previous = first;
    for (int pass = 0; pass < 2; ++pass) {
        TThemeRecord again;
        TMemoryStream in(previous);
        io.ReadThemePart(in, again);
        std::vector<std::uint8_t> next = Write(io, again);
        if (pass == 1 && next != previous) std::abort();
        previous = std::move(next);
    }
    return 0;
}
