#pragma once
// One sheet of the workbook model: the substream between a sheet's BOF and EOF.
// It owns every per-sheet part (cells, columns, sheet-level records, page
// setup, window, objects, merged cells, validations and the records kept only
// for the round trip), loads itself from a record loader, completes what a
// file left out, writes itself in BIFF8 order with an exact size beforehand,
// and copies itself. Worksheets, macro sheets and unsupported substreams are
// the kinds built here.
//
// The drawing and the header and footer pictures are Office Art trees of the
// drawing layer, reached through ISheetDrawing. Notes, hyperlinks, conditional
// formats and the other objects whose own classes come later are held as the
// records read, in their places, so a loaded file loses none of them on save.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/SheetView.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BaseSection.h"
#include "engine/model/CellList.h"
#include "engine/model/SheetChart.h"
#include "engine/model/SheetConditionalFormats.h"
#include "engine/model/SheetDrawing.h"
#include "engine/model/TableHooks.h"

namespace sorvelin::engine {

class IDeletedRanges;
class TAutoFilter;
class TColInfoList;
class TCustomView;
class TCustomViewList;
class TDConn;
class TDataValidationList;
class THLinkList;
class TNoteList;
class TXlsxKeptSheetParts;
class TMergedCellList;
class TPageSetup;
class TPivotViewList;
class TQueryTableList;
class TScenarios;
class TSheetGlobals;
class TSheetProtection;
class TSortAndFilter;
class TWindow;
class TWorkbookGlobals;
struct TSheetInfo;
class ISheetKeptDrawing;
struct TXlsMargins;

// Sheet kinds as GetSheetType answers them.
namespace TSheetType {
constexpr std::int32_t Worksheet = 0;
constexpr std::int32_t Chart = 1;
constexpr std::int32_t Dialog = 2;
constexpr std::int32_t MacroSheet = 3;
constexpr std::int32_t Unsupported = 4;
} // namespace TSheetType

// Record ids of the sheet substream that the sheet itself places.
namespace TSheetRecordId {
constexpr std::uint16_t Intl = 0x61;
constexpr std::uint16_t BgPic = 0xE9;
constexpr std::uint16_t BigName = 0x418;
constexpr std::uint16_t BigNameContinue = 0x43C;
constexpr std::uint16_t Dimensions = 0x200;
constexpr std::uint16_t MsoDrawing = 0xEC;
constexpr std::uint16_t MsoDrawingSelection = 0xED;
constexpr std::uint16_t Obj = 0x5D;
constexpr std::uint16_t Txo = 0x1B6;
constexpr std::uint16_t Note = 0x1C;
constexpr std::uint16_t HFPicture = 0x866;
constexpr std::uint16_t Lrng = 0x15F;
constexpr std::uint16_t Phonetic = 0xEF;
constexpr std::uint16_t CondFmt = 0x1B0;
constexpr std::uint16_t Cf = 0x1B1;
constexpr std::uint16_t CondFmt12 = 0x879;
constexpr std::uint16_t Cf12 = 0x87A;
constexpr std::uint16_t CfEx = 0x87B;
constexpr std::uint16_t HLink = 0x1B8;
constexpr std::uint16_t HLinkToolTip = 0x800;
constexpr std::uint16_t CodeName = 0x1BA;
constexpr std::uint16_t WebPub = 0x801;
constexpr std::uint16_t SheetExt = 0x862;
constexpr std::uint16_t FeatHdr = 0x867;
constexpr std::uint16_t Feat = 0x868;
constexpr std::uint16_t FeatHdr11 = 0x871;
constexpr std::uint16_t Feat11 = 0x872;
constexpr std::uint16_t List12 = 0x877;
constexpr std::uint16_t Feat12 = 0x878;
constexpr std::uint16_t AutoFilter12 = 0x87E;
constexpr std::uint16_t SortData = 0x895;
constexpr std::uint16_t RRSort = 0x13F;
} // namespace TSheetRecordId

class TSheet : public TBaseSection, public ICellListSheet {
public:
    ~TSheet() override;
    TSheet(const TSheet&) = delete;
    TSheet& operator=(const TSheet&) = delete;

    TWorkbookGlobals* Globals() const { return FGlobals; }
    const TGuid& GetGuid() const { return FGuid; }
    // The sheet's 1-based place in the workbook being saved: references its own formulas make to it
    // are written as plain ones where a format holds no others (conditional formats, validations).
    void SetSavedPosition(std::int32_t sheet) { FSavedPosition = sheet; }

