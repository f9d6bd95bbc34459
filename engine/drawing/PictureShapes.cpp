/*
 * Adds shapes that show a picture to a sheet's drawing: plain or linked pictures, OLE objects and
 * ActiveX controls. The public functions choose a shape type, an option record factory and a maker
 * for the OBJ data, and AddPictureHost does the common work. It readies the image bytes, makes the
 * object with the next object id and lets AddShapeRecords build the records, which calls back for
 * the options. The drawing's highest object id is shared by its shapes, and the group cache names
 * the shared picture source only while one option record is being made.
 */
#include "engine/drawing/PictureShapes.h"

#include <algorithm>
#include <functional>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t PictureShapesPictureFrameShapeType = 75;
constexpr std::int32_t PictureShapesHostControlShapeType = 201;
// Toggled with exclusive or in AddSharedPictureShape, so it must remain a single bit.
constexpr std::uint32_t PictureShapesFlipHFlag = 0x040;

} // namespace

// Returns a separate copy, so the flags given to the object maker do not depend on the properties
// staying alive.
TMsObj::TObjectFlags ObjectFlagsOf(const TBaseImageProperties& properties) {
    TMsObj::TObjectFlags flags;
    flags.Locked = properties.Lock;
    flags.DefaultSize = properties.DefaultSize;
    flags.Published = properties.Published;
    flags.Print = properties.Print;
    flags.Disabled = properties.Disabled;
    flags.AutoFill = properties.AutoFill;
    flags.AutoLine = properties.AutoLine;
    return flags;
}

namespace {

using TOptionsFactory = std::unique_ptr<TEscherOPTRecord> (*)(const std::vector<std::uint8_t>&, std::int32_t,
                                                              const TImageProperties*, TEscherContainerRecord*,
                                                              TEscherDwgGroupCache*, TEscherDwgCache*,
                                                              const std::u16string&);

// A shape that shows a picture (the placeholder bitmap without data), with the option record the
// factory makes and the OBJ client data the maker builds with the drawing's next object id.
// With shared bytes (source) the data is taken from them, and only when the blip store holds no
// entry made from them yet.
TNewShape AddPictureHost(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                         std::int32_t imageType, const TImageProperties& properties, const std::u16string& name,
                         std::int32_t shapeType, TOptionsFactory options,
                         const std::function<std::unique_ptr<TMsObj>(std::int32_t&, const TMsObj::TObjectFlags*)>& make,
                         TEscherContainerRecord* parent, const TChildRect* childRect,
                         const std::shared_ptr<const std::vector<std::uint8_t>>& source = nullptr,
                         std::uint64_t convertPixels = 0) {
    // An empty source counts as no source, and the bytes in data are then used instead.
    const bool shared = source && !source->empty();
    // Only a GIF or TIFF waits for its conversion.
    if (imageType != static_cast<std::int32_t>(TXlsImgType::Gif) &&
        imageType != static_cast<std::int32_t>(TXlsImgType::Tiff))
        convertPixels = 0;
    // The type is changed together with the bytes, because the caller's type would no longer
    // describe what is stored.
    if (data.empty() && !shared) {
        data = PlaceholderBitmap();
        imageType = static_cast<std::int32_t>(TXlsImgType::Bmp);
    }
    auto type = static_cast<TXlsImgType>(imageType);
    // Shared bytes are not prepared here. That waits for the callback below, where the blip store
    // can tell whether they are needed, so a picture used many times is not copied and prepared
    // each time.
    if (!shared) ImageUtils::PrepareImageForStore(data, type, true);
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    const TMsObj::TObjectFlags flags = ObjectFlagsOf(properties);
    // The maker advances a local copy of the counter. Taking the maximum afterwards means the
    // drawing's highest id never drops: with 7 stored, a counter coming back as 8 gives 8, and one
    // coming back as 5 leaves 7.
    std::int32_t counter = cache->MaxObjectId;
    std::unique_ptr<TMsObj> object = make(counter, &flags);
    cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
    // Kept in a local because its address is passed on below. It is used only for a shape at the
    // top level; inside a parent the anchor is null and childRect gives the place.
    const TClientAnchor anchor = properties.GetAnchor();
    return AddShapeRecords(
        drawing, &sheet, parent, shapeType, false, false,
        [&](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
            // The lambda reads data, type and properties by reference, so AddShapeRecords has to
            // call it before returning. Without a shared source the bytes are already prepared and
            // go straight to the factory.
            if (!shared || !groupCache)
                return options(data, static_cast<std::int32_t>(type), &properties, container, groupCache, dwgCache,
                               name);
            TEscherBStoreRecord* store = groupCache->BStore();
            // When the store already has an entry for this source, the bytes are not copied, and
            // the source named below identifies the picture.
            if (!store || !store->FindSourceEntry(source)) {
                data = *source;
                // A picture waiting for conversion is passed on as it came. A GIF with
                // convertPixels 5000 keeps that value and skips this step; any type other than GIF
                // or TIFF had it set to 0 above and is prepared now.
                if (convertPixels == 0) ImageUtils::PrepareImageForStore(data, type, true);
            }
            // Only for this picture: the source is no longer named once it is stored.
            struct TSourceScope {
                // The destructor clears both fields on return and also when the factory throws.
                // Otherwise the next picture added through this group cache would be taken for
                // this source.
                TEscherDwgGroupCache* Cache;
                ~TSourceScope() {
                    Cache->PictureSource.reset();
                    Cache->PictureConvertPixels = 0;
                }
            } scope{groupCache};
            groupCache->PictureSource = source;
            groupCache->PictureConvertPixels = convertPixels;
            return options(data, static_cast<std::int32_t>(type), &properties, container, groupCache, dwgCache, name);
        },
        parent ? nullptr : &anchor, nullptr, std::move(object), childRect);
}

} // namespace

