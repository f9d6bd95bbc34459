// Excel 2-4 worksheets and Pocket Excel files opened through the workbook
// object, as the program's import opens them; what opens is read as the
// bridge reads it and saved as a BIFF8 workbook and as a Pocket Excel file,
// which must both open again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "fuzz/virtual_read.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    if (size > 200000) return 0;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    FuzzVirtualRead(stream, size % 7 + 1);
    TXlsFile file;
    file.RecoveryMode = true;
    try {
        file.OpenStreamDefault(stream);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream saved;
    try {
        for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t row = 1; row <= 16; ++row)
                for (std::int32_t col = 1; col <= 8; ++col)
                    (void)file.GetFormattedCellText(row, col);
        }
        file.SaveStream(saved, TFileFormats::Xls, u',', TEncoding::Default());
    } catch (const Exception&) {
        return 0; // what the BIFF8 format cannot hold
    }
    saved.SetPosition(0);
    TXlsFile again;
    again.RecoveryMode = true;
    again.OpenStreamDefault(saved);
    if (again.GetSheetCount() != file.GetSheetCount()) __builtin_trap();
    TMemoryStream pocket;
    try {
        file.SaveStream(pocket, TFileFormats::Pxl, u',', TEncoding::Default());
    } catch (const Exception&) {
        return 0; // what the Pocket Excel format cannot hold
    }
    pocket.SetPosition(0);
    TXlsFile reread;
    reread.OpenStreamDefault(pocket);
    return 0;
}
