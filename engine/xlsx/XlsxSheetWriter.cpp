// Worksheet parts: every sheet of the workbook as its own part, with the
// root's children in the order the schema fixes, and the parts each sheet
// links (printer settings).
#include <algorithm>
#include <functional>
#include <limits>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/HLinkList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetExtRecord.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxBackground.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxConditionalFormats.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxDataValidations.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxFilterColumn.h"
#include "engine/xlsx/XlsxHyperlinks.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxSheetReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view PrinterSettingsContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings";

std::u16string SheetWriterText(std::int64_t value) {
    return Int64ToStrInv(value);
}

// Row and col are 0-based, so (6, 1) gives "B7". The row is widened to 64 bits before one is
// added, so the largest 32-bit row does not overflow.
std::u16string CellRefText(std::int32_t row, std::int32_t col) {
    return TCellAddress::EncodeColumn(col + 1) + SheetWriterText(static_cast<std::int64_t>(row) + 1);
}

// Number 3 has no case of its own and falls to the default together with out-of-range values. Both
// uses in WriteSheetViews leave the attribute out for 3, because a reader takes an absent pane
// name as topLeft.
const char16_t* PaneName(std::int32_t pane) {
    switch (pane) {
    case 0:
        return u"bottomRight";
    case 1:
        return u"topRight";
    case 2:
        return u"bottomLeft";
    default:
        return u"topLeft";
    }
}

// Where a kept root element goes among the written ones, by the schema order;
// -1 for elements this writer produces from the model (a kept copy is not
// written), 100 for elements unknown to the schema order (written last).
std::int32_t KeptElementSlot(std::u16string_view name) {
    // The slot numbers only mean something to WriteSheetBody, which asks for them one after
    // another through its writeKept. A slot given here that WriteSheetBody does not ask for would
    // drop its elements without notice, so a new row needs a matching call there.
    struct TSlot {
        std::u16string_view Name;
        std::int32_t Slot;
    };
    // Names that share a slot, such as sortState and dataConsolidate at 12, are written in the
    // order they were kept, not in the order of this table.
    static constexpr TSlot slots[] = {
        {u"sheetPr", -1},
        {u"dimension", -1},
        {u"sheetViews", -1},
        {u"sheetFormatPr", -1},
        {u"cols", -1},
        {u"sheetData", -1},
        {u"sheetCalcPr", 7},
        {u"sheetProtection", -1},
        {u"protectedRanges", -1},
        {u"scenarios", 10},
        {u"autoFilter", -1},
        {u"sortState", 12},
        {u"dataConsolidate", 12},
        {u"customSheetViews", 13},
        {u"mergeCells", -1},
        {u"phoneticPr", 15},
        {u"conditionalFormatting", 16},
        {u"dataValidations", 17},
        {u"hyperlinks", -1},
        {u"printOptions", -1},
        {u"pageMargins", -1},
        {u"pageSetup", -1},
        {u"headerFooter", -1},
        {u"rowBreaks", -1},
        {u"colBreaks", -1},
        {u"customProperties", 24},
        {u"cellWatches", 24},
        {u"ignoredErrors", 24},
        {u"smartTags", 24},
        {u"drawing", 25},
        {u"drawingHF", 26},
        {u"legacyDrawing", -1},
        {u"legacyDrawingHF", -1},
        {u"picture", 28},
        {u"oleObjects", 29},
        {u"controls", 30},
        {u"webPublishItems", 31},
        {u"tableParts", 32},
        {u"extLst", 33},
        // Kept elements of the extension list, written inside the one the model writes.
        {u"ext", -1},
    };
    for (const TSlot& slot : slots)
        if (slot.Name == name) return slot.Slot;
    return 100;
}

} // namespace

// ---- parts ----

void TXlsxRecordWriter::WriteSheetParts() {
    BuildDateXfFlags();
    TSheetList& sheets = Workbook().Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        // A skipped sheet still uses up its position. With the second of three sheets unsupported,
        // the others are written at positions 1 and 3, so relationship and printer settings
        // numbers keep following the workbook's sheet list.
        if (sheet.GetSheetType() == TSheetType::Unsupported) continue;
        WriteSheetPart(sheet, i + 1);
    }
}

// A dialog sheet is held in the model as a worksheet with the Dialog option set, so the sheet type
// alone would give it a worksheet part. Code that picks a part's type or content by kind has to
// ask here rather than call GetSheetType.
std::int32_t TXlsxRecordWriter::SheetPartKind(TSheet& sheet) {
    const std::int32_t kind = sheet.GetSheetType();
    if (kind == TSheetType::Worksheet && sheet.SheetGlobals().SheetOptions.Dialog) return TSheetType::Dialog;
    return kind;
}

