/*
 * Moves the pictures of a sheet's headers and footers between a VML drawing part and the sheet's
 * header image drawing. Reading walks the part in order, remembering the aspect lock of each
 * numbered shape type, and turns a shape whose id names a section into a header image with its
 * size, crop and colour settings. Writing goes the other way: it finds the picture each section
 * shows, links the image data to a new part name, then writes the shapes and ties the part to the
 * sheet. Both directions share the section naming, the red and blue swap, and the 1/65536
 * fixed-point form of the settings.
 */
#include "engine/xlsx/XlsxVmlHeaderFooter.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/HeaderAndFooter.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxMediaTypes.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

bool VmlHeaderFooterIsVml(const TOpenXmlReader& reader, std::u16string_view local) {
    return reader.GetLocalName() == local && reader.GetNamespaceUri() == VmlNs;
}

bool IsOffice(const TOpenXmlReader& reader, std::u16string_view local) {
    return reader.GetLocalName() == local && reader.GetNamespaceUri() == VmlOfficeNs;
}

bool ParseInvariantDouble(std::u16string_view text, double& value) {
    // Invariant settings keep the parse independent of the user's locale. Infinities and NaN are
    // refused, so callers scale only finite numbers.
    static const TFormatSettings invariant = TFormatSettings::Invariant();
    return TryStrToFloat(text, value, invariant) && std::isfinite(value);
}

