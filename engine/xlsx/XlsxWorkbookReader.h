#pragma once
// Reads the workbook part: the sheet list with names, states and ids, the
// workbook windows, the 1904 flag and the other workbook properties, file
// sharing and protection, calculation settings, external-link ids, defined
// names (their formula texts, parsed once all names and links are known) and
// the extension blocks. What the workbook globals have a place for (sheet
// list, windows, 1904 and backup flags, object display, protection,
// calculation settings) also goes into them; the rest is held in
// TXlsxWorkbookInfo.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxTableReader.h"

namespace sorvelin::engine {

class TWorkbookGlobals;

struct TXlsxSheetEntry {
    std::u16string Name;
    std::u16string RelationshipId;
    std::int64_t SheetId = 0;
    std::uint8_t Visibility = 0; // 0 visible, 1 hidden, 2 very hidden
    // The workbook relates the sheet's part as a chart sheet.
    bool ChartSheet = false;
    // Told by the workbook part's relationship: an Excel 4 macro sheet, and its international form.
    bool MacroSheet = false;
    bool International = false;
};

struct TXlsxWorkbookView {
    std::int32_t ActiveTab = 0, FirstSheet = 0;
    std::int32_t XWindow = 0, YWindow = 0, WindowWidth = 0, WindowHeight = 0;
    std::int32_t TabRatio = 600;
    // Bit 0 hidden, 1 minimized, 2 very hidden, 3 horizontal scroll bar, 4
    // vertical scroll bar, 5 sheet tabs, 6 auto-filter date grouping off.
    std::int32_t Options = 0x38;
    std::unique_ptr<TFutureStorage> Kept;
};

struct TXlsxDefinedName {
    std::u16string Name; // a built-in name keeps its "_xlnm." text here
    bool BuiltIn = false;
    // Bit 0 hidden, 1 function, 2 VB procedure, 3 macro, 5 built-in, 6-11
    // function group, 13 published, 14 workbook parameter.
    std::int32_t Options = 0;
    std::int32_t LocalSheetId = -1;
    std::u16string ShortcutKey, CustomMenu, Description, Help, StatusBar, Comment;
    std::u16string Formula; // without the leading "="
};

struct TXlsxCalcSettings {
    std::int64_t CalcId = 0;
    std::int32_t Mode = 1; // 0 manual, 1 automatic, 2 automatic except tables
    bool FullCalcOnLoad = false;
    bool R1C1 = false;
    bool Iterate = false;
    std::int32_t IterateCount = 100;
    double IterateDelta = 0.001;
    bool PrecisionAsDisplayed = false;
    bool CalcOnSave = true;
    std::int32_t Threads = -1; // -1 automatic, 0 off, else the count
    bool ForceFullCalc = false;
};

struct TXlsxWorkbookInfo {
    bool MacroEnabled = false;
    bool IsTemplate = false;
    std::u16string FileVersionCodeName;
    std::int32_t LastEdited = 4;
    std::int32_t RupBuild = -1;
    bool HasFileSharing = false;
    bool ReadOnlyRecommended = false;
    std::u16string SharingUserName;
    std::int32_t ReservationPassword = 0;
    // workbookPr
    bool Date1904 = false;
    bool AutoCompressPictures = true, BackupFile = false, CheckCompatibility = false;
    std::u16string CodeName;
    std::int32_t DefaultThemeVersion = 0;
    bool FilterPrivacy = false, HidePivotFieldList = false, PromptedSolutions = false, PublishItems = false;
    bool RefreshAllConnections = false, SaveExternalLinkValues = true, HideBordersOfUnselectedTables = false;
    bool ShowInkAnnotation = true, ShowPivotChartFilter = false;
    std::int32_t ShowObjects = 0, UpdateLinks = 0;
    // workbookProtection
    bool HasProtection = false, LockStructure = false, LockWindows = false, LockRevision = false;
    std::int32_t LegacyPassword = 0;
    std::u16string AlgorithmName, HashValue, SaltValue;
    std::int32_t SpinCount = 0;
    std::vector<TXlsxWorkbookView> Views;
    std::vector<TXlsxSheetEntry> Sheets;
    // Sheet entries past what the package holds were left out (names local to them go too).
    bool SheetsLeftOut = false;
    std::vector<std::u16string> ExternalLinkIds;
    std::vector<TXlsxDefinedName> Names;
    bool HasCalcPr = false;
    TXlsxCalcSettings Calc;
    // The workbook's list of pivot caches.
    std::vector<TXlsxPivotCacheEntry> PivotCaches;
    // Extension blocks kept whole, in document order.
    std::unique_ptr<TFutureStorage> Extensions;
    // Relationship ids of the slicer caches (2010 and 2013 lists) and timeline caches the extLst names.
    std::vector<std::u16string> SlicerCacheIds2010;
    std::vector<std::u16string> SlicerCacheIds2013;
    std::vector<std::u16string> TimelineCacheIds;
};

// Opens and reads the workbook part; sheets, active tab, first visible tab and
// the 1904 flag are set in the globals when given.
void ReadXlsxWorkbook(TOpenXmlReader& reader, TXlsxWorkbookInfo& info, TWorkbookGlobals* globals);

} // namespace sorvelin::engine
