/*
 * Carries form controls, OLE objects and ActiveX controls between the XML of a worksheet package
 * and the sheet model, both ways. On reading, the sheet's elements first become plain definitions;
 * LoadXlsxFormControls then pairs the control definitions with the VML shapes by shape id, makes
 * drawing objects of them and at the end removes their twins from the drawing part. OLE and
 * ActiveX objects are not rebuilt but kept with their parts and written back. On writing, controls
 * are gathered anew from the drawing's records and go out as VML shape, control element and
 * properties part. Element writers and part writers count relationships separately through the
 * same objects, so both must start from the same counter value and keep the same order.
 */
#include "engine/xlsx/XlsxControls.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XmlEscape.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxShapeProperties.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view McNs = u"http://schemas.openxmlformats.org/markup-compatibility/2006";

// One kind of form control with its spelling in the two places that name it. The spellings are not
// interchangeable: type 11 is "CheckBox" in the properties part and "Checkbox" in the VML client
// data.
struct TTypeName {
    // The number TMsObj gives as its object type and a VML shape as its Kind. The bare 7, 11, 12,
    // 18, 20 and so on tested further down are these numbers.
    std::int32_t Type;
    std::u16string_view FormName; // formControlPr objectType
    std::u16string_view VmlName;  // ClientData ObjectType
};
// The whole set of kinds that are read and written: AddControl makes nothing of a type without a
// row here, and the writers pass it over. A new row alone does not finish a new kind, since the
// type tests in WriteXlsxVmlControlShape and WriteXlsxFormControlPr decide which elements and
// attributes it gets.
constexpr TTypeName TypeNames[] = {
    {7, u"Button", u"Button"}, {11, u"CheckBox", u"Checkbox"}, {12, u"Radio", u"Radio"},
    {14, u"Label", u"Label"},  {16, u"Spin", u"Spin"},         {17, u"Scroll", u"Scroll"},
    {18, u"List", u"List"},    {19, u"GBox", u"GBox"},         {20, u"Drop", u"Drop"}};

// Null for a number without a row, -1 included, which is how an objectType of unknown name is
// turned away later on.
const TTypeName* TypeNameOf(std::int32_t type) {
    for (const TTypeName& name : TypeNames)
        if (name.Type == type) return &name;
    return nullptr;
}

std::u16string Num(std::int64_t value) {
    return Int64ToStrInv(value);
}

// "from" or "to": column, its offset, row, its offset.
void ReadAnchorPoint(TOpenXmlReader& reader, std::int64_t* values) {
    // Fills four slots from the pointer on, so the caller passes the start of its array for "from"
    // and the fifth slot for "to". Local names are compared, whatever prefix the file uses. A
    // child that is missing or holds no number leaves its slot as the caller set it, which is 0.
    reader.ForEachChild([&] {
        const std::u16string local = reader.GetLocalName();
        const std::int32_t at = local == u"col"      ? 0
                                : local == u"colOff" ? 1
                                : local == u"row"    ? 2
                                : local == u"rowOff" ? 3
                                                     : -1;
        // The child is consumed on either path of the callback, skipped here or read as text
        // below; otherwise the reader would stay on it.
        if (at < 0) {
            reader.SkipTag();
            return;
        }
        const std::u16string text = reader.ReadElementText();
        std::int64_t value = 0;
        if (TryStrToInt64Inv(TrimText(text), value)) values[at] = value;
    });
}

// Takes the options and the anchor of a "controlPr" element. The attributes come first, while the
// reader still stands on the start tag; going through the children moves it on.
void ReadControlPr(TOpenXmlReader& reader, TXlsxControlDef& control) {
    control.Macro = reader.GetAttribute(u"macro");
    // An absent attribute leaves the optional empty, which differs from an explicit false: only an
    // empty one lets AddControl fall back to the VML shape's value or to what the new object
    // starts with.
    auto flag = [&](std::u16string_view name, std::optional<bool>& field) {
        if (reader.HasAttribute(name)) field = AttributeBoolOr(reader, name, false);
    };
    flag(u"locked", control.Locked);
    flag(u"defaultSize", control.DefaultSize);
    flag(u"print", control.Print);
    flag(u"disabled", control.Disabled);
    flag(u"autoFill", control.AutoFill);
    flag(u"autoLine", control.AutoLine);
    reader.ForEachChild([&] {
        if (reader.GetLocalName() != u"anchor") {
            reader.SkipTag();
            return;
        }
        const bool move = AttributeBoolOr(reader, u"moveWithCells", false),
                   size = AttributeBoolOr(reader, u"sizeWithCells", false);
        // 0 moves and sizes with the cells, 2 only moves, 3 does neither. A file that gives
        // sizeWithCells without moveWithCells also ends at 3.
        control.AnchorKind = move && size ? 0 : move ? 2 : 3;
        // Slots 0 to 3 hold "from" and 4 to 7 hold "to", each as column, column offset, row, row
        // offset. AddControl picks the values out by these positions.
        std::array<std::int64_t, 8> values{};
        bool from = false, to = false;
        reader.ForEachChild([&] {
            if (reader.GetLocalName() == u"from") {
                ReadAnchorPoint(reader, values.data());
                from = true;
            } else if (reader.GetLocalName() == u"to") {
                ReadAnchorPoint(reader, values.data() + 4);
                to = true;
            } else {
                reader.SkipTag();
            }
        });
        // Half an anchor counts as none: with one end missing the optional stays empty, and
        // AddControl turns to the VML shape's anchor instead.
        if (from && to) control.Anchor = values;
    });
}

// Clamps in 64 bits and narrows afterwards, so a file's number beyond the 32-bit range ends at a
// limit instead of wrapping round. The low limit must not exceed the high one, as std::clamp
// requires.
std::int32_t Clamp32(std::int64_t value, std::int32_t low, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high));
}

// An EMU offset inside a cell of the size as the model's 1/1024 or 1/255 of the cell.
std::int32_t EmuToShare(std::int64_t emu, std::int64_t cell, std::int32_t whole) {
    // A cell without size has no share to give, and an offset at or before the cell's edge is 0;
    // this test also keeps the division below from dividing by zero.
    if (cell <= 0 || emu <= 0) return 0;
    // Multiplied in double, where a large offset times 1024 cannot overflow. For a column 609600
    // EMU wide and an offset of 304800 the result is 304800 * 1024 / 609600 = 512, the middle of
    // the cell.
    const double share = static_cast<double>(emu) * whole / static_cast<double>(cell);
    // Rounds to the nearest share and holds it inside the cell: a column offset stops at 1023, one
    // short of the whole, while a row offset may reach the full 255.
    return Clamp32(static_cast<std::int64_t>(share + 0.5), 0, whole - (whole == 1024 ? 1 : 0));
}

// The number of cells of a list's range text ("Sheet1!$A$1:$A$4" has 4); -1 when it is no range.
std::int32_t ListSize(std::u16string_view text) {
    // Strips the text down to its cells: "=Sheet1!$A$1:$A$4" loses the equals sign, then
    // everything up to the last "!", and "$A$1:$A$4" is left. The last mark is the one searched
    // for because a quoted sheet name may contain one itself.
    text = TrimText(text);
    if (!text.empty() && text[0] == u'=') text.remove_prefix(1);
    if (const std::size_t bang = text.rfind(u'!'); bang != std::u16string_view::npos) text.remove_prefix(bang + 1);
    const std::size_t colon = text.find(u':');
    TCellAddress first, last;
    // Without a colon the length passed is npos, which takes the whole text, so a single cell is
    // parsed here and then serves as both corners.
    if (!first.ParseA1Parts(text.substr(0, colon))) return -1;
    if (colon == std::u16string_view::npos)
        last = first;
    else if (!last.ParseA1Parts(text.substr(colon + 1)))
        return -1;
    // The corners may come in either order, hence the absolute distances. The product is formed in
    // 64 bits and cut to the 32-bit maximum: 1048576 rows by 16384 columns would be 17179869184
    // cells.
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(last.Row) - first.Row) + 1;
    const std::int64_t cols = std::abs(static_cast<std::int64_t>(last.Col) - first.Col) + 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(rows * cols, 0x7FFFFFFF));
}

// The flags a macro's name gets when a control's macro adds it, as Excel marks the name of a VBA procedure:
// a procedure, of Visual Basic, in the "User Defined" function group.
constexpr std::int32_t MacroNameOptions = 0x0004 | 0x0008 | (14 << 6);

// Turns the text of a link, an input range or a macro into tokens for the sheet of that index.
// Null covers a missing workbook, blank text and text that does not parse alike, so callers cannot
// tell these apart. One leading equals sign is taken off and one put back, which lets "A1" and
// "=A1" reach the parser in the same form.
std::unique_ptr<TParsedTokenList> ParseControlFormula(IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                                                      std::u16string_view text, std::int32_t newNameOptions = 0) {
    text = TrimText(text);
    if (!formulas || text.empty()) return nullptr;
    if (text[0] == u'=') text.remove_prefix(1);
    try {
        auto parser = TFormulaConvertTextToInternal::Create(formulas, u"=" + std::u16string(text), true, sheetIndex);
        // File text: "[1]" numbers an external link, "[0]" is this workbook, and a macro's name that no
        // defined name holds yet becomes one.
        parser->SetLoading(nullptr);
        // Has to be set before Parse, since parsing is what meets a name no one has defined yet.
        // Links and ranges pass 0; the macro callers pass MacroNameOptions.
        parser->SetNewNameOptions(newNameOptions);
        parser->Parse();
        return parser->ExtractTokens();
    } catch (const Exception& e) {
        TraceDropped(u"control link", u"", e);
        // A link the engine cannot read leaves the control unlinked; the control itself stays.
        return nullptr;
    }
}

// 0 stands for no id: a null shape, a record that is not a shape container, or a container without
// its Sp record. IsXlsxFormControlShape depends on this to leave such objects out of the file.
std::int64_t ShapeIdOf(const TEscherContainerRecord* shape) {
    const auto* container = dynamic_cast<const TEscherSpContainerRecord*>(shape);
    return container && container->Sp() ? container->Sp()->GetShapeId() : 0;
}

// The number after "_x0000_s" (the escape decoded or not) of a VML shape id; -1 without one.
std::int64_t VmlShapeNumber(std::u16string_view id) {
    // The decoded prefix begins with a real NUL character, so its view is given the length 2.
    // Built from the literal alone it would end at the NUL, be empty and match any id.
    for (std::u16string_view prefix : {std::u16string_view(u"\u0000s", 2), std::u16string_view(u"_x0000_s")}) {
        if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix) continue;
        std::int64_t value = 0;
        // "_x0000_s1025" gives 1025, while "Button 1" matches neither prefix and gives -1. Zero
        // and negative numbers are refused, so callers may test for a number above 0.
        if (TryStrToInt64Inv(id.substr(prefix.size()), value) && value > 0) return value;
    }
    return -1;
}