    // ---- kind ----
    // 0 worksheet, 1 chart, 2 dialog, 3 macro sheet, 4 unsupported.
    virtual std::int32_t GetSheetType() const = 0;
    virtual bool GetMacroOption() const { return false; }
    virtual void SetMacroOption(bool) {}
    virtual bool IsChart() const { return false; }
    // A new empty sheet of the same class.
    virtual std::unique_ptr<TSheet> CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                                   const TGuid& guid) const = 0;
    // What a kind adds to CopyData; nothing for worksheets and macro sheets.
    virtual void CopyFrom(const TSheet& source, const TSheetInfo* sheetInfo, bool withCells) {}
    // The chart a chart sheet is; null for other kinds.
    virtual ISheetChart* OwnChart() { return nullptr; }

    // ---- section ----
    // BOF and EOF plus SheetRecordsSize; SectionNotLoaded without them.
    std::int64_t TotalSize() override;
    std::int64_t TotalRangeSize(const TXlsCellRange& range) override;
    // Reads records through the loader until this sheet's EOF is stored; the
    // given BOF becomes the sheet's.
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) override;

    // Whatever a loaded or new sheet lacks before it is saved: BOF, EOF, GUTS,
    // DEFAULTROWHEIGHT, SETUP and WINDOW2.
    virtual void EnsureRequiredRecords();
    // Bytes SaveSheetRecords writes for the range, BOF and EOF excluded; a null
    // range is the whole sheet.
    virtual std::int64_t SheetRecordsSize(const TXlsCellRange& range);
    // SectionNotLoaded before anything is written when BOF or EOF is missing.
    void SaveSheetRecords(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range);

    // Stores a record read from a sheet substream in its part; false for a
    // record this layer does not place (cells and the other records the file
    // loader interprets). BOF and EOF records are not taken here.
    bool LoadRecord(std::unique_ptr<TxBaseRecord>& record);

    // ---- copies ----
    // A full copy in the sheet info's destination globals (or this sheet's)
    // with a new identifier, no code name and its tab not selected.
    virtual std::unique_ptr<TSheet> Clone(TSheetInfo& sheetInfo) const;
    static std::unique_ptr<TSheet> CloneOrNil(const TSheet* sheet, TSheetInfo& sheetInfo);
    // The settings without cells, objects and column runs.
    std::unique_ptr<TSheet> CloneWithoutCells(TSheetInfo& sheetInfo) const;
    static void RenameCopiedTables(TSheet& dest);
    static void CopyData(const TSheet& source, TSheet& dest, const TSheetInfo* sheetInfo, bool withCells);
    // A fresh sheet of the same kind, identifier and code name to take this one's place.
    std::unique_ptr<TSheet> RecreateEmpty();
    // The printer-driver settings of a template sheet are dropped and marked invalid.
    void ApplyDefaultPrinterSettings();

    // ---- parts ----
    TSheetGlobals& SheetGlobals() const { return *FSheetGlobals; }
    TPageSetup& PageSetup() const { return *FPageSetup; }
    TSheetProtection& Protection() const { return *FProtection; }
    TColInfoList& Columns() const { return *FColumns; }
    TScenarios& Scenarios() const { return *FScenarios; }
    TSortAndFilter& SortAndFilter() const { return *FSortAndFilter; }
    TCellList& Cells() const { return *FCells; }
    TPivotViewList& PivotViews() const { return *FPivotViews; }
    TDConn& DConn() const { return *FDConn; }
    TWindow& Window() const { return *FWindow; }
    TCustomViewList& CustomViews() const { return *FCustomViews; }
    TMergedCellList& MergedCells() const { return *FMergedCells; }
    TQueryTableList& QueryTables() const { return *FQueryTables; }
    TDataValidationList& DataValidations() const { return *FDataValidations; }
    // The xlsx tables, pivot tables and timelines of the sheet; null while it has none.
    ISheetTables* Tables() const { return FTables.get(); }
    void SetTables(std::unique_ptr<ISheetTables> tables);

    // The drawing (its objects with their OBJ and TXO records and embedded
    // charts) and the header and footer pictures; null while the sheet has none.
    ISheetDrawing* Drawing() const { return FDrawing.get(); }
    void SetDrawing(std::unique_ptr<ISheetDrawing> drawing) {
        FDrawing = std::move(drawing);
        if (FDrawing) FDrawing->SetOwnerSheet(this);
    }
    ISheetDrawing* HeaderImages() const { return FHeaderImages.get(); }
    void SetHeaderImages(std::unique_ptr<ISheetDrawing> drawing) {
        FHeaderImages = std::move(drawing);
        if (FHeaderImages) FHeaderImages->SetOwnerSheet(this);
    }

    // Records kept as read, by part: BIGNAME names; the drawing selection
    // (MSODRAWINGSELECTION); notes; conditional formats; hyperlinks; RRSORT;
    // WEBPUB; the further list; FEATHDR/FEAT that are not protection; the
    // feature 11/12 records; and every record nobody else takes.
    TMiscRecordList& NameRecords() const { return *FNameRecords; }
    TMiscRecordList& DrawingSelectionRecords() const { return *FDrawingSelection; }
    // The cell notes, following range operations.
    TNoteList& Notes() const { return *FNotes; }
    // Null until a loader or the API gives the sheet conditional formats.
    ISheetConditionalFormats* ConditionalFormats() const { return FConditionalFormats.get(); }
    void SetConditionalFormats(std::unique_ptr<ISheetConditionalFormats> formats) {
        FConditionalFormats = std::move(formats);
    }
    // The hyperlinks, following range operations.
    THLinkList& HLinks() const { return *FHLinks; }
    TMiscRecordList& RRSortRecords() const { return *FRRSort; }
    TMiscRecordList& WebPubRecords() const { return *FWebPub; }
    TMiscRecordList& FurtherRecords() const { return *FFurther; }
    TMiscRecordList& FeatureRecords() const { return *FFeatures; }
    TMiscRecordList& Feature11Records() const { return *FFeatures11; }
    TMiscRecordList& UnknownRecords() const { return *FUnknown; }

    TBaseRecord* BackgroundPicture() const { return FBgPic.get(); }
    void SetBackgroundPicture(TRecordPtr record) { FBgPic = std::move(record); }
    TBaseRecord* Dimensions() const { return FDimensions.get(); }
    void SetDimensions(TRecordPtr record) { FDimensions = std::move(record); }
    void SetLrng(TRecordPtr record) { FLrng = std::move(record); }
    void SetPhonetic(TRecordPtr record) { FPhonetic = std::move(record); }
    TBaseRecord* SheetExt() const { return FSheetExt.get(); }
    void SetSheetExt(TRecordPtr record) { FSheetExt = std::move(record); }

    // The CODENAME text; empty without the record. An empty text removes it.
    std::u16string GetCodeName() const;
    void SetCodeName(const std::u16string& name);

    // Kept xlsx extension elements, created on first use.
    void AddXlsxExtension(std::unique_ptr<TFutureStorageRecord> record);
    TFutureStorage* XlsxExtensions() const { return FXlsxExtensions.get(); }
    TFutureStorage* FutureStorage() const { return FFutureStorage.get(); }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record);
    // What an xlsx sheet view held beside the window records, written back in the view: its
    // window protection and the children the model has no place for, as XML.
    bool XlsxWindowProtection = false;
    std::u16string XlsxSheetViewKept;
    // The xlsx drawing part's objects the model does not hold, kept as read with the parts
    // they link, and where its pictures sat; shared by copies, never changed in place (inserted
    // and deleted rows and columns put a moved copy here).
    std::shared_ptr<const ISheetKeptDrawing> XlsxKeptDrawing;
    // The charts of the kept drawing's graphic frames, each the sheet's own (its formulas follow
    // the sheet's edits); a kept frame's link names its chart here.
    std::vector<std::shared_ptr<ISheetChart>> XlsxCharts;
    // Legacy drawing content of an xlsx sheet that the model has no place for (OLE objects,
    // ActiveX controls and other VML shapes), written back by the xlsx writer; null when none.
    std::shared_ptr<const TXlsxKeptSheetParts> XlsxKeptParts;

    // The tab-selected flag of the sheet's window.
    bool GetSelected() const;
    void SetSelected(bool value);

    // ---- rows (0-based; SheetRanges.cpp) ----
    // The sheet's default height for a row without ROW record.
    std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) const;
    void SetRowHeight(std::int32_t row, std::int32_t height);
    std::int32_t GetRowOptions(std::int32_t row) const;
    void SetRowOptions(std::int32_t row, std::int32_t options);
    bool GetRowHidden(std::int32_t row) const;
    void SetRowHidden(std::int32_t row, bool hidden);
    // -1 when the row has no format of its own.
    std::int32_t GetRowXF(std::int32_t row) const;
    // A negative XF on a row without ROW record does nothing, else it is XF 0.
    // applyToCells gives the row's cells the XF; blanks that would then look
    // like their column go.
    void SetRowXF(std::int32_t row, std::int32_t xf, bool applyToCells);
    std::int32_t GetRowOutlineLevel(std::int32_t row) const;
    void SetRowOutlineLevel(std::int32_t row, std::int32_t level);
    // 255 x the heights of rows first..end-1 (negative when end is above first).
    std::int64_t SumRowHeights255(std::int32_t firstRow, std::int32_t endRow) const;

    // ---- range operations (0-based) ----
    // Both counts non-zero is an internal error.
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo);
    void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo,
                   bool adjustReferences);
    void ClearRange(const TXlsCellRange& range);
    void ClearRangeValues(const TXlsCellRange& range);
    void ClearRangeFormats(const TXlsCellRange& range);
    // References of this sheet follow a change on another sheet.
    void AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo);
    void AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo);

    // ---- merged cells: corners in any order ----
    TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col);
    void MergeCells(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2, bool absorb);
    void UnmergeCells(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2);
    void UnmergeAllInRange(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                           bool containedOnly);
    // The [first, last] column blocks of a filter header on the row: each merged
    // block once; one starting left of firstCol is skipped.
    std::vector<std::pair<std::int32_t, std::int32_t>>
    GetAutoFilterColumnBlocks(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);

    // ---- protection options: contents, objects, scenarios, then the
    // SHEETPROTECTION permissions formatCells .. selectUnlockedCells ----
    std::array<bool, 16> GetProtectionOptions() const;
    // Creates the records it needs; the password stays.
    void SetProtectionOptions(const std::array<bool, 16>& options);

    // ---- columns (0-based; SheetProperties.cpp) ----
    // A hidden column stored with width 0 reads as the default width unless hiddenIsZero.
    std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) const;
    void SetColWidth(std::int32_t col, std::int32_t width);
    void SetColWidthRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width);
    bool GetColHidden(std::int32_t col) const;
    void SetColHidden(std::int32_t col, bool hidden);
    void SetColHiddenRange(std::int32_t firstCol, std::int32_t lastCol, bool hidden);
    // -1 when the column has no run.
    std::int32_t GetColXF(std::int32_t col) const;
    // A negative XF is stored as 0 (and creates no run); applyToCells gives the column's cells the XF.
    void SetColXF(std::int32_t col, std::int32_t xf, bool applyToCells);
    void SetColXFRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool applyToCells);
    std::int32_t GetColOptions(std::int32_t col) const;
    void SetColOptions(std::int32_t col, std::int32_t options);
    bool HasColInfo(std::int32_t col) const;
    std::int32_t GetColOutlineLevel(std::int32_t col) const;
    void SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level);
    // mode 1 sets and mode 2 clears the collapsed bit of a column hidden by the collapse.
    void CollapseColumn(std::int32_t col, std::int32_t level, std::int32_t mode, bool setCollapsedFlag);
    void CollapseRows(std::int32_t row, std::int32_t level, std::int32_t mode, bool collapse);

    // ---- default row height and outline gutters ----
    void SetDefaultRowHeight(std::int32_t twips);
    std::int32_t GetDefaultRowOptions() const;
    void SetDefaultRowOptions(std::int32_t options);
    // The height of rows without ROW record; automatic follows the default font.
    std::int32_t GetDefaultRowHeightForRows(bool automatic) const;
    void UpdateGuts();

    // ---- window ----
    void FreezePanes(std::int32_t rows, std::int32_t cols);
    void SplitWindow(std::int32_t x, std::int32_t y);
    TCellAddress GetFrozenPanes() const;
    void GetSplitWindow(std::int32_t& x, std::int32_t& y) const;
    std::int32_t GetActivePane() const;
    void EnsurePane(bool needed);
    void SetFirstVisibleCell(std::int32_t pane, std::int32_t row, std::int32_t col);
    TCellAddress GetFirstVisibleCell(std::int32_t pane) const;
    std::int32_t GetZoom() const;
    void SetZoom(std::int32_t zoom);
    TSheetView GetSheetView() const;
    void SetSheetView(const TSheetView& view);

    // ---- page setup ----
    TXlsMargins GetMargins() const;
    void SetMargins(const TXlsMargins& margins);
    TBytes GetPrinterDriverSettings() const;
    void SetPrinterDriverSettings(const TBytes& bytes);
    std::int32_t GetPrintOptions();
    // PropertyIndexOutOfRange outside 0..65535.
    void SetPrintOptions(std::int32_t value);
    bool GetPrintLandscape() const;
    void SetPrintLandscape(bool landscape);
    void PrepareXlsxPageSetup();
    // The sheet's own for the empty GUID, a custom view's, or null when no view has the GUID.
    TPageSetup* GetPageSetupForView(const TGuid& viewGuid) const;
    TAutoFilter* GetAutoFilterForView(const TGuid& viewGuid) const;

    // ---- merged cells by position ----
    TXlsCellRange GetMergedCell(std::int32_t index) const;
    std::int32_t MergedCellCount() const;
    TXlsCellRange GetNextMergedCell(std::int32_t& position) const;

    // ---- AutoFilter: the drop-down count and the sheet's built-in filter-database name ----
    // The null range without a filter or when the name gives no area.
    TXlsCellRange GetAutoFilterRange(std::int32_t sheetIndex) const;
    void SetAutoFilter(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);
    // A filter over the whole of range: its top row holds the arrows, the name covers the rows below too.
    void SetAutoFilterRange(std::int32_t sheetIndex, const TXlsCellRange& range);
    // After an insertion or deletion: columns changed inside the filter rebuild it.
    void UpdateAutoFilter(std::int32_t sheetIndex, std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                          std::int32_t lastCol, bool columnsChanged);
    // The filter-database name stays.
    void RemoveAutoFilter();
    bool HasAutoFilter() const;
    bool IsCellInAutoFilter(std::int32_t sheetIndex, std::int32_t row, std::int32_t col) const;

    // ---- references held by the sheet, following edits elsewhere ----
    void RenameSheetRefs(std::u16string_view oldName, std::u16string_view newName);
    void AdjustRefsForInsertedSheets(const TSheetInfo* sheetInfo);
    void AdjustRefsForDeletedNames(IDeletedRanges& deleted);

    // ---- before saving ----
    void FixRowRecords();
    // The rows, columns, default row height, window and selection of another
    // sheet move into this one.
    void TakeContentsFrom(TSheet& other);

    // ---- ICellListSheet ----
    std::int32_t GetColumnXF(std::int32_t col) override;
    std::int32_t GetDefaultRowHeight() override;
    void ExtendDimensions(TXlsCellRange& range) override;

