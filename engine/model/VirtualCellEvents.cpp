/*
 * Prepares the arguments of the start and read events: the start event collects the workbook's
 * sheet names, while a read event object is refilled in place for a new cell.
 */
#include "engine/model/VirtualCellEvents.h"

namespace sorvelin::engine {

void TVirtualCellReadEventArgs::Update(std::int32_t sheet, std::int32_t row, std::int32_t sheetIndex, std::int32_t xf,
                                       TCellValue value, std::int32_t col) {
    Cell.Sheet = sheet;
    Cell.Row = row;
    Cell.Col = col;
    Cell.Value = std::move(value);
    Cell.XF = xf;
    Stop = false;
    if (sheet == FLastSheet) return;
    FLastSheet = sheet;
    // An index outside the list gives an empty name instead of reading past its end.
    SheetName = sheetIndex >= 0 && static_cast<std::size_t>(sheetIndex) < SheetNames.size()
                    ? SheetNames[static_cast<std::size_t>(sheetIndex)]
                    : std::u16string();
}

TVirtualCellStartReadingEventArgs::TVirtualCellStartReadingEventArgs(IVirtualSheetNames& workbook) {
    const std::int32_t count = workbook.GetSheetCount();
    for (std::int32_t i = 1; i <= count; ++i)
        SheetNames.push_back(workbook.GetSheetName(i));
    // With no sheets the name stays empty, which the reader takes as nothing to read.
    if (!SheetNames.empty()) SheetToRead = SheetNames.front();
}

} // namespace sorvelin::engine
