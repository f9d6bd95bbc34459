// OLE objects and ActiveX controls of a drawing, written into an xlsx package. In an xls file an
// embedded object is a picture shape whose OBJ record holds a picture formula naming the object's
// storage ("MBD" and eight hex digits, beside the workbook stream) and its program id; an ActiveX
// control's picture formula gives the place of its data in the controls stream ("Ctls"); the
// shape's picture is the preview. In the package the object becomes what a package keeps for an
// OLE object (the storage as an "oleObject" part, the preview as an image part, "objectPr" with
// its anchor, and a picture shape of the legacy drawing) and the control what it keeps for an
// ActiveX control (a control part naming its class, the data as its binary part, "controlPr" with
// the preview and anchor, and the legacy shape). Objects and controls made with the parts that hold
// their data go out with those parts.
#include <algorithm>
#include <cmath>
#include <memory>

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
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxMediaTypes.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view OleObjectContentType = u"application/vnd.openxmlformats-officedocument.oleObject";
constexpr std::u16string_view ActiveXBinaryRel =
    u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary";
constexpr std::u16string_view ActiveXNs = u"http://schemas.microsoft.com/office/2006/activeX";
constexpr std::u16string_view ActiveXContentType = u"application/vnd.ms-office.activeX+xml";
constexpr std::u16string_view ActiveXBinaryContentType = u"application/vnd.ms-office.activeX";
constexpr std::int32_t XlsOleObjectsBlipProperty = 0x0104;
constexpr double EmuPerPoint = 12700;

// The officeDocument relationship types and namespaces of the package's dialect.
struct TDialect {
    explicit TDialect(bool strict)
        : Namespaces(GetOpenXmlNamespaces(strict)), PackageRel(XlsxOfficeDocumentRelType(strict, u"package")),
          ControlRel(XlsxOfficeDocumentRelType(strict, u"control")) {}
    const TOpenXmlNamespaces& Namespaces;
    const std::u16string PackageRel, ControlRel;
};

std::u16string XlsOleObjectsNum(std::int64_t value) {
    return Int64ToStrInv(value);
}

