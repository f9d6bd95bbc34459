/*
 * Carries drawing shapes between DrawingML and the workbook's Escher records, in both directions.
 * ReadXlsxShape turns an element into object properties and adds to a list what the records cannot
 * hold, one entry per shape with a group ahead of its members. Once records exist,
 * ApplyXlsxShapeKept walks them in that same order and ties each entry to its shape id.
 * WriteXlsxShape finds the entry by that id, writes the XML as read while the model still matches
 * it, and builds the rest from the records. WriteXlsxShapeDefinition and ReadXlsxShapeDefinition
 * use the same paths for the package an xls shape carries.
 */
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShadow.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PresetShapeNames.h"
#include "engine/drawing/PresetShapes.h"
#include "engine/drawing/ShapeExtent.h"
#include "engine/drawing/ShapeType.h"
#include "engine/drawing/ShapeVertices.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellWorkbook.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxDrawingMlWriter.h"
#include "engine/xlsx/XlsxShapeDefinition.h"
#include "engine/xlsx/XlsxShapeReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t ShapePropertiesRotationOption = 0x0004;
constexpr std::uint32_t ShapePropertiesFlipHFlag = 0x040;
// ReadGroupPicture stamps its kept entry with this type, and TXlsxKeptShapeIndex uses it to tell
// pictures from the other entries.
constexpr std::int32_t ShapePropertiesPictureFrameShapeType = 75;
constexpr std::int32_t ShapePropertiesHostControlShapeType = 201;
constexpr std::int32_t PictureObjectType = 8;
// IsXlsxPictureFrame looks for this option: a picture shape without it has no image to write.
constexpr std::int32_t BlipOption = 0x0104;
// Where the DrawingML package an xls shape keeps holds the shape, and how its root relates it.
constexpr std::u16string_view ShapeDefinitionPart = u"/drs/shapexml.xml";
// The writer relates the shape part to the package root under this type and the reader finds the
// part by it, so both have to use the one constant.
constexpr std::u16string_view ShapeDefinitionRelationship =
    u"http://schemas.microsoft.com/office/2006/relationships/shapeXml";

// Reads an element kept as text with a reader of its own, so that damage inside it
// cannot leave the part's reader in the middle of the element.
template <class F> void Reparse(const std::u16string& xml, bool strict, F&& read) {
    // The reader works on a stream of bytes, so the text goes back to UTF-8 first. The stream
    // holds a copy of its own for as long as the callback runs.
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, strict);
    // When there is no element to stand on, the callback is not run and the caller's result keeps
    // its starting value, which is null for a geometry, fill or line.
    if (r.NextTag()) read(r);
}

// A damaged coordinate is traced and read as 0, so it costs that one number and not the whole
// shape.
std::int64_t Coordinate(TOpenXmlReader& r, std::u16string_view name) {
    try {
        return r.GetAttributeCoordinate(name, 0);
    } catch (const Exception& e) {
        TraceDropped(u"shape coordinate", r.CurrentPartName(), e);
        return 0;
    }
}

// Both attributes are read before SkipTag, because after it the reader stands on another element.
TGroupPoint ReadPoint(TOpenXmlReader& r, std::u16string_view x, std::u16string_view y) {
    TGroupPoint p{Coordinate(r, x), Coordinate(r, y)};
    r.SkipTag();
    return p;
}

// The state shared by the recursive reading of one top shape. It holds references, so it must not
// outlive the call to ReadXlsxShape that makes it. Kept grows by one entry per shape, parent
// first.
struct TShapeRead {
    TXlsxShapeKeptList& Kept;
    bool Strict;
    const TXlsxTargetOf& TargetOf;
    const TXlsxImageOf& ImageOf;
    // Ids of the shapes that are controls' or OLE objects' own (a package without a legacy drawing).
    const std::set<std::int64_t>* StandIns = nullptr;
    bool Ok = true;
};

// Reads xfrm into the shape's flips, rotation, offset and extent. A group's xfrm also has chOff
// and chExt, the coordinate system its members are placed in.
void ReadTransform(TOpenXmlReader& r, TObjectProperties& p) {
    TShapeProperties& shape = *p.ShapeProperties;
    // The flips are set by this call too, since the sign of the rotation depends on them.
    const double rotation = ReadXlsxRotation(r, shape.FlipH, shape.FlipV);
    if (rotation != 0) shape.ShapeOptions->SetFixed(TShapeOption::Rotation, rotation, 0);
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"off")
            p.Offset = ReadPoint(r, u"x", u"y");
        else if (local == u"ext")
            p.Extent = ReadPoint(r, u"cx", u"cy");
        else if (local == u"chOff")
            p.ChildOffset = ReadPoint(r, u"x", u"y");
        else if (local == u"chExt")
            p.ChildExtent = ReadPoint(r, u"cx", u"cy");
        else
            r.SkipTag();
    });
}

// The geometry as read; adjust values of a preset go into the shape's options as Office Art keeps them.
void ReadGeometry(TOpenXmlReader& r, TShapeRead& read, TObjectProperties& p, TXlsxShapeKept& kept) {
    // The preset's name has to be taken now, because ReadOuterXml moves the reader past the
    // element.
    const bool preset = r.GetLocalName() == u"prstGeom";
    const std::u16string name = preset ? r.GetAttribute(u"prst") : std::u16string();
    const std::u16string xml = r.ReadOuterXml();
    IShapeGeom geometry;
    try {
        Reparse(xml, read.Strict, [&](TOpenXmlReader& g) { geometry = TXlsxShapeReader(g).ReadGeometry(name); });
    } catch (const Exception& e) {
        TraceDropped(u"shape geometry", r.CurrentPartName(), e);
        geometry = nullptr;
    }
    if (!geometry) {
        // A shape without a usable geometry cannot be held, so the whole top shape is given up.
        read.Ok = false;
        return;
    }
    TShapeProperties& shape = *p.ShapeProperties;
    // A custom outline has type 0. The same number goes into the kept entry, where WriteShapeBody
    // compares it with the record's type before it uses this geometry again.
    shape.ShapeType = preset ? PresetShapeType(name) : 0;
    kept.ShapeType = shape.ShapeType;
    kept.Geometry = geometry;
    // The vertices are computed with the shape's extent, so xfrm has to be read before the
    // geometry. In spPr it comes first.
    if (!preset) {
        // Readers of xls files draw the outline from its vertices.
        CustomGeometryToVertexOptions(*geometry, static_cast<double>(p.Extent.X), static_cast<double>(p.Extent.Y),
                                      *shape.ShapeOptions);
        return;
    }
    for (const IShapeGuide& guide : geometry->GetAvList().Items()) {
        TShapeOption option;
        // Guides that are null or whose names match no adjust option are passed over, and the
        // option keeps its default.
        if (!guide || !AdjustNameToOption(guide->GetName(), option)) continue;
        const auto* value = dynamic_cast<const TShapeVal*>(&guide->GetFormula());
        // An adjust value has to be a plain number, not a formula. The bound of 1e12 keeps the
        // rounding to 64 bits below within range.
        if (!value || !std::isfinite(value->Value) || std::fabs(value->Value) > 1e12) continue;
        std::int64_t defaultValue = 0;
        const std::int64_t converted = AdjustFromDrawingML(option, static_cast<TShapeType>(shape.ShapeType),
                                                           defaultValue, std::llround(value->Value));
        shape.ShapeOptions->SetNumber(option, converted, defaultValue);
    }
}

// The relationship id of an attribute of the element in the relationships namespace; empty without one.
std::u16string RelationshipAttribute(TOpenXmlReader& r, std::u16string_view name) {
    // Searching the namespace for the word, rather than comparing it whole, accepts both the
    // transitional and the strict form of the relationships namespace.
    for (const TXlsxAttribute& a : r.GetAttributes())
        if (a.LocalName == name && a.NamespaceUri.find(u"relationships") != std::u16string::npos) return a.Value;
    return {};
}

constexpr std::u16string_view ShadowObscuredExtensionUri = u"{53640926-AAD7-44D8-BBD7-CCE9431645EC}";

// A shape's picture fill of one embedded image, stretched over the shape or tiled; none for any other (a linked
// or recoloured picture, one stretched into a part of the shape, an image that cannot be read), which stays in
// the shape's XML as read.
TFillStyleRef ReadShapePictureFill(TOpenXmlReader& r, const TShapeRead& read) {
    // The positions in these two tables are cast to TFlipMode and TDrawingRectAlign below, so the
    // order of the names must follow those enumerations.
    static constexpr std::u16string_view Flips[] = {u"none", u"x", u"y", u"xy"};
    static constexpr std::u16string_view Aligns[] = {u"tl", u"t", u"tr", u"l", u"ctr", u"r", u"bl", u"b", u"br"};
    // An absent attribute gives 0, the first name of the table, and an unknown one gives -1. For
    // Aligns, ctr gives 4.
    auto indexOf = [&](std::span<const std::u16string_view> names, std::u16string_view attribute) {
        const std::u16string* text = r.FindAttribute(attribute);
        if (!text) return 0;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == *text) return static_cast<std::int32_t>(i);
        return -1;
    };
    // Turned off by each detail the model has no place for. Reading still runs to the end, so that
    // the reader leaves the element whole, and the fill is refused after that.
    bool plain = true;
    // An absent scale is 1.0, the full size. One that is unreadable, not finite or beyond 1e6
    // refuses the fill, and the 1.0 returned then is not used.
    auto scale = [&](std::u16string_view attribute) {
        try {
            const double value = r.FindAttribute(attribute) ? r.GetAttributePercent(attribute) : 1.0;
            if (std::isfinite(value) && std::fabs(value) < 1e6) return value;
        } catch (const Exception&) {
            // Not lost: a fill the model cannot hold stays in the shape's XML.
        }
        plain = false;
        return 1.0;
    };
    // These two belong to the blipFill element itself, so they are read before the children move
    // the reader.
    const std::int32_t dpi = r.GetAttributeInt(u"dpi", 0);
    const bool rotate = r.GetAttributeBool(u"rotWithShape", true);
    TBlipRef image;
    TOptionalRelativeRect sourceRect;
    TBlipFillModeRef mode;
    r.ForEachChild([&] {
        const std::u16string& child = r.GetLocalName();
        if (child == u"blip" && !image) {
            const std::u16string id = RelationshipAttribute(r, u"embed");
            if (!RelationshipAttribute(r, u"link").empty() || r.FindAttribute(u"cstate")) plain = false;
            // The image lookup may be an empty function, as when a shape definition is read. No
            // image is found then and the fill is refused.
            if (!id.empty() && read.ImageOf) image = read.ImageOf(id);
            r.ForEachChild([&] {
                // A child of the blip, such as a recolouring, changes how the image looks, and the
                // model's fill has no place for it.
                plain = false;
                r.SkipTag();
            });
        } else if (child == u"srcRect" && !sourceRect && !mode) {
            // A source rectangle is taken once and only ahead of the stretch or tile. A second or
            // a late one ends in the last branch and refuses the fill.
            sourceRect = ReadXlsxSourceRect(r);
            r.SkipTag();
        } else if (child == u"stretch" && !mode) {
            // The mode covers the whole shape, so a fillRect that carries any edge attribute
            // refuses the fill.
            mode = std::make_shared<TBlipFillStretch>(TDrawingRelativeRect());
            r.ForEachChild([&] {
                for (const char16_t* edge : {u"l", u"t", u"r", u"b"})
                    if (r.FindAttribute(edge)) plain = false;
                if (r.GetLocalName() != u"fillRect") plain = false;
                r.SkipTag();
            });
        } else if (child == u"tile" && !mode) {
            const std::int32_t flip = indexOf(Flips, u"flip"), align = indexOf(Aligns, u"algn");
            // An unknown flip or alignment refuses the fill. The floor at 0 in the casts below
            // only keeps them within the enumerations until then.
            if (flip < 0 || align < 0) plain = false;
            mode = std::make_shared<TBlipFillTile>(
                static_cast<TDrawingRectAlign>(std::max(0, align)), static_cast<TFlipMode>(std::max(0, flip)),
                TDrawingCoordinate::Create(r.GetAttributeCoordinate(u"tx", 0)),
                TDrawingCoordinate::Create(r.GetAttributeCoordinate(u"ty", 0)), scale(u"sx"), scale(u"sy"));
            r.SkipTag();
        } else {
            plain = false;
            r.SkipTag();
        }
    });
    // Null makes ReadShapeProperties clear read.Ok.
    if (!plain || !mode || !image) return nullptr;
    return CreateBlipFill(dpi, rotate, image, mode, sourceRect);
}

