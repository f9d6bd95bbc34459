/*
 * Loads an xlsx package into a cleared workbook and gathers what the model has no place for.
 * LoadXlsxIntoWorkbook sets up a font context, an optional virtual reader, the sink and the record
 * loader, then lets the loader drive the sink. For a sheet, ReadsSheet decides whether it is read,
 * AddSheet creates it and gives out pointers for filling it, and EndSheet moves the collected
 * settings into it. That order matters in virtual mode: ReadsSheet sets the current virtual sheet,
 * AddSheet attaches the reader to its cells, and EndSheet detaches it.
 */
#include "engine/xlsx/XlsxWorkbookSink.h"

#include "engine/features/DvrChart.h"
#include "engine/formats/FontRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SheetExtRecord.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/VirtualReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxFilterColumn.h"

namespace sorvelin::engine {

// What a sheet read in virtual mode hands its cells to. Once the handler stopped the
// sheet, the rest of its part is still read, but its cells are dropped here: the
// reader's choice of the next sheet stays as the handler left it.
class TXlsxVirtualCells final : public IVirtualReader {
public:
    explicit TXlsxVirtualCells(TVirtualReader& reader) : FReader(reader) {}
    // Passed on even after a stop, unlike the two registrations below.
    std::unique_ptr<TFormulaRecord> TakePendingFormula(std::int32_t row, std::int32_t col) override {
        return FReader.TakePendingFormula(row, col);
    }
    void RegisterArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) override {
        if (!FReader.ReadingStopped()) FReader.RegisterArrayFormula(row, col, formula);
    }
    void RegisterTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) override {
        if (!FReader.ReadingStopped()) FReader.RegisterTableFormula(row, col, formula);
    }
    std::int32_t GetSheetObjectCount() override { return FReader.GetSheetObjectCount(); }
    // A dropped cell never reaches the reader, so its record has to be freed here.
    void Deliver(std::int32_t sheet, std::int32_t row, const TCell& cell) override {
        if (FReader.ReadingStopped()) {
            cell.FreeRecord();
            return;
        }
        FReader.Deliver(sheet, row, cell);
    }
    bool IsVirtual() const override { return FReader.IsVirtual(); }

private:
    TVirtualReader& FReader;
};

TXlsxWorkbookSink::TXlsxWorkbookSink(TWorkbook& workbook, TVirtualReader* virtualReader)
    : FWorkbook(workbook), FVirtualReader(virtualReader) {}

// FVirtualCells is set only between AddSheet and EndSheet of a virtual sheet. The cell list
// belongs to the workbook and outlives this sink, which owns the object the list points at.
TXlsxWorkbookSink::~TXlsxWorkbookSink() {
    // A load that failed halfway leaves no sheet pointing at the reader.
    if (FVirtualCells) FVirtualCells->SetVirtualReader(nullptr);
}

// Without a virtual reader every sheet is read. With one, only the sheet named by NextSheet is:
// with sheets A, B, C and C asked for, indexes 0 and 1 return false and 2 returns true.
bool TXlsxWorkbookSink::ReadsSheet(std::int32_t index) {
    if (!FVirtualReader) return true;
    // Reset first, so that a skipped sheet is not taken for a virtual one by AddSheet or EndSheet.
    FVirtualSheet = -1;
    if (!FVirtualStarted) {
        // The sheet names are known once the workbook part is read: the start event chooses among them.
        FVirtualStarted = true;
        FVirtualReader->StartReading();
    }
    FVirtualReader->Clear();
    // Once set, FVirtualFinished turns down all later sheets. An empty next name ends the reading
    // just as Finished does.
    if (FVirtualFinished || FVirtualReader->Finished() || FVirtualReader->NextSheet().empty()) {
        FVirtualFinished = true;
        return false;
    }
    const TWorkbookGlobals& globals = FWorkbook.Globals();
    // Stays -1 for an unknown name, which is below every index and so raises the error even at
    // sheet 0.
    std::int32_t chosen = -1;
    for (std::int32_t i = 0; i < globals.GetSheetCount() && chosen < 0; ++i)
        if (globals.GetSheetName(i) == FVirtualReader->NextSheet()) chosen = i;
    // A sheet already passed, or no sheet of the workbook.
    if (chosen < index) Raise(TEngineError::SheetAlreadyProcessed, {FVirtualReader->NextSheet()});
    if (chosen > index) return false;
    FVirtualSheet = index;
    return true;
}

