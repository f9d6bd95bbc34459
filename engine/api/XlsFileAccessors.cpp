// Settings of the workbook, of the active sheet and of its page setup, read
// and written one value at a time, with their checks and defaults.
#include <algorithm>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/HLinkList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

// The first visible tab is stored 0-based.
constexpr std::int32_t WindowOptionsMask = 0x3B;
// Upper limit only: SetMultithreadRecalc lowers larger requests to this value and passes smaller
// ones on as they are, zero and negatives included.
constexpr std::int32_t MaxThreads = 1024;
// The sense is the reverse of the name: the bit is clear while default row heights are automatic
// and set once they are not. GetDefaultRowHeightAutomatic and SetDefaultRowHeightAutomatic both
// invert it and have to stay in step.
constexpr std::int32_t AutomaticRowHeightBit = 0x1;
// Unlike the bit above, this one reads directly: set means that rows are hidden by default.
constexpr std::int32_t HiddenRowsBit = 0x2;

} // namespace

// ---- the file object and its sheets ----

TExcelFileFormat TXlsFile::GetLastSavedVersion() {
    CheckWorkbookOpen();
    // The cast gives null both when there is no BOF record and when the record is of another type,
    // and either case is reported as v2003 instead of failing.
    const auto* bof = dynamic_cast<const TBOFRecord*>(FImpl->Workbook().Globals().GetBOF());
    return bof ? bof->GetLastSavedVersion() : TExcelFileFormat::v2003;
}

bool TXlsFile::GetIsTemplate() {
    CheckWorkbookOpen();
    return FImpl->Workbook().Globals().IsTemplate();
}

void TXlsFile::SetIsTemplate(bool value) {
    CheckWorkbookOpen();
    FImpl->Workbook().Globals().SetIsTemplate(value);
}

std::u16string TXlsFile::GetActiveSheetName() {
    CheckWorkbookOpen();
    CheckActiveSheet();
    // The active sheet index counts from 1 while the workbook globals count sheets from 0, so
    // sheet 1 is looked up as 0. The same shift is needed wherever the index goes to a globals
    // method.
    return FImpl->Workbook().Globals().GetSheetName(FImpl->ActiveSheetIndex() - 1);
}

void TXlsFile::SetActiveSheetName(const std::u16string& name) {
    CheckWorkbookOpen();
    CheckActiveSheet();
    FImpl->Workbook().Globals().SetSheetName(FImpl->ActiveSheetIndex() - 1, name);
}

std::int32_t TXlsFile::GetVisibleSheetCount() {
    CheckWorkbookOpen();
    const TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    std::int32_t count = 0;
    // Visibility is a three-way value, so the test is for exactly 2. Hidden (0) and very hidden
    // (1) sheets are both left out: states 2, 0, 2, 1 give a count of 2.
    for (std::int32_t i = 0; i < globals.GetSheetCount(); ++i)
        if (globals.GetSheetVisible(i) == 2) ++count;
    return count;
}

std::u16string TXlsFile::GetSheetCodeName() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->GetCodeName();
}

void TXlsFile::SetSheetCodeName(const std::u16string& name) {
    CheckActiveSheet();
    // Macro code refers to sheets by their code names, so a rename in a workbook with macros is
    // refused. The check comes before the change, which leaves the old name in place when it
    // raises.
    if (FImpl->Workbook().Globals().HasMacros()) Raise(TEngineError::MacroFileCodeNameRename);
    FImpl->ActiveSheet()->SetCodeName(name);
}

TGuid TXlsFile::GetActiveSheetGuid() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->GetGuid();
}

// Returns 0 for hidden, 1 for very hidden and 2 for visible, the same values that
// SetActiveSheetVisibility stores.
std::int32_t TXlsFile::GetActiveSheetVisibility() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetSheetVisible(FImpl->ActiveSheetIndex() - 1);
}