protected:
    // With light set the settings parts are left out (they are copied in
    // next); with shell and light both set only the globals and identifier
    // are stored.
    TSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid, bool macroSheet);

    // The raw substream of an unsupported sheet reads through the loader directly.
    void CreateParts(bool light, bool macroSheet);
    // Null for a shell sheet.
    const TSheetGlobals* SheetGlobalsOrNull() const { return FSheetGlobals.get(); }

private:
    // The sheet's own chart and the charts embedded in its drawing.
    void ForEachChart(const std::function<void(ISheetChart&)>& action);
    // One walk for saving (stream given) and sizing (stream null).
    std::int64_t SaveOrSize(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range);

    TWorkbookGlobals* FGlobals;
    TGuid FGuid;
    std::int32_t FSavedPosition = 0;
    std::unique_ptr<TSheetGlobals> FSheetGlobals;
    std::unique_ptr<TPageSetup> FPageSetup;
    TRecordPtr FBgPic;
    std::unique_ptr<TMiscRecordList> FNameRecords;
    std::unique_ptr<TSheetProtection> FProtection;
    std::unique_ptr<TColInfoList> FColumns;
    std::unique_ptr<TScenarios> FScenarios;
    std::unique_ptr<TSortAndFilter> FSortAndFilter;
    TRecordPtr FDimensions;
    std::unique_ptr<TCellList> FCells;
    std::unique_ptr<ISheetDrawing> FDrawing;
    std::unique_ptr<TMiscRecordList> FDrawingSelection;
    std::unique_ptr<ISheetDrawing> FHeaderImages;
    std::unique_ptr<TNoteList> FNotes;
    std::unique_ptr<TPivotViewList> FPivotViews;
    std::unique_ptr<TDConn> FDConn;
    std::unique_ptr<TWindow> FWindow;
    std::unique_ptr<TCustomViewList> FCustomViews;
    std::unique_ptr<TMiscRecordList> FRRSort;
    std::unique_ptr<TMergedCellList> FMergedCells;
    TRecordPtr FLrng;
    std::unique_ptr<TQueryTableList> FQueryTables;
    std::unique_ptr<ISheetTables> FTables;
    TRecordPtr FPhonetic;
    std::unique_ptr<ISheetConditionalFormats> FConditionalFormats;
    std::unique_ptr<THLinkList> FHLinks;
    std::unique_ptr<TDataValidationList> FDataValidations;
    TRecordPtr FCodeName;
    std::unique_ptr<TMiscRecordList> FWebPub;
    std::unique_ptr<TMiscRecordList> FFurther;
    TRecordPtr FSheetExt;
    std::unique_ptr<TMiscRecordList> FFeatures;
    std::unique_ptr<TMiscRecordList> FFeatures11;
    std::unique_ptr<TMiscRecordList> FUnknown;
    std::unique_ptr<TFutureStorage> FXlsxExtensions;
    std::unique_ptr<TFutureStorage> FFutureStorage;
    // Window selection of a shell sheet before its window exists.
    bool FSelected = false;
    // Load-time state: the custom view being read, the pivot (1) or query
    // table (2) block being read, and the loader's XF map.
    TCustomView* FLoadingView = nullptr;
    std::int32_t FLoadingBlock = 0;
    const std::vector<std::int32_t>* FXFMap = nullptr;
};