// Sorts the children of spPr by what the model can do with them. Transform, geometry, fill and
// line go into the properties, fill and line with their XML beside them if something was lost, and
// the rest is collected as effects XML.
void ReadShapeProperties(TOpenXmlReader& r, TShapeRead& read, TObjectProperties& p, TXlsxShapeKept& kept) {
    // The position of a name is the number stored in the option: gray is 2. WriteShapeBody turns
    // the number back with a table that starts at gray, so the two lists must stay in step.
    static constexpr std::u16string_view modes[] = {u"clr",     u"auto",      u"gray",      u"ltGray",
                                                    u"invGray", u"grayWhite", u"blackGray", u"blackWhite",
                                                    u"black",   u"white",     u"hidden"};
    if (const std::u16string* mode = r.FindAttribute(u"bwMode");
        mode && std::find(std::begin(modes), std::end(modes), *mode) != std::end(modes)) {
        kept.BlackWhiteMode = *mode;
        // The Office Art option holds it, so that it reaches an xls file.
        p.ShapeProperties->ShapeOptions->SetNumber(
            TShapeOption::bWMode, std::find(std::begin(modes), std::end(modes), *mode) - std::begin(modes), 0);
    }
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        // The fill and line readers clear this when they meet something the model cannot express.
        // It then decides whether the XML is kept.
        bool exact = true;
        if (local == u"xfrm") {
            ReadTransform(r, p);
        } else if (local == u"prstGeom" || local == u"custGeom") {
            ReadGeometry(r, read, p, kept);
        } else if (local == u"blipFill") {
            const TFillStyleRef fill = ReadShapePictureFill(r, read);
            if (fill)
                p.Fill = CreateShapeFill(true, fill);
            else
                read.Ok = false;
        } else if (IsDrawingMlFill(local)) {
            // What the model cannot say of the fill (a colour's legacy palette index, other extra
            // attributes) stays in the XML as read.
            const std::u16string xml = r.ReadOuterXml();
            TFillStyleRef fill;
            Reparse(xml, read.Strict, [&](TOpenXmlReader& f) { fill = ReadDrawingMlFill(f, exact); });
            if (!fill) {
                read.Ok = false;
                return;
            }
            // An explicit noFill still makes a fill, one that is not filled. ReadStyle can so tell
            // it from no fill at all, which the style may supply.
            p.Fill = CreateShapeFill(fill->GetFillType() != TFillStyleType::NoFill, fill);
            // FillRead and FillXml go together. The writer puts the XML back as long as the
            // model's fill equals FillRead, and after an exact reading both are empty and the
            // model alone is written.
            kept.FillRead = exact ? TFillStyleRef() : fill;
            kept.FillXml = exact ? std::u16string() : xml;
        } else if (local == u"ln") {
            const std::u16string xml = r.ReadOuterXml();
            TLineStyleRef line;
            Reparse(xml, read.Strict, [&](TOpenXmlReader& l) { line = ReadDrawingMlLine(l, exact); });
            const TFillStyleRef fill = line ? line->GetFill() : nullptr;
            // A line whose fill is noFill counts as not drawn, but its style is still passed on,
            // so the width, join and ends survive.
            p.Line = CreateShapeLine(line && !(fill && fill->GetFillType() == TFillStyleType::NoFill), line);
            kept.LineRead = exact ? TLineStyleRef() : line;
            kept.LineXml = exact || !line ? std::u16string() : xml;
        } else if (local == u"extLst") {
            // A shadow seen through the fill is an Office Art flag as well; the extensions stay as read.
            const std::u16string xml = r.ReadOuterXml();
            Reparse(xml, read.Strict, [&](TOpenXmlReader& e) {
                e.ForEachChild([&] {
                    // Extensions with another uri give no option. They are still saved, since the
                    // whole list goes into EffectXml below.
                    if (e.GetLocalName() != u"ext" || e.GetAttribute(u"uri") != ShadowObscuredExtensionUri) {
                        e.SkipTag();
                        return;
                    }
                    e.ForEachChild([&] {
                        if (e.GetLocalName() == u"shadowObscured")
                            p.ShapeProperties->ShapeOptions->SetGroupBool(TShapeOption::fshadowObscured,
                                                                          e.GetAttributeBool(u"val", false), 0);
                        e.SkipTag();
                    });
                });
            });
            // The pieces are joined in the order they were read, which WriteXlsxEffects repeats.
            // That function also looks for this list before it adds one of its own.
            kept.EffectXml += xml;
        } else {
            // Effects, scene and 3-D settings: the options do not hold them.
            kept.EffectXml += r.ReadOuterXml();
        }
    });
}

// The style references give the fill and line the shape properties did not.
void ReadStyle(TOpenXmlReader& r, TShapeRead& read, TObjectProperties& p, TXlsxShapeKept& kept) {
    // This has to run after the shape properties, because the style fills in a fill or line only
    // where there is none yet.
    const std::u16string xml = r.ReadOuterXml();
    TXlsxStyleReferences style;
    std::int32_t found = 0;
    bool exact = true;
    Reparse(xml, read.Strict, [&](TOpenXmlReader& s) {
        s.ForEachChild([&] {
            const std::u16string local = s.GetLocalName();
            TXlsxStyleReference* reference = local == u"lnRef"       ? &style.Line
                                             : local == u"fillRef"   ? &style.Fill
                                             : local == u"effectRef" ? &style.Effect
                                             : local == u"fontRef"   ? &style.Font
                                                                     : nullptr;
            if (!reference) {
                exact = false;
                s.SkipTag();
                return;
            }
            // Counts the references, so that a style with one of the four absent is told from a
            // full one.
            ++found;
            if (reference == &style.Font)
                reference->Index = TShapeFont::FontIndexFromXml(s.GetAttribute(u"idx"));
            else
                reference->Index = s.GetAttributeInt(u"idx", 0);
            s.ForEachChild([&] {
                TDrawingColor c;
                if (ReadDrawingMlColor(s, c, exact))
                    reference->Color = c;
                else
                    exact = false;
            });
        });
    });
    // A style with four references, read without loss, is held as a structure that WriteStyle can
    // write again. Any other is kept as text, so nothing of it is lost.
    if (found == 4 && exact)
        kept.Style = style;
    else
        kept.StyleXml = xml;
    // Turns a style index into a position in the theme's lists. 0 means none, fill 3 is position 2
    // of the ordinary fills, and fill 1002 is position 1 of the background fills, which start at
    // 1001. Lines have no background list, so theirs stop below 1000.
    auto apply = [&](bool line, const TXlsxStyleReference& reference) {
        const std::int32_t idx = reference.Index;
        if (idx <= 0 || idx > 2000) return;
        if (!line && !p.Fill)
            p.Fill =
                CreateShapeFillFull(nullptr, idx >= 1000, reference.Color, (idx >= 1000 ? idx - 1000 : idx) - 1, true);
        else if (line && !p.Line && idx < 1000)
            p.Line = CreateShapeLineFull(true, idx - 1, reference.Color, nullptr);
    };
    apply(false, style.Fill);
    apply(true, style.Line);
    // The font reference gives the text its theme font and colour where the runs do not.
    if (style.Font.Index > 0 || style.Font.Color)
        p.ShapeProperties->FontReference =
            CreateShapeFont(style.Font.Index, style.Font.Color.value_or(TDrawingColor::FromRgb(0, 0, 0)));
}

// One reader serves the non-visual part of shapes, connectors, pictures and groups. Each kind
// brings its own child element, and the branches for the other kinds simply do not run.
void ShapePropertiesReadNonVisual(TOpenXmlReader& r, TObjectProperties& p, TXlsxShapeKept& kept) {
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"cNvPr") {
            // This raises on a bad id rather than taking a default. Nothing in this function
            // catches it, so the error goes up to the caller.
            kept.FileId = ReadXlsxNonVisualId(r);
            p.ShapeName = r.GetAttribute(u"name");
            p.AltText = r.GetAttribute(u"descr");
            p.Hidden = r.GetAttributeBool(u"hidden", false);
            kept.Title = r.GetAttribute(u"title");
            r.ForEachChild([&] {
                const std::u16string& child = r.GetLocalName();
                if (child == u"hlinkClick")
                    ReadXlsxHyperlink(r, kept.HyperlinkClick, kept.HyperlinkClickId);
                else if (child == u"hlinkHover")
                    ReadXlsxHyperlink(r, kept.HyperlinkHover, kept.HyperlinkHoverId);
                else if (child == u"extLst")
                    kept.NvPrExtensionXml = ReadXlsxNonVisualExtension(r, &kept.LegacySpid);
                else
                    r.SkipTag();
            });
        } else if (local == u"cNvSpPr") {
            kept.TextBox = r.GetAttributeBool(u"txBox", false);
            r.SkipTag();
        } else if (local == u"cNvPicPr") {
            p.PreferRelativeResize = r.GetAttributeBool(u"preferRelativeResize", true);
            r.ForEachChild([&] {
                if (r.GetLocalName() == u"picLocks") p.LockAspectRatio = r.GetAttributeBool(u"noChangeAspect", false);
                r.SkipTag();
            });
        } else if (local == u"cNvCxnSpPr") {
            r.ForEachChild([&] {
                const std::u16string& end = r.GetLocalName();
                if (end == u"stCxn" || end == u"endCxn") {
                    // These are ids as the file numbers its shapes, so they compare with FileId
                    // and not with the shape ids of the records. -1 marks an end that names no
                    // shape.
                    const std::int64_t id = r.GetAttributeInt64(u"id", -1);
                    const std::int32_t site = r.GetAttributeInt(u"idx", -1);
                    (end == u"stCxn" ? kept.StartId : kept.EndId) = id;
                    (end == u"stCxn" ? kept.StartSite : kept.EndSite) = site;
                }
                r.SkipTag();
            });
        } else {
            r.SkipTag();
        }
    });
}

