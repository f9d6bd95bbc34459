// Stored picture records from damaged files written out as picture files: the
// first byte picks the picture kind, the rest is the record. Every input either
// writes a file or raises an engine error; a compressed metafile never inflates
// without bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    TMemoryStream out;
    try {
        TXlsFile::WritePictureData(body, 0, data[0] % 8, out);
    } catch (const Exception&) {
    }
    return 0;
}