void TXlsFile::SetActiveSheetVisibility(std::int32_t visibility) {
    CheckActiveSheet();
    // Anything but hidden (0) and very hidden (1) shows the sheet.
    FImpl->Workbook().Globals().SetSheetVisible(FImpl->ActiveSheetIndex() - 1,
                                                visibility == 0 || visibility == 1 ? visibility : 2);
}

std::int32_t TXlsFile::GetActiveSheetType() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->GetSheetType();
}

bool TXlsFile::GetActiveSheetIsChart() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->IsChart();
}

// ---- counts ----

std::int32_t TXlsFile::GetHPageBreakCount() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->SheetGlobals().HPageBreaks().GetCount();
}

std::int32_t TXlsFile::GetVPageBreakCount() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->SheetGlobals().VPageBreaks().GetCount();
}

std::int32_t TXlsFile::GetStyleCount() {
    return FImpl->Workbook().Globals().GetStyles().Count();
}

std::int32_t TXlsFile::GetRowCount() {
    CheckActiveSheet();
    // The per-sheet counting methods take the index counted from 1, so it is passed on without the
    // subtraction that calls on the globals need.
    return GetRowCountOnSheet(FImpl->ActiveSheetIndex());
}

std::int32_t TXlsFile::GetCellColCount() {
    CheckActiveSheet();
    // Shares its counting with GetColCount; the two differ only in the flag passed here, false for
    // this one and true for that one.
    return GetColCountOnSheet(FImpl->ActiveSheetIndex(), false);
}

std::int32_t TXlsFile::GetColFormatCount() {
    CheckActiveSheet();
    // Asks the column list of the sheet, not its cells, so the result can differ from
    // GetCellColCount.
    return FImpl->ActiveSheet()->Columns().GetColCount();
}

std::int32_t TXlsFile::GetColCount() {
    CheckActiveSheet();
    return GetColCountOnSheet(FImpl->ActiveSheetIndex(), true);
}

std::int32_t TXlsFile::GetMergedCellCount() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->MergedCells().GetCount();
}

std::int32_t TXlsFile::GetNamedRangeCount() {
    CheckWorkbookOpen();
    return FImpl->Workbook().Globals().Names().Count();
}

std::int32_t TXlsFile::GetDataValidationCount() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->DataValidations().GetCount();
}

// Builds one flag per palette index in two passes: first the colours reached through the cell
// formats with their fonts, patterns and borders, then those of the whole font list. The second
// pass only ever turns flags on, so it cannot undo a result of the first.
std::vector<bool> TXlsFile::GetUsedPaletteColors() {
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    // The size asked for is one more than the palette count, which leaves room for an index equal
    // to that count: with 56 colours, the indexes 0 to 56 need 57 entries.
    std::vector<bool> used = globals.GetCellXF().CollectUsedPaletteEntries(ColorPaletteCount() + 1, globals.GetFonts(),
                                                                           globals.GetPatterns(), globals.GetBorders());
    // Fonts that only rich text uses count too: a colour taken for something else would change them.
    const TFontRecordList& fonts = globals.GetFonts();
    for (std::int32_t i = 0; i < fonts.Count(); ++i) {
        const TExcelColor color = fonts.GetItem(i)->Color();
        // Only an indexed colour names a palette entry. Colours of other types do not depend on
        // the palette and so reserve nothing in it.
        if (color.ColorType != TColorType::Indexed) continue;
        const std::int32_t index = color.GetIndex();
        // An index can lie outside the palette, so both ends are tested before the vector is
        // written. The test for negatives must come before the cast, which would otherwise turn -1
        // into a huge unsigned number.
        if (index >= 0 && index < static_cast<std::int32_t>(used.size())) used[static_cast<std::size_t>(index)] = true;
    }
    return used;
}

TCachedFontWidth TXlsFile::GetCachedFontWidth() {
    return FImpl->BoundGlobals().CachedFontWidth;
}

void TXlsFile::SetCachedFontWidth(const TCachedFontWidth& value) {
    FImpl->BoundGlobals().CachedFontWidth = value;
}

