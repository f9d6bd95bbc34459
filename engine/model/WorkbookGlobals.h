#pragma once
// The workbook-wide part of the model: the sheet directory, cell formats,
// fonts, number formats and styles, palette and theme, shared strings, defined
// names, external references, drawing groups, workbook window and protection,
// calculation options, and the records kept only so that a loaded file is
// written back unchanged. It is the globals section of an xls stream: it loads
// from a record loader, writes itself in BIFF8 order, and tells its exact size
// first so the writer can place every sheet's BOUNDSHEET offset.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/SST.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BaseSection.h"
#include "engine/model/BoundSheetList.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/ProtectionRecords.h"
#include "engine/model/References.h"
#include "engine/model/SheetDrawing.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/TableHooks.h"

namespace sorvelin::engine {

class ICellWorkbook;
class TCountryRecord;
class TFutureStorage;
class TPaletteRecord;
class TTheme;
class TThemeRecord;
class TXFCRCRecord;
class TXFExtRecordList;

// WINDOW1: one workbook window; the first holds the active tab.
class TWindow1Record : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x3D;
    using TxBaseRecord::TxBaseRecord;
    // FileInvalid for a body too short for the fields.
    static void CheckBody(const TxBaseRecord& record);
    static std::unique_ptr<TWindow1Record> CreateDefault();
    TRecordPtr ShallowClone() const override;
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    // Width and height below 1 are written as 1 and the options' high byte as
    // 0; a repeatable save with option bit 2 leaves the record out.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 4 + 18; }
    std::int32_t TotalSizeNoHeaders() override { return 18; }
    // The active sheet counted among the sheets the file holds.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
    // Width and height read as at least 1.
    std::int32_t GetWidth() const { return std::max<std::int32_t>(1, GetWord(4)); }
    std::int32_t GetHeight() const { return std::max<std::int32_t>(1, GetWord(6)); }
    std::int32_t GetTabRatio() const { return GetWord(16); }
    std::uint16_t GetOptions() const { return GetWord(8); }
    void SetOptions(std::uint16_t value) { SetWord(8, value); }
    std::int32_t GetActiveSheet() const { return GetWord(10); }
    // Also makes the first visible tab 0 and one tab selected.
    void SetActiveSheet(std::int32_t sheet);
    std::int32_t GetFirstVisibleTab() const { return GetWord(12); }
    void SetFirstVisibleTab(std::int32_t sheet) { SetWord(12, static_cast<std::uint16_t>(sheet)); }
};

// Change stamp read by caches of drawing objects.
struct TCacheStamp {
    std::int64_t Sequence = 0;
    std::int32_t Generation = 0;
    std::uint32_t Spare = 0;
    static TCacheStamp FromSequence(std::int64_t sequence) { return TCacheStamp{sequence, 0, 0}; }
    void Advance() { ++Sequence; }
    void NewGeneration() {
        ++Generation;
        Sequence = 0;
    }
    friend bool operator==(const TCacheStamp&, const TCacheStamp&) = default;
};

// Load-time state of a globals substream: the XFCRC values and the XFEXT records read.
struct TWorkbookLoader {
    std::int32_t XFCount = -1;
    std::uint32_t XFChecksum = 0;
    // XF records read and their running checksum, kept by the file loader.
    std::int32_t XFCountRead = 0;
    std::uint32_t XFChecksumRead = 0;
    std::unique_ptr<TXFCRCRecord> XFCrc;
    std::unique_ptr<TXFExtRecordList> XFExts;
    TWorkbookLoader();
    ~TWorkbookLoader();
};

