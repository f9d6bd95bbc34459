#pragma once
// What the workbook model needs of a sheet's conditional formats: the feature
// layer above the model holds them; the sheet saves, measures, copies them and
// hands them its range edits.
#include <cstdint>
#include <memory>

#include "engine/formulas/TableOnSheet.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
class IDeletedRanges;
struct TSheetInfo;
class TWorkbookGlobals;

class ISheetConditionalFormats : public TDevuRerObject {
public:
    virtual std::int32_t Count() const = 0;
    // The BIFF8 records; a null range means the whole sheet. The globals hold the
    // differential formats and names the records refer to; ownSheet tells the tables of the
    // sheet the formats stand on.
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, TWorkbookGlobals* globals,
                              const TXlsCellRange& range, const TTableOnSheet* ownSheet) = 0;
    virtual std::int64_t TotalSize(TWorkbookGlobals* globals, const TXlsCellRange& range,
                                   const TTableOnSheet* ownSheet) = 0;
    virtual std::unique_ptr<ISheetConditionalFormats> CloneFor(const TSheetInfo* sheetInfo) const = 0;
    // Rule priorities become strictly increasing from 1 before a save.
    virtual void NormalizePriorities() = 0;

    virtual void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                    std::int32_t insertMode, const TSheetInfo* sheetInfo) = 0;
    virtual void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo) = 0;
    virtual void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                           const TSheetInfo* sheetInfo) = 0;
    virtual void UpdateDeletedRanges(IDeletedRanges& deleted) = 0;
};

} // namespace sorvelin::engine
