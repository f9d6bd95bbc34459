#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/TXO.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/features/XlsxChartSpace.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Uri.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxChartPart.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingMlWriter.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxMediaTypes.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/xlsx/XlsxTextBody.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t PictureFrameShapeType = 75;
constexpr std::int32_t HostControlShapeType = 201;
constexpr std::int32_t BlipProperty = 0x0104;
constexpr std::uint32_t DrawingWriterFlipHFlag = 0x040;
constexpr std::u16string_view DrawingWriterCameraToolUri = u"{84589F7E-364E-4C9E-8A38-B11213B215E9}";
constexpr std::u16string_view DrawingContentType = u"application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr std::u16string_view ChartContentType = u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::u16string_view ChartShapesContentType =
    u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";

std::u16string Text(std::int64_t value);

// A rectangle at the place: its "a:xfrm" and preset geometry.
void WriteRectangleAt(TXmlWriter& xml, const TXlsxShapePlace& place) {
    xml.WriteStartElement(u"a:xfrm");
    xml.WriteEmptyElement(u"a:off", {{u"x", Text(place.X)}, {u"y", Text(place.Y)}});
    xml.WriteEmptyElement(u"a:ext", {{u"cx", Text(place.Cx)}, {u"cy", Text(place.Cy)}});
    xml.WriteEndElement();
    xml.WriteStartElement(u"a:prstGeom");
    xml.WriteAttributeString(u"prst", u"rect");
    xml.WriteElementString(u"a:avLst", u"");
    xml.WriteEndElement();
}

// The extension naming the legacy (VML) shape that stands for this one: "a14:compatExt", or "a14:cameraTool"
// with the cells a picture of cells shows.
void WriteLegacyTwinExtension(TXmlWriter& xml, std::u16string_view uri, std::u16string_view element,
                              std::u16string_view cellRange, std::int64_t legacyId) {
    xml.WriteStartElement(u"a:extLst");
    xml.WriteStartElement(u"a:ext");
    xml.WriteAttributeString(u"uri", uri);
    xml.WriteStartElement(element);
    xml.WriteAttributeString(u"xmlns:a14", mc_namespaces::DrawingA14);
    if (!cellRange.empty()) xml.WriteAttributeString(u"cellRange", cellRange);
    xml.WriteAttributeRaw(u"spid", u"_x0000_s" + Text(legacyId));
    xml.SetCompactEmptyElements(true);
    xml.WriteEndElement();
    xml.SetCompactEmptyElements(false);
    xml.WriteEndElement();
    xml.WriteEndElement();
}

std::u16string Text(std::int64_t value) {
    return IntToStrInv(value);
}

// A picture of the sheet's drawing, ready to be written.
struct TPictureShape {
    const TEscherSpContainerRecord* Shape = nullptr;
    const TEscherImageAnchorRecord* Anchor = nullptr;
    const TEscherBSERecord* Entry = nullptr;
};

// The picture's blip-store entry: a blip reference, or (as some writers store it) the plain
// 1-based position in the store.
const TEscherBSERecord* PictureEntry(const TEscherOPTRecord& opt, const TEscherBStoreRecord* store) {
    const TEscherSubRecordValue* value = opt.Find(BlipProperty);
    if (!value) return nullptr;
    if (value->IsBSE()) return value->GetBSE();
    if (!value->IsNumber() || !store) return nullptr;
    const std::uint32_t k = value->GetNumber();
    if (k < 1 || k > static_cast<std::uint32_t>(store->Count())) return nullptr;
    return store->GetEntry(static_cast<std::int32_t>(k) - 1);
}

// A picture frame, or an object whose data goes nowhere else (an ActiveX control or OLE object
// saved without its data, as an xls file whose storage is missing gives one too): its picture
// keeps what the sheet shows.
bool AsPicture(const TEscherRecord* topLevel, const TEscherBStoreRecord* store, TPictureShape& picture) {
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(topLevel);
    if (!shape || !shape->Sp() || !shape->Opt()) return false;
    if (shape->Sp()->GetShapeType() != PictureFrameShapeType && !IsXlsxObjectHost(*shape)) return false;
    const TEscherBSERecord* entry = PictureEntry(*shape->Opt(), store);
    if (!entry) return false;
    const TEscherImageAnchorRecord* anchor = nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count() && !anchor; ++i)
        anchor = dynamic_cast<const TEscherImageAnchorRecord*>(shape->Children().GetItem(i));
    if (!anchor) return false;
    picture = TPictureShape{shape, anchor, entry};
    return true;
}

// A shape, connector or group of the sheet's drawing, ready to be written.
struct TShapeObject {
    const TEscherContainerRecord* Object = nullptr;
    const TEscherSpContainerRecord* Own = nullptr; // the group's own shape, or the shape
    const TEscherImageAnchorRecord* Anchor = nullptr;
};

struct TDrawingObject {
    std::optional<TPictureShape> Picture;
    std::optional<TShapeObject> Shape;
};

bool AsShape(const TEscherRecord* topLevel, const TEscherBaseClientAnchorRecord* anchor, TShapeObject& shape) {
    const auto* object = dynamic_cast<const TEscherContainerRecord*>(topLevel);
    const auto* cellAnchor = dynamic_cast<const TEscherImageAnchorRecord*>(anchor);
    if (!object || !cellAnchor || !IsXlsxShape(*object)) return false;
    const auto* own = dynamic_cast<const TEscherSpContainerRecord*>(object);
    if (!own) own = dynamic_cast<const TEscherSpContainerRecord*>(object->Children().GetItem(0));
    if (!own || !own->Sp()) return false;
    shape = TShapeObject{object, own, cellAnchor};
    return true;
}

// The drawing's objects in stacking order: pictures and shapes, or neither for objects written otherwise (or not at
// all).
std::vector<TDrawingObject> DrawingObjects(const TSheet& sheet) {
    std::vector<TDrawingObject> result;
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->Cache()) return result;

    const TEscherBStoreRecord* store = drawing->DrawingGroup() ? drawing->DrawingGroup()->GetBStore() : nullptr;
    const std::int32_t count = drawing->ObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const TEscherBaseClientAnchorRecord* anchor = drawing->Cache()->Anchors.GetItem(i);
        TDrawingObject object;
        TPictureShape picture;
        TShapeObject shape;
        // An object written as a kept OLE object (with its legacy shape) is not written here too.
        if (anchor && IsXlsxKeptObjectShape(sheet, anchor->GetTopLevelRecord())) anchor = nullptr;
        if (anchor && AsPicture(anchor->GetTopLevelRecord(), store, picture))
            object.Picture = picture;
        else if (anchor && AsShape(anchor->GetTopLevelRecord(), anchor, shape))
            object.Shape = shape;
        result.push_back(object);
    }
    return result;
}

std::int64_t ColOffset(const TSheet& sheet, std::int32_t col, std::int32_t dx) {
    return static_cast<std::int64_t>(std::nearbyint(XlsxColumnWidthEmu(sheet, col, false) * (dx / 1024.0)));
}

std::int64_t RowOffset(const TSheet& sheet, std::int32_t row, std::int32_t dy) {
    return static_cast<std::int64_t>(std::nearbyint(XlsxRowHeightEmu(sheet, row, false) * (dy / 255.0)));
}

// Where an object at the model anchor goes in EMU, as a two-cell anchor.
TXlsxPictureAnchor AnchorPlace(const TSheet& sheet, const TClientAnchor& anchor) {
    TXlsxPictureAnchor p;
    p.Anchor = anchor;
    p.Kind = 2;
    p.FromColOff = ColOffset(sheet, anchor.Col1, anchor.GetDx1());
    p.FromRowOff = RowOffset(sheet, anchor.Row1, anchor.GetDy1());
    p.ToColOff = ColOffset(sheet, anchor.Col2, anchor.GetDx2());
    p.ToRowOff = RowOffset(sheet, anchor.Row2, anchor.GetDy2());
    return p;
}

// What the sheet's drawing kept of its pictures and shapes as read, by shape id: every object written
// looks up its own, and a drawing of many objects saves in time growing with their number, not its square.
class TKeptByShape {
public:
    explicit TKeptByShape(const TSheet& sheet)
        : FKept(XlsxKeptDrawingOf(sheet)), FShapes(FKept ? &FKept->Shapes : nullptr) {
        if (FKept)
            for (const TXlsxPictureAnchor& p : FKept->Pictures)
                FPictures[p.ShapeId].push_back(&p);
    }
    // The places kept for the shape, in the order read.
    const std::vector<const TXlsxPictureAnchor*>& Pictures(std::int64_t shapeId) const {
        static const std::vector<const TXlsxPictureAnchor*> none;
        const auto found = FPictures.find(shapeId);
        return found == FPictures.end() ? none : found->second;
    }
    const TXlsxKeptShapeIndex* Shapes() const { return FKept ? &FShapes : nullptr; }

private:
    const TXlsxKeptDrawing* FKept;
    TXlsxKeptShapeIndex FShapes;
    std::map<std::int64_t, std::vector<const TXlsxPictureAnchor*>> FPictures;
};

// Where the picture goes in EMU: the kept place when the model anchor is the one read, else from the anchor.
TXlsxPictureAnchor PlaceOf(const TSheet& sheet, const TKeptByShape& kept, std::int64_t shapeId,
                           const TClientAnchor& anchor) {
    for (const TXlsxPictureAnchor* p : kept.Pictures(shapeId))
        if (p->Anchor.Equals(anchor) && p->Anchor.AnchorType == anchor.AnchorType) return *p;
    TXlsxPictureAnchor p = AnchorPlace(sheet, anchor);
    p.ShapeId = shapeId;
    return p;
}

// The transform an object was read with, carried along with its anchor when that moved or changed size
// since: the same place in the new anchor rectangle, scaled as the anchor was. False for an object
// read without one.
bool MovedTransform(const TKeptByShape& kept, std::int64_t shapeId, const TXlsxShapePlace& anchor,
                    TXlsxShapePlace& rect) {
    for (const TXlsxPictureAnchor* read : kept.Pictures(shapeId)) {
        const TXlsxPictureAnchor& p = *read;
        if (!p.HasTransform || p.AnchorCx <= 0 || p.AnchorCy <= 0) continue;
        const double sx = static_cast<double>(anchor.Cx) / static_cast<double>(p.AnchorCx);
        const double sy = static_cast<double>(anchor.Cy) / static_cast<double>(p.AnchorCy);
        rect.X = anchor.X + std::llround(static_cast<double>(p.OffX - p.AnchorX) * sx);
        rect.Y = anchor.Y + std::llround(static_cast<double>(p.OffY - p.AnchorY) * sy);
        rect.Cx = std::llround(static_cast<double>(p.ExtCx) * sx);
        rect.Cy = std::llround(static_cast<double>(p.ExtCy) * sy);
        return true;
    }
    return false;
}

