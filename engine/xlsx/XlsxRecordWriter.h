#pragma once
// The xlsx saving driver: one object carries the state of one save and writes
// the workbook model as an OOXML package, part after part in a fixed order.
// The relationship ids the workbook part gives its related parts follow one
// numbering computed from counts of the model, so that the writer of the
// workbook part and the writers of the related parts agree without passing
// ids around.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/StreamedRows.h"
#include "engine/xlsx/OpenXmlNamespaces.h"

namespace sorvelin::engine {

class ICellWorkbook;
class IFormulaWorkbook;
class TFileProps;
class TOpenXmlWriter;
class TSheet;
class TSSTEntry;
class TSupBookRecord;
class TWorkbook;
class TWorkbookGlobals;
class TXFRecord;
class TThemeRecord;
struct TDocPropsSaveInfo;
// Sheet parts.
class IPageBreakList;
class TCell;
class TCellList;
class TFormulaRecord;
class TPageSetup;
class TXlsxCellText;
class TTableTotalFormula;
class TXlsxPivotCache;
class TXlsxPivotCacheList;
class TXlsxTable;
class TXlsxDrawingWriter;
class TXlsxKeptShapeIdMap;

// A worksheet whose cells a save takes from the rows rather than from the workbook; their strings
// are added to the workbook's shared strings, where they stay (the workbook is meant to be dropped
// after such a save).
struct TXlsxStreamedSheet {
    // 1-based; 0 for none.
    std::int32_t Position = 0;
    const IXlsxStreamedRows* Rows = nullptr;
};

// What the saver needs of the workbook object, which lives above this folder.
struct TXlsxSaveOptions {
    // Strict namespaces and relationship types instead of transitional ones.
    bool Strict = false;
    bool Template = false;
    bool MacroEnabled = false;
    // Relationship ids "rId" + n; "flId" + n when off.
    bool RelationshipIdPrefix = true;
    std::u16string FileName;
    TXlsxStreamedSheet StreamedSheet;
    // Fonts for rich-text runs and the formula services; may be null, then
    // formulas are written with placeholders for names and sheets.
    ICellWorkbook* WorkbookObject = nullptr;
    // The save instant in UTC for the document properties; now when not given.
    std::optional<TDateTime> Now;
    // A sheet of at least four times this many cells has its rows rendered
    // in blocks of about this many cells on worker threads; 0 renders every
    // row on the saving thread. The file is the same either way.
    std::size_t RowBlockCells = 16384;
    // The VBA project, written as the vbaProject part of a macro-enabled save.
    std::vector<std::uint8_t> MacroStorage;
    // calcPr asks the reader to recalculate every formula when it opens the file.
    bool FullCalcOnLoad = false;
};

class TCoreXlsxRecordWriter : public TDevuRerObject {};

class TXlsxRecordWriter : public TCoreXlsxRecordWriter {
public:
    // Neither the part writer, the properties nor the workbook are owned.
    TXlsxRecordWriter(TOpenXmlWriter& writer, TFileProps* documentProperties, TWorkbook& workbook,
                      const TXlsxSaveOptions& options);
    ~TXlsxRecordWriter() override;

    // Writes the whole package (without finishing it): a hidden selected sheet
    // or a workbook without a visible sheet raises its error before any part.
    void Save(bool isTemplate, bool macroEnabled);

    // ---- write steps, in the order Save runs them ----
    void WriteWorkbookPart();
    void WriteSharedStrings();
    void WriteThemePart();
    void WriteStyles();
    // The connections part a loaded file had, unchanged.
    void WriteConnectionsPart();
    void WriteCoreProperties();
    void WriteExtendedProperties();
    void WriteCustomProperties();

