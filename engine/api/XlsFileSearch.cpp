// Search, replace and sort over the active sheet, and its AutoFilter.
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/formats/NumberFormat.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/RangeSort.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SearchAndReplace.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SheetFeatures.h"

namespace sorvelin::engine {

namespace {

// The active sheet as the search walk sees it, through the checked cell operations.
class TActiveSearchSheet : public ISearchSheet {
public:
    // Holds the workbook by reference, so an adapter must not outlive the TXlsFile it was made
    // from; the callers below build it on the stack for a single call.
    explicit TActiveSearchSheet(TXlsFile& file) : FFile(file) {}
    std::int32_t GetRowCount() override { return FFile.GetRowCount(); }
    std::int32_t GetCellColCount() override { return FFile.GetCellColCount(); }
    std::int32_t ColCountInRow(std::int32_t row) override { return FFile.ColCountInRow(row); }
    std::int32_t ColFromIndex(std::int32_t row, std::int32_t index) override { return FFile.ColFromIndex(row, index); }
    // The result is raised to at least 1. In a row where ColCountInRow gives 0, index 1 is already
    // beyond the count, so a loop that runs up to the count ends at once.
    std::int32_t ColToIndex(std::int32_t row, std::int32_t col) override {
        return std::max(1, FFile.ColToIndex(row, col)); // a row without cells: past its (no) last
    }
    // The format that comes with the value is dropped here; GetCellXF is the way to ask for it.
    TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index) override {
        std::int32_t xf = -1;
        return FFile.GetCellValueIndexed(row, index, xf);
    }
    TCellValue GetCellValue(std::int32_t row, std::int32_t col) override { return FFile.GetCellValueNoXF(row, col); }
    std::int32_t GetCellXF(std::int32_t row, std::int32_t col) override { return FFile.GetCellXF(row, col); }
    // Decided by the number format of the cell alone. The value is not looked at, so a text or an
    // empty cell with a date format also counts.
    bool CellFormatHasDateOrTime(std::int32_t row, std::int32_t col) override {
        return TDvrNumberFormat::FormatHasDateOrTime(FFile.GetXFNumberFormat(FFile.GetCellXF(row, col)));
    }
    // The interface passes the format before the value and TXlsFile takes it after, so the two are
    // swapped here.
    void SetCellValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value) override {
        FFile.SetCellValue(row, col, value, xf);
    }
    // xf is handed on by reference, so a format chosen during the conversion reaches the caller.
    TCellValue ConvertStringToCellValue(const TRichString& text, std::int32_t& xf) override {
        return FFile.ConvertStringToCellValue(text, xf, {});
    }
    bool GetDates1904() override { return FFile.GetDates1904(); }

private:
    TXlsFile& FFile;
};

// Lines of the active sheet moved with the workbook object's range operations.
class TActiveSortSheet : public ISortSheet {
public:
    TActiveSortSheet(TXlsFile& file, bool moveOption) : FFile(file), FMoveOption(moveOption) {}
    void RecalcIfNeeded() override { FFile.Recalc(false); }
    TCellValue GetCellValue(std::int32_t row, std::int32_t col) override { return FFile.GetCellValueNoXF(row, col); }
    // Inserts one line at position, only as wide (or as high) as the range, so cells beside the
    // range are not part of the inserted block. By rows, the target is row position at the range's
    // left column; by columns, it is the range's top row at column position.
    void InsertLine(const TXlsCellRange& range, bool byRows, std::int32_t position) override {
        FFile.InsertAndCopyRange(Line(range, byRows, position), byRows ? position : range.Left,
                                 byRows ? range.Top : position, 1, byRows ? ShiftCellsDown : ShiftCellsRight, 0,
                                 nullptr, 0, false);
    }
    // Takes the same shift constant as InsertLine for the same byRows, so both work along the same
    // axis.
    void DeleteLine(const TXlsCellRange& range, bool byRows, std::int32_t position) override {
        FFile.DeleteRange(Line(range, byRows, position), byRows ? ShiftCellsDown : ShiftCellsRight);
    }
    // Only the coordinate along the sort axis changes. By rows, with a range of columns 3 to 5,
    // moving 8 to 3 takes the cells of row 8, columns 3 to 5, to row 3, column 3.
    void MoveLine(const TXlsCellRange& range, bool byRows, std::int32_t from, std::int32_t to) override {
        const TXlsCellRange line = Line(range, byRows, from);
        FFile.MoveRange(line, byRows ? to : line.Top, byRows ? line.Left : to, 0, FMoveOption);
    }

private:
    static constexpr std::int32_t ShiftCellsDown = 4;
    static constexpr std::int32_t ShiftCellsRight = 5;
    // position is a row or column of the sheet, not an offset into the range. For rows 2 to 10 and
    // columns 3 to 5, position 6 by rows gives row 6, columns 3 to 5; position 4 by columns gives
    // column 4, rows 2 to 10.
    static TXlsCellRange Line(const TXlsCellRange& range, bool byRows, std::int32_t position) {
        return byRows ? TXlsCellRange::Create(position, range.Left, position, range.Right)
                      : TXlsCellRange::Create(range.Top, position, range.Bottom, position);
    }
    TXlsFile& FFile;
    bool FMoveOption;
};

} // namespace

