#pragma once
// Form controls of a worksheet in an xlsx package. A control is stored three
// times over: as a "control" of the sheet part's "controls" element (inside a
// markup-compatibility block, with its properties and anchor), as a
// control-properties part ("formControlPr": type, state, linked cell, input
// range, scroll settings) and as a shape of the sheet's legacy VML part.
// Reading joins the three into a control of the sheet drawing; writing makes
// all three from the drawing's form controls.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ClientAnchor.h"
#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TEscherContainerRecord;
class TEscherSpContainerRecord;
class TEscherRecord;
class TMsObj;
class TOpenXmlReader;
class TOpenXmlWriter;
class TParsedTokenList;
class TSheet;
class TWorkbookGlobals;
class TXlsxKeptShapeIdMap;
class TXmlWriter;
struct TXlsxVmlShape;

inline constexpr std::u16string_view CtrlPropRel =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp";
inline constexpr std::u16string_view CtrlPropRelStrict =
    u"http://purl.oclc.org/ooxml/officeDocument/relationships/ctrlProp";
inline constexpr std::u16string_view CtrlPropContentType = u"application/vnd.ms-excel.controlproperties+xml";
inline constexpr std::u16string_view X14MainNs = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

// What a "formControlPr" root holds; -1 (or empty) where it says nothing.
struct TXlsxFormControlPr {
    std::int32_t ObjectType = -1;
    std::int32_t Checked = -1;
    std::int32_t DropLines = -1;
    std::int32_t Dx = -1;
    std::int32_t Inc = -1, Max = -1, Min = -1, Page = -1, Val = -1;
    std::int32_t Sel = -1;
    // 0 single, 1 multi, 2 extend.
    std::int32_t SelType = 0;
    std::u16string FmlaLink, FmlaRange, MultiSel;
    bool Horizontal = false;
    bool NoThreeD = false;
    bool FirstButton = false;
};

// One "control" of the sheet part.
struct TXlsxControlDef {
    std::int64_t ShapeId = -1;
    std::u16string Name;
    std::u16string Macro;
    // Present when the control's part is a control-properties part.
    std::optional<TXlsxFormControlPr> Form;
    // From "controlPr"/"anchor": from column, its offset (EMU), from row, its
    // offset, then the same of the "to" corner; 0 move and size, 2 move only,
    // 3 neither.
    std::optional<std::array<std::int64_t, 8>> Anchor;
    std::int32_t AnchorKind = 3;
    // The object flags "controlPr" gives (locked, default size, print, disabled, automatic fill and line).
    std::optional<bool> Locked, DefaultSize, Print, Disabled, AutoFill, AutoLine;
};

// The number of a VML shape's "_x0000_s" id ("o:spid" first, then "id"); -1 without one.
std::int64_t XlsxVmlShapeNumber(const TXlsxVmlShape& shape);
// The number of one "_x0000_s" id (the escape decoded or not); -1 for other text.
std::int64_t XlsxVmlShapeIdNumber(std::u16string_view id);
// The OBJ type of a "formControlPr" objectType ("CheckBox" 11 ...); -1 for others.
std::int32_t XlsxFormControlType(std::u16string_view name);
// Button, check box, option button, label, spinner, scroll bar, list box, group box, drop-down.
bool IsXlsxFormControlKind(std::int32_t kind);

// Reads the "formControlPr" root of the current part (the reader stands before it).
void ReadXlsxFormControlPr(TOpenXmlReader& reader, TXlsxFormControlPr& properties);

// At the sheet part's "controls": reads each "control"; one whose part is a
// control-properties part reads that part too. Controls of other kinds (ActiveX) go to activeX,
// kept with their parts (passed over when it is null).
void ReadXlsxControls(TOpenXmlReader& reader, std::vector<TXlsxControlDef>& controls,
                      std::vector<TXlsxKeptObject>* activeX = nullptr);
// At the sheet part's "oleObjects": each "oleObject" with the parts it links.
void ReadXlsxOleObjects(TOpenXmlReader& reader, std::vector<TXlsxKeptObject>& objects);

// Adds the form controls the VML shapes and the control elements describe to
// the sheet drawing. A shape takes the control element of its shape id, else
// the next one no shape took (some writers give the shapes no ids); a control
// element left without a shape is built from its own anchor. Formulas that do
// not parse leave the control without them. DrawingML shapes kept from the
// drawing part that stand for one of the controls are dropped.
void LoadXlsxFormControls(TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                          const std::vector<TXlsxVmlShape>& shapes, const std::vector<TXlsxControlDef>& controls);

// ---- writing ----

// A form control of the sheet drawing, in the drawing's order.
struct TXlsxControlShape {
    const TEscherContainerRecord* Shape = nullptr;
    TMsObj* Data = nullptr;
    // The top-level object (the group, for a control inside one).
    std::int32_t Index = 0;
    std::int64_t ShapeId = 0;
    // Where the control lies on the sheet (a grouped control: through its groups).
    TClientAnchor Anchor;
};
std::vector<TXlsxControlShape> XlsxFormControlsOf(const TSheet& sheet);
// A form control the sheet writes as a control (a type with a name, a shape id), top-level or in a group.
bool IsXlsxFormControlShape(const TEscherSpContainerRecord& shape);
// A shape of the sheet drawing that is not a group, with where it lies on the sheet: a top-level
// shape by its own anchor, a shape inside groups through the groups' boxes (with the anchor type of
// the top-level group). In the drawing's order, groups entered where they stand.
struct TXlsxPlacedShape {
    const TEscherSpContainerRecord* Shape = nullptr;
    // The top-level object (the group, for a shape inside one).
    std::int32_t Index = 0;
    bool Grouped = false;
    TClientAnchor Anchor;
};
std::vector<TXlsxPlacedShape> XlsxPlacedShapesOf(const TSheet& sheet);
bool XlsxSheetHasFormControls(const TSheet& sheet);
// The options of a control's "controlPr" that differ from their defaults.
void WriteXlsxControlOptions(TXmlWriter& xml, const TMsObj& data);

