// The pictures of a shape's property table: images entering the workbook's
// blip store (an equal picture is stored once and counted per use), the
// property sets of picture shapes, and the picture settings (crop, colour
// adjustments, grey and black-and-white rendering).
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

namespace {

using TEntries = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

// The blip entry carries id | 0x4000; its value is filled in with the stored position.
const TEntries PictureEntries = {{0x4104, 0}, {0x01BF, 0x00010000}, {0x03BF, 0x00080000}};
const TEntries ActiveXEntries = {{0x00BF, 0x00080008}, {0x4104, 0},          {0x010B, 1},
                                 {0x0181, 0x08000009}, {0x0183, 0x08000009}, {0x01FF, 0x00080000}};
const TEntries OleObjectEntries = {{0x00BF, 0x00080008}, {0x4104, 0},          {0x010B, 1},
                                   {0x0181, 0x08000041}, {0x0183, 0x08000041}, {0x01FF, 0x00080008},
                                   {0x01C0, 0x08000040}, {0x033F, 0x00100010}};

// A null group cache and a group cache without a store end in the same error. CreatePictureShape
// relies on this: after the call it reads groupCache without checking it again.
TEscherBStoreRecord* StoreOf(TEscherDwgGroupCache* groupCache) {
    TEscherBStoreRecord* store = groupCache ? groupCache->BStore() : nullptr;
    // Pictures live in the workbook's blip store; a drawing without one is an internal fault.
    if (!store) Raise(TEngineError::InternalError);
    return store;
}

// Shared path of the three CreateFor methods, which differ only in their template. The picture
// enters the store first, because the template's blip entry needs its position; the property table
// is then built from the completed entries, and the name and picture settings are applied last.
std::unique_ptr<TEscherOPTRecord> CreatePictureShape(const TEntries& templateEntries,
                                                     const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                                     const TImageProperties* properties, TEscherContainerRecord* parent,
                                                     TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                     const std::u16string& name) {
    TEscherBStoreRecord* store = StoreOf(groupCache);
    const std::shared_ptr<const void>& source = groupCache->PictureSource;
    // With a source set, the entry already noted for it is reused and data and imageType are not
    // looked at. Without a source the entry is made from data.
    TEscherBSERecord* const found = source ? store->FindSourceEntry(source) : nullptr;
    TEscherBSERef entry =
        found ? TEscherBSERef(found) : store->AddEntry(CreateBlipStoreEntry(data, imageType, groupCache, dwgCache));
    if (!found) store->NoteSourceEntry(source, entry.Get());
    // AddEntry can hand back an entry that an equal picture made earlier, so a pixel count already
    // set there is kept and only a 0 is filled in.
    if (!found && groupCache->PictureConvertPixels > 0 && entry->GetConvertPixels() == 0)
        entry->SetConvertPixels(groupCache->PictureConvertPixels);
    TEntries entries = templateEntries;
    // Positions count from 1: the entry at index 2 is written as 3. This has to follow AddEntry,
    // since a new picture has no position before it.
    for (auto& [id, value] : entries)
        if (id == 0x4104) value = static_cast<std::uint32_t>(store->Children().IndexOf(entry.Get()) + 1);
    // The picture property read from the entries takes over this holder.
    (void)entry.Detach();
    auto record = TEscherOPTRecord::CreateFromEntries(entries, groupCache, dwgCache, parent);
    record->ApplyImageProperties(properties, name);
    return record;
}

} // namespace

// The returned holder stands for one use of the picture, so the caller must pass it on or keep it.
// PictureSource is not consulted here, unlike in CreatePictureShape.
TEscherBSERef TEscherOPTRecord::AddBlip(const std::vector<std::uint8_t>& data, std::int32_t imageType) {
    TEscherBStoreRecord* store = StoreOf(FDwgGroupCache);
    return store->AddEntry(CreateBlipStoreEntry(data, imageType, FDwgGroupCache, FDwgCache));
}