    // ---- relationship numbers of the workbook part's related parts ----
    std::int32_t SheetCount() const;
    std::int32_t SheetRelationship(std::int32_t sheetIndex) const { return sheetIndex + 1; }
    std::int32_t SharedStringsRelationship() const { return SheetCount() + 1; }
    std::int32_t StylesRelationship() const { return SheetCount() + 2; }
    std::int32_t ThemeRelationship() const { return SheetCount() + 3; }
    std::int32_t ExternalLinkRelationship(std::int32_t supbookIndex) const { return SheetCount() + 4 + supbookIndex; }
    // After the VBA project, the custom XML items and the pivot caches; the XML maps part follows it.
    std::int32_t ConnectionsRelationship() const;
    std::int32_t XmlMapsRelationship() const { return ConnectionsRelationship() + 1; }
    std::int32_t VbaProjectRelationship() const { return ExternalLinkRelationship(0) + SupBookCount() + 1; }
    std::int32_t CustomXmlRelationship(std::int32_t k) const { return VbaProjectRelationship() + 1 + k; }
    std::int32_t SupBookCount() const;
    // The custom XML items kept from a loaded file.
    std::int32_t CustomXmlCount() const;
    std::int32_t CustomDataCount() const;

    // ---- what the sheet writer uses of the driver ----
    // Date flags: one per cell XF, true when its number format shows a date or
    // a time; built once per save by BuildDateXfFlags, and only for a strict
    // save (else empty, so no cell counts as a date).
    void BuildDateXfFlags();
    bool DateXfFlag(std::int32_t xf) const;
    // The position of a string entry in the written shared strings part
    // (valid once WriteSharedStrings has run, which is before the sheets).
    static std::uint32_t SharedStringIndex(const TSSTEntry& entry);
    // The cellXfs index a cell or row XF is written with: the model's cell XF
    // list is written in order, so an index inside it stays, any other is 0.
    std::int32_t CellXfIndexForSave(std::int32_t xf) const;
    // The content of a shared-string item or an inline string: one "t", or
    // "r" runs with the properties of the workbook fonts the runs point at.
    void WriteExcelString(const TExcelString& value);

    // ---- sheet parts: engine/xlsx/XlsxSheetWriter*.cpp ----
    // Every sheet part in sheet order, each related from the workbook part
    // with SheetRelationship(i).
    void WriteSheetParts();
    // 0 worksheet, 1 chart sheet, 2 dialog sheet, 3 macro sheet, 4 kept unread.
    static std::int32_t SheetPartKind(TSheet& sheet);
    // The part of the sheet at the 1-based position, then its sub-parts.
    void WriteSheetPart(TSheet& sheet, std::int32_t position);
    // The root's children in schema order; relationshipCounter numbers the
    // part's relationships (printer settings ...) as they are met.
    void WriteSheetBody(TSheet& sheet, std::int32_t kind, std::int32_t& relationshipCounter);
    void WriteModelAutoFilter(TSheet& sheet);
    void WriteProtectedRanges(TSheet& sheet);
    // legacyDrawing and legacyDrawingHF, each with the next relationship number.
    void WriteLegacyDrawingRefs(TSheet& sheet, std::int32_t& relationshipCounter);
    // The writer of drawing parts and media for the whole save, created on first use.
    TXlsxDrawingWriter& DrawingWriter();
    // The parts the sheet part links, numbered as WriteSheetBody counted them.
    void WriteSheetSubParts(TSheet& sheet, std::int32_t position, std::u16string_view sheetPart);
    void WriteSheetPr(TSheet& sheet, std::int32_t kind);
    void WriteDimension(TSheet& sheet);
    void WriteSheetViews(TSheet& sheet, std::int32_t kind);
    void WriteSheetFormatPr(TSheet& sheet, std::int32_t kind);
    void WriteCols(TSheet& sheet);
    void WriteSheetProtection(TSheet& sheet);
    void WriteMergeCells(TSheet& sheet);
    // Cells (XlsxCellWriter.cpp): rows with properties or cells, each cell
    // with "r", "s" when not 0 and its value; written as raw text, with no
    // allocation per number or shared-string cell. The rows of a big sheet
    // are rendered on worker threads (see TXlsxSaveOptions::RowBlockCells),
    // all but those holding cells that need the writer, which are written
    // here in their place.
    void WriteSheetData(TSheet& sheet);
    // The same for a sheet whose cells come from streamed rows, merged with the row records (and
    // any cells) of its cell list.
    void WriteStreamedSheetData(TSheet& sheet, const IXlsxStreamedRows& rows);
    // The streamed cells' strings added to the shared strings (before they are written).
    void AddStreamedStrings();
    void WriteRow(TXlsxCellText& out, TCellList& cells, std::int32_t row, std::int32_t defaultHeight);
    void WriteCell(TXlsxCellText& out, TCellList& cells, std::int32_t row, const TCell& cell);
    // The row or cell as WriteRow and WriteCell write it, when that takes
    // only reads of the model and of this save's settings, so that any thread
    // may do it; false at a cell holding a formula or a label with font runs
    // (the row is then partly appended, the cell not at all).
    bool AppendPlainRow(TXlsxCellText& out, const TCellList& cells, std::int32_t row, std::int32_t defaultHeight) const;
    bool AppendPlainCell(TXlsxCellText& out, std::int32_t row, const TCell& cell) const;
    void WriteFormulaCell(TXlsxCellText& out, TCellList& cells, std::int32_t row, std::int32_t col,
                          const TFormulaRecord& formula, bool date);
    // Print settings (XlsxSheetPrintWriter.cpp).
    void WritePrintOptions(TSheet& sheet);
    void WritePageMargins(const TPageSetup& setup, std::u16string_view left, std::u16string_view right,
                          std::u16string_view top, std::u16string_view bottom);
    void WritePageSetup(TPageSetup& setup, std::int32_t& relationshipCounter, bool chart = false);
    void WriteHeaderFooter(const TPageSetup& setup);
    void WriteRowBreaks(TSheet& sheet);
    void WriteColBreaks(TSheet& sheet);
    void WritePageBreaks(const IPageBreakList& breaks, std::u16string_view name);
    // Header and footer, margins ("l", "r", "t", "b") and page setup of a chart part.
    void WriteChartPrintSettings(TPageSetup& setup);
    // ---- end of sheet parts ----

