#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/drawing/TXO.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/features/XlsxChartSpace.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxChartPart.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/xlsx/XlsxTextBody.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::int64_t DrawingReaderEmuPerPixel = 9525;
constexpr std::int32_t DigitPixels = 7;
constexpr std::int32_t LastColumn = 16383;
constexpr std::int32_t LastRow = 1048575;
constexpr std::int32_t RotationOption = 0x0004;
constexpr std::int32_t SystemWindowColor = 0x80000040;
constexpr std::uint32_t FlipHFlag = 0x040;
constexpr std::u16string_view CameraToolUri = u"{84589F7E-364E-4C9E-8A38-B11213B215E9}";

struct TCellPosition {
    std::int32_t Col = 0;
    std::int32_t Row = -1; // -1 when the element gave no row
    std::int64_t ColOff = 0;
    std::int64_t RowOff = 0;
};

// What one anchor holds, as far as a picture needs it.
struct TParsedAnchor {
    std::int32_t Kind = 2;
    std::int32_t Type = TDvrAnchorType::MoveAndResize;
    std::u16string EditAs;
    bool HasFrom = false;
    bool HasTo = false;
    TCellPosition From;
    TCellPosition To;
    std::int64_t X = 0;
    std::int64_t Y = 0;
    std::int64_t Cx = 0;
    std::int64_t Cy = 0;
    bool Locked = true;
    bool Printed = true;
    std::int32_t Objects = 0; // objects of any kind directly in the anchor
    bool IsPicture = false;
    bool IsShape = false; // an sp, cxnSp or grpSp
    std::int64_t ShapeId = -1;
    std::u16string Name;
    std::u16string Description;
    bool Hidden = false;
    bool Published = false;
    std::u16string Macro; // of a picture
    bool PreferRelativeResize = true;
    bool LockAspectRatio = false;
    std::u16string EmbedId;
    bool Linked = false;      // the blip names an outside file
    bool IsCamera = false;    // a picture of cells (a14:cameraTool)
    std::u16string CellRange; // the cells it shows, as formula text
    std::u16string ShapePropertiesXml;
    std::u16string EffectXml;   // the effects, scene and 3-D elements of a picture's spPr
    double Rotation = 0;        // of a picture's xfrm, as Office Art keeps it
    TGroupPoint Offset, Extent; // of a picture's xfrm
    bool FlipH = false, FlipV = false;
    TCropArea Crop;       // of a picture's srcRect, in 65536ths
    TLineStyleRef Border; // a picture's a:ln
    // The colour adjustments of a picture's blip the model holds, and the other children of the blip as read.
    bool Grayscale = false, BiLevel = false;
    std::int64_t TransparentColor = -1;
    std::int32_t Brightness = 0, Contrast = 65536;
    std::vector<std::u16string> BlipParts; // as TXlsxPictureAnchor holds them
    std::u16string BlipCompression;        // the blip's cstate, one of the five it may be
    std::vector<std::u16string> BlipIds;   // the relationships the kept blip children name

    std::vector<std::u16string> RelationshipIds; // every r: attribute value, in order
    // The relationship ids of the objects' own hyperlinks (of their cNvPr), which the model holds.
    std::vector<std::u16string> HyperlinkIds;
    TDrawingHyperlink HyperlinkClick, HyperlinkHover; // of a picture
    std::u16string HyperlinkClickId, HyperlinkHoverId;
    std::u16string Title, NvPrExtensionXml;
    // The images the pictures inside a shape (of a group) embed, which the model holds.
    std::vector<std::u16string> PictureIds;
    bool HyperlinkWithoutId = false; // a hyperlink element names no relationship
    std::u16string FrameXml;         // a graphic frame as read
};

std::int64_t ElementCoordinate(TOpenXmlReader& r) {
    const std::u16string text = r.ReadElementText();
    try {
        return ParseUniversalMeasure(text);
    } catch (const Exception& e) {
        TraceDropped(u"anchor offset", r.CurrentPartName(), e);
        return 0;
    }
}

std::int32_t ElementInt(TOpenXmlReader& r, std::int32_t low, std::int32_t high) {
    const std::u16string text = r.ReadElementText();
    double value = 0;
    if (!TryParseXmlDouble(text, value) || !std::isfinite(value)) return -1;
    value = std::trunc(value);
    if (value < low || value > high) return -1;
    return static_cast<std::int32_t>(value);
}

void ReadCellPosition(TOpenXmlReader& r, TCellPosition& p) {
    p = TCellPosition();
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"col") {
            p.Col = std::max(0, ElementInt(r, 0, LastColumn));
        } else if (local == u"row") {
            p.Row = ElementInt(r, 0, LastRow);
        } else if (local == u"colOff") {
            p.ColOff = ElementCoordinate(r);
        } else if (local == u"rowOff") {
            p.RowOff = ElementCoordinate(r);
        } else {
            r.SkipTag();
        }
    });
}

// Every relationship id the element and its content name, in order.
void GatherRelationshipIds(TOpenXmlReader& r, std::vector<std::u16string>& ids) {
    for (const TXlsxAttribute& a : r.GetAttributes())
        if (a.NamespaceUri.find(u"relationships") != std::u16string::npos && !a.Value.empty() &&
            std::find(ids.begin(), ids.end(), a.Value) == ids.end())
            ids.push_back(a.Value);
}

// Gathers every relationship id of an element kept as text, and tells whether one of its children is a
// markup-compatibility block. An anchor holding one is kept as read, since only one branch would reach
// the model; the ids gathered are those of every branch.
bool ScanKeptXml(const std::u16string& xml, std::vector<std::u16string>& ids) {
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader r(stream);
    bool found = false;
    std::int32_t depth = 0;
    while (r.Read()) {
        if (r.IsEndElement()) {
            --depth;
            continue;
        }
        if (depth == 1 && r.LocalName() == u"AlternateContent" &&
            r.GetNamespaceUri() == mc_namespaces::MarkupCompatibility)
            found = true;
        for (const TXmlAtt& at : r.GetAttributes()) {
            if (at.Prefix.empty() || at.Prefix == u"xmlns" || at.Value.empty()) continue;
            if (r.LookupNamespace(at.Prefix).find(u"relationships") == std::u16string::npos) continue;
            if (std::find(ids.begin(), ids.end(), at.Value) == ids.end()) ids.push_back(at.Value);
        }
        if (!r.IsEmptyElement()) ++depth;
    }
    return found;
}

bool HasRelationshipId(TOpenXmlReader& r) {
    for (const TXlsxAttribute& a : r.GetAttributes())
        if (a.LocalName == u"id" && a.NamespaceUri.find(u"relationships") != std::u16string::npos) return true;
    return false;
}

// Inside a shape, the ids of the hyperlinks of a cNvPr or a text run go to its links and the images its pictures
// and picture fills embed to its pictures instead. A hyperlink element without a relationship id is noted.
struct TShapeIds {
    std::vector<std::u16string>& Links;
    std::vector<std::u16string>& Pictures;
    bool& HyperlinkWithoutId;
};

void SkipGathering(TOpenXmlReader& r, std::vector<std::u16string>& ids, const TShapeIds* shape = nullptr,
                   bool inPicture = false) {
    std::vector<std::u16string>* links = shape ? &shape->Links : nullptr;
    bool* withoutId = shape ? &shape->HyperlinkWithoutId : nullptr;
    inPicture = inPicture || r.GetLocalName() == u"pic";
    if (shape && inPicture && r.GetLocalName() == u"blip") {
        for (const TXlsxAttribute& a : r.GetAttributes()) {
            if (a.NamespaceUri.find(u"relationships") == std::u16string::npos || a.Value.empty()) continue;
            auto& list = a.LocalName == u"embed" ? shape->Pictures : ids;
            if (std::find(list.begin(), list.end(), a.Value) == list.end()) list.push_back(a.Value);
        }
    } else {
        GatherRelationshipIds(r, ids);
    }
    if (withoutId && r.GetLocalName().starts_with(u"hlink") && !HasRelationshipId(r)) *withoutId = true;
    const std::u16string& name = r.GetLocalName();
    const bool nonVisual = links && name == u"cNvPr";
    const bool run = links && (name == u"rPr" || name == u"endParaRPr" || name == u"defRPr");
    const bool shapeProperties = name == u"spPr";
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if ((nonVisual && (local == u"hlinkClick" || local == u"hlinkHover")) ||
            (run && (local == u"hlinkClick" || local == u"hlinkMouseOver")))
            SkipGathering(r, *links, shape, inPicture);
        else
            // A shape's picture fill shows its image as a picture does.
            SkipGathering(r, ids, shape, inPicture || (shapeProperties && local == u"blipFill"));
    });
}

