#pragma once
// A workbook object holding a new workbook of empty sheets (Sheet1, Sheet2...), the first one
// active; and the check of an engine error's code and message.
#include <functional>
#include <gtest/gtest.h>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine::test {

inline void LoadSheets(TXlsFile& file, std::int32_t sheets) {
    file.NewFile(sheets, TExcelFileFormat::v2003);
}

inline void ExpectEngineError(const std::function<void()>& action, TEngineError error, const std::u16string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), error);
        EXPECT_EQ(e.Message(), message);
    }
}

} // namespace sorvelin::engine::test