// Record ids of the globals substream the globals place themselves.
namespace TGlobalsRecordId {
constexpr std::uint16_t WriteProt = 0x86;
constexpr std::uint16_t FilePass = 0x2F;
constexpr std::uint16_t Template = 0x60;
constexpr std::uint16_t InterfaceHdr = 0xE1;
constexpr std::uint16_t InterfaceEnd = 0xE2;
constexpr std::uint16_t WriteAccess = 0x5C;
constexpr std::uint16_t FileSharing = 0x5B;
constexpr std::uint16_t CodePage = 0x42;
constexpr std::uint16_t Lel = 0x1B9;
constexpr std::uint16_t Dsf = 0x161;
constexpr std::uint16_t Excel9File = 0x1C0;
constexpr std::uint16_t TabId = 0x13D;
constexpr std::uint16_t ObProj = 0xD3;
constexpr std::uint16_t ObNoMacros = 0x1BD;
constexpr std::uint16_t CodeName = 0x1BA;
constexpr std::uint16_t OleSize = 0xDE;
constexpr std::uint16_t WindowProtect = 0x19;
constexpr std::uint16_t Protect = 0x12;
constexpr std::uint16_t Password = 0x13;
constexpr std::uint16_t Prot4Rev = 0x1AF;
constexpr std::uint16_t Prot4RevPass = 0x1BC;
constexpr std::uint16_t Backup = 0x40;
constexpr std::uint16_t HideObj = 0x8D;
constexpr std::uint16_t Date1904 = 0x22;
constexpr std::uint16_t Precision = 0x0E;
constexpr std::uint16_t RefreshAll = 0x1B7;
constexpr std::uint16_t BookBool = 0xDA;
constexpr std::uint16_t Palette = 0x92;
constexpr std::uint16_t ClrtClient = 0x105C;
constexpr std::uint16_t DocRoute = 0xB8;
constexpr std::uint16_t RecipName = 0xB9;
constexpr std::uint16_t UserBView = 0x1A9;
constexpr std::uint16_t UsesElfs = 0x160;
constexpr std::uint16_t MtrSettings = 0x89A;
constexpr std::uint16_t ForceFullCalculation = 0x8A3;
constexpr std::uint16_t Country = 0x8C;
constexpr std::uint16_t SupBook = 0x1AE;
constexpr std::uint16_t ExternName = 0x23;
constexpr std::uint16_t ExternSheet = 0x17;
constexpr std::uint16_t Name = 0x18;
constexpr std::uint16_t NameCmt = 0x894;
constexpr std::uint16_t Rtd = 0x813;
constexpr std::uint16_t RecalcId = 0x1C1;
constexpr std::uint16_t HFPicture = 0x866;
constexpr std::uint16_t MsoDrawingGroup = 0xEB;
constexpr std::uint16_t WebPub = 0x801;
constexpr std::uint16_t WOpt = 0x80B;
constexpr std::uint16_t BookExt = 0x863;
constexpr std::uint16_t FeatHdr = 0x867;
constexpr std::uint16_t DConn = 0x876;
constexpr std::uint16_t Theme = 0x896;
constexpr std::uint16_t CompressPictures = 0x89B;
constexpr std::uint16_t Compat12 = 0x88C;
constexpr std::uint16_t GuidTypeLib = 0x897;
} // namespace TGlobalsRecordId

// The style tables come from TWorkbookStyles.
// The build a RECALCID is written with for a calculation-id setting 2 to 8;
// InternalError for any other.
std::uint32_t RecalcBuildFor(std::int32_t setting);

class TWorkbookGlobals : public TWorkbookStyles, public TBaseSection {
public:
    // With the built-in theme; no BOF, EOF or WINDOW1 yet.
    TWorkbookGlobals();
    ~TWorkbookGlobals() override;

    // ---- sheet directory (0-based sheets) ----
    TBoundSheetList& BoundSheets() { return FBoundSheets; }
    std::int32_t GetSheetCount() const { return FBoundSheets.Count(); }
    // SheetNameExists for a name another sheet has.
    void AddBoundSheet(std::unique_ptr<TBoundSheetRecord> record) { FBoundSheets.Add(std::move(record)); }
    // With the xlsx sheetId.
    void AddBoundSheet(std::uint32_t sheetId, std::unique_ptr<TBoundSheetRecord> record);
    std::u16string GetSheetName(std::int32_t sheet) const { return BoundSheet(sheet).GetSheetName(); }
    // The name is made valid first; SheetNameExists when another sheet has it.
    void SetSheetName(std::int32_t sheet, const std::u16string& name);
    // TSheetVisibility: 0 hidden, 1 very hidden, 2 visible.
    std::int32_t GetSheetVisible(std::int32_t sheet) const;
    void SetSheetVisible(std::int32_t sheet, std::int32_t value);
    std::uint16_t GetSheetOptions(std::int32_t sheet) const { return BoundSheet(sheet).GetOptionFlags(); }
    void SetSheetStreamOffset(std::int32_t sheet, std::uint32_t offset) { BoundSheet(sheet).SetOffset(offset); }
    std::uint32_t GetSheetStreamOffset(std::int32_t sheet) const { return BoundSheet(sheet).GetOffset(); }
    void SetSheetOffset(std::int32_t sheet, std::uint32_t offset) { SetSheetStreamOffset(sheet, offset); }
    std::u16string GetSheetPartReference(std::int32_t sheet) const { return BoundSheet(sheet).PackageRef; }
    // 0-based position of the sheet with this name (ASCII case ignored), -1 when none.
    std::int32_t GetSheetIndex(std::u16string_view name) const { return FBoundSheets.SheetNames().IndexOf(name); }
    // count new entries named prefix + a free number, and the references shifted.
    void InsertSheets(std::int32_t position, std::uint16_t optionWord, std::int32_t count,
                      const std::u16string& namePrefix);
    // MacroFileSheetDelete when the workbook holds macros (nothing changes).
    // referenced(i): whether formulas outside the deleted sheets use name i;
    // returns the name positions removed, for the formulas to be renumbered.
    std::vector<std::int32_t> DeleteSheets(std::int32_t position, std::int32_t count,
                                           const std::function<bool(std::int32_t)>& referenced);

