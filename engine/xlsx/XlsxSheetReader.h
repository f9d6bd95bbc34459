#pragma once
// Reads one worksheet part: its cells (sheetData) into the sheet's cell list,
// and its structure and settings (sheet properties, views, default sizes,
// columns, protection, autofilter, merged cells) into the sheet's model.
//
// The cell pass streams: every row and cell is read straight from the pull
// reader into the cell list, numbers with an RK form are stored inline, and no
// object is made per cell for numbers, shared strings or blanks.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/ProtectionRecords.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxControls.h"

namespace sorvelin::engine {

// The sheetProtection attributes in the order of the sheet's protection options.
// The first three say what is protected; the rest are written as what is
// protected against, while the options store what is allowed.
inline constexpr std::array<std::u16string_view, 16> XlsxSheetProtectionNames = {
    u"sheet",         u"objects",    u"scenarios",        u"formatCells",        u"formatColumns", u"formatRows",
    u"insertColumns", u"insertRows", u"insertHyperlinks", u"deleteColumns",      u"deleteRows",    u"selectLockedCells",
    u"sort",          u"autoFilter", u"pivotTables",      u"selectUnlockedCells"};
// An attribute's value when it is absent, as written.
constexpr bool XlsxSheetProtectionDefault(std::size_t i) {
    return i >= 3 && i != 11 && i != 15;
}

// A key that two formulas share exactly when their texts differ only in where their relative
// references point from their cells: the text with each plain cell reference (no sheet, no
// quotes) written as its absolute parts and its offsets from the cell (row, col, 0-based).
// False for a text this cannot vouch for (other sheets, structured references, R1C1-like
// names, ranges that are not two cell references, unclosed strings): such a formula is parsed
// on its own.
bool XlsxFormulaShapeKey(std::u16string_view text, std::int32_t row, std::int32_t col, std::u16string& key);

class IFormulaWorkbook;
class IValueWorkbook;
class TCellList;
class TColInfoList;
class TMergedCellList;
class TPageSetup;
class TSST;
class TSheet;
class TSheetGlobals;
class TWindow;
class TWorkbookGlobals;
class TSheetRowsRead;

// What a sheet part holds that the sheet model keeps outside its cells,
// columns, merged cells, window and sheet globals.
struct TXlsxSheetSettings {
    // 0 worksheet, 1 chart sheet, 2 dialog sheet, 3 macro sheet, 4 kept unread.
    std::int32_t Kind = 0;
    std::u16string KeptSheetXml; // the whole root of a sheet kept unread
    std::u16string CodeName;
    bool HasTabColor = false;
    TExcelColor TabColor;
    bool SyncHorizontal = false, SyncVertical = false, TransitionEvaluation = false, TransitionEntry = false;
    // The cell of synchronised scrolling (1-based; 0 when the sheet names none).
    std::int32_t SyncRow = 0, SyncCol = 0;
    bool Published = true, FormatConditionsCalculation = true, FilterMode = false;
    bool ApplyStyles = false, SummaryBelow = true, SummaryRight = true, ShowOutlineSymbols = true;
    bool AutoPageBreaks = true, FitToPage = false;
    // Sheet protection: contents, objects, scenarios, then the allowed actions
    // (format cells, columns, rows; insert columns, rows, hyperlinks; delete
    // columns, rows; select locked cells; sort; autofilter; pivot tables;
    // select unlocked cells).
    std::array<bool, 16> Protection{};
    std::int32_t LegacyPassword = 0;
    std::u16string AlgorithmName, HashValue, SaltValue;
    std::int32_t SpinCount = 0;
    // 0-based; not Valid without one.
    TXlsCellRange AutoFilterRange;
    // The filter's "filterColumn" elements as read; its other children kept.
    std::vector<std::u16string> AutoFilterColumns;
    std::unique_ptr<TFutureStorage> AutoFilterKept;
    std::vector<TProtectedRange> ProtectedRanges;
    std::unique_ptr<TFutureStorage> SheetViewKept;
    bool WindowProtection = false;
    // Elements the reader does not interpret, written back after the rest.
    std::unique_ptr<TFutureStorage> Kept;
    double DefaultColWidth = 0;          // characters, as read
    std::int32_t DefaultRowHeight = 255; // twips
    std::int32_t DefaultRowHeightOptions = 0;
    // The relationship ids of the tablePart elements.
    std::vector<std::u16string> TableParts;
    // The relationship id of the drawing element.
    std::u16string DrawingPart;
    // The relationship ids of the legacyDrawing and legacyDrawingHF elements.
    std::vector<std::u16string> LegacyDrawingIds, LegacyDrawingHFIds;
    // The form controls of the "controls" element, joined to their VML shapes after the sheet part.
    std::vector<TXlsxControlDef> Controls;
    // OLE objects and ActiveX controls, kept with their parts.
    std::vector<TXlsxKeptObject> Objects;
};

// The model pieces a sheet part fills. Columns, merged cells, window and sheet
// globals may be absent (their elements are then read and dropped).
struct TXlsxSheetTarget {
    TCellList* Cells = nullptr;
    TColInfoList* Columns = nullptr;
    TMergedCellList* MergedCells = nullptr;
    TWindow* Window = nullptr;
    TSheetGlobals* SheetGlobals = nullptr;
    TXlsxSheetSettings* Settings = nullptr;
    // Print settings; null reads and drops them.
    TPageSetup* PageSetup = nullptr;
    // The sheet being read: takes the conditional formats and gets the tables, pivot tables and
    // timelines the sheet part links; null keeps conditional formats unread and reads no tables.
    TSheet* Sheet = nullptr;
};

struct TXlsxSheetOptions {
    TSST* SST = nullptr;
    IValueWorkbook* FontContext = nullptr;
    bool Dates1904 = false;
    // Damaged values (rows outside the sheet, formats past their list) are
    // passed over instead of failing the load.
    bool Recovering = false;
    // Number of cell formats; an "s" at or past it is damage. 0 skips the check.
    std::int32_t CellXFCount = 0;
    // Maximum digit width in pixels of the default font (default column widths).
    double MaxDigitWidth = 7;
    // The row height (twips) of a sheet that names none: what the workbook's default font needs.
    std::int32_t DefaultRowHeight = 255;
    // Parses cell formulas (plain, shared, array, data table) for the sheet
    // at this 1-based position; without it a formula cell keeps only its
    // cached result.
    IFormulaWorkbook* Formulas = nullptr;
    // What the formulas read keep as their workbook: it outlives the load, while
    // Formulas may be a view that only lives as long as the loader. Formulas when null.
    IFormulaWorkbook* FormulaOwner = nullptr;
    std::int32_t SheetIndex = 1;
    bool MacroSheet = false;
    // A hyperlink without r:id raises InvalidHyperlink instead of pointing nowhere.
    bool RaiseOnInvalidHyperlink = false;
    // Set when a formula comes without a cached result (writers that leave calculation to the
    // reader): the workbook then needs calculating before its values are shown. Sheet data may
    // be read on several threads.
    std::atomic<bool>* FormulasWithoutResults = nullptr;
    // The rows of this sheet are published there as they are read.
    TSheetRowsRead* RowsRead = nullptr;
};

// Reads the current sheet part (the reader stands before its root).
void ReadXlsxSheetPart(TOpenXmlReader& reader, TXlsxSheetTarget& target, const TXlsxSheetOptions& options);
// The current "sheetData" element. Without scan every row goes through the
// tag-by-tag reader (the scanner of the plain form is compared against it).
void ReadXlsxSheetData(TOpenXmlReader& reader, TCellList& cells, const TXlsxSheetOptions& options, bool scan = true);

// The error code of a cell's error text ("#N/A"); InvalidErrorCode for other text.
std::int32_t XlsxErrorCodeOfText(std::u16string_view text);
// The 0-based column of a cell reference's letters ("$B7" gives 1); the row
// part is not read. InvalidCell when there are no letters or too many.
std::int32_t XlsxColumnOfReference(std::u16string_view text);

// The default column width (characters) for a base width and a digit width.
double DefaultColumnWidthFromBase(double baseWidth, double maxDigitWidth);

} // namespace sorvelin::engine
