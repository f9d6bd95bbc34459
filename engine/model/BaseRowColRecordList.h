#pragma once
// The entries of one row: packed cell slots sorted by strictly increasing
// column. The row owns the records of its slots (the shared blank record and
// shared strings are released, not freed), sizes itself exactly as it saves,
// and packs runs of RK numbers and of blanks into MULRK and MULBLANK records
// when it saves cells.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/foundation/XlsCellRange.h"
#include "engine/model/Cell.h"
#include "engine/model/RowRecord.h"

namespace sorvelin::engine {

class TFormulaCache;

class TBaseRowColRecordList {
public:
    explicit TBaseRowColRecordList(std::int32_t capacity);
    virtual ~TBaseRowColRecordList();
    TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
    TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
    // Row lists live in the cell memory, beside their slots.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* list, std::size_t bytes) noexcept;

    std::int32_t Count() const { return FCount; }
    // "Index out of bounds" outside 0..Count-1.
    const TCell& GetCell(std::int32_t index) const {
        if (index < 0 || index >= FCount) RaiseIndexOutOfBounds();
        return FSlots[static_cast<std::size_t>(index)];
    }
    std::int32_t GetCapacity() const { return FCapacity; }
    // Never lowers the capacity.
    void EnsureCapacity(std::int32_t n);
    void TrimCapacity();

    // True and the entry's index, or false and the insertion point.
    bool Find(std::int32_t col, std::int32_t& index) const;
    // noFormula: the caller knows the cell holds no formula, so the add hook
    // need not look at its record (loading many shared strings).
    void AddOrReplace(const TCell& cell, bool noFormula = false);
    void InsertAt(std::int32_t index, const TCell& cell, bool noFormula = false);
    // At the end, without hooks (copying).
    void Append(const TCell& cell);
    // At the end when there is room and the cell's column comes after the
    // last one, without hooks; false (nothing done) otherwise.
    bool AppendInRoom(const TCell& cell) {
        if (FCount == FCapacity ||
            (FCount > 0 && FSlots[static_cast<std::size_t>(FCount) - 1].GetCol() >= cell.GetCol()))
            return false;
        FSlots[static_cast<std::size_t>(FCount++)] = cell;
        return true;
    }
    void ReplaceAt(std::int32_t index, const TCell& cell, bool noFormula = false);
    void Delete(std::int32_t index);
    // Removes the entry without releasing its record; the caller keeps it.
    TCell ExtractAt(std::int32_t index);
    void ClearAll();
    void ReleaseAll();
    void SetXFAt(std::int32_t index, std::int32_t xf);
    void SetColAt(std::int32_t index, std::int32_t col);
    void DecColAt(std::int32_t index);
    // Moves the entries at or right of the range's left edge by n widths of the
    // range; TooManyColumns past the last column.
    void ShiftColsForInsert(std::int32_t row, const TXlsCellRange& range, std::int32_t n, const TSheetInfo* sheetInfo);

    // ---- overridable ----
    // Empties the array; records are not released.
    virtual void Clear();
    // 1: XF mapped for saving; -1: XF written as 0; 0: no XF word.
    virtual std::int32_t XFSaveMode() const { return 1; }
    virtual std::int64_t TotalSize();
    virtual void OnAdd(const TCell& cell, std::int32_t index) {}
    virtual void OnDelete(const TCell& cell, std::int32_t index) {}
    virtual std::int64_t TotalRangeSize(const TXlsCellRange& range);
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row);
    // Every entry in its Pocket Excel form.
    void SaveToPxl(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const;
    virtual void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range,
                                   std::int32_t row);
    virtual void CopyRowRecordFrom(TBaseRowColRecordList& other, const TSheetInfo* sheetInfo, bool wholeRows) {}
    virtual void TakeRowRecordFrom(TBaseRowColRecordList& other) {}
    virtual bool HasData() const { return FCount > 0; }
    // Clones every entry of the other row; copying from itself is AdapterInternalError.
    virtual void CopyFrom(const TBaseRowColRecordList* other, const TSheetInfo* sheetInfo);

protected:
    [[noreturn]] static void RaiseIndexOutOfBounds();
    void Grow();
    // Moves the cells to new slots of the capacity (at least the count).
    void Reallocate(std::int32_t capacity);
    static void FreeSlots(TCell* slots, std::int32_t capacity);
    TCell* FCells() const { return FSlots; }

    // FCapacity slots from the cell memory.
    TCell* FSlots = nullptr;
    std::int32_t FCount = 0;
    std::int32_t FCapacity = 0;
};

// The cells of one row, keeping the sheet's formula list in step.
class TCellRecordList : public TBaseRowColRecordList {
public:
    TCellRecordList(TFormulaCache* formulas, std::int32_t capacity)
        : TBaseRowColRecordList(capacity), FFormulas(formulas) {}

    std::int64_t TotalSize() override;
    void OnAdd(const TCell& cell, std::int32_t index) override;
    void OnDelete(const TCell& cell, std::int32_t index) override;
    std::int64_t TotalRangeSize(const TXlsCellRange& range) override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range,
                           std::int32_t row) override;
    virtual bool CanPackRuns() const { return false; }
    // The formulas of the row leave the list they were on and join this one.
    void SetFormulaCache(TFormulaCache* formulas);

    // Writes (or with no stream only counts) the row's cells inside the range.
    std::int64_t SaveRange(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range,
                           std::int32_t row);

protected:
    TFormulaCache* FFormulas;
};

// One row of a sheet's cell list: its cells and its ROW record.
class TCellAndRowRecordList : public TCellRecordList {
public:
    TCellAndRowRecordList(TFormulaCache* formulas, std::int32_t capacity);
    ~TCellAndRowRecordList() override;

    std::int64_t TotalRangeSize(const TXlsCellRange& range) override;
    void CopyRowRecordFrom(TBaseRowColRecordList& other, const TSheetInfo* sheetInfo, bool wholeRows) override;
    void TakeRowRecordFrom(TBaseRowColRecordList& other) override;
    bool HasData() const override { return FCount > 0 || FRowRecord.has_value(); }
    void CopyFrom(const TBaseRowColRecordList* other, const TSheetInfo* sheetInfo) override;
    bool CanPackRuns() const override { return true; }

    TRowRecord* GetRowRecord() const { return FRowRecord ? &*FRowRecord : nullptr; }
    void SetRowRecord(std::unique_ptr<TRowRecord> record);
    std::unique_ptr<TRowRecord> ExtractRowRecord();

private:
    // Held in place: a separate object for every row would cost a sheet of
    // short rows several bytes a cell.
    mutable std::optional<TRowRecord> FRowRecord;
};

// One row of a chart's cached cells, written with XF 0.
class TChartCellRecordList : public TCellRecordList {
public:
    explicit TChartCellRecordList(std::int32_t capacity = 0) : TCellRecordList(nullptr, capacity) {}
    std::int32_t XFSaveMode() const override { return -1; }
};

} // namespace sorvelin::engine