    // ---- workbook window (first WINDOW1; one is made when there is none) ----
    std::int32_t GetActiveSheet() const;
    void SetActiveSheet(std::int32_t sheet);
    std::int32_t GetFirstVisibleTab() const;
    void SetFirstVisibleTab(std::int32_t sheet);
    std::int32_t GetWorkbookWindowOptions() const;
    // Bits 2, 6 and 7 keep their loaded values.
    void SetWorkbookWindowOptions(std::int32_t flags);
    void AddWindow1(std::unique_ptr<TWindow1Record> record);
    std::int32_t Window1Count() const { return static_cast<std::int32_t>(FWindow1.size()); }

    // ---- palette (absent: the default palette) ----
    TPaletteRecord* Palette() const { return FPalette.get(); }
    void SetPalette(std::unique_ptr<TPaletteRecord> record);
    TUIColor GetPaletteColor(std::int32_t index) const;
    std::uint32_t GetPaletteColorRgb(std::int32_t index, std::uint32_t defaultValue) const;
    // The first change makes the globals' own palette of the 56 default colours.
    void SetPaletteColor(std::int32_t index, TUIColor color);
    bool PaletteContainsColor(TUIColor color) const;

    // ---- cell formats ----
    // The format of a style or cell XF; an index outside the list reads XF 0.
    TDvrFormat GetStyleFormat(std::int32_t xf) const;
    TDvrFormat GetCellFormat(std::int32_t xf) const;
    // The font of the Normal style's XF (XF 0 when the style is missing).
    TDvrFont GetDefaultFont() const;

    // ---- macros and code name ----
    bool HasMacros() const { return FObProj != nullptr; }
    void SetHasMacros(bool value);
    std::u16string GetCodeName() const;
    void SetCodeName(const std::u16string& name);

    // ---- workbook flags ----
    bool GetSaveExternalLinkValues() const;
    void SetSaveExternalLinkValues(bool value);
    bool GetHideBordersOfUnselectedTables() const;
    void SetHideBordersOfUnselectedTables(bool value);
    std::int32_t GetUpdateLinks() const;
    void SetUpdateLinks(std::int32_t mode);
    std::int32_t GetMultithreadRecalc() const;
    void SetMultithreadRecalc(std::int32_t value);
    bool GetForceFullCalculation() const;
    void SetForceFullCalculation(bool value);
    bool GetCompressPictures() const;
    void SetCompressPictures(bool value);
    bool GetCheckCompatibility() const;
    void SetCheckCompatibility(bool value);
    // The save then writes the default COUNTRY.
    void ClearCountry();

    // The shared string table of every text cell.
    TSST& GetSST() { return FSST; }
    bool GetDates1904() const { return FDates1904; }
    void SetDates1904(bool value) { FDates1904 = value; }
    bool Backup = false;
    // 0 show objects, 1 placeholders, 2 hide all.
    std::int32_t HideObjects = 0;
    bool PrecisionAsDisplayed = false;
    bool RefreshAll = false;
    bool UsesElfs = false;
    // Measurements of the default font, kept so sheets are not measured again.
    TCachedFontWidth CachedFontWidth;
    // The workbook object the globals belong to; not owned, may be null.
    ICellWorkbook* GetWorkbookObject() const { return FWorkbookObject; }
    void SetWorkbookObject(ICellWorkbook* value) { FWorkbookObject = value; }
    // How RECALCID is written: 0 none, 1 the one read, other modes a new one.
    std::int32_t RecalcIdMode = 1;
    // The workbook object keeps a replaced macro storage: OBPROJ is not written.
    bool ReplacedMacros = false;
    // The FILEPASS record (header and body) of the engine the writer encrypts
    // with; empty for a plain file. Written unencrypted after WRITEPROT.
    TBytes FilePassRecord;

