#pragma once
// The sheet sink that loads xlsx sheet parts into the workbook model: each
// sheet part becomes a worksheet of the workbook's sheet list (the workbook
// part has already added its bound sheet) and is read straight into that
// sheet's cells, columns, merged cells, window and sheet globals.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/Workbook.h"
#include "engine/xlsx/XlsxRecordLoader.h"

namespace sorvelin::engine {

class TXlsxWorkbookSink : public IXlsxSheetSink {
public:
    explicit TXlsxWorkbookSink(TWorkbook& workbook) : FWorkbook(workbook) {}

    TXlsxSheetTarget AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) override;
    // Places the sheet settings the sheet has records for: sheet options,
    // dialog kind, code name, filter mode and protection.
    void EndSheet(std::int32_t index) override;

    // The sheet settings as read (those without a place in the sheet are
    // only here), by 0-based sheet; "Index out of bounds" outside the list.
    TXlsxSheetSettings& Settings(std::int32_t index) const;

private:
    TWorkbook& FWorkbook;
    std::vector<std::unique_ptr<TXlsxSheetSettings>> FSettings;
};

} // namespace sorvelin::engine