// The extensions of a picture's cNvPicPr: a camera tool makes it a picture of the cells it names.
void ReadPictureExtensions(TOpenXmlReader& r, TParsedAnchor& a) {
    r.ForEachChild([&] {
        if (r.GetLocalName() != u"ext" || r.GetAttribute(u"uri") != CameraToolUri) {
            SkipGathering(r, a.RelationshipIds);
            return;
        }
        r.ForEachChild([&] {
            if (r.GetLocalName() == u"cameraTool") {
                a.IsCamera = true;
                a.CellRange = r.GetAttribute(u"cellRange");
            }
            SkipGathering(r, a.RelationshipIds);
        });
    });
}

void ReadNonVisual(TOpenXmlReader& r, TParsedAnchor& a) {
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"cNvPr") {
            a.ShapeId = ReadXlsxNonVisualId(r);
            a.Name = r.GetAttribute(u"name");
            a.Description = r.GetAttribute(u"descr");
            a.Hidden = r.GetAttributeBool(u"hidden", false);
            a.Title = r.GetAttribute(u"title");
            r.ForEachChild([&] {
                const std::u16string& child = r.GetLocalName();
                if ((child == u"hlinkClick" || child == u"hlinkHover") && !HasRelationshipId(r))
                    a.HyperlinkWithoutId = true;
                if (child == u"hlinkClick") {
                    ReadXlsxHyperlink(r, a.HyperlinkClick, a.HyperlinkClickId);
                    a.HyperlinkIds.push_back(a.HyperlinkClickId);
                } else if (child == u"hlinkHover") {
                    ReadXlsxHyperlink(r, a.HyperlinkHover, a.HyperlinkHoverId);
                    a.HyperlinkIds.push_back(a.HyperlinkHoverId);
                } else if (child == u"extLst") {
                    a.NvPrExtensionXml = ReadXlsxNonVisualExtension(r);
                    // An extension linking parts leaves the picture as read, with those links.
                    if (LinksRelatedParts(a.NvPrExtensionXml)) {
                        a.Linked = true;
                        ScanKeptXml(a.NvPrExtensionXml, a.RelationshipIds);
                    }
                } else {
                    SkipGathering(r, a.RelationshipIds);
                }
            });
        } else if (local == u"cNvPicPr") {
            a.PreferRelativeResize = r.GetAttributeBool(u"preferRelativeResize", true);
            r.ForEachChild([&] {
                if (r.GetLocalName() == u"extLst") {
                    ReadPictureExtensions(r, a);
                    return;
                }
                if (r.GetLocalName() == u"picLocks") a.LockAspectRatio = r.GetAttributeBool(u"noChangeAspect", false);
                SkipGathering(r, a.RelationshipIds);
            });
        } else {
            SkipGathering(r, a.RelationshipIds);
        }
    });
}

// The crop of a picture's source rectangle (fractions of the image cut from each edge).
TCropArea ReadSourceRect(TOpenXmlReader& r) {
    const TDrawingRelativeRect edges = ReadXlsxSourceRect(r);
    auto part = [](double edge) { return static_cast<std::int32_t>(std::lround(edge * 65536)); };
    return TCropArea::Create(part(edges.Top), part(edges.Bottom), part(edges.Left), part(edges.Right));
}

// The rotation and flips of the picture's spPr (kept as text), and its effects.
void ReadPictureTransform(const std::u16string& shapeProperties, bool strict, TParsedAnchor& a) {
    const std::string utf8 = ToUtf8(shapeProperties);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, strict);
    if (!r.NextTag()) return;
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"effectLst" || local == u"effectDag" || local == u"scene3d" || local == u"sp3d") {
            a.EffectXml += r.ReadOuterXml();
            return;
        }
        if (local == u"ln") {
            bool exact = true;
            a.Border = ReadDrawingMlLine(r, exact);
            return;
        }
        if (local != u"xfrm") {
            r.SkipTag();
            return;
        }
        a.Rotation = ReadXlsxRotation(r, a.FlipH, a.FlipV);
        r.ForEachChild([&] {
            if (r.GetLocalName() == u"off") {
                a.Offset = {r.GetAttributeCoordinate(u"x", 0), r.GetAttributeCoordinate(u"y", 0)};
            } else if (r.GetLocalName() == u"ext") {
                a.Extent = {r.GetAttributeCoordinate(u"cx", 0), r.GetAttributeCoordinate(u"cy", 0)};
            }
            r.SkipTag();
        });
    });
}

// A colour given as plain six-digit RGB with no other content: its value, red in the low byte; -1 otherwise.
// With wantAlpha, the colour must hold exactly one alpha of 0 (a colour made fully transparent).
std::int64_t PlainRgb(TOpenXmlReader& r, bool wantAlpha) {
    std::int64_t result = -1;
    bool other = false, alphaZero = false;
    std::int32_t colours = 0;
    r.ForEachChild([&] {
        if (r.GetLocalName() != u"srgbClr" || colours++ > 0) {
            other = true;
            r.SkipTag();
            return;
        }
        const std::u16string hex = r.GetAttribute(u"val");
        std::uint32_t rgb = 0;
        bool valid = hex.size() == 6;
        for (char16_t c : hex) {
            const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : -1;
            if (digit < 0) valid = false;
            rgb = rgb * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
        }
        if (valid) result = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        std::int32_t transforms = 0;
        r.ForEachChild([&] {
            ++transforms;
            if (r.GetLocalName() == u"alpha" && r.GetAttribute(u"val") == u"0") alphaZero = true;
            r.SkipTag();
        });
        if (transforms != (wantAlpha ? 1 : 0) || (wantAlpha && !alphaZero)) other = true;
    });
    return other ? -1 : result;
}

// A fraction in 100000ths of an attribute, 0 when absent or not a number.
double BlipFraction(TOpenXmlReader& r, std::u16string_view name) {
    double value = 0;
    if (!TryParseXmlDouble(r.GetAttribute(name), value) || !std::isfinite(value)) return 0;
    return std::clamp(value, -100000.0, 100000.0) / 100000.0;
}

// The children of a picture's blip. Grayscale, black and white, a transparent colour and brightness and contrast
// are picture settings of the model; every other child (transparency, other effects, the extensions that name
// another form of the image) is kept as read, with the relationships it names.
void ReadPictureBlip(TOpenXmlReader& r, TParsedAnchor& a) {
    r.ForEachChild([&] {
        const std::u16string local = r.GetLocalName();
        if (local == u"grayscl" && !a.Grayscale) {
            a.Grayscale = true;
            a.BlipParts.push_back(local);
            r.SkipTag();
            return;
        }
        if (local == u"biLevel" && !a.BiLevel && r.GetAttribute(u"thresh") == u"50000") {
            a.BiLevel = true;
            a.BlipParts.push_back(local);
            r.SkipTag();
            return;
        }
        if (local == u"lum" && a.Brightness == 0 && a.Contrast == 65536 && r.GetAttributes().size() <= 2) {
            bool known = true;
            for (const TXlsxAttribute& at : r.GetAttributes())
                known = known && (at.LocalName == u"bright" || at.LocalName == u"contrast") && at.NamespaceUri.empty();
            if (known) {
                a.Brightness = XlsxPictureBrightness(BlipFraction(r, u"bright"));
                a.Contrast = XlsxPictureContrast(BlipFraction(r, u"contrast"));
                a.BlipParts.push_back(local);
                r.SkipTag();
                return;
            }
        }
        const bool plainChange = local == u"clrChange" && r.GetAttributes().empty();
        std::u16string xml = r.ReadOuterXml();
        if (plainChange && a.TransparentColor < 0) {
            // Only a colour made fully transparent is a transparent colour; any other change stays as read.
            const std::string utf8 = ToUtf8(xml);
            TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
            TOpenXmlReader change(stream, r.IsStrict());
            std::int64_t from = -2, to = -3;
            if (change.NextTag())
                change.ForEachChild([&] {
                    if (change.GetLocalName() == u"clrFrom")
                        from = PlainRgb(change, false);
                    else if (change.GetLocalName() == u"clrTo")
                        to = PlainRgb(change, true);
                    else
                        change.SkipTag();
                });
            if (from >= 0 && from == to) {
                a.TransparentColor = from;
                a.BlipParts.push_back(local);
                return;
            }
        }
        ScanKeptXml(u"<k>" + xml + u"</k>", a.BlipIds);
        a.BlipParts.push_back(std::move(xml));
    });
}