// The shape id a kept DrawingML anchor's first "cNvPr" gives; -1 without one.
std::int64_t KeptAnchorShapeId(const std::u16string& xml) {
    // A search of the text, not a parse. The id counts only when it stands before the first
    // closing bracket after the name, otherwise it would belong to a later element. The leading
    // space in the search text keeps names that merely end in "id" from matching.
    const std::size_t at = xml.find(u"cNvPr");
    if (at == std::u16string::npos) return -1;
    const std::size_t id = xml.find(u" id=\"", at);
    const std::size_t close = xml.find(u'>', at);
    if (id == std::u16string::npos || id > close) return -1;
    const std::size_t end = xml.find(u'"', id + 5);
    std::int64_t value = 0;
    // The 5 is the length of the text searched for, its space and its opening quote included.
    if (end == std::u16string::npos || !TryStrToInt64Inv(std::u16string_view(xml).substr(id + 5, end - id - 5), value))
        return -1;
    return value;
}

// LibreOffice writes each control a DrawingML rectangle too: kept as XML, or read into the drawing
// as a shape. The control stands for it.
void DropKeptTwins(TSheet& sheet, const std::set<std::int64_t>& ids) {
    // The kept drawing is held as a shared constant object, so it is never edited where it is. All
    // removals go into a copy, which replaces it in the sheet only when something was in fact
    // removed.
    const auto* kept = dynamic_cast<const TXlsxKeptDrawing*>(sheet.XlsxKeptDrawing.get());
    if (!kept || ids.empty()) return;
    auto copy = std::make_shared<TXlsxKeptDrawing>(*kept);
    const auto removed = std::remove_if(copy->Anchors.begin(), copy->Anchors.end(), [&](const TXlsxKeptAnchor& a) {
        return ids.count(KeptAnchorShapeId(a.Xml)) > 0;
    });
    // Has to be noted before the erase below, which invalidates the iterator; the same holds for
    // the shapes further down.
    bool changed = removed != copy->Anchors.end();
    copy->Anchors.erase(removed, copy->Anchors.end());
    auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
    // The predicate also deletes the object from the sheet's drawing, so the model and the kept
    // list lose a shape together. The index is looked up by shape id each time, and none is
    // carried across a deletion. A shape the drawing does not hold stays in the list.
    const auto gone = std::remove_if(copy->Shapes.begin(), copy->Shapes.end(), [&](const auto& shape) {
        if (!drawing || !shape || ids.count(shape->FileId) == 0) return false;
        const std::int32_t index = drawing->FindObjectByShapeId(shape->ShapeId);
        if (index < 0) return false;
        drawing->DeleteObject(index);
        return true;
    });
    changed = changed || gone != copy->Shapes.end();
    copy->Shapes.erase(gone, copy->Shapes.end());
    if (!changed) return;
    // A copy with nothing left is stored as null, so later code meets either no kept drawing or
    // one with content.
    sheet.XlsxKeptDrawing = copy->Empty() ? nullptr : std::shared_ptr<const ISheetKeptDrawing>(std::move(copy));
}

// The 1-based numbers of the selected items of a list, the last first, joined by ", ".
std::u16string SelectedNumbers(const TComboBoxProperties& list) {
    std::u16string text;
    // Counts down with an unsigned index: the test looks at the value before the decrement, so
    // item 0 is still visited and an empty list ends at once. Flags of true, false, true give "3,
    // 1".
    for (std::size_t i = list.MultiSelection.size(); i-- > 0;)
        if (list.MultiSelection[i]) text += (text.empty() ? u"" : u", ") + Num(static_cast<std::int64_t>(i) + 1);
    return text;
}

// The text of the drawing part's shape that the file gave the id (a control's twin, which shows its caption in a
// package without a legacy drawing); empty without one.
std::u16string TwinText(const TSheet& sheet, std::int64_t fileId) {
    const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet);
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!kept || !drawing) return {};
    for (const auto& shape : kept->Shapes)
        if (shape && shape->FileId == fileId) {
            // The first shape with the file's id settles the answer: when the drawing no longer
            // holds it, the result is empty and the groups below are not searched.
            const std::int32_t index = drawing->FindObjectByShapeId(shape->ShapeId);
            const TEscherContainerRecord* object = index >= 0 ? drawing->FindObject(index, u"") : nullptr;
            return object ? GetObjectText(*object).Value() : std::u16string();
        }
    // One a group holds stands for the control there.
    for (const auto& shape : kept->Shapes)
        for (std::size_t i = 0; shape && i < shape->LegacyMembers.size(); ++i)
            if (shape->LegacyMembers[i].Spid == fileId) return shape->LegacyMembers[i].Text;
    return {};
}

// One control for the model: the VML shape (may be absent) and the control element (may be absent); without
// a shape, the caption is the twin's. Returns the shape id of the control made; 0 for none.
std::int64_t AddControl(TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                        const TXlsxVmlShape* shape, const TXlsxControlDef* def) {
    // Null when there is no control element or it has no properties part. Where both sources state
    // a value, the properties part or the control element is asked first as a rule, and the VML
    // shape fills what it leaves open.
    const TXlsxFormControlPr* form = def && def->Form ? &*def->Form : nullptr;
    // The kind goes the other way round: the shape decides, and the objectType of the properties
    // part is used only when the shape is absent or of a kind without a row in TypeNames.
    std::int32_t type = shape ? shape->Kind : -1;
    if (!IsXlsxFormControlKind(type) && form) type = form->ObjectType;
    if (!IsXlsxFormControlKind(type)) return 0;
    TClientAnchor anchor;
    // The control element's anchor is in EMU; the legacy shape's is in the pixels of the screen that saved the
    // file, which may not be ours (at 120 dpi it reads a quarter too wide). The legacy one serves without the other.
    if (def && def->Anchor) {
        const auto& a = *def->Anchor;
        // The second corner is clamped from the first one on, so a file with its ends reversed
        // cannot give an anchor that runs backwards: columns 5 and 3 become 5 and 5.
        const std::int32_t col1 = Clamp32(a[0], 0, MaxColIndex()), row1 = Clamp32(a[2], 0, MaxRowIndex());
        const std::int32_t col2 = Clamp32(a[4], col1, MaxColIndex()), row2 = Clamp32(a[6], row1, MaxRowIndex());
        const std::int32_t kind = def->AnchorKind == 0   ? TDvrAnchorType::MoveAndResize
                                  : def->AnchorKind == 2 ? TDvrAnchorType::MoveAndDontResize
                                                         : TDvrAnchorType::DontMoveAndDontResize;
        // Offsets in hidden columns and rows are shares of the cells as shown, as for drawing anchors.
        anchor = TClientAnchor::Create(kind, row1, EmuToShare(a[3], XlsxRowHeightEmu(sheet, row1, false), 255), col1,
                                       EmuToShare(a[1], XlsxColumnWidthEmu(sheet, col1, false), 1024), row2,
                                       EmuToShare(a[7], XlsxRowHeightEmu(sheet, row2, false), 255), col2,
                                       EmuToShare(a[5], XlsxColumnWidthEmu(sheet, col2, false), 1024));
    } else if (shape && shape->Anchor) {
        anchor = XlsxVmlAnchorToModel(sheet, *shape->Anchor, shape->AnchorKind);
    } else {
        // No anchor from either side, so there is no place to put a control. The 0 keeps it out of
        // the map LoadXlsxFormControls builds.
        return 0;
    }
    std::u16string name = def ? def->Name : std::u16string();
    // A VML id serves as the name only when it is not a generated one: the tests turn away ids
    // that start with the decoded NUL and ids that carry a number after "_x0000_s".
    if (name.empty() && shape && !shape->Id.empty() && shape->Id[0] != u'\0' && VmlShapeNumber(shape->Id) < 0)
        name = shape->Id;
    // A shape's text counts even when it is empty; the twin is asked only when there is no shape
    // at all.
    const TRichString text(shape ? shape->Text : def ? TwinText(sheet, def->ShapeId) : std::u16string());
    // The object is made first, with the settings of a new control of its type. Everything after
    // this line overwrites, through its TMsObj, just what the file states.
    const std::int32_t index = AddControlShape(sheet, globals, type, anchor, &text, name);
    auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
    TMsObj* data = drawing ? drawing->ObjectData(index, u"") : nullptr;
    if (!data) return 0;

    std::int32_t flags = data->GetFlags();
    // The control element's value wins even when it is an explicit false. A bit that neither
    // source states keeps the value the new object came with.
    auto flag = [&](std::int32_t bit, const std::optional<bool>& fromControl, const std::optional<bool>& fromShape) {
        const std::optional<bool>& value = fromControl ? fromControl : fromShape;
        if (value) flags = *value ? (flags | bit) : (flags & ~bit);
    };
    // Stands in for a source that is absent or has no such option, so that side never decides a
    // flag.
    const std::optional<bool> none;
    flag(0x0001, def ? def->Locked : none, shape ? shape->Locked : none);
    flag(0x0004, def ? def->DefaultSize : none, none);
    flag(0x0010, def ? def->Print : none, shape ? shape->Print : none);
    flag(0x0080, def ? def->Disabled : none, shape ? shape->Disabled : none);
    flag(0x2000, def ? def->AutoFill : none, none);
    flag(0x4000, def ? def->AutoLine : none, none);
    data->SetFlags(flags);

    // The properties part gives -1 when it states nothing, which lets the shape's state through;
    // with neither, the box is unchecked. The values are 0 unchecked, 1 checked and 2 mixed.
    std::int32_t checked = form && form->Checked >= 0 ? form->Checked : shape && shape->Checked ? *shape->Checked : 0;
    if (type == 11 || type == 12) data->SetCheckState(checked);
    // With a properties part, its firstButton alone decides and the shape's mark is not asked.
    if (type == 12 && (form ? form->FirstButton : shape && shape->FirstButton)) data->SetFirstRadio(true);
    // Either source can switch the 3-D look off. The properties part holds a plain bool that is
    // false when the attribute is missing, so its false cannot overrule the shape.
    const bool noThreeD = (form && form->NoThreeD) || (shape && shape->NoThreeD && *shape->NoThreeD);
    data->Set3D(!noThreeD);

    std::u16string link = form ? form->FmlaLink : std::u16string();
    if (link.empty() && shape) link = shape->FmlaLink;
    // Objects whose LinkedCellFt is 0 take no link. For the others the tokens are set even when
    // they come out null, which leaves the control unlinked.
    if (data->LinkedCellFt() != 0) data->SetLinkedCellTokens(ParseControlFormula(formulas, sheetIndex, link));
    std::u16string range = form ? form->FmlaRange : std::u16string();
    if (range.empty() && shape) range = shape->FmlaRange;
    // The text in "range" is used again below: ListSize counts its cells to fit the selection
    // flags of a list.
    if (data->HasInputRange()) data->SetInputRangeTokens(ParseControlFormula(formulas, sheetIndex, range));
    std::u16string macro = def ? def->Macro : std::u16string();
    if (macro.empty() && shape) macro = shape->FmlaMacro;
    // Unlike link and range, a macro is set only when the file names one. The index passed on
    // makes the text be read for this sheet.
    if (!macro.empty()) data->SetMacroTokens(ParseControlFormula(formulas, sheetIndex, macro, MacroNameOptions));

    if (type == 18 || type == 20)
        if (std::unique_ptr<TComboBoxProperties> list = data->GetComboBoxProperties()) {
            const std::int32_t sel = form && form->Sel >= 0 ? form->Sel : shape && shape->Sel ? *shape->Sel : -1;
            // Only values that fit 16 bits are taken, -1 being the mark for none given; otherwise
            // the selection stays as the new object has it.
            if (sel >= 0 && sel <= 0xFFFF) list->Selection = sel;
            const std::int32_t lines = form && form->DropLines >= 0 ? form->DropLines
                                       : shape && shape->DropLines  ? *shape->DropLines
                                                                    : -1;
            if (type == 20 && lines > 0 && lines <= 0xFFFF) list->DropLines = lines;
            if (type == 18) {
                // A selection type of 0 in the properties part may mean that the attribute was
                // missing, so the shape is asked then too.
                list->SelectionType = form && form->SelType != 0 ? form->SelType : shape ? shape->SelType : 0;
                const std::u16string& numbers = form && !form->MultiSel.empty() ? form->MultiSel
                                                : shape                         ? shape->MultiSel
                                                                                : std::u16string();
                // The flags reach no further than the list (a list of unknown size keeps what is given).
                const std::int32_t size = ListSize(range);
                if (list->SelectionType != 0 && !numbers.empty()) {
                    list->MultiSelection = ParseVmlMultiSel(numbers, size);
                    // A list of unknown size has -1 here and keeps its flags as parsed. With a
                    // known size the flags are cut or filled up with false: true, false, true on a
                    // range of 4 cells becomes true, false, true, false.
                    if (size > 0 && !list->MultiSelection.empty()) list->MultiSelection.resize(size, false);
                }
            }
            // The properties were edited in an object of their own; they reach the control only
            // through this call.
            data->SetComboBoxProperties(list.get());
        }

    TMsObj::TScrollSettings scroll;
    // False for an object without scroll settings. For the others three layers are put on each
    // other, the weakest first: what the object came with, the shape's values, then those of the
    // properties part.
    if (data->GetScrollSettings(scroll)) {
        if (shape && shape->HasScroll) {
            scroll.Value = shape->Val;
            scroll.Min = shape->Min;
            scroll.Max = shape->Max;
            scroll.Inc = shape->Inc;
            scroll.Page = shape->Page;
            scroll.Dx = shape->Dx;
        }
        if (shape) scroll.Horizontal = shape->Horizontal;
        if (form) {
            auto take = [](std::int32_t given, std::int32_t& field) {
                // -1 marks an attribute the properties part did not give, and the value from the
                // layer below stays. A given 0 does count, as a minimum of 0 must.
                if (given >= 0) field = given;
            };
            take(form->Val, scroll.Value);
            take(form->Min, scroll.Min);
            take(form->Max, scroll.Max);
            take(form->Inc, scroll.Inc);
            take(form->Page, scroll.Page);
            take(form->Dx, scroll.Dx);
            // Joined with "or", since a missing "horiz" is read as false and must not turn a
            // horizontal bar of the shape upright.
            scroll.Horizontal = scroll.Horizontal || form->Horizontal;
        }
        data->SetScrollSettings(scroll);
    }
    return drawing->GetObjectShapeId(index, u"");
}

