#pragma once
// Base of every record a sheet addresses by row and column (cells, notes).
// The record itself stores neither: the row slot holding it knows both, so a
// record's stored body starts with the row, column (and, for cells, XF) that
// the slot writes before the record writes the rest.
#include <cstdint>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TCellRecord;
enum class TEngineError : std::int32_t;
struct TXlsCellRange;

// How a row slot holds a record.
namespace TInlineKind {
constexpr std::int32_t Object = 0;
// Inline as its 32-bit RK value; the record object is dropped.
constexpr std::int32_t RK = 1;
// As the one shared blank record.
constexpr std::int32_t Blank = 2;
// Inline as its double (finite numbers only); the record object is dropped.
constexpr std::int32_t Number = 3;
// As a counted holder of a shared string of the workbook's table.
constexpr std::int32_t SharedString = 4;
} // namespace TInlineKind

class TBaseRowColRecord : public TBaseRecord {
public:
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    // Row and column.
    std::int32_t TotalSizeNoHeaders() override { return 4; }

    // Formulas and notes: the records a "formulas only" copy takes.
    virtual bool CopiedWithFormulasOnly() const { return false; }
    // Record type of the Pocket Excel form.
    virtual std::int32_t GetPxlType() const { return 0; }
    virtual std::int32_t InlineKind() const { return TInlineKind::Object; }
    // This record as a cell record, or null (cheaper than a cast for every cell read).
    virtual TCellRecord* AsCellRecord() { return nullptr; }
    // Moves the record's relative references for a copy by the offsets.
    virtual void ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset,
                                  std::int32_t colOffset, const TSheetInfo* sheetInfo) {}

    // value + n; outside 0..limit raises the error `message` with the 1-based
    // result and limit + 1.
    static std::int32_t CheckRowShift(std::int32_t value, std::int32_t n, std::int32_t limit, TEngineError message);
};

} // namespace sorvelin::engine
