/*
 * Builds new shapes in memory and hangs them in a sheet's drawing tree: form controls, autofilter
 * arrows, and pictures for headers and footers. The adding functions first make sure the drawing
 * exists, prepare options, client data or size, and leave the assembly to AddShapeRecords, which
 * takes the shape id and attaches the finished container last. Object ids for controls and arrows
 * come from the drawing cache's MaxObjectId, which has to be raised after each one.
 * TAutoFilterArrowsForXls puts arrows on worksheets that have a filter but no arrows, remembers
 * those sheets, and takes the arrows away again when it is destroyed.
 */
#include "engine/drawing/DrawingCreate.h"

#include <algorithm>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"

namespace sorvelin::engine {

namespace {

// Shape types end up in the header of the shape record, where AddShapeRecords shifts them left by
// four bits and sets the low bits to 2: 75 becomes 0x4B2 and 201 becomes 0xC92.
constexpr std::int32_t PictureFrameShapeType = 75;
constexpr std::int32_t HostControlShapeType = 201;

// Control templates by OBJ type: their option record, their client data, and whether they show a text.
struct TControlKind {
    // The lookup key. The search stops at the first match, so each type may have one row only.
    std::int32_t ObjectType;
    // Takes the group cache first and the container last, while a TShapeOptionsFactory gets the
    // container first; the lambda in AddControlRecords reorders the arguments.
    std::unique_ptr<TEscherOPTRecord> (*Options)(TEscherDwgGroupCache*, TEscherDwgCache*, TEscherContainerRecord*);
    // The counter is passed by reference: it goes in as the highest object id so far, and the
    // caller reads it back afterwards.
    std::unique_ptr<TMsObj> (*Data)(std::int32_t&, const TMsObj::TObjectFlags*);
    // When false, a text handed to AddControlRecords is ignored and the shape gets no text box.
    bool HasText;
};

// The frame of a dialog sheet: common data only, locked and printed, its title as its text.
std::unique_ptr<TMsObj> CreateDialogFrame(std::int32_t& counter, const TMsObj::TObjectFlags* flags) {
    // Ten bytes are spelled out and the resize adds 16 zero bytes, so the template is 26 bytes
    // long.
    std::vector<std::uint8_t> bytes = {0x15, 0x00, 0x12, 0x00, 0x0F, 0x00, 0x01, 0x00, 0x11, 0x00};
    bytes.resize(bytes.size() + 12 + 4, 0); // the reserved part of the common data, then the end
    return TMsObj::CreateFromTemplate(counter, bytes, flags, false);
}

// Both IsFormControlType and AddControlRecords read this table, so a new row makes a type known to
// both. The 3-D look is not part of it: AddControlRecords sets that by type number.
const TControlKind ControlKinds[] = {
    {7, &TEscherOPTRecord::CreateForButton, &TMsObj::CreateButton, true},
    {11, &TEscherOPTRecord::CreateForCheckBox, &TMsObj::CreateCheckBox, true},
    {12, &TEscherOPTRecord::CreateForCheckBox, &TMsObj::CreateOptionButton, true},
    {14, &TEscherOPTRecord::CreateForLabel, &TMsObj::CreateLabel, true},
    {15, &TEscherOPTRecord::CreateForButton, &CreateDialogFrame, true},
    {16, &TEscherOPTRecord::CreateForScrollBar, &TMsObj::CreateSpinner, false},
    {17, &TEscherOPTRecord::CreateForScrollBar, &TMsObj::CreateScrollBar, false},
    {18, &TEscherOPTRecord::CreateForListBox, &TMsObj::CreateListBox, false},
    {19, &TEscherOPTRecord::CreateForGroupBox, &TMsObj::CreateGroupBox, true},
    {20, &TEscherOPTRecord::CreateForComboBox, &TMsObj::CreateComboBox, false},
};

// Appends a text box record holding a TXO to the shape. It becomes the last child, so it has to be
// called after AddShapeRecords has added the client data.
void AddText(TEscherContainerRecord& shape, const TRichString& text) {
    auto textBox = std::make_unique<TEscherClientTextBoxRecord>(MakeEscherHeader(0, 0xF00D, 0), &shape,
                                                                shape.DwgCache(), shape.DwgGroupCache());
    textBox->SetLoadedAll();
    auto txo = std::make_unique<TTXO>();
    txo->SetText(text);
    textBox->AssignClientData(std::move(txo), false);
    shape.Children().Add(std::move(textBox));
}

} // namespace

// Raises EscherLoadError unless the drawing has a patriarch and a drawing record of at least 8
// bytes, room for the two 32-bit fields such a record holds. AddShapeRecords relies on this before
// it asks that record for a new shape id.
TEscherContainerRecord& PatriarchForNewShapes(TDrawing& drawing) {
    const TEscherDwgCache* cache = drawing.Cache();
    if (!cache->Patriarch || !cache->Dg || cache->Dg->Data().size() < 8) Raise(TEngineError::EscherLoadError);
    return *cache->Patriarch;
}

// The parent decides whether the shape counts as a child shape, while addTo, when given, is the
// container that really receives it; a null parent means the patriarch. The container is attached
// only at the end, so an error while it is being built leaves the tree without a half-made shape.
TNewShape AddShapeRecords(TDrawing& drawing, const TSheet* sheet, TEscherContainerRecord* parent,
                          std::int32_t shapeType, bool connector, bool group, const TShapeOptionsFactory& options,
                          const TClientAnchor* anchor, const THeaderOrFooterAnchor* headerAnchor,
                          std::unique_ptr<TBaseClientData> clientData, const TChildRect* childRect,
                          TEscherContainerRecord* addTo) {
    TEscherDwgCache* cache = drawing.Cache();
    TEscherDwgGroupCache* groupCache = drawing.DrawingGroup() ? drawing.DrawingGroup()->GroupCache() : nullptr;
    TEscherContainerRecord* patriarch = &PatriarchForNewShapes(drawing);
    if (!parent) parent = patriarch;
    // The id is taken before the records are built, and nothing here gives it back if a later step
    // throws.
    const std::int64_t shapeId = cache->Dg->NewShapeId();

    auto container = NewShapeContainer(EscherSpContainerType, addTo ? addTo : parent, cache, groupCache);
    TEscherContainerRecord* shape = container.get();
    // The first argument packs the shape type above a four-bit version of 2. Type 0 turns the flag
    // after the next two off, and a parent other than the patriarch marks the shape as lying
    // inside a group.
    shape->Children().Add(TEscherSpRecord::CreateNew((shapeType << 4) | 2, connector, true, shapeType != 0, false,
                                                     parent != patriarch, group, shape, cache, groupCache, shapeId));
    if (options) shape->Children().Add(options(shape, groupCache, cache));
    // A shape gets at most one anchor: a header size with a value wins, then a cell anchor that is
    // not empty, then the child rectangle. A caller placing a shape by childRect must therefore
    // pass an empty or null cell anchor. With none of the three the shape is added without an
    // anchor.
    if (headerAnchor && headerAnchor->HasValue())
        shape->Children().Add(TEscherHeaderAnchorRecord::CreateFromAnchor(*headerAnchor, cache, groupCache, shape));
    else if (anchor && anchor->IsNotEmpty())
        shape->Children().Add(
            TEscherImageAnchorRecord::CreateFromAnchor(*anchor, cache, groupCache, false, true, sheet, shape));
    else if (childRect)
        shape->Children().Add(TEscherChildAnchorRecord::CreateRotated(cache, groupCache, childRect->Rotation,
                                                                      childRect->Width, childRect->Height,
                                                                      childRect->Left, childRect->Top, shape));

    // The pointers in the result are borrowed: the tree owns the records, and they stay valid only
    // while the shape remains in it.
    TNewShape result;
    result.Container = shape;
    if (clientData) {
        auto record =
            std::make_unique<TEscherClientDataRecord>(MakeEscherHeader(0, 0xF011, 0), shape, cache, groupCache);
        record->SetLoadedAll();
        record->AssignClientData(std::move(clientData), false);
        result.ClientData = record.get();
        shape->Children().Add(std::move(record));
    }
    (addTo ? addTo : parent)->Children().Add(std::move(container));
    return result;
}

// The length is 14 bytes of file header, 40 of info header and 4 of pixel data, 58 in all; the
// pixels start at offset 54.
std::vector<std::uint8_t> PlaceholderBitmap() {
    // File header, a 40-byte info header for 1 x 1 pixels of 24 bits, one white pixel padded to 4 bytes.
    return {0x42, 0x4D, 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,    1,    0,    24,
            0,    0,    0,  0, 0, 4, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
}

// Orientations are counted from 0 to 7, and a value outside that range gives the upright frame.
// For example, 5 gives a rotation of 90 without flips, 4 gives 270 with a vertical flip, and 8 is
// treated as 0.
void OrientationToFrame(std::int32_t orientation, std::int32_t& rotation, bool& flipH, bool& flipV) {
    static constexpr struct {
        std::int32_t Rotation;
        bool FlipH, FlipV;
    } Frames[] = {{0, false, false},  {0, true, false},   {180, false, false}, {0, false, true},
                  {270, false, true}, {90, false, false}, {90, false, true},   {270, false, false}};
    const auto& frame = Frames[orientation >= 0 && orientation < 8 ? orientation : 0];
    rotation = frame.Rotation;
    flipH = frame.FlipH;
    flipV = frame.FlipV;
}

// Sections 0 to 2 are the left, centre and right of the header, 3 to 5 those of the footer.
// Section 4 with page kind 2 gives "CFEVEN"; a page kind other than 1 or 2 adds no suffix. A
// section out of range gives an empty name, which HeaderImageIndex reports as not found.
std::u16string HeaderImageName(std::int32_t section, std::int32_t pageKind) {
    static const char16_t* const Codes[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
    if (section < 0 || section > 5) return u"";
    std::u16string name = Codes[section];
    if (pageKind == 1) name += u"FIRST";
    if (pageKind == 2) name += u"EVEN";
    return name;
}

std::int32_t HeaderImageIndex(const TSheet& sheet, std::int32_t section, std::int32_t pageKind) {
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.HeaderImages());
    const std::u16string name = ToUpperInv(HeaderImageName(section, pageKind));
    if (!drawing || name.empty() || !drawing->DgContainer()) return -1;
    // Searching from the top of the stacking order means that of several pictures with the same
    // name the topmost is found. Names are compared in upper case on both sides.
    for (std::int32_t i = drawing->ObjectCount() - 1; i >= 0; --i)
        if (ToUpperInv(drawing->GetObjectName(i, u"")) == name) return i;
    return -1;
}

void AddHeaderImageShape(TSheet& sheet, TWorkbookGlobals& globals, std::vector<std::uint8_t> data,
                         std::int32_t imageType, const THeaderOrFooterImageProperties& properties,
                         const std::u16string& name) {
    // Without image data the shape still gets a picture, and the type is replaced too so that it
    // matches the placeholder bytes.
    if (data.empty()) {
        data = PlaceholderBitmap();
        imageType = static_cast<std::int32_t>(TXlsImgType::Bmp);
    }
    auto type = static_cast<TXlsImgType>(imageType);
    // The options below use data and type as they stand after this call, not the imageType that
    // was passed in.
    ImageUtils::PrepareImageForStore(data, type, true);
    TDrawing& drawing = EnsureHeaderDrawing(sheet, globals);
    TImageProperties picture;
    // The two property types are copied field by field, so a setting added to the header
    // properties reaches the picture only if it is copied here as well.
    picture.FileName = properties.FileName;
    picture.SetCropArea(properties.GetCropArea());
    picture.TransparentColor = properties.TransparentColor;
    picture.Contrast = properties.Contrast;
    picture.Brightness = properties.Brightness;
    picture.Gamma = properties.Gamma;
    picture.Grayscale = properties.Grayscale;
    picture.BiLevel = properties.BiLevel;
    picture.LockAspectRatio = properties.LockAspectRatio;
    picture.PreferRelativeResize = properties.PreferRelativeResize;
    // The size is the only anchor passed on; if it has no value, the shape is added without one.
    const THeaderOrFooterAnchor size = properties.GetHeaderAnchor();
    AddShapeRecords(
        drawing, &sheet, nullptr, PictureFrameShapeType, false, false,
        [&](TEscherContainerRecord* shape, TEscherDwgGroupCache* groupCache, TEscherDwgCache* cache) {
            return TEscherOPTRecord::CreateForPicture(data, static_cast<std::int32_t>(type), &picture, shape,
                                                      groupCache, cache, name);
        },
        nullptr, &size, nullptr);
}

// True exactly for the types AddControlRecords accepts; it raises InternalError for the others.
bool IsFormControlType(std::int32_t objectType) {
    return std::any_of(std::begin(ControlKinds), std::end(ControlKinds),
                       [&](const TControlKind& k) { return k.ObjectType == objectType; });
}

TNewShape AddControlRecords(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t objectType,
                            const TClientAnchor& anchor, const TRichString* text, const std::u16string& name,
                            TEscherContainerRecord* parent, const TChildRect* childRect) {
    const auto kind = std::find_if(std::begin(ControlKinds), std::end(ControlKinds),
                                   [&](const TControlKind& k) { return k.ObjectType == objectType; });
    // Checked before EnsureSheetDrawing, so an unknown type does not touch the sheet.
    if (kind == std::end(ControlKinds)) Raise(TEngineError::InternalError);
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    // The template works on a copy of the highest id, and the maximum keeps the cache from ever
    // going down: from 7, a counter returned as 8 makes it 8, while one returned as 3 leaves it at
    // 7.
    std::int32_t counter = cache->MaxObjectId;
    std::unique_ptr<TMsObj> data = kind->Data(counter, nullptr);
    cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
    // Spinners and scroll bars are drawn in 3-D, the other controls flat.
    data->Set3D(objectType == 16 || objectType == 17);
    const TNewShape shape = AddShapeRecords(
        drawing, &sheet, parent, HostControlShapeType, false, false,
        [&](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
            return kind->Options(groupCache, dwgCache, container);
        },
        &anchor, nullptr, std::move(data), childRect);
    // The text box is created empty even when there is no text to show, and SetObjectText then
    // works on the box that is already there.
    if (kind->HasText) {
        AddText(*shape.Container, TRichString());
        if (text && !text->IsEmpty()) SetObjectText(*shape.Container, *text);
    }
    // The name is stored in the option record; an empty one leaves the options as the template
    // made them.
    if (!name.empty())
        if (auto* options = static_cast<TEscherSpContainerRecord*>(shape.Container)->Opt()) options->SetName(name);
    return shape;
}

std::int32_t AddControlShape(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t objectType,
                             const TClientAnchor& anchor, const TRichString* text, const std::u16string& name) {
    AddControlRecords(sheet, globals, objectType, anchor, text, name, nullptr, nullptr);
    // With no parent given, the control was appended to the patriarch as the topmost object, so
    // its 0-based index is the count less one.
    return static_cast<TDrawing*>(sheet.Drawing())->ObjectCount() - 1;
}

TXlsImgType ImageTypeOf(const std::vector<std::uint8_t>& data, const std::u16string& contentType) {
    // The bytes decide first, and the declared content type counts only when they are not
    // recognised. That comparison is exact, so a different spelling or letter case gives Unknown.
    const TXlsImgType detected = ImageUtils::DetectImageType(data);
    if (detected != TXlsImgType::Unknown) return detected;
    static const struct {
        const char16_t* ContentType;
        TXlsImgType Type;
    } Types[] = {{u"image/x-emf", TXlsImgType::Emf}, {u"image/x-wmf", TXlsImgType::Wmf},
                 {u"image/jpeg", TXlsImgType::Jpeg}, {u"image/png", TXlsImgType::Png},
                 {u"image/bmp", TXlsImgType::Bmp},   {u"image/pict", TXlsImgType::Pict},
                 {u"image/tiff", TXlsImgType::Tiff}, {u"image/gif", TXlsImgType::Gif}};
    for (const auto& t : Types)
        if (contentType == t.ContentType) return t.Type;
    return TXlsImgType::Unknown;
}

void AddAutoFilterObjects(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t row,
                          const std::vector<std::pair<std::int32_t, std::int32_t>>& columns) {
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    // Each pair is an inclusive block of columns that shares one arrow. For row 4 and columns 2 to
    // 3 the anchor runs from the start of cell (4, 2) to the start of cell (5, 4), covering both
    // columns and one row.
    for (const auto& [firstCol, lastCol] : columns) {
        // Read again for every arrow, so each starts from the id the one before it left behind.
        std::int32_t counter = cache->MaxObjectId;
        std::unique_ptr<TMsObj> data = TMsObj::CreateAutoFilter(counter);
        cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
        // Anchor type 1: the arrows neither move nor size with their cells on their own; the filter
        // places them.
        const TClientAnchor anchor = TClientAnchor::Create(1, row, 0, firstCol, 0, row + 1, 0, lastCol + 1, 0);
        AddShapeRecords(
            drawing, &sheet, nullptr, HostControlShapeType, false, false,
            [](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
                return TEscherOPTRecord::CreateForAutoFilter(groupCache, dwgCache, container);
            },
            &anchor, nullptr, std::move(data));
    }
}

void RemoveAutoFilterObjects(TSheet& sheet) {
    auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->DgContainer()) return;
    // Runs backwards because deleting an object moves those after it down by one index.
    for (std::int32_t i = drawing->ObjectCount() - 1; i >= 0; --i) {
        const TMsObj* data = drawing->ObjectData(i, u"");
        if (data && data->IsAutoFilter()) drawing->DeleteObject(i);
    }
}

// AddSheets uses this to leave sheets with arrows of their own alone. RemoveAutoFilterObjects
// cannot tell those from added ones and would delete them too.
bool HasAutoFilterObjects(const TSheet& sheet) {
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->DgContainer()) return false;
    for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i) {
        const TMsObj* data = drawing->ObjectData(i, u"");
        if (data && data->IsAutoFilter()) return true;
    }
    return false;
}