    // The theme and the record that carries it in BIFF8 files.
    TThemeRecord& ThemeRecord() const { return *FThemeRecord; }
    void SetThemeRecord(std::unique_ptr<TThemeRecord> record);
    const std::shared_ptr<TTheme>& GetTheme() const;

    // Set when the file read was a template (it had a TEMPLATE record).
    bool IsTemplate() const { return FIsTemplate; }
    void SetIsTemplate(bool value) { FIsTemplate = value; }
    // The COUNTRY record read, or null; the default one is written then.
    TCountryRecord* Country() const { return FCountry.get(); }
    void SetCountry(std::unique_ptr<TCountryRecord> record);

    // Calculation mode, reference style, iteration; every sheet writes them.
    TCalcOptions& CalcOptions() { return FCalcOptions; }
    const TCalcOptions& CalcOptions() const { return FCalcOptions; }
    TReferences& References() { return FReferences; }
    const TReferences& References() const { return FReferences; }
    TNameRecordList& Names() { return FNames; }
    const TNameRecordList& Names() const { return FNames; }
    TCacheStamp CacheStamp;

    // Records kept as read, written back in their places.
    TMiscRecordList& InterfaceRecords() { return FFileEncryption.FileProtectionRecords; }
    TMiscRecordList& LelRecords() { return FLelRecords; }
    TMiscRecordList& FnGroupRecords() { return FFnGroupRecords; }
    TMiscRecordList& PivotCacheRecords() { return FPivotCacheRecords; }
    TMiscRecordList& DocRouteRecords() { return FDocRouteRecords; }
    TMiscRecordList& UserViewRecords() { return FUserViewRecords; }
    TMiscRecordList& MetaDataRecords() { return FMetaDataRecords; }
    TMiscRecordList& RtdRecords() { return FRtdRecords; }
    // The drawing groups of header and footer pictures and of the sheets'
    // drawings; null until a file or a drawing brings one.
    IDrawingGroup* HeaderImageGroup() const { return FHeaderImageGroup.get(); }
    void SetHeaderImageGroup(std::unique_ptr<IDrawingGroup> group) { FHeaderImageGroup = std::move(group); }
    IDrawingGroup* DrawingGroup() const { return FDrawingGroup.get(); }
    void SetDrawingGroup(std::unique_ptr<IDrawingGroup> group) { FDrawingGroup = std::move(group); }
    TMiscRecordList& WebPubRecords() { return FWebPubRecords; }
    TMiscRecordList& FeatHdrRecords() { return FFeatHdrRecords; }
    TMiscRecordList& DConnRecords() { return FDConnRecords; }
    TMiscRecordList& OtherRecords() { return FOtherRecords; }

    // ---- kept workbook settings, as the xlsx writer reads them ----
    // The FILESHARING, WRITEPROT, PROTECT, WINDOWPROTECT, PROT4REV, PASSWORD or
    // RECALCID record held, by its id; null when absent (or another id).
    const TxBaseRecord* GetKeptRecord(std::uint16_t id) const;
    // The 0-based workbook window of Window1Count(); null outside the list.
    const TWindow1Record* GetWindow1(std::int32_t index) const;
    // WINDOWPROTECT, PROTECT, PASSWORD (with the hash an xlsx file held), PROT4REV, PROT4REVPASS.
    TWorkbookProtection& WorkbookProtection() { return FWorkbookProtection; }
    const TWorkbookProtection& WorkbookProtection() const { return FWorkbookProtection; }
    // WRITEPROT, WRITEACCESS, FILESHARING and the interface block.
    TFileEncryption& FileEncryption() { return FFileEncryption; }
    const TFileEncryption& FileEncryption() const { return FFileEncryption; }
    // styleSheet children an xlsx file had that the style tables do not hold
    // (differential formats, table styles, colours, extensions), as XML.
    std::shared_ptr<const TFutureStorage> KeptStyleSheet;
    // The root element of an xlsx file's connections part, as XML; empty when none.
    std::u16string KeptConnections;
    // Package parts of an xlsx file that the model has no place for (custom XML, customUI, web
    // extensions, parts of unknown types), written back by the xlsx writer; null when none.
    std::shared_ptr<const class TXlsxKeptPackageParts> KeptPackageParts;
    // The workbook's table names and xlsx pivot caches; null while it has none.
    std::unique_ptr<IWorkbookTables> Tables;
    // What an xlsx workbook part held beside the model, as XML to write back: the children of each
    // workbook view (by window), and the extension blocks of its extLst that refer to no other part.
    std::vector<std::u16string> KeptWindowChildren;
    std::u16string KeptWorkbookExtensions;
    // The code name of an xlsx file's fileVersion element, and the theme version its workbookPr
    // names (0 for none): no record holds them.
    std::u16string FileVersionCodeName;
    std::int32_t XlsxThemeVersion = 0;
    // Children of an xlsx shared-strings table other than its items, as XML.
    std::u16string KeptSharedStringsXml;