void ReadPicture(TOpenXmlReader& r, TParsedAnchor& a, bool strict) {
    a.IsPicture = true;
    a.Published = r.GetAttributeBool(u"fPublished", false);
    a.Macro = r.GetAttribute(u"macro");
    GatherRelationshipIds(r, a.RelationshipIds);
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"nvPicPr") {
            ReadNonVisual(r, a);
        } else if (local == u"blipFill") {
            r.ForEachChild([&] {
                if (r.GetLocalName() == u"srcRect") a.Crop = ReadSourceRect(r);
                if (r.GetLocalName() == u"blip") {
                    for (const TXlsxAttribute& at : r.GetAttributes()) {
                        if (at.NamespaceUri.empty() && at.LocalName == u"cstate" &&
                            (at.Value == u"none" || at.Value == u"email" || at.Value == u"screen" ||
                             at.Value == u"print" || at.Value == u"hqprint"))
                            a.BlipCompression = at.Value;
                        if (at.NamespaceUri.find(u"relationships") == std::u16string::npos) continue;
                        if (at.LocalName == u"embed")
                            a.EmbedId = at.Value;
                        else if (at.LocalName == u"link")
                            a.Linked = true;
                    }
                    // A picture kept as read names the parts of its blip and of the blip's children.
                    GatherRelationshipIds(r, a.RelationshipIds);
                    ReadPictureBlip(r, a);
                    for (const std::u16string& id : a.BlipIds)
                        if (std::find(a.RelationshipIds.begin(), a.RelationshipIds.end(), id) ==
                            a.RelationshipIds.end())
                            a.RelationshipIds.push_back(id);
                    return;
                }
                SkipGathering(r, a.RelationshipIds);
            });
        } else if (local == u"spPr") {
            a.ShapePropertiesXml = r.ReadOuterXml();
            if (LinksRelatedParts(a.ShapePropertiesXml)) a.Linked = true;
            ReadPictureTransform(a.ShapePropertiesXml, strict, a);
        } else {
            SkipGathering(r, a.RelationshipIds);
        }
    });
}

// The size the object of an anchor (as kept XML text) gives itself: the ext of its own xfrm, in EMU; 0 and 0 when
// it gives none.
std::pair<std::int64_t, std::int64_t> ObjectExtent(const std::u16string& xml) {
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader r(stream);
    std::vector<std::u16string> path;
    while (r.Read()) {
        if (r.IsEndElement()) {
            if (!path.empty()) path.pop_back();
            continue;
        }
        // The anchor, the object, its shape properties (a frame holds its xfrm itself), the xfrm.
        if (r.LocalName() == u"ext" && !path.empty() && path.back() == u"xfrm" && path.size() <= 4) {
            auto measure = [&](std::u16string_view name) {
                try {
                    return std::max<std::int64_t>(0, ParseUniversalMeasure(r.GetAttribute(name)));
                } catch (const Exception&) {
                    // The object is kept as its XML, written back as read; its size here only places it.
                    return std::int64_t{0};
                }
            };
            return {measure(u"cx"), measure(u"cy")};
        }
        if (!r.IsEmptyElement()) path.push_back(r.LocalName());
    }
    return {0, 0};
}

// Parses one anchor element (as kept XML text): its place, and what a picture needs.
TParsedAnchor ParseAnchor(const std::u16string& xml, bool strict) {
    TParsedAnchor a;
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, strict);
    if (!r.NextTag()) return a;
    const std::u16string& root = r.GetLocalName();
    a.Kind = root == u"absoluteAnchor" ? 0 : root == u"oneCellAnchor" ? 1 : 2;
    if (a.Kind == 2) {
        a.EditAs = r.GetAttribute(u"editAs");
        const std::u16string& editAs = a.EditAs;
        a.Type = editAs == u"absolute"  ? TDvrAnchorType::DontMoveAndDontResize
                 : editAs == u"oneCell" ? TDvrAnchorType::MoveAndDontResize
                                        : TDvrAnchorType::MoveAndResize;
    } else {
        a.Type = a.Kind == 0 ? TDvrAnchorType::DontMoveAndDontResize : TDvrAnchorType::MoveAndDontResize;
    }
    r.ForEachChild([&] {
        const std::u16string& local = r.GetLocalName();
        if (local == u"from" && a.Kind != 0) {
            ReadCellPosition(r, a.From);
            a.HasFrom = true;
        } else if (local == u"to" && a.Kind == 2) {
            ReadCellPosition(r, a.To);
            a.HasTo = true;
        } else if (local == u"pos" && a.Kind == 0) {
            a.X = r.GetAttributeCoordinate(u"x", 0);
            a.Y = r.GetAttributeCoordinate(u"y", 0);
            r.SkipTag();
        } else if (local == u"ext" && a.Kind != 2) {
            a.Cx = r.GetAttributeCoordinate(u"cx", 0);
            a.Cy = r.GetAttributeCoordinate(u"cy", 0);
            r.SkipTag();
        } else if (local == u"clientData") {
            a.Locked = r.GetAttributeBool(u"fLocksWithSheet", true);
            a.Printed = r.GetAttributeBool(u"fPrintsWithSheet", true);
            r.SkipTag();
        } else if (local == u"pic") {
            ++a.Objects;
            ReadPicture(r, a, strict);
        } else if (local == u"sp" || local == u"grpSp" || local == u"cxnSp" || local == u"graphicFrame" ||
                   local == u"contentPart") {
            ++a.Objects;
            a.IsShape = local == u"sp" || local == u"grpSp" || local == u"cxnSp";
            const TShapeIds shape{a.HyperlinkIds, a.PictureIds, a.HyperlinkWithoutId};
            if (a.IsShape) {
                SkipGathering(r, a.RelationshipIds, &shape);
            } else if (local == u"graphicFrame") {
                // A chart's frame becomes an object of the drawing: its XML is written back at its place.
                a.Published = r.GetAttributeBool(u"fPublished", false);
                a.FrameXml = r.ReadOuterXml();
                ScanKeptXml(u"<k>" + a.FrameXml + u"</k>", a.RelationshipIds);
            } else {
                SkipGathering(r, a.RelationshipIds);
            }
        } else {
            SkipGathering(r, a.RelationshipIds);
        }
    });
    return a;
}

std::int32_t Fraction(std::int64_t offset, std::int64_t whole, std::int32_t steps) {
    if (whole <= 0) return 0;
    const double value = std::nearbyint(static_cast<double>(offset) * steps / static_cast<double>(whole));
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(steps)));
}

// The model anchor (0-based) of a parsed anchor; false when it has none (a missing row, no size).
bool ModelAnchor(TXlsxSheetStarts& starts, const TParsedAnchor& a, TClientAnchor& anchor) {
    std::int32_t col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    std::int64_t colOff1 = 0, rowOff1 = 0, colOff2 = 0, rowOff2 = 0;
    if (a.Kind == 2) {
        if (!a.HasFrom || !a.HasTo || a.From.Row < 0 || a.To.Row < 0) return false;
        col1 = a.From.Col;
        row1 = a.From.Row;
        col2 = a.To.Col;
        row2 = a.To.Row;
        colOff1 = std::max<std::int64_t>(0, a.From.ColOff);
        rowOff1 = std::max<std::int64_t>(0, a.From.RowOff);
        colOff2 = std::max<std::int64_t>(0, a.To.ColOff);
        rowOff2 = std::max<std::int64_t>(0, a.To.RowOff);
    } else {
        if (a.Cx <= 0 || a.Cy <= 0) return false;
        if (a.Kind == 0) {
            starts.Columns.Find(0, a.X, col1, colOff1);
            starts.Rows.Find(0, a.Y, row1, rowOff1);
        } else {
            if (!a.HasFrom || a.From.Row < 0) return false;
            col1 = a.From.Col;
            row1 = a.From.Row;
            colOff1 = std::max<std::int64_t>(0, a.From.ColOff);
            rowOff1 = std::max<std::int64_t>(0, a.From.RowOff);
        }
        starts.Columns.Find(col1, colOff1 + a.Cx, col2, colOff2);
        starts.Rows.Find(row1, rowOff1 + a.Cy, row2, rowOff2);
    }
    anchor = TClientAnchor::Create(a.Type, row1 + 1, Fraction(rowOff1, starts.ShownRowHeight(row1), 255), col1 + 1,
                                   Fraction(colOff1, starts.ShownColumnWidth(col1), 1024), row2 + 1,
                                   Fraction(rowOff2, starts.ShownRowHeight(row2), 255), col2 + 1,
                                   Fraction(colOff2, starts.ShownColumnWidth(col2), 1024))
                 .ToZeroBased();
    anchor.AnchorKind = a.Kind;
    return true;
}

// The model anchor's rectangle in EMU, measured on the sheet as it is read the way the writer measures an anchor
// that changed: whole cells, and offsets in 1/1024 and 1/255 of a cell.
void AnchorRectangle(TXlsxSheetStarts& starts, const TClientAnchor& anchor, TXlsxPictureAnchor& p) {
    auto x = [&](std::int32_t col, std::int32_t dx) {
        return starts.Columns.Start(col) +
               static_cast<std::int64_t>(std::nearbyint(starts.Columns.Size(col) * (dx / 1024.0)));
    };
    auto y = [&](std::int32_t row, std::int32_t dy) {
        return starts.Rows.Start(row) + static_cast<std::int64_t>(std::nearbyint(starts.Rows.Size(row) * (dy / 255.0)));
    };
    p.AnchorX = x(anchor.Col1, anchor.GetDx1());
    p.AnchorY = y(anchor.Row1, anchor.GetDy1());
    p.AnchorCx = x(anchor.Col2, anchor.GetDx2()) - p.AnchorX;
    p.AnchorCy = y(anchor.Row2, anchor.GetDy2()) - p.AnchorY;
}

