// A macro project given as bytes (a compound file from anywhere) is saved into
// a new xls workbook: a damaged one raises an engine error, a readable one is
// written beside the workbook and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No bytes give no project.
    if (size == 0) return 0;
    TXlsFile file(1, true);
    file.SetMacroStorage(std::vector<std::uint8_t>(data, data + size));
    TMemoryStream out;
    try {
        file.SaveStream(out, TFileFormats::Xls, u'\t', TEncoding::UTF8());
    } catch (const Exception&) {
        return 0;
    }
    out.SetPosition(0);
    TXlsFile again;
    again.OpenStreamDefault(out);
    if (!again.HasMacros()) std::abort();
    return 0;
}
