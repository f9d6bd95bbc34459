#pragma once
// The context in which records and formulas are copied or adjusted between
// sheets and workbooks: which sheet is being edited, which one a record comes
// from and goes to, and the globals of both workbooks.
#include <cstdint>
#include <functional>

#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TSheet;
class TWorkbookGlobals;

class TCoreSheetInfo : public TDevuRerObject {};

struct TSheetInfo : public TCoreSheetInfo, public IFormulaCopyTarget {
    // The sheet being adjusted; -1 for none.
    std::int32_t InsSheet = -1;
    // The sheet records come from and the sheet they go to (or the sheet being edited).
    std::int32_t SourceFormulaSheet = -1;
    std::int32_t DestFormulaSheet = -1;
    TSheet* SourceSheet = nullptr;
    TSheet* DestSheet = nullptr;
    TWorkbookGlobals* SourceGlobals = nullptr;
    TWorkbookGlobals* DestGlobals = nullptr;
    bool Option = false;
    // Copies made so far.
    std::int32_t Counter = 0;

    TSheetInfo() = default;
    TSheetInfo(std::int32_t current, std::int32_t source, std::int32_t dest, TWorkbookGlobals* sourceGlobals,
               TWorkbookGlobals* destGlobals, TSheet* sourceSheet, TSheet* destSheet, bool option)
        : InsSheet(current), SourceFormulaSheet(source), DestFormulaSheet(dest), SourceSheet(sourceSheet),
          DestSheet(destSheet), SourceGlobals(sourceGlobals), DestGlobals(destGlobals), Option(option) {}

    bool IsCrossWorkbook() const { return SourceGlobals != DestGlobals; }
    // An edit inside one sheet: source and destination the same, known sheet, and that sheet the one edited
    // (the workbook's other sheets only follow the edit with their references; their cells stay).
    bool IsSameSheet() const {
        return SourceFormulaSheet == DestFormulaSheet && SourceFormulaSheet >= 0 &&
               (InsSheet < 0 || InsSheet == DestFormulaSheet);
    }

    // Into the destination globals' references table.
    std::int32_t CopyExternSheet(std::int32_t externSheet) const override;
    std::int32_t CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex) const override;
    // Into the destination globals' defined names.
    std::int32_t CopyName(std::int32_t sourceIndex,
                          const std::function<void(TParsedTokenList&)>& arrange) const override;
};

} // namespace sorvelin::engine