void TEscherOPTRecord::SetBlipData(std::int32_t id, const std::vector<std::uint8_t>& data) {
    // The new picture is added before the old value goes. If both are the same picture, its entry
    // stays in use throughout and is not dropped and added again; if adding fails, the old value
    // is still in place.
    TEscherBSERef entry = AddBlip(data, static_cast<std::int32_t>(ImageUtils::DetectImageType(data)));
    // A value the property held gives way, with the holder it had: a picture no other shape
    // shows leaves the store, and the entries after it move up.
    Remove(id);
    FValues[id] = TEscherSubRecordValue::BSE(std::move(entry));
    FBlipIds.push_back(id);
    SetHeaderCounts();
}

std::unique_ptr<TEscherOPTRecord>
TEscherOPTRecord::CreateForPicture(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                   const TImageProperties* properties, TEscherContainerRecord* parent,
                                   TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                   const std::u16string& name) {
    return CreatePictureShape(PictureEntries, data, imageType, properties, parent, groupCache, dwgCache, name);
}

std::unique_ptr<TEscherOPTRecord>
TEscherOPTRecord::CreateForActiveX(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                   const TImageProperties* properties, TEscherContainerRecord* parent,
                                   TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                   const std::u16string& name) {
    return CreatePictureShape(ActiveXEntries, data, imageType, properties, parent, groupCache, dwgCache, name);
}

std::unique_ptr<TEscherOPTRecord>
TEscherOPTRecord::CreateForOleObject(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                     const TImageProperties* properties, TEscherContainerRecord* parent,
                                     TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                     const std::u16string& name) {
    return CreatePictureShape(OleObjectEntries, data, imageType, properties, parent, groupCache, dwgCache, name);
}

void TEscherOPTRecord::ApplyImageProperties(const TImageProperties* properties, const std::u16string& name) {
    FPictureDefaults = true;
    if (!properties) {
        SetName(name);
        return;
    }
    SetPictureName(properties->FileName);
    SetName(name);
    SetTransparentColor(properties->TransparentColor);
    SetBrightness(properties->Brightness);
    SetContrast(properties->Contrast);
    SetGamma(properties->Gamma);
    // Each of the four flags is acted on for one value only: false for these two, true for the two
    // below. The other value leaves the table as the template set it.
    if (!properties->PreferRelativeResize) SetPreferRelativeResize(false);
    if (!properties->LockAspectRatio) SetLockAspectRatio(false);
    if (properties->BiLevel) SetBiLevel(true);
    if (properties->Grayscale) SetGrayscale(true);
    SetCrop(properties->GetCropArea());
}

TCropArea TEscherOPTRecord::GetCrop() const {
    return TCropArea::Create(GetInt(0x0100, 0), GetInt(0x0101, 0), GetInt(0x0102, 0), GetInt(0x0103, 0));
}

void TEscherOPTRecord::SetCrop(const TCropArea& crop) {
    // An empty crop takes the four properties out instead of storing zeros. GetCrop reads a
    // missing side as 0, so both forms look the same to it.
    if (crop.IsNull()) {
        RemoveRange(0x0100, 0x0103);
        return;
    }
    // Each side is set even when it is 0, so a side cropped earlier does not keep its old value.
    SetInt(0x0100, crop.CropFromTop, 0);
    SetInt(0x0101, crop.CropFromBottom, 0);
    SetInt(0x0102, crop.CropFromLeft, 0);
    SetInt(0x0103, crop.CropFromRight, 0);
}

// 0x40004 is bit 2 together with bit 18, sixteen places higher. Switching on passes these two
// bits; switching off passes the complement, 0xFFFBFFFB, in which only these two are zero.
void TEscherOPTRecord::SetGrayscale(bool value) {
    if (value)
        SetBits(0x013F, 0x40004, true, false);
    else
        SetBits(0x013F, ~0x40004u, false, true);
}

// Same scheme as SetGrayscale with bits 1 and 17, whose complement is 0xFFFDFFFD. Both settings
// share property 0x013F, but their bit pairs do not overlap.
void TEscherOPTRecord::SetBiLevel(bool value) {
    if (value)
        SetBits(0x013F, 0x20002, true, false);
    else
        SetBits(0x013F, ~0x20002u, false, true);
}

} // namespace sorvelin::engine
