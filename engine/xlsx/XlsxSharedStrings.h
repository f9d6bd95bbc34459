#pragma once
// Reads the shared strings part into the workbook's shared string table; the
// position of every item is remembered so that cells can refer to it.
#include "engine/formats/SST.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class IValueWorkbook;

// Opens the workbook's shared strings part (nothing when it has none) and reads it.
void ReadXlsxSharedStrings(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext);
// The current "sst" element.
void ReadXlsxSst(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext);

} // namespace sorvelin::engine
