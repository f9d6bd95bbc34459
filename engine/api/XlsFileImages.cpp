// The pictures, drawing objects, form controls and header and footer
// pictures of the active sheet, numbered from 1 at this interface.
#include <algorithm>

#include "engine/api/Objects.h"
#include "engine/api/Pictures.h"
#include "engine/api/XlsFileShapeDefinitions.h"
#include "engine/api/XlsSheetObjects.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/drawing/TXO.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DateParser.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

// The same object type number that AddCheckBox passes to AddControl; the two must stay equal for
// the state and linked cell code to recognise new check boxes.
constexpr std::int32_t CheckBoxType = 11;
constexpr std::int32_t OptionButtonType = 12;
// The error code of #N/A, which a linked cell uses for a mixed check box and for an option group
// with nothing selected.
constexpr std::int32_t NotAvailableError = 42;

// Null when the record holds client data of another kind. The record itself must not be null.
TMsObj* RadioOf(const TEscherClientDataRecord* record) {
    return dynamic_cast<TMsObj*>(record->ClientData());
}

// Null both for a sheet without a drawing and for one whose drawing is no TDrawing. Callers that
// cannot go on without one use NeedDrawing.
TDrawing* DrawingOf(const TSheet& sheet) {
    return dynamic_cast<TDrawing*>(sheet.Drawing());
}

// EscherLoadError for a sheet without drawing.
TDrawing& NeedDrawing(const TSheet& sheet) {
    TDrawing* drawing = DrawingOf(sheet);
    if (!drawing) Raise(TEngineError::EscherLoadError);
    return *drawing;
}

// The drawing's indexes of the objects the interface numbers: every top-level object but comment boxes,
// or only the pictures.
std::vector<std::int32_t> ObjectSlots(const TDrawing* drawing, bool picturesOnly) {
    // The position in this list plus 1 is the number callers use. For a picture, a comment box and
    // a button the objects are slots 0 and 2, so the button is object 2, and the pictures are slot
    // 0 alone. The list is built anew for each call, so numbers move when objects are added or
    // deleted.
    std::vector<std::int32_t> slots;
    if (!drawing) return slots;
    for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i) {
        const std::int32_t type = drawing->ObjectType(i);
        if (picturesOnly ? type == TMsObj::PictureObject : type != TMsObj::CommentObject) slots.push_back(i);
    }
    return slots;
}

// A path that starts with one of these three characters finds its object by itself, and the object
// index passed along with it is then not looked at.
bool ImagesIsPathOnly(const std::u16string& path) {
    return !path.empty() && (path[0] == u'\\' || path[0] == u'@' || path[0] == u'|');
}

// Only a JPEG is searched for an orientation; pictures of other types report 0.
std::int32_t ReadOrientation(const std::vector<std::uint8_t>& data, TXlsImgType type) {
    return type == TXlsImgType::Jpeg ? static_cast<std::int32_t>(ImageUtils::GetJpegOrientation(data)) : 0;
}

// Declared ahead because the linked picture code needs it here, while its body stands further down
// with the other control formulas.
std::unique_ptr<TParsedTokenList> OneSheetControlFormula(TXlsFile& file, const std::u16string& text);

// The range a linked picture shows: one cell or area reference, on one sheet.
std::unique_ptr<TParsedTokenList> LinkedPictureRange(TXlsFile& file, const std::u16string& range) {
    std::unique_ptr<TParsedTokenList> tokens = OneSheetControlFormula(file, range);
    // Empty text parses to null and is refused here too, as is text made of more than one token.
    if (!tokens || tokens->Count() != 1) Raise(TEngineError::InvalidRange, {range});
    // Only a lone token of one of these four kinds is let through; any other raises the same error
    // as text with several tokens.
    switch (tokens->GetToken(0)->GetBaseId()) {
    case 0x24:
    case 0x25:
    case 0x3A:
    case 0x3B:
        return tokens;
    default:
        Raise(TEngineError::InvalidRange, {range});
    }
}

} // namespace

std::int32_t TXlsFile::GetImageCount() {
    CheckActiveSheet();
    return static_cast<std::int32_t>(ObjectSlots(DrawingOf(*FImpl->ActiveSheet()), true).size());
}

// A group counts as one object, since only top-level objects are listed. Its members are reached
// by path.
std::int32_t TXlsFile::GetObjectCount() {
    CheckActiveSheet();
    return static_cast<std::int32_t>(ObjectSlots(DrawingOf(*FImpl->ActiveSheet()), false).size());
}

// ---- pictures ----

namespace {

// Turns a picture number into the drawing's index. With pictures at slots 0, 2 and 5, picture 3 is
// slot 5. On a sheet without a drawing the list is empty, so every number is refused by the range
// check.
std::int32_t ImageSlot(TSheet& sheet, std::int32_t imageIndex) {
    const std::vector<std::int32_t> slots = ObjectSlots(DrawingOf(sheet), true);
    TExcelFile::CheckRange(imageIndex, 1, static_cast<std::int32_t>(slots.size()), TArgumentId::ImageIndex);
    return slots[static_cast<std::size_t>(imageIndex - 1)];
}

// The caller's picture with its anchor 0-based, as the drawing keeps it; the caller's object is left alone.
IImageProperties ZeroBasedImage(const TImageProperties& properties) {
    // Both branches give a copy. An empty anchor is not shifted, because it has no position to
    // count from 0.
    return properties.GetAnchor().IsNotEmpty() ? properties.CloneZeroBased()
                                               : std::static_pointer_cast<TImageProperties>(properties.Clone());
}

// The drawing's index of the object, or -1 when the path alone selects it.
std::int32_t ObjectSlot(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath) {
    // The path decides first, so a caller with such a path may pass any object index.
    if (ImagesIsPathOnly(objectPath)) return -1;
    const std::vector<std::int32_t> slots = ObjectSlots(DrawingOf(sheet), false);
    TExcelFile::CheckRange(objectIndex, 1, static_cast<std::int32_t>(slots.size()), TArgumentId::ObjectIndex);
    return slots[static_cast<std::size_t>(objectIndex - 1)];
}

// The object the index and path name. A damaged file's anchor may stand for no object record: that
// is reported as an object not found.
TEscherContainerRecord& FoundObject(TSheet& sheet, TDrawing& drawing, std::int32_t objectIndex,
                                    const std::u16string& objectPath) {
    TEscherContainerRecord* object = drawing.FindObject(ObjectSlot(sheet, objectIndex, objectPath), objectPath);
    if (!object) Raise(TEngineError::ObjectPathNotFound, {objectPath});
    return *object;
}

// Empty data is skipped, because the data pointer of an empty vector may be null.
void WriteAll(TStream& stream, const std::vector<std::uint8_t>& data) {
    if (!data.empty()) stream.WriteBuffer(data.data(), data.size());
}

} // namespace

TXlsImgType TXlsFile::GetImage(std::int32_t imageIndex, TStream& stream) {
    TXlsImgType type = TXlsImgType::Unknown;
    WriteAll(stream, GetImageData(imageIndex, type));
    return type;
}

TXlsImgType TXlsFile::GetImageByPath(std::int32_t objectIndex, const std::u16string& objectPath, TStream& stream) {
    return SheetObjectImage(ActiveSheetOf(*this), objectIndex, objectPath, stream);
}

// The number is checked before the drawing is asked for, so a bad index on a sheet without a
// drawing is reported as out of range. A path that selects by itself skips that check and ends in
// EscherLoadError instead.
TXlsImgType SheetObjectImage(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath,
                             TStream& stream) {
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    std::vector<std::uint8_t> data;
    const TXlsImgType type = NeedDrawing(sheet).GetImage(slot, objectPath, data);
    WriteAll(stream, data);
    return type;
}

// The empty path means the top-level object itself and not a member inside it.
std::vector<std::uint8_t> TXlsFile::GetImageData(std::int32_t imageIndex, TXlsImgType& imageType) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    std::vector<std::uint8_t> data;
    imageType = NeedDrawing(sheet).GetImage(slot, u"", data);
    return data;
}