// ---- workbook format ----

TDvrFont TXlsFile::GetDefaultFont() {
    CheckWorkbookOpen();
    return FImpl->Workbook().Globals().GetDefaultFont();
}

bool TXlsFile::GetDates1904() {
    return FImpl->Workbook().Globals().GetDates1904();
}

void TXlsFile::SetDates1904(bool value) {
    FImpl->Workbook().Globals().SetDates1904(value);
}

bool TXlsFile::GetR1C1ReferenceMode() {
    CheckActiveSheet();
    // RefMode holds the opposite of what is asked: it is true for A1 references and false for
    // R1C1. The setter inverts in the same way, so a value written as true is stored as false and
    // read back as true.
    return !FImpl->Workbook().Globals().CalcOptions().RefMode;
}

void TXlsFile::SetR1C1ReferenceMode(bool value) {
    FImpl->Workbook().Globals().CalcOptions().RefMode = !value;
}

bool TXlsFile::GetSaveExternalLinkValues() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetSaveExternalLinkValues();
}

void TXlsFile::SetSaveExternalLinkValues(bool value) {
    FImpl->Workbook().Globals().SetSaveExternalLinkValues(value);
}

bool TXlsFile::GetAutoCompressPictures() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetCompressPictures();
}

void TXlsFile::SetAutoCompressPictures(bool value) {
    FImpl->Workbook().Globals().SetCompressPictures(value);
}

bool TXlsFile::GetCheckCompatibility() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetCheckCompatibility();
}

void TXlsFile::SetCheckCompatibility(bool value) {
    FImpl->Workbook().Globals().SetCheckCompatibility(value);
}

bool TXlsFile::GetCreateBackup() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().Backup;
}

void TXlsFile::SetCreateBackup(bool value) {
    FImpl->Workbook().Globals().Backup = value;
}

std::int32_t TXlsFile::GetWorkbookWindowOptions() {
    CheckWorkbookOpen();
    // The mask 0x3B keeps bits 0, 1, 3, 4 and 5 and drops bit 2 and all above bit 5. A stored
    // value of 0x7F is therefore returned as 0x3B.
    return FImpl->Workbook().Globals().GetWorkbookWindowOptions() & WindowOptionsMask;
}

void TXlsFile::SetWorkbookWindowOptions(std::int32_t options) {
    CheckWorkbookOpen();
    // Masked on the way in as well, so a caller cannot set bits that GetWorkbookWindowOptions
    // would not show: 0x44 is passed on as 0.
    FImpl->Workbook().Globals().SetWorkbookWindowOptions(options & WindowOptionsMask);
}

std::int32_t TXlsFile::GetFirstSheetVisible() {
    CheckWorkbookOpen();
    // Turns the stored tab index back into a sheet number counted from 1, so tab 0 is returned as
    // sheet 1.
    return FImpl->Workbook().Globals().GetFirstVisibleTab() + 1;
}

void TXlsFile::SetFirstSheetVisible(std::int32_t sheet) {
    CheckWorkbookOpen();
    // The check works on the number as the caller gave it, counted from 1, and has to come before
    // the subtraction. In a workbook of three sheets, 3 is accepted and stored as 2, while 0 and 4
    // are out of range.
    CheckRange(sheet, 1, FImpl->Workbook().Globals().GetSheetCount(), TArgumentId::FirstSheetVisible);
    FImpl->Workbook().Globals().SetFirstVisibleTab(sheet - 1);
}

// ---- calculation options ----

std::int32_t TXlsFile::GetCalcModeValue() {
    CheckActiveSheet();
    // The calculation options belong to the workbook, not to the sheet. The check only makes sure
    // that a sheet is active; the answer is the same whichever sheet that is.
    return FImpl->Workbook().Globals().CalcOptions().CalcMode;
}

void TXlsFile::SetCalcModeValue(std::int32_t mode) {
    FImpl->Workbook().Globals().CalcOptions().CalcMode = mode;
}