// The undo has to happen here, because the destructor does not run for an object whose constructor
// throws. The sheets must outlive this object, which keeps plain pointers to them.
TAutoFilterArrowsForXls::TAutoFilterArrowsForXls(TSheetList& sheets, TWorkbookGlobals& globals) {
    // Whatever stops it (an error of the engine or of memory), the arrows added so far go again.
    RunUndoingOnFailure([&] { AddSheets(sheets, globals); }, [this] { Restore(); });
}

void TAutoFilterArrowsForXls::AddSheets(TSheetList& sheets, TWorkbookGlobals& globals) {
    // At most one entry is added per sheet, so the later push_back needs no new memory. The
    // maximum keeps a negative count from turning into a huge unsigned size.
    FAdded.reserve(static_cast<std::size_t>(std::max(0, sheets.Count())));
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        if (sheet.GetSheetType() != TSheetType::Worksheet || !sheet.HasAutoFilter() || HasAutoFilterObjects(sheet))
            continue;
        const TXlsCellRange r = sheet.GetAutoFilterRange(i);
        // Sheets without a usable range or without column blocks are passed over before they are
        // noted, so Restore never visits them.
        if (r.IsNull() || r.Top < 0) continue;
        const auto blocks = sheet.GetAutoFilterColumnBlocks(r.Top, r.Left, r.Right);
        if (blocks.empty()) continue;
        // Noted first: arrows added before a failure on the sheet go again too.
        FAdded.push_back(&sheet);
        AddAutoFilterObjects(sheet, globals, r.Top, blocks);
    }
}

TAutoFilterArrowsForXls::~TAutoFilterArrowsForXls() {
    // Errors are collected by a temporary whose Raise is not called, since an exception must not
    // leave a destructor.
    TFirstError().Run([this] { Restore(); });
}

void TAutoFilterArrowsForXls::Restore() {
    TFirstError error;
    // Each sheet is cleaned up in a run of its own, so a failure on one does not keep the arrows
    // on the others. The list is emptied before the error is raised, which makes a second call do
    // nothing.
    for (TSheet* sheet : FAdded)
        error.Run([sheet] { RemoveAutoFilterObjects(*sheet); });
    FAdded.clear();
    error.Raise();
}

} // namespace sorvelin::engine