// Never complains about a missing name: without a drawing or a match the type stays Unknown and
// the data is empty. WriteWorkbookPicture relies on this when it tries a name as its last resort.
std::vector<std::uint8_t> TXlsFile::GetImageDataByName(const std::u16string& name, TXlsImgType& imageType) {
    TSheet& sheet = ActiveSheetOf(*this);
    imageType = TXlsImgType::Unknown;
    std::vector<std::uint8_t> data;
    TDrawing* drawing = DrawingOf(sheet);
    const std::int32_t slot = drawing ? drawing->FindObjectByName(name) : -1;
    if (slot >= 0) imageType = drawing->GetImage(slot, u"", data);
    return data;
}

// The anchor leaves this interface 1-based, the reverse of ZeroBasedImage. An empty anchor is
// passed on unshifted.
IImageProperties TXlsFile::GetImageProperties(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    const IImageProperties properties = NeedDrawing(sheet).GetImageProperties(slot);
    if (properties && properties->GetAnchor().IsNotEmpty()) properties->MakeOneBased(properties);
    return properties;
}

std::u16string TXlsFile::GetImageName(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    return NeedDrawing(sheet).GetObjectName(slot, u"");
}

// Takes the data and its type as the caller states them, with no detection and no conversion.
// AddImageBytes is the way in for bytes of unknown type.
void TXlsFile::AddImage(const std::vector<std::uint8_t>& data, TXlsImgType imageType,
                        const TImageProperties& properties) {
    TSheet& sheet = ActiveSheetOf(*this);
    const IImageProperties zeroBased = ZeroBasedImage(properties);
    AddPictureShape(sheet, FImpl->Workbook().Globals(), data, static_cast<std::int32_t>(imageType), *zeroBased,
                    properties.ShapeName, ReadOrientation(data, imageType));
}

void TXlsFile::AddLinkedImage(const std::vector<std::uint8_t>& data, TXlsImgType imageType,
                              const TImageProperties& properties, const std::u16string& range) {
    TSheet& sheet = ActiveSheetOf(*this);
    // Parsed before anything is added, so a range that is refused leaves the sheet without a
    // half-made picture.
    const std::unique_ptr<TParsedTokenList> tokens = LinkedPictureRange(*this, range);
    const IImageProperties zeroBased = ZeroBasedImage(properties);
    AddPictureShape(sheet, FImpl->Workbook().Globals(), data, static_cast<std::int32_t>(imageType), *zeroBased,
                    properties.ShapeName, ReadOrientation(data, imageType), nullptr, nullptr, tokens.get());
}

// Finds out the type from the bytes. Empty data takes a short way to AddImage as a bitmap, since
// there is nothing to detect or convert.
void TXlsFile::AddImageBytes(const std::vector<std::uint8_t>& data, const TImageProperties& properties) {
    CheckActiveSheet();
    if (data.empty()) {
        AddImage(data, TXlsImgType::Bmp, properties);
        return;
    }
    // The header goes first, because the type is detected from the leading bytes of what remains.
    std::vector<std::uint8_t> picture = ImageUtils::StripOleObjectHeader(data);
    TXlsImgType type = ImageUtils::DetectImageType(picture);
    // Read before the conversion below, which may change both the bytes and the type; afterwards
    // the orientation might no longer be there to read.
    const std::int32_t orientation = ReadOrientation(picture, type);
    // Bitmaps of every depth go in as PNG, which every reader shows.
    ImageUtils::PrepareImageForStore(picture, type, false);
    const IImageProperties zeroBased = ZeroBasedImage(properties);
    AddPictureShape(*FImpl->ActiveSheet(), FImpl->Workbook().Globals(), std::move(picture),
                    static_cast<std::int32_t>(type), *zeroBased, properties.ShapeName, orientation);
}

// A memory stream hands over its whole content. Any other stream is read from its current position
// to the end, so one of 100 bytes standing at 40 gives 60.
void TXlsFile::AddImageFromStream(TStream& stream, const TImageProperties& properties) {
    std::vector<std::uint8_t> data;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        data = memory->Data();
    } else {
        const std::int64_t left = stream.GetSize() - stream.GetPosition();
        // With nothing left to read the vector stays empty, and AddImageBytes handles that case.
        if (left > 0) {
            data.resize(static_cast<std::size_t>(left));
            stream.ReadBuffer(data.data(), data.size());
        }
    }
    AddImageBytes(data, properties);
}

void TXlsFile::SetImage(std::int32_t imageIndex, const std::vector<std::uint8_t>& data, TXlsImgType imageType) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    NeedDrawing(sheet).SetImage(slot, u"", data, imageType);
}

// Callers pass a 1-based anchor. The drawing gets a shifted copy, so the caller's properties can
// be used again.
void TXlsFile::SetImageProperties(std::int32_t imageIndex, const TImageProperties& properties) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    NeedDrawing(sheet).SetImageProperties(slot, *ZeroBasedImage(properties));
}

// Later pictures and objects move down by one number, so a loop that deletes several should run
// from the highest number to the lowest.
void TXlsFile::DeleteImage(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    NeedDrawing(sheet).DeleteObject(slot);
}

// The object stays with a placeholder picture in it, so the other pictures keep their numbers.
// DeleteImage would shift them.
void TXlsFile::ClearImage(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    NeedDrawing(sheet).SetImage(slot, u"", PlaceholderBitmap(), TXlsImgType::Bmp);
}

// Goes through the slot that both numberings share. With objects at slots 0, 2 and 3 and the only
// picture at slot 2, picture 1 becomes object 2.
std::int32_t TXlsFile::ImageIndexToObjectIndex(std::int32_t imageIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ImageSlot(sheet, imageIndex);
    const std::vector<std::int32_t> objects = ObjectSlots(DrawingOf(sheet), false);
    const auto at = std::find(objects.begin(), objects.end(), slot);
    return at == objects.end() ? 0 : static_cast<std::int32_t>(at - objects.begin()) + 1;
}

// Answers 0 for an object that is no picture, which is an ordinary result here and not an error.
std::int32_t TXlsFile::ObjectIndexToImageIndex(std::int32_t objectIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, u"");
    const std::vector<std::int32_t> images = ObjectSlots(DrawingOf(sheet), true);
    const auto at = std::find(images.begin(), images.end(), slot);
    return at == images.end() ? 0 : static_cast<std::int32_t>(at - images.begin()) + 1;
}

// ---- objects ----

std::u16string TXlsFile::GetObjectName(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    return NeedDrawing(sheet).GetObjectName(slot, objectPath);
}

void TXlsFile::SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& name) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    NeedDrawing(sheet).SetObjectName(slot, objectPath, name);
}

std::int64_t TXlsFile::GetObjectShapeId(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    return NeedDrawing(sheet).GetObjectShapeId(slot, objectPath);
}

// Two different failures: -1 when the sheet has no numbered objects at all, and 0 when it has some
// but the id belongs to none of them, as with a comment box.
std::int32_t TXlsFile::ObjectIndexFromShapeId(std::int64_t shapeId) {
    TSheet& sheet = ActiveSheetOf(*this);
    const TDrawing* drawing = DrawingOf(sheet);
    const std::vector<std::int32_t> objects = ObjectSlots(drawing, false);
    // Also guards the next line, because a missing drawing gives an empty list.
    if (objects.empty()) return -1;
    const std::int32_t slot = drawing->FindObjectByShapeId(shapeId);
    const auto at = std::find(objects.begin(), objects.end(), slot);
    return at == objects.end() ? 0 : static_cast<std::int32_t>(at - objects.begin()) + 1;
}

std::u16string TXlsFile::GetObjectPathByName(const std::u16string& name) {
    const TDrawing* drawing = DrawingOf(ActiveSheetOf(*this));
    return drawing ? drawing->GetObjectPathByName(name) : std::u16string();
}

TClientAnchor TXlsFile::GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    // An object inside groups answers where it lies on the sheet.
    std::unique_ptr<IRowColSize> sizes = FImpl->CreateDrawingRowColSize();
    // The absolute position needs row and column sizes. Without them the anchor is taken as the
    // object stores it.
    const TClientAnchor anchor = sizes ? NeedDrawing(sheet).GetObjectAbsoluteAnchor(slot, objectPath, *sizes)
                                       : NeedDrawing(sheet).GetObjectAnchor(slot, objectPath);
    return anchor.IsNotEmpty() ? anchor.ToOneBased() : anchor;
}

