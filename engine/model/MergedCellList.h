#pragma once
// The merged ranges of one sheet, with a spatial index so that asking which
// merged range holds a cell stays cheap on sheets with many of them.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/QuadTree.h"
#include "engine/model/RangeValuesList.h"

namespace sorvelin::engine {

class IDataStream;
struct TSheetInfo;

class TMergedCell : public TExcelRange {
public:
    // Position in the list as of the last index rebuild.
    std::int32_t Index = 0;

    TMergedCell() = default;
    TMergedCell(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol)
        : TExcelRange(firstRow, firstCol, lastRow, lastCol) {}
    std::unique_ptr<TExcelRange> Clone() const override { return std::make_unique<TMergedCell>(*this); }
};

class TMergedCellList : public TDevuRerObject {
public:
    static constexpr std::uint16_t MergedCellsId = 0xE5;
    static constexpr std::int32_t RangesPerRecord = 513;

    TMergedCellList();
    ~TMergedCellList() override;

    // Appends as loaded, whatever the bounds.
    void Add(std::unique_ptr<TMergedCell> cell);
    // Appends a range read from a file when it is inside the grid and more than one cell.
    void AddMerged(const TXlsCellRange& range);
    void EnsureIndex();

    TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col);
    // One-based.
    TXlsCellRange GetMergedCell(std::int32_t index) const;
    std::int32_t GetCount() const { return FRanges->GetCount(); }
    bool IsEmpty() const { return GetCount() == 0; }
    // One-based range at the position, advancing it; the null range past the end.
    TXlsCellRange GetNextMergedCell(std::int32_t& position) const;
    void Clear();
    void CopyFrom(const TMergedCellList& other);

    void MergeCells(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2, bool absorb);
    void UnmergeCells(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2);
    void UnmergeAllInRange(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2, bool containedOnly);
    void MergeRange(TMergedCellList& source, const TXlsCellRange& sourceRange, std::int32_t destRow,
                    std::int32_t destCol);
    // Right exclusive, Bottom inclusive, Left -1 for "not set yet".
    void ExtendDimensions(TXlsCellRange& range) const;

    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo);
    void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo);
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, const TSheetInfo* sheetInfo);

    // A null range means the whole sheet.
    void SaveToStream(IDataStream& stream, const TXlsCellRange& range);
    std::int64_t TotalSize(const TXlsCellRange& range);
    std::int32_t CountRangeRecords(const TXlsCellRange& range);
    void SaveRangeToStream(IDataStream& stream, const TXlsCellRange& range);

    const TRangeValuesList& Ranges() const { return *FRanges; }

private:
    TMergedCell& Entry(std::int32_t i) const { return static_cast<TMergedCell&>(FRanges->GetRange(i)); }
    void DeletePositions(std::vector<std::int32_t>& positions);

    std::unique_ptr<TRangeValuesList> FRanges;
    TQuadTree<TMergedCell> FSpatialIndex{false};
    bool FIndexDirty = true;
};

} // namespace sorvelin::engine