// The kept XML with the legacy shapes its hidden shapes name ("spid") renamed as the map gives.
std::u16string RenamedLegacyShapeIds(const std::u16string& xml, const std::map<std::int64_t, std::int64_t>& ids) {
    static constexpr std::u16string_view Key = u"spid=\"_x0000_s";
    std::u16string out;
    // Start of the stretch of the source not yet copied to the output. Stretches are copied only
    // when a replacement is made, so the text between two of them goes over in one piece.
    std::size_t from = 0;
    for (std::size_t at = xml.find(Key); at != std::u16string::npos; at = xml.find(Key, at + Key.size())) {
        const std::size_t start = at + Key.size();
        std::size_t end = start;
        // Stops after 18 digits, which always fit a 64-bit number. With no digit at all the
        // conversion below fails and the place is left alone.
        while (end < xml.size() && end - start < 18 && xml[end] >= u'0' && xml[end] <= u'9')
            ++end;
        std::int64_t number = 0;
        if (!TryStrToInt64Inv(std::u16string_view(xml).substr(start, end - start), number)) continue;
        const auto found = ids.find(number);
        if (found == ids.end()) continue;
        // The search runs over the source and never over the output, so a number just written is
        // not renamed again: with 1025 to 1026 and 1026 to 1027 in the map, each place changes
        // once.
        out.append(xml, from, start - from);
        out += IntToStrInv(found->second);
        from = end;
    }
    // Still 0 only when nothing was replaced, since a replacement ends past the searched key.
    if (from == 0) return xml;
    out.append(xml, from, std::u16string::npos);
    return out;
}

// The members of the sheet's groups read as legacy shapes learn the form controls made from them; the
// groups kept as read (those that hold nothing but such members) name the controls by their new ids.
void JoinGroupedControls(TSheet& sheet, const std::map<std::int64_t, std::int64_t>& made) {
    if (made.empty()) return;
    // The legacy drawing's groups too.
    if (const TXlsxKeptLegacyParts* legacy = XlsxKeptSheetPartsOf(sheet); legacy && !legacy->VmlGroups.empty()) {
        // The kept parts are shared and constant, so the members are changed in a copy that then
        // takes their place in the sheet.
        auto groups = std::make_shared<TXlsxKeptLegacyParts>(*legacy);
        for (TXlsxKeptVmlGroup& group : groups->VmlGroups)
            for (TXlsxLegacyMember& member : group.Members)
                if (const auto found = made.find(member.Spid); found != made.end())
                    member.ControlShapeId = found->second;
        sheet.XlsxKeptParts = std::move(groups);
    }
    const auto* kept = dynamic_cast<const TXlsxKeptDrawing*>(sheet.XlsxKeptDrawing.get());
    if (!kept) return;
    for (const auto& shape : kept->Shapes) {
        if (!shape) continue;
        // The kept shapes are reached through pointers and their members changed where they are;
        // no copy of the kept drawing is needed for this step.
        for (TXlsxLegacyMember& member : shape->LegacyMembers)
            if (const auto found = made.find(member.Spid); found != made.end()) member.ControlShapeId = found->second;
    }
    // Made at the first change only. The loops go on reading from the old drawing and write to the
    // copy under the same indexes; the old one stays alive because the sheet holds it until the
    // last line.
    std::shared_ptr<TXlsxKeptDrawing> copy;
    for (std::size_t i = 0; i < kept->LegacyShapes.size(); ++i)
        if (const auto found = made.find(kept->LegacyShapes[i].Spid); found != made.end()) {
            if (!copy) copy = std::make_shared<TXlsxKeptDrawing>(*kept);
            copy->LegacyShapes[i].ControlShapeId = found->second;
        }
    for (std::size_t i = 0; i < kept->Anchors.size(); ++i) {
        std::u16string xml = RenamedLegacyShapeIds(kept->Anchors[i].Xml, made);
        // Unchanged text is the sign that no id of the map occurs in this anchor, and the copy is
        // not made for its sake.
        if (xml == kept->Anchors[i].Xml) continue;
        if (!copy) copy = std::make_shared<TXlsxKeptDrawing>(*kept);
        copy->Anchors[i].Xml = std::move(xml);
    }
    if (copy) sheet.XlsxKeptDrawing = std::move(copy);
}

} // namespace

// Opens the parser above to code outside this namespace. The macro flag decides how a name is
// marked that the text adds to the workbook.
std::unique_ptr<TParsedTokenList> XlsxObjectFormula(IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                                                    std::u16string_view text, bool isMacro) {
    return ParseControlFormula(formulas, sheetIndex, text, isMacro ? MacroNameOptions : 0);
}

// The reverse of ParseControlFormula, for writing. Empty text stands for null, for an empty token
// list and for tokens that cannot be put into words; the writers here take it as a sign to leave
// the element or attribute out, so one bad link does not stop the saving.
std::u16string XlsxControlFormulaText(const TParsedTokenList* tokens, IFormulaWorkbook* formulas) {
    if (!tokens || tokens->Count() == 0) return u"";
    try {
        return TFormulaConvertInternalToText::AsString(*tokens, 0, 0, nullptr, formulas, 0, true, false, false, true,
                                                       0);
    } catch (const Exception& e) {
        TraceDropped(u"control link", u"", e);
        return u"";
    }
}

std::int64_t XlsxVmlShapeIdNumber(std::u16string_view id) {
    return VmlShapeNumber(id);
}

// SpId comes first because Id may hold a name instead of a number: an Id of "Button 1" with an
// SpId of "_x0000_s1025" gives 1025. Without a number in either the result is -1.
std::int64_t XlsxVmlShapeNumber(const TXlsxVmlShape& shape) {
    const std::int64_t spid = VmlShapeNumber(shape.SpId);
    return spid > 0 ? spid : VmlShapeNumber(shape.Id);
}

// Knows the spelling of the properties part only, compared exactly: "CheckBox" gives 11,
// "Checkbox" gives -1.
std::int32_t XlsxFormControlType(std::u16string_view name) {
    for (const TTypeName& type : TypeNames)
        if (type.FormName == name) return type.Type;
    return -1;
}

bool IsXlsxFormControlKind(std::int32_t kind) {
    return TypeNameOf(kind) != nullptr;
}

// Everything here sits in the attributes of the root element. Missing or unknown values get marks
// AddControl can tell from real ones: -1 for numbers and for the checked state, empty text for
// formulas. Flags have no such mark and read as false.
void ReadXlsxFormControlPr(TOpenXmlReader& reader, TXlsxFormControlPr& pr) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"formControlPr") {
            reader.SkipTag();
            return;
        }
        pr.ObjectType = XlsxFormControlType(reader.GetAttribute(u"objectType"));
        const std::u16string checked = reader.GetAttribute(u"checked");
        pr.Checked = checked == u"Checked" ? 1 : checked == u"Mixed" ? 2 : checked == u"Unchecked" ? 0 : -1;
        pr.DropLines = AttributeIntOr(reader, u"dropLines", -1);
        pr.Dx = AttributeIntOr(reader, u"dx", -1);
        pr.FmlaLink = reader.GetAttribute(u"fmlaLink");
        // A cell linked under the other attribute name goes to the same field, and only when
        // "fmlaLink" gave nothing.
        if (pr.FmlaLink.empty()) pr.FmlaLink = reader.GetAttribute(u"fmlaTxbx");
        pr.FmlaRange = reader.GetAttribute(u"fmlaRange");
        pr.Horizontal = AttributeBoolOr(reader, u"horiz", false);
        pr.Inc = AttributeIntOr(reader, u"inc", -1);
        pr.Max = AttributeIntOr(reader, u"max", -1);
        pr.Min = AttributeIntOr(reader, u"min", -1);
        pr.MultiSel = reader.GetAttribute(u"multiSel");
        pr.NoThreeD = AttributeBoolOr(reader, u"noThreeD", false);
        pr.Page = AttributeIntOr(reader, u"page", -1);
        pr.Sel = AttributeIntOr(reader, u"sel", -1);
        const std::u16string selType = reader.GetAttribute(u"seltype");
        pr.SelType = selType == u"multi" ? 1 : selType == u"extend" ? 2 : 0;
        pr.Val = AttributeIntOr(reader, u"val", -1);
        pr.FirstButton = AttributeBoolOr(reader, u"firstButton", false);
        reader.SkipTag();
    });
}