// The embedding formula's program id (from the block after its token) and storage number; false
// for a picture formula that names no storage.
bool EmbeddedStorage(const TMsObj& data, std::u16string& storage, std::u16string& progId) {
    const TObjRecord* record = data.ObjRecord();
    const TPicFmlaObjSubrecord* formula = record ? record->FindPictFormula() : nullptr;
    if (!formula || !formula->Formula().IsEmbeddingFormula()) return false;
    // 0x03, the character count, a reserved byte, the high-byte flag, then the characters.
    progId.clear();
    const std::vector<std::uint8_t>& info = formula->Formula().ExtraBytes();
    if (info.size() >= 4 && info[0] == 0x03) {
        const std::size_t count = info[1];
        const bool wide = info[3] & 1;
        const std::size_t end = 4 + count * (wide ? 2 : 1);
        if (end <= info.size())
            for (std::size_t i = 4; i < end; i += wide ? 2 : 1)
                progId += static_cast<char16_t>(wide ? BytesToUInt16(info, i) : info[i]);
    }
    const std::vector<std::uint8_t>& trailing = formula->TrailingBytes();
    if (trailing.size() < 4) return false;
    const std::uint32_t id = BytesToUInt32(trailing, 0);
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    storage = u"MBD";
    for (int shift = 28; shift >= 0; shift -= 4)
        storage += Hex[(id >> shift) & 0xF];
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
    const TEscherSubRecordValue* value = options ? options->Find(XlsOleObjectsBlipProperty) : nullptr;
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

std::u16string ObjectProperties(const TSheet& sheet, const TMsObj& data, const TClientAnchor& anchor,
                                const TDialect& dialect) {
    return WriteXmlToText([&](TXmlWriter& xml) {
        xml.WriteStartElement(u"objectPr");
        if (!data.GetLocked()) xml.WriteAttributeString(u"locked", u"0");
        if (!data.GetDefaultSize()) xml.WriteAttributeString(u"defaultSize", u"0");
        if (!data.GetPrint()) xml.WriteAttributeString(u"print", u"0");
        if (!data.GetAutoPict()) xml.WriteAttributeString(u"autoPict", u"0");
        WriteXlsxObjectAnchor(xml, sheet, anchor, dialect.Namespaces.IsStrict);
        xml.WriteEndElement();
    });
}

// From the sheet's running sums, made once for all its objects.
double SheetPoints(TXlsxSheetStarts& starts, std::int32_t cell, std::int32_t offset, bool rows) {
    TCellStarts& cells = rows ? starts.Rows : starts.Columns;
    const double emu =
        static_cast<double>(cells.Start(cell)) + static_cast<double>(cells.Size(cell)) * offset / (rows ? 255 : 1024);
    return emu / EmuPerPoint;
}

std::u16string Points(double value) {
    return DoubleToStrInv(std::round(value * 100) / 100) + u"pt";
}

// The cell an ActiveX control's value is tied to and the range a list control takes its lines from, as
// formula texts; empty for none (and for OLE objects).
struct TControlLinks {
    std::u16string Cell, Range;
};

TControlLinks ControlLinksOf(const TMsObj& data, IFormulaWorkbook* formulas) {
    return {XlsxControlFormulaText(data.GetLinkedCellTokens(), formulas),
            XlsxControlFormulaText(data.GetInputRangeTokens(), formulas)};
}

// The picture shape of the legacy drawing; its picture relationship is "rId1" until the drawing
// part is written.
std::u16string VmlShape(const TSheet& sheet, TXlsxSheetStarts& starts, const TMsObj& data, const TClientAnchor& anchor,
                        std::int64_t id, std::int32_t z, bool picture, const TControlLinks& links) {
    const double left = SheetPoints(starts, anchor.Col1, anchor.GetDx1(), false);
    const double top = SheetPoints(starts, anchor.Row1, anchor.GetDy1(), true);
    const double width = SheetPoints(starts, anchor.Col2, anchor.GetDx2(), false) - left;
    const double height = SheetPoints(starts, anchor.Row2, anchor.GetDy2(), true) - top;
    return WriteXmlToText([&](TXmlWriter& xml) {
        xml.WriteStartElement(u"v:shape");
        xml.WriteAttributeRaw(u"id", u"_x0000_s" + XlsOleObjectsNum(id));
        xml.WriteAttributeRaw(u"type", u"#_x0000_t75");
        xml.WriteAttributeString(u"style", u"position:absolute;margin-left:" + Points(left) + u";margin-top:" +
                                               Points(top) + u";width:" + Points(std::max(width, 0.0)) + u";height:" +
                                               Points(std::max(height, 0.0)) + u";z-index:" + XlsOleObjectsNum(z));
        xml.WriteAttributeString(u"filled", u"f");
        xml.WriteAttributeString(u"stroked", u"f");
        xml.WriteAttributeString(u"o:insetmode", u"auto");
        if (picture) {
            xml.WriteEmptyElement(u"v:imagedata", {{u"o:relid", u"rId1"}, {u"o:title", u""}});
        }
        xml.WriteStartElement(u"x:ClientData");
        xml.WriteAttributeString(u"ObjectType", u"Pict");
        WriteXlsxVmlAnchor(xml, XlsxVmlAnchorKind(anchor.AnchorType), XlsxModelAnchorToVml(sheet, anchor));
        if (!data.GetLocked()) xml.WriteElementString(u"x:Locked", u"False");
        if (!data.GetPrint()) xml.WriteElementString(u"x:PrintObject", u"False");
        if (!links.Cell.empty()) xml.WriteElementString(u"x:FmlaLink", links.Cell);
        if (!links.Range.empty()) xml.WriteElementString(u"x:FmlaRange", links.Range);
        xml.WriteElementString(u"x:CF", u"Pict");
        if (data.GetAutoPict()) xml.WriteElementString(u"x:AutoPict", u"");
        xml.WriteEndElement();
        xml.WriteEndElement();
    });
}

// The "controlPr" of an ActiveX control: its options, name, linked cell and list-fill range, then
// its anchor.
std::u16string ControlProperties(const TSheet& sheet, const TMsObj& data, const TClientAnchor& anchor,
                                 const std::u16string& name, const TControlLinks& links, const TDialect& dialect) {
    return WriteXmlToText([&](TXmlWriter& xml) {
        xml.WriteStartElement(u"controlPr");
        WriteXlsxControlOptions(xml, data);
        if (!name.empty()) xml.WriteAttributeString(u"altText", name);
        if (!links.Cell.empty()) xml.WriteAttributeString(u"linkedCell", links.Cell);
        if (!links.Range.empty()) xml.WriteAttributeString(u"listFillRange", links.Range);
        WriteXlsxObjectAnchor(xml, sheet, anchor, dialect.Namespaces.IsStrict);
        xml.WriteEndElement();
    });
}

// An OLE object an xls file embeds: its storage (or the package a document of a package format
// holds) and its program id. False when the file has no storage for it.
bool FromXlsStorage(const TMsObj& data, const std::function<TXlsObjectStorage(std::u16string_view)>& storage,
                    const TDialect& dialect, TXlsxKeptObject& object) {
    std::u16string name, progId;
    if (!EmbeddedStorage(data, name, progId)) return false;
    TXlsObjectStorage found = storage(name);
    if (found.File.empty()) return false;
    // The record's class name may be a short one ("Document"); the storage's own program id
    // is the one its server registers.
    if (!found.ProgId.empty()) progId = std::move(found.ProgId);
    object.Kind = 0;
    object.ProgId = progId;
    object.Icon = data.GetIsIcon();
    object.AutoLoad = data.GetIsAutoLoad();
    // A package (it starts as a zip file does) goes as itself; any other object as its storage.
    const TPackageKind* package = PackageKindOf(progId);
    if (package && found.Package.size() > 4 && found.Package[0] == 'P' && found.Package[1] == 'K')
        object.Part =
            PartOf(std::move(found.Package), package->ContentType, dialect.PackageRel, std::u16string(package->Target));
    else
        object.Part = PartOf(std::move(found.File), OleObjectContentType, dialect.Namespaces.OleObjectRel,
                             u"../embeddings/oleObject1.bin");
    return true;
}

// The class id at the start of a control's data, as "{8BD21D40-EC42-11CE-9E0D-00AA006002F3}".
std::u16string ClassIdText(const std::uint8_t* id) {
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    std::u16string x = u"{";
    const auto put = [&](std::uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            x += Hex[(value >> shift) & 0xF];
    };
    put(BytesToUInt32({id, 8}, 0), 8);
    x += u'-';
    put(BytesToUInt16({id, 8}, 4), 4);
    x += u'-';
    put(BytesToUInt16({id, 8}, 6), 4);
    x += u'-';
    put(id[8], 2);
    put(id[9], 2);
    x += u'-';
    for (int i = 10; i < 16; ++i)
        put(id[i], 2);
    return x + u"}";
}

// A package's control part naming the class and how it keeps its data, with the data as its binary part.
std::shared_ptr<const TPartsAndRelationships> ControlPart(const std::u16string& classId,
                                                          std::u16string_view persistence,
                                                          std::vector<std::uint8_t> bytes, const TDialect& dialect) {
    auto part = std::make_shared<TPartsAndRelationships>();
    part->Data = std::make_shared<const std::vector<std::uint8_t>>(WriteXmlToBytes([&](TXmlWriter& xml) {
        xml.SetCompactEmptyElements(true);
        xml.WriteStartDocument(false, u"UTF-8");
        xml.WriteRaw(u"\r\n");
        xml.WriteEmptyElement(u"ax:ocx", {{u"ax:classid", classId},
                                          {u"ax:persistence", persistence},
                                          {u"r:id", u"rId1"},
                                          {u"xmlns:ax", ActiveXNs},
                                          {u"xmlns:r", dialect.Namespaces.RelationshipsNs}});
    }));
    part->ContentType = std::u16string(ActiveXContentType);
    part->Relationship.Target = u"../activeX/activeX1.xml";
    part->Relationship.RelationshipType = dialect.ControlRel;
    auto binary = std::make_unique<TPartsAndRelationships>();
    binary->Data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    binary->ContentType = std::u16string(ActiveXBinaryContentType);
    binary->Relationship.Id = u"rId1";
    binary->Relationship.Target = u"activeX1.bin";
    binary->Relationship.RelationshipType = std::u16string(ActiveXBinaryRel);
    part->AddChild(std::move(binary));
    return part;
}

// An ActiveX control of an xls file: its data (class id, then what the control saves) lies in the
// controls stream at the place and size the picture formula gives; in a package it is the
// control's binary part, named by a control part that gives the class id. False when the data
// is not there.
bool FromControlsStream(const TMsObj& data, const std::function<const std::vector<std::uint8_t>&()>& controls,
                        const TDialect& dialect, TXlsxKeptObject& object) {
    const TObjRecord* record = data.ObjRecord();
    const TPicFmlaObjSubrecord* formula = record ? record->FindPictFormula() : nullptr;
    // The place, then the size: the size is there only for data kept in the stream.
    if (!formula || formula->TrailingBytes().size() < 8 || !controls) return false;
    const std::vector<std::uint8_t>& trailing = formula->TrailingBytes();
    const std::uint32_t at = BytesToUInt32(trailing, 0);
    const std::uint32_t size = BytesToUInt32(trailing, 4);
    const std::vector<std::uint8_t>& stream = controls();
    if (size < 16 || at > stream.size() || size > stream.size() - at) return false;
    std::vector<std::uint8_t> bytes(stream.begin() + at, stream.begin() + at + size);
    const std::u16string classId = ClassIdText(bytes.data());
    object.Kind = 1;
    object.Part = ControlPart(classId, u"persistStreamInit", std::move(bytes), dialect);
    return true;
}

// The class id of a compound file's root entry; false when the file is too short to hold it.
bool RootClassId(const std::vector<std::uint8_t>& file, std::uint8_t (&id)[16]) {
    if (file.size() < 512) return false;
    const std::uint32_t shift = BytesToUInt16(file, 0x1E);
    if (shift < 7 || shift > 16) return false;
    const std::uint64_t root = (static_cast<std::uint64_t>(BytesToUInt32(file, 0x30)) + 1) << shift;
    if (root > file.size() || file.size() - root < 0x60) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(root + 0x50), 16, id);
    return true;
}