// Index and anchor are both checked before anything moves. The anchor comes in 1-based and is
// shifted on either path, and like GetObjectAnchor this works on the sheet position where sizes
// are available.
void TXlsFile::SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath,
                               const TClientAnchor& anchor) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    if (anchor.IsEmpty()) Raise(TEngineError::ParameterNull, {u"anchor"});
    // An object inside groups is moved within its group to lie there on the sheet.
    if (std::unique_ptr<IRowColSize> sizes = FImpl->CreateDrawingRowColSize())
        NeedDrawing(sheet).SetObjectAbsoluteAnchor(slot, objectPath, anchor.ToZeroBased(), *sizes);
    else
        NeedDrawing(sheet).SetObjectAnchor(slot, objectPath, anchor.ToZeroBased());
}

void TXlsFile::DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath) {
    DeleteSheetObject(ActiveSheetOf(*this), objectIndex, objectPath);
}

// An empty path removes the whole top-level object. Any other path removes the object it names,
// which may be a member of a group.
void DeleteSheetObject(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath) {
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    if (objectPath.empty())
        NeedDrawing(sheet).DeleteObject(slot);
    else
        NeedDrawing(sheet).DeleteObjectByPath(slot, objectPath);
}

// The four ordering calls pass an empty path, so they move top-level objects as a whole and do not
// reorder members inside a group.
void TXlsFile::SendObjectToBack(std::int32_t objectIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    NeedDrawing(sheet).SendToBack(ObjectSlot(sheet, objectIndex, u""));
}

void TXlsFile::BringObjectToFront(std::int32_t objectIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    NeedDrawing(sheet).BringToFront(ObjectSlot(sheet, objectIndex, u""));
}

void TXlsFile::SendObjectBackward(std::int32_t objectIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    NeedDrawing(sheet).SendBackward(ObjectSlot(sheet, objectIndex, u""));
}

void TXlsFile::BringObjectForward(std::int32_t objectIndex) {
    TSheet& sheet = ActiveSheetOf(*this);
    NeedDrawing(sheet).BringForward(ObjectSlot(sheet, objectIndex, u""));
}

namespace {

// Raises EscherLoadError for an object that has no options, so callers can use the reference
// without a test.
TEscherOPTRecord& OptionsOf(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath) {
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    TEscherOPTRecord* options = NeedDrawing(sheet).FindObjectOptions(slot, objectPath);
    if (!options) Raise(TEngineError::EscherLoadError);
    return *options;
}

// The options of the object, to set the option in: a fill or line option changes the fill or line the shape shows.
TEscherOPTRecord& ChangedOptionsOf(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath,
                                   std::int32_t optionId) {
    TEscherOPTRecord& options = OptionsOf(sheet, objectIndex, objectPath);
    // Done before the caller sets the option; otherwise the fill or line kept from before would
    // still stand beside the new value.
    options.ForgetGivenFillOrLine(optionId);
    return options;
}

} // namespace

void TXlsFile::SetObjectShapeOptionInt(std::int32_t objectIndex, const std::u16string& objectPath,
                                       std::int32_t optionId, std::int32_t value) {
    ChangedOptionsOf(ActiveSheetOf(*this), objectIndex, objectPath, optionId).SetInt(optionId, value);
}

void TXlsFile::SetObjectShapeOptionDouble(std::int32_t objectIndex, const std::u16string& objectPath,
                                          std::int32_t optionId, double value) {
    ChangedOptionsOf(ActiveSheetOf(*this), objectIndex, objectPath, optionId).SetFixed(optionId, std::nullopt, value);
}

void TXlsFile::SetObjectShapeOptionBool(std::int32_t objectIndex, const std::u16string& objectPath,
                                        std::int32_t optionId, std::int32_t bit, bool value) {
    TEscherOPTRecord& options = ChangedOptionsOf(ActiveSheetOf(*this), objectIndex, objectPath, optionId);
    // The limit of 15 comes from the layout below: the matching upper bit is 16 places higher, and
    // 15 + 16 = 31 is the last bit of the value.
    if (bit < 0 || bit > 15) Raise(TEngineError::ParameterOutOfRange, {u"bit", bit, 0, 15});
    std::uint32_t flags = options.GetUInt(optionId, 0);
    // The lower half holds the values and the upper half says which of them are set. Starting from
    // 0, bit 3 set to true gives 0x00080008. Set to false it gives 0x00080000, which says no
    // explicitly instead of leaving the flag unset. Other flags in the value are kept.
    flags = (flags & ~(1u << bit)) | (value ? 1u << bit : 0u) | (1u << (bit + 16));
    options.SetUInt(optionId, flags);
}

void TXlsFile::SetObjectShapeOptionString(std::int32_t objectIndex, const std::u16string& objectPath,
                                          std::int32_t optionId, const std::u16string& value) {
    OptionsOf(ActiveSheetOf(*this), objectIndex, objectPath).SetString(optionId, value);
}

void TXlsFile::SetObjectShapeOptionHyperLink(std::int32_t objectIndex, const std::u16string& objectPath,
                                             std::int32_t optionId, const THyperLink& link) {
    OptionsOf(ActiveSheetOf(*this), objectIndex, objectPath).SetHyperlinkOption(optionId, link);
}

// ---- form controls ----

namespace {

// Shared by the Add calls for controls. Returns the new control's 1-based object number, so it can
// go straight into the calls that take an object index, or 0 if the new slot is not among the
// numbered objects. The anchor is required and comes in 1-based.
std::int32_t AddControl(TXlsFile& file, TWorkbookGlobals& globals, std::int32_t objectType, const TClientAnchor& anchor,
                        const TRichString* text, const std::u16string& name) {
    TSheet& sheet = ActiveSheetOf(file);
    if (anchor.IsEmpty()) Raise(TEngineError::ParameterNull, {u"anchor"});
    // Gives the drawing's own index, which counts comment boxes too, so it has to be translated
    // before it is returned.
    const std::int32_t slot = AddControlShape(sheet, globals, objectType, anchor.ToZeroBased(), text, name);
    const std::vector<std::int32_t> objects = ObjectSlots(DrawingOf(sheet), false);
    const auto at = std::find(objects.begin(), objects.end(), slot);
    return at == objects.end() ? 0 : static_cast<std::int32_t>(at - objects.begin()) + 1;
}

// Raises EscherLoadError for an object without control data, so callers can use the reference
// directly. They still have to test its type.
TMsObj& ControlOf(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath) {
    const std::int32_t slot = ObjectSlot(sheet, objectIndex, objectPath);
    TMsObj* data = NeedDrawing(sheet).ObjectData(slot, objectPath);
    if (!data) Raise(TEngineError::EscherLoadError);
    return *data;
}

} // namespace

std::int32_t TXlsFile::AddCheckBox(const TClientAnchor& anchor, const TRichString& text, std::int32_t checkState,
                                   const std::u16string& name) {
    const std::int32_t index = AddControl(*this, FImpl->Workbook().Globals(), 11, anchor, &text, name);
    // The state is set on the finished control through its number. A new check box has no linked
    // cell yet, so nothing is written to the sheet.
    SetCheckBoxState(index, u"", checkState);
    return index;
}

std::int32_t TXlsFile::AddRadioButton(const TClientAnchor& anchor, const TRichString& text,
                                      const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 12, anchor, &text, name);
}

std::int32_t TXlsFile::AddGroupBox(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 19, anchor, &text, name);
}

std::int32_t TXlsFile::AddButton(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 7, anchor, &text, name);
}

std::int32_t TXlsFile::AddLabel(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 14, anchor, &text, name);
}

// The null text means a control without a caption; list boxes, combo boxes, spin buttons and
// scroll bars are all added this way.
std::int32_t TXlsFile::AddListBox(const TClientAnchor& anchor, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 18, anchor, nullptr, name);
}

