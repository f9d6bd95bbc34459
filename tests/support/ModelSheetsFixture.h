#pragma once
// A workbook object holding an in-memory workbook of named empty sheets, as a loader leaves it,
// with the records every workbook has (XF 0, Normal, a font): for the tests of the engine's inside.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine::test {

inline void LoadModelSheets(TXlsFile& file, std::int32_t sheets) {
    TWorkbook& wb = TXlsFileInside::Workbook(file);
    wb.Globals().EnsureRequiredRecords(true);
    for (std::int32_t i = 0; i < sheets; ++i) {
        wb.Globals().AddBoundSheet(std::make_unique<TBoundSheetRecord>(u"Sheet" + std::u16string(1, u'1' + i), 0));
        wb.Sheets().Add(TWorkSheet::CreateEmpty(&wb.Globals()));
    }
    wb.SetLoaded(true);
    file.SetActiveSheetIndex(1);
}

} // namespace sorvelin::engine::test
