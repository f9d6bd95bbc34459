#pragma once
// DrawingML shapes (xdr:sp, xdr:cxnSp, xdr:grpSp) and their shape properties
// (transform, geometry, fill, line, effects), style references and text: read
// into the description the sheet's drawing turns into Office Art shapes, and
// written back from those shapes. What the Office Art options cannot hold
// (the geometry as read, effects, the style and text body XML) is kept per
// shape and written back while the shape is unchanged.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeFont.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/xlsx/XlsxLegacyMember.h"
#include "engine/xlsx/XlsxTextBody.h"

namespace sorvelin::engine {

class IDrawingWorkbook;
class IValueWorkbook;
class TDrawingMlWriter;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherSpContainerRecord;
class TOpenXmlReader;
class TOpenXmlWriter;

// The four theme references of a shape's style (xdr:style): an index and, when given, its colour.
struct TXlsxStyleReference {
    std::int32_t Index = 0; // for fontRef: 0 none, 1 minor, 2 major
    std::optional<TDrawingColor> Color;
};

struct TXlsxStyleReferences {
    TXlsxStyleReference Line, Fill, Effect, Font;
};

struct TXlsxShapeKept {
    std::int64_t FileId = 0;  // the id the file gave the shape
    std::int64_t ShapeId = 0; // the Office Art shape id it got
    std::int32_t ShapeType = 0;
    bool TextBox = false;
    bool LockText = true; // the sp's fLocksText
    bool HadFill = false; // the file gave a fill (in spPr or by style reference)
    bool HadLine = false;
    IShapeGeom Geometry;           // as read: a preset with its adjust values, or a custom one
    std::u16string EffectXml;      // effects, scene and 3-D settings of spPr, as read
    std::u16string BlackWhiteMode; // spPr's black-and-white mode (bwMode) as read, one the schema names
    // A fill or line holding more than the model says (extra attributes or children), as read and as the
    // model read it: the XML is written back while the shape's fill or line is still that one.
    TFillStyleRef FillRead;
    std::u16string FillXml;
    TLineStyleRef LineRead;
    std::u16string LineXml;
    // The style references as read; none when the shape had no style or one the model cannot hold.
    std::optional<TXlsxStyleReferences> Style;
    std::u16string StyleXml; // xdr:style as read, when its references could not be read exactly
    std::u16string Macro;    // the assigned macro's formula, as read
    std::u16string TextLink; // the cell the text is linked to, as read
    // The macro and the link as the model's formulas write them when read: while the formulas still write
    // so, the texts as read are written back.
    std::u16string MacroAsLoaded, TextLinkAsLoaded;
    TXlsxTextBody Body;
    std::u16string PlainText; // the text the shape's text box got from the body
    IShapeFont FontReference; // of the style: the theme font and colour of text without its own
    std::int32_t StartSite = -1, EndSite = -1;
    std::int64_t StartId = -1, EndId = -1; // connection ends, as file ids
    // The shape's hyperlinks, with the relationship ids the file named them by until their targets are found.
    TDrawingHyperlink HyperlinkClick, HyperlinkHover;
    std::u16string HyperlinkClickId, HyperlinkHoverId;
    std::u16string Title;                         // of the cNvPr
    std::u16string NvPrExtensionXml;              // the cNvPr's extension (a:ext) as read
    std::int64_t LegacySpid = -1;                 // the legacy shape the cNvPr names (a14:compatExt), as read
    std::vector<TXlsxLegacyMember> LegacyMembers; // of a group, in order
};

using TXlsxShapeKeptList = std::vector<std::shared_ptr<TXlsxShapeKept>>;

// The shapes kept as read by shape id (the first kept for each id): a writer finds each shape's own at once
// instead of going through them all.
class TXlsxKeptShapeIndex {
public:
    explicit TXlsxKeptShapeIndex(const TXlsxShapeKeptList* kept);
    const TXlsxShapeKept* Find(std::int64_t shapeId) const;
    // The first kept picture frame of the id; null when none is.
    const TXlsxShapeKept* FindPictureFrame(std::int64_t shapeId) const;

private:
    std::map<std::int64_t, const TXlsxShapeKept*> FFirst;
    std::map<std::int64_t, const TXlsxShapeKept*> FFirstPictureFrame;
};

// The image the drawing part's relationship of an id links, as a blip pictures of one image part
// share; null when it links none the model stores.
using TXlsxImageOf = std::function<std::shared_ptr<const TBlip>(const std::u16string& id)>;

// The reader stands on an anchor's sp, cxnSp or grpSp; afterwards it stands
// after it. Fills the object (anchor and client data not included) and
// appends what each shape keeps, the group before its members. Null when the
// object holds what the model cannot (a picture fill, a picture of a group
// without its image from imageOf, alternate content): the caller keeps the
// anchor as read. Hyperlinks of text runs take their targets from targetOf.
// Members of a group whose ids standIns holds are the shapes of controls or OLE objects (a package without a
// legacy drawing): the group keeps their places, as it does for hidden shapes naming legacy ones.
IObjectProperties ReadXlsxShape(TOpenXmlReader& reader, TXlsxShapeKeptList& kept, const TXlsxTargetOf& targetOf = {},
                                const TXlsxImageOf& imageOf = {}, const std::set<std::int64_t>* standIns = nullptr);

// The hyperlink element (a:hlinkClick, a:hlinkHover) the reader stands on: its settings, and the
// relationship id that names its target (empty without one); afterwards it stands after it.
void ReadXlsxHyperlink(TOpenXmlReader& reader, TDrawingHyperlink& link, std::u16string& relationshipId);
// The id of a cNvPr element; FileInvalid when it is missing or out of range.
std::int64_t ReadXlsxNonVisualId(TOpenXmlReader& reader);

// The reader stands on a cNvPr's a:extLst: the last extension (a:ext) as read, other than the legacy
// shape id's, which the writer makes itself (its number goes to legacySpid when given); empty without
// one. Afterwards it stands after the list.
std::u16string ReadXlsxNonVisualExtension(TOpenXmlReader& reader, std::int64_t* legacySpid = nullptr);
// Reads kept effect elements (effectLst, scene3d, sp3d, extLst...), which may leave the DrawingML prefix
// undeclared, inside an element that declares it: visit stands on each element in turn and leaves it read
// or skipped. Engine errors of text that is no XML pass on.
void ReadXlsxEffectElements(const std::u16string& xml, const std::function<void(TOpenXmlReader&)>& visit);
// The effects, scene and 3-D elements the model gave a shape or picture (its option record's), when they
// read as XML elements; empty otherwise.
std::u16string XlsxGivenEffects(const TEscherOPTRecord* options);
// The effect elements of a shape's or picture's spPr, led by the Office Art shadow of its options as an outer
// shadow when they hold no effect list of their own.
void WriteXlsxEffects(TDrawingMlWriter& writer, const std::u16string& effects, const TEscherOPTRecord* options,
                      IValueWorkbook* workbook);
// The extension kept by ReadXlsxNonVisualExtension in a new a:extLst; nothing when empty.
void WriteXlsxNonVisualExtension(TOpenXmlWriter& writer, const std::u16string& xml);

// What a drawing part's writer gives the shapes it writes: the relationship id for a hyperlink's
// target, the id each Office Art shape id is written as, the writer of a group's members that are no
// DrawingML shapes (a picture with its media, an OLE object or form control by its legacy shape;
// false when nothing was written), and the writer of a group's members read as legacy shapes.
struct TXlsxKeptLink;

struct TXlsxDrawingIds {
    std::function<std::u16string(const std::u16string& target)> HyperlinkId;
    std::function<bool(const TEscherSpContainerRecord& member, const TXlsxShapePlace& place)> Member;
    std::function<void(const TXlsxLegacyMember& member)> LegacyMember;
    // The id under which a part that kept XML links is written with this part.
    std::function<std::u16string(const TXlsxKeptLink& link)> KeptLinkId;
    std::map<std::int64_t, std::int64_t> ShapeIds;
    std::int64_t IdOf(std::int64_t shapeId) const {
        const auto found = ShapeIds.find(shapeId);
        return found == ShapeIds.end() ? shapeId : found->second;
    }
};

// A picture's brightness and contrast as Office Art keeps them (16.16 fixed point, contrast 1 unchanged) from the
// fractions of a blip's a:lum, and back in 100000ths.
std::int32_t XlsxPictureBrightness(double bright);
std::int32_t XlsxPictureContrast(double contrast);
std::int64_t XlsxBlipBright(std::int32_t brightness);
std::int64_t XlsxBlipContrast(std::int32_t contrast);

// a:hlinkClick and a:hlinkHover of a cNvPr; nothing for empty links or without relationship ids to give.
void WriteXlsxHyperlinks(TOpenXmlWriter& writer, const TDrawingHyperlink& click, const TDrawingHyperlink& hover,
                         const TXlsxDrawingIds* ids);

struct TShapeDefinition;

// The shape of a DrawingML package that an xls shape keeps beside its options
// (its shapeXml part: an anchor around sp, cxnSp or grpSp); null when the
// package is damaged or holds no shape read here.
std::shared_ptr<const TShapeDefinition> ReadXlsxShapeDefinition(const std::uint8_t* data, std::size_t size);

// Puts each shape's text, with its fonts over the workbook's (Tahoma 8 without one), into its text box and
// notes the shape ids the Office Art shapes got (the container tree walked as the shapes were read).
void ApplyXlsxShapeKept(TEscherContainerRecord& container, const TXlsxShapeKeptList& kept, std::size_t& next,
                        IDrawingWorkbook* workbook);

// Whether a drawing object of the sheet is a shape, connector or group written by WriteXlsxShape.
bool IsXlsxShape(const TEscherContainerRecord& object);

// Whether a shape is an ActiveX control or OLE object on a host-control shape, shown by its picture.
bool IsXlsxObjectHost(const TEscherSpContainerRecord& shape);
// Whether a shape shows an image of the blip store: a picture frame, or an object on a host-control shape
// (written as the object where its data goes with it, else as the picture).
bool IsXlsxPictureFrame(const TEscherSpContainerRecord& shape);

// The rotation of the xfrm element the reader stands on, in degrees as Office Art keeps it (turned the
// other way when exactly one flip is set), with its flips.
double ReadXlsxRotation(TOpenXmlReader& reader, bool& flipH, bool& flipV);
// The edges of the srcRect element the reader stands on, as fractions of the picture clamped to -1..1;
// an edge that is missing, unreadable or not finite is 0.
TDrawingRelativeRect ReadXlsxSourceRect(TOpenXmlReader& reader);
// The rot attribute (60000ths of a degree, 0 to less than a full turn) of an Office Art rotation.
std::int64_t XlsxFileRotation(double rotation, bool flipH, bool flipV);

// An Office Art anchor of an object turned by about 90 or 270 degrees holds the
// turned rectangle; DrawingML wants the unturned one, about the same centre.
TXlsxShapePlace TurnedBackXlsxPlace(const TEscherSpContainerRecord& shape, TXlsxShapePlace place);

// a:xfrm (the prefix in force is a) of a shape or picture: its rotation and flips, and the place.
void WriteXlsxTransform(TDrawingMlWriter& writer, const TEscherSpContainerRecord& shape, const TXlsxShapePlace& place);

// Writes the object (the prefix in force is xdr): a group with its members, or
// a shape or connector with its properties, style and text. The place is the
// object's rectangle in EMU; members take theirs from their child anchors. A
// group's pictures and form controls, and its members read as legacy shapes, are
// written by the ids' writers, or left out without them.
void WriteXlsxShape(TDrawingMlWriter& writer, const TEscherContainerRecord& object, const TXlsxShapePlace& place,
                    const TXlsxKeptShapeIndex* kept, IValueWorkbook* workbook, const TXlsxDrawingIds* ids = nullptr);

} // namespace sorvelin::engine