// Writes the sheet's XML from start to end first and its linked parts afterwards. The two halves
// share no counter: the body gives out relationship numbers for its elements, and
// WriteSheetSubParts counts them again in the same order.
void TXlsxRecordWriter::WriteSheetPart(TSheet& sheet, std::int32_t position) {
    TOpenXmlWriter& writer = Writer();
    const std::int32_t kind = SheetPartKind(sheet);
    const std::u16string workbookPart = GetDefaultPartNames().Workbook.ToString();
    const TSheetPartInfo info = writer.SetSheetPartInfo(kind, kind == TSheetType::MacroSheet && sheet.GetMacroOption());
    writer.CreatePart(info.PartName, info.ContentType);
    writer.AddRelationshipToCurrentPart(workbookPart, info.RelationshipType, SheetRelationship(position - 1));
    // A macro sheet's root is bound to the prefix xm, while the spreadsheet main namespace is
    // declared as the default one, so the unprefixed children belong to it. The r prefix has to be
    // declared by hand here for the relationship ids further down.
    if (kind == TSheetType::MacroSheet) {
        writer.WriteStartPartRootNs(info.RootElement, u"xm", u"http://schemas.microsoft.com/office/excel/2006/main");
        writer.Xml()->WriteAttributeStringFull(u"", u"xmlns", Namespaces().MainNs, u"");
        writer.Xml()->WriteAttributeStringFull(u"xmlns", u"r", Namespaces().RelationshipsNs, u"");
    } else {
        writer.WriteStartPartRoot(info.RootElement, true);
    }
    // Starts at zero for each sheet, because relationship ids need to be unique only within the
    // part that owns them.
    std::int32_t relationships = 0;
    FSheetPosition = position;
    const TXlsxStreamedSheet& streamed = FOptions.StreamedSheet;
    // Streamed rows belong to one worksheet, chosen by its 1-based position. A dialog or macro
    // sheet standing at that position gets null and is written from its cell list alone.
    FStreamed = kind == TSheetType::Worksheet && position == streamed.Position ? streamed.Rows : nullptr;
    WriteSheetBody(sheet, kind, relationships);
    // Cleared once the body is done, so the pointer does not outlive the sheet it was set for.
    FStreamed = nullptr;
    writer.WriteEndPartRoot();
    // Comes after the root is closed, since it creates parts of its own. It takes the sheet's part
    // name as an argument because the relationships it adds must belong to the sheet and not to
    // the part written last.
    WriteSheetSubParts(sheet, position, info.PartName);
}

