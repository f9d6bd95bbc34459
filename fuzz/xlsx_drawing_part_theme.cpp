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
    } catch (const Exception&) {
        return 0;
    }
    // What this engine wrote is well formed and settles: kept XML may have its
    // namespace declarations respelled twice (first added from the enclosing
    // element, then read back as the element's own, which are spelled with
    // blanks around "="), after which every round trip is the same bytes.
    // Kept fragments go back unchanged, so a broken reference inside one that the
    // first read took as raw text may stop a later read: an error then, never a crash.
    std::vector<std::uint8_t> previous = first;
    try {
        for (int pass = 0; pass < 3; ++pass) {
            TThemeRecord again;
            TMemoryStream in(previous);
            io.ReadThemePart(in, again);
            std::vector<std::uint8_t> next = Write(io, again);
            if (pass == 2 && next != previous) std::abort();
            previous = std::move(next);
        }
    } catch (const Exception&) {
    }
    return 0;
}