// The anchor an object was read with, kept so that it is written back as the file gave it.
void PlaceAsRead(TXlsxPictureAnchor& p, const TParsedAnchor& a, const TClientAnchor& anchor) {
    p.Anchor = anchor;
    p.Kind = a.Kind;
    p.EditAs = a.EditAs;
    p.FromColOff = a.From.ColOff;
    p.FromRowOff = a.From.RowOff;
    p.ToColOff = a.To.ColOff;
    p.ToRowOff = a.To.RowOff;
    p.X = a.X;
    p.Y = a.Y;
    p.Cx = a.Cx;
    p.Cy = a.Cy;
}

// The PNG forms of the GIF and TIFF image parts of a drawing, by the part's bytes: the pictures that show one part
// share one converted image.
// Each entry holds the part's bytes too, so that its key stays theirs.
using TConvertedImages =
    std::map<const std::vector<std::uint8_t>*, std::pair<std::shared_ptr<const std::vector<std::uint8_t>>,
                                                         std::shared_ptr<const std::vector<std::uint8_t>>>>;

// The image a picture's blip names, when it is one the model can store.
// The bytes stay shared with the reader: many pictures may show one image part. A GIF or TIFF image, which an xls
// file cannot hold, is kept as it is when the caller takes convertPixels: the most pixels its conversion may decode
// when an xls or a caller needs it as PNG, the room the package leaves now. Else it is stored as PNG now; one that
// does not decode is not an image.
bool ReadSharedImage(TOpenXmlReader& reader, const std::u16string& drawingPart, const std::u16string& id,
                     std::shared_ptr<const std::vector<std::uint8_t>>& bytes, TXlsImgType& type,
                     TConvertedImages& converted, std::uint64_t* convertPixels = nullptr) {
    bytes.reset();
    TPackageReader* package = reader.Package();
    if (!package || id.empty()) return false;
    const auto relationships = package->GetPartRelationships(drawingPart);
    const auto r = relationships ? relationships->Find(id) : std::nullopt;
    if (!r || r->IsExternal || r->Target == u"NULL") return false;
    const std::u16string target = ResolveRelativePartName(drawingPart, r->Target);
    if (!package->HasPart(target)) {
        reader.ReportMissingPart(target, false);
        return false;
    }
    std::u16string contentType;
    bytes = reader.ReadSharedPartBytes(target, contentType);
    if (!bytes || bytes->empty()) return false;
    type = ImageUtils::DetectImageType(*bytes);
    switch (type) {
    case TXlsImgType::Emf:
    case TXlsImgType::Wmf:
    case TXlsImgType::Jpeg:
    case TXlsImgType::Png:
    case TXlsImgType::Bmp:
        return true;
    case TXlsImgType::Gif:
    case TXlsImgType::Tiff: {
        if (convertPixels) {
            // Its pixels count with what the package may inflate: a few bytes of GIF may declare a screen of
            // gigabytes.
            *convertPixels = std::max<std::uint64_t>(1, package->Zip().InflateRoom() / 4);
            return true;
        }
        auto& [source, png] = converted[bytes.get()];
        if (!png) {
            std::vector<std::uint8_t> result;
            try {
                // Its pixels count with what the package inflates: a few bytes of GIF may declare a
                // screen of gigabytes.
                TZippyReader& zip = package->Zip();
                const TDecodePixelLimit limit(zip.InflateRoom() / 4);
                ImageUtils::ConvertImageToPng(*bytes, type, result);
                zip.CountMade(limit.Decoded() * 4);
            } catch (const EDevuRerException& e) {
                if (!IsCoreError(e.Error())) throw;
                TraceDropped(u"picture", target, e);
                result.clear();
            }
            png = std::make_shared<const std::vector<std::uint8_t>>(std::move(result));
            source = bytes;
        }
        if (png->empty()) return false;
        bytes = png;
        type = TXlsImgType::Png;
        return true;
    }
    default:
        return false;
    }
}

using TTargetOf = std::function<std::u16string(const std::u16string& relationshipId)>;

// The cells a picture of cells shows: one cell or area reference; none for a range that does not parse or is
// something else (the picture stays a plain one).
std::unique_ptr<TParsedTokenList> CameraRangeTokens(const std::u16string& range, IFormulaWorkbook* formulas,
                                                    std::int32_t sheetIndex) {
    const std::u16string_view text = TrimText(range);
    if (!formulas || text.empty()) return nullptr;
    std::unique_ptr<TParsedTokenList> tokens;
    try {
        auto parser = TFormulaConvertTextToInternal::Create(
            formulas, u"=" + std::u16string(text.front() == u'=' ? text.substr(1) : text), true, sheetIndex);
        parser->Parse();
        tokens = parser->ExtractTokens();
    } catch (const Exception& e) {
        TraceDropped(u"shape formula link", u"", e);
        return nullptr;
    }
    if (!tokens || tokens->Count() != 1) return nullptr;
    switch (tokens->GetToken(0)->GetBaseId()) {
    case 0x24: // ref
    case 0x25: // area
    case 0x3A: // 3-D ref
    case 0x3B: // 3-D area
        return tokens;
    default:
        return nullptr;
    }
}

// The parts the relationships of kept XML name, as trees to write back; false when one is missing.
struct TChartContext;
bool IsChartRelationship(std::u16string_view type);
std::shared_ptr<TDvrChart> ReadLinkedChart(TOpenXmlReader& reader, const TPartsAndRelationships& tree,
                                           TChartContext& charts);

bool KeepLinkedParts(TOpenXmlReader& reader, const std::u16string& drawingPart, const std::vector<std::u16string>& ids,
                     std::vector<TXlsxKeptLink>& links, TChartContext* charts = nullptr) {
    TPackageReader* package = reader.Package();
    const auto relationships = package ? package->GetPartRelationships(drawingPart) : nullptr;
    for (const std::u16string& id : ids) {
        const auto r = relationships ? relationships->Find(id) : std::nullopt;
        if (!r) {
            reader.ReportMissingPart(id, false);
            return false;
        }
        TXlsxKeptLink link;
        link.Id = r->Id;
        link.RelationshipType = r->RelationshipType;
        if (r->IsExternal) {
            link.IsExternal = true;
            link.ExternalTarget = r->Target;
        } else {
            const std::u16string target = ResolveRelativePartName(drawingPart, r->Target);
            if (!package->HasPart(target)) {
                reader.ReportMissingPart(target, false);
                return false;
            }
            auto part = package->OpenPart(target);
            link.Tree = reader.LoadPartTreeFrom(*part, *r, false);
            if (charts && link.Tree && IsChartRelationship(r->RelationshipType))
                link.Chart = ReadLinkedChart(reader, *link.Tree, *charts);
        }
        links.push_back(std::move(link));
    }
    return true;
}