namespace {

// The part a kept object's relationship names, with the parts it leads to; a target outside the
// package keeps its relationship only. Null for an id the part does not relate or a missing part.
std::shared_ptr<const TPartsAndRelationships> LoadKeptLink(TOpenXmlReader& reader, const std::u16string& id) {
    if (id.empty()) return nullptr;
    TRelationship relationship;
    // An id without a relationship arrives as an exception. It is caught here, so the object loses
    // this part but the rest of the sheet is still read.
    try {
        relationship = reader.GetRelationship(id);
    } catch (const Exception& e) {
        TraceDropped(u"kept object", reader.CurrentPartName(), e);
        return nullptr;
    }
    if (relationship.IsExternal) {
        // Only the relationship is filled in for a target outside the package.
        // WriteKeptObjectParts looks at its external mark and writes no part for it.
        auto link = std::make_shared<TPartsAndRelationships>();
        link->Relationship = relationship;
        return link;
    }
    std::unique_ptr<TPartsAndRelationships> tree = reader.LoadPartTreeById(id);
    if (!tree || !tree->Data) return nullptr;
    return tree;
}

// The outer XML of an element as the reader gives it (attributes as ` prefix:name = "value"`),
// less the relationship attribute of the value.
std::u16string WithoutRelId(std::u16string xml, std::u16string_view id) {
    // The id that was read has no meaning in a newly written package, so it is taken out here and
    // PropertiesWithId puts the new one in. The spaces round the equals sign are those of the
    // reader's text, and starting at the colon allows for any prefix.
    const std::u16string pattern = u":id = \"" + std::u16string(id) + u"\"";
    const std::size_t close = xml.find(u'>');
    const std::size_t at = xml.find(pattern);
    // A match beyond the first closing bracket belongs to a child element and stays.
    if (at == std::u16string::npos || (close != std::u16string::npos && at > close)) return xml;
    // Going back to the space before the prefix takes the attribute out whole, from the space to
    // the closing quote.
    const std::size_t space = xml.rfind(u' ', at);
    if (space == std::u16string::npos) return xml;
    xml.erase(space, at + pattern.size() - space);
    return xml;
}

// "objectPr" or "controlPr" of an OLE object or ActiveX control: kept as read, its picture with it.
void ReadKeptProperties(TOpenXmlReader& reader, TXlsxKeptObject& object) {
    // Read before ReadOuterXml, which moves the reader past the element and its attributes.
    const std::u16string id = reader.GetRelAttribute(u"id");
    object.Image = LoadKeptLink(reader, id);
    std::u16string xml = reader.ReadOuterXml();
    // The id goes even when its picture could not be loaded; left in, it would name a relationship
    // that is not written.
    object.Properties = id.empty() ? std::move(xml) : WithoutRelId(std::move(xml), id);
}

// This relationship type, in its transitional or strict spelling, is what tells a form control
// from an ActiveX control: both stand in the sheet as the same "control" element.
bool IsCtrlPropType(std::u16string_view type) {
    return type == CtrlPropRel || type == CtrlPropRelStrict;
}

} // namespace

// Gathers each "oleObject" with its embedded part, its properties and its preview picture. The
// object's own attributes are all read before its children are entered, as that moves the reader
// on.
void ReadXlsxOleObjects(TOpenXmlReader& reader, std::vector<TXlsxKeptObject>& objects) {
    reader.ForEachChild([&] {
        if (!reader.IsTag(u"oleObject")) {
            reader.SkipTag();
            return;
        }
        TXlsxKeptObject object;
        // 0 marks an OLE object and 1 an ActiveX control. Both share one list in the sheet, and
        // the writers pick theirs by this number.
        object.Kind = 0;
        object.ShapeId = reader.GetAttributeInt64(u"shapeId", -1);
        object.ProgId = reader.GetAttribute(u"progId");
        object.Link = reader.GetAttribute(u"link");
        object.OleUpdate = reader.GetAttribute(u"oleUpdate");
        object.Icon = reader.GetAttribute(u"dvAspect") == u"DVASPECT_ICON";
        object.AutoLoad = AttributeBoolOr(reader, u"autoLoad", false);
        object.Part = LoadKeptLink(reader, reader.GetRelAttribute(u"id"));
        reader.ForEachChild([&] {
            // The first properties element that yields text is kept and later ones are skipped, so
            // the text and its picture stay a pair.
            if (reader.GetLocalName() == u"objectPr" && object.Properties.empty())
                ReadKeptProperties(reader, object);
            else
                reader.SkipTag();
        });
        // An object without a shape id has no shape to show it.
        if (object.ShapeId >= 0) objects.push_back(std::move(object));
    });
}

// Splits the "control" elements into form controls, described by a properties part, and ActiveX
// controls, kept with their parts. When activeX is null the second sort is read past and dropped.
void ReadXlsxControls(TOpenXmlReader& reader, std::vector<TXlsxControlDef>& controls,
                      std::vector<TXlsxKeptObject>* activeX) {
    reader.ForEachChild([&] {
        if (!reader.IsTag(u"control")) {
            reader.SkipTag();
            return;
        }
        TXlsxControlDef control;
        control.ShapeId = reader.GetAttributeInt64(u"shapeId", -1);
        control.Name = reader.GetAttribute(u"name");
        const std::u16string id = reader.GetRelAttribute(u"id");
        bool formControl = false;
        if (!id.empty()) {
            try {
                // Throws for an id the sheet part does not relate. The flag is still false then,
                // and the element is treated as any other control without a properties part.
                formControl = IsCtrlPropType(reader.GetRelationshipType(id));
            } catch (const Exception& e) {
                TraceDropped(u"control properties part", reader.CurrentPartName(), e);
                // An id the sheet part does not relate: no properties part.
            }
        }
        // With activeX null such an element runs on through the code below and is left out at the
        // end, because its Form is empty.
        if (!formControl && activeX) {
            // Any other control is an ActiveX control: kept with its parts.
            TXlsxKeptObject object;
            object.Kind = 1;
            object.ShapeId = control.ShapeId;
            object.Name = control.Name;
            object.Part = LoadKeptLink(reader, id);
            reader.ForEachChild([&] {
                if (reader.GetLocalName() == u"controlPr" && object.Properties.empty())
                    ReadKeptProperties(reader, object);
                else
                    reader.SkipTag();
            });
            if (object.ShapeId >= 0) activeX->push_back(std::move(object));
            return;
        }
        if (formControl) {
            // Set before the part is opened, as it is the mark of a form control that the last
            // test looks for. A missing part then leaves the properties at their initial values,
            // and the VML shape can still supply the rest.
            control.Form.emplace();
            if (reader.OpenChildPartIfPresent(id, X14MainNs)) {
                try {
                    ReadXlsxFormControlPr(reader, *control.Form);
                } catch (...) {
                    reader.PopState();
                    throw;
                }
                reader.PopState();
            }
        }
        reader.ForEachChild([&] {
            if (reader.GetLocalName() == u"controlPr")
                ReadControlPr(reader, control);
            else
                reader.SkipTag();
        });
        // A control without a shape id has no shape to join.
        if (control.ShapeId >= 0 && control.Form) controls.push_back(std::move(control));
    });
}

// Pairs shapes and control elements in three steps: by number, then shapes without a number with
// the elements left over in order, and at last elements that no shape took, which make controls by
// themselves. Each control goes through AddControl, and the ids it returns are used to bring
// groups and kept drawings in line.
void LoadXlsxFormControls(TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas, std::int32_t sheetIndex,
                          const std::vector<TXlsxVmlShape>& shapes, const std::vector<TXlsxControlDef>& controls) {
    // "taken" sees to it that an element joins one shape at most; "joined" holds the element of
    // each shape, or null. Its pointers lead into the controls list, which must stay unchanged
    // until the end.
    std::vector<bool> taken(controls.size(), false);
    std::vector<const TXlsxControlDef*> joined(shapes.size(), nullptr);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::int64_t number = XlsxVmlShapeNumber(shapes[i]);
        // The number is part of the loop's condition, so shapes without one skip the search. Two
        // shapes with the same number take two elements of that id, one after the other, if there
        // are two.
        for (std::size_t k = 0; number > 0 && k < controls.size(); ++k)
            if (!taken[k] && controls[k].ShapeId == number) {
                taken[k] = true;
                joined[i] = &controls[k];
                break;
            }
    }
    // Shapes without an id of their own take the control elements left, in order.
    std::size_t next = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // A shape that has a number but found no element does not take a leftover one: it belongs
        // to a different id and is made from its VML alone.
        if (joined[i] || XlsxVmlShapeNumber(shapes[i]) > 0) continue;
        // The position only moves forward, so the leftover elements are given out in file order.
        while (next < controls.size() && taken[next])
            ++next;
        if (next == controls.size()) break;
        taken[next] = true;
        joined[i] = &controls[next];
    }
    std::set<std::int64_t> twins;
    // The shape id each control was read under, to the one it got.
    std::map<std::int64_t, std::int64_t> made;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (joined[i]) twins.insert(joined[i]->ShapeId);
        const std::int64_t number = XlsxVmlShapeNumber(shapes[i]);
        if (number > 0) twins.insert(number);
        const std::int64_t id = AddControl(sheet, globals, formulas, sheetIndex, &shapes[i], joined[i]);
        // The key is the number the file used, the shape's own or else that of its element,
        // because group members and kept anchors refer to it. For a number that comes twice,
        // emplace keeps the first control.
        if (id > 0 && (number > 0 || joined[i])) made.emplace(number > 0 ? number : joined[i]->ShapeId, id);
    }
    // These have no VML shape, so their captions come from the twins in the drawing part, which
    // must still be there at this point.
    for (std::size_t k = 0; k < controls.size(); ++k)
        if (!taken[k]) {
            twins.insert(controls[k].ShapeId);
            if (const std::int64_t id = AddControl(sheet, globals, formulas, sheetIndex, nullptr, &controls[k]); id > 0)
                made.emplace(controls[k].ShapeId, id);
        }
    JoinGroupedControls(sheet, made);
    // Last, because it deletes the twins AddControl may have taken captions from. It fetches the
    // kept drawing from the sheet again, which matters since the step before may have replaced it.
    DropKeptTwins(sheet, twins);
}

// ---- writing ----