    // ---- tables, pivot tables, timelines: engine/xlsx/XlsxTableWriter.cpp ----
    // The sheet's tableParts element; relationshipCounter numbers each table's part.
    void WriteTableParts(TSheet& sheet, std::int32_t& relationshipCounter);
    // The table, pivot table and timeline parts of the sheet, related from its part with the
    // numbers that follow relationshipCounter.
    void WriteTableSubParts(TSheet& sheet, std::u16string_view sheetPart, std::int32_t& relationshipCounter);
    void WriteTable(TXlsxTable& table);
    void WriteTableFormula(std::u16string_view element, const TTableTotalFormula* formula, const TXlsxTable& table);
    // Drops pivot tables without cache and caches no table uses, and names the parts of the others.
    void PreparePivotCaches();
    std::int32_t PivotCacheRelationship(std::int32_t position) const;
    // The workbook part's pivotCaches element, left out when there is none.
    void WritePivotCacheList();
    // The pivotCache elements of the caches of the list that are written; forTimelines picks those
    // the timelines' list names, else those of the pivotCaches element.
    void WritePivotCacheItems(const TXlsxPivotCacheList& list, bool all, bool forTimelines);
    void WritePivotCacheParts();
    // Slicer and timeline caches: their parts, and the workbook extLst naming them with the kept
    // extensions.
    std::int32_t SlicerCacheRelationship(std::int32_t k) const;
    std::int32_t TimelineCacheRelationship(std::int32_t k) const;
    void WriteSlicerAndTimelineCacheParts();
    void WriteWorkbookExtLst();
    // The sheet's slicer and timeline lists, inside its extLst; relationshipCounter is the number
    // its table parts reached.
    bool HasSlicersOrTimelines(TSheet& sheet) const;
    void WriteSheetSlicerAndTimelineLists(TSheet& sheet, std::int32_t relationshipCounter);