// The chart flag is tested before the macro flag. The pointers in the returned target refer to
// objects owned by the workbook's sheet list and by FSettings.
TXlsxSheetTarget TXlsxWorkbookSink::AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) {
    std::unique_ptr<TSheet> sheet;
    if (entry.ChartSheet) {
        sheet = std::make_unique<TDvrChart>(&FWorkbook.Globals(), false, false, NewSheetGuid(), false);
    } else if (entry.MacroSheet) {
        sheet = std::make_unique<TMacroSheet>(&FWorkbook.Globals(), false, false, NewSheetGuid());
        sheet->SetMacroOption(entry.International);
    } else {
        sheet = std::make_unique<TWorkSheet>(&FWorkbook.Globals(), false, false, NewSheetGuid());
    }
    TSheet& added = FWorkbook.Sheets().GetItem(FWorkbook.Sheets().Add(std::move(sheet)));
    if (FVirtualSheet == index) {
        // The virtual reader counts sheets from 1, the sink from 0. The cells are given the
        // wrapper, not the reader itself, so that cells arriving after a stop are dropped.
        FVirtualReader->BeginSheet(added.Cells(), index + 1);
        if (!FVirtualCellSink) FVirtualCellSink = std::make_unique<TXlsxVirtualCells>(*FVirtualReader);
        added.Cells().SetVirtualReader(FVirtualCellSink.get());
        FVirtualCells = &added.Cells();
    }
    // EndSheet finds both the sheet and its settings by index, so sheets must be added in index
    // order, starting at 0 and without gaps.
    FSettings.push_back(std::make_unique<TXlsxSheetSettings>());
    TXlsxSheetTarget target;
    target.Cells = &added.Cells();
    target.Columns = &added.Columns();
    target.MergedCells = &added.MergedCells();
    target.Window = &added.Window();
    target.SheetGlobals = &added.SheetGlobals();
    target.Settings = FSettings.back().get();
    target.PageSetup = &added.PageSetup();
    target.Sheet = &added;
    return target;
}

void TXlsxWorkbookSink::EndSheet(std::int32_t index) {
    TSheet& sheet = FWorkbook.Sheets().GetItem(index);
    // Detaches the cells before anything else is placed. Flush runs only when the reader has
    // neither finished nor been stopped.
    if (FVirtualSheet == index) {
        FVirtualCells->SetVirtualReader(nullptr);
        FVirtualCells = nullptr;
        FVirtualSheet = -1;
        // The last cell is reported with the sheet after this one proposed.
        if (FVirtualReader->Finished())
            FVirtualFinished = true;
        else if (!FVirtualReader->ReadingStopped())
            FVirtualReader->Flush(index + 1);
    }
    const TXlsxSheetSettings& s = Settings(index);
    TSheetOptions& options = sheet.SheetGlobals().SheetOptions;
    options.ShowAutoBreaks = s.AutoPageBreaks;
    options.Dialog = s.Kind == 2;
    options.ApplyStyles = s.ApplyStyles;
    options.RowSumsBelow = s.SummaryBelow;
    options.ColSumsRight = s.SummaryRight;
    options.FitToPage = s.FitToPage;
    options.ShowOutlineSymbols = s.ShowOutlineSymbols;
    options.SyncHoriz = s.SyncHorizontal;
    // The settings count from 1 and the record from 0: row 5, column 3 becomes (4, 2). If either
    // is 0, no record is made.
    if (s.SyncRow > 0 && s.SyncCol > 0)
        sheet.SheetGlobals().SetSync(std::make_unique<TSyncRecord>(s.SyncRow - 1, s.SyncCol - 1));
    options.SyncVert = s.SyncVertical;
    options.AltExprEval = s.TransitionEvaluation;
    options.AltFormulaEntry = s.TransitionEntry;
    if (!s.CodeName.empty()) sheet.SetCodeName(s.CodeName);
    // An automatic tab color counts as none. The extension record is made only if there is a real
    // color or one of the two flags is off; a flag alone gets a default color.
    const bool colored = s.HasTabColor && !s.TabColor.IsAutomatic();
    if (colored || !s.Published || !s.FormatConditionsCalculation) {
        auto ext = TSheetExtRecord::CreateWithColor(colored ? s.TabColor : TExcelColor());
        ext->NotPublished = s.Published ? 0 : 1;
        ext->CondFmtCalc = s.FormatConditionsCalculation ? 1 : 0;
        sheet.SetSheetExt(TRecordPtr(ext.release()));
    }
    if (s.AutoFilterRange.Valid) {
        // The range is set first because HasAutoFilter is asked afterwards; columns and kept XML
        // are added only if the sheet then has a filter.
        sheet.SetAutoFilterRange(index, s.AutoFilterRange);
        TAutoFilter& filter = sheet.SortAndFilter().AutoFilter();
        if (sheet.HasAutoFilter()) {
            for (const std::u16string& column : s.AutoFilterColumns)
                filter.FilterColumns.push_back(ReadXlsxFilterColumn(column));
            if (s.AutoFilterKept)
                for (std::size_t i = 0; i < s.AutoFilterKept->Count(); ++i)
                    filter.XlsxKept += s.AutoFilterKept->Item(i).Xml;
        }
    }
    sheet.SortAndFilter().FilterMode = s.FilterMode;
    for (const TProtectedRange& range : s.ProtectedRanges)
        sheet.Protection().ProtectedRanges().AddLoaded(range);
    sheet.XlsxWindowProtection = s.WindowProtection;
    if (s.SheetViewKept)
        for (std::size_t i = 0; i < s.SheetViewKept->Count(); ++i)
            sheet.XlsxSheetViewKept += s.SheetViewKept->Item(i).Xml;
    // Cloned because the settings keep their own blocks and are later handed to the caller.
    if (s.Kept)
        for (std::size_t i = 0; i < s.Kept->Count(); ++i)
            sheet.AddFutureStorage(s.Kept->Item(i).Clone());
    // The first protection option gates the rest: without it a stored password is ignored. A
    // nonzero legacy password wins over a hash.
    if (s.Protection[0]) {
        sheet.SetProtectionOptions(s.Protection);
        if (s.LegacyPassword != 0)
            sheet.Protection().SetPassword(std::make_unique<TPasswordRecord>(
                TSheetProtection::PasswordId, static_cast<std::uint16_t>(s.LegacyPassword)));
        else if (!s.HashValue.empty())
            sheet.Protection().SetPassword(
                std::make_unique<TPasswordRecord>(s.AlgorithmName, s.SpinCount, s.SaltValue, s.HashValue));
    }
}