void WriteCell(TOpenXmlWriter& w, std::u16string_view name, std::int32_t col, std::int64_t colOff, std::int32_t row,
               std::int64_t rowOff) {
    w.WriteStartElementEx(name, false);
    w.WriteElementString(u"col", Text(col));
    w.WriteElementString(u"colOff", Text(colOff));
    w.WriteElementString(u"row", Text(row));
    w.WriteElementString(u"rowOff", Text(rowOff));
    w.WriteEndElement();
}

// Opens the anchor element with its place; the object's rectangle in EMU.
TXlsxShapePlace WriteAnchorStart(TOpenXmlWriter& w, TXlsxSheetStarts& starts, const TClientAnchor& anchor,
                                 const TXlsxPictureAnchor& place) {
    const std::int64_t x1 = starts.Columns.Start(anchor.Col1) + place.FromColOff;
    const std::int64_t y1 = starts.Rows.Start(anchor.Row1) + place.FromRowOff;
    std::int64_t cx = starts.Columns.Start(anchor.Col2) + place.ToColOff - x1;
    std::int64_t cy = starts.Rows.Start(anchor.Row2) + place.ToRowOff - y1;
    if (place.Kind != 2) {
        cx = place.Cx;
        cy = place.Cy;
    }

    if (place.Kind == 0) {
        w.WriteStartElementEx(u"absoluteAnchor", false);
        w.WriteStartElementEx(u"pos", false);
        w.WriteAttribute(u"x", Text(place.X));
        w.WriteAttribute(u"y", Text(place.Y));
        w.WriteEndElement();
    } else if (place.Kind == 1) {
        w.WriteStartElementEx(u"oneCellAnchor", false);
        WriteCell(w, u"from", anchor.Col1, place.FromColOff, anchor.Row1, place.FromRowOff);
    } else {
        w.WriteStartElementEx(u"twoCellAnchor", false);
        if (!place.EditAs.empty())
            w.WriteAttribute(u"editAs", place.EditAs);
        else if (anchor.AnchorType == TDvrAnchorType::MoveAndDontResize)
            w.WriteAttribute(u"editAs", u"oneCell");
        else if (anchor.AnchorType == TDvrAnchorType::DontMoveAndDontResize)
            w.WriteAttribute(u"editAs", u"absolute");
        WriteCell(w, u"from", anchor.Col1, place.FromColOff, anchor.Row1, place.FromRowOff);
        WriteCell(w, u"to", anchor.Col2, place.ToColOff, anchor.Row2, place.ToRowOff);
    }
    if (place.Kind != 2) {
        w.WriteStartElementEx(u"ext", false);
        w.WriteAttribute(u"cx", Text(cx));
        w.WriteAttribute(u"cy", Text(cy));
        w.WriteEndElement();
    }
    return TXlsxShapePlace{x1, y1, cx, cy};
}

// Inside spPr: a:xfrm of the shape at the place (its turn and flips), then the rectangle's geometry.
void WriteRectangleGeometry(TOpenXmlWriter& w, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place) {
    const std::u16string ns = w.Namespaces->DrawingMlNs;
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    TDrawingMlWriter transform(w);
    WriteXlsxTransform(transform, shape, place);
    w.SetDefaultPrefix(prefix);
    w.WriteStartElementNs(u"prstGeom", u"a", ns, false);
    w.WriteAttribute(u"prst", u"rect");
    w.WriteStartElementNs(u"avLst", u"a", ns, false);
    w.WriteEndElement();
    w.WriteEndElement();
}

std::u16string RenameRelationshipIds(const std::u16string& xml, const std::map<std::u16string, std::u16string>& ids);

// Six hexadecimal digits of a colour held with red in the low byte.
std::u16string RgbHex(std::int64_t color) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    const std::uint32_t rgb =
        static_cast<std::uint32_t>(((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
    std::u16string text(6, u'0');
    for (int i = 5, v = static_cast<int>(rgb); i >= 0; --i, v >>= 4)
        text[static_cast<std::size_t>(i)] = Digits[v & 0xF];
    return text;
}

// The children of a picture's blip: the colour settings of the picture and what was read beside them, in the
// order read (settings given since first), linking the parts the kept ones name anew.
void WriteBlipChildren(TOpenXmlWriter& w, const TEscherOPTRecord& opt, const TXlsxPictureAnchor* read,
                       const TXlsxDrawingIds& ids) {
    std::vector<std::pair<std::u16string_view, std::u16string>> settings;
    if (const std::int64_t color = opt.GetTransparentColor(); color >= 0 && color <= 0xFFFFFF)
        settings.emplace_back(u"clrChange", u"<a:clrChange><a:clrFrom><a:srgbClr val=\"" + RgbHex(color) +
                                                u"\"/></a:clrFrom><a:clrTo><a:srgbClr val=\"" + RgbHex(color) +
                                                u"\"><a:alpha val=\"0\"/></a:srgbClr></a:clrTo></a:clrChange>");
    if (opt.GetGrayscale()) settings.emplace_back(u"grayscl", u"<a:grayscl/>");
    if (opt.GetBiLevel()) settings.emplace_back(u"biLevel", u"<a:biLevel thresh=\"50000\"/>");
    const std::int32_t brightness = opt.GetBrightness(), contrast = opt.GetContrast();
    if (brightness != 0 || contrast != 65536) {
        std::u16string lum = u"<a:lum";
        if (brightness != 0) lum += u" bright=\"" + IntToStrInv(XlsxBlipBright(brightness)) + u"\"";
        if (contrast != 65536) lum += u" contrast=\"" + IntToStrInv(XlsxBlipContrast(contrast)) + u"\"";
        settings.emplace_back(u"lum", lum + u"/>");
    }
    static const std::vector<TXlsxKeptLink> noLinks;
    static const std::vector<std::u16string> noParts;
    std::map<std::u16string, std::u16string> renamed;
    bool linked = true;
    for (const TXlsxKeptLink& link : read ? read->BlipLinks : noLinks) {
        const std::u16string id = ids.KeptLinkId ? ids.KeptLinkId(link) : std::u16string();
        linked = linked && !id.empty();
        renamed[link.Id] = id;
    }
    std::u16string ordered;
    for (const std::u16string& part : read ? read->BlipParts : noParts) {
        if (part.starts_with(u'<')) {
            if (linked) ordered += RenameRelationshipIds(part, renamed);
            continue;
        }
        const auto setting =
            std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.first == part; });
        if (setting == settings.end()) continue;
        ordered += setting->second;
        settings.erase(setting);
    }
    std::u16string xml;
    for (const auto& setting : settings)
        xml += setting.second;
    xml += ordered;
    if (!xml.empty()) w.WriteRaw(xml);
}

// The pic element of a picture frame: the image by its relationship, and the shape properties as read when
// given, else from the picture's turn and flips and its unturned rectangle in EMU.
void WritePictureElement(TOpenXmlWriter& w, const TKeptByShape& kept, const TEscherSpContainerRecord& shape,
                         std::u16string_view relationshipId, std::int32_t index, const TXlsxDrawingIds& ids,
                         const TXlsxShapePlace& rect, const std::u16string& shapePropertiesXml,
                         IValueWorkbook* workbook, const std::u16string& cameraRange = {}) {
    const std::int64_t shapeId = shape.Sp()->GetShapeId();
    const TEscherOPTRecord& opt = *shape.Opt();
    const std::u16string ns = w.Namespaces->DrawingMlNs;

    // What was read of a picture: as an anchored picture, or as a member of a group.
    const TXlsxPictureAnchor* readPicture = nullptr;
    // The last place kept for the picture, else the first picture frame kept.
    const std::vector<const TXlsxPictureAnchor*>& places = kept.Pictures(shapeId);
    if (!places.empty()) readPicture = places.back();

    w.WriteStartElementEx(u"pic", false);
    const TEscherClientDataRecord* data = shape.ClientData();
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    // The macro as the OBJ record holds it; written as read while the record holds what it held then.
    std::u16string macro;
    auto* cells = dynamic_cast<ICellWorkbook*>(workbook);
    if (IFormulaWorkbook* formulas = cells ? cells->GetFormulaWorkbook() : nullptr; formulas && object)
        macro = XlsxControlFormulaText(object->GetMacroTokens(), formulas);
    if (readPicture && macro == readPicture->MacroAsLoaded) macro = readPicture->Macro;
    if (!macro.empty()) w.WriteAttribute(u"macro", macro);
    if (object && object->GetPublished()) w.WriteAttribute(u"fPublished", u"1");
    w.WriteStartElementEx(u"nvPicPr", false);
    w.WriteStartElementEx(u"cNvPr", false);
    w.WriteAttribute(u"id", Text(ids.IdOf(shapeId)));
    std::u16string name = opt.GetName();
    if (name.empty())
        name =
            (shape.Sp()->GetShapeType() == HostControlShapeType ? u"Object " : u"Picture ") + Text(ids.IdOf(shapeId));
    w.WriteAttributeEx(u"name", name, false);
    // Without a description of its own a picture is described by its file name.
    w.WriteAttribute(u"descr", opt.GetShapeDescription());
    if (opt.GetBool(0x03BF, 0x2, false)) w.WriteAttribute(u"hidden", u"1");
    // The click link is the picture's own; the one read, with its other settings, while the target is the same.
    const TDrawingHyperlink* readClick = nullptr;
    const TDrawingHyperlink* readHover = nullptr;
    const std::u16string* title = nullptr;
    const std::u16string* extension = nullptr;
    if (readPicture) {
        const TXlsxPictureAnchor& p = *readPicture;
        readClick = &p.HyperlinkClick;
        readHover = &p.HyperlinkHover;
        title = &p.Title;
        extension = &p.NvPrExtensionXml;
    } else if (const TXlsxShapeKept* k = kept.Shapes() ? kept.Shapes()->FindPictureFrame(shapeId) : nullptr) {
        readClick = &k->HyperlinkClick;
        readHover = &k->HyperlinkHover;
        title = &k->Title;
        extension = &k->NvPrExtensionXml;
    }
    TDrawingHyperlink click;
    if (const THyperLink link = opt.GetHyperlink(); !link.IsEmpty())
        click = readClick && readClick->HasValue() && readClick->ToHyperLink() == link
                    ? *readClick
                    : TDrawingHyperlink::FromHyperLink(link);
    if (!opt.GetTitle().empty())
        w.WriteAttribute(u"title", opt.GetTitle());
    else if (title)
        w.WriteAttribute(u"title", *title);
    WriteXlsxHyperlinks(w, click, readHover ? *readHover : TDrawingHyperlink(), &ids);
    if (extension) WriteXlsxNonVisualExtension(w, *extension);
    w.WriteEndElement();
    w.WriteStartElementEx(u"cNvPicPr", false);
    if (!opt.GetPreferRelativeResize()) w.WriteAttribute(u"preferRelativeResize", u"0");
    if (opt.GetLockAspectRatio()) {
        w.WriteStartElementNs(u"picLocks", u"a", ns, false);
        w.WriteAttribute(u"noChangeAspect", u"1");
        w.WriteEndElement();
    }
    // A picture of cells names the range it shows and the id of its legacy shape.
    if (!cameraRange.empty())
        WriteLegacyTwinExtension(w.ElementWriter(), DrawingWriterCameraToolUri, u"a14:cameraTool", cameraRange,
                                 shapeId);
    w.WriteEndElement();
    w.WriteEndElement(); // nvPicPr

    w.WriteStartElementEx(u"blipFill", false);
    w.WriteStartElementNs(u"blip", u"a", ns, false);
    w.WriteAttributePrefixed(u"r", u"embed", relationshipId, w.Namespaces->RelationshipsNs);
    if (readPicture && !readPicture->BlipCompression.empty()) w.WriteAttribute(u"cstate", readPicture->BlipCompression);
    WriteBlipChildren(w, opt, readPicture, ids);
    w.WriteEndElement();
    // The crop, in 65536ths of the image, as the source rectangle's fractions.
    if (const TCropArea crop = opt.GetCrop(); !crop.IsNull() && !(crop == TCropArea())) {
        w.WriteStartElementNs(u"srcRect", u"a", ns, false);
        auto edge = [&](std::u16string_view name, std::int32_t value) {
            if (value != 0) w.WriteAttribute(name, Text(std::llround(value * 100000.0 / 65536)));
        };
        edge(u"l", crop.CropFromLeft);
        edge(u"t", crop.CropFromTop);
        edge(u"r", crop.CropFromRight);
        edge(u"b", crop.CropFromBottom);
        w.WriteEndElement();
    }
    w.WriteStartElementNs(u"stretch", u"a", ns, false);
    w.WriteStartElementNs(u"fillRect", u"a", ns, false);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement(); // blipFill

    if (!shapePropertiesXml.empty()) {
        w.WriteRaw(shapePropertiesXml);
    } else {
        w.WriteStartElementEx(u"spPr", false);
        WriteRectangleGeometry(w, shape, rect);
        TDrawingMlWriter effects(w);
        // A picture's border: its line when one is set (a picture frame has none unless it says so).
        if (const IShapeLine line = opt.GetShapeLine(workbook, false, 0, false, false);
            line && line->HasLine && line->LineStyle) {
            const std::u16string prefix = w.DefaultPrefix();
            w.SetDefaultPrefix(u"a");
            effects.Line(line->LineStyle.get());
            w.SetDefaultPrefix(prefix);
        }
        WriteXlsxEffects(effects, XlsxGivenEffects(shape.Opt()), shape.Opt(), workbook);
        w.WriteEndElement(); // spPr
    }
    w.WriteEndElement(); // pic
}