bool TXlsFile::GetCalcIterate() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().CalcOptions().Iteration;
}

void TXlsFile::SetCalcIterate(bool value) {
    FImpl->Workbook().Globals().CalcOptions().Iteration = value;
}

std::int32_t TXlsFile::GetCalcIterationCount() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().CalcOptions().CalcCount;
}

void TXlsFile::SetCalcIterationCount(std::int32_t count) {
    FImpl->Workbook().Globals().CalcOptions().CalcCount = count;
}

double TXlsFile::GetCalcMaxChange() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().CalcOptions().MaxChange;
}

void TXlsFile::SetCalcMaxChange(double value) {
    CheckActiveSheet();
    FImpl->Workbook().Globals().CalcOptions().MaxChange = value;
}

bool TXlsFile::GetPrecisionAsDisplayed() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().PrecisionAsDisplayed;
}

void TXlsFile::SetPrecisionAsDisplayed(bool value) {
    FImpl->Workbook().Globals().PrecisionAsDisplayed = value;
}

std::int32_t TXlsFile::GetMultithreadRecalc() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetMultithreadRecalc();
}

void TXlsFile::SetMultithreadRecalc(std::int32_t threads) {
    // A request for 5000 threads becomes 1024, while 8 stays 8 and a negative number goes through
    // unchanged.
    FImpl->Workbook().Globals().SetMultithreadRecalc(std::min(threads, MaxThreads));
}

bool TXlsFile::GetForceFullCalculation() {
    CheckActiveSheet();
    return FImpl->Workbook().Globals().GetForceFullCalculation();
}

void TXlsFile::SetForceFullCalculation(bool value) {
    FImpl->Workbook().Globals().SetForceFullCalculation(value);
}

bool TXlsFile::GetFullCalcOnLoad() {
    CheckActiveSheet();
    // This value and the policy below are kept by the implementation object itself, not in the
    // workbook globals like the other calculation settings.
    return FImpl->FullCalcOnLoad();
}

std::int32_t TXlsFile::GetFullCalcOnLoadPolicy() {
    CheckActiveSheet();
    return FImpl->FullCalcOnLoadPolicy();
}

void TXlsFile::SetFullCalcOnLoadPolicy(std::int32_t policy) {
    FImpl->SetFullCalcOnLoadPolicy(policy);
}

// ---- rows and columns of the active sheet ----

std::int32_t TXlsFile::GetDefaultRowHeight() {
    CheckActiveSheet();
    const TDefaultRowHeightRecord* record = FImpl->ActiveSheet()->SheetGlobals().DefaultRowHeight();
    // A sheet need not have a default height record. Reading then answers 255 and does not create
    // one, so a query leaves the sheet as it was.
    return record ? record->GetHeight() : 255;
}

// Gives the setters a record to write to, creating a default one the first time a sheet needs it.
// The getters look at the record directly instead and supply their own answer when it is absent.
// The sheet check has to run first because FActiveSheet is dereferenced right after it.
TDefaultRowHeightRecord& TXlsFile::TImpl::ActiveDefaultRowHeight() {
    File.CheckActiveSheet();
    TSheetGlobals& sheetGlobals = FActiveSheet->SheetGlobals();
    if (!sheetGlobals.DefaultRowHeight())
        sheetGlobals.SetDefaultRowHeightRecord(TDefaultRowHeightRecord::CreateDefault());
    // Fetched again instead of kept from the test above, since the record may only just have been
    // put in place.
    return *sheetGlobals.DefaultRowHeight();
}

void TXlsFile::SetDefaultRowHeight(std::int32_t height) {
    FImpl->ActiveDefaultRowHeight().SetHeight(height);
}

bool TXlsFile::GetDefaultRowHeightAutomatic() {
    CheckActiveSheet();
    const TDefaultRowHeightRecord* record = FImpl->ActiveSheet()->SheetGlobals().DefaultRowHeight();
    // With no record the heights count as automatic; otherwise a clear bit means automatic.
    return !record || (record->GetOptions() & AutomaticRowHeightBit) == 0;
}