// A picture of a group: its image, crop, place, turn and flips. One whose image cannot be read, or whose shape
// properties hold more than a place and a rectangle (a line, effects, another geometry), leaves the group as read.
IObjectProperties ReadGroupPicture(TOpenXmlReader& r, TShapeRead& read) {
    IObjectProperties p = TObjectProperties::Create();
    p->ShapeProperties = CreateShapeProperties();
    p->ShapeProperties->ObjectType = 8;
    auto kept = std::make_shared<TXlsxShapeKept>();
    kept->ShapeType = ShapePropertiesPictureFrameShapeType;
    read.Kept.push_back(kept);
    // A macro on a group's picture is not carried by these properties, so the group is given up
    // rather than losing it.
    if (!r.GetAttribute(u"macro").empty()) read.Ok = false;
    TBlipRef image;
    TOptionalRelativeRect crop;
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"nvPicPr") {
            ShapePropertiesReadNonVisual(r, *p, *kept);
        } else if (local == u"blipFill") {
            r.ForEachChild([&] {
                const std::u16string& child = r.GetLocalName();
                if (child == u"blip") {
                    // A linked image is not embedded in the package and cannot be held here. Only
                    // the embed id is looked up.
                    if (!RelationshipAttribute(r, u"link").empty()) read.Ok = false;
                    const std::u16string id = RelationshipAttribute(r, u"embed");
                    if (!id.empty() && read.ImageOf) image = read.ImageOf(id);
                } else if (child == u"srcRect") {
                    crop = ReadXlsxSourceRect(r);
                } else if (child != u"stretch") {
                    read.Ok = false;
                }
                r.SkipTag();
            });
        } else if (local == u"spPr") {
            r.ForEachChild([&] {
                const std::u16string& child = r.GetLocalName();
                if (child == u"xfrm") {
                    ReadTransform(r, *p);
                    // ReadTransform has already moved past xfrm. Going on to SkipTag would swallow
                    // the next sibling.
                    return;
                }
                if (child == u"ln") {
                    // A line that shows nothing is as good as none.
                    bool exact = true;
                    const TLineStyleRef line = ReadDrawingMlLine(r, exact);
                    const TFillStyleRef fill = line ? line->GetFill() : nullptr;
                    // Any line other than one with noFill would be lost here, so it refuses the
                    // group.
                    if (!fill || fill->GetFillType() != TFillStyleType::NoFill) read.Ok = false;
                    return;
                }
                // The place is held as a plain frame, so the one geometry accepted is the
                // rectangle.
                if (child != u"prstGeom" || r.GetAttribute(u"prst") != u"rect") read.Ok = false;
                r.SkipTag();
            });
        } else {
            if (local != u"nvPr") read.Ok = false;
            r.SkipTag();
        }
    });
    if (!image) {
        read.Ok = false;
        // The properties come back even on failure, because the calling group reads the member's
        // name and place before Ok is looked at.
        return p;
    }
    // The stretch has no edges of its own: the image covers the frame, and the crop says which
    // part of it is used.
    p->BlipFill = std::make_shared<TBlipFill>(0, true, std::move(image),
                                              std::make_shared<TBlipFillStretch>(TDrawingRelativeRect()), crop);
    return p;
}

// Reads a shape, a connector or a group, calling itself for the members of a group. The kept entry
// is added before the members are read, which gives the list the parent-first order that
// ApplyXlsxShapeKept depends on.
IObjectProperties ReadShapeElement(TOpenXmlReader& r, TShapeRead& read) {
    const std::u16string local = r.GetLocalName();
    IObjectProperties p = TObjectProperties::Create();
    p->LockAspectRatio = false;
    p->ShapeProperties = CreateShapeProperties();
    auto kept = std::make_shared<TXlsxShapeKept>();
    read.Kept.push_back(kept);
    kept->Macro = r.GetAttribute(u"macro");
    if (local == u"sp") kept->TextLink = r.GetAttribute(u"textlink");
    p->Published = r.GetAttributeBool(u"fPublished", false);
    // Only sp has the fLocksText attribute. The other kinds count as locked, which is also the
    // default of the attribute.
    kept->LockText = local != u"sp" || r.GetAttributeBool(u"fLocksText", true);
    const bool lockText = kept->LockText;
    if (local == u"grpSp") {
        p->ShapeProperties->ObjectType = 0;
        // Members for readers of the 2010 drawing extensions name legacy shapes: their branch is taken.
        r.PushFileFormat(TExcelFileFormat::v2010);
        r.ForEachChild([&] {
            const std::u16string& child = r.GetLocalName();
            if (child == u"nvGrpSpPr") {
                ShapePropertiesReadNonVisual(r, *p, *kept);
            } else if (child == u"grpSpPr") {
                r.ForEachChild([&] {
                    // Of a group's properties the model takes the transform. A fill and the
                    // effects stay as text in EffectXml and are written back from there.
                    if (r.GetLocalName() == u"xfrm")
                        ReadTransform(r, *p);
                    else
                        kept->EffectXml += r.ReadOuterXml();
                });
            } else if (child == u"sp" || child == u"cxnSp" || child == u"grpSp" || child == u"pic") {
                // Whether the member lies in alternate content must be asked now, before reading
                // it moves the reader on.
                const bool branch = r.InAlternateContent();
                const bool shape = child == u"sp";
                const bool picture = child == u"pic";
                const bool group = child == u"grpSp";
                // The index at which the member's own entry will appear. If the list has then
                // grown by exactly one, the member was a single shape with nothing inside.
                const std::size_t first = read.Kept.size();
                const bool ok = read.Ok;
                IObjectProperties member = picture ? ReadGroupPicture(r, read) : ReadShapeElement(r, read);
                // A control's or object's own shape (its caption, its preview) goes with it, keeping its place.
                if (!branch && read.StandIns && !group && read.Kept.size() == first + 1 &&
                    read.StandIns->count(read.Kept[first]->FileId)) {
                    read.Ok = ok;
                    TXlsxLegacyMember legacy;
                    legacy.Position = static_cast<std::int32_t>(p->Children.size());
                    legacy.Spid = read.Kept[first]->FileId;
                    legacy.Name = member->ShapeName;
                    legacy.Text = read.Kept[first]->PlainText;
                    legacy.Place =
                        TXlsxShapePlace{member->Offset.X, member->Offset.Y, member->Extent.X, member->Extent.Y};
                    // No record will be made for this member. Its entry has to go, or each later
                    // entry would be applied to the wrong shape.
                    read.Kept.resize(first);
                    kept->LegacyMembers.push_back(std::move(legacy));
                    return;
                }
                // A member outside alternate content, or a picture even inside it, becomes an
                // ordinary member of the group.
                if (!branch || picture) {
                    p->Children.push_back(std::move(member));
                    return;
                }
                // A hidden shape in a branch stands for the legacy shape it names (an OLE object or a control
                // the sheet part and the legacy drawing hold): the group keeps its place. Other branches stay
                // with the anchor as read.
                const std::int64_t spid = shape && read.Kept.size() == first + 1 ? read.Kept[first]->LegacySpid : -1;
                // Without a legacy id there is nothing to connect the branch with, so the group is
                // given up.
                if (spid < 0) {
                    read.Ok = false;
                    return;
                }
                TXlsxLegacyMember legacy;
                legacy.Position = static_cast<std::int32_t>(p->Children.size());
                legacy.Spid = spid;
                legacy.Name = member->ShapeName;
                legacy.Place = TXlsxShapePlace{member->Offset.X, member->Offset.Y, member->Extent.X, member->Extent.Y};
                read.Kept.resize(first);
                kept->LegacyMembers.push_back(std::move(legacy));
            } else {
                // Frames and alternate content inside a group stay with the anchor as read.
                read.Ok = false;
                r.SkipTag();
            }
        });
        r.PopFileFormat();
        // A group needs at least one ordinary member. One left with legacy members alone is given
        // up.
        if (p->Children.empty()) read.Ok = false;
        return p;
    }
    p->ShapeProperties->IsConnector = local == u"cxnSp";
    // The type stands at 1 until a geometry gives another, so a shape without one still has a
    // valid type.
    p->ShapeProperties->ShapeType = 1;
    kept->ShapeType = 1;
    // The order of the children matters: spPr precedes style in the file, so ReadStyle can see
    // which of fill and line are still open.
    r.ForEachChild([&] {
        const std::u16string& child = r.GetLocalName();
        if (child == u"nvSpPr" || child == u"nvCxnSpPr")
            ShapePropertiesReadNonVisual(r, *p, *kept);
        else if (child == u"spPr")
            ReadShapeProperties(r, read, *p, *kept);
        else if (child == u"style")
            ReadStyle(r, read, *p, *kept);
        else if (child == u"txBody")
            ReadXlsxTextBody(r, kept->Body, read.TargetOf);
        else
            r.SkipTag();
    });
    // Without a fill or line of its own or from the style a shape shows none.
    kept->HadFill = p->Fill != nullptr;
    // Both flags must be taken before the lines below put in an undrawn fill and line. The writer
    // uses them to stay silent where the file said nothing.
    kept->HadLine = p->Line != nullptr;
    if (!p->Fill) p->Fill = CreateShapeFill(false, nullptr);
    if (!p->Line) p->Line = CreateShapeLine(false, nullptr);
    // The plain characters serve TextAsRead later, as its first test of whether the text was
    // edited.
    kept->PlainText = kept->Body.Text.GetText();
    kept->FontReference = p->ShapeProperties->FontReference;
    const TObjectTextProperties layout =
        TObjectTextProperties::CreateFull(lockText, kept->Body.HAlign, kept->Body.VAlign, 0);
    p->SetTextProperties(&layout);
    p->ShapeProperties->Text = kept->Body.Text;
    return p;
}

// A single shape is its own container, while for a group the first child describes the group
// itself. Null comes back for a container without children or one whose first child is no shape.
// The cast drops const because ApplyXlsxShapeKept changes the record it gets.
TEscherSpContainerRecord* OwnShape(const TEscherContainerRecord& object) {
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(const_cast<TEscherContainerRecord*>(&object)))
        return shape;
    if (object.Children().Count() == 0) return nullptr;
    return dynamic_cast<TEscherSpContainerRecord*>(object.Children().GetItem(0));
}

