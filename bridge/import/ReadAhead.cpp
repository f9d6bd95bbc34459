#include "bridge/import/ReadAhead.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "bridge/RecoveredItems.h"
#include "bridge/import/RowBatch.h"
#include "bridge/import/RowMeasure.h"
#include "bridge/import/SharedStringCells.h"
#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/FileStream.h"
#include "platform/BoundedPipe.h"
#include "platform/ThreadPool.h"

namespace sorvelin::bridge {

using engine::TXlsFile;

namespace {

using TBatchPipe = platform::TBoundedPipe<TRowBatch>;
// Batches waiting for the grid at most, and the rows of a batch at most. The grid's side keeps up
// with the reading (the load or the reading side is the slower): two waiting smooth the hand-over.
constexpr size_t kAheadBatchesWaiting = 2;
constexpr int32_t kAheadBatchRows = 512;

// Starts the load on the pool, the watch told of its rows as they are read, its error kept for
// the caller; false when no task can be started.
bool StartLoading(platform::TPoolTask& loader, TXlsFile& xls, const std::u16string& fileName,
                  engine::TRowsReadAhead& watch, std::atomic<std::int64_t>* bytesRead, std::exception_ptr& loadError) {
    try {
        loader = platform::StartOnPool([&, bytesRead, lost = TRecoveredItems::Current()] {
            const TRecoveredItems::TCarried carried(lost);
            const engine::TRowsReadAhead::TLoading loading(watch);
            const engine::TFileReadCount counting(bytesRead);
            try {
                xls.OpenFileDefault(fileName);
            } catch (...) {
                loadError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The reading side: the rows the load publishes, read into batches for the grid's side, their
// texts measured on the way. Its state is the reading side's until the two are joined.
class TAheadReader {
public:
    TAheadReader(engine::TRowsReadAhead& watch, TBatchPipe& pipe, const TLocationOptions& lo, bool formulaResults,
                 bool programCalculates, grid::TColumnWidths* widths)
        : FWatch(watch), FPipe(pipe), FLo(lo), FFormulaResults(formulaResults), FProgramCalculates(programCalculates),
          FShared(lo.XlsStartCol() == 1) {
        if (widths) Measure.emplace(*widths);
    }

    // Until the load publishes no more rows, or a row cannot be read so.
    void Run() {
        int32_t next = FLo.XlsStartRow() - 1; // 0-based
        for (bool more = true; more && Plain;) {
            const int32_t published = FWatch.Wait(next, more);
            if (FWatch.Spoiled() || (!more && !FWatch.Began())) Plain = false;
            while (Plain && next < published)
                ReadBatch(published, next);
        }
    }

    // Whether every published row was read, and the extent of what was taken.
    bool Plain = true;
    int32_t LastRow = 0, LastCol = 0;
    // The formula cells taken with their stored results, unless those results stand (then a big
    // sheet's formula column would cost 16 bytes a cell for nothing): TakenUnkept.
    std::vector<TTakenFormula> FormulasTaken;
    bool TakenUnkept = false;
    // Their texts measured as they are read, when the import sizes the columns.
    std::optional<TRowMeasure> Measure;

private:
    // Rows from next on, up to published and a batch's rows, into a batch for the grid.
    void ReadBatch(int32_t published, int32_t& next) {
        std::unique_ptr<TRowBatch> batch = FPipe.Empty();
        if (!batch) {
            Plain = false;
            return;
        }
        batch->Clear(next + 1);
        const engine::TRowsReadAhead::TReading reading(FWatch);
        if (!reading.Valid()) Plain = false;
        const bool keepTaken = FProgramCalculates || !FWatch.ResultsStand();
        TakenUnkept |= !keepTaken;
        for (const int32_t last = std::min(published, next + kAheadBatchRows); Plain && next < last; ++next) {
            if (!ReadRow(next, *batch, keepTaken)) {
                Plain = false;
                break;
            }
        }
        FPipe.Put(std::move(batch));
    }
    // The 0-based row into the batch; false when it cannot be read so.
    bool ReadRow(int32_t row, TRowBatch& batch, bool keepTaken) {
        const int32_t count =
            FWatch.RowCells(row, FStored, &FShared, FFormulaResults, keepTaken ? &FormulasTaken : nullptr);
        if (count < 0) return false;
        const size_t firstCell = batch.Cells.size(), firstChar = batch.Chars.size();
        const int32_t taken = BatchRow(batch, FStored, count, row + 1, FLo, INT32_MAX, &FShared,
                                       [](const TXlsFile::TRowCell&) { return nullptr; });
        if (Measure) Measure->Row(batch, firstCell, firstChar, FLo.GridRow(row + 1));
        if (taken > 0) {
            LastRow = row + 1;
            LastCol = std::max(LastCol, taken);
        }
        return true;
    }

    engine::TRowsReadAhead& FWatch;
    TBatchPipe& FPipe;
    const TLocationOptions& FLo;
    const bool FFormulaResults, FProgramCalculates;
    TSharedStringCells FShared;
    std::vector<TXlsFile::TRowCell> FStored;
};

// Starts the reading side on the pool; its error kept for the caller. The load goes on
// undisturbed once the reading side ends: it waits for nobody.
platform::TPoolTask StartReading(TAheadReader& ahead, engine::TRowsReadAhead& watch, TBatchPipe& pipe,
                                 std::exception_ptr& readError) {
    try {
        return platform::StartOnPool([&] {
            try {
                ahead.Run();
            } catch (...) {
                ahead.Plain = false;
                readError = std::current_exception();
            }
            watch.Cancel();
            pipe.Close();
        });
    } catch (const std::system_error&) {
        ahead.Plain = false;
        watch.Cancel();
        pipe.Close();
        return {};
    }
}

// The batches' rows into the early grid, as the import puts them into its grid, their values
// recorded on this side (the reading side has enough to do); rowDone(row) after each whole row.
template <class F>
void FillEarlyGrid(TBatchPipe& pipe, grid::TStringGrid& grid, TReadValues& values, const TLocationOptions& lo,
                   F&& rowDone) {
    while (std::unique_ptr<TRowBatch> batch = pipe.Next()) {
        for (size_t k = 0, first = 0; k < batch->RowEnds.size(); first = batch->RowEnds[k++])
            values.Row(*batch, first, batch->RowEnds[k], lo.GridRow(batch->FirstRow + static_cast<int32_t>(k)));
        FillRows(grid, *batch, lo, rowDone);
        pipe.GiveBack(std::move(batch));
    }
}

} // namespace

std::unique_ptr<TGridExcelImport::TEarlyCells> TGridExcelImport::OpenReadingAhead(TXlsFile& xls,
                                                                                  const std::u16string& fileName) {
    const TLocationOptions& lo = LocationOptions;
    // A workbook the program calculates once read shows new results; else only a load that asks
    // for a calculation (the watch tells) does.
    const bool programCalculates =
        xls.Recalculation().GetRecalcMode() != engine::TRecalcMode::WhenNeeded || xls.LinkedWorkbooks;
    engine::TRowsReadAhead watch;
    std::exception_ptr loadError;
    platform::TPoolTask loader;
    if (!StartLoading(loader, xls, fileName, watch, FBytesRead, loadError)) {
        xls.OpenFileDefault(fileName);
        return nullptr;
    }
    auto early = std::make_unique<TEarlyCells>();
    TBatchPipe pipe(kAheadBatchesWaiting);
    TAheadReader ahead(watch, pipe, lo, !ImportOptions.Formulas, programCalculates, FReadWidths);
    // An error of the reading side or of the grid's side is the file's error, raised once both
    // sides and the load have ended (the load's own error first).
    std::exception_ptr readError, fillError;
    platform::TPoolTask reader = StartReading(ahead, watch, pipe, readError);
    // The batches come after the rows they hold were published: the watch knows their formats.
    early->Values.ShowsGeneralBy(&watch);
    try {
        FillEarlyGrid(pipe, early->Grid, early->Values, lo, [&](int32_t r) {
            if (!OnProgress) return;
            TExportProgressEventArgs args =
                TExportProgressEventArgs::Create(FSheetNum, FSheetTot, r - lo.XlsStartRow(), r - lo.XlsStartRow());
            OnProgress(this, args);
        });
    } catch (...) {
        fillError = std::current_exception();
        watch.Cancel();
        pipe.Cancel();
        early.reset();
    }
    if (early) early->Values.ShowsGeneralBy(nullptr);
    reader.Wait();
    loader.Wait();
    if (loadError) std::rethrow_exception(loadError);
    if (readError) std::rethrow_exception(readError);
    if (fillError) std::rethrow_exception(fillError);
    if (!early || !ahead.Plain || watch.Spoiled() || !watch.Began()) return nullptr;
    early->Sheet = watch.BeganSheet() + 1;
    early->Dates1904 = watch.Dates1904();
    early->HideZeros = watch.HideZeros();
    early->LastRow = ahead.LastRow;
    early->LastCol = ahead.LastCol;
    early->Measured = ahead.Measure && ahead.Measure->Measured();
    // A workbook that calculates once read shows its formulas' new results, not the stored ones:
    // the import brings those cells up to date once it is calculated.
    if (xls.Recalculation().GetNeedsRecalc() ||
        xls.Recalculation().GetRecalcMode() != engine::TRecalcMode::WhenNeeded || xls.LinkedWorkbooks) {
        // Not expected (the load asked for no calculation): the cells come from the finished workbook.
        if (ahead.TakenUnkept) return nullptr;
        early->Formulas = std::move(ahead.FormulasTaken);
    }
    return early;
}

} // namespace sorvelin::bridge