void TXlsFile::SetDefaultRowHeightAutomatic(bool value) {
    TDefaultRowHeightRecord& record = FImpl->ActiveDefaultRowHeight();
    const std::int32_t options = record.GetOptions();
    // Only this one bit changes, so the hidden flag kept in the same options survives: with
    // options 0x3, true gives 0x2, and passing false afterwards gives 0x3 again.
    record.SetOptions(value ? options & ~AutomaticRowHeightBit : options | AutomaticRowHeightBit);
}

bool TXlsFile::GetDefaultRowHidden() {
    CheckActiveSheet();
    const TDefaultRowHeightRecord* record = FImpl->ActiveSheet()->SheetGlobals().DefaultRowHeight();
    // With no record, rows are not hidden by default; the null test also guards the access to the
    // options.
    return record && (record->GetOptions() & HiddenRowsBit) != 0;
}

void TXlsFile::SetDefaultRowHidden(bool value) {
    TDefaultRowHeightRecord& record = FImpl->ActiveDefaultRowHeight();
    const std::int32_t options = record.GetOptions();
    // Leaves the automatic height bit alone: options 0x1 become 0x3 for true and return to 0x1 for
    // false.
    record.SetOptions(value ? options | HiddenRowsBit : options & ~HiddenRowsBit);
}

std::int32_t TXlsFile::GetDefaultColWidth() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->Columns().GetDefaultColWidth();
}

void TXlsFile::SetDefaultColWidth(std::int32_t width) {
    CheckActiveSheet();
    FImpl->ActiveSheet()->Columns().SetDefaultColWidth(width);
}

// Common entry for the outline settings and the fit-to-page flag. It makes the active sheet check
// for its callers, which is why they have none of their own, and returns a reference so that
// setters change the sheet directly.
TSheetOptions& TXlsFile::TImpl::ActiveSheetOptions() {
    File.CheckActiveSheet();
    return FActiveSheet->SheetGlobals().SheetOptions;
}

bool TXlsFile::GetOutlineSummaryRowsBelowDetail() {
    return FImpl->ActiveSheetOptions().RowSumsBelow;
}

void TXlsFile::SetOutlineSummaryRowsBelowDetail(bool value) {
    FImpl->ActiveSheetOptions().RowSumsBelow = value;
}

bool TXlsFile::GetOutlineSummaryColsRightOfDetail() {
    return FImpl->ActiveSheetOptions().ColSumsRight;
}

void TXlsFile::SetOutlineSummaryColsRightOfDetail(bool value) {
    FImpl->ActiveSheetOptions().ColSumsRight = value;
}

bool TXlsFile::GetOutlineAutomaticStyles() {
    return FImpl->ActiveSheetOptions().ApplyStyles;
}

void TXlsFile::SetOutlineAutomaticStyles(bool value) {
    FImpl->ActiveSheetOptions().ApplyStyles = value;
}

// ---- page setup of the active sheet ----

TPageSetup& TXlsFile::TImpl::ActivePageSetup() {
    File.CheckActiveSheet();
    TPageSetup& setup = FActiveSheet->PageSetup();
    // Done on each access, reads included, because callers rely on the records being there:
    // ActiveSetup dereferences the setup record without a null test.
    setup.EnsureRequiredRecords();
    return setup;
}

// Goes through ActivePageSetup and so inherits both its sheet check and its guarantee that the
// setup record exists. Fetching the record from the sheet directly would lose both.
TSetupRecord& TXlsFile::TImpl::ActiveSetup() {
    return *ActivePageSetup().Setup();
}

std::u16string TXlsFile::GetPageHeader() {
    return FImpl->ActivePageSetup().HeaderAndFooter.DefaultHeader;
}

