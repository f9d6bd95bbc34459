#pragma once
// Routes each record of a BIFF8 stream to its place in the model. Cells,
// formulas, style tables, shared strings and the order rules of BIFF8 are read
// here; every other record goes to TWorkbookGlobals::LoadRecord or
// TSheet::LoadRecord, and what they do not place is kept as read for saving.
// The id table is data: one entry per record id (or id range) with the
// routine that takes it.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/features/CondFmtRecords.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/TableBound.h"
#include "engine/model/SharedFormula.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TCustomView;
class TFormulaRecord;
class TFunctionCache;
class TMsObj95;
class TPageSetup;
class TSheet;
class TWorkbookGlobals;
class TXlsRecordLoader;
class TSheetRowsRead;
struct TWorkbookLoader;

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
    Xct,
    Crn,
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
    Drawing, // MSODRAWING: a sheet's drawing, read with its OBJ and TXO records
    ObjOrTxo,
    ImData,       // the picture of an old-style picture OBJ outside any drawing
    DrawingGroup, // MSODRAWINGGROUP
    HFPicture,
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

class TRecordDispatcher : public TDevuRerObject {
public:
    // names may be null: formulas then read without defined names or sheets,
    // their functions interned in the cache given (which must outlive the cells).
    TRecordDispatcher(TXlsRecordLoader& loader, TWorkbookGlobals& globals, IFormulaWorkbook* names,
                      TFunctionCache& cache);
    ~TRecordDispatcher() override;

    // The globals' load state collects the XFCRC and XFEXT records and counts
    // the XF records, for the globals to apply once read; until EndGlobals.
    void BeginGlobals(TWorkbookLoader& state) { FState = &state; }
    void EndGlobals() { FState = nullptr; }

    // The records read next belong to the sheet until EndSheet.
    void BeginSheet(TSheet& sheet);
    void EndSheet();
    TSheet* CurrentSheet() const { return FSheet; }

    // Reads the current record and hands it to its routine; returns its id.
    // The EOF of the section read is stored in it.
    std::int32_t LoadRecord();
    // A record read by another loader, handed to its routine.
    void DispatchRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes body);
    // The cell XF of every stored XF index, once the globals' styles are complete.
    const std::vector<std::int32_t>& CellXFs();

private:
    // Validations a sheet holds at most.
    static constexpr std::uint64_t MaxValidations = 65534;

    struct TLoadingState {
        // Validations and conditional-format rules of the sheet.
        TTableBound Validations;
        TShrFmlaRecordList SharedFormulas;
        TFormulaRecord* LastFormula = nullptr;
        std::int32_t LastFormulaRow = 0;
        std::int32_t LastFormulaCol = 0;
        TCustomView* CustomView = nullptr;
        bool CondFmtSeen = false;
        // Made on the sheet's first conditional-format record.
        std::unique_ptr<TXlsConditionalFormatLoader> CondFmts;
        bool InterfaceBlock = false;
        std::int32_t PreviousId = -1;
        // Cells each ROW record announces (its column span), by row; the row
        // whose list was last sized from it.
        std::vector<std::uint16_t> RowSpans;
        std::int32_t ReservedRow = -1;
        // An old-style picture object waiting for the IMDATA record that must follow it.
        std::unique_ptr<TMsObj95> PendingPicture;
    };

    void Dispatch(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    TWorkbookLoader& State();
    void DispatchGlobals(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    void DispatchSheet(TRecordRoute route, std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    // Records the globals or the sheet place themselves, or keep as read.
    void PassToGlobals(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    void PassToSheet(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    // Cells, cell runs and ROW records: the records a sheet is mostly made of.
    static bool IsPlainCellRoute(TRecordRoute route);
    void AddPlainCell(TRecordRoute route, std::span<const std::uint8_t> body);
    // Reads the plain cells that follow; returns the id of the last record read.
    std::int32_t LoadPlainCells(std::int32_t lastId);
    // The cell XF of the stored XF index in a cell body's bytes 4-5.
    std::int32_t CellXFOf(std::span<const std::uint8_t> body) const;
    void AddCell(std::int32_t row, std::int32_t col, std::int32_t xf, TRecordPtr record);
    void AddFormula(const TBytes& body);
    void AttachToFormula(TRecordRoute route, std::int32_t id, const TBytes& body);
    void AddLabel(std::int32_t row, std::int32_t col, std::int32_t xf, const TBytes& body, bool rich);
    void KeepNestedSubstream(std::int32_t id, TBytes& body);
    // The picture of an IMDATA record, with the old-style picture object just before it, becomes a
    // picture shape of the sheet; without one it is dropped.
    void AddOldPicture(std::unique_ptr<TContinueRecord>& chain, TBytes& body);
    std::int32_t CellXF(std::int32_t storedXF) const;
    // The row's cell list gets room for the cells its ROW record announced.
    void ReserveRow(std::int32_t row);
    // A cell (or, with rowRecord, a ROW record) of the row is about to be added: the rows the
    // cells have moved past are published to the watch, and a row that comes back spoils it.
    void WatchRow(std::int32_t row, bool rowRecord = false) {
        if (FRowsRead && (row != FRowsReadLast || rowRecord)) MovePublishedRows(row, rowRecord);
    }
    void MovePublishedRows(std::int32_t row, bool rowRecord);
    // The watch gives up on the sheet: its rows may change.
    void SpoilWatch();

    TXlsRecordLoader& FLoader;
    TWorkbookGlobals& FGlobals;
    // The body of the record being dispatched, kept between records.
    TBytes FBody;
    TWorkbookLoader* FState = nullptr;
    // Stands in when no globals section is being read.
    std::unique_ptr<TWorkbookLoader> FOwnState;
    IFormulaWorkbook* FNames;
    TFunctionCache* FCache;
    TSheet* FSheet = nullptr;
    TLoadingState FGlobalsState;
    // The size of the stream read, which bounds the tables Excel sets no limit for.
    std::uint64_t FStreamSize = 0;
    // Excel holds at most 64,000 cell formats; no style table is of use beyond that, nor more names than
    // a formula can name.
    TTableBound FXFs{MaxStyleTableEntries}, FFonts{MaxStyleTableEntries}, FFormats{MaxStyleTableEntries},
        FStyles{MaxStyleTableEntries}, FDxfs{MaxStyleTableEntries}, FNameCount{MaxDefinedNames};
    // The conditional formats of all sheets, by what their records may be held in: 256 MB.
    TTableBound FRules{std::uint64_t{256} << 20};
    std::unique_ptr<TLoadingState> FSheetState;
    // Cell XF of every stored XF index, made once the globals are read.
    std::vector<std::int32_t> FCellXFs;
    bool FCellXFsMade = false;
    bool FSupBookSeen = false;
    // The watch the sheet being read publishes its rows to (null when it publishes none), and
    // the row its cells reached.
    TSheetRowsRead* FRowsRead = nullptr;
    std::int32_t FRowsReadLast = -1;
};

} // namespace sorvelin::engine