std::int32_t TXlsFile::AddComboBox(const TClientAnchor& anchor, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 20, anchor, nullptr, name);
}

// Builds on the short form and then fills in the rest by object number. Empty text for the range
// or the cell leaves that setting alone.
std::int32_t TXlsFile::AddComboBox(const TClientAnchor& anchor, const std::u16string& name, std::int32_t selection,
                                   std::int32_t dropLines, const std::u16string& inputRange,
                                   const std::u16string& linkedCell) {
    const std::int32_t index = AddComboBox(anchor, name);
    TComboBoxProperties properties;
    properties.Selection = selection;
    properties.DropLines = dropLines;
    // The properties go in first as a whole, and the input range and the linked cell are then set
    // over them. The other way round, the properties could replace what those calls had set.
    ControlOf(ActiveSheetOf(*this), index, u"").SetComboBoxProperties(&properties);
    if (!inputRange.empty()) SetObjectInputRange(index, u"", inputRange);
    if (!linkedCell.empty()) SetObjectLinkedCell(index, u"", linkedCell);
    return index;
}

std::int32_t TXlsFile::AddSpinButton(const TClientAnchor& anchor, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 16, anchor, nullptr, name);
}

std::int32_t TXlsFile::AddScrollBar(const TClientAnchor& anchor, const std::u16string& name) {
    return AddControl(*this, FImpl->Workbook().Globals(), 17, anchor, nullptr, name);
}

TSpinProperties TXlsFile::GetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath) {
    return ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).GetSpinProperties();
}

void TXlsFile::SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                                       const TSpinProperties& properties) {
    ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).SetSpinProperties(properties);
}

namespace {

// A control formula as stored: "=" and the text, plain references on the active sheet.
std::unique_ptr<TParsedTokenList> ControlFormula(TXlsFile& file, const std::u16string& text) {
    // Null stands for no formula, so setting empty text is how a link, range or macro is removed.
    if (text.empty()) return nullptr;
    // The equals sign may be given or left out: "A1" and "=A1" parse alike. The formula is read as
    // if it stood at row 0, column 0.
    return TXlsFileInside::CellWorkbook(file).ParseFormulaText(text[0] == u'=' ? text : u"=" + text, 0, 0);
}

// A control's range lies on one sheet: a reference over several sheets, or references to two sheets,
// raise RangeSpansSheets with the two sheets' names.
std::unique_ptr<TParsedTokenList> OneSheetControlFormula(TXlsFile& file, const std::u16string& text) {
    std::unique_ptr<TParsedTokenList> tokens = ControlFormula(file, text);
    if (!tokens) return tokens;
    std::u16string sheet;
    // Remembers the first sheet name seen and compares each later one with it.
    auto check = [&](const std::u16string& name) {
        if (sheet.empty())
            sheet = name;
        else if (sheet != name)
            Raise(TEngineError::RangeSpansSheets, {sheet, name});
    };
    for (std::int32_t i = 0; i < tokens->Count(); ++i) {
        const auto* ref = dynamic_cast<const TBaseRefToken*>(tokens->GetToken(i));
        // References that name no sheet are skipped, since there is no name to compare.
        if (!ref || ref->GetExternSheet() < 0) continue;
        bool external = false;
        std::u16string fileName, firstSheet, lastSheet;
        // Both ends of the sheet span are checked. For Sheet1:Sheet3!A1 the first name is
        // remembered as Sheet1, and Sheet3 then raises the error.
        file.GetExternalReferenceInfo(ref->GetExternSheet(), external, fileName, firstSheet, lastSheet);
        check(firstSheet);
        check(lastSheet);
    }
    return tokens;
}

// The parsed formulas are thrown away; the calls are made for the errors they raise. Members of a
// group are checked at every depth, so one bad range stops the whole group.
void CheckControlRanges(TXlsFile& file, const TObjectProperties& properties) {
    OneSheetControlFormula(file, properties.LinkedCell);
    if (properties.ComboBoxProperties) OneSheetControlFormula(file, properties.ComboBoxProperties->ListRange);
    for (const IObjectProperties& child : properties.Children)
        if (child) CheckControlRanges(file, *child);
}

// The reverse of ControlFormula: "=A1" comes back as "A1", and a missing formula as empty text.
// What a getter returns can be passed to the matching setter.
std::u16string ControlFormulaText(TXlsFile& file, const TParsedTokenList* tokens) {
    if (!tokens) return u"";
    std::u16string text = TXlsFileInside::CellWorkbook(file).GetFormulaText(*tokens, 0, 0, nullptr, 0);
    return !text.empty() && text[0] == u'=' ? text.substr(1) : text;
}

} // namespace

std::u16string TXlsFile::GetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath) {
    return ControlFormulaText(*this, ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).GetLinkedCellTokens());
}

// Sets or, with empty text, removes the link. The value in the cell is not changed here, and a
// control that takes no linked cell is left alone without an error.
void TXlsFile::SetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath,
                                   const std::u16string& text) {
    TSheet& sheet = ActiveSheetOf(*this);
    TMsObj& control = ControlOf(sheet, objectIndex, objectPath);
    if (control.LinkedCellFt() == 0) return;
    if (control.GetObjectType() != OptionButtonType) {
        control.SetLinkedCellTokens(ControlFormula(*this, text));
        return;
    }
    // The buttons of a group share one cell, the one their first button holds.
    TDrawing& drawing = NeedDrawing(sheet);
    // Grouping is worked out anew first, because buttons may have been added, moved or deleted
    // since it was last done.
    TRadioButtonCache& radios = drawing.RegroupRadioButtons();
    const std::int32_t group = radios.GroupOfButton(control.GetId());
    // A button outside any group holds the link itself. In a group the link goes to the first
    // button, even if the caller named the third.
    TMsObj* first = group < 0 ? &control : RadioOf(radios.GetGroup(group).Buttons.front());
    first->SetLinkedCellTokens(ControlFormula(*this, text));
    // Regrouped once more, so the groups reflect the link that has just changed.
    drawing.RegroupRadioButtons();
}

namespace {

// The button a linked cell's value selects, 0 for none, -1 when the value leaves the group as it is.
std::int32_t ButtonFromValue(TCellValue value, bool dates1904) {
    // A formula counts by its result, so the switch below only has to deal with plain values.
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult());
    double n = 0;
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return 0;
    case TCellValueKind::Error:
        // #N/A means that no button is selected. Other errors say nothing about the selection, so
        // the buttons keep their state.
        return value.AsError() == NotAvailableError ? 0 : -1;
    case TCellValueKind::Boolean:
        n = value.AsBoolean() ? 1 : 0;
        break;
    case TCellValueKind::Number:
        n = value.AsNumber();
        break;
    case TCellValueKind::DateTime:
        // A date counts by its serial number, which depends on whether the workbook uses the 1904
        // system.
        DvrDateTime::TryToOADate(dates1904, value.AsDateTime(), n);
        break;
    case TCellValueKind::StringValue: {
        const std::u16string& text = value.StringValueText();
        TDateTime date{};
        if (text.empty()) return -1;
        // Text is tried as a number first and as a date second. Text that is neither leaves the
        // group as it is.
        if (!TryTextToNumber(text, true, n)) {
            if (!TryStrToDateTimeCurrent(text, date)) return -1;
            if (!DvrDateTime::TryToOADate(dates1904, date, n)) return -1;
        }
        break;
    }
    default:
        return -1;
    }
    // The negated test also catches NaN, for which every comparison is false. The upper limit
    // keeps the conversion below inside the range of a 32-bit integer.
    if (!(n > 0) || n >= 2147483647.0) return 0;
    // Fractions are cut off: 2.9 selects button 2, and 0.5 becomes 0 and selects none.
    return static_cast<std::int32_t>(n);
}

