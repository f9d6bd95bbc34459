#pragma once
// A worksheet's data validations in xlsx: the "dataValidations" element of the
// sheet body, and its 2010 form inside the sheet's extension list (lists that
// take their items from other sheets).
#include <cstdint>
#include <string>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;

// The current "dataValidations" element (x14: its extension form); moves past it.
// A formula that cannot be read ends the load, unless recovering: then its
// validation is passed over.
void ReadXlsxDataValidations(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook, std::int32_t sheetIndex,
                             bool x14, bool recovering);
// The validations of one form; nothing when that form has none.
void WriteXlsxDataValidations(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook,
                              std::int32_t sheetIndex, bool x14);
// The validations of an extension-list "ext" element (its XML as read); false,
// with nothing changed, when a formula cannot be read (a list on a sheet the
// workbook lacks): the caller keeps the element as it is.
bool ReadXlsxDataValidationsExtension(const std::u16string& extXml, TSheet& sheet, IFormulaWorkbook* workbook,
                                      std::int32_t sheetIndex);
bool XlsxDataValidationsNeedExtension(const TSheet& sheet);

} // namespace sorvelin::engine