// xdr:clientData of an object, its lock and print flags left out when set.
void WriteClientData(TOpenXmlWriter& w, const TEscherSpContainerRecord& shape) {
    w.WriteStartElementEx(u"clientData", false);
    const TEscherClientDataRecord* data = shape.ClientData();
    if (const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr) {
        if (!object->GetLocked()) w.WriteAttribute(u"fLocksWithSheet", u"0");
        if (!object->GetPrint()) w.WriteAttribute(u"fPrintsWithSheet", u"0");
    }
    w.WriteEndElement();
}

// A chart frame's XML as read, with the name the object has now in its cNvPr.
std::u16string FrameXmlNamed(const std::u16string& xml, const TEscherSpContainerRecord& shape) {
    const std::u16string name = shape.Opt() ? shape.Opt()->GetName() : std::u16string();
    const std::size_t tag = xml.find(u"cNvPr");
    const std::size_t at = tag == std::u16string::npos ? tag : xml.find(u" name=\"", tag);
    const std::size_t end = at == std::u16string::npos ? at : xml.find(u'"', at + 7);
    if (name.empty() || end == std::u16string::npos || xml.find(u'>', tag) < at) return xml;
    std::u16string escaped;
    for (char16_t c : name)
        escaped += c == u'&' ? u"&amp;" : c == u'<' ? u"&lt;" : c == u'"' ? u"&quot;" : std::u16string(1, c);
    return xml.substr(0, at + 7) + escaped + xml.substr(end);
}

void WritePicture(TOpenXmlWriter& w, const TSheet& sheet, const TKeptByShape& kept, TXlsxSheetStarts& starts,
                  const TPictureShape& picture, std::u16string_view relationshipId, std::int32_t index,
                  const TXlsxDrawingIds& ids, IValueWorkbook* workbook, const std::u16string& cameraRange) {
    // A picture of cells is for readers that know the 2010 drawing extensions only.
    if (!cameraRange.empty()) {
        w.WriteStartAlternateContent();
        w.WriteStartChoiceOrFallback(2, true);
    }
    const TClientAnchor anchor = picture.Anchor->GetAnchor();
    const TXlsxPictureAnchor place = PlaceOf(sheet, kept, picture.Shape->Sp()->GetShapeId(), anchor);
    const TXlsxShapePlace anchorRect = WriteAnchorStart(w, starts, anchor, place);
    // A picture whose anchor moved since it was read takes its transform as read along.
    TXlsxShapePlace rect;
    if (!place.ShapePropertiesXml.empty() || !MovedTransform(kept, picture.Shape->Sp()->GetShapeId(), anchorRect, rect))
        rect = TurnedBackXlsxPlace(*picture.Shape, anchorRect);
    // The shape properties as read hold the turn and flips as read.
    const TEscherSpContainerRecord& shape = *picture.Shape;
    const std::uint32_t flags = shape.Sp()->GetFlags();
    const bool flipH = (flags & DrawingWriterFlipHFlag) != 0, flipV = (flags & TEscherSpRecord::FlipVFlag) != 0;
    const bool sameTurn =
        flipH == place.FlipH && flipV == place.FlipV &&
        XlsxFileRotation(shape.Opt()->GetRotation(), flipH, flipV) == XlsxFileRotation(place.Rotation, flipH, flipV);
    WritePictureElement(w, kept, shape, relationshipId, index, ids, rect,
                        sameTurn ? place.ShapePropertiesXml : std::u16string(), workbook, cameraRange);
    WriteClientData(w, shape);
    w.WriteEndElement(); // anchor
    if (!cameraRange.empty()) {
        w.WriteEndElement(); // Choice
        w.WriteStartChoiceOrFallback(0, true);
        w.WriteEndElement();
        w.WriteEndElement(); // AlternateContent
    }
}

// The shape of an OLE object or control that the drawing part cannot hold, at the place. With a legacy id: hidden,
// naming that shape of the legacy drawing, which shows the object; without one (the Strict form, which has no legacy
// drawing): the object's own shape, showing its caption. The shape gives the turn and flips when the model holds one.
void WriteObjectShape(TOpenXmlWriter& w, std::int64_t id, std::u16string name, std::int64_t legacyId,
                      const TXlsxShapePlace& place, const TEscherSpContainerRecord* shape,
                      std::u16string_view caption = {}, bool fillAndLine = true, const TXlsxTextBody* body = nullptr,
                      std::u16string_view macro = {}) {
    const std::u16string ns = w.Namespaces->DrawingMlNs;
    w.WriteStartElementEx(u"sp", false);
    if (!macro.empty()) w.WriteAttribute(u"macro", macro);
    w.WriteStartElementEx(u"nvSpPr", false);
    w.WriteStartElementEx(u"cNvPr", false);
    w.WriteAttribute(u"id", Text(id));
    if (name.empty()) name = u"Object " + Text(legacyId >= 0 ? legacyId : id);
    w.WriteAttributeEx(u"name", name, false);
    if (legacyId >= 0) {
        w.WriteAttribute(u"hidden", u"1");
        WriteLegacyTwinExtension(w.ElementWriter(), LegacyShapeExtensionUri, u"a14:compatExt", u"", legacyId);
    }
    w.WriteEndElement(); // cNvPr
    w.WriteStartElementEx(u"cNvSpPr", false);
    w.WriteEndElement();
    w.WriteEndElement(); // nvSpPr
    w.WriteStartElementEx(u"spPr", false);
    if (shape)
        WriteRectangleGeometry(w, *shape, place);
    else
        WriteRectangleAt(w.ElementWriter(), place);
    if (fillAndLine) {
        w.WriteStartElementNs(u"noFill", u"a", ns, false);
        w.WriteEndElement();
        w.WriteStartElementNs(u"ln", u"a", ns, false);
        w.WriteStartElementNs(u"noFill", u"a", ns, false);
        w.WriteEndElement();
        w.WriteEndElement(); // ln
    }
    w.WriteEndElement(); // spPr
    if (body) {
        TDrawingMlWriter drawingMl(w);
        WriteXlsxTextBody(drawingMl, *body, nullptr);
    } else if (!caption.empty()) {
        w.WriteStartElementEx(u"txBody", false);
        TXmlWriter& xml = w.ElementWriter();
        xml.WriteEmptyElement(u"a:bodyPr", {{u"vertOverflow", u"clip"}, {u"wrap", u"square"}, {u"anchor", u"ctr"}});
        xml.WriteElementString(u"a:lstStyle", u"");
        // A paragraph a line.
        for (std::size_t from = 0;;) {
            const std::size_t end = caption.find(u'\n', from);
            xml.WriteStartElement(u"a:p");
            xml.WriteStartElement(u"a:r");
            xml.WriteStartElement(u"a:t");
            xml.WriteRaw(u"");
            xml.WriteString(caption.substr(from, end == caption.npos ? end : end - from), false);
            xml.WriteEndElement();
            xml.WriteEndElement();
            xml.WriteEndElement();
            if (end == caption.npos) break;
            from = end + 1;
        }
        w.WriteEndElement();
    }
    w.WriteEndElement(); // sp
}

// A form control as a shape of a package without legacy drawings: its name (without one of its own, its kind's and
// its id, as a button is "Button 1025"), its caption and its macro.
struct TStrictControl {
    std::u16string Name, Caption, Macro;
};

TStrictControl StrictControlOf(const TEscherSpContainerRecord* shape, std::int64_t id, IFormulaWorkbook* formulas) {
    TStrictControl c;
    if (!shape) return c;
    c.Name = shape->Opt() ? shape->Opt()->GetName() : std::u16string();
    c.Caption = GetObjectText(*shape).Value();
    const TEscherClientDataRecord* data = shape->ClientData();
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    if (!object) return c;
    if (c.Name.empty()) {
        static constexpr std::pair<std::int32_t, std::u16string_view> kinds[] = {
            {7, u"Button"},     {11, u"CheckBox"}, {12, u"OptionButton"}, {14, u"Label"},   {16, u"Spinner"},
            {17, u"ScrollBar"}, {18, u"ListBox"},  {19, u"GroupBox"},     {20, u"ComboBox"}};
        for (const auto& [kind, name] : kinds)
            if (kind == object->GetObjectType()) c.Name = std::u16string(name) + u" " + Text(id);
    }
    if (formulas) c.Macro = XlsxControlFormulaText(object->GetMacroTokens(), formulas);
    return c;
}