// The 1-based sheet, 0-based row and column of a linked cell; false for anything but one cell of this
// workbook.
bool LinkedCellOf(TXlsFile& file, const TParsedTokenList& tokens, std::int32_t& sheet, std::int32_t& row,
                  std::int32_t& col) {
    // A formula of more than one token cannot be a single cell and so is no link that can be
    // followed.
    if (tokens.Count() != 1) return false;
    // A table reference that stands for one cell links to that cell.
    if (const TStructRefToken* structRef = AsStructRefToken(tokens.GetToken(0))) {
        TXlsCellRange range;
        // A table reference counts only when its range is one cell high and one cell wide. The
        // range comes back 1-based, hence the subtraction below.
        if (!GetStructRefRange(TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(), *structRef, sheet, range) ||
            range.Top != range.Bottom || range.Left != range.Right)
            return false;
        row = range.Top - 1;
        col = range.Left - 1;
        return true;
    }
    const auto* ref = dynamic_cast<const TRefToken*>(tokens.GetToken(0));
    // A reference that depends on the position of the cell holding it has no fixed target here,
    // and a #REF! reference has none at all.
    if (!ref || ref->IsRelativeToCell() || ref->IsRefError()) return false;
    // A reference without a sheet leaves the sheet parameter as the caller set it. Callers
    // therefore have to fill it in beforehand with the sheet such a reference should mean.
    if (ref->GetExternSheet() >= 0) {
        bool external = false;
        std::u16string fileName, firstSheet, lastSheet;
        file.GetExternalReferenceInfo(ref->GetExternSheet(), external, fileName, firstSheet, lastSheet);
        if (external) return false;
        // Looked up by name without raising, so a sheet that does not exist gives an index below 1
        // and ends as no link.
        sheet = file.GetSheetIndex(firstSheet, false);
        if (sheet < 1) return false;
    }
    row = ref->Row();
    col = ref->Col();
    return true;
}

} // namespace

// Brings the stored state of option buttons in line with their linked cells on every sheet, and
// notes the old states in undo so they can be put back. Groups without a usable link, or whose
// cell decides nothing, are passed over.
void SelectOptionButtonsFromLinkedCells(TXlsFile& file, TUndoSteps& undo) {
    const bool dates1904 = file.GetDates1904();
    for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
        TDrawing* drawing = DrawingOf(TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1));
        if (!drawing || !drawing->Cache()) continue;
        TRadioButtonCache& radios = drawing->RegroupRadioButtons();
        for (std::int32_t g = 0; g < radios.GroupCount(); ++g) {
            const TRadioGroupCache& group = radios.GetGroup(g);
            if (group.Buttons.empty()) continue;
            const TParsedTokenList* link = RadioOf(group.Buttons.front())->GetLinkedCellTokens();
            // Starts with the sheet of the buttons themselves, which is what a link without a
            // sheet name refers to.
            std::int32_t linkSheet = sheet, row = 0, col = 0, xf = 0;
            if (!link || !LinkedCellOf(file, *link, linkSheet, row, col)) continue;
            if (linkSheet > file.GetSheetCount()) continue;
            const std::int32_t n =
                ButtonFromValue(file.GetCellValueOnSheet(linkSheet, row + 1, col + 1, xf), dates1904);
            if (n < 0) continue;
            // The states of the whole group are noted, not just that of the chosen button, because
            // selecting one changes the others.
            std::vector<std::pair<TMsObj*, std::int32_t>> states;
            states.reserve(group.Buttons.size());
            for (const TEscherClientDataRecord* button : group.Buttons)
                if (TMsObj* obj = RadioOf(button)) states.emplace_back(obj, obj->GetCheckState());
            // Must come before SelectButton. The step keeps plain pointers to the controls, so it
            // has to run while the drawing and its objects still exist.
            undo.Add([states = std::move(states)] {
                for (const auto& [obj, state] : states)
                    obj->SetCheckState(state);
            });
            radios.SelectButton(g, n);
        }
    }
}

namespace {

// The text a text object linked to one cell shows: the cell's text as the cell shows it, the fonts of the stored
// text kept where they still fall inside it. False for a text object without such a link; a reference without a
// sheet names a cell of the object's own sheet (1-based).
bool LinkedCellText(TXlsFile& file, std::int32_t sheet, const TTXO& txo, TRichString& text) {
    if (!txo.HasFormula()) return false;
    std::int32_t linkSheet = sheet, row = 0, col = 0;
    if (!LinkedCellOf(file, txo.GetLinkFormula()->Tokens(), linkSheet, row, col)) return false;
    if (linkSheet < 1 || linkSheet > file.GetSheetCount()) return false;
    TUIColor color;
    const std::u16string shown = file.GetFormattedCellTextOnSheet(linkSheet, row + 1, col + 1, color);
    const TRichString& stored = txo.GetText();
    // When the text is the same, the stored one is returned with its formatting complete, and
    // ShowLinkedCellTexts then sees no change.
    if (shown == stored.Value()) {
        text = stored;
        return true;
    }
    TRTFRunArray runs;
    // A run that starts past the end of the shown text is dropped. With runs at 0, 3 and 7 and a
    // shown text of 5 characters, those at 0 and 3 remain.
    for (const TRTFRun& run : stored.GetRTFRuns())
        if (run.FirstChar < static_cast<std::int32_t>(shown.size())) runs.push_back(run);
    text = TRichString::CreateWithRuns(shown, runs);
    return true;
}

} // namespace

// For a save: a text object linked to one cell shows that cell's text as the cell shows it.
void ShowLinkedCellTexts(TXlsFile& file, TUndoSteps& undo) {
    for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
        TDrawing* drawing = DrawingOf(TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1));
        if (!drawing || !drawing->Cache()) continue;
        drawing->ForEachClientData([&](TBaseClientData& data) {
            auto* txo = dynamic_cast<TTXO*>(&data);
            TRichString text;
            // Objects whose text already matches are skipped, so they get neither an undo step nor
            // a write.
            if (!txo || !LinkedCellText(file, sheet, *txo, text) || text.Value() == txo->GetText().Value()) return;
            // The lambda copies the old text before SetText replaces it on the next line.
            undo.Add([txo, stored = txo->GetText()] { txo->SetText(stored); });
            txo->SetText(text);
        });
    }
}

namespace {

// The value a control's linked cell holds, formulas as their results; false when the link is none, or no
// single cell of this workbook.
bool LinkedValue(TXlsFile& file, const TParsedTokenList* link, TCellValue& value) {
    // A link without a sheet name is read on the active sheet, which is where the objects these
    // callers work on lie.
    std::int32_t sheet = file.GetActiveSheetIndex(), row = 0, col = 0, xf = 0;
    if (!link || !LinkedCellOf(file, *link, sheet, row, col) || sheet > file.GetSheetCount()) return false;
    value = file.GetCellValueOnSheet(sheet, row + 1, col + 1, xf);
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult());
    return true;
}

// Writes the value into the linked cell, keeping the cell's format; nothing without one.
void WriteLinkedValue(TXlsFile& file, const TParsedTokenList* link, const TCellValue& value) {
    std::int32_t sheet = file.GetActiveSheetIndex(), row = 0, col = 0, xf = 0;
    if (!link || !LinkedCellOf(file, *link, sheet, row, col) || sheet > file.GetSheetCount()) return;
    // Called for the format index it puts into xf, not for the value. Without it the write below
    // would pass 0 and the cell would lose its format.
    file.GetCellValueOnSheet(sheet, row + 1, col + 1, xf);
    file.SetCellValueOnSheet(sheet, row + 1, col + 1, value, xf);
}

// The check state a linked cell's value gives: 0, 1, 2 for #N/A, or -1 when the stored state stands.
std::int32_t CheckStateFromValue(const TCellValue& value) {
    // A cell that was cleared unchecks the box. Any number but 0 checks it, and text counts only
    // as TRUE or FALSE in any case, so "true" gives 1 while "yes" leaves the stored state.
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return 0;
    case TCellValueKind::Error:
        return value.AsError() == NotAvailableError ? 2 : -1;
    case TCellValueKind::Boolean:
        return value.AsBoolean() ? 1 : 0;
    case TCellValueKind::Number:
        return value.AsNumber() != 0 ? 1 : 0;
    case TCellValueKind::StringValue: {
        const std::u16string text = ToUpperInv(value.StringValueText());
        return text == u"TRUE" ? 1 : text == u"FALSE" ? 0 : -1;
    }
    default:
        return -1;
    }
}

