#pragma once
// The XML-maps part of a workbook ("MapInfo"): the schemas attached to the
// workbook and the maps that bind them, read into the map model and written back.
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

class IXmlMap;
class TOpenXmlReader;
class TOpenXmlWriter;

// Reads the part the reader opened (it stands before the root); a root other than "MapInfo" adds nothing.
void ReadXlsxXmlMaps(TOpenXmlReader& reader, IXmlMap& map);
// "/xl/xmlMaps.xml", related from the workbook part with the number; nothing for an empty map.
void WriteXlsxXmlMapsPart(TOpenXmlWriter& writer, const IXmlMap& map, std::u16string_view workbookPart,
                          std::int32_t number);

} // namespace sorvelin::engine