std::int64_t ClampToInt64(double value) {
    // The limits lie just inside the 64-bit range (about 9.223e18), so the rounding below cannot
    // overflow. The negated comparisons also send NaN to the minimum instead of letting it
    // through.
    if (!(value > -9.2e18)) return std::numeric_limits<std::int64_t>::min();
    if (!(value < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(value));
}

// Calls the action with each declaration's trimmed name and value.
template <class F> void ForEachStyleDeclaration(std::u16string_view style, F&& action) {
    while (!style.empty()) {
        const std::size_t end = style.find(u';');
        const std::u16string_view declaration = style.substr(0, end);
        style = end == std::u16string_view::npos ? std::u16string_view() : style.substr(end + 1);
        const std::size_t colon = declaration.find(u':');
        // Skips empty pieces such as the one between ";;", and pieces with nothing before or after
        // the colon. Only the first colon splits, so a value may hold further colons.
        if (colon == std::u16string_view::npos || colon == 0 || colon + 1 == declaration.size()) continue;
        action(TrimText(declaration.substr(0, colon)), TrimText(declaration.substr(colon + 1)));
    }
}

// Office Art colours are stored red first; VML colour texts are RGB.
std::int64_t SwapRedBlue(std::uint32_t color) {
    // Swapping twice gives the colour back, so reading and writing both use this: 0x112233 becomes
    // 0x332211 and the reverse. Bits above the low 24 are dropped.
    return static_cast<std::int64_t>(((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
}

// The shape-type number of "#_x0000_t75" (the escape decoded or not); -1 for other text.
std::int32_t ShapeTypeNumber(std::u16string_view type) {
    // The length 3 is given because the text holds a U+0000, at which a view built from the bare
    // literal would end.
    for (std::u16string_view prefix : {std::u16string_view(u"#\u0000t", 3), std::u16string_view(u"#_x0000_t")})
        if (type.size() > prefix.size() && type.substr(0, prefix.size()) == prefix) {
            std::int32_t number = 0;
            if (TryStrToIntInv(type.substr(prefix.size()), number)) return number;
        }
    return -1;
}

// Empty bytes or an unknown kind mean there is no usable picture; the shape is then dropped.
struct TPicture {
    std::vector<std::uint8_t> Bytes;
    TXlsImgType Kind = TXlsImgType::Unknown;
};

// Fills the settings from the attributes of the current image element and returns the linked
// bytes. The attributes must be read before the closing SkipTag, which moves the reader past the
// element.
TPicture ReadImageData(TOpenXmlReader& reader, THeaderOrFooterImageProperties& properties) {
    TPicture picture;
    const std::u16string id = reader.GetAttributeNs(u"relid", VmlOfficeNs);
    if (!id.empty()) {
        std::u16string target;
        try {
            target = reader.GetRelationshipTarget(id);
        } catch (const std::exception& e) {
            // A relationship that cannot be resolved costs only this picture: the failure is
            // traced, the bytes stay empty and the rest of the part is still read.
            TraceDropped(u"header or footer picture", reader.CurrentPartName(), e);
            target.clear();
        }
        if (!target.empty() && target != u"NULL") {
            std::u16string contentType;
            reader.ReadPartBytes(ResolveRelativePartName(reader.CurrentPartName(), target), contentType, picture.Bytes);
            if (!picture.Bytes.empty()) picture.Kind = ImageTypeOf(picture.Bytes, contentType);
        }
    }
    properties.FileName = reader.GetAttributeNs(u"title", VmlOfficeNs);
    properties.SetCropArea(TCropArea::Create(
        ParseVmlFixed(reader.GetAttribute(u"croptop"), 0), ParseVmlFixed(reader.GetAttribute(u"cropbottom"), 0),
        ParseVmlFixed(reader.GetAttribute(u"cropleft"), 0), ParseVmlFixed(reader.GetAttribute(u"cropright"), 0)));
    properties.Brightness = ParseVmlFixed(reader.GetAttribute(u"blacklevel"), 0);
    // 65536 is 1.0 in this fixed-point form, so a missing gain leaves the contrast unchanged,
    // while the other settings are neutral at 0.
    properties.Contrast = ParseVmlFixed(reader.GetAttribute(u"gain"), 65536);
    properties.Gamma = ParseVmlFixed(reader.GetAttribute(u"gamma"), 0);
    properties.Grayscale = ParseVmlBool(reader.GetAttribute(u"grayscale"));
    properties.BiLevel = ParseVmlBool(reader.GetAttribute(u"bilevel"));
    if (const auto color = ParseVmlColor(reader.GetAttribute(u"chromakey")))
        properties.TransparentColor = SwapRedBlue(*color);
    reader.SkipTag();
    return picture;
}

// Reads one shape and adds its picture to the sheet. Every path has to consume the whole element,
// because the caller goes on with the next sibling.
void VmlHeaderFooterReadShape(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                              const std::map<std::int32_t, bool>& aspectLocks) {
    std::int32_t section = 0, pageKind = 0;
    if (!ParseHeaderFooterShapeId(reader.GetAttribute(u"id"), section, pageKind)) {
        reader.SkipTag();
        return;
    }
    THeaderOrFooterImageProperties properties;
    // The lock starts from the shape type, which counts only if it was declared earlier in the
    // part; an unknown type gives no lock. A lock element inside the shape can override this
    // below.
    const auto type = aspectLocks.find(ShapeTypeNumber(reader.GetAttribute(u"type")));
    properties.LockAspectRatio = type != aspectLocks.end() && type->second;
    // Sizes are in pixels at 96 per inch and stay 0 when the style does not give them. If a name
    // is repeated, the last declaration wins.
    std::int64_t width = 0, height = 0;
    ForEachStyleDeclaration(reader.GetAttribute(u"style"), [&](std::u16string_view name, std::u16string_view value) {
        if (name == u"width") width = ParseVmlLength(value);
        if (name == u"height") height = ParseVmlLength(value);
    });
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(width, height));
    // Looked up by pointer to tell a missing attribute from a false one: when missing, the default
    // of the properties stays.
    if (const std::u16string* prefer = reader.Xml()->FindAttributeNs(u"preferrelative", VmlOfficeNs))
        properties.PreferRelativeResize = ParseVmlBool(*prefer);
    TPicture picture;
    reader.ForEachChild([&] {
        if (IsOffice(reader, u"lock")) {
            if (const std::u16string* lock = reader.FindAttribute(u"aspectratio"))
                properties.LockAspectRatio = ParseVmlBool(*lock);
            reader.SkipTag();
        } else if (VmlHeaderFooterIsVml(reader, u"imagedata")) {
            picture = ReadImageData(reader, properties);
        } else {
            reader.SkipTag();
        }
    });
    // This test must come before the deletion below, so that a shape without a usable picture does
    // not remove a good one read earlier for the same section.
    if (picture.Bytes.empty() || picture.Kind == TXlsImgType::Unknown) return;
    const std::u16string name = HeaderImageName(section, pageKind);
    // A later shape of the same section takes its place.
    if (const std::int32_t old = HeaderImageIndex(sheet, section, pageKind); old >= 0)
        static_cast<TDrawing*>(sheet.HeaderImages())->DeleteObject(old);
    AddHeaderImageShape(sheet, globals, std::move(picture.Bytes), static_cast<std::int32_t>(picture.Kind), properties,
                        name);
}

std::u16string VmlHeaderFooterNum(std::int64_t value) {
    return Int64ToStrInv(value);
}

// Turns a stored colour, red in the low byte, into VML text: 0x332211 gives "#112233". The loop
// takes the six hex digits from the highest down.
std::u16string VmlHeaderFooterHexColor(std::int64_t stored) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    const auto rgb = static_cast<std::uint32_t>(SwapRedBlue(static_cast<std::uint32_t>(stored)));
    std::u16string text = u"#";
    for (std::int32_t shift = 20; shift >= 0; shift -= 4)
        text += digits[(rgb >> shift) & 0xF];
    return text;
}

void WriteVmlHeaderFooterFixed(TXmlWriter& xml, std::u16string_view name, std::int32_t value,
                               std::int32_t defaultValue) {
    // The "f" suffix marks a raw count of 1/65536, so ParseVmlFixed reads "32768f" back as exactly
    // 32768 with no rounding. A default value is left out, since reading a missing attribute gives
    // the same number.
    if (value != defaultValue) xml.WriteAttributeString(name, VmlHeaderFooterNum(value) + u"f");
}

// The picture a section shows, when it has bytes of a known kind: of the pictures named after the section (in
// any case), the last; its name as a shape id, and its bytes and kind when asked. A drawing made elsewhere may
// name a section twice, and a part that named it twice would leave readers to choose.
using TSectionPictures = std::array<std::int32_t, 18>;

// The index of each section's picture (by section and page kind), -1 for none.
TSectionPictures SectionPictures(const TSheet& sheet) {
    TSectionPictures result{};
    // The slot is pageKind * 6 + section, which IsWrittenPicture relies on too. Slot 8, for
    // instance, is section 2 of page kind 1, the id "RHFIRST".
    for (std::int32_t i = 0; i < 18; ++i)
        result[i] = HeaderImageIndex(sheet, i % 6, i / 6);
    return result;
}

// Accepts an object only if its index is the one recorded for its section, so other pictures with
// the same section name are passed over. If the recorded one has no usable bytes, the section gets
// no picture at all. The outputs may be filled even when the result is false, so check the result
// first.
bool IsWrittenPicture(const TSectionPictures& sections, const TDrawing& drawing, std::int32_t index,
                      std::u16string* name, std::vector<std::uint8_t>* bytes, TXlsImgType* kind = nullptr) {
    std::int32_t section = 0, pageKind = 0;
    if (!ParseHeaderFooterShapeId(ToUpperInv(drawing.GetObjectName(index, u"")), section, pageKind) ||
        sections[pageKind * 6 + section] != index)
        return false;
    if (name) *name = HeaderImageName(section, pageKind);
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t>& data = bytes ? *bytes : own;
    const TXlsImgType found = drawing.GetImage(index, u"", data);
    if (kind) *kind = found;
    return !data.empty() && found != TXlsImgType::Unknown;
}

// Null when the sheet has no header images, when they are not a TDrawing, or when the drawing has
// no container yet. The sheet keeps ownership.
const TDrawing* HeaderDrawing(const TSheet& sheet) {
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.HeaderImages());
    return drawing && drawing->DgContainer() ? drawing : nullptr;
}

} // namespace