// What a check box writes into its cell: FALSE, TRUE, or #N/A when mixed.
TCellValue CheckStateValue(std::int32_t state) {
    // The inverse of CheckStateFromValue for 0, 1 and 2. Any state other than 0 and 1 is written
    // as #N/A.
    return state == 0 ? TCellValue(false) : state == 1 ? TCellValue(true) : TCellValue::CreateError(NotAvailableError);
}

// The selection or value a linked cell's value gives, -1 when the stored one stands.
std::int32_t NumberFromValue(const TCellValue& value) {
    // Used for list selections and spin values. An empty cell gives 0, but a number has to be
    // above 0 to count; 3.7 gives 3. Zero, negative numbers, text and booleans give -1, and the
    // control's stored value is then used.
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return 0;
    case TCellValueKind::Error:
        return value.AsError() == NotAvailableError ? 0 : -1;
    case TCellValueKind::Number:
        if (value.AsNumber() > 0 && value.AsNumber() < 2147483647.0) return static_cast<std::int32_t>(value.AsNumber());
        return -1;
    default:
        return -1;
    }
}

// An option button's group among the sheet's radio-button groups (-1 when it stands alone), its place in it
// from 1, and the group's linked cell (its first button's).
struct TRadioPlace {
    // Belongs to the sheet's drawing and is not owned here, so a place is for use within one call
    // and not for keeping.
    TRadioButtonCache* Radios = nullptr;
    std::int32_t Group = -1;
    // Starts at 1, so a button outside any group counts as the first and only one: its linked cell
    // gets 1 when it is selected.
    std::int32_t Position = 1;
    const TParsedTokenList* Link = nullptr;
};

// Regroups before looking, so the place fits the buttons as they are now. The button's own link is
// the answer for one that stands alone and is replaced by the first button's link when there is a
// group.
TRadioPlace RadioPlaceOf(TSheet& sheet, TMsObj& button) {
    TRadioPlace place;
    place.Radios = &NeedDrawing(sheet).RegroupRadioButtons();
    place.Group = place.Radios->GroupOfButton(button.GetId());
    place.Link = button.GetLinkedCellTokens();
    if (place.Group < 0) return place;
    const std::vector<TEscherClientDataRecord*>& buttons = place.Radios->GetGroup(place.Group).Buttons;
    // Compares the objects themselves, so the position is the button's place in the group's own
    // order, which is also what SelectButton and the linked cell count by.
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (RadioOf(buttons[k]) == &button) place.Position = static_cast<std::int32_t>(k) + 1;
    place.Link = RadioOf(buttons.front())->GetLinkedCellTokens();
    return place;
}

// Writes into the linked cell of every control of the object (a group: of its members) the value it shows:
// the check state, the place of a selected option button, a list's selection, a spinner's value.
void WriteControlValues(TXlsFile& file, TSheet& sheet, const TEscherRecord& object) {
    if (const auto* record = dynamic_cast<const TEscherClientDataRecord*>(&object)) {
        auto* control = dynamic_cast<TMsObj*>(record->ClientData());
        // Shapes that are no controls and controls without a link have no cell to write to.
        if (!control || !control->GetLinkedCellTokens()) return;
        const TParsedTokenList* link = control->GetLinkedCellTokens();
        if (control->GetObjectType() == CheckBoxType) {
            const std::int32_t state = control->GetCheckState();
            WriteLinkedValue(file, link, CheckStateValue(state));
        } else if (control->GetObjectType() == OptionButtonType) {
            const TRadioPlace place = RadioPlaceOf(sheet, *control);
            // Only the selected button writes. If the others did too, the cell would end up with
            // whatever the last button had put there.
            if (control->GetCheckState() == 1)
                WriteLinkedValue(file, place.Link, TCellValue(static_cast<double>(place.Position)));
        } else if (const std::unique_ptr<TComboBoxProperties> list = control->GetComboBoxProperties()) {
            // A list with nothing selected leaves the cell as it is and does not write 0 over its
            // content.
            if (list->Selection > 0) WriteLinkedValue(file, link, TCellValue(static_cast<double>(list->Selection)));
        } else if (control->HasScrollData()) {
            WriteLinkedValue(file, link, TCellValue(static_cast<double>(control->GetScrollValue(false, 0))));
        }
        return;
    }
    // Records that are neither client data nor containers end the descent here.
    if (!object.IsContainer()) return;
    // Groups and shapes are both containers, so walking the children reaches the controls at any
    // depth.
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord&>(object).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        WriteControlValues(file, sheet, *children.GetItem(i));
}

} // namespace

std::int32_t TXlsFile::GetCheckBoxState(std::int32_t objectIndex, const std::u16string& objectPath) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    // An option button answers through its group, so both kinds can be asked with the same call.
    if (control.GetObjectType() == OptionButtonType) return GetRadioButtonState(objectIndex, objectPath) ? 1 : 0;
    TCellValue value;
    // The linked cell wins over the stored state, since the user may have changed the cell since.
    // The stored state is used when there is no link or the value decides nothing.
    if (control.GetObjectType() == CheckBoxType && LinkedValue(*this, control.GetLinkedCellTokens(), value)) {
        const std::int32_t state = CheckStateFromValue(value);
        if (state >= 0) return state;
    }
    return control.GetCheckState();
}

void TXlsFile::SetCheckBoxState(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t state) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    if (control.GetObjectType() == OptionButtonType) {
        // Only state 1 selects an option button; 0 and 2 both clear it.
        SetRadioButtonState(objectIndex, objectPath, state == 1);
        return;
    }
    // The control is changed first and the cell after it. Both have to change, because
    // GetCheckBoxState reads the cell before the control.
    control.SetCheckState(state);
    if (control.GetObjectType() == CheckBoxType)
        WriteLinkedValue(*this, control.GetLinkedCellTokens(), CheckStateValue(state));
}

// False for anything that is no option button. With a usable link the cell's number is compared
// with the button's place: a cell holding 2 makes the second button of the group the selected one,
// whatever the buttons have stored.
bool TXlsFile::GetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    TMsObj& button = ControlOf(sheet, objectIndex, objectPath);
    if (button.GetObjectType() != OptionButtonType) return false;
    const TRadioPlace place = RadioPlaceOf(sheet, button);
    TCellValue value;
    if (LinkedValue(*this, place.Link, value)) {
        const std::int32_t n = ButtonFromValue(value, GetDates1904());
        if (n >= 0) return n == place.Position;
    }
    return button.GetCheckState() == 1;
}

void TXlsFile::SetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath, bool selected) {
    TSheet& sheet = ActiveSheetOf(*this);
    TMsObj& button = ControlOf(sheet, objectIndex, objectPath);
    if (button.GetObjectType() != OptionButtonType) return;
    // Has to be read before anything changes: afterwards it could not be told whether this was the
    // selected button, and clearing one that was not selected must not empty the cell.
    const bool wasSelected = GetRadioButtonState(objectIndex, objectPath);
    const TRadioPlace place = RadioPlaceOf(sheet, button);
    if (!selected) {
        button.SetCheckState(0);
        // Clearing the selected button leaves the group without selection.
        if (wasSelected) WriteLinkedValue(*this, place.Link, TCellValue(0.0));
        return;
    }
    // In a group the cache does the selecting, so that the other buttons are cleared along with
    // it. A button on its own just gets its state.
    if (place.Group >= 0)
        place.Radios->SelectButton(place.Group, place.Position);
    else
        button.SetCheckState(1);
    // The cell gets the place in the group, so the third button writes 3, the number
    // GetRadioButtonState compares with later.
    WriteLinkedValue(*this, place.Link, TCellValue(static_cast<double>(place.Position)));
}

// Gives 0 for a control that is no list. Otherwise the linked cell is asked first, and the stored
// selection is the answer when the cell gives no usable number.
std::int32_t TXlsFile::GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    const std::unique_ptr<TComboBoxProperties> list = control.GetComboBoxProperties();
    if (!list) return 0;
    TCellValue value;
    if (LinkedValue(*this, control.GetLinkedCellTokens(), value)) {
        const std::int32_t n = NumberFromValue(value);
        if (n >= 0) return n;
    }
    return list->Selection;
}