const TMsObj* ObjectOf(const TEscherSpContainerRecord& shape) {
    const TEscherClientDataRecord* data = shape.ClientData();
    return data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
}

// The text object hangs on the client text box among the children, and the first such box decides.
// A shape without one gives null.
TTXO* TextOf(const TEscherSpContainerRecord& shape) {
    for (std::int32_t i = 0; i < shape.Children().Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape.Children().GetItem(i)))
            return dynamic_cast<TTXO*>(box->ClientData());
    return nullptr;
}

// Looks among the direct children alone and gives the first of the type, or null.
template <class T> const T* ShapePropertiesChildOf(const TEscherContainerRecord& container) {
    for (std::int32_t i = 0; i < container.Children().Count(); ++i)
        if (const auto* found = dynamic_cast<const T*>(container.Children().GetItem(i))) return found;
    return nullptr;
}

// What an xls shape keeps of the DrawingML it was made from: its style, text body and geometry
// go to the xlsx file as the writer of the xls gave them. A damaged option table keeps nothing.
std::shared_ptr<const TXlsxShapeKept> KeptInXls(const TEscherSpContainerRecord& shape) {
    auto* record = const_cast<TEscherXlsxShapeRecord*>(ShapePropertiesChildOf<TEscherXlsxShapeRecord>(shape));
    if (!record) return nullptr;
    try {
        const std::shared_ptr<const TShapeDefinition> definition = record->GetShape(&ReadXlsxShapeDefinition);
        // The pointer is shared, so the kept data outlives the definition taken from the record.
        // WriteXlsxShape holds on to it while it writes.
        return definition ? definition->Kept : nullptr;
    } catch (const Exception& e) {
        TraceDropped(u"shape drawing kept in an xls file", u"drawing record", e);
        return nullptr;
    }
}

std::u16string ShapePropertiesInt(std::int64_t value) {
    return IntToStrInv(value);
}

// What the shape keeps of its effects: as read, else as the model was given them.
std::u16string EffectsOf(const TXlsxShapeKept* kept, const TEscherOPTRecord* options) {
    // A kept entry decides even when its effects are empty. The effects set on the options are
    // asked for only when there is no entry.
    return kept ? kept->EffectXml : XlsxGivenEffects(options);
}

// The local names of the elements of effects XML, in order; none when it does not read as XML.
std::vector<std::u16string> EffectElementNames(const std::u16string& xml) {
    std::vector<std::u16string> names;
    try {
        ReadXlsxEffectElements(xml, [&](TOpenXmlReader& r) {
            names.push_back(r.GetLocalName());
            r.SkipTag();
        });
    } catch (const Exception& e) {
        TraceDropped(u"shape effect list", u"", e);
        // A list cut short by damage would be misleading, so a failure gives no names at all.
        return {};
    }
    return names;
}

// The shadow's flag group and its obscured bit; the extension that says a DrawingML shadow is obscured.
constexpr std::int32_t ShadowFlagsOption = 0x023F;
constexpr std::uint32_t ShadowObscuredBit = 0x1;
constexpr std::u16string_view ShadowObscuredUri = u"{53640926-AAD7-44D8-BBD7-CCE9431645EC}";

// The name of an unnamed object: its kind and its id. An Office drawing goes by its shape type ("Rectangle 1025").
std::u16string DefaultName(std::int32_t objectType, std::int32_t shapeType, std::int64_t shapeId) {
    // The object type is the index into this table: type 2 with id 1025 gives "Rectangle 1025".
    // Types 25, 30 and -1 lie outside it and are handled before the lookup.
    static constexpr std::u16string_view names[] = {
        u"Group",  u"Line",      u"Rectangle", u"Oval",      u"Arc",      u"Chart",        u"Text",
        u"Button", u"Picture",   u"Polygon",   u"",          u"CheckBox", u"OptionButton", u"EditBox",
        u"Label",  u"DialogBox", u"Spinner",   u"ScrollBar", u"ListBox",  u"GroupBox",     u"ComboBox"};
    std::u16string name;
    if (objectType == 30)
        name = ShapeTypeToString(static_cast<TShapeType>(shapeType));
    else if (objectType == 25)
        name = u"Comment";
    else if (objectType == -1)
        name = u"Undefined";
    else if (objectType >= 0 && objectType < static_cast<std::int32_t>(std::size(names)))
        name = names[objectType];
    return name + u" " + ShapePropertiesInt(shapeId);
}

// The shape's click hyperlink from its options; the one read, with its other settings, while the target is the same.
TDrawingHyperlink ClickHyperlink(const TEscherOPTRecord* options, const TXlsxShapeKept* kept) {
    const THyperLink link = options ? options->GetHyperlink() : THyperLink::CreateEmpty();
    // The options hold the current state, so a link removed from them is not written even if the
    // kept entry still has it.
    if (link.IsEmpty()) return {};
    if (kept && kept->HyperlinkClick.HasValue() && kept->HyperlinkClick.ToHyperLink() == link)
        return kept->HyperlinkClick;
    return TDrawingHyperlink::FromHyperLink(link);
}

void WriteNonVisual(TOpenXmlWriter& w, const TEscherSpContainerRecord& shape, std::int32_t objectType,
                    const TXlsxShapeKept* kept, const TXlsxDrawingIds* ids) {
    const TEscherOPTRecord* options = shape.Opt();
    const std::int64_t shapeId = shape.Sp() ? shape.Sp()->GetShapeId() : 0;
    // With a map the id is the one the file uses for this shape. Without one, as in a shape
    // definition, the id of the record is written.
    const std::int64_t id = ids ? ids->IdOf(shapeId) : shapeId;
    w.WriteStartElementEx(u"cNvPr", false);
    w.WriteAttribute(u"id", ShapePropertiesInt(id));
    std::u16string name = options ? options->GetName() : std::u16string();
    // The name is built from the id as written, so the number in it agrees with the id attribute
    // of the same element.
    if (name.empty()) name = DefaultName(objectType, shape.Sp() ? shape.Sp()->GetShapeType() : 0, id);
    w.WriteAttributeEx(u"name", name, false);
    if (options) {
        std::u16string description = options->GetString(0x0381);
        // The second option is a fallback, read only when the first holds no text.
        if (description.empty()) description = options->GetString(0x0105);
        w.WriteAttribute(u"descr", description);
        if (!options->IsVisible()) w.WriteAttribute(u"hidden", u"1");
    }
    // A title in the options wins, so one set through the model replaces the title as read. The
    // kept one fills in when the options have none.
    if (options && !options->GetTitle().empty())
        w.WriteAttribute(u"title", options->GetTitle());
    else if (kept)
        w.WriteAttribute(u"title", kept->Title);
    WriteXlsxHyperlinks(w, ClickHyperlink(options, kept), kept ? kept->HyperlinkHover : TDrawingHyperlink(), ids);
    // The extension list closes cNvPr, so it comes after the hyperlinks.
    if (kept) WriteXlsxNonVisualExtension(w, kept->NvPrExtensionXml);
    w.WriteEndElement();
}

// The style element takes the prefix of the surrounding part and its references take the DrawingML
// one. The old prefix is put back before the element is closed.
void WriteStyle(TDrawingMlWriter& d, const TXlsxStyleReferences& style) {
    TOpenXmlWriter& w = d.Writer();
    w.WriteStartElementEx(u"style", false);
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    auto reference = [&](std::u16string_view name, const TXlsxStyleReference& r, std::u16string_view idx) {
        d.Start(name);
        w.WriteAttribute(u"idx", idx);
        if (r.Color) d.Color(*r.Color);
        d.End();
    };
    reference(u"lnRef", style.Line, ShapePropertiesInt(style.Line.Index));
    reference(u"fillRef", style.Fill, ShapePropertiesInt(style.Fill.Index));
    reference(u"effectRef", style.Effect, ShapePropertiesInt(style.Effect.Index));
    // A font reference names its font with a word instead of a number: 1 is minor, 2 is major, and
    // anything else is none.
    reference(u"fontRef", style.Font, style.Font.Index == 1 ? u"minor" : style.Font.Index == 2 ? u"major" : u"none");
    w.SetDefaultPrefix(prefix);
    w.WriteEndElement();
}

// Tells the writer whether a style element will follow. If so, a theme fill or line may be left to
// it, and otherwise it has to be resolved in place.
bool HasStyle(const TXlsxShapeKept* kept) {
    return kept && (kept->Style || !kept->StyleXml.empty());
}

// The rectangle of a group member as its child anchor gives it, turned back where the anchor was turned.
TXlsxShapePlace MemberPlace(const TEscherSpContainerRecord& shape) {
    TXlsxShapePlace place;
    const auto* anchor = ShapePropertiesChildOf<TEscherChildAnchorRecord>(shape);
    if (!anchor) return place;
    // The bounds are left, top, right and bottom. Bounds of 100, 50, 300 and 150 give a place at
    // 100, 50 that is 200 wide and 100 high.
    const std::vector<std::int64_t> b = anchor->GetBounds();
    place.X = b[0];
    place.Y = b[1];
    place.Cx = b[2] - b[0];
    place.Cy = b[3] - b[1];
    return TurnedBackXlsxPlace(shape, place);
}

// A group record adds the child offset and extent that a group needs. For a single shape it is
// null and they are left out.
void WriteTransform(TDrawingMlWriter& d, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place,
                    const TEscherSpgrRecord* group) {
    TOpenXmlWriter& w = d.Writer();
    d.Start(u"xfrm");
    const std::uint32_t flags = shape.Sp() ? shape.Sp()->GetFlags() : 0;
    const bool flipH = (flags & ShapePropertiesFlipHFlag) != 0, flipV = (flags & TEscherSpRecord::FlipVFlag) != 0;
    // The flips go in with the angle, because XlsxFileRotation reverses its sign when the shape is
    // mirrored on one axis.
    const std::int64_t rot = XlsxFileRotation(shape.Opt() ? shape.Opt()->GetRotation() : 0, flipH, flipV);
    if (rot != 0) w.WriteAttribute(u"rot", ShapePropertiesInt(rot));
    if (flipH) w.WriteAttribute(u"flipH", u"1");
    if (flipV) w.WriteAttribute(u"flipV", u"1");
    auto point = [&](std::u16string_view name, std::u16string_view x, std::u16string_view y, std::int64_t a,
                     std::int64_t b) {
        d.Start(name);
        w.WriteAttribute(x, ShapePropertiesInt(a));
        w.WriteAttribute(y, ShapePropertiesInt(b));
        d.End();
    };
    point(u"off", u"x", u"y", place.X, place.Y);
    // DrawingML extents cannot be negative, so bounds that are the wrong way round give 0.
    point(u"ext", u"cx", u"cy", std::max<std::int64_t>(0, place.Cx), std::max<std::int64_t>(0, place.Cy));
    if (group) {
        // The members' child anchors are given in these bounds, so they are written as the group's
        // own coordinate system.
        const std::vector<std::int64_t> b = group->GetBounds();
        point(u"chOff", u"x", u"y", b[0], b[1]);
        point(u"chExt", u"cx", u"cy", std::max<std::int64_t>(0, b[2] - b[0]), std::max<std::int64_t>(0, b[3] - b[1]));
    }
    d.End();
}

