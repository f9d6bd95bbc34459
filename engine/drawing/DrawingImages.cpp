// The pictures of a sheet drawing and the properties, anchors and ids of its
// objects, read and changed through the drawing.
#include <algorithm>
#include <cmath>
#include <vector>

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
#include "engine/drawing/MsObj.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// The option property under which SetImage stores an object's picture, or which it removes to
// leave the object without one.
constexpr std::int32_t BlipProperty = 0x0104;

// The shape container an object stands for: a group's own shape is its first child.
TEscherSpContainerRecord* ShapeOf(TEscherContainerRecord* object) {
    // A null object passes through the cast as null and is caught by the next test, so callers may
    // hand on a failed lookup unchecked.
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(object)) return shape;
    if (!object || object->Children().Count() == 0) return nullptr;
    return dynamic_cast<TEscherSpContainerRecord*>(object->Children().GetItem(0));
}

// Gives the first cell anchor among the shape's children, or null. For a group this is the anchor
// of its own shape, which places the whole group on the sheet.
TEscherImageAnchorRecord* CellAnchorOf(TEscherContainerRecord* object) {
    TEscherSpContainerRecord* shape = ShapeOf(object);
    if (!shape) return nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(shape->Children().GetItem(i))) return anchor;
    return nullptr;
}

// Null at any step (no shape, no client data record, or client data of another class) gives null,
// so callers need a single test.
TMsObj* DataOf(TEscherContainerRecord* object) {
    TEscherSpContainerRecord* shape = ShapeOf(object);
    TEscherClientDataRecord* record = shape ? shape->ClientData() : nullptr;
    return record ? dynamic_cast<TMsObj*>(record->ClientData()) : nullptr;
}

} // namespace

// An index out of range raises, while a top-level record that is no container gives null; callers
// have to handle both outcomes.
TEscherContainerRecord* TDrawing::TopLevelObject(std::int32_t index) const {
    if (index < 0 || index >= ObjectCount()) Raise(TEngineError::ObjectPathNotFound, {u""});
    TEscherRecord* shape = TopLevelShape(index);
    return shape && shape->IsContainer() ? static_cast<TEscherContainerRecord*>(shape) : nullptr;
}

TMsObj* TDrawing::ObjectData(std::int32_t index, const std::u16string& objectPath) const {
    return DataOf(FindObject(index, objectPath));
}

std::int32_t TDrawing::ObjectType(std::int32_t index) const {
    const TMsObj* data = DataOf(TopLevelObject(index));
    // -1 stands for an object without OBJ data.
    return data ? data->GetObjectType() : -1;
}

// Compares upper-cased names, so case does not matter, and looks at top-level objects without
// entering groups. Of several equal names the lowest index wins, unlike an "@name" path in
// FindObject, which refuses a name that is shared.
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
    // Blip positions are 1-based and 0 or less means no picture. With 3 entries in the store,
    // position 3 is the last valid one and reads entry 2; position 4 gives Unknown. On these early
    // returns the output vector is left as it was.
    if (position < 1 || !store || position > store->Count()) return TXlsImgType::Unknown;
    return static_cast<TXlsImgType>(SaveBlipToStream(*store->GetEntry(position - 1), out));
}

// The bytes are taken by value, so preparing them for the store leaves the caller's copy alone. An
// object without an option record raises, since there is nowhere to keep the picture.
void TDrawing::SetImage(std::int32_t index, const std::u16string& objectPath, std::vector<std::uint8_t> data,
                        TXlsImgType imageType) {
    TEscherSpContainerRecord* shape = ShapeOf(FindObject(index, objectPath));
    TEscherOPTRecord* options = shape ? shape->Opt() : nullptr;
    if (!options) Raise(TEngineError::EscherLoadError);
    // Empty data means remove the picture. It returns here so that the image preparation does not
    // run on an empty buffer.
    if (data.empty()) {
        options->Remove(BlipProperty);
        return;
    }
    ImageUtils::PrepareImageForStore(data, imageType, true);
    options->SetBlipData(BlipProperty, data);
}