void TXlsFile::SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t selection) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    const std::unique_ptr<TComboBoxProperties> list = control.GetComboBoxProperties();
    if (!list) return;
    // The properties are fetched, changed and set back whole, so the other settings of the list
    // stay as they were.
    list->Selection = selection;
    control.SetComboBoxProperties(list.get());
    // Written as well because GetObjectSelection prefers the cell; without this it would go on
    // answering with the old number.
    WriteLinkedValue(*this, control.GetLinkedCellTokens(), TCellValue(static_cast<double>(selection)));
}

// Follows the pattern of GetObjectSelection: 0 for a control without scroll data, then the linked
// cell, then the stored value.
std::int32_t TXlsFile::GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    if (!control.HasScrollData()) return 0;
    TCellValue value;
    if (LinkedValue(*this, control.GetLinkedCellTokens(), value)) {
        const std::int32_t n = NumberFromValue(value);
        if (n >= 0) return n;
    }
    return control.GetScrollValue(false, 0);
}

void TXlsFile::SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t value) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    if (!control.HasScrollData()) return;
    control.SetScrollValue(value);
    // The cell receives the value as passed in, and a control without a link writes nothing.
    WriteLinkedValue(*this, control.GetLinkedCellTokens(), TCellValue(static_cast<double>(value)));
}

std::u16string TXlsFile::GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath) {
    return ControlFormulaText(*this, ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).GetInputRangeTokens());
}

void TXlsFile::SetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath,
                                   const std::u16string& text) {
    TMsObj& control = ControlOf(ActiveSheetOf(*this), objectIndex, objectPath);
    // Controls without an input range ignore the call, and the text is then not even parsed. Empty
    // text clears the range, while a range over several sheets raises.
    if (control.HasInputRange()) control.SetInputRangeTokens(OneSheetControlFormula(*this, text));
}

std::u16string TXlsFile::GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath) {
    return ControlFormulaText(*this, ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).GetMacroTokens());
}

void TXlsFile::SetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text) {
    // The macro is kept as a formula too, so its name is given with or without the equals sign,
    // and empty text removes it.
    ControlOf(ActiveSheetOf(*this), objectIndex, objectPath).SetMacroTokens(ControlFormula(*this, text));
}

// ---- shapes, groups and connectors ----

namespace {

// The object's description with its anchors and its members' anchors 0-based.
std::shared_ptr<TObjectProperties> ZeroBased(const TObjectProperties& properties) {
    // A copy, because AddSheetObject still reads the caller's properties after this and the caller
    // may use them again.
    auto copy = std::make_shared<TObjectProperties>(properties);
    if (copy->GetAnchor().IsNotEmpty()) copy->SetAnchor(copy->GetAnchor().ToZeroBased());
    return copy;
}

// Finds the number by comparing records, so a shape nested in a group gives 0: only top-level
// objects carry a number.
std::int32_t ObjectNumberOf(TSheet& sheet, const TEscherContainerRecord* container) {
    TDrawing* drawing = DrawingOf(sheet);
    const std::vector<std::int32_t> objects = ObjectSlots(drawing, false);
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (drawing->TopLevelObject(objects[i]) == container) return static_cast<std::int32_t>(i) + 1;
    return 0;
}

// "\\" and the place in the parent for every level below the top group, outermost first.
std::u16string ObjectPathOf(const TEscherRecord* record, const TEscherContainerRecord* patriarch) {
    std::u16string path;
    // Walks from the object up to the patriarch, putting each level in front. The second child of
    // a group that is the patriarch's fourth child gets \3\1, since places count from 0.
    while (record && record != patriarch && record->GetParent()) {
        const std::int32_t at = record->GetParent()->Children().IndexOf(record);
        // A parent that does not list its own child means the record tree is broken, so no path
        // can be given.
        if (at < 0) Raise(TEngineError::InternalError);
        path = u"\\" + ToUtf16(std::to_string(at)) + path;
        record = record->GetParent();
    }
    return path;
}

// Changes the properties in place, down through all members. Children are numbered from 1 here,
// unlike the records in a container.
void OneBasedAnchors(TShapeProperties& properties) {
    if (properties.Anchor.IsNotEmpty()) properties.Anchor = properties.Anchor.ToOneBased();
    for (std::int32_t i = 1; i <= properties.GetChildCount(); ++i)
        OneBasedAnchors(*properties.GetChild(i));
}

} // namespace

// The order matters: check the ranges, add the shapes, regroup the option buttons, write the
// linked cells, then look up the number. Writing before regrouping could put a wrong place into an
// option group's cell.
std::int32_t AddSheetObject(TXlsFile& file, TSheet& sheet, const TObjectProperties& properties) {
    const auto zeroBased = ZeroBased(properties);
    const TRichString text = properties.GetRichText(&TXlsFileInside::DrawingWorkbook(file));
    // Lets the drawing code parse control formulas without knowing the workbook, under the same
    // one-sheet rule as the checks below.
    const TControlFormulaParser formulas = [&file](const std::u16string& formula) {
        return OneSheetControlFormula(file, formula);
    };
    // A range the object cannot hold is refused before anything is added.
    CheckControlRanges(file, properties);
    TEscherContainerRecord* added =
        AddObjectFromProperties(sheet, TXlsFileInside::Workbook(file).Globals(), *zeroBased, nullptr, &text, &formulas);
    // New option buttons join the groups of the sheet.
    NeedDrawing(sheet).RegroupRadioButtons();
    // The new controls' cells hold what they show.
    if (added) WriteControlValues(file, sheet, *added);
    return ObjectNumberOf(sheet, added);
}

std::int32_t TXlsFile::AddObject(const TObjectProperties& properties) {
    return AddSheetObject(*this, ActiveSheetOf(*this), properties);
}

std::int32_t TXlsFile::AddAutoShape(std::int32_t shapeType, const TClientAnchor& anchor, const TRichString& text,
                                    const std::u16string& name) {
    TSheet& sheet = ActiveSheetOf(*this);
    if (anchor.IsEmpty()) Raise(TEngineError::ParameterNull, {u"anchor"});
    TObjectProperties properties;
    // Shifted to 0-based here, because this call goes directly to AddObjectFromProperties and not
    // through AddSheetObject, which would do it itself.
    properties.SetAnchor(anchor.ToZeroBased());
    properties.ShapeName = name;
    properties.LockAspectRatio = false;
    properties.ShapeProperties = CreateShapeProperties();
    properties.ShapeProperties->ShapeType = shapeType;
    return ObjectNumberOf(sheet,
                          AddObjectFromProperties(sheet, FImpl->Workbook().Globals(), properties, nullptr, &text));
}

// Tries the picture store by number first and then a picture by name on the active sheet. True
// means that out holds data.
bool TXlsFile::TImpl::WriteWorkbookPicture(std::int32_t number, const std::u16string& name,
                                           std::vector<std::uint8_t>& out) {
    auto* group = dynamic_cast<TDrawingGroup*>(FWorkbook->Globals().DrawingGroup());
    TEscherBStoreRecord* store = group ? group->GetBStore() : nullptr;
    // Store numbers start at 1, so number 1 is child 0. Any number outside the store goes on to
    // the search by name.
    if (store && number >= 1 && number <= store->Children().Count())
        if (const auto* entry = dynamic_cast<const TEscherBSERecord*>(store->Children().GetItem(number - 1))) {
            SaveBlipToStream(*entry, out);
            // An entry that yields no bytes does not end the search either; the name gets its
            // chance.
            if (!out.empty()) return true;
        }
    // The name search works on the active sheet, so a workbook without sheets has to be turned
    // away here.
    if (name.empty() || File.GetSheetCount() == 0) return false;
    TXlsImgType type = TXlsImgType::Unknown;
    out = File.GetImageDataByName(name, type);
    return !out.empty();
}

TShapeDefinitionReader TXlsFile::TImpl::GetShapeDefinitionReader() {
    return &ReadXlsxShapeDefinition;
}

