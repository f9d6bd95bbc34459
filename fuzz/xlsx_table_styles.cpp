// Fuzzes the styles part's differential formats and table styles as tables use them: the input is read
// as a styleSheet element, and every cell of a table in each of its styles gets its shown format.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/features/TableStyleFormat.h"
#include "engine/features/XlsxTable.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxStyles.h"

using namespace sorvelin::engine;

// One styles object carries the run: the parse fills it, then the loops at the end look formats up
// in it for a table built by hand. An engine exception while parsing ends the run quietly, but the
// lookups stand outside the try, so an exception from them escapes and counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TWorkbookStyles styles;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        TOpenXmlReader reader(stream, false);
        reader.SetDefaultNamespace(GetOpenXmlNamespaces(false).MainNs);
        std::unique_ptr<TFutureStorage> kept;
        reader.ForEachRootElement([&] {
            // A root with another name is skipped, which leaves the styles with nothing read from
            // it.
            if (reader.GetLocalName() == u"styleSheet")
                ReadXlsxStyleSheet(reader, styles, TXlsxStyleOptions(), &kept);
            else
                reader.SkipTag();
        });
        styles.FinishLoadingStyles();
    } catch (const Exception&) {
        return 0;
    }
    TXlsxTable table;
    // Rows 0 to 5 by columns 0 to 3, 24 cells; the loops below repeat these bounds, so change both
    // together.
    table.SetRange(TXlsCellRange::Create(0, 0, 5, 3));
    table.TotalsRowCount = 1;
    table.StyleInfo = std::make_unique<TTableStyleInfo>();
    table.StyleInfo->ShowColumnStripes = table.StyleInfo->ShowRowStripes = true;
    table.StyleInfo->ShowFirstColumn = table.StyleInfo->ShowLastColumn = true;
    const TDvrFormat own = TDvrFormat::InitDefault();
    TDvrFormat result;
    // At most 8 styles are tried, so an input declaring many costs no more than 8 * 24 = 192
    // lookups.
    for (std::int32_t s = 0; s < styles.GetXlsxTableStyles().Count() && s < 8; ++s) {
        table.StyleInfo->Name = styles.GetXlsxTableStyles().GetItem(s)->Name();
        for (std::int32_t row = 0; row <= 5; ++row)
            for (std::int32_t col = 0; col <= 3; ++col)
                GetTableCellFormat(table, styles, row, col, own, result);
    }
    return 0;
}