void AddPicture(TOpenXmlReader& reader, const std::u16string& drawingPart, TSheet& sheet, TXlsxSheetStarts& starts,
                TWorkbookGlobals& globals, const TParsedAnchor& a, const TClientAnchor& anchor,
                const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, TXlsImgType type, TXlsxKeptDrawing& kept,
                const TTargetOf& targetOf, const TParsedTokenList* cameraRange, std::uint64_t convertPixels,
                IFormulaWorkbook* formulas, std::int32_t sheetIndex) {
    TImageProperties properties;
    properties.Grayscale = a.Grayscale;
    properties.BiLevel = a.BiLevel;
    properties.TransparentColor = a.TransparentColor;
    properties.Brightness = a.Brightness;
    properties.Contrast = a.Contrast;
    properties.SetAnchor(anchor);
    properties.Lock = a.Locked;
    properties.Print = a.Printed;
    properties.Published = a.Published;
    properties.PreferRelativeResize = a.PreferRelativeResize;
    properties.LockAspectRatio = a.LockAspectRatio;
    properties.SetCropArea(a.Crop);
    TEscherClientDataRecord* data =
        AddSharedPictureShape(sheet, globals, {}, bytes, static_cast<std::int32_t>(type), properties, a.Name, 0,
                              nullptr, nullptr, cameraRange, convertPixels);
    auto* shape = data ? dynamic_cast<TEscherSpContainerRecord*>(data->GetParent()) : nullptr;
    if (!shape) return;
    if (TEscherOPTRecord* opt = shape->Opt()) {
        if (!a.Description.empty()) opt->SetString(0x0381, a.Description);
        opt->SetTitle(a.Title);
        if (a.Hidden) opt->SetVisible(false);
        if (a.Rotation != 0) opt->SetFixed(RotationOption, 0.0, a.Rotation);
        opt->SetEffectXml(a.EffectXml);
        // The border goes into the line settings, which an xls file holds.
        if (a.Border) {
            const TFillStyleRef fill = a.Border->GetFill();
            const bool visible = !fill || fill->GetFillType() != TFillStyleType::NoFill;
            ICellWorkbook* book = globals.GetWorkbookObject();
            opt->SetLine(book ? book->GetValueWorkbook() : nullptr, CreateShapeLine(visible, a.Border),
                         SystemWindowColor, nullptr);
            // A picture frame draws no line unless it says so.
            if (visible) opt->SetBits(0x01FF, 0x80008, true, false);
        }
    }
    if (TEscherSpRecord* sp = shape->Sp()) {
        std::uint32_t flags = sp->GetFlags() & ~(FlipHFlag | TEscherSpRecord::FlipVFlag);
        if (a.FlipH) flags |= FlipHFlag;
        if (a.FlipV) flags |= TEscherSpRecord::FlipVFlag;
        sp->SetFlags(flags);
    }
    TXlsxPictureAnchor p;
    // The macro goes into the OBJ record, so that it follows edits and reaches an xls file.
    p.Macro = a.Macro;
    if (!a.Macro.empty())
        if (auto* obj = dynamic_cast<TMsObj*>(data->ClientData())) {
            obj->SetMacroTokens(XlsxObjectFormula(formulas, sheetIndex, a.Macro, true));
            p.MacroAsLoaded = XlsxControlFormulaText(obj->GetMacroTokens(), formulas);
        }
    p.HyperlinkClick = a.HyperlinkClick;
    p.HyperlinkClick.Target = targetOf(a.HyperlinkClickId);
    p.HyperlinkHover = a.HyperlinkHover;
    p.HyperlinkHover.Target = targetOf(a.HyperlinkHoverId);
    if (TEscherOPTRecord* opt = shape->Opt(); opt && p.HyperlinkClick.HasValue())
        opt->SetHyperlink(p.HyperlinkClick.ToHyperLink());
    p.FileId = a.ShapeId;
    p.Title = a.Title;
    p.NvPrExtensionXml = a.NvPrExtensionXml;
    p.ShapeId = shape->Sp() ? shape->Sp()->GetShapeId() : 0;
    PlaceAsRead(p, a, anchor);
    p.ShapePropertiesXml = a.ShapePropertiesXml;
    p.HasTransform = a.Extent.X > 0 || a.Extent.Y > 0;
    p.OffX = a.Offset.X;
    p.OffY = a.Offset.Y;
    p.ExtCx = a.Extent.X;
    p.ExtCy = a.Extent.Y;
    AnchorRectangle(starts, anchor, p);
    p.Rotation = a.Rotation;
    p.FlipH = a.FlipH;
    p.FlipV = a.FlipV;
    p.BlipCompression = a.BlipCompression;
    const bool linked = KeepLinkedParts(reader, drawingPart, a.BlipIds, p.BlipLinks);
    if (!linked) p.BlipLinks.clear();
    // Without the parts they name the children kept as read are dropped; the model's keep their place.
    for (const std::u16string& part : a.BlipParts)
        if (linked || !part.starts_with(u'<')) p.BlipParts.push_back(part);
    kept.Pictures.push_back(std::move(p));
}

// The macro and text link of every shape of the object go into its OBJ record and its text object, so that
// they follow edits and reach an xls file. A text link needs a text object: a shape without text keeps the
// link as read only.
void LinkXlsxShapeFormulas(TEscherContainerRecord& object, const TXlsxShapeKeptList& read, IFormulaWorkbook* formulas,
                           std::int32_t sheetIndex) {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(&object);
    if (!shape) {
        for (std::int32_t i = 0; i < object.Children().Count(); ++i)
            if (auto* member = dynamic_cast<TEscherContainerRecord*>(object.Children().GetItem(i)))
                LinkXlsxShapeFormulas(*member, read, formulas, sheetIndex);
        return;
    }
    const std::int64_t id = shape->Sp() ? shape->Sp()->GetShapeId() : 0;
    const auto kept = std::find_if(read.begin(), read.end(), [&](const auto& k) { return k && k->ShapeId == id; });
    if (id == 0 || kept == read.end()) return;
    TXlsxShapeKept& k = **kept;
    if (!k.Macro.empty())
        if (const TEscherClientDataRecord* data = shape->ClientData())
            if (auto* obj = dynamic_cast<TMsObj*>(data->ClientData())) {
                obj->SetMacroTokens(XlsxObjectFormula(formulas, sheetIndex, k.Macro, true));
                k.MacroAsLoaded = XlsxControlFormulaText(obj->GetMacroTokens(), formulas);
            }
    if (k.TextLink.empty()) return;
    // The link needs a text object even when the text stored for the cell is empty.
    if (std::unique_ptr<TParsedTokenList> link = XlsxObjectFormula(formulas, sheetIndex, k.TextLink, false))
        if (TTXO* txo = ObjectTextObject(*shape)) {
            // A text object made here for the link is laid out as the text as read.
            if (k.PlainText.empty()) txo->SetLayout(k.Body.HAlign, k.Body.VAlign, 0, true);
            k.TextLinkAsLoaded = XlsxControlFormulaText(link.get(), formulas);
            txo->SetLinkFormula(TObjFormula::CreateFromTokens(std::move(link)));
        }
}

// A shape, connector or group into the sheet's drawing; false when the model cannot hold it.
bool AddShape(const std::u16string& xml, bool strict, TSheet& sheet, TXlsxSheetStarts& starts,
              TWorkbookGlobals& globals, const TParsedAnchor& a, const TClientAnchor& anchor, TXlsxKeptDrawing& kept,
              const TTargetOf& targetOf, const TXlsxImageOf& imageOf, const std::set<std::int64_t>* standIns,
              IDrawingWorkbook* workbook, IFormulaWorkbook* formulas, std::int32_t sheetIndex) {
    TXlsxShapeKeptList read;
    IObjectProperties properties;
    {
        const std::string utf8 = ToUtf8(xml);
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TOpenXmlReader r(stream, strict);
        if (!r.NextTag()) return false;
        r.ForEachChild([&] {
            const std::u16string& local = r.GetLocalName();
            if (!properties && (local == u"sp" || local == u"grpSp" || local == u"cxnSp"))
                properties = ReadXlsxShape(r, read, targetOf, imageOf, standIns);
            else
                r.SkipTag();
        });
    }
    if (!properties) return false;
    for (const auto& shape : read) {
        shape->HyperlinkClick.Target = targetOf(shape->HyperlinkClickId);
        shape->HyperlinkHover.Target = targetOf(shape->HyperlinkHoverId);
    }
    properties->SetAnchor(anchor);
    properties->Lock = a.Locked;
    properties->Print = a.Printed;
    TEscherContainerRecord* container = AddObjectFromProperties(sheet, globals, *properties, nullptr, nullptr);
    if (!container) return true;
    std::size_t next = 0;
    ApplyXlsxShapeKept(*container, read, next, workbook);
    LinkXlsxShapeFormulas(*container, read, formulas, sheetIndex);
    TXlsxPictureAnchor p;
    p.ShapeId = read.front()->ShapeId;
    p.FileId = read.front()->FileId;
    PlaceAsRead(p, a, anchor);
    p.HasTransform = properties->Extent.X > 0 || properties->Extent.Y > 0;
    p.OffX = properties->Offset.X;
    p.OffY = properties->Offset.Y;
    p.ExtCx = properties->Extent.X;
    p.ExtCy = properties->Extent.Y;
    AnchorRectangle(starts, anchor, p);
    kept.Pictures.push_back(std::move(p));
    kept.Shapes.insert(kept.Shapes.end(), read.begin(), read.end());
    return true;
}

