#include "engine/drawing/PictureShapes.h"

#include <algorithm>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/ImageProperties.h"
#include "engine/drawing/ImageUtils.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t PictureFrameShapeType = 75;

} // namespace

TEscherClientDataRecord* AddPictureShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                                         std::int32_t imageType, const TImageProperties& properties,
                                         const std::u16string& name) {
    auto type = static_cast<TXlsImgType>(imageType);
    ImageUtils::PrepareImageForStore(data, type, true);
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    TEscherDwgGroupCache* groupCache = drawing.DrawingGroup()->GroupCache();
    TEscherContainerRecord* patriarch = cache->Patriarch;
    if (!patriarch || !cache->Dg || cache->Dg->Data().size() < 8) RaiseAdapterError(20);
    const std::int64_t shapeId = cache->Dg->NewShapeId();

    auto shape = NewShapeContainer(EscherSpContainerType, patriarch, cache, groupCache);
    TEscherContainerRecord* box = shape.get();
    box->Children().Add(TEscherSpRecord::CreateNew((PictureFrameShapeType << 4) | 2, false, true, true, false, false,
                                                   false, box, cache, groupCache, shapeId));
    box->Children().Add(TEscherOPTRecord::CreateForPicture(data, static_cast<std::int32_t>(type), &properties, box,
                                                           groupCache, cache, name));
    box->Children().Add(TEscherImageAnchorRecord::CreateFromAnchor(properties.GetAnchor(), cache, groupCache, false,
                                                                   false, &sheet, box));
    auto clientData = std::make_unique<TEscherClientDataRecord>(MakeEscherHeader(0, 0xF011, 0), box, cache, groupCache);
    clientData->SetLoadedAll();
    TMsObj::TObjectFlags flags;
    flags.Locked = properties.Lock;
    flags.Print = properties.Print;
    flags.Published = properties.Published;
    flags.Disabled = properties.Disabled;
    flags.DefaultSize = properties.DefaultSize;
    std::int32_t counter = cache->MaxObjectId;
    clientData->AssignClientData(TMsObj::CreatePicture(counter, &flags), false);
    cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
    TEscherClientDataRecord* result = clientData.get();
    box->Children().Add(std::move(clientData));
    patriarch->Children().Add(std::move(shape));
    return result;
}

} // namespace sorvelin::engine