// Walks the root's children in schema order, mixing elements built from the model with kept ones.
// Each element that refers to another part takes the next number from relationshipCounter. Adding,
// moving or making conditional such an element needs the same change in WriteSheetSubParts, or ids
// will point at the wrong parts.
void TXlsxRecordWriter::WriteSheetBody(TSheet& sheet, std::int32_t kind, std::int32_t& relationshipCounter) {
    const bool worksheet = kind == TSheetType::Worksheet || kind == TSheetType::MacroSheet;
    const bool dialog = kind == TSheetType::Dialog;
    const TFutureStorage* kept = sheet.FutureStorage();
    // Goes through the whole kept list on each call and writes the elements of one slot in their
    // kept order. Chart and dialog sheets get none. Elements that refer to related parts are left
    // out, because relationships are numbered anew here and the ids in the raw text would no
    // longer match.
    auto writeKept = [&](std::int32_t slot) {
        if (!kept || !worksheet) return;
        for (std::size_t i = 0; i < kept->Count(); ++i) {
            const std::u16string& xml = kept->Item(i).Xml;
            if (KeptElementSlot(KeptElementName(xml)) != slot || LinksRelatedParts(xml)) continue;
            Writer().WriteRaw(xml);
        }
    };
    WriteSheetPr(sheet, kind);
    if (worksheet) WriteDimension(sheet);
    WriteSheetViews(sheet, kind);
    if (worksheet || dialog) WriteSheetFormatPr(sheet, kind);
    if (worksheet) {
        WriteCols(sheet);
        WriteSheetData(sheet);
        writeKept(7);
    }
    WriteSheetProtection(sheet);
    // Model elements go in just before the kept ones of the same slot: protected ranges at 9 come
    // ahead of kept scenarios at 10, and the autofilter at 11 ahead of a kept sortState at 12.
    for (std::int32_t slot = 9; slot <= 13; ++slot) {
        if (slot == 9 && worksheet) WriteProtectedRanges(sheet);
        if (slot == 11 && worksheet) WriteModelAutoFilter(sheet);
        writeKept(slot);
    }
    if (worksheet) WriteMergeCells(sheet);
    writeKept(15);
    if (worksheet) WriteXlsxConditionalFormats(Writer(), sheet, FormulaWorkbook());
    writeKept(16);
    if (worksheet) WriteXlsxDataValidations(Writer(), sheet, FormulaWorkbook(), 1, false);
    writeKept(17);
    if (worksheet) {
        // Hyperlinks are the first elements to take relationship numbers. WriteSheetSubParts
        // starts counting from HLinks().Count(), so the counter has to stand at that count when
        // this block ends.
        std::int32_t linkCounter = relationshipCounter;
        WriteXlsxHyperlinks(Writer(), sheet.HLinks(), Writer().GetCurrentPartName(), linkCounter);
        relationshipCounter = linkCounter;
    }
    writeKept(18);
    WritePrintOptions(sheet);
    WritePageMargins(sheet.PageSetup(), u"left", u"right", u"top", u"bottom");
    // Takes a number for the printer settings, between the hyperlinks and the drawing.
    // WriteSheetSubParts counts one there when the driver settings are not empty.
    WritePageSetup(sheet.PageSetup(), relationshipCounter);
    WriteHeaderFooter(sheet.PageSetup());
    if (worksheet) {
        WriteRowBreaks(sheet);
        WriteColBreaks(sheet);
    }
    // From here on the loop follows the slots, so the order of the ifs matters less than their
    // numbers: drawing 25, legacy drawings 27, picture 28, OLE objects 29, controls 30, tables 32,
    // extension list 33. WriteSheetSubParts hands out its numbers in this same order.
    for (std::int32_t slot = 24; slot <= 33; ++slot) {
        // A chart sheet always has its drawing: the part that holds (or will hold) its chart.
        if (slot == 25 && (kind == TSheetType::Chart ||
                           ((worksheet || dialog) && TXlsxDrawingWriter::HasDrawing(sheet, FNamespaces->IsStrict)))) {
            Writer().WriteStartElementEx(u"drawing", false);
            Writer().WriteRelationshipIdAttribute(u"id", ++relationshipCounter);
            Writer().WriteEndElement();
        }
        // A dialog sheet's frame and buttons are shapes of its legacy drawing.
        if (slot == 27 && (worksheet || dialog)) WriteLegacyDrawingRefs(sheet, relationshipCounter);
        // Uses the same test as the matching block in WriteSheetSubParts. If the two tests ever
        // differed, the ids after this one would be off by one.
        if (slot == 28 && worksheet && XlsxSheetHasBackgroundPicture(sheet)) {
            Writer().WriteStartElementEx(u"picture", false);
            Writer().WriteRelationshipIdAttribute(u"id", ++relationshipCounter);
            Writer().WriteEndElement();
        }
        if (slot == 29 && worksheet) WriteXlsxOleObjects(Writer(), sheet, relationshipCounter, KeptShapeIds());
        if (slot == 30 && worksheet)
            WriteXlsxControls(Writer(), sheet, relationshipCounter, KeptShapeIds(), FormulaWorkbook());
        if (slot == 32 && worksheet) WriteTableParts(sheet, relationshipCounter);
        writeKept(slot);
        if (slot == 33 && worksheet) {
            // The counter as it stands after the tables, fixed here for the slicer and timeline
            // lists that are written from within the extension list.
            const std::int32_t tablesReached = relationshipCounter;
            // Captures by reference, so it is valid only while this block runs. A null pointer is
            // passed instead of it when the sheet has neither slicers nor timelines.
            const std::function<void()> linked = [&] { WriteSheetSlicerAndTimelineLists(sheet, tablesReached); };
            WriteXlsxSheetExtLst(Writer(), sheet, FormulaWorkbook(), kept,
                                 HasSlicersOrTimelines(sheet) ? &linked : nullptr);
        }
    }
    writeKept(100);
}

// The sheet's filter over its whole range, with the criteria an xlsx file gave it.
void TXlsxRecordWriter::WriteModelAutoFilter(TSheet& sheet) {
    // The range is looked up by the sheet's 0-based index, which the sheet is not asked for
    // itself, so the loop finds it by comparing addresses. A sheet that is not in the workbook's
    // list gets no filter element.
    if (!sheet.HasAutoFilter()) return;
    TSheetList& sheets = Workbook().Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        if (&sheets.GetItem(i) != &sheet) continue;
        const TXlsCellRange r = sheet.GetAutoFilterRange(i);
        // A null, negative, inverted or off-grid range drops the whole element, criteria included,
        // since the criteria mean nothing without the range they count their columns from.
        if (r.IsNull() || r.Top < 0 || r.Left < 0 || r.Bottom > MaxRowIndex() || r.Right > MaxColIndex() ||
            r.Top > r.Bottom || r.Left > r.Right)
            return;
        Writer().WriteStartElementEx(u"autoFilter", false);
        Writer().WriteAttributeRange(u"ref", r, false);
        const TAutoFilter& filter = sheet.SortAndFilter().AutoFilter();
        for (const auto& column : filter.FilterColumns)
            WriteXlsxFilterColumn(Writer(), *column);
        // The kept children go after the filter columns, as the schema wants filterColumn elements
        // first.
        Writer().WriteRaw(filter.XlsxKept);
        Writer().WriteEndElement();
        return;
    }
}