// For readers of the 2010 drawing extensions only: what the writer writes; nothing for other readers.
template <typename F> void WriteForDrawingExtensions(TOpenXmlWriter& w, F write) {
    w.WriteStartAlternateContent();
    w.WriteStartChoiceOrFallback(2, true);
    write();
    w.WriteEndElement(); // Choice
    w.WriteStartChoiceOrFallback(0, true);
    w.WriteEndElement();
    w.WriteEndElement(); // AlternateContent
}

// A member of a group written as an OLE object or control with a VML shape of its own: for readers of the 2010
// drawing extensions a hidden shape in its place that names the VML shape, so that the group holds the object;
// nothing for other readers, which show the VML shape alone.
void WriteLegacyShapeMember(TOpenXmlWriter& w, std::int64_t id, std::u16string name, std::int64_t legacyId,
                            const TXlsxShapePlace& place, const TEscherSpContainerRecord* shape) {
    WriteForDrawingExtensions(w, [&] { WriteObjectShape(w, id, std::move(name), legacyId, place, shape); });
}

// An OLE object's or control's shape (as WriteObjectShape writes it) on an anchor of its own; its transform all
// zeros when zeroTransform is set, else the anchor's rectangle, and without fill and line when fillAndLine is not.
void WriteAnchoredObjectShape(TOpenXmlWriter& w, const TSheet& sheet, TXlsxSheetStarts& starts,
                              const TClientAnchor& anchor, std::int64_t id, std::u16string name, std::int64_t legacyId,
                              std::u16string_view caption = {}, bool zeroTransform = false, bool fillAndLine = true,
                              const TXlsxTextBody* body = nullptr, std::u16string_view macro = {}) {
    const TXlsxShapePlace rect = WriteAnchorStart(w, starts, anchor, AnchorPlace(sheet, anchor));
    WriteObjectShape(w, id, std::move(name), legacyId, zeroTransform ? TXlsxShapePlace{} : rect, nullptr, caption,
                     fillAndLine, body, macro);
    w.WriteStartElementEx(u"clientData", false);
    w.WriteEndElement();
    w.WriteEndElement(); // anchor
}

// The text body of a comment's box: the comment's text as a text-link field, laid out as its text box says.
void WriteNoteBoxText(TDrawingMlWriter& drawingMl, const TNoteRecord& note, IValueWorkbook* workbook) {
    const TEscherOPTRecord* options = GetNoteShapeOptions(note);
    const TEscherContainerRecord* shape = options ? options->GetParent() : nullptr;
    const TTXO* txo = nullptr;
    for (std::int32_t i = 0; !txo && shape && i < shape->Children().Count(); ++i)
        if (const auto* box = dynamic_cast<const TEscherClientTextBoxRecord*>(shape->Children().GetItem(i)))
            txo = dynamic_cast<const TTXO*>(box->ClientData());
    if (!txo) return;
    TXlsxTextBody body;
    body.HAlign = txo->GetHAlign();
    body.VAlign = txo->GetVAlign();
    body.Text = TDrawingRichString::FromRichStringWithTemplate(
        txo->GetText(), dynamic_cast<IDrawingWorkbook*>(workbook), TDrawingRichString(),
        TDrawingRichString::AlignmentFromHAlign(body.HAlign));
    WriteXlsxTextBody(drawingMl, body, options, true);
}

// A comment's box in a package without a legacy drawing (the Strict form): a rectangle under the id the comment
// names, hidden while the comment is, in the box's colours, showing the comment's text (which the comments part
// holds too).
void WriteNoteBoxShape(TOpenXmlWriter& w, TDrawingMlWriter& drawingMl, const TSheet& sheet, TXlsxSheetStarts& starts,
                       const TXlsxVmlNote& box, const TNoteRecord& note, IValueWorkbook* workbook) {
    const TClientAnchor anchor = XlsxVmlAnchorToModel(sheet, box.Anchor, box.AnchorKind);
    const TXlsxShapePlace place = WriteAnchorStart(w, starts, anchor, AnchorPlace(sheet, anchor));
    const std::u16string ns = w.Namespaces->DrawingMlNs;
    w.WriteStartElementEx(u"sp", false);
    w.WriteStartElementEx(u"nvSpPr", false);
    w.WriteStartElementEx(u"cNvPr", false);
    w.WriteAttribute(u"id", Text(box.ShapeId));
    w.WriteAttribute(u"name", u"Comment " + Text(box.ShapeId));
    if (box.Hidden) w.WriteAttribute(u"hidden", u"1");
    w.WriteEndElement(); // cNvPr
    w.WriteStartElementEx(u"cNvSpPr", false);
    w.WriteEndElement();
    w.WriteEndElement(); // nvSpPr
    w.WriteStartElementEx(u"spPr", false);
    WriteRectangleAt(w.ElementWriter(), place);
    auto fill = [&](bool on, std::optional<std::uint32_t> color) {
        if (!on) {
            w.WriteStartElementNs(u"noFill", u"a", ns, false);
            w.WriteEndElement();
            return;
        }
        w.WriteStartElementNs(u"solidFill", u"a", ns, false);
        drawingMl.Color(XlsxNoteBoxColorToDrawingMl(color.value_or(0)));
        w.WriteEndElement();
    };
    fill(box.Filled, box.FillColor);
    w.WriteStartElementNs(u"ln", u"a", ns, false);
    fill(box.Stroked, box.StrokeColor);
    w.WriteEndElement(); // ln
    w.WriteEndElement(); // spPr
    WriteNoteBoxText(drawingMl, note, workbook);
    w.WriteEndElement(); // sp
    w.WriteStartElementEx(u"clientData", false);
    w.WriteEndElement();
    w.WriteEndElement(); // anchor
}

// The shape of a kept OLE object or ActiveX control in a package without a legacy drawing (the Strict form): its
// preview as a picture of the drawing part under the relationship id, at the place; without a preview, an empty
// rectangle.
void WriteKeptObjectPicture(TOpenXmlWriter& w, std::int64_t id, std::u16string name, const std::u16string& imageId,
                            const TXlsxShapePlace& place) {
    if (name.empty()) name = u"Object " + Text(id);
    if (imageId.empty()) {
        WriteObjectShape(w, id, std::move(name), -1, place, nullptr);
        return;
    }
    w.WriteStartElementEx(u"pic", false);
    w.WriteStartElementEx(u"nvPicPr", false);
    w.WriteStartElementEx(u"cNvPr", false);
    w.WriteAttribute(u"id", Text(id));
    w.WriteAttributeEx(u"name", name, false);
    w.WriteEndElement();
    TXmlWriter& xml = w.ElementWriter();
    xml.WriteStartElement(u"xdr:cNvPicPr");
    xml.WriteEmptyElement(u"a:picLocks", {{u"noChangeAspect", u"1"}});
    xml.WriteEndElement();
    w.WriteEndElement(); // nvPicPr
    xml.WriteStartElement(u"xdr:blipFill");
    xml.WriteEmptyElement(u"a:blip", {{u"r:embed", imageId}});
    xml.WriteStartElement(u"a:stretch");
    xml.WriteElementString(u"a:fillRect", u"");
    xml.WriteEndElement();
    xml.WriteEndElement();
    xml.WriteStartElement(u"xdr:spPr");
    WriteRectangleAt(xml, place);
    xml.WriteEndElement();
    w.WriteEndElement(); // pic
}

void WriteKeptObjectMember(TOpenXmlWriter& w, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place,
                           std::int64_t legacyId, const TXlsxDrawingIds& ids) {
    const std::int64_t shapeId = shape.Sp()->GetShapeId();
    std::u16string name = shape.Opt() ? shape.Opt()->GetName() : std::u16string();
    if (name.empty()) name = u"Object " + Text(shapeId);
    WriteLegacyShapeMember(w, ids.IdOf(shapeId), std::move(name), legacyId, place, &shape);
}

// The range a picture of cells shows, as formula text; empty for any other picture.
std::u16string CameraRange(const TEscherSpContainerRecord& shape, IFormulaWorkbook* formulas) {
    const TEscherClientDataRecord* data = shape.ClientData();
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    if (!formulas || !object || !object->IsLinkedPicture() || !object->ObjRecord()) return {};
    const TPicFmlaObjSubrecord* formula = object->ObjRecord()->FindPictFormula();
    if (!formula) return {};
    try {
        return TFormulaConvertInternalToText::AsString(formula->Formula().Tokens(), 0, 0, nullptr, formulas, 0, true,
                                                       false, false, true, 0);
    } catch (const Exception& e) {
        // Saved as a plain picture of what it showed last.
        TraceDropped(u"picture cell range", u"", e);
        return {};
    }
}

// The chart a kept link's part is written from: the frame's own chart, or a chart sheet's.
// Creates a drawing part and opens its root, declaring the DrawingML and relationship prefixes, with the
// default prefix its elements are written with; returns the default prefix it replaced.
std::u16string StartDrawingPartRoot(TOpenXmlWriter& w, std::u16string_view part, std::u16string_view contentType,
                                    std::u16string_view root, std::u16string_view rootPrefix,
                                    std::u16string_view rootNamespace, std::u16string elementPrefix) {
    w.CreatePart(part, contentType);
    w.WriteStartPartRootNs(root, rootPrefix, rootNamespace);
    w.Xml()->WriteAttributeStringFull(u"xmlns", u"a", w.Namespaces->DrawingMlNs, u"");
    w.Xml()->WriteAttributeStringFull(u"xmlns", u"r", w.Namespaces->RelationshipsNs, u"");
    std::u16string previous = w.DefaultPrefix();
    w.SetDefaultPrefix(std::move(elementPrefix));
    return previous;
}

const TXlsxChartSpace* ChartSpaceOf(const TSheet& sheet, const TXlsxKeptLink& link) {
    if (link.Chart) return link.Chart->ChartDef().ChartSpace();
    if (!link.SheetChart) return nullptr;
    const auto* chartSheet = dynamic_cast<const TDvrChart*>(&sheet);
    return chartSheet ? chartSheet->ChartDef().ChartSpace() : nullptr;
}

void WriteShape(TDrawingMlWriter& d, const TSheet& sheet, const TKeptByShape& kept, TXlsxSheetStarts& starts,
                const TShapeObject& shape, IValueWorkbook* workbook, const TXlsxDrawingIds& ids) {
    TOpenXmlWriter& w = d.Writer();
    const std::int64_t shapeId = shape.Own->Sp()->GetShapeId();
    const TClientAnchor anchor = shape.Anchor->GetAnchor();
    const TXlsxPictureAnchor place = PlaceOf(sheet, kept, shapeId, anchor);
    TXlsxShapePlace rect = WriteAnchorStart(w, starts, anchor, place);
    if (place.HasTransform)
        rect = TXlsxShapePlace{place.OffX, place.OffY, place.ExtCx, place.ExtCy};
    else if (TXlsxShapePlace moved; MovedTransform(kept, shapeId, rect, moved))
        rect = moved;
    else
        rect = TurnedBackXlsxPlace(*shape.Own, rect);
    WriteXlsxShape(d, *shape.Object, rect, kept.Shapes(), workbook, &ids);
    WriteClientData(w, *shape.Own);
    w.WriteEndElement(); // anchor
}

