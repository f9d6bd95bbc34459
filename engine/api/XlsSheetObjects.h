#pragma once
// The drawing objects of one sheet, a worksheet or a chart, as the interface numbers them: from 1,
// comment boxes left out; an object path ("\\N\\i", "@name", "|shapeId") selects an object
// without its number, and the number is then not checked. The workbook's operations on its active
// sheet and the chart view's on its chart both come here.
#include <cstdint>
#include <memory>
#include <string>

namespace sorvelin::engine {

enum class TXlsImgType : std::int32_t;

class TObjectProperties;
class TRichString;
class TShapeProperties;
class TSheet;
class TStream;
class TXlsFile;

// What the object is, anchors 1-based; with the shape options, also its geometry and option list.
std::shared_ptr<TShapeProperties> SheetObjectProperties(TXlsFile& file, TSheet& sheet, std::int32_t objectIndex,
                                                        const std::u16string& objectPath, bool withShapeOptions);
// An empty text removes the object's text box.
void SetSheetObjectText(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath,
                        const TRichString& text);
void DeleteSheetObject(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath);
// The object's picture written to the stream; Unknown and nothing for an object without one.
TXlsImgType SheetObjectImage(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath,
                             TStream& stream);
// A shape, group, connector or control from its description (1-based anchor); its number.
std::int32_t AddSheetObject(TXlsFile& file, TSheet& sheet, const TObjectProperties& properties);

} // namespace sorvelin::engine