// Reads the object with its path and members into properties that stand on their own 1-based
// anchors. Raises when the sheet has no drawing or the object is not found.
std::shared_ptr<TShapeProperties> SheetObjectProperties(TXlsFile& file, TSheet& sheet, std::int32_t objectIndex,
                                                        const std::u16string& objectPath, bool withShapeOptions) {
    TDrawing& drawing = NeedDrawing(sheet);
    const TEscherContainerRecord& object = FoundObject(sheet, drawing, objectIndex, objectPath);
    std::shared_ptr<TShapeProperties> result =
        ReadObjectProperties(object, drawing.Cache()->Solver, ObjectPathOf(&object, drawing.Cache()->Patriarch),
                             &TXlsFileInside::DrawingWorkbook(file), withShapeOptions);
    if (withShapeOptions) GeometriesAsRead(sheet, *result);
    // The last step, so that everything before it sees anchors counted from 0 as the drawing keeps
    // them.
    OneBasedAnchors(*result);
    return result;
}

std::shared_ptr<TShapeProperties> TXlsFile::GetObjectProperties(std::int32_t objectIndex,
                                                                const std::u16string& objectPath) {
    return SheetObjectProperties(*this, ActiveSheetOf(*this), objectIndex, objectPath, true);
}

// Takes the same steps as SheetObjectProperties, but an id that belongs to no shape, or a sheet
// without a drawing, gives null instead of an error.
std::shared_ptr<TShapeProperties> TXlsFile::GetObjectPropertiesByShapeId(std::int64_t shapeId) {
    TSheet& sheet = ActiveSheetOf(*this);
    TDrawing* drawing = DrawingOf(sheet);
    const TEscherContainerRecord* object = drawing ? drawing->FindShapeById(shapeId) : nullptr;
    if (!object) return nullptr;
    std::shared_ptr<TShapeProperties> result =
        ReadObjectProperties(*object, drawing->Cache()->Solver, ObjectPathOf(object, drawing->Cache()->Patriarch),
                             &FImpl->Callbacks(), true);
    GeometriesAsRead(sheet, *result);
    OneBasedAnchors(*result);
    return result;
}

namespace {

// The text object of the shape (of a group: of its own shape); null without one.
const TTXO* ShownTextObject(const TEscherContainerRecord& object) {
    const TEscherContainerRecord* shape = &object;
    // A container that is not a shape container is taken for a group. Its own shape is its first
    // child; a group without one has no text.
    if (!dynamic_cast<const TEscherSpContainerRecord*>(shape)) {
        shape = object.Children().Count() > 0
                    ? dynamic_cast<const TEscherSpContainerRecord*>(object.Children().GetItem(0))
                    : nullptr;
        if (!shape) return nullptr;
    }
    // The first text box record decides, even when its client data turns out to be no text object
    // and the answer is null.
    for (std::int32_t i = 0; i < shape->Children().Count(); ++i)
        if (const auto* box = dynamic_cast<const TEscherClientTextBoxRecord*>(shape->Children().GetItem(i)))
            return dynamic_cast<const TTXO*>(box->ClientData());
    return nullptr;
}

} // namespace

// A cell link wins over the stored text, so the answer follows the cell without the stored text
// being changed. ShowLinkedCellTexts makes the stored text follow for a save.
TRichString TXlsFile::GetObjectText(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    const TEscherContainerRecord& object = FoundObject(sheet, NeedDrawing(sheet), objectIndex, objectPath);
    // A text linked to a cell is the cell's as it shows now.
    TRichString text;
    if (const TTXO* txo = ShownTextObject(object); txo && LinkedCellText(*this, GetActiveSheetIndex(), *txo, text))
        return text;
    // The namespace has to be written out: inside this member function the plain name would find
    // the member and not the free function.
    return sorvelin::engine::GetObjectText(object);
}

void SetSheetObjectText(TSheet& sheet, std::int32_t objectIndex, const std::u16string& objectPath,
                        const TRichString& text) {
    // Called from a free function, the plain name means the free SetObjectText that works on the
    // record. This is why the member goes through here.
    SetObjectText(FoundObject(sheet, NeedDrawing(sheet), objectIndex, objectPath), text);
}

void TXlsFile::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const TRichString& text) {
    SetSheetObjectText(ActiveSheetOf(*this), objectIndex, objectPath, text);
}

// ---- header and footer pictures ----

TXlsImgType TXlsFile::GetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                             std::vector<std::uint8_t>& data) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = HeaderImageIndex(sheet, section, pageKind);
    // A negative index means no picture for that page kind and section. It also guards the next
    // line, which uses the header drawing without testing it.
    if (slot < 0) return TXlsImgType::Unknown;
    return static_cast<TDrawing*>(sheet.HeaderImages())->GetImage(slot, u"", data);
}

IHeaderOrFooterImageProperties TXlsFile::GetHeaderOrFooterImageProperties(std::int32_t pageKind, std::int32_t section) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::int32_t slot = HeaderImageIndex(sheet, section, pageKind);
    if (slot < 0) return nullptr;
    auto* drawing = static_cast<TDrawing*>(sheet.HeaderImages());
    const IImageProperties picture = drawing->GetImageProperties(slot);
    // A header picture has no cells to be anchored to, so its size comes from GetHeaderImageSize,
    // and the rest is copied from the ordinary picture properties. The result is a separate
    // object; changing it does not change the picture.
    auto result = CreateHeaderOrFooterImageProperties();
    result->SetHeaderAnchor(drawing->GetHeaderImageSize(slot));
    result->FileName = picture->FileName;
    result->SetCropArea(picture->GetCropArea());
    result->TransparentColor = picture->TransparentColor;
    result->Contrast = picture->Contrast;
    result->Brightness = picture->Brightness;
    result->Gamma = picture->Gamma;
    result->Grayscale = picture->Grayscale;
    result->BiLevel = picture->BiLevel;
    result->LockAspectRatio = picture->LockAspectRatio;
    result->PreferRelativeResize = picture->PreferRelativeResize;
    return result;
}

// One call covers adding, replacing and deleting. Without data an existing picture is deleted, and
// a missing one stays missing.
void TXlsFile::SetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                      const THeaderOrFooterImageProperties& properties, TXlsImgType imageType,
                                      const std::vector<std::uint8_t>* data) {
    TSheet& sheet = ActiveSheetOf(*this);
    const std::u16string name = HeaderImageName(section, pageKind);
    // Without a name for this section and page kind there is no place for a picture, so the call
    // ends without touching the sheet.
    if (name.empty()) return;
    const std::int32_t slot = HeaderImageIndex(sheet, section, pageKind);
    if (slot < 0) {
        if (data && !data->empty())
            AddHeaderImageShape(sheet, FImpl->Workbook().Globals(), *data, static_cast<std::int32_t>(imageType),
                                properties, name);
        return;
    }
    auto* drawing = static_cast<TDrawing*>(sheet.HeaderImages());
    if (!data || data->empty()) {
        drawing->DeleteObject(slot);
        return;
    }
    drawing->SetImage(slot, u"", *data, imageType);
    // Set after the new picture, because the shape would otherwise keep the size it had for the
    // old one.
    drawing->SetHeaderImageSize(slot, properties.GetHeaderAnchor());
}

std::unique_ptr<IRowColSize> CreateAnchorSizes(TXlsFile& xls) {
    return TXlsFileInside::DrawingWorkbook(xls).CreateDrawingRowColSize();
}

// The anchor is 1-based, as GetImageProperties returns it, and can be passed back to AddImageBytes
// below. An image index out of range raises.
TClientAnchor GetImageAnchor(TXlsFile& xls, std::int32_t imageIndex) {
    return xls.GetImageProperties(imageIndex)->GetAnchor();
}

// Everything but the anchor keeps its default. The anchor is passed on 1-based, since the member
// function makes its own shifted copy.
void AddImageBytes(TXlsFile& xls, const std::vector<std::uint8_t>& data, const TClientAnchor& anchor) {
    TImageProperties properties;
    properties.SetAnchor(anchor);
    xls.AddImageBytes(data, properties);
}

} // namespace sorvelin::engine
