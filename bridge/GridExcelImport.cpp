#include "bridge/GridExcelImport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bridge/CellPictures.h"
#include "bridge/RecoveredItems.h"
#include "bridge/import/ImportedValues.h"
#include "bridge/import/ReadAhead.h"
#include "bridge/import/SheetImport.h"
#include "engine/api/Objects.h"
#include "engine/api/Pictures.h"
#include "engine/api/Units.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/HyperLink.h"
#include "grid/GridWorkbook.h"
#include "grid/StringGrid.h"
#include "platform/Processors.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TCellValueKind;
using engine::TXlsFile;

void TGridExcelImport::SetStringGrid(grid::TStringGrid* grid) {
    FStringGrid = grid;
    if (grid) FGridWorkbook = nullptr;
}

void TGridExcelImport::SetGridWorkbook(grid::TGridWorkbook* view) {
    FGridWorkbook = view;
    if (view) FStringGrid = nullptr;
}

void TGridExcelImport::ImportFile(const std::u16string& FileName, const std::u16string& SheetName) {
    ImportFileKeepingWorkbook(FileName, SheetName);
}

bool TGridExcelImport::ReadsWhileLoading(const std::u16string& SheetName) const {
    const TImportOptions& o = ImportOptions;
    return SheetName.empty() && FStringGrid && !FGridWorkbook && o.ClearCells && o.ResizeGrid && !o.CellFormatting &&
           !o.LockedCellsAsReadonly && !o.IgnoreNumericFormat && !o.Comments && !o.Html &&
           platform::UsableProcessors() > 1;
}

std::shared_ptr<void> TGridExcelImport::ImportFileKeepingWorkbook(const std::u16string& FileName,
                                                                  const std::u16string& SheetName) {
    FReadWidthsHold = false;
    FLost.clear();
    const engine::TFileReadCount counting(FBytesRead);
    const TRecoveredItems lost;
    auto workbook = std::make_shared<TXlsFile>();
    TXlsFile& xls = *workbook;
    // A workbook another program wrote shows what it holds even where this engine cannot read
    // every part of it (a formula it does not parse keeps its stored result).
    xls.RecoveryMode = true;
    // The sheet's cells are read as the file is: what else the import takes comes once the
    // workbook is read.
    std::unique_ptr<TEarlyCells> early;
    if (ReadsWhileLoading(SheetName))
        early = OpenReadingAhead(xls, FileName);
    else
        xls.OpenFileDefault(FileName);
    struct TEarlyScope {
        TEarlyCells*& Early;
        ~TEarlyScope() { Early = nullptr; }
    } earlyScope{FEarly};
    FEarly = early.get();
    // Formulas whose results the file does not hold (writers that leave calculating to the
    // reader) are calculated, as a spreadsheet program does when it opens the file: the grid
    // shows their values, not a stored 0 or nothing. A file with its results is not calculated.
    xls.Recalc(false);
    if (!SheetName.empty()) xls.SetActiveSheetByName(SheetName);
    Import(xls);
    if (FGridWorkbook && FGridWorkbook->SheetCount() > 0) {
        const int32_t tab = ImportOptions.ActiveSheet ? xls.GetActiveSheetIndex() - 1 : 0;
        if (tab >= 0 && tab < FGridWorkbook->SheetCount()) FGridWorkbook->SetActiveSheet(tab);
    }
    FLost = lost.Summary();
    return workbook;
}

void TGridExcelImport::Import(TXlsFile& xls) {
    if (!FStringGrid && !FGridWorkbook) throw grid::EGridError(u"There is no StringGrid attached.");
    const int32_t active = xls.GetActiveSheetIndex();
    FSheetTot = xls.GetSheetCount();
    // The workbook's active sheet is set back once every sheet is read; a failed import raises
    // its error and leaves it where the failure was.
    if (!FGridWorkbook) {
        ImportSheet(xls, *FStringGrid);
        FStringGrid->VAlignment = grid::TVAlignment::vtaBottom;
        xls.SetActiveSheetIndex(active);
        return;
    }
    grid::TGridWorkbook& view = *FGridWorkbook;
    if (view.SheetCount() > 0) view.SetActiveSheet(0);
    if (ImportOptions.ClearCells)
        while (view.SheetCount() > 0)
            view.RemoveSheet(0);
    int32_t k = 0;
    for (int32_t s = 1; s <= FSheetTot; ++s) {
        xls.SetActiveSheetIndex(s);
        // Visibility: 0 hidden, 1 very hidden, 2 visible.
        if (!ImportOptions.HiddenSheets && xls.GetActiveSheetVisibility() != 2) continue;
        FSheetNum = s;
        // With the tabs kept, the k-th sheet goes into the k-th tab; a new tab is added each time.
        view.AddSheet(xls.GetSheetName(s));
        view.SetActiveSheet(k);
        view.SetSheetName(k, xls.GetSheetName(s));
        ImportSheet(xls, view.Grid());
        view.Grid().VAlignment = grid::TVAlignment::vtaBottom;
        ++k;
    }
    xls.SetActiveSheetIndex(active);
}

void TGridExcelImport::ImportSheet(TXlsFile& xls, grid::TStringGrid& grid) {
    TSheetImport sheet(*this, xls, grid);
    sheet.Run();
}