// The shape ids of an object: a shape's own, or a group's with its members'.
void CollectShapeIds(const TEscherContainerRecord& object, std::vector<std::int64_t>& ids) {
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(&object)) {
        if (shape->Sp()) ids.push_back(shape->Sp()->GetShapeId());
        return;
    }
    for (std::int32_t i = 0; i < object.Children().Count(); ++i)
        if (const auto* child = dynamic_cast<const TEscherContainerRecord*>(object.Children().GetItem(i)))
            CollectShapeIds(*child, ids);
}

// The ids of every cNvPr of a kept anchor.
void KeptShapeIds(const std::u16string& xml, std::set<std::int64_t>& ids) {
    for (std::size_t at = xml.find(u"cNvPr"); at != std::u16string::npos; at = xml.find(u"cNvPr", at + 5)) {
        const std::size_t close = xml.find(u'>', at);
        const std::size_t id = xml.find(u" id=\"", at);
        if (id == std::u16string::npos || id > close) continue;
        const std::size_t end = xml.find(u'"', id + 5);
        std::int64_t value = 0;
        if (end != std::u16string::npos &&
            TryStrToInt64Inv(std::u16string_view(xml).substr(id + 5, end - id - 5), value))
            ids.insert(value);
    }
}

// The id each object's shapes are written with: the one its file gave it, else its Office Art id; an id that
// another object (or a kept anchor, or the legacy shape of a control or OLE object) already has is replaced by one
// past the largest in use. A control's shape and an OLE object's that an xls file embeds keep their own.
std::map<std::int64_t, std::int64_t> WrittenShapeIds(const TSheet& sheet, const std::vector<TDrawingObject>& objects,
                                                     const TXlsxKeptShapeIdMap& keptIds) {
    std::set<std::int64_t> taken, own;
    for (const TXlsxControlShape& control : XlsxFormControlsOf(sheet))
        own.insert(control.ShapeId);
    if (const TXlsxKeptLegacyParts* legacy = XlsxKeptSheetPartsOf(sheet)) {
        const std::vector<std::int64_t> ids = XlsxKeptObjectShapeIds(sheet, &keptIds);
        for (std::size_t i = 0; i < ids.size() && i < legacy->Objects.size(); ++i) {
            taken.insert(ids[i]);
            if (legacy->Objects[i].FromXlsShape && legacy->Objects[i].ShapeId == ids[i]) own.insert(ids[i]);
        }
    }
    taken.insert(own.begin(), own.end());
    std::map<std::int64_t, std::int64_t> fileIds;
    if (const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet)) {
        for (const TXlsxKeptAnchor& anchor : kept->Anchors)
            KeptShapeIds(anchor.Xml, taken);
        for (const auto& shape : kept->Shapes)
            if (shape && shape->FileId >= 0) fileIds.emplace(shape->ShapeId, shape->FileId);
        for (const TXlsxPictureAnchor& picture : kept->Pictures)
            if (picture.FileId >= 0) fileIds.emplace(picture.ShapeId, picture.FileId);
    }
    std::vector<std::int64_t> shapeIds;
    for (const TDrawingObject& object : objects) {
        if (object.Picture)
            shapeIds.push_back(object.Picture->Shape->Sp()->GetShapeId());
        else if (object.Shape)
            CollectShapeIds(*object.Shape->Object, shapeIds);
    }
    std::map<std::int64_t, std::int64_t> result;
    for (const std::int64_t id : shapeIds)
        if (own.count(id)) result[id] = id;
    for (const std::int64_t id : shapeIds)
        if (const auto found = fileIds.find(id);
            !result.count(id) && found != fileIds.end() && taken.insert(found->second).second)
            result[id] = found->second;
    for (const std::int64_t id : shapeIds) {
        if (result.count(id)) continue;
        std::int64_t written = id;
        if (!taken.insert(written).second) taken.insert(written = *taken.rbegin() + 1);
        result[id] = written;
    }
    return result;
}

bool IsNameChar(char16_t c) {
    return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'=' && c != u'>' && c != u'/' && c != u'<';
}

// Calls visit(name, value start, value length) for every attribute of every start tag of the XML text.
template <typename F> void ForEachAttribute(const std::u16string& xml, F visit) {
    const std::size_t n = xml.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t open = xml.find(u'<', i);
        if (open == std::u16string::npos) return;
        if (xml.compare(open, 4, u"<!--") == 0) {
            const std::size_t end = xml.find(u"-->", open + 4);
            i = end == std::u16string::npos ? n : end + 3;
            continue;
        }
        if (xml.compare(open, 9, u"<![CDATA[") == 0) {
            const std::size_t end = xml.find(u"]]>", open + 9);
            i = end == std::u16string::npos ? n : end + 3;
            continue;
        }
        i = open + 1;
        if (i < n && (xml[i] == u'/' || xml[i] == u'?' || xml[i] == u'!')) continue;
        while (i < n && IsNameChar(xml[i]))
            ++i;
        for (;;) {
            while (i < n && (xml[i] == u' ' || xml[i] == u'\t' || xml[i] == u'\r' || xml[i] == u'\n'))
                ++i;
            if (i >= n || xml[i] == u'>' || xml[i] == u'/' || xml[i] == u'<') break;
            const std::size_t nameStart = i;
            while (i < n && IsNameChar(xml[i]))
                ++i;
            const std::u16string_view name(xml.data() + nameStart, i - nameStart);
            while (i < n && xml[i] == u' ')
                ++i;
            if (i >= n || xml[i] != u'=') break;
            ++i;
            while (i < n && xml[i] == u' ')
                ++i;
            if (i >= n || (xml[i] != u'"' && xml[i] != u'\'')) break;
            const std::size_t close = xml.find(xml[i], i + 1);
            if (close == std::u16string::npos) return;
            visit(name, i + 1, close - i - 1);
            i = close + 1;
        }
    }
}

// The kept XML with the values of its relationship attributes (of any prefix bound to the relationships
// namespace) replaced by the new ids the map gives; other values stay.
std::u16string RenameRelationshipIds(const std::u16string& xml, const std::map<std::u16string, std::u16string>& ids) {
    if (ids.empty()) return xml;
    std::set<std::u16string, std::less<>> prefixes;
    bool declaresR = false;
    ForEachAttribute(xml, [&](std::u16string_view name, std::size_t at, std::size_t length) {
        if (!name.starts_with(u"xmlns:")) return;
        declaresR = declaresR || name == u"xmlns:r";
        const std::u16string_view uri(xml.data() + at, length);
        if (uri == GetOpenXmlNamespaces(false).RelationshipsNs || uri == GetOpenXmlNamespaces(true).RelationshipsNs)
            prefixes.emplace(name.substr(6));
    });
    // Without a declaration of its own, r is the drawing part's: the relationships namespace.
    if (!declaresR) prefixes.emplace(u"r");
    std::vector<std::pair<std::size_t, std::size_t>> values; // start and length, in order
    ForEachAttribute(xml, [&](std::u16string_view name, std::size_t at, std::size_t length) {
        const std::size_t colon = name.find(u':');
        if (colon != std::u16string_view::npos && prefixes.count(name.substr(0, colon)))
            values.emplace_back(at, length);
    });
    std::u16string out;
    out.reserve(xml.size());
    std::size_t from = 0;
    for (const auto& [at, length] : values) {
        const auto found = ids.find(xml.substr(at, length));
        if (found == ids.end()) continue;
        out.append(xml, from, at - from);
        out += found->second;
        from = at + length;
    }
    out.append(xml, from, std::u16string::npos);
    return out;
}

} // namespace

bool ExtractBlipImage(const TEscherBSERecord& entry, std::vector<std::uint8_t>& bytes, std::int32_t& imageType) {
    bytes.clear();
    const std::vector<std::uint8_t>& body = entry.Data();
    if (body.size() < TEscherBSERecord::HeaderSize) return false;
    const std::size_t at = TEscherBSERecord::HeaderSize + body[33];
    if (at + 8 > body.size()) return false;
    // The kind comes from the blip record itself: it is what the bytes are.
    const std::int32_t type = BlipRecordImageType(body[at + 2] | (body[at + 3] << 8));
    if (type < 0) return false;
    try {
        SaveBlipRecordToStream(body.data() + at, body.size() - at, type, bytes, entry.GetWmfHeader());
    } catch (const Exception& e) {
        TraceDropped(u"picture", u"", e);
        // A damaged picture is left out of the package rather than failing the save.
        bytes.clear();
        return false;
    }
    // A GIF kept as the file gave it sits in a TIFF blip: the bytes tell which it is.
    imageType =
        type == static_cast<std::int32_t>(TXlsImgType::Tiff) && ImageUtils::DetectImageType(bytes) == TXlsImgType::Gif
            ? static_cast<std::int32_t>(TXlsImgType::Gif)
            : type;
    return !bytes.empty();
}

void TXlsxDrawingWriter::NumberStores() {
    FStoreNumbers.clear();
    FKeptMedia.clear();
    FCounter = 0;
    if (!FWorkbook) return;
    TWorkbookGlobals& globals = FWorkbook->Globals();
    for (IDrawingGroup* group : {globals.DrawingGroup(), globals.HeaderImageGroup()}) {
        const auto* drawingGroup = dynamic_cast<const TDrawingGroup*>(group);
        const TEscherBStoreRecord* store = drawingGroup ? drawingGroup->GetBStore() : nullptr;
        for (std::int32_t i = 0; store && i < store->Count(); ++i) {
            ++FCounter;
            if (const TEscherBSERecord* entry = store->GetEntry(i)) FStoreNumbers.emplace(entry, FCounter);
        }
    }
}

const TXlsxDrawingWriter::TMedia* TXlsxDrawingWriter::MediaFor(const TEscherBSERecord* entry) {
    auto found = FMedia.find(entry);
    if (found != FMedia.end()) return &found->second;
    const auto number = FStoreNumbers.find(entry);
    if (number == FStoreNumbers.end() || FUnreadable.count(entry)) return nullptr;
    std::vector<std::uint8_t> bytes;
    std::int32_t type = 3;
    if (!ExtractBlipImage(*entry, bytes, type)) {
        FUnreadable[entry] = true;
        return nullptr;
    }
    TMedia media;
    media.Number = number->second;
    const auto kind = static_cast<TXlsImgType>(type);
    // A part kept from the file read may hold the name already.
    media.PartName = FWriter.MakeUniquePartName(u"/xl/media/image" + Text(media.Number) + u"." +
                                                std::u16string(XlsxMediaExtension(kind)));
    FWriter.QueueBinaryPart(media.PartName, std::u16string(XlsxMediaContentType(kind)), std::move(bytes));
    return &FMedia.emplace(entry, std::move(media)).first->second;
}

