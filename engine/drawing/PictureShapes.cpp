#include "engine/drawing/PictureShapes.h"

#include <algorithm>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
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

void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::unique_ptr<TEscherContainerRecord> NewContainer(std::int32_t type, TEscherContainerRecord* parent,
                                                     TEscherDwgCache* cache, TEscherDwgGroupCache* groupCache) {
    std::unique_ptr<TEscherContainerRecord> container;
    if (type == EscherSpContainerType)
        container =
            std::make_unique<TEscherSpContainerRecord>(MakeEscherHeader(0xF, type, 0), parent, cache, groupCache);
    else
        container = std::make_unique<TEscherContainerRecord>(MakeEscherHeader(0xF, type, 0), parent, cache, groupCache);
    container->SetLoadedAll();
    return container;
}

TEscherDataRecord* FindDg(const TDrawing& drawing) {
    const TEscherRecordList& children = drawing.DgContainer()->Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (children.GetItem(i)->GetRecType() == 0xF008) return dynamic_cast<TEscherDataRecord*>(children.GetItem(i));
    return nullptr;
}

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
    TEscherDataRecord* dg = FindDg(drawing);
    if (!patriarch || !dg || dg->Data().size() < 8) RaiseAdapterError(20);

    const std::int64_t shapeId =
        drawing.DrawingGroup()->GetDgg()->NewShapeId(dg->Instance(), BytesToUInt32(dg->Data(), 4));
    PutLe(dg->Data(), 0, BytesToUInt32(dg->Data(), 0) + 1);
    PutLe(dg->Data(), 4, static_cast<std::uint32_t>(shapeId));

    auto shape = NewContainer(EscherSpContainerType, patriarch, cache, groupCache);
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