// The preset of the shape type with the adjust values its options hold.
IShapeGeom PresetGeometry(const TEscherSpContainerRecord& shape, std::int32_t shapeType) {
    return ShapeGeometryOf(shape, shapeType);
}

// Whether the text box still holds the text the shape was read with: the same characters and, where the
// text as read has fonts, the same font runs.
// The font in force at a character of the text; none before the first run.
const TDvrFont* ShapeTextFontAt(const TRichString& text, std::int32_t position) {
    // Runs are sorted by start, so the last one that begins at or before the position holds. With
    // runs at 0 and 5, position 3 has the font of the first.
    const TDvrFont* font = nullptr;
    for (std::int32_t i = 0; i < text.RunCount() && text.GetRTFRun(i).FirstChar <= position; ++i)
        font = &text.GetRTFRun(i).Font;
    return font;
}

// Whether the text box still holds the text the shape was read with: the same characters and, where the
// text as read has fonts, fonts that look the same (an xls font record keeps no theme scheme, and its
// family and character set may differ from those the DrawingML gave).
bool TextAsRead(const TXlsxShapeKept& kept, const TRichString& text, IDrawingWorkbook* fonts) {
    // The characters are compared first, so a changed text never reaches the conversion of its
    // fonts.
    if (kept.PlainText != text.Value()) return false;
    const TRichString read = kept.Body.Text.ToRichString(fonts, kept.FontReference);
    IValueWorkbook* colours = fonts ? fonts->GetDrawingValueWorkbook() : nullptr;
    auto same = [&](std::int32_t position) {
        const TDvrFont* a = ShapeTextFontAt(read, position);
        const TDvrFont* b = ShapeTextFontAt(text, position);
        // Where one of the two texts has no font yet, there is nothing to compare, and the
        // position counts as the same.
        if (!a || !b) return !a || !b;
        // Colours are compared as they finally show, so a theme colour and a plain one that give
        // the same result count as equal.
        return a->Name == b->Name && a->Size20 == b->Size20 && a->Style == b->Style && a->Underline == b->Underline &&
               TExcelColor::ToUIColor(a->Color, colours) == TExcelColor::ToUIColor(b->Color, colours);
    };
    // A font can change only where a run starts, so testing the run starts of both texts covers
    // every character. If one has a run at 0 and the other runs at 0 and 4, position 4 is tested
    // as well.
    for (const TRichString* runs : {&read, &text})
        for (std::int32_t i = 0; i < runs->RunCount(); ++i)
            if (!same(runs->GetRTFRun(i).FirstChar)) return false;
    return true;
}

struct TXlsxShapeFormulas {
    std::u16string Macro, TextLink;
};

// The shape's macro and text link as its OBJ record and text object hold them (edits move them), written
// as read while they are what was read; a shape without them in the model keeps the texts as read.
TXlsxShapeFormulas ShapeFormulaTexts(const TEscherSpContainerRecord& shape, const TXlsxShapeKept* kept,
                                     IValueWorkbook* workbook) {
    TXlsxShapeFormulas texts;
    if (kept) texts = {kept->Macro, kept->TextLink};
    auto* cells = dynamic_cast<ICellWorkbook*>(workbook);
    IFormulaWorkbook* formulas = cells ? cells->GetFormulaWorkbook() : nullptr;
    // Without a formula workbook the tokens cannot be turned into text, so the texts as read are
    // the best there is.
    if (!formulas) return texts;
    // The text as read stays while the model still gives what it gave right after loading. If a
    // link loaded as Sheet1!$A$1 now reads Sheet1!$A$2 because rows moved, the model's text is
    // written. An empty model text leaves the text as read.
    auto take = [](std::u16string& text, std::u16string model, const std::u16string& loaded) {
        if (!model.empty() && (text.empty() || model != loaded)) text = std::move(model);
    };
    const TEscherClientDataRecord* data = shape.ClientData();
    if (const auto* obj = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr)
        take(texts.Macro, XlsxControlFormulaText(obj->GetMacroTokens(), formulas),
             kept ? kept->MacroAsLoaded : std::u16string());
    if (const TTXO* txo = TextOf(shape); txo && txo->HasFormula())
        take(texts.TextLink, XlsxControlFormulaText(&txo->GetLinkFormula()->Tokens(), formulas),
             kept ? kept->TextLinkAsLoaded : std::u16string());
    return texts;
}

// Writes one shape or connector in the order the format requires: attributes, non-visual part,
// shape properties, style and text. At each step the kept XML is used while the records agree with
// it, and otherwise the XML is made from the records.
void WriteShapeBody(TDrawingMlWriter& d, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place,
                    const TXlsxShapeKept* kept, IValueWorkbook* workbook, std::int32_t objectType,
                    const TXlsxDrawingIds* ids) {
    TOpenXmlWriter& w = d.Writer();
    const TEscherOPTRecord* options = shape.Opt();
    const std::int64_t id = shape.Sp() ? shape.Sp()->GetShapeId() : 0;
    const std::int32_t shapeType = shape.Sp() ? shape.Sp()->GetShapeType() : 1;
    const bool connector = shape.Sp() && (shape.Sp()->GetFlags() & TEscherSpRecord::ConnectorFlag) != 0;
    w.WriteStartElementEx(connector ? u"cxnSp" : u"sp", false);
    const TXlsxShapeFormulas formulas = ShapeFormulaTexts(shape, kept, workbook);
    if (!formulas.Macro.empty()) w.WriteAttribute(u"macro", formulas.Macro);
    if (!connector && !formulas.TextLink.empty()) w.WriteAttribute(u"textlink", formulas.TextLink);
    // Locked is the default of this attribute, so only an unlocked text says something.
    // ReadShapeElement takes the same default.
    if (const TTXO* txo = connector ? nullptr : TextOf(shape); txo && !txo->GetLockText())
        w.WriteAttribute(u"fLocksText", u"0");
    if (const TMsObj* obj = ObjectOf(shape); obj && obj->GetPublished()) w.WriteAttribute(u"fPublished", u"1");
    w.WriteStartElementEx(connector ? u"nvCxnSpPr" : u"nvSpPr", false);
    WriteNonVisual(w, shape, objectType, kept, ids);
    if (connector) {
        w.WriteStartElementEx(u"cNvCxnSpPr", false);
        // A connector's ends are written from the rules of the drawing's solver, which follow
        // edits, and not from the ids in the kept entry.
        const TEscherSolverContainerRecord* solver = shape.DwgCache() ? shape.DwgCache()->Solver : nullptr;
        for (std::int32_t i = 0; solver && i < solver->Children().Count(); ++i) {
            const auto* rule = dynamic_cast<const TEscherConnectorRuleRecord*>(solver->Children().GetItem(i));
            // The third id of a rule is the connector itself, the first two are the shapes at its
            // ends.
            if (!rule || rule->GetShapeIdAt(2) != static_cast<std::uint32_t>(id)) continue;
            const std::u16string prefix = w.DefaultPrefix();
            w.SetDefaultPrefix(u"a");
            auto end = [&](std::u16string_view name, std::uint32_t target, std::uint32_t site) {
                // A target of 0 means this end is attached to nothing, and its element is left
                // out.
                if (target == 0) return;
                d.Start(name);
                w.WriteAttribute(u"id", ShapePropertiesInt(ids ? ids->IdOf(target) : target));
                w.WriteAttribute(u"idx", ShapePropertiesInt(site));
                d.End();
            };
            end(u"stCxn", rule->GetShapeIdAt(0), rule->GetSiteA());
            end(u"endCxn", rule->GetShapeIdAt(1), rule->GetSiteB());
            w.SetDefaultPrefix(prefix);
            // One rule describes both ends. A second match would write the connection elements
            // twice.
            break;
        }
        w.WriteEndElement();
    } else {
        w.WriteStartElementEx(u"cNvSpPr", false);
        // A shape that was read keeps the flag it was read with. One without an entry counts as a
        // text box when its object type is 6, the text object.
        if ((kept && kept->TextBox) || (!kept && objectType == 6)) w.WriteAttribute(u"txBox", u"1");
        w.WriteEndElement();
    }
    w.WriteEndElement();

    w.WriteStartElementEx(u"spPr", false);
    if (kept && !kept->BlackWhiteMode.empty()) {
        w.WriteAttribute(u"bwMode", kept->BlackWhiteMode);
    } else if (const std::int32_t mode = options ? options->GetBlackWhiteMode() : 0; mode >= 2 && mode <= 10) {
        // The table begins at mode 2, so mode 2 is gray and mode 10 is hidden. Modes 0 and 1 are
        // not written from the options.
        static constexpr std::u16string_view modes[] = {
            u"gray", u"ltGray", u"invGray", u"grayWhite", u"blackGray", u"blackWhite", u"black", u"white", u"hidden"};
        w.WriteAttribute(u"bwMode", modes[mode - 2]);
    }
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    WriteTransform(d, shape, place, nullptr);
    // The geometry as read holds guides that the options do not. It is used while the type still
    // matches: ApplyXlsxShapeKept stores -1 for a shape whose record got another type, and that
    // never matches here.
    if (kept && kept->Geometry && kept->ShapeType == shapeType)
        d.Geometry(kept->Geometry.get());
    else
        d.Geometry(PresetGeometry(shape, shapeType).get());
    if (options) {
        const IShapeFill fill = options->GetShapeFill(workbook, !connector);
        const bool noFill = !fill || !fill->Filled;
        if (noFill && (connector || (kept && !kept->HadFill))) {
            // A connector, or a shape read without a fill, shows none without saying so.
        } else if (noFill) {
            d.Start(u"noFill");
            d.End();
        } else if (fill->Fill && kept && kept->FillRead && fill->Fill->Equals(*kept->FillRead)) {
            // The fill still equals the one read, so its XML goes back with the details the model
            // could not express. A changed fill is built from the model in the next branch.
            w.WriteRaw(kept->FillXml);
        } else if (fill->Fill) {
            d.Fill(fill->Fill.get());
        } else if (!HasStyle(kept)) {
            // A fill taken from the theme, with no style element to refer to it, has to be written
            // out in full here. With a style the reference gives it and nothing is written.
            const TFillStyleRef resolved = fill->ResolveFromTheme({});
            d.Fill(resolved.get());
        }
        const IShapeLine line = options->GetLine(workbook);
        const TFillStyleRef lineFill = line && line->LineStyle ? line->LineStyle->GetFill() : nullptr;
        // A line read as not drawn (no fill) keeps what else the file gave it: its width, join and ends.
        const bool undrawnAsRead = line && !line->HasLine && kept && kept->HadLine && lineFill &&
                                   lineFill->GetFillType() == TFillStyleType::NoFill;
        // No line in the file and none drawn now: writing nothing repeats what was read.
        if ((!line || !line->HasLine) && kept && !kept->HadLine) {
        } else if (undrawnAsRead && kept->LineRead && line->LineStyle->Equals(*kept->LineRead)) {
            w.WriteRaw(kept->LineXml);
        } else if (undrawnAsRead) {
            d.Line(line->LineStyle.get());
        } else if (!line || !line->HasLine) {
            // The line has to be switched off in so many words, because leaving it out would let a
            // line from the style show.
            d.Start(u"ln");
            d.Start(u"noFill");
            d.End();
            d.End();
        } else if (line->LineStyle && kept && kept->LineRead && line->LineStyle->Equals(*kept->LineRead)) {
            w.WriteRaw(kept->LineXml);
        } else if (line->LineStyle) {
            d.Line(line->LineStyle.get());
        } else if (!HasStyle(kept)) {
            const TLineStyleRef resolved = line->ResolveFromTheme({});
            d.Line(resolved.get());
        }
    }
    // Effects, scene and extensions follow the line in spPr, so this call comes last before the
    // element is closed.
    WriteXlsxEffects(d, EffectsOf(kept, options), options, workbook);
    w.SetDefaultPrefix(prefix);
    w.WriteEndElement();
    if (kept && kept->Style)
        WriteStyle(d, *kept->Style);
    else if (kept && !kept->StyleXml.empty())
        w.WriteRaw(kept->StyleXml);

    // The text box's text; the body as read while the text is the one it gave. A text linked to a cell is a
    // text-link field of the text box's text (the save shows the cell's text there), none without a text box.
    const TTXO* txo = TextOf(shape);
    const TRichString text = txo ? txo->GetText() : TRichString();
    auto* fonts = dynamic_cast<IDrawingWorkbook*>(workbook);
    const bool textLink = !connector && !formulas.TextLink.empty();
    if (textLink && !txo) {
        // A link without a text box shows nothing to write.
    } else if (kept && TextAsRead(*kept, text, fonts) && (txo || kept->Body.BodyPr)) {
        // The text box's alignment may have been set since; its first paragraph follows it.
        TXlsxTextBody body = kept->Body;
        // The change is made in a copy of the body, since the kept entry has to stay as it was
        // read.
        if (txo) body.HAlign = txo->GetHAlign();
        WriteXlsxTextBody(d, body, options, textLink);
    } else if (txo) {
        TXlsxTextBody body;
        body.HAlign = txo->GetHAlign();
        body.VAlign = txo->GetVAlign();
        // The text box's fonts become the runs' properties; what they do not say comes from the text as read
        // (a linked cell's text has no fonts of its own: it takes those of the field as read).
        body.Text = text.RunCount() == 0 && !(textLink && kept)
                        ? XlsxTextFromPlain(text.Value(), body.HAlign)
                        : TDrawingRichString::FromRichStringWithTemplate(
                              text, fonts, kept ? kept->Body.Text : TDrawingRichString(),
                              TDrawingRichString::AlignmentFromHAlign(body.HAlign));
        // The box's body properties and list styles are not part of the edited text, so they are
        // carried over from the body as read.
        if (kept) {
            body.BodyPr = kept->Body.BodyPr;
            body.ListStyleXml = kept->Body.ListStyleXml;
            body.ListStyleLinks = kept->Body.ListStyleLinks;
        }
        WriteXlsxTextBody(d, body, options, textLink);
    }
    w.WriteEndElement();
}