void WriteXlsxVmlControlShapeType(TXmlWriter& xml) {
    // The shape type that the control shapes refer to as "#_x0000_t201"; it has to stand in the
    // same VML part as the shapes written by WriteXlsxVmlControlShape.
    xml.WriteStartElement(u"v:shapetype");
    // Written raw, so the underscore form reaches the file as it stands and matches the reference
    // in each shape.
    xml.WriteAttributeRaw(u"id", u"_x0000_t201");
    xml.WriteAttributeString(u"coordsize", u"21600,21600");
    xml.WriteAttributeString(u"o:spt", u"201");
    xml.WriteAttributeString(u"path", u"m,l,21600r21600,l21600,xe");
    xml.WriteEmptyElement(u"v:stroke", {{u"joinstyle", u"miter"}});
    xml.WriteEmptyElement(u"v:path", {{u"shadowok", u"f"},
                                      {u"o:extrusionok", u"f"},
                                      {u"strokeok", u"f"},
                                      {u"fillok", u"f"},
                                      {u"o:connecttype", u"rect"}});
    xml.WriteEmptyElement(u"o:lock", {{u"v:ext", u"edit"}, {u"shapetype", u"t"}});
    xml.WriteEndElement();
}

namespace {

// A place on the sheet in EMU from its top left corner.
struct TEmuRect {
    // Fractions occur because members of groups are scaled. The first corner may lie beyond the
    // second, when a child anchor has its sides reversed; CollectGroup orders them before it looks
    // for cells.
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// From the sheet's running sums: an object near the last row does not add up the rows above it again.
double SheetX(TXlsxSheetStarts& starts, std::int32_t col, std::int32_t dx) {
    // A column starting at 609600 EMU, 609600 wide, with an offset of 512 gives 609600 + 609600 *
    // 512 / 1024 = 914400.
    return static_cast<double>(starts.Columns.Start(col)) + static_cast<double>(starts.Columns.Size(col)) * dx / 1024;
}

// The same for rows, whose offsets are in 255ths of the height and not in 1024ths.
double SheetY(TXlsxSheetStarts& starts, std::int32_t row, std::int32_t dy) {
    return static_cast<double>(starts.Rows.Start(row)) + static_cast<double>(starts.Rows.Size(row)) * dy / 255;
}

// The cell and offset (in 1/whole of the cell) of a distance from the sheet's edge.
template <typename F>
void CellAt(double at, std::int32_t last, std::int32_t whole, F size, std::int32_t& cell, std::int32_t& offset) {
    // Walks from the sheet's edge and takes each cell's size off the distance until the rest fits
    // in one. Sizes of 100, 0 and 100 with a distance of 150 leave 50 after cell 0, pass cell 1
    // and stop in cell 2, at an offset of 512 in 1024ths.
    cell = 0;
    at = std::max(at, 0.0);
    // A cell without size cannot hold a place and is stepped over. A distance that falls exactly
    // on a border belongs to the next cell, at offset 0, and the last cell ends the walk however
    // much is left.
    for (double s = static_cast<double>(size(0)); cell < last && (s <= 0 || at >= s);
         s = static_cast<double>(size(cell))) {
        at -= std::max(s, 0.0);
        ++cell;
    }
    const double s = static_cast<double>(size(cell));
    // What lies past the sheet's last cell is cut to that cell's far edge. A last cell without
    // size gets 0, which also avoids dividing by it.
    offset = s > 0 ? Clamp32(static_cast<std::int64_t>(at * whole / s + 0.5), 0, whole) : 0;
}

// A group's first child is the shape of the group itself, the one that holds its coordinate space
// and its own anchor. For a plain shape it is the record given; null for an empty group or another
// record.
const TEscherSpContainerRecord* OwnShapeOf(const TEscherRecord* object) {
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(object)) return shape;
    const auto* group = dynamic_cast<const TEscherContainerRecord*>(object);
    if (!group || group->Children().Count() == 0) return nullptr;
    return dynamic_cast<const TEscherSpContainerRecord*>(group->Children().GetItem(0));
}

// A null shape is allowed and gives null, so the result of OwnShapeOf can be passed straight in.
template <typename R> const R* ChildRecord(const TEscherSpContainerRecord* shape) {
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (const auto* record = dynamic_cast<const R*>(shape->Children().GetItem(i))) return record;
    return nullptr;
}

// The shapes inside a group that covers the place: each member is placed by its child anchor in
// the group's coordinate space; groups inside it are entered the same way.
void CollectGroup(const TSheet& sheet, const TEscherContainerRecord& group, const TEmuRect& place,
                  std::int32_t anchorType, std::int32_t index, std::int32_t depth,
                  std::vector<TXlsxPlacedShape>& result) {
    const auto* space = ChildRecord<TEscherSpgrRecord>(OwnShapeOf(&group));
    // Without a coordinate space the members cannot be placed. The depth limit ends the recursion
    // on a file with groups nested without reason, before the stack runs out.
    if (!space || depth > 64) return;
    // Values 0 and 2 are the left and right ends, 1 and 3 the top and bottom; the child anchors
    // below are laid out alike.
    const std::vector<std::int64_t> b = space->GetBounds();
    // Carries a value from the group's space to the sheet in proportion: in a space from 0 to 200
    // shown from 1000 to 3000, the value 50 lands at 1500. A space without extent puts everything
    // at the near edge instead of dividing by zero.
    auto map = [](double v, double low, double high, double to1, double to2) {
        return high == low ? to1 : to1 + (v - low) * (to2 - to1) / (high - low);
    };
    // Starts at 1, as child 0 is the group's own shape and not a member.
    for (std::int32_t k = 1; k < group.Children().Count(); ++k) {
        const TEscherRecord* member = group.Children().GetItem(k);
        const TEscherSpContainerRecord* shape = OwnShapeOf(member);
        const auto* childAnchor = ChildRecord<TEscherChildAnchorRecord>(shape);
        if (!childAnchor) continue;
        const std::vector<std::int64_t> c = childAnchor->GetBounds();
        const TEmuRect at{
            map(static_cast<double>(c[0]), static_cast<double>(b[0]), static_cast<double>(b[2]), place.X1, place.X2),
            map(static_cast<double>(c[1]), static_cast<double>(b[1]), static_cast<double>(b[3]), place.Y1, place.Y2),
            map(static_cast<double>(c[2]), static_cast<double>(b[0]), static_cast<double>(b[2]), place.X1, place.X2),
            map(static_cast<double>(c[3]), static_cast<double>(b[1]), static_cast<double>(b[3]), place.Y1, place.Y2)};
        // The inner group gets its computed place as the new frame, but the anchor type and the
        // index stay those of the outermost object.
        if (dynamic_cast<const TEscherSpgrContainerRecord*>(member)) {
            CollectGroup(sheet, *static_cast<const TEscherContainerRecord*>(member), at, anchorType, index, depth + 1,
                         result);
            continue;
        }
        auto width = [&](std::int32_t col) { return XlsxColumnWidthEmu(sheet, col); };
        auto height = [&](std::int32_t row) { return XlsxRowHeightEmu(sheet, row); };
        std::int32_t col1 = 0, dx1 = 0, row1 = 0, dy1 = 0, col2 = 0, dx2 = 0, row2 = 0, dy2 = 0;
        // Taking the smaller value for the first corner and the larger for the second gives an
        // anchor in proper order even for a member whose sides were reversed.
        CellAt(std::min(at.X1, at.X2), MaxColIndex(), 1024, width, col1, dx1);
        CellAt(std::max(at.X1, at.X2), MaxColIndex(), 1024, width, col2, dx2);
        CellAt(std::min(at.Y1, at.Y2), MaxRowIndex(), 255, height, row1, dy1);
        CellAt(std::max(at.Y1, at.Y2), MaxRowIndex(), 255, height, row2, dy2);
        // The true marks a shape inside a group. The index names the whole group in the drawing,
        // so members of one group share it.
        result.push_back(
            {shape, index, true, TClientAnchor::Create(anchorType, row1, dy1, col1, dx1, row2, dy2, col2, dx2)});
    }
}

} // namespace

// Lists the drawing's shapes in order with a cell anchor for each. Groups are taken apart: their
// members appear with anchors computed from the group's place, the group itself does not. A sheet
// without a drawing gives an empty list.
std::vector<TXlsxPlacedShape> XlsxPlacedShapesOf(const TSheet& sheet) {
    std::vector<TXlsxPlacedShape> result;
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (!drawing || !drawing->Cache()) return result;
    const std::int32_t count = drawing->ObjectCount();
    TXlsxSheetStarts starts(sheet);
    for (std::int32_t i = 0; i < count; ++i) {
        // The same number is used for the anchor record and for the drawing's object, which relies
        // on the cache and the object list running in parallel.
        const TEscherBaseClientAnchorRecord* record = drawing->Cache()->Anchors.GetItem(i);
        const auto* object =
            record ? dynamic_cast<const TEscherContainerRecord*>(record->GetTopLevelRecord()) : nullptr;
        if (!object) continue;
        TClientAnchor anchor;
        try {
            anchor = drawing->GetObjectAnchor(i, u"");
        } catch (const Exception& e) {
            TraceDropped(u"control", u"sheet drawing", e);
            continue; // a damaged anchor (a column past the sheet) places nothing: the object is passed over
        }
        if (dynamic_cast<const TEscherSpgrContainerRecord*>(object)) {
            // The members of a group lie where the group puts them.
            if (anchor.IsEmpty()) continue;
            const TEmuRect place{
                SheetX(starts, anchor.Col1, anchor.GetDx1()), SheetY(starts, anchor.Row1, anchor.GetDy1()),
                SheetX(starts, anchor.Col2, anchor.GetDx2()), SheetY(starts, anchor.Row2, anchor.GetDy2())};
            CollectGroup(sheet, *object, place, anchor.AnchorType, i, 0, result);
            continue;
        }
        if (const TEscherSpContainerRecord* shape = OwnShapeOf(object)) result.push_back({shape, i, false, anchor});
    }
    return result;
}

// Walks the drawing afresh at each call. WriteXlsxControls and WriteXlsxCtrlPropParts both use
// this list and number relationships by its order, so the drawing must not change between the two,
// or elements would point to the properties of other controls.
std::vector<TXlsxControlShape> XlsxFormControlsOf(const TSheet& sheet) {
    std::vector<TXlsxControlShape> result;
    for (const TXlsxPlacedShape& placed : XlsxPlacedShapesOf(sheet)) {
        if (!IsXlsxFormControlShape(*placed.Shape) || placed.Anchor.IsEmpty()) continue;
        // IsXlsxFormControlShape has already made sure that the client data exists and is a
        // TMsObj, so the pointer is not null; the writers use it without a test.
        auto* data = dynamic_cast<TMsObj*>(placed.Shape->ClientData()->ClientData());
        result.push_back({placed.Shape, data, placed.Index, ShapeIdOf(placed.Shape), placed.Anchor});
    }
    return result;
}