void TXlsFile::SetPageHeader(const std::u16string& text) {
    THeaderAndFooter& hf = FImpl->ActivePageSetup().HeaderAndFooter;
    hf.DefaultHeader = text;
    // With separate first-page or even-page texts still switched on, those pages would not show
    // the new header. Footers share these two flags, so setting a header also ends the use of
    // separate footers on those pages.
    hf.DiffFirstPage = false;
    hf.DiffEvenPages = false;
}

std::u16string TXlsFile::GetPageFooter() {
    return FImpl->ActivePageSetup().HeaderAndFooter.DefaultFooter;
}

void TXlsFile::SetPageFooter(const std::u16string& text) {
    THeaderAndFooter& hf = FImpl->ActivePageSetup().HeaderAndFooter;
    hf.DefaultFooter = text;
    // Clears the same shared flags as SetPageHeader, so the default texts apply to all pages for
    // header and footer alike.
    hf.DiffFirstPage = false;
    hf.DiffEvenPages = false;
}

bool TXlsFile::GetPrintHeadings() {
    CheckActiveSheet();
    // This flag lives with the sheet globals and not in the page setup, so the sheet check is made
    // here and no page setup records are created.
    return FImpl->ActiveSheet()->SheetGlobals().PrintHeaders;
}

void TXlsFile::SetPrintHeadings(bool value) {
    CheckActiveSheet();
    FImpl->ActiveSheet()->SheetGlobals().PrintHeaders = value;
}

bool TXlsFile::GetPrintGridLines() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->SheetGlobals().PrintGridLines;
}

void TXlsFile::SetPrintGridLines(bool value) {
    CheckActiveSheet();
    FImpl->ActiveSheet()->SheetGlobals().PrintGridLines = value;
}

bool TXlsFile::GetPrintToFit() {
    // The switch for fitting is a sheet option, while the page counts it works with are in the
    // setup record. They are set separately: the methods that set the page counts do not turn this
    // flag on.
    return FImpl->ActiveSheetOptions().FitToPage;
}

void TXlsFile::SetPrintToFit(bool value) {
    FImpl->ActiveSheetOptions().FitToPage = value;
}

bool TXlsFile::GetPrintHCentered() {
    return FImpl->ActivePageSetup().HorizontallyCentered;
}

void TXlsFile::SetPrintHCentered(bool value) {
    FImpl->ActivePageSetup().HorizontallyCentered = value;
}

bool TXlsFile::GetPrintVCentered() {
    return FImpl->ActivePageSetup().VerticallyCentered;
}

void TXlsFile::SetPrintVCentered(bool value) {
    FImpl->ActivePageSetup().VerticallyCentered = value;
}

std::int32_t TXlsFile::GetPrintPaperSize() {
    return FImpl->ActiveSetup().GetPaperSize();
}

void TXlsFile::SetPrintPaperSize(std::int32_t size) {
    FImpl->ActiveSetup().SetPaperSize(size);
}

std::int32_t TXlsFile::GetPrintScale() {
    const std::int32_t scale = FImpl->ActiveSetup().GetScale();
    // A scale below 1 is not usable for printing and is reported as 100 percent, so a stored 0
    // reads as 100 while 1 and above are returned unchanged. The stored value is not altered.
    return scale < 1 ? 100 : scale;
}

void TXlsFile::SetPrintScale(std::int32_t scale) {
    FImpl->ActiveSetup().SetScale(scale);
}

std::optional<std::int32_t> TXlsFile::GetPageStart() {
    // The start page is optional, so callers must handle an empty result and not expect a reserved
    // number in its place.
    return FImpl->ActiveSetup().GetPageStart();
}

void TXlsFile::SetPageStart(std::optional<std::int32_t> page) {
    FImpl->ActiveSetup().SetPageStart(page);
}

std::int32_t TXlsFile::GetPrintNumberHorizontalPages() {
    return FImpl->ActiveSetup().GetFitWidth();
}

void TXlsFile::SetPrintNumberHorizontalPages(std::int32_t pages) {
    FImpl->ActiveSetup().SetFitWidth(pages);
}

