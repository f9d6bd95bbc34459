#pragma once
// Routes each record of a BIFF8 stream to its place in the model: the
// workbook globals, the sheet being read, its cells, its protection, or the
// lists of records kept as read for saving. The id table is data: one entry
// per record id (or id range) with the routine that takes it.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/formats/XFExtRecord.h"
#include "engine/formulas/FunctionCache.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SharedFormula.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/ProtectionRecords.h"
#include "engine/xls/SettingsRecords.h"
#include "engine/xls/SheetRecords.h"
#include "engine/xls/WindowRecords.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFormulaRecord;
class TXlsNameRecord;
class TPaletteRecord;
class TXlsRecordLoader;

// What a routine does with a record.
enum class TRecordRoute : std::uint8_t {
    Raw, // kept with the section's other records
    Dropped,
    Keep,     // a record of its own class that has no model yet: kept with the other records
    Continue, // a CONTINUE standing alone
    Eof,
    Bof, // a substream nested in a sheet
    FilePass,
    // cells
    Formula,
    Array,
    Table,
    String,
    ShrFmla,
    Blank,
    Number,
    Label,
    RString,
    LabelSST,
    BoolErr,
    RK,
    MulRK,
    MulBlank,
    Row,
    // globals values
    CalcCount,
    CalcMode,
    Precision,
    RefMode,
    Delta,
    Iteration,
    SaveRecalc,
    DateMode,
    Backup,
    HideObj,
    UsesElfs,
    RefreshAll,
    Template,
    BoundSheet,
    Country,
    Window1,
    Palette,
    Font,
    Format,
    XF,
    Style,
    StyleExt,
    XFCRC,
    XFExt,
    Dxf,
    SST,
    ExternSheet,
    SupBook,
    ExternName,
    Name,
    NameCmt,
    Theme,
    // protection
    Protect,
    Password,
    WindowProtect,
    ObjProtect,
    ScenProtect,
    Prot4Rev,
    Prot4RevPass,
    FileSharing,
    WriteAccess,
    WriteProt,
    InterfaceHdr,
    InterfaceEnd,
    FeatHdr,
    Feat,
    // settings
    CodePage,
    BookBool,
    MTRSettings,
    ForceFullCalculation,
    CompressPictures,
    Compat12,
    RecalcId,
    BookExt,
    Excel9File,
    ObProj,
    ObNoMacros,
    CodeName,
    GuidTypeLib,
    // sheet settings and view
    Header,
    Footer,
    HeaderFooter,
    Margin,
    PrintHeaders,
    PrintGridLines,
    PrintSize,
    HCenter,
    VCenter,
    Setup,
    Pls,
    VPageBreaks,
    HPageBreaks,
    Selection,
    Pane,
    Window2,
    Scl,
    Plv,
    Guts,
    WsBool,
    GridSet,
    DefaultRowHeight,
    Sync,
    Lpr,
    DefColWidth,
    StandardWidth,
    ColInfo,
    Intl,
    MergedCells,
    Dimensions,
    SheetExt,
    Bitmap,
    DVal,
    DV,
    UserSViewBegin,
    UserSViewEnd,
    AutoFilter12,
    // records of subsystems kept as read, with the order rules they need
    Drawing, // MSODRAWING: opens a drawing that OBJ and TXO records continue
    ObjOrTxo,
    CondFmt,
    CF,
    HLink,
    HLinkTooltip,
    Chart,
    Units,
};

struct TRecordRouteEntry {
    std::uint16_t First;
    std::uint16_t Last;
    TRecordRoute Route;
};

// The BIFF8 id table, sorted by id; ids outside it are raw records.
std::span<const TRecordRouteEntry> Biff8RecordRoutes();
TRecordRoute Biff8RouteOf(std::int32_t id);

// The workbook-wide part of a load beyond TWorkbookGlobals.
class TXlsGlobalsData : public TDevuRerObject {
public:
    explicit TXlsGlobalsData(TWorkbookGlobals& globals);
    ~TXlsGlobalsData() override;

    TWorkbookGlobals& Globals;
    TWorkbookProtection Protection;
    TFileEncryption FileEncryption;
    TWorkbookSettings Settings;
    TCalcOptions CalcOptions;
    bool PrecisionAsDisplayed = false;
    bool Backup = false;
    std::int32_t HideObj = 0;
    bool UsesElfs = false;
    bool RefreshAll = false;
    std::vector<std::unique_ptr<TXlsWindow1Record>> Windows;
    std::unique_ptr<TPaletteRecord> Palette;
    std::vector<std::unique_ptr<TXlsNameRecord>> Names;
    // EXTERNSHEET, SUPBOOK, EXTERNNAME and THEME as read.
    std::vector<TRecordPtr> References;
    std::unique_ptr<TxBaseRecord> Theme;
    // Records of no model of their own, in the order read.
    std::vector<TRecordPtr> KeptRecords;
};

