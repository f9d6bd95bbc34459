#pragma once
// A sheet's background picture: the "picture" element of a sheet part and
// its image part, and the conversions between the picture files an xlsx
// package holds and the bitmap record of binary workbooks.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TXlsxDrawingWriter;

// The background picture as a file (a bitmap record as PNG); Unknown and nothing when the sheet has none.
TXlsImgType GetSheetBackgroundPicture(const TSheet& sheet, std::vector<std::uint8_t>& bytes);
// Empty data removes the picture; other data of a kind the bytes or the given kind tell becomes it
// (a bitmap also in the record form binary workbooks hold). False for data of no known kind.
bool SetSheetBackgroundPicture(TSheet& sheet, std::vector<std::uint8_t> bytes, TXlsImgType kind);

// Reads the "picture" element the reader stands on: a recognised image becomes the sheet's background.
void ReadXlsxBackgroundPicture(TOpenXmlReader& reader, TSheet& sheet);
bool XlsxSheetHasBackgroundPicture(const TSheet& sheet);
// The image part (named by the next number of the save's relationship counter), linked from the sheet
// part with the number.
void WriteXlsxBackgroundPicturePart(TXlsxDrawingWriter& media, const TSheet& sheet, std::u16string_view sheetPart,
                                    std::int32_t number);

} // namespace sorvelin::engine