// Gives a length in pixels at 96 per inch: "72pt" is 72 * 96 / 72 = 96, and "2.54cm" is 96 as
// well. Text without one of these lower-case units, such as "auto" or a bare number, gives 0.
std::int64_t ParseVmlLength(std::u16string_view text) {
    text = TrimText(text);
    if (text.size() < 3) return 0;
    const std::u16string_view unit = text.substr(text.size() - 2);
    double factor = 0;
    if (unit == u"cm") factor = 96 / 2.54;
    if (unit == u"in") factor = 96;
    if (unit == u"mm") factor = 96 / 25.4;
    if (unit == u"pc") factor = 12.0 * 96 / 72;
    if (unit == u"pt") factor = 96.0 / 72;
    if (unit == u"px") factor = 1;
    double value = 0;
    if (factor == 0 || !ParseInvariantDouble(TrimText(text.substr(0, text.size() - 2)), value)) return 0;
    return ClampToInt64(value * factor);
}

// Reads either form of a fixed-point value: "32768f" is taken as it is, and "0.5" is scaled by
// 65536 to the same 32768. Empty or unreadable text gives the default.
std::int32_t ParseVmlFixed(std::u16string_view text, std::int32_t defaultValue) {
    text = TrimText(text);
    if (text.empty()) return defaultValue;
    if (text.back() == u'f') {
        std::int32_t value = 0;
        return TryStrToIntInv(text.substr(0, text.size() - 1), value) ? value : defaultValue;
    }
    double value = 0;
    if (!ParseInvariantDouble(text, value)) return defaultValue;
    const double scaled = std::nearbyint(value * 65536);
    // The range is checked while the value is still a double, because casting one that does not
    // fit in 32 bits is undefined. Too large or too small values stop at the limits.
    if (scaled <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (scaled >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(scaled);
}

// Splits an id into a section from 0 to 5 and a page kind: "LH" gives 0 and 0, "CFEVEN" gives 4
// and 2. Matching is case-sensitive, so IsWrittenPicture upper-cases object names first. After a
// false result the outputs must not be used: they may be -1 or, for an id under two characters,
// untouched.
bool ParseHeaderFooterShapeId(std::u16string_view id, std::int32_t& section, std::int32_t& pageKind) {
    if (id.size() < 2) return false;
    static constexpr std::u16string_view codes[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
    section = -1;
    for (std::int32_t i = 0; i < 6; ++i)
        if (id.substr(0, 2) == codes[i]) section = i;
    const std::u16string_view rest = id.substr(2);
    pageKind = rest.empty() ? 0 : rest == u"FIRST" ? 1 : rest == u"EVEN" ? 2 : -1;
    return section >= 0 && pageKind >= 0;
}

// Each callback must leave its element fully consumed, by SkipTag or by reading its children, for
// the walk to stay in step.
void ReadXlsxHeaderFooterVml(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"xml") {
            reader.SkipTag();
            return;
        }
        // Shape types by number: whether their shapes lock the aspect ratio.
        std::map<std::int32_t, bool> aspectLocks;
        reader.ForEachChild([&] {
            if (VmlHeaderFooterIsVml(reader, u"shapetype")) {
                std::int32_t spt = 0;
                // Shapes look their type up by number, so a type without a readable one is of no
                // use and is skipped.
                if (!TryStrToIntInv(reader.GetAttributeNs(u"spt", VmlOfficeNs), spt)) {
                    reader.SkipTag();
                    return;
                }
                bool lock = false;
                reader.ForEachChild([&] {
                    if (IsOffice(reader, u"lock")) lock = ParseVmlBool(reader.GetAttribute(u"aspectratio"));
                    reader.SkipTag();
                });
                // A type without a lock element is stored as unlocked, and a repeated number
                // replaces the earlier entry.
                aspectLocks[spt] = lock;
            } else if (VmlHeaderFooterIsVml(reader, u"shape")) {
                VmlHeaderFooterReadShape(reader, sheet, globals, aspectLocks);
            } else {
                reader.SkipTag();
            }
        });
    });
}