// An ActiveX control of an xls file whose data lies in a storage of its own (its OBJ record names
// it as an embedded object's, without the stream flag): in a package the storage is the control's
// binary part, kept as a storage. False when the file has no such storage.
bool FromControlStorage(const TMsObj& data, const std::function<TXlsObjectStorage(std::u16string_view)>& storage,
                        const TDialect& dialect, TXlsxKeptObject& object) {
    const TObjRecord* record = data.ObjRecord();
    const TxObjSubrecord* options = record ? record->FindRawSubrecord(TObjFt::PioGrbit) : nullptr;
    std::u16string name, progId;
    if (!options || options->Bytes().size() < 6 || (options->Bytes()[4] & 0x20) || !storage ||
        !EmbeddedStorage(data, name, progId))
        return false;
    TXlsObjectStorage found = storage(name);
    std::uint8_t id[16];
    if (found.File.empty() || !RootClassId(found.File, id)) return false;
    object.Kind = 1;
    object.Part = ControlPart(ClassIdText(id), u"persistStorage", std::move(found.File), dialect);
    return true;
}

// A control or OLE object made with the parts that hold its data: those parts, with the part
// name, content type and relationship of its kind where they give none. False without data.
bool FromOwnParts(const TMsObj& data, const TDialect& dialect, TXlsxKeptObject& object) {
    const TPartsAndRelationships* own = data.GetParts();
    if (!own || !own->Data || own->Data->empty()) return false;
    std::shared_ptr<TPartsAndRelationships> part = own->Clone();
    const bool control = data.IsActiveX();
    if (part->ContentType.empty())
        part->ContentType = std::u16string(control ? ActiveXContentType : OleObjectContentType);
    if (part->Relationship.RelationshipType.empty())
        part->Relationship.RelationshipType = control ? dialect.ControlRel : dialect.Namespaces.OleObjectRel;
    if (part->Relationship.Target.empty())
        part->Relationship.Target = control ? u"../activeX/activeX1.xml" : u"../embeddings/oleObject1.bin";
    part->Relationship.IsExternal = false;
    object.Kind = control ? 1 : 0;
    object.Part = std::move(part);
    if (!control) {
        std::u16string storage;
        EmbeddedStorage(data, storage, object.ProgId);
        object.Icon = data.GetIsIcon();
        object.AutoLoad = data.GetIsAutoLoad();
    }
    return true;
}

} // namespace