// -1 means there is no object record. DefaultName then says "Undefined", and IsXlsxShape refuses
// the shape.
std::int32_t ObjectTypeOf(const TEscherSpContainerRecord& shape) {
    const TMsObj* object = ObjectOf(shape);
    return object ? object->GetObjectType() : -1;
}

} // namespace

// Maps -1 to 1 onto -32768 to 32768, so 0.5 gives 16384. Values outside the range are cut to its
// ends.
std::int32_t XlsxPictureBrightness(double bright) {
    return static_cast<std::int32_t>(std::lround(std::clamp(bright, -1.0, 1.0) * 32768));
}

// The neutral value is 65536. A contrast of -0.5 gives 32768, 0.5 gives 131072, and 1, where the
// division would be by zero, gives the largest 32-bit number.
std::int32_t XlsxPictureContrast(double contrast) {
    contrast = std::clamp(contrast, -1.0, 1.0);
    // Less contrast scales down linearly; more divides, so that full contrast is as large as the value holds.
    const double value = contrast <= 0 ? 65536 * (1 + contrast) : contrast >= 1 ? 2147483647.0 : 65536 / (1 - contrast);
    // Just below full contrast the quotient can pass 32 bits, so it is limited before the cast.
    return static_cast<std::int32_t>(std::lround(std::min(value, 2147483647.0)));
}

namespace {

// The roundest whole number of 100000ths from low up to (not including) high: a value given in whole percents
// comes back as it was.
std::int64_t RoundestBetween(double low, double high) {
    // Tries ever finer steps, from 100000 down to 1, and takes the first multiple that lies in the
    // range. For 29997.25 to 30000.3 the step of 100000 finds nothing and the step of 10000 gives
    // 30000.
    for (double step = 100000; step >= 1; step /= 10) {
        const double value = std::ceil(low / step) * step;
        if (value < high) return static_cast<std::int64_t>(value);
    }
    // A range narrower than 1 may hold no whole number. The nearest to its middle is taken then.
    return std::llround((low + high) / 2);
}

// The inverse of the formula in XlsxPictureContrast: 32768 gives -0.5 and 131072 gives 0.5. Values
// at or below 0 are taken as -1, no contrast at all.
double ContrastFraction(double contrast) {
    if (contrast <= 0) return -1;
    return contrast <= 65536 ? contrast / 65536.0 - 1 : 1 - 65536.0 / contrast;
}

} // namespace

std::int64_t XlsxBlipBright(std::int32_t brightness) {
    // The two limits are the fractions that round to this stored brightness. 30 percent is stored
    // as 9830, whose range is about 29997.25 to 30000.3, and RoundestBetween finds 30000 in it
    // again.
    const double low = std::clamp((brightness - 0.5) / 32768.0, -1.0, 1.0) * 100000;
    const double high = std::clamp((brightness + 0.5) / 32768.0, -1.0, 1.0) * 100000;
    return std::clamp<std::int64_t>(RoundestBetween(low, high), -100000, 100000);
}

std::int64_t XlsxBlipContrast(std::int32_t contrast) {
    // Half a unit to each side bounds the fractions that round to this value. For 131072 the range
    // is about 49999.8 to 50000.2, which gives 50000.
    const double low = ContrastFraction(contrast - 0.5) * 100000, high = ContrastFraction(contrast + 0.5) * 100000;
    return std::clamp<std::int64_t>(RoundestBetween(low, high), -100000, 100000);
}

// Null means the shape holds something the model cannot, and the caller has to keep it in another
// way. The reader has passed the element in either case.
IObjectProperties ReadXlsxShape(TOpenXmlReader& reader, TXlsxShapeKeptList& kept, const TXlsxTargetOf& targetOf,
                                const TXlsxImageOf& imageOf, const std::set<std::int64_t>* standIns) {
    TShapeRead read{kept, reader.IsStrict(), targetOf, imageOf, standIns};
    const std::size_t before = kept.size();
    IObjectProperties result = ReadShapeElement(reader, read);
    if (read.Ok) return result;
    // The entries of the shape given up, its members included, are taken off the list again, so
    // that the list still matches the shapes that get records.
    kept.resize(before);
    return nullptr;
}

// The id is parsed as a double, so a fraction is accepted and cut: 5.7 gives 5. An absent,
// unreadable, negative or larger than 32-bit signed id raises an error.
std::int64_t ReadXlsxNonVisualId(TOpenXmlReader& r) {
    const std::u16string* id = r.FindAttribute(u"id");
    double value = 0;
    if (!id || !TryParseXmlDouble(*id, value) || value < 0 || value > 2147483647.0) RaiseFileInvalid();
    return static_cast<std::int64_t>(value);
}

// Reads the settings of a link but not its target. The target lies in the part's relationships, so
// its id goes back to the caller to be looked up.
void ReadXlsxHyperlink(TOpenXmlReader& r, TDrawingHyperlink& link, std::u16string& relationshipId) {
    link.Clear();
    relationshipId.clear();
    for (const TXlsxAttribute& a : r.GetAttributes())
        if (a.LocalName == u"id" && a.NamespaceUri.find(u"relationships") != std::u16string::npos)
            relationshipId = a.Value;
    link.Action = r.GetAttribute(u"action");
    link.Tooltip = r.GetAttribute(u"tooltip");
    link.TgtFrame = r.GetAttribute(u"tgtFrame");
    link.HighlightClick = r.GetAttributeBool(u"highlightClick", false);
    link.History = r.GetAttributeBool(u"history", true);
    link.EndSnd = r.GetAttributeBool(u"endSnd", false);
    r.SkipTag();
}

// The result is the ext element without the extLst around it, which WriteXlsxNonVisualExtension
// adds again. The legacy shape extension is not kept: its id goes to legacySpid when the caller
// asks for it.
std::u16string ReadXlsxNonVisualExtension(TOpenXmlReader& r, std::int64_t* legacySpid) {
    std::u16string kept;
    r.ForEachChild([&] {
        if (r.GetLocalName() != u"ext") {
            r.SkipTag();
        } else if (r.GetAttribute(u"uri") != LegacyShapeExtensionUri) {
            kept = r.ReadOuterXml();
        } else if (!legacySpid) {
            r.SkipTag();
        } else {
            r.ForEachChild([&] {
                if (r.GetLocalName() == u"compatExt") *legacySpid = XlsxVmlShapeIdNumber(r.GetAttribute(u"spid"));
                r.SkipTag();
            });
        }
    });
    return kept;
}

// The effects are a row of elements without a common root, so one is put around them to make them
// readable, with the a prefix declared for pieces that rely on it. The callback has to move the
// reader past its element. Errors go to the caller, and both callers here catch them.
void ReadXlsxEffectElements(const std::u16string& xml, const std::function<void(TOpenXmlReader&)>& visit) {
    if (xml.empty()) return;
    const std::string utf8 =
        "<effects xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + ToUtf8(xml) + "</effects>";
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, false);
    if (!r.NextTag()) return;
    r.ForEachChild([&] { visit(r); });
}