namespace {

// The font of a control's caption: that of its first run, else the workbook's default font.
TDvrFont CaptionFont(const TSheet& sheet, const TRichString& text) {
    TDvrFont font;
    // A first run that starts later leaves the opening characters to the default font, and so does
    // this.
    if (text.RunCount() > 0 && text.GetRTFRun(0).FirstChar == 0) font = text.GetRTFRun(0).Font;
    // Name and size are filled in one by one, so a run with a name but no size keeps its name. The
    // colour is looked at only in this case; a complete font may leave here with an automatic
    // colour, which CaptionColor turns into black.
    if (font.Name.empty() || font.Size20 <= 0) {
        const TDvrFont standard = sheet.Globals() ? sheet.Globals()->GetDefaultFont() : TDvrFont();
        if (font.Name.empty()) font.Name = standard.Name;
        if (font.Size20 <= 0) font.Size20 = standard.Size20;
        if (font.Color.IsAutomatic()) font.Color = standard.Color;
    }
    // Reached when the workbook gives nothing either, for instance for a sheet without globals.
    if (font.Name.empty()) font.Name = u"Calibri";
    if (font.Size20 <= 0) font.Size20 = 220;
    return font;
}

// The font's colour as "#rrggbb"; an automatic one is black.
std::u16string CaptionColor(const TSheet& sheet, const TDvrFont& font) {
    std::uint32_t rgb = 0;
    if (!font.Color.IsAutomatic()) {
        ICellWorkbook* book = sheet.Globals() ? sheet.Globals()->GetWorkbookObject() : nullptr;
        // The workbook is passed along for colours that depend on it. When the conversion gives an
        // empty colour, black stays.
        const TUIColor color = TExcelColor::ToUIColor(font.Color, book ? book->GetValueWorkbook() : nullptr);
        if (!color.IsEmpty()) rgb = color.ToArgb() & 0xFFFFFFu;
    }
    static constexpr char16_t digits[] = u"0123456789abcdef";
    std::u16string hex = u"#";
    // Six digits, the highest first: the shifts run 20, 16, 12, 8, 4, 0, so 0x1F4E79 becomes
    // "#1f4e79". The alpha byte was masked off above.
    for (std::int32_t shift = 20; shift >= 0; shift -= 4)
        hex += digits[(rgb >> shift) & 0xF];
    return hex;
}

} // namespace

// Decides whether a shape is written as a form control. The type has to have a row in TypeNames:
// WriteXlsxVmlControlShape uses the row it finds without testing for null.
bool IsXlsxFormControlShape(const TEscherSpContainerRecord& shape) {
    const TEscherClientDataRecord* client = shape.ClientData();
    const auto* data = client ? dynamic_cast<const TMsObj*>(client->ClientData()) : nullptr;
    // Objects without a shape id are not written.
    return data && data->IsFormControl() && TypeNameOf(data->GetObjectType()) && ShapeIdOf(&shape) > 0;
}

bool XlsxSheetHasFormControls(const TSheet& sheet) {
    return !XlsxFormControlsOf(sheet).empty();
}

// Writes the legacy form of one control: the shape, its caption if the type has one, then the
// client data. Options appear only where they say something: Locked, PrintObject, AutoFill and
// AutoLine only as "False", DefaultSize and Disabled as empty elements only when set.
void WriteXlsxVmlControlShape(TXmlWriter& xml, const TSheet& sheet, const TXlsxControlShape& control,
                              IFormulaWorkbook* formulas) {
    const TMsObj& data = *control.Data;
    const std::int32_t type = data.GetObjectType();
    const TTypeName* names = TypeNameOf(type);
    const TClientAnchor& anchor = control.Anchor;
    const bool button = type == 7;
    xml.WriteStartElement(u"v:shape");
    // The number is the one WriteXlsxControls gives as shapeId. It is the only tie between the two
    // elements, and LoadXlsxFormControls pairs them by it when the file is read again.
    xml.WriteAttributeRaw(u"id", u"_x0000_s" + Num(control.ShapeId));
    if (button) {
        xml.WriteAttributeString(u"fillcolor", u"buttonFace [67]");
        xml.WriteAttributeString(u"strokecolor", u"windowText [64]");
    } else {
        xml.WriteAttributeString(u"filled", u"f");
        xml.WriteAttributeString(u"stroked", u"f");
    }
    xml.WriteAttributeString(u"style", u"position:absolute");
    xml.WriteAttributeRaw(u"type", u"#_x0000_t201");
    xml.WriteAttributeString(u"coordsize", u"21600,21600");
    xml.WriteAttributeString(u"o:spt", u"201");
    xml.WriteAttributeString(u"o:insetmode", u"auto");
    xml.WriteEmptyElement(u"v:stroke", {{u"joinstyle", u"miter"}});
    xml.WriteEmptyElement(u"v:path", {{u"shadowok", u"f"},
                                      {u"strokeok", button ? u"t" : u"f"},
                                      {u"fillok", button ? u"t" : u"f"},
                                      {u"o:extrusionok", u"f"},
                                      {u"o:connecttype", u"rect"}});
    // Button, check box, radio, label and group box carry a caption; the spin, scroll, list and
    // drop-down kinds get no text box.
    const bool hasText = type == 7 || type == 11 || type == 12 || type == 14 || type == 19;
    if (hasText) {
        const auto* shape = dynamic_cast<const TEscherContainerRecord*>(control.Shape);
        const TRichString rich = shape ? GetObjectText(*shape) : TRichString();
        const std::u16string& text = rich.Value();
        xml.WriteStartElement(u"v:textbox");
        xml.WriteAttributeString(u"style", u"mso-direction-alt:auto");
        xml.WriteStartElement(u"div");
        xml.WriteAttributeString(u"style", button ? u"text-align:center" : u"text-align:left");
        // The caption in a font run: some readers show the text of a control's box only inside one.
        if (!text.empty()) {
            const TDvrFont font = CaptionFont(sheet, rich);
            xml.WriteStartElement(u"font");
            xml.WriteAttributeString(u"face", font.Name);
            xml.WriteAttributeString(u"size", Num(font.Size20));
            xml.WriteAttributeString(u"color", CaptionColor(sheet, font));
        }
        xml.WriteRaw(u"");
        // Lines apart by "br" elements.
        std::size_t from = 0;
        // Runs at least once. "A", a line feed and "B" become A, a break and B, and a line feed at
        // the end still gives its break.
        while (true) {
            const std::size_t end = text.find(u'\n', from);
            xml.WriteString(std::u16string_view(text).substr(from, end == std::u16string::npos ? end : end - from),
                            false);
            if (end == std::u16string::npos) break;
            xml.WriteElementString(u"br", u"");
            from = end + 1;
        }
        // Under the same test that opened the font element. If the two tests ever differ, the ends
        // below close the wrong elements.
        if (!text.empty()) xml.WriteEndElement(); // font
        xml.WriteEndElement();
        xml.WriteEndElement();
    }
    xml.WriteStartElement(u"x:ClientData");
    xml.WriteAttributeString(u"ObjectType", names->VmlName);
    WriteXlsxVmlAnchor(xml, XlsxVmlAnchorKind(anchor.AnchorType), XlsxModelAnchorToVml(sheet, anchor));
    if (!data.GetLocked()) xml.WriteElementString(u"x:Locked", u"False");
    if (data.GetDefaultSize()) xml.WriteElementString(u"x:DefaultSize", u"");
    if (!data.GetPrint()) xml.WriteElementString(u"x:PrintObject", u"False");
    if (data.GetDisabled()) xml.WriteElementString(u"x:Disabled", u"");
    if (!data.GetAutoFill()) xml.WriteElementString(u"x:AutoFill", u"False");
    if (!data.GetAutoLine()) xml.WriteElementString(u"x:AutoLine", u"False");
    if (type == 11 || type == 12) {
        const std::int32_t state = data.GetCheckState();
        // Unchecked is left out, since AddControl takes a missing state as 0.
        if (state == 1 || state == 2) xml.WriteElementString(u"x:Checked", Num(state));
    }
    if (data.LinkedCellFt() != 0)
        if (const std::u16string link = XlsxControlFormulaText(data.GetLinkedCellTokens(), formulas); !link.empty())
            xml.WriteElementString(u"x:FmlaLink", link);
    TMsObj::TScrollSettings scroll;
    // All the values go out, zeros too, because AddControl takes the whole set from a shape that
    // has scroll data. This also covers values WriteXlsxFormControlPr omits.
    if (data.GetScrollSettings(scroll)) {
        xml.WriteElementString(u"x:Val", Num(scroll.Value));
        xml.WriteElementString(u"x:Min", Num(scroll.Min));
        xml.WriteElementString(u"x:Max", Num(scroll.Max));
        xml.WriteElementString(u"x:Inc", Num(scroll.Inc));
        xml.WriteElementString(u"x:Page", Num(scroll.Page));
        if (scroll.Horizontal) xml.WriteElementString(u"x:Horiz", u"");
        xml.WriteElementString(u"x:Dx", Num(scroll.Dx));
    }
    if (data.HasInputRange())
        if (const std::u16string range = XlsxControlFormulaText(data.GetInputRangeTokens(), formulas); !range.empty())
            xml.WriteElementString(u"x:FmlaRange", range);
    if (const std::unique_ptr<TComboBoxProperties> list = data.GetComboBoxProperties()) {
        xml.WriteElementString(u"x:Sel", Num(list->Selection));
        if (type == 20 && list->DropLines > 0) xml.WriteElementString(u"x:DropLines", Num(list->DropLines));
        if (list->SelectionType == 1 || list->SelectionType == 2)
            xml.WriteElementString(u"x:SelType", list->SelectionType == 1 ? u"Multi" : u"Extend");
        if (const std::u16string numbers = SelectedNumbers(*list); !numbers.empty())
            xml.WriteElementString(u"x:MultiSel", numbers);
    }
    if (const std::u16string macro = XlsxControlFormulaText(data.GetMacroTokens(), formulas); !macro.empty())
        xml.WriteElementString(u"x:FmlaMacro", macro);
    // Lists and drop-downs carry the same mark under a name of their own.
    if (!data.Get3D()) xml.WriteElementString(type == 18 || type == 20 ? u"x:NoThreeD2" : u"x:NoThreeD", u"");
    if (type == 12 && data.GetFirstRadio()) xml.WriteElementString(u"x:FirstButton", u"");
    if (button) {
        xml.WriteElementString(u"x:TextHAlign", u"Center");
        xml.WriteElementString(u"x:TextVAlign", u"Center");
    }
    xml.WriteEndElement();
    xml.WriteEndElement();
}