void TXlsxRecordWriter::WriteProtectedRanges(TSheet& sheet) {
    const TProtectedRangeList& list = sheet.Protection().ProtectedRanges();
    // An empty list writes nothing, because the schema wants at least one protectedRange inside
    // the element.
    if (list.Count() == 0) return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElement(u"protectedRanges");
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TProtectedRange range = list.GetItem(i);
        w.WriteStartElement(u"protectedRange");
        // The short password hash and the salted hash are tested separately, so a range holding
        // both is written with both. WriteSheetProtection differs: there the short hash shuts out
        // the other.
        if (!range.PasswordHash.empty()) w.WriteAttribute(u"password", range.PasswordHash);
        // These four attributes stand or fall together on HashValue. A salt or spin count without
        // a hash is not written, while a spin count of zero beside a hash is.
        if (!range.HashValue.empty()) {
            w.WriteAttribute(u"algorithmName", range.AlgorithmName);
            w.WriteAttribute(u"hashValue", range.HashValue);
            w.WriteAttribute(u"saltValue", range.SaltValue);
            w.WriteAttributeInt(u"spinCount", range.SpinCount);
        }
        w.WriteAttributeRangeList(u"sqref", range.Ranges, false);
        w.WriteAttribute(u"name", range.Name);
        if (!range.SecurityDescriptor.empty()) w.WriteAttribute(u"securityDescriptor", range.SecurityDescriptor);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

// Counts again the numbers WriteSheetBody gave out, so conditions and order must mirror it. For a
// worksheet with two hyperlinks, printer settings, a drawing and a background picture, the links
// hold 1 and 2, the settings get 3, the drawing 4 and the picture 5.
void TXlsxRecordWriter::WriteSheetSubParts(TSheet& sheet, std::int32_t position, std::u16string_view sheetPart) {
    // The hyperlinks, written before the printer settings, took the first numbers.
    const std::int32_t kind = SheetPartKind(sheet);
    std::int32_t relationshipCounter =
        kind == TSheetType::Worksheet || kind == TSheetType::MacroSheet ? sheet.HLinks().Count() : 0;
    const TBytes settings = sheet.PageSetup().GetPrinterDriverSettings();
    // Without driver settings there is neither a part nor a number, and the drawing moves up by
    // one.
    if (!settings.empty()) {
        ++relationshipCounter;
        const std::u16string name = u"/xl/printerSettings/printerSettings" + SheetWriterText(position) + u".bin";
        Writer().WriteBinaryPart(name, PrinterSettingsContentType, settings);
        // The target is relative to the sheet's folder. Cutting the four characters of "/xl/" and
        // putting "../" in front turns "/xl/printerSettings/printerSettings3.bin" into
        // "../printerSettings/printerSettings3.bin".
        Writer().AddRelationship(sheetPart, name.substr(4).insert(0, u"../"),
                                 Writer().GetRelationshipId(relationshipCounter), Namespaces().PrinterSettingsRel,
                                 TTargetMode::Internal);
    }
    const bool dialog = kind == TSheetType::Dialog;
    if (kind != TSheetType::Worksheet && kind != TSheetType::MacroSheet && kind != TSheetType::Chart && !dialog) return;
    // A chart sheet gets its drawing whatever HasDrawing says, just as its body writes the drawing
    // element unconditionally.
    if (kind == TSheetType::Chart || TXlsxDrawingWriter::HasDrawing(sheet, FNamespaces->IsStrict))
        DrawingWriter().WriteSheetDrawing(sheet, sheetPart, Writer().GetRelationshipId(++relationshipCounter),
                                          KeptShapeIds());
    // The body of a chart sheet takes no number after its drawing, so there is nothing left to
    // link.
    if (kind == TSheetType::Chart) return;
    // This and the header and footer drawing below repeat the tests and the order of
    // WriteLegacyDrawingRefs, which wrote the ids into the sheet.
    if (XlsxSheetHasLegacyDrawing(sheet, FNamespaces->IsStrict))
        WriteXlsxLegacyDrawingPart(Writer(), sheet, sheetPart, ++relationshipCounter, FormulaWorkbook(),
                                   KeptShapeIds());
    if (XlsxSheetHasLegacyDrawingHF(sheet, FNamespaces->IsStrict))
        WriteXlsxLegacyDrawingHFPart(Writer(), sheet, sheetPart, ++relationshipCounter, DrawingWriter());
    // A dialog sheet's part holds no picture, objects, controls or tables.
    if (dialog) return;
    if (XlsxSheetHasBackgroundPicture(sheet))
        WriteXlsxBackgroundPicturePart(DrawingWriter(), sheet, sheetPart, ++relationshipCounter);
    // The object parts and the control-properties parts follow the numbers of the "oleObjects" and
    // "controls" elements.
    WriteXlsxOleObjectParts(Writer(), sheet, sheetPart, relationshipCounter, &DrawingWriter());
    WriteXlsxCtrlPropParts(Writer(), sheet, sheetPart, FormulaWorkbook(), relationshipCounter);
    WriteXlsxActiveXParts(Writer(), sheet, sheetPart, relationshipCounter, &DrawingWriter());
    WriteTableSubParts(sheet, sheetPart, relationshipCounter);
    // The comments part has no element in the sheet: it takes the number after all the others.
    if (XlsxSheetHasComments(sheet))
        WriteXlsxCommentsPart(Writer(), sheet, position, sheetPart, ++relationshipCounter, FNamespaces->IsStrict);
}

// Made on first use and then kept, so the sheets share one drawing writer. The workbooks are
// handed over only at that moment and must be in place before the first call.
TXlsxDrawingWriter& TXlsxRecordWriter::DrawingWriter() {
    if (!FDrawingWriter) {
        FDrawingWriter = std::make_unique<TXlsxDrawingWriter>(Writer());
        FDrawingWriter->SetWorkbook(&Workbook(), FormulaWorkbook());
    }
    return *FDrawingWriter;
}

// Each of the two elements takes a number only if its test holds. A sheet with just a header or
// footer drawing therefore gives it the first free number.
void TXlsxRecordWriter::WriteLegacyDrawingRefs(TSheet& sheet, std::int32_t& relationshipCounter) {
    if (XlsxSheetHasLegacyDrawing(sheet, FNamespaces->IsStrict)) {
        Writer().WriteStartElement(u"legacyDrawing");
        Writer().WriteRelationshipIdAttribute(u"id", ++relationshipCounter);
        Writer().WriteEndElement();
    }
    if (XlsxSheetHasLegacyDrawingHF(sheet, FNamespaces->IsStrict)) {
        Writer().WriteStartElement(u"legacyDrawingHF");
        Writer().WriteRelationshipIdAttribute(u"id", ++relationshipCounter);
        Writer().WriteEndElement();
    }
}

// ---- structure ----

void TXlsxRecordWriter::WriteSheetPr(TSheet& sheet, std::int32_t kind) {
    TOpenXmlWriter& writer = Writer();
    const TSheetOptions& options = sheet.SheetGlobals().SheetOptions;
    writer.WriteStartElement(u"sheetPr");
    // A chart sheet's properties carry only the code name here; the outline and page setup
    // children below belong to cell sheets.
    if (kind == TSheetType::Chart) {
        writer.WriteAttribute(u"codeName", sheet.GetCodeName());
        writer.WriteEndElement();
        return;
    }
    // The record's row and column are 0-based, as CellRefText expects. Without a record the
    // attribute is left out.
    if (const TSyncRecord* sync = sheet.SheetGlobals().Sync())
        writer.WriteAttribute(u"syncRef", CellRefText(sync->Row, sync->Col));
    writer.WriteAttributeBoolDef(u"syncHorizontal", options.SyncHoriz, false);
    writer.WriteAttributeBoolDef(u"syncVertical", options.SyncVert, false);
    writer.WriteAttributeBoolDef(u"transitionEntry", options.AltFormulaEntry, false);
    writer.WriteAttributeBoolDef(u"transitionEvaluation", options.AltExprEval, false);
    // The cast gives null both for no record and for a record of another type. Both attributes are
    // then left out, which a reader takes as true.
    if (const auto* ext = dynamic_cast<const TSheetExtRecord*>(sheet.SheetExt())) {
        writer.WriteAttributeBoolDef(u"published", ext->NotPublished == 0, true);
        writer.WriteAttributeBoolDef(u"enableFormatConditionsCalculation", ext->CondFmtCalc != 0, true);
    }
    if (kind != TSheetType::Dialog) writer.WriteAttribute(u"codeName", sheet.GetCodeName());
    writer.WriteAttributeBoolDef(u"filterMode", sheet.SortAndFilter().FilterMode, false);
    // The same record is looked up a second time because the attributes must be finished before
    // the first child element opens. An automatic colour means no tab colour, so no element is
    // written for it.
    if (const auto* ext = dynamic_cast<const TSheetExtRecord*>(sheet.SheetExt());
        ext && !ext->GetColor().IsAutomatic()) {
        writer.WriteStartElement(u"tabColor");
        WriteXlsxColor(writer, ext->GetColor());
        writer.WriteEndElement();
    }
    writer.WriteStartElement(u"outlinePr");
    writer.WriteAttributeBoolDef(u"applyStyles", options.ApplyStyles, false);
    writer.WriteAttributeBoolDef(u"summaryBelow", options.RowSumsBelow, true);
    writer.WriteAttributeBoolDef(u"summaryRight", options.ColSumsRight, true);
    writer.WriteAttributeBoolDef(u"showOutlineSymbols", options.ShowOutlineSymbols, true);
    writer.WriteEndElement();
    writer.WriteStartElement(u"pageSetUpPr");
    writer.WriteAttributeBoolDef(u"autoPageBreaks", options.ShowAutoBreaks, true);
    writer.WriteAttributeBoolDef(u"fitToPage", options.FitToPage, false);
    writer.WriteEndElement();
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteDimension(TSheet& sheet) {
    TXlsCellRange range;
    sheet.Cells().GetDimensions(range);
    // Streamed cells widen the range as cells in the list would (the list holds none of its own).
    if (FStreamed && FStreamed->FirstRow() >= 0 && FStreamed->FirstCol() >= 0) {
        // Starts as an empty extent, with a left of -1 and a huge top, so that whatever the sheet
        // adds besides its cells can only replace these values.
        TXlsCellRange others;
        others.Left = -1;
        others.Right = 0;
        others.Top = std::numeric_limits<std::int32_t>::max();
        others.Bottom = -1;
        sheet.ExtendDimensions(others);
        // A left of -1 means nothing was added, and taking the minimum with it would give -1. With
        // streamed rows 2 to 9 and columns 1 to 4 and nothing else in the sheet, the result is
        // B3:E10.
        range.Left = others.Left >= 0 ? std::min(others.Left, FStreamed->FirstCol()) : FStreamed->FirstCol();
        range.Right = std::max(range.Right, FStreamed->LastCol());
        // An empty list gives a top of 0 whatever else the sheet holds.
        range.Top = std::min(sheet.Cells().GetCount() == 0 ? others.Top : range.Top, FStreamed->FirstRow());
        range.Bottom = std::max(range.Bottom, FStreamed->LastRow());
    }
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"dimension", false);
    // An empty sheet can come with negative bounds; raising them to zero makes it "A1".
    const std::int32_t top = std::max(range.Top, 0), left = std::max(range.Left, 0);
    const std::int32_t bottom = std::max(range.Bottom, 0), right = std::max(range.Right, 0);
    std::u16string ref = CellRefText(top, left);
    // The second corner is added only for a range larger than one cell and not inverted in either
    // direction. Bounds 0, 0 to 4, 2 give "A1:C5", a single cell just its own reference.
    if ((bottom > top || right > left) && bottom >= top && right >= left) ref += u":" + CellRefText(bottom, right);
    writer.WriteAttribute(u"ref", ref);
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteSheetViews(TSheet& sheet, std::int32_t kind) {
    TOpenXmlWriter& writer = Writer();
    TWindow& window = sheet.Window();
    const TWindow2Record* window2 = window.Window2();
    // The fallback for a window without the record turns on the grid lines, headings, zeros,
    // default grid colour, outline symbols and selected tab; the other bits tested below are off.
    const std::uint16_t options = window2 ? window2->GetOptions() : 0x06B6;
    const TPlvRecord* plv = window.Plv();
    const TPaneRecord* pane = window.Pane();
    auto bit = [&](std::uint16_t mask) { return (options & mask) != 0; };
    writer.WriteStartElementEx(u"sheetViews", false);
    writer.WriteStartElementEx(u"sheetView", false);
    if (kind == TSheetType::Chart) {
        // A chart sheet's view holds only these: the grid, heading and pane settings an xls chart
        // sheet's window carries make a view other programs refuse.
        writer.WriteAttributeBoolDef(u"tabSelected", bit(0x0200), false);
        if (const TSCLRecord* scl = window.Scl()) writer.WriteAttributeIntDef(u"zoomScale", scl->GetZoom(), 100);
        writer.WriteAttribute(u"workbookViewId", u"0");
        if (!sheet.XlsxSheetViewKept.empty() && !LinksRelatedParts(sheet.XlsxSheetViewKept))
            writer.WriteRaw(sheet.XlsxSheetViewKept);
        writer.WriteEndElement();
        writer.WriteEndElement();
        return;
    }
    writer.WriteAttributeBoolDef(u"windowProtection", sheet.XlsxWindowProtection, false);
    writer.WriteAttributeBoolDef(u"showFormulas", bit(0x0001), false);
    writer.WriteAttributeBoolDef(u"showGridLines", bit(0x0002), true);
    writer.WriteAttributeBoolDef(u"showRowColHeaders", bit(0x0004), true);
    writer.WriteAttributeBoolDef(u"showZeros", bit(0x0010), true);
    writer.WriteAttributeBoolDef(u"rightToLeft", bit(0x0040), false);
    writer.WriteAttributeBoolDef(u"tabSelected", bit(0x0200), false);
    if (plv) writer.WriteAttributeBoolDef(u"showRuler", plv->GetRulerVisible(), true);
    writer.WriteAttributeBoolDef(u"showOutlineSymbols", bit(0x0080), true);
    writer.WriteAttributeBoolDef(u"defaultGridColor", bit(0x0020), true);
    if (plv) writer.WriteAttributeBoolDef(u"showWhiteSpace", plv->GetWhitespaceVisible(), true);
    // The attribute holds a single view, so page break preview wins when page layout is set as
    // well.
    if (bit(0x0800))
        writer.WriteAttribute(u"view", u"pageBreakPreview");
    else if (plv && plv->GetPageLayout())
        writer.WriteAttribute(u"view", u"pageLayout");
    if (kind != TSheetType::Chart && window2 && (window2->GetFirstRow() != 0 || window2->GetFirstCol() != 0))
        writer.WriteAttribute(u"topLeftCell", CellRefText(window2->GetFirstRow(), window2->GetFirstCol()));
    // The colour word sits at offset 6, so a record shorter than 8 bytes has none. It is read only
    // when the default grid colour bit is off.
    if (window2 && window2->DataSize() >= 8 && !bit(0x0020)) {
        const std::int32_t color = window2->GetWord(6);
        writer.WriteAttributeIntDef(u"colorId", color, 64);
    }
    if (const TSCLRecord* scl = window.Scl()) writer.WriteAttributeIntDef(u"zoomScale", scl->GetZoom(), 100);
    if (window2) writer.WriteAttributeIntDef(u"zoomScaleNormal", window2->GetNormalMagnification(), 0);
    if (plv) writer.WriteAttributeIntDef(u"zoomScalePageLayoutView", plv->GetMagnification(), 0);
    if (window2)
        writer.WriteAttributeIntDef(u"zoomScaleSheetLayoutView", window2->GetPageBreakPreviewMagnification(), 0);
    writer.WriteAttribute(u"workbookViewId", u"0");
    if (pane) {
        writer.WriteStartElementEx(u"pane", false);
        writer.WriteAttributeIntDef(u"xSplit", pane->GetX(), 0);
        writer.WriteAttributeIntDef(u"ySplit", pane->GetY(), 0);
        writer.WriteAttribute(u"topLeftCell", CellRefText(pane->GetFirstVisibleRow(), pane->GetFirstVisibleCol()));
        if (pane->GetActivePane() != 3) writer.WriteAttribute(u"activePane", PaneName(pane->GetActivePane()));
        // The order decides when both bits are on: 0x0100 wins and gives "frozen". With neither on
        // the state is left out, which stands for a plain split.
        if (bit(0x0100))
            writer.WriteAttribute(u"state", u"frozen");
        else if (bit(0x0008))
            writer.WriteAttribute(u"state", u"frozenSplit");
        writer.WriteEndElement();
    }
    const TSheetSelection& selection = window.Selection();
    // A pane without selected ranges is skipped, since an empty sqref would be invalid. A negative
    // active row or column only drops the activeCell attribute, not the selection.
    for (std::int32_t p = 0; p < 4; ++p) {
        const TPaneSelection* s = selection.Pane(p);
        if (!s || s->Ranges.empty()) continue;
        writer.WriteStartElementEx(u"selection", false);
        if (p != 3) writer.WriteAttribute(u"pane", PaneName(p));
        if (s->ActiveRow >= 0 && s->ActiveCol >= 0)
            writer.WriteAttribute(u"activeCell", CellRefText(s->ActiveRow, s->ActiveCol));
        writer.WriteAttributeIntDef(u"activeCellId", s->ActiveRangeIndex, 0);
        writer.WriteAttributeRangeList(u"sqref", s->Ranges, false);
        writer.WriteEndElement();
    }
    // Kept children go last, after the pane and selections, as the schema orders them.
    if (!sheet.XlsxSheetViewKept.empty() && !LinksRelatedParts(sheet.XlsxSheetViewKept))
        writer.WriteRaw(sheet.XlsxSheetViewKept);
    writer.WriteEndElement();
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteSheetFormatPr(TSheet& sheet, std::int32_t kind) {
    TOpenXmlWriter& writer = Writer();
    const TDefaultRowHeightRecord* defaultRow = sheet.SheetGlobals().DefaultRowHeight();
    // Heights are in twips, 20 to a point: the fallback of 255 is written as 12.75.
    const std::int32_t height = defaultRow ? defaultRow->GetHeight() : 255;
    const std::int32_t flags = defaultRow ? defaultRow->GetOptions() : 0;
    writer.WriteStartElementEx(u"sheetFormatPr", false);
    // Column widths are stored in 1/256 of a character, so 2340 becomes 9.140625. A dialog sheet
    // is given a width of 1 whatever its columns say.
    const double width = kind == TSheetType::Dialog ? 1 : sheet.Columns().GetDefaultColWidth() / 256.0;
    writer.WriteAttribute(u"defaultColWidth", XlsxDoubleText(width));
    writer.WriteAttribute(u"defaultRowHeight", XlsxDoubleText(height / 20.0));
    const std::int32_t rowLevel = sheet.Cells().GetMaxOutlineLevel();
    std::int32_t colLevel = 0;
    // The outline level sits in bits 8 to 10 of a column run's options, so it ranges from 0 to 7.
    // The deepest level of the runs is what gets written.
    for (std::int32_t i = 0; i < sheet.Columns().GetCount(); ++i)
        colLevel = std::max(colLevel, (sheet.Columns().GetItem(i).Options >> 8) & 7);
    writer.WriteAttributeIntDef(u"outlineLevelRow", rowLevel, 0);
    writer.WriteAttributeIntDef(u"outlineLevelCol", colLevel, 0);
    writer.WriteAttributeBoolDef(u"customHeight", (flags & 1) != 0, false);
    writer.WriteAttributeBoolDef(u"zeroHeight", (flags & 2) != 0, false);
    writer.WriteAttributeBoolDef(u"thickTop", (flags & 4) != 0, false);
    writer.WriteAttributeBoolDef(u"thickBottom", (flags & 8) != 0, false);
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteCols(TSheet& sheet) {
    TOpenXmlWriter& writer = Writer();
    const TColInfoList& columns = sheet.Columns();
    writer.WriteStartElement(u"cols");
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        const TColInfo& run = columns.GetItem(i);
        const std::int32_t min = run.First + 1;
        // Runs are 0-based and may reach past the last of the 16384 columns. A run from 10 to
        // 16384 is cut to 11 to 16384, and one starting at 16384 ends up with max below min and is
        // skipped.
        const std::int32_t max = std::min(run.Last + 1, 16384);
        if (max < min) continue;
        writer.WriteStartElementEx(u"col", false);
        writer.WriteAttributeInt(u"min", min);
        writer.WriteAttributeInt(u"max", max);
        // A run at default width gets that width written out in full. The result is capped at 255
        // characters, the widest column the format allows.
        const std::int32_t width = run.IsDefaultWidth() ? columns.GetDefaultColWidth() : run.Width;
        writer.WriteAttribute(u"width", XlsxDoubleText(std::min(width / 256.0, 255.0)));
        if (run.XF != 0) writer.WriteAttributeInt(u"style", CellXfIndexForSave(run.XF));
        // For example, options of 0x1201 mean hidden, outline level 2 and collapsed.
        const std::int32_t options = run.Options;
        writer.WriteAttributeBoolDef(u"hidden", (options & 0x0001) != 0, false);
        writer.WriteAttributeBoolDef(u"bestFit", (options & 0x0004) != 0, false);
        writer.WriteAttributeBoolDef(u"customWidth", (options & 0x0002) != 0, false);
        writer.WriteAttributeBoolDef(u"phonetic", (options & 0x0008) != 0, false);
        writer.WriteAttributeIntDef(u"outlineLevel", (options >> 8) & 7, 0);
        writer.WriteAttributeBoolDef(u"collapsed", (options & 0x1000) != 0, false);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteSheetProtection(TSheet& sheet) {
    const std::array<bool, 16> options = sheet.GetProtectionOptions();
    // Without sheet protection nothing is written, not even a stored password.
    if (!options[0]) return;
    const bool chart = sheet.GetSheetType() == TSheetType::Chart;
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"sheetProtection", false);
    if (const TPasswordRecord* password = sheet.Protection().Password()) {
        // Only one kind of password is written, and a nonzero short hash takes precedence over the
        // salted one.
        if (password->GetHash() != 0) {
            writer.WriteAttributeHex(u"password", 4, password->GetHash());
        } else if (!password->HashValue.empty()) {
            writer.WriteAttribute(u"algorithmName", password->AlgorithmName);
            writer.WriteAttribute(u"hashValue", password->HashValue);
            writer.WriteAttribute(u"saltValue", password->SaltValue);
            writer.WriteAttributeInt(u"spinCount", password->SpinCount);
        }
    }
    if (chart) {
        // A chart sheet protects its chart ("content") and its objects, nothing else.
        writer.WriteAttributeBoolDef(u"content", options[0], false);
        writer.WriteAttributeBoolDef(u"objects", options[1], false);
        writer.WriteEndElement();
        return;
    }
    for (std::size_t i = 0; i < XlsxSheetProtectionNames.size(); ++i) {
        // Past the first three, stored as what is allowed and written as what is protected.
        const bool value = i < 3 ? options[i] : !options[i];
        // When formatting cells is not allowed, the value is true, equals the default and is left
        // out; when it is allowed, false is written. For selectLockedCells the default is false,
        // so there the allowed case is the one left out.
        writer.WriteAttributeBoolDef(XlsxSheetProtectionNames[i], value, XlsxSheetProtectionDefault(i));
    }
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteMergeCells(TSheet& sheet) {
    const TMergedCellList& merged = sheet.MergedCells();
    // The schema wants at least one mergeCell inside the element, so an empty list writes nothing.
    if (merged.IsEmpty()) return;
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"mergeCells", false);
    for (std::int32_t i = 0; i < merged.GetCount(); ++i) {
        writer.WriteStartElementEx(u"mergeCell", false);
        writer.WriteAttributeRange(u"ref", merged.GetMergedCell(i), true);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

} // namespace sorvelin::engine