std::u16string XlsxGivenEffects(const TEscherOPTRecord* options) {
    const std::u16string xml = options ? options->GetEffectXml() : std::u16string();
    if (xml.empty()) return xml;
    // Only the elements that end a:spPr go into the part, in their order.
    static constexpr struct {
        std::u16string_view Name;
        std::int32_t Rank; // at most one of each rank, ranks rising; a list or a graph of effects
    } Elements[] = {{u"effectLst", 0}, {u"effectDag", 0}, {u"scene3d", 1}, {u"sp3d", 2}, {u"extLst", 3}};
    bool valid = true;
    try {
        // The start below the lowest rank lets a first element of rank 0 pass.
        std::int32_t last = -1;
        ReadXlsxEffectElements(xml, [&](TOpenXmlReader& r) {
            const auto at = std::find_if(std::begin(Elements), std::end(Elements),
                                         [&](const auto& e) { return e.Name == r.GetLocalName(); });
            // effectLst followed by sp3d has ranks 0 and 2 and is valid. sp3d followed by scene3d
            // falls from 2 to 1 and is not, and neither is an effectLst beside an effectDag, as
            // both have rank 0.
            valid = valid && at != std::end(Elements) && at->Rank > last &&
                    r.GetNamespaceUri() == r.Namespaces->DrawingMlNs;
            if (at != std::end(Elements)) last = at->Rank;
            r.SkipTag();
        });
    } catch (const Exception& e) {
        TraceDropped(u"shape effect list", u"", e);
        return {};
    }
    // One element out of place refuses the whole text, since dropping it alone would change what
    // was given.
    return valid ? xml : std::u16string();
}

// Writes the effects in the order spPr needs: a list made from the binary shadow, then the effects
// as given, then an extension for an obscured shadow.
void WriteXlsxEffects(TDrawingMlWriter& d, const std::u16string& effects, const TEscherOPTRecord* options,
                      IValueWorkbook* workbook) {
    TOpenXmlWriter& w = d.Writer();
    if (!options) {
        w.WriteRaw(effects);
        return;
    }
    // The names show which lists the given effects already have, so that neither a second
    // effectLst nor a second extLst is written.
    const std::vector<std::u16string> names = EffectElementNames(effects);
    const auto has = [&](std::u16string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    TOuterShadow shadow;
    // The effects as given come first: with a list or graph of their own, the shadow options are
    // not used.
    if (!has(u"effectLst") && !has(u"effectDag") && GetOuterShadowOptions(*options, workbook, shadow)) {
        d.Start(u"effectLst");
        d.Start(u"outerShdw");
        w.WriteAttribute(u"dist", ShapePropertiesInt(shadow.Distance));
        // DrawingML counts angles in 60000ths of a degree, so 45 degrees is 2700000. The remainder
        // turns a full 360 into 0.
        w.WriteAttribute(u"dir", ShapePropertiesInt(std::llround(shadow.Direction * 60000) % 21600000));
        // The binary shadow is an offset copy of the shape: it neither blurs nor turns with it.
        w.WriteAttribute(u"rotWithShape", u"0");
        d.Color(shadow.Color);
        d.End();
        d.End();
    }
    w.WriteRaw(effects);
    // A shadow seen through the shape's fill, for readers of the 2010 drawing extensions.
    if ((options->GetUInt(ShadowFlagsOption, 0) & ShadowObscuredBit) != 0 && !has(u"extLst")) {
        d.Start(u"extLst");
        d.Start(u"ext");
        w.WriteAttribute(u"uri", ShadowObscuredUri);
        w.WriteRaw(u"<a14:shadowObscured xmlns:a14=\"" + std::u16string(mc_namespaces::DrawingA14) + u"\" val=\"1\"/>");
        d.End();
        d.End();
    }
    w.SetDefaultPrefix(prefix);
}

void WriteXlsxNonVisualExtension(TOpenXmlWriter& w, const std::u16string& xml) {
    if (xml.empty()) return;
    w.WriteStartElementNs(u"extLst", u"a", w.Namespaces->DrawingMlNs, false);
    w.WriteRaw(xml);
    w.WriteEndElement();
}

void WriteXlsxHyperlinks(TOpenXmlWriter& w, const TDrawingHyperlink& click, const TDrawingHyperlink& hover,
                         const TXlsxDrawingIds* ids) {
    // A link needs a relationship in the part being written. Without a way to make one, as in a
    // shape definition, no hyperlink is written.
    if (!ids || !ids->HyperlinkId) return;
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    auto write = [&](std::u16string_view name, const TDrawingHyperlink& link) {
        // The empty link is left before HyperlinkId is called, so it leaves no relationship
        // behind.
        if (link.IsEmpty()) return;
        w.WriteStartElementEx(name, false);
        WriteDrawingHyperlinkAttributes(w, ids->HyperlinkId(link.Target), link);
        w.WriteEndElement();
    };
    write(u"hlinkClick", click);
    write(u"hlinkHover", hover);
    w.SetDefaultPrefix(prefix);
}

std::vector<std::uint8_t> WriteXlsxShapeDefinition(const TEscherSpContainerRecord& shape,
                                                   const TXlsxKeptShapeIndex& kept, IValueWorkbook* workbook) {
    const TEscherContainerRecord* parent = shape.GetParent();
    // A shape directly under the patriarch stands on the sheet. Any other parent is a group, and
    // the place then comes from the child anchor.
    const bool member = parent && shape.DwgCache() && parent != shape.DwgCache()->Patriarch;
    TXlsxShapePlace place;
    if (member) {
        place = MemberPlace(shape);
    } else if (TShapeExtent extent;
               ShapeExtentOnSheet(&shape, shape.DwgCache() ? shape.DwgCache()->Sheet : nullptr, extent)) {
        // A pixel at 96 to the inch is 9525 EMU, so a width of 100 pixels becomes 952500. If the
        // extent on the sheet cannot be told, the size stays 0.
        constexpr double EmuPerPixel = 9525;
        place.Cx = std::llround(extent.Width * EmuPerPixel);
        place.Cy = std::llround(extent.Height * EmuPerPixel);
    }
    TMemoryStream stream;
    TOpenXmlWriter w(&stream, GetOpenXmlNamespaces(false), true);
    w.CreatePart(ShapeDefinitionPart, u"application/vnd.ms-office.DrsShape+xml");
    w.WriteStartPartRootNs(u"object", u"xdr", w.Namespaces->SpreadsheetDrawingNs);
    w.Xml()->WriteAttributeStringFull(u"xmlns", u"a", w.Namespaces->DrawingMlNs, u"");
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"xdr");
    TDrawingMlWriter d(w);
    // No id map is passed: the shapes keep the ids of their records, and hyperlinks are left out.
    WriteXlsxShape(d, shape, place, &kept, workbook, nullptr);
    w.SetDefaultPrefix(prefix);
    w.WriteEndPartRoot();
    // The part's name loses its leading slash, because the target is given relative to the package
    // root.
    w.AddRelationship(u"", ShapeDefinitionPart.substr(1), u"rId1", ShapeDefinitionRelationship, TTargetMode::Internal);
    // The package has to be finished before its bytes are taken from the stream.
    w.Finish();
    return stream.Data();
}

// Whatever cannot be read, be it no data, no package, no shape part or a damaged shape, gives null
// and no error. The caller then goes on as if the shape kept nothing.
std::shared_ptr<const TShapeDefinition> ReadXlsxShapeDefinition(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    TXlsxShapeKeptList read;
    IObjectProperties properties;
    try {
        TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
        auto reader = TOpenXmlReader::CreateFromPackage(stream, false, TMissingPartOptions{false, true}, u"", true);
        if (!reader || reader->NotAPackage()) return nullptr;
        TOpenXmlReader& r = *reader;
        r.OpenPackageRelatedPart(ShapeDefinitionRelationship, r.Namespaces->SpreadsheetDrawingNs);
        // An empty part name means that the package has no part under the shape relationship.
        if (r.CurrentPartName().empty()) return nullptr;
        auto readShape = [&] {
            const std::u16string& local = r.GetLocalName();
            // The first shape that can be read is the definition. Whatever follows it is skipped.
            if (!properties && (local == u"sp" || local == u"grpSp" || local == u"cxnSp"))
                properties = ReadXlsxShape(r, read);
            else
                r.SkipTag();
        };
        r.ForEachRootElement([&] {
            // A member of a group keeps its shape alone, without an anchor.
            if (r.GetLocalName() == u"object") {
                // Two layouts are accepted: an object root with the shape directly inside, as
                // WriteXlsxShapeDefinition writes it, and below it an anchor element that holds a
                // sheet anchor around the shape.
                r.ForEachChild(readShape);
                return;
            }
            if (r.GetLocalName() != u"anchor") {
                r.SkipTag();
                return;
            }
            r.ForEachChild([&] {
                const std::u16string& anchor = r.GetLocalName();
                if (properties ||
                    (anchor != u"twoCellAnchor" && anchor != u"oneCellAnchor" && anchor != u"absoluteAnchor")) {
                    r.SkipTag();
                    return;
                }
                r.ForEachChild(readShape);
            });
        });
        if (!properties || read.empty()) return nullptr;
    } catch (const Exception& e) {
        TraceDropped(u"shape definition", u"", e);
        return nullptr;
    }
    auto definition = std::make_shared<TShapeDefinition>();
    // The first entry belongs to the top shape, because ReadShapeElement adds it before those of
    // the members.
    const TXlsxShapeKept& kept = *read.front();
    definition->Name = properties->ShapeName;
    definition->ShapeType = kept.ShapeType;
    definition->Geometry = kept.Geometry;
    definition->Text = kept.Body.Text;
    definition->HasText = !kept.PlainText.empty();
    definition->Kept = read.front();
    return definition;
}

