// The pictures of a sheet drawing and the properties, anchors and ids of its
// objects, read and changed through the drawing.
#include <algorithm>

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/ImageProperties.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t BlipProperty = 0x0104;

// The shape container an object stands for: a group's own shape is its first child.
TEscherSpContainerRecord* ShapeOf(TEscherContainerRecord* object) {
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(object)) return shape;
    if (!object || object->Children().Count() == 0) return nullptr;
    return dynamic_cast<TEscherSpContainerRecord*>(object->Children().GetItem(0));
}

TEscherImageAnchorRecord* CellAnchorOf(TEscherContainerRecord* object) {
    TEscherSpContainerRecord* shape = ShapeOf(object);
    if (!shape) return nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(shape->Children().GetItem(i))) return anchor;
    return nullptr;
}

TMsObj* DataOf(TEscherContainerRecord* object) {
    TEscherSpContainerRecord* shape = ShapeOf(object);
    TEscherClientDataRecord* record = shape ? shape->ClientData() : nullptr;
    return record ? dynamic_cast<TMsObj*>(record->ClientData()) : nullptr;
}

} // namespace

TEscherContainerRecord* TDrawing::TopLevelObject(std::int32_t index) const {
    if (index < 0 || index >= ObjectCount()) RaiseAdapterError(58, {u""});
    TEscherRecord* shape = TopLevelShape(index);
    return shape && shape->IsContainer() ? static_cast<TEscherContainerRecord*>(shape) : nullptr;
}

TMsObj* TDrawing::ObjectData(std::int32_t index, const std::u16string& objectPath) const {
    return DataOf(FindObject(index, objectPath));
}

std::int32_t TDrawing::ObjectType(std::int32_t index) const {
    const TMsObj* data = DataOf(TopLevelObject(index));
    return data ? data->GetObjectType() : -1;
}

std::int32_t TDrawing::FindObjectByName(const std::u16string& name) const {
    const std::u16string wanted = ToUpperInv(name);
    for (std::int32_t i = 0; i < ObjectCount(); ++i) {
        const TEscherSpContainerRecord* shape = ShapeOf(TopLevelObject(i));
        if (shape && shape->Opt() && ToUpperInv(shape->Opt()->GetName()) == wanted) return i;
    }
    return -1;
}

TXlsImgType TDrawing::GetImage(std::int32_t index, const std::u16string& objectPath,
                               std::vector<std::uint8_t>& out) const {
    const TEscherSpContainerRecord* shape = ShapeOf(FindObject(index, objectPath));
    const TEscherOPTRecord* options = shape ? shape->Opt() : nullptr;
    if (!options || !options->HasBlips()) return TXlsImgType::Unknown;
    const std::int32_t position = options->GetBlipIndex();
    TEscherBStoreRecord* store = FDrawingGroup ? FDrawingGroup->GroupCache()->BStore() : nullptr;
    if (position < 1 || !store || position > store->Count()) return TXlsImgType::Unknown;
    return static_cast<TXlsImgType>(SaveBlipToStream(*store->GetEntry(position - 1), out));
}

void TDrawing::SetImage(std::int32_t index, const std::u16string& objectPath, std::vector<std::uint8_t> data,
                        TXlsImgType imageType) {
    TEscherSpContainerRecord* shape = ShapeOf(FindObject(index, objectPath));
    TEscherOPTRecord* options = shape ? shape->Opt() : nullptr;
    if (!options) RaiseAdapterError(20);
    if (data.empty()) {
        options->Remove(BlipProperty);
        return;
    }
    ImageUtils::PrepareImageForStore(data, imageType, true);
    options->SetBlipData(BlipProperty, data);
}

std::shared_ptr<TImageProperties> TDrawing::GetImageProperties(std::int32_t index) const {
    TEscherContainerRecord* object = TopLevelObject(index);
    auto result = std::make_shared<TImageProperties>();
    if (const TEscherImageAnchorRecord* anchor = CellAnchorOf(object)) result->SetAnchor(anchor->GetAnchor());
    const TEscherSpContainerRecord* shape = ShapeOf(object);
    if (const TEscherOPTRecord* options = shape ? shape->Opt() : nullptr) {
        result->FileName = options->GetPictureName();
        result->ShapeName = options->GetName();
        result->AltText = options->GetString(0x0381);
        if (result->AltText.empty()) result->AltText = result->FileName;
        result->SetCropArea(options->GetCrop());
        result->TransparentColor = options->GetTransparentColor();
        result->Contrast = options->GetContrast();
        result->Brightness = options->GetBrightness();
        result->Gamma = options->GetGamma();
        result->Grayscale = options->GetGrayscale();
        result->BiLevel = options->GetBiLevel();
        result->PreferRelativeResize = options->GetPreferRelativeResize();
        result->LockAspectRatio = options->GetLockAspectRatio();
    }
    if (const TMsObj* data = DataOf(object)) {
        result->Lock = data->GetLocked();
        result->Print = data->GetPrint();
        result->Published = data->GetPublished();
        result->Disabled = data->GetDisabled();
        result->DefaultSize = data->GetDefaultSize();
        result->AutoFill = data->GetAutoFill();
        result->AutoLine = data->GetAutoLine();
        result->AutoPict = data->GetAutoPict();
    }
    return result;
}

void TDrawing::SetImageProperties(std::int32_t index, const TImageProperties& properties) {
    TEscherContainerRecord* object = TopLevelObject(index);
    if (TEscherImageAnchorRecord* anchor = CellAnchorOf(object)) anchor->SetAnchor(properties.GetAnchor(), FSheet);
    TEscherSpContainerRecord* shape = ShapeOf(object);
    if (TEscherOPTRecord* options = shape ? shape->Opt() : nullptr) {
        options->SetName(properties.ShapeName);
        if (properties.AltText.empty())
            options->Remove(0x0381);
        else
            options->SetString(0x0381, properties.AltText);
    }
}

TClientAnchor TDrawing::GetObjectAnchor(std::int32_t index, const std::u16string& objectPath) const {
    const TEscherImageAnchorRecord* anchor = CellAnchorOf(FindObject(index, objectPath));
    return anchor ? anchor->GetAnchor() : TClientAnchor::CreateInvalid();
}

void TDrawing::SetObjectAnchor(std::int32_t index, const std::u16string& objectPath, const TClientAnchor& anchor) {
    TEscherImageAnchorRecord* record = CellAnchorOf(FindObject(index, objectPath));
    // Objects inside a group are placed by the group's child anchors, not on the sheet.
    if (!record) return;
    record->SetAnchor(anchor, FSheet);
}

THeaderOrFooterAnchor TDrawing::GetHeaderImageSize(std::int32_t index) const {
    const TEscherSpContainerRecord* shape = ShapeOf(TopLevelObject(index));
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<const TEscherHeaderAnchorRecord*>(shape->Children().GetItem(i)))
            return anchor->GetAnchor();
    return THeaderOrFooterAnchor();
}

void TDrawing::SetHeaderImageSize(std::int32_t index, const THeaderOrFooterAnchor& size) {
    const TEscherSpContainerRecord* shape = ShapeOf(TopLevelObject(index));
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherHeaderAnchorRecord*>(shape->Children().GetItem(i))) {
            anchor->SetAnchor(size);
            return;
        }
}

std::int64_t TDrawing::GetObjectShapeId(std::int32_t index, const std::u16string& objectPath) const {
    const TEscherSpContainerRecord* shape = ShapeOf(FindObject(index, objectPath));
    return shape && shape->Sp() ? shape->Sp()->GetShapeId() : -1;
}

} // namespace sorvelin::engine