namespace {

// What readers of the 2010 extensions read (choice) and what others read instead (fallback, when given).
void WriteAlternateBlock(TXmlWriter& xml, const std::function<void()>& choice,
                         const std::function<void()>& fallback = {}) {
    // Both prefixes are declared on the block itself, so it can stand anywhere in the sheet and
    // inside another block. "Requires" names a prefix, which has to be in scope for the choice to
    // be understood. Without a fallback, a reader that does not know x14 finds nothing here.
    xml.WriteStartElement(u"mc:AlternateContent");
    xml.WriteAttributeString(u"xmlns:mc", McNs);
    xml.WriteAttributeString(u"xmlns:x14", X14MainNs);
    xml.WriteStartElement(u"mc:Choice");
    xml.WriteAttributeString(u"Requires", u"x14");
    choice();
    xml.WriteEndElement();
    if (fallback) {
        xml.WriteStartElement(u"mc:Fallback");
        fallback();
        xml.WriteEndElement();
    }
    xml.WriteEndElement();
}

// The static empty list spares callers a null test. The reference stays good only as long as the
// sheet's kept parts are not replaced.
const std::vector<TXlsxKeptObject>& KeptObjectsOf(const TSheet& sheet) {
    static const std::vector<TXlsxKeptObject> none;
    const TXlsxKeptLegacyParts* kept = XlsxKeptSheetPartsOf(sheet);
    return kept ? kept->Objects : none;
}

bool HasKeptObjects(const TSheet& sheet, std::int32_t kind) {
    const auto& objects = KeptObjectsOf(sheet);
    return std::any_of(objects.begin(), objects.end(), [&](const TXlsxKeptObject& o) { return o.Kind == kind; });
}

// Kept properties with the relationship id of their picture put back into their start tag.
std::u16string PropertiesWithId(const std::u16string& xml, const std::u16string& id) {
    // Looks for the end of the start tag. A closing bracket may legally stand inside a quoted
    // value, so quotes of either kind are followed and brackets between them ignored.
    bool quoted = false;
    char16_t quote = 0;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        const char16_t c = xml[i];
        if (quoted) {
            if (c == quote) quoted = false;
        } else if (c == u'"' || c == u'\'') {
            quoted = true;
            quote = c;
        } else if (c == u'>') {
            // In an element that closes itself the attribute has to go before the slash, otherwise
            // before the bracket.
            const std::size_t at = i > 0 && xml[i - 1] == u'/' ? i - 1 : i;
            return xml.substr(0, at) + u" r:id=\"" + EscapeXmlAttribute(id) + u"\"" + xml.substr(at);
        }
    }
    return xml;
}

// Kept properties with the namespaces they declare (main, relationships, drawing) in the dialect the package
// is written in: an object read from a package of the other dialect declares that one's.
std::u16string PropertiesInDialect(const TOpenXmlWriter& writer, std::u16string xml) {
    // A writer without namespaces set counts as transitional.
    const bool strict = writer.Namespaces && writer.Namespaces->IsStrict;
    const TOpenXmlNamespaces& to = GetOpenXmlNamespaces(strict);
    const TOpenXmlNamespaces& from = GetOpenXmlNamespaces(!strict);
    for (const auto uri : {&TOpenXmlNamespaces::MainNs, &TOpenXmlNamespaces::RelationshipsNs,
                           &TOpenXmlNamespaces::SpreadsheetDrawingNs}) {
        // The quotes belong to the searched text, so a longer address that merely begins with this
        // one is not touched.
        const std::u16string old = u"\"" + from.*uri + u"\"", now = u"\"" + to.*uri + u"\"";
        for (std::size_t at = xml.find(old); at != std::u16string::npos; at = xml.find(old, at + now.size()))
            xml.replace(at, old.size(), now);
    }
    return xml;
}

// The elements of the sheet's kept objects of the kind, each taking the next relationship numbers
// (its part, then its picture).
void WriteKeptObjectElements(TXmlWriter& xml, TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t kind,
                             std::int32_t& relationshipCounter, const TXlsxKeptShapeIdMap& keptIds) {
    // One id for each kept object of either kind, in the order of the list. That is why the loop
    // runs over all objects with one index and tests the kind inside.
    const std::vector<std::int64_t> ids = XlsxKeptObjectShapeIds(sheet, &keptIds);
    const auto& objects = KeptObjectsOf(sheet);
    for (std::size_t i = 0; i < objects.size() && i < ids.size(); ++i) {
        const TXlsxKeptObject& object = objects[i];
        if (object.Kind != kind) continue;
        // Taken outside the lambda below, which runs twice, once for the choice and once for the
        // fallback. Both must carry the same id, and taking the number inside would use up two.
        const std::u16string partId = object.Part ? writer.GetRelationshipId(++relationshipCounter) : u"";
        // Writes the start tag and attributes and leaves the element open: the choice still adds
        // the properties, the fallback closes it at once.
        auto start = [&] {
            xml.WriteStartElement(kind == 0 ? u"oleObject" : u"control");
            if (kind == 0) {
                if (!object.ProgId.empty()) xml.WriteAttributeString(u"progId", object.ProgId);
                if (object.Icon) xml.WriteAttributeString(u"dvAspect", u"DVASPECT_ICON");
                if (!object.Link.empty()) xml.WriteAttributeString(u"link", object.Link);
                if (!object.OleUpdate.empty()) xml.WriteAttributeString(u"oleUpdate", object.OleUpdate);
                if (object.AutoLoad) xml.WriteAttributeString(u"autoLoad", u"1");
            }
            xml.WriteAttributeString(u"shapeId", Num(ids[i]));
            if (object.Part) xml.WriteAttributeString(u"r:id", partId);
            if (kind == 1 && !object.Name.empty()) xml.WriteAttributeString(u"name", object.Name);
        };
        WriteAlternateBlock(
            xml,
            [&] {
                start();
                if (!object.Properties.empty()) {
                    const std::u16string properties = PropertiesInDialect(writer, object.Properties);
                    // The picture's number comes after the part's and is taken only when there are
                    // properties to name it. WriteKeptObjectParts uses the same condition; if one
                    // is changed, the other has to follow, or later ids shift.
                    xml.WriteRaw(object.Image
                                     ? PropertiesWithId(properties, writer.GetRelationshipId(++relationshipCounter))
                                     : properties);
                }
                xml.WriteEndElement();
            },
            [&] {
                start();
                xml.WriteEndElement();
            });
    }
}

// A relationship type of the officeDocument relationships in the dialect the package is written in (an
// object read from a package of the other dialect keeps the type it was read with); others as they are.
std::u16string RelationshipTypeFor(const TOpenXmlWriter& writer, const std::u16string& type) {
    const bool strict = writer.Namespaces && writer.Namespaces->IsStrict;
    // An empty name gives the bare base of the other dialect. A type that begins with it keeps its
    // last word and changes the base; a type outside that set passes through.
    const std::u16string other = XlsxOfficeDocumentRelType(!strict, u"");
    return type.starts_with(other) ? XlsxOfficeDocumentRelType(strict, std::u16string_view(type).substr(other.size()))
                                   : type;
}

// The parts of the kept objects of the kind, with the numbers KeptObjectElements gave them.
void WriteKeptObjectParts(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t kind, std::u16string_view sheetPart,
                          std::int32_t& relationshipCounter, TXlsxDrawingWriter* drawings) {
    auto link = [&](const TPartsAndRelationships& tree, bool image) {
        // Counted before any of the ways out, so the number is used up even when the picture turns
        // out to be one the drawing part already wrote.
        const std::u16string id = writer.GetRelationshipId(++relationshipCounter);
        const std::u16string type = RelationshipTypeFor(writer, tree.Relationship.RelationshipType);
        // A preview the drawing part shows too (the object's own shape there) is that part's image.
        if (image && drawings && drawings->LinkWrittenImage(sheetPart, tree, id, type)) return;
        if (tree.Relationship.IsExternal) {
            writer.AddRelationship(sheetPart, tree.Relationship.Target, id, type, TTargetMode::External);
        } else if (type == tree.Relationship.RelationshipType) {
            writer.WriteKeptPartTree(id, sheetPart, tree);
        } else {
            // The kept tree is constant and may be needed for another save, so the type in this
            // package's dialect is set on a clone.
            std::unique_ptr<TPartsAndRelationships> typed = tree.Clone();
            typed->Relationship.RelationshipType = type;
            writer.WriteKeptPartTree(id, sheetPart, *typed);
        }
    };
    for (const TXlsxKeptObject& object : KeptObjectsOf(sheet)) {
        if (object.Kind != kind) continue;
        if (object.Part) link(*object.Part, false);
        // A picture without properties has no element that names it, so it gets no number and is
        // not written.
        if (object.Image && !object.Properties.empty()) link(*object.Image, true);
    }
}

} // namespace

// Writes nothing and takes no number when the sheet keeps no OLE object. The counter moves on by
// the relationships used here; WriteXlsxOleObjectParts has to start from the value this call
// started from.
void WriteXlsxOleObjects(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t& relationshipCounter,
                         const TXlsxKeptShapeIdMap& keptIds) {
    if (!HasKeptObjects(sheet, 0)) return;
    TXmlWriter& xml = writer.ElementWriter();
    WriteAlternateBlock(xml, [&] {
        xml.WriteStartElement(u"oleObjects");
        WriteKeptObjectElements(xml, writer, sheet, 0, relationshipCounter, keptIds);
        xml.WriteEndElement();
    });
}

void WriteXlsxOleObjectParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                             std::int32_t& relationshipCounter, TXlsxDrawingWriter* drawings) {
    WriteKeptObjectParts(writer, sheet, 0, sheetPart, relationshipCounter, drawings);
}

// Comes after WriteXlsxCtrlPropParts on the same counter, because WriteXlsxControls numbers the
// form controls first and the ActiveX controls behind them.
void WriteXlsxActiveXParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                           std::int32_t& relationshipCounter, TXlsxDrawingWriter* drawings) {
    WriteKeptObjectParts(writer, sheet, 1, sheetPart, relationshipCounter, drawings);
}

std::u16string XlsxOfficeDocumentRelType(bool strict, std::u16string_view name) {
    // Every type of the set is its base and a name, the image type among them.
    const std::u16string& image = GetOpenXmlNamespaces(strict).ImageRel;
    // The 5 is the length of "image", the last word of the type; what remains is the base with its
    // closing slash.
    return image.substr(0, image.size() - 5) + std::u16string(name);
}

// Adds attributes only, so the caller's start tag must still be open. Disabled is written when on
// and the other options when off; note that defaultSize appears here when false, while the VML
// form writes its element when true.
void WriteXlsxControlOptions(TXmlWriter& xml, const TMsObj& data) {
    if (!data.GetLocked()) xml.WriteAttributeString(u"locked", u"0");
    if (!data.GetDefaultSize()) xml.WriteAttributeString(u"defaultSize", u"0");
    if (!data.GetPrint()) xml.WriteAttributeString(u"print", u"0");
    if (data.GetDisabled()) xml.WriteAttributeString(u"disabled", u"1");
    if (!data.GetAutoFill()) xml.WriteAttributeString(u"autoFill", u"0");
    if (!data.GetAutoLine()) xml.WriteAttributeString(u"autoLine", u"0");
    if (!data.GetAutoPict()) xml.WriteAttributeString(u"autoPict", u"0");
}