namespace {

// The package object of one object an xls sheet embeds, added to objects; nothing for a shape that is
// none, or whose data the file lacks.
void AddXlsOleObject(const TSheet& sheet, TXlsxSheetStarts& starts, const TDrawing& drawing,
                     const TXlsxPlacedShape& placedShape, std::size_t k,
                     const std::function<TXlsObjectStorage(std::u16string_view)>& storage,
                     const std::function<const std::vector<std::uint8_t>&()>& controls, IFormulaWorkbook* formulas,
                     bool strict, const TDialect& dialect, std::vector<TXlsxKeptObject>& objects) {
    const TEscherSpContainerRecord* shape = placedShape.Shape;
    const TEscherClientDataRecord* client = shape->ClientData();
    const auto* data = client ? dynamic_cast<const TMsObj*>(client->ClientData()) : nullptr;
    if (!data || !shape->Sp() || !data->HasPictureFormula()) return;
    const TClientAnchor& anchor = placedShape.Anchor;
    if (anchor.IsEmpty()) return;
    TXlsxKeptObject object;
    // An object whose data the file lacks stays the picture it shows.
    if (data->IsOleObjectEmbeddedInXls()) {
        if (!FromXlsStorage(*data, storage, dialect, object)) return;
    } else if (data->IsControlFlag() && !data->GetParts()) {
        if (!FromControlStorage(*data, storage, dialect, object) &&
            !FromControlsStream(*data, controls, dialect, object))
            return;
    } else if (data->IsActiveX() || (data->IsOleObject() && data->GetParts())) {
        if (!FromOwnParts(*data, dialect, object)) return;
    } else {
        return;
    }
    object.ShapeId = shape->Sp()->GetShapeId();
    object.FromXlsShape = shape;
    if (object.Kind == 1 && shape->Opt()) object.Name = shape->Opt()->GetName();
    const TControlLinks links = object.Kind == 1 ? ControlLinksOf(*data, formulas) : TControlLinks();
    object.Properties = object.Kind == 0 ? ObjectProperties(sheet, *data, anchor, dialect)
                                         : ControlProperties(sheet, *data, anchor, object.Name, links, dialect);
    std::vector<std::uint8_t> image;
    std::int32_t type = 3;
    if (const TEscherBSERecord* entry = PreviewEntry(*shape, drawing); entry && ExtractBlipImage(*entry, image, type)) {
        const auto kind = static_cast<TXlsImgType>(type);
        object.Image = PartOf(std::move(image), XlsxMediaContentType(kind), dialect.Namespaces.ImageRel,
                              u"../media/image1." + std::u16string(XlsxMediaExtension(kind)));
    }
    // A Strict package has no legacy drawing: its shape id names the object's shape of the drawing part.
    if (!strict) {
        if (object.Image) {
            object.Shape.PictureIds = {u"rId1"};
            object.Shape.Pictures = {object.Image};
        }
        object.Shape.Xml = VmlShape(sheet, starts, *data, anchor, object.ShapeId, static_cast<std::int32_t>(k) + 1,
                                    object.Image != nullptr, links);
    }
    objects.push_back(std::move(object));
}

} // namespace