// What one sheet substream loads into.
class TXlsSheetData : public TDevuRerObject {
public:
    // kind: the BOF substream type (0x10 worksheet, 0x20 chart, 0x40 macro sheet).
    TXlsSheetData(TWorkbookGlobals& globals, std::int32_t kind);
    ~TXlsSheetData() override;

    std::int32_t Kind;
    bool IsChart() const { return Kind == 0x20; }
    TCellList Cells;
    TWindow Window;
    TSheetGlobals SheetGlobals;
    TPageSetup PageSetup;
    TColInfoList Columns;
    TMergedCellList MergedCells;
    TCustomViewList CustomViews;
    TDataValidationList DataValidations;
    // Protection as read.
    std::unique_ptr<TBaseProtectRecord> Protect, ScenProtect, ObjProtect;
    std::unique_ptr<TPasswordRecord> Password;
    std::unique_ptr<TSheetProtectRecord> SheetProtect;
    TProtectedRangeList ProtectedRanges;
    std::unique_ptr<TCodeNameRecord> CodeName;
    std::unique_ptr<TSheetExtRecord> SheetExt;
    std::unique_ptr<TBgPicRecord> Background;
    std::unique_ptr<TDimensionsRecord> Dimensions;
    bool HasMacroOption = false;
    // Future records (written first) and the other records kept as read.
    std::vector<TRecordPtr> FutureRecords;
    std::vector<TRecordPtr> OtherRecords;
};

class TRecordDispatcher : public TDevuRerObject {
public:
    // names may be null: formulas then read without defined names or sheets,
    // their functions interned in the cache given (which must outlive the cells).
    TRecordDispatcher(TXlsRecordLoader& loader, TXlsGlobalsData& globals, IFormulaWorkbook* names,
                      TFunctionCache& cache);
    ~TRecordDispatcher() override;

    void BeginSheet(TXlsSheetData& sheet);
    void EndSheet();
    TXlsSheetData* CurrentSheet() const { return FSheet; }

    // Reads the current record and hands it to its routine; returns its id.
    std::int32_t LoadRecord();
    // A record read by another loader, handed to its routine.
    void DispatchRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes body);
    // The end of the globals: applies the XF extensions and completes the style tables.
    void FinishGlobals();

private:
    struct TLoadingState {
        TShrFmlaRecordList SharedFormulas;
        TFormulaRecord* LastFormula = nullptr;
        std::int32_t LastFormulaRow = 0;
        std::int32_t LastFormulaCol = 0;
        TCustomView* CustomView = nullptr;
        bool CondFmtSeen = false;
        bool DrawingOpen = false;
        bool InterfaceBlock = false;
        std::int32_t PreviousId = -1;
    };

    void Dispatch(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    void DispatchGlobals(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    void DispatchSheet(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    void KeepGlobals(TRecordPtr record);
    void KeepSheet(TRecordPtr record);
    void AddCell(std::int32_t row, std::int32_t col, std::int32_t xf, TRecordPtr record);
    void AddFormula(const TBytes& body);
    void AttachToFormula(TRecordRoute route, std::int32_t id, const TBytes& body);
    void AddLabel(std::int32_t row, std::int32_t col, std::int32_t xf, const TBytes& body, bool rich);
    void KeepNestedSubstream(std::int32_t id, TBytes& body);
    TPageSetup& PageSetupInView();
    std::int32_t CellXF(std::int32_t storedXF) const;

    TXlsRecordLoader& FLoader;
    TXlsGlobalsData& FGlobals;
    IFormulaWorkbook* FNames;
    TFunctionCache* FCache;
    TXlsSheetData* FSheet = nullptr;
    TLoadingState FGlobalsState;
    std::unique_ptr<TLoadingState> FSheetState;
    // Styles of the globals as they load.
    std::uint32_t FXFChecksum = 0;
    std::int32_t FXFCount = 0;
    std::unique_ptr<TXFCRCRecord> FXFCRC;
    TXFExtRecordList FXFExts;
    // Cell XF of every stored XF index, complete once the globals are read.
    std::vector<std::int32_t> FCellXFs;
    bool FSupBookSeen = false;
};

// Everything a BIFF8 workbook stream loads into, until the workbook model
// takes the sheets over. The sheets go first: their cells hold entries of the
// globals' string table.
class TXlsWorkbookData : public TDevuRerObject {
public:
    TXlsWorkbookData() : GlobalsData(Globals) {}
    TWorkbookGlobals Globals;
    // Formulas without a workbook object intern their functions here.
    TFunctionCache FunctionCache;
    TXlsGlobalsData GlobalsData;
    std::vector<std::unique_ptr<TXlsSheetData>> Sheets;
};

// Reads the globals and then every sheet substream of the stream the loader
// stands at (its first header read). A stream that does not start with a
// BIFF8 BOF, and every damaged record, raise adapter messages.
void LoadBiff8Stream(TXlsRecordLoader& loader, TXlsWorkbookData& data, IFormulaWorkbook* names);

} // namespace sorvelin::engine
