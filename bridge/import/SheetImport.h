#pragma once
// One sheet of a workbook into a string grid, in the steps an import takes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge/GridExcelImport.h"
#include "bridge/GridExcelUnits.h"
#include "bridge/import/RowBatch.h"
#include "bridge/import/SharedStringCells.h"
#include "engine/api/XlsFile.h"

namespace sorvelin::bridge {

// The workbook's active sheet into the grid, as the import's options ask: the grid set up, the
// pictures, the sizes, then the cells read one of three ways (taken from the cells read with the
// file, read on another thread a batch of rows ahead, or row by row), the looks of the cells not
// read one by one, the links, the outlines and the values kept beside the texts.
class TSheetImport {
public:
    TSheetImport(TGridExcelImport& import, engine::TXlsFile& xls, grid::TStringGrid& grid);
    TSheetImport(const TSheetImport&) = delete;
    TSheetImport& operator=(const TSheetImport&) = delete;

    void Run();

private:
    // Cleared, print options and counts as the sheet's, default sizes.
    void SetUpGrid();
    // Whether the cells read with the file are those of this sheet, read as below, where nothing
    // the finished workbook holds would change them.
    bool EarlyCellsFit() const;
    // The last row and column read are those the grid has room for.
    void ClampToGrid();
    void ImportSizesAndRowLooks();
    // Which rows are read by their stored cells, and which cells of the others are read one by one.
    void PlanCells();
    void CountMergedRows();
    void FindOwnCells();
    bool StoredOnly(int32_t r) const;
    const std::vector<int32_t>& ColumnsToRead(int32_t r);

    // The three ways of reading the cells.
    void TakeEarlyCells();
    bool ReadsAhead() const;
    void ReadAhead();
    void ReadRowByRow();

    // The text a cell holding the value with the XF puts into the grid.
    std::u16string CellText(int32_t r, int32_t c, const engine::TCellValue& value, int32_t xf);
    // A row read cell by cell, for formats or merged ranges.
    void ReadCells(int32_t r);
    // A row read by the cells it stores, into the batch: the workbook's side alone.
    void ReadRow(int32_t r, TRowBatch& batch);
    // Rows from first to last into the batch, stopping at the first that raises.
    void ReadRows(int32_t first, int32_t last, TRowBatch& batch);
    void RowDone(int32_t r);
    void Progress(int32_t r);

    void SetBlockLooks();
    // The values beside the texts: those recorded with the cells read with the file, else read
    // from the finished workbook.
    void KeepValues();

    TGridExcelImport& FImport;
    engine::TXlsFile& FXls;
    grid::TStringGrid& FGrid;
    const TImportOptions& FO;
    const TLocationOptions& FLo;
    const double FZoom;
    const TGridExcelUnits FUnits;
    const int32_t FSheet;
    const bool FDates1904;
    int32_t FLastRow = 0, FLastCol = 0;
    bool FNeedFormat = false, FAnyMerged = false, FBlockLooks = false;
    // From row FLo.XlsStartRow() - 1 on: how many merged ranges meet it.
    std::vector<int32_t> FMergedRows;
    // The merged ranges' top-left corners, and the cells read one by one besides the stored
    // ones, by row and column.
    std::vector<std::pair<int32_t, int32_t>> FMergedStarts, FOwnCells;
    std::vector<int32_t> FRowCols;
    std::vector<engine::TXlsFile::TRowCell> FRowCells, FStored;
    // A text shown as HTML depends on more than the string and its XF: then no string is known.
    TSharedStringCells FShared;
    TSharedStringCells* FKnown;
    // The values of the cells read with the file were recorded with them: they stand unless the
    // workbook's calculation or its links change what cells show.
    bool FValuesRead = false;
    // The formula cells read with the file whose calculated results may differ from the stored ones.
    std::vector<std::pair<int32_t, int32_t>> FFormulasChanged;
};

} // namespace sorvelin::bridge
