#pragma once
// The DrawingML package an xls shape keeps beside its options (its tertiary table's option 937), for what
// they cannot hold, such as a geometry's guides and arcs.
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

class IValueWorkbook;
class TEscherSpContainerRecord;
class TXlsxKeptShapeIndex;

// The shape alone, as the drawing part writes it with what the index keeps of it, in the package's shapeXml
// part. A member of a group lies in its group's coordinates, any other shape at the origin with its size on
// the sheet.
std::vector<std::uint8_t> WriteXlsxShapeDefinition(const TEscherSpContainerRecord& shape,
                                                   const TXlsxKeptShapeIndex& kept, IValueWorkbook* workbook);

} // namespace sorvelin::engine