const TEscherBSERecord* TXlsxDrawingWriter::StoreEntryOf(const TPartsAndRelationships& tree) {
    if (!tree.Data || tree.ChildCount() != 0 || tree.Relationship.IsExternal ||
        !tree.Relationship.RelationshipType.ends_with(u"/image"))
        return nullptr;
    return StoreEntryOfImage(*tree.Data, tree.ContentType);
}

const TEscherBSERecord* TXlsxDrawingWriter::StoreEntryOfImage(const std::vector<std::uint8_t>& bytes,
                                                              std::u16string_view contentType) {
    if (!FStoreImagesRead) {
        FStoreImagesRead = true;
        for (const auto& [entry, number] : FStoreNumbers) {
            TStoreImage image;
            std::int32_t type = 3;
            if (!ExtractBlipImage(*entry, image.Bytes, type)) continue;
            image.Entry = entry;
            image.ContentType = XlsxMediaContentType(static_cast<TXlsImgType>(type));
            FStoreImages.emplace(image.Bytes.size(), std::move(image));
        }
    }
    const auto [first, last] = FStoreImages.equal_range(bytes.size());
    for (auto it = first; it != last; ++it)
        if (it->second.ContentType == contentType && it->second.Bytes == bytes) return it->second.Entry;
    return nullptr;
}

std::u16string TXlsxDrawingWriter::LinkBlipImage(std::u16string_view sourcePart, const TBlip& blip) {
    const std::vector<std::uint8_t>& bytes = blip.GetData();
    if (bytes.empty()) return {};
    const TXlsImgType kind = ImageUtils::DetectImageType(bytes);
    if (kind == TXlsImgType::Unknown) return {};
    const std::u16string_view contentType = XlsxMediaContentType(kind);
    // The stores' picture when they hold the same image, so that its bytes are written once.
    if (const TEscherBSERecord* entry = StoreEntryOfImage(bytes, contentType)) {
        std::u16string id = LinkStoreImage(sourcePart, *entry);
        if (!id.empty()) return id;
    }
    // Else a media part of its own for the save, related once from each part that shows it.
    auto media = FBlipMedia.find(bytes);
    if (media == FBlipMedia.end()) {
        const std::int32_t n = NextRelationshipNumber();
        TMedia made;
        made.Number = n;
        made.PartName =
            FWriter.MakeUniquePartName(u"/xl/media/image" + Text(n) + u"." + std::u16string(XlsxMediaExtension(kind)));
        FWriter.QueueBinaryPart(made.PartName, std::u16string(contentType), bytes);
        media = FBlipMedia.emplace(bytes, std::move(made)).first;
    }
    const std::u16string id = FWriter.GetRelationshipId(media->second.Number);
    auto used = FUsedIds.find(sourcePart);
    if (used == FUsedIds.end()) used = FUsedIds.emplace(std::u16string(sourcePart), std::set<std::int32_t>()).first;
    if (used->second.insert(media->second.Number).second)
        FWriter.AddRelationship(
            sourcePart, MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(media->second.PartName)), id,
            FWriter.Namespaces->ImageRel, TTargetMode::Internal);
    return id;
}

std::u16string TXlsxDrawingWriter::LinkStoreImage(std::u16string_view sourcePart, const TEscherBSERecord& entry) {
    const TMedia* media = MediaFor(&entry);
    if (!media) return {};
    const std::u16string id = FWriter.GetRelationshipId(media->Number);
    auto used = FUsedIds.find(sourcePart);
    if (used == FUsedIds.end()) used = FUsedIds.emplace(std::u16string(sourcePart), std::set<std::int32_t>()).first;
    if (used->second.insert(media->Number).second)
        FWriter.AddRelationship(sourcePart,
                                MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(media->PartName)), id,
                                FWriter.Namespaces->ImageRel, TTargetMode::Internal);
    return id;
}

bool TXlsxDrawingWriter::LinkWrittenImage(std::u16string_view sourcePart, const TPartsAndRelationships& tree,
                                          std::u16string_view id, std::u16string_view type) {
    const TEscherBSERecord* entry = StoreEntryOf(tree);
    const auto media = entry ? FMedia.find(entry) : FMedia.end();
    std::u16string name;
    if (media != FMedia.end())
        name = media->second.PartName;
    else if (const auto kept = FKeptMedia.find(&tree); kept != FKeptMedia.end())
        name = kept->second;
    if (name.empty()) return false;
    FWriter.AddRelationship(sourcePart, MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(name)), id,
                            type, TTargetMode::Internal);
    return true;
}

std::u16string TXlsxDrawingWriter::LinkKeptImage(std::u16string_view sourcePart, const TPartsAndRelationships& tree) {
    if (const TEscherBSERecord* entry = StoreEntryOf(tree)) {
        std::u16string id = LinkStoreImage(sourcePart, *entry);
        if (!id.empty()) return id;
    }
    if (!tree.Data || tree.Data->empty() || tree.ChildCount() != 0 || tree.Relationship.IsExternal ||
        !tree.Relationship.RelationshipType.ends_with(u"/image"))
        return {};
    const std::int32_t number = NextRelationshipNumber();
    auto media = FKeptMedia.find(&tree);
    if (media == FKeptMedia.end()) {
        std::u16string extension = GetPartExtension(tree.Relationship.Target);
        if (extension.empty() || extension.size() > 8 || extension.find(u'/') != std::u16string::npos)
            extension = u"bin";
        const std::u16string name = FWriter.MakeUniquePartName(u"/xl/media/image" + Text(number) + u"." + extension);
        FWriter.QueueBinaryPart(name, tree.ContentType, *tree.Data);
        media = FKeptMedia.emplace(&tree, name).first;
    }
    const std::u16string id = FWriter.GetRelationshipId(number);
    FWriter.AddRelationship(sourcePart,
                            MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(media->second)), id,
                            FWriter.Namespaces->ImageRel, TTargetMode::Internal);
    return id;
}

std::u16string TXlsxDrawingWriter::LinkPictureImage(std::u16string_view sourcePart, const TDrawing& drawing,
                                                    std::int32_t index) {
    const TEscherOPTRecord* opt = drawing.FindObjectOptions(index, u"");
    const TEscherBStoreRecord* store = drawing.DrawingGroup() ? drawing.DrawingGroup()->GetBStore() : nullptr;
    const TEscherBSERecord* entry = opt ? PictureEntry(*opt, store) : nullptr;
    return entry ? LinkStoreImage(sourcePart, *entry) : std::u16string();
}

std::u16string TXlsxDrawingWriter::WriteImageRelationship(std::u16string_view sourcePart, std::int32_t kind,
                                                          std::int32_t relationshipNumber,
                                                          const std::vector<std::uint8_t>& bytes) {
    const auto type = static_cast<TXlsImgType>(kind);
    const std::int32_t n = NextRelationshipNumber();
    const std::u16string name =
        FWriter.MakeUniquePartName(u"/xl/media/image" + Text(n) + u"." + std::u16string(XlsxMediaExtension(type)));
    FWriter.QueueBinaryPart(name, std::u16string(XlsxMediaContentType(type)), bytes);
    const std::u16string id = FWriter.GetRelationshipId(relationshipNumber >= 0 ? relationshipNumber : n);
    FWriter.AddRelationship(sourcePart, MakeRelativePath(StripLeadingSlash(sourcePart), StripLeadingSlash(name)), id,
                            FWriter.Namespaces->ImageRel, TTargetMode::Internal);
    return id;
}

bool TXlsxDrawingWriter::HasDrawing(const TSheet& sheet, bool strict) {
    if (const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet)) {
        if (!kept->Anchors.empty()) return true;
        if (!strict)
            for (const TXlsxLegacyMember& legacy : kept->LegacyShapes)
                if (XlsxLegacyMemberShapeId(sheet, legacy, nullptr) >= 0) return true;
    }
    // A Strict package has no legacy drawing: the comment boxes and the controls' and objects' shapes are the
    // drawing part's.
    if (strict && (XlsxSheetHasFormControls(sheet) || XlsxSheetHasComments(sheet))) return true;
    if (const TXlsxKeptLegacyParts* legacy = strict ? XlsxKeptSheetPartsOf(sheet) : nullptr)
        for (const TXlsxKeptObject& object : legacy->Objects)
            if (!object.FromXlsShape) return true;
    for (const auto& object : DrawingObjects(sheet))
        if (object.Picture || object.Shape) return true;
    return false;
}