// The form for bytes that belong to this picture alone. The null source makes AddPictureHost
// prepare data at once, or use the placeholder when data is empty.
TEscherClientDataRecord* AddPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                                         std::int32_t imageType, const TImageProperties& properties,
                                         const std::u16string& name, std::int32_t orientation,
                                         TEscherContainerRecord* parent, const TChildRect* childRect,
                                         const TParsedTokenList* linkedRange) {
    return AddSharedPictureShape(sheet, globals, std::move(data), nullptr, imageType, properties, name, orientation,
                                 parent, childRect, linkedRange);
}

// With a source that is not empty, its bytes take precedence over data. The shape is built
// unrotated first, and orientation is then applied to the finished records.
TEscherClientDataRecord* AddSharedPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                                               const std::shared_ptr<const std::vector<std::uint8_t>>& source,
                                               std::int32_t imageType, const TImageProperties& properties,
                                               const std::u16string& name, std::int32_t orientation,
                                               TEscherContainerRecord* parent, const TChildRect* childRect,
                                               const TParsedTokenList* linkedRange, std::uint64_t convertPixels) {
    const TNewShape shape = AddPictureHost(
        sheet, globals, std::move(data), imageType, properties, name, PictureShapesPictureFrameShapeType,
        &TEscherOPTRecord::CreateForPicture,
        [&](std::int32_t& counter, const TMsObj::TObjectFlags* flags) {
            // The caller keeps its token list, so the object gets a clone of its own. The presence
            // of a range alone decides between a linked and a plain picture.
            return linkedRange ? TMsObj::CreateLinkedPicture(counter, flags, linkedRange->Clone(false, nullptr))
                               : TMsObj::CreatePicture(counter, flags);
        },
        parent, childRect, source, convertPixels);
    // Orientation 0 leaves the option and shape records exactly as AddPictureHost made them.
    if (orientation != 0) {
        std::int32_t rotation = 0;
        bool flipH = false, flipV = false;
        OrientationToFrame(orientation, rotation, flipH, flipV);
        auto* container = static_cast<TEscherSpContainerRecord*>(shape.Container);
        // The option record and the shape record are looked up separately, and either may be
        // missing; the other is still updated.
        if (TEscherOPTRecord* options = container->Opt()) options->SetFixed(0x0004, 0.0, rotation);
        // The flip bits are toggled, not set: a horizontal flip on a shape that already has 0x040
        // clears it, and one without it gains it. Other flags are unchanged.
        if (TEscherSpRecord* sp = container->Sp())
            sp->SetFlags(sp->GetFlags() ^
                         ((flipH ? PictureShapesFlipHFlag : 0u) | (flipV ? TEscherSpRecord::FlipVFlag : 0u)));
    }
    return shape.ClientData;
}

// The ActiveX setting picks both the option factory and the object maker, and the two must agree
// for the records to describe the same kind of object. No shared source is passed, so the preview
// image is prepared at once, or replaced by the placeholder when there is none.
TEscherClientDataRecord* AddEmbeddedObjectShape(TSheet& sheet, TWorkbookGlobals& globals,
                                                std::vector<std::uint8_t> data, std::int32_t imageType,
                                                const TImageProperties& properties, const std::u16string& name,
                                                TEmbeddedObjectSettings settings, TEscherContainerRecord* parent,
                                                const TChildRect* childRect) {
    return AddPictureHost(
               sheet, globals, std::move(data), imageType, properties, name, PictureShapesHostControlShapeType,
               settings.ActiveX ? &TEscherOPTRecord::CreateForActiveX : &TEscherOPTRecord::CreateForOleObject,
               [&](std::int32_t& counter, const TMsObj::TObjectFlags* flags) {
                   // Formulas and parts are moved out of settings, which is why settings is taken
                   // by value and why this maker can run only once per shape. The class name and
                   // cell formulas serve just the control branch, and the Ole settings and link
                   // formula just the other.
                   return settings.ActiveX
                              ? TMsObj::CreateActiveX(counter, flags, settings.ClassName,
                                                      std::move(settings.LinkedCell), std::move(settings.ListFillRange),
                                                      std::move(settings.Parts))
                              : TMsObj::CreateOleObject(counter, flags, settings.Ole, std::move(settings.LinkFormula),
                                                        std::move(settings.Parts));
               },
               parent, childRect)
        .ClientData;
}

} // namespace sorvelin::engine
