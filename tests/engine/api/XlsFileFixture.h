#pragma once
// A workbook object holding an in-memory workbook of named empty sheets, as a
// loader leaves it, with the records every workbook has (XF 0, Normal, a font).
#include <functional>
#include <gtest/gtest.h>

#include "engine/api/XlsFile.h"
#include "engine/api/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine::test {

inline void LoadSheets(TXlsFile& file, std::int32_t sheets) {
    TWorkbook& wb = sorvelin::engine::TXlsFileInside::Workbook(file);
    wb.Globals().EnsureRequiredRecords(true);
    for (std::int32_t i = 0; i < sheets; ++i) {
        wb.Globals().AddBoundSheet(std::make_unique<TBoundSheetRecord>(u"Sheet" + std::u16string(1, u'1' + i), 0));
        wb.Sheets().Add(TWorkSheet::CreateEmpty(&wb.Globals()));
    }
    wb.SetLoaded(true);
    file.SetActiveSheetIndex(1);
}

template <class E>
void ExpectEngineError(const std::function<void()>& action, int code, const std::u16string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

} // namespace sorvelin::engine::test