// Collects from three independent sources: the cell anchor, the option record and the OBJ data.
// Whichever is missing leaves its fields at the defaults of TImageProperties, so the result is not
// null even for a bare object.
std::shared_ptr<TImageProperties> TDrawing::GetImageProperties(std::int32_t index) const {
    TEscherContainerRecord* object = TopLevelObject(index);
    auto result = std::make_shared<TImageProperties>();
    if (const TEscherImageAnchorRecord* anchor = CellAnchorOf(object)) result->SetAnchor(anchor->GetAnchor());
    const TEscherSpContainerRecord* shape = ShapeOf(object);
    if (const TEscherOPTRecord* options = shape ? shape->Opt() : nullptr) {
        result->FileName = options->GetPictureName();
        result->ShapeName = options->GetName();
        result->AltText = options->GetString(0x0381);
        // The file name stands in for a missing alternative text. Properties read here and passed
        // back to SetImageProperties therefore store that name as the alternative text itself.
        if (result->AltText.empty()) result->AltText = result->FileName;
        result->Title = options->GetTitle();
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

// Writes to the records the object already has and creates none: without an anchor, option record
// or OBJ data, that part of the properties is dropped silently.
void TDrawing::SetImageProperties(std::int32_t index, const TImageProperties& properties) {
    TEscherContainerRecord* object = TopLevelObject(index);
    if (TEscherImageAnchorRecord* anchor = CellAnchorOf(object)) anchor->SetAnchor(properties.GetAnchor(), FSheet);
    TEscherSpContainerRecord* shape = ShapeOf(object);
    if (TEscherOPTRecord* options = shape ? shape->Opt() : nullptr) {
        options->SetName(properties.ShapeName);
        // An empty text removes the property instead of storing an empty string, so
        // GetImageProperties falls back to the file name again.
        if (properties.AltText.empty())
            options->Remove(0x0381);
        else
            options->SetString(0x0381, properties.AltText);
        options->SetTitle(properties.Title);
        options->SetPictureName(properties.FileName);
        options->SetCrop(properties.GetCropArea());
        options->SetTransparentColor(properties.TransparentColor);
        options->SetBrightness(properties.Brightness);
        options->SetContrast(properties.Contrast);
        options->SetGamma(properties.Gamma);
        options->SetGrayscale(properties.Grayscale);
        options->SetBiLevel(properties.BiLevel);
        options->SetPreferRelativeResize(properties.PreferRelativeResize);
        options->SetLockAspectRatio(properties.LockAspectRatio);
    }
    if (TMsObj* data = DataOf(object)) {
        // 0x609D is the sum of the seven bits set below. They are cleared first so that a false
        // property really turns its bit off, and the other bits pass through. With flags 0x0111
        // and Lock as the one true property, the mask leaves 0x0100 and the result is 0x0101. A
        // flag added below has to join the mask too.
        std::int32_t flags = data->GetFlags() & ~0x609D;
        if (properties.Lock) flags |= 0x0001;
        if (properties.DefaultSize) flags |= 0x0004;
        if (properties.Published) flags |= 0x0008;
        if (properties.Print) flags |= 0x0010;
        if (properties.Disabled) flags |= 0x0080;
        if (properties.AutoFill) flags |= 0x2000;
        if (properties.AutoLine) flags |= 0x4000;
        data->SetFlags(flags);
    }
}

// Gives an invalid anchor for an object without a cell anchor, such as a member of a group;
// GetObjectAbsoluteAnchor works out a position for those.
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

namespace {

// The first child record of the wanted type. A null shape ends the loop before it starts and gives
// null, so the result of ShapeOf can be passed straight in.
template <typename T> T* ChildRecord(TEscherContainerRecord* shape) {
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* record = dynamic_cast<T*>(shape->Children().GetItem(i))) return record;
    return nullptr;
}

// Where an object sits among the groups that hold it: the outermost object (which carries the cell anchor) and,
// from the outermost level inwards, the object's edges at each level as fractions of the box of the group
// around it (a level without child anchor or group box fills the group).
struct TNesting {
    TEscherContainerRecord* Top = nullptr;
    // Outermost level first, as Narrow expects. Empty when the object itself lies on the top
    // level.
    std::vector<TChildAnchor> Levels;
    TEscherChildAnchorRecord* Place = nullptr; // the object's own child anchor
    TEscherSpgrRecord* Box = nullptr;          // the box of the group around the object
};

// Climbs from the object to the patriarch, adding one level for each group passed on the way. A
// null object gives an empty nesting with a null Top.
TNesting NestingOf(TEscherContainerRecord* object, const TEscherContainerRecord* patriarch) {
    TNesting nesting;
    for (TEscherContainerRecord* current = object; current;) {
        TEscherContainerRecord* parent = current->GetParent();
        if (!parent || parent == patriarch) {
            nesting.Top = current;
            break;
        }
        // A group's own shape stands for the group.
        if (!dynamic_cast<TEscherSpContainerRecord*>(parent) && parent->Children().GetItem(0) == current) {
            // Moves up without adding a level; otherwise the group's own shape would count as a
            // member and the group would be narrowed twice.
            current = parent;
            continue;
        }
        auto* place = ChildRecord<TEscherChildAnchorRecord>(ShapeOf(current));
        auto* box = ChildRecord<TEscherSpgrRecord>(ShapeOf(parent));
        // Levels is still empty just at the innermost group, so Place and Box belong to the object
        // itself and later rounds leave them alone.
        if (nesting.Levels.empty()) {
            nesting.Place = place;
            nesting.Box = box;
        }
        TChildAnchor level = TChildAnchor::Create(0, 0, 1, 1);
        if (place && box) {
            // Bounds come as left, top, right, bottom in the group's own units. With a box of 0,
            // 0, 1000, 500 and a place of 250, 100, 750, 300 the level becomes 0.25, 0.2, 0.75,
            // 0.6. A box without width or height would divide by zero, so it keeps the full 0 to 1
            // level.
            const std::vector<std::int64_t> b = box->GetBounds(), c = place->GetBounds();
            const double w = double(b[2] - b[0]), h = double(b[3] - b[1]);
            if (w != 0 && h != 0)
                level =
                    TChildAnchor::Create((c[0] - b[0]) / w, (c[1] - b[1]) / h, (c[2] - b[0]) / w, (c[3] - b[1]) / h);
        }
        // The climb runs from the inside out, so each level goes in front of the ones already
        // found.
        nesting.Levels.insert(nesting.Levels.begin(), level);
        current = parent;
    }
    return nesting;
}

// The box the levels give inside the anchor: offsets from its top-left corner and size, in pixels.
void Narrow(const std::vector<TChildAnchor>& levels, std::size_t count, double& y, double& x, double& height,
            double& width) {
    for (std::size_t i = 0; i < count && i < levels.size(); ++i) {
        const TChildAnchor& f = levels[i];
        // The offsets move before the size shrinks, because the fractions refer to the enclosing
        // box. Starting from width 400 and height 200 at offset 0, a level of 0.25, 0.2, 0.75, 0.6
        // gives x 100, y 40, width 200 and height 80; the next level then works on that smaller
        // box.
        y += height * f.Y1;
        x += width * f.X1;
        height *= f.Y2 - f.Y1;
        width *= f.X2 - f.X1;
    }
}

} // namespace

// Takes the outermost object's size in pixels, narrows it through all levels and turns the result
// back into a cell anchor. The answer is invalid when the outermost object has no cell anchor.
TClientAnchor TDrawing::GetObjectAbsoluteAnchor(std::int32_t index, const std::u16string& objectPath,
                                                IRowColSize& sizes) const {
    const TNesting nesting = NestingOf(FindObject(index, objectPath), FCache->Patriarch);
    const TEscherImageAnchorRecord* record = CellAnchorOf(nesting.Top);
    if (!record) return TClientAnchor::CreateInvalid();
    const TClientAnchor top = record->GetAnchor();
    // A top-level object returns its anchor as stored, without a trip through pixels that could
    // round it.
    if (nesting.Levels.empty()) return top;
    double y = 0, x = 0, height = 0, width = 0;
    top.GetSizeInPixels(sizes, height, width);
    Narrow(nesting.Levels, nesting.Levels.size(), y, x, height, width);
    // The pixel offsets are counted from the first cell of the outermost anchor, so the offset
    // inside that cell has to be added to the narrowed one.
    return TClientAnchor::CreateFromSize(top.AnchorType, top.Row1, top.Dy1Pix(sizes) + RoundToInt32(y), top.Col1,
                                         top.Dx1Pix(sizes) + RoundToInt32(x), RoundToInt32(height), RoundToInt32(width),
                                         &sizes);
}

// The reverse of GetObjectAbsoluteAnchor: finds the pixel box of the group around the object,
// expresses the wanted box as fractions of it and stores those in the group's units. The groups
// themselves stay where they are.
void TDrawing::SetObjectAbsoluteAnchor(std::int32_t index, const std::u16string& objectPath,
                                       const TClientAnchor& anchor, IRowColSize& sizes) {
    const TNesting nesting = NestingOf(FindObject(index, objectPath), FCache->Patriarch);
    if (nesting.Levels.empty()) {
        SetObjectAnchor(index, objectPath, anchor);
        return;
    }
    const TEscherImageAnchorRecord* record = CellAnchorOf(nesting.Top);
    // A nested object can be placed just when it has its own child anchor and its group has a box
    // to measure against; otherwise nothing changes.
    if (!record || !nesting.Place || !nesting.Box) return;
    const TClientAnchor top = record->GetAnchor();
    // The box of the group around the object, from the outermost group's corner.
    double y = 0, x = 0, height = 0, width = 0;
    top.GetSizeInPixels(sizes, height, width);
    // One level short of the full nesting: the last level is the object's current place, which is
    // about to be replaced.
    Narrow(nesting.Levels, nesting.Levels.size() - 1, y, x, height, width);
    // Both values are divisors below, and a group without extent offers no fraction to place
    // anything by.
    if (height <= 0 || width <= 0) return;
    double topY = 0, topX = 0, wantY = 0, wantX = 0, wantHeight = 0, wantWidth = 0, h = 0, w = 0;
    top.GetBoundsInPixels(sizes, topY, topX, h, w);
    anchor.GetBoundsInPixels(sizes, wantY, wantX, wantHeight, wantWidth);
    // Sheet pixels become fractions of the group's box. With the outermost corner at 1000, the
    // group 100 further in and 200 wide, a wanted left edge of 1150 and width of 50 give 0.25 and
    // 0.5. In a box running from 0 to 1000 these are stored as 250 and 500. Fractions below 0 or
    // above 1 are kept, so the object may reach outside its group.
    const double fy1 = (wantY - topY - y) / height, fx1 = (wantX - topX - x) / width;
    const double fy2 = fy1 + wantHeight / height, fx2 = fx1 + wantWidth / width;
    const std::vector<std::int64_t> b = nesting.Box->GetBounds();
    auto at = [](std::int64_t from, std::int64_t to, double f) {
        return from + static_cast<std::int64_t>(std::llround(f * double(to - from)));
    };
    nesting.Place->SetBounds(at(b[0], b[2], fx1), at(b[1], b[3], fy1), at(b[0], b[2], fx2), at(b[1], b[3], fy2));
}

// Header and footer pictures carry a different anchor record from sheet objects, so CellAnchorOf
// does not serve here. Without one the result is a default-constructed anchor.
THeaderOrFooterAnchor TDrawing::GetHeaderImageSize(std::int32_t index) const {
    const TEscherSpContainerRecord* shape = ShapeOf(TopLevelObject(index));
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<const TEscherHeaderAnchorRecord*>(shape->Children().GetItem(i)))
            return anchor->GetAnchor();
    return THeaderOrFooterAnchor();
}

// Changes the first header anchor found and stops; an object without one stays as it is.
void TDrawing::SetHeaderImageSize(std::int32_t index, const THeaderOrFooterAnchor& size) {
    const TEscherSpContainerRecord* shape = ShapeOf(TopLevelObject(index));
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherHeaderAnchorRecord*>(shape->Children().GetItem(i))) {
            anchor->SetAnchor(size);
            return;
        }
}

// For a group this is the id of its own shape, which FindShapeById turns back into the group. -1
// means there is no shape or no shape record.
std::int64_t TDrawing::GetObjectShapeId(std::int32_t index, const std::u16string& objectPath) const {
    const TEscherSpContainerRecord* shape = ShapeOf(FindObject(index, objectPath));
    return shape && shape->Sp() ? shape->Sp()->GetShapeId() : -1;
}

} // namespace sorvelin::engine