// Applies the same tests as WriteXlsxHeaderFooterVml, so it is true just when that function has at
// least one shape to write.
bool XlsxSheetHasHeaderFooterPictures(const TSheet& sheet) {
    const TDrawing* drawing = HeaderDrawing(sheet);
    if (!drawing) return false;
    const TSectionPictures sections = SectionPictures(sheet);
    for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i)
        if (IsWrittenPicture(sections, *drawing, i, nullptr, nullptr)) return true;
    return false;
}

// Writes nothing to the sheet's relationships when no section has a usable picture. Otherwise the
// relationship id comes from the number the caller passes in.
void WriteXlsxHeaderFooterVml(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                              std::int32_t number, TXlsxDrawingWriter& media) {
    const TDrawing* drawing = HeaderDrawing(sheet);
    if (!drawing) return;
    std::u16string vmlName;
    // The name is settled first because the image relationships made in the loop below belong to
    // this part. The first free number is taken.
    for (std::int32_t n = 1;; ++n) {
        vmlName = u"/xl/drawings/vmlDrawing" + VmlHeaderFooterNum(n) + u".vml";
        if (!writer.IsPartNameUsed(vmlName)) break;
    }
    std::set<std::int64_t> clusters;
    // Each picture's shape: its section's name, shape id, size, settings and relationship.
    struct TShape {
        std::u16string Name;
        std::int64_t Id;
        THeaderOrFooterAnchor Size;
        std::shared_ptr<TImageProperties> Picture;
        std::u16string RelId;
    };
    std::vector<TShape> shapes;
    const TSectionPictures sections = SectionPictures(sheet);
    for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i) {
        std::vector<std::uint8_t> bytes;
        TXlsImgType kind = TXlsImgType::Unknown;
        std::u16string name;
        if (!IsWrittenPicture(sections, *drawing, i, &name, &bytes, &kind)) continue;
        std::u16string relId = media.LinkPictureImage(vmlName, *drawing, i);
        // A picture whose store entry cannot be written as it is gets a media part of its own.
        if (relId.empty()) relId = media.WriteImageRelationship(vmlName, static_cast<std::int32_t>(kind), -1, bytes);
        const std::int64_t shapeId = drawing->GetObjectShapeId(i, u"");
        // Shape ids are grouped in clusters of 1024. The set sorts them and drops repeats, so ids
        // 1025, 1026 and 3073 give the map "1,3".
        if (shapeId > 0) clusters.insert(shapeId / 1024);
        shapes.push_back(
            {std::move(name), shapeId, drawing->GetHeaderImageSize(i), drawing->GetImageProperties(i), relId});
    }
    if (shapes.empty()) return;
    std::u16string idMap;
    for (std::int64_t cluster : clusters)
        idMap += (idMap.empty() ? u"" : u",") + VmlHeaderFooterNum(cluster);
    // With no positive shape id there is no cluster to name, so the layout falls back to cluster
    // 1.
    if (idMap.empty()) idMap = u"1";
    const std::vector<std::uint8_t> text = WriteXmlToBytes([&](TXmlWriter& xml) {
        WriteXlsxVmlPartStart(xml, idMap);
        WriteXlsxVmlPictureShapeType(xml);
        std::int32_t z = 0;
        for (const TShape& shape : shapes) {
            const TImageProperties& picture = *shape.Picture;
            xml.WriteStartElement(u"v:shape");
            xml.WriteAttributeString(u"id", shape.Name);
            // The id attribute is taken by the section name, which is what the reader looks for,
            // so the numeric shape id goes here. A shape without a positive id gets none.
            if (shape.Id > 0) xml.WriteAttributeRaw(u"o:spid", u"_x0000_s" + VmlHeaderFooterNum(shape.Id));
            xml.WriteAttributeRaw(u"type", u"#_x0000_t75");
            // Pixels become points, the reverse of ParseVmlLength: a width of 96 is written as
            // 72pt and read back as 96. The z-index counts up from 1 in drawing order.
            xml.WriteAttributeString(u"style", u"position:absolute;margin-left:0;margin-top:0;width:" +
                                                   DoubleToStrInv(static_cast<double>(shape.Size.Width) * 72 / 96) +
                                                   u"pt;height:" +
                                                   DoubleToStrInv(static_cast<double>(shape.Size.Height) * 72 / 96) +
                                                   u"pt;z-index:" + VmlHeaderFooterNum(++z));
            if (!picture.PreferRelativeResize) xml.WriteAttributeString(u"o:preferrelative", u"f");
            xml.WriteStartElement(u"v:imagedata");
            xml.WriteAttributeString(u"o:relid", shape.RelId);
            if (!picture.FileName.empty()) xml.WriteAttributeString(u"o:title", picture.FileName);
            const TCropArea& crop = picture.GetCropArea();
            WriteVmlHeaderFooterFixed(xml, u"croptop", crop.CropFromTop, 0);
            WriteVmlHeaderFooterFixed(xml, u"cropbottom", crop.CropFromBottom, 0);
            WriteVmlHeaderFooterFixed(xml, u"cropleft", crop.CropFromLeft, 0);
            WriteVmlHeaderFooterFixed(xml, u"cropright", crop.CropFromRight, 0);
            WriteVmlHeaderFooterFixed(xml, u"blacklevel", picture.Brightness, 0);
            WriteVmlHeaderFooterFixed(xml, u"gain", picture.Contrast, 65536);
            WriteVmlHeaderFooterFixed(xml, u"gamma", picture.Gamma, 0);
            // A value outside the 24-bit range is taken as no transparent colour; the check also
            // ensures that six hex digits hold the whole value.
            if (picture.TransparentColor >= 0 && picture.TransparentColor <= 0xFFFFFF)
                xml.WriteAttributeString(u"chromakey", VmlHeaderFooterHexColor(picture.TransparentColor));
            if (picture.Grayscale) xml.WriteAttributeString(u"grayscale", u"t");
            if (picture.BiLevel) xml.WriteAttributeString(u"bilevel", u"t");
            xml.WriteEndElement();
            xml.WriteStartElement(u"o:lock");
            xml.WriteAttributeString(u"v:ext", u"edit");
            xml.WriteAttributeString(u"rotation", u"t");
            // On reading, the shape's own lock wins over that of its type, so an explicit "f" is
            // enough to unlock it whatever the type says.
            if (!picture.LockAspectRatio) xml.WriteAttributeString(u"aspectratio", u"f");
            xml.WriteEndElement();
            xml.WriteEndElement();
        }
        // Ends the root that WriteXlsxVmlPartStart opened.
        xml.WriteEndElement();
    });
    writer.WriteBinaryPart(vmlName, VmlDrawingContentType, text);
    // The target is relative to the sheet's folder: "/xl/drawings/vmlDrawing3.vml" becomes
    // "../drawings/vmlDrawing3.vml".
    writer.AddRelationship(sheetPart, u"../drawings/" + vmlName.substr(vmlName.rfind(u'/') + 1),
                           writer.GetRelationshipId(number), VmlDrawingRel, TTargetMode::Internal);
}

} // namespace sorvelin::engine
