// OLE objects an xls file embeds, written into an xlsx package. In the xls file the object is a
// picture shape whose OBJ record holds a picture formula naming the object's storage ("MBD" and
// eight hex digits, beside the workbook stream) and its program id; the shape's picture is the
// preview. In the package it becomes what a package keeps for an OLE object: the storage as an
// "oleObject" part, the preview as an image part, "objectPr" with its anchor, and a picture shape
// of the legacy drawing.
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/drawing/ClientAnchor.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlEscape.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxMediaTypes.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view PackageRel =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";
constexpr std::u16string_view OleObjectContentType = u"application/vnd.openxmlformats-officedocument.oleObject";
constexpr std::int32_t BlipProperty = 0x0104;
constexpr double EmuPerPoint = 12700;

std::u16string Num(std::int64_t value) {
    return Int64ToStrInv(value);
}

// The embedding formula's storage number and program id (from the block after its token); false
// for a picture formula that names no storage.
bool EmbeddedStorage(const TMsObj& data, std::u16string& storage, std::u16string& progId) {
    const TObjRecord* record = data.ObjRecord();
    const TPicFmlaObjSubrecord* formula = record ? record->FindPictFormula() : nullptr;
    if (!formula || !formula->Formula().IsEmbeddingFormula()) return false;
    const std::vector<std::uint8_t>& trailing = formula->TrailingBytes();
    if (trailing.size() < 4) return false;
    const std::uint32_t id =
        trailing[0] | (trailing[1] << 8) | (trailing[2] << 16) | (static_cast<std::uint32_t>(trailing[3]) << 24);
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    storage = u"MBD";
    for (int shift = 28; shift >= 0; shift -= 4)
        storage += Hex[(id >> shift) & 0xF];
    // 0x03, the character count, a reserved byte, the high-byte flag, then the characters.
    progId.clear();
    const std::vector<std::uint8_t>& info = formula->Formula().ExtraBytes();
    if (info.size() >= 4 && info[0] == 0x03) {
        const std::size_t count = info[1];
        const bool wide = info[3] & 1;
        const std::size_t end = 4 + count * (wide ? 2 : 1);
        if (end <= info.size())
            for (std::size_t i = 4; i < end; i += wide ? 2 : 1)
                progId += static_cast<char16_t>(wide ? info[i] | (info[i + 1] << 8) : info[i]);
    }
    return true;
}