// The frame of a chart on a worksheet as an object of the drawing, so that it is counted, named, moved and
// deleted like the others; the kept anchor holds its frame and chart and is written where the object is.
void AddChartFrameObject(bool strict, TSheet& sheet, TXlsxSheetStarts& starts, TWorkbookGlobals& globals,
                         TParsedAnchor& a, const TClientAnchor& anchor, TXlsxKeptDrawing& kept) {
    try {
        const std::string utf8 = ToUtf8(a.FrameXml);
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TOpenXmlReader r(stream, strict);
        if (!r.NextTag()) return;
        r.ForEachChild([&] {
            if (r.GetLocalName() == u"nvGraphicFramePr")
                ReadNonVisual(r, a);
            else
                r.SkipTag();
        });
    } catch (const Exception& e) {
        // The frame stays as read, written back without being an object of the drawing.
        TraceDropped(u"chart frame", u"drawing part", e);
        return;
    }
    TObjectProperties frame;
    frame.ShapeProperties = CreateShapeProperties();
    frame.ShapeProperties->ShapeType = 201;
    frame.ShapeProperties->ObjectType = 5;
    frame.ShapeName = a.Name;
    frame.AltText = a.Description;
    frame.Title = a.Title;
    frame.Hidden = a.Hidden;
    frame.Lock = a.Locked;
    frame.Print = a.Printed;
    frame.Published = a.Published;
    frame.LockAspectRatio = false;
    frame.SetAnchor(anchor);
    frame.ObjectExtension = std::make_unique<TXlsxObjectExtension>(std::u16string(), 1);
    TEscherContainerRecord* container = AddObjectFromProperties(sheet, globals, frame, nullptr, nullptr);
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(container);
    if (!shape || !shape->Sp()) return;
    TXlsxKeptAnchor& k = kept.Anchors.back();
    k.FrameShapeId = shape->Sp()->GetShapeId();
    k.FrameXml = std::move(a.FrameXml);
    TXlsxPictureAnchor p;
    p.ShapeId = k.FrameShapeId;
    p.FileId = a.ShapeId;
    PlaceAsRead(p, a, anchor);
    AnchorRectangle(starts, anchor, p);
    kept.Pictures.push_back(std::move(p));
}

// Connectors name the shapes at their ends by the ids the file gave: the rules get the Office Art ids.
void ConnectShapes(TSheet& sheet, const std::vector<std::shared_ptr<TXlsxShapeKept>>& shapes, std::size_t first) {
    auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
    TEscherSolverContainerRecord* solver = drawing && drawing->Cache() ? drawing->Cache()->Solver : nullptr;
    if (!solver) return;
    auto officeId = [&](std::int64_t fileId) -> std::uint32_t {
        if (fileId < 0) return 0;
        for (std::size_t i = first; i < shapes.size(); ++i)
            if (shapes[i]->FileId == fileId) return static_cast<std::uint32_t>(shapes[i]->ShapeId);
        return 0;
    };
    for (std::size_t i = first; i < shapes.size(); ++i) {
        const TXlsxShapeKept& shape = *shapes[i];
        if (shape.StartId < 0 && shape.EndId < 0) continue;
        for (std::int32_t k = 0; k < solver->Children().Count(); ++k) {
            auto* rule = dynamic_cast<TEscherConnectorRuleRecord*>(solver->Children().GetItem(k));
            if (!rule || rule->GetShapeIdAt(2) != static_cast<std::uint32_t>(shape.ShapeId)) continue;
            rule->SetShapeIdAt(0, officeId(shape.StartId));
            rule->SetShapeIdAt(1, officeId(shape.EndId));
            rule->SetSiteA(static_cast<std::uint32_t>(std::max(0, shape.StartSite)));
            rule->SetSiteB(static_cast<std::uint32_t>(std::max(0, shape.EndSite)));
        }
    }
}

std::int32_t ModelObjectCount(const TSheet& sheet) {
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    return drawing ? drawing->ObjectCount() : 0;
}

struct TChartContext {
    TWorkbookGlobals& Globals;
    IFormulaWorkbook* Formulas;
    std::int32_t SheetIndex;
    bool Recovering;
    std::vector<std::shared_ptr<TDvrChart>> Charts;
    IDrawingWorkbook* DrawingWorkbook = nullptr;
};

// One anchor of a chart's drawing part, read.
struct TUserShapeRead {
    TChartShapeProps Props;
    IObjectProperties Properties;
    TXlsxShapeKeptList Kept;
};

