#pragma once
// The VML part of a sheet's header and footer pictures: one picture shape per
// section ("LH", "CH" ... "RF", with "FIRST" or "EVEN" for those pages), read
// into the sheet's header drawing and written back from it.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TWorkbookGlobals;
class TXlsxDrawingWriter;

// A VML style length ("72pt", "2.54cm", "1in", "25.4mm", "6pc", "96px") in pixels at 96 per inch;
// 0 for another unit or none.
std::int64_t ParseVmlLength(std::u16string_view text);
// A fixed-point attribute: "32768f" in 1/65536 units, or a number that is scaled by 65536; the
// default for text that is neither.
std::int32_t ParseVmlFixed(std::u16string_view text, std::int32_t defaultValue);
// The section (0..5) and page kind (0 all, 1 first, 2 even) a shape id names; false for another id.
bool ParseHeaderFooterShapeId(std::u16string_view id, std::int32_t& section, std::int32_t& pageKind);

// Reads the header/footer VML part the reader stands before: each picture whose kind is known
// replaces the sheet's picture of its section.
void ReadXlsxHeaderFooterVml(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals);

bool XlsxSheetHasHeaderFooterPictures(const TSheet& sheet);
// The VML part of the sheet's header drawing and its pictures, linked from the sheet part with the number.
// Each picture is linked under its number in the blip stores (media written once through the drawing writer).
void WriteXlsxHeaderFooterVml(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                              std::int32_t number, TXlsxDrawingWriter& media);

} // namespace sorvelin::engine
