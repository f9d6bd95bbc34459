#pragma once
// The engine's workbook object as the rest of the engine sees it. Only the
// operations other engine parts already call are declared so far (the fonts,
// palette and sheet names come from IValueWorkbook); the workbook implementation
// (TXlsFile) overrides them.
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

class TExcelFile : public IValueWorkbook {};

} // namespace sorvelin::engine
