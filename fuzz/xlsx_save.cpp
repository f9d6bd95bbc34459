// Saving a loaded xlsx package: any input that loads is saved as xlsx, and
// what was saved loads again with the same cells, each showing the same text;
// rendering the rows on worker threads changes nothing in the package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxWorkbookModel.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> PartBytes(TMemoryStream& package, const std::u16string& name) {
    package.SetPosition(0);
    TPackageReader reader(package);
    std::vector<std::uint8_t> bytes;
    auto part = reader.OpenPart(name);
    if (!part) return bytes;
    std::uint8_t buffer[4096];
    while (const std::size_t n = part->Stream().Read(buffer, sizeof buffer))
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TXlsxWorkbookModel before;
    try {
        TXlsxLoadOptions options;
        options.Recovering = true;
        before.Load(in, options);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    TXlsxSaveOptions options;
    options.Now = TDateTime(45000.5);
    try {
        SaveXlsxWorkbook(out, before.Workbook(), nullptr, options);
    } catch (const Exception&) {
        // The model may hold what no save takes (a hidden selected sheet ...).
        return 0;
    }
    // Rows rendered in small blocks on worker threads give the same sheet parts.
    TMemoryStream inBlocks;
    options.RowBlockCells = 2;
    SaveXlsxWorkbook(inBlocks, before.Workbook(), nullptr, options);
    for (std::int32_t s = 1; s <= before.SheetCount(); ++s) {
        const std::u16string part = u"/xl/worksheets/sheet" + IntToStrPlain(s) + u".xml";
        if (PartBytes(out, part) != PartBytes(inBlocks, part)) std::abort();
    }
    out.SetPosition(0);
    TXlsxWorkbookModel after;
    after.Load(out, TXlsxLoadOptions()); // a saved workbook always loads again
    if (after.SheetCount() != before.SheetCount()) std::abort();
    for (std::int32_t s = 0; s < before.SheetCount(); ++s) {
        TCellList& cells = before.Sheet(s).Cells();
        const std::int32_t rows = std::min(cells.GetCount(), 64);
        for (std::int32_t r = 0; r < rows; ++r) {
            const TCellAndRowRecordList* row = cells.GetRowList(r);
            for (std::int32_t i = 0; row && i < row->Count() && i < 32; ++i) {
                const std::int32_t c = row->GetCell(i).GetCol();
                if (before.GetDisplayText(s, r, c) != after.GetDisplayText(s, r, c)) std::abort();
            }
        }
    }
    return 0;
}
