#pragma once
// The sheet roles of a model edit as the formula arrangers take them.
#include "engine/formulas/InsertOrMoveTokens.h"

namespace sorvelin::engine {

struct TSheetInfo;
class TWorkbookGlobals;
class IFormulaWorkbook;
class TFunctionCache;

// Null gives an edit of no sheet in particular. The references tables stay
// empty until the globals keep them: 3-D references then do not move.
TArrangeSheetInfo ArrangeSheetInfoOf(const TSheetInfo* sheetInfo);
// The formula services of the globals' workbook object; null when there is none.
IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals);

} // namespace sorvelin::engine
