// Two workbooks (xls, xlsx or any format the open detects) copy sheets into each other; then one
// is freed, the other first or second by the input, and the one left is recalculated, its cells'
// shown formats taken, and saved as xls and xlsx. Nothing of a copy may refer to the workbook it
// came from. The input is a 4-byte length of the first file, the first file and the second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

namespace {

std::unique_ptr<TXlsFile> OpenCopySource(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    auto file = std::make_unique<TXlsFile>();
    file->RecoveryMode = true;
    try {
        file->OpenStreamDefault(stream);
    } catch (const Exception&) {
        return nullptr;
    }
    return file;
}

// Every sheet of from, in front of the first sheet of into.
void CopyAllSheets(TXlsFile& into, TXlsFile& from) {
    std::vector<std::int32_t> sheets;
    for (std::int32_t i = 1; i <= std::min(from.GetSheetCount(), 8); ++i)
        sheets.push_back(i);
    try {
        into.CopySheetsFromFile(sheets, 1, &from);
    } catch (const Exception&) {
        // what the destination cannot hold; the sheets copied so far stay
    }
}

void UseAndSave(TXlsFile& file) {
    try {
        file.Recalc(true);
        for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t row = 1; row <= 8; ++row)
                for (std::int32_t col = 1; col <= 8; ++col) {
                    (void)file.GetFormattedCellText(row, col);
                    // The copied tables' styles and conditional formats, on what the copy refers to.
                    (void)file.GetCellVisibleFormat(row, col, file.GetEffectiveCellFormat(row, col), true);
                }
        }
    } catch (const Exception&) {
    }
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
        TMemoryStream saved;
        try {
            file.SaveStream(saved, format, u',', TEncoding::Default());
        } catch (const Exception&) {
            // what the format cannot hold
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    if (size < 4 || size > 300000) return 0;
    const std::size_t first = data[0] | (data[1] << 8) | (data[2] << 16);
    const bool freeFirstOneFirst = (data[3] & 1) != 0;
    data += 4;
    size -= 4;
    if (first > size) return 0;
    std::unique_ptr<TXlsFile> a = OpenCopySource(data, first);
    std::unique_ptr<TXlsFile> b = OpenCopySource(data + first, size - first);
    if (!a || !b) return 0;
    CopyAllSheets(*a, *b);
    CopyAllSheets(*b, *a);
    if (freeFirstOneFirst) {
        a.reset();
        UseAndSave(*b);
    } else {
        b.reset();
        UseAndSave(*a);
    }
    return 0;
}