namespace {

// Fonts of rich-text runs straight into the workbook's font list.
class TGlobalsFontContext : public IValueWorkbook {
public:
    explicit TGlobalsFontContext(TWorkbookGlobals& globals) : FGlobals(globals) {}
    std::int32_t AddFont(const TDvrFont& font) override { return FGlobals.GetFonts().AddFont(font); }
    TDvrFont GetFont(std::int32_t index) override { return FGlobals.GetFonts().GetFont(index); }
    // Takes a sheet number from 1: 1 gives the first sheet, while 0 or a number past the last
    // gives an empty name.
    std::u16string GetSheetName(std::int32_t sheetIndex) override {
        return sheetIndex >= 1 && sheetIndex <= FGlobals.GetSheetCount() ? FGlobals.GetSheetName(sheetIndex - 1)
                                                                         : std::u16string();
    }

private:
    TWorkbookGlobals& FGlobals;
};

} // namespace

void LoadXlsxIntoWorkbook(TStream& stream, TWorkbook& workbook, const TXlsxLoadOptions& options,
                          TXlsxLoadedParts& parts) {
    // Both are emptied before the package is opened, so a failed open leaves no earlier content
    // behind.
    workbook.Clear();
    parts = TXlsxLoadedParts();
    auto reader = OpenXlsxPackage(stream, options);
    // Declared before the loader, which may hold a pointer to it through the options, so it is
    // destroyed after it.
    TGlobalsFontContext ownFonts(workbook.Globals());
    TXlsxLoadOptions withFonts = options;
    if (!withFonts.FontContext) withFonts.FontContext = &ownFonts;
    // Virtual mode: the reader lives for this load and speaks for the workbook just cleared.
    std::unique_ptr<TVirtualReader> virtualReader;
    if (options.VirtualEvents) {
        virtualReader = std::make_unique<TVirtualReader>(*options.VirtualEvents, workbook.Globals());
        workbook.Globals().SetWorkbookObject(options.VirtualWorkbookObject);
    }
    // Declared after the virtual reader, so the sink and its wrapper are gone before the reader
    // they refer to.
    TXlsxWorkbookSink sink(workbook, virtualReader.get());
    TXlsxRecordLoader loader(*reader, workbook.Globals(), std::move(withFonts));
    // The formula workbook reads the sheets and names as they arrive.
    workbook.SetLoaded(true);
    // A failure only takes back the loaded mark; sheets added so far remain in the workbook.
    try {
        loader.Load(sink, parts.Info);
    } catch (...) {
        workbook.SetLoaded(false);
        throw;
    }
    // The clone must come before the next line, which moves the original away.
    workbook.Globals().KeptStyleSheet = CloneFutureStorage(loader.KeptStyles.get());
    parts.KeptStyles = std::move(loader.KeptStyles);
    parts.SheetSettings = sink.TakeSettings();
    parts.Strict = reader->IsStrict();
    parts.VbaProject = std::move(loader.VbaProject);
    parts.FormulasWithoutResults = loader.FormulasWithoutResults();
}

// The reference stays valid while further sheets are added, since the vector holds pointers and
// not the settings themselves.
TXlsxSheetSettings& TXlsxWorkbookSink::Settings(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(FSettings.size()))
        throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FSettings[static_cast<std::size_t>(index)];
}

} // namespace sorvelin::engine
