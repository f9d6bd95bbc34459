#pragma once
// The tableStyles element of a styles part (the workbook's own table styles),
// also read from the preset table style document.
#include <cstdint>

namespace sorvelin::engine {

class TOpenXmlReader;
class TXlsxTableStyleRecordList;

// The reader is on a tableStyles element; dxfShift is added to every dxfId read (an element
// without dxfId points at no format).
void ReadXlsxTableStyles(TOpenXmlReader& reader, TXlsxTableStyleRecordList& list, std::int32_t dxfShift);

} // namespace sorvelin::engine