// The counterpart of the anchor part of ReadControlPr. An anchor that neither moves nor sizes gets
// no attribute, which is read back as kind 3.
void WriteXlsxObjectAnchor(TXmlWriter& xml, const TSheet& sheet, const TClientAnchor& anchor, bool strict) {
    xml.WriteStartElement(u"anchor");
    if (anchor.AnchorType == TDvrAnchorType::MoveAndResize) {
        xml.WriteAttributeString(u"moveWithCells", u"1");
        xml.WriteAttributeString(u"sizeWithCells", u"1");
    } else if (anchor.AnchorType == TDvrAnchorType::MoveAndDontResize) {
        xml.WriteAttributeString(u"moveWithCells", u"1");
    }
    xml.WriteAttributeString(u"xmlns:xdr", GetOpenXmlNamespaces(strict).SpreadsheetDrawingNs);
    auto point = [&](std::u16string_view tag, std::int32_t col, std::int32_t dx, std::int32_t row, std::int32_t dy) {
        xml.WriteStartElement(tag);
        xml.WriteElementString(u"xdr:col", Num(col));
        // Turns the share back into EMU of the cell: 609600 * 512 / 1024 = 304800, from which
        // EmuToShare makes 512 again. The sizes are asked for with the same last argument as in
        // AddControl, so both directions measure hidden cells alike.
        xml.WriteElementString(u"xdr:colOff", Num(XlsxColumnWidthEmu(sheet, col, false) * dx / 1024));
        xml.WriteElementString(u"xdr:row", Num(row));
        xml.WriteElementString(u"xdr:rowOff", Num(XlsxRowHeightEmu(sheet, row, false) * dy / 255));
        xml.WriteEndElement();
    };
    point(u"from", anchor.Col1, anchor.GetDx1(), anchor.Row1, anchor.GetDy1());
    point(u"to", anchor.Col2, anchor.GetDx2(), anchor.Row2, anchor.GetDy2());
    xml.WriteEndElement();
}

// Writes the "controls" list: form controls in drawing order with one relationship each, then the
// kept ActiveX controls. WriteXlsxCtrlPropParts and WriteXlsxActiveXParts repeat this numbering in
// the same order.
void WriteXlsxControls(TOpenXmlWriter& writer, const TSheet& sheet, std::int32_t& relationshipCounter,
                       const TXlsxKeptShapeIdMap& keptIds, IFormulaWorkbook* formulas) {
    const std::vector<TXlsxControlShape> controls = XlsxFormControlsOf(sheet);
    const bool activeX = HasKeptObjects(sheet, 1);
    if (controls.empty() && !activeX) return;
    const bool strict = writer.Namespaces && writer.Namespaces->IsStrict;
    TXmlWriter& xml = writer.ElementWriter();
    // Put in a lambda because it stands either bare or inside a block. It moves the counter on, so
    // it must run exactly once, as the two branches at the end see to.
    auto list = [&] {
        xml.WriteStartElement(u"controls");
        for (const TXlsxControlShape& control : controls) {
            const TMsObj& data = *control.Data;
            const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(control.Shape);
            const std::u16string name = shape && shape->Opt() ? shape->Opt()->GetName() : std::u16string();
            const std::u16string id = writer.GetRelationshipId(++relationshipCounter);
            WriteAlternateBlock(xml, [&] {
                xml.WriteStartElement(u"control");
                xml.WriteAttributeString(u"shapeId", Num(control.ShapeId));
                xml.WriteAttributeString(u"r:id", id);
                if (!name.empty()) xml.WriteAttributeString(u"name", name);
                xml.WriteStartElement(u"controlPr");
                WriteXlsxControlOptions(xml, data);
                if (const std::u16string macro = XlsxControlFormulaText(data.GetMacroTokens(), formulas);
                    !macro.empty())
                    xml.WriteAttributeString(u"macro", macro);
                if (!name.empty()) xml.WriteAttributeString(u"altText", name);
                WriteXlsxObjectAnchor(xml, sheet, control.Anchor, strict);
                xml.WriteEndElement();
                xml.WriteEndElement();
            });
        }
        WriteKeptObjectElements(xml, writer, sheet, 1, relationshipCounter, keptIds);
        xml.WriteEndElement();
    };
    // Readers that know no form controls still see the ActiveX controls: then the list stands bare.
    if (activeX)
        list();
    else
        WriteAlternateBlock(xml, list);
}

// Finds the id under which the object standing for a group's legacy member is written, and its
// anchor when asked for one. -1 means that nothing stands for the member any more.
std::int64_t XlsxLegacyMemberShapeId(const TSheet& sheet, const TXlsxLegacyMember& member,
                                     const TXlsxKeptShapeIdMap* keptIds, TClientAnchor* anchor) {
    // Set by JoinGroupedControls once a form control was made of the member. If that control is
    // gone from the drawing the answer is -1, and the kept objects are not searched in its place.
    if (member.ControlShapeId > 0) {
        for (const TXlsxControlShape& control : XlsxFormControlsOf(sheet))
            if (control.ShapeId == member.ControlShapeId) {
                if (anchor) *anchor = control.Anchor;
                return control.ShapeId;
            }
        return -1;
    }
    const auto& objects = KeptObjectsOf(sheet);
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!objects[i].FromXlsShape && objects[i].ShapeId == member.Spid) {
            // When an anchor is wanted but cannot be had, the member counts as not found although
            // the object exists.
            if (anchor && !XlsxKeptObjectAnchor(sheet, objects[i], *anchor)) return -1;
            // The written id can differ from the one the file gave, so it is looked up by the
            // object's position in the list and not taken from the object.
            const std::vector<std::int64_t> ids = XlsxKeptObjectShapeIds(sheet, keptIds);
            return i < ids.size() ? ids[i] : -1;
        }
    return -1;
}

// Writes the root of a properties part. A value left out is read back as not given, and AddControl
// then takes it from the VML shape: a maximum of 0 is missing here but comes from the shape's
// "x:Max". Tests of the same type recur because the attributes follow a fixed order.
void WriteXlsxFormControlPr(TXmlWriter& xml, const TXlsxControlShape& control, IFormulaWorkbook* formulas) {
    const TMsObj& data = *control.Data;
    const std::int32_t type = data.GetObjectType();
    const TTypeName* names = TypeNameOf(type);
    // Only the types named above are written; anything else is an internal error.
    if (!names) Raise(TEngineError::InternalError);
    xml.WriteStartElement(u"formControlPr");
    xml.WriteAttributeString(u"xmlns", X14MainNs);
    xml.WriteAttributeString(u"objectType", names->FormName);
    if (type == 11 || type == 12) {
        const std::int32_t state = data.GetCheckState();
        if (state == 1) xml.WriteAttributeString(u"checked", u"Checked");
        if (state == 2) xml.WriteAttributeString(u"checked", u"Mixed");
    }
    // Null for the other types, which is why each later use of the list tests it first.
    const std::unique_ptr<TComboBoxProperties> list =
        type == 18 || type == 20 ? data.GetComboBoxProperties() : std::unique_ptr<TComboBoxProperties>();
    // 8 lines are not written here; the VML shape carries the number whenever it is above 0.
    if (type == 20 && list && list->DropLines > 0 && list->DropLines != 8)
        xml.WriteAttributeString(u"dropLines", Num(list->DropLines));
    if (type == 20) xml.WriteAttributeString(u"dropStyle", u"combo");
    TMsObj::TScrollSettings scroll;
    const bool hasScroll = data.GetScrollSettings(scroll);
    if (hasScroll) xml.WriteAttributeString(u"dx", Num(scroll.Dx));
    if (type == 12 && data.GetFirstRadio()) xml.WriteAttributeString(u"firstButton", u"1");
    if (type == 11 || type == 12 || type == 16 || type == 17 || type == 18 || type == 20)
        if (const std::u16string link = XlsxControlFormulaText(data.GetLinkedCellTokens(), formulas); !link.empty())
            xml.WriteAttributeString(u"fmlaLink", link);
    if ((type == 18 || type == 20) && data.HasInputRange())
        if (const std::u16string range = XlsxControlFormulaText(data.GetInputRangeTokens(), formulas); !range.empty())
            xml.WriteAttributeString(u"fmlaRange", range);
    if (type == 17 && hasScroll && scroll.Horizontal) xml.WriteAttributeString(u"horiz", u"1");
    // Written in the attributes' order: "multiSel" after "max" and "min", "sel" and "seltype" after "page".
    const std::u16string multiSel = type == 18 && list && list->SelectionType == 1 ? SelectedNumbers(*list) : u"";
    if ((type == 16 || type == 17) && hasScroll) {
        if (scroll.Inc != 1) xml.WriteAttributeString(u"inc", Num(scroll.Inc));
        if (scroll.Max != 0) xml.WriteAttributeString(u"max", Num(scroll.Max));
        if (scroll.Min != 0) xml.WriteAttributeString(u"min", Num(scroll.Min));
    }
    // The kinds that have the mark: all of TypeNames but the button (7) and the label (14).
    const bool threeDKind =
        type == 11 || type == 12 || type == 19 || type == 17 || type == 20 || type == 18 || type == 16;
    if (!multiSel.empty()) xml.WriteAttributeString(u"multiSel", multiSel);
    if (threeDKind && !data.Get3D()) xml.WriteAttributeString(u"noThreeD", u"1");
    if ((type == 16 || type == 17) && hasScroll) xml.WriteAttributeString(u"page", Num(scroll.Page));
    if (list) xml.WriteAttributeString(u"sel", Num(list->Selection));
    if (type == 18 && list && (list->SelectionType == 1 || list->SelectionType == 2))
        xml.WriteAttributeString(u"seltype", list->SelectionType == 1 ? u"multi" : u"extend");
    if (hasScroll) xml.WriteAttributeString(u"val", Num(scroll.Value));
    xml.WriteEndElement();
}

// Writes one properties part for each form control and relates it to the sheet part. The counter
// must start where it stood when WriteXlsxControls was called, since the ids were already given
// out there by position.
void WriteXlsxCtrlPropParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetPart,
                            IFormulaWorkbook* formulas, std::int32_t& relationshipCounter) {
    for (const TXlsxControlShape& control : XlsxFormControlsOf(sheet)) {
        ++relationshipCounter;
        std::u16string name;
        // Tries numbers from 1 until a name is free, as other sheets may have used the lower ones.
        for (std::int32_t n = 1;; ++n) {
            name = u"/xl/ctrlProps/ctrlProp" + Num(n) + u".xml";
            if (!writer.IsPartNameUsed(name)) break;
        }
        writer.WriteBinaryPart(name, CtrlPropContentType, WriteXmlToBytes([&](TXmlWriter& xml) {
                                   xml.WriteStartDocument(true, u"UTF-8");
                                   xml.WriteRaw(u"\r\n");
                                   WriteXlsxFormControlPr(xml, control, formulas);
                               }));
        // The target is relative to the sheet part's folder: "/xl/ctrlProps/ctrlProp3.xml" becomes
        // "../ctrlProps/ctrlProp3.xml".
        writer.AddRelationship(sheetPart, u"../ctrlProps/" + name.substr(name.rfind(u'/') + 1),
                               writer.GetRelationshipId(relationshipCounter),
                               writer.Namespaces && writer.Namespaces->IsStrict ? CtrlPropRelStrict : CtrlPropRel,
                               TTargetMode::Internal);
    }
}

} // namespace sorvelin::engine
