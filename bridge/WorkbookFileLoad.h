#pragma once
// A workbook opened and imported on another thread (into a grid of the load's own) with the
// settings of an import component; the grid that is to hold it takes the result over.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "bridge/GridExcelImport.h"
#include "grid/FileLoad.h"

namespace sorvelin::bridge {

class TWorkbookFileLoad : public grid::TFileLoad {
public:
    // Made on the grid's thread, from the component's options and the grid's settings.
    TWorkbookFileLoad(const TGridExcelImport& importer, const grid::TStringGrid& grid, std::u16string fileName);
    ~TWorkbookFileLoad() override;

    // ImportFile (FileName, "") of the component into the load's grid.
    void Read(std::string& buffer) noexcept override;
    // The grid ends as the component's ImportFile would leave it; a grid other than the one the
    // load was made for (or one changed since) has the component import the file itself.
    void TakeInto(grid::TStringGrid& grid) override;
    // The workbook Read imported from.
    std::shared_ptr<void> TakeLeftover() noexcept override { return std::move(FWorkbook); }
    // With a text measure installed when the load is made, the texts of a sheet read with the
    // file are measured as they are read.
    const grid::TMeasuredWidths* MeasuredWidths() const override;
    std::u16string Lost() const override { return FLost; }
    // The threads the import keeps busy, as counted on big files: where it reads the sheet's
    // cells as the workbook loads, the load, the reading of its rows and the grid's side, and for
    // a package of compressed parts the inflating of a part ahead of its reader as well.
    int ThreadsUsed() const override { return FThreads; }

private:
    // What the import's result depends on besides the file and the options.
    struct TGridState {
        int32_t Cols, Rows, FixedRows, FixedCols, FixedFooters, FixedRightCols, DefaultRowHeight, DefaultColWidth;
        int32_t OffsetX, OffsetY;
        float DPIScale;
        std::u16string FloatFormat;
        bool Empty;
        bool operator==(const TGridState&) const = default;
    };
    static TGridState StateOf(const grid::TStringGrid& grid);

    TGridExcelImport FImporter;
    TGridState FState;
    std::unique_ptr<grid::TStringGrid> FReader;
    std::shared_ptr<void> FWorkbook;
    std::exception_ptr FError;
    std::unique_ptr<grid::TColumnWidths> FWidths;
    std::optional<grid::TMeasuredWidths> FMeasured; // once read, when they stand for every text
    std::u16string FLost;
    bool FTaken = false; // the grid took the cells the widths describe
    int FThreads = 1;
};

} // namespace sorvelin::bridge