void TXlsxDrawingWriter::WriteSheetDrawing(const TSheet& sheet, std::u16string_view sheetPart,
                                           std::u16string_view relationshipId,
                                           const TXlsxKeptShapeIdMap& keptShapeIds) {
    TOpenXmlWriter& w = FWriter;
    const std::u16string part = w.NextPartName(u"/xl/drawings/drawing");
    w.AddRelationship(sheetPart, MakeRelativePath(StripLeadingSlash(sheetPart), StripLeadingSlash(part)),
                      relationshipId, w.Namespaces->DrawingRel, TTargetMode::Internal);

    const std::vector<TDrawingObject> objects = DrawingObjects(sheet);
    TXlsxSheetStarts starts(sheet);
    static const std::vector<TXlsxKeptAnchor> none;
    const TXlsxKeptDrawing* keptDrawing = XlsxKeptDrawingOf(sheet);
    const std::vector<TXlsxKeptAnchor>& kept = keptDrawing ? keptDrawing->Anchors : none;
    const TKeptByShape keptByShape(sheet);

    // Kept anchors link what they linked under new numbers of the counter, taken as they are written; an image
    // the stores hold too is linked as the stores' picture, so its bytes are written once.
    std::map<std::u16string, std::u16string> keptIds;
    std::set<std::u16string> storeLinked;

    const std::u16string prefix =
        StartDrawingPartRoot(w, part, DrawingContentType, u"wsDr", u"xdr", w.Namespaces->SpreadsheetDrawingNs, u"xdr");
    auto linkKept = [&](const TXlsxKeptAnchor& anchor) {
        for (const TXlsxKeptLink& link : anchor.Links) {
            if (keptIds.count(link.Id)) continue;
            const TEscherBSERecord* entry = link.Tree ? StoreEntryOf(*link.Tree) : nullptr;
            std::u16string id = entry ? LinkStoreImage(part, *entry) : std::u16string();
            if (!id.empty())
                storeLinked.insert(link.Id);
            else
                id = w.GetRelationshipId(NextRelationshipNumber());
            keptIds[link.Id] = id;
        }
    };
    // Chart frames that are objects of the drawing go where their objects are, while they are there.
    std::map<std::int64_t, const TXlsxKeptAnchor*> frames;
    std::set<const TXlsxKeptAnchor*> framesWritten;
    for (const TXlsxKeptAnchor& k : kept)
        if (k.FrameShapeId >= 0) frames.emplace(k.FrameShapeId, &k);
    std::size_t nextKept = 0;
    auto writeKeptUpTo = [&](std::int32_t position) {
        for (; nextKept < kept.size() && kept[nextKept].Position <= position; ++nextKept) {
            if (kept[nextKept].FrameShapeId >= 0) continue;
            linkKept(kept[nextKept]);
            w.WriteRaw(RenameRelationshipIds(kept[nextKept].Xml, keptIds));
        }
    };
    // Hyperlinks are related once the part is written.
    std::vector<std::pair<std::u16string, std::u16string>> hyperlinks;
    TXlsxDrawingIds drawingIds;
    drawingIds.ShapeIds = WrittenShapeIds(sheet, objects, keptShapeIds);
    drawingIds.HyperlinkId = [&](const std::u16string& target) {
        std::u16string id = w.GetRelationshipId(NextRelationshipNumber());
        hyperlinks.emplace_back(id, target);
        return id;
    };
    std::vector<std::pair<std::u16string, const TXlsxKeptLink*>> keptLinks;
    drawingIds.KeptLinkId = [&](const TXlsxKeptLink& link) {
        std::u16string id = w.GetRelationshipId(NextRelationshipNumber());
        keptLinks.emplace_back(id, &link);
        return id;
    };
    IValueWorkbook* values = nullptr;
    if (FWorkbook && FWorkbook->Globals().GetWorkbookObject())
        values = FWorkbook->Globals().GetWorkbookObject()->GetValueWorkbook();
    std::int32_t pictures = 0;
    // A group's pictures take their media as the sheet's own pictures do.
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    const TEscherBStoreRecord* store =
        drawing && drawing->DrawingGroup() ? drawing->DrawingGroup()->GetBStore() : nullptr;
    // A package without a legacy drawing (the Strict form) holds the controls' and kept objects' shapes here, each
    // under the id its entry names, written once: a control showing its caption, a kept object its preview. Those
    // a group held are written inside it, the others where they lie.
    std::set<std::int64_t> strictWritten;
    const std::vector<TXlsxControlShape> controls =
        w.Namespaces->IsStrict ? XlsxFormControlsOf(sheet) : std::vector<TXlsxControlShape>();
    const TXlsxKeptLegacyParts* strictObjects = w.Namespaces->IsStrict ? XlsxKeptSheetPartsOf(sheet) : nullptr;
    const std::vector<std::int64_t> strictObjectIds =
        strictObjects ? XlsxKeptObjectShapeIds(sheet, &keptShapeIds) : std::vector<std::int64_t>();
    auto writeStrictControl = [&](const TXlsxControlShape& control, const TXlsxShapePlace* place) {
        if (!strictWritten.insert(control.ShapeId).second) return;
        const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(control.Shape);
        const TStrictControl c = StrictControlOf(shape, control.ShapeId, FFormulas);
        if (place)
            WriteObjectShape(w, control.ShapeId, c.Name, -1, *place, nullptr, c.Caption, true, nullptr, c.Macro);
        else
            WriteAnchoredObjectShape(w, sheet, starts, control.Anchor, control.ShapeId, c.Name, -1, c.Caption, false,
                                     true, nullptr, c.Macro);
    };
    auto writeStrictObject = [&](std::size_t i, const TXlsxShapePlace* place, const TClientAnchor* anchor) {
        if (!strictObjects || i >= strictObjectIds.size() || i >= strictObjects->Objects.size()) return;
        const TXlsxKeptObject& object = strictObjects->Objects[i];
        const std::int64_t id = strictObjectIds[i];
        if (object.FromXlsShape || !strictWritten.insert(id).second) return;
        const std::u16string imageId =
            object.Image && !object.Properties.empty() ? LinkKeptImage(part, *object.Image) : std::u16string();
        if (place) {
            WriteKeptObjectPicture(w, id, object.Name, imageId, *place);
            return;
        }
        TClientAnchor where;
        if (anchor)
            where = *anchor;
        else if (!XlsxKeptObjectAnchor(sheet, object, where) || where.IsEmpty())
            where = TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 0, 0, 0, 0, 1, 0, 1, 0);
        const TXlsxShapePlace rect = WriteAnchorStart(w, starts, where, AnchorPlace(sheet, where));
        WriteKeptObjectPicture(w, id, object.Name, imageId, rect);
        w.WriteStartElementEx(u"clientData", false);
        w.WriteEndElement();
        w.WriteEndElement(); // anchor
    };
    // A stand-in read for a control or kept object, in a group (at its place) or anchored.
    auto writeStrictMember = [&](const TXlsxLegacyMember& member, const TClientAnchor* anchor) {
        if (member.ControlShapeId > 0) {
            for (const TXlsxControlShape& control : controls)
                if (control.ShapeId == member.ControlShapeId)
                    writeStrictControl(control, anchor ? nullptr : &member.Place);
            return;
        }
        for (std::size_t i = 0; strictObjects && i < strictObjects->Objects.size(); ++i)
            if (!strictObjects->Objects[i].FromXlsShape && strictObjects->Objects[i].ShapeId == member.Spid) {
                writeStrictObject(i, anchor ? nullptr : &member.Place, anchor);
                return;
            }
    };
    // Controls a group of the drawing read stands in for are written inside it.
    std::set<std::int64_t> groupedControls;
    if (keptDrawing && w.Namespaces->IsStrict)
        for (const auto& shape : keptDrawing->Shapes)
            for (std::size_t i = 0; shape && i < shape->LegacyMembers.size(); ++i)
                if (shape->LegacyMembers[i].ControlShapeId > 0)
                    groupedControls.insert(shape->LegacyMembers[i].ControlShapeId);
    drawingIds.Member = [&](const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place) {
        // A form control of a group goes with its VML shape; in the Strict form, which has none to name, it is a
        // shape of the group showing its caption.
        if (IsXlsxFormControlShape(shape)) {
            if (!w.Namespaces->IsStrict) {
                WriteKeptObjectMember(w, shape, place, shape.Sp()->GetShapeId(), drawingIds);
            } else if (const std::int64_t id = shape.Sp()->GetShapeId(); strictWritten.insert(id).second) {
                const TStrictControl c = StrictControlOf(&shape, drawingIds.IdOf(id), FFormulas);
                WriteObjectShape(w, drawingIds.IdOf(id), c.Name, -1, place, &shape, c.Caption, true, nullptr, c.Macro);
            }
            return true;
        }
        // An OLE object or control of a group goes with its VML shape (in the Strict form, which has none, its
        // preview stays).
        if (const std::int64_t legacyId =
                w.Namespaces->IsStrict ? -1 : XlsxKeptObjectShapeId(sheet, &shape, keptShapeIds);
            legacyId >= 0 && shape.Sp()) {
            WriteKeptObjectMember(w, shape, place, legacyId, drawingIds);
            return true;
        }
        const TEscherBSERecord* entry = shape.Opt() ? PictureEntry(*shape.Opt(), store) : nullptr;
        const std::u16string id = entry && shape.Sp() ? LinkStoreImage(part, *entry) : std::u16string();
        if (id.empty()) return false;
        WritePictureElement(w, keptByShape, shape, id, ++pictures, drawingIds, place, {}, values);
        return true;
    };
    // A group's member read as a legacy shape names the object's shape as this save writes it, under an id no
    // other shape of the part has; it goes with its object.
    std::set<std::int64_t> writtenIds;
    for (const auto& [shapeId, written] : drawingIds.ShapeIds)
        writtenIds.insert(written);
    drawingIds.LegacyMember = [&](const TXlsxLegacyMember& member) {
        if (w.Namespaces->IsStrict) {
            writeStrictMember(member, nullptr);
            return;
        }
        const std::int64_t legacyId = XlsxLegacyMemberShapeId(sheet, member, &keptShapeIds);
        if (legacyId < 0) return;
        std::int64_t id = legacyId;
        if (!writtenIds.insert(id).second) writtenIds.insert(id = *writtenIds.rbegin() + 1);
        WriteLegacyShapeMember(w, id, member.Name, legacyId, member.Place, nullptr);
    };
    // The hidden shapes read as standing for OLE objects and controls go where their objects lie now, naming them as
    // this save does; those of objects that are gone go with them.
    std::size_t nextLegacy = 0;
    auto writeLegacyUpTo = [&](std::int32_t position) {
        if (!keptDrawing) return;
        for (; nextLegacy < keptDrawing->LegacyShapes.size() &&
               keptDrawing->LegacyShapes[nextLegacy].Position <= position;
             ++nextLegacy) {
            const TXlsxLegacyMember& member = keptDrawing->LegacyShapes[nextLegacy];
            TClientAnchor anchor;
            // A Strict control is written where the drawing holds it; an object where its stand-in stood.
            if (w.Namespaces->IsStrict) {
                if (member.ControlShapeId <= 0 && XlsxLegacyMemberShapeId(sheet, member, &keptShapeIds, &anchor) >= 0 &&
                    !anchor.IsEmpty())
                    writeStrictMember(member, &anchor);
                continue;
            }
            const std::int64_t legacyId = XlsxLegacyMemberShapeId(sheet, member, &keptShapeIds, &anchor);
            if (legacyId < 0 || anchor.IsEmpty()) continue;
            std::int64_t id = legacyId;
            if (!writtenIds.insert(id).second) writtenIds.insert(id = *writtenIds.rbegin() + 1);
            // A control's shape shows its caption to readers that take it in place of the legacy one: the text
            // body as read while the caption is the same, else the caption.
            std::u16string caption;
            const TXlsxTextBody* body = member.Body.get();
            if (member.ControlShapeId > 0) {
                const TEscherContainerRecord* control =
                    drawing ? drawing->FindShapeById(member.ControlShapeId) : nullptr;
                caption = control ? GetObjectText(*control).Value() : std::u16string();
                if (body && body->Text.GetText() != caption) body = nullptr;
            }
            WriteForDrawingExtensions(w, [&] {
                WriteAnchoredObjectShape(w, sheet, starts, anchor, id, member.Name, legacyId, caption,
                                         member.ZeroTransform, !member.NoFillOrLine, body);
            });
        }
    };
    // In the Strict form the controls have no legacy shapes: each is a shape of this part, under its own id.
    std::map<const TEscherRecord*, const TXlsxControlShape*> strictControls;
    for (const TXlsxControlShape& control : controls)
        strictControls.emplace(control.Shape, &control);
    TDrawingMlWriter drawingMl(w);
    drawingMl.HyperlinkId = drawingIds.HyperlinkId;
    // A picture fill shows an image of the store (its 1-based position there), or one it was given as bytes.
    drawingMl.BlipId = [&](const TBlip& blip) {
        const std::int32_t at = blip.GetImageIndex();
        if (!store || at < 1 || at > store->Count()) return LinkBlipImage(part, blip);
        return LinkStoreImage(part, *store->GetEntry(at - 1));
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        writeKeptUpTo(static_cast<std::int32_t>(i));
        writeLegacyUpTo(static_cast<std::int32_t>(i));
        const TEscherBaseClientAnchorRecord* record =
            drawing && drawing->Cache() ? drawing->Cache()->Anchors.GetItem(static_cast<std::int32_t>(i)) : nullptr;
        if (const auto control = strictControls.find(record ? record->GetTopLevelRecord() : nullptr);
            control != strictControls.end()) {
            if (!groupedControls.count(control->second->ShapeId)) writeStrictControl(*control->second, nullptr);
            continue;
        }
        if (const auto* frameShape =
                dynamic_cast<const TEscherSpContainerRecord*>(record ? record->GetTopLevelRecord() : nullptr);
            frameShape && frameShape->Sp()) {
            const auto frame = frames.find(frameShape->Sp()->GetShapeId());
            const auto* cellAnchor = dynamic_cast<const TEscherImageAnchorRecord*>(record);
            if (frame != frames.end() && cellAnchor) {
                linkKept(*frame->second);
                const TClientAnchor anchor = cellAnchor->GetAnchor();
                WriteAnchorStart(w, starts, anchor, PlaceOf(sheet, keptByShape, frame->first, anchor));
                w.WriteRaw(RenameRelationshipIds(FrameXmlNamed(frame->second->FrameXml, *frameShape), keptIds));
                WriteClientData(w, *frameShape);
                w.WriteEndElement(); // anchor
                framesWritten.insert(frame->second);
                continue;
            }
        }
        if (objects[i].Shape) {
            WriteShape(drawingMl, sheet, keptByShape, starts, *objects[i].Shape, values, drawingIds);
            continue;
        }
        if (!objects[i].Picture) continue;
        const std::u16string id = LinkStoreImage(part, *objects[i].Picture->Entry);
        if (id.empty()) continue;
        WritePicture(w, sheet, keptByShape, starts, *objects[i].Picture, id, ++pictures, drawingIds, values,
                     CameraRange(*objects[i].Picture->Shape, FFormulas));
    }
    writeKeptUpTo(INT32_MAX);
    writeLegacyUpTo(INT32_MAX);
    // Whatever no group or stand-in placed lies on its own.
    for (const TXlsxControlShape& control : controls)
        writeStrictControl(control, nullptr);
    for (std::size_t i = 0; strictObjects && i < strictObjects->Objects.size(); ++i)
        writeStrictObject(i, nullptr, nullptr);
    if (w.Namespaces->IsStrict) {
        // The boxes come in the note list's order.
        const std::vector<TXlsxVmlNote> boxes = XlsxNoteBoxes(sheet);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            WriteNoteBoxShape(w, drawingMl, sheet, starts, boxes[i],
                              sheet.Notes().GetItem(static_cast<std::int32_t>(i)), values);
    }
    w.SetDefaultPrefix(prefix);
    w.WriteEndPartRoot();

    for (const auto& [id, target] : hyperlinks)
        w.AddRelationship(part, target, id, w.Namespaces->HyperlinkRel,
                          !target.empty() && target[0] == u'#' ? TTargetMode::Internal : TTargetMode::External);
    for (const auto& [id, link] : keptLinks)
        if (link->IsExternal)
            w.AddRelationship(part, link->ExternalTarget, id, link->RelationshipType, TTargetMode::External);
        else if (link->Tree)
            w.WriteKeptPartTree(id, part, *link->Tree);
    std::set<std::u16string> linked;
    for (const TXlsxKeptAnchor& k : kept)
        for (const TXlsxKeptLink& link : k.Links) {
            // The chart of a frame deleted since it was read goes with it.
            if (k.FrameShapeId >= 0 && !framesWritten.count(&k)) continue;
            if (storeLinked.count(link.Id) || !linked.insert(link.Id).second) continue;
            const std::u16string& id = keptIds[link.Id];
            if (link.IsExternal)
                w.AddRelationship(part, link.ExternalTarget, id, link.RelationshipType, TTargetMode::External);
            else if (const TXlsxChartSpace* space = ChartSpaceOf(sheet, link); link.Tree && space && FWorkbook)
                WriteChartPart(sheet,
                               space->UserShapesSheet ? *space->UserShapesSheet
                               : link.Chart           ? static_cast<const TSheet&>(*link.Chart)
                                                      : sheet,
                               id, part, *link.Tree, *space);
            else if (link.Tree)
                w.WriteKeptPartTree(id, part, *link.Tree);
        }
}