TCellAddress TXlsFile::Find(const TCellValue& value, const TXlsCellRange& range, const TCellAddress& start,
                            bool byColumns, bool caseInsensitive, bool searchInFormulas, bool wholeCell) {
    CheckActiveSheet();
    TActiveSearchSheet sheet(*this);
    return FindInSheet(sheet, value, range, start, byColumns, caseInsensitive, searchInFormulas, wholeCell);
}

// Replacements are written through the adapter's SetCellValue, so they go through the same
// TXlsFile call as any other cell change.
std::int32_t TXlsFile::Replace(const TCellValue& oldValue, const TCellValue& newValue, const TXlsCellRange& range,
                               bool caseInsensitive, bool searchInFormulas, bool wholeCell,
                               std::function<void(TReplaceAction&)> onReplace) {
    CheckActiveSheet();
    TActiveSearchSheet sheet(*this);
    return ReplaceInSheet(sheet, oldValue, newValue, range, caseInsensitive, searchInFormulas, wholeCell,
                          std::move(onReplace));
}

void TXlsFile::Sort(const TXlsCellRange& range, bool byRows, const std::vector<std::int32_t>& keys,
                    const std::vector<TSortOrder>& orders, const TCellValueComparer& comparer,
                    bool keepOutsideReferences) {
    SortRange(range, byRows, keepOutsideReferences, comparer, orders, keys);
}

// Both corners are checked before the first line moves, so a range outside the sheet cannot leave
// it half sorted. The adapter takes the opposite of keepOutsideReferences as its move option.
void TXlsFile::SortRange(const TXlsCellRange& range, bool byRows, bool keepOutsideReferences,
                         const TCellValueComparer& comparer, const std::vector<TSortOrder>& orders,
                         const std::vector<std::int32_t>& keys) {
    CheckActiveSheet();
    CheckRowAndCol(range.Top, range.Left);
    CheckRowAndCol(range.Bottom, range.Right);
    TActiveSortSheet sheet(*this, !keepOutsideReferences);
    SortRangeLines(sheet, range, byRows, comparer, orders, keys);
}

// Row and columns are 1-based and all are checked before anything is cleared, so a bad index
// leaves the existing filter and its criteria as they were.
void TXlsFile::SetAutoFilter(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
    TSheet& sheet = ActiveSheetOf(*this);
    if (row < 1 || row > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {row});
    if (firstCol < 1 || firstCol > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {firstCol});
    if (lastCol < 1 || lastCol > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {lastCol});
    // A new filter starts without criteria.
    sheet.SortAndFilter().AutoFilter().FilterColumns.clear();
    sheet.SortAndFilter().AutoFilter().XlsxKept.clear();
    sheet.SortAndFilter().AutoFilter().GetFilters().Clear();
    // The sheet counts from 0: row 1 with columns 1 to 3 is passed as row 0 with columns 0 to 2,
    // and the sheet index is lowered likewise.
    sheet.SetAutoFilter(FImpl->ActiveSheetIndex() - 1, row - 1, firstCol - 1, lastCol - 1);
    // The drop-down arrows are drawing objects of the sheet: one per column block of the header.
    RemoveAutoFilterObjects(sheet);
    // The old arrows are gone by now, so setting a filter again does not leave two sets of them.
    if (sheet.HasAutoFilter())
        AddAutoFilterObjects(sheet, FImpl->Workbook().Globals(), row - 1,
                             sheet.GetAutoFilterColumnBlocks(row - 1, firstCol - 1, lastCol - 1));
}

void TXlsFile::RemoveAutoFilter() {
    TSheet& sheet = ActiveSheetOf(*this);
    sheet.RemoveAutoFilter();
    RemoveAutoFilterObjects(sheet);
    // The filter's range name goes with it; a sheet read without a filter keeps the name it has.
    const std::int32_t name = FImpl->BoundGlobals().Names().IndexOfName(
        FImpl->ActiveSheetIndex() - 1, std::u16string(1, TBuiltInName::FilterDatabase));
    // The list position counts from 0 and is negative when there is no such name, while
    // DeleteNamedRange counts from 1: position 0 deletes name 1.
    if (name >= 0) DeleteNamedRange(name + 1);
}

bool TXlsFile::HasAutoFilter() {
    return ActiveSheetOf(*this).HasAutoFilter();
}

bool TXlsFile::HasAutoFilterAt(std::int32_t row, std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    // The cell is checked while still 1-based, before it is turned into the sheet's 0-based row
    // and column.
    CheckRowAndCol(row, col);
    return sheet.IsCellInAutoFilter(FImpl->ActiveSheetIndex() - 1, row - 1, col - 1);
}

TXlsCellRange TXlsFile::GetAutoFilterRange() {
    const TXlsCellRange range = ActiveSheetOf(*this).GetAutoFilterRange(FImpl->ActiveSheetIndex() - 1);
    // A null range is returned unshifted, so the caller can still test it with IsNull. Any other
    // has its four edges raised by one: rows 0 to 9, columns 0 to 2 become rows 1 to 10, columns 1
    // to 3.
    if (range.IsNull()) return range;
    return TXlsCellRange::Create(range.Top + 1, range.Left + 1, range.Bottom + 1, range.Right + 1);
}

} // namespace sorvelin::engine
