#pragma once
// The sheet roles of a model edit as the formula arrangers take them.
#include "engine/formulas/InsertOrMoveTokens.h"

namespace sorvelin::engine {

struct TSheetInfo;
class TWorkbookGlobals;
class IFormulaWorkbook;
class TFunctionCache;

// Null gives an edit of no sheet in particular; so do missing globals, whose
// 3-D references and names are then left as they are.
TArrangeSheetInfo ArrangeSheetInfoOf(const TSheetInfo* sheetInfo);
// The formula services of the globals' workbook object; null when there is none.
IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals);
// Where the function tokens of a copy go: for a copy into another workbook that workbook's cache
// (the source's may be freed first), else null (the tokens are shared where they are).
TFunctionCache* CopyFunctionCacheOf(const TSheetInfo* sheetInfo);

} // namespace sorvelin::engine