void TGridExcelImport::ImportValues(TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol) {
    const TLocationOptions& lo = LocationOptions;
    TImportedValues values(xls, grid.CellValues());
    std::vector<TXlsFile::TRowCell> cells;
    for (int32_t r = lo.XlsStartRow(); r <= lastRow; ++r) {
        const int32_t count = xls.GetRowCells(r, cells, false, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const TXlsFile::TRowCell& cell = cells[static_cast<size_t>(i)];
            if (cell.Col < lo.XlsStartCol() || cell.Col > lastCol) continue;
            const int32_t gc = lo.GridCol(cell.Col), gr = lo.GridRow(r);
            if (cell.Value.Kind() != TCellValueKind::Formula) {
                values.Set(cell.Value, cell.XF, gc, gr, grid.CellView(gc, gr));
            } else if (!ImportOptions.Formulas) {
                // A formula shows its text, not a value, when formulas are imported.
                values.Set(TCellValue::FromSingleFormulaValue(cell.Value.FormulaResult()), cell.XF, gc, gr,
                           grid.CellView(gc, gr));
            }
        }
    }
    grid.CellValues().Trim();
}

void TGridExcelImport::ImportComments(TXlsFile& xls, grid::TStringGrid& grid, int32_t row) {
    const int32_t count = xls.GetCommentCountInRow(row);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t col = xls.GetCommentCol(row, i);
        if (col < LocationOptions.XlsStartCol()) continue;
        grid.AddComment(LocationOptions.GridCol(col), LocationOptions.GridRow(row), xls.GetCommentText(row, i).Value());
    }
}

void TGridExcelImport::ImportHyperlinks(TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t count = xls.GetHyperLinkCount();
    for (int32_t k = 1; k <= count; ++k) {
        const engine::TXlsCellRange range = xls.GetHyperLinkCellRange(k);
        const std::u16string address = xls.GetHyperLink(k).Address;
        // Only the cells the grid took: a link over whole columns does not walk the empty sheet.
        for (int32_t r = std::max(range.Top, lo.XlsStartRow()); r <= std::min(range.Bottom, lastRow); ++r) {
            for (int32_t c = std::max(range.Left, lo.XlsStartCol()); c <= std::min(range.Right, lastCol); ++c) {
                const int32_t gc = lo.GridCol(c), gr = lo.GridRow(r);
                grid.SetCells(gc, gr, u"<a href = \"" + address + u"\">" + grid.Cells(gc, gr) + u"</a>");
            }
        }
    }
}

void TGridExcelImport::ImportImages(TXlsFile& xls, grid::TStringGrid& grid, double zoom) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t count = xls.GetImageCount();
    std::unique_ptr<engine::IRowColSize> sizes;
    for (int32_t k = 1; k <= count; ++k) {
        engine::TXlsImgType type = engine::TXlsImgType::Unknown;
        const std::vector<uint8_t> data = xls.GetImageData(k, type);
        const engine::TClientAnchor anchor = engine::GetImageAnchor(xls, k);
        // A picture that starts past the middle of its first cell starts in the next one.
        const int32_t startCol = anchor.Col1 + (anchor.GetDx1() > 512 ? 1 : 0);
        const int32_t startRow = anchor.Row1 + (anchor.GetDy1() > 127 ? 1 : 0);
        const int32_t colSpan = anchor.Col2 - startCol + 1;
        const int32_t rowSpan = anchor.Row2 - startRow + 1;
        const int64_t needCols = int64_t(anchor.Col2) + lo.GridStartCol() - lo.XlsStartCol();
        const int64_t needRows = int64_t(anchor.Row2) + lo.GridStartRow() - lo.XlsStartRow();
        if (ImportOptions.ResizeGrid) {
            if (grid.ColCount() < needCols + 1 && grid.FixedCols() < needCols + 1)
                grid.SetColCount(static_cast<int32_t>(std::min<int64_t>(needCols + 1, INT32_MAX)));
            if (grid.RowCount() < needRows + 1 && grid.FixedRows() < needRows + 1)
                grid.SetRowCount(static_cast<int32_t>(std::min<int64_t>(needRows + 1, INT32_MAX)));
        }
        if (anchor.Row1 < lo.XlsStartRow() || anchor.Col1 < lo.XlsStartCol() || grid.ColCount() < needCols ||
            grid.RowCount() < needRows)
            continue;
        const int32_t gc = lo.GridCol(startCol), gr = lo.GridRow(startRow);
        grid::TCellProperties& cell = grid.CellPropertiesForWrite(gc, gr);
        cell.CellType = grid::TCellType::ctNone;
        cell.Picture.reset();
        // The merge stays whatever happens to the picture.
        grid.MergeCells(gc, gr, colSpan, rowSpan);
        if (!sizes) sizes = engine::CreateAnchorSizes(xls);
        double height = 0, width = 0;
        anchor.GetSizeInPixels(*sizes, height, width);
        width *= grid.DPIScale;
        height *= grid.DPIScale;
        platform::TBitmap decoded;
        if (!DecodePicture(data, type, decoded)) continue;
        auto picture = std::make_shared<platform::TBitmap>(
            StretchBitmap(decoded, static_cast<int32_t>(std::nearbyint(zoom * width)),
                          static_cast<int32_t>(std::nearbyint(zoom * height))));
        if (picture->Empty()) continue;
        grid.CellPropertiesForWrite(gc, gr).Picture = std::move(picture);
    }
}

void TGridExcelImport::ImportOutlines(TXlsFile& xls, grid::TStringGrid& grid, int32_t from, int32_t to) {
    std::vector<int32_t> levels;
    for (int32_t r = from; r <= to; ++r)
        levels.push_back(xls.GetRowOutlineLevel(r));
    const auto level = [&](int32_t r) { return levels[static_cast<size_t>(r - from)]; };
    for (int32_t L = 1; L <= 7; ++L) {
        for (int32_t r = from; r <= to;) {
            if (level(r) != L) {
                ++r;
                continue;
            }
            const int32_t f = r;
            while (r <= to && level(r) >= L)
                ++r;
            grid.AddNode(LocationOptions.GridRow(f - 1), r - f + 1);
        }
    }
}

} // namespace sorvelin::bridge
