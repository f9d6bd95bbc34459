/*
 * Reads a workbook into a grid of its own, away from the grid that will show it, and hands the
 * content over afterwards. The constructor copies the importer's options and the target grid's
 * settings, so Read needs neither of the two. Read keeps any exception in FError, and TakeInto
 * either swaps the content in and raises that error, or imports the file afresh when the target no
 * longer matches the recorded state. Read and TakeInto share members without a lock, so Read must
 * have ended before TakeInto begins.
 */
#include "bridge/WorkbookFileLoad.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"

namespace sorvelin::bridge {

TWorkbookFileLoad::TGridState TWorkbookFileLoad::StateOf(const grid::TStringGrid& g) {
    // The values follow the field order of TGridState, so a field added there needs its value at
    // the same place here. The last one, Empty, is true only for a grid without stored rows,
    // merged ranges and cell properties.
    return {g.AllColCount(),
            g.RowCount(),
            g.FixedRows(),
            g.FixedCols(),
            g.FixedFooters(),
            g.FixedRightCols(),
            g.DefaultRowHeight(),
            g.DefaultColWidth(),
            g.XYOffset.X,
            g.XYOffset.Y,
            g.DPIScale,
            g.FloatFormat,
            g.StoredRows() == 0 && g.MergedRanges().empty() && !g.HasAnyCellProperties()};
}

TWorkbookFileLoad::TWorkbookFileLoad(const TGridExcelImport& importer, const grid::TStringGrid& grid,
                                     std::u16string fileName)
    : TFileLoad(std::move(fileName)), FState(StateOf(grid)), FReader(std::make_unique<grid::TStringGrid>()) {
    FImporter.ImportOptions = importer.ImportOptions;
    FImporter.LocationOptions = importer.LocationOptions;
    FImporter.SetZoom(importer.Zoom());
    grid::TStringGrid& r = *FReader;
    r.SetDefaultRowHeight(FState.DefaultRowHeight);
    r.SetDefaultColWidth(FState.DefaultColWidth);
    r.SetColCount(FState.Cols);
    r.SetRowCount(FState.Rows);
    r.SetFixedRows(FState.FixedRows);
    r.SetFixedCols(FState.FixedCols);
    r.SetFixedFooters(FState.FixedFooters);
    r.SetFixedRightCols(FState.FixedRightCols);
    r.XYOffset = grid.XYOffset;
    r.DPIScale = grid.DPIScale;
    r.FloatFormat = grid.FloatFormat;
    r.Multilinecells = grid.Multilinecells;
    FImporter.SetStringGrid(FReader.get());
    // The callback holds this object's address and runs during Read. Row number 0 reports one row
    // read, and the sum is formed in 64 bits.
    FImporter.OnProgress = [this](void*, TExportProgressEventArgs& a) { SetRowsRead(int64_t(a.FRowNum) + 1); };
    // Before the sheet's rows come (the workbook's shared texts read first, say) its bytes tell.
    FImporter.FBytesRead = BytesReadCounter();
    // Under a real font, sizing the columns after the read would read every text again.
    if (!grid::MeasuresByLength()) {
        FWidths = std::make_unique<grid::TColumnWidths>(1);
        FImporter.FReadWidths = FWidths.get();
    }
    // A small file is read before a second thread would pay.
    std::error_code noSize;
    // The error code form does not throw: a file whose size cannot be had just leaves FThreads at
    // 1.
    const auto size = std::filesystem::file_size(std::filesystem::path(FileName()), noSize);
    if (!noSize && size >= (1u << 20) && FImporter.ReadsWhileLoading(u"")) {
        char magic[4] = {};
        std::ifstream file(std::filesystem::path(FileName()), std::ios::binary);
        // Zip packages begin with the letters PK. A file shorter than four bytes fails the read
        // and counts as no package.
        const bool package = file.read(magic, sizeof magic) && magic[0] == 'P' && magic[1] == 'K';
        FThreads = package ? 4 : 3;
    }
}

TWorkbookFileLoad::~TWorkbookFileLoad() = default;

// Nothing may be thrown out of here, so a failure waits in FError for TakeInto to raise it.
void TWorkbookFileLoad::Read(std::string&) noexcept {
    try {
        FWorkbook = FImporter.ImportFileKeepingWorkbook(FileName(), u"");
        FLost = FImporter.Lost();
    } catch (...) {
        FError = std::current_exception();
    }
    if (FWidths) {
        try {
            // Widths are kept only from a read without error, when the importer says they hold and
            // something was measured.
            if (!FError && FImporter.FReadWidthsHold && FWidths->Measured())
                FMeasured = grid::TMeasuredWidths{FWidths->Widest(), {FWidths->Header(false), FWidths->Header(true)}};
        } catch (...) {
            // Out of memory keeping the widths: the file's error, as any other of its read.
            FMeasured.reset();
            if (!FError) FError = std::current_exception();
        }
        // The importer has a plain pointer to the widths, so it is cleared before they are
        // destroyed.
        FImporter.FReadWidths = nullptr;
        FWidths.reset();
    }
}

const grid::TMeasuredWidths* TWorkbookFileLoad::MeasuredWidths() const {
    // Null until TakeInto has swapped the content in without an error; after an import made afresh
    // it stays null, since the widths describe the other read. The pointer leads into this object
    // and lasts no longer than it does.
    return FTaken && FMeasured ? &*FMeasured : nullptr;
}

void TWorkbookFileLoad::TakeInto(grid::TStringGrid& grid) {
    // Imports afresh when the content was already handed over, when the grid held something as the
    // load was made, or when it differs now: a grid gone from 5 to 6 columns does not match. What
    // Read met is then not raised; this import raises its own errors.
    if (!FReader || !FState.Empty || StateOf(grid) != FState) {
        TGridExcelImport importer;
        importer.ImportOptions = FImporter.ImportOptions;
        importer.LocationOptions = FImporter.LocationOptions;
        importer.SetZoom(FImporter.Zoom());
        importer.SetStringGrid(&grid);
        importer.ImportFile(FileName(), u"");
        return;
    }
    // What the import left, also after an error part way.
    grid.SwapContent(*FReader);
    grid.VAlignment = FReader->VAlignment;
    grid.PrintSettings.Landscape = FReader->PrintSettings.Landscape;
    grid.PrintSettings.Centered = FReader->PrintSettings.Centered;
    // Released before the error is raised, so that a second call imports afresh instead of
    // swapping the old content back.
    FReader.reset();
    if (FError) std::rethrow_exception(FError);
    FTaken = true;
}

} // namespace sorvelin::bridge
