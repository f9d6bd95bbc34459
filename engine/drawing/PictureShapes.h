#pragma once
// Picture shapes added to a sheet's drawing: a picture frame with its property
// table (the image enters the workbook's blip store, an equal picture shared),
// its cell anchor and the OBJ record of a picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/drawing/MsObj.h"

namespace sorvelin::engine {

struct TChildRect;
class TEscherClientDataRecord;
class TBaseImageProperties;
class TEscherContainerRecord;
class TImageProperties;
class TParsedTokenList;
class TSheet;
class TWorkbookGlobals;

// The OBJ flags an object's properties give (lock, print, published, disabled, default size; the
// automatic fill and line count only where the object's template takes them).
TMsObj::TObjectFlags ObjectFlagsOf(const TBaseImageProperties& properties);

// Adds the picture (image type 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP; other kinds and bitmaps of more than
// 24 bits are converted to PNG, InvalidImage when they cannot be; empty data shows the placeholder
// bitmap) at the properties' anchor (0-based); the sheet gets a drawing when it has none. A camera's
// orientation (TJpegOrientation, 0 none) turns and flips the frame. Inside the group container parent the
// picture lies at the rectangle in the group's box instead. With a linked range (a cell or area
// reference) the picture shows those cells. Returns the shape's ClientData record.
TEscherClientDataRecord* AddPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                                         std::int32_t imageType, const TImageProperties& properties,
                                         const std::u16string& name, std::int32_t orientation = 0,
                                         TEscherContainerRecord* parent = nullptr,
                                         const TChildRect* childRect = nullptr,
                                         const TParsedTokenList* linkedRange = nullptr);

// The same with the picture in bytes other pictures may show too (data empty, source the bytes): the
// first picture from them stores them, the others use that blip store entry without a copy. With
// convertPixels, a GIF or TIFF source is stored as it is and converted to PNG only where an xls or a
// caller needs it, decoding at most that many pixels.
TEscherClientDataRecord*
AddSharedPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                      const std::shared_ptr<const std::vector<std::uint8_t>>& source, std::int32_t imageType,
                      const TImageProperties& properties, const std::u16string& name, std::int32_t orientation = 0,
                      TEscherContainerRecord* parent = nullptr, const TChildRect* childRect = nullptr,
                      const TParsedTokenList* linkedRange = nullptr, std::uint64_t convertPixels = 0);

// What an ActiveX control or an OLE object holds beside its picture.
struct TEmbeddedObjectSettings {
    bool ActiveX = false;
    // The control's class name (ActiveX controls).
    std::u16string ClassName;
    // Program, link and flags (OLE objects); the link formula when the object is linked.
    TMsObj::TOleSettings Ole;
    std::unique_ptr<TParsedTokenList> LinkFormula;
    // The control's linked cell and list-fill range (ActiveX controls).
    std::unique_ptr<TParsedTokenList> LinkedCell, ListFillRange;
    std::shared_ptr<const TPartsAndRelationships> Parts;
};

// Adds an ActiveX control or an OLE object that shows as its picture (converted as AddPictureShape
// converts it) at the properties' anchor, or inside the group parent at the rectangle given. Returns
// the shape's ClientData record.
TEscherClientDataRecord*
AddEmbeddedObjectShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data, std::int32_t imageType,
                       const TImageProperties& properties, const std::u16string& name, TEmbeddedObjectSettings settings,
                       TEscherContainerRecord* parent = nullptr, const TChildRect* childRect = nullptr);

} // namespace sorvelin::engine