std::int32_t TXlsFile::GetPrintNumberVerticalPages() {
    return FImpl->ActiveSetup().GetFitHeight();
}

void TXlsFile::SetPrintNumberVerticalPages(std::int32_t pages) {
    FImpl->ActiveSetup().SetFitHeight(pages);
}

std::int32_t TXlsFile::GetPrintXResolution() {
    return FImpl->ActiveSetup().GetHResolution();
}

void TXlsFile::SetPrintXResolution(std::int32_t dpi) {
    FImpl->ActiveSetup().SetHResolution(dpi);
}

std::int32_t TXlsFile::GetPrintYResolution() {
    return FImpl->ActiveSetup().GetVResolution();
}

void TXlsFile::SetPrintYResolution(std::int32_t dpi) {
    FImpl->ActiveSetup().SetVResolution(dpi);
}

std::int32_t TXlsFile::GetPrintCopies() {
    return FImpl->ActiveSetup().GetCopies();
}

void TXlsFile::SetPrintCopies(std::int32_t copies) {
    FImpl->ActiveSetup().SetCopies(copies);
}

bool TXlsFile::GetPrintLandscape() {
    TSetupRecord& setup = FImpl->ActiveSetup();
    // The setup record needs to know whether the sheet is a chart to answer this. ActiveSetup has
    // already checked the active sheet on the line above, so the sheet can be used here without
    // another check.
    return setup.GetLandscape(FImpl->ActiveSheet()->IsChart());
}

void TXlsFile::SetPrintLandscape(bool landscape) {
    FImpl->ActiveSetup().SetLandscape(landscape);
}

std::int32_t TXlsFile::GetPrintOptions() {
    return FImpl->ActivePageSetup().GetPrintOptions();
}

void TXlsFile::SetPrintOptions(std::int32_t options) {
    FImpl->ActivePageSetup().SetPrintOptions(options);
}

// ---- size conversion and display ----

void TXlsFile::SetHeightCorrection(double value) {
    // Both limits are exclusive and a value outside them is ignored without an error, leaving the
    // earlier correction in force: 1.05 is taken, 0 and 2 are not. NaN fails the comparisons and
    // is ignored too.
    if (value > 0 && value < 2) FImpl->SetRowHeightCorrection(value);
}

void TXlsFile::SetWidthCorrection(double value) {
    // Same rule as for the height correction: only values strictly between 0 and 2 are taken.
    if (value > 0 && value < 2) FImpl->SetColWidthCorrection(value);
}

void TXlsFile::SetScreenScaling(std::int32_t value) {
    // Unlike the two corrections above, a value outside 100 to 500 is not silently skipped but
    // handed to the range check, which runs before anything is stored.
    CheckRange(value, 100, 500, TArgumentId::ScreenScaling);
    FImpl->SetScreenScaling(value);
}

// ---- document property save flags ----

TCoreFileProps& TXlsFile::TImpl::CorePropsFromKeptSets() {
    // Has to come first, as the core properties may not exist yet and are dereferenced on the next
    // line. Only the setters come this way.
    EnsureStandardPropertyParts();
    return *FFileProps->Core;
}

bool TXlsFile::GetKeepCreatedDate() {
    // Absent core properties mean that the flag was not set, so the answer is false. The test
    // comes before the access and nothing is created by asking.
    return FImpl->FileProps().Core && FImpl->FileProps().Core->KeepCreated;
}

void TXlsFile::SetKeepCreatedDate(bool value) {
    FImpl->CorePropsFromKeptSets().KeepCreated = value;
}

bool TXlsFile::GetKeepModifiedDate() {
    // Falls back to false in the same way as GetKeepCreatedDate; the two flags are independent of
    // each other.
    return FImpl->FileProps().Core && FImpl->FileProps().Core->KeepModified;
}

void TXlsFile::SetKeepModifiedDate(bool value) {
    FImpl->CorePropsFromKeptSets().KeepModified = value;
}

} // namespace sorvelin::engine
