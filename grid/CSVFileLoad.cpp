#include "grid/CSVFileLoad.h"

#include "grid/FileStringList.h"
#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"

namespace sorvelin::grid {

TCSVFileLoad::TSettings TCSVFileLoad::SettingsOf(const TStringGrid& grid) {
    return {grid.Delimiter, grid.JavaCSV, grid.CSVMultilineCellImport, grid.CSVTrimSpaces, grid.LoadFirstRow};
}

bool TCSVFileLoad::IsBlank(const TStringGrid& grid) {
    // What the reader's result depends on besides the file and the settings above: the start
    // row and column, hidden columns, footers, cells already there and the handlers.
    return grid.AllColCount() == 1 && grid.RowCount() == 1 && grid.FixedRows() == 0 && grid.FixedCols() == 0 &&
           grid.FixedFooters() == 0 && grid.FCells.StoredRows() == 0 && grid.FMerged.empty() && grid.FProps.empty() &&
           grid.FBlocks.empty() && !grid.OnLoadCell && !grid.OnFileProgress;
}

TCSVFileLoad::TCSVFileLoad(const TStringGrid& grid, std::u16string fileName)
    : TFileLoad(std::move(fileName)), FSettings(SettingsOf(grid)), FReader(std::make_unique<TStringGrid>()) {
    TStringGrid& r = *FReader;
    r.SetFixedRows(0);
    r.SetFixedCols(0);
    r.SetColCount(1);
    r.SetRowCount(1);
    r.Delimiter = FSettings.Delimiter;
    r.JavaCSV = FSettings.JavaCSV;
    r.CSVMultilineCellImport = FSettings.CSVMultilineCellImport;
    r.CSVTrimSpaces = FSettings.CSVTrimSpaces;
    r.LoadFirstRow = FSettings.LoadFirstRow;
    // The grid is told of a change when its own read would have told it.
    r.OnChanged = [this](TStringGrid&) { FChanged = true; };
    // The window shows how far a large file has come.
    r.FOnRowsRead = [this](int64_t rows) { SetRowsRead(rows); };
    // The columns are sized while the texts are at hand: sizing them after the read would go over
    // every cell again (under a real font, read every text again).
    FWidths = std::make_unique<TColumnWidths>(1);
    r.FReadWidths = FWidths.get();
}

TCSVFileLoad::~TCSVFileLoad() = default;

void TCSVFileLoad::Read(std::string& buffer) noexcept {
    try {
        // LoadFromCSV (FileName(), -1, -1), in the caller's buffer.
        ReadFileBytes(FileName(), buffer);
        if (!buffer.empty()) FReader->ReadCSVBytes(buffer, false, -1, -1);
    } catch (...) {
        FError = std::current_exception();
    }
    FReader->FReadWidths = nullptr;
    FReader->FOnRowsRead = nullptr;
    if (FWidths) {
        try {
            if (FWidths->Measured())
                FMeasured = TMeasuredWidths{FWidths->Widest(), {FWidths->Header(false), FWidths->Header(true)}};
        } catch (...) {
            // Out of memory keeping the widths: the file's error, as any other of its read.
            FMeasured.reset();
            if (!FError) FError = std::current_exception();
        }
        FWidths.reset();
    }
}

int64_t TCSVFileLoad::HeldBytes() const {
    return FReader ? static_cast<int64_t>(FReader->FCells.MemoryBytes()) : -1;
}

const TMeasuredWidths* TCSVFileLoad::MeasuredWidths() const {
    // Columns that could not be sized while reading are sized by whoever took the cells.
    return FTaken && FMeasured ? &*FMeasured : nullptr;
}

void TCSVFileLoad::TakeInto(TStringGrid& grid) {
    if (!FReader || !IsBlank(grid) || SettingsOf(grid) != FSettings) {
        grid.LoadFromCSV(FileName(), -1, -1);
        return;
    }
    // What the reader left, also after an error (a read can fail part way).
    TStringGrid& r = *FReader;
    grid.FCells = std::move(r.FCells);
    grid.FAllColCount = r.FAllColCount;
    grid.FRowCount = r.FRowCount;
    FReader.reset();
    if (FError) std::rethrow_exception(FError);
    FTaken = true;
    if (FChanged) grid.Changed();
}

} // namespace sorvelin::grid
