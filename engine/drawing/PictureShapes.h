#pragma once
// Picture shapes added to a sheet's drawing: a picture frame with its property
// table (the image enters the workbook's blip store, an equal picture shared),
// its cell anchor and the OBJ record of a picture.
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::engine {

class TEscherClientDataRecord;
class TImageProperties;
class TSheet;
class TWorkbookGlobals;

// Adds the picture (image type 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP; other kinds are converted to
// PNG, core error 47 when they cannot be) at the properties' anchor (0-based); the sheet gets a
// drawing when it has none. Returns the shape's ClientData record.
TEscherClientDataRecord* AddPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                                         std::int32_t imageType, const TImageProperties& properties,
                                         const std::u16string& name);

} // namespace sorvelin::engine