// The part a document of a package format is kept as, by its program id: the package itself, as a
// package program embeds it; false for other objects.
struct TPackageKind {
    std::u16string_view ProgId, Target, ContentType;
};
constexpr TPackageKind PackageKinds[] = {
    {u"Word.Document.12", u"../embeddings/Microsoft_Word_Document.docx",
     u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"Excel.Sheet.12", u"../embeddings/Microsoft_Excel_Worksheet.xlsx",
     u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"PowerPoint.Show.12", u"../embeddings/Microsoft_PowerPoint_Presentation.pptx",
     u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
};

const TPackageKind* PackageKindOf(std::u16string_view progId) {
    for (const TPackageKind& kind : PackageKinds)
        if (kind.ProgId == progId) return &kind;
    return nullptr;
}

const TEscherBSERecord* PreviewEntry(const TEscherSpContainerRecord& shape, const TDrawing& drawing) {
    const TEscherOPTRecord* options = shape.Opt();
    const TEscherSubRecordValue* value = options ? options->Find(BlipProperty) : nullptr;
    if (!value) return nullptr;
    if (value->IsBSE()) return value->GetBSE();
    const TEscherBStoreRecord* store = drawing.DrawingGroup() ? drawing.DrawingGroup()->GetBStore() : nullptr;
    if (!value->IsNumber() || !store) return nullptr;
    const std::uint32_t k = value->GetNumber();
    if (k < 1 || k > static_cast<std::uint32_t>(store->Count())) return nullptr;
    return store->GetEntry(static_cast<std::int32_t>(k) - 1);
}

std::shared_ptr<const TPartsAndRelationships> PartOf(std::vector<std::uint8_t> bytes, std::u16string_view contentType,
                                                     std::u16string_view type, std::u16string target) {
    auto part = std::make_shared<TPartsAndRelationships>();
    part->Data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    part->ContentType = std::u16string(contentType);
    part->Relationship.Target = std::move(target);
    part->Relationship.RelationshipType = std::u16string(type);
    return part;
}

std::u16string ObjectProperties(const TSheet& sheet, const TMsObj& data, const TClientAnchor& anchor) {
    std::u16string x = u"<objectPr";
    if (!data.GetLocked()) x += u" locked=\"0\"";
    if (!data.GetDefaultSize()) x += u" defaultSize=\"0\"";
    if (!data.GetPrint()) x += u" print=\"0\"";
    if (!data.GetAutoPict()) x += u" autoPict=\"0\"";
    x += u">" + XlsxObjectAnchorText(sheet, anchor);
    return x + u"</objectPr>";
}

double SheetPoints(const TSheet& sheet, std::int32_t cell, std::int32_t offset, bool rows) {
    double emu = 0;
    for (std::int32_t i = 0; i < cell; ++i)
        emu += static_cast<double>(rows ? XlsxRowHeightEmu(sheet, i) : XlsxColumnWidthEmu(sheet, i));
    emu += static_cast<double>(rows ? XlsxRowHeightEmu(sheet, cell) : XlsxColumnWidthEmu(sheet, cell)) * offset /
           (rows ? 255 : 1024);
    return emu / EmuPerPoint;
}

std::u16string Points(double value) {
    return DoubleToStrInv(std::round(value * 100) / 100) + u"pt";
}

// The picture shape of the legacy drawing; its picture relationship is "rId1" until the drawing
// part is written.
std::u16string VmlShape(const TSheet& sheet, const TMsObj& data, const TClientAnchor& anchor, std::int64_t id,
                        std::int32_t z, bool picture) {
    const double left = SheetPoints(sheet, anchor.Col1, anchor.GetDx1(), false);
    const double top = SheetPoints(sheet, anchor.Row1, anchor.GetDy1(), true);
    const double width = SheetPoints(sheet, anchor.Col2, anchor.GetDx2(), false) - left;
    const double height = SheetPoints(sheet, anchor.Row2, anchor.GetDy2(), true) - top;
    std::u16string x =
        u"<v:shape id=\"_x0000_s" + Num(id) + u"\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:" +
        Points(left) + u";margin-top:" + Points(top) + u";width:" + Points(std::max(width, 0.0)) + u";height:" +
        Points(std::max(height, 0.0)) + u";z-index:" + Num(z) + u"\" filled=\"f\" stroked=\"f\" o:insetmode=\"auto\">";
    if (picture) x += u"<v:imagedata o:relid=\"rId1\" o:title=\"\" />";
    x += u"<x:ClientData ObjectType=\"Pict\">";
    const std::int32_t kind = XlsxVmlAnchorKind(anchor.AnchorType);
    if (kind != 0 && kind != 2) x += u"<x:MoveWithCells />";
    if (kind != 0) x += u"<x:SizeWithCells />";
    x += u"<x:Anchor>";
    const auto a = XlsxModelAnchorToVml(sheet, anchor);
    for (std::size_t i = 0; i < a.size(); ++i)
        x += (i > 0 ? u", " : u"") + Num(a[i]);
    x += u"</x:Anchor>";
    if (!data.GetLocked()) x += u"<x:Locked>False</x:Locked>";
    if (!data.GetPrint()) x += u"<x:PrintObject>False</x:PrintObject>";
    x += u"<x:CF>Pict</x:CF>";
    if (data.GetAutoPict()) x += u"<x:AutoPict />";
    return x + u"</x:ClientData></v:shape>";
}

} // namespace

