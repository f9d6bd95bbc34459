#pragma once
// The sheet roles of a model edit as the formula arrangers take them.
#include <cstdint>
#include <memory>

#include "engine/formulas/InsertOrMoveTokens.h"

namespace sorvelin::engine {

struct TSheetInfo;
class TWorkbookGlobals;
class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;

// Null gives an edit of no sheet in particular; so do missing globals, whose
// 3-D references and names are then left as they are.
TArrangeSheetInfo ArrangeSheetInfoOf(const TSheetInfo* sheetInfo);
// The formula services of the globals' workbook object; null when there is none.
IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals);
// Where the function tokens of a copy go: for a copy into another workbook that workbook's cache
// (the source's may be freed first), else null (the tokens are shared where they are).
TFunctionCache* CopyFunctionCacheOf(const TSheetInfo* sheetInfo);
// A copy of a formula kept beside the cells (rules, validations, table columns) for the
// destination of the sheet info: function tokens from the destination's cache, sheets and names
// mapped there. Without sheet info a plain copy; null for null.
std::unique_ptr<TParsedTokenList> CopyFormulaFor(const TParsedTokenList* formula, const TSheetInfo* sheetInfo);
// A differential-format index of the source workbook as the destination knows it: the same index
// without sheet info or within one workbook, a copy of the format (or an equal one) in the
// destination across workbooks; -1 for none or an index the source does not hold.
std::int32_t MapDxfIndex(const TSheetInfo* sheetInfo, std::int32_t sourceIndex);

} // namespace sorvelin::engine