double UserShapeCoordinate(TOpenXmlReader& r) {
    double value = 0;
    // A fraction outside the chart (or no number at all) is taken to its nearest edge.
    if (!TryParseXmlDouble(r.ReadElementText(), value) || !std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

void ReadUserShapeCorner(TOpenXmlReader& r, double& x, double& y) {
    x = y = 0;
    r.ForEachChild([&] {
        if (r.GetLocalName() == u"x")
            x = UserShapeCoordinate(r);
        else if (r.GetLocalName() == u"y")
            y = UserShapeCoordinate(r);
        else
            r.SkipTag();
    });
}

// The anchors of a chart's drawing part; false when it holds anything the model cannot hold as a shape
// (a picture, a chart, alternate content), so that the part is kept as read instead.
bool ParseChartUserShapes(const std::vector<std::uint8_t>& bytes, bool strict, const TTargetOf& targetOf,
                          std::vector<TUserShapeRead>& shapes) {
    TMemoryStream stream(bytes);
    TOpenXmlReader r(stream, strict);
    if (!r.NextTag() || r.GetLocalName() != u"userShapes") return false;
    bool whole = true;
    r.ForEachChild([&] {
        const std::u16string local = r.GetLocalName();
        if (!whole || (local != u"relSizeAnchor" && local != u"absSizeAnchor")) {
            whole = false;
            r.SkipTag();
            return;
        }
        TUserShapeRead shape;
        shape.Props.IsAbsolute = local == u"absSizeAnchor";
        r.ForEachChild([&] {
            const std::u16string& child = r.GetLocalName();
            if (child == u"from") {
                ReadUserShapeCorner(r, shape.Props.FromX, shape.Props.FromY);
            } else if (child == u"to") {
                ReadUserShapeCorner(r, shape.Props.ToX, shape.Props.ToY);
            } else if (child == u"ext") {
                const double cx = r.GetAttributeDouble(u"cx", 0), cy = r.GetAttributeDouble(u"cy", 0);
                shape.Props.ExtentX = std::isfinite(cx) ? static_cast<std::int64_t>(std::clamp(cx, 0.0, 2e13)) : 0;
                shape.Props.ExtentY = std::isfinite(cy) ? static_cast<std::int64_t>(std::clamp(cy, 0.0, 2e13)) : 0;
                r.SkipTag();
            } else if (!shape.Properties && (child == u"sp" || child == u"grpSp" || child == u"cxnSp")) {
                shape.Properties = ReadXlsxShape(r, shape.Kept, targetOf);
                if (!shape.Properties) whole = false;
            } else {
                whole = false;
                r.SkipTag();
            }
        });
        if (!shape.Properties) whole = false;
        if (whole) shapes.push_back(std::move(shape));
    });
    return whole;
}

bool IsUserShapesRelationship(std::u16string_view type) {
    return type == GetOpenXmlNamespaces(false).ChartUserShapesRel ||
           type == GetOpenXmlNamespaces(true).ChartUserShapesRel;
}

// The shapes drawn on a chart, from the chart part's drawing part, as objects of the chart's drawing anchored
// in the chart's coordinates (thousandths of a quarter of the chart, as an xls chart places them). A part that
// holds what the model cannot hold leaves the chart without a user-shape list: the part is written back as read.
void ReadChartUserShapes(const TPartsAndRelationships& chartTree, bool strict, TXlsxChartSpace& space,
                         TDvrChart& holder, TXlsxKeptDrawing& kept, TChartContext& context) {
    const TPartsAndRelationships* part = nullptr;
    for (std::int32_t i = 0; i < chartTree.ChildCount() && !part; ++i) {
        const TPartsAndRelationships& child = chartTree.Children(i);
        if (child.Relationship.Id == space.UserShapesId &&
            IsUserShapesRelationship(child.Relationship.RelationshipType) && child.Data)
            part = &child;
    }
    if (!part) return;
    const TTargetOf targetOf = [part](const std::u16string& id) {
        for (std::int32_t i = 0; i < part->ChildCount(); ++i)
            if (part->Children(i).Relationship.Id == id) return std::u16string(part->Children(i).Relationship.Target);
        return std::u16string();
    };
    std::vector<TUserShapeRead> shapes;
    if (!ParseChartUserShapes(*part->Data, strict, targetOf, shapes)) return;
    auto list = std::make_unique<TChartShapePropsList>();
    constexpr double ChartUnits = 4000;
    auto units = [](double fraction) { return static_cast<std::int32_t>(std::lround(fraction * ChartUnits)); };
    for (TUserShapeRead& shape : shapes) {
        for (const auto& k : shape.Kept) {
            k->HyperlinkClick.Target = targetOf(k->HyperlinkClickId);
            k->HyperlinkHover.Target = targetOf(k->HyperlinkHoverId);
        }
        TChartShapeProps& props = shape.Props;
        // An absolute-size shape covers its extent; the chart's size is not known here, so its far corner in
        // the chart's coordinates is where a shape of the same extent from the same corner ends on a chart of
        // the default frame (5 by 3 inches).
        double toX = props.ToX, toY = props.ToY;
        if (props.IsAbsolute) {
            toX = std::min(1.0, props.FromX + static_cast<double>(props.ExtentX) / 4572000.0);
            toY = std::min(1.0, props.FromY + static_cast<double>(props.ExtentY) / 2743200.0);
        }
        shape.Properties->SetAnchor(TClientAnchor::CreateFull(true, TDvrAnchorType::MoveAndResize, units(props.FromY),
                                                              0, units(props.FromX), 0, units(toY), 0, units(toX), 0));
        TEscherContainerRecord* container =
            AddObjectFromProperties(holder, context.Globals, *shape.Properties, nullptr, nullptr);
        if (!container) continue;
        std::size_t next = 0;
        ApplyXlsxShapeKept(*container, shape.Kept, next, context.DrawingWorkbook);
        LinkXlsxShapeFormulas(*container, shape.Kept, context.Formulas, context.SheetIndex);
        props.ShapeId = shape.Kept.front()->ShapeId;
        props.OffX = shape.Properties->Offset.X;
        props.OffY = shape.Properties->Offset.Y;
        props.ExtCx = shape.Properties->Extent.X;
        props.ExtCy = shape.Properties->Extent.Y;
        kept.Shapes.insert(kept.Shapes.end(), shape.Kept.begin(), shape.Kept.end());
        list->push_back(props);
    }
    space.UserShapes = std::move(list);
}

// The chart a graphic frame links, read from its part's bytes: a chart of the sheet's drawing,
// not a sheet of the workbook.
std::shared_ptr<TDvrChart> ReadLinkedChart(TOpenXmlReader& reader, const TPartsAndRelationships& tree,
                                           TChartContext& context) {
    TXlsxChartReadOptions options;
    options.Strict = reader.IsStrict();
    options.Formulas = context.Formulas;
    options.SheetIndex = context.SheetIndex;
    options.Recovering = context.Recovering;
    static const std::vector<std::uint8_t> none;
    auto chart = std::make_shared<TDvrChart>(&context.Globals, false, false, NewSheetGuid(), false);
    std::unique_ptr<TXlsxChartSpace> space = ReadXlsxChartPart(tree.Data ? *tree.Data : none, options);
    if (!space->UserShapesId.empty()) {
        auto kept = std::make_shared<TXlsxKeptDrawing>();
        ReadChartUserShapes(tree, reader.IsStrict(), *space, *chart, *kept, context);
        if (!kept->Shapes.empty()) chart->XlsxKeptDrawing = std::move(kept);
    }
    chart->ChartDef().SetChartSpace(std::move(space));
    return chart;
}

bool IsChartRelationship(std::u16string_view type) {
    return type == GetOpenXmlNamespaces(false).ChartRel || type == GetOpenXmlNamespaces(true).ChartRel;
}

// An anchor holding one hidden shape that names a shape of the legacy drawing (an OLE object's or a control's):
// the number it names, with the shape's name, whether its transform was all zeros (as Excel writes it, the
// anchor placing it) and whether it gave neither fill nor line; -1 for any other anchor.
std::int64_t LegacyShapeOf(const std::u16string& xml, bool strict, std::u16string& name, bool& zeroTransform,
                           bool& noFillOrLine, std::shared_ptr<const TXlsxTextBody>& textBody) {
    textBody.reset();
    zeroTransform = false;
    noFillOrLine = true;
    if (xml.find(LegacyShapeExtensionUri) == std::u16string::npos) return -1;
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader r(stream, strict);
    if (!r.NextTag()) return -1;
    std::int64_t spid = -1;
    auto into = [&](std::u16string_view element, const auto& then) {
        r.ForEachChild([&] {
            if (r.GetLocalName() == element)
                then();
            else
                r.SkipTag();
        });
    };
    // Each of off and ext read with both its values 0; a value that does not read counts as not 0.
    std::int32_t zeros = 0;
    auto zero = [&](std::u16string_view x, std::u16string_view y) {
        try {
            if (ParseUniversalMeasure(r.GetAttribute(x)) == 0 && ParseUniversalMeasure(r.GetAttribute(y)) == 0) ++zeros;
        } catch (const Exception&) {
        }
        r.SkipTag();
    };
    into(u"sp", [&] {
        r.ForEachChild([&] {
            const std::u16string& local = r.GetLocalName();
            if (local == u"nvSpPr") {
                into(u"cNvPr", [&] {
                    if (!r.GetAttributeBool(u"hidden", false)) {
                        r.SkipTag();
                        return;
                    }
                    name = r.GetAttribute(u"name");
                    into(u"extLst", [&] { ReadXlsxNonVisualExtension(r, &spid); });
                });
            } else if (local == u"spPr") {
                r.ForEachChild([&] {
                    const std::u16string& element = r.GetLocalName();
                    if (element != u"xfrm") {
                        if (element == u"ln" || IsDrawingMlFill(element)) noFillOrLine = false;
                        r.SkipTag();
                        return;
                    }
                    r.ForEachChild([&] {
                        const std::u16string& part = r.GetLocalName();
                        if (part == u"off")
                            zero(u"x", u"y");
                        else if (part == u"ext")
                            zero(u"cx", u"cy");
                        else
                            r.SkipTag();
                    });
                });
            } else if (local == u"txBody") {
                // The caption is kept for writing back; one that does not read leaves the shape without it.
                const std::string text = ToUtf8(r.ReadOuterXml());
                TMemoryStream bodyStream(std::vector<std::uint8_t>(text.begin(), text.end()));
                TOpenXmlReader bodyReader(bodyStream, strict);
                auto body = std::make_shared<TXlsxTextBody>();
                try {
                    if (bodyReader.NextTag()) {
                        ReadXlsxTextBody(bodyReader, *body);
                        textBody = std::move(body);
                    }
                } catch (const Exception& e) {
                    TraceDropped(u"caption of a hidden control shape", u"", e);
                }
            } else {
                r.SkipTag();
            }
        });
    });
    zeroTransform = zeros == 2;
    return spid;
}

void KeepAnchor(TOpenXmlReader& reader, const TSheet& sheet, const std::u16string& drawingPart, std::u16string xml,
                const std::vector<std::u16string>& ids, TXlsxKeptDrawing& kept, TChartContext& charts) {
    TXlsxKeptAnchor k;
    k.Xml = std::move(xml);
    k.Place = ReadKeptAnchorPlace(k.Xml);
    k.Position = ModelObjectCount(sheet);
    // An object naming a part that is not there would be written back broken: it is left out.
    if (!KeepLinkedParts(reader, drawingPart, ids, k.Links, &charts)) return;
    for (const TXlsxKeptLink& link : k.Links)
        if (link.Chart) charts.Charts.push_back(link.Chart);
    kept.Anchors.push_back(std::move(k));
}

} // namespace

std::int64_t XlsxColumnWidthEmu(const TSheet& sheet, std::int32_t col, bool hiddenIsZero) {
    const std::int64_t width = sheet.GetColWidth(col, hiddenIsZero);
    return (width * DigitPixels + 128) / 256 * DrawingReaderEmuPerPixel;
}

std::int64_t XlsxRowHeightEmu(const TSheet& sheet, std::int32_t row, bool hiddenIsZero) {
    return static_cast<std::int64_t>(sheet.GetRowHeight(row, hiddenIsZero)) * 635;
}

TXlsxSheetStarts::TXlsxSheetStarts(const TSheet& sheet)
    : Columns([&sheet](std::int32_t col) { return XlsxColumnWidthEmu(sheet, col); }, LastColumn),
      Rows([&sheet](std::int32_t row) { return XlsxRowHeightEmu(sheet, row); }, LastRow), FSheet(sheet) {}

void ReadXlsxSheetDrawing(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                          const std::u16string& relationshipId, IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                          bool recovering, bool raiseOnInvalidHyperlink, const TXlsxStandInIds* standIns,
                          IDrawingWorkbook* drawingWorkbook) {
    if (relationshipId.empty() || !reader.Package()) return;
    std::set<std::int64_t> allStandIns;
    if (standIns) {
        allStandIns = standIns->Controls;
        allStandIns.insert(standIns->Objects.begin(), standIns->Objects.end());
    }
    // A drawing element whose id the sheet part does not define shows nothing.
    const auto sheetRelationships = reader.Package()->GetPartRelationships(reader.CurrentPartName());
    if (!sheetRelationships || !sheetRelationships->Find(relationshipId)) return;
    if (!reader.OpenChildPartIfPresent(relationshipId, reader.Namespaces->SpreadsheetDrawingNs)) return;
    auto kept = std::make_shared<TXlsxKeptDrawing>();
    if (const TXlsxKeptDrawing* before = XlsxKeptDrawingOf(sheet)) *kept = *before;
    TChartContext charts{globals, formulas, sheetIndex, recovering, {}, drawingWorkbook};
    TXlsxSheetStarts starts(sheet);
    const std::size_t firstShape = kept->Shapes.size();
    try {
        const std::u16string drawingPart = reader.CurrentPartName();
        const auto drawingRelationships = reader.Package()->GetPartRelationships(drawingPart);
        // A hyperlink's target is its relationship's target as written: an address, or "#" and a place in the
        // workbook; a hyperlink whose relationship is missing has none.
        const TTargetOf targetOf = [&](const std::u16string& id) {
            const auto r = drawingRelationships && !id.empty() ? drawingRelationships->Find(id) : std::nullopt;
            return r ? std::u16string(r->Target) : std::u16string();
        };
        TConvertedImages converted;
        // The pictures of groups take their images as the sheet's own pictures do; those of one image
        // part share one blip (a part may be shown by many pictures).
        std::map<const std::vector<std::uint8_t>*,
                 std::pair<std::shared_ptr<const std::vector<std::uint8_t>>, TBlipRef>>
            blips;
        const TXlsxImageOf imageOf = [&](const std::u16string& id) -> TBlipRef {
            std::shared_ptr<const std::vector<std::uint8_t>> bytes;
            TXlsImgType type = TXlsImgType::Unknown;
            if (!ReadSharedImage(reader, drawingPart, id, bytes, type, converted)) return nullptr;
            auto& [kept, blip] = blips[bytes.get()];
            if (!blip) {
                kept = bytes;
                blip = CreateBlip(TBlipCompression::None, u"", u"", *bytes);
            }
            return blip;
        };
        reader.ForEachRootElement([&] {
            if (reader.GetLocalName() != u"wsDr") {
                reader.SkipTag();
                return;
            }
            reader.PushFileFormat(TExcelFileFormat::v2013);
            // A drawing's objects are bounded by its package's size: repeated anchors compress to a few
            // bytes each, and each becomes kilobytes of model. Past 10,000, each object needs 128 bytes
            // of the package, and no sheet holds more than an xls's 65,535 object ids.
            const std::uint64_t maxAnchors = std::min<std::uint64_t>(
                65535, std::max<std::uint64_t>(
                           10000, static_cast<std::uint64_t>(reader.Package()->Zip().ArchiveSize()) / 128));
            std::uint64_t anchors = 0;
            reader.ForEachChild([&] {
                const std::u16string& local = reader.GetLocalName();
                if (local != u"twoCellAnchor" && local != u"oneCellAnchor" && local != u"absoluteAnchor") {
                    reader.SkipTag();
                    return;
                }
                if (++anchors > maxAnchors) {
                    if (anchors == maxAnchors + 1 && TraceEnabled())
                        TraceError(std::make_unique<TRecoveryDroppedItem>(
                            u"More drawing objects than the file's size allows: the rest are left out.",
                            u"drawing object", drawingPart));
                    reader.SkipTag();
                    return;
                }
                std::u16string xml = reader.ReadOuterXml();
                std::vector<std::u16string> branchIds;
                if (xml.find(u"AlternateContent") != std::u16string::npos && ScanKeptXml(xml, branchIds)) {
                    KeepAnchor(reader, sheet, drawingPart, std::move(xml), branchIds, *kept, charts);
                    return;
                }
                TParsedAnchor a = ParseAnchor(xml, reader.IsStrict());
                if (a.Objects == 0) return;
                // A two-cell anchor whose end has no row: the object is placed by its start and its own size, as
                // an anchor without an end is.
                if (a.Kind == 2 && a.HasFrom && a.From.Row >= 0 && (!a.HasTo || a.To.Row < 0)) {
                    std::tie(a.Cx, a.Cy) = ObjectExtent(xml);
                    if (a.Cx > 0 && a.Cy > 0) {
                        a.Kind = 1;
                        a.Type = TDvrAnchorType::MoveAndDontResize;
                    }
                }
                // A stand-in of an OLE object or control goes with its object, which the sheet part and the legacy
                // drawing hold.
                if (a.IsShape && a.Objects == 1) {
                    TXlsxLegacyMember legacy;
                    legacy.Spid = LegacyShapeOf(xml, reader.IsStrict(), legacy.Name, legacy.ZeroTransform,
                                                legacy.NoFillOrLine, legacy.Body);
                    if (legacy.Spid >= 0) {
                        legacy.Position = ModelObjectCount(sheet);
                        kept->LegacyShapes.push_back(std::move(legacy));
                        return;
                    }
                }
                if (standIns && standIns->NoteBoxes && a.IsShape && a.Objects == 1 && !standIns->Notes.empty()) {
                    TClientAnchor place;
                    auto box = ReadXlsxDrawingNoteBox(xml, reader.IsStrict(), standIns->Notes);
                    if (box && ModelAnchor(starts, a, place)) {
                        box->second.Anchor = XlsxModelAnchorToVml(sheet, place);
                        box->second.AnchorKind = XlsxVmlAnchorKind(place.AnchorType);
                        standIns->NoteBoxes->insert(std::move(*box));
                        return;
                    }
                }
                if (standIns && a.Objects == 1 && (a.IsShape || a.IsPicture) && standIns->Objects.count(a.ShapeId)) {
                    TXlsxLegacyMember legacy;
                    legacy.Spid = a.ShapeId;
                    legacy.Name = a.Name;
                    legacy.Position = ModelObjectCount(sheet);
                    kept->LegacyShapes.push_back(std::move(legacy));
                    return;
                }
                if (a.HyperlinkWithoutId && raiseOnInvalidHyperlink) Raise(TEngineError::InvalidHyperlink);
                TClientAnchor anchor;
                std::shared_ptr<const std::vector<std::uint8_t>> bytes;
                TXlsImgType type = TXlsImgType::Unknown;
                std::uint64_t convertPixels = 0;
                if (a.IsPicture && a.Objects == 1 && !a.Linked && ModelAnchor(starts, a, anchor) &&
                    ReadSharedImage(reader, drawingPart, a.EmbedId, bytes, type, converted, &convertPixels)) {
                    const std::unique_ptr<TParsedTokenList> cameraRange =
                        a.IsCamera ? CameraRangeTokens(a.CellRange, formulas, sheetIndex) : nullptr;
                    AddPicture(reader, drawingPart, sheet, starts, globals, a, anchor, bytes, type, *kept, targetOf,
                               cameraRange.get(), convertPixels, formulas, sheetIndex);
                } else if (a.IsShape && a.Objects == 1 && a.RelationshipIds.empty() && ModelAnchor(starts, a, anchor) &&
                           AddShape(xml, reader.IsStrict(), sheet, starts, globals, a, anchor, *kept, targetOf, imageOf,
                                    standIns ? &allStandIns : nullptr, drawingWorkbook, formulas, sheetIndex)) {
                } else {
                    std::vector<std::u16string> ids = a.RelationshipIds;
                    for (const auto* list : {&a.HyperlinkIds, &a.PictureIds})
                        for (const std::u16string& id : *list)
                            if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
                    const std::size_t keptBefore = kept->Anchors.size();
                    KeepAnchor(reader, sheet, drawingPart, std::move(xml), ids, *kept, charts);
                    if (kept->Anchors.size() > keptBefore && a.Objects == 1 && !a.FrameXml.empty() &&
                        TXlsxKeptDrawing::ChartOf(kept->Anchors.back()) && !dynamic_cast<TDvrChart*>(&sheet) &&
                        ModelAnchor(starts, a, anchor))
                        AddChartFrameObject(reader.IsStrict(), sheet, starts, globals, a, anchor, *kept);
                }
            });
            reader.PopFileFormat();
        });
    } catch (...) {
        reader.PopState();
        throw;
    }
    reader.PopState();
    ConnectShapes(sheet, kept->Shapes, firstShape);
    // A chart sheet's frame shows the sheet's own chart: the chart read is handed to the sheet.
    if (auto* chartSheet = dynamic_cast<TDvrChart*>(&sheet); chartSheet && !chartSheet->ChartDef().HasChartSpace())
        for (TXlsxKeptAnchor& anchor : kept->Anchors)
            if (TDvrChart* chart = TXlsxKeptDrawing::ChartOf(anchor)) {
                TXlsxKeptLink& link = *std::find_if(anchor.Links.begin(), anchor.Links.end(),
                                                    [&](const TXlsxKeptLink& l) { return l.Chart.get() == chart; });
                std::unique_ptr<TXlsxChartSpace> space = chart->ChartDef().TakeChartSpace();
                // The shapes drawn on the chart stay in the drawing of the chart read, not the sheet's.
                if (space && space->UserShapes) space->UserShapesSheet = link.Chart;
                chartSheet->ChartDef().SetChartSpace(std::move(space));
                std::erase(charts.Charts, link.Chart);
                link.Chart.reset();
                link.SheetChart = true;
                break;
            }
    if (!kept->Empty()) sheet.XlsxKeptDrawing = std::move(kept);
    for (const std::shared_ptr<TDvrChart>& chart : charts.Charts)
        sheet.XlsxCharts.push_back(std::shared_ptr<ISheetChart>(chart, &chart->ChartDef()));
}

} // namespace sorvelin::engine
