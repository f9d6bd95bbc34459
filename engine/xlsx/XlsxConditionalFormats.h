#pragma once
// The "conditionalFormatting" elements of a worksheet part, in the sheet body
// and in their 2010 form inside the sheet's extension list: their rules read
// into the sheet's conditional-format list, and written back from it.
#include <cstdint>
#include <functional>
#include <memory>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFutureStorage;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;

// The current "conditionalFormatting" element, formulas read for the sheet at
// the 1-based position; moves past it. When recovering, a rule whose formula
// cannot be read is passed over and traced.
void ReadXlsxConditionalFormatting(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook,
                                   std::int32_t sheetIndex, bool recovering = false);
// The sheet's "extLst": conditional formats and data validations of their 2010
// form go to the model (extension rules merge into the rules they extend);
// every other "ext" element is kept as read.
void ReadXlsxSheetExtLst(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook, std::int32_t sheetIndex,
                         std::unique_ptr<TFutureStorage>& kept);
// The end of a sheet part: rule ids wait for an extension list no longer.
void ReleaseXlsxConditionalFormatIds(TSheet& sheet);
// Every format of the sheet with a rule for the sheet body.
void WriteXlsxConditionalFormats(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook);
// One pass: the sheet body (x14 false) or inside the extension list.
void WriteXlsxConditionalFormatPass(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook, bool x14);
// The sheet's "extLst": the 2010 forms the model needs, the "ext" elements linked writes (those
// naming the sheet's related parts; none when null) and the kept "ext" elements.
void WriteXlsxSheetExtLst(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook, const TFutureStorage* kept,
                          const std::function<void()>* linked = nullptr);

} // namespace sorvelin::engine