// A worksheet, or a dialog sheet when its WSBOOL dialog flag is set.
class TWorkSheet : public TSheet {
public:
    TWorkSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid);
    // A new empty worksheet with every part, its required records and a new identifier.
    static std::unique_ptr<TWorkSheet> CreateEmpty(TWorkbookGlobals* globals);
    // The first sheet of a BIFF8 workbook stream read through the loader: the
    // globals substream is skipped, the sheet loaded, its printer settings
    // dropped and its tab not selected.
    static std::unique_ptr<TWorkSheet> CreateFromTemplate(TWorkbookGlobals* globals, TBaseRecordLoader& loader);
    void LoadTemplate(TBaseRecordLoader& loader);

    std::int32_t GetSheetType() const override;
    std::unique_ptr<TSheet> CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                           const TGuid& guid) const override;
    // BOF, default row height, columns, rows and cells, window and selection, EOF;
    // SectionNotLoaded without BOF or EOF.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
};

// An Excel 4 macro sheet; the international flag is its INTL record.
class TMacroSheet : public TSheet {
public:
    TMacroSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid);
    std::int32_t GetSheetType() const override { return TSheetType::MacroSheet; }
    bool GetMacroOption() const override { return FInternational; }
    void SetMacroOption(bool value) override { FInternational = value; }
    std::unique_ptr<TSheet> CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                           const TGuid& guid) const override;
    void CopyFrom(const TSheet& source, const TSheetInfo* sheetInfo, bool withCells) override;

private:
    bool FInternational = false;
};

// A substream the system does not interpret: everything after its BOF,
// nested substreams and its own EOF included, is kept and written back as read.
class TDvrUnsupportedSheet : public TSheet {
public:
    TDvrUnsupportedSheet(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid);
    std::int32_t GetSheetType() const override { return TSheetType::Unsupported; }
    std::unique_ptr<TSheet> CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                           const TGuid& guid) const override;

    std::int64_t TotalSize() override;
    std::int64_t TotalRangeSize(const TXlsCellRange& range) override { return TotalSize(); }
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) override;
    // BOF, then the kept records; SectionNotLoaded without a BOF.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange&) override {
        SaveToStream(stream, saveData);
    }
    // Only a BOF; the kept records end with the substream's own EOF.
    void EnsureRequiredRecords() override;
};

// A new random identifier for a sheet.
TGuid NewSheetGuid();

} // namespace sorvelin::engine