std::shared_ptr<const TXlsxKeptSheetParts>
XlsxPartsWithXlsOleObjects(const TSheet& sheet, const std::function<TXlsObjectStorage(std::u16string_view)>& storage,
                           const std::function<const std::vector<std::uint8_t>&()>& controls,
                           IFormulaWorkbook* formulas, bool strict) {
    const TDialect dialect(strict);
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->Cache()) return nullptr;
    std::vector<TXlsxKeptObject> objects;
    // Objects inside groups too: the package places each one on the sheet by itself.
    const std::vector<TXlsxPlacedShape> placed = XlsxPlacedShapesOf(sheet);
    TXlsxSheetStarts starts(sheet);
    for (std::size_t k = 0; k < placed.size(); ++k) {
        try {
            AddXlsOleObject(sheet, starts, *drawing, placed[k], k, storage, controls, formulas, strict, dialect,
                            objects);
        } catch (const Exception& e) {
            TraceDropped(u"embedded object", u"sheet drawing", e);
            // A damaged object (an anchor past the sheet, broken data) stays the picture it shows; the
            // others and the save go on.
        }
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
               return o.FromXlsShape == shape && !o.Shape.Xml.empty();
           });
}

std::int64_t XlsxKeptObjectShapeId(const TSheet& sheet, const TEscherRecord* shape,
                                   const TXlsxKeptShapeIdMap& keptIds) {
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    if (!shape || !kept) return -1;
    for (std::size_t i = 0; i < kept->Objects.size(); ++i)
        if (kept->Objects[i].FromXlsShape == shape && !kept->Objects[i].Shape.Xml.empty()) {
            const std::vector<std::int64_t> ids = XlsxKeptObjectShapeIds(sheet, &keptIds);
            return i < ids.size() ? ids[i] : -1;
        }
    return -1;
}

} // namespace sorvelin::engine