    // ---- external link parts: engine/xlsx/XlsxExternalLinkWriter.cpp ----
    // Another workbook, a DDE link or an OLE link: not this workbook nor the
    // add-in book.
    static bool IsWrittenAsExternalLink(const TSupBookRecord& book);
    // The workbook part's list of them, left out when empty.
    void WriteExternalReferences();
    // One part per book, related from the workbook part with ExternalLinkRelationship(i).
    void WriteExternalLinkParts();
    void WriteExternalLinkPart(const TSupBookRecord& book, std::int32_t index);
    void WriteExternalBook(const TSupBookRecord& book);
    void WriteExternalSheetDataSet(const TSupBookRecord& book);
    void WriteDdeOrOleLink(const TSupBookRecord& book);

    // The formula services for formula text in the file: the workbook
    // object's, with external books numbered as the written external links
    // are; null without a workbook object.
    IFormulaWorkbook* FormulaWorkbook();

    TOpenXmlWriter& Writer() { return *FWriter; }
    const TOpenXmlNamespaces& Namespaces() const { return *FNamespaces; }
    TWorkbook& Workbook() { return *FWorkbook; }
    TWorkbookGlobals& Globals();
    const TXlsxSaveOptions& Options() const { return FOptions; }
    bool Date1904() const;

    static std::u16string WorkbookPartName();

private:
    std::u16string_view WorkbookContentType() const;
    void WriteFileSharing();
    void WriteWorkbookPr();
    void WriteWorkbookProtection();
    void WriteBookViews();
    void WriteSheets();
    void WriteDefinedNames();
    void WriteCalcPr();
    TDocPropsSaveInfo DocPropsInfo();
    void WriteXf(const TXFRecord& xf, bool isStyle);

    TOpenXmlWriter* FWriter;
    const TOpenXmlNamespaces* FNamespaces;
    TFileProps* FDocumentProperties;
    TWorkbook* FWorkbook;
    TXlsxSaveOptions FOptions;
    std::vector<bool> FDateXfFlags;
    std::unique_ptr<IFormulaWorkbook> FFormulaWorkbook;
    std::int32_t FTableCounter = 0, FQueryTableCounter = 0, FPivotTableCounter = 0, FTimelineCounter = 0,
                 FSlicerCounter = 0;
    std::map<const TXlsxPivotCache*, std::u16string> FPivotCacheParts;
    // The caches written, main list first, then the extLst's 2010 and 2013 lists: a cache's
    // position gives its part and relationship numbers.
    std::vector<const TXlsxPivotCache*> FPivotCacheOrder;
    // The sheets' drawing parts and the media they share, created on first use.
    std::unique_ptr<TXlsxDrawingWriter> FDrawingWriter;
    // The ids of the sheets' kept legacy shapes in this save, made when it starts.
    std::unique_ptr<TXlsxKeptShapeIdMap> FKeptShapeIds;
    const TXlsxKeptShapeIdMap& KeptShapeIds();
    // The streamed rows of the sheet part being written (null: its cells are the cell list's), and
    // the shared-string entries of the streamed sheets' strings, by sheet position then string.
    // Each entry is held once per streamed cell showing it while the save runs, as stored cells
    // would hold it: by the reference, and by MoreHolders counted in one step.
    struct TStreamedString {
        TSharedRecordRef<TSSTEntry> Entry;
        std::int32_t MoreHolders = 0;
    };
    const IXlsxStreamedRows* FStreamed = nullptr;
    std::map<std::int32_t, std::vector<TStreamedString>> FStreamedStrings;
    void DropStreamedStrings();
    std::int32_t FSheetPosition = 0;
};

// The relationship target of an external book: "file:///" before an absolute
// path, blanks and a few other characters as "%xx" escapes, the backslashes
// of a relative path as slashes.
std::u16string XlsxExternalBookTarget(std::u16string_view bookName);

// The theme as the XML of a theme part, on the writer's current part or stream.
void WriteXlsxThemeXml(TOpenXmlWriter& writer, const TThemeRecord& record, bool strict);

// Saves the workbook as an xlsx package on the stream and finishes the package:
// the one entry for the workbook object.
void SaveXlsxWorkbook(TStream& output, TWorkbook& workbook, TFileProps* documentProperties,
                      const TXlsxSaveOptions& options);

} // namespace sorvelin::engine