// The shape type the control shapes refer to, written once before them: readers know form
// controls by it (a shape with a path of its own is read as a polygon).
void WriteXlsxVmlControlShapeType(TXmlWriter& xml);
// The control's "v:shape" in a VML part.
void WriteXlsxVmlControlShape(TXmlWriter& xml, const TSheet& sheet, const TXlsxControlShape& control,
                              IFormulaWorkbook* formulas);
// The officeDocument relationship type of the name ("package", "control"...) in the Strict or the
// transitional dialect.
std::u16string XlsxOfficeDocumentRelType(bool strict, std::u16string_view name);
// The "anchor" of "objectPr"/"controlPr": how the object follows its cells, then its corners as
// cells and EMU offsets, in the drawing namespace of the Strict or the transitional dialect.
void WriteXlsxObjectAnchor(TXmlWriter& xml, const TSheet& sheet, const TClientAnchor& anchor, bool strict);
// The "controls" element of the sheet part: the form controls, every one taking the next
// relationship number, then the kept ActiveX controls.
void WriteXlsxControls(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t& relationshipCounter,
                       const TXlsxKeptShapeIdMap& keptIds, IFormulaWorkbook* formulas);
// The "oleObjects" element of the sheet's kept OLE objects, every object taking the next
// relationship numbers (its data, then its picture).
void WriteXlsxOleObjects(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t& relationshipCounter,
                         const TXlsxKeptShapeIdMap& keptIds);
// The parts of the kept OLE objects, with the numbers WriteXlsxOleObjects gave them. A preview whose
// image the drawings' writer has already written (the object's shape in the drawing part) links that.
class TXlsxDrawingWriter;
void WriteXlsxOleObjectParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                             std::int32_t& relationshipCounter, TXlsxDrawingWriter* drawings = nullptr);
// The parts of the kept ActiveX controls, with the numbers WriteXlsxControls gave them after the
// form controls' control-properties parts.
void WriteXlsxActiveXParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                           std::int32_t& relationshipCounter, TXlsxDrawingWriter* drawings = nullptr);
// The control-properties parts, in the same order and with the same numbers as WriteXlsxControls.
void WriteXlsxCtrlPropParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                            IFormulaWorkbook* formulas, std::int32_t& relationshipCounter);
// An OLE object's storage of an xls file as a compound file of its own (empty when the file has
// none), with the program id its description stream names (empty without one) and, for a document
// of a package format, the package its "Package" stream holds (empty otherwise).
struct TXlsObjectStorage {
    std::vector<std::uint8_t> File;
    std::u16string ProgId;
    std::vector<std::uint8_t> Package;
};
// The sheet's kept legacy content with the OLE objects and ActiveX controls of its drawing added as
// kept objects: objects an xls file embeds (storage gives an object's storage by its name, "MBD"
// and eight hex digits), controls an xls file holds (controls gives the stream of their data) and
// objects and controls made with the parts that hold their data. Null when no object is added.
// For a package in the Strict namespaces the objects get no VML shapes and relationship types and
// anchors of that dialect.
std::shared_ptr<const TXlsxKeptSheetParts>
XlsxPartsWithXlsOleObjects(const TSheet& sheet, const std::function<TXlsObjectStorage(std::u16string_view)>& storage,
                           const std::function<const std::vector<std::uint8_t>&()>& controls,
                           IFormulaWorkbook* formulas, bool strict = false);
// The shape of the sheet's drawing (top-level, or inside a group) stands for a kept object shown by a
// VML shape: written as one, and not as a picture in the drawing part. (In the Strict form, which has
// no VML, the picture stays, and the object's shape id names it.)
bool IsXlsxKeptObjectShape(const TSheet& sheet, const TEscherRecord* shape);
// The shape id the kept object the shape stands for is written with in the save of the ids (its VML
// shape's and its element's); -1 when the shape stands for none.
std::int64_t XlsxKeptObjectShapeId(const TSheet& sheet, const TEscherRecord* shape, const TXlsxKeptShapeIdMap& keptIds);

// The legacy shape id a shape read as standing for a legacy shape names in the save of the ids (null:
// the sheet on its own): the form control's, or the kept OLE object's or ActiveX control's; -1 when the
// object is gone. The anchor, when asked for, gets where the object lies in the model (-1 for an object
// that lies nowhere).
struct TXlsxLegacyMember;
std::int64_t XlsxLegacyMemberShapeId(const TSheet& sheet, const TXlsxLegacyMember& member,
                                     const TXlsxKeptShapeIdMap* keptIds, TClientAnchor* anchor = nullptr);

// A control's or shape's formula as the file writes it (a linked cell, an input range; a macro with
// isMacro, whose name becomes a defined name when none holds it yet); null for an empty text or one
// the engine cannot read.
std::unique_ptr<TParsedTokenList> XlsxObjectFormula(IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                                                    std::u16string_view text, bool isMacro);

// The text of a control's formula (linked cell, input range, macro); empty without one or for one
// the engine cannot write.
std::u16string XlsxControlFormulaText(const TParsedTokenList* tokens, IFormulaWorkbook* formulas);

// The "formControlPr" element of a control.
void WriteXlsxFormControlPr(TXmlWriter& xml, const TXlsxControlShape& control, IFormulaWorkbook* formulas);

} // namespace sorvelin::engine
