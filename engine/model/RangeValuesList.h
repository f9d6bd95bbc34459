#pragma once
// Sets of rectangles that sheet features hang on (merged cells, data
// validations, conditional formats): one rectangle, and an owning list of them
// that reads and writes the BIFF8 range list, splits it over records, and
// follows rows and columns inserted, deleted, moved or copied on the sheet.
// Each owner differs only by the settings it gives the list.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/Address.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
class TxBaseRecord;
struct TSheetInfo;

class TExcelRange : public TDevuRerObject {
public:
    std::int32_t FirstRow = 0;
    std::int32_t LastRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
    // Scratch flag of a move in progress.
    bool Moved = false;

    static constexpr std::int32_t RefSize = 8;

    TExcelRange() = default;
    TExcelRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol)
        : FirstRow(firstRow), LastRow(lastRow), FirstCol(firstCol), LastCol(lastCol) {}

    // A copy of the same class; descendants copy their own fields too.
    virtual std::unique_ptr<TExcelRange> Clone() const { return std::make_unique<TExcelRange>(*this); }
    std::unique_ptr<TExcelRange> CloneObject() const { return Clone(); }

    // A stored Ref8 at the offset; with expand a last row 0xFFFF (column 255)
    // stands for the last of the engine's grid. FileInvalid when short.
    void LoadFromBytes(std::span<const std::uint8_t> data, std::size_t offset, bool expand);
    // With clamp, rows above 0xFFFF and columns above 255 are cut first; then
    // anything outside the xls grid raises TooManyRows or TooManyColumns.
    void SaveToBytes(bool clamp, std::span<std::uint8_t> data, std::size_t offset) const;
    TBytes ToBytes(bool clamp) const;

    TXlsCellRange ToCellRange(bool oneBased) const;
    static std::unique_ptr<TExcelRange> CreateFromCellRange(const TXlsCellRange& range, bool oneBased);

    bool ContainsCell(std::int32_t row, std::int32_t col) const {
        return FirstRow <= row && row <= LastRow && FirstCol <= col && col <= LastCol;
    }
    bool Intersects(const TExcelRange& other) const {
        return IntersectsBox(other.FirstRow, other.FirstCol, other.LastRow, other.LastCol);
    }
    bool IntersectsBox(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) const {
        return FirstRow <= row2 && row1 <= LastRow && FirstCol <= col2 && col1 <= LastCol;
    }
    bool InsideBox(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) const {
        return row1 <= FirstRow && LastRow <= row2 && col1 <= FirstCol && LastCol <= col2;
    }
    bool Matches(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2, bool containedOnly) const {
        return containedOnly ? InsideBox(row1, col1, row2, col2) : IntersectsBox(row1, col1, row2, col2);
    }
    bool IsSingleCell() const { return FirstRow >= LastRow && FirstCol >= LastCol; }
};

// Largest last column, smallest first column, largest last row, smallest
// first row over the ranges an operation creates or extends.
struct TRangeBounds {
    std::int32_t MaxLastCol;
    std::int32_t MinFirstCol;
    std::int32_t MaxLastRow;
    std::int32_t MinFirstRow;
    void Widen(const TExcelRange& r);
};