TXlsxDrawingWriter::TXlsxDrawingWriter(TOpenXmlWriter& writer) : FWriter(writer) {}

TXlsxDrawingWriter::~TXlsxDrawingWriter() = default;

void TXlsxDrawingWriter::SetWorkbook(TWorkbook* workbook, IFormulaWorkbook* formulas) {
    FWorkbook = workbook;
    FFormulas = formulas;
    FChartWriter.reset();
    NumberStores();
}

void TXlsxDrawingWriter::WriteChartPart(const TSheet& sheet, const TSheet& holder, std::u16string_view id,
                                        std::u16string_view drawingPart, const TPartsAndRelationships& tree,
                                        const TXlsxChartSpace& space) {
    TOpenXmlWriter& w = FWriter;
    if (!FChartWriter) FChartWriter = std::make_unique<TXlsxChartWriter>(*FWorkbook, FFormulas, w.Namespaces->IsStrict);
    std::int32_t sheetIndex = 1;
    for (std::int32_t i = 0; i < FWorkbook->Sheets().Count(); ++i)
        if (&FWorkbook->Sheets().GetItem(i) == &sheet) sheetIndex = i + 1;
    // The embedded workbook of the chart's external data is not written back, so neither is its part.
    std::set<std::u16string> kept;
    std::vector<const TPartsAndRelationships*> children;
    for (std::int32_t i = 0; i < tree.ChildCount(); ++i) {
        const TPartsAndRelationships& child = tree.Children(i);
        const std::u16string& type = child.Relationship.RelationshipType;
        if (type.size() >= 8 && type.compare(type.size() - 8, 8, u"/package") == 0) continue;
        kept.insert(child.Relationship.Id);
        // Shapes read into the model are written from it.
        if (space.UserShapes && child.Relationship.Id == space.UserShapesId) continue;
        children.push_back(&child);
    }
    const std::string xml = FChartWriter->WriteChartSpace(space, sheetIndex, kept);
    const std::u16string target = w.MakeUniquePartName(ResolveRelativePartName(drawingPart, tree.Relationship.Target));
    w.AddRelationship(drawingPart, target, id, tree.Relationship.RelationshipType, TTargetMode::Internal);
    w.WriteBinaryPart(target, ChartContentType, std::vector<std::uint8_t>(xml.begin(), xml.end()));
    for (const TPartsAndRelationships* child : children)
        w.WriteKeptPartTree(child->Relationship.Id, target, *child);
    if (space.UserShapes && kept.count(space.UserShapesId))
        WriteChartUserShapesPart(holder, target, space.UserShapesId, *space.UserShapes);
}

void TXlsxDrawingWriter::WriteChartUserShapesPart(const TSheet& holder, std::u16string_view chartPart,
                                                  std::u16string_view id, const TChartShapePropsList& shapes) {
    TOpenXmlWriter& w = FWriter;
    const std::u16string part = w.MakeUniquePartName(w.NextPartName(u"/xl/drawings/chartdrawing"));
    w.AddRelationship(chartPart, MakeRelativePath(StripLeadingSlash(chartPart), StripLeadingSlash(part)), id,
                      w.Namespaces->ChartUserShapesRel, TTargetMode::Internal);
    std::map<std::int64_t, TShapeObject> byId;
    if (const auto* drawing = dynamic_cast<const TDrawing*>(holder.Drawing()); drawing && drawing->Cache())
        for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i) {
            const TEscherBaseClientAnchorRecord* anchor = drawing->Cache()->Anchors.GetItem(i);
            if (TShapeObject shape; anchor && AsShape(anchor->GetTopLevelRecord(), anchor, shape))
                byId.emplace(shape.Own->Sp()->GetShapeId(), shape);
        }
    const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(holder);
    const TXlsxKeptShapeIndex keptShapes(kept ? &kept->Shapes : nullptr);
    IValueWorkbook* values = nullptr;
    if (FWorkbook && FWorkbook->Globals().GetWorkbookObject())
        values = FWorkbook->Globals().GetWorkbookObject()->GetValueWorkbook();
    std::vector<std::pair<std::u16string, std::u16string>> hyperlinks;
    TXlsxDrawingIds ids;
    ids.HyperlinkId = [&](const std::u16string& target) {
        std::u16string relationship = w.GetRelationshipId(NextRelationshipNumber());
        hyperlinks.emplace_back(relationship, target);
        return relationship;
    };
    TDrawingMlWriter drawingMl(w);
    drawingMl.HyperlinkId = ids.HyperlinkId;

    const std::u16string prefix =
        StartDrawingPartRoot(w, part, ChartShapesContentType, u"userShapes", u"c", w.Namespaces->ChartNs, u"cdr");
    auto corner = [&](std::u16string_view name, double x, double y) {
        w.WriteStartElementEx(name, false);
        w.WriteElementString(u"x", FormatDoubleText(x));
        w.WriteElementString(u"y", FormatDoubleText(y));
        w.WriteEndElement();
    };
    for (const TChartShapeProps& props : shapes) {
        // A shape deleted from the drawing since it was read is gone from the chart too.
        const auto found = byId.find(props.ShapeId);
        if (found == byId.end()) continue;
        w.WriteStartElementNs(props.IsAbsolute ? u"absSizeAnchor" : u"relSizeAnchor", u"cdr",
                              w.Namespaces->ChartDrawingNs, false);
        corner(u"from", props.FromX, props.FromY);
        if (props.IsAbsolute) {
            w.WriteStartElementEx(u"ext", false);
            w.WriteAttributeInt64(u"cx", props.ExtentX);
            w.WriteAttributeInt64(u"cy", props.ExtentY);
            w.WriteEndElement();
        } else {
            corner(u"to", props.ToX, props.ToY);
        }
        WriteXlsxShape(drawingMl, *found->second.Object,
                       TXlsxShapePlace{props.OffX, props.OffY, props.ExtCx, props.ExtCy}, kept ? &keptShapes : nullptr,
                       values, &ids);
        w.WriteEndElement();
    }
    w.SetDefaultPrefix(prefix);
    w.WriteEndPartRoot();
    for (const auto& [relationship, target] : hyperlinks)
        w.AddRelationship(part, target, relationship, w.Namespaces->HyperlinkRel,
                          !target.empty() && target[0] == u'#' ? TTargetMode::Internal : TTargetMode::External);
}

} // namespace sorvelin::engine
