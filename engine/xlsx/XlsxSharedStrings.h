#pragma once
// Reads the shared strings part into the workbook's shared string table; the
// position of every item is remembered so that cells can refer to it.
#include "engine/formats/SST.h"
#include <string>

#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class IValueWorkbook;

// Opens the workbook's shared strings part (nothing when it has none) and reads it.
// kept, when given, gets the table's children other than its items, as XML.
void ReadXlsxSharedStrings(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext,
                           std::u16string* kept = nullptr);
// The current "sst" element.
void ReadXlsxSst(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext, std::u16string* kept = nullptr);

} // namespace sorvelin::engine