class TRangeValuesList : public TDevuRerObject {
public:
    TRangeValuesList(std::int32_t maxRangesPerRecord, bool keepSingleCells, bool xlsLimits, bool joinAdjacent,
                     bool collectCopies);
    static std::unique_ptr<TRangeValuesList> CreateFromRanges(const TRangeValuesList& settings,
                                                              std::span<const TXlsCellRange> ranges, bool oneBased);
    ~TRangeValuesList() override;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FRanges.size()); }
    // The engine's list index error outside the list.
    TExcelRange& GetRange(std::int32_t index) const;
    std::vector<TXlsCellRange> GetRanges(bool oneBased) const;
    void Add(std::unique_ptr<TExcelRange> range);
    // With JoinAdjacent, a range touching an entry of the same columns (or
    // rows) widens that entry instead of being appended.
    void AddMerging(std::unique_ptr<TExcelRange> range);
    // With JoinAdjacent, joins entries that touch along a whole side until none does.
    void JoinTouching();
    void Delete(std::int32_t index);
    void Clear() { FRanges.clear(); }
    // Appends a copy of each range of the other list; AdapterInternalError for itself.
    void CopyFrom(const TRangeValuesList* other);

    std::int32_t MaxRangesPerRecord() const { return FMaxRangesPerRecord; }
    bool KeepSingleCells() const { return FKeepSingleCells; }
    bool XlsLimits() const { return FXlsLimits; }

    // Index of the next entry after start lying wholly inside the range, or -1.
    std::int32_t NextInRange(const TXlsCellRange& range, std::int32_t start) const;
    std::int32_t CountInRange(const TXlsCellRange& range) const;
    TAddress FirstCell() const;

    // ---- BIFF8 ----
    // A 16-bit count and that many references, following CONTINUE records.
    void LoadFromStream(const TxBaseRecord*& record, std::int32_t& position);
    std::int32_t RecordCount(std::int32_t total) const;
    std::int32_t RangesInRecord(std::int32_t record, std::int32_t total) const;
    std::int32_t RecordDataSize(std::int32_t record, std::int32_t total, std::int32_t extraBytes) const;
    std::int64_t TotalSize(std::int32_t total, std::int32_t extraBytes) const;
    // The count and the references of record k; the caller writes the header.
    void SaveRecord(IDataStream& stream, std::int32_t record) const;
    void SaveRecordInRange(IDataStream& stream, const TXlsCellRange& range, std::int32_t total,
                           std::int32_t record) const;

    // ---- sheet edits (0-based) ----
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo);
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, const TSheetInfo* sheetInfo);
    bool ClearRange(const TXlsCellRange& range);
    void CopyRangesForInsert(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                             std::int32_t rowCount, std::int32_t colCount);
    // inserted: room was opened for the copies first (the source may have moved with it); without,
    // the copies land over cells of the sheet and the source stays where it is.
    void InsertAndCopyRules(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, TRangeBounds& bounds, bool inserted = true);
    void ReplaceWithCopies(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                           std::int32_t rowCount, std::int32_t colCount, TRangeBounds& bounds, bool inserted = true);

    // One direction of the grid, for the operations that work alike on rows and columns.
    struct TAxis;

private:
    std::int32_t IndexOf(const TExcelRange* range) const;
    void Remove(const TExcelRange* range);
    // Drops the range when the list keeps no single cells and it became one; true when dropped.
    bool ApplySingleCellRule(TExcelRange* range);
    TExcelRange* SplitOff(TExcelRange& entry, const TAxis& axis, std::int32_t at, bool singleCellRule);
    // Shifts on the axis, dropping the range when it vanished or became a single cell.
    void ShiftAndCheck(TExcelRange* entry, const TAxis& axis, const TXlsCellRange& range, std::int32_t n);
    void ArrangePhase(std::int32_t index, const TAxis& shifted, const TAxis& across, const TXlsCellRange& range,
                      std::int32_t n);
    void ClipTo(std::int32_t index, const TXlsCellRange& range);
    void MoveOrClear(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, bool move);
    void AddOffsetCopy(const TExcelRange& entry, const TXlsCellRange& range, std::int32_t colMul, std::int32_t rowMul,
                       std::int32_t destCol, std::int32_t destRow);
    void CopyRules(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                   std::int32_t colCount, TRangeBounds& bounds, bool extend, bool inserted,
                   std::vector<std::unique_ptr<TExcelRange>>& copies);

    std::vector<std::unique_ptr<TExcelRange>> FRanges;
    std::int32_t FMaxRangesPerRecord;
    bool FKeepSingleCells;
    bool FXlsLimits;
    bool FJoinAdjacent;
    bool FCollectCopies;
};

} // namespace sorvelin::engine
