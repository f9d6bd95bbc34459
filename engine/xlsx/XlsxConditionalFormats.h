#pragma once
// The "conditionalFormatting" elements of a worksheet part: their rules read
// into the sheet's conditional-format list, and written back from it.
#include <cstdint>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;

// The current "conditionalFormatting" element, formulas read for the sheet at
// the 1-based position; moves past it.
void ReadXlsxConditionalFormatting(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook,
                                   std::int32_t sheetIndex);
// Every format of the sheet with a rule for the sheet body.
void WriteXlsxConditionalFormats(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook);

} // namespace sorvelin::engine