std::shared_ptr<const TXlsxKeptSheetParts>
XlsxPartsWithXlsOleObjects(const TSheet& sheet, const std::function<TXlsObjectStorage(std::u16string_view)>& storage) {
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->Cache()) return nullptr;
    std::vector<TXlsxKeptObject> objects;
    const std::int32_t count = drawing->ObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const TEscherBaseClientAnchorRecord* record = drawing->Cache()->Anchors.GetItem(i);
        const auto* shape =
            record ? dynamic_cast<const TEscherSpContainerRecord*>(record->GetTopLevelRecord()) : nullptr;
        const TEscherClientDataRecord* client = shape ? shape->ClientData() : nullptr;
        const auto* data = client ? dynamic_cast<const TMsObj*>(client->ClientData()) : nullptr;
        if (!data || !data->IsOleObjectEmbeddedInXls() || !shape->Sp()) continue;
        std::u16string name, progId;
        if (!EmbeddedStorage(*data, name, progId)) continue;
        // An object whose storage the file lacks stays the picture it shows.
        TXlsObjectStorage found = storage(name);
        const TClientAnchor anchor = drawing->GetObjectAnchor(i, u"");
        if (found.File.empty() || anchor.IsEmpty()) continue;
        // The record's class name may be a short one ("Document"); the storage's own program id
        // is the one its server registers.
        if (!found.ProgId.empty()) progId = std::move(found.ProgId);
        std::vector<std::uint8_t>& bytes = found.File;
        TXlsxKeptObject object;
        object.Kind = 0;
        object.ShapeId = shape->Sp()->GetShapeId();
        object.ProgId = progId;
        object.Icon = data->GetIsIcon();
        object.AutoLoad = data->GetIsAutoLoad();
        object.FromXlsShape = shape;
        // A package (it starts as a zip file does) goes as itself; any other object as its storage.
        const TPackageKind* package = PackageKindOf(progId);
        if (package && found.Package.size() > 4 && found.Package[0] == 'P' && found.Package[1] == 'K')
            object.Part =
                PartOf(std::move(found.Package), package->ContentType, PackageRel, std::u16string(package->Target));
        else
            object.Part = PartOf(std::move(bytes), OleObjectContentType, GetOpenXmlNamespaces(false).OleObjectRel,
                                 u"../embeddings/oleObject1.bin");
        object.Properties = ObjectProperties(sheet, *data, anchor);
        std::vector<std::uint8_t> image;
        std::int32_t type = 3;
        if (const TEscherBSERecord* entry = PreviewEntry(*shape, *drawing);
            entry && ExtractBlipImage(*entry, image, type)) {
            const auto kind = static_cast<TXlsImgType>(type);
            object.Image = PartOf(std::move(image), XlsxMediaContentType(kind), GetOpenXmlNamespaces(false).ImageRel,
                                  u"../media/image1." + std::u16string(XlsxMediaExtension(kind)));
            object.Shape.PictureIds = {u"rId1"};
            object.Shape.Pictures = {object.Image};
        }
        object.Shape.Xml = VmlShape(sheet, *data, anchor, object.ShapeId, i + 1, object.Image != nullptr);
        objects.push_back(std::move(object));
    }
    if (objects.empty()) return nullptr;
    auto parts = std::make_shared<TXlsxKeptLegacyParts>();
    if (const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet)) *parts = *kept;
    parts->Objects.insert(parts->Objects.end(), std::make_move_iterator(objects.begin()),
                          std::make_move_iterator(objects.end()));
    return parts;
}

bool IsXlsxKeptObjectShape(const TSheet& sheet, const TEscherRecord* shape) {
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    return shape && kept && std::any_of(kept->Objects.begin(), kept->Objects.end(), [&](const TXlsxKeptObject& o) {
               return o.FromXlsShape == shape;
           });
}

} // namespace sorvelin::engine