    // Takes over the globals of a workbook read from a Pocket Excel file (its
    // sheets' cells already point past this workbook's cell XFs): this frees
    // its BOF, string table, references, sheet directory, names, WINDOW1,
    // CODEPAGE and COUNTRY records and takes the other's; the other's cell XFs
    // follow this workbook's, and its fonts replace font 0 and follow the rest.
    // Everything taken leaves the other globals.
    void TakeOver(TWorkbookGlobals& other);

    // ---- loading ----
    // Stores a globals record in its field or list; false for one the globals
    // do not place themselves (style tables, shared strings and the records
    // the file loader reads). BOF and EOF are not taken here.
    bool LoadRecord(std::unique_ptr<TxBaseRecord>& record);
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) override;
    // Whatever a loaded file lacks: BOF (when asked), EOF, one WINDOW1, a cell
    // XF, the Normal style and a font.
    void EnsureRequiredRecords(bool createBof);
    bool InInterfaceBlock() const { return FInInterfaceBlock; }

    // ---- saving and sizes ----
    // sheetIndex -1: the whole workbook; else the globals of a file holding that sheet only.
    void SaveSections(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex);
    std::int64_t GlobalsRecordsSize(const TSaveData& saveData, std::int32_t sheetIndex);
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) override;
    // BOF, workbook windows, fonts, number formats, cell formats, sheets, names, EOF;
    // SectionNotLoaded without BOF or EOF.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
    // SectionNotLoaded without BOF or EOF; 34 for a sheet outside the directory.
    std::int64_t TotalSize() override { return TotalSize(TSaveData()); }
    std::int64_t TotalSize(const TSaveData& saveData);
    std::int64_t TotalRangeSize(const TSaveData& saveData, std::int32_t sheetIndex);
    using TBaseSection::TotalRangeSize;

private:
    TBoundSheetRecord& BoundSheet(std::int32_t sheet) const;
    TWindow1Record& Window1() const;
    // One walk for saving (stream given) and sizing (stream null).
    std::int64_t SaveOrSize(IDataStream* stream, TSaveData& saveData, std::int32_t sheetIndex);
    std::uint16_t BookBoolWord() const;
    void SetBookBoolWord(std::uint16_t value);

    mutable TBoundSheetList FBoundSheets;
    mutable std::vector<std::unique_ptr<TWindow1Record>> FWindow1;
    TSST FSST;
    bool FDates1904 = false;
    ICellWorkbook* FWorkbookObject = nullptr;
    std::unique_ptr<TThemeRecord> FThemeRecord;
    bool FIsTemplate = false;
    std::unique_ptr<TCountryRecord> FCountry;
    TCalcOptions FCalcOptions;
    TReferences FReferences;
    TNameRecordList FNames{this};
    std::unique_ptr<TPaletteRecord> FPalette;

    TFileEncryption FFileEncryption;
    TWorkbookProtection FWorkbookProtection;
    TRecordPtr FCodePage, FExcel9File, FObProj, FObNoMacros, FCodeName, FOleSize;
    TRecordPtr FBookBool, FClrtClient, FMtrSettings, FForceFullCalculation, FRecalcId;
    TRecordPtr FWOpt, FBookExt, FCompressPictures, FCompat12, FGuidTypeLib;
    TMiscRecordList FLelRecords, FFnGroupRecords, FPivotCacheRecords, FDocRouteRecords;
    TMiscRecordList FUserViewRecords, FMetaDataRecords, FRtdRecords;
    std::unique_ptr<IDrawingGroup> FHeaderImageGroup, FDrawingGroup;
    TMiscRecordList FWebPubRecords, FFeatHdrRecords, FDConnRecords, FOtherRecords;
    bool FInInterfaceBlock = false;
    // The record just loaded, for a NAMECMT that follows its NAME records.
    TWorkbookLoader* FLoader = nullptr;
};

} // namespace sorvelin::engine