// Walks the records in the order in which the entries were made, the group's own shape first and
// then its members. The counter next is shared by the whole walk, so one record too many or too
// few would shift every later entry.
void ApplyXlsxShapeKept(TEscherContainerRecord& container, const TXlsxShapeKeptList& kept, std::size_t& next,
                        IDrawingWorkbook* workbook) {
    TEscherSpContainerRecord* own = OwnShape(container);
    if (!own || next >= kept.size()) return;
    TXlsxShapeKept& k = *kept[next++];
    // From here on the entry can be found by id. TXlsxKeptShapeIndex uses this number as its key,
    // so an index has to be built after this call.
    k.ShapeId = own->Sp() ? own->Sp()->GetShapeId() : 0;
    // If the record was made with another type, -1 stops WriteShapeBody from using the geometry as
    // read.
    if (own->Sp()) k.ShapeType = own->Sp()->GetShapeType() == k.ShapeType ? k.ShapeType : -1;
    if (k.HyperlinkClick.HasValue() && own->Opt()) own->Opt()->SetHyperlink(k.HyperlinkClick.ToHyperLink());
    // The effects as read are the shape's own: its description and its copies keep them.
    if (own->Opt()) own->Opt()->SetEffectXml(k.EffectXml);
    // Adjust values were read as DrawingML means them.
    if (own->Opt() && k.Geometry) own->Opt()->SetArrowAdjustsFromDrawingML(true);
    // The text insets, anchoring, wrapping and fitting read reach an xls file as options.
    if (TEscherOPTRecord* options = own->Opt(); options && k.Body.BodyPr) options->SetBodyProperties(*k.Body.BodyPr);
    // The title has no Office Art option: the record keeps it for the API and the writers.
    if (own->Opt()) own->Opt()->SetTitle(k.Title);
    if (own == &container) {
        if (!k.PlainText.empty()) {
            // The text comes first, because setting it is what gives the shape a text object, and
            // the layout on the next line goes into that object.
            SetObjectText(container, k.Body.Text.ToRichString(workbook, k.FontReference));
            if (TTXO* txo = TextOf(*own)) txo->SetLayout(k.Body.HAlign, k.Body.VAlign, 0, k.LockText);
        }
        return;
    }
    // Child 0 is the group's own shape, which has just been handled, so the members start at 1.
    for (std::int32_t i = 1; i < container.Children().Count(); ++i)
        if (auto* member = dynamic_cast<TEscherContainerRecord*>(container.Children().GetItem(i)))
            ApplyXlsxShapeKept(*member, kept, next, workbook);
}

// An embedded object or control has the host shape type together with a picture object whose
// formula says what it shows. All of this has to hold.
bool IsXlsxObjectHost(const TEscherSpContainerRecord& shape) {
    if (!shape.Sp() || shape.Sp()->GetShapeType() != ShapePropertiesHostControlShapeType) return false;
    const TEscherClientDataRecord* data = shape.ClientData();
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    return object && object->GetObjectType() == PictureObjectType && object->HasPictureFormula();
}

bool IsXlsxPictureFrame(const TEscherSpContainerRecord& shape) {
    return shape.Sp() &&
           (shape.Sp()->GetShapeType() == ShapePropertiesPictureFrameShapeType || IsXlsxObjectHost(shape)) &&
           shape.Opt() && shape.Opt()->Find(BlipOption) != nullptr;
}

// Says whether WriteXlsxShape can write the object. A group qualifies only if each member does,
// down through nested groups.
bool IsXlsxShape(const TEscherContainerRecord& object) {
    const TEscherSpContainerRecord* own = OwnShape(object);
    if (!own || !own->Sp()) return false;
    if (own != &object) {
        // A group with nothing but its own shape has no members to write.
        if (object.Children().Count() < 2) return false;
        for (std::int32_t i = 1; i < object.Children().Count(); ++i) {
            const auto* member = dynamic_cast<const TEscherContainerRecord*>(object.Children().GetItem(i));
            const auto* memberShape = dynamic_cast<const TEscherSpContainerRecord*>(member);
            // Pictures and form controls are accepted inside a group, because WriteXlsxShape hands
            // them to the caller's Member callback.
            if (memberShape && (IsXlsxPictureFrame(*memberShape) || IsXlsxFormControlShape(*memberShape))) continue;
            if (!member || !IsXlsxShape(*member)) return false;
        }
        return true;
    }
    // These are the object types of lines, rectangles, ovals, arcs, texts, polygons and Office
    // drawings. A shape without an object record has type -1 and is refused.
    switch (ObjectTypeOf(*own)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
    case 30:
        return true;
    default:
        return false;
    }
}

// Each edge is a fraction of the picture, so 25 percent gives 0.25. A negative edge is allowed
// down to -1, and a damaged one counts as 0. The reader stays on the element, and the caller has
// to skip it.
TDrawingRelativeRect ReadXlsxSourceRect(TOpenXmlReader& r) {
    auto edge = [&](std::u16string_view name) {
        try {
            const double value = r.GetAttributePercent(name);
            return std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
        } catch (const Exception& e) {
            TraceDropped(u"picture crop", r.CurrentPartName(), e);
            return 0.0;
        }
    };
    return TDrawingRelativeRect{edge(u"l"), edge(u"t"), edge(u"r"), edge(u"b")};
}

// The file counts in 60000ths of a degree, so 5400000 is 90. A mirror on one axis reverses the
// sense of the turn, giving -90, while two mirrors cancel out and leave 90.
double ReadXlsxRotation(TOpenXmlReader& r, bool& flipH, bool& flipV) {
    flipH = r.GetAttributeBool(u"flipH", false);
    flipV = r.GetAttributeBool(u"flipV", false);
    double rotation = static_cast<double>(r.GetAttributeInt64(u"rot", 0)) / 60000.0;
    // An angle beyond a million degrees is taken as damage and read as no turn.
    if (!std::isfinite(rotation) || std::fabs(rotation) > 1e6) rotation = 0;
    return flipH != flipV ? -rotation : rotation;
}

// The inverse of ReadXlsxRotation, brought into one full turn. -90 with one flip becomes 90 and is
// written as 5400000. Without a flip it becomes 270, or 16200000.
std::int64_t XlsxFileRotation(double rotation, bool flipH, bool flipV) {
    if (!std::isfinite(rotation)) return 0;
    if (flipH != flipV) rotation = -rotation;
    rotation = std::fmod(rotation, 360.0);
    if (rotation < 0) rotation += 360;
    const std::int64_t rot = std::llround(rotation * 60000);
    // An angle a hair below 360 can round up to the full turn, which is the same as none.
    return rot == 21600000 ? 0 : rot;
}

void WriteXlsxTransform(TDrawingMlWriter& writer, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place) {
    WriteTransform(writer, shape, place, nullptr);
}

// Between 45 and 135 degrees, and likewise half a turn further, the anchor holds the box with
// width and height exchanged. They are swapped back about the centre: 200 by 100 at 0, 0 has its
// centre at 100, 50 and becomes 100 by 200 at 50, -50.
TXlsxShapePlace TurnedBackXlsxPlace(const TEscherSpContainerRecord& shape, TXlsxShapePlace place) {
    const double rotation = shape.Opt() ? std::fmod(std::fabs(shape.Opt()->GetRotation()), 180.0) : 0;
    if (rotation >= 45 && rotation < 135) {
        const std::int64_t cx = place.X + place.Cx / 2, cy = place.Y + place.Cy / 2;
        std::swap(place.Cx, place.Cy);
        place.X = cx - place.Cx / 2;
        place.Y = cy - place.Cy / 2;
    }
    return place;
}

// The index holds plain pointers into the list, so the list must outlive it. A null list leaves it
// empty.
TXlsxKeptShapeIndex::TXlsxKeptShapeIndex(const TXlsxShapeKeptList* kept) {
    if (!kept) return;
    for (const auto& k : *kept) {
        if (!k) continue;
        // emplace does not replace, so for a repeated id the first entry in the list stays.
        FFirst.emplace(k->ShapeId, k.get());
        // Pictures get a map of their own, so that a picture is found even when another entry with
        // the same id comes earlier in the list.
        if (k->ShapeType == ShapePropertiesPictureFrameShapeType) FFirstPictureFrame.emplace(k->ShapeId, k.get());
    }
}

const TXlsxShapeKept* TXlsxKeptShapeIndex::Find(std::int64_t shapeId) const {
    const auto found = FFirst.find(shapeId);
    return found == FFirst.end() ? nullptr : found->second;
}

const TXlsxShapeKept* TXlsxKeptShapeIndex::FindPictureFrame(std::int64_t shapeId) const {
    const auto found = FFirstPictureFrame.find(shapeId);
    return found == FFirstPictureFrame.end() ? nullptr : found->second;
}

// Writes a shape, or a group with its members. What was kept is looked up by shape id first, and a
// shape the index does not know is asked for the package in its own xls record.
void WriteXlsxShape(TDrawingMlWriter& d, const TEscherContainerRecord& object, const TXlsxShapePlace& place,
                    const TXlsxKeptShapeIndex* kept, IValueWorkbook* workbook, const TXlsxDrawingIds* ids) {
    TOpenXmlWriter& w = d.Writer();
    const TEscherSpContainerRecord* own = OwnShape(object);
    if (!own) return;
    const TXlsxShapeKept* k = own->Sp() && kept ? kept->Find(own->Sp()->GetShapeId()) : nullptr;
    // Declared out here because k may point into it, and it has to live until the writing is done.
    std::shared_ptr<const TXlsxShapeKept> fromXls;
    if (!k) {
        fromXls = KeptInXls(*own);
        k = fromXls.get();
    }
    if (own == &object) {
        WriteShapeBody(d, *own, place, k, workbook, ObjectTypeOf(*own), ids);
        return;
    }
    w.WriteStartElementEx(u"grpSp", false);
    w.WriteStartElementEx(u"nvGrpSpPr", false);
    WriteNonVisual(w, *own, 0, k, ids);
    w.WriteStartElementEx(u"cNvGrpSpPr", false);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteStartElementEx(u"grpSpPr", false);
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    // The group's own record supplies the coordinate system in which the places of the members
    // below are given.
    WriteTransform(d, *own, place, ShapePropertiesChildOf<TEscherSpgrRecord>(*own));
    WriteXlsxEffects(d, EffectsOf(k, own->Opt()), own->Opt(), workbook);
    w.SetDefaultPrefix(prefix);
    w.WriteEndElement();
    // The members read as legacy shapes go back among the others where they stood.
    std::size_t legacy = 0;
    // The legacy members were added in rising order of position, so one counter passes through
    // them once. It moves on even without a callback, in which case nothing is written for them.
    auto writeLegacyUpTo = [&](std::int32_t position) {
        for (; k && legacy < k->LegacyMembers.size() && k->LegacyMembers[legacy].Position <= position; ++legacy)
            if (ids && ids->LegacyMember) ids->LegacyMember(k->LegacyMembers[legacy]);
    };
    for (std::int32_t i = 1; i < object.Children().Count(); ++i) {
        // Child i is member number i - 1, so this puts out the legacy members that stood before
        // it.
        writeLegacyUpTo(i - 1);
        const auto* member = dynamic_cast<const TEscherContainerRecord*>(object.Children().GetItem(i));
        const TEscherSpContainerRecord* memberShape = member ? OwnShape(*member) : nullptr;
        if (!memberShape) continue;
        if (memberShape == member && (IsXlsxPictureFrame(*memberShape) || IsXlsxFormControlShape(*memberShape))) {
            // Pictures and controls need data that this function does not have, so the caller
            // writes them, given the place inside the group.
            if (ids && ids->Member) ids->Member(*memberShape, MemberPlace(*memberShape));
            continue;
        }
        WriteXlsxShape(d, *member, MemberPlace(*memberShape), kept, workbook, ids);
    }
    // Legacy members that stood behind the last ordinary member are still waiting, and the largest
    // position lets them all through.
    writeLegacyUpTo(INT32_MAX);
    w.WriteEndElement();
}

} // namespace sorvelin::engine
